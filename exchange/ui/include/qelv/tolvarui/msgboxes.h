#pragma once

// The exchange package's message boxes: the system's message dialog, shown on the GUI thread
// (callers on worker threads wait for the answer).

#include "qelv/tolvarui/global.h"

#include <string>

namespace qelv::tolvar {

// The dialog's answer: 1 when closed with its button, 3 when cancelled or not shown.
TOLVARUI_EXPORT int InfoMsgBox(const std::string &msg);
TOLVARUI_EXPORT int WarningMsgBox(const std::string &msg);
TOLVARUI_EXPORT int ErrorMsgBox(const std::string &msg);
TOLVARUI_EXPORT int ErrorMsgBox(const std::string &msg, const std::string &detail);
// True exactly when the left button was chosen.
TOLVARUI_EXPORT bool ConfirmMsgBoxA(const std::string &msg);
TOLVARUI_EXPORT bool ConfirmMsgBoxC(const std::string &msg);
// The number of the chosen button (1 left, 2 centre, 3 right or cancelled).
TOLVARUI_EXPORT int ConfirmMsgBoxB(const std::string &msg);

} // namespace qelv::tolvar
