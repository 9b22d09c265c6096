#pragma once

#include "shellglobal.h"

namespace qelv::shell {

// The program entry of DeskMain: start-up chain, message loop and exit sequence.
DESKSHELL_EXPORT int runProgram(int argc, char* argv[]);

} // namespace qelv::shell
