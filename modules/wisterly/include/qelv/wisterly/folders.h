#pragma once

// Folder copy, path helpers and the one-level entity unescape used by the regional differences.
// Paths use "/"; nothing here changes the process's current folder.

#include "qelv/wisterly/wisterlyexport.h"

#include <string>
#include <string_view>
#include <vector>

namespace qelv::wisterly {

// Copies the files and sub-folders of source into destination (made when missing), recursively.
// An existing file is overwritten unless failIfExists, in which case it is kept; sub-folders are
// always copied overwriting. Symbolic links are not followed (neither copied). A file or
// sub-folder that cannot be copied is skipped, listed in skipped when given, and the copy goes on.
// False only when source cannot be read (nothing is copied then).
QELV_WISTERLY_EXPORT bool CopyFolder(const std::string &source, const std::string &destination,
                                     bool failIfExists,
                                     std::vector<std::string> *skipped = nullptr);
// False for an empty source path; otherwise CopyFolder.
QELV_WISTERLY_EXPORT bool CopyDir(const std::string &source, const std::string &destination,
                                  bool failIfExists);
// The path trimmed of blanks, with "/" added when it is not empty and does not end with one.
QELV_WISTERLY_EXPORT std::string AddTrailingBackslash(std::string_view path);
QELV_WISTERLY_EXPORT bool FolderExists(const std::string &path);
// Makes the folder and any missing parents; failures are not reported. The root does nothing.
QELV_WISTERLY_EXPORT void MakeFolderPath(const std::string &path);
// Replaces "&lt;", "&gt;", "&quot;", "&apos;" and then "&amp;", each over the whole text: one
// level of escaping per call ("&amp;lt;" gives "&lt;").
QELV_WISTERLY_EXPORT std::string XmlUnescape(std::string_view text);

} // namespace qelv::wisterly
