#pragma once

// Whole-file reads and writes of the component. Writes go to a new file beside the destination
// that is flushed and renamed over it only when complete.

#include <cstddef>
#include <string>

namespace qelv::sealwright {

bool fileExists(const std::string &path);

// The file's bytes; false when it cannot be read or is larger than maxSize.
bool readFile(const std::string &path, std::string &bytes, std::size_t maxSize);

// Replaces path with bytes (mode applies to a new file, before the umask for 0666).
bool writeFileAtomic(const std::string &path, const std::string &bytes, unsigned mode = 0666);

// Copies source over destination in the same way.
bool copyFileAtomic(const std::string &source, const std::string &destination);

} // namespace qelv::sealwright
