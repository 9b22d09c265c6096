/*
 * Writes files so that a reader sees either the old content or the whole new content. Data goes to
 * a hidden temporary file beside the target, is synced, and is then renamed into place (or
 * hard-linked, for exclusive creation); the folder is synced after that. Writer owns one Temp,
 * records its first error, and discards the temporary on any failure. Batch places several
 * writers' files together: it moves each existing target aside so that undo can restore it, until
 * keep deletes the old copies. Temporary names carry the host and process id, and a busy set lets
 * removeLeftovers delete only the temporaries that no running writer uses.
 */
#include "qelv/core/safefile.h"

#include "qelv/core/fdio.h"

#include "fileio.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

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

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start of the names of this machine's files beside path.
std::string tempPrefix(const std::string &path)
{
    // For "/d/a.txt" on host "h" this gives ".a.txt.tmp-h-". Temp appends the pid and "-XXXXXX",
    // and removeLeftovers parses those back.
    return "." + nameOf(path) + ".tmp-" + hostTag() + "-";
}

// Files beside of this process's writes in progress: never taken for leftovers.
std::mutex busyMutex;
std::set<std::string> &busy()
{
    // The set is allocated and never freed, so it can still be used by destructors that run during
    // static destruction.
    static auto *files = new std::set<std::string>;
    return *files;
}

void unbusy(const std::string &file)
{
    std::lock_guard lock(busyMutex);
    busy().erase(file);
}

bool processGone(pid_t pid)
{
    // Signal 0 only probes. ESRCH means no such process; EPERM (alive but owned by another user)
    // does not count as gone.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

std::string hostTag()
{
    static const std::string tag = [] {
        char name[256] = {};
        // The size minus one leaves the last byte zero, so a truncated name is still terminated.
        // Failure or an empty name gives "localhost".
        if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
            return std::string("localhost");
        std::string out(name);
        for (char &c : out)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_')
                c = '_';
        return out;
    }();
    return tag;
}

// A file beside path, made with O_EXCL and a random part, registered as busy until it goes.
class Writer::Temp
{
public:
    Temp(const std::string &path, mode_t mode)
    {
        std::string tmpl = fileio::folderOf(path) + "/" + tempPrefix(path) +
                           std::to_string(::getpid()) + "-XXXXXX";
        // The busy lock is held from creation until registration, so removeLeftovers in another
        // thread never sees the new file unregistered.
        std::lock_guard lock(busyMutex);
        // mkostemp replaces the six X's and creates the file exclusively with mode 0600; fchmod
        // then applies the requested mode.
        m_fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (m_fd < 0)
            return;
        m_path = std::move(tmpl);
        busy().insert(m_path);
        // On fchmod failure the file is removed and errno is restored, so the recorded error
        // reports the fchmod cause.
        if (::fchmod(m_fd, mode) != 0) {
            const int err = errno;
            ::close(m_fd);
            m_fd = -1;
            ::unlink(m_path.c_str());
            busy().erase(m_path);
            m_path.clear();
            errno = err;
        }
    }
    ~Temp() { discard(); }
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const std::string &path() const { return m_path; }
    bool finished() const { return m_finished; }

    bool write(const void *data, std::size_t size) { return fdio::writeFull(m_fd, data, size); }
    // Syncs and closes; errno tells why on false.
    bool finish()
    {
        // The fsync comes before close so the data is on disk before a rename makes it visible.
        // The errno of the first failing call is the one kept.
        bool ok = ::fsync(m_fd) == 0;
        int err = ok ? 0 : errno;
        if (::close(m_fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        m_fd = -1;
        m_finished = ok;
        if (!ok)
            errno = err;
        return ok;
    }
    // Closed, still registered as busy: its path now holds something the caller looks after.
    std::string detach()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        // Emptying m_path stops discard and the destructor from deleting the file, but the path
        // stays in busy until unbusy is called with the returned name.
        return std::exchange(m_path, std::string());
    }
    // The file now lives under another name: nothing to clean up.
    void release() { unbusy(std::exchange(m_path, std::string())); }
    // Repeated calls do nothing once m_path is empty, which is the case after release or detach.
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
    bool m_finished = false;
};

Writer::Writer(const std::string &path, mode_t mode)
    : m_path(path)
{
    // Stale temporaries for this target are cleared before a new one is made.
    removeLeftovers(path);
    m_temp = std::make_unique<Temp>(path, mode);
    if (!m_temp->isOpen())
        fail("cannot write", errno);
}

Writer::~Writer() = default;
Writer::Writer(Writer &&) noexcept = default;
Writer &Writer::operator=(Writer &&) noexcept = default;

bool Writer::isOpen() const
{
    return m_temp && m_temp->isOpen();
}

bool Writer::fail(const std::string &what, int err)
{
    // Only the first error is kept, so the EBADF failures that follow a discard do not overwrite
    // the cause.
    if (m_error.empty())
        setError(&m_error, what, m_path, err);
    if (m_temp)
        m_temp->discard();
    return false;
}

bool Writer::write(const void *data, std::size_t size)
{
    if (!isOpen())
        return fail("cannot write", EBADF);
    return m_temp->write(data, size) || fail("cannot write", errno);
}

bool Writer::copyFrom(const std::string &source)
{
    if (!isOpen())
        return fail("cannot write", EBADF);
    const fdio::Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        // The read error is recorded first, so fail keeps it and error() names the source file.
        setError(&m_error, "cannot read", source, errno);
        return fail("cannot write", errno);
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setError(&m_error, "cannot read", source, errno);
            return fail("cannot write", errno);
        }
        if (n == 0)
            return true;
        if (!m_temp->write(buffer, static_cast<std::size_t>(n)))
            return fail("cannot write", errno);
    }
}

bool Writer::finish()
{
    // A writer that has already finished returns true, so a commit after an explicit finish does
    // not sync the closed descriptor again.
    if (m_temp && m_temp->finished())
        return true;
    if (!isOpen())
        return fail("cannot write", EBADF);
    return m_temp->finish() || fail("cannot write", errno);
}

bool Writer::commit()
{
    if (!finish())
        return false;
    // rename replaces the target in one step. The temporary sits in the same folder, so both are
    // on one file system.
    if (::rename(m_temp->path().c_str(), m_path.c_str()) != 0)
        return fail("cannot write", errno);
    // After the rename the temporary name no longer exists, so it is only unregistered, not
    // unlinked.
    m_temp->release();
    syncFolder(fileio::folderOf(m_path));
    return true;
}

Created Writer::commitNew()
{
    // This early check avoids syncing data that will not be used; the link below still decides any
    // race.
    if (::access(m_path.c_str(), F_OK) == 0) {
        m_temp->discard();
        return Created::Existed;
    }
    if (!finish())
        return Created::Failed;
    // A link fails when the name exists: whoever links first wins, whole.
    if (::link(m_temp->path().c_str(), m_path.c_str()) != 0) {
        const int err = errno;
        if (err == EEXIST) {
            m_temp->discard();
            return Created::Existed;
        }
        fail("cannot create", err);
        return Created::Failed;
    }
    // The target is now a second hard link to the same data, so removing the temporary name leaves
    // it intact.
    m_temp->discard();
    syncFolder(fileio::folderOf(m_path));
    return Created::New;
}

Batch::~Batch()
{
    undo();
}

Writer &Batch::add(const std::string &path, mode_t mode)
{
    // Items are held by unique_ptr, so the returned Writer reference stays valid when later adds
    // grow the vector.
    m_items.push_back(std::make_unique<Item>(Item{Writer(path, mode), {}, false}));
    return m_items.back()->writer;
}

bool Batch::place(std::string *error)
{
    const auto failed = [&](const std::string &why) {
        undo();
        if (error)
            *error = why;
        return false;
    };
    // Every writer is finished before anything is renamed, so a sync failure leaves all targets
    // untouched.
    for (const auto &item : m_items)
        if (!item->writer.finish())
            return failed(item->writer.error());
    std::set<std::string> folders;
    for (const auto &item : m_items) {
        Writer &w = item->writer;
        folders.insert(fileio::folderOf(w.path()));
        struct stat st
        {};
        // lstat is used so that a symlink at the target is itself moved aside rather than
        // followed.
        if (::lstat(w.path().c_str(), &st) == 0) {
            // The earlier file waits beside, under a name of its own, until keep or undo.
            Writer::Temp hold(w.path(), 0600);
            if (!hold.isOpen() || ::rename(w.path().c_str(), hold.path().c_str()) != 0) {
                std::string why;
                setError(&why, "cannot put aside", w.path(), errno);
                return failed(why);
            }
            // detach keeps the aside name in busy, so removeLeftovers cannot delete the earlier
            // file while undo may still need it.
            item->earlier = hold.detach();
        }
        if (::rename(w.m_temp->path().c_str(), w.path().c_str()) != 0) {
            std::string why;
            setError(&why, "cannot write", w.path(), errno);
            if (!item->earlier.empty()) {
                ::rename(item->earlier.c_str(), w.path().c_str());
                unbusy(std::exchange(item->earlier, std::string()));
            }
            return failed(why);
        }
        w.m_temp->release();
        item->placed = true;
    }
    for (const std::string &folder : folders)
        syncFolder(folder);
    return true;
}

void Batch::keep()
{
    for (const auto &item : m_items) {
        if (!item->earlier.empty()) {
            ::unlink(item->earlier.c_str());
            unbusy(std::exchange(item->earlier, std::string()));
            syncFolder(fileio::folderOf(item->writer.path()));
        }
        // After keep no item is marked placed, so undo and the destructor leave the new files
        // where they are.
        item->placed = false;
    }
}

void Batch::undo()
{
    // Items are restored in the reverse of the order they were placed.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        Item &item = **it;
        if (!item.placed)
            continue;
        const std::string &path = item.writer.path();
        // A target that did not exist before is removed; otherwise its earlier file is renamed
        // back over the new one.
        if (item.earlier.empty()) {
            ::unlink(path.c_str());
        } else {
            ::rename(item.earlier.c_str(), path.c_str());
            unbusy(std::exchange(item.earlier, std::string()));
        }
        item.placed = false;
        syncFolder(fileio::folderOf(path));
    }
    // The files not placed go with their writers.
    for (const auto &item : m_items)
        if (item->writer.m_temp)
            item->writer.m_temp->discard();
}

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
    const std::string folder = fileio::folderOf(path);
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
        // prefix (with this machine's name), process id, "-", six characters: the processes of
        // other machines sharing the folder cannot be seen from here, their files stay
        const std::size_t dash = name.find('-', prefix.size());
        // For prefix P the name must be P, a non-empty run of digits, '-', then exactly six
        // characters, as in P + "4711-a1B2c3".
        if (dash == std::string::npos || dash == prefix.size() || name.size() != dash + 7 ||
            name.find_first_not_of("0123456789", prefix.size()) != dash)
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str() + prefix.size(), nullptr, 10));
        const std::string full = folder + "/" + name;
        bool stale = false;
        // This process's own files are stale unless they are still registered as busy: a write in
        // progress or a Batch's aside file.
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
    Writer w(path, mode);
    // On failure Writer's destructor removes the temporary and the target is left untouched.
    if (w.write(data) && w.commit())
        return true;
    if (error)
        *error = w.error();
    return false;
}

bool copyFile(const std::string &source, const std::string &destination, mode_t mode,
              std::string *error)
{
    Writer w(destination, mode);
    if (w.copyFrom(source) && w.commit())
        return true;
    if (error)
        *error = w.error();
    return false;
}

Created createExclusive(const std::string &path, std::string_view data, mode_t mode,
                        std::string *error)
{
    Writer w(path, mode);
    // The temporary already exists at this point; returning here lets Writer's destructor delete
    // it.
    if (::access(path.c_str(), F_OK) == 0)
        return Created::Existed;
    if (!w.write(data)) {
        if (error)
            *error = w.error();
        return Created::Failed;
    }
    const Created created = w.commitNew();
    if (created == Created::Failed && error)
        *error = w.error();
    return created;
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
    const std::string parent = fileio::folderOf(folder);
    // Parents are created first by recursion, which stops once folderOf returns the folder itself.
    if (parent != folder && !makeFolders(parent, mode, error))
        return false;
    // EEXIST is accepted because another process may create the folder between the stat and the
    // mkdir.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        setError(error, "cannot create folder", folder, errno);
        return false;
    }
    // The parent is synced so the new entry is kept on disk.
    syncFolder(parent);
    return true;
}

} // namespace qelv::safefile
