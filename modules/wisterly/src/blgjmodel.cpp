/*
 * Models the back-entry page: one row per month from gsBLQSYF to gsBLZZYF, each row holding its
 * payer count, income and tax sums, and declaration status. The constructor saves the shared
 * paramstore values it overwrites and makes the first month the declaration month. Release, also
 * run by the destructor, puts those values back. Clicking a row switches the declaration month.
 * runWithMonths and buildData fill glsSDYF with the months a page function should work on before
 * running it. The Refresh methods re-read parts of the rows and call onChanged.
 */
#include "qelv/wisterly/blgjmodel.h"

#include "internal.h"

#include "qelv/core/numfmt.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/wisterly/initblgj.h"

namespace qelv::wisterly {

namespace ps = qelv::paramstore;

namespace {

// A range longer than this is not a range of months the page can show.
constexpr int kMaxMonths = 1200;

std::string agent()
{
    return ps::gsCurrentEnterpriseId.get();
}

// Two decimals with thousands separators and a leading minus for negatives, e.g. 1234.5 gives
// 1,234.50 and -3 gives -3.00.
std::string moneyText(Currency c)
{
    return num::formatFloat("#,##0.00;-#,##0.00", c);
}

// The entries' conditions on sbzb and their messages for an empty list.
struct ListEntry
{
    const char *condition;
    const char *code;
    const char *empty;
};

// Picks the row at the list's integer value, so the rows follow the MonthList enumerators in
// order. The condition text is spliced into loadMonthList's query as SQL.
const ListEntry &entry(BackEntryPageModel::MonthList list)
{
    static const ListEntry kEntries[] = {
        {"sbbz = 0", kFuncNetDeclare,
         "系统没有检测到可以发送的数据！请检查数据是否生成，或者已经发送导出！"},
        {"(sbbz = 0 or (sbbz = 1) and ((sbfk <> 10) and (sbfk <> 12)))", kFuncMediumDeclare,
         "当前没有可导出的数据！"},
        {"(sbbz = 1 and sbfk <> 10)", kFuncNetFeedback, "当前没有可反馈的数据！"},
        {"(sbbz = 1 and sbfk <> 10)", kFuncMediumFeedback, "当前没有可反馈的数据！"},
    };
    return kEntries[static_cast<int>(list)];
}

} // namespace

BackEntryPageModel::BackEntryPageModel(PageServices services)
    : m_services(std::move(services))
{
    ps::gbSFBL = true;
    // Saved before anything below overwrites them, so Release can restore the values the page
    // found.
    m_savedCbbz = ps::gsCBBZ.load();
    m_savedSblx = ps::giSBLX.load();
    m_savedSdyf = ps::gsSDYF.get();
    m_savedAccountantYM = ps::gsAccountantYM.get();

    std::vector<std::string> months;
    const std::string end = ps::gsBLZZYF.get();
    // Months are compared as text against the end month. An empty start, a start past the end, or
    // reaching kMaxMonths stops the loop; a start equal to the end gives one month.
    for (std::string m = ps::gsBLQSYF.get(); !m.empty() && m <= end && months.size() < kMaxMonths;
         m = NextMonth(m))
        months.push_back(m);
    ps::glsSDYF = months;

    // Each month's sums as a long step: many months of many people take a while.
    const auto read = [&] {
        ps::giPCurrentPos = 0; // counts the months
        for (std::size_t i = 0; i < months.size(); ++i) {
            const std::string &m = months[i];
            BackEntryRow r;
            r.month = m;
            r.monthText = FormatMonthText(m);
            ps::gsPCurrentMsg = "正在读取" + r.monthText + "的数据...";
            r.payers = CountPayers(m);
            SumMonthIncomeTax(m, r.income, r.tax);
            r.status = GetBackEntryStatusText(m);
            m_rows.push_back(std::move(r));
            // Progress in percent after each month: with three months it reads 33, then 66, then
            // 100.
            ps::giPCurrentPos = static_cast<int>(100 * (i + 1) / months.size());
        }
    };
    // Without a runStep service, or when it declines, the rows are cleared of anything a partial
    // run left and read directly.
    if (!m_services.runStep || !m_services.runStep("读取补录月份", read)) {
        m_rows.clear();
        read();
    }
    if (!m_rows.empty()) {
        // A back-entry month is declared as its own declaration month.
        m_focus = 0;
        m_rows[0].checked = true;
        ps::gsSDYF = m_rows[0].month;
        ps::gsAccountantYM = m_rows[0].month;
        // Both flags start at 0 for the back-entry month; Release puts the saved values back.
        ps::gsCBBZ = 0;
        ps::giSBLX = 0;
    }
}

BackEntryPageModel::~BackEntryPageModel()
{
    Release();
}

void BackEntryPageModel::Release()
{
    // The destructor also calls Release, so this guard keeps a second call from restoring the
    // saved values over anything set since the first.
    if (m_released)
        return;
    m_released = true;
    ps::gbSFBL = false;
    ps::gsCBBZ = m_savedCbbz;
    ps::giSBLX = m_savedSblx;
    ps::gsSDYF = m_savedSdyf;
    ps::gsAccountantYM = m_savedAccountantYM;
    ps::glsSDYF.clear();
}

void BackEntryPageModel::changed()
{
    if (onChanged)
        onChanged();
}

std::string BackEntryPageModel::countFooter() const
{
    // The pattern's literal text is kept and its 0 is replaced by the row count.
    return num::formatFloat("合计：0", static_cast<double>(m_rows.size()));
}

std::string BackEntryPageModel::payersFooter() const
{
    long long sum = 0;
    for (const auto &r : m_rows)
        sum += r.payers;
    return num::formatFloat("##0", static_cast<double>(sum));
}

std::string BackEntryPageModel::incomeFooter() const
{
    Currency sum;
    for (const auto &r : m_rows)
        sum += r.income;
    return moneyText(sum);
}

std::string BackEntryPageModel::taxFooter() const
{
    Currency sum;
    for (const auto &r : m_rows)
        sum += r.tax;
    return moneyText(sum);
}

void BackEntryPageModel::click(int row)
{
    // An out-of-range row is ignored without notifying.
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    m_focus = row;
    // Clicking the checked row only moves the focus. Another row becomes the only checked one and
    // the new declaration month, and the update status is reloaded for it.
    if (!m_rows[row].checked) {
        for (auto &r : m_rows)
            r.checked = false;
        m_rows[row].checked = true;
        ps::gsSDYF = m_rows[row].month;
        ps::gsAccountantYM = m_rows[row].month;
        if (m_services.reloadUpdateStatus)
            m_services.reloadUpdateStatus();
    }
    changed();
}

void BackEntryPageModel::runFunction(const std::string &code)
{
    runPageFunction(m_services, code);
}

void BackEntryPageModel::buildData()
{
    // A month is kept when the agent has no sbzb row for it yet, or still has one with sbbz = 0.
    // Any failed query abandons the build without touching glsSDYF or running the function.
    std::vector<std::string> months;
    const std::string a = agent();
    const std::string end = ps::gsBLZZYF.get();
    for (std::string m = ps::gsBLQSYF.get(); !m.empty() && m <= end && months.size() < kMaxMonths;
         m = NextMonth(m)) {
        tabula::Query q;
        if (!tabula::ExecADOQuery("SELECT 1 FROM sbzb WHERE kjywrbm = ? and sbyf = ?", q, true,
                                  {a, m}))
            return;
        if (q.eof()) {
            months.push_back(m);
            continue;
        }
        if (!tabula::ExecADOQuery("SELECT 1 FROM sbzb WHERE kjywrbm = ? and sbbz = 0 and sbyf = ?",
                                  q, true, {a, m}))
            return;
        if (!q.eof())
            months.push_back(m);
    }
    ps::glsSDYF = months;
    runFunction(kFuncBuildData);
}

bool BackEntryPageModel::loadMonthList(const std::string &condition)
{
    // Cleared first, so a failed query leaves an empty list.
    ps::glsSDYF.clear();
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT sbyf FROM sbzb WHERE kjywrbm = ? and " + condition +
                                  " and sbyf >= ? and sbyf <= ?",
                              q, true, {agent(), ps::gsBLQSYF.get(), ps::gsBLZZYF.get()}))
        return false;
    std::vector<std::string> months;
    for (; !q.eof(); q.next())
        months.push_back(q.field("sbyf").toString());
    ps::glsSDYF = months;
    return true;
}

void BackEntryPageModel::runWithMonths(MonthList list)
{
    const ListEntry &e = entry(list);
    loadMonthList(e.condition);
    // A failed query and a query with no months both leave glsSDYF empty; either one shows the
    // entry's message instead of running its function.
    if (ps::glsSDYF.get().empty())
        m_services.info(e.empty);
    else
        runFunction(e.code);
}

bool BackEntryPageModel::changeSystem()
{
    tabula::Query q;
    const std::string a = agent();
    if (!tabula::ExecADOQuery("SELECT count(*) as count1 FROM sbzb where kjywrbm = ? and sbbz = 1 "
                              "and sbfk = 10 and sbyf >= ? and sbyf <= ?",
                              q, true, {a, ps::gsBLQSYF.get(), ps::gsBLZZYF.get()}))
        return false;
    // The count of accepted sbzb rows (sbbz = 1 and sbfk = 10) in the range must equal the number
    // of rows: with 12 rows and a count of 11, the move is refused.
    if (q.field(0).toInt() != static_cast<long long>(m_rows.size())) {
        m_services.info("当前还有未审核成功的数据，不能将数据转入代扣代缴系统！");
        return false;
    }
    if (!m_services.confirm("您确定要将数据转入代扣代缴系统吗？"))
        return false;
    // Both updates or neither: a half move would leave accepted months in an open range.
    if (!tabula::DBBeginTran())
        return false;
    // All the agent's sbfk = 10 rows become sbfk = 3, kkfk = 1, and its blxxb rows get sfky '0'.
    // Any failed statement or failed commit rolls back both.
    if (!tabula::ExecADOQuery("UPDATE sbzb SET sbfk = 3, kkfk = 1 WHERE kjywrbm = ? AND sbfk = 10",
                              q, false, {a}) ||
        !tabula::ExecADOQuery("UPDATE blxxb SET sfky = '0' WHERE kjywrbm = ?", q, false, {a}) ||
        !tabula::DBCommit()) {
        tabula::DBRollback();
        return false;
    }
    m_services.info("历史数据成功转入代扣代缴系统，即将退出补录数据！");
    std::string params;
    // kFuncAfterMove runs with an empty parameter text once the move is committed.
    m_services.execFunc(kFuncAfterMove, params);
    return true;
}

void BackEntryPageModel::RefreshNsrs()
{
    const std::string sdyf = ps::gsSDYF.get();
    // Only months at or after the declaration month, compared as text, are recounted.
    for (auto &r : m_rows)
        if (r.month >= sdyf)
            r.payers = CountPayers(r.month);
    changed();
}

void BackEntryPageModel::RefreshMxData()
{
    const std::string sdyf = ps::gsSDYF.get();
    // Only the declaration month's row is summed again.
    for (auto &r : m_rows)
        if (r.month == sdyf) {
            SumMonthIncomeTax(r.month, r.income, r.tax);
            break;
        }
    changed();
}

void BackEntryPageModel::RefreshDeclareFeedback()
{
    for (auto &r : m_rows)
        r.status = GetBackEntryStatusText(r.month);
    changed();
}

} // namespace qelv::wisterly
