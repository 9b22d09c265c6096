#pragma once

// The small filled arrow shared by the spin arrows and the scroll bar's buttons.

#include "qelv/framewell/vorncommon.h"

class QPainter;
class QRect;

namespace qelv::framewell {

// Rows (or columns) of 5, 3 and 1 pixels centred in rect, the widest at the arrow's back.
void arrowGlyph(QPainter &p, const QRect &rect, TDirection direction, veltra::TColor colour);

} // namespace qelv::framewell
