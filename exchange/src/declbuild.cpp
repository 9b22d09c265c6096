// Builders of the declaration files a month's declaration sends: the agent (type 1), the
// taxpayers (2), the withholding report (3) and the foreign persons (20).

#include "declfile.h"
#include "deps.h"
#include "msgids.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace qelv::tolvar {

namespace {

using decl::amount2;
using decl::amountText;
using decl::colText;
using decl::dateOrEmpty;
using decl::escaped;
using decl::saveDocument;

// One streamed ROW: each value escaped into its attribute.
void appendRow(std::string &out, std::initializer_list<std::pair<const char *, std::string>> attrs,
               const char *close = " />")
{
    out += "<ROW";
    out += decl::streamedAttrs(attrs);
    out += close;
}

std::string streamedHead(const char *typeElement,
                         std::initializer_list<std::pair<const char *, std::string>> attrs)
{
    return std::string("<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<DZSBB><") + typeElement +
           "><BTXX" + decl::streamedAttrs(attrs) + " />";
}

const Variant &field(const tabula::Query &q, const char *name)
{
    return q.field(name);
}

std::string f(const tabula::Query &q, const char *name)
{
    return colText(q.field(name));
}

std::string amount(const tabula::Query &q, const char *name)
{
    return amountText(q.field(name));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Agent information, file type 1.

bool TComBuisin::BuildSBWJ_Kjywrxxb_New(std::string &msg)
{
    msg.clear();
    XmlElement root("DZSBB");
    XmlElement type("SB_KJYWRJBXX");
    XmlElement head("BTXX");
    BuildSBWJHead("1", head);
    tabula::Query &q = *m_query;
    if (!tabula::ExecADOQuery("SELECT * FROM kjywrxxb WHERE kjywrbm = ?", q, true,
                              {dep::enterpriseId()})) {
        msg = dep::errText(msgid::kAgentRecordUnread);
        return false;
    }
    if (q.eof())
        return true;
    int counter = 0;
    dep::setProgressMsg(WaitMsg("正在组织扣缴义务人基础信息表申报数据，请稍等 ", counter));
    XmlElement row("ROW");
    m_headAttrs.clear();
    const std::pair<const char *, std::string> attrs[] = {
        {"KJYWRBM", dep::enterpriseId()},
        {"KJYWRMC", dep::enterpriseName()},
        {"KJYWRDZ", f(q, "dz")},
        {"YZBM", f(q, "yzbm")},
        {"LXDH", f(q, "dh")},
        {"DZXX", f(q, "dzxx")},
        {"CWFZR", f(q, "cwfzr")},
        {"FRXM", f(q, "frdb")},
        {"ZGSWJG", f(q, "zgswjg")},
        {"SWDJZH", f(q, "nsrsbh")},
        {"HY", f(q, "hy")},
        {"JJLX", f(q, "djzclx")},
        {"GSGBZE", amount2(field(q, "gsgbze"))},
        {"ZGSWJGMC", f(q, "zgswjgmc")},
        {"SFSS", f(q, "sfss")},
    };
    for (const auto &[n, v] : attrs)
        m_headAttrs.push_back(std::string(n) + "=" + v);
    BuildXMLAttrNode(row);
    type.children.push_back(std::move(head));
    type.children.push_back(std::move(row));
    root.children.push_back(std::move(type));

    const std::string name = SBFileName(1);
    if (!saveDocument(m_tempDir + name, root, "GBK")) {
        msg = "保存扣缴义务人基础信息申报文件出错！";
        return false;
    }
    addSendFile(name);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Taxpayer information, file type 2: ordinary taxpayers under PTNSR, shareholders and investors
// under GDTZZ (a Chinese shareholder who is an ordinary taxpayer too is in both).

bool TComBuisin::BuildSBWJ_Nsrxxb_New(const std::string &wysbh, std::string &msg)
{
    tabula::Query q;
    if (!tabula::ExecADOQuery(
            "SELECT * FROM nsrjcxxzb WHERE kjywrbm = ? AND wysbh = ? AND scbz = 0 "
            "AND NOT (sfgd = 0 AND NOT (gj = '156' AND sfyzs = 1)) AND bdyf <> '000000' ORDER BY id",
            q, true, {dep::enterpriseId(), wysbh})) {
        msg = dep::errText(msgid::kNoDeclarationRows);
        return false;
    }
    if (q.eof())
        return true;

    const std::string name = SBFileName(2);
    decl::StreamFile out(m_tempDir + name);
    const DateTime now = DateTime::now();
    out.write(streamedHead("NSRJCXX", {{"KJYWRBM", dep::enterpriseId()},
                                       {"KJYWRMC", dep::enterpriseName()},
                                       {"SWDJZH", dep::enterpriseSwdjzh()},
                                       {"FFYF", dep::accountantYM()},
                                       {"SBRQ", now.format("yyyymmdd")},
                                       {"WJLX", "2"},
                                       {"FILEVERSION", "1.02"}}));
    std::string shareholders = "<GDTZZ>";
    bool taxpayersOpen = false;
    int counter = 0;
    std::string row;
    try {
        for (; !q.eof(); q.next()) {
            dep::setProgressMsg(WaitMsg("正在组织纳税人员基础信息表申报数据，请稍等 ", counter));
            const bool ordinary = f(q, "gj") == "156" && f(q, "sfyzs") == "1";
            if (f(q, "sfgd") == "1") {
                appendRow(shareholders, {{"XM", f(q, "XM")},
                                         {"ZZLX", f(q, "ZZLX")},
                                         {"ZZHM", f(q, "ZZHM")},
                                         {"GJ", f(q, "GJ")},
                                         {"XB", f(q, "XB")},
                                         {"ZZ", f(q, "ZZ")},
                                         {"DH", f(q, "DH")},
                                         {"YZBM", f(q, "YZBM")},
                                         {"DZYJ", f(q, "DZYJ")},
                                         {"GSGBZE", amount(q, "GSGBZE")},
                                         {"GRGBZE", amount(q, "GRGBZE")},
                                         {"HJSZD", f(q, "HJSZD")},
                                         {"NSRZT", f(q, "NSRZT")},
                                         {"SDYF", f(q, "SDYF")},
                                         {"CBBZ", f(q, "CBBZ")}});
                if (!ordinary)
                    continue;
            }
            row.clear();
            if (!taxpayersOpen) {
                row = "<PTNSR>";
                taxpayersOpen = true;
            }
            appendRow(row, {{"XM", f(q, "XM")},          {"CSRQ", dateOrEmpty(field(q, "CSNY"))},
                            {"XB", f(q, "XB")},          {"XL", f(q, "XL")},
                            {"ZY", f(q, "ZY")},          {"ZW", f(q, "ZW")},
                            {"ZZLX", f(q, "ZZLX")},      {"ZZHM", f(q, "ZZHM")},
                            {"DZYJ", f(q, "DZYJ")},      {"LXDH", f(q, "DH")},
                            {"YZBM", f(q, "YZBM")},      {"ZZ", f(q, "ZZ")},
                            {"YLBX", amount(q, "YLBX")}, {"YLOBX", amount(q, "YLOBX")},
                            {"SYBX", amount(q, "SYBX")}, {"ZFGJJ", amount(q, "ZFGJJ")},
                            {"HJSZD", f(q, "HJSZD")},    {"SFGY", f(q, "SFGY")},
                            {"SFYZS", f(q, "SFYZS")},    {"GZDW", f(q, "GZDW")},
                            {"NSRZT", f(q, "NSRZT")},    {"SDYF", f(q, "SDYF")},
                            {"CBBZ", f(q, "CBBZ")}},
                      " /> ");
            out.write(row);
        }
    } catch (const std::exception &) {
        msg = "写股东投资者信息及普通纳税人节点错误！";
        return false;
    }
    if (taxpayersOpen)
        out.write("</PTNSR>");
    if (shareholders.size() > std::string("<GDTZZ>").size())
        out.write(shareholders + "</GDTZZ>");
    out.write("</NSRJCXX></DZSBB>");
    if (!out.finish()) {
        msg = "写股东投资者信息及普通纳税人节点错误！";
        return false;
    }
    addSendFile(name);
    return true;
}

namespace decl {

bool reportHeadValues(const std::string &wysbh, Currency &paid, long long &sblx, long long &sbcs,
                      std::string &msg)
{
    const std::string agent = dep::enterpriseId();
    msg.clear();
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT DISTINCT sbyf FROM sbzb WHERE wysbh = ? AND kjywrbm = ?", q,
                              true, {wysbh, agent})) {
        msg = "取当前申报月份信息时出错！";
        return false;
    }
    if (q.eof()) {
        msg = "系统尚未生成申报数据！";
        return false;
    }
    const std::string month = f(q, "sbyf");
    if (!tabula::ExecADOQuery("SELECT dyyjse FROM cztfyjseb WHERE kjywrbm = ? AND ffyf = ?", q,
                              true, {agent, month})) {
        msg = "取财政统发当月已缴税额信息时出错！";
        return false;
    }
    paid = q.eof() ? Currency() : field(q, "dyyjse").toCurrency();

    if (!tabula::ExecADOQuery("SELECT sblx, sbcs FROM sbzb WHERE kjywrbm = ? AND wysbh = ? ", q,
                              true, {agent, wysbh})) {
        msg = "从申报总表中取申报类型和申报次数时出错！";
        return false;
    }
    sblx = 0;
    sbcs = 1;
    if (!q.eof()) {
        const std::string type = f(q, "sblx");
        const std::string count = f(q, "sbcs");
        if (type.empty() && count.empty()) {
            tabula::Query u;
            if (!tabula::ExecADOQuery(
                    "UPDATE sbzb SET sblx = ?, sbcs = 1 WHERE kjywrbm = ? AND wysbh = ? ", u, false,
                    {0, agent, wysbh})) {
                msg = "初始化申报类型和申报次数时出错！";
                return false;
            }
        } else {
            sblx = field(q, "sblx").toInt();
            sbcs = field(q, "sbcs").toInt();
        }
    }
    return true;
}

} // namespace decl

// ---------------------------------------------------------------------------------------------
// Withholding report, file type 3: one RECORD per payment month (newest first), one ROW per
// report line with nationality, occupation and post of the taxpayer's master row valid in the
// line's month.

namespace {

struct Master
{
    std::string sdyf, bdyf, gj, zy, zw;
};

} // namespace

bool TComBuisin::BuildSBWJ_Kjsdsbgb_New(const std::string &wysbh, std::string &msg)
{
    const std::string agent = dep::enterpriseId();
    msg.clear();
    tabula::Query q;
    Currency paid;
    long long sblx = 0;
    long long sbcs = 1;
    if (!decl::reportHeadValues(wysbh, paid, sblx, sbcs, msg))
        return false;

    // The taxpayers' master rows by identity document; a line takes the row valid in its month.
    tabula::Query m;
    if (!tabula::ExecADOQuery(
            "SELECT zzlx, zzhm, sdyf, bdyf, gj, zy, zw FROM nsrjcxxzb WHERE kjywrbm = ? ORDER BY id",
            m, true, {agent})) {
        msg = dep::errText(msgid::kDeclarationRowsUnread);
        return false;
    }
    std::multimap<std::pair<std::string, std::string>, Master> masters;
    for (; !m.eof(); m.next())
        masters.emplace(std::make_pair(f(m, "zzlx"), f(m, "zzhm")),
                        Master{f(m, "sdyf"), f(m, "bdyf"), f(m, "gj"), f(m, "zy"), f(m, "zw")});
    m.close();

    if (!tabula::ExecADOQuery("SELECT * FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ? "
                              "ORDER BY ffyf DESC, id",
                              q, true, {agent, wysbh})) {
        msg = dep::errText(msgid::kDeclarationRowsUnread);
        return false;
    }

    const std::string name = SBFileName(3);
    decl::StreamFile out(m_tempDir + name);
    const DateTime now = DateTime::now();
    out.write(streamedHead("SB_KJGRSDSBGB", {{"KJYWRBM", agent},
                                             {"KJYWRMC", dep::enterpriseName()},
                                             {"SWDJZH", dep::enterpriseSwdjzh()},
                                             {"SBRQ", now.format("yyyymmdd")},
                                             {"WYSBH", wysbh},
                                             {"WJLX", "3"},
                                             {"FILEVERSION", "1.02"},
                                             {"CLIENTVERSION", dep::appVersion()},
                                             {"TBRQ", now.format("yyyymmdd")}}) +
              "<RECORDS>");
    const std::string accountant = dep::accountantYM();
    // Column positions looked up once: the loop runs once per report line.
    static const char *const kCols[] = {"ffyf",   "zzlx",   "zzhm",  "nsrxm",  "sdxm",   "qsrq",
                                        "zzrq",   "sre",    "ylbx",  "ylobx",  "sybx",   "zfgjj",
                                        "qtmssd", "msxmhj", "bzssd", "fykcbz", "yxkcsy", "zykcdjze",
                                        "ynssde", "sl",     "sskcs", "ynse",   "jmse",   "sjynse",
                                        "bz",     "bs"};
    enum {
        FFYF,
        ZZLX,
        ZZHM,
        NSRXM,
        SDXM,
        QSRQ,
        ZZRQ,
        SRE,
        YLBX,
        YLOBX,
        SYBX,
        ZFGJJ,
        QTMSSD,
        MSXMHJ,
        BZSSD,
        FYKCBZ,
        YXKCSY,
        ZYKCDJZE,
        YNSSDE,
        SL,
        SSKCS,
        YNSE,
        JMSE,
        SJYNSE,
        BZ,
        BS,
        NCOLS
    };
    int col[NCOLS];
    for (int i = 0; i < NCOLS && !q.eof(); ++i)
        if ((col[i] = q.fieldIndex(kCols[i])) < 0) {
            msg = "写扣缴报告表信息节点错误！";
            return false;
        }
    const auto v = [&](int c) -> const Variant & { return q.field(col[c]); };
    const auto t = [&](int c) { return colText(v(c)); };
    const auto a = [&](int c) { return amountText(v(c)); };
    std::string previous;
    bool written = false;
    int counter = 0;
    std::string row;
    for (; !q.eof(); q.next()) {
        dep::setProgressMsg(WaitMsg("正在组织扣缴所得税报告表申报数据，请稍等 ", counter));
        const std::string ffyf = t(FFYF);
        const std::string zzlx = t(ZZLX);
        const std::string zzhm = t(ZZHM);
        const Master *master = nullptr;
        const auto range = masters.equal_range({zzlx, zzhm});
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.sdyf <= ffyf && it->second.bdyf >= ffyf &&
                (!master || it->second.sdyf >= master->sdyf))
                master = &it->second;
        if (!master) {
            msg = "纳税人信息总表中没有扣缴所得税报告表中对应的纳税人信息！（" + t(NSRXM) + "，" +
                  zzlx + "，" + zzhm + "，" + ffyf + "）";
            return false;
        }
        row.clear();
        if (ffyf != previous) {
            if (written)
                row += "</RECORD>";
            const bool current = ffyf == accountant;
            row += "<RECORD" +
                   decl::streamedAttrs({{"FFYF", ffyf},
                                        {"SBLX", current ? std::to_string(sblx) : "2"},
                                        {"CZYTFSE", current ? paid.toString() : "0"},
                                        {"SBCS", std::to_string(sbcs)}}) +
                   ">";
            previous = ffyf;
        }
        std::string zw;
        long long zwNumber = 0;
        if (!master->zw.empty() && !num::tryParseInt(master->zw, zwNumber)) {
            msg = "写扣缴报告表信息节点错误！";
            return false;
        }
        if (zwNumber != 0)
            zw = master->zw;
        std::string qsrq, zzrq;
        if (!decl::dateText(v(QSRQ), qsrq) || !decl::dateText(v(ZZRQ), zzrq)) {
            msg = "写扣缴报告表信息节点错误！";
            return false;
        }
        appendRow(row, {{"XM", t(NSRXM)},
                        {"ZZLX", zzlx},
                        {"ZZHM", zzhm},
                        {"SDXM", t(SDXM)},
                        {"QSRQ", qsrq},
                        {"ZZRQ", zzrq},
                        {"SRE", a(SRE)},
                        {"YLBX", a(YLBX)},
                        {"YLOBX", a(YLOBX)},
                        {"SYBX", a(SYBX)},
                        {"ZFGJJ", a(ZFGJJ)},
                        {"QTMSSD", a(QTMSSD)},
                        {"MSXMHJ", a(MSXMHJ)},
                        {"BZSSD", a(BZSSD)},
                        {"FYKCBZ", a(FYKCBZ)},
                        {"YXKCDSF", a(YXKCSY)},
                        {"ZYKCJZE", a(ZYKCDJZE)},
                        {"YNSSDE", a(YNSSDE)},
                        {"SL", decl::rateText(v(SL))},
                        {"SSKCS", a(SSKCS)},
                        {"YNSE", a(YNSE)},
                        {"JMSE", a(JMSE)},
                        {"SJYNSE", a(SJYNSE)},
                        {"BZ", t(BZ)},
                        {"BS", t(BS)},
                        {"GJ", master->gj},
                        {"ZY", master->zy},
                        {"ZW", zw}});
        out.write(row);
        written = true;
    }
    out.write(std::string(written ? "</RECORD>" : "") + "</RECORDS></SB_KJGRSDSBGB></DZSBB>");
    if (!out.finish()) {
        msg = "写扣缴报告表信息节点错误！";
        return false;
    }
    addSendFile(name);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Foreign persons, file type 20: persons (JBXX), the units they work for (QTRZDWXX) and their
// entry and exit records (CRJJL).

bool TComBuisin::BuildSBWJ_Wjryjbxx_New(const std::string &wysbh, std::string &msg)
{
    const std::string agent = dep::enterpriseId();
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT * FROM wjryjcxxb WHERE kjywrbm = ? AND wysbh = ? "
                              "AND scbz = 0 AND bdyf <> '000000' ORDER BY id",
                              q, true, {agent, wysbh})) {
        msg = dep::errText(msgid::kDeclarationRowsUnread);
        return false;
    }
    if (q.eof()) {
        msg = dep::errText(msgid::kNoDeclarationRows);
        return true;
    }
    tabula::Query r;
    if (!tabula::ExecADOQuery(
            "SELECT zzhm, zzlx, rjsj, ljsj FROM wjryrcxxb w WHERE kjywrbm = ? AND EXISTS "
            "(SELECT 1 FROM wjryjcxxb WHERE kjywrbm = ? AND zzlx = w.zzlx AND zzhm = w.zzhm "
            "AND wysbh = ? AND scbz = 0) ORDER BY zzhm, id",
            r, true, {agent, agent, wysbh})) {
        msg = dep::errText(msgid::kDeclarationRowsUnread);
        return false;
    }
    XmlElement root("DZSBB");
    XmlElement type("WJRYXX");
    XmlElement head("BTXX");
    const DateTime now = DateTime::now();
    head.setAttr("KJYWRBM", agent);
    head.setAttr("KJYWRMC", dep::enterpriseName());
    head.setAttr("SWDJZH", dep::enterpriseSwdjzh());
    head.setAttr("FFYF", dep::accountantYM());
    head.setAttr("SBRQ", now.format("yyyymmdd"));
    head.setAttr("WJLX", "20");
    head.setAttr("FILEVERSION", "1.02");
    XmlElement persons("JBXX");
    XmlElement units("QTRZDWXX");
    XmlElement travels("CRJJL");
    int counter = 0;
    for (; !q.eof(); q.next()) {
        dep::setProgressMsg(WaitMsg("正在组织外籍人员基础信息表申报数据，请稍等 ", counter));
        XmlElement &row = persons.add("ROW");
        const std::pair<const char *, std::string> attrs[] = {
            {"ZWXM", f(q, "Xmzw")},
            {"YWXM", f(q, "Xmyw")},
            {"ZZLX", f(q, "Zzlx")},
            {"ZZHM", f(q, "Zzhm")},
            {"HZHM", f(q, "HZHM")},
            {"XB", f(q, "XB")},
            {"CSNY", dateOrEmpty(field(q, "CSNY"))},
            {"GJ", f(q, "GJ")},
            {"XDGJM", f(q, "XDGJM")},
            {"CSDZW", f(q, "CSDZW")},
            {"CSDYW", f(q, "CSDYW")},
            {"JWDZZW", f(q, "JWDZZW")},
            {"JWDZYW", f(q, "JWDZYW")},
            {"JLZLX", f(q, "JLZLX")},
            {"JLZHM", f(q, "JLZHM")},
            {"LDJYZHM", f(q, "LDJYZHM")},
            {"ZY", f(q, "ZY")},
            {"JNZW", f(q, "JNZW")},
            {"JWZW", f(q, "JWZW")},
            {"RZQX", f(q, "RZQX")},
            {"YJZHSJ", f(q, "YJZHSJ")},
            {"YJLJSJ", dateOrEmpty(field(q, "YJLJSJ"))},
            {"JWPQDWZWMC", f(q, "Jwpqdwmczw")},
            {"JWPQDWYWMC", f(q, "Jwpqdwmcyw")},
            {"JWPQDWZWDZ", f(q, "Jwpqdwdzzw")},
            {"JWPQDWYWDZ", f(q, "Jwpqdwdzyw")},
            {"SFGY", f(q, "SFGY")},
            {"NSRZT", f(q, "NSRZT")},
            {"SDYF", f(q, "SDYF")},
            {"CBBZ", f(q, "CBBZ")},
            {"SFXZ", f(q, "SFXZ")},
        };
        for (const auto &[n, v] : attrs)
            row.setAttr(n, v);
        const char *const unitSets[2][5] = {
            {"Jnrzdw", "Jnrzdwswdjh", "Jnrzdwdz", "Jnrzdwyzbm", "Jnrzdwdh"},
            {"Jnspdwmc", "Jnspdwswdjh", "Jnspdwdz", "Jnspdwyzbm", "Jnspdwdh"},
        };
        for (const auto &u : unitSets) {
            if (text::trim(f(q, u[0])).empty())
                continue;
            XmlElement &unit = units.add("ROW");
            unit.setAttr("ZZLX", f(q, "Zzlx"));
            unit.setAttr("ZZHM", f(q, "Zzhm"));
            unit.setAttr("DWMC", f(q, u[0]));
            unit.setAttr("SWDJZH", f(q, u[1]));
            unit.setAttr("DWDZ", f(q, u[2]));
            unit.setAttr("YZBM", f(q, u[3]));
            unit.setAttr("DWDH", f(q, u[4]));
        }
    }
    q.close();
    for (; !r.eof(); r.next()) {
        XmlElement &row = travels.add("ROW");
        row.setAttr("ZZLX", f(r, "zzlx"));
        row.setAttr("ZZHM", f(r, "zzhm"));
        row.setAttr("RJSJ", dateOrEmpty(field(r, "rjsj")));
        row.setAttr("LJSJ", dateOrEmpty(field(r, "ljsj")));
    }
    type.children.push_back(std::move(head));
    for (auto *section : {&persons, &units, &travels})
        if (!section->children.empty())
            type.children.push_back(std::move(*section));
    root.children.push_back(std::move(type));

    const std::string name = SBFileName(20);
    if (!saveDocument(m_tempDir + name, root, "GB2312")) {
        msg = "写外籍人员信息节点错误！";
        return false;
    }
    addSendFile(name);
    return true;
}

} // namespace qelv::tolvar
