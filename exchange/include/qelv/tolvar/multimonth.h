#pragma once

// The multi-month declaration of back-entry months: business code 6013 sends several
// declarations in one request, each as an enciphered pack of its declaration files, with a
// summary file of the months; the bureau's audit of each month comes back in the answer or later
// through business code 6024. Both operations run through the exchange entry; the routines here
// are their steps, usable on an exchange object of their own.
//
// The exchange object's WYSBH holds the declaration list, one declaration number per line.

#include "qelv/core/currency.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/global.h"

#include <string>
#include <vector>

namespace qelv::tolvar {

// The declaration numbers of the list text: one per line, blanks around trimmed, empty lines
// left out.
TOLVAR_EXPORT std::vector<std::string> MultiMonthsList(const std::string &wysbhText);

// The IN condition of a declaration list, "in (?, ?, ...)" with one placeholder per declaration
// (the numbers go in as bound values); empty for an empty list.
TOLVAR_EXPORT std::string GetMultiMonthsSQL(const std::vector<std::string> &list);

// Puts every listed declaration of the current agent back to unsent (sbbz 0, sbfk 0, slxh
// empty, and sbzt 0 of their months in sbfb) as one unit; false when a statement failed, and
// nothing is changed then (callers that only reset ignore it).
TOLVAR_EXPORT bool UpdateMultiMonthsSbbz(const TComBuisin &ex);

// The declaration month (sbzb.sbyf) of the current agent's declaration wysbh: false when the
// query fails; month empty when there is no such declaration.
TOLVAR_EXPORT bool GetKjny(tabula::Query &query, const std::string &wysbh, std::string &month);
// The taxpayers of month: the current agent's active taxpayer rows (nsrzt 0, scbz 0, drbz 1)
// valid in it, foreign persons included. The back-entry page shows it as the month's payers.
// False when the query fails.
TOLVAR_EXPORT bool CountMonthTaxpayers(tabula::Query &query, const std::string &month, int &count);
// The taxpayers of the accounting month (CountMonthTaxpayers); wysbh is not used.
TOLVAR_EXPORT bool GetNsrs(tabula::Query &query, const std::string &wysbh, int &count);
// Income and tax of the current agent's withholding-report lines of the declaration in the
// accounting month.
TOLVAR_EXPORT bool GetZsrYnse(tabula::Query &query, const std::string &wysbh, Currency &sre,
                              Currency &sjynse);

// Packs the files of the exchange's send list (names in its temporary folder) into zipFile and
// enciphers it in place with the packet key; the packed files are deleted on every path. False
// with the text of 6402003 (zip) or 6402001 (cipher).
TOLVAR_EXPORT bool GenZipFileSJBL(TComBuisin &ex, const std::string &zipFile, std::string &msg);
// The same, enciphering only for PKI types "0001" to "0004".
TOLVAR_EXPORT bool GenZipFile(TComBuisin &ex, const std::string &zipFile, std::string &msg);
// Zips the given paths without enciphering; deletes them on every path. False with 6402003.
TOLVAR_EXPORT bool GenZipMultiMonthsFile(const std::string &zipFile,
                                         const std::vector<std::string> &files, std::string &msg);
// Deletes each path; failures are ignored.
TOLVAR_EXPORT void DelTempFile(const std::vector<std::string> &files);

// 6013: the packs and the summary file BLGJ_HJXX.XML of the listed declarations in the envelope,
// the declarations marked sent (sbbz 1, sbfk 0). ParamStore's gsAccountantYM holds each
// declaration's month while its files are built. An empty list is refused.
TOLVAR_EXPORT bool BuildMultiMonthSBQQ(TComBuisin &ex, std::string &msg);
// The answer of 6013, in a transaction of its own: the sending time, then the acceptance or the
// audit rows of the multi-month feedback files. The bureau's refusal (one of its error codes)
// leaves the months unsent with the sending time they had.
TOLVAR_EXPORT bool DealWithMultiMonthsSBFKXX(TComBuisin &ex, std::string &msg);
// The whole 6013 operation; gsAccountantYM is the same afterwards as before.
TOLVAR_EXPORT bool UpLoadMultiMonthsSBSJ(TComBuisin &ex, std::string &msg);

// The same packs and summary file as 6013 for the listed declarations (numbers trimmed, blanks
// and repeats left out), built without a server and saved into folder (an existing file of the
// same name is replaced), for the bureau to be handed on a medium. A declaration may be unsent or
// exported already, not one whose audit succeeded (sbfk 10) or is in process (12). The
// declarations are then marked exported (sbbz 1, sbfk 0, sbfs 1, sbsj now, slxh empty) in one
// transaction with the caller's preparation (see DeclarationPrepare), the building and the files
// put in place; gsAccountantYM is the same afterwards as before. Moves the progress pair as an
// operation does. True with the folder and the files saved in msg; false with the reason, and
// then no declaration is marked and no file of this export is left in the folder.
TOLVAR_EXPORT bool ExportMultiMonthPacks(const std::vector<std::string> &wysbhs,
                                         const std::string &folder, std::string &msg,
                                         const DeclarationPrepare &prepare = {});

// Applies a multi-month feedback file the bureau handed over (the full path file, at most 16 MiB)
// as 6024 applies an answer file, in one transaction: rows of months before gsFirstSBYF set the
// audit of the agent's declarations of that month. True with the report of the failed months in
// msg; false with the reason (1004029 for a file that is not a multi-month feedback file,
// 1004048 for a row that cannot be applied), and then nothing is changed.
TOLVAR_EXPORT bool ImportMultiMonthsFeedback(const std::string &file, std::string &msg);

// 6024: the fetch request (the feedback request without request and acceptance numbers).
TOLVAR_EXPORT bool BuildMultiMonthsHQFKQQ(TComBuisin &ex, std::string &msg);
// The answer of 6024: the audit rows of each file inside a savepoint of its own.
TOLVAR_EXPORT bool DealWithMultiMonthsFKXX(TComBuisin &ex, std::string &msg);
TOLVAR_EXPORT bool DownLoadMultiMonthsFk(TComBuisin &ex, std::string &msg);

} // namespace qelv::tolvar
