/*
 * Holds one process-wide HostServices set of callbacks behind a mutex. Each accessor copies the
 * set under the lock and calls the callback after the lock is released. When a callback is empty
 * it falls back: the ParamStore path, an empty code, no configuration, or the given default.
 */
#include "qelv/tolvar/host.h"

#include "deps.h"

#include "qelv/core/datavo.h"
#include "qelv/tolvar/communiconfig.h"

#include <mutex>

namespace qelv::tolvar {

namespace {

std::mutex &hostMutex()
{
    static std::mutex m;
    return m;
}

HostServices &hostStore()
{
    static HostServices s;
    return s;
}

} // namespace

void setHostServices(HostServices services)
{
    std::lock_guard lock(hostMutex());
    // The whole set is replaced at once.
    hostStore() = std::move(services);
}

HostServices hostServices()
{
    std::lock_guard lock(hostMutex());
    // Returning a copy lets callbacks run without the lock, and a later setHostServices does not
    // change a set already taken.
    return hostStore();
}

std::string curSubAppPath()
{
    const HostServices h = hostServices();
    return h.curSubAppPath ? h.curSubAppPath() : dep::appPath();
}

std::string curSubAppCode()
{
    const HostServices h = hostServices();
    return h.curSubAppCode ? h.curSubAppCode() : std::string();
}

TCommuniConfig *comConfigOf(const std::string &code)
{
    const HostServices h = hostServices();
    TDataVO *bag = h.comConfigVO ? h.comConfigVO(code) : nullptr;
    // Null when there is no callback, no bag or an empty bag; otherwise the object under the bag's
    // first parameter name.
    if (!bag || bag->getCount() == 0)
        return nullptr;
    return bag->getObject<TCommuniConfig>(bag->GetParamName(0));
}

TCommuniConfig *comConfigOf(const std::string &code, const std::string &name)
{
    const HostServices h = hostServices();
    TDataVO *bag = h.comConfigVO ? h.comConfigVO(code) : nullptr;
    // No emptiness check here; the lookup by name is left to getObject.
    return bag ? bag->getObject<TCommuniConfig>(name) : nullptr;
}

std::string sysConfigParam(const std::string &section, const std::string &key,
                           const std::string &def)
{
    const HostServices h = hostServices();
    return h.sysConfigParam ? h.sysConfigParam(section, key, def) : def;
}

std::string userConfigParam(const std::string &section, const std::string &key,
                            const std::string &def)
{
    const HostServices h = hostServices();
    return h.userConfigParam ? h.userConfigParam(section, key, def) : def;
}

} // namespace qelv::tolvar
