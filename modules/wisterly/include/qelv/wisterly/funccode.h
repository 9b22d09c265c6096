#pragma once

// Running a business function of the sub-application by its function code.

#include "qelv/wisterly/wisterlyexport.h"

#include <string>

class QWidget;

namespace qelv::wisterly {

// Runs the function through the module services' ExecuteFunc in parent with a 500-byte
// cross-module buffer holding params (cut to fit, on a character boundary); params becomes the
// buffer's text afterwards (its "ExecuteMsg" tells why after false).
QELV_WISTERLY_EXPORT bool ExecFuncCode(QWidget *parent, const std::string &code,
                                       std::string &params);

} // namespace qelv::wisterly
