/*
 * Supplies the colour conversion and pixel-exact drawing used by the custom controls' paint code.
 * TColor values go through ColorToRGB, which resolves a fixed classic system palette and the none
 * colour, before they become QColor. The gdi functions take rectangles as left, top, right, bottom
 * with right and bottom excluded, and draw with one-pixel fills so results stay pixel-exact with
 * antialiasing off. Smaller helpers give rounded integer scaling, a parent's background colour and
 * a font with a fallback family for a script.
 */
#include "qelv/veltra/stylehelper.h"

#include <QFontDatabase>
#include <QPainter>
#include <QVariant>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstdlib>

namespace qelv::veltra {

namespace {

// The classic desktop scheme, by system colour index.
constexpr std::array<TColor, 31> kSystemColors = {
    RGB(212, 208, 200), // 0 scroll bar
    RGB(58, 110, 165),  // 1 background
    RGB(10, 36, 106),   // 2 active caption
    RGB(128, 128, 128), // 3 inactive caption
    RGB(212, 208, 200), // 4 menu
    RGB(255, 255, 255), // 5 window
    RGB(0, 0, 0),       // 6 window frame
    RGB(0, 0, 0),       // 7 menu text
    RGB(0, 0, 0),       // 8 window text
    RGB(255, 255, 255), // 9 caption text
    RGB(212, 208, 200), // 10 active border
    RGB(212, 208, 200), // 11 inactive border
    RGB(128, 128, 128), // 12 application workspace
    RGB(10, 36, 106),   // 13 highlight
    RGB(255, 255, 255), // 14 highlight text
    RGB(212, 208, 200), // 15 button face
    RGB(128, 128, 128), // 16 button shadow
    RGB(128, 128, 128), // 17 grey text
    RGB(0, 0, 0),       // 18 button text
    RGB(212, 208, 200), // 19 inactive caption text
    RGB(255, 255, 255), // 20 button highlight
    RGB(64, 64, 64),    // 21 3D dark shadow
    RGB(212, 208, 200), // 22 3D light
    RGB(0, 0, 0),       // 23 info text
    RGB(255, 255, 225), // 24 info background
    RGB(181, 181, 181), // 25
    RGB(0, 0, 128),     // 26 hot light
    RGB(166, 202, 240), // 27 gradient active caption
    RGB(192, 192, 192), // 28 gradient inactive caption
    RGB(49, 106, 197),  // 29 menu highlight
    RGB(236, 233, 216), // 30 menu bar
};

void plot(QPainter &p, int x, int y, const QColor &c)
{
    p.fillRect(x, y, 1, 1, c);
}

} // namespace

TColor ColorToRGB(TColor c)
{
    // clNone resolves to white here; the gdi functions test for clNone before converting, so they
    // draw nothing for it.
    if (c == clNone)
        return clWhite;
    if (isSystemColor(c)) {
        // The low byte picks the table entry, e.g. index 15 gives RGB(212, 208, 200); an index
        // past the table's 31 entries gives black. Other colours just lose their high byte.
        const unsigned idx = c & 0xFFu;
        return idx < kSystemColors.size() ? kSystemColors[idx] : clBlack;
    }
    return c & 0x00FFFFFFu;
}

QColor toQColor(TColor c)
{
    const TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor fromQColor(const QColor &c)
{
    return RGB(c.red(), c.green(), c.blue());
}

int GetSystemMetrics(SysMetric m)
{
    switch (m) {
    case SysMetric::CXHTHUMB:
    case SysMetric::CXHSCROLL:
    case SysMetric::CYVSCROLL:
    case SysMetric::CXVSCROLL: return 16;
    }
    return 16;
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is taken in 64 bits, so no two ints can overflow it.
    const long long num = static_cast<long long>(a) * b;
    // MulDiv(-3, 1, 2): q is -1 and rem -1, 2 >= 2 and the signs differ, so the result is -2;
    // MulDiv(3, 1, 2) gives 2.
    const long long q = num / c;
    const long long rem = num % c;
    // Halves and more go away from zero.
    if (2 * std::llabs(rem) >= std::llabs(static_cast<long long>(c)))
        return static_cast<int>(((num < 0) != (c < 0)) ? q - 1 : q + 1);
    return static_cast<int>(q);
}

TColor parentColor(const QWidget *w)
{
    const QWidget *parent = w ? w->parentWidget() : nullptr;
    if (!parent)
        return clWhite;
    // A parent exposing a Color property convertible to uint wins over its palette; with no widget
    // or no parent the answer is white.
    const QVariant v = parent->property("Color");
    if (v.isValid() && v.canConvert<uint>())
        return TColor(v.toUInt());
    return fromQColor(parent->palette().color(parent->backgroundRole()));
}

QFont schemeFont(QFont base, const QString &face, int pointSize, int charSet)
{
    if (pointSize > 0)
        base.setPointSize(pointSize);
    // The charSet codes listed map to scripts; any other code adds no fallback family.
    QFontDatabase::WritingSystem script = QFontDatabase::Any;
    switch (charSet) {
    case 134: script = QFontDatabase::SimplifiedChinese; break;
    case 136: script = QFontDatabase::TraditionalChinese; break;
    case 128: script = QFontDatabase::Japanese; break;
    case 129: script = QFontDatabase::Korean; break;
    case 0: script = QFontDatabase::Latin; break;
    default: break;
    }
    QStringList families;
    if (!face.trimmed().isEmpty())
        families << face.trimmed();
    else
        families << base.family();
    // If the chosen family cannot write that script, the first installed family that can is
    // appended, so Qt falls back to it for glyphs the first lacks.
    if (script != QFontDatabase::Any && !families.isEmpty() &&
        !QFontDatabase::writingSystems(families.front()).contains(script)) {
        const QStringList writers = QFontDatabase::families(script);
        if (!writers.isEmpty() && !families.contains(writers.front()))
            families << writers.front();
    }
    if (!families.isEmpty())
        base.setFamilies(families);
    return base;
}

namespace gdi {

void fillRect(QPainter &p, int l, int t, int r, int b, TColor c)
{
    // Empty or inverted rectangles and clNone draw nothing.
    if (r <= l || b <= t || c == clNone)
        return;
    p.fillRect(QRect(l, t, r - l, b - t), toQColor(c));
}

void frameRect(QPainter &p, int l, int t, int r, int b, TColor c)
{
    if (r <= l || b <= t || c == clNone)
        return;
    const QColor q = toQColor(c);
    // Four one-pixel bands: top, bottom, left, right; the last row and column drawn are b - 1 and
    // r - 1.
    p.fillRect(QRect(l, t, r - l, 1), q);
    p.fillRect(QRect(l, b - 1, r - l, 1), q);
    p.fillRect(QRect(l, t, 1, b - t), q);
    p.fillRect(QRect(r - 1, t, 1, b - t), q);
}

void rectangle(QPainter &p, int l, int t, int r, int b, TColor pen, TColor brush)
{
    if (brush != clNone)
        fillRect(p, l + 1, t + 1, r - 1, b - 1, brush);
    frameRect(p, l, t, r, b, pen);
}

void line(QPainter &p, int x1, int y1, int x2, int y2, TColor c)
{
    if (c == clNone)
        return;
    const QColor q = toQColor(c);
    // Axis-aligned lines are single fills: from x1 up to but not including x2, or, drawn leftward,
    // from x2 + 1 through x1, so the end point is left out either way.
    if (y1 == y2) {
        if (x2 > x1)
            p.fillRect(QRect(x1, y1, x2 - x1, 1), q);
        else if (x2 < x1)
            p.fillRect(QRect(x2 + 1, y1, x1 - x2, 1), q);
        return;
    }
    if (x1 == x2) {
        if (y2 > y1)
            p.fillRect(QRect(x1, y1, 1, y2 - y1), q);
        else
            p.fillRect(QRect(x1, y2 + 1, 1, y1 - y2), q);
        return;
    }
    // Bresenham, end point excluded.
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    while (x != x2 || y != y2) {
        plot(p, x, y, q);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void polyline(QPainter &p, std::initializer_list<QPoint> pts, TColor c)
{
    const QPoint *prev = nullptr;
    for (const QPoint &pt : pts) {
        if (prev)
            line(p, prev->x(), prev->y(), pt.x(), pt.y(), c);
        prev = &pt;
    }
}

void ellipse(QPainter &p, int l, int t, int r, int b, TColor pen, TColor brush)
{
    if (r - l < 1 || b - t < 1)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(pen == clNone ? QPen(Qt::NoPen) : QPen(toQColor(pen), 0));
    p.setBrush(brush == clNone ? QBrush(Qt::NoBrush) : QBrush(toQColor(brush)));
    // The rectangle is one pixel narrower and shorter because a cosmetic pen outline reaches one
    // pixel past a QRect's width and height; this keeps the shape inside [l, r) x [t, b).
    p.drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
    p.restore();
}

void roundRect(QPainter &p, int l, int t, int r, int b, int cw, int ch, TColor pen)
{
    if (r - l < 1 || b - t < 1 || pen == clNone)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(toQColor(pen), 0));
    p.setBrush(Qt::NoBrush);
    // cw and ch are corner ellipse sizes, halved into radii; e.g. 10 gives radius 5.
    p.drawRoundedRect(QRect(l, t, r - l - 1, b - t - 1), cw / 2.0, ch / 2.0, Qt::AbsoluteSize);
    p.restore();
}

} // namespace gdi

} // namespace qelv::veltra
