#include "fileutil.h"

#include <qelv/arcanum/arcanum.h>
#include <qelv/core/fdio.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::sealwright {

namespace {

using fdio::Fd;

// A new file beside path; removed unless committed.
class SideFile
{
public:
    SideFile(const std::string &path, unsigned mode)
        : m_path(path)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            unsigned char r[6] = {};
            Vorn_GenerateBytes(r, sizeof r);
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x.tmp", r[0], r[1], r[2],
                          r[3], r[4], r[5]);
            m_temp = path + suffix;
            m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd >= 0 || errno != EEXIST)
                break;
        }
    }
    ~SideFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_committed && !m_temp.empty())
            ::unlink(m_temp.c_str());
    }
    SideFile(const SideFile &) = delete;
    SideFile &operator=(const SideFile &) = delete;

    int fd() const { return m_fd; }
    bool commit()
    {
        const bool synced = ::fsync(m_fd) == 0;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        if (!synced || !closed || ::rename(m_temp.c_str(), m_path.c_str()) != 0)
            return false;
        m_committed = true;
        return true;
    }

private:
    std::string m_path;
    std::string m_temp;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace

bool fileExists(const std::string &path)
{
    struct stat st
    {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readFile(const std::string &path, std::string &bytes, std::size_t maxSize)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    bytes.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (bytes.size() + static_cast<std::size_t>(n) > maxSize)
            return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool writeFileAtomic(const std::string &path, const std::string &bytes, unsigned mode)
{
    SideFile side(path, mode);
    return side.fd() >= 0 && fdio::writeFull(side.fd(), bytes.data(), bytes.size()) &&
           side.commit();
}

bool copyFileAtomic(const std::string &source, const std::string &destination)
{
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return false;
    SideFile side(destination, 0666);
    if (side.fd() < 0)
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!fdio::writeFull(side.fd(), buffer, static_cast<std::size_t>(n)))
            return false;
    }
    return side.commit();
}

} // namespace qelv::sealwright
