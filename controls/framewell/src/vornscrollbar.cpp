#include "qelv/framewell/vornscrollbar.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace qelv::framewell {

namespace {
constexpr int kScrollMetric = 16; // width of a system scroll bar, height of its arrows
}

TVornScrollBar::TVornScrollBar(QWidget *owner, Qt::Orientation kind)
    : QObject(owner)
    , m_owner(owner)
    , m_kind(kind)
    , m_bar(new QScrollBar(kind, owner))
{
    m_bar->hide();
    m_bar->setTracking(false);
    connect(m_bar, &QAbstractSlider::actionTriggered, this, &TVornScrollBar::onAction);
    connect(m_bar, &QAbstractSlider::sliderMoved, this, [this](int value) {
        if (m_syncing)
            return;
        m_info.trackPos = value;
        ScrollMessage(ScrollCode::SB_THUMBTRACK);
    });
    connect(m_bar, &QAbstractSlider::sliderReleased, this, [this] {
        if (m_syncing)
            return;
        m_info.trackPos = m_bar->sliderPosition();
        ScrollMessage(ScrollCode::SB_THUMBPOSITION);
        syncBar();
    });
}

TVornScrollBar::~TVornScrollBar() = default;

void TVornScrollBar::SetButtonSize(int value)
{
    m_buttonSize = value;
    m_updateNeeded = true;
}

void TVornScrollBar::SetColor(TColor value)
{
    m_color = value;
    m_updateNeeded = true;
}

void TVornScrollBar::SetSize(int value)
{
    m_size = value;
    m_updateNeeded = true;
}

void TVornScrollBar::SetStyle(TScrollBarStyle value)
{
    m_style = value;
    m_updateNeeded = true;
}

void TVornScrollBar::SetThumbSize(int value)
{
    m_thumbSize = value;
    m_updateNeeded = true;
}

void TVornScrollBar::Assign(const TVornScrollBar &source)
{
    m_visible = source.m_visible;
    SetPosition(source.m_position);
    m_increment = source.m_increment;
}

int TVornScrollBar::ControlSize(bool controlSB, bool assumeSB) const
{
    // The owner reserves only a scroll bar of this bar's kind, never one of the other kind, and
    // has no window border of its own.
    const bool otherShown = false;
    const int border = 0;
    int adjust = 0;
    if (controlSB)
        adjust = 0;
    else if (assumeSB && !otherShown)
        adjust = -(kScrollMetric - border);
    else if (!assumeSB && otherShown)
        adjust = kScrollMetric - border;
    const QRect area = m_owner->contentsRect();
    const int client = m_kind == Qt::Vertical ? area.height() : area.width();
    return client + adjust;
}

bool TVornScrollBar::IsScrollBarVisible() const
{
    return m_visible;
}

int TVornScrollBar::barExtent() const
{
    return m_size > 0 ? m_size : kScrollMetric;
}

void TVornScrollBar::syncBar()
{
    if (!m_bar)
        return;
    m_syncing = true;
    m_bar->setRange(m_info.min, std::max(m_info.min, m_info.max - m_info.page + 1));
    m_bar->setPageStep(std::max(1, m_info.page));
    m_bar->setSingleStep(std::max(1, m_increment));
    m_bar->setValue(m_info.pos);
    m_syncing = false;
}

void TVornScrollBar::Update(bool controlSB, bool assumeSB, int range)
{
    ScrollInfo next;
    next.min = 0;
    next.max = range;
    next.page = ControlSize(controlSB, assumeSB) + 1;
    next.pos = m_position;
    next.trackPos = m_position;

    // Look of the bar: thickness, arrow and thumb sizes, background colour.
    m_appliedButtonSize = m_buttonSize > 0 ? m_buttonSize : 0;
    m_appliedThumbSize = m_thumbSize > 0 ? m_thumbSize : 0;
    if (m_bar) {
        if (m_kind == Qt::Vertical)
            m_bar->setFixedWidth(barExtent());
        else
            m_bar->setFixedHeight(barExtent());
        QPalette pal = m_bar->palette();
        pal.setColor(QPalette::Window, veltra::toQColor(m_color));
        pal.setColor(QPalette::Base, veltra::toQColor(m_color));
        m_bar->setPalette(pal);
    }
    m_updateNeeded = false;

    if (next == m_info)
        return;
    m_info = next;
    if (m_info.page > m_info.max)
        m_position = 0;
    m_info.pos = m_info.trackPos = m_position;
    syncBar();
    m_owner->update();
    m_pageIncrement = ControlSize(true, false) * 9 / 10;
    if (m_smooth)
        m_increment = m_pageIncrement / 10;
}

void TVornScrollBar::SetPosition(int value)
{
    if (value == m_position)
        return;
    m_position = value;
    const int upper = m_info.max + m_info.min - m_info.page;
    if (m_position > upper)
        m_position = upper;
    if (m_position < m_info.min)
        m_position = m_info.min;
    m_info.pos = m_info.trackPos = m_position;
    syncBar();
    if (realignOwner)
        realignOwner();
}

void TVornScrollBar::ScrollMessage(ScrollCode code)
{
    using C = ScrollCode;
    const bool lineOrPage = code == C::SB_LINEUP || code == C::SB_LINEDOWN ||
                            code == C::SB_PAGEUP || code == C::SB_PAGEDOWN;
    if (m_smooth && lineOrPage) {
        const bool line = code == C::SB_LINEUP || code == C::SB_LINEDOWN;
        const int sign = (code == C::SB_LINEUP || code == C::SB_PAGEUP) ? -1 : 1;
        const int total = line ? m_increment : m_pageIncrement;
        const int steps = line ? m_lineSteps : m_pageSteps;
        const int step = total / steps;
        QElapsedTimer clock;
        for (int i = 0; i < steps; ++i) {
            if (i > 0) {
                const qint64 wait = m_smoothDelay - clock.elapsed();
                if (wait > 0)
                    QThread::msleep(static_cast<unsigned long>(wait));
            }
            clock.start();
            SetPosition(m_position + sign * step);
            m_owner->repaint();
        }
        const int rest = total % steps;
        if (rest > 0)
            SetPosition(m_position + sign * rest);
        return;
    }
    switch (code) {
    case C::SB_LINEUP: SetPosition(m_position - m_increment); break;
    case C::SB_LINEDOWN: SetPosition(m_position + m_increment); break;
    case C::SB_PAGEUP: SetPosition(m_position - ControlSize(true, false)); break;
    case C::SB_PAGEDOWN: SetPosition(m_position + ControlSize(true, false)); break;
    case C::SB_THUMBTRACK:
        if (!m_tracking)
            break;
        [[fallthrough]];
    case C::SB_THUMBPOSITION:
        SetPosition(std::clamp(m_info.trackPos, m_info.min, std::max(m_info.min, m_info.max)));
        break;
    case C::SB_TOP: SetPosition(m_info.min); break;
    case C::SB_BOTTOM: SetPosition(m_info.max); break;
    case C::SB_ENDSCROLL: break;
    }
}

void TVornScrollBar::onAction(int action)
{
    if (m_syncing)
        return;
    ScrollCode code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = ScrollCode::SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = ScrollCode::SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = ScrollCode::SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = ScrollCode::SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = ScrollCode::SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = ScrollCode::SB_BOTTOM; break;
    default: return;
    }
    ScrollMessage(code);
    // The slider applies the position this action computed right after this signal.
    m_syncing = true;
    m_bar->setSliderPosition(m_position);
    m_syncing = false;
}

// ---------------------------------------------------------------------------------------------

TVornSpeedButton::TVornSpeedButton(QWidget *parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

TVornSpeedButton::~TVornSpeedButton() = default;

void TVornSpeedButton::Assign(const TVornSpeedButton &source)
{
    m_initialDelay = source.m_initialDelay;
    m_delay = source.m_delay;
    m_speedStyle = source.m_speedStyle;
    setAutoRaise(source.autoRaise());
    SetScrollStyle(source.m_scrollStyle);
}

void TVornSpeedButton::SetScrollStyle(TVornScrollStyle style)
{
    if (m_scrollStyle == style)
        return;
    m_scrollStyle = style;
    switch (style) {
    case TVornScrollStyle::scsNone: setArrowType(Qt::NoArrow); break;
    case TVornScrollStyle::scsLeft: setArrowType(Qt::LeftArrow); break;
    case TVornScrollStyle::scsUp: setArrowType(Qt::UpArrow); break;
    case TVornScrollStyle::scsRight: setArrowType(Qt::RightArrow); break;
    case TVornScrollStyle::scsDown: setArrowType(Qt::DownArrow); break;
    }
    setIconSize(style == TVornScrollStyle::scsUp || style == TVornScrollStyle::scsDown
                    ? QSize(9, 6)
                    : QSize(9, 9));
    update();
}

void TVornSpeedButton::Click()
{
    emit clicked(false);
}

void TVornSpeedButton::TimerExpired()
{
    m_timer->setInterval(m_delay);
    if (!isDown())
        return;
    try {
        Click();
    } catch (...) {
        m_timer->stop();
        throw;
    }
}

void TVornSpeedButton::mousePressEvent(QMouseEvent *event)
{
    QToolButton::mousePressEvent(event);
    if (!(m_speedStyle & rfAllowTimer) || !isDown())
        return;
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] {
            try {
                TimerExpired();
            } catch (...) {
                // The timer is stopped; nothing passes into the event loop.
            }
        });
    }
    m_timer->setInterval(m_initialDelay);
    m_timer->start();
}

void TVornSpeedButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_timer)
        m_timer->stop();
    QToolButton::mouseReleaseEvent(event);
}

void TVornSpeedButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (!(m_speedStyle & rfFocusRect))
        return;
    QPainter p(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(3, 3, -3, -3);
    if (isDown())
        option.rect.translate(1, 1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
}

} // namespace qelv::framewell
