#pragma once

// The plug-ins' settings: section [CA] of the current sub-application's system INI file
// (ParamStore gsSysConfigFile).
//
//   VendorLibrary   absolute path of the certificate vendor's API library
//   ToolkitControl  absolute path of the certificate toolkit control's component library
//   BureauRootCert  PEM file of the root certificate(s) the bureau's certificate must chain to

#include <string>
#include <string_view>

namespace qelv::cabase {

// The trimmed value; empty when the file, the section or the key is missing.
std::string caSetting(std::string_view key);
// A path value with '\' turned into '/'; empty unless it is absolute, so nothing is ever looked
// up along a search path or relative to the current folder.
std::string caPathSetting(std::string_view key);

} // namespace qelv::cabase
