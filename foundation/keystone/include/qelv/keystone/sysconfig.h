#pragma once

// The system and user configuration: "SysConfig.ini" and "UserConfig.ini" in "AppComs/Main/"
// under the application folder, held in the bags gsSysConfigVO and gsUserConfigVO of the shared
// state. A configuration bag has one object entry per INI section, named like the section and
// holding a TStringList of the section's "key=value" lines.

#include "qelv/core/configkeys.h"
#include "qelv/core/datavo.h"
#include "qelv/keystone/global.h"

#include <string>
#include <string_view>

namespace qelv::keystone {

inline constexpr const char *kSysConfigFile = "SysConfig.ini";
inline constexpr const char *kUserConfigFile = "UserConfig.ini";

// gsAppPath + "AppComs/Main/" + the file name.
QELV_KEYSTONE_EXPORT std::string ConfigFilePath(std::string_view fileName);

// Stores each section of an INI file, in file order, as a string list of its "key=value" lines
// under the section's name. False when the bag is null, the file does not exist or cannot be
// read. A read-only file is made writable for the owner, so a later save can write it. The
// system or user configuration bag, loaded, holds no change to save (whatever was set before).
QELV_KEYSTONE_EXPORT bool LoadIniToDataVO(const std::string &path, TDataVO *bag);

// Value of the key in the section (an existing key with an empty value reads as empty);
// def when the bag, the section or the key is missing.
QELV_KEYSTONE_EXPORT std::string GetSysConfigParam(std::string_view section, std::string_view key,
                                                   std::string_view def);
QELV_KEYSTONE_EXPORT std::string GetUserConfigParam(std::string_view section, std::string_view key,
                                                    std::string_view def);

// A key of the configuration table (qelv/core/configkeys.h) read from its bag: its text (the
// default when the bag, section or key is missing), and its value. A Scheme key is read from
// the section gsSysSkinScheme names.
QELV_KEYSTONE_EXPORT std::string ConfigText(const config::KeyInfo &key);
template<class T>
T ConfigValue(const config::Key<T> &key)
{
    return key.convert(ConfigText(key));
}
// Sets a key of the table in its bag, as Set*ConfigParam (an empty value removes it).
QELV_KEYSTONE_EXPORT void SetConfigText(const config::KeyInfo &key, std::string_view value);

// Sets the key (creating the section), or removes it for an empty value, and marks the bag
// changed. Nothing when the bag does not exist.
QELV_KEYSTONE_EXPORT void SetSysConfigParam(std::string_view section, std::string_view key,
                                            std::string_view value);
QELV_KEYSTONE_EXPORT void SetUserConfigParam(std::string_view section, std::string_view key,
                                             std::string_view value);

// Writes a changed bag into its file: every key of the bag's sections is written, and a key
// the bag no longer holds is removed from the file's copy of that section; comments and other
// lines stay. A read-only file is made writable first. True when the file was written or
// nothing had changed. False when the file could not be written or a value could not be
// (a line break in it; the other keys are written): the bag stays marked changed, so a later
// save tries again.
QELV_KEYSTONE_EXPORT bool SaveSysConfigFile();
QELV_KEYSTONE_EXPORT bool SaveUserConfigFile();

} // namespace qelv::keystone
