#pragma once

// The skin of the XP-look controls on the exchange package's forms.

#include "qelv/tolvarui/global.h"

class QWidget;

namespace qelv::tolvar {

// Gives every XP-look control on control (edits, combo boxes, modal buttons, date pickers, list
// boxes, radio buttons) its colours and initial state.
TOLVARUI_EXPORT void SetXPCtrls(QWidget *control);

} // namespace qelv::tolvar
