#pragma once

// The function runner. The shell hands it the modules and functions of the entered
// sub-application and of its own entry; ExecuteFunc runs a function by code through the first
// module (sub-application first, then the shell's) whose "ExecuteFunction" export accepts it.
// Only functions that are both visible and enabled run.

#include "qelv/runbook/global.h"

#include <string>
#include <vector>

namespace qelv::runbook {

struct ModuleEntry
{
    std::string type;
    std::string path; // full path of the module library
    bool enable = false;
};

struct FunctionEntry
{
    std::string code;
    bool visible = false;
    bool enable = false;
};

QELV_RUNBOOK_EXPORT bool InitControler(const std::vector<ModuleEntry> &subModules,
                                       const std::vector<FunctionEntry> &subFunctions,
                                       const std::vector<ModuleEntry> &baseModules,
                                       const std::vector<FunctionEntry> &baseFunctions,
                                       void *appHandle);
QELV_RUNBOOK_EXPORT void FreeControler();
// Runs the function; on false the buffer's parameter string holds the reason under "ExecuteMsg".
// parent is the widget the function's form docks into.
QELV_RUNBOOK_EXPORT bool ExecuteFunc(void *parent, const std::string &code, char **buffer);

} // namespace qelv::runbook
