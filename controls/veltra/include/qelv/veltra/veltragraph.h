#pragma once

// Drawing routines of the control family: banded gradients, tiling, grey conversion, darkening,
// edge smoothing and transparent (colour-keyed) bitmap drawing.

#include "qelv/veltra/stylehelper.h"

#include <QRect>

class QImage;
class QPainter;
class QPaintDevice;
class QPixmap;

namespace qelv::veltra {

enum class TFillDirection {
    fdTopToBottom,
    fdBottomToTop,
    fdLeftToRight,
    fdRightToLeft,
    fdVerticalFromCenter,
    fdHorizFromCenter,
};

// Fills Rect with up to Colors solid bands from StartColor to EndColor; the start colour lies at
// the top or left edge (bottom or right for the reversed directions, both edges for the
// from-centre directions). Bands that do not fit evenly leave a remainder at the far end.
VELTRA_EXPORT void GradientFillRect(QPainter &canvas, const QRect &rect, TColor startColor,
                                    TColor endColor, TFillDirection direction,
                                    unsigned char colors);

// Kept for callers of the drawing unit; draws nothing.
VELTRA_EXPORT void GradientVertLine(QPainter &canvas, int x, int y1, int y2, TColor startColor,
                                    TColor endColor, TFillDirection direction);

// Repeats the graphic from the rectangle's top-left corner, clipped to the rectangle.
VELTRA_EXPORT void TileImage(QPainter &canvas, const QRect &rect, const QImage &graphic);
VELTRA_EXPORT void TileImage(QPainter &canvas, const QRect &rect, const QPixmap &graphic);

// 24 bits per pixel, each channel (red + green + blue) div 3.
VELTRA_EXPORT void ConvertBitmapToGrayscale(QImage &bitmap);

// Each of red, green and blue lowered by amount, not below 0.
VELTRA_EXPORT TColor MakeDarkColor(TColor color, int amount);

// Darkens by 20 the pixels (x+1, y+1), (x-1, y-1), (x, y+1), (x+1, y) of every pixel of the given
// colour with left <= x <= right and top <= y <= bottom (right and bottom as exclusive edges of
// rect, so the column and row just past it are examined too).
VELTRA_EXPORT void SmoothImage(QImage &canvas, const QRect &rect, TColor color);

// Transparent drawing: pixels of transparentColor leave the destination unchanged, the others
// are copied, stretched from the source rectangle to the destination rectangle. clNone copies
// everything; a monochrome bitmap always keys on white. A destination width or height below 1
// takes the bitmap's; a source width or height below 1 selects the whole bitmap.
VELTRA_EXPORT void StretchBitmapTransparent(QPainter &canvas, const QImage &bitmap,
                                            TColor transparentColor, int dstX, int dstY, int dstW,
                                            int dstH, int srcX, int srcY, int srcW, int srcH);
VELTRA_EXPORT void StretchBitmapRectTransparent(QPainter &canvas, int x, int y, int w, int h,
                                                const QRect &src, const QImage &bitmap,
                                                TColor transparentColor);
VELTRA_EXPORT void DrawBitmapRectTransparent(QPainter &canvas, int x, int y, const QRect &src,
                                             const QImage &bitmap, TColor transparentColor);
VELTRA_EXPORT void DrawBitmapTransparent(QPainter &canvas, int x, int y, const QImage &bitmap,
                                         TColor transparentColor);

// Bits per pixel of the device.
VELTRA_EXPORT int GetSysColorCount(const QPaintDevice &device);

inline int WidthOf(const QRect &r)
{
    return r.width();
}
inline int HeightOf(const QRect &r)
{
    return r.height();
}

} // namespace qelv::veltra
