/*
 * File, folder and notice helpers for the plug-ins, built on POSIX calls and the core's safefile
 * and path routines. privateTempFolder combines forceFolders, which creates each missing level
 * with mode 0700, with ownPrivateFolder, which insists on a real directory owned by the effective
 * user and tightens its mode. deleteFolder confines recursive removal to a root; writeFileText and
 * copyFileOver leave the whole-file replace to safefile with mode 0600.
 */
#include "qelv/cabase/files.h"

#include <qelv/core/notifier.h>
#include <qelv/core/paths.h>
#include <qelv/core/safefile.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qelv::cabase {

namespace {

// A real folder (not a link) of this user, made private.
bool ownPrivateFolder(const std::string &folder)
{
    // lstat, not stat, so a symbolic link is seen as a link and refused; chmod runs only when the
    // mode is not already 0700.
    struct stat st
    {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 0777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

} // namespace

void showError(const std::string &text)
{
    notify(NoticeKind::Error, text);
}

void showInfo(const std::string &text)
{
    notify(NoticeKind::Information, text);
}

std::string pluginPath()
{
    Dl_info info{};
    // dladdr on a function of this unit names the object it was linked into; the tests show it
    // names the executable when linked there.
    if (dladdr(reinterpret_cast<const void *>(&pluginPath), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::string pluginFolder()
{
    const std::string file = pluginPath();
    // A bare name without '/' gives no folder rather than the current one.
    return file.find('/') == std::string::npos ? std::string() : path::filePath(file);
}

std::string privateTempFolder(const std::string &name)
{
    std::string cache;
    // Only absolute values count, so a relative XDG_CACHE_HOME falls through to HOME, and with
    // neither usable there is no folder.
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        cache = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home == '/')
        cache = path::join(home, ".cache");
    else
        return {};
    const std::string plugin = path::join(path::join(cache, "qelv"), name);
    const std::string folder = path::join(plugin, "Temp");
    // Both the plug-in level and Temp are checked; the shared qelv level is only created.
    if (!forceFolders(folder) || !ownPrivateFolder(plugin) || !ownPrivateFolder(folder))
        return {};
    return path::withSlash(folder);
}

bool forceFolders(const std::string &folder)
{
    if (folder.empty())
        return false;
    // Builds the path one component at a time: "/a/b" tries "/a/" then "/a/b/"; empty parts from
    // "//" are skipped. EEXIST is accepted, so the final is_directory check catches a file in the
    // way.
    std::string current = folder.front() == '/' ? "/" : "";
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        if (end > start) {
            current += folder.substr(start, end - start) + "/";
            if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        start = end + 1;
    }
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

bool deleteFolder(const std::string &folder, const std::string &root)
{
    if (folder.empty() || root.empty() || folder.front() != '/' || root.front() != '/')
        return false;
    // Normalising resolves "..", so root + "/a/../../cache" is judged as the folder it names.
    const std::string f = path::withoutSlash(path::normalise(folder));
    const std::string r = path::withoutSlash(path::normalise(root));
    if (f == r || !path::isInside(r, f))
        return false;
    std::error_code ec;
    fs::remove_all(f, ec); // removes links, never what they point to
    // Success means nothing at f remains, not even a link.
    return !ec && !fs::exists(fs::symlink_status(f, ec));
}

std::string readFileText(const std::string &file)
{
    // A missing file and an empty one both give empty text.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFileText(const std::string &file, const std::string &text)
{
    const std::string folder = path::filePath(file);
    if (!folder.empty() && !forceFolders(folder))
        return false;
    return safefile::replace(file, text, 0600);
}

bool copyFileOver(const std::string &source, const std::string &destination)
{
    return safefile::copyFile(source, destination, 0600);
}

void removeFile(const std::string &file)
{
    if (!file.empty())
        ::unlink(file.c_str());
}

bool fileExists(const std::string &file)
{
    struct stat st
    {};
    // stat follows links, so a link to a regular file counts; folders do not.
    return !file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace qelv::cabase
