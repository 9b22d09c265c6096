#pragma once

// In-process components created by ProgID, called late-bound by method name.
//
// A component library exports three C functions (declare them with QELV_COMPONENT_SERVER):
//   QelvRegisterServer(libraryPath, errorBuffer, size)    records its ProgIDs -> libraryPath
//   QelvUnregisterServer(libraryPath, errorBuffer, size)  removes them
//   QelvCreateObject(progId, errorBuffer, size)           a new object of that class, or null
// The records live in a per-user component registry file (componentRegistryFile()).
// Clients call registerServer() with the library file, then createObject() with the ProgID and
// invoke methods on the returned Component by name, or by dispatch id where the class gives its
// members ids.

#include "qelv/platform/global.h"
#include "qelv/platform/moduleabi.h"
#include "qelv/platform/moduleloader.h"
#include <qelv/core/variant.h>

#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::platform {

using Args = std::vector<qelv::Variant>;

// The object a component library hands out. invoke never throws: failures come back as false
// with a text (an unknown method, a wrong argument count, an exception inside the method).
class QELV_PLATFORM_EXPORT ComponentObject
{
public:
    virtual ~ComponentObject();
    virtual bool invoke(std::string_view method, Args &args, qelv::Variant &result,
                        std::string &error) noexcept = 0;
    // The same by dispatch id. By default no member has an id: false with the text.
    virtual bool invokeId(int dispId, Args &args, qelv::Variant &result,
                          std::string &error) noexcept;
};

// Base for component classes: methods are registered by name (matched without ASCII case, as
// dispatch names are) with their argument count; arguments are passed by reference, so a
// method writes its out values into args.
class QELV_PLATFORM_EXPORT DispatchObject : public ComponentObject
{
public:
    using Method = std::function<qelv::Variant(Args &)>;

    bool invoke(std::string_view method, Args &args, qelv::Variant &result,
                std::string &error) noexcept override;
    bool invokeId(int dispId, Args &args, qelv::Variant &result,
                  std::string &error) noexcept override;

protected:
    void addMethod(std::string name, std::size_t argCount, Method method);
    // A method that also answers to its dispatch id (a property read is a method without
    // arguments that returns the value).
    void addMethod(int dispId, std::string name, std::size_t argCount, Method method);

private:
    struct Entry
    {
        std::size_t argCount;
        Method method;
    };
    std::map<std::string, Entry> m_methods; // keyed by the upper-case name
    std::map<int, std::string> m_dispIds;   // dispatch id -> key of m_methods
};

// A created object together with the library that made it; the object is destroyed before the
// library is released.
class QELV_PLATFORM_EXPORT Component
{
public:
    // module: the loaded library (unloaded when the last Component made from it goes).
    Component(std::shared_ptr<void> module, std::unique_ptr<ComponentObject> object);
    ~Component();
    Component(const Component &) = delete;
    Component &operator=(const Component &) = delete;

    // Late-bound call. False with the reason in lastError() (and *error when given).
    bool invoke(std::string_view method, Args &args, qelv::Variant *result = nullptr,
                std::string *error = nullptr);
    // Late-bound call by dispatch id, with the same results.
    bool invokeId(int dispId, Args &args, qelv::Variant *result = nullptr,
                  std::string *error = nullptr);
    const std::string &lastError() const { return m_lastError; }

private:
    std::unique_ptr<ComponentObject> m_object;
    std::shared_ptr<void> m_module;
    std::string m_lastError;
};

// The per-user registry file: $QELV_CONFIG_HOME/components.reg, else
// $XDG_CONFIG_HOME/qelv/components.reg, else ~/.config/qelv/components.reg of the user's home
// folder (from the password database when HOME is unset); empty without one. The file names the
// libraries the program loads: one that another user owns or may write to, or in such a folder,
// is not used (lookups find nothing, registering fails with the reason).
QELV_PLATFORM_EXPORT std::string componentRegistryFile();

// Client side: run a library's register / unregister export (the library file may be given by
// its ".dll" name, see moduleFileName).
QELV_PLATFORM_EXPORT bool registerServer(std::string_view libraryFile, std::string *error = nullptr);
QELV_PLATFORM_EXPORT bool unregisterServer(std::string_view libraryFile,
                                           std::string *error = nullptr);

// The utility routine over the two above: runs the library's register or unregister export.
// False for a missing library, a missing export and a failing export alike.
enum TRegOleType { rotRegister = 0, rotUnRegister = 1 };
QELV_PLATFORM_EXPORT bool RegisterOleModule(std::string_view file, TRegOleType mode);

// Looks the ProgID up in the registry, loads its library and creates an object. Null with the
// reason in error when the ProgID is unknown, the library does not load or refuses.
QELV_PLATFORM_EXPORT std::unique_ptr<Component> createObject(std::string_view progId,
                                                             std::string *error = nullptr);

// The library recorded for a ProgID, empty when there is none.
QELV_PLATFORM_EXPORT std::string registeredLibrary(std::string_view progId);

// Server side: what a library's exports do.
struct ComponentClass
{
    const char *progId;
    const char *description;
    ComponentObject *(*create)();
};

QELV_PLATFORM_EXPORT bool serverRegister(const ComponentClass *classes, std::size_t count,
                                         const char *libraryPath, char *error, int errorSize);
QELV_PLATFORM_EXPORT bool serverUnregister(const ComponentClass *classes, std::size_t count,
                                           const char *libraryPath, char *error, int errorSize);
QELV_PLATFORM_EXPORT ComponentObject *serverCreate(const ComponentClass *classes, std::size_t count,
                                                   const char *progId, char *error, int errorSize);

} // namespace qelv::platform

// Defines the three exports of a component library serving the given classes
// (a static array of qelv::platform::ComponentClass).
#define QELV_COMPONENT_SERVER(classes) \
    QELV_MODULE_EXPORT bool QelvRegisterServer(const char *path, char *error, int size) \
    { \
        return qelv::platform::serverRegister(classes, std::size(classes), path, error, size); \
    } \
    QELV_MODULE_EXPORT bool QelvUnregisterServer(const char *path, char *error, int size) \
    { \
        return qelv::platform::serverUnregister(classes, std::size(classes), path, error, size); \
    } \
    QELV_MODULE_EXPORT qelv::platform::ComponentObject *QelvCreateObject(const char *progId, \
                                                                         char *error, int size) \
    { \
        return qelv::platform::serverCreate(classes, std::size(classes), progId, error, size); \
    }
