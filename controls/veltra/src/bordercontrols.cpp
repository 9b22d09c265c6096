/*
 * Gives a list box, a plain-text memo and a rich edit a one-pixel border coloured by state. Each
 * drops its native frame and keeps a one-pixel viewport margin instead. After the base class has
 * handled any event, afterEvent updates the shared hot flag and paints the border over what the
 * base painted. The rich edit also formats text: either every occurrence of a sensitive word or
 * one stored line-and-column range.
 */
#include "qelv/veltra/bordercontrols.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace qelv::veltra {

namespace {
// One pixel around the viewport for the border.
#define QELV_SET_UP_FRAME() \
    do { \
        setFrameShape(QFrame::NoFrame); \
        setViewportMargins(1, 1, 1, 1); \
    } while (false)
} // namespace

// Disabled takes precedence, then hover or focus. Otherwise a bsSingle border takes
// UnfocuseBorderColor, and any other style takes the parent's colour, so the border blends into
// the background.
TColor TStateBorder::colorFor(const QWidget *w) const
{
    if (!w->isEnabled())
        return DisableBorderColor;
    if (hot || w->hasFocus())
        return SelectBorderColor;
    if (BorderStyle == TBorderStyle::bsSingle)
        return UnfocuseBorderColor;
    return parentColor(w);
}

void TStateBorder::paint(QWidget *w) const
{
    QPainter p(w);
    gdi::frameRect(p, 0, 0, w->width(), w->height(), colorFor(w));
}

namespace {

// Hot flag and notifications common to the three members; true when the event was one of them.
template<class W>
void trackState(W *w, TStateBorder &border, QEvent *e)
{
    // Only enter and leave emit notifications. Leave clears the hot flag even while the widget is
    // focused; colorFor still shows the focus through hasFocus.
    switch (e->type()) {
    case QEvent::Enter:
        border.hot = true;
        w->update();
        emit w->OnMouseMoveIn(w);
        break;
    case QEvent::Leave:
        border.hot = false;
        w->update();
        emit w->OnMouseMoveOut(w);
        break;
    case QEvent::FocusIn:
        border.hot = true;
        w->update();
        break;
    case QEvent::FocusOut:
        border.hot = false;
        w->update();
        break;
    default: break;
    }
}

// After the base handling of any event: the hot flag, the notifications and the border.
template<class W>
void afterEvent(W *w, TStateBorder &border, QEvent *e, const char *where)
{
    guarded(where, [&] {
        trackState(w, border, e);
        if (e->type() == QEvent::Paint)
            border.paint(w);
    });
}

} // namespace

TVeltraListBox::TVeltraListBox(QWidget *parent)
    : QListWidget(parent)
{
    QELV_SET_UP_FRAME();
}

bool TVeltraListBox::event(QEvent *e)
{
    const bool r = QListWidget::event(e);
    afterEvent(this, m_border, e, "TVeltraListBox");
    return r;
}

TVeltraMemo::TVeltraMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    QELV_SET_UP_FRAME();
    connect(this, &QPlainTextEdit::textChanged, this, [this] { update(); });
}

bool TVeltraMemo::event(QEvent *e)
{
    const bool r = QPlainTextEdit::event(e);
    afterEvent(this, m_border, e, "TVeltraMemo");
    return r;
}

void TVeltraMemo::keyPressEvent(QKeyEvent *e)
{
    // When enterMovesOn reports the key as handled, the base class never sees it.
    if (!enterMovesOn(this, m_tabOnEnter, e))
        QPlainTextEdit::keyPressEvent(e);
}

TVeltraRIchEdit::TVeltraRIchEdit(QWidget *parent)
    : QTextEdit(parent)
{
    QELV_SET_UP_FRAME();
    setAcceptRichText(true);
}

bool TVeltraRIchEdit::event(QEvent *e)
{
    const bool r = QTextEdit::event(e);
    afterEvent(this, m_border, e, "TVeltraRIchEdit");
    return r;
}

void TVeltraRIchEdit::keyPressEvent(QKeyEvent *e)
{
    if (!enterMovesOn(this, m_tabOnEnter, e))
        QTextEdit::keyPressEvent(e);
}

void TVeltraRIchEdit::SetFontParley(const TParleyFont &font)
{
    m_fontParley = font;
    applyHighlight();
}

void TVeltraRIchEdit::SetSensitiveWord(const QString &word)
{
    m_sensitiveWord = word;
    applyHighlight();
}

// While a sensitive word is set, the range is neither used nor stored. Otherwise reversed columns
// are swapped in the caller's own range, which is passed by reference, before it is kept for
// applyHighlight.
void TVeltraRIchEdit::SetSelTextParley(TDetailParley &range)
{
    if (!m_sensitiveWord.trimmed().isEmpty()) {
        highlightWord();
        return;
    }
    if (range.EndCol < range.StartCol)
        std::swap(range.StartCol, range.EndCol);
    m_range = range;
    highlightRange(range);
}

void TVeltraRIchEdit::applyHighlight()
{
    if (!m_sensitiveWord.trimmed().isEmpty())
        highlightWord();
    else if (m_range)
        highlightRange(*m_range);
}

void TVeltraRIchEdit::applyFormat(int start, int length)
{
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setForeground(toQColor(m_fontParley.Color));
    const QFont &font = m_fontParley.Font;
    if (font.pointSizeF() > 0)
        f.setFontPointSize(font.pointSizeF());
    else if (font.pixelSize() > 0) // the same size in points on this screen
        f.setFontPointSize(font.pixelSize() * 72.0 / logicalDpiY());
    f.setFontWeight(font.bold() ? QFont::Bold : QFont::Normal);
    f.setFontItalic(font.italic());
    f.setFontUnderline(font.underline());
    f.setFontStrikeOut(font.strikeOut());
    c.mergeCharFormat(f);
    setTextCursor(c);
}

void TVeltraRIchEdit::highlightWord()
{
    const QString word = m_sensitiveWord;
    QTextCursor found(document());
    int from = 0;
    for (;;) {
        found = document()->find(word, from, QTextDocument::FindCaseSensitively);
        if (found.isNull())
            break;
        applyFormat(found.selectionStart(), int(word.size()));
        from = found.selectionEnd();
    }
}

void TVeltraRIchEdit::highlightRange(const TDetailParley &range)
{
    int start = 0, end = 0;
    if (range.Line == 0) {
        start = end = 0;
    } else {
        const QTextBlock block = document()->findBlockByNumber(int(range.Line) - 1);
        if (!block.isValid())
            return; // a line beyond the text
        start = block.position() + int(range.StartCol) - 1;
        end = block.position() + int(range.EndCol) - 1;
    }
    // characterCount includes the final paragraph separator. For the text abc it is 4, so last is
    // 3, a start of 3 or more is dropped, and end is clamped to 2.
    const int last = document()->characterCount() - 1;
    if (start < 0 || start >= last)
        return;
    end = std::min(end, last - 1);
    applyFormat(start, end - start + 1);
}

} // namespace qelv::veltra
