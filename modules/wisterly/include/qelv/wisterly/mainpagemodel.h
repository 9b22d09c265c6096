#pragma once

// The withholding main page without its widgets: the rows of the current-period list (tlDQ) and
// of the past-months list (tlWY), the selection in both, the enabled state of the three action
// buttons, and the page's actions (start correction, start self-check, cancel, function codes).
// The page publishes the operator's choice in ParamStore's gsSDYF, gsCBBZ and giSBLX.
//
// Reads go through Tabula's connection; the declaration engine runs on the connection the
// services hand out. Every value is bound. The operator is asked and told through the services,
// so tests script them. Main thread.

#include "qelv/core/currency.h"
#include "qelv/wisterly/wisterlyexport.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qelv::conduit {
class Connection;
class Query;
}

namespace qelv::wisterly {

// One row of either list. The current-period list shows checked, monthText, type and taxDue;
// the past-months list all of them, the amounts once they are read (amountsRead).
struct PageRow
{
    bool checked = false;
    std::string month;     // "yyyymm"
    std::string monthText; // "yyyy年mm月"
    std::string sbsj;      // last declaration time, "yyyy-MM-dd hh:mm:ss" (past months)
    std::string type;      // "正常", "修正", "自查" (past months: with "+自查")
    std::string status;    // status text (past months)
    Currency taxDue;
    Currency taxPaid; // past months
    // False while a past month's taxDue and taxPaid are not read: they show nothing yet.
    bool amountsRead = true;

    friend bool operator==(const PageRow &, const PageRow &) = default;
};

// What the page needs from outside: the operator's dialogs, the function runner, the
// declaration-change record, the calendar and the engine's connection.
struct QELV_WISTERLY_EXPORT PageServices
{
    std::function<void(const std::string &text)> info;                          // information box
    std::function<bool(const std::string &text)> confirm;                       // yes / no
    std::function<bool(const std::string &code, std::string &params)> execFunc; // ExecFuncCode
    std::function<void()> reloadUpdateStatus; // GetSBBUpdateStatus
    std::function<std::string()> currentYM;   // the calendar month, "yyyymm"
    std::function<std::shared_ptr<conduit::Connection>()> connection;
    // Runs a long step (caption: what it does) where the window can repaint meanwhile, work
    // reporting through the progress pair; false when it did not run (another step runs).
    // Unset, work runs at once.
    std::function<bool(const std::string &caption, std::function<void()> work)> runStep;
    // Whether a long step of any page (or an exchange) runs off the window's thread now; unset,
    // none does.
    std::function<bool()> stepRunning;

    // The exchange's message boxes, ExecFuncCode in the shell's current parent form, the
    // exchange's GetSBBUpdateStatus, the clock, Tabula's connection and the exchange's progress
    // window with the wait cursor for long steps, and whether one runs.
    static PageServices standard();
};

// Status text of a declaration (sbbz, sbfk, kkfk); empty when no rule matches.
QELV_WISTERLY_EXPORT std::string StatusText(int sbbz, int sbfk, int kkfk);

class QELV_WISTERLY_EXPORT MainPageModel
{
public:
    explicit MainPageModel(PageServices services);

    // ---- Lists --------------------------------------------------------------------------
    const std::vector<PageRow> &current() const { return m_current; } // tlDQ
    const std::vector<PageRow> &past() const { return m_past; }       // tlWY
    int currentFocus() const { return m_currentFocus; }               // -1: none
    int pastFocus() const { return m_pastFocus; }

    // Page colours aside: both lists for the current agent and accounting month.
    void RefreshPage();
    // The same as a long step (after an exchange or back-entry): the lists are read off the
    // window's thread where the services run steps so, and shown once read.
    void RefreshLists();
    // A failing query leaves the list partly filled or empty, without a message. A past month's
    // tax due is the tax of its stored rows (the self-checks merged into them, and those sent and
    // not merged yet); its tax paid what the bureau's deduction feedback says was paid for that
    // income month, in whichever declaration; "+自查" names self-checks the bureau accepted.
    // The amounts, a sum over a month's detail rows each, are read for the first
    // pastRowsInView() rows, the ones the list shows once filled; readPastAmounts reads the
    // others' as they come into sight. So the fill costs the same with years of months listed.
    void FillPastMonths(const std::string &agent, const std::string &month);
    // How many past rows the list shows at once (at least 1); kept while a long step runs.
    void setPastRowsInView(int rows);
    int pastRowsInView() const { return m_pastRowsInView; }
    // Reads the amounts of the past rows first to first + count - 1 that are not read yet, for
    // the agent of the fill; returns their indexes. Tells no one (onChanged does not run): the
    // list shows the rows returned where they are. Reads nothing while a long step runs, this
    // page's or another's (the work off the window's thread has the connection).
    std::vector<int> readPastAmounts(int first, int count);
    void FillCurrentPeriod(const std::string &agent, const std::string &month);
    // Recomputes the tax due of every current-period row from its stored rows, focused or
    // not; ticks and focus stay.
    void CurrentTaxDue();
    // After a business page saved or deleted rows of the month in work (gsSDYF): the figures
    // of both lists from what is stored (every current-period row, the month's past row when
    // its amounts are read) and the action the ticked past month offers now; rows, ticks and
    // the globals stay.
    void FollowSave();

    // ---- Enabling tests (a failing query makes them false) ------------------------------
    // False: why names the condition that failed, in the operator's words.
    bool CanStartCorrection(const std::string &month, std::string *why = nullptr);
    bool CanStartSelfCheck(const std::string &month, std::string *why = nullptr);
    bool CanCancel(const std::string &month, std::string *why = nullptr);

    // ---- Selection ----------------------------------------------------------------------
    // A click on a row (-1: on no row) of tlDQ / tlWY: the row gets the focus, then the
    // list's click handling runs.
    void clickCurrent(int row);
    void clickPast(int row);

    // The three follow the ticked past month: none is enabled while no month is ticked (after
    // a refill, say), since each works on the ticked month.
    bool correctionEnabled() const { return m_qdxz && pastTicked(); } // sbtnQDXZ
    bool selfCheckEnabled() const { return m_qdzc && pastTicked(); }  // sbtnQDZC
    bool cancelEnabled() const { return m_cx && pastTicked(); }       // sbtnCX
    // Why the ticked past month offers none of the three: the condition that failed of the
    // start the month would take (a correction of the accounting month, a self-check of an
    // earlier one); empty while one is offered or no month is ticked.
    std::string blockedText() const;

    // ---- Actions ------------------------------------------------------------------------
    void startCorrection(); // sbtnQDXZ
    void startSelfCheck();  // sbtnQDZC
    // The cancel and the lists' refill after it run as one long step.
    void cancel();          // sbtnCX
    // A function button or menu item carrying code (empty: none configured).
    void runFunction(const std::string &code);

    // ---- The add-month dialog's use of tlWY ---------------------------------------------
    // Whether a past-months row shows monthText.
    bool hasPastMonthText(const std::string &monthText) const;
    // Appends an unticked "自查" row for the month with no status and zero amounts (read).
    void appendSelfCheckMonth(const std::string &month);
    // Whether the agent's back-entry has been completed (a blxxb row with sfky '0'); a failing
    // query counts as not completed.
    bool backEntryCompleted() const;

    // ---- The month report's print ------------------------------------------------------
    // The month it prints: the ticked past month, else the month in work (gsSDYF).
    std::string reportMonth() const;
    // Every income item of that month's own declaration (its ordinary rows of the nine detail
    // tables, not the self-check rows filed later), by item, then in the order of staff numbers
    // (qelv/tally/staffnumber.h), then name: GH, XM, ZZHM, SDXMMC (the item's name), SRE
    // (income), YNSSDE, YNSE and SJYNSE. Throws DbError.
    conduit::Query reportRows(const std::string &month) const;

    // Run after every change of rows, selection or buttons.
    std::function<void()> onChanged;

    const PageServices &services() const { return m_services; }

private:
    struct Notify;
    std::string declarationTypeText(int sblx, const std::string &agent, const std::string &month);
    void setGlobalsFromCurrent(const PageRow &row, bool fromFill);
    bool pastTicked() const; // the focused past month is ticked
    // The one action the ticked past month offers, or why it offers none.
    void offerPastAction();
    void changed();
    // readPastAmounts, also within a long step.
    std::vector<int> readAmounts(int first, int count);
    // Runs work as a long step through the services (at once without a runner); the page is
    // told of no change meanwhile. False when it did not run.
    bool step(const std::string &caption, const std::function<void()> &work);

    // What reading a past row's amounts needs beyond its month.
    struct PastSource
    {
        std::string wysbh;
        bool deductedWithoutFeedback = false; // may have paid what its declaration declared
        friend auto operator<=>(const PastSource &, const PastSource &) = default;
    };
    // The amounts of past rows, by month and source.
    using PastAmounts = std::map<std::pair<std::string, PastSource>, std::pair<Currency, Currency>>;
    // The amounts read of the past rows of agent a whose months the engine's work on the
    // declarations of month y (and, given, on income month sdyf) leaves as they are: the rows
    // its restores and deletes write are of y's declarations, of the income months filed with
    // them and of the months their feedback names. Empty when that cannot be read.
    PastAmounts amountsKeptBy(const std::string &a, const std::string &y,
                              const std::string &sdyf = {}) const;
    // FillPastMonths, the rows of kept taking those amounts instead of reading them.
    void fillPastMonths(const std::string &agent, const std::string &month, const PastAmounts &kept);
    // Until the page tells how many it shows: about a year, as on a full-HD screen (the list
    // as designed shows four, the page grows it to the window's bottom).
    static constexpr int kPastRowsInView = 12;

    PageServices m_services;
    std::vector<PageRow> m_current;
    std::vector<PageRow> m_past;
    std::vector<PastSource> m_pastSources; // beside m_past
    std::string m_pastAgent;               // the agent of the past months' fill
    int m_pastRowsInView = kPastRowsInView;
    int m_currentFocus = -1;
    int m_pastFocus = -1;
    bool m_qdxz = false;
    bool m_qdzc = false;
    bool m_cx = false;
    std::string m_blocked; // blockedText of the last tick
    bool m_stepping = false; // a long step's work runs (off the window's thread)
};

} // namespace qelv::wisterly
