#pragma once

// Paths use '/' inside the program; '\' in configuration values is accepted and converted.
// Folder texts the system hands around end with '/', so a file name is appended directly.

#include "qelv/core/global.h"

#include <string>
#include <string_view>

namespace qelv::path {

// '\' to '/'; a drive prefix ("C:") is dropped.
QELV_CORE_EXPORT std::string fromConfig(std::string_view p);
QELV_CORE_EXPORT std::string withSlash(std::string_view dir);    // ends with '/'
QELV_CORE_EXPORT std::string withoutSlash(std::string_view dir); // no trailing '/' (but "/")
QELV_CORE_EXPORT std::string join(std::string_view dir, std::string_view name);
QELV_CORE_EXPORT std::string fileName(std::string_view p); // after the last separator
QELV_CORE_EXPORT std::string filePath(std::string_view p); // up to and with the last '/'
QELV_CORE_EXPORT std::string fileExt(std::string_view p);  // ".ext" or ""
QELV_CORE_EXPORT std::string changeExt(std::string_view p, std::string_view ext);

// A file name from outside (an answer, a zip entry, a definition file): the part after the last
// '/' or '\'. isSafeBaseName says whether a name may be used inside a folder as it stands: not
// empty, no separator, not "." or "..", no NUL.
QELV_CORE_EXPORT std::string baseName(std::string_view name);
QELV_CORE_EXPORT bool isSafeBaseName(std::string_view name);

// Lexical normalisation: "." and ".." resolved, repeated '/' folded. Relative paths stay
// relative; ".." above the start of a relative path is kept.
QELV_CORE_EXPORT std::string normalise(std::string_view p);

// True when p, after normalisation, is root itself or lies below it. Both should be absolute.
QELV_CORE_EXPORT bool isInside(std::string_view root, std::string_view p);

} // namespace qelv::path
