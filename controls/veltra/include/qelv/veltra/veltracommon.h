#pragma once

// What the members of the control family share: the alignment type, the guard that keeps
// exceptions out of Qt's event loop, and the Enter-to-Tab move.

#include "qelv/veltra/global.h"

#include <QString>

#include <exception>

class QKeyEvent;
class QWidget;

namespace qelv::veltra {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// Reports an exception caught at the edge of an event handler through the system's notifier.
VELTRA_EXPORT void reportHandlerFault(const char *where, const char *what) noexcept;

// Runs f; an exception is reported and goes no further.
template<class F>
void guarded(const char *where, F &&f) noexcept
{
    try {
        f();
    } catch (const std::exception &e) {
        reportHandlerFault(where, e.what());
    } catch (...) {
        reportHandlerFault(where, "unknown exception");
    }
}

// True for Return and Enter without modifiers.
VELTRA_EXPORT bool isEnterKey(const QKeyEvent *e);

// Moves the focus on as Tab would; the key that caused it goes no further.
VELTRA_EXPORT void tabToNext(QWidget *w);

// Enter-to-Tab: with tabOnEnter, an Enter key moves the focus on and is consumed (true).
VELTRA_EXPORT bool enterMovesOn(QWidget *w, bool tabOnEnter, QKeyEvent *e) noexcept;

// Accelerator letter of a caption ("确定(&O)" -> 'O', "&&" is a literal ampersand); 0 without.
VELTRA_EXPORT QChar acceleratorOf(const QString &caption);

// Caption without accelerator marks, as it is drawn.
VELTRA_EXPORT QString stripAccelerator(const QString &caption);

} // namespace qelv::veltra
