#pragma once

// ParamStore's agent registration window, for a company that has no agent row in the
// sub-application's database yet.

#include "qelv/paramstore/windowglobal.h"

#include <string>

namespace qelv::paramstore {

// Opens the registration window modally (GUI thread). The agent's code and name start from
// gsCurrentEnterpriseId and gsCurrentEnterpriseName; the tax registration number is taken
// from gsCurrentEnterpriseSwdjzh when it is set (and cannot be changed then). On confirmation
// the agent's row is inserted into kjywrxxb through Tabula's connection, gsCurrentEnterpriseId,
// gsCurrentEnterpriseName and gsCurrentEnterpriseSwdjzh are set, and the answer is true.
// Cancelled: false with Msg unchanged. False with Msg when the database cannot be reached.
// The window refuses (and stays open) an empty code, name or number and a code already
// registered.
QELV_PARAMSTOREWINDOW_EXPORT bool OpenWindow(std::string &Msg);

} // namespace qelv::paramstore
