#pragma once

// Tally, the function module of the withholding sub-application (libTally.so for "Tally.dll"):
// the function runner calls its ExecuteFunction export with a function code, and it serves the
// functions whose FUNC_NAME it knows by showing their page or running their operation.

#include "qelv/core/funcparams.h"
#include "qelv/tally/tallyexport.h"

#include <string>

class QWidget;

namespace qelv::tally {

// Whether a function of that name is served here.
QELV_TALLY_EXPORT bool Serves(const std::string &funcName);
// Runs the function in parent (the pages dock in the shell's client panel when there is one):
// false with the reason for the operator.
QELV_TALLY_EXPORT bool RunFunction(QWidget *parent, const TFuncConfig &fn, std::string &message);

} // namespace qelv::tally

extern "C" {
// The function runner's entry: non-zero when the function ran; a refusal leaves its reason in
// the buffer under "ExecuteMsg".
QELV_TALLY_EXPORT int ExecuteFunction(void *appHandle, void *parent, const char *code,
                                      char **buffer);
}
