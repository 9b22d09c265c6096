// Loads the server database modules from the folder this library was loaded from. A module,
// once loaded, stays loaded: its connections may live until the program ends.

#include "backend.h"

#include "qelv/platform/moduleloader.h"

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

// The module's entry point; throws DbError when the module or its entry cannot be loaded.
void *entryOf(Module &m)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (m.address)
        return m.address;
    const std::string path = platform::libraryFolder(reinterpret_cast<const void *>(&openMariaDb)) +
                             m.file;
    std::string error;
    platform::ModuleHandle handle = platform::loadModule(path, &error);
    if (!handle)
        throw DbError(-1, std::string("cannot load the ") + m.kind + " database module: " + error);
    void *address = platform::findExport(handle, m.entry);
    if (!address) {
        platform::unloadModule(handle);
        throw DbError(-1, std::string("the ") + m.kind + " database module has no entry point " +
                              m.entry);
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
