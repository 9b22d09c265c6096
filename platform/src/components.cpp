/*
 * Keeps a per-user text registry of ProgID=library lines and builds late-bound objects from it.
 * Registering loads a library and calls its register export with the library's absolute path; the
 * export rewrites the registry under an exclusive flock. createObject reads the registry and finds
 * the ProgID without ASCII case. It then loads that library, calls QelvCreateObject and wraps the
 * object with a shared module handle in a Component. DispatchObject resolves calls through
 * upper-cased names, with dispatch ids mapped onto the same names.
 */
#include "qelv/platform/components.h"

#include <qelv/core/gbk.h>
#include <qelv/core/paths.h>
#include <qelv/core/safefile.h>
#include <qelv/core/userfolders.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::platform {

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>; // ProgID, library

// Truncates to size-1 bytes and always ends with a NUL. For example, "abcdef" into a 4-byte buffer
// gives "abc". A null buffer or a size of zero or less writes nothing.
void copyError(const std::string &text, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Serialises read-modify-write of the registry file between processes.
class RegistryLock
{
public:
    // Creates file+".lock" with mode 0600 if needed and blocks until it holds the exclusive lock.
    // When the open fails, ok() reports false and nothing is locked.
    explicit RegistryLock(const std::string &file)
    {
        m_fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~RegistryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// False with the reason when there is no registry file name (no home folder) or the file is
// refused: it names the libraries the program loads, so one that another user owns or may write
// to (or whose folder is such) is not used.
bool usable(const std::string &file, std::string &why)
{
    if (file.empty()) {
        why = "no component registry: the user has no home folder";
        return false;
    }
    if (!user::fileIsPrivate(file, &why)) {
        why = "the component registry is not used: " + why;
        return false;
    }
    return true;
}

// The entries of a usable registry.
bool readEntries(const std::string &file, Entries &entries, std::string &why)
{
    // Cleared first so that a refused registry leaves the caller with no entries.
    entries.clear();
    if (!usable(file, why))
        return false;
    // A registry file that does not exist yet fails to open, so the loop reads nothing and the
    // result is true with an empty list.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of CRLF line endings so it does not end up in the library
        // path.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        // The line is split at the first '=', so a library path may itself contain '='. Lines
        // without '=' are skipped.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Only the ProgID is trimmed. " A.B =/x/libA.so" gives ("A.B", "/x/libA.so").
        entries.emplace_back(text::trim(line.substr(0, eq)), line.substr(eq + 1));
    }
    return true;
}

// Replaces the registry crash-safely; called with the lock held, so a file beside of the fixed
// name an earlier writer used is one a killed process left.
bool writeEntries(const std::string &file, const Entries &entries, std::string &error)
{
    ::unlink((file + ".tmp").c_str());
    // The header line begins with '#', so readEntries skips it.
    std::string textOut = "# ProgID=library\n";
    for (const auto &[progId, library] : entries)
        textOut += progId + "=" + library + "\n";
    std::string why;
    if (!safefile::replace(file, textOut, 0600, &why)) {
        error = "cannot write the component registry " + file + ": " + why;
        return false;
    }
    return true;
}

// Linear scan without ASCII case. When a ProgID appears twice, the earlier line wins.
Entries::iterator findEntry(Entries &entries, std::string_view progId)
{
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (text::sameTextAscii(it->first, progId))
            return it;
    return entries.end();
}

std::string absolutePath(const char *p)
{
    // realpath fails for a file that cannot be resolved, and the path then goes back unchanged.
    // Otherwise the recorded library does not depend on the registering process's working folder.
    char *resolved = ::realpath(p, nullptr);
    if (!resolved)
        return p;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

std::shared_ptr<void> openModule(const std::string &file, std::string *error)
{
    std::string why;
    ModuleHandle handle = loadModule(file, &why);
    if (!handle) {
        if (error)
            *error = "cannot load module " + file + ": " + why;
        return nullptr;
    }
    // The deleter unloads the library once the last shared owner, such as a Component, lets go.
    return std::shared_ptr<void>(handle, [](void *h) { unloadModule(h); });
}

// The module is released when this returns, so the export must finish its work during the call.
bool callServerExport(std::string_view libraryFile, const char *exportName, std::string *error)
{
    const std::string file = moduleFileName(libraryFile);
    auto module = openModule(file, error);
    if (!module)
        return false;
    using Fn = bool (*)(const char *, char *, int);
    auto fn = findExportAs<Fn>(module.get(), exportName);
    if (!fn) {
        if (error)
            *error = file + " is not a component library (no " + exportName + ")";
        return false;
    }
    // Zeroed so that an export which fails without writing a reason leaves an empty text, and the
    // generic message below is used.
    char buffer[512] = {};
    const std::string path = absolutePath(file.c_str());
    if (!fn(path.c_str(), buffer, sizeof buffer)) {
        if (error)
            *error = buffer[0] ? buffer : std::string(exportName) + " failed for " + path;
        return false;
    }
    return true;
}

} // namespace

ComponentObject::~ComponentObject() = default;

// The function is noexcept, so the string building that may throw is caught here.
bool ComponentObject::invokeId(int dispId, Args &, qelv::Variant &, std::string &error) noexcept
{
    try {
        error = "no member with dispatch id " + std::to_string(dispId);
    } catch (...) {
    }
    return false;
}

void DispatchObject::addMethod(std::string name, std::size_t argCount, Method method)
{
    // Keys are upper-cased, so adding the same name again, in any case, replaces the earlier
    // entry.
    m_methods[text::upperAscii(name)] = Entry{argCount, std::move(method)};
}

void DispatchObject::addMethod(int dispId, std::string name, std::size_t argCount, Method method)
{
    // An id maps to the method's key. A later addMethod with the same id re-points it.
    m_dispIds[dispId] = text::upperAscii(name);
    addMethod(std::move(name), argCount, std::move(method));
}

bool DispatchObject::invokeId(int dispId, Args &args, qelv::Variant &result,
                              std::string &error) noexcept
{
    const auto it = m_dispIds.find(dispId);
    if (it == m_dispIds.end())
        return ComponentObject::invokeId(dispId, args, result, error);
    // Goes through invoke so the argument count and exception handling apply to id calls as well.
    return invoke(it->second, args, result, error);
}

bool DispatchObject::invoke(std::string_view method, Args &args, qelv::Variant &result,
                            std::string &error) noexcept
{
    try {
        const auto it = m_methods.find(text::upperAscii(method));
        if (it == m_methods.end()) {
            error = "unknown method " + std::string(method);
            return false;
        }
        // The count must match exactly. A method added with 2 arguments and called with 3 fails
        // with "method X takes 2 arguments, not 3".
        if (args.size() != it->second.argCount) {
            error = "method " + std::string(method) + " takes " +
                    std::to_string(it->second.argCount) + " arguments, not " +
                    std::to_string(args.size());
            return false;
        }
        // result is assigned only on success. The method may have written into args even when it
        // throws.
        result = it->second.method(args);
        return true;
    } catch (const std::exception &e) {
        error = e.what();
    } catch (...) {
        error = "unexpected failure in " + std::string(method);
    }
    return false;
}

Component::Component(std::shared_ptr<void> module, std::unique_ptr<ComponentObject> object)
    : m_object(std::move(object))
    , m_module(std::move(module))
{}

// Members are destroyed in reverse declaration order, which would release m_module before
// m_object, hence the explicit reset.
Component::~Component()
{
    m_object.reset(); // the object's code lives in the module: destroy it first
}

bool Component::invoke(std::string_view method, Args &args, qelv::Variant *result,
                       std::string *error)
{
    qelv::Variant ignored;
    m_lastError.clear();
    // A null result is written to a local instead. m_lastError is cleared first so it describes
    // only this call.
    const bool ok = m_object->invoke(method, args, result ? *result : ignored, m_lastError);
    if (!ok && error)
        *error = m_lastError;
    return ok;
}

bool Component::invokeId(int dispId, Args &args, qelv::Variant *result, std::string *error)
{
    qelv::Variant ignored;
    m_lastError.clear();
    const bool ok = m_object->invokeId(dispId, args, result ? *result : ignored, m_lastError);
    if (!ok && error)
        *error = m_lastError;
    return ok;
}

std::string componentRegistryFile()
{
    // A set but empty QELV_CONFIG_HOME is ignored.
    if (const char *home = std::getenv("QELV_CONFIG_HOME"); home && *home)
        return path::join(home, "components.reg");
    const std::string config = user::configFolder();
    // A config folder of "/home/u/.config" gives "/home/u/.config/qelv/components.reg".
    return config.empty() ? std::string() : path::join(config, "qelv/components.reg");
}

bool registerServer(std::string_view libraryFile, std::string *error)
{
    return callServerExport(libraryFile, "QelvRegisterServer", error);
}

bool unregisterServer(std::string_view libraryFile, std::string *error)
{
    return callServerExport(libraryFile, "QelvUnregisterServer", error);
}

bool RegisterOleModule(std::string_view file, TRegOleType mode)
{
    // Any mode other than rotRegister unregisters, and the reason for a failure is dropped.
    return mode == rotRegister ? registerServer(file) : unregisterServer(file);
}

namespace {

// The library of a ProgID; empty with the reason when there is none.
std::string lookUp(std::string_view progId, std::string &why)
{
    Entries entries;
    if (!readEntries(componentRegistryFile(), entries, why))
        return {};
    const auto it = findEntry(entries, progId);
    if (it == entries.end()) {
        why = "class not registered: " + std::string(progId);
        return {};
    }
    return it->second;
}

} // namespace

std::string registeredLibrary(std::string_view progId)
{
    std::string why;
    return lookUp(progId, why);
}

std::unique_ptr<Component> createObject(std::string_view progId, std::string *error)
{
    std::string why;
    // An empty library means the lookup failed, and why holds its reason.
    const std::string library = lookUp(progId, why);
    if (library.empty()) {
        if (error)
            *error = why;
        return nullptr;
    }
    auto module = openModule(library, error);
    if (!module)
        return nullptr;
    using Fn = ComponentObject *(*) (const char *, char *, int);
    auto create = findExportAs<Fn>(module.get(), "QelvCreateObject");
    if (!create) {
        if (error)
            *error = library + " is not a component library (no QelvCreateObject)";
        return nullptr;
    }
    char buffer[512] = {};
    const std::string id(progId);
    // Declared after module, so on any later exit the object is destroyed before the library is
    // released.
    std::unique_ptr<ComponentObject> object(create(id.c_str(), buffer, sizeof buffer));
    if (!object) {
        if (error)
            *error = buffer[0] ? buffer : "cannot create " + id;
        return nullptr;
    }
    return std::make_unique<Component>(std::move(module), std::move(object));
}

bool serverRegister(const ComponentClass *classes, std::size_t count, const char *libraryPath,
                    char *error, int errorSize)
{
    const std::string file = componentRegistryFile();
    // The registry's folder is made, private to the user, before the usability check, so a first
    // registration has a folder to write into.
    if (!file.empty() && !safefile::makeFolders(path::filePath(file), 0700)) {
        copyError("cannot create the folder of " + file, error, errorSize);
        return false;
    }
    Entries entries;
    std::string why;
    if (!usable(file, why)) {
        copyError(why, error, errorSize);
        return false;
    }
    // The lock spans read, change and write, so two processes registering at once cannot drop each
    // other's entries.
    RegistryLock lock(file);
    if (!lock.ok()) {
        copyError("cannot lock the component registry " + file, error, errorSize);
        return false;
    }
    if (!readEntries(file, entries, why)) {
        copyError(why, error, errorSize);
        return false;
    }
    // A ProgID already recorded is re-pointed to this library and a new one is appended.
    // Registering twice therefore leaves one line per ProgID.
    for (std::size_t i = 0; i < count; ++i) {
        const auto it = findEntry(entries, classes[i].progId);
        if (it != entries.end())
            it->second = libraryPath;
        else
            entries.emplace_back(classes[i].progId, libraryPath);
    }
    if (!writeEntries(file, entries, why)) {
        copyError(why, error, errorSize);
        return false;
    }
    return true;
}

bool serverUnregister(const ComponentClass *classes, std::size_t count, const char *libraryPath,
                      char *error, int errorSize)
{
    const std::string file = componentRegistryFile();
    Entries entries;
    std::string why;
    if (!usable(file, why)) {
        copyError(why, error, errorSize);
        return false;
    }
    RegistryLock lock(file);
    if (!readEntries(file, entries, why)) {
        copyError(why, error, errorSize);
        return false;
    }
    // The file is rewritten only when a record was removed. Unregistering a library with no
    // records succeeds without writing.
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto it = findEntry(entries, classes[i].progId);
        // Another copy of the class registered later keeps its record.
        if (it != entries.end() && it->second == libraryPath) {
            entries.erase(it);
            changed = true;
        }
    }
    if (changed && !writeEntries(file, entries, why)) {
        copyError(why, error, errorSize);
        return false;
    }
    return true;
}

ComponentObject *serverCreate(const ComponentClass *classes, std::size_t count, const char *progId,
                              char *error, int errorSize)
{
    for (std::size_t i = 0; i < count; ++i) {
        // A null progId is compared as an empty text.
        if (!text::sameTextAscii(classes[i].progId, progId ? progId : ""))
            continue;
        // Exceptions from a class factory are stopped here because none may leave the library's C
        // exports.
        try {
            return classes[i].create();
        } catch (const std::exception &e) {
            copyError(e.what(), error, errorSize);
            return nullptr;
        } catch (...) {
            copyError(std::string("cannot create ") + progId, error, errorSize);
            return nullptr;
        }
    }
    // No class of this library matched, so a null object goes back with the reason.
    copyError(std::string("class not served here: ") + (progId ? progId : ""), error, errorSize);
    return nullptr;
}

} // namespace qelv::platform
