#pragma once

// Routines over a whole form: emptying its input controls and fitting a form laid out for an
// 800 x 600 screen to the screen it runs on.

#include "qelv/veltra/global.h"

#include <QSize>

class QWidget;

namespace qelv::veltra {

// Empties every line edit of the form (those inside combo and spin boxes excepted) and sets
// every combo box to its first item.
VELTRA_EXPORT void ClearCtrolBuf(QWidget *form);

// Fits a form laid out for 800 x 600 to the primary screen; scale is screen width x 100 / 800.
VELTRA_EXPORT void SetScreenScale(QWidget *form, int &scale);
// The same for a screen of the given size. At a width other than 800 the form's size follows
// the screen (height by the 600-pixel height, width by the 800-pixel width) and its contents
// scale by width / 800; then at 640 and 1024 pixels the fonts of the form's controls change
// for legibility (size x 640 / 800 + 4, and size - 2).
VELTRA_EXPORT void SetScreenScale(QWidget *form, int &scale, const QSize &screen);

} // namespace qelv::veltra
