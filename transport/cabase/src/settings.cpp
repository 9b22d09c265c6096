/*
 * Reads [CA] values from the system INI file named by the param store, trimmed; path values have
 * '\' turned into '/' and are kept only when absolute.
 */
#include "qelv/cabase/settings.h"

#include <qelv/core/gbk.h>
#include <qelv/core/inifile.h>
#include <qelv/core/paths.h>
#include <qelv/paramstore/paramstore.h>

namespace qelv::cabase {

std::string caSetting(std::string_view key)
{
    std::string value;
    ReadIniValueStr(paramstore::gsSysConfigFile.get(), "CA", key, value, "");
    return text::trim(value);
}

std::string caPathSetting(std::string_view key)
{
    const std::string value = path::fromConfig(caSetting(key));
    return !value.empty() && value.front() == '/' ? value : std::string();
}

} // namespace qelv::cabase
