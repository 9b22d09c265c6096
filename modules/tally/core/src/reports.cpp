/*
 * Defines the income report kinds, each a table with columns and their roles in the tax, and
 * ReportBook, which holds one kind's rows for an agent's work month. load reads the rows, the
 * people's month wages and, in a self-check, the declared rows. addRow, setValue and removeRow
 * keep the person index and summary sets in step and recompute each row's tax from the formulas.
 * save writes changed and removed rows in one transaction, matching each stored row on its id and
 * save count, so a row changed meanwhile stops the whole save. Saving wage rows also rewrites the
 * bonus rows that follow them.
 */
#include "qelv/tally/reports.h"

#include "rowcopy.h"

#include "qelv/conduit/database.h"
#include "qelv/core/datetime.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/numfmt.h"
#include "qelv/tally/staffnumber.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>

namespace qelv::tally {

namespace {

using R = ColumnRole;
using T = ColumnType;

// An amount column; the role defaults to Input, a figure the user types.
ReportColumn amount(const char *name, const char *caption, R role = R::Input)
{
    return {name, caption, T::Amount, role};
}

ReportColumn quickDeduction()
{
    ReportColumn c = amount("sskcs", "速算扣除数", R::Formula);
    c.bracket = true;
    return c;
}

// The columns that follow the income in the wage-like tables.
std::vector<ReportColumn> exemptColumns()
{
    return {amount("ylbx", "基本养老保险费", R::Exempt), amount("ylobx", "基本医疗保险费", R::Exempt),
            amount("sybx", "失业保险费", R::Exempt),     amount("zfgjj", "住房公积金", R::Exempt),
            amount("qtmssd", "其他免税所得", R::Exempt), amount("msxmhj", "免税项目合计", R::Total)};
}

// The tail of every taxed kind. Taxable income, rate, quick deduction and tax are all worked out
// by formula, then relief comes when asked for, and the withheld tax is last; the early-retirement
// kind counts on that when it inserts before the end.
std::vector<ReportColumn> taxColumns(bool withRelief)
{
    std::vector<ReportColumn> c = {amount("ynssde", "应纳税所得额", R::Formula),
                                   {"sl", "税率(%)", T::Rate, R::Formula},
                                   quickDeduction(),
                                   amount("ynse", "应纳税额", R::Formula)};
    if (withRelief)
        c.push_back(amount("jmse", "减免税额"));
    c.push_back(amount("sjynse", "应扣缴税额", R::Withheld));
    return c;
}

// Appends each part's columns in argument order, so a kind's columns appear in the order its parts
// are given.
template<class... Parts>
std::vector<ReportColumn> join(Parts... parts)
{
    std::vector<ReportColumn> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

std::vector<ReportKind> makeKinds()
{
    std::vector<ReportKind> k;
    // Fills the usual taxable and tax column names where a kind set none. The special-industry
    // kind is pushed without it because it names its own. The fiscal kind is pushed without it so
    // that it keeps no tax column, which turns off the tax steps of recompute, overpaid and
    // readDeclaredRows.
    const auto standard = [](ReportKind r) {
        if (r.taxableColumn.empty())
            r.taxableColumn = "ynssde";
        if (r.taxColumn.empty())
            r.taxColumn = "ynse";
        return r;
    };
    {
        ReportKind r;
        r.code = "03021-02-01-00-00";
        r.funcName = "WageReport";
        r.caption = "正常工资薪金收入";
        r.table = "zcgzxjmxb";
        r.item = "0101";
        r.incomeColumn = "yfgz";
        r.deductionColumn = "fykcbz";
        r.donationColumn = "zykcjze";
        r.reliefColumn = "jmse";
        // The columns follow the sheet: income, the exempt items and their total, the deduction
        // and the donation, then the tax tail with relief.
        r.columns = join(std::vector<ReportColumn>{amount("yfgz", "收入额")}, exemptColumns(),
                         std::vector<ReportColumn>{amount("fykcbz", "费用扣除标准", R::Formula),
                                                   amount("zykcjze", "准予扣除的捐赠额")},
                         taxColumns(true));
        k.push_back(standard(r));
    }
    {
        ReportKind r;
        r.code = "03021-02-02-00-00";
        r.funcName = "ForeignWageReport";
        r.caption = "外籍人员正常工资薪金收入";
        r.table = "wjryxjmxb";
        r.item = "0102";
        r.incomeColumn = "gzxjze";
        r.deductionColumn = "fykcbz";
        r.donationColumn = "zykcjze";
        r.reliefColumn = "jmse";
        // foreignPersons makes candidates read people from the foreign persons' table, with xmzw
        // read as xm.
        r.foreignPersons = true;
        r.nationality = true;
        r.columns = join(std::vector<ReportColumn>{amount("gzxjze", "工资薪金总额"),
                                                   amount("msxmhj", "免税项目合计", R::Exempt),
                                                   amount("fykcbz", "费用扣除标准", R::Formula),
                                                   amount("zykcjze", "准予扣除的捐赠额")},
                         taxColumns(true));
        k.push_back(standard(r));
    }
    {
        ReportKind r;
        r.code = "03021-02-03-00-00";
        r.funcName = "AnnualBonusReport";
        r.caption = "全年一次性奖金收入";
        r.table = "qnycxsr";
        r.item = "0103";
        r.incomeColumn = "jje";
        r.wageColumn = "yfgz";
        r.deductionColumn = "fykcbz";
        r.reliefColumn = "jmse";
        // The month's wage and its exempt items, for a method that takes a shortfall of the
        // wage below the deduction off the bonus.
        r.columns = join(std::vector<ReportColumn>{amount("jje", "全年一次性奖金额"),
                                                   amount("yfgz", "当月工资薪金收入")},
                         exemptColumns(),
                         std::vector<ReportColumn>{amount("fykcbz", "费用扣除标准", R::Formula)},
                         taxColumns(true));
        k.push_back(standard(r));
    }
    {
        ReportKind r;
        r.code = "03021-02-04-00-00";
        r.funcName = "MonthsBonusReport";
        r.caption = "无住所个人取得数月奖金收入";
        r.table = "wzsgrsyjjb";
        r.item = "0104";
        r.incomeColumn = "jje";
        r.nationality = true;
        r.columns = join(std::vector<ReportColumn>{{"jnts", "境内工作天数", T::Count, R::Input},
                                                   amount("jje", "奖金额")},
                         taxColumns(false));
        k.push_back(standard(r));
    }
    {
        ReportKind r;
        r.code = "03021-02-06-00-00";
        r.funcName = "SpecialIndustryReport";
        r.caption = "特殊行业全年工资薪金收入";
        r.table = "tshygzxjb";
        r.item = "0106";
        r.incomeColumn = "yfgzze";
        r.deductionColumn = "fykcbz";
        r.donationColumn = "zykcjze";
        r.taxableColumn = "yynssde";
        r.taxColumn = "nynse";
        r.reliefColumn = "jmse";
        r.paidColumn = "yjse";
        r.columns = join(
            std::vector<ReportColumn>{amount("yfgzze", "全年应发工资总额")}, exemptColumns(),
            std::vector<ReportColumn>{amount("fykcbz", "费用扣除标准", R::Formula),
                                      amount("zykcjze", "准予扣除的捐赠额"),
                                      amount("yynssde", "月应纳税所得额", R::Formula),
                                      {"sl", "税率(%)", T::Rate, R::Formula},
                                      quickDeduction(),
                                      amount("nynse", "年应纳税额", R::Formula),
                                      amount("jmse", "减免税额"), amount("yjse", "已缴税额"),
                                      amount("sjynse", "应扣缴税额", R::Withheld)});
        k.push_back(r);
    }
    {
        ReportKind r;
        r.code = "03021-02-07-00-00";
        r.funcName = "EarlyRetirementReport";
        r.caption = "内退一次性补偿收入";
        r.table = "ntbcb";
        r.item = "0107";
        r.incomeColumn = "bce";
        r.paidColumn = "yjse";
        std::vector<ReportColumn> tax = taxColumns(false);
        // Tax already paid goes just before the withheld tax, the last column of the tail.
        tax.insert(tax.end() - 1, amount("yjse", "已缴税额"));
        r.columns = join(std::vector<ReportColumn>{amount("bce", "补偿额")}, tax);
        k.push_back(standard(r));
    }
    {
        ReportKind r;
        r.code = "03021-02-08-00-00";
        r.funcName = "SeveranceReport";
        r.caption = "解除劳动合同一次性补偿收入";
        r.table = "jchtbcb";
        r.item = "0108";
        r.incomeColumn = "bce";
        r.deductionColumn = "fykcbz";
        r.spreadColumn = "gznx";
        r.columns = join(std::vector<ReportColumn>{amount("bce", "补偿额"),
                                                   amount("mze", "免征额", R::Exempt),
                                                   {"gznx", "工作年限", T::Count, R::Input},
                                                   amount("fykcbz", "费用扣除标准", R::Formula)},
                         taxColumns(false));
        k.push_back(standard(r));
    }
    {
        ReportKind r;
        r.code = "03021-02-09-00-00";
        r.funcName = "StockOptionReport";
        r.caption = "股票期权行权收入";
        r.table = "gpqqxqsrmxb";
        r.item = "0109";
        r.incomeColumn = "xqsr";
        r.spreadColumn = "gdyfs";
        r.reliefColumn = "jmse";
        r.columns = join(std::vector<ReportColumn>{amount("xqsr", "行权收入"),
                                                   {"gdyfs", "规定月份数", T::Count, R::Input}},
                         taxColumns(true));
        k.push_back(standard(r));
    }
    {
        ReportKind r;
        r.code = "03022-02-11-00-00";
        r.funcName = "NonWageReport";
        r.caption = "非工资薪金收入";
        r.table = "fgzxjb";
        // With no item set here, each row takes its own item code in sdxm, typed by the user, and
        // a person may hold one row per item.
        r.incomeColumn = "sre";
        r.deductionColumn = "fykcbz";
        r.donationColumn = "zykcjze";
        r.reliefColumn = "jmse";
        r.feesColumn = "yxkcsf";
        // The table has no staff number column. readRows takes each person's number through
        // StaffNumberOf, and writeRows leaves gh out.
        r.staffNumber = false;
        r.columns = join(std::vector<ReportColumn>{{"sdxm", "所得项目", T::Item, R::Input},
                                                   amount("sre", "收入额"),
                                                   amount("yxkcsf", "允许扣除的税费"),
                                                   amount("fykcbz", "费用扣除标准", R::Formula),
                                                   amount("zykcjze", "准予扣除的捐赠额")},
                         taxColumns(true));
        k.push_back(standard(r));
    }
    {
        ReportKind r;
        r.code = "03023-02-13-00-00";
        r.funcName = "FiscalPaidReport";
        r.caption = "财政统发当月已缴税额";
        r.table = "cztfyjseb";
        // One amount per month, with no people, no item and no tax columns; the row is matched by
        // agent and income month alone.
        r.perMonth = true;
        r.staffNumber = false;
        r.columns = {amount("dyyjse", "当月已缴税额")};
        k.push_back(r);
    }
    return k;
}

// Amounts below zero read as zero.
Currency nonNegative(Currency c)
{
    return c < Currency() ? Currency() : c;
}

// The saves the books count on a row, read as 0 where nothing was counted yet.
constexpr const char *kVersion = "COALESCE(gxcs, 0)";

// The wage rows a person's month's wage is read from, each with its figures under the names of
// the bonus's columns: the wage and its exempt items (a foreign person's wage row holds one total
// of exempt items, taken as other exempt income).
struct WageSource
{
    const char *table;
    const char *figures;
};
// Each source's figures are aliased to the bonus kind's column names, so readMonthWages reads
// every source through the same requireField names.
constexpr WageSource kWageSources[] = {
    {"zcgzxjmxb", "yfgz, ylbx, ylobx, sybx, zfgjj, qtmssd"},
    {"wjryxjmxb", "gzxjze AS yfgz, 0 AS ylbx, 0 AS ylobx, 0 AS sybx, 0 AS zfgjj, "
                  "msxmhj AS qtmssd"},
};

// Whether the report's rows are wage rows a month's wage is read from.
bool givesMonthWage(const ReportKind &kind)
{
    // Saving such a report also rewrites the rows that follow these wages (followWageRows).
    return std::any_of(std::begin(kWageSources), std::end(kWageSources),
                       [&](const WageSource &w) { return kind.table == w.table; });
}

// The end of the income period of a new row: the last day of the income month; a self-check
// row of the special industries' annual wages ends on 31 December of the year before, the date
// the cancel of that self-check looks for.
DateTime periodEnd(const ReportKind &kind, const WorkMonth &work)
{
    // Every other row ends on the last day of its income month (sdyf).
    const DateTime last = GetLastDay(work.sdyf).datePart();
    if (work.selfCheck() && kind.table == "tshygzxjb")
        return DateTime::fromDate(last.year() - 1, 12, 31);
    return last;
}

// Whether the work's rows name the declared row they correct (zcid): a self-check's rows of the
// non-wage report, where a person has a row per item. The merge of the accepted self-check adds
// each to the row it names, or makes it a declared row when it names none (0).
bool namesDeclaredRow(const ReportKind &kind, const WorkMonth &work)
{
    return work.selfCheck() && kind.table == "fgzxjb";
}

// The declared rows (cbbz 0) of the income month by document type, number and item; of several,
// the first (the lowest id). Read in the order the month's index keeps them (declaration month,
// item, id): by id alone SQLite reads them through the person index, which covers the columns,
// over the agent's every month.
using DeclaredRows = std::map<std::tuple<std::string, std::string, std::string>, std::int64_t>;
DeclaredRows declaredRows(conduit::Connection &con, const ReportKind &kind, const WorkMonth &work)
{
    DeclaredRows rows;
    for (conduit::Query q = con.query("SELECT id, zzlx, zzhm, sdxm FROM " + kind.table +
                                          " WHERE kjywrbm = ? AND ffyf = ? AND cbbz = ? ORDER BY "
                                          "zcyf, sdxm, id",
                                      {work.agent, work.sdyf, kCbbzNormal});
         !q.eof(); q.next()) {
        const std::int64_t id = q.field(0).toInt();
        const auto [row, added] = rows.try_emplace(
            std::tuple{q.field(1).toString(), q.field(2).toString(), q.field(3).toString()}, id);
        // Rows of one key from different declaration months can come in any id order, so the
        // lowest id is kept explicitly. writeRows takes zcid from this map.
        if (!added && id < row->second)
            row->second = id;
    }
    return rows;
}

// A row's person and item among the declared rows a self-check adds to: the item only where
// the report takes one per row.
std::tuple<std::string, std::string, std::string> declaredKey(const ReportKind &kind,
                                                              const std::string &zzlx,
                                                              const std::string &zzhm,
                                                              const std::string &sdxm)
{
    // With a fixed item, the item is left out, so each person matches one declared row. Without
    // one, the same person with items 0101 and 0102 gives two keys.
    return {zzlx, zzhm, kind.item.empty() ? sdxm : std::string()};
}

// Relief and tax already paid, where the report has those columns: what comes off the tax.
Currency reliefAndPaid(const ReportKind &kind, const ReportRow &r)
{
    // A kind without a relief or paid column skips it, so for the annual bonus only relief comes
    // off.
    Currency sum;
    for (const std::string *c : {&kind.reliefColumn, &kind.paidColumn})
        if (!c->empty())
            sum += r.value(*c);
    return sum;
}

// The tax to withhold: the tax less relief and tax already paid, whether the tax was worked out
// or typed.
Currency withheldTax(const ReportKind &kind, const ReportRow &r)
{
    // For example, tax 300 with relief 50 and paid 400 gives -150, which is withheld as 0;
    // overpaid then reports the 150.
    return nonNegative(r.value(kind.taxColumn) - reliefAndPaid(kind, r));
}

constexpr const char *kByHand = "请手工填写应纳税所得额、税率、速算扣除数和应纳税额。";

} // namespace

namespace {

// PeopleText of `count` people, of whom `first` holds (at least) the first few.
std::string peopleText(const std::vector<std::string> &first, std::size_t count)
{
    // Names at most kNamedPeople people. The total, with thousands separators, is added only when
    // count is larger, so count may exceed first.size().
    std::string out;
    for (std::size_t i = 0; i < first.size() && i < kNamedPeople; ++i)
        out += (out.empty() ? "" : "、") + first[i];
    if (count > kNamedPeople)
        out += "等" + num::formatFloat("#,##0", static_cast<double>(count)) + "人";
    return out;
}

// Each row index of the set above `removed` one lower: the row was taken out of the sheet.
void closeGap(std::set<int> &rows, int removed)
{
    // Shifting keeps the order, so each insert at the end hint lands in place; the removed row
    // itself was already erased by unsummarize.
    std::set<int> shifted;
    for (const int row : rows)
        shifted.insert(shifted.end(), row > removed ? row - 1 : row);
    rows.swap(shifted);
}

} // namespace

std::string PeopleText(const std::vector<std::string> &names)
{
    return peopleText(names, names.size());
}

const std::vector<ReportKind> &ReportKinds()
{
    // Built once on first use; pointers handed out by FindReportKind and IncomeKinds stay valid
    // for the program's life.
    static const std::vector<ReportKind> kinds = makeKinds();
    return kinds;
}

const ReportKind *FindReportKind(const std::string &codeOrFuncName)
{
    for (const ReportKind &k : ReportKinds())
        if (k.code == codeOrFuncName || k.funcName == codeOrFuncName)
            return &k;
    return nullptr;
}

const std::vector<const ReportKind *> &IncomeKinds()
{
    // The kinds with rows per person, in ReportKinds order; per-month kinds are left out.
    static const std::vector<const ReportKind *> kinds = [] {
        std::vector<const ReportKind *> k;
        for (const ReportKind &r : ReportKinds())
            if (!r.perMonth)
                k.push_back(&r);
        return k;
    }();
    return kinds;
}

// An SQL condition for a query whose table is aliased d: true where any wage source has a row for
// that person, agent and income month.
std::string HasWageRows()
{
    std::string out;
    for (const WageSource &source : kWageSources)
        out += std::string(out.empty() ? "" : " OR ") + "EXISTS (SELECT 1 FROM " + source.table +
               " w WHERE w.zzhm = d.zzhm AND w.zzlx = d.zzlx AND w.kjywrbm = d.kjywrbm AND "
               "w.ffyf = d.ffyf)";
    return "(" + out + ")";
}

// The index name that readRows hints at, built from the table name in upper case, such as
// IX_ZCGZXJMXB_ZCYF_SJYNSE for the wage table.
std::string MonthIndex(const ReportKind &kind)
{
    return "IX_" + text::upperAscii(kind.table) + "_ZCYF_SJYNSE";
}

std::string IncomeMonthIndex(const ReportKind &kind)
{
    return "IX_" + text::upperAscii(kind.table) + "_FFYF";
}

// An SQL expression for a row aliased t: the row's own gh, or, for a table without one, the
// highest gh of the person's records valid in the income month, and empty when there is none.
std::string StaffNumberOf(const ReportKind &kind)
{
    return kind.staffNumber
               ? std::string("t.gh")
               : std::string("COALESCE((SELECT max(n.gh) FROM nsrjcxxzb n WHERE n.kjywrbm = "
                             "t.kjywrbm AND n.zzlx = t.zzlx AND n.zzhm = t.zzhm AND n.sdyf <= "
                             "t.ffyf AND n.bdyf >= t.ffyf), '')");
}

namespace {

// The word a name of up to eight bytes packs into.
std::uint64_t packed(std::string_view name)
{
    // Bytes past the name stay zero, so for names without NUL bytes equal words mean equal names
    // of up to eight bytes. The word is only compared within one process, so byte order does not
    // matter.
    std::uint64_t word = 0;
    std::memcpy(&word, name.data(), name.size());
    return word;
}

} // namespace

// Names of up to eight bytes are found by comparing one integer each, and longer ones as strings.
// A name not yet held is added with zero, so this lookup also creates the column; value below
// never adds one.
Currency &ColumnValues::operator[](std::string_view column)
{
    if (column.size() <= sizeof(std::uint64_t)) {
        const std::uint64_t name = packed(column);
        for (Short &e : m_short)
            if (e.name == name)
                return e.amount;
        m_short.push_back({name, Currency()});
        return m_short.back().amount;
    }
    for (auto &[name, amount] : m_long)
        if (name == column)
            return amount;
    return m_long.emplace_back(std::string(column), Currency()).second;
}

Currency ColumnValues::value(std::string_view column) const
{
    if (column.size() <= sizeof(std::uint64_t)) {
        const std::uint64_t name = packed(column);
        for (const Short &e : m_short)
            if (e.name == name)
                return e.amount;
        return Currency();
    }
    for (const auto &[name, amount] : m_long)
        if (name == column)
            return amount;
    return Currency();
}

// With a fixed item the key leaves the item out, so a person can hold only one row; otherwise the
// item is part of the key. add copies the views into the index's own text.
PersonIndex::Key ReportBook::personOf(const ReportRow &row) const
{
    return {row.zzlx, row.zzhm,
            m_kind.item.empty() ? std::string_view(row.sdxm) : std::string_view()};
}

// Which count is asked depends on whether the report fixes the item. addRow and candidates both
// use this check to keep a person from a second open row.
bool ReportBook::hasOpenRow(const std::string &zzlx, const std::string &zzhm) const
{
    return m_kind.item.empty() ? m_people.rowsWithoutItem(zzlx, zzhm) > 0
                               : m_people.personRows(zzlx, zzhm) > 0;
}

void ReportBook::indexPerson(const ReportRow &row)
{
    m_people.add(personOf(row));
}

void ReportBook::unindexPerson(const ReportRow &row)
{
    m_people.remove(personOf(row));
}

Currency ReportRow::value(const std::string &column) const
{
    return values.value(column);
}

// summarizeAll sets a zero total for each summed column before any rows are read.
ReportBook::ReportBook(const ReportKind &kind, BusinessServices services, WorkMonth work,
                       FormulaBook formulas)
    : m_kind(kind)
    , m_services(std::move(services))
    , m_work(std::move(work))
    , m_formulas(std::move(formulas))
{
    summarizeAll();
}

// Keeps the message for the caller and returns false; addRow writes fail(...), -1 to return -1
// with a message.
bool ReportBook::fail(std::string text)
{
    m_error = std::move(text);
    return false;
}

const ReportColumn *ReportBook::column(const std::string &name) const
{
    for (const ReportColumn &c : m_kind.columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

// An empty text means the month may be written; readLock and shows compare these texts.
std::string ReportBook::lockText(const WorkMonth &work) const
{
    std::string text = WorkMonthLock(m_services.connection().get(), work);
    // One amount per month, kept outside the self-check's rows: a cancel could not take a
    // self-check's change of it back.
    if (text.empty() && m_kind.perMonth && work.selfCheck())
        text = "自查申报中不能修改" + m_kind.caption + "！";
    return text;
}

void ReportBook::readLock()
{
    m_readOnlyText = lockText(m_work);
    m_readOnly = !m_readOnlyText.empty();
}

std::string ReportBook::rowFilter() const
{
    // The parameters come in this order: agent, income month, then, for person reports,
    // declaration month and cbbz. readRows binds them in that order, and writeMonthRow appends the
    // save count.
    return m_kind.perMonth ? "kjywrbm = ? AND ffyf = ?"
                           : "kjywrbm = ? AND ffyf = ? AND zcyf = ? AND cbbz = ?";
}

// Drops all rows and reads nothing; load must follow before the book shows the new month.
void ReportBook::setWork(WorkMonth work)
{
    m_work = std::move(work);
    m_rows.clear();
    m_people.clear();
    m_monthWages.clear();
    m_declared.clear();
    m_removed.clear();
    m_dirty = false;
    m_conflict = false;
    summarizeAll();
}

// True while the book still shows the work as stored: the same month, no counted change since the
// read, and the same lock. The caller then need not reload.
bool ReportBook::shows(const WorkMonth &work) const
{
    return work == m_work && !rowsChanged() && lockText(work) == m_readOnlyText;
}

bool ReportBook::rowsChanged() const
{
    return changedSince(m_readAt);
}

bool ReportBook::wagesChanged() const
{
    return !m_kind.wageColumn.empty() && WagesChangedSince(m_readAt, m_work);
}

// Rows of the declaration month count for every kind; wage changes count only for a kind that
// takes a month wage.
bool ReportBook::changedSince(std::uint64_t count) const
{
    return RowsChangedSince(count, m_work.declarationMonth()) ||
           (!m_kind.wageColumn.empty() && WagesChangedSince(count, m_work));
}

// A refusal marks a conflict with data saved by someone else, as against other failures.
bool ReportBook::refuse(std::string text)
{
    m_conflict = true;
    return fail(std::move(text));
}

// A book of the same kind, services, month and formulas with nothing read.
ReportBook ReportBook::unread() const
{
    return ReportBook(m_kind, m_services, m_work, m_formulas);
}

bool ReportBook::load()
{
    m_rows.clear();
    m_people.clear();
    m_removed.clear();
    m_dirty = false;
    m_conflict = false;
    m_error.clear();
    // The change count is taken before reading, so a change counted during the read shows as one
    // since m_readAt.
    m_readAt = RowsChangeCount();
    summarizeAll();
    auto con = m_services.connection();
    if (!con)
        return fail("数据库没有连接！");
    // The lock is read first so that followMonthWages can be skipped in a locked month, where it
    // would mark rows changed that cannot be saved.
    readLock();
    try {
        readRows(*con);
        // Month wages and declared rows are read before the summary is rebuilt, because the checks
        // in summarize look them up.
        readMonthWages(*con);
        readDeclaredRows(*con);
        summarizeAll();
        if (!m_readOnly)
            followMonthWages();
    } catch (const conduit::DbError &e) {
        // On a read error no partial rows are kept: the book is left empty and unchanged.
        m_rows.clear();
        m_people.clear();
        m_monthWages.clear();
        m_declared.clear();
        m_dirty = false;
        summarizeAll();
        return fail("读取" + m_kind.caption + "数据出错！" + std::string(e.what()));
    }
    return true;
}

void ReportBook::readRows(conduit::Connection &con)
{
    // Per-month kinds bind only agent and income month, matching rowFilter.
    conduit::Params params = {m_work.agent, m_work.sdyf};
    if (!m_kind.perMonth) {
        params.push_back(m_work.declarationMonth());
        params.push_back(m_work.cbbz);
    }
    // A table without the staff number shows the person's.
    const std::string staffNumber =
        m_kind.staffNumber || m_kind.perMonth ? std::string() : ", " + StaffNumberOf(m_kind) + " AS gh";
    // Person rows are read through the month index hint and in id order; the per-month row gets
    // neither.
    const std::string rows =
        m_kind.table + " t" +
        (m_kind.perMonth ? std::string() : conduit::indexHint(con.dialect(), MonthIndex(m_kind)));
    conduit::Cursor q = con.cursor("SELECT t.*" + staffNumber + " FROM " + rows + " WHERE " +
                                       rowFilter() + (m_kind.perMonth ? "" : " ORDER BY id"),
                                   params);
    // The fields by position, looked up once.
    std::vector<std::pair<const std::string *, int>> amounts;
    // Item columns are left out of the amounts, because the item is read as the string sdxm.
    for (const ReportColumn &c : m_kind.columns)
        if (c.type != ColumnType::Item)
            amounts.emplace_back(&c.name, q.requireField(c.name));
    // -1 marks a field that is not read: every person field of a per-month kind, and gj where the
    // kind shows no nationality.
    const auto at = [&](const char *name, bool wanted = true) {
        return wanted && !m_kind.perMonth ? q.requireField(name) : -1;
    };
    const int id = at("id"), gh = at("gh"), xm = at("xm"), zzlx = at("zzlx"),
              zzhm = at("zzhm"), gj = at("gj", m_kind.nationality), sdxm = at("sdxm"),
              version = q.requireField("gxcs");
    for (; !q.eof(); q.next()) {
        ReportRow &r = m_rows.emplace_back();
        if (!m_kind.perMonth) {
            r.id = q.field(id).toInt();
            if (gh >= 0)
                r.gh = q.field(gh).toString();
            r.xm = q.field(xm).toString();
            r.zzlx = q.field(zzlx).toString();
            r.zzhm = q.field(zzhm).toString();
            if (gj >= 0)
                r.gj = q.field(gj).toString();
            r.sdxm = q.field(sdxm).toString();
        } else {
            // The one row of a per-month kind has no id column here. 1 marks it as stored, so save
            // updates it instead of inserting.
            r.id = 1;
        }
        r.version = q.field(version).toInt();
        r.values.reserve(amounts.size());
        for (const auto &[name, index] : amounts)
            r.values[*name] = q.field(index).toCurrency();
    }
    // The index is filled after all rows are read, with room reserved for them once.
    if (!m_kind.perMonth) {
        m_people.reserve(m_rows.size());
        for (const ReportRow &r : m_rows)
            indexPerson(r);
    }
}

void ReportBook::readMonthWages(conduit::Connection &con)
{
    m_monthWages.clear();
    if (m_kind.wageColumn.empty())
        return;
    std::vector<std::pair<const std::string *, int>> columns;
    std::map<std::pair<std::string, std::string>, ColumnValues> merged;
    for (const WageSource &source : kWageSources) {
        // The declared rows first: a self-check row of the month adds its wage to theirs and
        // replaces their exempt items, as the merge of the accepted self-check will. Through the
        // income month's index: MariaDB's estimate of the month's rows counts the rows a
        // correction or its merge deleted until the server purges them, which can make the
        // year's scan look cheaper.
        conduit::Cursor q =
            con.cursor(std::string("SELECT zzlx, zzhm, cbbz, ") + source.figures + " FROM " +
                           source.table +
                           conduit::indexHint(con.dialect(),
                                              "IX_" + text::upperAscii(source.table) + "_FFYF") +
                           " WHERE kjywrbm = ? AND ffyf = ? ORDER BY cbbz, zcyf, id",
                       {m_work.agent, m_work.sdyf});
        // Only the bonus kind's wage and exempt columns are read, under the names each source's
        // figures give them.
        columns.clear();
        for (const ReportColumn &c : m_kind.columns)
            if (monthWageColumn(c.name))
                columns.emplace_back(&c.name, q.requireField(c.name));
        merged.clear();
        for (; !q.eof(); q.next()) {
            ColumnValues &wage = merged[{q.field(0).toString(), q.field(1).toString()}];
            const bool selfCheck = q.field(2).toInt() == kCbbzSelfCheck;
            for (const auto &[name, index] : columns) {
                const Currency v = q.field(index).toCurrency();
                // For example, a declared row with yfgz 5000 and ylbx 400 and a self-check row
                // with yfgz 1000 and ylbx 420 give yfgz 6000 and ylbx 420.
                if (selfCheck && *name != m_kind.wageColumn)
                    wage[*name] = v;
                else
                    wage[*name] += v;
            }
        }
        // The first source that has rows gives its people as they are; the others add to them.
        if (m_monthWages.empty()) {
            m_monthWages.swap(merged);
            continue;
        }
        // A person found in both sources gets the sum of each column.
        for (const auto &[person, wage] : merged) {
            ColumnValues &sum = m_monthWages[person];
            for (const auto &[name, index] : columns)
                sum[*name] += wage.value(*name);
        }
    }
}

void ReportBook::readDeclaredRows(conduit::Connection &con)
{
    m_declared.clear();
    // Only a self-check of a person report with a tax column reads declared rows. For other work
    // m_declared stays empty and declaredRow gives null.
    if (!m_work.selfCheck() || m_kind.perMonth || m_kind.taxColumn.empty())
        return;
    // The declared rows (cbbz normal) of the income month, from any declaration month, in id
    // order.
    conduit::Cursor q = con.cursor("SELECT * FROM " + m_kind.table +
                                       " WHERE kjywrbm = ? AND ffyf = ? AND cbbz = ? ORDER BY id",
                                   {m_work.agent, m_work.sdyf, kCbbzNormal});
    std::vector<std::pair<const std::string *, int>> amounts;
    for (const ReportColumn &c : m_kind.columns)
        if (c.type != ColumnType::Item)
            amounts.emplace_back(&c.name, q.requireField(c.name));
    const int zzlx = q.requireField("zzlx"), zzhm = q.requireField("zzhm"),
              sdxm = q.requireField("sdxm");
    for (; !q.eof(); q.next()) {
        // Of several rows of one person and item, the first.
        const auto [row, added] = m_declared.try_emplace(
            declaredKey(m_kind, q.field(zzlx).toString(), q.field(zzhm).toString(),
                        q.field(sdxm).toString()));
        if (added)
            for (const auto &[name, index] : amounts)
                row->second[*name] = q.field(index).toCurrency();
    }
}

const ColumnValues *ReportBook::declaredRow(const ReportRow &row) const
{
    // The empty map is checked first, which saves building the key's strings for work that is not
    // a self-check.
    if (m_declared.empty())
        return nullptr;
    const auto it = m_declared.find(declaredKey(m_kind, row.zzlx, row.zzhm, row.sdxm));
    return it == m_declared.end() ? nullptr : &it->second;
}

bool ReportBook::fromDeclaredRow(const ReportColumn &c) const
{
    // The income is left out because in a self-check row it holds only the amount added.
    return (c.role == ColumnRole::Input || c.role == ColumnRole::Exempt) &&
           c.type != ColumnType::Item && c.name != m_kind.incomeColumn;
}

bool ReportBook::monthWageColumn(const std::string &name) const
{
    // Only a kind that takes a month wage has such columns: its wage column and every exempt
    // column.
    if (m_kind.wageColumn.empty())
        return false;
    const ReportColumn *c = column(name);
    return c && (c->name == m_kind.wageColumn || c->role == ColumnRole::Exempt);
}

const ColumnValues *ReportBook::monthWage(const ReportRow &row) const
{
    if (m_kind.wageColumn.empty())
        return nullptr;
    const auto it = m_monthWages.find({row.zzlx, row.zzhm});
    return it == m_monthWages.end() ? nullptr : &it->second;
}

void ReportBook::followMonthWages(const std::set<std::pair<std::string, std::string>> &gone)
{
    if (m_kind.wageColumn.empty())
        return;
    // A row is reset where its person has a month wage, or where the person's wage rows are
    // deleted in this save (gone); in the second case its figures become zero.
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        ReportRow &r = m_rows[row];
        const ColumnValues *wage = monthWage(r);
        if (!wage && !gone.count({r.zzlx, r.zzhm}))
            continue;
        const auto wageOf = [wage](const ReportColumn &c) {
            return wage ? wage->value(c.name) : Currency();
        };
        // Rows that already equal the wages are left alone, so they are not marked changed or
        // written again.
        if (std::none_of(m_kind.columns.begin(), m_kind.columns.end(),
                         [&](const ReportColumn &c) {
                             return monthWageColumn(c.name) && r.value(c.name) != wageOf(c);
                         }))
            continue;
        // Every change to a row's values is bracketed by unsummarize and summarize, so the totals
        // and summary sets drop the old figures and take the new ones.
        unsummarize(row);
        for (const ReportColumn &c : m_kind.columns)
            if (monthWageColumn(c.name))
                r.values[c.name] = wageOf(c);
        recompute(r);
        summarize(row);
        r.changed = true;
        m_dirty = true;
    }
}

bool ReportBook::followWageRows(conduit::Connection &con, const std::string &wysbh)
{
    // The people whose wage rows this save deletes, so that their bonus rows lose the wage.
    std::set<std::pair<std::string, std::string>> gone;
    for (const Removed &d : m_removed)
        gone.emplace(d.zzlx, d.zzhm);
    for (const ReportKind &kind : ReportKinds()) {
        if (kind.wageColumn.empty())
            continue;
        // Each following kind is read afresh inside the save's transaction, so it sees the wage
        // rows just written. Its own inserted and updated lists are dropped with it.
        ReportBook follower(kind, m_services, m_work, m_formulas);
        follower.readRows(con);
        if (follower.m_rows.empty())
            continue;
        follower.readMonthWages(con);
        follower.readDeclaredRows(con);
        follower.summarizeAll();
        follower.followMonthWages(gone);
        std::vector<ReportRow *> inserted, updated;
        // A failure there fails this save, with the follower's message.
        if (!follower.writeRows(con, wysbh, inserted, updated))
            return fail(follower.lastError());
    }
    return true;
}

std::vector<Taxpayer> ReportBook::candidates()
{
    m_error.clear();
    std::vector<Taxpayer> out;
    // Per-month kinds have no people. With no connection the list is empty and m_error stays
    // clear.
    if (m_kind.perMonth)
        return out;
    auto con = m_services.connection();
    if (!con)
        return out;
    // Foreign persons come from their own table, with xmzw read as xm.
    const std::string table = m_kind.foreignPersons ? "wjryjcxxb" : "nsrjcxxzb";
    const std::string name = m_kind.foreignPersons ? "xmzw" : "xm";
    try {
        // People valid in the income month who pass the status filters; below, anyone who already
        // holds an open row here is skipped.
        conduit::Cursor q = con->cursor(
            "SELECT id, gh, " + name + " AS xm, zzlx, zzhm, gj FROM " + table +
                " WHERE kjywrbm = ? AND sdyf <= ? AND bdyf >= ? AND nsrzt = 0 AND scbz = 0 AND "
                "drbz = 1 ORDER BY gh, " + name + ", id",
            {m_work.agent, m_work.sdyf, m_work.sdyf});
        for (; !q.eof(); q.next()) {
            std::string zzlx = q.field(3).toString(), zzhm = q.field(4).toString();
            if (hasOpenRow(zzlx, zzhm))
                continue;
            Taxpayer &t = out.emplace_back();
            t.id = q.field(0).toInt();
            t.gh = q.field(1).toString();
            t.xm = q.field(2).toString();
            t.zzlx = std::move(zzlx);
            t.zzhm = std::move(zzhm);
            t.gj = q.field(5).toString();
        }
        // Read in the order of the staff number index, in which staff numbers of one length
        // stand in their order already.
        SortByStaffNumber(out, [](const Taxpayer &t) { return StaffOrderKey{t.gh, t.xm, t.id}; });
        // Room for every one of them, as the picker may add them all.
        m_rows.reserve(m_rows.size() + out.size());
        m_people.reserve(m_rows.size() + out.size());
    } catch (const conduit::DbError &e) {
        // On a read error the list is empty and m_error says why.
        m_error = "读取纳税人信息出错！" + std::string(e.what());
        out.clear();
    }
    return out;
}

int ReportBook::addRow(const Taxpayer &person)
{
    m_error.clear();
    // Returns the new row's index, or -1 with the message set.
    if (m_readOnly)
        return fail(m_readOnlyText), -1;
    if (m_kind.perMonth) {
        // A per-month kind holds one row at most.
        if (!m_rows.empty())
            return fail("本月的" + m_kind.caption + "已经填写！"), -1;
    } else {
        // A new row's item is entered later where the report takes one per row.
        if (hasOpenRow(person.zzlx, person.zzhm))
            return fail("纳税人[" + person.xm + "]在本报表中已经有一行" +
                        (m_kind.item.empty() ? "没有填写所得项目，请先填写该行的所得项目！" : "！")),
                   -1;
    }
    ReportRow r;
    r.values.reserve(m_kind.columns.size());
    r.gh = person.gh;
    r.xm = person.xm;
    r.zzlx = person.zzlx;
    r.zzhm = person.zzhm;
    r.gj = person.gj;
    // A fixed item is filled in. Otherwise the row starts without one, and save refuses it until
    // the item is entered.
    r.sdxm = m_kind.item;
    // Every amount column gets a zero, so the row holds each column that save writes.
    for (const ReportColumn &c : m_kind.columns)
        if (c.type != ColumnType::Item)
            r.values[c.name] = Currency();
    r.changed = true;
    // The row is computed before it joins the sheet and is then summarized at its index, the last
    // one.
    recompute(r);
    m_rows.push_back(std::move(r));
    // Person rows enter the index so that a second row for the same key is refused.
    if (!m_kind.perMonth)
        indexPerson(m_rows.back());
    const int row = static_cast<int>(m_rows.size()) - 1;
    summarize(row);
    m_dirty = true;
    return row;
}

const TaxFormula *ReportBook::methodFor(const std::string &item) const
{
    // Null for an empty or unknown item and for an item whose method is None.
    const TaxFormula *f = item.empty() ? nullptr : m_formulas.find(item);
    return f && f->method != TaxMethod::None ? f : nullptr;
}

const TaxFormula *ReportBook::formulaFor(const ReportRow &row) const
{
    // Per-month rows are never computed.
    return m_kind.perMonth ? nullptr : methodFor(row.sdxm);
}

std::string ReportBook::lackingColumn(const TaxFormula &f) const
{
    // The caption of a column the method needs that the report kind lacks, or empty. This holds
    // for the whole kind, unlike the per-row check in missingFigure.
    if (pitcore::NeedsWage(f.method) && m_kind.wageColumn.empty())
        return "当月工资薪金收入";
    if (pitcore::NeedsMonths(f.method) && m_kind.spreadColumn.empty())
        return "月份数";
    if (pitcore::UsesFees(f.method) && m_kind.feesColumn.empty())
        return "允许扣除的税费";
    return {};
}

std::string ReportBook::missingFigure(const ReportRow &row, const TaxFormula &f) const
{
    std::string figure = lackingColumn(f);
    // With all columns present, a spread of months below 1 on the row is the missing figure. A
    // severance row with gznx 0 names the caption of the gznx column.
    if (figure.empty() && pitcore::NeedsMonths(f.method) &&
        row.value(m_kind.spreadColumn) < Currency::fromInt(1))
        figure = column(m_kind.spreadColumn)->caption;
    return figure;
}

bool ReportBook::computed(const ReportRow &row) const
{
    // Only then does recompute write the formula columns; otherwise they are typed, and editable
    // allows it.
    const TaxFormula *f = formulaFor(row);
    return f && missingFigure(row, *f).empty();
}

std::string ReportBook::handEntryText() const
{
    // Per-month kinds have no tax to work out.
    if (m_kind.perMonth)
        return {};
    // A fixed item that cannot be worked out gives one sentence for the whole sheet, and summarize
    // names no rows for it.
    if (!m_kind.item.empty()) {
        if (const std::string why = itemHandText(m_kind.item); !why.empty())
            return why + "，" + kByHand;
    }
    // Rows by their item (when its method cannot work them out) and by the figure they lack.
    std::string text;
    // Otherwise there is one sentence per item and per missing figure, naming the rows that
    // summarize put there.
    for (const auto &[item, rows] : m_summary.byItem)
        text += itemHandText(item) + "（" + namedRows(rows) + "），" + kByHand;
    for (const auto &[figure, rows] : m_summary.lacking)
        text += namedRows(rows) + "没有填写[" + figure + "]，填写后自动计算税额，否则" + kByHand;
    return text;
}

std::string ReportBook::itemHandText(const std::string &item) const
{
    // Empty when the item's method can run in this kind.
    const TaxFormula *f = methodFor(item);
    if (!f)
        return "税务机关下发的计算公式中没有所得项目[" + item + "]的计算方法";
    const std::string figure = lackingColumn(*f);
    return figure.empty() ? std::string()
                          : "所得项目[" + item + "]的计算方法需要本报表没有的[" + figure + "]";
}

bool ReportBook::itemComputable(const std::string &item) const
{
    const TaxFormula *f = methodFor(item);
    return f && lackingColumn(*f).empty();
}

std::string ReportBook::namedRows(const std::set<int> &rows,
                                  const std::function<std::string(const ReportRow &)> &name) const
{
    // Only the first kNamedPeople rows are named, in row order, by name when it is given and by xm
    // otherwise; the count covers every row.
    std::vector<std::string> first;
    for (auto it = rows.begin(); it != rows.end() && first.size() < kNamedPeople; ++it)
        first.push_back(name ? name(m_rows[*it]) : m_rows[*it].xm);
    return peopleText(first, rows.size());
}

void ReportBook::summarizeAll()
{
    // Rebuilt from scratch. totals gets one entry per summed column, and those are the only names
    // summarize adds to.
    m_summary = Summary();
    for (const ReportColumn &c : m_kind.columns)
        if (c.summed())
            m_summary.totals[c.name] = Currency();
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row)
        summarize(row);
}

void ReportBook::summarize(int row)
{
    const ReportRow &r = m_rows[row];
    for (auto &[name, sum] : m_summary.totals)
        sum += r.value(name);
    // Rows are appended with the end hint. This is exact when summarizeAll goes up the rows and
    // still correct for a single row.
    if (shortfallWithoutWage(r))
        m_summary.noWage.insert(m_summary.noWage.end(), row);
    if (overpaid(r) > Currency())
        m_summary.overpaid.insert(m_summary.overpaid.end(), row);
    if (declaredRow(r))
        m_summary.declared.insert(m_summary.declared.end(), row);
    // The rows entered by hand; none are named where the report's one item is (handEntryText).
    if (m_kind.perMonth || r.sdxm.empty() ||
        (!m_kind.item.empty() && !itemComputable(m_kind.item)))
        return;
    // An item whose method cannot work it out is grouped under the item. Only a computable item is
    // checked for a missing figure, so a row sits in at most one of the two groups.
    if (!itemComputable(r.sdxm)) {
        m_summary.byItem[r.sdxm].insert(row);
        return;
    }
    // formulaFor cannot be null here, because the item is computable and the kind is not
    // per-month.
    const std::string figure = missingFigure(r, *formulaFor(r));
    if (!figure.empty())
        m_summary.lacking[figure].insert(row);
}

void ReportBook::unsummarize(int row)
{
    // Must run while the row still holds the figures that summarize added, or the totals drift.
    const ReportRow &r = m_rows[row];
    for (auto &[name, sum] : m_summary.totals)
        sum -= r.value(name);
    for (std::set<int> *rows : {&m_summary.noWage, &m_summary.overpaid, &m_summary.declared})
        rows->erase(row);
    for (auto *byKey : {&m_summary.byItem, &m_summary.lacking})
        for (auto it = byKey->begin(); it != byKey->end();) {
            it->second.erase(row);
            // Emptied groups are dropped, so handEntryText lists no item without rows.
            it = it->second.empty() ? byKey->erase(it) : std::next(it);
        }
}

Currency ReportBook::overpaid(const ReportRow &row) const
{
    if (m_kind.taxColumn.empty())
        return {};
    // The amount by which relief and paid tax exceed the tax: tax 100 with relief 30 and paid 90
    // gives 20.
    return nonNegative(reliefAndPaid(m_kind, row) - row.value(m_kind.taxColumn));
}

bool ReportBook::shortfallWithoutWage(const ReportRow &row) const
{
    const TaxFormula *f = formulaFor(row);
    // Only a computed row under the annual bonus shortfall method with no month wage found, and
    // only where the formula finds a shortfall above zero.
    if (!f || f->method != TaxMethod::AnnualBonusShortfall || !computed(row) || monthWage(row))
        return false;
    return pitcore::WageShortfall(*f, figuresOf(row)) > Currency();
}

std::string ReportBook::noteText() const
{
    std::vector<std::string> lines;
    if (std::string hand = handEntryText(); !hand.empty())
        lines.push_back(std::move(hand));
    if (!m_summary.noWage.empty())
        lines.push_back(namedRows(m_summary.noWage) + "在本月没有工资薪金收入的行，" +
                        m_kind.caption +
                        "的税额是按当月工资薪金低于费用扣除标准、从奖金中减除差额后计算的；"
                        "如果漏填了当月的工资薪金，会少扣缴税款。");
    if (!m_summary.overpaid.empty()) {
        const std::string paid = namedRows(m_summary.overpaid, [this](const ReportRow &r) {
            return r.xm + "多" + overpaid(r).toString(2) + "元";
        });
        // Names the relief column, or the paid column where there is no relief, and both where the
        // kind has both.
        std::string credits = column(m_kind.reliefColumn.empty() ? m_kind.paidColumn
                                                                 : m_kind.reliefColumn)
                                  ->caption;
        if (!m_kind.reliefColumn.empty() && !m_kind.paidColumn.empty())
            credits += "和" + column(m_kind.paidColumn)->caption;
        lines.push_back(credits + "超过应纳税额（多缴）：" + paid + "，其应扣缴税额为0.00。");
    }
    // Self-check notes only for the kinds whose declared rows are read (readDeclaredRows).
    if (m_work.selfCheck() && !m_kind.perMonth && !m_kind.taxColumn.empty())
        selfCheckLines(lines);
    std::string text;
    for (const std::string &l : lines)
        text += (text.empty() ? "" : "\n") + l;
    return text;
}

void ReportBook::selfCheckLines(std::vector<std::string> &lines) const
{
    const std::string income = column(m_kind.incomeColumn)->caption;
    const std::string tax = column(m_kind.taxColumn)->caption;
    lines.push_back("自查申报：[" + income + "]填写补报（增加）的" + income +
                    "。所得月份已申报过的行，其他数字取自已申报的行，" + tax +
                    "等按已申报与补报合计的" + income +
                    "计算（手工填写时也填写合计的数），"
                    "应扣缴税额为比已申报的行增加的税额。");
    // The figures of the first few such rows; the rest are counted.
    const std::size_t declared = m_summary.declared.size();
    std::size_t shown = 0;
    for (auto it = m_summary.declared.begin();
         it != m_summary.declared.end() && shown < kNamedPeople; ++it, ++shown) {
        const ReportRow &r = m_rows[*it];
        const ColumnValues *d = declaredRow(r);
        // Merged income is declared plus added, and merged withheld is declared plus the row's
        // sjynse; the row's tax column already holds the tax on the whole.
        const auto figures = [&](const Currency &in, const Currency &due, const Currency &withheld) {
            return income + in.toString(2) + "、" + tax + due.toString(2) + "、应扣缴税额" +
                   withheld.toString(2);
        };
        lines.push_back(
            r.xm + (m_kind.item.empty() ? "（" + r.sdxm + "）" : std::string()) + "已申报：" +
            figures(d->value(m_kind.incomeColumn), d->value(m_kind.taxColumn), d->value("sjynse")) +
            "；合并后：" +
            figures(d->value(m_kind.incomeColumn) + r.value(m_kind.incomeColumn),
                    r.value(m_kind.taxColumn), d->value("sjynse") + r.value("sjynse")) +
            "。");
    }
    if (declared > kNamedPeople)
        lines.push_back("共" + num::formatFloat("#,##0", static_cast<double>(declared)) +
                        "行的所得月份已申报过，以上是前" + std::to_string(kNamedPeople) + "行。");
}

bool ReportBook::editable(int row, const std::string &name) const
{
    const ReportColumn *c = column(name);
    if (m_readOnly || !c || row < 0 || row >= static_cast<int>(m_rows.size()))
        return false;
    // Totals and withheld tax are always worked out; formula columns can be typed only where the
    // row is not computed.
    if (c->role == ColumnRole::Total || c->role == ColumnRole::Withheld)
        return false;
    if (c->role == ColumnRole::Formula)
        return !computed(m_rows[row]);
    // In a self-check, figures copied from a declared row are locked, and so are wages copied from
    // the month's wage rows.
    if (fromDeclaredRow(*c) && declaredRow(m_rows[row]))
        return false;
    return !(monthWageColumn(name) && monthWage(m_rows[row]));
}

bool ReportBook::setValue(int row, const std::string &name, const std::string &text)
{
    m_error.clear();
    if (m_readOnly)
        return fail(m_readOnlyText);
    const ReportColumn *c = column(name);
    if (!c || row < 0 || row >= static_cast<int>(m_rows.size()))
        return fail("没有这一列！");
    ReportRow &r = m_rows[row];
    // The specific refusals come before editable, which would refuse these edits too but with the
    // formula message.
    if (monthWageColumn(name) && monthWage(r))
        return fail("[" + c->caption + "]取自纳税人[" + r.xm + "]本月工资薪金收入的行，请在" +
                    "工资薪金收入中修改！");
    if (fromDeclaredRow(*c) && declaredRow(r))
        return fail("[" + c->caption + "]取自纳税人[" + r.xm + "]已申报的行；自查申报只填写补报的[" +
                    column(m_kind.incomeColumn)->caption + "]！");
    if (!editable(row, name))
        return fail("[" + c->caption + "]由计算公式得出，不能修改！");
    std::string trimmed = text;
    // Spaces and tabs are trimmed, and an all-blank text becomes empty.
    trimmed.erase(0, trimmed.find_first_not_of(" \t"));
    trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
    Currency v;
    if (c->type == ColumnType::Item) {
        // An item code is one to ten digits. The person must not already hold a row of that item,
        // except for the item this row has now.
        if (trimmed.empty() || trimmed.size() > 10 ||
            trimmed.find_first_not_of("0123456789") != std::string::npos)
            return fail("所得项目代码[" + trimmed + "]不正确！");
        if (trimmed != r.sdxm && m_people.rows({r.zzlx, r.zzhm, trimmed}) > 0)
            return fail("纳税人[" + r.xm + "]在本报表中已经有所得项目[" + trimmed + "]的一行！");
    } else {
        // Empty text for a figure means zero.
        if (!trimmed.empty() && !Currency::tryParse(trimmed, v))
            return fail("[" + c->caption + "]的值[" + trimmed + "]不是数字！");
        if (v < Currency())
            return fail("[" + c->caption + "]不能为负数！");
        if (c->type == ColumnType::Rate && v > Currency::fromInt(100))
            return fail("[" + c->caption + "]必须在0到100之间！");
        if (c->type == ColumnType::Count && v.rounded(0) != v)
            return fail("[" + c->caption + "]必须是整数！");
        // Amounts keep two decimals, rounded before the row is recomputed.
        if (c->type == ColumnType::Amount)
            v = v.rounded(2);
    }
    unsummarize(row);
    // A new item makes a new person key, so the old key leaves the index before the new one joins.
    if (c->type == ColumnType::Item) {
        unindexPerson(r);
        r.sdxm = trimmed;
        indexPerson(r);
    } else {
        r.values[name] = v;
    }
    recompute(r);
    summarize(row);
    r.changed = true;
    m_dirty = true;
    return true;
}

Currency ReportBook::exemptOf(const ReportRow &r) const
{
    // The sum of every exempt column; recompute sets the Total column to it.
    Currency exempt;
    for (const ReportColumn &c : m_kind.columns)
        if (c.role == ColumnRole::Exempt)
            exempt += r.value(c.name);
    return exempt;
}

TaxFigures ReportBook::figuresOf(const ReportRow &r) const
{
    TaxFigures x;
    x.income = r.value(m_kind.incomeColumn);
    x.exempt = exemptOf(r);
    if (!m_kind.donationColumn.empty())
        x.donation = r.value(m_kind.donationColumn);
    if (!m_kind.wageColumn.empty())
        x.wage = r.value(m_kind.wageColumn);
    if (!m_kind.feesColumn.empty())
        x.fees = r.value(m_kind.feesColumn);
    if (!m_kind.spreadColumn.empty()) {
        // A whole number; more than 12 counts as 12.
        const Currency n = std::min(r.value(m_kind.spreadColumn), Currency::fromInt(12));
        // For example, 15.6 becomes 12, and 7.6 rounds to 8 before the raw value is divided by the
        // scale.
        x.months = static_cast<int>(n.rounded(0).raw() / Currency::kScale);
    }
    return x;
}

void ReportBook::recompute(ReportRow &r) const
{
    // A self-check row adding to a declared row: the declared row's figures but the income.
    const ColumnValues *declared = declaredRow(r);
    // The order of steps counts. Declared figures come first, then month wages over them, then the
    // exempt total, then the formula, then the withheld tax, and each step reads what the earlier
    // ones wrote.
    if (declared)
        for (const ReportColumn &c : m_kind.columns)
            if (fromDeclaredRow(c))
                r.values[c.name] = declared->value(c.name);
    if (const ColumnValues *wage = monthWage(r))
        for (const ReportColumn &c : m_kind.columns)
            if (monthWageColumn(c.name))
                r.values[c.name] = wage->value(c.name);
    const Currency exempt = exemptOf(r);
    for (const ReportColumn &c : m_kind.columns)
        if (c.role == ColumnRole::Total)
            r.values[c.name] = exempt;
    // The tax is worked on the declared income plus the added income. Taxable income, rate, quick
    // deduction and tax are written, and the deduction is written only where the kind has its
    // column.
    if (computed(r)) {
        TaxFigures x = figuresOf(r);
        if (declared)
            x.income += declared->value(m_kind.incomeColumn); // the whole row
        const TaxResult t = pitcore::ComputeTax(*formulaFor(r), x);
        if (!m_kind.deductionColumn.empty())
            r.values[m_kind.deductionColumn] = t.deduction;
        r.values[m_kind.taxableColumn] = t.taxable;
        r.values["sl"] = t.ratePercent;
        r.values["sskcs"] = t.quickDeduction;
        r.values[m_kind.taxColumn] = t.tax;
    }
    if (m_kind.taxColumn.empty())
        return;
    Currency withheld = withheldTax(m_kind, r);
    // ysbsre and cbynse are set on every taxed row and are zero without a declared row; writeRows
    // stores them. For example, declared income 10000 with 790 tax withheld, plus 2000 added whose
    // merged tax is 1190, gives cbynse 400 and, without relief, sjynse 400.
    r.values["ysbsre"] = declared ? declared->value(m_kind.incomeColumn) : Currency();
    r.values["cbynse"] = declared ? nonNegative(r.value(m_kind.taxColumn) -
                                                declared->value(m_kind.taxColumn))
                                  : Currency();
    // What the self-check adds to the tax the declared row withholds.
    if (declared)
        withheld = nonNegative(withheld - declared->value("sjynse"));
    r.values["sjynse"] = withheld;
}

bool ReportBook::removeRow(int row)
{
    m_error.clear();
    if (m_readOnly)
        return fail(m_readOnlyText);
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return fail("请选择要删除的行！");
    const ReportRow &r = m_rows[row];
    // A stored row is queued with its save count for the checked delete in save; a row that was
    // never saved just goes.
    if (r.id)
        m_removed.push_back({r.id, r.version, r.xm, r.zzlx, r.zzhm});
    if (!m_kind.perMonth)
        unindexPerson(r);
    // The summary drops the row while its index is still right; after the erase every later index
    // moves down by one.
    unsummarize(row);
    m_rows.erase(m_rows.begin() + row);
    for (std::set<int> *rows : {&m_summary.noWage, &m_summary.overpaid, &m_summary.declared})
        closeGap(*rows, row);
    for (auto *byKey : {&m_summary.byItem, &m_summary.lacking})
        for (auto &[key, rows] : *byKey)
            closeGap(rows, row);
    m_dirty = true;
    return true;
}

std::string ReportBook::text(int row, const std::string &name) const
{
    const ReportColumn *c = column(name);
    if (!c || row < 0 || row >= static_cast<int>(m_rows.size()))
        return {};
    const ReportRow &r = m_rows[row];
    // Amounts show two decimals; rates and counts use the value's default text.
    switch (c->type) {
    case ColumnType::Item:
        return r.sdxm;
    case ColumnType::Amount:
        return r.value(name).toString(2);
    case ColumnType::Rate:
    case ColumnType::Count:
        return r.value(name).toString();
    }
    return {};
}

bool ReportBook::save()
{
    m_error.clear();
    m_conflict = false;
    // The lock is read again, so a lock set since load stops the save.
    readLock();
    if (m_readOnly)
        return fail(m_readOnlyText);
    // Every person row needs its item before anything is written.
    for (const ReportRow &r : m_rows)
        if (!m_kind.perMonth && r.sdxm.empty())
            return fail("纳税人[" + r.xm + "]的所得项目没有填写！");
    auto con = m_services.connection();
    if (!con)
        return fail("数据库没有连接！");
    std::vector<ReportRow *> inserted, updated;
    bool written = false;
    try {
        conduit::TransactionScope tx(*con);
        std::string reason;
        // The declaration the rows belong to; its wysbh is written into each row.
        const std::string wysbh = PrepareDeclaration(*con, m_work, kLbidReport, reason);
        if (wysbh.empty())
            return fail(reason);
        written = m_kind.perMonth ? writeMonthRow(*con, inserted, updated)
                                  : writeRows(*con, wysbh, inserted, updated);
        // Rows that follow the month wages are rewritten in the same transaction, so wage and
        // bonus rows commit or fail together.
        if (written && givesMonthWage(m_kind))
            written = followWageRows(*con, wysbh);
        if (written)
            tx.commit();
    } catch (const conduit::DbError &e) {
        written = fail("保存" + m_kind.caption + "出错！" + std::string(e.what()));
    }
    if (!written) {
        // Nothing was written; the rows keep their changes for another try. Rows inserted in
        // the rolled-back transaction are new again.
        for (ReportRow *r : inserted)
            r->id = 0;
        return false;
    }
    // Versions rise only after the commit, by one, as the update's gxcs + 1 does. On failure they
    // stay as they were, so a retry matches the rows as read.
    for (ReportRow *r : updated)
        ++r->version;
    for (ReportRow &r : m_rows)
        r.changed = false;
    m_removed.clear();
    m_dirty = false;
    if (givesMonthWage(m_kind))
        NoteWagesChanged(m_work);
    if (m_services.declarationChanged)
        m_services.declarationChanged();
    return true;
}

bool ReportBook::writeRows(conduit::Connection &con, const std::string &wysbh,
                           std::vector<ReportRow *> &inserted, std::vector<ReportRow *> &updated)
{
    const std::string &table = m_kind.table;
    const auto changedMeanwhile = [&](const std::string &xm) {
        return refuse("纳税人[" + xm + "]的这一行在您读取之后已经被其他操作员修改或删除，" +
                      "本次保存没有写入任何数据。请重新读取" + m_kind.caption + "后再修改！");
    };
    // A row as read: its id, of the agent, with the saves counted then. On a server the rows
    // go in batches; the first row not as read is the one named.
    const conduit::RowMatch asRead{table, "id", kVersion, "kjywrbm = ?", {m_work.agent}};
    // Deletes go first, each matched on id and save count, since a removed row may free a person
    // and item that a new row takes.
    if (!m_removed.empty()) {
        conduit::RowChanger del(con, asRead);
        const auto stale = [&] {
            // changed() gives the position of the first row that is not as read, which names its
            // person.
            return changedMeanwhile(m_removed[static_cast<std::size_t>(del.changed())].xm);
        };
        for (const Removed &d : m_removed)
            if (!del.add({d.id, d.version}))
                return stale();
        if (!del.flush())
            return stale();
    }

    // The entered and computed columns, the same for every row; then those of a new row.
    std::vector<const ReportColumn *> columns;
    std::vector<std::string> sets, names;
    const auto write = [&](const ReportColumn &c) {
        columns.push_back(&c);
        sets.push_back(c.name);
        names.push_back(c.name);
    };
    // Item columns are excluded here; the item goes in as sdxm after the figures.
    for (const ReportColumn &c : m_kind.columns)
        if (c.type != ColumnType::Item)
            write(c);
    // What a self-check row adds to: the declared income, and the tax it adds.
    static const ReportColumn kAdded[] = {amount("ysbsre", "已申报收入额"),
                                          amount("cbynse", "查补应纳税额")};
    if (!m_kind.taxColumn.empty())
        for (const ReportColumn &c : kAdded)
            write(c);
    // Each row's parameters must follow these lists. They are the figures, sdxm and wysbh, then,
    // for an insert, gxbz, gxcs, agent, xm, zzlx, zzhm, income month, declaration month, cbbz, and
    // the period start and end. gh and gj follow where the kind keeps them, and zcid comes last.
    sets.insert(sets.end(), {"sdxm", "wysbh"});
    names.insert(names.end(), {"sdxm", "wysbh", "gxbz", "gxcs", "kjywrbm", "xm", "zzlx", "zzhm",
                               "ffyf", "zcyf", "cbbz", "qsrq", "zzrq"});
    if (m_kind.staffNumber)
        names.emplace_back("gh");
    if (m_kind.nationality)
        names.emplace_back("gj");
    // Only a non-wage self-check writes zcid, which is 0 where the person and item have no
    // declared row.
    const bool namesDeclared = namesDeclaredRow(m_kind, m_work);
    std::optional<DeclaredRows> declared;
    if (namesDeclared) {
        sets.emplace_back("zcid");
        names.emplace_back("zcid");
    }
    // The declared row of the row's person and item, read with the first row that needs it.
    const auto zcidOf = [&](const ReportRow &r) -> std::int64_t {
        if (!declared)
            declared = declaredRows(con, m_kind, m_work);
        const auto it = declared->find(std::tuple{r.zzlx, r.zzhm, r.sdxm});
        return it == declared->end() ? 0 : it->second;
    };
    const std::string sbyf = m_work.declarationMonth();
    const Variant first(GetFirstDay(m_work.sdyf).datePart());
    const Variant last(periodEnd(m_kind, m_work));
    std::optional<conduit::RowChanger> update;
    std::optional<conduit::RowWriter> insert;
    // The rows given to each, in order: a refusal names the row it stopped at.
    std::vector<ReportRow *> updating, inserting;
    // Only a duplicate key is a refusal, and it names the row at the writer's written position;
    // any other error goes on to the handler in save.
    const auto duplicate = [&](const conduit::DbError &e) {
        if (!con.isDuplicateKey(e))
            throw e;
        const ReportRow &r = *inserting[static_cast<std::size_t>(insert->written())];
        return refuse("纳税人[" + r.xm + "]在本月的" + m_kind.caption + "中已经有" +
                      (m_kind.item.empty() ? "所得项目[" + r.sdxm + "]的" : std::string()) +
                      "一行（其他操作员在您读取之后保存的），本次保存没有写入任何数据。"
                      "请重新读取" + m_kind.caption + "后再填写！");
    };
    const auto stale = [&] {
        return changedMeanwhile(updating[static_cast<std::size_t>(update->changed())]->xm);
    };
    // The rows are written in the sheet's order: the rows one of them holds are written before
    // the other takes a row.
    const auto flushUpdates = [&] { return !update || update->flush() || stale(); };
    const auto flushInserts = [&] {
        try {
            if (insert)
                insert->flush();
        } catch (const conduit::DbError &e) {
            return duplicate(e);
        }
        return true;
    };
    conduit::Params v;
    for (ReportRow &r : m_rows) {
        if (!r.changed)
            continue;
        v.clear();
        for (const ReportColumn *c : columns) {
            // Counts are stored as whole numbers and everything else as amounts.
            if (c->type == ColumnType::Count)
                v.emplace_back(static_cast<long long>(r.value(c->name).rounded(0).toDouble()));
            else
                v.emplace_back(r.value(c->name));
        }
        v.emplace_back(r.sdxm);
        v.emplace_back(wysbh);
        // A stored row is updated, with its id and save count added as the match.
        if (r.id) {
            if (namesDeclared)
                v.emplace_back(zcidOf(r));
            // Pending inserts are flushed before switching to updates, and updates before inserts,
            // so the database takes the rows in sheet order.
            if (!flushInserts())
                return false;
            if (!update)
                update.emplace(con, asRead, sets,
                               "gxbz = 1, gxcs = " + std::string(kVersion) + " + 1");
            v.insert(v.end(), {r.id, r.version});
            updating.push_back(&r);
            if (!update->add(v))
                return stale();
            continue;
        }
        // A new row starts with gxbz 1 and save count 0 and runs from the first day of the income
        // month to periodEnd.
        v.insert(v.end(), {1, 0, m_work.agent, r.xm, r.zzlx, r.zzhm, m_work.sdyf, sbyf, m_work.cbbz,
                           first, last});
        if (m_kind.staffNumber)
            v.emplace_back(r.gh);
        if (m_kind.nationality)
            v.emplace_back(r.gj);
        if (namesDeclared)
            v.emplace_back(zcidOf(r));
        if (!flushUpdates())
            return false;
        if (!insert)
            insert.emplace(con, table, names, "id");
        inserting.push_back(&r);
        try {
            insert->add(v);
        } catch (const conduit::DbError &e) {
            return duplicate(e);
        }
    }
    // Both batches are flushed before ids are handed out, and the ids come back in the order of
    // inserting.
    if (!flushUpdates() || !flushInserts())
        return false;
    updated.insert(updated.end(), updating.begin(), updating.end());
    for (std::size_t i = 0; i < inserting.size(); ++i) {
        // A new row's version 0 matches the gxcs 0 it was written with.
        inserting[i]->id = insert->ids()[i];
        inserting[i]->version = 0;
        inserted.push_back(inserting[i]);
    }
    return true;
}

// The month's one amount: updated or deleted while it is as read, or added while there is none.
bool ReportBook::writeMonthRow(conduit::Connection &con, std::vector<ReportRow *> &inserted,
                               std::vector<ReportRow *> &updated)
{
    const auto changedMeanwhile = [&] {
        return refuse("本月的" + m_kind.caption + "在您读取之后已经被其他操作员修改，" +
                      "本次保存没有写入任何数据。请重新读取" + m_kind.caption + "后再修改！");
    };
    // Each statement must touch exactly one row: the month's row with the save count as read. Any
    // other result means the row changed meanwhile.
    const std::string filter = rowFilter() + " AND " + kVersion + " = ?";
    for (const Removed &d : m_removed)
        if (con.execute("DELETE FROM cztfyjseb WHERE " + filter,
                        {m_work.agent, m_work.sdyf, d.version}) != 1)
            return changedMeanwhile();
    for (ReportRow &r : m_rows) {
        if (!r.changed)
            continue;
        if (r.id) {
            if (con.execute("UPDATE cztfyjseb SET dyyjse = ?, gxcs = " + std::string(kVersion) +
                                " + 1 WHERE " + filter,
                            {r.value("dyyjse"), m_work.agent, m_work.sdyf, r.version}) != 1)
                return changedMeanwhile();
            updated.push_back(&r);
            continue;
        }
        // A duplicate key means someone else added the month's row since the read.
        try {
            insertRow(con, "cztfyjseb",
                      {{"kjywrbm", m_work.agent}, {"ffyf", m_work.sdyf},
                       {"dyyjse", r.value("dyyjse")}, {"gxcs", 0}});
        } catch (const conduit::DbError &e) {
            if (!con.isDuplicateKey(e))
                throw;
            return changedMeanwhile();
        }
        // id 1 is what readRows gives this row, so the next save updates it.
        r.id = 1;
        r.version = 0;
        inserted.push_back(&r);
    }
    return true;
}

} // namespace qelv::tally
