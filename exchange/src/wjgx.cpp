// Foreign-person change import, its code mappers and date texts.

#include "qelv/tolvar/wjgx.h"

#include "deps.h"
#include "spellcodes.h"

#include "qelv/conduit/database.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/tolvar/businhelpers.h"
#include "qelv/tolvar/xmldoc.h"

#include <QDomDocument>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_set>

namespace qelv::tolvar {

namespace {

// The detail tables holding rows of a person, in renumbering order.
constexpr const char *kDetailTables[] = {"ZCGZXJMXB",  "QNYCXSR",     "TSHYGZXJB", "NTBCB",
                                         "JCHTBCB",    "GPQQXQSRMXB", "FGZXJB",    "KJSDSBGB",
                                         "WZSGRSYJJB", "WJRYXJMXB"};

bool isDetailTable(const std::string &table)
{
    const std::string upper = text::upperAscii(table);
    return std::any_of(std::begin(kDetailTables), std::end(kDetailTables),
                       [&](const char *t) { return upper == t; });
}

std::string today()
{
    return DateTime::today().format("yyyy-mm-dd");
}

// A mapper: the trimmed text's code from pairs of (text or code, code); "9" when none fits.
std::string mapCode(const std::string &s,
                    std::initializer_list<std::pair<const char *, const char *>> codes)
{
    const std::string t = text::trim(s);
    for (const auto &[from, to] : codes)
        if (t == from)
            return to;
    return "9";
}

// "y-m-d" with digits only: the date, when it is one.
std::optional<DateTime> ymd(const std::string &s)
{
    const auto a = s.find('-');
    const auto b = a == std::string::npos ? a : s.find('-', a + 1);
    if (b == std::string::npos || s.find('-', b + 1) != std::string::npos)
        return std::nullopt;
    const std::string parts[] = {s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)};
    int v[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::string &p = parts[i];
        if (p.empty() || p.size() > (i == 0 ? 4u : 2u) ||
            !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        v[i] = std::stoi(p);
    }
    if (!DateTime::isValidDate(v[0], v[1], v[2]))
        return std::nullopt;
    return DateTime::fromDate(v[0], v[1], v[2]);
}

// A date of the file as a bound value: null for an empty text; false when it is not a date.
bool dateValue(const std::string &s, Variant &out)
{
    const std::string prepared = RepalceDate(text::trim(s));
    if (prepared.empty()) {
        out = Variant::null();
        return true;
    }
    const auto d = ymd(ConVertDate(prepared));
    if (!d)
        return false;
    out = Variant(*d);
    return true;
}

int codeNumber(const std::string &code)
{
    return code.empty() ? 9 : std::stoi(code);
}

bool run(const std::string &sql, const tabula::Params &params, tabula::Query &query)
{
    return tabula::ExecADOQuery(sql, query, false, params);
}

// Replaces the first two occurrences of sep with "-".
std::string dashes(std::string s, char sep)
{
    for (int i = 0; i < 2; ++i) {
        const auto p = s.find(sep);
        if (p == std::string::npos)
            break;
        s[p] = '-';
    }
    return s;
}

std::string dashedDigits(const std::string &s)
{
    return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Mappers and texts.

std::string GetZZLX_DM(const std::string &s)
{
    return mapCode(s, {{"身份证", "10"},
                       {"10", "10"},
                       {"外籍人编码", "99"},
                       {"99", "99"},
                       {"军官证", "30"},
                       {"30", "30"},
                       {"士兵证", "40"},
                       {"40", "40"}});
}

std::string GetXB_DM(const std::string &s)
{
    return mapCode(s, {{"男", "1"}, {"1", "1"}, {"女", "2"}, {"2", "2"}});
}

std::string GetNSRZT_DM(const std::string &s)
{
    return mapCode(s, {{"正常", "0"}, {"0", "0"}, {"非正常", "1"}, {"1", "1"}});
}

std::string GetJLZLX_DM(const std::string &s)
{
    return mapCode(s, {{"居留证", "1"},
                       {"1", "1"},
                       {"回乡证", "2"},
                       {"2", "2"},
                       {"台胞证", "3"},
                       {"3", "3"}});
}

std::string GetYW_01(const std::string &s)
{
    return mapCode(s, {{"有", "1"}, {"是", "1"}, {"1", "1"}, {"无", "0"}, {"否", "0"}, {"0", "0"}});
}

std::string GetZW_DM(const std::string &s)
{
    return mapCode(s,
                   {{"高层", "1"}, {"1", "1"}, {"中层", "2"}, {"2", "2"}, {"普通", "3"}, {"3", "3"}});
}

std::string GetXL_DM(const std::string &)
{
    return {};
}
std::string GetGJ_DM(const std::string &)
{
    return {};
}
std::string GetZY_DM(const std::string &)
{
    return {};
}
void GetGJ() {}
void GetXl() {}
void GetZy() {}
void InitALLDM() {}
void FreeALLDM() {}

std::string ConvertDyh(const std::string &s)
{
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\'')
            out += c;
    }
    return out;
}

std::string replacing(const std::string &s, const std::string &oldText, const std::string &newText)
{
    const auto p = oldText.empty() ? std::string::npos : s.find(oldText);
    if (p == std::string::npos)
        return s;
    return s.substr(0, p) + newText + s.substr(p + oldText.size());
}

std::string RepalceDate(const std::string &s)
{
    if (s.find('.') != std::string::npos)
        return dashes(s, '.');
    if (s.find('/') != std::string::npos)
        return dashes(s, '/');
    if (text::utf8Length(s) == 8 && s.find('-') == std::string::npos)
        return dashedDigits(s);
    return s;
}

std::string ConVertDate(const std::string &s)
{
    std::string candidate;
    if (text::utf8Length(s) == 8)
        candidate = dashedDigits(s);
    if (s.find('-') != std::string::npos)
        candidate = s;
    if (s.find('.') != std::string::npos)
        candidate = dashes(s, '.');
    if (s.find('/') != std::string::npos)
        candidate = dashes(s, '/');
    return ymd(candidate) ? candidate : std::string();
}

std::string OracleDateChange(const std::string &s, const std::string &format)
{
    if (s.empty())
        return "''";
    const auto quoted = [](const std::string &v) { return "'" + ConvertDyh(v) + "'"; };
    switch (dep::localDbType()) {
    case conduit::kDialectOracle:
        return "to_date(" + quoted(ConVertDate(s)) + "," + quoted(format) + ")";
    case conduit::kDialectAccess:
        // Nothing can be escaped between the hashes: only a date's characters go there.
        if (s.find_first_not_of("0123456789-./: ") == std::string::npos)
            return "#" + s + "#";
        return quoted(s);
    default: return quoted(s);
    }
}

// ---------------------------------------------------------------------------------------------
// Reading a change file.

void ClearNsrxx(TNsrxxInfo &info)
{
    info = TNsrxxInfo{};
    info.GJ = "中国";
    info.XB = "男";
    info.CSNY = today();
    info.NSRZT = "正常";
    info.XDGJM = "否";
    info.YJLJSJ = today();
    info.RJSJ = today();
}

void SetNSRInfoCRJJL(const std::string &zzhm, const std::string &rjsj, const std::string &ljsj,
                     std::vector<TNsrxxInfo> &list)
{
    const std::string key = text::trim(zzhm);
    for (auto &p : list)
        if (p.ZZHM == key) {
            p.CRJJL.push_back({rjsj, ljsj});
            return;
        }
}

void SetNSRInfoQTRZDW(const std::string &zzhm, const std::string &dwmc, const std::string &swdjzh,
                      const std::string &dwdz, const std::string &yzbm, const std::string &dwdh,
                      std::vector<TNsrxxInfo> &list)
{
    const std::string key = text::trim(zzhm);
    for (auto &p : list) {
        if (p.ZZHM != key)
            continue;
        if (p.JNRZDW.empty() && p.JNRZDWSWDJH.empty() && p.JNRZDWDZ.empty() &&
            p.JNRZDWYZBM.empty() && p.JNRZDWDH.empty()) {
            p.JNRZDW = dwmc;
            p.JNRZDWSWDJH = swdjzh;
            p.JNRZDWDZ = dwdz;
            p.JNRZDWYZBM = yzbm;
            p.JNRZDWDH = dwdh;
        } else {
            p.JNSPDWMC = dwmc;
            p.JNSPDWSWDJH = swdjzh;
            p.JNSPDWDZ = dwdz;
            p.JNSPDWYZBM = yzbm;
            p.JNSPDWDH = dwdh;
        }
        return;
    }
}

bool ParseWJChangeZZHM(const std::string &fileName, std::vector<TNsrxxInfo> &list, std::string &msg)
{
    msg.clear();
    list.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        msg = "XML文件不存在！";
        return false;
    }
    std::ifstream in(fileName, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QDomDocument doc;
    if (!in || !loadGbkXml(bytes, doc)) {
        msg = "解析外籍更新文件出错！";
        return false;
    }
    const QDomElement wjryxx = doc.firstChildElement("DZSBB").firstChildElement("WJRYXX");
    const QDomElement btxx = wjryxx.firstChildElement("BTXX");
    if (btxx.isNull() || attrText(btxx, "WJLX") != "23") {
        msg = "文件类型不对！";
        return false;
    }
    if (attrText(btxx, "KJYWRBM") != dep::enterpriseId()) {
        msg = "该文件不属于当前扣缴义务人！";
        return false;
    }
    const auto rows = [&](const char *section, auto &&each) {
        for (QDomElement r = wjryxx.firstChildElement(section).firstChildElement("ROW");
             !r.isNull(); r = r.nextSiblingElement("ROW"))
            each(r);
    };
    rows("JBXX", [&](const QDomElement &r) {
        TNsrxxInfo p;
        ClearNsrxx(p);
        // An attribute the row lacks keeps its default.
        const std::pair<const char *, std::string TNsrxxInfo::*> fields[] = {
            {"ZWXM", &TNsrxxInfo::ZWXM},
            {"YWXM", &TNsrxxInfo::YWXM},
            {"ZZHM", &TNsrxxInfo::ZZHM},
            {"HZHM", &TNsrxxInfo::HZHM},
            {"XB", &TNsrxxInfo::XB},
            {"CSNY", &TNsrxxInfo::CSNY},
            {"GJ", &TNsrxxInfo::GJ},
            {"XDGJM", &TNsrxxInfo::XDGJM},
            {"CSDZW", &TNsrxxInfo::CSDZW},
            {"CSDYW", &TNsrxxInfo::CSDYW},
            {"JWDZZW", &TNsrxxInfo::JWDZZW},
            {"JWDZYW", &TNsrxxInfo::JWDZYW},
            {"JLZLX", &TNsrxxInfo::JLZLX},
            {"JLZHM", &TNsrxxInfo::JLZHM},
            {"LDJYZHM", &TNsrxxInfo::LDJYZHM},
            {"ZY", &TNsrxxInfo::ZY},
            {"JNZW", &TNsrxxInfo::JNZW},
            {"JWZW", &TNsrxxInfo::JWZW},
            {"RZQX", &TNsrxxInfo::RZQX},
            {"YJZHSJ", &TNsrxxInfo::YJZHSJ},
            {"YJLJSJ", &TNsrxxInfo::YJLJSJ},
            {"JWPQDWZWMC", &TNsrxxInfo::JWPQDWZWMC},
            {"JWPQDWYWMC", &TNsrxxInfo::JWPQDWYWMC},
            {"JWPQDWZWDZ", &TNsrxxInfo::JWPQDWZWDZ},
            {"JWPQDWYWDZ", &TNsrxxInfo::JWPQDWYWDZ},
            {"NSRZT", &TNsrxxInfo::NSRZT},
        };
        for (const auto &[name, field] : fields)
            if (r.hasAttribute(name))
                p.*field = attrText(r, name);
        list.push_back(std::move(p));
    });
    if (list.empty()) {
        msg = "纳税人信息为空，不需要更新！";
        return true;
    }
    rows("CRJJL", [&](const QDomElement &r) {
        SetNSRInfoCRJJL(attrText(r, "ZZHM"), attrText(r, "RJSJ"), attrText(r, "LJSJ"), list);
    });
    rows("QTRZDWXX", [&](const QDomElement &r) {
        SetNSRInfoQTRZDW(attrText(r, "ZZHM"), attrText(r, "DWMC"), attrText(r, "SWDJZH"),
                         attrText(r, "DWDZ"), attrText(r, "YZBM"), attrText(r, "DWDH"), list);
    });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Statements of one person.

namespace {

// The updates of the taxpayer main table and the foreign persons' table of one person.
constexpr const char *kMainUpdateSql =
    "UPDATE NSRJCXXZB SET ZZHM = ?, Xm = ?, XMYW = ?, Gj = ?, Xb = ?, Csny = ?, xdgjm = ?, "
    "Nsrzt = ?, PYM = ?, Zy = ?, Zw = ?, GXSJ = ? WHERE ZZLX = ? AND ZZHM = ? AND KJYWRBM = ?";
constexpr const char *kForeignUpdateSql =
    "UPDATE WJRYJCXXB SET ZZHM = ?, Xmzw = ?, Xmyw = ?, Xb = ?, Hzhm = ?, Csny = ?, Gj = ?, "
    "Xdgjm = ?, Csdzw = ?, Csdyw = ?, Jwdzzw = ?, Jwdzyw = ?, Jlzlx = ?, Jlzhm = ?, Ldjyzhm = ?, "
    "Zy = ?, Jnzw = ?, Jwzw = ?, Rjsj = ?, Rzqx = ?, Yjzhsj = ?, Yjljsj = ?, Jnrzdw = ?, "
    "Jnrzdwswdjh = ?, Jnrzdwdz = ?, Jnrzdwyzbm = ?, Jnrzdwdh = ?, Jnspdwmc = ?, "
    "Jnspdwswdjh = ?, Jnspdwdz = ?, Jnspdwyzbm = ?, Jnspdwdh = ?, Jwpqdwmczw = ?, "
    "Jwpqdwmcyw = ?, Jwpqdwdzzw = ?, Jwpqdwdzyw = ?, Nsrzt = ?, GXSJ = ?, SFXZ = ? "
    "WHERE ZZLX = ? AND ZZHM = ? AND KJYWRBM = ?";

// The main table's values for the person's rows (zzlx, zzhm) with the name's initials pym.
tabula::Params mainUpdateValues(const std::string &zzlx, const std::string &zzhm,
                                const TNsrxxInfo &info, const Variant &csny, const std::string &pym)
{
    return {info.ZZHM,
            info.ZWXM,
            info.YWXM,
            info.GJ,
            GetXB_DM(info.XB),
            csny,
            GetYW_01(info.XDGJM),
            codeNumber(GetNSRZT_DM(info.NSRZT)),
            pym,
            info.ZY,
            GetZW_DM(info.JNZW),
            DateTime::now(),
            zzlx,
            zzhm,
            dep::enterpriseId()};
}

// The main table's update; the initials read with spell when given. False when the birth date
// is no date or the statement fails.
bool updateMainTable(const std::string &zzlx, const std::string &zzhm, const TNsrxxInfo &info,
                     const SpellCodes *spell, tabula::Query &query)
{
    Variant csny;
    if (!dateValue(info.CSNY, csny))
        return false;
    const std::string pym = spell ? spell->of(info.ZWXM) : SpellCodeOfWords(info.ZWXM);
    return run(kMainUpdateSql, mainUpdateValues(zzlx, zzhm, info, csny, pym), query);
}

// The foreign persons' table's values for the person's rows; false when a date is no date.
bool foreignUpdateValues(const std::string &zzlx, const std::string &zzhm, const TNsrxxInfo &info,
                         tabula::Params &out)
{
    Variant csny, rjsj, yjljsj;
    if (!dateValue(info.CSNY, csny) || !dateValue(info.RJSJ, rjsj) ||
        !dateValue(info.YJLJSJ, yjljsj))
        return false;
    // A permit kind without a code is kind 4.
    std::string jlzlx = GetJLZLX_DM(info.JLZLX);
    if (jlzlx == "9")
        jlzlx = "4";
    out = {info.ZZHM,
           info.ZWXM,
           info.YWXM,
           GetXB_DM(info.XB),
           info.HZHM,
           csny,
           info.GJ,
           GetYW_01(info.XDGJM),
           info.CSDZW,
           info.CSDYW,
           info.JWDZZW,
           info.JWDZYW,
           jlzlx,
           info.JLZHM,
           info.LDJYZHM,
           info.ZY,
           GetZW_DM(info.JNZW),
           GetZW_DM(info.JWZW),
           rjsj,
           info.RZQX,
           info.YJZHSJ,
           yjljsj,
           info.JNRZDW,
           info.JNRZDWSWDJH,
           info.JNRZDWDZ,
           info.JNRZDWYZBM,
           info.JNRZDWDH,
           info.JNSPDWMC,
           info.JNSPDWSWDJH,
           info.JNSPDWDZ,
           info.JNSPDWYZBM,
           info.JNSPDWDH,
           info.JWPQDWZWMC,
           info.JWPQDWYWMC,
           info.JWPQDWZWDZ,
           info.JWPQDWYWDZ,
           codeNumber(GetNSRZT_DM(info.NSRZT)),
           DateTime::now(),
           0,
           zzlx,
           zzhm,
           dep::enterpriseId()};
    return true;
}

// The values of an itinerary entry's row of the person zzhm; false when a date is no date.
bool entryValues(const std::string &zzlx, const std::string &zzhm, const TCRJJL &e,
                 tabula::Params &out)
{
    Variant rjsj, ljsj;
    if (!dateValue(e.RJSJ, rjsj) || !dateValue(e.LJSJ, ljsj))
        return false;
    out = {dep::enterpriseId(), GetZZLX_DM(zzlx), text::trim(zzhm), rjsj, ljsj, DateTime::now()};
    return true;
}

constexpr const char *kEntryColumns[] = {"KJYWRBM", "ZZLX", "ZZHM", "RJSJ", "LJSJ", "GXSJ"};

} // namespace

bool UpdateZBXX_SBDR(const std::string &zzlx, const std::string &zzhm, const TNsrxxInfo &info,
                     tabula::Query &query)
{
    return updateMainTable(zzlx, zzhm, info, nullptr, query);
}

bool UpdateWJXX_SBDR(const std::string &zzlx, const std::string &zzhm, const TNsrxxInfo &info,
                     tabula::Query &query)
{
    tabula::Params values;
    return foreignUpdateValues(zzlx, zzhm, info, values) && run(kForeignUpdateSql, values, query);
}

bool DelWJCRJJL(const std::string &zzlx, const std::string &zzhm, tabula::Query &query)
{
    return run("DELETE FROM WJRYRCXXB WHERE ZZLX = ? AND ZZHM = ? AND KJYWRBM = ?",
               {zzlx, zzhm, dep::enterpriseId()}, query);
}

bool InsertWJRYRCXXB(const std::string &zzlx, const std::string &zzhm,
                     const std::vector<TCRJJL> &entries, tabula::Query &query)
{
    for (const auto &e : entries) {
        tabula::Params values;
        if (!entryValues(zzlx, zzhm, e, values) ||
            !run("INSERT INTO WJRYRCXXB (KJYWRBM, ZZLX, ZZHM, RJSJ, LJSJ, GXSJ) "
                 "VALUES (?, ?, ?, ?, ?, ?)",
                 values, query))
            return false;
    }
    return true;
}

bool SelectMXB_ZZLXANDZZHM(const std::string &table, const std::string &zzlx,
                           const std::string &zzhm, tabula::Query &query)
{
    return isDetailTable(table) &&
           tabula::ExecADOQuery("SELECT 1 FROM " + text::upperAscii(table) +
                                    " WHERE KJYWRBM = ? AND ZZLX = ? AND ZZHM = ?",
                                query, true, {dep::enterpriseId(), zzlx, zzhm}) &&
           !query.eof();
}

bool UpdateMXB_ZZLXANDZZHM(const std::string &table, const std::string &oldZzlx,
                           const std::string &oldZzhm, const std::string &newZzlx,
                           const std::string &newZzhm, tabula::Query &query)
{
    return isDetailTable(table) &&
           run("UPDATE " + text::upperAscii(table) +
                   " SET ZZHM = ?, ZZLX = ? WHERE KJYWRBM = ? AND ZZLX = ? AND ZZHM = ?",
               {newZzhm, newZzlx, dep::enterpriseId(), oldZzlx, oldZzhm}, query);
}

// ---------------------------------------------------------------------------------------------
// The import.

namespace {

// A person's provisional record is found by the file's data among the rows under identity
// type 99 valid in the month; the first of them by ID is his.
constexpr const char *kProvisionalWhere = "KJYWRBM = ? AND Gj = ? AND Xb = ? AND Csny = ? AND "
                                          "XMYW = ? AND ZZLX = ? AND SDYF <= ? AND BDYF >= ?";

// The lookup's values; false when the birth date is no date.
bool provisionalValues(const TNsrxxInfo &info, tabula::Params &out)
{
    Variant csny;
    if (!dateValue(info.CSNY, csny))
        return false;
    out = {dep::enterpriseId(), info.GJ, GetXB_DM(info.XB), csny,
           info.YWXM,           "99",    dep::sdyf(),       dep::sdyf()};
    return true;
}

// Sets the latest entry date: that of the entries (as RepalceDate gives it), today without any.
void setLatestEntry(TNsrxxInfo &info)
{
    std::string latest = today();
    if (!info.CRJJL.empty()) {
        latest = RepalceDate(info.CRJJL.front().RJSJ);
        for (const auto &e : info.CRJJL) {
            const std::string d = RepalceDate(e.RJSJ);
            const auto next = ymd(ConVertDate(d));
            const auto current = ymd(ConVertDate(latest));
            if (next && (!current || *next > *current))
                latest = d;
        }
    }
    info.RJSJ = latest;
}

// One person's import as ImportWJNSR_SBDR does it, the initials read with spell when given; old
// receives the provisional number found (empty when none was).
bool importAlone(TNsrxxInfo &info, std::string &msg, const SpellCodes *spell, std::string &old)
{
    msg.clear();
    old.clear();
    setLatestEntry(info);

    tabula::Params lookup;
    tabula::Query q;
    if (!provisionalValues(info, lookup) ||
        !tabula::ExecADOQuery(std::string("SELECT ZZHM FROM NSRJCXXZB WHERE ") + kProvisionalWhere +
                                  " ORDER BY ID",
                              q, true, lookup)) {
        msg = "查询纳税人基础信息总表时出错！";
        return false;
    }
    if (q.eof()) {
        msg = "不存在该纳税人信息，无需更新！";
        return false;
    }
    const std::string oldZzhm = text::trim(q.field("ZZHM").toString());
    const std::string newZzhm = info.ZZHM;
    old = oldZzhm;

    if (!tabula::DBBeginTran()) {
        msg = "打开数据库事务出错！";
        return false;
    }
    try {
        std::string failure;
        if (!updateMainTable("99", oldZzhm, info, spell, q))
            failure = "更新纳税人信息主表失败！";
        else if (!UpdateWJXX_SBDR("99", oldZzhm, info, q))
            failure = "更新外籍基础信息表失败！";
        else if (!DelWJCRJJL("99", oldZzhm, q) || !InsertWJRYRCXXB("99", newZzhm, info.CRJJL, q))
            failure = "更新外籍人员日程信息表失败！";
        for (const char *table : kDetailTables) {
            if (!failure.empty())
                break;
            if (SelectMXB_ZZLXANDZZHM(table, "99", oldZzhm, q) &&
                !UpdateMXB_ZZLXANDZZHM(table, "99", oldZzhm, "99", newZzhm, q))
                failure = "更新" + std::string(table) + "表的证照号码失败！";
        }
        if (failure.empty() && !tabula::DBCommit())
            failure = "提交数据库事务出错！";
        if (failure.empty())
            return true;
        tabula::DBRollback();
        msg = failure;
    } catch (const std::exception &e) {
        tabula::DBRollback();
        msg = e.what();
    }
    return false;
}

// Persons imported together: at most this many in one savepoint and one statement.
constexpr std::size_t kBatchPersons = 100;

// An identity number every database compares as ASCII letters and digits, ignoring at most the
// letters' case: what decides whether two persons' numbers may meet.
bool plainNumber(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// The persons of a change file imported in file order. Those whose records no person before
// them touches and whose numbers cannot meet another's of their batch are imported in batches:
// one savepoint, the main and foreign persons' tables updated person by person, and one
// statement per itinerary and detail table. A batch that fails is rolled back and its persons
// are imported alone, as is every other person: each is imported whole or not at all and
// reported as when imported alone.
class ChangeImport
{
public:
    explicit ChangeImport(std::vector<TNsrxxInfo> &persons)
        : m_persons(persons)
        , m_ok(persons.size(), false)
        , m_msgs(persons.size())
        , m_found(persons.size())
        , m_con(tabula::currentConnection())
    {}

    void run()
    {
        std::vector<std::string> names;
        for (TNsrxxInfo &p : m_persons) {
            setLatestEntry(p);
            names.push_back(p.ZWXM);
        }
        m_spell.read(names);
        if (m_con)
            lookUp();
        for (std::size_t i = 0; i < m_persons.size(); ++i) {
            if (batchable(i)) {
                add(i);
                if (m_batch.size() == kBatchPersons)
                    flush();
            } else {
                flush();
                alone(i);
            }
        }
        flush();
    }

    bool ok(std::size_t i) const { return m_ok[i]; }
    const std::string &msg(std::size_t i) const { return m_msgs[i]; }

private:
    // A row of the person's provisional lookup.
    struct Found
    {
        std::int64_t id;
        std::string zzhm;
    };

    static std::string fold(const std::string &number) { return text::upperAscii(number); }

    // Every person's provisional rows, looked up as alone, many persons in one statement with
    // each part tagged by its person. A person whose statement fails is left to alone().
    void lookUp()
    {
        std::vector<std::size_t> asked;
        tabula::Params values;
        std::string sql;
        const auto send = [&] {
            tabula::Query q;
            if (!asked.empty() && tabula::ExecADOQuery(sql, q, true, values)) {
                for (std::size_t k : asked)
                    m_found[k].emplace();
                for (; !q.eof(); q.next()) {
                    const auto k = static_cast<std::size_t>(q.field(0).toInt());
                    if (k < asked.size())
                        m_found[asked[k]]->push_back(
                            {q.field(1).toInt(), text::trim(q.field(2).toString())});
                }
                for (std::size_t k : asked)
                    std::sort(m_found[k]->begin(), m_found[k]->end(),
                              [](const Found &a, const Found &b) { return a.id < b.id; });
            }
            asked.clear();
            values.clear();
            sql.clear();
        };
        for (std::size_t i = 0; i < m_persons.size(); ++i) {
            tabula::Params lookup;
            if (!provisionalValues(m_persons[i], lookup))
                continue;
            sql += std::string(asked.empty() ? "" : " UNION ALL ") + "SELECT " +
                   std::to_string(asked.size()) + " AS K, ID, ZZHM FROM NSRJCXXZB WHERE " +
                   kProvisionalWhere;
            values.insert(values.end(), lookup.begin(), lookup.end());
            asked.push_back(i);
            if (asked.size() == kBatchPersons)
                send();
        }
        send();
    }

    // Whether the person's import may join the batch: his lookup still holds (no person before
    // him touched a row it found), his numbers meet none of the batch's, and nothing of his can
    // fail but the statements.
    bool batchable(std::size_t i) const
    {
        if (!m_found[i] || m_found[i]->empty() || m_wild)
            return false;
        for (const Found &f : *m_found[i])
            if (!plainNumber(f.zzhm) || m_touched.count(fold(f.zzhm)))
                return false;
        const TNsrxxInfo &p = m_persons[i];
        const std::string &old = m_found[i]->front().zzhm;
        if (!plainNumber(p.ZZHM) || m_batchNew.count(fold(old)) || m_batchOld.count(fold(p.ZZHM)))
            return false;
        tabula::Params values;
        if (!foreignUpdateValues("99", old, p, values))
            return false;
        for (const TCRJJL &e : p.CRJJL)
            if (!entryValues("99", p.ZZHM, e, values))
                return false;
        return true;
    }

    void add(std::size_t i)
    {
        const std::string &old = m_found[i]->front().zzhm;
        m_touched.insert(fold(old));
        m_batchOld.insert(fold(old));
        m_batchNew.insert(fold(m_persons[i].ZZHM));
        m_batch.push_back(i);
    }

    void touch(const std::string &old)
    {
        if (old.empty())
            return;
        m_touched.insert(fold(old));
        // A number compared otherwise than as plain text may meet any other.
        if (!plainNumber(old))
            m_wild = true;
    }

    void alone(std::size_t i)
    {
        std::string old;
        m_ok[i] = importAlone(m_persons[i], m_msgs[i], &m_spell, old);
        touch(old);
    }

    void flush()
    {
        if (m_batch.empty())
            return;
        if (applyBatch()) {
            for (std::size_t i : m_batch)
                m_ok[i] = true;
        } else {
            for (std::size_t i : m_batch) {
                std::string old;
                m_ok[i] = importAlone(m_persons[i], m_msgs[i], &m_spell, old);
            }
        }
        m_batch.clear();
        m_batchOld.clear();
        m_batchNew.clear();
    }

    // The batch's statements in one savepoint; false, rolled back, when any fails.
    bool applyBatch()
    {
        if (!tabula::DBBeginTran())
            return false;
        try {
            conduit::Connection &con = *m_con;
            if (!m_main) {
                m_main = con.prepare(kMainUpdateSql);
                m_foreign = con.prepare(kForeignUpdateSql);
            }
            const std::string agent = dep::enterpriseId();
            tabula::Params olds;
            for (std::size_t i : m_batch) {
                const TNsrxxInfo &p = m_persons[i];
                const std::string &old = m_found[i]->front().zzhm;
                Variant csny;
                tabula::Params foreign;
                if (!dateValue(p.CSNY, csny) || !foreignUpdateValues("99", old, p, foreign)) {
                    tabula::DBRollback();
                    return false;
                }
                m_main->execute(mainUpdateValues("99", old, p, csny, m_spell.of(p.ZWXM)));
                m_foreign->execute(foreign);
                olds.emplace_back(old);
            }
            // The statements of every batch have as many values, the slots of a smaller batch
            // null (which matches nothing): one statement whatever the batch.
            olds.resize(kBatchPersons, Variant::null());
            std::string in;
            for (std::size_t k = 0; k < kBatchPersons; ++k)
                in += k ? ", ?" : "?";
            tabula::Params values = {"99", agent};
            values.insert(values.end(), olds.begin(), olds.end());
            con.execute("DELETE FROM WJRYRCXXB WHERE ZZLX = ? AND KJYWRBM = ? AND ZZHM IN (" + in +
                            ")",
                        values);
            conduit::RowWriter entries(con, "WJRYRCXXB",
                                       {std::begin(kEntryColumns), std::end(kEntryColumns)});
            for (std::size_t i : m_batch)
                for (const TCRJJL &e : m_persons[i].CRJJL) {
                    tabula::Params row;
                    if (!entryValues("99", m_persons[i].ZZHM, e, row)) {
                        tabula::DBRollback();
                        return false;
                    }
                    entries.add(row);
                }
            entries.flush();
            // Each detail table's rows of the batch renumbered in one statement.
            std::string cases;
            tabula::Params renumber;
            for (std::size_t k = 0; k < kBatchPersons; ++k) {
                cases += " WHEN ? THEN ?";
                renumber.emplace_back(olds[k]);
                renumber.emplace_back(k < m_batch.size() ? Variant(m_persons[m_batch[k]].ZZHM)
                                                         : Variant::null());
            }
            renumber.insert(renumber.end(), {"99", agent, "99"});
            renumber.insert(renumber.end(), olds.begin(), olds.end());
            for (const char *table : kDetailTables)
                con.execute(std::string("UPDATE ") + table + " SET ZZHM = CASE ZZHM" + cases +
                                " ELSE ZZHM END, ZZLX = ? WHERE KJYWRBM = ? AND ZZLX = ? AND "
                                "ZZHM IN (" +
                                in + ")",
                            renumber);
        } catch (const std::exception &) {
            tabula::DBRollback();
            return false;
        }
        return tabula::DBCommit();
    }

    std::vector<TNsrxxInfo> &m_persons;
    std::vector<bool> m_ok;
    std::vector<std::string> m_msgs;
    // Each person's provisional rows by ID; none when the lookup was not made.
    std::vector<std::optional<std::vector<Found>>> m_found;
    std::shared_ptr<conduit::Connection> m_con;
    SpellCodes m_spell;
    std::optional<conduit::Statement> m_main, m_foreign;
    std::vector<std::size_t> m_batch;
    // The numbers (folded) of the rows renumbered so far, and those of the batch.
    std::unordered_set<std::string> m_touched, m_batchOld, m_batchNew;
    bool m_wild = false; // a number renumbered that plain comparison cannot tell apart
};

} // namespace

bool ImportWJNSR_SBDR(TNsrxxInfo &info, std::string &msg)
{
    std::string old;
    return importAlone(info, msg, nullptr, old);
}

bool ImportWJNSR(const std::string &fileName, std::string &msg)
{
    msg.clear();
    std::vector<TNsrxxInfo> list;
    std::string parsed;
    if (!ParseWJChangeZZHM(fileName, list, parsed)) {
        msg = "导入结果如下：" + kCrLf + parsed;
        return false;
    }
    ChangeImport import(list);
    import.run();
    int done = 0;
    std::string failures;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (import.ok(i))
            ++done;
        else
            failures += import.msg(i) + kCrLf;
    }
    msg = "导入结果如下：一共" + std::to_string(list.size()) + "条，成功导入" +
          std::to_string(done) + "条。" + kCrLf;
    if (done != static_cast<int>(list.size()))
        msg += failures;
    return true;
}

} // namespace qelv::tolvar
