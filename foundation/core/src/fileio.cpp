/*
 * Reads whole files into memory and replaces them through safefile::replace, turning POSIX errors
 * into a ReadResult, or into a false return with an optional message. readAll tells a missing path
 * apart from other failures, so callers can treat absence as normal. replaceFile resolves a
 * symbolic link first, so the link stays in place, the file it names gets the content, and that
 * file's permission bits carry over.
 */
#include "fileio.h"

#include "qelv/core/safefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::fileio {

namespace {

void setError(std::string *error, const std::string &what, const std::string &path, int err)
{
    if (error)
        *error = what + " " + path + ": " + std::strerror(err);
}

} // namespace

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

ReadResult readAll(const std::string &path, std::string &out, std::string *error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // ENOTDIR also counts as missing: a path such as "file/x", whose folder part is a plain
        // file, cannot exist.
        if (err == ENOENT || err == ENOTDIR)
            return ReadResult::Missing;
        setError(error, "cannot open", path, err);
        return ReadResult::Failed;
    }
    struct stat st
    {};
    // open with O_RDONLY succeeds on a folder, so a folder is refused here with EISDIR rather than
    // failing later in read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setError(error, "cannot read", path, EISDIR);
        return ReadResult::Failed;
    }
    std::string data;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            setError(error, "cannot read", path, err);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // out is only replaced on success, so a failed read leaves the caller's string as it was.
    out = std::move(data);
    return ReadResult::Ok;
}

bool replaceFile(const std::string &path, const std::string &data, std::string *error,
                 bool privateFile)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    mode_t mode = privateFile ? 0600 : 0644;
    struct stat st
    {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            setError(error, "cannot write", path, EISDIR);
            return false;
        }
        if (::access(target.c_str(), W_OK) != 0) {
            setError(error, "cannot write", path, errno);
            return false;
        }
        // An existing file keeps its permission and set-id bits; the 0600/0644 default applies
        // only to a new file.
        mode = st.st_mode & 07777;
    }
    return safefile::replace(target.string(), data, mode, error);
}

} // namespace qelv::fileio
