#pragma once

// What the members of the control family share: the alignment type and the Enter-to-Tab move.
// Their event handlers keep exceptions out of Qt's event loop with the foundation's guard
// (qelv/core/guard.h), which reports a caught exception as an error notice.

#include "qelv/core/guard.h"
#include "qelv/veltra/global.h"

#include <QString>

class QKeyEvent;
class QWidget;

namespace qelv::veltra {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// The foundation's guard, under the name the control family's users know.
using qelv::guarded;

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
