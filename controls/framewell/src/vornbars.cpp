// Drop shadows, group-bar backgrounds, LED and percent bars and the small arrows.

#include "arrowglyph.h"

#include "qelv/framewell/vorncommon.h"
#include "rectedges.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qelv::framewell {

namespace gdi = veltra::gdi;

namespace {

// Process-wide flag behind ThemesActive and SetThemesActive. Its atomic loads and stores may
// happen on any thread.
std::atomic<bool> g_themesActive{false};

bool haveStyle()
{
    // Widget styles exist only under a QApplication. A QCoreApplication or QGuiApplication
    // instance fails this cast.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

bool themed(bool themeAware)
{
    // Style drawing is used only when the caller allows it, themes are switched on and a widget
    // style exists. Otherwise each function falls back to its own flat drawing.
    return themeAware && ThemesActive() && haveStyle();
}

// The style's own progress bar, with the percentage text when text is not empty.
void styledBar(QPainter &canvas, const QRect &rect, TOrientation orientation, int percent,
               const QString &text)
{
    // The range is fixed at 0 to 100, so callers pass a percent they have already clamped.
    QStyleOptionProgressBar option;
    option.rect = rect;
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    if (orientation == TOrientation::orHorizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    option.progress = percent;
    option.text = text;
    option.textVisible = !text.isEmpty();
    option.textAlignment = Qt::AlignCenter;
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &option, &canvas, nullptr);
}

// Segments run along the bar inside a one-pixel margin, each two thirds of the cross size long (at
// least 3) with a 2-pixel gap. Only whole segments are counted, because the last one needs no
// trailing gap. For a 102 by 12 bar: length 100, cross 10, segment 6, count (100 + 2) / 8 = 12,
// and 50% lights 6.
void ledSegments(QPainter &canvas, const QRect &rect, TOrientation orientation, TColor barColor,
                 int percent)
{
    constexpr int gap = 2;
    const bool horizontal = orientation == TOrientation::orHorizontal;
    const int length = (horizontal ? rect.width() : rect.height()) - 2;
    const int cross = (horizontal ? rect.height() : rect.width()) - 2;
    if (length <= 0 || cross <= 0)
        return;
    const int segment = std::max(3, cross * 2 / 3);
    const int count = (length + gap) / (segment + gap);
    const int lit = static_cast<int>(std::nearbyint(count * percent / 100.0));
    const int l = rect.left(), t = rect.top(), r = rightOf(rect), b = bottomOf(rect);
    for (int i = 0; i < lit; ++i) {
        const int offset = 1 + i * (segment + gap);
        // Vertical bars fill upward from the bottom edge.
        if (horizontal)
            gdi::fillRect(canvas, l + offset, t + 1, l + offset + segment, b - 1, barColor);
        else
            gdi::fillRect(canvas, l + 1, b - offset - segment, r - 1, b - offset, barColor);
    }
}

QString percentText(int percent)
{
    return QString::number(percent) + QLatin1Char('%');
}

TColor arrowColor(bool enabled, bool themeAware)
{
    // Disabled arrows always use the button shadow colour, whether themed or not. Themed enabled
    // arrows take the palette's ButtonText.
    if (!enabled)
        return clBtnShadow;
    if (themed(themeAware))
        return veltra::fromQColor(QApplication::palette().color(QPalette::ButtonText));
    return clBtnText;
}

} // namespace

bool ThemesActive()
{
    return g_themesActive.load();
}

void SetThemesActive(bool active)
{
    g_themesActive.store(active);
}

// Draws depth one-pixel strips just outside the right and bottom edges. Each strip is fainter:
// alpha drops from 128 by 128 / depth per strip, so depth 4 gives 128, 96, 64 and 32. The strips
// start depth pixels in from the top and left, which makes the shadow look offset. Saving and
// restoring the painter keeps the composition mode change local.
void DrawDropShadow(QPainter &canvas, const QRect &rect, int depth, TColor color)
{
    if (depth <= 0)
        return;
    const int l = rect.left(), t = rect.top(), r = rightOf(rect), b = bottomOf(rect);
    const int lighter = 128 / depth;
    QColor shade = veltra::toQColor(color);
    canvas.save();
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (int i = 0; i < depth; ++i) {
        shade.setAlpha(128 - i * lighter);
        canvas.fillRect(QRect(r + i, t + depth, 1, b + i + 1 - (t + depth)), shade);
        canvas.fillRect(QRect(l + depth, b + i, r + i - (l + depth), 1), shade);
    }
    canvas.restore();
}

void DrawGroupBarBackground(QPainter &canvas, const QRect &rect, bool themeAware,
                            TVornGroupBarGradientPath gradientPath, TColor color, int adjustment)
{
    // Themed bars fill the whole rect with a vertical gradient, from the window colour lightened
    // by 15% down to the window colour.
    if (themed(themeAware)) {
        const QColor window = QApplication::palette().color(QPalette::Window);
        PaintGradient(canvas, rect, TGradientDirection::gdHorizontalEnd,
                      veltra::fromQColor(window.lighter(115)), veltra::fromQColor(window));
        return;
    }
    // Without full colour, or with adjustment 0, nothing is drawn and the caller's background
    // stays.
    if (!FullColorSupport() || adjustment == 0)
        return;
    // The gradient covers two thirds of the height, taken from the top or the bottom. A height of
    // 30 gives a 20-pixel part.
    const int part = rect.height() * 2 / 3;
    const QRect upper(rect.left(), rect.top(), rect.width(), part);
    const QRect lower(rect.left(), bottomOf(rect) - part, rect.width(), part);
    const auto grad = TGradientDirection::gdHorizontalEnd;
    const bool down = gradientPath == TVornGroupBarGradientPath::gpTopToBottom;
    // A positive adjustment lightens and a negative one darkens, by up to 255 luminance steps. The
    // path decides whether the lighter or darker end sits at the bar's edge or toward its middle.
    if (adjustment > 0) {
        const TColor light = LighterColor(color,
                                          static_cast<std::uint8_t>(std::min(adjustment, 255)));
        if (down)
            PaintGradient(canvas, upper, grad, light, color);
        else
            PaintGradient(canvas, lower, grad, color, light);
    } else {
        const TColor dark = DarkerColor(color,
                                        static_cast<std::uint8_t>(std::min(-adjustment, 255)));
        if (down)
            PaintGradient(canvas, lower, grad, color, dark);
        else
            PaintGradient(canvas, upper, grad, dark, color);
    }
}

void DrawLEDBar(QPainter &canvas, const QRect &rect, TOrientation orientation, TColor barColor,
                TColor backColor, int percent, bool themeAware)
{
    // The percent is clamped first, so both the styled and the flat path see 0 to 100.
    percent = std::clamp(percent, 0, 100);
    if (themed(themeAware)) {
        styledBar(canvas, rect, orientation, percent, QString());
        return;
    }
    gdi::fillRect(canvas, rect, backColor);
    ledSegments(canvas, rect, orientation, barColor, percent);
}

void DrawPercentBar(QPainter &canvas, const QRect &rect, TOrientation orientation, TBarStyle style,
                    TColor barColor, TColor backColor, int percent, bool showText, bool themeAware)
{
    percent = std::clamp(percent, 0, 100);
    const QString text = showText ? percentText(percent) : QString();
    if (themed(themeAware)) {
        styledBar(canvas, rect, orientation, percent, text);
        return;
    }
    const bool horizontal = orientation == TOrientation::orHorizontal;
    const int length = horizontal ? rect.width() : rect.height();
    // The filled length is rounded: a 200-pixel bar at 33% fills 66 pixels. Vertical bars fill
    // from the bottom.
    const int filled = static_cast<int>(std::nearbyint(length * percent / 100.0));
    const QRect done = horizontal
                           ? QRect(rect.left(), rect.top(), filled, rect.height())
                           : QRect(rect.left(), bottomOf(rect) - filled, rect.width(), filled);
    gdi::fillRect(canvas, rect, backColor);
    // In LED style the lit segments are drawn, but done keeps the proportional rect, which still
    // splits the text colours below.
    if (style == TBarStyle::bsLED)
        ledSegments(canvas, rect, orientation, barColor, percent);
    else
        gdi::fillRect(canvas, done, barColor);
    if (text.isEmpty())
        return;
    // The text is drawn twice through clips: over the filled part in the background colour and
    // over the rest in the bar colour. Where the fill edge crosses a character, each side
    // contrasts with what lies beneath it.
    const QRegion rest = QRegion(rect).subtracted(QRegion(done));
    const struct
    {
        QRegion clip;
        TColor colour;
    } halves[] = {{QRegion(done), backColor}, {rest, barColor}};
    for (const auto &half : halves) {
        canvas.save();
        canvas.setClipRegion(half.clip, Qt::IntersectClip);
        canvas.setPen(veltra::toQColor(half.colour));
        canvas.drawText(rect, Qt::AlignCenter, text);
        canvas.restore();
    }
}

void DrawDropDownArrow(QPainter &canvas, const QRect &rect, bool enabled, bool themeAware)
{
    const TColor c = arrowColor(enabled, themeAware);
    // Centred in a 7 by 4 box, with each row one pixel narrower at both ends than the row above
    // it, so the arrow points down.
    const int x0 = rect.left() + (rect.width() - 7) / 2;
    const int y0 = rect.top() + (rect.height() - 4) / 2;
    for (int i = 0; i < 4; ++i)
        gdi::line(canvas, x0 + i, y0 + i, x0 + 7 - i, y0 + i, c);
}

void arrowGlyph(QPainter &p, const QRect &rect, TDirection direction, TColor colour)
{
    // The glyph is centred in a 5 by 3 box for up and down and a 3 by 5 box for left and right. i
    // steps from the wide back toward the tip, and up and left count their rows or columns from
    // the far side.
    const bool vertical = direction == TDirection::dirUp || direction == TDirection::dirDown;
    const int x0 = rect.left() + (rect.width() - (vertical ? 5 : 3)) / 2;
    const int y0 = rect.top() + (rect.height() - (vertical ? 3 : 5)) / 2;
    for (int i = 0; i < 3; ++i) {
        switch (direction) {
        case TDirection::dirDown: gdi::line(p, x0 + i, y0 + i, x0 + 5 - i, y0 + i, colour); break;
        case TDirection::dirUp:
            gdi::line(p, x0 + i, y0 + 2 - i, x0 + 5 - i, y0 + 2 - i, colour);
            break;
        case TDirection::dirRight: gdi::line(p, x0 + i, y0 + i, x0 + i, y0 + 5 - i, colour); break;
        case TDirection::dirLeft:
            gdi::line(p, x0 + 2 - i, y0 + i, x0 + 2 - i, y0 + 5 - i, colour);
            break;
        }
    }
}

void DrawSpinArrow(QPainter &canvas, const QRect &rect, TDirection direction, bool enabled,
                   bool themeAware)
{
    arrowGlyph(canvas, rect, direction, arrowColor(enabled, themeAware));
}

} // namespace qelv::framewell
