#pragma once

// The month and declaration a business page works on, as the main page and the back-entry page
// publish them in ParamStore, and the declaration rows (sbzb, sbfb, sbcb) behind that month.
//
// The declaration month Z of the work is the later of the income month gsSDYF and the
// accounting month gsAccountantYM: a self-check files an earlier income month with the
// accounting month's declaration. Every statement names the agent and binds its values.

#include "qelv/core/currency.h"
#include "qelv/tally/global.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::conduit {
class Connection;
}

namespace qelv::tally {

// Row kinds of the detail and taxpayer tables (cbbz) and declaration types (sblx).
inline constexpr int kCbbzNormal = 0;
inline constexpr int kCbbzSelfCheck = 2;
inline constexpr int kSblxNormal = 0;
inline constexpr int kSblxCorrection = 1;
inline constexpr int kSblxSelfCheck = 2;

// Declaration feedback (sbzb.sbfk) of an accepted declaration.
inline constexpr int kSbfkAccepted = 3;

// Declaration file types (sbcb.lbid) the business pages mark as changed.
inline constexpr int kLbidTaxpayers = 2;
inline constexpr int kLbidReport = 3;
inline constexpr int kLbidForeign = 20;

// Open-ended and superseded end months of a taxpayer row (bdyf).
inline constexpr const char *kOpenEnd = "999999";
inline constexpr const char *kSuperseded = "000000";

// The month before / after "yyyymm"; empty for a text that is not such a month.
QELV_TALLYCORE_EXPORT std::string PriorMonth(std::string_view ym);
QELV_TALLYCORE_EXPORT std::string FollowingMonth(std::string_view ym);
// "yyyy年mm月" of a month "yyyymm"; other text as it is.
QELV_TALLYCORE_EXPORT std::string MonthText(const std::string &ym);
// Whether text is a month "yyyymm" (year 1900 to 9998, month 01 to 12).
QELV_TALLYCORE_EXPORT bool IsMonth(std::string_view text);

// The operator's choice as the pages read it when they start.
struct QELV_TALLYCORE_EXPORT WorkMonth
{
    std::string agent;      // gsCurrentEnterpriseId
    std::string sdyf;       // income month, gsSDYF
    std::string accounting; // gsAccountantYM
    std::string dqyf;       // current month, gsDQYF
    std::string operatorId; // gsOperatorID
    int cbbz = kCbbzNormal; // gsCBBZ
    int sblx = 0;           // giSBLX
    bool backEntry = false; // gbSFBL

    // The declaration month: the later of sdyf and accounting.
    std::string declarationMonth() const;
    bool selfCheck() const { return cbbz == kCbbzSelfCheck; }
    bool operator==(const WorkMonth &) const = default;
    bool correction() const { return sblx == kSblxCorrection && !selfCheck(); }
    // A correction or a self-check: work that the engine's cancel takes back.
    bool cancellable() const { return correction() || selfCheck(); }
    // dqyf of the taxpayer rows this work creates or supersedes: its income month where a cancel
    // takes the work back (the cancel finds the rows by it, in whatever calendar month it runs),
    // else empty, so that a correction started later does not take ordinary rows for its own.
    std::string rowMark() const { return cancellable() ? sdyf : std::string(); }

    static WorkMonth fromGlobals();
};

// The current declaration of a month (the one with the greatest wysbh).
struct QELV_TALLYCORE_EXPORT Declaration
{
    bool exists = false;
    std::string wysbh;
    int sbbz = 0;
    int sbfk = 0;
    int kkfk = 0;
    int sblx = 0;

    bool sent() const { return exists && sbbz == 1; }
    // A self-check's own declaration not sent yet: it files its month's self-check rows alone.
    bool selfCheckAlone() const { return exists && !sent() && sblx == kSblxSelfCheck; }
};

// Reads the month's current declaration; false when the query fails.
QELV_TALLYCORE_EXPORT bool ReadDeclaration(conduit::Connection &con, const std::string &agent,
                                           const std::string &sbyf, Declaration &out);

// A new unique declaration number for the month: the agent, the month and a two-digit
// sequence above every number the agent already has for that month.
QELV_TALLYCORE_EXPORT std::string NewDeclarationNumber(conduit::Connection &con,
                                                       const std::string &agent,
                                                       const std::string &sbyf);

// Takes the agent's save lock for the rest of the caller's transaction: on a shared server the
// books' saves of one agent run one after the other, and every read after the lock sees the
// saves committed before it. SQLite's write transaction is that lock already. Throws DbError.
QELV_TALLYCORE_EXPORT void LockAgentBooks(conduit::Connection &con, const std::string &agent);

// Makes sure the work month has an unsent declaration to edit and marks file type lbid as
// changed in it: creates the declaration (sbzb, not sent) with a new number when the month has
// none, attaches the income month (sbfb) when it is not attached yet, and adds or sets the
// sbcb row of lbid. A self-check started after the declaration month's declaration was
// accepted gets a declaration of its own (sblx 2), filed and sent with its month's self-check
// rows only. Runs first inside the caller's transaction (it takes the agent's save lock);
// throws DbError when a statement fails.
// Returns the declaration number; an empty one with reason set when the month's declaration is
// sent and cannot be changed.
QELV_TALLYCORE_EXPORT std::string PrepareDeclaration(conduit::Connection &con,
                                                     const WorkMonth &work, int lbid,
                                                     std::string &reason);

// Whether work, a self-check, opens a declaration of its own in place of d, the declaration
// month's current declaration: d is sent and accepted and the self-check of the work month is
// open (its sbfb row not declared). Throws DbError.
QELV_TALLYCORE_EXPORT bool OpensOwnDeclaration(conduit::Connection &con, const WorkMonth &work,
                                               const Declaration &d);

// The earlier income months whose self-checks are filed with declaration month sbyf and not
// declared yet, in order. Throws DbError.
QELV_TALLYCORE_EXPORT std::vector<std::string> SelfCheckMonthsFiledWith(conduit::Connection &con,
                                                                       const std::string &agent,
                                                                       const std::string &sbyf);

// Adds or sets the changed mark (sbcb) of file type lbid in declaration wysbh. Throws DbError.
QELV_TALLYCORE_EXPORT void MarkChanged(conduit::Connection &con, const std::string &agent,
                                       const std::string &wysbh, int lbid);

// The text that refuses changes to a month whose declaration is sent.
QELV_TALLYCORE_EXPORT std::string SentMonthText(const std::string &month);
// The text that refuses to declare a month later than the accounting month.
QELV_TALLYCORE_EXPORT std::string NotDueMonthText(const std::string &month);

// The refusal of changes to the work month: SentMonthText of its declaration month when that
// month's current declaration is sent (and the work is not a self-check that opens its own),
// else empty (also without a connection or when the declaration cannot be read: the save then
// fails on its own).
QELV_TALLYCORE_EXPORT std::string WorkMonthLock(conduit::Connection *con, const WorkMonth &work);

// Changes of a month's rows made outside the business pages' books: a correction or self-check
// started or cancelled on the main page, an exchange with the bureau. Each is counted, so that
// a book that read a month's rows before one reads them again. Any thread.
// Notes a change of the rows filed with declaration month sbyf (empty: with any month).
QELV_TALLYCORE_EXPORT void NoteRowsChanged(const std::string &sbyf);
// The count of the changes noted so far; a book keeps it when it reads.
QELV_TALLYCORE_EXPORT std::uint64_t RowsChangeCount();
// Whether a change of the rows of declaration month sbyf was noted after count (with an empty
// sbyf: a change of any month's rows).
QELV_TALLYCORE_EXPORT bool RowsChangedSince(std::uint64_t count, const std::string &sbyf);

// Saves of a work month's wage rows (normal and foreign persons' wages), which the month's annual
// bonus rows take their month's wage from: a bonus book of that work month that read before one
// reads again. Counted with the changes above, without being one of them. Any thread.
QELV_TALLYCORE_EXPORT void NoteWagesChanged(const WorkMonth &work);
// Whether a save of the wage rows of that work month was noted after count.
QELV_TALLYCORE_EXPORT bool WagesChangedSince(std::uint64_t count, const WorkMonth &work);

// An open business page as a step of the main page that takes back the work of a month (the
// cancel of its correction or self-check) reaches it: the pages of that month are asked about
// their unsaved rows before the step runs, and read again after it. A page is listed while it
// lives. GUI thread.
class QELV_TALLYCORE_EXPORT MonthPage
{
public:
    MonthPage(const MonthPage &) = delete;
    MonthPage &operator=(const MonthPage &) = delete;

    // The work the page shows.
    virtual WorkMonth shownWork() const = 0;
    // Before the month's work is taken back: asks about unsaved rows (保存 / 不保存 / 取消);
    // false when the operator keeps them. 不保存 drops them only once the step ran.
    virtual bool settleBeforeTakingBack() = 0;
    // After the step: reads the operator's choice and its rows again, without asking; what it
    // held unsaved goes.
    virtual void readAfterTakingBack() = 0;

protected:
    MonthPage();
    virtual ~MonthPage();
};

// Asks the open pages of the agent's income month sdyf (back-entry pages aside), in the order
// they opened, until one keeps its rows: false then, and the step must not run.
QELV_TALLYCORE_EXPORT bool SettleMonthPages(const std::string &agent, const std::string &sdyf);
// After the step: those pages read again.
QELV_TALLYCORE_EXPORT void ReadMonthPagesAgain(const std::string &agent, const std::string &sdyf);

// What the pages need from outside, so that tests run them on their own database and see
// what the operator is told.
struct QELV_TALLYCORE_EXPORT BusinessServices
{
    std::function<std::shared_ptr<conduit::Connection>()> connection;
    // After declaration data changed: the main page's and back-entry page's refresh exports
    // and the exchange's declaration-change record.
    std::function<void()> declarationChanged;
    std::function<void()> taxpayersChanged;
};

} // namespace qelv::tally
