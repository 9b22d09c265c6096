/*
 * Finds the user's home and configuration folders from HOME and XDG_CONFIG_HOME, accepting only
 * absolute values. For the home folder it falls back to the password database. isPrivate and
 * fileIsPrivate check that a path belongs to the effective user and that group and others cannot
 * write to it.
 */
#include "qelv/core/userfolders.h"

#include "fileio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::user {

namespace {

std::string absoluteEnv(const char *name)
{
    const char *v = std::getenv(name);
    // Relative or empty values count as unset.
    return v && *v == '/' ? std::string(v) : std::string();
}

} // namespace

std::string homeFolder()
{
    if (std::string home = absoluteEnv("HOME"); !home.empty())
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when no limit is set; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    int rc = 0;
    // ERANGE means the buffer was too small, so it is doubled up to 1 MiB. An ERANGE beyond that
    // gives an empty result.
    while ((rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

std::string configFolder()
{
    if (std::string config = absoluteEnv("XDG_CONFIG_HOME"); !config.empty())
        return config;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

bool isPrivate(const std::string &path, std::string *why)
{
    const auto refuse = [&](const std::string &reason) {
        if (why)
            *why = path + " " + reason;
        return false;
    };
    struct stat st
    {};
    if (path.empty())
        return refuse("is no path");
    if (::stat(path.c_str(), &st) != 0)
        return refuse(std::string(": ") + std::strerror(errno));
    if (st.st_uid != ::geteuid())
        return refuse("belongs to another user");
    // Only the write bits are checked, so a path that others can read still counts as private.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refuse("is writable by other users");
    return true;
}

bool fileIsPrivate(const std::string &file, std::string *why)
{
    struct stat st
    {};
    const std::string folder = fileio::folderOf(file);
    // A file not made yet is as private as the folder it would be made in, if that exists.
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT)
        return ::stat(folder.c_str(), &st) != 0 || isPrivate(folder, why);
    // Both the folder and the file must pass, and why receives the first refusal.
    return isPrivate(folder, why) && isPrivate(file, why);
}

} // namespace qelv::user
