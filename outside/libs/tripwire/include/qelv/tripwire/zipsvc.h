#pragma once

// The zip service: packs a list of files into one archive and unpacks an archive into a folder.

#include "qelv/tripwire/global.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelv::tripwire {

// The deflate level of the archives ZipFileList writes (1 fastest .. 9 smallest), a process-wide
// setting; archives of any level unpack alike. A level outside 1..9 sets the default.
QELV_TRIPWIRE_EXPORT int packetZipLevel();
QELV_TRIPWIRE_EXPORT void setPacketZipLevel(int level);
QELV_TRIPWIRE_EXPORT int defaultPacketZipLevel();

// Writes zipFile holding the listed files, each under its base name (a name listed again
// replaces the earlier entry), deflated at packetZipLevel(). False with a reason for an empty list, a missing file or a
// write failure; no archive is left behind then.
QELV_TRIPWIRE_EXPORT bool ZipFileList(const std::vector<std::string> &files,
                                      const std::string &zipFile, std::string *error = nullptr);

// Bounds on what an archive from outside may unpack to. The defaults let a year of
// declarations and their feedback through many times over and stop a zip bomb before its
// first byte is written.
struct UnzipLimits
{
    std::uint64_t maxEntries = 10000;          // file and folder entries
    std::uint64_t maxEntryBytes = 1ull << 30;  // one entry unpacked (1 GiB)
    std::uint64_t maxTotalBytes = 2ull << 30;  // all entries unpacked (2 GiB)
    std::uint64_t maxRatio = 200;              // unpacked bytes per packed byte of an entry,
    std::uint64_t ratioFreeBytes = 1ull << 20; // for entries above this size (1 MiB)
};

enum class UnzipError {
    None,
    CannotOpen,     // not a zip archive, or damaged in its directory
    UnsafeName,     // an absolute name, a ".." part or a name unusable as a file name
    TooManyEntries, // more entries than maxEntries
    EntryTooLarge,  // an entry above maxEntryBytes
    TotalTooLarge,  // all entries together above maxTotalBytes
    RatioTooHigh,   // an entry packed more densely than maxRatio
    Damaged,        // an entry that does not unpack, or unpacks to more than it says
    CannotWrite,    // a file in folder could not be written
};

// Extracts every file entry of zipFile into folder under its base name and lists the written
// paths in extracted (folder entries are skipped). The archive's directory is checked first
// and the archive refused whole, before anything is written, for an absolute entry name or a
// ".." component, and for entries beyond the limits (by the sizes the directory states; an
// entry unpacking to more than its stated size fails while it is written). A failure removes
// the files written so far and gives the reason in error and its kind in code.
QELV_TRIPWIRE_EXPORT bool UnZipFileList(const std::string &zipFile, const std::string &folder,
                                        std::vector<std::string> &extracted,
                                        std::string *error = nullptr);
QELV_TRIPWIRE_EXPORT bool UnZipFileList(const std::string &zipFile, const std::string &folder,
                                        std::vector<std::string> &extracted,
                                        const UnzipLimits &limits, std::string *error = nullptr,
                                        UnzipError *code = nullptr);

} // namespace qelv::tripwire
