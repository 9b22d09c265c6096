#pragma once

// Framing vocabulary, colour arithmetic in a hue-saturation-luminance model (each component 0 to
// 240), border and frame drawing and gradients shared by the panel, the tree-group bar and the
// frame controller. Rectangles are QRects whose right and bottom edges are taken as exclusive
// (left + width, top + height); every border routine returns what remains inside what it drew.

#include "qelv/framewell/global.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QRect>

#include <cstdint>

class QFont;
class QImage;
class QObject;
class QPainter;
class QString;

namespace qelv::framewell {

using veltra::cl3DLight;
using veltra::clBlack;
using veltra::clBtnFace;
using veltra::clBtnShadow;
using veltra::clBtnText;
using veltra::clGrayText;
using veltra::clHighlight;
using veltra::clNone;
using veltra::clWhite;
using veltra::clWindow;
using veltra::RGB;
using veltra::TColor;

constexpr TColor clInactiveCaption = 0xFF000003;
constexpr TColor clMenuText = 0xFF000007;
constexpr TColor clInactiveCaptionText = 0xFF000013;
constexpr TColor clBtnHighlight = 0xFF000014;
constexpr TColor cl3DDkShadow = 0xFF000015;
constexpr TColor clHotLight = 0xFF00001A;
constexpr TColor clGray = 0x00808080;
constexpr TColor clYellow = 0x0000FFFF;

enum class TAlignmentVertical { avTop, avCenter, avBottom };
using veltra::TAlignment;
enum class TBlinkState { bsOn, bsOff };
enum class TFrameStyleEx {
    fsNone,
    fsFlat,
    fsGroove,
    fsBump,
    fsLowered,
    fsButtonDown,
    fsRaised,
    fsButtonUp,
    fsStatus,
    fsPopup,
    fsFlatBold,
    fsFlatRounded
};
// The same styles without fsFlatRounded.
using TFrameStyle = TFrameStyleEx;
enum class TFramingPreference { fpCustomFraming, fpXPThemes };
enum class TVornScrollStyle { scsNone, scsLeft, scsUp, scsRight, scsDown };
enum class TVornFrameProperty {
    fpAll,
    fpColor,
    fpFocusColor,
    fpDisabledColor,
    fpParentColor,
    fpFlatButtonColor,
    fpFlatButtons,
    fpFrameColor,
    fpHotColor,
    fpHotTrack,
    fpHotStyle,
    fpSides,
    fpStyle,
    fpVisible,
    fpPreference
};
enum class TVornPathType { ptIniFile, ptRegistry };
enum class TGradientDirection {
    gdDiagonalUp,
    gdDiagonalDown,
    gdHorizontalEnd,
    gdHorizontalCenter,
    gdHorizontalBox,
    gdVerticalEnd,
    gdVerticalCenter,
    gdVerticalBox,
    gdSquareBox,
    gdBigSquareBox
};

// Set of sides: sdLeft 1, sdTop 2, sdRight 4, sdBottom 8.
enum TSide : std::uint8_t { sdLeft = 1, sdTop = 2, sdRight = 4, sdBottom = 8 };
using TSides = std::uint8_t;
constexpr TSides sdAll = sdLeft | sdTop | sdRight | sdBottom;

// Upper-left and lower-right colours of each frame style up to fsFlatBold.
FRAMEWELL_EXPORT TColor ULFrameColor(TFrameStyle style);
FRAMEWELL_EXPORT TColor LRFrameColor(TFrameStyle style);
// Qt alignment flag of a horizontal alignment.
FRAMEWELL_EXPORT int DrawTextAlignments(TAlignment alignment);

// Colour routines. System colours are resolved to RGB first.
FRAMEWELL_EXPORT void ColorToHSL(TColor color, std::uint8_t &h, std::uint8_t &s, std::uint8_t &l);
FRAMEWELL_EXPORT TColor HSLtoColor(std::uint8_t h, std::uint8_t s, std::uint8_t l);
FRAMEWELL_EXPORT std::uint8_t ColorHue(TColor color);
FRAMEWELL_EXPORT std::uint8_t ColorSaturation(TColor color);
FRAMEWELL_EXPORT std::uint8_t ColorLuminance(TColor color);
FRAMEWELL_EXPORT TColor DarkerColor(TColor color, std::uint8_t amount);
FRAMEWELL_EXPORT TColor LighterColor(TColor color, std::uint8_t amount);
FRAMEWELL_EXPORT TColor AdjustColor(TColor color, int amount);
FRAMEWELL_EXPORT TColor BlendColors(TColor a, TColor b, std::uint8_t weight);
FRAMEWELL_EXPORT bool ColorsTooClose(TColor a, TColor b);
FRAMEWELL_EXPORT TColor ComplementaryColor(TColor color);
FRAMEWELL_EXPORT TColor ComplementaryColor(TColor color, std::uint8_t luminance);

// Border routines.
FRAMEWELL_EXPORT QRect DrawSides(QPainter &canvas, QRect rect, TColor ulColor, TColor lrColor,
                                 TSides sides);
FRAMEWELL_EXPORT QRect DrawBevel(QPainter &canvas, QRect rect, TColor ulColor, TColor lrColor,
                                 int width, TSides sides);
FRAMEWELL_EXPORT QRect DrawCtl3DBorderSides(QPainter &canvas, QRect rect, bool lowered,
                                            TSides sides);
FRAMEWELL_EXPORT QRect DrawButtonBorderSides(QPainter &canvas, QRect rect, bool pressed,
                                             TSides sides);
FRAMEWELL_EXPORT QRect DrawColorButtonBorderSides(QPainter &canvas, QRect rect, TColor color,
                                                  bool pressed, TSides sides);
FRAMEWELL_EXPORT QRect DrawBorderSides(QPainter &canvas, QRect rect, TFrameStyle style,
                                       TSides sides);
FRAMEWELL_EXPORT QRect DrawColorBorderSides(QPainter &canvas, QRect rect, TColor color,
                                            TFrameStyle style, TSides sides);
FRAMEWELL_EXPORT QRect DrawRoundedFlatBorder(QPainter &canvas, QRect rect, TColor color,
                                             TSides sides);
FRAMEWELL_EXPORT QRect DrawInnerOuterBorders(
    QPainter &canvas, QRect bounds, TFrameStyleEx borderOuter, TFrameStyleEx borderInner,
    int borderWidth, TSides borderSides, int bevelWidth, TColor borderColor, TColor borderHighlight,
    TColor borderShadow, TColor flatColor, int flatColorAdjustment, TColor color,
    TColor parentColor, bool transparent, bool flatInnerFrame);
FRAMEWELL_EXPORT QRect DrawFocusBorder(QPainter &canvas, QRect rect);
// The same on all four sides.
FRAMEWELL_EXPORT QRect DrawCtl3DBorder(QPainter &canvas, QRect rect, bool lowered);
FRAMEWELL_EXPORT QRect DrawButtonBorder(QPainter &canvas, QRect rect, bool pressed);
FRAMEWELL_EXPORT QRect DrawColorButtonBorder(QPainter &canvas, QRect rect, TColor color,
                                             bool pressed);
FRAMEWELL_EXPORT QRect DrawBorder(QPainter &canvas, QRect rect, TFrameStyle style);
FRAMEWELL_EXPORT QRect DrawColorBorder(QPainter &canvas, QRect rect, TColor color,
                                       TFrameStyle style);
// Frame of a control of width x height: unless transparent a two-pixel band in color, then the
// frame style in frameColor (fsFlat, fsFlatBold) or in the style's colours.
FRAMEWELL_EXPORT QRect DrawFrame(QPainter &canvas, int width, int height, TFrameStyle style,
                                 TColor color, TColor frameColor, TSides sides, bool transparent);

// Width one frame style takes on a side (fsStatus and fsPopup take the bevel width).
FRAMEWELL_EXPORT int FrameStyleWidth(TFrameStyleEx style, int bevelWidth);

// Gradient over rect from startColor to stopColor; see TGradientDirection for the shapes.
FRAMEWELL_EXPORT void PaintGradient(QPainter &canvas, QRect rect, TGradientDirection direction,
                                    TColor startColor, TColor stopColor, int steps = 1);

// Bitmaps: tile from the rectangle's top-left (clipped), centre (cropped equally when larger),
// stretch; FlipBitmap mirrors top to bottom.
FRAMEWELL_EXPORT void TileBitmap(QPainter &canvas, const QImage &bitmap, const QRect &rect);
FRAMEWELL_EXPORT void CenterBitmap(QPainter &canvas, const QImage &bitmap, const QRect &rect);
FRAMEWELL_EXPORT void StretchBitmap(QPainter &canvas, const QImage &bitmap, const QRect &rect);
FRAMEWELL_EXPORT void FlipBitmap(QImage &bitmap);

FRAMEWELL_EXPORT QRect CenterRect(const QRect &rect, int width, int height);
FRAMEWELL_EXPORT int GetMinFontHeight(const QFont &font);
// Nearest(width of the 52 letters A-Z and a-z / 52).
FRAMEWELL_EXPORT int GetAvgCharWidth(const QFont &font);

// Small text helpers. Positions are 1-based as in the callers' texts.
FRAMEWELL_EXPORT QChar LastChar(const QString &text);
FRAMEWELL_EXPORT int CountChar(const QString &text, QChar c);
// Deletes the first occurrence; true when there was one.
FRAMEWELL_EXPORT bool RemoveChar(QString &text, QChar c);
// Text from start up to (without) the count-th occurrence of c; the rest of the text when c
// occurs fewer times.
FRAMEWELL_EXPORT QString CopyEx(const QString &text, int start, QChar c, int count);
// Text when it is an identifier; else its letters, digits and underscores without leading
// digits; def when nothing remains.
FRAMEWELL_EXPORT QString CreateValidIdent(const QString &text, const QString &def);
// base when allowBareName and no child of owner has that name; else base followed by the
// first number from 1 that no child of owner uses.
FRAMEWELL_EXPORT QString GetNewComponentName(const QObject *owner, const QString &base,
                                             bool allowBareName);

} // namespace qelv::framewell
