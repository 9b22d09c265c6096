/*
 * Keyboard and caption helpers shared by the controls. They detect Enter and handle Enter-as-Tab
 * by moving focus along the window's focus chain. They also read and remove '&' accelerator
 * markers in captions, where "&&" stands for a literal ampersand.
 */
#include "qelv/veltra/veltracommon.h"

#include <QKeyEvent>
#include <QWidget>

namespace qelv::veltra {

bool isEnterKey(const QKeyEvent *e)
{
    // Keypad Enter carries KeypadModifier, so that bit is masked out; any other modifier, such as
    // Shift or Ctrl, means the key does not count.
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
           (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void tabToNext(QWidget *w)
{
    if (!w)
        return;
    // focusNextChild is protected; walk the focus chain of the window as Tab does.
    QWidget *next = w->nextInFocusChain();
    while (next && next != w) {
        // Skips w's own descendants so focus leaves a composite widget rather than landing in its
        // child; the loop ends after one full lap back to w.
        if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) &&
            next->window() == w->window() && !w->isAncestorOf(next)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
        next = next->nextInFocusChain();
    }
}

bool enterMovesOn(QWidget *w, bool tabOnEnter, QKeyEvent *e) noexcept
{
    if (!tabOnEnter || !isEnterKey(e))
        return false;
    // Accepted before focus moves, so the key is not passed on to the parent as well.
    e->accept();
    guarded("Enter-to-Tab", [&] { tabToNext(w); });
    return true;
}

QChar acceleratorOf(const QString &caption)
{
    // Example: "&&File &Save" gives 'S' because the "&&" pair is stepped over as a literal. A lone
    // '&' at the end gives a null QChar.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] == u'&') {
            ++i;
            continue;
        }
        return caption[i + 1].toUpper();
    }
    return QChar();
}

QString stripAccelerator(const QString &caption)
{
    QString out;
    out.reserve(caption.size());
    // Example: "a&&b&c" becomes "a&bc"; a single '&' is dropped and a doubled one keeps one
    // ampersand.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&')
                ++i;
            else
                continue;
        }
        out.append(caption[i]);
    }
    return out;
}

} // namespace qelv::veltra
