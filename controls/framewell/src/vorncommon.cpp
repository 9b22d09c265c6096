/*
 * Painting helpers shared by the controls. Frame and bevel functions peel one-pixel rings off a
 * rectangle and return what is left inside. HSL arithmetic on a 0 to 240 scale derives lighter and
 * darker shades. There is also a gradient painter, bitmap placement, and small font and string
 * utilities. The border functions compose: DrawBorderSides, DrawColorBorderSides and
 * DrawInnerOuterBorders call DrawSides, DrawBevel and the etched and rounded helpers in turn, each
 * taking the rect the previous call returned, so call order decides which ring each colour lands
 * on. The colour functions resolve a colour with ColorToRGB before reading its channels.
 */
#include "qelv/framewell/vorncommon.h"
#include "rectedges.h"

#include <QFontMetrics>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qelv::framewell {

namespace gdi = veltra::gdi;
using veltra::ColorToRGB;
using veltra::GetBValue;
using veltra::GetGValue;
using veltra::GetRValue;

namespace {

// Builds a QRect from left and top edges plus exclusive right and bottom edges, matching rightOf
// and bottomOf.
QRect ltrb(int l, int t, int r, int b)
{
    return QRect(l, t, r - l, b - t);
}

// Moves only the chosen edges inward. A 10 by 10 rect at the origin, shrunk on left and top by 2,
// becomes 2,2 to 10,10, which is 8 by 8.
QRect shrink(const QRect &rect, TSides sides, int by)
{
    int l = rect.left(), t = rect.top(), r = rightOf(rect), b = bottomOf(rect);
    if (sides & sdLeft)
        l += by;
    if (sides & sdTop)
        t += by;
    if (sides & sdRight)
        r -= by;
    if (sides & sdBottom)
        b -= by;
    return ltrb(l, t, r, b);
}

void pixel(QPainter &canvas, int x, int y, TColor color)
{
    gdi::fillRect(canvas, x, y, x + 1, y + 1, color);
}

// Rounds, then clamps to 0 to 255, so out-of-range values saturate instead of wrapping.
std::uint8_t toByte(double v)
{
    return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

// Draws two outlines offset by one pixel: b shifted down and right, then a on top, so each edge
// shows a line of a beside a line of b. The single pixels fix the ends where only some sides are
// drawn. The result is shrunk by 2 on the drawn sides.
QRect etched(QPainter &canvas, const QRect &rect, TColor a, TColor b, TSides sides)
{
    const int l = rect.left(), t = rect.top(), r = rightOf(rect), bm = bottomOf(rect);
    const bool left = sides & sdLeft, top = sides & sdTop, right = sides & sdRight,
               bottom = sides & sdBottom;
    if (right)
        pixel(canvas, r - 1, t, b);
    if (top && !right)
        pixel(canvas, r - 1, t, a);
    if (bottom)
        pixel(canvas, l, bm - 1, b);
    if (left && !bottom)
        pixel(canvas, l, bm - 1, a);
    if (top && !left)
        pixel(canvas, l, t + 1, b);
    if (left && !top)
        pixel(canvas, l + 1, t, b);
    if (bottom && !right)
        pixel(canvas, r - 1, bm - 2, a);
    if (right && !bottom)
        pixel(canvas, r - 2, bm - 1, a);
    DrawSides(canvas, ltrb(l + 1, t + 1, r, bm), b, b, sides);
    DrawSides(canvas, ltrb(l, t, r - 1, bm - 1), a, a, sides);
    return shrink(rect, sides, 2);
}

} // namespace

// Upper-left colour for a style. The button styles, and any unlisted value, give clNone, which
// makes DrawSides skip those sides.
TColor ULFrameColor(TFrameStyle style)
{
    switch (style) {
    case TFrameStyleEx::fsNone: return clWindow;
    case TFrameStyleEx::fsFlat: return cl3DDkShadow;
    case TFrameStyleEx::fsGroove: return clBtnShadow;
    case TFrameStyleEx::fsBump: return clBtnHighlight;
    case TFrameStyleEx::fsLowered: return clBtnShadow;
    case TFrameStyleEx::fsButtonDown: return clNone;
    case TFrameStyleEx::fsRaised: return cl3DDkShadow;
    case TFrameStyleEx::fsButtonUp: return clNone;
    case TFrameStyleEx::fsStatus: return clBtnShadow;
    case TFrameStyleEx::fsPopup: return clBtnHighlight;
    case TFrameStyleEx::fsFlatBold: return clBtnShadow;
    case TFrameStyleEx::fsFlatRounded: return clBtnShadow;
    }
    return clNone;
}

// Lower-right partner of ULFrameColor. Together they give the two colours that DrawSides takes for
// a style.
TColor LRFrameColor(TFrameStyle style)
{
    switch (style) {
    case TFrameStyleEx::fsNone: return clWindow;
    case TFrameStyleEx::fsFlat: return cl3DDkShadow;
    case TFrameStyleEx::fsGroove: return clBtnHighlight;
    case TFrameStyleEx::fsBump: return clBtnShadow;
    case TFrameStyleEx::fsLowered: return clBtnHighlight;
    case TFrameStyleEx::fsButtonDown: return clNone;
    case TFrameStyleEx::fsRaised: return clBtnFace;
    case TFrameStyleEx::fsButtonUp: return clNone;
    case TFrameStyleEx::fsStatus: return clBtnHighlight;
    case TFrameStyleEx::fsPopup: return clBtnShadow;
    case TFrameStyleEx::fsFlatBold: return clBtnShadow;
    case TFrameStyleEx::fsFlatRounded: return clBtnShadow;
    }
    return clNone;
}

int DrawTextAlignments(TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taLeftJustify: return Qt::AlignLeft;
    case TAlignment::taRightJustify: return Qt::AlignRight;
    case TAlignment::taCenter: return Qt::AlignHCenter;
    }
    return Qt::AlignLeft;
}

// Converts to HSL with each component scaled to 0 to 240 and rounded. A negative hue wraps by
// adding a full turn, and greys (max equals min) get hue and saturation 0. Pure red gives hue 0,
// saturation 240, luminance 120.
void ColorToHSL(TColor color, std::uint8_t &h, std::uint8_t &s, std::uint8_t &l)
{
    const TColor rgb = ColorToRGB(color);
    const double r = GetRValue(rgb) / 255.0, g = GetGValue(rgb) / 255.0, b = GetBValue(rgb) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double lum = (mx + mn) / 2;
    double hue = 0, sat = 0;
    if (mx != mn) {
        const double d = mx - mn;
        sat = lum >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
        if (r == mx)
            hue = (g - b) / d;
        else if (g == mx)
            hue = (b - r) / d + 2;
        else
            hue = (r - g) / d + 4;
        hue /= 6;
        if (hue < 0)
            hue += 1;
    }
    h = toByte(hue * 240);
    s = toByte(sat * 240);
    l = toByte(lum * 240);
}

// v is the largest channel and m the smallest. Within each sixth of the hue circle one channel
// moves linearly by f. Hue 0, saturation 240, luminance 120 gives v 1, m 0 and sextant 0, which is
// red. Hue 240 lands in sextant 6, which takes the default branch and matches hue 0. Any luminance
// of 240 or more comes out white, because m and v both reach 1.
TColor HSLtoColor(std::uint8_t hIn, std::uint8_t sIn, std::uint8_t lIn)
{
    const double h = hIn / 239.0, s = sIn / 240.0, l = lIn / 240.0;
    const double v = l < 0.5 ? l * (1 + s) : l + s - l * s;
    // Zero luminance returns black before the division by v below.
    if (v <= 0)
        return clBlack;
    const double m = 2 * l - v;
    const double sv = (v - m) / v;
    const double h6 = h * 6;
    const int sextant = static_cast<int>(h6);
    const double f = h6 - sextant;
    const double vsf = v * sv * f;
    const double mid1 = m + vsf, mid2 = v - vsf;
    double r, g, b;
    switch (sextant) {
    case 1:
        r = mid2;
        g = v;
        b = m;
        break;
    case 2:
        r = m;
        g = v;
        b = mid1;
        break;
    case 3:
        r = m;
        g = mid2;
        b = v;
        break;
    case 4:
        r = mid1;
        g = m;
        b = v;
        break;
    case 5:
        r = v;
        g = m;
        b = mid2;
        break;
    default:
        r = v;
        g = mid1;
        b = m;
        break;
    }
    r = std::min(r, 1.0);
    g = std::min(g, 1.0);
    b = std::min(b, 1.0);
    return RGB(toByte(r * 255), toByte(g * 255), toByte(b * 255));
}

std::uint8_t ColorHue(TColor color)
{
    std::uint8_t h, s, l;
    ColorToHSL(color, h, s, l);
    return h;
}

std::uint8_t ColorSaturation(TColor color)
{
    std::uint8_t h, s, l;
    ColorToHSL(color, h, s, l);
    return s;
}

std::uint8_t ColorLuminance(TColor color)
{
    std::uint8_t h, s, l;
    ColorToHSL(color, h, s, l);
    return l;
}

// Lowers the luminance, stopping at 0, and keeps hue and saturation. A luminance of 120 darkened
// by 50 becomes 70.
TColor DarkerColor(TColor color, std::uint8_t amount)
{
    std::uint8_t h, s, l;
    ColorToHSL(color, h, s, l);
    return HSLtoColor(h, s, static_cast<std::uint8_t>(std::max(int(l) - int(amount), 0)));
}

// Raises the luminance, capped at 255. Anything from 240 upward converts to white.
TColor LighterColor(TColor color, std::uint8_t amount)
{
    std::uint8_t h, s, l;
    ColorToHSL(color, h, s, l);
    return HSLtoColor(h, s, static_cast<std::uint8_t>(std::min(int(l) + int(amount), 255)));
}

// The sign picks darker or lighter, and the magnitude is capped at 255. Zero returns the colour
// exactly, without a round trip through HSL.
TColor AdjustColor(TColor color, int amount)
{
    if (amount < 0)
        return DarkerColor(color, static_cast<std::uint8_t>(std::min(-amount, 255)));
    if (amount > 0)
        return LighterColor(color, static_cast<std::uint8_t>(std::min(amount, 255)));
    return color;
}

// weight 255 gives a and 0 gives b. Blending black with white at 128 gives 255 times 127/255,
// which rounds to 127.
TColor BlendColors(TColor a, TColor b, std::uint8_t weight)
{
    const TColor ca = ColorToRGB(a), cb = ColorToRGB(b);
    const float w = static_cast<float>(weight) / 255.0f;
    auto mix = [w](int x, int y) {
        const float v = static_cast<float>(x) * w + (1.0f - w) * static_cast<float>(y);
        return static_cast<int>(std::nearbyint(v));
    };
    return RGB(mix(GetRValue(ca), GetRValue(cb)), mix(GetGValue(ca), GetGValue(cb)),
               mix(GetBValue(ca), GetBValue(cb)));
}

// Colours count as close when hue differs by less than 20 and luminance by less than 60 on the 240
// scale. Saturation is ignored.
bool ColorsTooClose(TColor a, TColor b)
{
    std::uint8_t h1, s1, l1, h2, s2, l2;
    ColorToHSL(a, h1, s1, l1);
    ColorToHSL(b, h2, s2, l2);
    return std::abs(int(h1) - int(h2)) < 20 && std::abs(int(l1) - int(l2)) < 60;
}

TColor ComplementaryColor(TColor color)
{
    // Keeps the colour's own luminance.
    return ComplementaryColor(color, ColorLuminance(color));
}

TColor ComplementaryColor(TColor color, std::uint8_t luminance)
{
    const int h = ColorHue(color);
    // Rotates the hue by half the 240 circle and forces full saturation. Hue 30 becomes 150 and
    // hue 200 becomes 80.
    return HSLtoColor(static_cast<std::uint8_t>(h < 120 ? h + 120 : h - 120), 240, luminance);
}

// Left and top lines take ulColor, right and bottom take lrColor, all drawn inside the rect.
// Returning the rect shrunk by one on each drawn side lets the next ring be drawn directly inside.
QRect DrawSides(QPainter &canvas, QRect rect, TColor ulColor, TColor lrColor, TSides sides)
{
    const int l = rect.left(), t = rect.top(), r = rightOf(rect), b = bottomOf(rect);
    if ((sides & sdLeft) && ulColor != clNone)
        gdi::line(canvas, l, t, l, b, ulColor);
    if ((sides & sdTop) && ulColor != clNone)
        gdi::line(canvas, l, t, r, t, ulColor);
    if ((sides & sdRight) && lrColor != clNone)
        gdi::line(canvas, r - 1, t, r - 1, b, lrColor);
    if ((sides & sdBottom) && lrColor != clNone)
        gdi::line(canvas, l, b - 1, r, b - 1, lrColor);
    return shrink(rect, sides, 1);
}

// Draws width rings of the same two colours. A width of 0 or less draws nothing and returns the
// rect unchanged.
QRect DrawBevel(QPainter &canvas, QRect rect, TColor ulColor, TColor lrColor, int width,
                TSides sides)
{
    for (int i = 0; i < width; ++i)
        rect = DrawSides(canvas, rect, ulColor, lrColor, sides);
    return rect;
}

QRect DrawCtl3DBorderSides(QPainter &canvas, QRect rect, bool lowered, TSides sides)
{
    // Lowered borders put the shadow on the outer ring and the dark shadow on the inner ring.
    // Raised ones reverse the light and dark sense.
    if (lowered) {
        rect = DrawSides(canvas, rect, clBtnShadow, clBtnHighlight, sides);
        return DrawSides(canvas, rect, cl3DDkShadow, cl3DLight, sides);
    }
    rect = DrawSides(canvas, rect, cl3DLight, cl3DDkShadow, sides);
    return DrawSides(canvas, rect, clBtnHighlight, clBtnShadow, sides);
}

QRect DrawButtonBorderSides(QPainter &canvas, QRect rect, bool pressed, TSides sides)
{
    // A pressed button gets a flat text-coloured ring, then a flat shadow ring. A raised one gets
    // highlight and dark shadow outside, then light and shadow inside.
    if (pressed) {
        rect = DrawSides(canvas, rect, clBtnText, clBtnText, sides);
        return DrawSides(canvas, rect, clBtnShadow, clBtnShadow, sides);
    }
    rect = DrawSides(canvas, rect, clBtnHighlight, cl3DDkShadow, sides);
    return DrawSides(canvas, rect, cl3DLight, clBtnShadow, sides);
}

QRect DrawColorButtonBorderSides(QPainter &canvas, QRect rect, TColor color, bool pressed,
                                 TSides sides)
{
    // Same ring layout as DrawButtonBorderSides, with every shade derived from color by luminance
    // steps.
    if (pressed) {
        rect = DrawSides(canvas, rect, DarkerColor(color, 100), DarkerColor(color, 100), sides);
        return DrawSides(canvas, rect, DarkerColor(color, 50), DarkerColor(color, 50), sides);
    }
    rect = DrawSides(canvas, rect, LighterColor(color, 100), DarkerColor(color, 100), sides);
    return DrawSides(canvas, rect, LighterColor(color, 40), DarkerColor(color, 50), sides);
}

QRect DrawBorderSides(QPainter &canvas, QRect rect, TFrameStyle style, TSides sides)
{
    // fsNone and fsFlatRounded draw nothing here and return the rect unchanged. Rounded borders
    // are drawn by DrawRoundedFlatBorder instead.
    switch (style) {
    case TFrameStyleEx::fsNone:
    case TFrameStyleEx::fsFlatRounded: return rect;
    case TFrameStyleEx::fsFlat:
    case TFrameStyleEx::fsStatus:
    case TFrameStyleEx::fsPopup:
        return DrawSides(canvas, rect, ULFrameColor(style), LRFrameColor(style), sides);
    case TFrameStyleEx::fsLowered:
    case TFrameStyleEx::fsRaised:
        return DrawCtl3DBorderSides(canvas, rect, style == TFrameStyleEx::fsLowered, sides);
    case TFrameStyleEx::fsButtonDown:
    case TFrameStyleEx::fsButtonUp:
        return DrawButtonBorderSides(canvas, rect, style == TFrameStyleEx::fsButtonDown, sides);
    case TFrameStyleEx::fsFlatBold:
        return DrawBevel(canvas, rect, ULFrameColor(style), LRFrameColor(style), 2, sides);
    case TFrameStyleEx::fsGroove:
    case TFrameStyleEx::fsBump:
        return etched(canvas, rect, ULFrameColor(style), LRFrameColor(style), sides);
    }
    return rect;
}

QRect DrawColorBorderSides(QPainter &canvas, QRect rect, TColor color, TFrameStyle style,
                           TSides sides)
{
    // d50 is 50 luminance steps darker and l100 100 steps lighter. These two cover most styles,
    // and the 3D styles add the 100-darker and 50-lighter shades.
    const TColor d50 = DarkerColor(color, 50), l100 = LighterColor(color, 100);
    switch (style) {
    case TFrameStyleEx::fsNone:
    case TFrameStyleEx::fsFlatRounded: return rect;
    case TFrameStyleEx::fsFlat: return DrawSides(canvas, rect, d50, d50, sides);
    case TFrameStyleEx::fsGroove: return etched(canvas, rect, d50, l100, sides);
    case TFrameStyleEx::fsBump: return etched(canvas, rect, l100, d50, sides);
    case TFrameStyleEx::fsLowered:
        rect = DrawSides(canvas, rect, d50, l100, sides);
        return DrawSides(canvas, rect, DarkerColor(color, 100), LighterColor(color, 50), sides);
    case TFrameStyleEx::fsRaised:
        rect = DrawSides(canvas, rect, LighterColor(color, 50), DarkerColor(color, 100), sides);
        return DrawSides(canvas, rect, l100, d50, sides);
    case TFrameStyleEx::fsButtonDown:
    case TFrameStyleEx::fsButtonUp:
        return DrawColorButtonBorderSides(canvas, rect, color, style == TFrameStyleEx::fsButtonDown,
                                          sides);
    case TFrameStyleEx::fsStatus: return DrawSides(canvas, rect, d50, l100, sides);
    case TFrameStyleEx::fsPopup: return DrawSides(canvas, rect, l100, d50, sides);
    case TFrameStyleEx::fsFlatBold: return DrawBevel(canvas, rect, d50, d50, 2, sides);
    }
    return rect;
}

// Straight sides stop two pixels short of any corner where both sides are drawn, and one pixel
// placed diagonally inside fills that corner, giving a cut look. The result is shrunk by 2 on the
// drawn sides.
QRect DrawRoundedFlatBorder(QPainter &canvas, QRect rect, TColor color, TSides sides)
{
    const int l = rect.left(), t = rect.top(), r = rightOf(rect), b = bottomOf(rect);
    const bool left = sides & sdLeft, top = sides & sdTop, right = sides & sdRight,
               bottom = sides & sdBottom;
    if (left)
        gdi::line(canvas, l, t + (top ? 2 : 0), l, b - (bottom ? 2 : 0), color);
    if (top)
        gdi::line(canvas, l + (left ? 2 : 0), t, r - (right ? 2 : 0), t, color);
    if (right)
        gdi::line(canvas, r - 1, t + (top ? 2 : 0), r - 1, b - (bottom ? 2 : 0), color);
    if (bottom)
        gdi::line(canvas, l + (left ? 2 : 0), b - 1, r - (right ? 2 : 0), b - 1, color);
    if (left && top)
        pixel(canvas, l + 1, t + 1, color);
    if (top && right)
        pixel(canvas, r - 2, t + 1, color);
    if (left && bottom)
        pixel(canvas, l + 1, b - 2, color);
    if (right && bottom)
        pixel(canvas, r - 2, b - 2, color);
    return shrink(rect, sides, 2);
}

QRect DrawCtl3DBorder(QPainter &canvas, QRect rect, bool lowered)
{
    return DrawCtl3DBorderSides(canvas, rect, lowered, sdAll);
}

QRect DrawButtonBorder(QPainter &canvas, QRect rect, bool pressed)
{
    return DrawButtonBorderSides(canvas, rect, pressed, sdAll);
}

QRect DrawColorButtonBorder(QPainter &canvas, QRect rect, TColor color, bool pressed)
{
    return DrawColorButtonBorderSides(canvas, rect, color, pressed, sdAll);
}

QRect DrawBorder(QPainter &canvas, QRect rect, TFrameStyle style)
{
    return DrawBorderSides(canvas, rect, style, sdAll);
}

QRect DrawColorBorder(QPainter &canvas, QRect rect, TColor color, TFrameStyle style)
{
    return DrawColorBorderSides(canvas, rect, color, style, sdAll);
}

// Works on a rect at the origin. Unless transparent, a two-pixel ring of color is painted on every
// side regardless of sides, and the frame is then drawn over the same outer rect. clWindow selects
// the system-colour borders, and any other colour selects shades derived from it.
QRect DrawFrame(QPainter &canvas, int width, int height, TFrameStyle style, TColor color,
                TColor frameColor, TSides sides, bool transparent)
{
    const QRect rect(0, 0, width, height);
    if (!transparent)
        DrawBevel(canvas, rect, color, color, 2, sdAll);
    switch (style) {
    case TFrameStyleEx::fsFlat: return DrawSides(canvas, rect, frameColor, frameColor, sides);
    case TFrameStyleEx::fsFlatBold:
        return DrawBevel(canvas, rect, frameColor, frameColor, 2, sides);
    default:
        if (color == clWindow)
            return DrawBorderSides(canvas, rect, style, sides);
        return DrawColorBorderSides(canvas, rect, color, style, sides);
    }
}

// The inset a style takes: 0 for none, 1 for flat, bevelWidth for status and popup, and 2 for
// every other style.
int FrameStyleWidth(TFrameStyleEx style, int bevelWidth)
{
    switch (style) {
    case TFrameStyleEx::fsNone: return 0;
    case TFrameStyleEx::fsFlat: return 1;
    case TFrameStyleEx::fsStatus:
    case TFrameStyleEx::fsPopup: return bevelWidth;
    default: return 2;
    }
}

QRect DrawInnerOuterBorders(QPainter &canvas, QRect bounds, TFrameStyleEx borderOuter,
                            TFrameStyleEx borderInner, int borderWidth, TSides borderSides,
                            int bevelWidth, TColor borderColor, TColor borderHighlight,
                            TColor borderShadow, TColor flatColor, int flatColorAdjustment,
                            TColor color, TColor parentColor, bool transparent, bool flatInnerFrame)
{
    using S = TFrameStyleEx;
    // Three layers are drawn from outside in: the outer style, then borderWidth rings of
    // borderColor, then the inner style. Each starts from the rect the previous layer returned.
    QRect r = bounds;
    // One flat colour, shifted by flatColorAdjustment luminance steps, serves every flat and
    // rounded outline.
    const TColor flat = AdjustColor(flatColor, flatColorAdjustment);
    const TSides sides = borderSides;

    switch (borderOuter) {
    case S::fsFlat: r = DrawBevel(canvas, r, flat, flat, 1, sides); break;
    case S::fsFlatBold: r = DrawBevel(canvas, r, flat, flat, 2, sides); break;
    case S::fsFlatRounded: {
        // Before the rounded outline, the ring beneath it is filled with parentColor and the next
        // ring with borderColor, or with color when no band follows. The cut corner pixels
        // therefore show the parent's colour.
        const bool band = borderWidth > 0 || borderInner != S::fsNone;
        if (!transparent) {
            const QRect inner = DrawBevel(canvas, r, parentColor, parentColor, 1, sides);
            const TColor c = band ? borderColor : color;
            DrawBevel(canvas, inner, c, c, 1, sides);
        } else if (band) {
            DrawBevel(canvas, shrink(r, sides, 1), borderColor, borderColor, 1, sides);
        }
        r = DrawRoundedFlatBorder(canvas, r, flat, sides);
        break;
    }
    case S::fsPopup:
        r = DrawBevel(canvas, r, borderHighlight, borderShadow, bevelWidth, sides);
        break;
    case S::fsStatus:
        r = DrawBevel(canvas, r, borderShadow, borderHighlight, bevelWidth, sides);
        break;
    default: r = DrawBorderSides(canvas, r, borderOuter, sides); break;
    }

    if (borderWidth > 0)
        r = DrawBevel(canvas, r, borderColor, borderColor, borderWidth, sides);

    switch (borderInner) {
    case S::fsFlat:
        // Draws a full outline whose lines start one pixel in from each end, whatever borderSides
        // says, and returns at once.
        if (flatInnerFrame) {
            const int l = r.left(), t = r.top(), rr = rightOf(r), b = bottomOf(r);
            gdi::line(canvas, l + 1, t, rr - 1, t, flat);
            gdi::line(canvas, l + 1, b - 1, rr - 1, b - 1, flat);
            gdi::line(canvas, l, t + 1, l, b - 1, flat);
            gdi::line(canvas, rr - 1, t + 1, rr - 1, b - 1, flat);
            return r.adjusted(1, 1, -1, -1);
        }
        r = DrawBevel(canvas, r, flat, flat, 1, sides);
        break;
    case S::fsFlatBold: r = DrawBevel(canvas, r, flat, flat, 2, sides); break;
    case S::fsFlatRounded:
        if (!transparent) {
            const QRect inner = DrawBevel(canvas, r, borderColor, borderColor, 1, sides);
            DrawBevel(canvas, inner, color, color, 1, sides);
        } else {
            DrawBevel(canvas, r, borderColor, borderColor, 1, sides);
        }
        r = DrawRoundedFlatBorder(canvas, r, flat, sides);
        break;
    case S::fsStatus:
        r = DrawBevel(canvas, r, borderShadow, borderHighlight, bevelWidth, sides);
        break;
    case S::fsPopup:
        r = DrawBevel(canvas, r, borderHighlight, borderShadow, bevelWidth, sides);
        break;
    default: r = DrawBorderSides(canvas, r, borderInner, sides); break;
    }
    return r;
}

// Draws every other pixel in black, starting one pixel in from the top-left, along all four edges.
// The result is shrunk by 1 on every side.
QRect DrawFocusBorder(QPainter &canvas, QRect rect)
{
    const int l = rect.left(), t = rect.top(), r = rightOf(rect), b = bottomOf(rect);
    for (int x = l + 1; x < r; x += 2) {
        pixel(canvas, x, t, clBlack);
        pixel(canvas, x, b - 1, clBlack);
    }
    for (int y = t + 1; y < b; y += 2) {
        pixel(canvas, l, y, clBlack);
        pixel(canvas, r - 1, y, clBlack);
    }
    return rect.adjusted(1, 1, -1, -1);
}

namespace {

// Channel stepping in 16.16 fixed point: the step per band is the channel difference divided by
// the number of bands; band i has start + i * step.
struct Stepper
{
    // Channels are kept in 16.16 fixed point. Going from 0 to 255 over 4 bands, step is 4177920,
    // band 2 gives 8355840 >> 16 = 127, and band 4 reaches 255. A band count below 1 is raised to
    // 1.
    int s[3];
    int step[3];
    Stepper(TColor start, TColor stop, int bands)
    {
        const int a[3] = {GetRValue(start), GetGValue(start), GetBValue(start)};
        const int b[3] = {GetRValue(stop), GetGValue(stop), GetBValue(stop)};
        bands = std::max(bands, 1);
        for (int c = 0; c < 3; ++c) {
            s[c] = a[c] << 16;
            step[c] = ((b[c] << 16) - (a[c] << 16)) / bands;
        }
    }
    QRgb at(int i) const
    {
        return qRgb((s[0] + step[0] * i) >> 16, (s[1] + step[1] * i) >> 16,
                    (s[2] + step[2] * i) >> 16);
    }
};

} // namespace

void PaintGradient(QPainter &canvas, QRect rect, TGradientDirection direction, TColor startColor,
                   TColor stopColor, int steps)
{
    using D = TGradientDirection;
    // Renders into an off-screen image of the rect's size, then draws it at the rect's top-left.
    // An empty rect draws nothing.
    const int w = std::abs(rect.width()), h = std::abs(rect.height());
    if (w == 0 || h == 0)
        return;
    const TColor start = ColorToRGB(startColor), stop = ColorToRGB(stopColor);
    QImage work(w, h, QImage::Format_RGB32);
    // Equal colours skip banding and fill flat.
    if (start == stop) {
        work.fill(veltra::toQColor(start));
        canvas.drawImage(rect.topLeft(), work);
        return;
    }
    // Positions per band: Steps up to 8 as given, else 255 div Steps + 1; at least 1.
    const int k = std::max(1, steps <= 8 ? steps : 255 / steps + 1);
    // Rounds a position down to the start of its band, so every position in a band shares one
    // colour.
    auto band = [k](int pos) { return pos - pos % k; };

    auto fillRows = [&](auto colourOfRow) {
        for (int y = 0; y < h; ++y) {
            const QRgb c = colourOfRow(y);
            auto *line = reinterpret_cast<QRgb *>(work.scanLine(y));
            std::fill(line, line + w, c);
        }
    };
    // Computes each column's colour once and copies the row to every scan line.
    auto fillCols = [&](auto colourOfCol) {
        std::vector<QRgb> cols(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x)
            cols[static_cast<size_t>(x)] = colourOfCol(x);
        for (int y = 0; y < h; ++y)
            std::copy(cols.begin(), cols.end(), reinterpret_cast<QRgb *>(work.scanLine(y)));
    };

    switch (direction) {
    case D::gdHorizontalEnd: {
        // Colour varies by row, from start at the top. With h bands the last row stops one step
        // short of stop.
        const Stepper st(start, stop, h);
        fillRows([&](int y) { return st.at(band(y)); });
        break;
    }
    case D::gdVerticalEnd: {
        const Stepper st(start, stop, w);
        fillCols([&](int x) { return st.at(band(x)); });
        break;
    }
    case D::gdHorizontalCenter: {
        // Start sits at the top and bottom rows and stop at the middle row, with each half stepped
        // separately.
        const int mid = h / 2;
        const Stepper up(start, stop, mid), down(start, stop, std::max(1, h - 1 - mid));
        fillRows([&](int y) { return y <= mid ? up.at(band(y)) : down.at(band(h - 1 - y)); });
        break;
    }
    case D::gdVerticalCenter: {
        const int mid = w / 2;
        const Stepper left(start, stop, mid), right(start, stop, std::max(1, w - 1 - mid));
        fillCols([&](int x) { return x <= mid ? left.at(band(x)) : right.at(band(w - 1 - x)); });
        break;
    }
    case D::gdHorizontalBox:
    case D::gdVerticalBox:
    case D::gdSquareBox:
    case D::gdBigSquareBox: {
        // Concentric bands, start colour at the edges and stop colour on the central plateau.
        const bool wideX = direction == D::gdHorizontalBox || direction == D::gdBigSquareBox;
        const bool wideY = direction == D::gdVerticalBox || direction == D::gdBigSquareBox;
        // Reach is the distance from the edge to the central plateau. The wide variants cut a
        // quarter of the size from it, which enlarges the plateau.
        const int reachX = std::max(1, (w - 1) / 2 - (wideX ? w / 4 : 0));
        const int reachY = std::max(1, (h - 1) / 2 - (wideY ? h / 4 : 0));
        const int bands = std::max(reachX, reachY);
        const Stepper st(start, stop, bands);
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(work.scanLine(y));
            const int dy = std::min(y, h - 1 - y);
            for (int x = 0; x < w; ++x) {
                const int dx = std::min(x, w - 1 - x);
                // The normalised distance to the nearest edge, capped at 1, picks the band, so
                // each pixel follows the closer of its horizontal and vertical edges.
                const double t = std::min({1.0, double(dx) / reachX, double(dy) / reachY});
                line[x] = st.at(band(static_cast<int>(t * bands)));
            }
        }
        break;
    }
    case D::gdDiagonalUp:
    case D::gdDiagonalDown: {
        // along runs from 0 at the starting corner to span at the opposite one. Up goes from start
        // at bottom-left to stop at top-right. Down swaps the colours, so top-left is stop and
        // bottom-right is start.
        const int bands = static_cast<int>(std::sqrt(double(w) * w + double(h) * h)) + 1;
        const Stepper st(direction == D::gdDiagonalUp ? start : stop,
                         direction == D::gdDiagonalUp ? stop : start, bands - 1);
        const double span = std::max(1, (w - 1) + (h - 1));
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(work.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int along = direction == D::gdDiagonalUp ? x + (h - 1 - y) : x + y;
                line[x] = st.at(band(static_cast<int>(along / span * (bands - 1))));
            }
        }
        break;
    }
    }
    canvas.drawImage(rect.topLeft(), work);
}

void TileBitmap(QPainter &canvas, const QImage &bitmap, const QRect &rect)
{
    // Tiles copies at the bitmap's own size from the rect's top-left. The clip trims the partial
    // tiles on the right and bottom.
    if (bitmap.isNull() || rect.isEmpty())
        return;
    canvas.save();
    canvas.setClipRect(rect, Qt::IntersectClip);
    for (int y = rect.top(); y < rect.top() + rect.height(); y += bitmap.height())
        for (int x = rect.left(); x < rect.left() + rect.width(); x += bitmap.width())
            canvas.drawImage(x, y, bitmap);
    canvas.restore();
}

void CenterBitmap(QPainter &canvas, const QImage &bitmap, const QRect &rect)
{
    if (bitmap.isNull() || rect.isEmpty())
        return;
    // A bitmap larger than the rect is cropped to its middle, and a smaller one is drawn centred
    // at its own size. A 100-pixel-wide image in a 60-pixel rect uses source x 20 and width 60.
    const int sx = std::max(0, (bitmap.width() - rect.width()) / 2);
    const int sy = std::max(0, (bitmap.height() - rect.height()) / 2);
    const int w = std::min(bitmap.width(), rect.width());
    const int h = std::min(bitmap.height(), rect.height());
    canvas.drawImage(QPoint(rect.left() + (rect.width() - w) / 2,
                            rect.top() + (rect.height() - h) / 2),
                     bitmap, QRect(sx, sy, w, h));
}

void StretchBitmap(QPainter &canvas, const QImage &bitmap, const QRect &rect)
{
    if (!bitmap.isNull())
        canvas.drawImage(rect, bitmap);
}

void FlipBitmap(QImage &bitmap)
{
    // Flips top to bottom.
    bitmap = bitmap.mirrored(false, true);
}

QRect CenterRect(const QRect &rect, int width, int height)
{
    // A size larger than the rect gives a negative offset: width 20 centred in width 10 starts 5
    // pixels left of the rect.
    return QRect(rect.left() + (rect.width() - width) / 2,
                 rect.top() + (rect.height() - height) / 2, width, height);
}

int GetMinFontHeight(const QFont &font)
{
    // The font's line height plus two pixels.
    return QFontMetrics(font).height() + 2;
}

int GetAvgCharWidth(const QFont &font)
{
    const QFontMetricsF fm(font);
    // Measures all 52 ASCII letters together and divides by 52, rounded.
    const double width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return static_cast<int>(std::nearbyint(width / 52));
}

QChar LastChar(const QString &text)
{
    // An empty string gives a null QChar.
    return text.isEmpty() ? QChar() : text.back();
}

int CountChar(const QString &text, QChar c)
{
    return static_cast<int>(text.count(c));
}

bool RemoveChar(QString &text, QChar c)
{
    // Removes only the first occurrence and reports whether there was one.
    const qsizetype at = text.indexOf(c);
    if (at < 0)
        return false;
    text.remove(at, 1);
    return true;
}

QString CopyEx(const QString &text, int start, QChar c, int count)
{
    // start is 1-based. The result runs from start up to, but not including, the count-th c at or
    // after it. If fewer occur, the whole text comes back, not just the part from start. CopyEx of
    // "a,b,c" from 1 with ',' and count 2 gives "a,b", and count 0 gives everything from start.
    const qsizetype from = std::max(0, start - 1);
    qsizetype at = from - 1;
    for (int i = 0; i < count; ++i) {
        at = text.indexOf(c, at + 1);
        if (at < 0)
            return text;
    }
    return text.mid(from, at - from);
}

QString CreateValidIdent(const QString &text, const QString &def)
{
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // A valid identifier is returned unchanged. Otherwise ASCII letters and underscores are kept,
    // and digits only after something has been kept, so "9 my-name" becomes "myname". An empty
    // result gives def.
    if (ident.match(text).hasMatch())
        return text;
    QString out;
    for (QChar ch : text) {
        const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
        const bool digit = ch >= '0' && ch <= '9';
        if (letter || (digit && !out.isEmpty()))
            out += ch;
    }
    return out.isEmpty() ? def : out;
}

QString GetNewComponentName(const QObject *owner, const QString &base, bool allowBareName)
{
    // Names are compared case-insensitively against the owner's direct children. A null owner has
    // no names in use.
    auto used = [owner](const QString &name) {
        if (!owner)
            return false;
        for (const QObject *child : owner->children())
            if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // The bare base is used only when allowed and free. Otherwise base1, base2 and so on are tried
    // until one is free.
    if (allowBareName && !used(base))
        return base;
    for (int i = 1;; ++i) {
        const QString name = base + QString::number(i);
        if (!used(name))
            return name;
    }
}

} // namespace qelv::framewell
