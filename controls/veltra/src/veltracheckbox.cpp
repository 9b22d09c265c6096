/*
 * Paints owner-drawn check boxes and radio buttons whose square or circle is sized by a system
 * metric and placed at one edge of the control, with colors taken from a shared m_state record.
 * The event macro updates that record's hover, press and space-key flags and requests a repaint.
 * Both paintEvent methods then read the record through statePair to pick inner and border colors.
 * Each paint computes the glyph rectangle with CheckBoxRect first, and drawCaption then places the
 * caption on the other side of it.
 */
#include "qelv/veltra/veltracheckbox.h"

#include <QKeyEvent>
#include <QPainter>

namespace qelv::veltra {

// Builds a square of side s, taken from the thumb metric, centred in the client height less 3
// pixels at top and bottom, at the left or right edge. For a 100x20 client with s = 16, laid out
// left to right and not left-justified: t = 3 + (14 - 16) / 2 = 2, b = 18 and r = 15, giving
// QRect(0, 2, 15, 16). Setting ring makes the height s - 1, so the radio circle's rectangle is
// 15x15.
QRect CheckBoxRect(const QRect &client, bool rtl, TAlignment alignment, bool ring)
{
    const int s = GetSystemMetrics(SysMetric::CXHTHUMB);
    int l = client.left(), r = client.left() + client.width();
    int t = client.top() + 3, b = client.top() + client.height() - 3;
    t += ((b - t) - s) / 2;
    b = t + (ring ? s - 1 : s);
    const bool left = alignment == TAlignment::taLeftJustify;
    // Left-justify in a left-to-right layout, or right-justify in a right-to-left one, puts the
    // box at the right edge; every other combination puts it at the left edge.
    const bool atRight = (!rtl && left) || (rtl && alignment == TAlignment::taRightJustify);
    if (atRight)
        l = r - s + 1;
    else
        r = l + s - 1;
    return QRect(l, t, r - l, b - t);
}

namespace {

// Inner fill color and border color for one interaction state.
struct Pair
{
    TColor inner, border;
};

// A press, by the space key or the mouse, takes precedence over hover, and hover takes precedence
// over the resting colors.
Pair statePair(const TCheckMarkState &s)
{
    if (s.spacePressed || s.mousePressed)
        return {s.CheckedAreaSelectColor, s.CheckedAreaSelectBorderColor};
    if (s.mouseIn)
        return {s.MouseInInnerColor, s.MouseInBorderColor};
    return {s.MouseOutInnerColor, s.MouseOutBorderColor};
}

// The color the widget's palette gives its background role, used to clear the area behind the
// glyph.
TColor ownColor(const QWidget *w)
{
    return fromQColor(w->palette().color(w->backgroundRole()));
}

// Caption beside the box, its accelerator underlined.
void drawCaption(QPainter &p, const QWidget *w, const QRect &box, const QString &text)
{
    const QRect client = w->rect();
    // A box past the middle of the control gets the caption on its left, ending 2 pixels before
    // the box. Otherwise the caption starts 4 pixels after the box's right edge and runs to the
    // right edge of the client.
    QRect area = box.left() > client.width() / 2
                     ? QRect(0, 0, box.left() - 2, client.height())
                     : QRect(box.right() + 4, 0, client.width() - box.right() - 4, client.height());
    p.setPen(w->palette().color(w->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                QPalette::WindowText));
    p.setFont(w->font());
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text);
}

// Returns left + width, one more than QRect::right(), which gives left + width - 1.
int rectRight(const QRect &r)
{
    return r.left() + r.width();
}
int rectBottom(const QRect &r)
{
    return r.top() + r.height();
}

} // namespace

// Shared event handling. IgnoreWhileDisabled: the member ignores the mouse and the focus while
// disabled; TabOnEnterNow: whether Enter moves the focus on.
#define QELV_VELTRA_CHECK_EVENTS(Class, Base, IgnoreWhileDisabled, TabOnEnterNow) \
    void Class::enterEvent(QEnterEvent *e) \
    { \
        Base::enterEvent(e); \
        if (isEnabled()) { \
            m_state.mouseIn = true; \
            update(); \
        } \
    } \
    void Class::leaveEvent(QEvent *e) \
    { \
        Base::leaveEvent(e); \
        if (isEnabled()) { \
            m_state.mouseIn = false; \
            update(); \
        } \
    } \
    void Class::focusInEvent(QFocusEvent *e) \
    { \
        Base::focusInEvent(e); \
        if (!(IgnoreWhileDisabled) || isEnabled()) { \
            m_state.mouseIn = true; \
            update(); \
        } \
    } \
    void Class::focusOutEvent(QFocusEvent *e) \
    { \
        Base::focusOutEvent(e); \
        if (!(IgnoreWhileDisabled) || isEnabled()) { \
            m_state.mouseIn = false; \
            update(); \
        } \
    } \
    void Class::mousePressEvent(QMouseEvent *e) \
    { \
        Base::mousePressEvent(e); \
        if (e->button() == Qt::LeftButton && (!(IgnoreWhileDisabled) || isEnabled())) { \
            m_state.mousePressed = true; \
            update(); \
        } \
    } \
    void Class::mouseReleaseEvent(QMouseEvent *e) \
    { \
        Base::mouseReleaseEvent(e); \
        if (e->button() == Qt::LeftButton && (!(IgnoreWhileDisabled) || isEnabled())) { \
            m_state.mousePressed = false; \
            update(); \
        } \
    } \
    void Class::mouseDoubleClickEvent(QMouseEvent *e) \
    { \
        Base::mouseDoubleClickEvent(e); \
        if (e->button() == Qt::LeftButton && (!(IgnoreWhileDisabled) || isEnabled())) { \
            m_state.mousePressed = true; \
            update(); \
        } \
    } \
    void Class::keyPressEvent(QKeyEvent *e) \
    { \
        if (!isEnabled()) { \
            Base::keyPressEvent(e); \
            return; \
        } \
        if (enterMovesOn(this, (TabOnEnterNow), e)) \
            return; \
        Base::keyPressEvent(e); \
        if (e->key() == Qt::Key_Space) { \
            m_state.spacePressed = true; \
            if (!m_state.spaceHeld) \
                update(); \
            m_state.spaceHeld = true; \
        } \
    } \
    void Class::keyReleaseEvent(QKeyEvent *e) \
    { \
        Base::keyReleaseEvent(e); \
        if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) { \
            m_state.spacePressed = m_state.spaceHeld = false; \
            update(); \
        } \
    } \
    void Class::changeEvent(QEvent *e) \
    { \
        Base::changeEvent(e); \
        if (e->type() == QEvent::EnabledChange) { \
            if (!isEnabled() && parentWidget()) { \
                m_state.mouseIn = false; \
                m_state.mousePressed = false; \
            } \
            update(); \
        } \
    }

TVeltraCheckBox::TVeltraCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    // Setting the check (by click, key or code) ends the mouse-in look.
    connect(this, &QCheckBox::stateChanged, this, [this] {
        m_state.mouseIn = false;
        update();
    });
}

// Check box events. While the control is disabled, focus and left-button changes leave m_state
// alone, and Enter is always offered to enterMovesOn. Holding Space repaints only on the first
// press, because spaceHeld stays set through auto-repeat until a real release clears both flags.
QELV_VELTRA_CHECK_EVENTS(TVeltraCheckBox, QCheckBox, true, true)

void TVeltraCheckBox::SetFHookColor(TColor c)
{
    if (c == m_hookColor)
        return;
    m_hookColor = c;
    update();
}

void TVeltraCheckBox::SetHookStyle(THookStyle s)
{
    m_hookStyle = s;
    update();
}

void TVeltraCheckBox::SetTransparent(bool t)
{
    if (t == m_transparent)
        return;
    m_transparent = t;
    // The opaque attribute tells Qt that paintEvent covers every pixel. Transparent mode turns it
    // off so the parent shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, !t);
    update();
}

void TVeltraCheckBox::paintEvent(QPaintEvent *)
{
    guarded("TVeltraCheckBox paint", [&] {
        QPainter p(this);
        const TColor color = ownColor(this);
        // Transparent mode skips only this fill; the box area is still cleared below.
        if (!m_transparent)
            gdi::fillRect(p, rect(), color);
        QRect b = CheckBoxRect(rect(), layoutDirection() == Qt::RightToLeft, m_alignment, false);
        drawCaption(p, this, b, text());

        const bool grayed = checkState() == Qt::PartiallyChecked;
        Pair pair = statePair(m_state);
        // A partially checked box uses a fixed light-gray fill and the button-shadow border,
        // whatever the hover or press state.
        if (grayed)
            pair = {RGB(192, 192, 192), clBtnShadow};
        gdi::fillRect(p, b, color);
        // The square is drawn 2 pixels inside the computed rectangle, so the 15x16 rectangle above
        // becomes 11x12.
        b.adjust(2, 2, -2, -2);
        gdi::rectangle(p, b.left(), b.top(), rectRight(b), rectBottom(b),
                       isEnabled() ? pair.border : m_state.DisabledColor, pair.inner);

        if (checkState() == Qt::Unchecked)
            return;
        // Hook pen order: the disabled color first, then the hook color while pressed, mid gray
        // for the partial state, and otherwise the hook color.
        TColor pen = m_hookColor;
        if (!isEnabled())
            pen = m_state.DisabledColor;
        else if (m_state.mousePressed || m_state.spacePressed)
            pen = m_hookColor;
        else if (grayed)
            pen = RGB(128, 128, 128);
        if (m_hookStyle == THookStyle::HS_Hook) {
            const int x = b.left(), y = rectBottom(b);
            // Three copies of the same two-segment tick, each one pixel higher than the last, give
            // a stroke 3 pixels thick. With x = 2 and y = 16 from the example, the first copy runs
            // through (4, 11), (6, 13) and (11, 8).
            for (int i = 0; i < 3; ++i)
                gdi::polyline(p, {{x + 2, y - 5 - i}, {x + 4, y - 3 - i}, {x + 9, y - 8 - i}}, pen);
        } else {
            // The block style fills a square 2 more pixels inside the border.
            b.adjust(2, 2, -2, -2);
            gdi::fillRect(p, b, m_hookColor);
        }
    });
}

TVeltraRadioButton::TVeltraRadioButton(QWidget *parent)
    : QRadioButton(parent)
{
    m_state.UnFocusBorderColor = 0x00800000; // the check box's is green
    connect(this, &QRadioButton::toggled, this, [this] {
        m_state.mouseIn = false;
        update();
    });
}

// Radio button events. Focus and left-button changes update m_state even while the control is
// disabled, and whether Enter moves the focus follows m_tabOnEnter at the moment the key is
// pressed.
QELV_VELTRA_CHECK_EVENTS(TVeltraRadioButton, QRadioButton, false, m_tabOnEnter)

void TVeltraRadioButton::SetCheckPointColor(TColor c)
{
    m_checkPointColor = c;
    update();
}

void TVeltraRadioButton::paintEvent(QPaintEvent *)
{
    guarded("TVeltraRadioButton paint", [&] {
        QPainter p(this);
        const TColor color = ownColor(this);
        // Unlike the check box, the radio button always fills its background.
        gdi::fillRect(p, rect(), color);
        QRect b = CheckBoxRect(rect(), layoutDirection() == Qt::RightToLeft, m_alignment, true);
        drawCaption(p, this, b, text());

        const Pair pair = statePair(m_state);
        gdi::fillRect(p, b, color);
        // The ring is inset 1 pixel. The checked dot sits 3 pixels further in and has a highlight
        // border, or the disabled color when the control is disabled.
        b.adjust(1, 1, -1, -1);
        gdi::ellipse(p, b.left(), b.top(), rectRight(b), rectBottom(b), pair.border, pair.inner);
        if (!isChecked())
            return;
        b.adjust(3, 3, -3, -3);
        gdi::ellipse(p, b.left(), b.top(), rectRight(b), rectBottom(b),
                     isEnabled() ? clHighlight : m_state.DisabledColor, m_checkPointColor);
    });
}

} // namespace qelv::veltra
