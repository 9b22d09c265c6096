/*
 * Holds one process-wide notice handler and the latest notice text under one mutex. notify stores
 * the text, copies the handler and calls it after unlocking, so a handler can call back in without
 * deadlocking.
 */
#include "qelv/core/notifier.h"

#include <mutex>

namespace qelv {
namespace {

std::mutex &lock()
{
    static std::mutex m;
    return m;
}

NoticeHandler &handler()
{
    static NoticeHandler h;
    return h;
}

std::string &last()
{
    static std::string s;
    return s;
}

} // namespace

NoticeHandler setNoticeHandler(NoticeHandler h)
{
    std::lock_guard g(lock());
    NoticeHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

void notify(NoticeKind kind, const std::string &text)
{
    NoticeHandler h;
    {
        std::lock_guard g(lock());
        last() = text;
        h = handler();
    }
    if (h)
        h(kind, text);
}

std::string lastNotice()
{
    std::lock_guard g(lock());
    return last();
}

} // namespace qelv
