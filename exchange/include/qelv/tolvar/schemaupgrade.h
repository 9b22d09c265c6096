#pragma once

// Brings an older local database up to the columns and tables the exchange expects.

#include "qelv/tolvar/global.h"

#include <string>
#include <vector>

namespace qelv::tolvar {

// Runs the upgrade steps in order and stops at the first that fails; msg then holds its text
// (some failures leave it unchanged). Running it again on an upgraded database changes nothing.
TOLVAR_EXPORT bool AlertDBProc(std::string &msg);

// The tables the upgrade creates, in the catalogue's text form (data/schema/README.md).
TOLVAR_EXPORT const std::vector<std::string> &upgradeTableTexts();

} // namespace qelv::tolvar
