#pragma once

// Colours, metrics and the pixel-exact painting primitives every control of the family draws
// with. Colours are 32-bit TColor values: $00BBGGRR for RGB, $FF0000nn for the system colour of
// index nn, clNone $1FFFFFFF. System colours resolve through a fixed table (the classic desktop
// scheme), never through the desktop theme, so pictures do not depend on the machine.
//
// The primitives follow the conventions the controls are drawn with: rectangles are
// (left, top, right, bottom) with right and bottom exclusive, and a line leaves out its end point.

#include "qelv/veltra/global.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <initializer_list>

class QPainter;
class QWidget;

namespace qelv::veltra {

using TColor = std::uint32_t;

constexpr TColor RGB(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}
constexpr int GetRValue(TColor c)
{
    return int(c & 0xFF);
}
constexpr int GetGValue(TColor c)
{
    return int((c >> 8) & 0xFF);
}
constexpr int GetBValue(TColor c)
{
    return int((c >> 16) & 0xFF);
}

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x00000000;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clBackground = 0xFF000001;
constexpr TColor clActiveBorder = 0xFF00000A;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clGrayText = 0xFF000011;
constexpr TColor clBtnText = 0xFF000012;
constexpr TColor cl3DLight = 0xFF000016;
constexpr TColor clInfoBk = 0xFF000018;

constexpr bool isSystemColor(TColor c)
{
    return (c & 0xFF000000u) == 0xFF000000u;
}

// RGB value of a colour; system colours come from the fixed table, clNone gives white.
VELTRA_EXPORT TColor ColorToRGB(TColor c);
VELTRA_EXPORT QColor toQColor(TColor c);
VELTRA_EXPORT TColor fromQColor(const QColor &c);

// System metrics of the classic desktop the controls were laid out for.
enum class SysMetric { CXHTHUMB, CXHSCROLL, CYVSCROLL, CXVSCROLL };
VELTRA_EXPORT int GetSystemMetrics(SysMetric m);

// Round(a * b / c) with halves away from zero; -1 when c is 0.
VELTRA_EXPORT int MulDiv(int a, int b, int c);

// Colour of the parent's background: the TColor a control of ours carries in its "Color"
// property, else the parent's palette window colour; white without a parent.
VELTRA_EXPORT TColor parentColor(const QWidget *w);

// The skin's font over base: the face (kept when empty), the size in points (kept when not above
// 0) and the character set, a Windows charset number (134 GB2312, 136 Big5, 128 Shift-JIS,
// 129 Hangul, 0 ANSI): when the face does not write the set's script, the first installed family
// that does follows it, so the set's characters come from one face.
VELTRA_EXPORT QFont schemeFont(QFont base, const QString &face, int pointSize, int charSet);

namespace gdi {
// Fills [l, r) x [t, b).
VELTRA_EXPORT void fillRect(QPainter &p, int l, int t, int r, int b, TColor c);
inline void fillRect(QPainter &p, const QRect &rc, TColor c)
{
    fillRect(p, rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height(), c);
}
// One-pixel outline of [l, r) x [t, b) (the frame and the clear-brush rectangle).
VELTRA_EXPORT void frameRect(QPainter &p, int l, int t, int r, int b, TColor c);
inline void frameRect(QPainter &p, const QRect &rc, TColor c)
{
    frameRect(p, rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height(), c);
}
// Filled rectangle with a one-pixel outline; brush clNone leaves the inside.
VELTRA_EXPORT void rectangle(QPainter &p, int l, int t, int r, int b, TColor pen, TColor brush);
// Line from (x1, y1) to (x2, y2), the end point left out.
VELTRA_EXPORT void line(QPainter &p, int x1, int y1, int x2, int y2, TColor c);
// Connected lines; the last point is left out.
VELTRA_EXPORT void polyline(QPainter &p, std::initializer_list<QPoint> pts, TColor c);
// Ellipse inside [l, r) x [t, b); brush clNone leaves the inside.
VELTRA_EXPORT void ellipse(QPainter &p, int l, int t, int r, int b, TColor pen, TColor brush);
// Rounded rectangle outline inside [l, r) x [t, b) with corner ellipses cw x ch.
VELTRA_EXPORT void roundRect(QPainter &p, int l, int t, int r, int b, int cw, int ch, TColor pen);
} // namespace gdi

} // namespace qelv::veltra
