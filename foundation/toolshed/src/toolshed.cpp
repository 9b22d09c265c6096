/*
 * Module-side versions of the foundation routines. AppPath takes the folder from keystone's
 * current sub-application instead of the application folder. Each INI writer forwards to the
 * matching qelv writer with one fixed mode, so a missing file is refused and never created. The
 * functions keep no state of their own, so their results follow whatever keystone and the file
 * system hold at the call.
 */
#include "qelv/toolshed/toolshed.h"

#include "qelv/core/inifile.h"
#include "qelv/core/paths.h"
#include "qelv/keystone/frameinterface.h"

namespace qelv::toolshed {

namespace {
// One mode shared by all seven writers; changing it here changes the behaviour of every writer at
// once.
constexpr IniWriteMode kModuleSide = IniWriteMode::ExistingFileOnly;
}

std::string AppPath()
{
    const std::string folder = keystone::GetCurSubAppPath();
    // An empty folder is returned unchanged, so callers can still tell that no sub-application is
    // entered. Otherwise withSlash adds the trailing "/": "/opt/app/ZEDOV" becomes
    // "/opt/app/ZEDOV/", and the test shows a folder already ending in "/" is kept as it is.
    return folder.empty() ? folder : path::withSlash(folder);
}

bool WriteIniValueString(const std::string &file, std::string_view section, std::string_view key,
                         std::string_view value)
{
    return qelv::WriteIniValueString(file, section, key, value, kModuleSide);
}
bool WriteIniValueInt(const std::string &file, std::string_view section, std::string_view key,
                      int value)
{
    return qelv::WriteIniValueInt(file, section, key, value, kModuleSide);
}
bool WriteIniValueBool(const std::string &file, std::string_view section, std::string_view key,
                       bool value)
{
    return qelv::WriteIniValueBool(file, section, key, value, kModuleSide);
}
bool WriteIniValueDateTime(const std::string &file, std::string_view section, std::string_view key,
                           DateTime value)
{
    return qelv::WriteIniValueDateTime(file, section, key, value, kModuleSide);
}
bool WriteIniValueDate(const std::string &file, std::string_view section, std::string_view key,
                       DateTime value)
{
    return qelv::WriteIniValueDate(file, section, key, value, kModuleSide);
}
bool WriteIniValueTime(const std::string &file, std::string_view section, std::string_view key,
                       DateTime value)
{
    return qelv::WriteIniValueTime(file, section, key, value, kModuleSide);
}
bool WriteIniValueFloat(const std::string &file, std::string_view section, std::string_view key,
                        double value)
{
    return qelv::WriteIniValueFloat(file, section, key, value, kModuleSide);
}

} // namespace qelv::toolshed
