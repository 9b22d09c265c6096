// Foreign-person change import, its code mappers and date texts.

#include "qelv/tolvar/wjgx.h"

#include "deps.h"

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

bool UpdateZBXX_SBDR(const std::string &zzlx, const std::string &zzhm, const TNsrxxInfo &info,
                     tabula::Query &query)
{
    Variant csny;
    if (!dateValue(info.CSNY, csny))
        return false;
    return run("UPDATE NSRJCXXZB SET ZZHM = ?, Xm = ?, XMYW = ?, Gj = ?, Xb = ?, Csny = ?, "
               "xdgjm = ?, Nsrzt = ?, PYM = ?, Zy = ?, Zw = ?, GXSJ = ? "
               "WHERE ZZLX = ? AND ZZHM = ? AND KJYWRBM = ?",
               {info.ZZHM, info.ZWXM, info.YWXM, info.GJ, GetXB_DM(info.XB), csny,
                GetYW_01(info.XDGJM), codeNumber(GetNSRZT_DM(info.NSRZT)),
                SpellCodeOfWords(info.ZWXM), info.ZY, GetZW_DM(info.JNZW), DateTime::now(), zzlx,
                zzhm, dep::enterpriseId()},
               query);
}

bool UpdateWJXX_SBDR(const std::string &zzlx, const std::string &zzhm, const TNsrxxInfo &info,
                     tabula::Query &query)
{
    Variant csny, rjsj, yjljsj;
    if (!dateValue(info.CSNY, csny) || !dateValue(info.RJSJ, rjsj) ||
        !dateValue(info.YJLJSJ, yjljsj))
        return false;
    // A permit kind without a code is kind 4.
    std::string jlzlx = GetJLZLX_DM(info.JLZLX);
    if (jlzlx == "9")
        jlzlx = "4";
    return run("UPDATE WJRYJCXXB SET ZZHM = ?, Xmzw = ?, Xmyw = ?, Xb = ?, Hzhm = ?, Csny = ?, "
               "Gj = ?, Xdgjm = ?, Csdzw = ?, Csdyw = ?, Jwdzzw = ?, Jwdzyw = ?, Jlzlx = ?, "
               "Jlzhm = ?, Ldjyzhm = ?, Zy = ?, Jnzw = ?, Jwzw = ?, Rjsj = ?, Rzqx = ?, "
               "Yjzhsj = ?, Yjljsj = ?, Jnrzdw = ?, Jnrzdwswdjh = ?, Jnrzdwdz = ?, "
               "Jnrzdwyzbm = ?, Jnrzdwdh = ?, Jnspdwmc = ?, Jnspdwswdjh = ?, Jnspdwdz = ?, "
               "Jnspdwyzbm = ?, Jnspdwdh = ?, Jwpqdwmczw = ?, Jwpqdwmcyw = ?, Jwpqdwdzzw = ?, "
               "Jwpqdwdzyw = ?, Nsrzt = ?, GXSJ = ?, SFXZ = ? "
               "WHERE ZZLX = ? AND ZZHM = ? AND KJYWRBM = ?",
               {info.ZZHM,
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
                dep::enterpriseId()},
               query);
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
        Variant rjsj, ljsj;
        if (!dateValue(e.RJSJ, rjsj) || !dateValue(e.LJSJ, ljsj) ||
            !run("INSERT INTO WJRYRCXXB (KJYWRBM, ZZLX, ZZHM, RJSJ, LJSJ, GXSJ) "
                 "VALUES (?, ?, ?, ?, ?, ?)",
                 {dep::enterpriseId(), GetZZLX_DM(zzlx), text::trim(zzhm), rjsj, ljsj,
                  DateTime::now()},
                 query))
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

bool ImportWJNSR_SBDR(TNsrxxInfo &info, std::string &msg)
{
    msg.clear();
    // The latest entry date.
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

    // The provisional record.
    Variant csny;
    tabula::Query q;
    if (!dateValue(info.CSNY, csny) ||
        !tabula::ExecADOQuery("SELECT ZZHM FROM NSRJCXXZB WHERE KJYWRBM = ? AND Gj = ? AND Xb = ? "
                              "AND Csny = ? AND XMYW = ? AND ZZLX = ? AND SDYF <= ? AND BDYF >= ?",
                              q, true,
                              {dep::enterpriseId(), info.GJ, GetXB_DM(info.XB), csny, info.YWXM,
                               "99", dep::sdyf(), dep::sdyf()})) {
        msg = "查询纳税人基础信息总表时出错！";
        return false;
    }
    if (q.eof()) {
        msg = "不存在该纳税人信息，无需更新！";
        return false;
    }
    const std::string oldZzhm = text::trim(q.field("ZZHM").toString());
    const std::string newZzhm = info.ZZHM;

    if (!tabula::DBBeginTran()) {
        msg = "打开数据库事务出错！";
        return false;
    }
    try {
        std::string failure;
        if (!UpdateZBXX_SBDR("99", oldZzhm, info, q))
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

bool ImportWJNSR(const std::string &fileName, std::string &msg)
{
    msg.clear();
    std::vector<TNsrxxInfo> list;
    std::string parsed;
    if (!ParseWJChangeZZHM(fileName, list, parsed)) {
        msg = "导入结果如下：" + kCrLf + parsed;
        return false;
    }
    int done = 0;
    std::string failures;
    for (auto &person : list) {
        std::string item;
        if (ImportWJNSR_SBDR(person, item))
            ++done;
        else
            failures += item + kCrLf;
    }
    msg = "导入结果如下：一共" + std::to_string(list.size()) + "条，成功导入" +
          std::to_string(done) + "条。" + kCrLf;
    if (done != static_cast<int>(list.size()))
        msg += failures;
    return true;
}

} // namespace qelv::tolvar
