#include "files.h"

#include "library.h"

#include <qelv/core/fdio.h>

#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace qelv::arcanum {

InputFile::InputFile(const char *path)
{
    if (path)
        m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

long InputFile::read(unsigned char *buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(m_fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

OutputFile::OutputFile(const char *path)
{
    if (!path || !*path)
        return;
    m_path = path;
    for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
        unsigned char r[6];
        if (RAND_bytes_ex(library().ctx, r, sizeof r, 0) != 1)
            return;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3],
                      r[4], r[5]);
        m_temp = m_path + suffix;
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temp.c_str());
    }
}

bool OutputFile::write(const unsigned char *data, std::size_t size)
{
    return fdio::writeFull(m_fd, data, size);
}

bool OutputFile::commit()
{
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (synced && closed && ::rename(m_temp.c_str(), m_path.c_str()) == 0)
        return true;
    ::unlink(m_temp.c_str());
    return false;
}

} // namespace qelv::arcanum
