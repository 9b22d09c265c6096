#pragma once

// Showing messages: a catalogue message in the dialog kind its file gives (InforMsg), or a free
// text in a given kind. The dialog is a hook the program fills (MessageDialogs' InstallMsgDlg
// installs the system's message dialog); until then nothing is shown and every call answers 3,
// as a cancelled dialog does. Main thread only, like the dialog.

#include "qelv/message/global.h"
#include "qelv/message/msgtype.h"

#include <functional>
#include <string>
#include <string_view>

namespace qelv::message {

// Shows a modal dialog and returns its result, a TMsgAnswer (maCancel also when cancelled).
using MsgDialogFunc =
    std::function<int(TMsgType kind, const std::string &text, const std::string &detail)>;

// Installs the dialog; an empty function removes it. Returns the previous one.
QELV_MESSAGE_EXPORT MsgDialogFunc setMsgDialog(MsgDialogFunc dialog);

// The catalogue message of the code with its parameters (separated by the character with code
// 1), in the kind of its TYPE, with its reason and solution as detail; an unknown code or TYPE
// shows a warning naming the code. Returns the dialog's result.
QELV_MESSAGE_EXPORT int InforMsg(int code, std::string_view params);
QELV_MESSAGE_EXPORT int InforMsgBySystem(std::string_view systemName, std::string_view systemCode,
                                         std::string_view params);

QELV_MESSAGE_EXPORT void InfoMsgBox(std::string_view msg, std::string_view detail = {});
QELV_MESSAGE_EXPORT void WarningMsgBox(std::string_view msg, std::string_view detail = {});
QELV_MESSAGE_EXPORT void ErrorMsgBox(std::string_view msg, std::string_view detail = {});
// True when the first button (OK) was chosen.
QELV_MESSAGE_EXPORT bool ConfirmMsgBoxA(std::string_view msg, std::string_view detail = {});
// Yes / No / Cancel and Yes / No: the number of the button (TMsgAnswer), maCancel also when
// cancelled.
QELV_MESSAGE_EXPORT int ConfirmMsgBoxB(std::string_view msg, std::string_view detail = {});
QELV_MESSAGE_EXPORT int ConfirmMsgBoxC(std::string_view msg, std::string_view detail = {});

} // namespace qelv::message
