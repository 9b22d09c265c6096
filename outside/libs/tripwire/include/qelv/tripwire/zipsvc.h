#pragma once

// The zip service: packs a list of files into one archive and unpacks an archive into a folder.

#include "qelv/tripwire/global.h"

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

// Extracts every file entry of zipFile into folder under its base name and lists the written
// paths in extracted (folder entries are skipped). An archive with an absolute entry name or a
// ".." component is refused whole, before anything is written; a damaged archive or entry
// fails, and the files written so far are removed.
QELV_TRIPWIRE_EXPORT bool UnZipFileList(const std::string &zipFile, const std::string &folder,
                                        std::vector<std::string> &extracted,
                                        std::string *error = nullptr);

} // namespace qelv::tripwire
