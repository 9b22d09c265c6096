/*
 * Painting helpers for images and colours: banded gradient fills, tiling, grey conversion,
 * darkening, edge darkening around a key colour, and colour-keyed stretched drawing.
 * GradientFillRect splits the centre-out directions into two halves and hands linear directions to
 * fillBands, which steps each RGB channel across a capped number of bands.
 * StretchBitmapTransparent is the single path behind the three Draw and Stretch wrappers. With a
 * key colour, it copies the source rectangle and clears matching pixels through keyed before
 * drawing.
 */
#include "qelv/veltra/veltragraph.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace qelv::veltra {

namespace {

// Band 0 gets base and band n-1 gets base+delta. Example: base 0, delta 255, n 4 gives 0, 85, 170,
// 255. The caller keeps n at least 2, so n-1 is never 0.
int channel(int base, int delta, int i, int n)
{
    return std::clamp(base + MulDiv(i, delta, n - 1), 0, 255);
}

void fillBands(QPainter &canvas, const QRect &rect, TColor start, TColor end, TFillDirection dir,
               int count)
{
    const bool vertical = dir == TFillDirection::fdTopToBottom ||
                          dir == TFillDirection::fdBottomToTop;
    const bool reversed = dir == TFillDirection::fdBottomToTop ||
                          dir == TFillDirection::fdRightToLeft;
    const TColor s = ColorToRGB(start);
    const TColor e = ColorToRGB(end);
    // Reversed directions start from the end colour and step toward the start, so bottom-to-top
    // puts the start colour at the bottom.
    const TColor base = reversed ? e : s;
    const int dr = reversed ? GetRValue(s) - GetRValue(e) : GetRValue(e) - GetRValue(s);
    const int dg = reversed ? GetGValue(s) - GetGValue(e) : GetGValue(e) - GetGValue(s);
    const int db = reversed ? GetBValue(s) - GetBValue(e) : GetBValue(e) - GetBValue(s);

    const int extent = vertical ? rect.height() : rect.width();
    // At least 2 bands and at most one per pixel. Example: count 60, height 100 gives n 60, band 1
    // and rest 40. Extent 1 gives n 2 and band 0, so no bands are drawn and the single pixel falls
    // to the remainder.
    const int n = std::max(2, std::min(count, extent));
    const int band = extent / n;
    const int origin = vertical ? rect.top() : rect.left();
    auto bandRect = [&](int from, int to) {
        return vertical ? QRect(rect.left(), from, rect.width(), to - from)
                        : QRect(from, rect.top(), to - from, rect.height());
    };
    if (band > 0) {
        for (int i = 0; i < n; ++i) {
            const TColor c = RGB(channel(GetRValue(base), dr, i, n),
                                 channel(GetGValue(base), dg, i, n),
                                 channel(GetBValue(base), db, i, n));
            gdi::fillRect(canvas, bandRect(origin + i * band, origin + (i + 1) * band), c);
        }
    }
    // Pixels left after the whole bands take the far colour, which is end, or start when reversed;
    // in the example above the last 40 rows are one solid colour.
    const int rest = extent % n;
    if (rest > 0) {
        const int from = origin + extent - rest;
        gdi::fillRect(canvas, bandRect(from, origin + extent), reversed ? s : e);
    }
}

QImage keyed(const QImage &src, TColor transparentColor)
{
    // Monochrome images key on white whatever transparentColor is.
    const bool mono = src.format() == QImage::Format_Mono || src.format() == QImage::Format_MonoLSB;
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = mono ? qRgb(255, 255, 255) : toQColor(transparentColor).rgb();
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Alpha is ignored in the comparison; matching pixels become fully transparent.
            if ((row[x] & 0x00FFFFFFu) == (key & 0x00FFFFFFu))
                row[x] = 0;
        }
    }
    return img;
}

} // namespace

// Empty body: nothing is drawn.
void GradientVertLine(QPainter &, int, int, int, TColor, TColor, TFillDirection) {}

void GradientFillRect(QPainter &canvas, const QRect &rect, TColor startColor, TColor endColor,
                      TFillDirection direction, unsigned char colors)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    // Source composition replaces destination pixels, alpha included, instead of blending.
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    if (direction == TFillDirection::fdVerticalFromCenter) {
        const int half = rect.height() / 2;
        QRect upper(rect.left(), rect.top(), rect.width(), half);
        QRect lower(rect.left(), rect.top() + half, rect.width(), rect.height() - half);
        // Restored before recursing, since each half saves and restores its own state.
        canvas.restore();
        // Both halves run from the outer edge to the centre, so the end colour meets in the
        // middle; an odd height gives the lower half the extra row.
        GradientFillRect(canvas, upper, startColor, endColor, TFillDirection::fdTopToBottom, colors);
        GradientFillRect(canvas, lower, startColor, endColor, TFillDirection::fdBottomToTop, colors);
        return;
    }
    if (direction == TFillDirection::fdHorizFromCenter) {
        const int half = rect.width() / 2;
        QRect left(rect.left(), rect.top(), half, rect.height());
        QRect right(rect.left() + half, rect.top(), rect.width() - half, rect.height());
        canvas.restore();
        GradientFillRect(canvas, left, startColor, endColor, TFillDirection::fdLeftToRight, colors);
        GradientFillRect(canvas, right, startColor, endColor, TFillDirection::fdRightToLeft, colors);
        return;
    }
    // colors 0 or 1 gives a solid fill in the start colour.
    if (colors < 2)
        gdi::fillRect(canvas, rect, ColorToRGB(startColor));
    else
        fillBands(canvas, rect, startColor, endColor, direction, colors);
    canvas.restore();
}

void TileImage(QPainter &canvas, const QRect &rect, const QImage &graphic)
{
    const int gw = graphic.width(), gh = graphic.height();
    if (gw <= 0 || gh <= 0)
        return;
    canvas.save();
    canvas.setClipRect(rect, Qt::IntersectClip);
    // The <= adds a partial tile at the far edge, which the clip trims. Example: width 100 and
    // tile 30 give tiles at 0, 30, 60 and 90, the last cut to 10 pixels.
    for (int i = 0; i <= rect.width() / gw; ++i)
        for (int j = 0; j <= rect.height() / gh; ++j)
            canvas.drawImage(QPoint(rect.left() + i * gw, rect.top() + j * gh), graphic);
    canvas.restore();
}

void TileImage(QPainter &canvas, const QRect &rect, const QPixmap &graphic)
{
    if (graphic.width() <= 0 || graphic.height() <= 0)
        return;
    TileImage(canvas, rect, graphic.toImage());
}

void ConvertBitmapToGrayscale(QImage &bitmap)
{
    if (bitmap.isNull())
        return;
    // Converting to RGB888 drops any alpha, and the result replaces the caller's image, so its
    // format changes too.
    QImage img = bitmap.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            uchar *px = row + 3 * x;
            // A plain average of the three channels, truncated.
            const uchar grey = uchar((int(px[0]) + px[1] + px[2]) / 3);
            px[0] = px[1] = px[2] = grey;
        }
    }
    bitmap = img;
}

TColor MakeDarkColor(TColor color, int amount)
{
    const TColor c = ColorToRGB(color);
    return RGB(std::max(0, GetRValue(c) - amount), std::max(0, GetGValue(c) - amount),
               std::max(0, GetBValue(c) - amount));
}

void SmoothImage(QImage &canvas, const QRect &rect, TColor color)
{
    const QRgb key = toQColor(color).rgb() & 0x00FFFFFFu;
    const QRect bounds = canvas.rect();
    auto darken = [&](int x, int y) {
        if (!bounds.contains(x, y))
            return;
        const QColor old = canvas.pixelColor(x, y);
        canvas.setPixelColor(x, y, toQColor(MakeDarkColor(fromQColor(old), 20)));
    };
    // right and bottom are one past the rectangle and the loops use <=, so one extra column and
    // row are scanned; bounds checks keep them inside the image.
    const int right = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();
    for (int y = rect.top(); y <= bottom; ++y) {
        for (int x = rect.left(); x <= right; ++x) {
            // Neighbours are darkened by 20 in place during the scan, so a key pixel darkened
            // before its turn no longer matches and is skipped, and a neighbour can be darkened
            // more than once.
            if (!bounds.contains(x, y) || (canvas.pixel(x, y) & 0x00FFFFFFu) != key)
                continue;
            darken(x + 1, y + 1);
            darken(x - 1, y - 1);
            darken(x, y + 1);
            darken(x + 1, y);
        }
    }
}

void StretchBitmapTransparent(QPainter &canvas, const QImage &bitmap, TColor transparentColor,
                              int dstX, int dstY, int dstW, int dstH, int srcX, int srcY, int srcW,
                              int srcH)
{
    if (bitmap.isNull())
        return;
    // A width or height below 1 means the bitmap's own size.
    if (dstW < 1)
        dstW = bitmap.width();
    if (dstH < 1)
        dstH = bitmap.height();
    // Either source dimension below 1 falls back to the whole bitmap.
    if (srcW < 1 || srcH < 1) {
        srcX = 0;
        srcY = 0;
        srcW = bitmap.width();
        srcH = bitmap.height();
    }
    const QRect target(dstX, dstY, dstW, dstH);
    const QRect source(srcX, srcY, srcW, srcH);
    canvas.save();
    // No smoothing, so scaled pixels and keyed edges stay hard.
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (transparentColor == clNone) {
        canvas.drawImage(target, bitmap, source);
    } else {
        canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Only the source part is copied and keyed, then stretched into the target with alpha
        // blending.
        canvas.drawImage(target, keyed(bitmap.copy(source), transparentColor));
    }
    canvas.restore();
}

void StretchBitmapRectTransparent(QPainter &canvas, int x, int y, int w, int h, const QRect &src,
                                  const QImage &bitmap, TColor transparentColor)
{
    StretchBitmapTransparent(canvas, bitmap, transparentColor, x, y, w, h, src.left(), src.top(),
                             src.width(), src.height());
}

void DrawBitmapRectTransparent(QPainter &canvas, int x, int y, const QRect &src,
                               const QImage &bitmap, TColor transparentColor)
{
    StretchBitmapTransparent(canvas, bitmap, transparentColor, x, y, src.width(), src.height(),
                             src.left(), src.top(), src.width(), src.height());
}

void DrawBitmapTransparent(QPainter &canvas, int x, int y, const QImage &bitmap,
                           TColor transparentColor)
{
    StretchBitmapTransparent(canvas, bitmap, transparentColor, x, y, bitmap.width(),
                             bitmap.height(), 0, 0, bitmap.width(), bitmap.height());
}

// Returns the device's bit depth, not a number of colours.
int GetSysColorCount(const QPaintDevice &device)
{
    return device.depth();
}

} // namespace qelv::veltra
