#pragma once

// Declaration-state helpers of the exchange package shared with the withholding module: the
// record of changed declaration files and business parameters.

#include "qelv/tolvar/global.h"

#include <string>

namespace qelv::tolvar {

// Flag position (0-based) of a declaration file type in the changed-files record; -1 when the
// type has none.
TOLVAR_EXPORT int sbbUpdateFlag(int fileType);

// Refreshes the changed-files record (ParamStore's gpSBBUpdate) from the unsent declaration of
// the accounting month. False when the query fails.
TOLVAR_EXPORT bool GetSBBUpdateStatus();
// Marks a file type of the record's declaration changed or not, creating its rows when missing.
TOLVAR_EXPORT bool SetSBBUpdateStatus(int fileType, bool changed);

// The rows of a taxpayer table (nsrjcxxzb, wjryjcxxb) that a declaration's taxpayer files list:
// for each of its report lines (kjsdsbgb), the line's person's live row valid in the line's month
// (the latest, should there be two), looked up line by line. A condition on the table's id, whose
// two parameters are the agent and the declaration number.
TOLVAR_EXPORT std::string TaxpayersOfTheLines(const std::string &table);

// A business parameter of configuration document "1017" ("" when absent).
TOLVAR_EXPORT void GetXML_YWCS(const std::string &name, std::string &value);

} // namespace qelv::tolvar
