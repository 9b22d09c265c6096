/*
 * Lays out and paints a scroll bar and maps its slider signals onto scroll codes that move a
 * stored position. TVornScrollBar keeps the scroll state itself in m_info and m_position, and a
 * hidden QScrollBar child of the owner only mirrors that state. Update fills the range from the
 * owner's client size, SetPosition clamps against that range, and syncBar pushes the result into
 * the QScrollBar. While syncBar and onAction push values in, m_syncing is set so the bar's own
 * signals are not echoed back. FlatScrollBarStyle takes mode, sizes and colour from Update, and
 * TVornSpeedButton repeats its click on a timer while held.
 */
#include "qelv/framewell/vornscrollbar.h"

#include "arrowglyph.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace qelv::framewell {

namespace gdi = veltra::gdi;

namespace {

constexpr int kScrollMetric = 16; // width of a system scroll bar, height of its arrows
// Smallest thumb length, used only when the track is at least this long.
constexpr int kMinThumb = 8;

} // namespace

// Draws and measures a scroll bar as the flat scroll bar of a window: arrow buttons ButtonSize
// long (16 by default), a thumb ThumbSize long (by default in proportion to the page), the
// track in the bar's colour, and the look of the mode:
// - ssRegular: raised buttons and thumb in the button face colour;
// - ssFlat: flat buttons framed in the shadow colour, raised while the mouse is over them;
// - ssHotTrack: buttons in the track colour without a frame, inverted (highlight colours)
//   while the mouse is over them.
class FlatScrollBarStyle : public QProxyStyle
{
public:
    // Built on Fusion, so every control other than a scroll bar is measured and drawn by that
    // style unchanged.
    FlatScrollBarStyle()
        : QProxyStyle(QStringLiteral("Fusion"))
    {}

    // Zero or less means the default arrow length kScrollMetric, capped at half the bar length.
    int buttonSize = 0;
    // Zero or less makes the thumb proportional to the page.
    int thumbSize = 0;
    TScrollBarStyle mode = TScrollBarStyle::ssRegular;
    // Fills the whole bar first, so the track and both page regions show this colour.
    TColor color = RGB(161, 201, 224);

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(opt);
        if (cc != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(cc, opt, sc, widget);
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const QRect r = bar->rect;
        const int length = horizontal ? r.width() : r.height();
        // Capping at half the length keeps the two arrows from overlapping: a 20-pixel bar with
        // the default 16 gets 10-pixel arrows and a track of 0.
        const int arrow = std::min(buttonSize > 0 ? buttonSize : kScrollMetric, length / 2);
        const int track = std::max(0, length - 2 * arrow);
        const int range = bar->maximum - bar->minimum;
        // The proportional thumb is track * page / (range + page), so track 100, page 50, range
        // 150 gives 100 * 50 / 200 = 25; the long long product cannot overflow int.
        int thumb = thumbSize;
        if (thumb <= 0)
            thumb = range <= 0 ? track
                               : static_cast<int>(static_cast<long long>(track) * bar->pageStep /
                                                  (range + bar->pageStep));
        // The lower bound drops to the track length when the track is shorter than kMinThumb: a
        // 5-pixel track gives a 5-pixel thumb and no room to move.
        thumb = std::clamp(thumb, std::min(kMinThumb, track), track);
        // Maps the slider position into 0..track-thumb, reversed when upsideDown, then offsets
        // past the first arrow.
        const int thumbAt = arrow + sliderPositionFromValue(bar->minimum, bar->maximum,
                                                            bar->sliderPosition, track - thumb,
                                                            bar->upsideDown);
        // from and to are offsets along the bar's length, and each part spans the bar's full
        // thickness across it.
        int from = 0, to = 0;
        switch (sc) {
        case SC_ScrollBarSubLine: to = arrow; break;
        case SC_ScrollBarAddLine:
            from = length - arrow;
            to = length;
            break;
        case SC_ScrollBarSubPage:
            from = arrow;
            to = thumbAt;
            break;
        case SC_ScrollBarAddPage:
            from = thumbAt + thumb;
            to = length - arrow;
            break;
        case SC_ScrollBarSlider:
            from = thumbAt;
            to = thumbAt + thumb;
            break;
        case SC_ScrollBarGroove:
            from = arrow;
            to = length - arrow;
            break;
        // Any other part gets an empty rect, so painting skips it and hit testing never reports
        // it.
        default: return {};
        }
        const QRect part = horizontal ? QRect(r.left() + from, r.top(), to - from, r.height())
                                      : QRect(r.left(), r.top() + from, r.width(), to - from);
        // Mirrors the part for right-to-left layouts, so the first arrow sits on the right.
        return visualRect(bar->direction, r, part);
    }

    SubControl hitTestComplexControl(ComplexControl cc, const QStyleOptionComplex *opt,
                                     const QPoint &pos, const QWidget *widget) const override
    {
        if (cc != CC_ScrollBar)
            return QProxyStyle::hitTestComplexControl(cc, opt, pos, widget);
        // The thumb is tested before the arrows and page regions, so where rects touch the thumb
        // wins.
        for (SubControl sc : {SC_ScrollBarSlider, SC_ScrollBarSubLine, SC_ScrollBarAddLine,
                              SC_ScrollBarSubPage, SC_ScrollBarAddPage})
            if (subControlRect(cc, opt, sc, widget).contains(pos))
                return sc;
        return SC_None;
    }

    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(opt);
        if (cc != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(cc, opt, p, widget);
            return;
        }
        const bool enabled = bar->state & State_Enabled;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        // Only the arrows and thumb are painted after this; the page regions are never drawn on
        // their own.
        gdi::fillRect(*p, bar->rect, color);
        auto part = [&](SubControl sc, int arrow) {
            const QRect r = subControlRect(cc, bar, sc, widget);
            if (r.isEmpty())
                return;
            // A part is active when the bar reports it as the hovered or pressed part; WA_Hover
            // set in the constructor keeps hover changes flowing into the option.
            const bool active = bar->activeSubControls & sc;
            const bool pressed = active && (bar->state & State_Sunken);
            const bool hot = active && enabled;
            TColor glyph = enabled ? clBtnText : clGrayText;
            switch (mode) {
            case TScrollBarStyle::ssRegular:
                gdi::fillRect(*p, r, clBtnFace);
                if (pressed)
                    gdi::frameRect(*p, r, clBtnShadow);
                else
                    DrawBevel(*p, DrawBevel(*p, r, cl3DLight, cl3DDkShadow, 1, sdAll),
                              clBtnHighlight, clBtnShadow, 1, sdAll);
                break;
            case TScrollBarStyle::ssFlat:
                gdi::fillRect(*p, r, clBtnFace);
                if (hot && !pressed)
                    DrawBevel(*p, DrawBevel(*p, r, cl3DLight, cl3DDkShadow, 1, sdAll),
                              clBtnHighlight, clBtnShadow, 1, sdAll);
                else
                    gdi::frameRect(*p, r, clBtnShadow);
                break;
            case TScrollBarStyle::ssHotTrack:
                // A hot part takes the highlight colour; otherwise the thumb stays in button face
                // and the arrows blend into the track colour.
                gdi::fillRect(*p, r,
                              hot ? clHighlight : (sc == SC_ScrollBarSlider ? clBtnFace : color));
                if (hot)
                    glyph = veltra::clHighlightText;
                else if (sc == SC_ScrollBarSlider)
                    gdi::frameRect(*p, r, clBtnShadow);
                break;
            }
            // -1 marks the thumb, which has no glyph; a pressed arrow's glyph shifts one pixel
            // down and right.
            if (arrow >= 0)
                arrowGlyph(*p, pressed ? r.translated(1, 1) : r, static_cast<TDirection>(arrow),
                           glyph);
        };
        part(SC_ScrollBarSubLine,
             static_cast<int>(horizontal ? TDirection::dirLeft : TDirection::dirUp));
        part(SC_ScrollBarAddLine,
             static_cast<int>(horizontal ? TDirection::dirRight : TDirection::dirDown));
        // With no range, only the track and the arrows are drawn.
        if (bar->maximum > bar->minimum)
            part(SC_ScrollBarSlider, -1);
    }
};

// The QScrollBar is a child of the owner and starts hidden; the owner positions and shows it.
TVornScrollBar::TVornScrollBar(QWidget *owner, Qt::Orientation kind)
    : QObject(owner)
    , m_owner(owner)
    , m_kind(kind)
    , m_bar(new QScrollBar(kind, owner))
    , m_look(new FlatScrollBarStyle)
{
    // Proportional thumb sizing depends on the page step that syncBar sets.
    m_look->setParent(m_bar); // lives as long as the bar that uses it
    m_bar->setStyle(m_look);
    m_bar->setAttribute(Qt::WA_Hover);
    m_bar->hide();
    // With tracking off, a drag reports positions through sliderMoved and commits on release.
    m_bar->setTracking(false);
    // Arrow and track clicks arrive as actions and become scroll codes in onAction.
    connect(m_bar, &QAbstractSlider::actionTriggered, this, &TVornScrollBar::onAction);
    connect(m_bar, &QAbstractSlider::sliderMoved, this, [this](int value) {
        // Ignores the slider moves that syncBar or onAction cause while they push values into the
        // bar.
        if (m_syncing)
            return;
        m_info.trackPos = value;
        // ScrollMessage applies this drag position only when m_tracking is set; otherwise the drag
        // applies on release.
        ScrollMessage(ScrollCode::SB_THUMBTRACK);
    });
    connect(m_bar, &QAbstractSlider::sliderReleased, this, [this] {
        if (m_syncing)
            return;
        m_info.trackPos = m_bar->sliderPosition();
        // After the message, syncBar snaps the bar back to the stored position, which SetPosition
        // may have clamped.
        ScrollMessage(ScrollCode::SB_THUMBPOSITION);
        syncBar();
    });
}

TVornScrollBar::~TVornScrollBar() = default;

// This setter and the four after it only store the value and mark the look dirty; the bar changes
// at the next Update.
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

// Copies visibility, position and line increment only. The position goes through SetPosition, so
// it is clamped to this bar's own range and the owner realigns.
void TVornScrollBar::Assign(const TVornScrollBar &source)
{
    m_visible = source.m_visible;
    SetPosition(source.m_position);
    m_increment = source.m_increment;
}

int TVornScrollBar::ControlSize(bool controlSB, bool assumeSB) const
{
    // The other kind's scroll bar is shown when the owner shows a scroll bar of that
    // orientation; a framed owner counts a border.
    const Qt::Orientation other = m_kind == Qt::Vertical ? Qt::Horizontal : Qt::Vertical;
    bool otherShown = false;
    for (const QScrollBar *sb :
         m_owner->findChildren<QScrollBar *>(QString(), Qt::FindDirectChildrenOnly))
        if (sb->orientation() == other && !sb->isHidden())
            otherShown = true;
    const auto *frame = qobject_cast<const QFrame *>(m_owner);
    const int border = frame && frame->frameWidth() > 0 ? 1 : 0;
    // controlSB leaves the client length as it is. Assuming a bar that is absent subtracts its
    // width, and an unexpected one adds it back; a framed owner counts one pixel less, so the step
    // is 15.
    int adjust = 0;
    if (controlSB)
        adjust = 0;
    else if (assumeSB && !otherShown)
        adjust = -(kScrollMetric - border);
    else if (!assumeSB && otherShown)
        adjust = kScrollMetric - border;
    const QRect area = m_owner->contentsRect();
    // The client length along this bar's orientation, from the owner's contents rect.
    const int client = m_kind == Qt::Vertical ? area.height() : area.width();
    return client + adjust;
}

bool TVornScrollBar::IsScrollBarVisible() const
{
    return m_visible && scrollBarShowing();
}

int TVornScrollBar::barExtent() const
{
    // Zero or a negative size falls back to the default thickness of 16.
    return m_size > 0 ? m_size : kScrollMetric;
}

void TVornScrollBar::syncBar()
{
    if (!m_bar)
        return;
    m_syncing = true;
    // The QScrollBar maximum is the last starting position, max - page + 1: min 0, max 500, page
    // 201 gives 0..300. It never drops below min when the content fits.
    m_bar->setRange(m_info.min, std::max(m_info.min, m_info.max - m_info.page + 1));
    m_bar->setPageStep(std::max(1, m_info.page));
    // Both steps are kept at one or more, so a zero page or increment still moves the slider.
    m_bar->setSingleStep(std::max(1, m_increment));
    m_bar->setValue(m_info.pos);
    m_syncing = false;
}

// Applies the look on every call, but resets the position and syncs the bar only when the new
// scroll info differs from the stored one.
void TVornScrollBar::Update(bool controlSB, bool assumeSB, int range)
{
    ScrollInfo next;
    next.min = 0;
    next.max = range;
    // The + 1 pairs with the - page + 1 in syncBar: client 200 gives page 201, so range 500 ends
    // at 300, the start of the last 200 pixels.
    next.page = ControlSize(controlSB, assumeSB) + 1;
    next.pos = m_position;
    next.trackPos = m_position;

    // Look of the bar: mode, thickness, arrow and thumb sizes, background colour.
    m_appliedButtonSize = m_buttonSize > 0 ? m_buttonSize : 0;
    m_appliedThumbSize = m_thumbSize > 0 ? m_thumbSize : 0;
    if (m_bar) { // the look goes with the bar
        m_look->mode = m_style;
        m_look->buttonSize = m_appliedButtonSize;
        m_look->thumbSize = m_appliedThumbSize;
        m_look->color = m_color;
        if (m_kind == Qt::Vertical)
            m_bar->setFixedWidth(barExtent());
        else
            m_bar->setFixedHeight(barExtent());
        QPalette pal = m_bar->palette();
        pal.setColor(QPalette::Window, veltra::toQColor(m_color));
        pal.setColor(QPalette::Base, veltra::toQColor(m_color));
        m_bar->setPalette(pal);
        if (m_updateNeeded)
            m_bar->update();
    }
    m_updateNeeded = false;

    // pos and trackPos are included in the comparison, so a changed position alone also counts as
    // a change.
    if (next == m_info)
        return;
    m_info = next;
    // A page larger than the range means the content fits, so the view returns to the top.
    if (m_info.page > m_info.max)
        m_position = 0;
    m_info.pos = m_info.trackPos = m_position;
    syncBar();
    m_owner->update();
    // The page increment is 90% of the client length: client 200 gives 180, and in smooth mode a
    // line step of 18.
    m_pageIncrement = ControlSize(true, false) * 9 / 10;
    if (m_smooth)
        m_increment = m_pageIncrement / 10;
}

// Returns early when the value equals the current position; otherwise the upper bound is applied
// first, so min wins when the range is smaller than the page.
void TVornScrollBar::SetPosition(int value)
{
    if (value == m_position)
        return;
    m_position = value;
    // The last valid position: min 0, max 500, page 201 gives 299.
    const int upper = m_info.max + m_info.min - m_info.page;
    if (m_position > upper)
        m_position = upper;
    if (m_position < m_info.min)
        m_position = m_info.min;
    m_info.pos = m_info.trackPos = m_position;
    syncBar();
    // Lets the owner move its content to match the new position.
    if (realignOwner)
        realignOwner();
}

void TVornScrollBar::ScrollMessage(ScrollCode code)
{
    using C = ScrollCode;
    const bool lineOrPage = code == C::SB_LINEUP || code == C::SB_LINEDOWN ||
                            code == C::SB_PAGEUP || code == C::SB_PAGEDOWN;
    // Smooth mode splits a line or page move into steps, sleeping on the calling thread so each
    // step takes at least m_smoothDelay ms and repainting the owner at once after each one.
    if (m_smooth && lineOrPage) {
        const bool line = code == C::SB_LINEUP || code == C::SB_LINEDOWN;
        const int sign = (code == C::SB_LINEUP || code == C::SB_PAGEUP) ? -1 : 1;
        const int total = line ? m_increment : m_pageIncrement;
        const int steps = line ? m_lineSteps : m_pageSteps;
        // Integer steps: 18 over 4 steps moves 4 each time, and the remainder of 2 is applied at
        // the end.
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
    // Outside smooth mode a page moves by the full client length, not by m_pageIncrement.
    case C::SB_PAGEUP: SetPosition(m_position - ControlSize(true, false)); break;
    case C::SB_PAGEDOWN: SetPosition(m_position + ControlSize(true, false)); break;
    case C::SB_THUMBTRACK:
        if (!m_tracking)
            break;
        [[fallthrough]];
    case C::SB_THUMBPOSITION:
        // The drag position is first clamped to min..max, and SetPosition then tightens it to the
        // last valid position.
        SetPosition(std::clamp(m_info.trackPos, m_info.min, std::max(m_info.min, m_info.max)));
        break;
    case C::SB_TOP: SetPosition(m_info.min); break;
    // Asks for max; SetPosition clamps it to max + min - page.
    case C::SB_BOTTOM: SetPosition(m_info.max); break;
    case C::SB_ENDSCROLL: break;
    }
}

// Actions without a scroll code, such as slider moves, fall to the default branch and are left to
// the slider.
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
    // Overwrites the position the slider computed with the stored one; any slider signals this
    // raises are ignored while m_syncing is set.
    m_bar->setSliderPosition(m_position);
    m_syncing = false;
}

// ---------------------------------------------------------------------------------------------

TVornSpeedButton::TVornSpeedButton(QWidget *parent)
    : QToolButton(parent)
{
    // Clicking the button never takes keyboard focus.
    setFocusPolicy(Qt::NoFocus);
}

TVornSpeedButton::~TVornSpeedButton() = default;

// Copies delays, timer and focus flags, auto-raise and arrow; SetScrollStyle leaves the icon size
// alone when the arrow is already the same.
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
    // Up and down arrows get a 9x6 icon and the other styles 9x9.
    setIconSize(style == TVornScrollStyle::scsUp || style == TVornScrollStyle::scsDown
                    ? QSize(9, 6)
                    : QSize(9, 9));
    update();
}

// Emits clicked directly, without a press or animation; the bar's wheel handler uses this.
void TVornSpeedButton::Click()
{
    emit clicked(false);
}

void TVornSpeedButton::TimerExpired()
{
    // After the first firing the interval switches from the initial delay to the repeat delay.
    m_timer->setInterval(m_delay);
    // The timer keeps running while the button is up, but clicks only fire while it is held down.
    if (!isDown())
        return;
    try {
        Click();
    } catch (...) {
        // Stops repeating before re-throwing to the timeout lambda, which swallows the exception.
        m_timer->stop();
        throw;
    }
}

void TVornSpeedButton::mousePressEvent(QMouseEvent *event)
{
    QToolButton::mousePressEvent(event);
    // Repeating needs the rfAllowTimer flag and the base press to have put the button down.
    if (!(m_speedStyle & rfAllowTimer) || !isDown())
        return;
    // Created once, on the first qualifying press, and owned by the button.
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
    // The first repeat waits the initial delay; TimerExpired then shortens it.
    m_timer->setInterval(m_initialDelay);
    m_timer->start();
}

void TVornSpeedButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Stopped before the base release, so no repeat fires after the button comes up.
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
    // Inset 3 pixels and shifted with the pressed face; it is drawn whenever rfFocusRect is set,
    // whether or not the button has focus.
    option.rect = rect().adjusted(3, 3, -3, -3);
    if (isDown())
        option.rect.translate(1, 1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
}

} // namespace qelv::framewell
