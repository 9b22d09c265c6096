/*
 * Classifies the current agent's back-entry state from sbzb and blxxb, and prepares its taxpayer
 * tables for back entry. EnterBackEntry either loads an open range into paramstore globals or,
 * inside one transaction, runs the range dialog and then InitNsrInfo. InitNsrInfo works from
 * gsFirstSBYF (F below) and the range globals. In nsrjcxxzb and wjryjcxxb it moves the sdyf of
 * active rows valid at F up to F, then inserts copies of those rows spanning the range; a large
 * nsrjcxxzb is copied in id blocks under a progress window. The remaining functions format months
 * and gather the figures the page shows per month.
 */
#include "qelv/wisterly/initblgj.h"

#include "qelv/conduit/database.h"
#include "qelv/core/numfmt.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tally/reports.h"
#include "qelv/tolvar/multimonth.h"
#include "qelv/tolvarui/multitaskprogress.h"
#include "qelv/wisterly/setblyf.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qelv::wisterly {

namespace ps = qelv::paramstore;
namespace mt = qelv::tolvar::f_MultitaskProgress;

namespace {

// Tables with more than this many rows valid at F are carried inside the multi-task progress
// window; smaller ones run directly.
constexpr int kWindowThreshold = 100;
constexpr int kDefaultBlock = 5000;
// Appended to every row selection in this file, so only rows with these flag values are moved,
// counted or copied.
constexpr const char *kActive = " AND nsrzt = 0 AND scbz = 0 AND drbz = 1";

// The taxpayer master columns a carried copy takes, in order, with the values that replace the
// copied row's (a "?" is bound to the range start, then the range end).
constexpr const char *kNsrColumns[] = {"GH",    "KJYWRBM", "ZZLX", "ZZHM",   "XM",     "GJ",
                                       "XB",    "CSNY",    "ZZ",   "DH",     "HJSZD",  "YZBM",
                                       "DZYJ",  "SFGD",    "SFGY", "SFYZS",  "GZDW",   "XDGJM",
                                       "NSRZT", "BMXX",    "PYM",  "ZY",     "ZW",     "GXBZ",
                                       "DRBZ",  "WYSBH",   "GXSJ", "GSGBZE", "GRGBZE", "XL",
                                       "YLBX",  "YLOBX",   "SYBX", "ZFGJJ",  "BMID",   "SCBZ",
                                       "SDYF",  "BDYF",    "DQYF", "CBBZ",   "XMYW",   "SFGRJD"};
// Copied with the same replacements as kNsrColumns, but in a single statement without id blocks.
constexpr const char *kWjryColumns[] =
    {"KJYWRBM",     "GH",         "XMZW",       "XMYW",         "ZZLX",       "ZZHM",
     "HZHM",        "XB",         "CSNY",       "GJ",           "XDGJM",      "CSDZW",
     "CSDYW",       "JWDZZW",     "JWDZYW",     "JLZLX",        "JLZHM",      "LDJYZHM",
     "LXDZ",        "YZBM",       "LXDH",       "ZY",           "JNZW",       "JWZW",
     "RJSJ",        "RZQX",       "YJZHSJ",     "YJLJSJ",       "JNRZDW",     "JNRZDWDZ",
     "JNRZDWSWDJH", "JNRZDWYZBM", "JNRZDWDH",   "QTRZDW1",      "QTRZDWDZ1",  "QTRZDWSWDJH1",
     "QTRZDWDH1",   "QTRZDW2",    "QTRZDWDZ2",  "QTRZDWSWDJH2", "QTRZDWDH2",  "JNSPDWMC",
     "JNSPDWSWDJH", "JNSPDWDZ",   "JNSPDWYZBM", "JNSPDWDH",     "JWPQDWMCZW", "JWPQDWMCYW",
     "JWPQDWDZZW",  "JWPQDWDZYW", "ZFDD",       "SFGY",         "NSRZT",      "WYSBH",
     "GXBZ",        "GXSJ",       "SCBZ",       "SDYF",         "BDYF",       "DQYF",
     "CBBZ",        "DRBZ",       "SFXZ"};

// Returns the SQL text a copied column gets in the select list instead of its own value, or
// nullptr to keep the copied row's value.
const char *replacement(std::string_view column)
{
    if (column == "GXBZ")
        return "1";
    if (column == "WYSBH")
        return "''";
    if (column == "SDYF" || column == "BDYF")
        return "?";
    if (column == "CBBZ")
        return "0";
    return nullptr;
}

// "insert into T (cols) select values from T where ..." for a column table. The copies go into
// the table they come from: every dialect numbers them anew.
template<std::size_t N>
std::string copyStatement(const char *table, const char *const (&columns)[N])
{
    // Example: columns {"GH", "SDYF"} give cols "GH, SDYF" and values "GH, ?". The placeholders of
    // a full statement then run: range start, range end, kjywrbm, sdyf, bdyf.
    std::string cols;
    std::string values;
    for (const char *c : columns) {
        const char *r = replacement(c);
        cols += (cols.empty() ? "" : ", ") + std::string(c);
        values += (values.empty() ? "" : ", ") + std::string(r ? r : c);
    }
    return std::string("insert into ") + table + " (" + cols + ") select " + values + " from " +
           table + " where kjywrbm = ? AND sdyf = ? AND bdyf >= ?" + kActive;
}

int blockSize()
{
    // A stored block size of zero or less falls back to 5000 rows.
    const int b = ps::giBlock.load();
    return b > 0 ? b : kDefaultBlock;
}

bool run(std::string_view sql, const tabula::Params &params)
{
    // Runs a statement that returns no rows (the false argument) and reports only whether it
    // succeeded.
    tabula::Query q;
    return tabula::ExecADOQuery(sql, q, false, params);
}

// The first row's first field of a query as an integer; false when the query fails.
bool count(std::string_view sql, const tabula::Params &params, long long &out)
{
    tabula::Query q;
    if (!tabula::ExecADOQuery(sql, q, true, params))
        return false;
    // An empty result counts as 0.
    out = q.eof() ? 0 : q.field(0).toInt();
    return true;
}

int dialect()
{
    const auto con = tabula::currentConnection();
    return con ? con->dialect() : conduit::kDialectAccess;
}

bool plainName(const std::string &name)
{
    // Only letters, digits and underscores pass, because the table name is spliced into SQL text
    // rather than bound.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Year and month of "yyyymm"; false for a text that is not a month.
bool splitMonth(std::string_view ym, int &year, int &month)
{
    // Example: "202413" passes the digit check but gives month 13 and fails. "2024-3" fails before
    // stoi is reached, so stoi only ever sees digits.
    if (ym.size() != 6 ||
        !std::all_of(ym.begin(), ym.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    year = std::stoi(std::string(ym.substr(0, 4)));
    month = std::stoi(std::string(ym.substr(4, 2)));
    return month >= 1 && month <= 12;
}

std::string monthText(int year, int month)
{
    char out[16];
    // Example: (2024, 3) gives "202403".
    std::snprintf(out, sizeof out, "%d%02d", year, month);
    return out;
}

} // namespace

// ---- State and range ---------------------------------------------------------------------

int GetBackEntryState(const std::string &kjywrbm)
{
    // An agent with no declared month (sbbz = 1) in sbzb is unavailable. Otherwise its blxxb row
    // decides: no row means not set up, sfky 1 means open, 0 means completed, and any other or
    // unparsable value means unavailable. A failing query also gives unavailable.
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT 1 FROM sbzb WHERE kjywrbm = ? AND sbbz = 1", q, true,
                              {kjywrbm}) ||
        q.eof())
        return kBackEntryUnavailable;
    if (!tabula::ExecADOQuery("SELECT sfky FROM blxxb WHERE kjywrbm = ?", q, true, {kjywrbm}))
        return kBackEntryUnavailable;
    if (q.eof())
        return kBackEntryNotSetUp;
    long long sfky = -1;
    if (!num::tryParseInt(q.field("sfky").toString(), sfky))
        return kBackEntryUnavailable;
    return sfky == 1 ? kBackEntryOpen : sfky == 0 ? kBackEntryCompleted : kBackEntryUnavailable;
}

bool LoadBackEntryRange(const std::string &kjywrbm, std::string &start, std::string &end)
{
    tabula::Query q;
    // Only an open range (sfky '1') is read. When there is none, both outputs become empty and the
    // call still succeeds.
    if (!tabula::ExecADOQuery("SELECT blqsyf, blzzyf FROM blxxb WHERE kjywrbm = ? AND sfky = '1'",
                              q, true, {kjywrbm}))
        return false;
    start = q.eof() ? std::string() : q.field("blqsyf").toString();
    end = q.eof() ? std::string() : q.field("blzzyf").toString();
    return true;
}

bool SaveBackEntryRange(const std::string &kjywrbm, const std::string &start, const std::string &end)
{
    // Always stores the range as open; no existing row is checked or replaced here.
    return run("Insert into BLXXB (kjywrbm, blqsyf, blzzyf, sfky) VALUES (?, ?, ?, ?)",
               {kjywrbm, start, end, std::string("1")});
}

std::string GetFirstSbyf(const std::string &kjywrbm)
{
    tabula::Query q;
    // With a blxxb row of any sfky, the first month is the one after its blzzyf (empty if that is
    // not a valid yyyymm). Without a row it is the earliest declared month in sbzb. Query failures
    // give an empty string.
    if (!tabula::ExecADOQuery("select blzzyf from blxxb where kjywrbm = ?", q, true, {kjywrbm}))
        return {};
    if (!q.eof())
        return NextMonth(q.field("blzzyf").toString());
    if (!tabula::ExecADOQuery("SELECT min(sbyf) as min_sbyf FROM sbzb WHERE kjywrbm = ? AND sbbz = 1",
                              q, true, {kjywrbm}) ||
        q.eof())
        return {};
    return q.field("min_sbyf").toString();
}

bool EnterBackEntry(const std::string &kjywrbm, std::string &Err, const PageServices &services,
                    QWidget *parent)
{
    // Unavailable and completed set Err for the caller; a failed setup returns false without a
    // message.
    switch (GetBackEntryState(kjywrbm)) {
    case kBackEntryUnavailable: Err = "代扣代缴系统首次申报的月份不存在，请先申报！"; return false;
    case kBackEntryOpen: {
        std::string start, end;
        if (!LoadBackEntryRange(kjywrbm, start, end))
            return false;
        // gsFirstSBYF becomes the month after the range end; for example, an end of "201912" gives
        // "202001".
        ps::gsBLQSYF = start;
        ps::gsBLZZYF = end;
        ps::gsFirstSBYF = GetFirstSbyf(kjywrbm);
        return true;
    }
    case kBackEntryNotSetUp: {
        // The range row, the moved starts and the carried copies: all or nothing.
        if (!tabula::DBBeginTran())
            return false;
        // Rolling back also clears the two range globals, so a failed setup leaves no range
        // behind.
        const auto undo = [] {
            tabula::DBRollback();
            ps::gsBLQSYF = "";
            ps::gsBLZZYF = "";
        };
        try {
            // Evaluated left to right: InitNsrInfo runs only if the dialog succeeded, and the
            // commit only if both did. A false result or an exception rolls back.
            if (Tfrm_SetBlyf::Execute(services, parent) && InitNsrInfo() && tabula::DBCommit())
                return true;
        } catch (...) {
            undo();
            throw;
        }
        undo();
        return false;
    }
    case kBackEntryCompleted:
        Err = "您已完成历史代扣代缴申报数据采集工作，无须再使用补录数据功能！";
        return false;
    default: return false;
    }
}

// ---- Months ------------------------------------------------------------------------------

std::string PrevMonth(std::string_view ym)
{
    // Example: "202001" gives "201912"; text that is not a valid month gives an empty string.
    int year = 0, month = 0;
    if (!splitMonth(ym, year, month))
        return {};
    return month == 1 ? monthText(year - 1, 12) : monthText(year, month - 1);
}

std::string NextMonth(std::string_view ym)
{
    // Example: "201912" gives "202001" and "202003" gives "202004".
    int year = 0, month = 0;
    if (!splitMonth(ym, year, month))
        return {};
    return month == 12 ? monthText(year + 1, 1) : monthText(year, month + 1);
}

std::string FormatMonthText(std::string_view text)
{
    // Length is counted in UTF-16 units: "202403" becomes "2024年03月", and text of any other length
    // is returned as given.
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (s.size() != 6)
        return std::string(text);
    return (s.left(4) + QStringLiteral("年") + s.mid(4, 2) + QStringLiteral("月")).toStdString();
}

// ---- Carry-over --------------------------------------------------------------------------

std::string CarryCopySql(int)
{
    // Adds the id block bounds, bound after the five parameters of copyStatement; the lower bound
    // is exclusive, the upper inclusive.
    return copyStatement("nsrjcxxzb", kNsrColumns) + " AND id > ? and id <= ?";
}

std::string CarryForeignCopySql(int)
{
    return copyStatement("wjryjcxxb", kWjryColumns);
}

bool TInitNsrInfo::CountExceeds(const std::string &table, int n)
{
    // A table name that fails plainName counts as not exceeding, as does a failed count.
    if (!plainName(table))
        return false;
    const std::string f = ps::gsFirstSBYF.get();
    long long c = 0;
    // The rows the carry-over copies: those valid at F, whenever they started.
    return count("select count(*) as count1 from " + table +
                     " where kjywrbm = ? AND sdyf <= ? AND bdyf >= ?" + kActive,
                 {ps::gsCurrentEnterpriseId.get(), f, f}, c) &&
           c > n;
}

bool TInitNsrInfo::CarryNsrjcxxzb(void *data, paramstore::SharedText &, std::atomic<int> &pos)
{
    // pos reports progress in percent; it is reset first and set to 100 on a failed block.
    pos = 0;
    const std::string agent = ps::gsCurrentEnterpriseId.get();
    const std::string f = ps::gsFirstSBYF.get();
    const std::string start = ps::gsBLQSYF.get();
    const std::string end = ps::gsBLZZYF.get();
    // Every active row valid at F starts at F: the copies take the months before.
    if (!run(std::string("UPDATE nsrjcxxzb SET sdyf = ? WHERE kjywrbm = ? AND sdyf < ? AND "
                         "bdyf >= ?") +
                 kActive,
             {f, agent, f, f}))
        return false;
    // Counts the rows that start at F once the move is done; if there are none, nothing is copied.
    long long rows = 0;
    if (!count(std::string("SELECT count(*) as count1 FROM nsrjcxxzb WHERE kjywrbm = ? AND "
                           "sdyf = ?") +
                   kActive,
               {agent, f}, rows))
        return false;
    if (rows == 0)
        return true;
    // Each block ends at the greatest id of the next giBlock rows above the block before, the
    // first above 0: the ids are read once, in order (a bound query per block may read the rows
    // below its bound again).
    const long long block = blockSize();
    // Example: 12000 rows in blocks of 5000 make 3 blocks. The bounds become the 5000th id, the
    // 10000th id and, after the loop, the last id read.
    const long long blocks = (rows + block - 1) / block;
    std::vector<long long> bounds;
    {
        tabula::Query q;
        if (!tabula::ExecADOQuery(std::string("SELECT id FROM nsrjcxxzb WHERE kjywrbm = ? AND "
                                              "sdyf = ?") +
                                      kActive + " AND id > ? ORDER BY id",
                                  q, true, {agent, f, 0}))
            return false;
        long long read = 0, last = 0;
        for (; !q.eof() && static_cast<long long>(bounds.size()) < blocks; q.next()) {
            last = q.field(0).toInt();
            if (++read % block == 0)
                bounds.push_back(last);
        }
        // A final partial block ends at the last id read, unless all the blocks are already
        // bounded.
        if (read % block != 0 && static_cast<long long>(bounds.size()) < blocks)
            bounds.push_back(last);
    }
    // The bounds are fixed before any copy is inserted, so copies added by earlier blocks cannot
    // change the later blocks' ranges.
    const std::string copy = CarryCopySql(dialect());
    long long lower = 0;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const long long upper = bounds[i];
        // Each block copies rows with lower < id <= upper. With 3 blocks, progress goes 33, 66,
        // then 100.
        if (!run(copy, {start, end, agent, f, f, lower, upper})) {
            pos = 100;
            return false;
        }
        pos = static_cast<int>(static_cast<long long>(i + 1) * 100 / blocks);
        lower = upper;
    }
    // Only a complete pass marks the table in the shared Done record.
    static_cast<Done *>(data)->nsrjcxxzb = true;
    return true;
}

bool TInitNsrInfo::CarryWjryjcxxb(void *data, paramstore::SharedText &, std::atomic<int> &pos)
{
    // pos holds kPBusy until both statements have succeeded, then becomes 100.
    pos = paramstore::kPBusy; // two statements: nothing to count
    const std::string agent = ps::gsCurrentEnterpriseId.get();
    const std::string f = ps::gsFirstSBYF.get();
    // Same move and copy as for nsrjcxxzb, but one statement copies all rows valid at F; the range
    // start and end are its first two parameters.
    if (!run(std::string("UPDATE wjryjcxxb SET sdyf = ? WHERE kjywrbm = ? AND sdyf < ? AND "
                         "bdyf >= ?") +
                 kActive,
             {f, agent, f, f}) ||
        !run(CarryForeignCopySql(dialect()), {ps::gsBLQSYF.get(), ps::gsBLZZYF.get(), agent, f, f}))
        return false;
    pos = 100;
    static_cast<Done *>(data)->wjryjcxxb = true;
    return true;
}

bool InitNsrInfo()
{
    // init and done belong to this call. The window's tasks capture init by reference and get done
    // as their data pointer.
    TInitNsrInfo init;
    TInitNsrInfo::Done done;
    // task adapts a member-function pointer to the callable TTask takes. direct runs one in place,
    // with a throwaway message and progress.
    const auto task = [&init](auto carry) {
        return [&init, carry](void *data, paramstore::SharedText &msg, std::atomic<int> &pos) {
            return (init.*carry)(data, msg, pos);
        };
    };
    const auto direct = [&](auto carry) {
        paramstore::SharedText msg;
        std::atomic<int> pos{0};
        (init.*carry)(&done, msg, pos);
    };
    // The window opens only when nsrjcxxzb is large. wjryjcxxb joins it only if it is large too;
    // otherwise it runs directly once DoMultiTaskProgress returns. When both are small, both run
    // directly.
    if (init.CountExceeds("nsrjcxxzb", kWindowThreshold)) {
        mt::TTask payers("初始化纳税人基础信息总表", &done, task(&TInitNsrInfo::CarryNsrjcxxzb));
        mt::TTask foreign("初始化外籍人员基础信息表", &done, task(&TInitNsrInfo::CarryWjryjcxxb));
        mt::TTaskList list;
        list.AddTask(payers);
        const bool bothInWindow = init.CountExceeds("wjryjcxxb", kWindowThreshold);
        if (bothInWindow)
            list.AddTask(foreign);
        mt::DoMultiTaskProgress(list, "初始化纳税人信息", "正在初始化");
        if (!bothInWindow)
            direct(&TInitNsrInfo::CarryWjryjcxxb);
    } else {
        direct(&TInitNsrInfo::CarryNsrjcxxzb);
        direct(&TInitNsrInfo::CarryWjryjcxxb);
    }
    // Success is read from the done flags, not from the carry functions' return values.
    return done.nsrjcxxzb && done.wjryjcxxb;
}

// ---- What the page shows per month -------------------------------------------------------

int CountPayers(const std::string &month)
{
    // The month's taxpayers as the multi-month declaration counts them.
    tabula::Query q;
    int c = 0;
    // 0 when the count fails.
    return tolvar::CountMonthTaxpayers(q, month, c) ? c : 0;
}

bool SumMonthIncomeTax(const std::string &month, Currency &income, Currency &tax)
{
    // Sums start from zero; a failed query returns false with only the kinds summed so far.
    income = Currency();
    tax = Currency();
    const std::string agent = ps::gsCurrentEnterpriseId.get();
    // Each income kind names its own table and income column. Tax always comes from sjynse, and
    // only rows of the month (ffyf) with cbbz = 0 count.
    for (const tally::ReportKind *kind : tally::IncomeKinds()) {
        tabula::Query q;
        if (!tabula::ExecADOQuery("SELECT Sum(" + kind->incomeColumn +
                                      ") AS sre_sum, Sum(sjynse) AS sjynse_sum FROM " + kind->table +
                                      " WHERE kjywrbm = ? and ffyf = ? and cbbz = 0",
                                  q, true, {agent, month}))
            return false;
        if (!q.eof()) {
            income += q.field("sre_sum").toCurrency();
            tax += q.field("sjynse_sum").toCurrency();
        }
    }
    return true;
}

std::string GetBackEntryStatusText(const std::string &month)
{
    // The default text also covers a failed query and any combination that the checks below do not
    // name.
    std::string text = "未知状态";
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT sbbz, sbfk, sbfs FROM sbzb WHERE sbyf = ? AND kjywrbm = ?", q,
                              true, {month, ps::gsCurrentEnterpriseId.get()}))
        return text;
    // A month without a sbzb row reads as 0, 0, 0 and so shows as editable.
    const long long sbbz = q.eof() ? 0 : q.field("sbbz").toInt();
    const long long sbfk = q.eof() ? 0 : q.field("sbfk").toInt();
    const long long sbfs = q.eof() ? 0 : q.field("sbfs").toInt();
    if (sbbz == 0 && sbfk == 0)
        text = "可编辑";
    else if (sbbz == 1 && sbfk == 0)
        text = sbfs == 0 ? "已发送" : "已导出";
    // An sbfk of 10, 11 or 12 overrides the text chosen above. For example, sbbz 1, sbfk 0, sbfs 1
    // gives "已导出", while sbbz 1, sbfk 5 keeps the default.
    switch (sbfk) {
    case 10: text = "补录数据审核成功"; break;
    case 11: text = "补录数据审核失败"; break;
    case 12: text = "补录数据审核正在处理"; break;
    default: break;
    }
    return text;
}

} // namespace qelv::wisterly
