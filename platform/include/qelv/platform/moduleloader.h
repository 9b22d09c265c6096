#pragma once

// Loading of module libraries ("DLLs") named in data files. A name ending in ".dll" stands for
// lib<stem>.so in the same folder; that mapping lives here and nowhere else.

#include "qelv/platform/global.h"

#include <string>
#include <string_view>

namespace qelv::platform {

using ModuleHandle = void *;

// "Modules/Login.dll" -> "Modules/libLogin.so"; any other name is returned unchanged.
QELV_PLATFORM_EXPORT std::string moduleFileName(std::string_view name);

// Loads the library at path (after moduleFileName) with every symbol bound at once.
// Returns nullptr and fills error with the loader's text on failure.
QELV_PLATFORM_EXPORT ModuleHandle loadModule(std::string_view path, std::string *error = nullptr);

// The address of an exported symbol, or nullptr.
QELV_PLATFORM_EXPORT void *findExport(ModuleHandle module, const char *name);

template<typename Fn>
Fn findExportAs(ModuleHandle module, const char *name)
{
    return reinterpret_cast<Fn>(findExport(module, name));
}

// The folder, ending in '/', of the loaded library that holds address (a function or object of
// it); empty when the loader cannot tell.
QELV_PLATFORM_EXPORT std::string libraryFolder(const void *address);

// Unloads a library; a null handle is accepted. False when the loader reports an error.
QELV_PLATFORM_EXPORT bool unloadModule(ModuleHandle module);

} // namespace qelv::platform
