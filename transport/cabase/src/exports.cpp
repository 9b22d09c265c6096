/*
 * C-style entry points driving one process-wide provider held in g_provider: initCa builds it
 * through a factory, the packet calls forward to it and finalCa destroys it. Each call holds
 * g_mutex throughout, so calls from several threads run one at a time, and each runs inside
 * guarded, so an exception is logged and reported as false instead of leaving the export.
 */
#include "qelv/cabase/exports.h"

#include "qelv/cabase/files.h"
#include <qelv/core/notifier.h>

#include <exception>
#include <mutex>
#include <string>

namespace qelv::cabase {

namespace {

// The plug-in's one provider (each plug-in links its own copy of this unit).
std::mutex g_mutex;
std::unique_ptr<TBaseCa> g_provider;

// Null C strings become empty, which readyFor then refuses.
std::string text(const char *s)
{
    return s ? std::string(s) : std::string();
}

// Swallows the notifier's own exceptions, since it is called from noexcept code.
void logFailure(const char *where, const char *what)
{
    try {
        notify(NoticeKind::Logged, std::string(where) + ": " + what);
    } catch (...) {
    }
}

template<class Fn>
bool guarded(const char *where, Fn fn) noexcept
{
    try {
        return fn();
    } catch (const std::exception &e) {
        logFailure(where, e.what());
    } catch (...) {
        logFailure(where, "unexpected failure");
    }
    return false;
}

} // namespace

// The old provider is destroyed before the factory runs. An unavailable provider is still kept in
// g_provider after its message is shown.
bool initCa(ProviderFactory factory, std::uint8_t mode, std::uint8_t clearOnUserChange) noexcept
{
    return guarded("InitCa", [&] {
        std::lock_guard lock(g_mutex);
        g_provider.reset();
        g_provider = factory(mode, clearOnUserChange);
        if (g_provider->Available())
            return true;
        showInfo(g_provider->InstallMessage());
        return false;
    });
}

bool caPacketEncrypt(const char *userId, const char *source, const char *destination) noexcept
{
    return guarded("CaPacketEncrypt", [&] {
        std::lock_guard lock(g_mutex);
        return g_provider &&
               g_provider->PacketEncrypt(text(userId), text(source), text(destination));
    });
}

bool caUnPacketDecrypt(const char *userId, const char *source, const char *destination) noexcept
{
    return guarded("CaUnPacketDecrypt", [&] {
        std::lock_guard lock(g_mutex);
        return g_provider &&
               g_provider->PacketDecrypt(text(userId), text(source), text(destination));
    });
}

// Always true; destroying the provider runs its destructor, which for the test fake calls Close.
bool finalCa() noexcept
{
    guarded("FinalCa", [] {
        std::lock_guard lock(g_mutex);
        g_provider.reset();
        return true;
    });
    return true;
}

} // namespace qelv::cabase
