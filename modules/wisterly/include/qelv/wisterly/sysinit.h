#pragma once

// The start-up sequence of the withholding sub-application, run by InitSubApp each time the
// operator enters it, before the main page exists: regional differences, the first-use month,
// the settings and shared globals, the PKI and declaration-mode flags, the local database's
// schema, the company and agent data (with the start-up exchange on the first entry) and the
// declaration of the month before the accounting month.
//
// Every step that fails says why in reason (InitSubApp hands it to the shell) and most show it to
// the operator first in the exchange's message dialog; the status window is closed before a
// dialog opens. Dialogs, status window, registration window, exchange, progress and result
// windows are the start-up services (startupservices.h). Main thread; statements through Tabula
// with bound values.

#include "qelv/wisterly/wisterlyexport.h"

#include <string>
#include <vector>

namespace qelv::codedict {
struct TEnInfo;
}

namespace qelv::wisterly {

// The whole sequence; true only when every step succeeded.
QELV_WISTERLY_EXPORT bool RunStartUp(std::string &reason);

// The steps, in their order after the regional differences and the first-use month.
// Loads the error-text list, empties the current agent and runs the exchange's global
// initialisation (glLastErrorCode is -999 before it, so a failure keeps the code it records).
QELV_WISTERLY_EXPORT bool InitSystemSettings(std::string &reason);
// PKI type and the four declaration-mode flags from the sub-application's "SysConfig.ini" and
// "UserConfig.ini". A PKI type that is not a number fails, naming the file and key.
QELV_WISTERLY_EXPORT bool LoadPkiSettings(std::string &reason);
// Checks the global initialisation and brings the local database's schema up to date: the
// exchange's upgrade (AlertDBProc), then UpgradeSchema. Notices of the upgrade are shown as
// warnings once the status window is closed.
QELV_WISTERLY_EXPORT bool PrepareDatabase(std::string &reason);
// Brings the local database up to the schema catalogue built into the module
// (schemacatalogue.h): the tables, columns and indexes it lacks. A unique index that rows of its
// table already break is left out and the rows stay as they are: the system log gets the values
// they share, and notices the operator's text for each such table, naming its report, the
// persons and what to do. False with reason (the catalogue's text 1005030, logged too) when the
// database refuses a change; the embedded database is then as it was. From then on the
// connection keeps the statistics of the catalogue's tables (Catalogue::keepStatistics).
QELV_WISTERLY_EXPORT bool UpgradeSchema(std::string &reason, std::vector<std::string> &notices);
// The company and agent data (see companydata.cpp for the steps).
QELV_WISTERLY_EXPORT bool LoadCompanyData(std::string &reason);
// Settles the declaration of the month before the accounting month: an undeclared correction or
// self-check is cancelled, an undeclared ordinary declaration cleared; a declared one still
// without feedback gets its corrections merged and the backups cleared in one transaction.
// False only when the declaration cannot be read.
QELV_WISTERLY_EXPORT bool SettlePreviousMonth(std::string &reason);

// True when one of the nine detail income tables holds a self-check row (cbbz 2) of month zcyf.
QELV_WISTERLY_EXPORT bool HasSelfCheckRows(const std::string &kjywrbm, const std::string &month);

// 2 when month has a self-check declaration (sblx 2) of the agent, else 0 (also on failure).
QELV_WISTERLY_EXPORT int GetMonthCbbz(const std::string &kjywrbm, const std::string &month);
// Writes the record into the agent's row (gxbz 1, sbyf the accounting month, the amount with two
// decimals). False when the statement fails.
QELV_WISTERLY_EXPORT bool UpdateAgentRow(const codedict::TEnInfo &info);
// Keeps the agent's shareholder group row (ZZLX 50, ZZHM "XX" + agent code) in step with the
// record's sfss, address and postal code; marks the payer table changed after a change.
QELV_WISTERLY_EXPORT void SyncShareholderGroupRow(const codedict::TEnInfo &info);
// Its steps. FindGroupRow: true when the row exists, with its trimmed address and postal code.
QELV_WISTERLY_EXPORT bool FindGroupRow(std::string &address, std::string &postalCode);
QELV_WISTERLY_EXPORT bool InsertGroupRow(const std::string &address, const std::string &postalCode);
QELV_WISTERLY_EXPORT bool UpdateGroupRow(const std::string &address, const std::string &postalCode);
// Deletes the group's rows of nsrjcxxzb and fgzxjb in one transaction; true after the commit.
QELV_WISTERLY_EXPORT bool DeleteGroupRows();
// The insert statement of the group row for a dialect (3, Oracle, numbers the row from the
// sequence SEQ_NSRJCXXZB), with "?" for each value.
QELV_WISTERLY_EXPORT std::string InsertGroupRowSql(int dialect);
// Every single quote doubled.
QELV_WISTERLY_EXPORT std::string QuoteSql(const std::string &text);

} // namespace qelv::wisterly
