#pragma once

// Operator and company switch while the shell runs: questions, the login and company modules,
// the container reset, the operator's rights, the rebuilt bar and the default entry again. The
// main window is reached as an IFrameHost; a null one is left alone.

#include "shellglobal.h"

#include <string>

namespace qelv::shell {

class IFrameHost;

// operatorSwitch true: log out and in again; false: change the company (companyId is used only
// in the agency edition).
DESKSHELL_EXPORT bool SwitchOperatorOrCompany(IFrameHost *frame, bool operatorSwitch,
                                              const std::string &companyId);
// FM_SWITCHCOMPANY: parameter string with QYID and ZXTDM. Always false.
DESKSHELL_EXPORT bool SwitchCompanyByMessage(IFrameHost *frame, const std::string &params);
// Frees every view, docked form and the bulletin window; the main bag keeps only its four bags.
DESKSHELL_EXPORT bool ResetContainer(IFrameHost *frame, std::string &message);
// Closes the main window without the close question.
DESKSHELL_EXPORT void CloseMainFrameQuietly(IFrameHost *frame);

} // namespace qelv::shell
