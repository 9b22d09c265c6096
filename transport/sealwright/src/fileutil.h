#pragma once

// Whole-file reads of the component (its writes go through the core's safefile: beside the
// destination, synced, renamed over it only when complete).

#include <cstddef>
#include <string>

namespace qelv::sealwright {

bool fileExists(const std::string &path);

// The file's bytes; false when it cannot be read or is larger than maxSize.
bool readFile(const std::string &path, std::string &bytes, std::size_t maxSize);

} // namespace qelv::sealwright
