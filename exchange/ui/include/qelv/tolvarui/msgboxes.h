#pragma once

// The exchange package's message boxes over its own build of the message dialog, shown on the
// GUI thread (callers on worker threads wait for the answer).

#include "qelv/tolvarui/global.h"

#include <string>

namespace qelv::tolvar {

// The dialog's answer: 2 when closed with its button, 3 when cancelled or not shown.
TOLVARUI_EXPORT int InfoMsgBox(const std::string &msg);
TOLVARUI_EXPORT int WarningMsgBox(const std::string &msg);
TOLVARUI_EXPORT int ErrorMsgBox(const std::string &msg);
TOLVARUI_EXPORT int ErrorMsgBox(const std::string &msg, const std::string &detail);
// The error box of a coded message (ParamStore's list): its text, with the detail "详细信息："
// and the cause, and the remedy when withRemedy is set. The parameters fill the text's "%s"
// places, split at character 1 whatever sep says.
TOLVARUI_EXPORT int ErrorMsgBox(long code, const std::string &params, char sep, bool withRemedy);
// True exactly when the left button was chosen.
TOLVARUI_EXPORT bool ConfirmMsgBoxA(const std::string &msg);
TOLVARUI_EXPORT bool ConfirmMsgBoxC(const std::string &msg);
// The number of the chosen button (1 left, 2 centre, 3 right or cancelled).
TOLVARUI_EXPORT int ConfirmMsgBoxB(const std::string &msg);
// The three-button confirmation with the buttons "保存", "不保存" and "取消": message::maYes,
// maNo or maCancel (also when cancelled).
TOLVARUI_EXPORT int SaveQueryMsgBox(const std::string &msg);

} // namespace qelv::tolvar
