#pragma once

// The one guard for the edges no exception may pass: event handlers, slots, timers, message
// receivers, module exports, and steps of a clean-up that must not stop the steps after them.
// An exception caught there is reported with where it happened, through the notifier: silent by
// default (tests read the last notice), logged by the running program, and shown to the operator
// too for an error notice.

#include "qelv/core/global.h"
#include "qelv/core/notifier.h"

#include <exception>

namespace qelv {

// Reports "where: what" as a notice of the given kind. Never throws. A fault raised on the same
// thread while one is being reported (a failing log, say) is dropped instead of reported again.
QELV_CORE_EXPORT void reportFault(const char *where, const char *what,
                                  NoticeKind kind = NoticeKind::Error) noexcept;

// Runs f; true when it ran to its end. An exception out of f is reported and goes no further.
// NoticeKind::Error suits a handler whose failure the operator should see; NoticeKind::Logged a
// step the operation goes on without.
template<class F>
bool guarded(const char *where, F &&f, NoticeKind kind = NoticeKind::Error) noexcept
{
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        reportFault(where, e.what(), kind);
    } catch (...) {
        reportFault(where, "unknown exception", kind);
    }
    return false;
}

} // namespace qelv
