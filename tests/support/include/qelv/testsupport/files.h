#pragma once

// Whole files for tests and the bureau test server: bytes in, bytes out, no conversion.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace qelv::testsupport {

// The file's bytes into out; false when it cannot be opened or read (out is then empty).
inline bool readFile(const std::filesystem::path &path, std::string &out)
{
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // At once where the size is known (the bureau server reads posted files of tens of
    // megabytes), else as it comes (files of /proc tell no size).
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > 0) {
        out.resize(static_cast<std::size_t>(size));
        if (in.read(out.data(), static_cast<std::streamsize>(size)))
            return true;
        out.clear();
        in.clear();
        in.seekg(0);
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The file's bytes; empty when it is missing or unreadable.
inline std::string readFile(const std::filesystem::path &path)
{
    std::string bytes;
    readFile(path, bytes);
    return bytes;
}

// Makes bytes the file's whole content, creating missing parent folders. False when the file
// cannot be written.
inline bool writeFile(const std::filesystem::path &path, std::string_view bytes)
{
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace qelv::testsupport
