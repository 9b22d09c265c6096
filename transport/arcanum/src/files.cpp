/*
 * Wraps the two ends of a file export. InputFile owns a read-only descriptor and hands out whole
 * pieces. OutputFile forwards to a safefile::Writer, which it creates only for a non-empty path,
 * so with no writer every member answers false.
 */
#include "files.h"

#include <cerrno>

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

// Retries reads cut short by a signal and keeps reading after short counts, so a short total means
// end of file. A read error returns -1 even when some bytes already arrived.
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
    // A null or empty path leaves m_writer empty, and isOpen, write and commit all return false.
    if (path && *path)
        m_writer = std::make_unique<safefile::Writer>(path, 0600);
}

OutputFile::~OutputFile() = default;

bool OutputFile::isOpen() const
{
    return m_writer && m_writer->isOpen();
}

bool OutputFile::write(const unsigned char *data, std::size_t size)
{
    return m_writer && m_writer->write(data, size);
}

bool OutputFile::commit()
{
    return m_writer && m_writer->commit();
}

} // namespace qelv::arcanum
