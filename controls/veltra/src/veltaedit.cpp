/*
 * Implements a frameless line edit that paints its own one-pixel border and can serve as a number
 * field. In the text style it acts as a plain edit. In the percent, number and currency styles it
 * keeps a double in m_value and shows it with the decimal length plus a trailing % or leading
 * currency sign. It also filters typed keys to digits and one point, and re-reads the value on
 * every text change. Focus in shows the bare number for editing, focus out puts the sign back, and
 * hover and focus pick the border colour.
 */
#include "qelv/veltra/veltaedit.h"

#include "qelv/core/numfmt.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>

namespace qelv::veltra {

namespace {
const QString kCurrencySign = QStringLiteral("￥");
const QString kPercentSign = QStringLiteral("%");
} // namespace

TVeltaEdit::TVeltaEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setTextMargins(2, 1, 2, 1);
    resize(120, height());
    // textChanged also fires for setText, so rebuilt text passes through textChangedHandler as
    // well.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &t) {
        guarded("TVeltaEdit change", [&] { textChangedHandler(t); });
    });
}

QString TVeltaEdit::formatted(double v) const
{
    return QString::fromStdString(qelv::num::toFixed(v, m_decimalLength));
}

QString TVeltaEdit::signedText(double v) const
{
    switch (m_inputStyle) {
    case TInputStyle::ISText: return QString();
    case TInputStyle::ISPercent: return formatted(v) + kPercentSign;
    case TInputStyle::ISNumber: return formatted(v);
    case TInputStyle::IsCurrency: return kCurrencySign + formatted(v);
    }
    return QString();
}

bool TVeltaEdit::convert(const QString &text, double &out)
{
    return qelv::num::tryParseDouble(text.toStdString(), out);
}

void TVeltaEdit::rebuildText()
{
    setText(signedText(m_value));
}

void TVeltaEdit::SetBorderColor(TColor c)
{
    m_borderColor = c;
    update();
}

void TVeltaEdit::SetUnfocusedColor(TColor c)
{
    m_unfocusedColor = c;
    update();
}

void TVeltaEdit::SetDisableColor(TColor c)
{
    m_disableColor = c;
    update();
}

void TVeltaEdit::SetInputStyle(TInputStyle s)
{
    if (s == m_inputStyle)
        return;
    m_inputStyle = s;
    rebuildText();
}

void TVeltaEdit::SetValue(double v)
{
    // When numeric() is false the value is neither stored nor shown.
    if (!numeric())
        return;
    m_value = v;
    rebuildText();
}

void TVeltaEdit::SetDecimalLength(int n)
{
    if (n == m_decimalLength)
        return;
    m_decimalLength = n;
    // Going through SetValue reformats the shown text with the new number of decimals.
    SetValue(m_value);
}

void TVeltaEdit::SetAlignment(TAlignment a)
{
    if (a == m_alignment)
        return;
    m_alignment = a;
    // Qt mirrors left and right by itself when the control reads right to left.
    setAlignment(a == TAlignment::taLeftJustify    ? Qt::AlignLeft
                 : a == TAlignment::taRightJustify ? Qt::AlignRight
                                                   : Qt::AlignHCenter);
}

void TVeltaEdit::SetSideLines(TSideLines s)
{
    m_sideLines = s & kAllSideLines;
    update();
}

void TVeltaEdit::textChangedHandler(const QString &changed)
{
    if (!numeric())
        return;
    // At most 254 characters are read, empty text counts as 0, and the current style's sign is
    // stripped, e.g. currency text of the currency sign followed by 12.5 parses as 12.5.
    QString t = changed.left(254);
    if (t.isEmpty())
        t = QStringLiteral("0");
    if (m_inputStyle == TInputStyle::ISPercent && t.endsWith(kPercentSign))
        t.chop(1);
    if (m_inputStyle == TInputStyle::IsCurrency && t.startsWith(kCurrencySign))
        t.remove(0, kCurrencySign.size());
    // Text that is no number (a lone ".", pasted words) leaves the value as it was.
    double v = 0;
    if (convert(t, v))
        m_value = v;
}

void TVeltaEdit::keyPressEvent(QKeyEvent *e)
{
    bool handled = false;
    guarded("TVeltaEdit key", [&] {
        if (enterMovesOn(this, m_tabOnEnter, e)) {
            handled = true;
            return;
        }
        // Keys with Ctrl, Alt or Meta, and keys carrying no text such as arrows, go to the base
        // handler untouched.
        if (!numeric() || e->text().isEmpty() ||
            (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return; // shortcuts such as paste are no characters
        const QChar ch = e->text().at(0);
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return; // editing and clipboard keys
        const bool digit = ch >= u'0' && ch <= u'9';
        // A point is allowed only while the text has none, so typing . into 1.5 is swallowed.
        const bool point = ch == u'.' && !text().contains(u'.');
        if (!digit && !point) {
            e->accept();
            handled = true;
        }
    });
    // A key taken by enterMovesOn, or a rejected character, never reaches the base class.
    if (!handled)
        QLineEdit::keyPressEvent(e);
}

void TVeltaEdit::focusInEvent(QFocusEvent *e)
{
    guarded("TVeltaEdit focus", [&] {
        // The bare number is shown while editing, without percent or currency sign.
        if (numeric())
            setText(formatted(m_value));
        m_hot = true;
    });
    QLineEdit::focusInEvent(e);
    update();
}

void TVeltaEdit::focusOutEvent(QFocusEvent *e)
{
    guarded("TVeltaEdit focus", [&] {
        if (numeric()) {
            if (text().isEmpty())
                setText(QStringLiteral("0"));
            double v = 0;
            if (convert(text(), v))
                m_value = v;
            QString t = text();
            if (m_inputStyle == TInputStyle::ISPercent || m_inputStyle == TInputStyle::IsCurrency) {
                // For percent and currency the text is rebuilt from m_value; it is then parsed
                // again and shown with the sign, and a failing parse leaves again at m_value.
                t = QString::fromStdString(qelv::num::floatToStr(m_value));
            }
            double again = m_value;
            convert(t, again);
            setText(signedText(again));
        }
        m_hot = false;
        m_selectOnce = false;
    });
    QLineEdit::focusOutEvent(e);
    update();
}

void TVeltaEdit::mouseReleaseEvent(QMouseEvent *e)
{
    QLineEdit::mouseReleaseEvent(e);
    guarded("TVeltaEdit mouse", [&] {
        // Only the first left release after gaining focus selects all; m_selectOnce is cleared on
        // focus out.
        if (e->button() == Qt::LeftButton && !m_selectOnce) {
            selectAll();
            m_selectOnce = true;
        }
    });
}

void TVeltaEdit::enterEvent(QEnterEvent *e)
{
    m_hot = true;
    QLineEdit::enterEvent(e);
    update();
    guarded("TVeltaEdit mouse", [&] { emit OnMouseMoveIn(this); });
}

void TVeltaEdit::leaveEvent(QEvent *e)
{
    // The border stays hot while the edit has focus, even after the pointer leaves.
    if (!hasFocus())
        m_hot = false;
    QLineEdit::leaveEvent(e);
    update();
    guarded("TVeltaEdit mouse", [&] { emit OnMouseMoveOut(this); });
}

void TVeltaEdit::contextMenuEvent(QContextMenuEvent *e)
{
    if (numeric()) {
        e->accept();
        return;
    }
    QLineEdit::contextMenuEvent(e);
}

void TVeltaEdit::paintEvent(QPaintEvent *e)
{
    QLineEdit::paintEvent(e);
    guarded("TVeltaEdit paint", [&] {
        QPainter p(this);
        // Disabled beats hot, and hot (hover or focus) beats unfocused.
        const TColor pen = !isEnabled() ? m_disableColor : m_hot ? m_borderColor : m_unfocusedColor;
        const int w = width(), h = height();
        gdi::frameRect(p, 0, 0, w, h, pen);
        const TColor back = fromQColor(palette().color(QPalette::Base));
        // Each side not set in m_sideLines is repainted in the base colour, hiding that part of
        // the frame. Because line leaves out its end point, the side lines stop short of the
        // corners that the top and bottom lines cover.
        if (!(m_sideLines & SL_LEFT))
            gdi::line(p, 0, 1, 0, h - 1, back);
        if (!(m_sideLines & SL_RIGHT))
            gdi::line(p, w - 1, 1, w - 1, h - 1, back);
        if (!(m_sideLines & SL_TOP))
            gdi::line(p, 0, 0, w, 0, back);
        if (!(m_sideLines & SL_BUTTOM))
            gdi::line(p, 0, h - 1, w, h - 1, back);
    });
}

} // namespace qelv::veltra
