#pragma once

// What the exchange asks of the host that loads it (the module services library's calls):
// the current sub-application, its communication configuration and the shell's configuration
// values. The host installs its answers once; unset answers fall back to ParamStore's
// gsAppPath, an empty code, no communication configuration and the given defaults.

#include "qelv/tolvar/global.h"

#include <functional>
#include <string>
#include <vector>

namespace qelv {
class TDataVO;
}

namespace qelv::tolvar {

class TCommuniConfig;

struct HostServices
{
    // Folder of the current sub-application, ending in '/'.
    std::function<std::string()> curSubAppPath;
    std::function<std::string()> curSubAppCode;
    // The communication configuration bag of a sub-application (its first entry is a
    // TCommuniConfig); may be null. The bag stays the host's.
    std::function<qelv::TDataVO *(const std::string &code)> comConfigVO;
    // A value of the shell's system / user configuration.
    std::function<std::string(const std::string &section, const std::string &key,
                              const std::string &def)>
        sysConfigParam;
    std::function<std::string(const std::string &section, const std::string &key,
                              const std::string &def)>
        userConfigParam;
    // Function codes of the business forms open in the host's tabs; false when the list cannot
    // be read.
    std::function<bool(std::vector<std::string> &codes)> curTabList;
};

TOLVAR_EXPORT void setHostServices(HostServices services);
TOLVAR_EXPORT HostServices hostServices();

// The answers with their fallbacks applied.
TOLVAR_EXPORT std::string curSubAppPath();
TOLVAR_EXPORT std::string curSubAppCode();
// The first entry of comConfigVO's bag when it is a TCommuniConfig, else null.
TOLVAR_EXPORT TCommuniConfig *comConfigOf(const std::string &code);
// The entry of that name of comConfigVO's bag when it is a TCommuniConfig, else null.
TOLVAR_EXPORT TCommuniConfig *comConfigOf(const std::string &code, const std::string &name);
TOLVAR_EXPORT std::string sysConfigParam(const std::string &section, const std::string &key,
                                         const std::string &def);
TOLVAR_EXPORT std::string userConfigParam(const std::string &section, const std::string &key,
                                          const std::string &def);

} // namespace qelv::tolvar
