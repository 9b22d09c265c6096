/*
 * A date-time edit with its own painting: a two-pixel outer frame, a drawn drop-down button and an
 * optional check box on the left that puts the value out of use (grey, read-only). The inner line
 * edit is held in a fixed place by placeEditor, called on resize, format and check-box changes,
 * and from an event filter whenever the base class moves it. OnChange is emitted for edits through
 * dateTimeChanged and for reported values through DateTimeChange, which uses m_notifying to avoid
 * a second emission. Hover and focus both set m_hot, which picks between the focused and unfocused
 * colour sets when painting.
 */
#include "qelv/veltra/veltradtpicker.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace qelv::veltra {

// DF_Null shares the date-only format, and so does any value outside the switch through the final
// return.
QString DisplayFormatText(DateFormat f)
{
    switch (f) {
    case DateFormat::DF_Null:
    case DateFormat::DF_yyyyMMdd: return QStringLiteral("yyyy-MM-dd");
    case DateFormat::DF_yyyyMMddHHmmss: return QStringLiteral("yyyy-MM-dd HH:mm:ss");
    case DateFormat::DF_MMdd: return QStringLiteral("MM-dd");
    case DateFormat::DF_HHmm: return QStringLiteral("HH:mm");
    case DateFormat::DF_hhmmtt: return QStringLiteral("hh:mm tt");
    case DateFormat::DF_ddMMyyyyHHmm: return QStringLiteral("dd-MM-yyyy HH:mm");
    }
    return QStringLiteral("yyyy-MM-dd");
}

namespace {

// The picker's notation in Qt's: "tt" is the AM/PM marker (Qt's "hh" is then 12-hour).
QString qtFormat(DateFormat f)
{
    QString s = DisplayFormatText(f);
    // Example: DF_hhmmtt gives "hh:mm tt", which becomes "hh:mm AP".
    s.replace(QStringLiteral("tt"), QStringLiteral("AP"));
    return s;
}

constexpr int kFrame = 2;     // the outer frames; the client area starts inside them
constexpr int kCheckBox = 13; // the check box of check-box mode, 2 pixels inside the client area
constexpr TColor clBtnHighlight = 0xFF000014;
constexpr TColor cl3DDkShadow = 0xFF000015;

} // namespace

TVeltraDTPicker::TVeltraDTPicker(QWidget *parent)
    : QDateTimeEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(qtFormat(m_displayFormat));
    // The drop-down calendar names months and week days in Chinese, whatever the process's
    // locale; the field keeps its fixed formats.
    if (QCalendarWidget *calendar = calendarWidget())
        calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // The spin box puts its text field back wherever its style says on several changes (style
    // sheets, frame, buttons, calendar popup): every move of the field is corrected.
    lineEdit()->installEventFilter(this);
    // Skipped while DateTimeChange sets the value itself, since that method emits OnChange once on
    // its own.
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_notifying)
            guarded("TVeltraDTPicker change", [&] { emit OnChange(); });
    });
}

void TVeltraDTPicker::SetShowCheckbox(bool value)
{
    if (m_showCheckbox == value)
        return;
    m_showCheckbox = value;
    // Read-only only in check-box mode with the box cleared; the text stays shown but cannot be
    // edited.
    setReadOnly(m_showCheckbox && !m_checked);
    // Without the box the value is always in use.
    if (!m_showCheckbox)
        SetChecked(true);
    // The editor's left edge depends on whether the box is shown, so it is placed again.
    placeEditor();
    update();
}

void TVeltraDTPicker::SetChecked(bool value)
{
    if (m_checked == value)
        return;
    m_checked = value;
    setReadOnly(m_showCheckbox && !m_checked);
    QPalette pal = lineEdit()->palette();
    // Unchecked text is drawn in clGrayText; checking restores the widget's own text colour.
    pal.setColor(QPalette::Text, m_checked ? palette().color(QPalette::Text) : toQColor(clGrayText));
    lineEdit()->setPalette(pal);
    update();
}

QRect TVeltraDTPicker::checkBoxRect() const
{
    if (!m_showCheckbox)
        return {};
    // Centred vertically: with height 24 the box's top is at y 5 and its left at x 4, 13 pixels
    // square.
    return QRect(kFrame + 2, (height() - kCheckBox) / 2, kCheckBox, kCheckBox);
}

// The reported value is applied only when valid is true, the value itself is valid and the
// calendar popup is closed, so an open calendar keeps its value. OnChange is emitted on every
// call, even when nothing was set; m_notifying stops the dateTimeChanged handler from adding a
// second one.
void TVeltraDTPicker::DateTimeChange(bool valid, const QDateTime &reported)
{
    const QCalendarWidget *calendar = calendarPopup() ? calendarWidget() : nullptr;
    // The calendar's window is the popup; it counts as dropped while that window is visible.
    const bool dropped = calendar && calendar->window()->isVisible();
    m_notifying = true;
    if (valid && !dropped && reported.isValid())
        setDateTime(reported);
    m_notifying = false;
    guarded("TVeltraDTPicker change", [&] { emit OnChange(); });
}

// Shared by the eight colour setters below: stores and schedules a repaint with no equality check.
void TVeltraDTPicker::setColor(TColor &field, TColor c)
{
    field = c;
    update();
}

void TVeltraDTPicker::SetfocusedOutSideBorderColor(TColor c)
{
    setColor(m_focusedOutSide, c);
}
void TVeltraDTPicker::SetUnfocusedOutSideBorderColor(TColor c)
{
    setColor(m_unfocusedOutSide, c);
}
void TVeltraDTPicker::SetFocusedBorderColor(TColor c)
{
    setColor(m_focusedBorder, c);
}
void TVeltraDTPicker::SetUnfocusedBorderColor(TColor c)
{
    setColor(m_unfocusedBorder, c);
}
void TVeltraDTPicker::SetFousedBtnBackColor(TColor c)
{
    setColor(m_fousedBtnBack, c);
}
void TVeltraDTPicker::SetFousedArrColor(TColor c)
{
    setColor(m_fousedArr, c);
}
void TVeltraDTPicker::SetUnFousedBtnBackColor(TColor c)
{
    setColor(m_unFousedBtnBack, c);
}
void TVeltraDTPicker::SetUnFousedArrColor(TColor c)
{
    setColor(m_unFousedArr, c);
}

void TVeltraDTPicker::SetDisableColor(TColor c)
{
    if (c == m_disableColor)
        return;
    m_disableColor = c;
    // repaint draws at once, unlike update; a hidden picker just keeps the new colour for its next
    // paint.
    if (isVisible())
        repaint(); // shows at once
}

void TVeltraDTPicker::SetDisplayFormat(DateFormat f)
{
    m_displayFormat = f;
    // The value is read before the format changes and set again afterwards, so switching the
    // format keeps the same date and time.
    const QDateTime value = dateTime();
    setDisplayFormat(qtFormat(f));
    setDateTime(value);
    placeEditor();
}

void TVeltraDTPicker::placeEditor()
{
    // The text sits inside the frames and the client border, left of the drawn button.
    const int t = GetSystemMetrics(SysMetric::CXHTHUMB);
    const int l = kFrame + 2;
    const int left = m_showCheckbox ? l + kCheckBox + 3 : l;
    // Example: width 120, height 24, thumb 17, no box: l is 4 and the field is (4, 4, 95, 16);
    // with the box, left becomes 4 + 13 + 3 = 20. Sizes clamp at 0 for tiny widgets.
    const QRect place(left, l, std::max(0, width() - left - l - t), std::max(0, height() - 2 * l));
    // Set only when different, so the Move or Resize this causes comes back through eventFilter
    // with the geometry already right and does not recurse.
    if (lineEdit()->geometry() != place)
        lineEdit()->setGeometry(place);
}

bool TVeltraDTPicker::eventFilter(QObject *watched, QEvent *e)
{
    // The event is not consumed; the base class still handles it.
    if (watched == lineEdit() && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
        placeEditor();
    return QDateTimeEdit::eventFilter(watched, e);
}

void TVeltraDTPicker::paintCheckBox(QPainter &p) const
{
    const QRect box = checkBoxRect();
    // r and b are exclusive edges, one past the box.
    const int l = box.left(), t = box.top(), r = l + box.width(), b = t + box.height();
    // Sunken two-pixel border around a white square.
    gdi::fillRect(p, l, t, r, b, isEnabled() ? clWindow : clBtnFace);
    // Outer ring: shadow on top and left, highlight on bottom and right; the inner ring, one pixel
    // in, uses dark shadow and 3D light the same way.
    gdi::line(p, l, t, r - 1, t, clBtnShadow);
    gdi::line(p, l, t, l, b - 1, clBtnShadow);
    gdi::line(p, l, b - 1, r, b - 1, clBtnHighlight);
    gdi::line(p, r - 1, t, r - 1, b, clBtnHighlight);
    gdi::line(p, l + 1, t + 1, r - 2, t + 1, cl3DDkShadow);
    gdi::line(p, l + 1, t + 1, l + 1, b - 2, cl3DDkShadow);
    gdi::line(p, l + 1, b - 2, r - 1, b - 2, cl3DLight);
    gdi::line(p, r - 2, t + 1, r - 2, b - 1, cl3DLight);
    if (!m_checked)
        return;
    // The mark: seven columns three pixels high, down to the third and up to the seventh.
    const TColor ink = isEnabled() ? clBtnText : clGrayText;
    const int x0 = l + 3, y0 = t + 3;
    // Offset of each column's three-pixel run from y0: column 0 covers y0+2 to y0+4, column 4
    // starts at y0+2 and column 6 at y0.
    static constexpr int top[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int c = 0; c < 7; ++c)
        gdi::fillRect(p, x0 + c, y0 + top[c], x0 + c + 1, y0 + top[c] + 3, ink);
}

void TVeltraDTPicker::resizeEvent(QResizeEvent *e)
{
    QDateTimeEdit::resizeEvent(e);
    placeEditor();
}

void TVeltraDTPicker::paintEvent(QPaintEvent *e)
{
    // The base paint runs first and is then mostly covered; the line edit is a child widget and
    // paints itself on top.
    QDateTimeEdit::paintEvent(e);
    guarded("TVeltraDTPicker paint", [&] {
        QPainter p(this);
        const int w = width(), h = height();
        gdi::fillRect(p, kFrame, kFrame, w - kFrame, h - kFrame,
                      fromQColor(palette().color(QPalette::Base)));
        // The outer frames react to hover or focus; the client border, button and arrow below use
        // m_hot alone, which the focus handlers also set.
        const bool active = m_hot || hasFocus();
        const TColor outer = active ? m_focusedOutSide : m_unfocusedOutSide;
        const TColor inner = active ? m_focusedBorder : m_unfocusedBorder;
        gdi::frameRect(p, 0, 0, w, h, outer);
        // The third ring lies on the client rectangle and is drawn over again in the pen colour
        // below.
        gdi::frameRect(p, 1, 1, w - 1, h - 1, inner);
        gdi::frameRect(p, 2, 2, w - 2, h - 2, inner);

        // Client rectangle R inside the frames.
        const int rl = kFrame, rt = kFrame, rr = w - kFrame, rb = h - kFrame;
        const TColor pen = !isEnabled() ? m_disableColor
                           : m_hot      ? m_focusedBorder
                                        : m_unfocusedBorder;
        gdi::frameRect(p, rl, rt, rr, rb, pen);

        const int t = GetSystemMetrics(SysMetric::CXHTHUMB);
        // The button is CXHTHUMB wide at the right edge of the client rectangle, one pixel inside
        // its top and bottom.
        const int bl = rr - t, bt = rt + 1, br = rr - 1, bb = rb - 1;
        gdi::fillRect(p, bl, bt, br, bb, m_hot ? m_fousedBtnBack : m_unFousedBtnBack);
        const TColor arrow = m_hot ? m_fousedArr : m_unFousedArr;
        // The arrow is three shrinking rows starting at the vertical middle m, forming a downward
        // triangle.
        const int m = bt + (bb - bt) / 2, a = bl;
        gdi::line(p, a + 5, m, a + 10, m, arrow);
        gdi::line(p, a + 6, m + 1, a + 9, m + 1, arrow);
        gdi::line(p, a + 7, m + 2, a + 8, m + 2, arrow);
        if (m_showCheckbox)
            paintCheckBox(p);
    });
}

void TVeltraDTPicker::setHot(bool hot)
{
    m_hot = hot;
    update();
}

void TVeltraDTPicker::enterEvent(QEnterEvent *e)
{
    QDateTimeEdit::enterEvent(e);
    setHot(true);
    guarded("TVeltraDTPicker mouse", [&] { emit OnMouseMoveIn(this); });
}

void TVeltraDTPicker::leaveEvent(QEvent *e)
{
    QDateTimeEdit::leaveEvent(e);
    setHot(false);
    guarded("TVeltraDTPicker mouse", [&] { emit OnMouseMoveOut(this); });
}

void TVeltraDTPicker::focusInEvent(QFocusEvent *e)
{
    QDateTimeEdit::focusInEvent(e);
    setHot(true);
}

void TVeltraDTPicker::focusOutEvent(QFocusEvent *e)
{
    QDateTimeEdit::focusOutEvent(e);
    setHot(false);
}

void TVeltraDTPicker::mousePressEvent(QMouseEvent *e)
{
    // A left click on the box toggles it and is consumed here; the base class never sees it.
    if (e->button() == Qt::LeftButton && checkBoxRect().contains(e->position().toPoint())) {
        setHot(true);
        guarded("TVeltraDTPicker check box", [&] {
            SetChecked(!m_checked);
            // Unchecking reports the empty time, checking the value shown.
            DateTimeChange(m_checked, m_checked ? dateTime() : QDateTime());
        });
        e->accept();
        return;
    }
    QDateTimeEdit::mousePressEvent(e);
    // Any other left press marks the picker hot after the base class has handled it.
    if (e->button() == Qt::LeftButton)
        setHot(true);
}

void TVeltraDTPicker::mouseReleaseEvent(QMouseEvent *e)
{
    QDateTimeEdit::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton)
        setHot(true);
}

void TVeltraDTPicker::keyPressEvent(QKeyEvent *e)
{
    // Enter moves focus on only when m_tabOnEnter is set; every other key goes to the base class.
    if (!enterMovesOn(this, m_tabOnEnter, e))
        QDateTimeEdit::keyPressEvent(e);
}

} // namespace qelv::veltra
