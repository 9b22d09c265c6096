/*
 * Forwards error and info entries to keystone, turning null arguments into empty text and any
 * exception into false.
 */
#include "qelv/trailbook/trailbook.h"

#include "qelv/keystone/log.h"

namespace qelv::trailbook {

namespace {

// The catch-all is what lets this be noexcept.
template<class F>
bool written(F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return false;
    }
}

} // namespace

bool Error(const char *Kind, const char *Text)
{
    return written([&] { return keystone::Error(Kind ? Kind : "", Text ? Text : ""); });
}

bool Info(const char *Kind, const char *Text)
{
    return written([&] { return keystone::Info(Kind ? Kind : "", Text ? Text : ""); });
}

} // namespace qelv::trailbook
