// Loads the server database modules from the folder this library was loaded from. A module,
// once loaded, stays loaded: its connections may live until the program ends.

#include "backend.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace qelv::conduit {
namespace {

struct Module
{
    const char *file;
    const char *entry;
    const char *kind;
    void *address = nullptr;
};

Module mariaDbModule{"libConduitMariaDb.so", "qelvConduitOpenMariaDb", "MariaDB"};
Module odbcModule{"libConduitOdbc.so", "qelvConduitOpenOdbc", "ODBC"};

std::string ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&openMariaDb), &info) == 0 || !info.dli_fname)
        return {};
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The module's entry point; throws DbError when the module or its entry cannot be loaded.
void *entryOf(Module &m)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (m.address)
        return m.address;
    const std::string path = ownFolder() + m.file;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw DbError(-1, std::string("cannot load the ") + m.kind + " database module: " + dlerror());
    void *address = dlsym(handle, m.entry);
    if (!address) {
        const std::string why = dlerror();
        dlclose(handle);
        throw DbError(-1, std::string("the ") + m.kind + " database module has no entry point: " + why);
    }
    m.address = address;
    return address;
}

} // namespace

std::unique_ptr<ConnectionBackend> openMariaDb(const ConnectParams &params)
{
    auto *open = reinterpret_cast<decltype(&qelvConduitOpenMariaDb)>(entryOf(mariaDbModule));
    return std::unique_ptr<ConnectionBackend>(open(params));
}

std::unique_ptr<ConnectionBackend> openOdbc(const ConnectParams &params, int dialect)
{
    auto *open = reinterpret_cast<decltype(&qelvConduitOpenOdbc)>(entryOf(odbcModule));
    return std::unique_ptr<ConnectionBackend>(open(params, dialect));
}

} // namespace qelv::conduit
