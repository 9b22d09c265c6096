#pragma once

// Merging an accepted correction declaration into the declared data of the current agent: the
// correction rows (cbbz 2) of the nine income detail tables and of the foreign persons' voucher
// table go into the declared rows (cbbz 0), the backup rows of the base information tables are
// cleared, and the correction summary of a declaration replaces its declared summary. Every
// statement runs on Tabula's connection, inside the caller's transaction when there is one, for
// ParamStore's current enterprise; the dialect follows gdtLocalDBType (0 SQLite, 1 and 2 SQL
// Server, 3 Oracle, 4 MariaDB).

#include "qelv/tolvar/global.h"

#include <string>

namespace qelv::tolvar {

// The statement with which MergeDetailTable merges the agent's correction rows of a detail table
// (name in any letter case) into its declared rows, in a dialect (gdtLocalDBType); its two values
// are the agent of the corrections and of the declared rows (Oracle: the other way round).
// Empty for a table that is not one of the nine or a dialect without one.
TOLVAR_EXPORT std::string MergeStatement(const std::string &tableName, int dialect);
// Merges the nine detail tables and the voucher table in their fixed order; stops at the first
// table that fails. Tables merged before a failure stay merged (the caller's transaction decides).
TOLVAR_EXPORT bool HBZCMXData();
// Merges one detail table (name in any letter case): replaced columns take the correction's
// values, accumulated columns add them, a correction without a declared row becomes one, and
// the corrections are deleted. On FGZXJB, a row per person and item, a correction's declared row
// is the one of its item that it names by zcid. Corrections that meet the same declared rows (a
// person's items where the item is not matched) all add their accumulated values; the replaced
// columns take the last entered one's (the highest id). False for a table that is not one of the
// nine.
TOLVAR_EXPORT bool MergeDetailTable(const std::string &tableName);
// The voucher table of the accounting month (ParamStore gsAccountantYM): declared rows that have
// a correction are deleted, the month's corrections become declared rows.
TOLVAR_EXPORT bool HBWJPZJEPJB();
// Deletes the backup rows (bdyf "000000") and clears the current-month marks of the taxpayer and
// foreign-person tables.
TOLVAR_EXPORT bool ClearBakData();
// Merges the correction summary (bs 1) of a declaration into its declared summary (bs 0) when
// ParamStore giNeedGenHZWJ is set and the declaration has one: the amounts of each item are
// added, the declared rows of the corrected items go, the corrections become declared rows; an
// item without a correction keeps its declared row. True when there was nothing to merge.
TOLVAR_EXPORT bool HBXZHZBData(const std::string &wysbh);
// The summary item code at index 0 to 22, in processing order; empty for any other index.
TOLVAR_EXPORT std::string SummaryItemCode(int index);
// True when the declaration has a correction summary row; false when not or when the query fails.
TOLVAR_EXPORT bool HasCorrectionSummary(const std::string &wysbh);

} // namespace qelv::tolvar
