/*
 * Loads shared libraries through the dynamic loader and accepts Windows-style names: a path ending
 * in .dll, in any letter case, is rewritten to lib<stem>.so in the same folder before dlopen.
 * Exports are looked up with dlsym. The folder of a loaded library is found from an address inside
 * it, and unloading closes the handle.
 */
#include "qelv/platform/moduleloader.h"

#include <dlfcn.h>

namespace qelv::platform {

namespace {

bool endsWithDll(std::string_view name)
{
    if (name.size() < 4)
        return false;
    std::string_view ext = name.substr(name.size() - 4);
    static constexpr std::string_view dll = ".dll";
    // Compares the last four characters with ".dll" after lowering ASCII capitals, so "Foo.DLL"
    // matches as well.
    for (size_t i = 0; i < 4; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != dll[i])
            return false;
    }
    return true;
}

} // namespace

std::string moduleFileName(std::string_view name)
{
    if (!endsWithDll(name))
        return std::string(name);
    // Either separator counts, so "app\Foo.dll" gives "app\libFoo.so" and a bare "Foo.dll" gives
    // "libFoo.so".
    size_t slash = name.find_last_of("/\\");
    std::string_view folder = slash == std::string_view::npos ? std::string_view{}
                                                              : name.substr(0, slash + 1);
    std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    std::string_view stem = file.substr(0, file.size() - 4);
    // A name that is only ".dll" has no stem and is passed on unchanged.
    if (stem.empty())
        return std::string(name);
    std::string result(folder);
    result += "lib";
    result += stem;
    result += ".so";
    return result;
}

ModuleHandle loadModule(std::string_view path, std::string *error)
{
    std::string file = moduleFileName(path);
    // Clears any earlier error so that the text read on failure belongs to this dlopen.
    dlerror();
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char *text = dlerror();
        *error = text ? text : "unknown loader error";
    }
    return handle;
}

void *findExport(ModuleHandle module, const char *name)
{
    if (!module || !name)
        return nullptr;
    dlerror();
    return dlsym(module, name);
}

std::string libraryFolder(const void *address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    std::string_view file = info.dli_fname;
    size_t slash = file.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(file.substr(0, slash + 1));
}

bool unloadModule(ModuleHandle module)
{
    if (!module)
        return true;
    return dlclose(module) == 0;
}

} // namespace qelv::platform
