#include "qelv/core/guard.h"

#include <string>

namespace qelv {

void reportFault(const char *where, const char *what, NoticeKind kind) noexcept
{
    thread_local bool reporting = false;
    if (reporting)
        return;
    reporting = true;
    try {
        notify(kind, std::string(where ? where : "") + ": " + (what ? what : ""));
    } catch (...) {
        // The report itself failed (a handler that threw): there is nothing left to tell.
    }
    reporting = false;
}

} // namespace qelv
