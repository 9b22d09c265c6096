/*
 * Checks that a path is an existing regular file and reads whole files through a descriptor,
 * refusing any file larger than a cap. Both functions report failure by returning false, not by
 * throwing.
 */
#include "fileutil.h"

#include <qelv/core/fdio.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::sealwright {

using fdio::Fd;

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
        // An interrupted read is retried rather than treated as an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Checked before appending, so bytes never grows past maxSize. On false it may hold a
        // partial read.
        if (bytes.size() + static_cast<std::size_t>(n) > maxSize)
            return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace qelv::sealwright
