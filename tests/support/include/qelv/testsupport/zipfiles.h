#pragma once

// Zip archives as tests build and read them, entry names taken as given (so a test can make an
// archive with names no packer of the system would write). Link PkgConfig::LIBZIP.

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace qelv::testsupport {

using ZipEntries = std::vector<std::pair<std::string, std::string>>; // name, bytes

// Writes file holding the entries in order; false when libzip refuses.
inline bool writeZip(const std::string &file, const ZipEntries &entries)
{
    int code = 0;
    zip_t *z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return false;
    // The bytes must live until zip_close.
    std::vector<std::string> bodies;
    bodies.reserve(entries.size());
    for (const auto &[name, bytes] : entries) {
        bodies.push_back(bytes);
        zip_source_t *s = zip_source_buffer(z, bodies.back().data(), bodies.back().size(), 0);
        if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            if (s)
                zip_source_free(s);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// The entries of file in archive order; empty when it cannot be opened.
inline ZipEntries readZip(const std::string &file)
{
    ZipEntries out;
    int code = 0;
    zip_t *z = zip_open(file.c_str(), ZIP_RDONLY, &code);
    if (!z)
        return out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_file_t *f = nullptr;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0)))
            continue;
        std::string bytes(static_cast<std::size_t>(st.size), '\0');
        const zip_int64_t got = zip_fread(f, bytes.data(), bytes.size());
        zip_fclose(f);
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        out.emplace_back(st.name ? st.name : "", std::move(bytes));
    }
    zip_discard(z);
    return out;
}

} // namespace qelv::testsupport
