#include "qelv/tally/taxpayers.h"

#include "rowcopy.h"

#include "qelv/conduit/database.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/tally/reports.h"
#include "qelv/tally/staffnumber.h"

#include <algorithm>

namespace qelv::tally {

namespace {

// Active rows of an agent valid in a month.
constexpr const char *kValidIn =
    "kjywrbm = ? AND sdyf <= ? AND bdyf >= ? AND nsrzt = 0 AND scbz = 0 AND drbz = 1";

bool allDigits(std::string_view s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The birth date "yyyy-mm-dd" a resident identity number carries; empty when it has none.
std::string birthDateOf(const std::string &number)
{
    std::string ymd;
    if (number.size() == 18)
        ymd = number.substr(6, 8);
    else if (number.size() == 15)
        ymd = "19" + number.substr(6, 6);
    if (ymd.size() != 8 || !allDigits(ymd))
        return {};
    const int y = std::stoi(ymd.substr(0, 4)), m = std::stoi(ymd.substr(4, 2)),
              d = std::stoi(ymd.substr(6, 2));
    if (!DateTime::isValidDate(y, m, d) || DateTime::fromDate(y, m, d) > DateTime::today())
        return {};
    return ymd.substr(0, 4) + "-" + ymd.substr(4, 2) + "-" + ymd.substr(6, 2);
}

bool contains(const std::string &hay, const std::string &needle)
{
    return hay.find(needle) != std::string::npos;
}

// The text with a last character x as X: a resident identity number's check character.
std::string upperCheck(std::string number)
{
    if (!number.empty() && number.back() == 'x')
        number.back() = 'X';
    return number;
}

// The same resident identity number but for the case of its check character.
bool sameResidentNumber(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && upperCheck(a) == upperCheck(b);
}

bool listed(const std::vector<std::string> &list, const std::string &code)
{
    return std::find(list.begin(), list.end(), code) != list.end();
}

Variant dateValue(const std::string &ymd)
{
    DateTime d;
    return !ymd.empty() && DateTime::tryParse(ymd, d) ? Variant(d) : Variant::null();
}

Taxpayer readTaxpayer(const conduit::Query &q)
{
    Taxpayer t;
    t.id = q.field("id").toInt();
    t.gh = q.field("gh").toString();
    t.xm = q.field("xm").toString();
    t.xmyw = q.field("xmyw").toString();
    t.zzlx = q.field("zzlx").toString();
    t.zzhm = q.field("zzhm").toString();
    t.gj = q.field("gj").toString();
    t.xb = q.field("xb").toString();
    if (!q.field("csny").isNullOrEmpty())
        t.csny = q.field("csny").toDateTime().format("yyyy-mm-dd");
    t.dh = q.field("dh").toString();
    t.zz = q.field("zz").toString();
    t.sfgd = q.field("sfgd").toInt() != 0;
    t.sfyzs = q.field("sfyzs").toInt() != 0;
    t.sdyf = q.field("sdyf").toString();
    t.bdyf = q.field("bdyf").toString();
    t.version = q.field("gxcs").toInt();
    return t;
}

// The edited values of a taxpayer row.
RowValues taxpayerValues(const Taxpayer &t)
{
    return {{"gh", t.gh},
            {"xm", t.xm},
            {"xmyw", t.xmyw},
            {"zzlx", t.zzlx},
            {"zzhm", t.zzhm},
            {"gj", t.gj},
            {"xb", t.xb},
            {"csny", dateValue(t.csny)},
            {"dh", t.dh},
            {"zz", t.zz},
            {"sfgd", t.sfgd ? 1 : 0},
            {"sfyzs", t.sfyzs ? 1 : 0},
            {"pym", std::string()}};
}

// The same person in the foreign persons' table.
RowValues foreignValues(const Taxpayer &t)
{
    return {{"gh", t.gh},   {"xmzw", t.xm}, {"xmyw", t.xmyw}, {"zzlx", t.zzlx},
            {"zzhm", t.zzhm}, {"gj", t.gj}, {"xb", t.xb},     {"csny", dateValue(t.csny)},
            {"lxdh", t.dh}, {"lxdz", t.zz}};
}

// Version columns of a new version valid from the work month.
RowValues versionValues(const WorkMonth &w, const std::string &until, const std::string &wysbh)
{
    return {{"sdyf", w.sdyf}, {"bdyf", until},  {"dqyf", w.rowMark()}, {"cbbz", w.cbbz},
            {"gxbz", 1},      {"wysbh", wysbh}, {"nsrzt", 0},       {"scbz", 0},
            {"drbz", 1},      {"gxsj", DateTime::now()}};
}

// A column of the taxpayer row under the alias n: 1 when a report holds income of its person from
// a month on (the month a value for each of the reports counted), else 0. Each report is read by
// its person's index: MariaDB would weigh every index of each table anew on each run.
std::string incomeColumn(int dialect, std::size_t &reports)
{
    std::string any;
    reports = 0;
    for (const ReportKind &kind : ReportKinds()) {
        if (kind.perMonth)
            continue;
        any += std::string(any.empty() ? "" : " OR ") + "EXISTS (SELECT 1 FROM " + kind.table +
               " x" + conduit::indexHint(dialect, "IX_" + text::upperAscii(kind.table) + "_ZZHM") +
               " WHERE x.kjywrbm = n.kjywrbm AND x.zzlx = n.zzlx AND x.zzhm = n.zzhm AND "
               "x.ffyf >= ?)";
        ++reports;
    }
    return "CASE WHEN " + any + " THEN 1 ELSE 0 END";
}

// The reports that hold income of the person from month on, each with its months; empty when
// there is none.
std::string incomeFrom(conduit::Connection &con, const std::string &agent, const Taxpayer &t,
                       const std::string &month)
{
    std::string found;
    for (const ReportKind &kind : ReportKinds()) {
        if (kind.perMonth)
            continue;
        std::string months;
        for (conduit::Query q = con.query("SELECT DISTINCT ffyf FROM " + kind.table +
                                              " WHERE kjywrbm = ? AND zzlx = ? AND zzhm = ? AND "
                                              "ffyf >= ? ORDER BY ffyf",
                                          {agent, t.zzlx, t.zzhm, month});
             !q.eof(); q.next())
            months += (months.empty() ? "" : "、") + MonthText(q.field(0).toString());
        if (!months.empty())
            found += (found.empty() ? "" : "；") + kind.caption + "（" + months + "）";
    }
    return found;
}

// A report's table for a statement that finds a person's rows by his document: read through
// his index, which MariaDB would otherwise weigh anew against the month's on each run.
std::string personRows(const conduit::Connection &con, const ReportKind &kind)
{
    return kind.table +
           conduit::indexHint(con.dialect(), "IX_" + text::upperAscii(kind.table) + "_ZZHM");
}

// Whether the person has income of the month declared: a row of the ordinary kind on any report.
bool declaredIncomeIn(conduit::Connection &con, const std::string &agent, const Taxpayer &t,
                      const std::string &month)
{
    for (const ReportKind *kind : IncomeKinds())
        if (!con.query("SELECT 1 FROM " + personRows(con, *kind) +
                           " WHERE zzhm = ? AND zzlx = ? AND kjywrbm = ? AND ffyf = ? AND "
                           "cbbz = 0",
                       {t.zzhm, t.zzlx, agent, month})
                 .eof())
            return true;
    return false;
}

// Whether the income rows keep the person otherwise after the change: his name, his document
// and, where a report keeps them, his staff number and nationality.
bool keptOtherwise(const Taxpayer &was, const Taxpayer &is)
{
    return was.xm != is.xm || was.zzlx != is.zzlx || was.zzhm != is.zzhm || was.gh != is.gh ||
           was.gj != is.gj;
}

// The declaration months from month on whose current declaration (the one with the greatest
// number) is sent: their rows are declared.
std::vector<std::string> sentMonthsFrom(conduit::Connection &con, const std::string &agent,
                                        const std::string &month)
{
    std::vector<std::pair<std::string, bool>> months; // in order, each with its current's state
    for (conduit::Query q = con.query("SELECT sbyf, sbbz FROM sbzb WHERE kjywrbm = ? AND "
                                      "sbyf >= ? ORDER BY sbyf, wysbh",
                                      {agent, month});
         !q.eof(); q.next()) {
        const std::string sbyf = q.field(0).toString();
        if (months.empty() || months.back().first != sbyf)
            months.emplace_back(sbyf, false);
        months.back().second = q.field(1).toInt() == 1;
    }
    std::vector<std::string> sent;
    for (const auto &[sbyf, isSent] : months)
        if (isSent)
            sent.push_back(sbyf);
    return sent;
}

// The person as he was keeps him as he is in every row of his of the months his new version
// covers (from the work month to until) that is not declared yet: the work month's pages and
// the rows already entered for later months. A declared month keeps what was sent. Each row
// changed counts a save; the number of rows changed.
std::int64_t followPerson(conduit::Connection &con, const WorkMonth &w, const Taxpayer &was,
                          const Taxpayer &is, const std::string &until)
{
    const std::vector<std::string> sent = sentMonthsFrom(con, w.agent, w.sdyf);
    std::string declared;
    for (std::size_t i = 0; i < sent.size(); ++i)
        declared += i ? ", ?" : " AND zcyf NOT IN (?";
    if (!declared.empty())
        declared += ")";
    std::int64_t changed = 0;
    for (const ReportKind *kind : IncomeKinds()) {
        std::string sets = "xm = ?, zzlx = ?, zzhm = ?";
        conduit::Params params = {is.xm, is.zzlx, is.zzhm};
        if (kind->staffNumber) {
            sets += ", gh = ?";
            params.emplace_back(is.gh);
        }
        if (kind->nationality) {
            sets += ", gj = ?";
            params.emplace_back(is.gj);
        }
        params.insert(params.end(), {Variant(was.zzhm), Variant(was.zzlx), Variant(w.agent),
                                     Variant(w.sdyf), Variant(until)});
        params.insert(params.end(), sent.begin(), sent.end());
        changed += con.execute("UPDATE " + personRows(con, *kind) + " SET " + sets +
                                   ", gxcs = COALESCE(gxcs, 0) + 1 WHERE zzhm = ? AND zzlx = ? "
                                   "AND kjywrbm = ? AND ffyf >= ? AND ffyf <= ?" + declared,
                               params);
    }
    return changed;
}

} // namespace

namespace {

std::string nameIn(const std::vector<std::string> &codes, const std::vector<std::string> &names,
                   const std::string &code)
{
    for (std::size_t i = 0; i < codes.size() && i < names.size(); ++i)
        if (codes[i] == code)
            return names[i];
    return code;
}

} // namespace

std::string TaxpayerCodes::idTypeName(const std::string &code) const
{
    return nameIn(idTypes, idTypeNames, code);
}

std::string TaxpayerCodes::countryName(const std::string &code) const
{
    return nameIn(countries, countryNames, code);
}

std::string TaxpayerCodes::storedNumber(const std::string &zzlx, const std::string &zzhm) const
{
    return zzlx == residentIdType && zzhm.size() == 18 ? upperCheck(zzhm) : zzhm;
}

bool ResidentIdFacts(const std::string &number, std::string &birthDate, std::string &sex)
{
    if (!ValidResidentId(number))
        return false;
    birthDate = birthDateOf(number);
    // The order digit before the check character (the last digit of an old number): odd for men.
    const char order = number.size() == 18 ? number[16] : number[14];
    sex = (order - '0') % 2 == 1 ? "1" : "2";
    return true;
}

bool ValidResidentId(const std::string &number)
{
    if (number.size() == 15)
        return allDigits(number) && !birthDateOf(number).empty();
    if (number.size() != 18 || !allDigits(number.substr(0, 17)))
        return false;
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static const char checks[] = "10X98765432";
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (number[i] - '0') * weights[i];
    const char last = number[17] == 'x' ? 'X' : number[17];
    return last == checks[sum % 11] && !birthDateOf(number).empty();
}

TaxpayerBook::TaxpayerBook(BusinessServices services, WorkMonth work, TaxpayerCodes codes)
    : m_services(std::move(services))
    , m_work(std::move(work))
    , m_codes(std::move(codes))
{}

bool TaxpayerBook::fail(std::string text)
{
    m_error = std::move(text);
    return false;
}

void TaxpayerBook::readLock()
{
    m_readOnlyText = WorkMonthLock(m_services.connection().get(), m_work);
    m_readOnly = !m_readOnlyText.empty();
}

bool TaxpayerBook::shows(const WorkMonth &work) const
{
    return work == m_work && !RowsChangedSince(m_readAt, {}) &&
           WorkMonthLock(m_services.connection().get(), work) == m_readOnlyText;
}

bool TaxpayerBook::load()
{
    m_rows.clear();
    m_error.clear();
    m_conflict = false;
    m_readAt = RowsChangeCount();
    auto con = m_services.connection();
    if (!con)
        return fail("数据库没有连接！");
    readLock();
    try {
        // Read in the order of the staff number index, in which staff numbers of one length
        // stand in their order already.
        conduit::Query q = con->query(
            std::string("SELECT * FROM nsrjcxxzb WHERE ") + kValidIn + " ORDER BY gh, xm, id",
            {m_work.agent, m_work.sdyf, m_work.sdyf});
        for (; !q.eof(); q.next())
            m_rows.push_back(readTaxpayer(q));
        SortByStaffNumber(m_rows, [](const Taxpayer &t) {
            return StaffOrderKey{t.gh, t.xm, t.id};
        });
    } catch (const conduit::DbError &e) {
        return fail("读取纳税人信息出错！" + std::string(e.what()));
    }
    return true;
}

std::vector<int> TaxpayerBook::search(const std::string &text) const
{
    std::vector<int> hits;
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        const Taxpayer &t = m_rows[i];
        const bool resident = t.zzlx == m_codes.residentIdType;
        if (text.empty() || contains(t.xm, text) || contains(t.xmyw, text) ||
            contains(t.gh, text) || contains(t.zzhm, text) ||
            (resident && contains(upperCheck(t.zzhm), upperCheck(text))))
            hits.push_back(i);
    }
    return hits;
}

std::vector<FieldError> TaxpayerBook::validate(const Taxpayer &t) const
{
    std::vector<FieldError> e;
    const auto tooLong = [&](const char *field, const std::string &v, std::size_t max,
                             const char *label) {
        if (text::gbkLength(v) > max)
            e.push_back({field, std::string(label) + "超过" + std::to_string(max) + "个字节！"});
    };
    tooLong("gh", t.gh, 30, "工号");
    if (t.xm.find_first_not_of(" \t") == std::string::npos)
        e.push_back({"xm", "姓名不能为空！"});
    tooLong("xm", t.xm, 100, "姓名");
    tooLong("xmyw", t.xmyw, 100, "英文姓名");
    if (t.zzlx.empty())
        e.push_back({"zzlx", "请选择证照类型！"});
    else if (!listed(m_codes.idTypes, t.zzlx))
        e.push_back({"zzlx", "证照类型代码[" + t.zzlx + "]不正确！"});
    if (t.zzhm.empty())
        e.push_back({"zzhm", "证照号码不能为空！"});
    else if (t.zzlx == m_codes.residentIdType && !ValidResidentId(t.zzhm))
        e.push_back({"zzhm", "身份证号码[" + t.zzhm +
                                 "]不正确！请核对号码的位数、出生日期和校验位。"});
    else if (text::gbkLength(t.zzhm) > 40)
        e.push_back({"zzhm", "证照号码超过40个字节！"});
    else if (std::string other; const std::int64_t id = duplicateNumber(t, other)) {
        if (loadedRow(id))
            e.push_back({"zzhm", "证照号码[" + t.zzhm + "]已经登记给本单位的其他纳税人！"});
        else
            e.push_back({"zzhm",
                         "证照号码[" + t.zzhm + "]已经登记给本单位的纳税人[" + other +
                             "]（其他操作员在您读取之后登记的），请重新读取纳税人信息！",
                         true});
    }
    if (t.gj.empty())
        e.push_back({"gj", "请选择国籍！"});
    else if (!listed(m_codes.countries, t.gj))
        e.push_back({"gj", m_codes.countries.empty()
                               ? "国家或地区代码表为空，请先下载代码表！"
                               : "国籍代码[" + t.gj + "]不正确！"});
    // A resident identity number carries the sex and the birth date: neither may contradict it.
    std::string numberBirth, numberSex;
    const bool facts = t.zzlx == m_codes.residentIdType &&
                       ResidentIdFacts(t.zzhm, numberBirth, numberSex);
    if (!t.xb.empty() && t.xb != "1" && t.xb != "2")
        e.push_back({"xb", "性别代码[" + t.xb + "]不正确！"});
    else if (facts && !t.xb.empty() && t.xb != numberSex)
        e.push_back({"xb", "性别与身份证号码不符！"});
    if (!t.csny.empty()) {
        DateTime d;
        if (!DateTime::tryParse(t.csny, d) || d > DateTime::today())
            e.push_back({"csny", "出生日期[" + t.csny + "]不正确！"});
        else if (facts && numberBirth != d.format("yyyy-mm-dd"))
            e.push_back({"csny", "出生日期与身份证号码不符！"});
    }
    tooLong("dh", t.dh, 50, "联系电话");
    tooLong("zz", t.zz, 200, "地址");
    return e;
}

std::int64_t TaxpayerBook::duplicateNumber(const Taxpayer &t, std::string &name) const
{
    auto con = m_services.connection();
    if (!con)
        return 0;
    // A resident identity number is the same whatever the case of its check character (one
    // stored as typed may carry x).
    const std::string number = m_codes.storedNumber(t.zzlx, t.zzhm);
    std::string lower = number;
    if (t.zzlx == m_codes.residentIdType && number.size() == 18 && number.back() == 'X')
        lower.back() = 'x';
    if (t.id) {
        // The person's own versions carry the number it has now: keeping it is no duplicate.
        const conduit::Query self =
            con->query("SELECT zzlx, zzhm FROM nsrjcxxzb WHERE id = ?", {t.id});
        if (!self.eof() && self.field("zzlx").toString() == t.zzlx &&
            m_codes.storedNumber(t.zzlx, self.field("zzhm").toString()) == number)
            return 0;
    }
    // Another person's live row with the number, valid in the work month or later.
    const conduit::Query q = con->query(
        "SELECT id, xm FROM nsrjcxxzb WHERE kjywrbm = ? AND zzlx = ? AND zzhm IN (?, ?) AND "
        "scbz = 0 AND bdyf >= ? AND bdyf <> ? AND id <> ? ORDER BY id",
        {m_work.agent, t.zzlx, number, lower, m_work.sdyf, std::string(kSuperseded), t.id});
    if (q.eof())
        return 0;
    name = q.field("xm").toString();
    return q.field("id").toInt();
}

const Taxpayer *TaxpayerBook::loadedRow(std::int64_t id) const
{
    const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                 [&](const Taxpayer &t) { return t.id == id; });
    return it == m_rows.end() ? nullptr : &*it;
}

bool TaxpayerBook::claim(conduit::Connection &con, std::int64_t id, std::int64_t version,
                         const std::string &name)
{
    // Under the agent's save lock: the row is still the version valid in the work month, with
    // the count it was read with. A change replaces that version or counts a save on it.
    const conduit::Query q = con.query(
        std::string("SELECT COALESCE(gxcs, 0) FROM nsrjcxxzb WHERE id = ? AND ") + kValidIn,
        {id, m_work.agent, m_work.sdyf, m_work.sdyf});
    return claimed(!q.eof() && q.field(0).toInt() == version, name);
}

bool TaxpayerBook::claimed(bool asRead, const std::string &name)
{
    if (asRead)
        return true;
    m_conflict = true;
    return fail("纳税人[" + name + "]的信息在您读取之后已经被其他操作员修改，本次保存没有写入任何"
                "数据。请重新读取纳税人信息后再修改！");
}

bool TaxpayerBook::refuseFor(const std::vector<FieldError> &errors)
{
    m_conflict = std::any_of(errors.begin(), errors.end(),
                             [](const FieldError &e) { return e.reload; });
    return fail(errors.front().text);
}

bool TaxpayerBook::write(const std::string &failure, const WriteStep &step)
{
    m_error.clear();
    m_conflict = false;
    // Whether the month's declaration is sent is read once, as the save prepares it.
    m_readOnly = false;
    m_readOnlyText.clear();
    auto con = m_services.connection();
    if (!con)
        return fail("数据库没有连接！");
    try {
        conduit::TransactionScope tx(*con);
        std::string reason;
        const std::string wysbh = PrepareDeclaration(*con, m_work, kLbidTaxpayers, reason);
        if (wysbh.empty()) {
            m_readOnly = true;
            m_readOnlyText = reason;
            return fail(reason);
        }
        if (!step(*con, wysbh))
            return false; // rolled back
        tx.commit();
    } catch (const conduit::DbError &e) {
        return fail(failure + std::string(e.what()));
    }
    if (m_services.taxpayersChanged)
        m_services.taxpayersChanged();
    return true;
}

bool TaxpayerBook::add(Taxpayer &t, std::vector<FieldError> &errors)
{
    t.id = 0;
    t.zzhm = m_codes.storedNumber(t.zzlx, t.zzhm);
    const std::string until = m_work.selfCheck() ? m_work.sdyf : kOpenEnd;
    const bool ok = write("保存纳税人信息出错！", [&](conduit::Connection &con,
                                                      const std::string &wysbh) {
        errors = validate(t);
        if (!errors.empty())
            return refuseFor(errors);
        RowValues row = taxpayerValues(t);
        row.push_back({"kjywrbm", m_work.agent});
        append(row, versionValues(m_work, until, wysbh));
        t.id = insertRow(con, "nsrjcxxzb", row);
        if (t.foreign()) {
            std::string reason;
            PrepareDeclaration(con, m_work, kLbidForeign, reason);
            RowValues f = foreignValues(t);
            f.push_back({"kjywrbm", m_work.agent});
            append(f, versionValues(m_work, until, wysbh));
            insertRow(con, "wjryjcxxb", f);
        }
        return true;
    });
    if (!ok) {
        t.id = 0;
        return false;
    }
    t.sdyf = m_work.sdyf;
    t.bdyf = until;
    t.version = 0;
    return true;
}

bool TaxpayerBook::update(Taxpayer &t, std::vector<FieldError> &errors)
{
    const Taxpayer *read = loadedRow(t.id);
    const std::string name = read ? read->xm : t.xm;
    t.zzhm = m_codes.storedNumber(t.zzlx, t.zzhm);
    bool rowsMoved = false;
    const bool ok = write("保存纳税人信息出错！", [&](conduit::Connection &con,
                                                      const std::string &wysbh) {
        if (!claim(con, t.id, t.version, name))
            return false;
        const conduit::Query cur = con.query(
            std::string("SELECT * FROM nsrjcxxzb WHERE id = ? AND ") + kValidIn,
            {t.id, m_work.agent, m_work.sdyf, m_work.sdyf});
        if (cur.eof())
            return fail("该纳税人在" + m_work.sdyf + "月份已经无效，不能修改！");
        const Taxpayer old = readTaxpayer(cur);
        // A number stored as typed before keeps its x: the rows of his income carry it too.
        if (t.zzlx == m_codes.residentIdType && old.zzlx == t.zzlx &&
            sameResidentNumber(old.zzhm, t.zzhm))
            t.zzhm = old.zzhm;
        errors = validate(t);
        if (!errors.empty())
            return refuseFor(errors);
        // A self-check's rows add to the rows its month declared, found by the person's
        // document: it cannot be another one there.
        if (m_work.selfCheck() && (t.zzlx != old.zzlx || t.zzhm != old.zzhm) &&
            declaredIncomeIn(con, m_work.agent, old, m_work.sdyf))
            return fail("纳税人[" + old.xm + "]在" + MonthText(m_work.sdyf) +
                        "已经申报了收入，自查申报中不能修改其证照类型和证照号码！");
        const std::string until = m_work.selfCheck() ? m_work.sdyf : old.bdyf;
        RowValues row = taxpayerValues(t);
        row.push_back({"gxbz", 1});
        row.push_back({"gxsj", DateTime::now()});
        row.push_back({"gxcs", t.version + 1});
        VersionEdit edit{m_work, until, wysbh};
        t.id = edit.replace(con, "nsrjcxxzb", t.id, row);
        // The foreign persons' rows of the person as it was, then as it is.
        const conduit::Query f = con.query(
            std::string("SELECT id FROM wjryjcxxb WHERE zzlx = ? AND zzhm = ? AND ") + kValidIn,
            {old.zzlx, old.zzhm, m_work.agent, m_work.sdyf, m_work.sdyf});
        const std::int64_t foreignId = f.eof() ? 0 : f.field("id").toInt();
        std::string reason;
        if (foreignId || t.foreign())
            PrepareDeclaration(con, m_work, kLbidForeign, reason);
        RowValues fv = foreignValues(t);
        fv.push_back({"gxbz", 1});
        if (foreignId && t.foreign()) {
            edit.replace(con, "wjryjcxxb", foreignId, fv);
        } else if (foreignId) {
            edit.end(con, "wjryjcxxb", foreignId, m_work.sdyf);
        } else if (t.foreign()) {
            fv.push_back({"kjywrbm", m_work.agent});
            append(fv, versionValues(m_work, until, wysbh));
            insertRow(con, "wjryjcxxb", fv);
        }
        // The income rows of the months the new version covers go with it.
        rowsMoved = keptOtherwise(old, t) && followPerson(con, m_work, old, t, until) > 0;
        return true;
    });
    if (!ok)
        return false;
    // The version the row carries now, in place or copied to the new version.
    ++t.version;
    if (rowsMoved) // of the work month and the months after it
        NoteRowsChanged({});
    return true;
}

bool TaxpayerBook::endFrom(std::int64_t id, const std::string &month)
{
    if (!IsMonth(month))
        return fail("终止月份[" + month + "]不正确！");
    if (month < m_work.sdyf)
        return fail("终止月份不能早于当前所得月份" + m_work.sdyf + "！");
    // A correction or a self-check changes its own month; its cancel restores no other.
    if (m_work.cancellable() && month != m_work.sdyf)
        return fail(std::string(m_work.selfCheck() ? "自查" : "修正") + "申报中只能从所得月份" +
                    MonthText(m_work.sdyf) + "起终止纳税人！");
    const Taxpayer *read = loadedRow(id);
    if (!read)
        return fail("没有找到该纳税人！请重新读取纳税人信息。");
    const std::int64_t version = read->version;
    const std::string name = read->xm;
    return write("终止纳税人出错！", [&](conduit::Connection &con, const std::string &wysbh) {
        // The row read once: whether it is still as read and valid in the work month (the
        // claim), whether it is live, whether its person has income from month on, and his row
        // of the foreign persons valid in month.
        std::size_t reports = 0;
        const std::string income = incomeColumn(con.dialect(), reports);
        conduit::Params params = {m_work.sdyf, m_work.sdyf, std::string(kSuperseded)};
        params.insert(params.end(), reports, Variant(month));
        params.insert(params.end(),
                      {Variant(month), Variant(month), Variant(id), Variant(m_work.agent)});
        const conduit::Query cur = con.query(
            "SELECT n.*, CASE WHEN n.sdyf <= ? AND n.bdyf >= ? AND n.nsrzt = 0 AND n.drbz = 1 "
            "THEN 1 ELSE 0 END AS valid_now, CASE WHEN n.bdyf <> ? THEN 1 ELSE 0 END AS live, " +
                income +
                " AS has_income, (SELECT MIN(w.id) FROM wjryjcxxb w WHERE w.kjywrbm = "
                "n.kjywrbm AND w.zzlx = n.zzlx AND w.zzhm = n.zzhm AND w.scbz = 0 AND w.sdyf <= ? "
                "AND w.bdyf >= ?) AS foreign_id FROM nsrjcxxzb n WHERE n.id = ? AND "
                "n.kjywrbm = ? AND n.scbz = 0",
            params);
        if (!claimed(!cur.eof() && cur.field("valid_now").toInt() == 1 &&
                         cur.field("gxcs").toInt() == version,
                     name))
            return false;
        if (cur.field("live").toInt() != 1)
            return fail("没有找到该纳税人！");
        const Taxpayer t = readTaxpayer(cur);
        if (month < t.sdyf || month > t.bdyf)
            return fail("终止月份必须在该纳税人的有效期" + t.sdyf + "至" + t.bdyf + "之内！");
        // Income of the months he is no longer valid in could not be declared.
        if (cur.field("has_income").toInt() != 0)
            if (const std::string found = incomeFrom(con, m_work.agent, t, month); !found.empty())
                return fail("纳税人[" + t.xm + "]在" + MonthText(month) +
                            "及以后还有收入数据，不能终止：" + found +
                            "。请先在这些报表中删除该纳税人的收入。");
        VersionEdit edit{m_work, t.bdyf, wysbh};
        edit.end(con, "nsrjcxxzb", VersionEdit::rowOf(cur), month);
        // Still valid in the work month when ended from a later one: a save counted on it.
        // (A correction or a self-check ends from the work month alone.)
        if (month > m_work.sdyf)
            con.execute("UPDATE nsrjcxxzb SET gxcs = COALESCE(gxcs, 0) + 1 WHERE id = ?", {id});
        if (const Variant foreignId = cur.field("foreign_id"); !foreignId.isNullOrEmpty()) {
            std::string reason;
            PrepareDeclaration(con, m_work, kLbidForeign, reason);
            edit.end(con, "wjryjcxxb", foreignId.toInt(), month);
        }
        return true;
    });
}

} // namespace qelv::tally
