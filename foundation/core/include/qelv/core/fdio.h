#pragma once

// Whole reads and writes on file descriptors, retried after EINTR and short counts. False on an
// error (errno tells which) and when read or write gives nothing more (end of file, full
// device).

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace qelv::fdio {

inline bool readFull(int fd, void *buffer, std::size_t size)
{
    auto *p = static_cast<char *>(buffer);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool writeFull(int fd, const void *buffer, std::size_t size)
{
    const auto *p = static_cast<const char *>(buffer);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace qelv::fdio
