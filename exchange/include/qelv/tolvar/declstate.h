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

// The rows of a taxpayer table (nsrjcxxzb, wjryjcxxb) that a declaration's taxpayer files list,
// each person once: the live rows of entered people (drbz 1) valid in the declaration's month
// (sbzb's sbyf), whether or not they have income; and for a person of its report lines
// (kjsdsbgb), of that month or another (a self-check's), who has no such row, one of his rows
// (scbz 0) valid in a month of his lines (the latest). A condition on the table's id, whose six
// parameters are the agent and the declaration number, three times. Its work grows with the
// declaration's lines and the agent's taxpayer rows, not with their product.
TOLVAR_EXPORT std::string TaxpayersOfTheDeclaration(const std::string &table);
// A statement of one value, 1 when the declaration's taxpayer files list a row of the table and
// 0 when not. A live row valid in the declaration's month answers it without the report lines.
// Its eight parameters are the agent and the declaration number, four times.
TOLVAR_EXPORT std::string AnyTaxpayerOfTheDeclaration(const std::string &table);

// A business parameter of configuration document "1017" ("" when absent).
TOLVAR_EXPORT void GetXML_YWCS(const std::string &name, std::string &value);

} // namespace qelv::tolvar
