/*
 * Draws two progress controls whose colours can follow the parent widget. TVeltraProgressBar keeps
 * the stock QProgressBar drawing and adds a one-pixel frame, either in a fixed colour or in a
 * darkened copy of the parent's colour. TVeltraStepbar paints itself entirely: a background, a
 * frame in the outer colour, and then either separate blocks or a continuous fill in the inner
 * colour, with the position read on a 0–100 scale. In block mode its length along the bar is
 * trimmed on each resize so that only whole blocks fit.
 */
#include "qelv/veltra/veltraprogress.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qelv::veltra {

// Subtracts 60 from red and blue and 58 from green, with a floor of 0; for example RGB(200, 100,
// 30) becomes RGB(140, 42, 0).
TColor AutoFrameColor(TColor parent)
{
    const TColor c = ColorToRGB(parent);
    return RGB(std::max(0, GetRValue(c) - 60), std::max(0, GetGValue(c) - 58),
               std::max(0, GetBValue(c) - 60));
}

// ---- TVeltraProgressBar ----

TVeltraProgressBar::TVeltraProgressBar(QWidget *parent)
    : QProgressBar(parent)
{}

void TVeltraProgressBar::SetUseAutoCalColor(bool value)
{
    // Setters return early on an unchanged value, so assigning the same value again schedules no
    // repaint.
    if (value == m_useAutoCalColor)
        return;
    m_useAutoCalColor = value;
    update();
}

void TVeltraProgressBar::SetBorderColor(TColor value)
{
    if (value == m_borderColor)
        return;
    m_borderColor = value;
    update();
}

TColor TVeltraProgressBar::FrameColor() const
{
    // Computed on each paint, so with auto colour on, the frame tracks the parent's current colour
    // without any extra notification.
    return m_useAutoCalColor ? AutoFrameColor(parentColor(this)) : m_borderColor;
}

void TVeltraProgressBar::paintEvent(QPaintEvent *event)
{
    // The base class paints first so the frame drawn afterwards lies on top of its outer pixels.
    QProgressBar::paintEvent(event);
    guarded("TVeltraProgressBar paint", [&] {
        QPainter p(this);
        gdi::frameRect(p, 0, 0, width(), height(), FrameColor());
    });
}

// ---- TVeltraStepbar ----

TVeltraStepbar::TVeltraStepbar(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent fills the whole rectangle itself, so Qt does not need to clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(147, 16);
}

int TVeltraStepbar::SnappedLength(int length)
{
    // Lengths under 12 become 12; otherwise the length is cut down to 3 spare pixels plus as many
    // whole kBlockWidth + 1 cells as fit, so from 12 up it never grows.
    if (length < 12)
        return 12;
    return BlockCount(length) * (kBlockWidth + 1) + 3;
}

int TVeltraStepbar::BlockCount(int length)
{
    // Whole cells of one block plus a one-pixel gap after 3 pixels are set aside; the max keeps
    // tiny lengths from giving a negative count.
    return std::max(0, (length - 3) / (kBlockWidth + 1));
}

int TVeltraStepbar::LitBlocks(int position, int blocks)
{
    // With 7 blocks the unit is 14, so position 50 gives 3.57, rounded to 4, and position 100
    // gives 7.14, clamped to 7; negative positions give 0.
    if (blocks <= 0)
        return 0;
    const int unit = 100 / blocks;
    // Past 100 blocks a block stands for less than one position unit.
    const double count = unit > 0 ? std::nearbyint(double(position) / unit)
                                  : std::nearbyint(double(position) * blocks / 100.0);
    return int(std::clamp(count, 0.0, double(blocks)));
}

void TVeltraStepbar::snap()
{
    // Smooth mode keeps any size. m_snapping stops the resize below from re-entering snap through
    // resizeEvent.
    if (m_smooth || m_snapping)
        return;
    m_snapping = true;
    if (m_orientation == TProgressBarOrientation::pbHorizontal) {
        const int w = SnappedLength(width());
        if (w != width())
            resize(w, height());
    } else {
        const int h = SnappedLength(height());
        if (h != height())
            resize(width(), h);
    }
    m_snapping = false;
}

void TVeltraStepbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Snapping after the base handler trims every resize, including ones made from outside, to
    // whole blocks.
    snap();
}

void TVeltraStepbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The background may come from the parent's colour, so a palette or parent change needs a
    // repaint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        update();
}

void TVeltraStepbar::SetMin(int value)
{
    if (value == m_min)
        return;
    m_min = value;
    // Painting reads m_position only; m_max is used by StepBy.
    repaint();
}

void TVeltraStepbar::SetMax(int value)
{
    if (value == m_max)
        return;
    m_max = value;
    repaint();
}

void TVeltraStepbar::SetPosition(int value)
{
    if (value == m_position)
        return;
    m_position = value;
    repaint();
}

void TVeltraStepbar::SetStep(int value)
{
    if (value == m_step)
        return;
    m_step = value;
    repaint();
}

void TVeltraStepbar::SetSmooth(bool value)
{
    if (value == m_smooth)
        return;
    m_smooth = value;
    // Leaving smooth mode trims the current size to whole blocks right away.
    snap();
    update();
}

void TVeltraStepbar::SetOrientation(TProgressBarOrientation value)
{
    if (value == m_orientation)
        return;
    m_orientation = value;
    setGeometry(geometry());
    snap();
    repaint();
}

// Index 0 sets the block and fill colour, any other index sets the frame colour; with no equality
// check, each call schedules an update.
void TVeltraStepbar::SetBarColor(int index, TColor value)
{
    (index == 0 ? m_innerColor : m_outerColor) = value;
    update();
}

void TVeltraStepbar::SetColor(TColor value)
{
    m_color = value;
    // Setting an explicit colour turns off parent-colour following, since otherwise the new colour
    // would not show.
    m_parentColor = false;
    update();
}

void TVeltraStepbar::SetParentColor(bool value)
{
    m_parentColor = value;
    update();
}

TColor TVeltraStepbar::EffectiveColor() const
{
    return m_parentColor ? parentColor(this) : m_color;
}

void TVeltraStepbar::StepIt()
{
    StepBy(m_step);
}

void TVeltraStepbar::StepBy(int delta)
{
    // The sum is formed in 64 bits so a large delta cannot overflow int before the cap; position
    // 95 plus 10 with m_max 100 gives 100.
    m_position = int(std::min<long long>(static_cast<long long>(m_position) + delta, m_max));
    repaint();
}

void TVeltraStepbar::paintEvent(QPaintEvent *)
{
    guarded("TVeltraStepbar paint", [&] {
        QPainter p(this);
        const int W = width(), H = height();
        const bool horizontal = m_orientation == TProgressBarOrientation::pbHorizontal;
        gdi::fillRect(p, 0, 0, W, H, EffectiveColor());
        gdi::frameRect(p, 0, 0, W, H, m_outerColor);
        if (!m_smooth) {
            // The block count comes from the actual length along the bar, so a size that was never
            // snapped still draws only whole blocks.
            const int lit = LitBlocks(m_position, BlockCount(horizontal ? W : H));
            for (int i = 0; i < lit; ++i) {
                // Blocks start 2 pixels in and repeat every kBlockWidth + 1 pixels; horizontal
                // bars grow from the left, vertical ones from the bottom up.
                const int step = i * (kBlockWidth + 1);
                if (horizontal)
                    gdi::fillRect(p, 2 + step, 2, 2 + step + kBlockWidth, H - 2, m_innerColor);
                else
                    gdi::fillRect(p, 2, H - 2 - kBlockWidth - step, W - 2, H - 2 - step,
                                  m_innerColor);
            }
            return;
        }
        // The fill stays inside the frame also for a position past 100.
        if (horizontal) {
            // With W 102 and position 50 the right edge is 50; with H 104 and position 50 the
            // vertical top is 102 − 50 = 52.
            const long long right = static_cast<long long>(W - 2) * m_position / 100;
            gdi::fillRect(p, 2, 2, int(std::clamp<long long>(right, 2, W - 2)), H - 2, m_innerColor);
        } else {
            const long long top = H - 2 - static_cast<long long>(H - 4) * m_position / 100;
            gdi::fillRect(p, 2, int(std::clamp<long long>(top, 2, H - 2)), W - 2, H - 2,
                          m_innerColor);
        }
    });
}

} // namespace qelv::veltra
