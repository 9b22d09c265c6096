#pragma once

// Zip archives that unpack to far more than they hold, made with libzip without holding the
// unpacked bytes: an entry of zeros is compressed from a source that produces them. Link
// libzip to use it.

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace qelv::testsupport {

namespace detail {

struct Zeros
{
    std::uint64_t size = 0;
    std::uint64_t done = 0;
};

inline zip_int64_t zerosSource(void *user, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *z = static_cast<Zeros *>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN: z->done = 0; return 0;
    case ZIP_SOURCE_READ: {
        const zip_uint64_t n = std::min<zip_uint64_t>(len, z->size - z->done);
        std::memset(data, 0, n);
        z->done += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        st->size = z->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: delete z; return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default: return -1;
    }
}

} // namespace detail

// Writes file: a zip archive whose one entry, entryName, unpacks to unpackedBytes zero bytes
// (200 MiB pack into about 200 KB). False when it cannot be written.
inline bool makeZipBomb(const std::string &file, const std::string &entryName,
                        std::uint64_t unpackedBytes)
{
    int code = 0;
    zip_t *z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return false;
    zip_source_t *src = zip_source_function(z, detail::zerosSource,
                                            new detail::Zeros{unpackedBytes, 0});
    if (!src) {
        zip_discard(z);
        return false;
    }
    const zip_int64_t index = zip_file_add(z, entryName.c_str(), src, ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(src);
        zip_discard(z);
        return false;
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    if (zip_close(z) != 0) {
        zip_discard(z);
        return false;
    }
    return true;
}

} // namespace qelv::testsupport
