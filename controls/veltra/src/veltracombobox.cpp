/*
 * Draws a combo box with its own frame, drop button and arrow, and keeps a hot flag set by hover,
 * focus and press that selects the border and button colors. The control can widen its drop-down
 * list to fit the item with the most characters. In hint mode it instead pops up a label for
 * highlighted rows that are too wide for the control. showPopup and hidePopup keep m_dropped in
 * step with the list, and that flag gates the hint and sets the separator color. The hint label is
 * created lazily, has no parent, and is deleted in the destructor.
 */
#include "qelv/veltra/veltracombobox.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace qelv::veltra {

namespace {
// Fixed text color of the hint label.
constexpr TColor kHintTextColor = 0x00FF00FF;
}

// A change of text re-measures the drop-down width, and highlighting a row may show the hint; both
// calls run through guarded.
TVeltraComboBox::TVeltraComboBox(QWidget *parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentTextChanged, this,
            [this] { guarded("TVeltraComboBox change", [&] { refit(); }); });
    connect(this, &QComboBox::highlighted, this,
            [this](int index) { guarded("TVeltraComboBox hint", [&] { showHintFor(index); }); });
    refit();
}

// The hint label was created without a parent, so it has to be deleted here.
TVeltraComboBox::~TVeltraComboBox()
{
    hideHint();
    delete m_hint;
}

void TVeltraComboBox::SetSelectBorderColor(TColor c)
{
    m_selectBorderColor = c;
    update();
}

void TVeltraComboBox::SetSelectButtonColor(TColor c)
{
    m_selectButtonColor = c;
    update();
}

void TVeltraComboBox::SetUnSelectBorderColor(TColor c)
{
    m_unSelectBorderColor = c;
    update();
}

void TVeltraComboBox::setUnSelectButtonColor(TColor c)
{
    m_unSelectButtonColor = c;
    update();
}

void TVeltraComboBox::SetDisableColor(TColor c)
{
    m_disableColor = c;
    update();
}

void TVeltraComboBox::SetOutBackGroudColor(TColor c)
{
    m_outBackGroudColor = c;
    update();
}

// With related items turned on and a companion at the same index, item "A" with headers "Name" and
// "Code" and companion "B" gives "Name[A]    Code[B]". In every other case the result is the item
// text alone.
QString TVeltraComboBox::HintText(int index) const
{
    const QString item = itemText(index);
    if (!m_showRelateItems)
        return item;
    if (index < 0 || index >= m_relateItems.size())
        return item; // no companion entry: the item alone
    return m_itemsHeaderWord + u'[' + item + u']' + QStringLiteral("    ") +
           m_relateItemsHeaderWord + u'[' + m_relateItems.at(index) + u']';
}

// Returns the label only while it is shown; a hidden or never-created label gives nullptr.
QLabel *TVeltraComboBox::HintWindow() const
{
    return m_hint && m_hint->isVisible() ? m_hint.data() : nullptr;
}

// The flag is stored even when measuring is skipped, and the list keeps whatever minimum width it
// was last given.
void TVeltraComboBox::SetAutoCalDropArrayWidth(bool v)
{
    m_autoCalDropArrayWidth = v;
    if (!v || m_activeHintWhenHidden)
        return;
    // The first of the items with the most characters, measured in the control's font.
    int best = -1;
    // Compares character counts rather than pixel widths, and a tie keeps the earlier item.
    for (int i = 0; i < count(); ++i)
        if (best < 0 || itemText(i).size() > itemText(best).size())
            best = i;
    const int w = best < 0 ? 0 : QFontMetrics(font()).horizontalAdvance(itemText(best));
    // Leaves room for the vertical scroll bar plus 5 pixels. A 120-pixel item with a 16-pixel
    // metric gives 141, and an empty list gives 5 plus the metric.
    m_dropDownWidth = w + 5 + GetSystemMetrics(SysMetric::CXHSCROLL);
    view()->setMinimumWidth(m_dropDownWidth);
}

void TVeltraComboBox::refit()
{
    // While hint mode is on this passes false, which also clears the stored auto-width flag, so
    // later calls to refit leave the width alone.
    SetAutoCalDropArrayWidth(m_autoCalDropArrayWidth && !m_activeHintWhenHidden);
}

void TVeltraComboBox::setHot(bool hot)
{
    m_hot = hot;
    update();
}

void TVeltraComboBox::hideHint()
{
    if (m_hint)
        m_hint->hide();
}

void TVeltraComboBox::showHintFor(int index)
{
    hideHint();
    // A hint appears only in hint mode, with the list open, for a real row with non-empty text,
    // and only when that text is wider than the control minus the thumb metric. For example, a
    // 200-pixel item in a box 150 pixels wide with a 16-pixel metric (134 pixels visible) gets a
    // hint.
    if (!m_activeHintWhenHidden || !m_dropped || index < 0 || itemText(index).isEmpty())
        return;
    const QFontMetrics fm(view()->font());
    const int w = fm.horizontalAdvance(itemText(index));
    const int visible = width() - GetSystemMetrics(SysMetric::CXHTHUMB);
    if (w <= visible)
        return;
    if (!m_hint) {
        // Created once as a parentless tool-tip window and reused after that.
        m_hint = new QLabel(nullptr, Qt::ToolTip);
        m_hint->setAutoFillBackground(true);
    }
    QPalette pal = m_hint->palette();
    pal.setColor(QPalette::Window, toQColor(m_hintBackGroundColor));
    pal.setColor(QPalette::WindowText, toQColor(kHintTextColor));
    m_hint->setPalette(pal);
    m_hint->setFont(view()->font());
    const QString text = HintText(index);
    m_hint->setText(text);
    const QPoint at = QCursor::pos();
    // Placed at the cursor and sized to the full hint text, which may include the companion entry,
    // plus 20 pixels; one line tall plus 2 pixels.
    m_hint->setGeometry(at.x(), at.y(), QFontMetrics(view()->font()).horizontalAdvance(text) + 20,
                        fm.height() + 2);
    m_hint->show();
}

void TVeltraComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Clearing m_dropped stops showHintFor and returns the separator to the unselected color.
    m_dropped = false;
    hideHint();
    update();
}

void TVeltraComboBox::paintEvent(QPaintEvent *)
{
    guarded("TVeltraComboBox paint", [&] {
        QPainter p(this);
        const int w = width(), h = height();
        const TColor back = fromQColor(palette().color(QPalette::Base));
        // The Base color filled here is also used later to clear the strip beside the button.
        gdi::fillRect(p, 0, 0, w, h, back);

        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int t = GetSystemMetrics(SysMetric::CXHTHUMB);
        // The text of the current item (an editable box's line edit paints its own).
        if (!isEditable()) {
            p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                     QPalette::Text));
            // The text stays clear of the button: it is t + 12 pixels narrower than the control
            // and, in a right-to-left layout, starts past the button.
            const QRect textRect = rtl ? QRect(t + 8, 2, w - t - 12, h - 4)
                                       : QRect(4, 2, w - t - 12, h - 4);
            p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                       currentText());
        }

        gdi::frameRect(p, 0, 0, w, h, m_outBackGroudColor);
        TColor border = m_unSelectBorderColor, button = m_unSelectButtonColor;
        // Disabled takes precedence over hot for both the border and the button colors.
        if (!isEnabled()) {
            border = button = m_disableColor;
        } else if (m_hot) {
            border = m_selectBorderColor;
            button = m_selectButtonColor;
        }
        int l = 1, tp = 1, rt = w - 1, b = h - 1;
        gdi::frameRect(p, l, tp, rt, b, clWhite);
        // The colored frame reaches one pixel lower than the white one.
        b += 1;
        gdi::frameRect(p, l, tp, rt, b, border);

        l += 1, tp += 1, rt -= 1, b -= 1;
        // The button width comes from the thumb metric and grows by one pixel (two in
        // right-to-left) while the box is hot or focused. For w = 100 and t = 16 laid out left to
        // right, the inner right edge is 98 and the button starts at 81, or at 80 when hot.
        if (rtl) {
            rt = l + t + 1;
            if (m_hot || hasFocus())
                rt += 2;
        } else {
            l = rt - t - 1;
            if (m_hot || hasFocus())
                l -= 1;
        }
        gdi::fillRect(p, l, tp, rt, b, button);
        // A 5-pixel strip at the text-side edge of the button is repainted with the background,
        // and the separator is drawn at the strip's other edge (86 in the example). The separator
        // takes the selected color while the list is open.
        if (rtl)
            l = rt - 5;
        else
            rt = l + 5;
        gdi::fillRect(p, l, tp, rt, b, back);
        const TColor sep = m_dropped ? m_selectBorderColor : m_unSelectBorderColor;
        const int sx = rtl ? l : rt;
        gdi::line(p, sx, tp, sx, b, sep);

        // A down arrow of three rows, each one pixel shorter at both ends than the row above, at a
        // fixed y of 10 to 12 whatever the height.
        const int x = rtl ? 5 : w - 10;
        const int y = 10;
        gdi::line(p, x, y, x + 5, y, clBlack);
        gdi::line(p, x + 1, y + 1, x + 4, y + 1, clBlack);
        gdi::line(p, x + 2, y + 2, x + 3, y + 2, clBlack);
    });
}

void TVeltraComboBox::enterEvent(QEnterEvent *e)
{
    QComboBox::enterEvent(e);
    setHot(true);
    guarded("TVeltraComboBox mouse", [&] { emit OnMouseMoveIn(this); });
}

void TVeltraComboBox::leaveEvent(QEvent *e)
{
    QComboBox::leaveEvent(e);
    // A focused box stays hot when the mouse leaves, and the move-out signal is not emitted.
    if (!hasFocus()) {
        setHot(false);
        guarded("TVeltraComboBox mouse", [&] { emit OnMouseMoveOut(this); });
    }
}

// Gaining focus makes the box hot and re-measures the drop-down width.
void TVeltraComboBox::focusInEvent(QFocusEvent *e)
{
    QComboBox::focusInEvent(e);
    guarded("TVeltraComboBox focus", [&] {
        setHot(true);
        refit();
    });
}

void TVeltraComboBox::focusOutEvent(QFocusEvent *e)
{
    QComboBox::focusOutEvent(e);
    guarded("TVeltraComboBox focus", [&] {
        // Leaving the control: not hot, no hint.
        hideHint();
        setHot(false);
    });
}

void TVeltraComboBox::mousePressEvent(QMouseEvent *e)
{
    QComboBox::mousePressEvent(e);
    if (e->button() == Qt::LeftButton)
        setHot(true);
}

// m_dropped gates showHintFor and sets the separator color; hidePopup clears it.
void TVeltraComboBox::showPopup()
{
    m_dropped = true;
    QComboBox::showPopup();
    update();
}

void TVeltraComboBox::mouseReleaseEvent(QMouseEvent *e)
{
    QComboBox::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton)
        setHot(true);
}

// enterMovesOn is told to move on only when m_tabOnEnter is set and the list is hidden. When it
// reports the key as handled, QComboBox never sees the key.
void TVeltraComboBox::keyPressEvent(QKeyEvent *e)
{
    // While the list is dropped down, Enter picks the item.
    if (!enterMovesOn(this, m_tabOnEnter && !view()->isVisible(), e))
        QComboBox::keyPressEvent(e);
}

} // namespace qelv::veltra
