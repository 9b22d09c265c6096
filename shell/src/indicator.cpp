/*
 * Plays the frames of an image list in turn on a QTimer. Each tick draws the current frame into an
 * off-screen pixmap and advances the index. After the last frame it waits DelayUntilRepeat instead
 * of Delay before starting over. paintEvent only copies that pixmap. The widget keeps its size
 * equal to the list's image size, repaints on the list's Change signal, and forgets the list when
 * it is destroyed.
 */
#include "indicator.h"

#include "bridge.h"

#include "qelv/core/guard.h"

#include <QPainter>

namespace qelv::shell {

TVornAnimator::TVornAnimator(QWidget *parent)
    : QWidget(parent)
{
    // The widget is 40 by 40 until an image list gives it that list's image size.
    resize(40, 40);
    setAutoFillBackground(false);
    m_timer.setInterval(m_delay);
    // A frame that throws is logged and stops the timer, so a broken list does not fail on every
    // tick.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A failing frame stops the animation.
        if (!guarded(
                "TVornAnimator::tick", [this] { tick(); }, NoticeKind::Logged))
            m_timer.stop();
    });
    // Animation starts at construction; without a list each tick returns at once.
    m_timer.start();
}

void TVornAnimator::setAnimate(bool value)
{
    // Asking for the state the timer already has changes nothing.
    if (value == m_timer.isActive())
        return;
    if (value)
        m_timer.start();
    else
        m_timer.stop();
}

// The new interval applies at once, even during the pause after the last frame.
void TVornAnimator::setDelay(int ms)
{
    if (ms == m_delay)
        return;
    m_delay = ms;
    m_timer.setInterval(ms);
}

void TVornAnimator::setImageIndex(int index)
{
    if (index != m_imageIndex) {
        m_imageIndex = index;
        update();
    }
}

void TVornAnimator::setTransparent(bool value)
{
    if (value != m_transparent) {
        m_transparent = value;
        update();
    }
}

// Connections to the previous list are dropped, so its signals no longer reach this widget.
void TVornAnimator::setImageList(TCustomImageList *list)
{
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (list) {
        connect(list, &TCustomImageList::Change, this, [this] { repaint(); });
        connect(list, &QObject::destroyed, this, [this] {
            m_list = nullptr;
            update();
        });
        resize(list->Width(), list->Height());
    }
    update();
}

// The interval goes back to Delay on every tick, so DelayUntilRepeat lasts only one interval. An
// index out of range, for example after a smaller list or setImageIndex, restarts at 0. With three
// images, indexes 0, 1 and 2 are drawn; after 2 the index becomes 3, wraps to 0, and the next wait
// is DelayUntilRepeat.
void TVornAnimator::tick()
{
    if (!m_list)
        return;
    m_timer.setInterval(m_delay);
    if (m_imageIndex >= m_list->Count() || m_imageIndex < 0)
        m_imageIndex = 0;
    drawCurrentFrame();
    ++m_imageIndex;
    if (m_imageIndex >= m_list->Count()) {
        m_imageIndex = 0;
        m_timer.setInterval(m_delayUntilRepeat);
    }
}

// A new pixmap is filled each frame, either transparent or in m_color, before the image is drawn.
void TVornAnimator::drawCurrentFrame()
{
    if (!m_list || m_list->Count() == 0)
        return;
    m_frame = QPixmap(m_list->Width(), m_list->Height());
    if (m_transparent)
        m_frame.fill(Qt::transparent);
    else
        m_frame.fill(m_color);
    {
        // The painter is scoped, so it ends before update.
        QPainter p(&m_frame);
        if (m_imageIndex >= 0 && m_imageIndex < m_list->Count())
            m_list->Draw(p, 0, 0, m_imageIndex);
    }
    update();
    // The callback fires only when the drawn index differs from the last one, so a single-frame
    // list reports once.
    if (m_imageIndex != m_lastDrawn && OnFrameChange)
        OnFrameChange(this, m_imageIndex);
    m_lastDrawn = m_imageIndex;
}

void TVornAnimator::paintEvent(QPaintEvent *)
{
    // Nothing is painted before the first frame has been drawn.
    if (!m_list || m_frame.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, m_frame);
}

// Any resize to another size is undone. m_sizing stops the corrective resize from re-entering.
void TVornAnimator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_list && !m_sizing && size() != QSize(m_list->Width(), m_list->Height())) {
        m_sizing = true;
        resize(m_list->Width(), m_list->Height());
        m_sizing = false;
    }
}

} // namespace qelv::shell
