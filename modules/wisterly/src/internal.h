#pragma once

#include <string>

namespace qelv::wisterly {

// Runs the installed start-up sequence (RunStartUp when none is installed).
bool runStartUp(std::string &reason);

} // namespace qelv::wisterly
