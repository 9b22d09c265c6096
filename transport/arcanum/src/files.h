#pragma once

// Files of the file exports: the source read in pieces, the destination written to a new file
// beside it that replaces it only on commit (and is removed otherwise), mode 0600.

#include <qelv/core/safefile.h>

#include <cstddef>
#include <memory>

namespace qelv::arcanum {

class InputFile
{
public:
    explicit InputFile(const char *path);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Fills up to size bytes (fewer only at the end of the file); -1 on a read error.
    long read(unsigned char *buffer, std::size_t size);

private:
    int m_fd = -1;
};

class OutputFile
{
public:
    explicit OutputFile(const char *path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool isOpen() const;
    bool write(const unsigned char *data, std::size_t size);
    // Flushes the new file to disk and moves it over the destination.
    bool commit();

private:
    std::unique_ptr<safefile::Writer> m_writer;
};

} // namespace qelv::arcanum
