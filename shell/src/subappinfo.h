#pragma once

// The registry records the shell builds, from the shared state.

#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/subappinfo.h"

namespace qelv::shell {

using keystone::TFuncTabInfo;
using keystone::TMenuPosition;
using keystone::TModuleConfig;
using keystone::TSubAppInfo;

// Const_BaseAppCode: the code of the shell's own entry.
inline const std::string &baseAppCode()
{
    return keystone::globalParam().Const_BaseAppCode;
}

} // namespace qelv::shell
