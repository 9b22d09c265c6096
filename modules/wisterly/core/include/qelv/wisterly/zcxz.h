#pragma once

// The declaration engine of the withholding sub-application: reopens an accepted month's
// declaration for correction (its rows saved into the backup "bg" tables), opens a self-check of
// an earlier income month, and cancels either while it is undeclared; at start-up it clears the
// previous month's undeclared declaration. No window, no questions: each operation answers true
// or false and, on failure, an error text in Err (Err is left as it was on success and where a
// routine fails "with no text").
//
// The engine works on one connection (the sub-application's main connection). It reads the
// block size giBlock from ParamStore and writes giSBLX after a correction has started.
// Statements take the dialect of the connection; every value is bound.
// StartCorrection, CancelDeclaration and ClearUndeclaredMonth run all their writes in one
// transaction; the inner routines open none and are meant to run inside one.

#include "qelv/core/datetime.h"
#include "qelv/wisterly/global.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::conduit {
class Connection;
}

namespace qelv::wisterly {

// Declaration type (sbzb.sblx, giSBLX) and row kind (cbbz, gsCBBZ).
inline constexpr int kSblxNormal = 0;
inline constexpr int kSblxCorrection = 1;
inline constexpr int kSblxSelfCheck = 2;
inline constexpr int kCbbzNormal = 0;
inline constexpr int kCbbzSelfCheck = 2;

class QELV_WISTERLYCORE_EXPORT TZcxz
{
public:
    // Shows an information message to the operator and returns when it is closed.
    using InfoMsgBox = std::function<void(const std::string &text)>;

    // info: the message box of ClearUndeclaredMonth; empty reports through qelv::notify.
    explicit TZcxz(std::shared_ptr<conduit::Connection> connection, InfoMsgBox info = {});

    const std::shared_ptr<conduit::Connection> &connection() const { return m_con; }

    // ---- Operations ----------------------------------------------------------------------

    // Saves the month's current declaration (the one with the greatest wysbh) into the backup
    // tables and reopens it: sbbz 0, sbfk 0, kkfk 0, sblx 1, sbcs + 1; then giSBLX is 1.
    // Refused when the month's latest declaration is a self-check, when the month has no
    // declaration, or when its current declaration is not accepted (sbbz 1, sbfk 3).
    bool StartCorrection(const std::string &kjywrbm, const std::string &sbyf, std::string &Err);
    // Attaches income month sdyf to declaration month sbyf (an sbfb row with an empty wysbh).
    // The first self-check open in the month keeps the file list (sbcb) of the month's unsent
    // declaration in sbcbbg, for the cancel that leaves none open; one transaction.
    bool StartSelfCheck(const std::string &kjywrbm, const std::string &sbyf,
                        const std::string &sdyf);
    // Undoes the undeclared correction (SBLX 1) or self-check (CBBZ 2) of declaration month
    // sbyf; sdyf is the self-check's income month, empty for the whole declaration (every
    // self-check month the declaration month has open). A correction's taxpayers are restored
    // by its own month sbyf, whatever sdyf says, and its income months (sbfb) come back as
    // they were when it started. Succeeds without changes when there is nothing to cancel or
    // the month lies within or before the back-entry range; fails with the lookup's text when
    // the lookup cannot be read.
    bool CancelDeclaration(const std::string &kjywrbm, const std::string &sdyf,
                           const std::string &sbyf, int SBLX, int CBBZ, std::string &Err);
    // Deletes the undeclared declaration of month sbyf after telling the operator (start-up
    // passes sdyf empty and both codes 0). Nothing to clear: success without a message.
    bool ClearUndeclaredMonth(const std::string &kjywrbm, const std::string &sdyf,
                              const std::string &sbyf, int SBLX, int CBBZ, std::string &Err);

    // ---- Queries -------------------------------------------------------------------------

    // sblx of the month's declaration with the greatest wysbh; 0 when none or on failure.
    int GetLatestSblx(const std::string &kjywrbm, const std::string &sbyf);
    // sbbz and sblx of the month's declaration with the least wysbh; set only when it exists.
    void GetFirstSbbzSblx(const std::string &kjywrbm, const std::string &sbyf, int &sbbz, int &sblx);
    // sbfk of the month's declaration with the least wysbh; 0 when none or on failure.
    int GetFirstSbfk(const std::string &kjywrbm, const std::string &sbyf);

    // ---- Inner routines (run inside the caller's transaction) ----------------------------

    // Deletes a declaration's rows of a summary or backup table (all the agent's rows for
    // kjywrxxb, cztfyjseb and their backups). Err "删除" + table + "出错！".
    bool DeleteSummaryRows(const std::string &table, const std::string &kjywrbm,
                           const std::string &wysbh, std::string &Err);
    // Copies whole rows of a summary table into its backup table. Err "备份" + table + "出错！".
    bool BackupSummaryTable(const std::string &table, const std::string &backup,
                            const std::string &kjywrbm, const std::string &wysbh, std::string &Err);
    // Err "删除" + table + "数据时出错！".
    bool DeleteRowsByWysbh(const std::string &table, const std::string &kjywrbm,
                           const std::string &wysbh, std::string &Err);
    bool DeleteRowsByMonth(const std::string &table, const std::string &kjywrbm,
                           const std::string &month, std::string &Err);
    // Copies the rows of declaration month `month` (zcyf) from source into target, in blocks of
    // giBlock rows by ascending id when inBlocks. Err "查询" + source + "记录总数出错！" or
    // "复制" + source + "数据时出错！".
    bool CopyRowsByMonth(const std::string &source, const std::string &target,
                         const std::string &kjywrbm, const std::string &month, std::string &Err,
                         bool inBlocks);
    // Copies one declaration's withholding-report rows in blocks; texts as CopyRowsByMonth.
    bool CopyRowsByWysbh(const std::string &source, const std::string &target,
                         const std::string &kjywrbm, const std::string &wysbh, std::string &Err);
    // The declaration a cancel or clearing works on. False with Err "从sbzb中查询唯一识别号出错！"
    // (or "查询blxxb数据出错！") when a lookup cannot be read; false with Err unchanged when there
    // is nothing to cancel or the month lies within or before the back-entry range. With CBBZ 2
    // the found wysbh may be empty (no undeclared declaration yet).
    bool FindCancelWysbh(const std::string &kjywrbm, const std::string &sbyf, int SBLX, int CBBZ,
                         std::string &wysbh, std::string &Err);
    // Cancel steps for sbzb, sbcb, fkb, kjywrxxb, cztfyjseb and sbfb.
    bool RestoreSummaryTable(const std::string &table, const std::string &kjywrbm,
                             const std::string &wysbh, int SBLX, int CBBZ, std::string &Err);
    // Cancel step for the payer tables nsrjcxxzb and wjryjcxxb: the rows the work of income
    // month sdyf marked (dqyf sdyf) go back to what they were. Its own new rows go (a
    // self-check's carry cbbz 2); each row it superseded (bdyf "000000") gets its own end month
    // back (ybdyf; a self-check's: its month and the months after it that its copy kept) and
    // is joined again to the part before sdyf it was cut from. Err "删除" + table + "数据出错！",
    // "恢复" + table + "数据出错！" or "查询" + table + "数据出错！".
    bool RestorePayerTable(const std::string &table, const std::string &kjywrbm,
                           const std::string &sdyf, int SBLX, int CBBZ, std::string &Err);
    // Cancel step for one detail income table of declaration month sbyf.
    bool RestoreDetailTable(const std::string &table, const std::string &kjywrbm,
                            const std::string &sdyf, const std::string &sbyf, int SBLX, int CBBZ,
                            std::string &Err, bool inBlocks);
    // Cancel step for kjsdsbgb.
    bool RestoreReportTable(const std::string &kjywrbm, const std::string &wysbh,
                            const std::string &sdyf, int SBLX, int CBBZ, std::string &Err);
    // Deletes the undeclared sbfb row of income month sdyf. Err "删除sbfb出错！".
    bool DeleteSelfCheckMonth(const std::string &kjywrbm, const std::string &sbyf,
                              const std::string &sdyf, std::string &Err);
    // Income months of a declaration, counting the rows with an empty wysbh; 0 on failure.
    int CountDeclarationMonths(const std::string &kjywrbm, const std::string &wysbh);

private:
    enum class Lookup { Found, Nothing, Failed };
    Lookup findCancel(const std::string &kjywrbm, const std::string &sbyf, int SBLX, int CBBZ,
                      std::string &wysbh, std::string &Err);
    // The self-check months (sbfb, not declared) attached to declaration month sbyf.
    bool openSelfCheckMonths(const std::string &kjywrbm, const std::string &sbyf,
                             std::vector<std::string> &months);
    // The file list (sbcb) a declaration had before the first self-check of its month started,
    // kept in sbcbbg: the file types a self-check's work marks are put back as kept, the others
    // stay as they are now; the kept rows are removed.
    bool restoreKeptFileList(const std::string &kjywrbm, const std::string &wysbh,
                             std::string &Err);
    bool saveDeclaration(const std::string &kjywrbm, const std::string &sbyf,
                         const std::string &wysbh, std::string &Err);
    template<class Steps>
    bool inTransaction(std::string &Err, Steps &&steps);
    // Runs copySql (its WHERE ends with "kjywrbm = ? AND <keyColumn> = ?") once per block of
    // giBlock rows of source, paged by ascending id.
    bool copyInBlocks(const std::string &source, const std::string &copySql, const char *keyColumn,
                      const std::string &kjywrbm, const std::string &key, std::string &Err);

    std::shared_ptr<conduit::Connection> m_con;
    InfoMsgBox m_info;
};

// The column list of a table for the dialect (the first list of the column-list table, for
// Oracle the second where one exists; a backup table's name gives its table's list), replacing
// "*" in fields: "*" gives the bare list, "t.*" the list with every column prefixed by "t.";
// fields without "*", or a table not in the column-list table, give fields unchanged.
QELV_WISTERLYCORE_EXPORT std::string ExpandFieldList(int dialect, std::string_view table,
                                                     std::string_view fields);

// The statements of the block copies that differ by dialect (conduit::Dialect):
// BlockRangeSql: the id range a block copy adds (lower and upper bound); MonthCopySql: copies a
// detail table's rows of a declaration month into another with the column lists of
// ExpandFieldList (values: agent, month; empty for a table without a list); ReportCopySql:
// copies a declaration's withholding-report rows (agent, wysbh). Oracle copies keep the rows'
// ids.
QELV_WISTERLYCORE_EXPORT std::string BlockRangeSql(int dialect);
QELV_WISTERLYCORE_EXPORT std::string MonthCopySql(int dialect, const std::string &source,
                                                  const std::string &target);
QELV_WISTERLYCORE_EXPORT std::string ReportCopySql(int dialect, const std::string &source,
                                                   const std::string &target);

// "200805" -> "2008年05月".
QELV_WISTERLYCORE_EXPORT std::string YmToText(std::string_view ym);
// "2008年05月" -> "200805": the first four characters and the two after "年".
QELV_WISTERLYCORE_EXPORT std::string TextToYm(std::string_view text);
// The last day of month "yyyymm"; throws std::invalid_argument for a text that is not one.
QELV_WISTERLYCORE_EXPORT DateTime LastDayOfMonth(std::string_view ym);

} // namespace qelv::wisterly
