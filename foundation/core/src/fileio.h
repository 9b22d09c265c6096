#pragma once

// Whole-file reads and writes shared by the INI files, the registry store and the file
// routines.

#include <string>

namespace qelv::fileio {

enum class ReadResult { Ok, Missing, Failed };

// The folder a path names its file in: "." for a bare name, "/" at the root.
std::string folderOf(const std::string &path);

ReadResult readAll(const std::string &path, std::string &out, std::string *error = nullptr);

// Replaces the file's content crash-safely (qelv/core/safefile.h), keeping the mode of an
// existing file (new files get 0644, or 0600 with privateFile). Refuses an existing file that
// is not writable. Follows a symbolic link to the file it names.
bool replaceFile(const std::string &path, const std::string &data, std::string *error = nullptr,
                 bool privateFile = false);

} // namespace qelv::fileio
