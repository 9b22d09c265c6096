/*
 * A group box painted entirely by hand: a fill in its own or its parent's colour, a 3D or flat
 * edge in shades derived from that colour, and the caption drawn into a gap in the top edge.
 * SetColor turns parent colouring off; SetParentColor switches it back on. Mouse enter and leave
 * are passed on as signals.
 */
#include "qelv/veltra/veltragroupbox.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qelv::veltra {

namespace {

// One-pixel 3D frame of [l, r) x [t, b): left and top in ul, right and bottom in lr.
void frame3D(QPainter &p, int l, int t, int r, int b, TColor ul, TColor lr)
{
    // The exclusive right and bottom edges become the last pixel row and column.
    --r;
    --b;
    gdi::polyline(p, {{l, b}, {l, t}, {r, t}}, ul);
    // The bottom line runs to l-1, so the light and dark parts both reach the bottom-left corner.
    gdi::polyline(p, {{r, t}, {r, b}, {l - 1, b}}, lr);
}

} // namespace

TVeltraGroupBox::TVeltraGroupBox(QWidget *parent)
    : QGroupBox(parent)
{}

void TVeltraGroupBox::SetColor(TColor value)
{
    m_color = value;
    m_parentColor = false;
    update();
}

void TVeltraGroupBox::SetParentColor(bool value)
{
    m_parentColor = value;
    update();
}

TColor TVeltraGroupBox::EffectiveColor() const
{
    return m_parentColor ? parentColor(this) : m_color;
}

void TVeltraGroupBox::SetCtl3D(bool value)
{
    m_ctl3D = value;
    update();
}

TColor TVeltraGroupBox::DarkColor(TColor color)
{
    // Subtracts 60 from red and blue and 58 from green, clamped at 0: (200, 200, 200) becomes
    // (140, 142, 140).
    const TColor c = ColorToRGB(color);
    return RGB(std::max(0, GetRValue(c) - 60), std::max(0, GetGValue(c) - 58),
               std::max(0, GetBValue(c) - 60));
}

TColor TVeltraGroupBox::LightColor(TColor color)
{
    const TColor c = ColorToRGB(color);
    // Moves each channel 60% of the way to 255: 100 becomes 100 + 93 = 193.
    auto up = [](int v) { return v + int(std::nearbyint((255 - v) * 60 / 100.0)); };
    return RGB(up(GetRValue(c)), up(GetGValue(c)), up(GetBValue(c)));
}

QRect TVeltraGroupBox::CaptionRect() const
{
    const QFontMetrics fm(font());
    const int th = fm.height();
    const int tw = fm.horizontalAdvance(stripAccelerator(title()));
    // The caption sits 9 pixels in from its own side, measured without the '&' markers that
    // drawText turns into an underline.
    if (layoutDirection() == Qt::RightToLeft)
        return QRect(width() - 9 - tw, 0, tw, th);
    return QRect(9, 0, tw, th);
}

void TVeltraGroupBox::paintEvent(QPaintEvent *)
{
    guarded("TVeltraGroupBox paint", [&] {
        QPainter p(this);
        const int W = width(), H = height();
        const TColor color = EffectiveColor();
        const int th = QFontMetrics(font()).height();
        const TColor dark = DarkColor(color);
        // Without Ctl3D both edges use the dark shade, giving a flat one-colour frame.
        const TColor light = m_ctl3D ? LightColor(color) : dark;
        gdi::fillRect(p, 0, 0, W, H, color);
        // The flat frame over the inside, then the two-tone edge.
        gdi::frameRect(p, 1, th, W - 1, H - 1, color);
        gdi::line(p, 1, th / 2 - 1, 1, H, color);
        frame3D(p, 0, th / 2 - 1, W, H, light, dark);
        // The strip above the edge line takes the parent's colour, so the box appears to start at
        // the middle of the caption.
        gdi::fillRect(p, 0, 0, W, th / 2 + 1, parentColor(this));
        const QRect c = CaptionRect();
        const int edge = th / 2 + 1;
        // Clears the band below the caption in the box colour so no edge shows behind the text.
        gdi::fillRect(p, c.left(), edge, c.left() + c.width(), 2 * edge, color);
        gdi::line(p, W - 2, edge, W - 2, th, color);
        p.setPen(palette().color(QPalette::Active, QPalette::WindowText));
        p.setFont(font());
        p.drawText(c, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextSingleLine,
                   title());
        // The top edge is drawn on both sides of the caption only, leaving the gap.
        gdi::line(p, 0, edge, c.left(), edge, light);
        gdi::line(p, c.left() + c.width(), edge, W, edge, light);
    });
}

void TVeltraGroupBox::enterEvent(QEnterEvent *event)
{
    QGroupBox::enterEvent(event);
    emit OnMouseMoveIn(this);
}

void TVeltraGroupBox::leaveEvent(QEvent *event)
{
    QGroupBox::leaveEvent(event);
    emit OnMouseMoveOut(this);
}

} // namespace qelv::veltra
