#pragma once

// Reading the registry of sub-applications from the enciphered definition files in
// AppComs/Main of the application folder, with each one's function and menu files.

#include "shellglobal.h"
#include "subappinfo.h"

#include <string>
#include <vector>

namespace qelv::shell {

// Every "*.app" of appPath + "AppComs/Main/" in name order; stops at the first failure.
DESKSHELL_EXPORT bool LoadSubAppRegistry(std::string &message);
DESKSHELL_EXPORT bool LoadSubAppDefinition(const std::string &filePath, std::string &message);
DESKSHELL_EXPORT bool LoadFunctionConfig(const std::string &filePath,
                                         const std::string &configuredName, std::string &message,
                                         std::vector<std::unique_ptr<TFuncConfig>> &list,
                                         const std::string &subAppName);
DESKSHELL_EXPORT bool LoadMenuConfig(const std::string &filePath, const std::string &configuredName,
                                     std::string &message,
                                     std::vector<std::unique_ptr<TMenuPosition>> &list,
                                     const std::string &subAppName);
DESKSHELL_EXPORT bool DecryptDefinitionFile(const std::string &filePath, std::string &text,
                                            std::string &reason);

// A file named in a definition, below the application folder: appPath + rootPath + name. Empty
// when the result would leave the application folder.
DESKSHELL_EXPORT std::string pathInAppFolder(const std::string &rootPath, const std::string &name);

} // namespace qelv::shell
