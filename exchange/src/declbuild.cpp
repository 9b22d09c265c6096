// Builders of the declaration files a month's declaration sends: the agent (type 1), the
// taxpayers (2), the withholding report (3) and the foreign persons (20).

#include "declfile.h"
#include "deps.h"
#include "msgids.h"

#include "qelv/conduit/database.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/declstate.h"

#include <filesystem>
#include <fstream>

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

// The report lines under alias k, found by the declaration's number through its index.
std::string declarationLines()
{
    return "kjsdsbgb k" + conduit::indexHint(dep::localDbType(), "IX_KJSDSBGB_WYSBH");
}

} // namespace

namespace {

// The live rows of a taxpayer table valid in the declaration's month (s.sbyf), under alias m;
// its parameters are the agent and the declaration number.
std::string liveInTheMonth(const std::string &table)
{
    return " FROM " + table +
           " m, sbzb s WHERE s.kjywrbm = ? AND s.wysbh = ? AND m.kjywrbm = s.kjywrbm AND m.sdyf "
           "<= s.sbyf AND m.bdyf >= s.sbyf AND m.scbz = 0 AND m.drbz = 1";
}

} // namespace

std::string TaxpayersOfTheDeclaration(const std::string &table)
{
    const std::string liveInMonth = liveInTheMonth(table);
    if (!text::sameTextAscii(table, "wjryjcxxb")) {
        // A person of the lines without such a row: the latest of his rows valid in a month of
        // his lines, looked up per line by his identity in a scalar subquery, which no planner
        // reorders: the work grows with the declaration's lines, never with the agent's rows
        // times a year's lines. The check for a live row is bound to the declaration rather
        // than to each line's, so that a planner that materialises it holds the month's rows
        // only.
        return "(id IN (SELECT m.id" + liveInMonth +
               ") OR id IN (SELECT max((SELECT max(n.id) FROM " + table +
               " n WHERE n.kjywrbm = k.kjywrbm AND n.zzlx = k.zzlx AND n.zzhm = k.zzhm AND "
               "n.sdyf <= k.ffyf AND n.bdyf >= k.ffyf AND n.scbz = 0)) FROM " +
               declarationLines() +
               " WHERE k.kjywrbm = ? AND k.wysbh = ? AND NOT EXISTS (SELECT 1" + liveInMonth +
               " AND m.zzlx = k.zzlx AND m.zzhm = k.zzhm) GROUP BY k.zzlx, k.zzhm))";
    }
    // Foreign persons are few beside the lines: the other way round, the table's rows are read
    // from its person index, those not live themselves are checked for a live row of their
    // person, and only the rows of a person without one are looked up in the lines (by person
    // and month). The latest of his rows valid in a month of his lines is the greatest id among
    // those a line of the declaration falls in.
    return "(id IN (SELECT m.id" + liveInMonth + ") OR id IN (SELECT max(n.id) FROM " + table +
           " n, sbzb s WHERE s.kjywrbm = ? AND s.wysbh = ? AND n.kjywrbm = s.kjywrbm AND n.scbz "
           "= 0 AND COALESCE(n.sdyf <= s.sbyf AND n.bdyf >= s.sbyf AND n.drbz = 1, 0) = 0 AND "
           "NOT EXISTS (SELECT 1" +
           liveInMonth +
           " AND m.zzlx = n.zzlx AND m.zzhm = n.zzhm) AND EXISTS (SELECT 1 FROM kjsdsbgb k WHERE "
           "k.zzhm = n.zzhm AND k.zzlx = n.zzlx AND k.kjywrbm = s.kjywrbm AND k.ffyf >= n.sdyf "
           "AND k.ffyf <= n.bdyf AND k.wysbh = s.wysbh) GROUP BY n.zzlx, n.zzhm))";
}

std::string AnyTaxpayerOfTheDeclaration(const std::string &table)
{
    // The branches are tried in order: the lines are read only when the month has no live row.
    return "SELECT CASE WHEN EXISTS (SELECT 1" + liveInTheMonth(table) +
           ") THEN 1 WHEN EXISTS (SELECT 1 FROM " + table + " WHERE " +
           TaxpayersOfTheDeclaration(table) + ") THEN 1 ELSE 0 END";
}

namespace {

// head followed by the parameters of TaxpayersOfTheDeclaration for the declaration wysbh.
tabula::Params withTaxpayersOf(tabula::Params head, const std::string &agent,
                               const std::string &wysbh)
{
    for (int i = 0; i < 3; ++i) {
        head.emplace_back(agent);
        head.emplace_back(wysbh);
    }
    return head;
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
// under GDTZZ (a Chinese shareholder who is an ordinary taxpayer too is in both), of the people
// of the declaration's month and those its lines need.

namespace {

// Positions of the taxpayer file's columns in a row of nsrjcxxzb, looked up once per query; a
// missing column throws DbError.
struct PayerFields
{
    explicit PayerFields(const tabula::Cursor &q)
        : xm(q.requireField("XM"))
        , zzlx(q.requireField("ZZLX"))
        , zzhm(q.requireField("ZZHM"))
        , gj(q.requireField("GJ"))
        , xb(q.requireField("XB"))
        , zz(q.requireField("ZZ"))
        , dh(q.requireField("DH"))
        , yzbm(q.requireField("YZBM"))
        , dzyj(q.requireField("DZYJ"))
        , gsgbze(q.requireField("GSGBZE"))
        , grgbze(q.requireField("GRGBZE"))
        , hjszd(q.requireField("HJSZD"))
        , nsrzt(q.requireField("NSRZT"))
        , sdyf(q.requireField("SDYF"))
        , cbbz(q.requireField("CBBZ"))
        , csny(q.requireField("CSNY"))
        , xl(q.requireField("XL"))
        , zy(q.requireField("ZY"))
        , zw(q.requireField("ZW"))
        , ylbx(q.requireField("YLBX"))
        , ylobx(q.requireField("YLOBX"))
        , sybx(q.requireField("SYBX"))
        , zfgjj(q.requireField("ZFGJJ"))
        , sfgy(q.requireField("SFGY"))
        , sfyzs(q.requireField("SFYZS"))
        , gzdw(q.requireField("GZDW"))
        , sfgd(q.requireField("SFGD"))
    {}
    int xm, zzlx, zzhm, gj, xb, zz, dh, yzbm, dzyj, gsgbze, grgbze, hjszd, nsrzt, sdyf, cbbz, csny,
        xl, zy, zw, ylbx, ylobx, sybx, zfgjj, sfgy, sfyzs, gzdw, sfgd;
};

} // namespace

bool TComBuisin::BuildSBWJ_Nsrxxb_New(const std::string &wysbh, std::string &msg)
{
    const std::string agent = dep::enterpriseId();
    tabula::Cursor q;
    if (!tabula::OpenCursor("SELECT * FROM nsrjcxxzb WHERE kjywrbm = ? AND scbz = 0 AND NOT (sfgd "
                            "= 0 AND NOT (gj = '156' AND sfyzs = 1)) AND bdyf <> '000000' AND " +
                                TaxpayersOfTheDeclaration("nsrjcxxzb") + " ORDER BY " +
                                decl::byBytes("zzlx") + ", " + decl::byBytes("zzhm") + ", id",
                            q, withTaxpayersOf({agent}, agent, wysbh))) {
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
    // The shareholders follow the ordinary taxpayers in the file but come from the same rows.
    decl::Spool shareholders;
    bool taxpayersOpen = false;
    int counter = 0;
    std::string row;
    try {
        const PayerFields c(q);
        const auto t = [&](int i) { return colText(q.field(i)); };
        const auto a = [&](int i) { return amountText(q.field(i)); };
        for (; !q.eof(); q.next()) {
            dep::setProgressMsg(WaitMsg("正在组织纳税人员基础信息表申报数据，请稍等 ", counter));
            const bool ordinary = t(c.gj) == "156" && t(c.sfyzs) == "1";
            if (t(c.sfgd) == "1") {
                row.clear();
                appendRow(row, {{"XM", t(c.xm)},
                                {"ZZLX", t(c.zzlx)},
                                {"ZZHM", t(c.zzhm)},
                                {"GJ", t(c.gj)},
                                {"XB", t(c.xb)},
                                {"ZZ", t(c.zz)},
                                {"DH", t(c.dh)},
                                {"YZBM", t(c.yzbm)},
                                {"DZYJ", t(c.dzyj)},
                                {"GSGBZE", a(c.gsgbze)},
                                {"GRGBZE", a(c.grgbze)},
                                {"HJSZD", t(c.hjszd)},
                                {"NSRZT", t(c.nsrzt)},
                                {"SDYF", t(c.sdyf)},
                                {"CBBZ", t(c.cbbz)}});
                shareholders.write(row);
                if (!ordinary)
                    continue;
            }
            row.clear();
            if (!taxpayersOpen) {
                row = "<PTNSR>";
                taxpayersOpen = true;
            }
            appendRow(row, {{"XM", t(c.xm)},       {"CSRQ", dateOrEmpty(q.field(c.csny))},
                            {"XB", t(c.xb)},       {"XL", t(c.xl)},
                            {"ZY", t(c.zy)},       {"ZW", t(c.zw)},
                            {"ZZLX", t(c.zzlx)},   {"ZZHM", t(c.zzhm)},
                            {"DZYJ", t(c.dzyj)},   {"LXDH", t(c.dh)},
                            {"YZBM", t(c.yzbm)},   {"ZZ", t(c.zz)},
                            {"YLBX", a(c.ylbx)},   {"YLOBX", a(c.ylobx)},
                            {"SYBX", a(c.sybx)},   {"ZFGJJ", a(c.zfgjj)},
                            {"HJSZD", t(c.hjszd)}, {"SFGY", t(c.sfgy)},
                            {"SFYZS", t(c.sfyzs)}, {"GZDW", t(c.gzdw)},
                            {"NSRZT", t(c.nsrzt)}, {"SDYF", t(c.sdyf)},
                            {"CBBZ", t(c.cbbz)}},
                      " /> ");
            out.write(row);
        }
        if (taxpayersOpen)
            out.write("</PTNSR>");
        if (!shareholders.empty()) {
            out.write("<GDTZZ>");
            if (!shareholders.copyTo(out))
                throw std::runtime_error("shareholders lost");
            out.write("</GDTZZ>");
        }
    } catch (const std::exception &) {
        msg = "写股东投资者信息及普通纳税人节点错误！";
        return false;
    }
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
// line's month (the latest such row when there are several).

bool TComBuisin::BuildSBWJ_Kjsdsbgb_New(const std::string &wysbh, std::string &msg)
{
    const std::string agent = dep::enterpriseId();
    msg.clear();
    Currency paid;
    long long sblx = 0;
    long long sbcs = 1;
    if (!decl::reportHeadValues(wysbh, paid, sblx, sbcs, msg))
        return false;

    // Each line with its valid master rows, next to each other. The lines are found by the
    // declaration's number and sorted: ordered by the month as it is stored, a planner would
    // walk the index of every month's lines instead. The master row to use is chosen below:
    // sorted by the master rows' columns too, MariaDB would sort the joined rows in a temporary
    // table on disk instead of sorting the lines before the join. Joined inner (the lines read
    // first on both databases), the master rows' months are compared in their index, so that
    // only valid rows are read; a line without one is then left out, and lines counts those
    // written. Joined outer, such a line comes with nulls and fails the file.
    std::string name;
    const auto write = [&](bool outer, long long &lines) -> bool {
        tabula::Cursor q;
        const char *join = outer                                          ? " LEFT JOIN "
                           : dep::localDbType() == conduit::kDialectMySql ? " STRAIGHT_JOIN "
                                                                          : " CROSS JOIN ";
        if (!tabula::OpenCursor(
                "SELECT k.*, n.id AS master_id, n.sdyf AS master_sdyf, n.gj AS master_gj, "
                "n.zy AS master_zy, n.zw AS master_zw FROM " +
                    declarationLines() + join +
                    "nsrjcxxzb n ON n.kjywrbm = k.kjywrbm AND n.zzlx = k.zzlx AND "
                    "n.zzhm = k.zzhm AND COALESCE(n.sdyf, '') <= COALESCE(k.ffyf, '') AND n.bdyf >= "
                    "COALESCE(k.ffyf, '') WHERE k.kjywrbm = ? AND k.wysbh = ? "
                    "ORDER BY COALESCE(k.ffyf, '') DESC, " +
                    decl::byBytes("k.zzlx") + ", " + decl::byBytes("k.zzhm") + ", " +
                    decl::byBytes("k.sdxm") + ", k.bs, k.qsrq, k.zzrq, k.id",
                q, {agent, wysbh})) {
            msg = dep::errText(msgid::kDeclarationRowsUnread);
            return false;
        }

        if (name.empty())
            name = SBFileName(3);
        lines = 0;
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
        static const char *const kCols[] = {"id",        "ffyf",      "zzlx",      "zzhm",
                                            "nsrxm",     "sdxm",      "qsrq",      "zzrq",
                                            "sre",       "ylbx",      "ylobx",     "sybx",
                                            "zfgjj",     "qtmssd",    "msxmhj",    "bzssd",
                                            "fykcbz",    "yxkcsy",    "zykcdjze",  "ynssde",
                                            "sl",        "sskcs",     "ynse",      "jmse",
                                            "sjynse",    "bz",        "bs",        "master_id",
                                            "master_gj", "master_zy", "master_zw", "master_sdyf"};
        enum {
            ID,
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
            MASTER_ID,
            MASTER_GJ,
            MASTER_ZY,
            MASTER_ZW,
            MASTER_SDYF,
            NCOLS
        };
        static_assert(std::size(kCols) == NCOLS);
        int col[NCOLS];
        try {
            // Column positions looked up once: the loop runs once per report line.
            for (int i = 0; i < NCOLS && !q.eof(); ++i)
                col[i] = q.requireField(kCols[i]);
            const auto v = [&](int c) -> const Variant & { return q.field(col[c]); };
            const auto t = [&](int c) { return colText(v(c)); };
            const auto a = [&](int c) { return amountText(v(c)); };
            std::string previous;
            bool written = false;
            int counter = 0;
            // The line read last, written up to its master row's attributes, and the master row it
            // takes: of its valid master rows the one starting latest, the greatest id among those.
            std::string pending;
            std::string line;
            Variant masterSdyf;
            std::int64_t masterId = 0;
            std::string masterGj, masterZy, masterZw;
            const auto takeMaster = [&] {
                masterSdyf = v(MASTER_SDYF);
                masterId = v(MASTER_ID).toInt();
                masterGj = t(MASTER_GJ);
                masterZy = t(MASTER_ZY);
                masterZw = t(MASTER_ZW);
            };
            // Whether the current row's master row goes before the one taken (a month beats none).
            const auto laterMaster = [&] {
                const Variant &sdyf = v(MASTER_SDYF);
                if (sdyf.isNullOrEmpty() || masterSdyf.isNullOrEmpty())
                    return !sdyf.isNullOrEmpty() ||
                           (masterSdyf.isNullOrEmpty() && v(MASTER_ID).toInt() > masterId);
                const std::string a = sdyf.toString(), b = masterSdyf.toString();
                return a != b ? a > b : v(MASTER_ID).toInt() > masterId;
            };
            const auto finishLine = [&] {
                long long zwNumber = 0;
                if (!masterZw.empty() && !num::tryParseInt(masterZw, zwNumber))
                    return false;
                pending += decl::streamedAttrs(
                    {{"GJ", masterGj}, {"ZY", masterZy}, {"ZW", zwNumber != 0 ? masterZw : ""}});
                pending += " />";
                out.write(pending);
                return true;
            };
            for (; !q.eof(); q.next()) {
                // Further valid master rows of the line read last.
                if (written && t(ID) == line) {
                    if (laterMaster())
                        takeMaster();
                    continue;
                }
                if (written && !finishLine()) {
                    msg = "写扣缴报告表信息节点错误！";
                    return false;
                }
                line = t(ID);
                ++lines;
                dep::setProgressMsg(WaitMsg("正在组织扣缴所得税报告表申报数据，请稍等 ", counter));
                const std::string ffyf = t(FFYF);
                const std::string zzlx = t(ZZLX);
                const std::string zzhm = t(ZZHM);
                if (v(MASTER_ID).isNullOrEmpty()) {
                    msg = "纳税人信息总表中没有扣缴所得税报告表中对应的纳税人信息！（" + t(NSRXM) +
                          "，" + zzlx + "，" + zzhm + "，" + ffyf + "）";
                    return false;
                }
                pending.clear();
                if (ffyf != previous) {
                    if (written)
                        pending += "</RECORD>";
                    const bool current = ffyf == accountant;
                    pending += "<RECORD" +
                               decl::streamedAttrs({{"FFYF", ffyf},
                                                    {"SBLX", current ? std::to_string(sblx) : "2"},
                                                    {"CZYTFSE", current ? paid.toString() : "0"},
                                                    {"SBCS", std::to_string(sbcs)}}) +
                               ">";
                    previous = ffyf;
                }
                std::string qsrq, zzrq;
                if (!decl::dateText(v(QSRQ), qsrq) || !decl::dateText(v(ZZRQ), zzrq)) {
                    msg = "写扣缴报告表信息节点错误！";
                    return false;
                }
                appendRow(pending,
                          {{"XM", t(NSRXM)},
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
                           {"BS", t(BS)}},
                          "");
                takeMaster();
                written = true;
            }
            if (written && !finishLine()) {
                msg = "写扣缴报告表信息节点错误！";
                return false;
            }
            out.write(std::string(written ? "</RECORD>" : "") +
                      "</RECORDS></SB_KJGRSDSBGB></DZSBB>");
        } catch (const std::exception &) {
            msg = "写扣缴报告表信息节点错误！";
            return false;
        }
        if (!out.finish()) {
            msg = "写扣缴报告表信息节点错误！";
            return false;
        }
        return true;
    };
    long long lines = 0;
    if (write(false, lines)) {
        tabula::Query all;
        if (!tabula::ExecADOQuery("SELECT count(*) AS line_count FROM " + declarationLines() +
                                      " WHERE k.kjywrbm = ? AND k.wysbh = ?",
                                  all, true, {agent, wysbh})) {
            msg = dep::errText(msgid::kDeclarationRowsUnread);
            return false;
        }
        if (field(all, "line_count").toInt() == lines) {
            addSendFile(name);
            return true;
        }
    }
    // A line without a master row, or a failure: the file written again with every line, which
    // fails where the lines in the file's order first fail.
    msg.clear();
    if (!write(true, lines))
        return false;
    addSendFile(name);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Foreign persons, file type 20: persons (JBXX), the units they work for (QTRZDWXX) and their
// entry and exit records (CRJJL), of the persons of the declaration's month and those its lines
// need.

bool TComBuisin::BuildSBWJ_Wjryjbxx_New(const std::string &wysbh, std::string &msg)
{
    const std::string agent = dep::enterpriseId();
    tabula::Cursor q;
    if (!tabula::OpenCursor("SELECT * FROM wjryjcxxb WHERE kjywrbm = ? AND scbz = 0 AND bdyf <> "
                            "'000000' AND " +
                                TaxpayersOfTheDeclaration("wjryjcxxb") + " ORDER BY " +
                                decl::byBytes("zzlx") + ", " + decl::byBytes("zzhm") + ", id",
                            q, withTaxpayersOf({agent}, agent, wysbh))) {
        msg = dep::errText(msgid::kDeclarationRowsUnread);
        return false;
    }
    if (q.eof()) {
        msg = dep::errText(msgid::kNoDeclarationRows);
        return true;
    }
    // Streamed as the document object writes it: empty elements closed by "/>", a section only
    // when it has rows. The units follow all the persons but come from the same rows.
    const std::string name = SBFileName(20);
    decl::StreamFile out(m_tempDir + name);
    const DateTime now = DateTime::now();
    out.write("<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<DZSBB><WJRYXX><BTXX" +
              decl::streamedAttrs({{"KJYWRBM", agent},
                                   {"KJYWRMC", dep::enterpriseName()},
                                   {"SWDJZH", dep::enterpriseSwdjzh()},
                                   {"FFYF", dep::accountantYM()},
                                   {"SBRQ", now.format("yyyymmdd")},
                                   {"WJLX", "20"},
                                   {"FILEVERSION", "1.02"}}) +
              "/>");
    decl::Spool units;
    int counter = 0;
    std::string row;
    // Appends ` NAME="value"` to row.
    const auto attr = [&row](const char *attrName, std::string_view value) {
        row += ' ';
        row += attrName;
        row += "=\"";
        decl::appendEscaped(row, value);
        row += '"';
    };
    try {
        // Attribute and column; a date column when marked.
        struct Column
        {
            const char *attr;
            const char *column;
            bool date;
        };
        static const Column kPerson[] = {
            {"ZWXM", "Xmzw", false},
            {"YWXM", "Xmyw", false},
            {"ZZLX", "Zzlx", false},
            {"ZZHM", "Zzhm", false},
            {"HZHM", "HZHM", false},
            {"XB", "XB", false},
            {"CSNY", "CSNY", true},
            {"GJ", "GJ", false},
            {"XDGJM", "XDGJM", false},
            {"CSDZW", "CSDZW", false},
            {"CSDYW", "CSDYW", false},
            {"JWDZZW", "JWDZZW", false},
            {"JWDZYW", "JWDZYW", false},
            {"JLZLX", "JLZLX", false},
            {"JLZHM", "JLZHM", false},
            {"LDJYZHM", "LDJYZHM", false},
            {"ZY", "ZY", false},
            {"JNZW", "JNZW", false},
            {"JWZW", "JWZW", false},
            {"RZQX", "RZQX", false},
            {"YJZHSJ", "YJZHSJ", false},
            {"YJLJSJ", "YJLJSJ", true},
            {"JWPQDWZWMC", "Jwpqdwmczw", false},
            {"JWPQDWYWMC", "Jwpqdwmcyw", false},
            {"JWPQDWZWDZ", "Jwpqdwdzzw", false},
            {"JWPQDWYWDZ", "Jwpqdwdzyw", false},
            {"SFGY", "SFGY", false},
            {"NSRZT", "NSRZT", false},
            {"SDYF", "SDYF", false},
            {"CBBZ", "CBBZ", false},
            {"SFXZ", "SFXZ", false},
        };
        static const char *const kUnitSets[2][5] = {
            {"Jnrzdw", "Jnrzdwswdjh", "Jnrzdwdz", "Jnrzdwyzbm", "Jnrzdwdh"},
            {"Jnspdwmc", "Jnspdwswdjh", "Jnspdwdz", "Jnspdwyzbm", "Jnspdwdh"},
        };
        int person[std::size(kPerson)];
        for (std::size_t i = 0; i < std::size(kPerson); ++i)
            person[i] = q.requireField(kPerson[i].column);
        int unit[2][5];
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 5; ++i)
                unit[s][i] = q.requireField(kUnitSets[s][i]);
        const int zzlx = q.requireField("Zzlx");
        const int zzhm = q.requireField("Zzhm");
        const auto t = [&](int i) { return colText(q.field(i)); };
        out.write("<JBXX>");
        for (; !q.eof(); q.next()) {
            dep::setProgressMsg(WaitMsg("正在组织外籍人员基础信息表申报数据，请稍等 ", counter));
            row = "<ROW";
            for (std::size_t i = 0; i < std::size(kPerson); ++i)
                attr(kPerson[i].attr,
                     kPerson[i].date ? dateOrEmpty(q.field(person[i])) : t(person[i]));
            row += "/>";
            out.write(row);
            for (const auto &u : unit) {
                if (text::trim(t(u[0])).empty())
                    continue;
                row = "<ROW";
                attr("ZZLX", t(zzlx));
                attr("ZZHM", t(zzhm));
                attr("DWMC", t(u[0]));
                attr("SWDJZH", t(u[1]));
                attr("DWDZ", t(u[2]));
                attr("YZBM", t(u[3]));
                attr("DWDH", t(u[4]));
                row += "/>";
                units.write(row);
            }
        }
        out.write("</JBXX>");
        if (!units.empty()) {
            out.write("<QTRZDWXX>");
            if (!units.copyTo(out))
                throw std::runtime_error("units lost");
            out.write("</QTRZDWXX>");
        }
    } catch (const std::exception &) {
        msg = "写外籍人员信息节点错误！";
        return false;
    }
    q.close();
    // Entry and exit records, read once the persons are done.
    tabula::Cursor r;
    if (!tabula::OpenCursor(
            "SELECT zzhm, zzlx, rjsj, ljsj FROM wjryrcxxb w WHERE kjywrbm = ? AND EXISTS "
            "(SELECT 1 FROM wjryjcxxb p WHERE p.kjywrbm = ? AND p.zzlx = w.zzlx AND p.zzhm = "
            "w.zzhm AND p.scbz = 0 AND " +
                TaxpayersOfTheDeclaration("wjryjcxxb") + ") ORDER BY " + decl::byBytes("zzhm") +
                ", " + decl::byBytes("zzlx") + ", rjsj, ljsj, id",
            r, withTaxpayersOf({agent, agent}, agent, wysbh))) {
        msg = dep::errText(msgid::kDeclarationRowsUnread);
        return false;
    }
    try {
        const bool travels = !r.eof();
        if (travels)
            out.write("<CRJJL>");
        for (; !r.eof(); r.next()) {
            row = "<ROW";
            attr("ZZLX", colText(r.field(1)));
            attr("ZZHM", colText(r.field(0)));
            attr("RJSJ", dateOrEmpty(r.field(2)));
            attr("LJSJ", dateOrEmpty(r.field(3)));
            row += "/>";
            out.write(row);
        }
        if (travels)
            out.write("</CRJJL>");
    } catch (const std::exception &) {
        msg = "写外籍人员信息节点错误！";
        return false;
    }
    out.write("</WJRYXX></DZSBB>");
    if (!out.finish()) {
        msg = "写外籍人员信息节点错误！";
        return false;
    }
    addSendFile(name);
    return true;
}

} // namespace qelv::tolvar
