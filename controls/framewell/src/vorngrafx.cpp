/*
 * Draws bitmaps with one colour keyed out, either cut to a source rectangle and stretched or
 * tiled, paints a parent widget's background under a child, and builds, clips, insets and borders
 * trapezoids. Every transparent drawer goes through keyed, which makes a nearest-pixel ARGB copy
 * with the key colour's pixels set fully transparent. A trapezoid is four points in the order
 * top-left, top-right, bottom-right, bottom-left. SetTrapezoid makes one, AdjustTrapezoid cuts its
 * sides at a rectangle's edges through Intersect, and DrawTrapezoidBorder draws bevelled rings
 * inset through InflateTrapezoid.
 */
#include "qelv/framewell/vorngrafx.h"

#include "qelv/framewell/vornpanel.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace qelv::framewell {

namespace gdi = veltra::gdi;

namespace {

// srcRect of bitmap at destSize (nearest pixels, so colours stay exact) with the transparent
// colour see-through.
QImage keyed(const QImage &bitmap, const QRect &srcRect, const QSize &destSize,
             TColor transparentColor)
{
    // ARGB32 gives an alpha channel to clear and lets each scan line be read as QRgb values.
    QImage part = bitmap.copy(srcRect).convertToFormat(QImage::Format_ARGB32);
    if (part.size() != destSize && !destSize.isEmpty())
        part = part.scaled(destSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const TColor rgb = veltra::ColorToRGB(transparentColor);
    const QRgb key = qRgb(veltra::GetRValue(rgb), veltra::GetGValue(rgb), veltra::GetBValue(rgb));
    for (int y = 0; y < part.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[x] = 0;
    }
    return part;
}

int floorMod(int a, int m)
{
    // Keeps the remainder non-negative for negative a: floorMod(-5, 16) = (-5 + 16) % 16 = 11,
    // where a plain % gives -5. m must not be zero.
    return ((a % m) + m) % m;
}

} // namespace

void DrawTransparentBitmap(QPainter &canvas, const QImage &bitmap, const QRect &destRect,
                           const QRect &srcRect, TColor transparentColor)
{
    // An empty source or destination draws nothing. destRect's size is the scale target, so a 16 x
    // 16 source in a 32 x 32 destRect has each pixel doubled.
    if (bitmap.isNull() || destRect.isEmpty() || srcRect.isEmpty())
        return;
    canvas.drawImage(destRect.topLeft(), keyed(bitmap, srcRect, destRect.size(), transparentColor));
}

void DrawFullTransparentBitmap(QPainter &canvas, const QImage &bitmap, const QRect &destRect,
                               const QRect &srcRect, TColor transparentColor)
{
    DrawTransparentBitmap(canvas, bitmap, destRect, srcRect, transparentColor);
}

void TileTransparentBitmap(QPainter &canvas, const QImage &bitmap, const QRect &rect,
                           TColor transparentColor)
{
    if (bitmap.isNull())
        return;
    // The whole bitmap is keyed once at its own size before it reaches TileBitmap, not once per
    // tile.
    TileBitmap(canvas, keyed(bitmap, bitmap.rect(), bitmap.size(), transparentColor), rect);
}

void StretchTransparentBitmap(QPainter &canvas, const QImage &bitmap, const QRect &rect,
                              TColor transparentColor)
{
    DrawTransparentBitmap(canvas, bitmap, rect, bitmap.rect(), transparentColor);
}

void TileRealizedBitmap(QPainter &canvas, const QImage &bitmap, const QRect &rect)
{
    if (bitmap.isNull() || rect.isEmpty())
        return;
    const int w = bitmap.width(), h = bitmap.height();
    // save and restore undo the clip, so later drawing on canvas is not confined to rect.
    canvas.save();
    canvas.setClipRect(rect, Qt::IntersectClip);
    // Tiles sit on a grid of whole bitmap sizes counted from the canvas origin, not from rect, so
    // rectangles tiled separately line up. With rect.left() = 37 and w = 16, floorMod gives 5 and
    // x0 = 32; the first tile covers 32..47 and the clip hides 32..36.
    const int x0 = rect.left() - floorMod(rect.left(), w);
    const int y0 = rect.top() - floorMod(rect.top(), h);
    for (int y = y0; y < rect.top() + rect.height(); y += h)
        for (int x = x0; x < rect.left() + rect.width(); x += w)
            canvas.drawImage(x, y, bitmap);
    canvas.restore();
}

void DrawParentImage(const QWidget *control, QPainter &canvas, bool invalidateParent)
{
    QWidget *parent = control ? control->parentWidget() : nullptr;
    if (!parent)
        return;
    canvas.save();
    // Shifting by the control's position in its parent puts the parent's pixels behind the control
    // at the canvas origin; the clip keeps drawing within the parent's area.
    canvas.translate(-control->pos());
    canvas.setClipRect(parent->rect(), Qt::IntersectClip);
    // Only the parent's own background is rendered, as the backdrop the control then paints over.
    parent->render(&canvas, QPoint(0, 0), QRegion(parent->rect()), QWidget::DrawWindowBackground);
    canvas.restore();
    // Top-level windows and TVornCustomPanel parents are not asked to repaint here.
    if (invalidateParent && !parent->isWindow() && !qobject_cast<TVornCustomPanel *>(parent))
        parent->update();
}

TTrap SetTrapezoid(const QRect &rect, TTrapShape shape, TTrapDirect direct, TDirection direction,
                   int size)
{
    const int l = rect.left(), t = rect.top();
    // r and b are the last pixel column and row inside rect, not one past it.
    const int r = l + rect.width() - 1, b = t + rect.height() - 1;
    // tsLeft keeps the near end flush (inset 0), tsRight keeps the far end flush; any other shape
    // insets both ends by size.
    const int nearIn = shape == TTrapShape::tsLeft ? 0 : size; // left or top end
    const int farIn = shape == TTrapShape::tsRight ? 0 : size; // right or bottom end
    const bool largeToSmall = direct == TTrapDirect::tdLargeToSmall;
    if (direction == TDirection::dirUp || direction == TDirection::dirDown) {
        const bool startTop = direction == TDirection::dirDown;
        // dirDown with tdLargeToSmall gives a full top and a short bottom: rect 0,0 100 x 50 with
        // size 10 and neither end flush yields (0,0), (99,0), (89,49), (10,49). Changing either
        // direction or direct swaps the short side.
        const bool shortTop = startTop != largeToSmall;
        const int sl = l + nearIn, sr = r - farIn;
        if (shortTop)
            return {QPoint(sl, t), QPoint(sr, t), QPoint(r, b), QPoint(l, b)};
        return {QPoint(l, t), QPoint(r, t), QPoint(sr, b), QPoint(sl, b)};
    }
    const bool startLeft = direction == TDirection::dirRight;
    // dirRight with tdLargeToSmall keeps the left side full height and moves the right side's ends
    // in by nearIn and farIn.
    const bool shortLeft = startLeft != largeToSmall;
    const int st = t + nearIn, sb = b - farIn;
    if (shortLeft)
        return {QPoint(l, st), QPoint(r, t), QPoint(r, b), QPoint(l, sb)};
    return {QPoint(l, t), QPoint(r, st), QPoint(r, sb), QPoint(l, b)};
}

QPoint Intersect(const QPoint &p1, const QPoint &p2, int value, TDirection direction)
{
    // dirLeft and dirRight fix x and solve for y; dirUp and dirDown fix y and solve for x.
    const bool xFixed = direction == TDirection::dirLeft || direction == TDirection::dirRight;
    if (xFixed) {
        if (p2.x() == p1.x())
            return QPoint(value, p1.y());
        // Example: p1 (0,0), p2 (10,20), value 5 gives y = 0 + 5 * 20 / 10 = 10; fractions are
        // truncated toward zero.
        const double y = p1.y() + double(value - p1.x()) * (p2.y() - p1.y()) / (p2.x() - p1.x());
        return QPoint(value, static_cast<int>(std::trunc(y)));
    }
    if (p2.y() == p1.y())
        return QPoint(p1.x(), value);
    const double x = p1.x() + double(value - p1.y()) * (p2.x() - p1.x()) / (p2.y() - p1.y());
    return QPoint(static_cast<int>(std::trunc(x)), value);
}

TTrap AdjustTrapezoid(const TTrap &trap, const QRect &rect, TDirection direction)
{
    const QPoint &tl = trap[0], &tr = trap[1], &br = trap[2], &bl = trap[3];
    if (direction == TDirection::dirUp || direction == TDirection::dirDown) {
        // For up and down the sides tl-bl and tr-br are cut at rect's first and last rows, keeping
        // the tl, tr, br, bl order.
        const int top = rect.top(), bottom = rect.top() + rect.height() - 1;
        return {Intersect(tl, bl, top, direction), Intersect(tr, br, top, direction),
                Intersect(tr, br, bottom, direction), Intersect(tl, bl, bottom, direction)};
    }
    const int left = rect.left(), right = rect.left() + rect.width() - 1;
    return {Intersect(tl, tr, left, direction), Intersect(tl, tr, right, direction),
            Intersect(bl, br, right, direction), Intersect(bl, br, left, direction)};
}

TTrap InflateTrapezoid(const TTrap &trap, int n)
{
    // Positive n moves every corner n pixels outward on both axes; negative n moves it inward.
    return {trap[0] + QPoint(-n, -n), trap[1] + QPoint(n, -n), trap[2] + QPoint(n, n),
            trap[3] + QPoint(-n, n)};
}

void DrawTrapezoidBorder(QPainter &canvas, const TTrap &trap, TTrapBevelStyle style, int width)
{
    if (style == TTrapBevelStyle::bsNone)
        return;
    // Raised draws top and left edges in highlight and right and bottom in shadow; lowered swaps
    // them.
    const bool lowered = style == TTrapBevelStyle::bsLowered;
    const TColor upper = lowered ? clBtnShadow : clBtnHighlight;
    const TColor lower = lowered ? clBtnHighlight : clBtnShadow;
    // Lines with both end points.
    auto edge = [&canvas](const QPoint &a, const QPoint &b, TColor c) {
        gdi::line(canvas, a.x(), a.y(), b.x(), b.y(), c);
        gdi::fillRect(canvas, b.x(), b.y(), b.x() + 1, b.y() + 1, c);
    };
    // Ring i is inset by i pixels, so width 2 draws two touching outlines and width 0 or less
    // draws nothing.
    for (int i = 0; i < width; ++i) {
        const TTrap t = InflateTrapezoid(trap, -i);
        edge(t[0], t[1], upper);
        edge(t[0], t[3], upper);
        edge(t[1], t[2], lower);
        edge(t[3], t[2], lower);
    }
}

} // namespace qelv::framewell
