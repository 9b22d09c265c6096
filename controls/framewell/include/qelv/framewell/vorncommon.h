#pragma once

// Framing vocabulary, colour arithmetic in a hue-saturation-luminance model (each component 0 to
// 240), border and frame drawing and gradients shared by the panel, the tree-group bar and the
// frame controller. Rectangles are QRects whose right and bottom edges are taken as exclusive
// (left + width, top + height); every border routine returns what remains inside what it drew.

#include "qelv/framewell/global.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QFont>
#include <QRect>

#include <cstdint>

class QImage;
class QObject;
class QOperatingSystemVersion;
class QPainter;
class QPoint;
class QScreen;
class QString;
class QWidget;

namespace qelv::veltra {
class TCustomImageList;
}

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

constexpr TColor clActiveCaption = 0xFF000002;
constexpr TColor clInactiveCaption = 0xFF000003;
constexpr TColor clMenuText = 0xFF000007;
constexpr TColor clCaptionText = 0xFF000009;
constexpr TColor clInactiveCaptionText = 0xFF000013;
constexpr TColor clBtnHighlight = 0xFF000014;
constexpr TColor cl3DDkShadow = 0xFF000015;
constexpr TColor clHotLight = 0xFF00001A;
constexpr TColor clGray = 0x00808080;
constexpr TColor clYellow = 0x0000FFFF;

enum class TAlignmentVertical { avTop, avCenter, avBottom };
using veltra::TAlignment;
enum class TBlinkState { bsOn, bsOff };
enum class TTextStyle { tsNormal, tsRaised, tsRecessed, tsShadow };
enum class TOrientation { orHorizontal, orVertical };
enum class TBarStyle { bsTraditional, bsLED };
enum class TLineStyle { lsNone, lsFlat, lsGroove, lsBump };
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
enum class TVornGroupBarGradientPath { gpTopToBottom, gpBottomToTop };
enum class TDirection { dirUp, dirDown, dirLeft, dirRight };
enum class TVornScrollStyle { scsNone, scsLeft, scsUp, scsRight, scsDown };
enum class TExpandOnType { etMouseButton2Click, etFocus, etNone };
enum class TVornScrollType { stNone, stRightToLeft, stLeftToRight };
enum class TVornHotTrackColorType { htctComplement, htctActual };
enum class TVornUIStyle { uiWindows95, uiWindowsXP };
enum class TVornWindowsVersion { Win95, WinNT, Win98, WinMe, Win2000, WinXP, WinServer2003 };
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

// Whether the desktop's visual themes are in use. The themed branches of the routines and
// panels then draw through the application style and its palette; otherwise they keep the
// classic colours. Off until set: the fixed colour table is the classic scheme.
FRAMEWELL_EXPORT bool ThemesActive();
FRAMEWELL_EXPORT void SetThemesActive(bool active);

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

// Shadow of depth rings along the right and bottom outside of rect, each blended with color:
// the first at weight 128, each following one 128 / depth lighter. Ring i runs down the column
// right + i from top + depth to bottom + i and along the row bottom + i from left + depth.
FRAMEWELL_EXPORT void DrawDropShadow(QPainter &canvas, const QRect &rect, int depth, TColor color);
// Background of a group bar: with themeAware and themes active the style's panel look; else,
// on full-colour screens and for adjustment != 0, a top-to-bottom gradient over two thirds of
// rect between color and its lighter (adjustment > 0) or darker (< 0) form; see the path.
FRAMEWELL_EXPORT void DrawGroupBarBackground(QPainter &canvas, const QRect &rect, bool themeAware,
                                             TVornGroupBarGradientPath gradientPath, TColor color,
                                             int adjustment);
// Progress bar of LED segments in barColor on backColor, lit from the left (horizontal) or
// the bottom (vertical); percent is taken in 0..100. Segments sit one pixel inside rect, are
// two thirds of the bar's thickness long (at least 3) and two pixels apart; of n whole
// segments Nearest(n * percent / 100) are lit. With themeAware and themes active the style
// draws the bar.
FRAMEWELL_EXPORT void DrawLEDBar(QPainter &canvas, const QRect &rect, TOrientation orientation,
                                 TColor barColor, TColor backColor, int percent, bool themeAware);
// Progress bar filled (bsTraditional) or in LED segments (bsLED) to percent, with the text
// "<percent>%" centred in the canvas's font: over the filled part in backColor, over the rest
// in barColor.
FRAMEWELL_EXPORT void DrawPercentBar(QPainter &canvas, const QRect &rect, TOrientation orientation,
                                     TBarStyle style, TColor barColor, TColor backColor,
                                     int percent, bool showText, bool themeAware);
// Small filled arrows centred in rect: the drop-down one 7 pixels wide pointing down, the spin
// one 5 pixels wide pointing in direction. Colour: clBtnShadow when disabled, else the style's
// button text colour with themeAware and themes active, else clBtnText.
FRAMEWELL_EXPORT void DrawDropDownArrow(QPainter &canvas, const QRect &rect, bool enabled,
                                        bool themeAware);
FRAMEWELL_EXPORT void DrawSpinArrow(QPainter &canvas, const QRect &rect, TDirection direction,
                                    bool enabled, bool themeAware);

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

// A font like font, bold as weight 700 and otherwise 400, its text drawn at angle degrees
// counter-clockwise.
struct FRAMEWELL_EXPORT TRotatedFont
{
    QFont font;
    int angle = 0;
    // Draws text with its baseline starting at origin, turned by the angle.
    void draw(QPainter &canvas, const QPoint &origin, const QString &text) const;
};
FRAMEWELL_EXPORT TRotatedFont RotateFont(const QFont &font, int angle);
// True for a font with TrueType outlines.
FRAMEWELL_EXPORT bool IsTrueTypeFont(const QFont &font);

FRAMEWELL_EXPORT int Min(int a, int b);
FRAMEWELL_EXPORT int Max(int a, int b);
FRAMEWELL_EXPORT double MinFloat(double a, double b);
FRAMEWELL_EXPORT double MaxFloat(double a, double b);
FRAMEWELL_EXPORT void Swap(int &a, int &b);
FRAMEWELL_EXPORT void Swap(std::uint16_t &a, std::uint16_t &b);

FRAMEWELL_EXPORT QRect CenterRect(const QRect &rect, int width, int height);
FRAMEWELL_EXPORT int GetMinFontHeight(const QFont &font);
// Nearest(width of the 52 letters A-Z and a-z / 52).
FRAMEWELL_EXPORT int GetAvgCharWidth(const QFont &font);

// Small text helpers. Positions are 1-based as in the callers' texts.
FRAMEWELL_EXPORT QChar LastChar(const QString &text);
FRAMEWELL_EXPORT int CountChar(const QString &text, QChar c);
// Deletes the first occurrence; true when there was one.
FRAMEWELL_EXPORT bool RemoveChar(QString &text, QChar c);
// Text from start up to (without) the count-th occurrence of c from there; the whole text
// when c occurs fewer times.
FRAMEWELL_EXPORT QString CopyEx(const QString &text, int start, QChar c, int count);
// Text when it is an identifier; else its letters, digits and underscores without leading
// digits; def when nothing remains.
FRAMEWELL_EXPORT QString CreateValidIdent(const QString &text, const QString &def);
// base when allowBareName and no child of owner has that name; else base followed by the
// first number from 1 that no child of owner uses.
FRAMEWELL_EXPORT QString GetNewComponentName(const QObject *owner, const QString &base,
                                             bool allowBareName);

// Adds bitmap to list, the colour of its pixel (0, 15) transparent. A square bitmap is added
// as it is; with withDisabled the bitmap is a strip of two list-sized images, added as two
// (index = count - 1, disabledIndex = count - 2); otherwise it is cut to the list's size first
// and disabledIndex is -1. Without a list or a bitmap both indexes are -1.
FRAMEWELL_EXPORT void AddImageToImageList(veltra::TCustomImageList *list, const QImage &bitmap,
                                          bool withDisabled, int &index, int &disabledIndex);

// Screens and placement, answered from Qt's screens and platform information.
// True when the program runs under that Windows version (never on other systems).
FRAMEWELL_EXPORT bool RunningUnder(TVornWindowsVersion version);
FRAMEWELL_EXPORT bool RunningUnder(TVornWindowsVersion version, const QOperatingSystemVersion &os);
// More than 256 colours on the primary screen.
FRAMEWELL_EXPORT bool FullColorSupport();
// The primary screen less the parts the desktop's panels cover.
FRAMEWELL_EXPORT QRect GetDesktopClientRect();
// Work area of the screen nearest to the control's window (the primary screen without one).
FRAMEWELL_EXPORT QRect GetActiveWorkArea(const QWidget *control);
FRAMEWELL_EXPORT int GetActiveWorkAreaWidth(const QWidget *control);
FRAMEWELL_EXPORT int GetActiveWorkAreaHeight(const QWidget *control);
FRAMEWELL_EXPORT QRect GetMonitorWorkArea(const QScreen *monitor);
FRAMEWELL_EXPORT QRect GetMonitorBoundsRect(const QScreen *monitor);
// Screen position that centres control on window: kept inside the window's work area at the
// right and bottom, then at 0 or more at the left and top.
FRAMEWELL_EXPORT void CenterToWindow(const QWidget *control, const QWidget *window, int &x, int &y);
FRAMEWELL_EXPORT void CenterToForm(const QWidget *control, const QWidget *form, int &x, int &y);
// The same kept inside the desktop client rectangle.
FRAMEWELL_EXPORT void CenterToMDIChild(const QWidget *control, const QWidget *mdiChild, int &x,
                                       int &y);

} // namespace qelv::framewell
