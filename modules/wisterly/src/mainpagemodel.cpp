#include "qelv/wisterly/mainpagemodel.h"

#include "internal.h"

#include "qelv/codedict/bmzd.h"
#include "qelv/conduit/database.h"
#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tally/reports.h"
#include "qelv/tally/staffnumber.h"
#include "qelv/tally/workmonth.h"
#include "qelv/wisterly/zcxz.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace qelv::wisterly {

namespace ps = qelv::paramstore;

namespace {

constexpr const char *kNormal = "正常";
constexpr const char *kCorrection = "修正";
constexpr const char *kSelfCheck = "自查";

enum class Probe { Exists, None, Failed };

Probe probe(std::string_view sql, const tabula::Params &params)
{
    tabula::Query q;
    if (!tabula::ExecADOQuery(sql, q, true, params))
        return Probe::Failed;
    return q.eof() ? Probe::None : Probe::Exists;
}

bool exists(std::string_view sql, const tabula::Params &params)
{
    return probe(sql, params) == Probe::Exists;
}

// The conditions of an enabling test, tested in order until one fails; the first that fails
// says why, in the operator's words (a failing query fails it too).
class Conditions
{
public:
    explicit Conditions(std::string *why)
        : m_why(why)
    {}

    Conditions &require(bool holds, const std::string &reason)
    {
        if (m_holds && !holds)
            fail(reason);
        return *this;
    }
    Conditions &exists(std::string_view sql, const tabula::Params &params,
                       const std::string &reason)
    {
        return test(sql, params, Probe::Exists, reason);
    }
    Conditions &none(std::string_view sql, const tabula::Params &params, const std::string &reason)
    {
        return test(sql, params, Probe::None, reason);
    }
    operator bool() const { return m_holds; }

private:
    Conditions &test(std::string_view sql, const tabula::Params &params, Probe wanted,
                     const std::string &reason)
    {
        if (!m_holds)
            return *this;
        const Probe p = probe(sql, params);
        if (p == Probe::Failed)
            fail("读取申报状态出错，不能判断能否修正、自查或撤销。");
        else if (p != wanted)
            fail(reason);
        return *this;
    }
    void fail(const std::string &reason)
    {
        m_holds = false;
        if (m_why)
            *m_why = reason;
    }

    bool m_holds = true;
    std::string *m_why;
};

// The value of the first row's field, or fallback when the query fails or has no row.
Currency firstAmount(const tabula::Query &q, const char *field)
{
    return q.eof() ? Currency() : q.field(field).toCurrency();
}

std::string timeText(const Variant &v)
{
    if (v.isNullOrEmpty() || v.toString().empty())
        return {};
    return v.toDateTime().format("yyyy-mm-dd hh:nn:ss");
}

PageRow monthRow(const std::string &month)
{
    PageRow r;
    r.month = month;
    r.monthText = YmToText(month);
    return r;
}

// Every added row is ticked when it is the list's first.
void addRow(std::vector<PageRow> &list, PageRow row)
{
    row.checked = list.empty();
    list.push_back(std::move(row));
}

// The tax to withhold of the rows d of every income table that meet where (whose parameters
// are params), read through the index indexOf names: by default the declaration month's, whose
// entries hold what the sum reads. One statement over the tables; a failed query adds nothing.
Currency incomeTax(const std::string &where, const tabula::Params &params,
                   std::string (*indexOf)(const tally::ReportKind &) = tally::MonthIndex)
{
    std::string sql;
    tabula::Params all;
    for (const tally::ReportKind *kind : tally::IncomeKinds()) {
        sql += std::string(sql.empty() ? "" : " UNION ALL ") +
               "SELECT sum(d.sjynse) as sum_sjynse FROM " + kind->table + " d" +
               conduit::indexHint(ps::gdtLocalDBType.load(), indexOf(*kind)) + " WHERE " + where;
        all.insert(all.end(), params.begin(), params.end());
    }
    Currency total;
    tabula::Query s;
    if (tabula::ExecADOQuery(sql, s, true, all))
        for (; !s.eof(); s.next())
            total += s.field("sum_sjynse").toCurrency();
    return total;
}

// The tax to withhold of the rows of income month sdyf filed with declaration month zcyf, of
// row kind cbbz.
Currency rowsTax(const std::string &a, const std::string &sdyf, const std::string &zcyf, int cbbz)
{
    return incomeTax("d.kjywrbm = ? AND d.ffyf = ? AND d.zcyf = ? AND d.cbbz = ?",
                     {a, sdyf, zcyf, cbbz});
}

// The declaration months of the sent self-checks of each income month (the month's lines no
// longer in work), of the one month given or of every month.
std::map<std::string, std::vector<std::string>> sentSelfChecks(const std::string &a,
                                                               const std::string &month = {})
{
    std::map<std::string, std::vector<std::string>> months;
    tabula::Params params{a};
    if (!month.empty())
        params.emplace_back(month);
    tabula::Query q;
    if (tabula::ExecADOQuery(std::string("SELECT DISTINCT sdyf, sbyf FROM sbfb WHERE kjywrbm = ?") +
                                 (month.empty() ? "" : " AND sdyf = ?") + " AND sbzt <> 0",
                             q, true, params))
        for (; !q.eof(); q.next())
            months[q.field("sdyf").toString()].push_back(q.field("sbyf").toString());
    return months;
}

// The tax of an income month's rows as stored: its own rows, with the self-checks merged into
// them, and the rows of each self-check of it sent and not merged yet. A self-check's rows carry
// the number of the declaration that files them, as its income month does once prepared: they
// count from their own send, whatever another self-check of the month has sent. The month's own
// rows are summed from the entries of its declaration month's index alone; the self-check rows,
// few, are read through the income month's index under the month's own declaration month and
// those of its sent self-checks (selfChecks, from sentSelfChecks), each row looked up for its
// declaration number: not through the agent's other months.
Currency storedTax(const std::string &a, const std::string &month,
                   const std::map<std::string, std::vector<std::string>> &selfChecks)
{
    std::string filed = "?";
    tabula::Params params{a, month, month};
    if (const auto sent = selfChecks.find(month); sent != selfChecks.end())
        for (const std::string &zcyf : sent->second)
            if (zcyf != month) {
                filed += ", ?";
                params.emplace_back(zcyf);
            }
    return rowsTax(a, month, month, 0) +
           incomeTax("d.kjywrbm = ? AND d.ffyf = ? AND d.cbbz = 2 AND d.zcyf IN (" + filed +
                         ") AND EXISTS (SELECT 1 FROM sbfb f WHERE f.kjywrbm = d.kjywrbm AND "
                         "f.wysbh = d.wysbh AND f.sbyf = d.zcyf AND f.sdyf = d.ffyf AND "
                         "f.sbzt <> 0)",
                     params, tally::IncomeMonthIndex);
}

// What the bureau's deduction feedback says was paid for income month: the amounts it gave the
// month in the declarations that carry it, and those it gave the month in a declaration that
// does not (a bureau may name the declaration's month for all it deducted). Each amount once.
Currency paidTax(const std::string &a, const std::string &month)
{
    Currency total;
    tabula::Query s;
    if (tabula::ExecADOQuery("SELECT sum(sjse) as sum_sjse FROM sbfb WHERE kjywrbm = ? AND sdyf = ? "
                             "UNION ALL SELECT sum(k.sjse) as sum_sjse FROM fkb k WHERE "
                             "k.kjywrbm = ? AND k.ffyf = ? AND k.fklb = 1 AND NOT EXISTS (SELECT "
                             "1 FROM sbfb f WHERE f.kjywrbm = k.kjywrbm AND f.wysbh = k.wysbh AND "
                             "f.sdyf = k.ffyf)",
                             s, true, {a, month, a, month}))
        for (; !s.eof(); s.next())
            total += s.field("sum_sjse").toCurrency();
    return total;
}

// The tax declaration wysbh declared for income month, when no deduction feedback of it is
// stored; 0 when one is.
Currency declaredWithoutFeedback(const std::string &a, const std::string &wysbh,
                                 const std::string &month)
{
    if (exists("SELECT 1 FROM fkb WHERE kjywrbm = ? AND wysbh = ? AND fklb = 1", {a, wysbh}))
        return {};
    tabula::Query s;
    if (!tabula::ExecADOQuery("SELECT sum(sjynse) as sum_sjynse FROM kjsdsbgb WHERE kjywrbm = ? "
                              "AND wysbh = ? AND ffyf = ?",
                              s, true, {a, wysbh, month}))
        return {};
    return firstAmount(s, "sum_sjynse");
}

// The declaration month of a self-check of income month sdyf whose rows are not merged yet,
// other than zcyf; empty when there is none.
std::string unmergedSelfCheck(const std::string &a, const std::string &sdyf, const std::string &zcyf)
{
    std::string first;
    for (const tally::ReportKind *kind : tally::IncomeKinds()) {
        tabula::Query q;
        if (tabula::ExecADOQuery("SELECT min(zcyf) AS first_zcyf FROM " + kind->table +
                                     " WHERE kjywrbm = ? AND ffyf = ? AND cbbz = 2 AND zcyf <> ?",
                                 q, true, {a, sdyf, zcyf}) &&
            !q.eof()) {
            const std::string month = q.field("first_zcyf").toString();
            if (!month.empty() && (first.empty() || month < first))
                first = month;
        }
    }
    return first;
}

std::string agent()
{
    return ps::gsCurrentEnterpriseId.get();
}

std::string accountantYM()
{
    return ps::gsAccountantYM.get();
}

} // namespace

// Tells the page once the list is refilled, on every way out.
struct MainPageModel::Notify
{
    MainPageModel *self;
    ~Notify()
    {
        guarded(
            "MainPageModel refill", [this] { self->changed(); }, NoticeKind::Logged);
    }
};

std::string StatusText(int sbbz, int sbfk, int kkfk)
{
    if (sbbz == 0) {
        switch (sbfk) {
        case 4: return "申报失败";
        case 11: return "补录数据审核失败";
        default: return "未申报";
        }
    }
    if (sbbz != 1)
        return {};
    switch (sbfk) {
    case 0: return "已申报未反馈";
    case 1: return "已受理未反馈";
    case 3: return kkfk == 1 ? "扣款成功" : "申报成功";
    case 5: return "局端正在处理中";
    case 7: return "申报数据接收处理中";
    case 10: return "补录数据审核成功";
    case 12: return "补录数据审核处理中";
    default: return {}; // a state the page has no text for
    }
}

MainPageModel::MainPageModel(PageServices services)
    : m_services(std::move(services))
{}

void MainPageModel::changed()
{
    if (onChanged && !m_stepping)
        onChanged();
}

bool MainPageModel::step(const std::string &caption, const std::function<void()> &work)
{
    if (!m_services.runStep) {
        work();
        return true;
    }
    m_stepping = true;
    const bool ran = m_services.runStep(caption, work);
    m_stepping = false;
    return ran;
}

void MainPageModel::RefreshPage()
{
    FillPastMonths(agent(), accountantYM());
    FillCurrentPeriod(agent(), accountantYM());
}

void MainPageModel::RefreshLists()
{
    const std::string a = agent(), y = accountantYM();
    if (!step("刷新申报情况", [&] {
            ps::gsPCurrentMsg = std::string("正在读取往月申报情况...");
            FillPastMonths(a, y);
            ps::gsPCurrentMsg = std::string("正在读取当前申报情况...");
            FillCurrentPeriod(a, y);
        }))
        return;
    changed();
}

std::string MainPageModel::declarationTypeText(int sblx, const std::string &a,
                                               const std::string &month)
{
    std::string text = sblx == 0 ? kNormal : sblx == 1 ? kCorrection : "";
    // Self-check lines of the month the bureau accepted: their income month is accepted with
    // their declaration, or was when a correction of it started (its saved state).
    const auto accepted = [](const char *table) {
        return std::string("EXISTS (SELECT 1 FROM ") + table +
               " f WHERE f.kjywrbm = l.kjywrbm AND f.wysbh = l.wysbh AND f.sdyf = l.ffyf AND "
               "f.sbzt = 2)";
    };
    // bs <> 0 written as two ranges, which SQLite too reads from the month's index entries
    // of self-check lines alone (it reads "<>" as a filter over all the month's lines).
    tabula::Query q;
    if (tabula::ExecADOQuery("SELECT count(*) as count1 FROM kjsdsbgb l WHERE l.kjywrbm = ? AND "
                             "l.ffyf = ? AND (l.bs < 0 OR l.bs > 0) AND (" +
                                 accepted("sbfb") + " OR " + accepted("sbfbbg") + ")",
                             q, true, {a, month}) &&
        !q.eof() && q.field("count1").toInt() > 0)
        text += "+自查";
    return text;
}

void MainPageModel::FillPastMonths(const std::string &a, const std::string &m)
{
    fillPastMonths(a, m, {});
}

MainPageModel::PastAmounts MainPageModel::amountsKeptBy(const std::string &a, const std::string &y,
                                                        const std::string &sdyf) const
{
    if (a != m_pastAgent)
        return {};
    std::set<std::string> touched = {y, sdyf};
    // The income months filed with the month or with its declarations, kept and saved, and
    // the months their feedback names, kept and saved.
    const std::string declarations = "(SELECT wysbh FROM sbzb WHERE kjywrbm = ? AND sbyf = ?)";
    for (const char *table : {"sbfb", "sbfbbg"}) {
        tabula::Query q;
        if (!tabula::ExecADOQuery(std::string("SELECT DISTINCT sdyf FROM ") + table +
                                      " WHERE kjywrbm = ? AND (sbyf = ? OR wysbh IN " +
                                      declarations + ")",
                                  q, true, {a, y, a, y}))
            return {};
        for (; !q.eof(); q.next())
            touched.insert(q.field(0).toString());
    }
    for (const char *table : {"fkb", "fkbbg"}) {
        tabula::Query q;
        if (!tabula::ExecADOQuery(std::string("SELECT DISTINCT ffyf FROM ") + table +
                                      " WHERE kjywrbm = ? AND wysbh IN " + declarations,
                                  q, true, {a, a, y}))
            return {};
        for (; !q.eof(); q.next())
            touched.insert(q.field(0).toString());
    }
    PastAmounts kept;
    for (std::size_t i = 0; i < m_past.size(); ++i) {
        const PageRow &r = m_past[i];
        if (r.amountsRead && !touched.count(r.month))
            kept[{r.month, m_pastSources[i]}] = {r.taxDue, r.taxPaid};
    }
    return kept;
}

void MainPageModel::fillPastMonths(const std::string &a, const std::string &m,
                                   const PastAmounts &kept)
{
    // A row whose amounts are kept takes them; the others' are read below or as they come into
    // sight.
    const auto takeAmounts = [&kept](PageRow &r, const PastSource &source) {
        const auto it = kept.find({r.month, source});
        r.amountsRead = it != kept.end();
        if (r.amountsRead)
            std::tie(r.taxDue, r.taxPaid) = it->second;
    };
    m_past.clear();
    m_pastSources.clear();
    m_pastAgent = a;
    m_pastFocus = -1;
    Notify done{this};
    // The amounts of the rows in view, also when a query below ends the list early.
    struct ReadInView
    {
        MainPageModel *self;
        ~ReadInView()
        {
            guarded(
                "MainPageModel amounts",
                [this] { self->readAmounts(0, self->m_pastRowsInView); },
                NoticeKind::Logged);
        }
    } inView{this};

    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT * FROM sbzb WHERE kjywrbm = ? AND sbyf <= ? AND ((sbbz = 1 "
                              "AND sblx <> 2) OR (sbbz = 0 AND sblx = 1)) ORDER BY sbyf DESC",
                              q, true, {a, m}))
        return;
    for (; !q.eof(); q.next()) {
        const std::string sbyf = q.field("sbyf").toString();
        PageRow r = monthRow(sbyf);
        r.sbsj = timeText(q.field("sbsj"));
        r.type = declarationTypeText(static_cast<int>(q.field("sblx").toInt()), a, sbyf);
        const int sbbz = static_cast<int>(q.field("sbbz").toInt());
        const int sbfk = static_cast<int>(q.field("sbfk").toInt());
        const int kkfk = static_cast<int>(q.field("kkfk").toInt());
        r.status = StatusText(sbbz, sbfk, kkfk);
        PastSource source{q.field("wysbh").toString(), sbbz == 1 && sbfk == 3 && kkfk == 1};
        takeAmounts(r, source);
        m_past.push_back(std::move(r));
        m_pastSources.push_back(std::move(source));
    }

    // Months with self-check rows and no declaration of their own.
    tabula::Query months;
    if (!tabula::ExecADOQuery("SELECT distinct sdyf FROM sbfb fb WHERE kjywrbm = ? AND NOT "
                              "EXISTS (SELECT 1 FROM sbzb WHERE kjywrbm = ? AND sbyf = fb.sdyf) "
                              "ORDER BY sdyf DESC",
                              months, true, {a, a}))
        return;
    for (; !months.eof(); months.next()) {
        const std::string sdyf = months.field("sdyf").toString();
        PageRow r = monthRow(sdyf);
        const char *latest = "(SELECT max(wysbh) AS wysbh_max FROM sbfb WHERE kjywrbm = ? AND "
                             "sdyf = ? AND sbzt <> 0)";
        tabula::Query t;
        if (tabula::ExecADOQuery(std::string("SELECT distinct sbsj FROM sbzb WHERE kjywrbm = ? AND "
                                             "wysbh = ") +
                                     latest,
                                 t, true, {a, a, sdyf}) &&
            !t.eof())
            r.sbsj = timeText(t.field("sbsj"));
        r.type = kSelfCheck;
        int sbbz = 0, sbfk = 0, kkfk = 0;
        tabula::Query st;
        if (tabula::ExecADOQuery(std::string("SELECT sbbz, sbfk, kkfk FROM sbzb WHERE kjywrbm = ? "
                                             "AND sbbz = 1 AND wysbh = ") +
                                     latest,
                                 st, true, {a, a, sdyf})) {
            if (st.eof()) {
                sbbz = sbfk = kkfk = -1;
            } else {
                sbbz = static_cast<int>(st.field("sbbz").toInt());
                sbfk = static_cast<int>(st.field("sbfk").toInt());
                kkfk = static_cast<int>(st.field("kkfk").toInt());
            }
        }
        r.status = StatusText(sbbz, sbfk, kkfk);
        takeAmounts(r, {});
        m_past.push_back(std::move(r));
        m_pastSources.emplace_back();
    }
}

void MainPageModel::setPastRowsInView(int rows)
{
    if (!m_stepping) // a long step's fill reads it
        m_pastRowsInView = std::max(rows, 1);
}

std::vector<int> MainPageModel::readPastAmounts(int first, int count)
{
    // A long step may be filling the lists, or another page's work using the connection, off
    // the window's thread.
    if (m_stepping || (m_services.stepRunning && m_services.stepRunning()))
        return {};
    return readAmounts(first, count);
}

std::vector<int> MainPageModel::readAmounts(int first, int count)
{
    std::vector<int> read;
    const int end = static_cast<int>(std::min<std::int64_t>(
        static_cast<std::int64_t>(m_past.size()),
        static_cast<std::int64_t>(std::max(first, 0)) + std::max(count, 0)));
    // The self-checks sent, once for the rows read together.
    std::optional<std::map<std::string, std::vector<std::string>>> selfChecks;
    for (int i = std::max(first, 0); i < end; ++i) {
        PageRow &r = m_past[i];
        if (r.amountsRead)
            continue;
        if (!selfChecks)
            selfChecks = sentSelfChecks(m_pastAgent);
        const PastSource &source = m_pastSources[i];
        r.taxDue = storedTax(m_pastAgent, r.month, *selfChecks);
        r.taxPaid = paidTax(m_pastAgent, r.month);
        // A month whose state says deducted without a deduction feedback (moved in from
        // back-entry) paid what its declaration declared for it.
        if (source.deductedWithoutFeedback)
            r.taxPaid += declaredWithoutFeedback(m_pastAgent, source.wysbh, r.month);
        r.amountsRead = true;
        read.push_back(i);
    }
    return read;
}

void MainPageModel::setGlobalsFromCurrent(const PageRow &row, bool fromFill)
{
    ps::gsSDYF = row.month;
    if (row.type == kNormal) {
        ps::gsCBBZ = 0;
        ps::giSBLX = 0;
    } else if (row.type == kCorrection) {
        ps::gsCBBZ = 0;
        ps::giSBLX = 1;
    } else if (row.type == kSelfCheck) {
        ps::gsCBBZ = 2;
        ps::giSBLX = fromFill
                         ? 2
                         : TZcxz(m_services.connection()).GetLatestSblx(agent(), accountantYM());
    }
}

void MainPageModel::FillCurrentPeriod(const std::string &a, const std::string &m)
{
    m_current.clear();
    m_currentFocus = -1;
    Notify done{this};

    TZcxz engine(m_services.connection());
    int sbbz = 0, sblx = 0;
    engine.GetFirstSbbzSblx(a, m, sbbz, sblx);
    const int sbfk = engine.GetFirstSbfk(a, m);

    if (sbbz == 1 && sbfk == 3) {
        // Declared and accepted: the open self-checks filed with it, then the next month, each
        // a month in work. The first row is chosen; a self-check's has the focus.
        tabula::Query q;
        if (!tabula::ExecADOQuery("SELECT sdyf FROM sbfb WHERE kjywrbm = ? and sbyf = ? and sbzt = 0",
                                  q, true, {a, m}))
            return;
        for (; !q.eof(); q.next()) {
            PageRow r = monthRow(q.field("sdyf").toString());
            r.type = kSelfCheck;
            r.taxDue = rowsTax(a, r.month, m, 2);
            addRow(m_current, std::move(r));
        }
        if (!m_current.empty())
            m_currentFocus = 0;
        PageRow r = monthRow(m_services.currentYM());
        r.type = kNormal;
        r.taxDue = rowsTax(a, r.month, std::max(r.month, m), 0);
        addRow(m_current, std::move(r));
        setGlobalsFromCurrent(m_current.front(), true);
        return;
    }
    if (sbbz == 1) {
        // Declared, not yet settled.
        ps::giSBLX = engine.GetLatestSblx(a, m);
        ps::gsCBBZ = 0;
        return;
    }

    // Not declared: the month itself and the earlier months whose self-check is filed with it.
    std::vector<std::string> months = {m};
    tabula::Query q;
    if (tabula::ExecADOQuery("SELECT distinct sdyf FROM sbfb WHERE kjywrbm = ? AND sbyf = ? AND "
                             "sdyf < ? ORDER BY sdyf DESC",
                             q, true, {a, m, m}))
        for (; !q.eof(); q.next())
            months.push_back(q.field("sdyf").toString());
    for (std::size_t i = 0; i < months.size(); ++i) {
        PageRow r = monthRow(months[i]);
        // The accounting month's own rows, an earlier month's self-check rows.
        r.taxDue = rowsTax(a, months[i], m, months[i] == m ? 0 : 2);
        bool last = false;
        if (months[i] == accountantYM()) {
            if (sblx == 0) {
                r.type = kNormal;
            } else if (sblx == 1) {
                r.type = kCorrection;
                last = true;
            }
        } else {
            r.type = kSelfCheck;
        }
        addRow(m_current, std::move(r));
        if (last)
            break;
    }
    if (!m_current.empty()) {
        m_currentFocus = 0;
        setGlobalsFromCurrent(m_current.front(), true);
    }
}

void MainPageModel::CurrentTaxDue()
{
    // Every row by its own month and kind, as the list was filled: the rows that changed need
    // not be the focused one, and the next month after an accepted one has no focus at all.
    const std::string a = agent(), y = accountantYM();
    for (PageRow &r : m_current)
        r.taxDue = rowsTax(a, r.month, std::max(r.month, y), r.type == kSelfCheck ? 2 : 0);
    changed();
}

void MainPageModel::FollowSave()
{
    // A page saves rows of the month in work: of the past months only its row can show another
    // figure. The lists keep their rows and the operator's choice.
    const std::string month = ps::gsSDYF.get();
    const auto row = std::find_if(m_past.begin(), m_past.end(),
                                  [&](const PageRow &r) { return r.month == month; });
    if (row != m_past.end() && row->amountsRead)
        row->taxDue = storedTax(agent(), month, sentSelfChecks(agent(), month));
    offerPastAction();
    CurrentTaxDue();
}

bool MainPageModel::CanStartCorrection(const std::string &s, std::string *why)
{
    const std::string a = agent(), y = accountantYM(), month = YmToText(y);
    // The month's declarations not accepted, the commonest first: each says why on its own.
    return Conditions(why)
        .require(s == y, "只能修正当前申报月份" + month + "的申报。")
        .exists("select 1 from sbzb where kjywrbm = ? and sbyf = ?", {a, y},
                month + "还没有申报，没有可以修正的申报。")
        .none("select 1 from sbzb where kjywrbm = ? and sbyf = ? and sblx = 2", {a, y},
              month + "已经进行了单独的自查申报，不能再修正。")
        .none("select 1 from sbzb where kjywrbm = ? and sbyf = ? and sbbz = 1 and sbfk = 0",
              {a, y}, month + "的申报已经发送，正在等待申报反馈：获取申报反馈后才能修正。")
        .none("select 1 from sbzb where kjywrbm = ? and sbyf = ? and sbbz <> 1", {a, y},
              month + "的修正或自查已经启动，尚未申报。")
        .none("select 1 from sbzb where kjywrbm = ? and sbyf = ? and not (sbbz = 1 and sbfk = 3)",
              {a, y}, month + "的申报没有成功，不能修正。")
        .none("select 1 from sbfb where kjywrbm = ? and sbyf = ? and sbzt <> 2", {a, y},
              month + "有自查补报尚未申报或正在等待反馈，不能修正。");
}

bool MainPageModel::CanStartSelfCheck(const std::string &s, std::string *why)
{
    const std::string a = agent(), y = accountantYM(), month = YmToText(y);
    return Conditions(why)
        .require(s < y, "只能对" + month + "以前的月份启动自查。")
        .none("select 1 from sbzb where kjywrbm = ? and sbyf = ? and sblx = 1", {a, y},
              month + "已经进行了修正申报，不能再启动往月的自查。")
        .none("select 1 from sbzb where kjywrbm = ? and sbyf = ? and sbbz = 1 and sbfk = 0",
              {a, y}, month + "的申报已经发送，正在等待申报反馈：获取申报反馈后才能启动自查。")
        .none("select 1 from sbfb where kjywrbm = ? and sbyf = ? and sbzt = 1", {a, y},
              month + "申报的自查补报正在等待反馈：获取申报反馈后才能启动自查。")
        .none("select 1 from sbfb where kjywrbm = ? and sbyf = ? and sdyf = ? and sbzt = 0",
              {a, y, s}, YmToText(s) + "的自查已经启动，尚未申报。");
}

bool MainPageModel::CanCancel(const std::string &s, std::string *why)
{
    const std::string a = agent(), y = accountantYM(), month = YmToText(y);
    const char *undeclared = "select 1 from sbzb where kjywrbm = ? and sbbz = 0";
    if (s == y)
        return Conditions(why)
            .none("select 1 from sbzb where kjywrbm = ? and sbyf = ? and sblx = 2", {a, y},
                  month + "已经进行了单独的自查申报，没有可以撤销的修正。")
            .exists(undeclared, {a}, "没有尚未申报的修正，无可撤销。");
    if (s < y) {
        Conditions c(why);
        if (!c.none("select 1 from sbzb where kjywrbm = ? and sbyf = ? and sblx = 1", {a, y},
                    month + "已经进行了修正申报，不能撤销往月的自查。"))
            return false;
        return exists(undeclared, {a}) ||
               c.exists("select 1 from sbfb where kjywrbm = ? and sbzt = 0 and sdyf = ?", {a, s},
                        YmToText(s) + "没有尚未申报的自查，无可撤销。");
    }
    return Conditions(why).require(false, "以后的月份不能撤销。");
}

bool MainPageModel::pastTicked() const
{
    return m_pastFocus >= 0 && m_pastFocus < static_cast<int>(m_past.size()) &&
           m_past[m_pastFocus].checked;
}

std::string MainPageModel::blockedText() const
{
    if (m_qdxz || m_qdzc || m_cx || !pastTicked())
        return {};
    return m_blocked;
}

void MainPageModel::clickCurrent(int row)
{
    m_currentFocus = row >= 0 && row < static_cast<int>(m_current.size()) ? row : -1;
    if (m_currentFocus < 0 || m_current[m_currentFocus].checked) {
        changed();
        return;
    }
    for (std::size_t i = 0; i < m_current.size(); ++i)
        m_current[i].checked = static_cast<int>(i) == m_currentFocus;
    setGlobalsFromCurrent(m_current[m_currentFocus], false);
    for (auto &r : m_past)
        r.checked = false;
    m_qdxz = m_qdzc = m_cx = false;
    if (m_services.reloadUpdateStatus)
        m_services.reloadUpdateStatus();
    changed();
}

void MainPageModel::clickPast(int row)
{
    m_pastFocus = row >= 0 && row < static_cast<int>(m_past.size()) ? row : -1;
    if (m_pastFocus >= 0) {
        const bool tick = !m_past[m_pastFocus].checked;
        for (auto &r : m_past)
            r.checked = false;
        m_past[m_pastFocus].checked = tick;
        if (!tick)
            m_pastFocus = -1;
    }
    offerPastAction();
    changed();
}

void MainPageModel::offerPastAction()
{
    m_qdxz = m_qdzc = m_cx = false;
    m_blocked.clear();
    if (!pastTicked())
        return;
    const std::string month = TextToYm(m_past[m_pastFocus].monthText);
    // When none is offered, the start the month would take says why.
    std::string correction, selfCheck;
    if (CanStartCorrection(month, &correction))
        m_qdxz = true;
    else if (CanStartSelfCheck(month, &selfCheck))
        m_qdzc = true;
    else if (CanCancel(month))
        m_cx = true;
    else
        m_blocked = month == accountantYM() ? correction : selfCheck;
}

void MainPageModel::startCorrection()
{
    const std::string a = agent(), y = accountantYM();
    if (!m_services.confirm("确定要对[" + YmToText(y) + "]进行修正申报吗？"))
        return;
    // The month is saved and reopened, and both lists read again, in one step while the window
    // repaints.
    std::string err;
    bool started = false;
    if (!step("启动修正申报", [&] {
            ps::gsPCurrentMsg = "正在启动[" + YmToText(y) + "]的修正申报...";
            const PastAmounts kept = amountsKeptBy(a, y);
            started = TZcxz(m_services.connection()).StartCorrection(a, y, err);
            if (!started)
                return;
            ps::gsPCurrentMsg = std::string("正在刷新申报情况...");
            fillPastMonths(a, y, kept);
            FillCurrentPeriod(a, y);
        }))
        return;
    if (!started) {
        m_services.info(err);
        return;
    }
    // The month's pages read it again.
    tally::NoteRowsChanged(y);
    m_services.info("启动修正成功！");
    m_qdxz = false;
    m_cx = true;
    if (m_services.reloadUpdateStatus)
        m_services.reloadUpdateStatus();
    changed();
}

void MainPageModel::startSelfCheck()
{
    if (m_pastFocus < 0) {
        m_services.info("请选择需要自查的所得月份！");
        return;
    }
    const std::string text = m_past[m_pastFocus].monthText;
    const std::string a = agent(), y = accountantYM();
    // Its rows would add to the declared rows as the first self-check's do: one of them lost.
    if (const std::string first = unmergedSelfCheck(a, TextToYm(text), y); !first.empty()) {
        m_services.info("[" + text + "]在[" + YmToText(first) +
                        "]的自查申报中补报的数据还没有合并（该自查申报尚未申报成功），不能再次自查！"
                        "请等该自查申报成功后，或撤销该自查申报后再启动自查。");
        return;
    }
    if (!m_services.confirm("确定要对[" + text + "]进行自查申报吗？"))
        return;
    bool started = false;
    if (!step("启动自查申报",
              [&] {
                  ps::gsPCurrentMsg = "正在启动[" + text + "]的自查申报...";
                  started = TZcxz(m_services.connection()).StartSelfCheck(a, y, TextToYm(text));
                  if (started)
                      FillCurrentPeriod(a, y);
              }) ||
        !started)
        return;
    tally::NoteRowsChanged(y);
    m_services.info("启动自查成功！");
    m_qdzc = false;
    m_cx = true;
    if (m_services.reloadUpdateStatus)
        m_services.reloadUpdateStatus();
    changed();
}

void MainPageModel::cancel()
{
    if (m_pastFocus < 0) {
        m_services.info("请选择需要撤销的所得月份！");
        return;
    }
    const std::string text = m_past[m_pastFocus].monthText;
    const auto found = std::find_if(m_current.begin(), m_current.end(), [&](const PageRow &r) {
        return r.monthText == text && r.type != kNormal;
    });
    if (found == m_current.end()) {
        m_services.info("您选择的所得月份不能进行撤销操作！");
        return;
    }
    const std::string kind = found->type; // the lists change from here on
    // Only the global of the found row's kind is set; the other keeps its value.
    if (kind == kCorrection)
        ps::giSBLX = 1;
    else if (kind == kSelfCheck)
        ps::gsCBBZ = 2;
    if (ps::giSBLX == 1 && !m_services.confirm("确定要撤销[" + text + "]的修正申报吗？"))
        return;
    if (ps::gsCBBZ == 2 && !m_services.confirm("确定要撤销[" + text + "]的自查申报吗？"))
        return;
    const std::string a = agent(), y = accountantYM(), month = TextToYm(text);
    const int sblx = ps::giSBLX, cbbz = ps::gsCBBZ;
    // The month's open pages are asked about their unsaved rows, every one before the cancel
    // runs: one kept stops it. (A page's save shows on the lists meanwhile.)
    if (!tally::SettleMonthPages(a, month))
        return;
    // The rows go back and both lists are read again in one step, while the window repaints.
    std::string err;
    bool cancelled = false;
    if (!step("撤销" + kind + "申报", [&] {
            ps::gsPCurrentMsg = "正在撤销[" + text + "]的" + kind + "申报...";
            const PastAmounts kept = amountsKeptBy(a, y, month);
            cancelled = TZcxz(m_services.connection())
                            .CancelDeclaration(a, month, y, sblx, cbbz, err);
            if (!cancelled)
                return;
            ps::gsPCurrentMsg = std::string("正在刷新申报情况...");
            fillPastMonths(a, y, kept);
            FillCurrentPeriod(a, y);
        }))
        return;
    if (!cancelled) {
        m_services.info(err);
        return;
    }
    // The rows the work wrote are gone or restored: the month's pages read it again.
    tally::NoteRowsChanged(y);
    m_services.info("撤销成功！");
    if (m_services.reloadUpdateStatus)
        m_services.reloadUpdateStatus();
    m_cx = false;
    if (sblx == 1)
        m_qdxz = true;
    if (cbbz == 2)
        m_qdzc = true;
    if (!m_current.empty()) {
        for (std::size_t i = 0; i < m_current.size(); ++i)
            m_current[i].checked = i == 0;
        setGlobalsFromCurrent(m_current.front(), true);
        m_currentFocus = 0;
        m_qdxz = m_qdzc = m_cx = false;
    }
    changed();
    // The month's pages show what the cancel left, in the month now chosen.
    tally::ReadMonthPagesAgain(a, month);
}

void MainPageModel::runFunction(const std::string &code)
{
    runPageFunction(m_services, code);
}

bool MainPageModel::hasPastMonthText(const std::string &monthText) const
{
    return std::any_of(m_past.begin(), m_past.end(),
                       [&](const PageRow &r) { return r.monthText == monthText; });
}

void MainPageModel::appendSelfCheckMonth(const std::string &month)
{
    PageRow r = monthRow(month);
    r.type = kSelfCheck;
    m_past.push_back(std::move(r));
    m_pastSources.emplace_back();
    changed();
}

bool MainPageModel::backEntryCompleted() const
{
    return exists("SELECT 1 FROM blxxb WHERE kjywrbm = ? AND sfky = '0'", {agent()});
}

std::string MainPageModel::reportMonth() const
{
    if (pastTicked())
        return m_past[m_pastFocus].month;
    return paramstore::gsSDYF.get();
}

conduit::Query MainPageModel::reportRows(const std::string &month) const
{
    auto con = m_services.connection ? m_services.connection() : nullptr;
    if (!con)
        throw conduit::DbError(0, "no connection");
    // The item's name from the code dictionary, its code where the dictionary lacks it.
    // Its placeholders come first in the statement.
    conduit::Params params;
    std::string name;
    try {
        const codedict::TBMZDSDXM *items = codedict::BMZDSDXM.ensure();
        for (std::size_t i = 0; i < items->BMList().size() && i < items->MCList().size(); ++i) {
            if (items->BMList()[i] == codedict::kPlaceholderBM)
                continue;
            name += " WHEN ? THEN ?";
            params.insert(params.end(), {items->BMList()[i], items->MCList()[i]});
        }
    } catch (const std::exception &e) {
        reportFault("MainPageModel::reportRows", e.what(), NoticeKind::Logged);
    }
    // Each income item of the month's own rows, with the income, taxable amount and tax columns
    // of its table. A table without the staff number takes it from the person's taxpayer row
    // valid in the income month.
    std::string rows;
    for (const tally::ReportKind *kind : tally::IncomeKinds()) {
        rows += std::string(rows.empty() ? "" : " UNION ALL ") + "SELECT " +
                tally::StaffNumberOf(*kind) +
                " AS gh, t.xm, t.zzhm, t.sdxm, t." + kind->incomeColumn + " AS sre, t." +
                kind->taxableColumn + " AS ynssde, t." + kind->taxColumn +
                " AS ynse, t.sjynse FROM " + kind->table +
                " t WHERE t.kjywrbm = ? AND t.ffyf = ? AND t.zcyf = ? AND t.cbbz = 0";
        params.insert(params.end(), {agent(), month, month});
    }
    name = name.empty() ? "u.sdxm" : "CASE u.sdxm" + name + " ELSE u.sdxm END";
    return con->query("SELECT u.gh AS GH, u.xm AS XM, u.zzhm AS ZZHM, " + name +
                          " AS SDXMMC, u.sre AS SRE, u.ynssde AS YNSSDE, u.ynse AS YNSE, "
                          "u.sjynse AS SJYNSE FROM (" +
                          rows + ") u ORDER BY u.sdxm, " +
                          tally::StaffNumberOrder(con->dialect(), "u.gh") + ", u.xm",
                      params);
}

} // namespace qelv::wisterly
