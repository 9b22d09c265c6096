#pragma once

// Recolouring of a form's controls from the current skin.

#include "qelv/veltra/stylehelper.h"

class QWidget;

namespace qelv::veltra {

// The skin values the recolouring uses ($00BBGGRR).
struct TSkinColors
{
    TColor MButtonColor = 0;
    TColor MButtonColorWhenDown = 0;
    TColor MButtonHotTrackColor = 0;
    TColor MButtonShadowColor = 0;
    TColor TopBarColor = 0x007FCC88;
    TColor PCBackGroudColor = 0;
    TColor PCBorderColor = 0;
    TColor PCHotTrackColor = 0;
    TColor FrameBackColor = 0x00EFEFEF;
};

// Sets the colours of every control of the family on the form (its own widgets at any depth,
// not those of other windows inside it): edits, combo boxes, dialog buttons, date pickers,
// list boxes and radio buttons get the fixed orange/grey/black/white scheme and the skin's
// button and top-bar colours; page controls get the skin's page colours and every one of their
// sheets the frame background colour.
VELTRA_EXPORT void SetSkinSchemeCtrls(QWidget *form, const TSkinColors &skin);

} // namespace qelv::veltra
