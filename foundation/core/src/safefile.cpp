#include "qelv/core/safefile.h"

#include "qelv/core/fdio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::safefile {

namespace {

void setError(std::string *error, const std::string &what, const std::string &path, int err)
{
    if (error)
        *error = what + " " + path + ": " + std::strerror(err);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string tempPrefix(const std::string &path)
{
    return "." + nameOf(path) + ".tmp-";
}

// Files beside of this process's writes in progress: never taken for leftovers.
std::mutex busyMutex;
std::set<std::string> &busy()
{
    static auto *files = new std::set<std::string>;
    return *files;
}

// A file beside, made with O_EXCL and a random part, registered as busy until it goes.
class TempFile
{
public:
    TempFile(const std::string &path, mode_t mode)
    {
        std::string tmpl = folderOf(path) + "/" + tempPrefix(path) + std::to_string(::getpid()) +
                           "-XXXXXX";
        std::lock_guard lock(busyMutex);
        m_fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (m_fd < 0)
            return;
        m_path = std::move(tmpl);
        busy().insert(m_path);
        if (::fchmod(m_fd, mode) != 0) {
            const int err = errno;
            discard();
            errno = err;
        }
    }
    ~TempFile() { discard(); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    int fd() const { return m_fd; }
    const std::string &path() const { return m_path; }

    // Writes, syncs and closes; errno tells why on false.
    bool fill(std::string_view data)
    {
        bool ok = fdio::writeFull(m_fd, data.data(), data.size()) && ::fsync(m_fd) == 0;
        int err = ok ? 0 : errno;
        if (::close(m_fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        m_fd = -1;
        if (!ok)
            errno = err;
        return ok;
    }
    // The file now lives under another name (or was removed): nothing to clean up.
    void release()
    {
        std::lock_guard lock(busyMutex);
        busy().erase(m_path);
        m_path.clear();
    }
    void discard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (m_path.empty())
            return;
        ::unlink(m_path.c_str());
        release();
    }

private:
    int m_fd = -1;
    std::string m_path;
};

bool processGone(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

bool syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder and say so; there is nothing more to do there.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    ::close(fd);
    return ok;
}

void removeLeftovers(const std::string &path)
{
    const std::string folder = folderOf(path);
    const std::string prefix = tempPrefix(path);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const pid_t self = ::getpid();
    bool removed = false;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // prefix, process id, "-", six characters
        const std::size_t dash = name.find('-', prefix.size());
        if (dash == std::string::npos || dash == prefix.size() || name.size() != dash + 7 ||
            name.find_first_not_of("0123456789", prefix.size()) != dash)
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str() + prefix.size(), nullptr, 10));
        const std::string full = folder + "/" + name;
        bool stale = false;
        if (pid == self) {
            std::lock_guard lock(busyMutex);
            stale = !busy().contains(full);
        } else {
            stale = processGone(pid);
        }
        if (stale && ::unlink(full.c_str()) == 0)
            removed = true;
    }
    ::closedir(dir);
    if (removed)
        syncFolder(folder);
}

bool replace(const std::string &path, std::string_view data, mode_t mode, std::string *error)
{
    removeLeftovers(path);
    TempFile temp(path, mode);
    if (temp.fd() < 0) {
        setError(error, "cannot write", path, errno);
        return false;
    }
    if (!temp.fill(data) || ::rename(temp.path().c_str(), path.c_str()) != 0) {
        setError(error, "cannot write", path, errno);
        return false;
    }
    temp.release();
    syncFolder(folderOf(path));
    return true;
}

Created createExclusive(const std::string &path, std::string_view data, mode_t mode,
                        std::string *error)
{
    removeLeftovers(path);
    if (::access(path.c_str(), F_OK) == 0)
        return Created::Existed;
    TempFile temp(path, mode);
    if (temp.fd() < 0) {
        setError(error, "cannot write", path, errno);
        return Created::Failed;
    }
    if (!temp.fill(data)) {
        setError(error, "cannot write", path, errno);
        return Created::Failed;
    }
    // A link fails when the name exists: whoever links first wins, whole.
    if (::link(temp.path().c_str(), path.c_str()) != 0) {
        const int err = errno;
        if (err == EEXIST)
            return Created::Existed;
        setError(error, "cannot create", path, err);
        return Created::Failed;
    }
    temp.discard();
    syncFolder(folderOf(path));
    return Created::New;
}

bool makeFolders(const std::string &folder, mode_t mode, std::string *error)
{
    struct stat st
    {};
    if (folder.empty()) {
        setError(error, "cannot create folder", folder, ENOENT);
        return false;
    }
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        setError(error, "cannot create folder", folder, ENOTDIR);
        return false;
    }
    const std::string parent = folderOf(folder);
    if (parent != folder && !makeFolders(parent, mode, error))
        return false;
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        setError(error, "cannot create folder", folder, errno);
        return false;
    }
    syncFolder(parent);
    return true;
}

} // namespace qelv::safefile
