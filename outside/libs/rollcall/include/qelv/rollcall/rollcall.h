#pragma once

// Rollcall: the company manager's write-back calls. A module hands it an agent's data of one
// company as a bag: "QYDSXX" (the agent's local-tax data) or "QYJCXX" (the company's basic data).
// The bag stays the caller's; the company manager keeps a deep copy for the session and, when
// the company is the shell's current one (the company bag's "QYID"), puts another copy into the
// company bag under the same name, replacing an earlier one, before the call returns.

#include "qelv/core/datavo.h"
#include "qelv/rollcall/global.h"

#include <memory>
#include <string_view>

namespace qelv::rollcall {

// False for a null or empty company id or a null bag.
QELV_ROLLCALL_EXPORT bool CallBackToWriteQYDSXX(const char *CompanyId, const TDataVO *Data);
QELV_ROLLCALL_EXPORT bool CallBackToWriteQYJCXX(const char *CompanyId, const TDataVO *Data);

// A copy of what the company manager keeps for the company under name ("QYDSXX" or "QYJCXX");
// null when it keeps nothing.
QELV_ROLLCALL_EXPORT std::unique_ptr<TDataVO> KeptData(std::string_view CompanyId,
                                                       std::string_view Name);
// Forgets what it keeps for every company.
QELV_ROLLCALL_EXPORT void ForgetAll();

// A deep copy of a bag: values of every kind; objects that are bags are copied in turn, other
// objects and borrowed arrays are left out.
QELV_ROLLCALL_EXPORT std::unique_ptr<TDataVO> CopyBag(const TDataVO &Source);

} // namespace qelv::rollcall
