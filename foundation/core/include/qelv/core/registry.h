#pragma once

// The per-user registry store: an INI-format file under the user's configuration folder
// ($QELV_CONFIG_HOME, else $XDG_CONFIG_HOME/qelv, else ~/.config/qelv of the user's home folder,
// from the password database when HOME is unset), file "registry.ini", mode 0600. A key is the
// concatenation key1 + key2 (one section); values keep their type. Without a home folder, and
// for a file that another user owns or may write to (or in such a folder), readers give their
// defaults and writers fail.

#include "qelv/core/global.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qelv {

// Path of the store file; empty without a home folder.
QELV_CORE_EXPORT std::string RegistryFile();

// Readers give def when the key or value is missing or of another type.
QELV_CORE_EXPORT std::int32_t ReadRegValueInt(std::string_view key1, std::string_view key2,
                                              std::string_view name, std::int32_t def);
QELV_CORE_EXPORT std::string ReadRegValueStr(std::string_view key1, std::string_view key2,
                                             std::string_view name, std::string_view def);
QELV_CORE_EXPORT bool ReadRegValueBool(std::string_view key1, std::string_view key2,
                                       std::string_view name, bool def);
// Copies a binary value into buffer and returns its size; 0 when missing. A value that is not
// binary or is larger than size throws std::runtime_error and copies nothing.
QELV_CORE_EXPORT int ReadRegValueBin(std::string_view key1, std::string_view key2,
                                     std::string_view name, void *buffer, int size);

// Writers return false when the store cannot be written or a name breaks its lines.
QELV_CORE_EXPORT bool WriteRegValueInt(std::string_view key1, std::string_view key2,
                                       std::string_view name, std::int32_t value);
QELV_CORE_EXPORT bool WriteRegValueString(std::string_view key1, std::string_view key2,
                                          std::string_view name, std::string_view value);
QELV_CORE_EXPORT bool WriteRegValueBool(std::string_view key1, std::string_view key2,
                                        std::string_view name, bool value);
QELV_CORE_EXPORT bool WriteRegValueBin(std::string_view key1, std::string_view key2,
                                       std::string_view name, const void *buffer, int size);

} // namespace qelv
