#pragma once

// Starting a program and waiting for it. Programs are started with an argument list, never
// through a shell, so no text of an argument is ever interpreted as a command.

#include "qelv/core/global.h"

#include <string>
#include <vector>

namespace qelv {

// Starts args[0] (looked up on PATH when it holds no "/") with the remaining arguments, waits
// without a time limit and returns its exit code; -1 when it cannot be started (also for an
// empty list). A program ended by a signal gives 128 + the signal number. showCmd, the window
// state callers pass, has no effect here.
QELV_CORE_EXPORT int WinExecAndWait32(const std::vector<std::string> &args, int showCmd = 1);

} // namespace qelv
