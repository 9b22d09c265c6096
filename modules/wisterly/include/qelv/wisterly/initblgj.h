#pragma once

// Back-entry: the historical months before the agent's first declared month, entered and
// declared afterwards month by month on the back-entry page. Here: the agent's back-entry range
// (table blxxb), whether back-entry may be entered, its first set-up (the range dialog and the
// carry-over of the taxpayer records into the range, in one transaction), and the small reads
// the back-entry page shows per month.
//
// Statements run on Tabula's connection, every value bound. ParamStore holds the range
// (gsBLQSYF, gsBLZZYF, "yyyymm") and gsFirstSBYF, the month whose taxpayer records are carried.

#include "qelv/core/currency.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/wisterly/mainpagemodel.h"
#include "qelv/wisterly/wisterlyexport.h"

#include <atomic>
#include <string>
#include <string_view>

class QWidget;

namespace qelv::wisterly {

// Back-entry states of an agent.
enum BackEntryState {
    kBackEntryUnavailable = 0, // no declared declaration (or a failed query)
    kBackEntryOpen = 1,
    kBackEntryNotSetUp = 2,
    kBackEntryCompleted = 3,
};

QELV_WISTERLY_EXPORT int GetBackEntryState(const std::string &kjywrbm);

// Whether back-entry may be entered, with gsBLQSYF, gsBLZZYF and gsFirstSBYF set. The first time
// it shows the range dialog (parent: its parent window) and, when the operator confirms, carries
// the taxpayer records into the range; the range row and the carried records are committed
// together or not at all (a cancelled dialog, a failed save or a failed carry-over leaves the
// database and the range globals empty). Err gets a text for the operator when back-entry is
// unavailable or completed; every other refusal leaves it empty.
QELV_WISTERLY_EXPORT bool EnterBackEntry(const std::string &kjywrbm, std::string &Err,
                                         const PageServices &services = PageServices::standard(),
                                         QWidget *parent = nullptr);

// The open range of the agent (blxxb with sfky '1'); start and end empty without one. False
// when the query fails.
QELV_WISTERLY_EXPORT bool LoadBackEntryRange(const std::string &kjywrbm, std::string &start,
                                             std::string &end);
// Inserts the agent's range row, open; false when the insert fails.
QELV_WISTERLY_EXPORT bool SaveBackEntryRange(const std::string &kjywrbm, const std::string &start,
                                             const std::string &end);
// The month after the agent's range, or before a range exists the agent's first declared month;
// empty when the queries fail or there is neither.
QELV_WISTERLY_EXPORT std::string GetFirstSbyf(const std::string &kjywrbm);

// The month before / after "yyyymm" (December and January roll the year); empty for a text
// that is not a month.
QELV_WISTERLY_EXPORT std::string PrevMonth(std::string_view ym);
QELV_WISTERLY_EXPORT std::string NextMonth(std::string_view ym);
// "yyyy年mm月" for a six-character "yyyymm", the text unchanged otherwise.
QELV_WISTERLY_EXPORT std::string FormatMonthText(std::string_view text);

// The carry-over of the current agent's taxpayer records valid at gsFirstSBYF into the range
// gsBLQSYF..gsBLZZYF: each active row becomes a new version valid for the whole range (gxbz 1,
// wysbh empty, cbbz 0). The two carry routines are tasks of the multi-task progress window: they
// run on its worker, touch no widget and report through msg and pos.
class QELV_WISTERLY_EXPORT TInitNsrInfo
{
public:
    // The run data of one carry-over: set by the taxpayer table's carry after its last block, and
    // by the foreign persons' carry when it succeeded.
    struct Done
    {
        std::atomic<bool> nsrjcxxzb{false};
        std::atomic<bool> wjryjcxxb{false};
    };

    // Task data: a Done. The taxpayer master table in blocks of giBlock rows (progress per
    // block); no active row at gsFirstSBYF ends with true without setting its flag.
    bool CarryNsrjcxxzb(void *data, paramstore::SharedText &msg, std::atomic<int> &pos);
    // The foreign persons in one statement.
    bool CarryWjryjcxxb(void *data, paramstore::SharedText &msg, std::atomic<int> &pos);
    // More than n active rows of the agent's table valid at gsFirstSBYF; false when the count
    // fails.
    bool CountExceeds(const std::string &table, int n);
};

// Runs the carry-over inside the caller's transaction: with more than 100 taxpayer rows in the
// multi-task progress window ("初始化纳税人信息"), on its worker. True when both tables were
// carried.
QELV_WISTERLY_EXPORT bool InitNsrInfo();

// Active taxpayer rows of the current agent valid in month; 0 on failure.
QELV_WISTERLY_EXPORT int CountPayers(const std::string &month);
// Income and tax of the current agent's month over the nine detail income tables. The first
// failing table stops the sum: false, with the sums of the tables before it.
QELV_WISTERLY_EXPORT bool SumMonthIncomeTax(const std::string &month, Currency &income,
                                            Currency &tax);
// The status of the current agent's month as the back-entry page shows it.
QELV_WISTERLY_EXPORT std::string GetBackEntryStatusText(const std::string &month);

// The statements of the carry-over for a dialect: the copy of a block (range start and end,
// agent, F twice, lower and upper bound) and the copy of the foreign persons (the same without
// the bounds). The copies are new rows of the same table, numbered by the database.
QELV_WISTERLY_EXPORT std::string CarryCopySql(int dialect);
QELV_WISTERLY_EXPORT std::string CarryForeignCopySql(int dialect);

} // namespace qelv::wisterly
