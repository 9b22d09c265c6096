#pragma once

// Bitmaps drawn with a transparent colour, tiling aligned to the canvas, painting a control's
// parent into a canvas, and trapezoids. Gradients and plain tiling live in vorncommon.h.

#include "qelv/framewell/global.h"
#include "qelv/framewell/vorncommon.h"

#include <QPoint>

#include <array>

class QImage;
class QPainter;
class QWidget;

namespace qelv::framewell {

enum class TTrapBevelStyle { bsNone, bsLowered, bsRaised };
enum class TTrapDirect { tdLargeToSmall, tdSmallToLarge };
enum class TTrapShape { tsLeft, tsCenter, tsRight };
// Corners in the order top-left, top-right, bottom-right, bottom-left.
using TTrap = std::array<QPoint, 4>;

// Stretches srcRect of bitmap over destRect; pixels of transparentColor are not drawn. The
// bitmap itself is left as it is.
FRAMEWELL_EXPORT void DrawTransparentBitmap(QPainter &canvas, const QImage &bitmap,
                                            const QRect &destRect, const QRect &srcRect,
                                            TColor transparentColor);
FRAMEWELL_EXPORT void DrawFullTransparentBitmap(QPainter &canvas, const QImage &bitmap,
                                                const QRect &destRect, const QRect &srcRect,
                                                TColor transparentColor);
// Tiles the bitmap over rect from its top-left (the last row and column clipped), or stretches
// it over rect, transparently.
FRAMEWELL_EXPORT void TileTransparentBitmap(QPainter &canvas, const QImage &bitmap,
                                            const QRect &rect, TColor transparentColor);
FRAMEWELL_EXPORT void StretchTransparentBitmap(QPainter &canvas, const QImage &bitmap,
                                               const QRect &rect, TColor transparentColor);
// Tiles over rect on a grid anchored at the canvas origin: the first tile starts at
// (rect.left mod width, rect.top mod height) inside the bitmap.
FRAMEWELL_EXPORT void TileRealizedBitmap(QPainter &canvas, const QImage &bitmap, const QRect &rect);

// Paints the background and own painting of control's parent into canvas as they lie under the
// control (the canvas's origin is the control's top-left), clipped to the parent. With
// invalidateParent a parent that is neither a window nor a panel of ours is repainted.
FRAMEWELL_EXPORT void DrawParentImage(const QWidget *control, QPainter &canvas,
                                      bool invalidateParent);

// A trapezoid in rect. dirUp and dirDown give horizontal parallel sides, dirLeft and dirRight
// vertical ones; the direction runs from the start side (top for dirDown, bottom for dirUp,
// left for dirRight, right for dirLeft) to the end side. tdLargeToSmall makes the end side the
// short one, tdSmallToLarge the start side. Each slanted end of the short side lies size pixels
// in: at both ends for tsCenter, only at the right (bottom) end for tsLeft, only at the left
// (top) end for tsRight.
FRAMEWELL_EXPORT TTrap SetTrapezoid(const QRect &rect, TTrapShape shape, TTrapDirect direct,
                                    TDirection direction, int size);
// Point of the line p1-p2 at x = value (dirLeft, dirRight) or y = value (dirUp, dirDown), the
// other coordinate truncated; a line parallel to that edge gives p1 moved onto it.
FRAMEWELL_EXPORT QPoint Intersect(const QPoint &p1, const QPoint &p2, int value,
                                  TDirection direction);
// Cuts the trapezoid's slanted sides at rect's edges across the direction.
FRAMEWELL_EXPORT TTrap AdjustTrapezoid(const TTrap &trap, const QRect &rect, TDirection direction);
// Moves the corners n pixels outwards.
FRAMEWELL_EXPORT TTrap InflateTrapezoid(const TTrap &trap, int n);
// A width-pixel bevel along the edges: top and left in clBtnHighlight and right and bottom in
// clBtnShadow for bsRaised, swapped for bsLowered, nothing for bsNone.
FRAMEWELL_EXPORT void DrawTrapezoidBorder(QPainter &canvas, const TTrap &trap,
                                          TTrapBevelStyle style, int width);

} // namespace qelv::framewell
