#pragma once

// The foundation routines as the sub-application modules see them. Everything else the modules
// use of the foundation is QelvCore's (qelv/core/...) and behaves the same on both sides; these
// are the routines that differ on the module side:
// - AppPath is the folder of the current sub-application, not the application folder;
// - the INI writers write only into a file that exists (they never create one).

#include "qelv/core/datetime.h"
#include "qelv/toolshed/global.h"

#include <string>
#include <string_view>

namespace qelv::toolshed {

// The current sub-application's folder, ending with "/"; empty while none is entered.
QELV_TOOLSHED_EXPORT std::string AppPath();

// True when written; false when the file does not exist (nothing is created), cannot be
// written, or the value would break the file's lines.
QELV_TOOLSHED_EXPORT bool WriteIniValueString(const std::string &file, std::string_view section,
                                              std::string_view key, std::string_view value);
QELV_TOOLSHED_EXPORT bool WriteIniValueInt(const std::string &file, std::string_view section,
                                           std::string_view key, int value);
QELV_TOOLSHED_EXPORT bool WriteIniValueBool(const std::string &file, std::string_view section,
                                            std::string_view key, bool value);
QELV_TOOLSHED_EXPORT bool WriteIniValueDateTime(const std::string &file, std::string_view section,
                                                std::string_view key, DateTime value);
QELV_TOOLSHED_EXPORT bool WriteIniValueDate(const std::string &file, std::string_view section,
                                            std::string_view key, DateTime value);
QELV_TOOLSHED_EXPORT bool WriteIniValueTime(const std::string &file, std::string_view section,
                                            std::string_view key, DateTime value);
QELV_TOOLSHED_EXPORT bool WriteIniValueFloat(const std::string &file, std::string_view section,
                                             std::string_view key, double value);

} // namespace qelv::toolshed
