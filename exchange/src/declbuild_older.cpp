// Builders of the older declaration files: one file per income detail table, and the older forms
// of the agent, taxpayer and withholding-report files. All are written through the document
// object; each ROW's attributes pass through the head-attribute list.

#include "declfile.h"
#include "deps.h"
#include "msgids.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"

#include <sstream>
#include <vector>

namespace qelv::tolvar {

namespace {

// How a column's value is written: as its text, an amount with two or four decimals, a date
// "yyyymmdd", or a rate held in percent as a fraction with two (or two to three) decimals.
enum class Mark { Text, Amount, Four, Date, Rate, Rate3 };

struct Attr
{
    std::string name;
    std::string column;
    Mark mark = Mark::Text;
};

// An attribute list written as "NAME[column]:mark ...": the column when it differs from the
// name, the mark a, q, d, r or r3 when the value is converted.
std::vector<Attr> attrList(const char *text)
{
    // Tokens are split on whitespace. For "QTMSSR[qtmssd]:a" the mark "a" is cut off first, then
    // the bracket gives column "qtmssd", leaving name "QTMSSR" with Mark::Amount.
    std::vector<Attr> out;
    std::istringstream in(text);
    for (std::string token; in >> token;) {
        Attr a;
        std::string mark;
        // The mark is cut before the bracket is looked for, so the closing bracket is then the
        // last character of the token.
        if (const auto colon = token.find(':'); colon != std::string::npos) {
            mark = token.substr(colon + 1);
            token.erase(colon);
        }
        if (const auto open = token.find('['); open != std::string::npos) {
            // The length size-open-2 skips both the '[' and the final character taken as ']'. For
            // "XM[nsrxm]" (size 9, open 2) that is 5 characters, "nsrxm".
            a.column = token.substr(open + 1, token.size() - open - 2);
            token.erase(open);
        }
        a.name = token;
        // Without a bracket the column is read under the attribute name itself, so "GH" reads
        // column "GH".
        if (a.column.empty())
            a.column = token;
        // A missing mark, or one not in this list, writes the value as text.
        a.mark = mark == "a"    ? Mark::Amount
                 : mark == "q"  ? Mark::Four
                 : mark == "d"  ? Mark::Date
                 : mark == "r"  ? Mark::Rate
                 : mark == "r3" ? Mark::Rate3
                                : Mark::Text;
        out.push_back(std::move(a));
    }
    return out;
}

// The amount a column holds; an empty column reads as 0. False for text that is no number.
bool amountOf(const Variant &v, Currency &out)
{
    // A null or empty variant counts as a valid zero, so blank amount columns are written as
    // "0.00" rather than failing.
    if (v.isNullOrEmpty()) {
        out = Currency();
        return true;
    }
    if (const auto *s = v.get<std::string>()) {
        // A string of only whitespace is also zero. Any other string must parse as a currency, or
        // the whole table fails.
        if (text::trim(*s).empty()) {
            out = Currency();
            return true;
        }
        return Currency::tryParse(*s, out);
    }
    // Any variant that is neither a string nor numeric cannot give an amount.
    if (!v.isNumeric())
        return false;
    out = v.toCurrency();
    return true;
}

// One attribute's value from its column's value v; false with the reason in msg when the
// column cannot be converted.
bool render(const Variant &v, const char *table, const Attr &a, std::string &value, std::string &msg)
{
    // Text never fails; colText decides how each variant type is spelled.
    if (a.mark == Mark::Text) {
        value = decl::colText(v);
        return true;
    }
    if (a.mark == Mark::Date) {
        value.clear();
        // An empty date succeeds and leaves the attribute's value empty. A non-empty value must
        // convert through dateText, otherwise the message names the table, the column and the
        // value.
        if (v.isNullOrEmpty() || decl::dateText(v, value))
            return true;
        msg = std::string("表") + table + "中" + a.column + "列的值“" + v.toString() +
              "”不能转换为日期！";
        return false;
    }
    // Every mark still left here is numeric, so one conversion covers all four.
    Currency c;
    if (!amountOf(v, c)) {
        msg = std::string("表") + table + "中" + a.column + "列的值“" + v.toString() +
              "”不能转换为数值！";
        return false;
    }
    switch (a.mark) {
    case Mark::Amount: value = num::formatFloat("0.00", c); break;
    case Mark::Four: value = num::formatFloat("0.0000", c); break;
    // Rates are stored in percent and written as fractions: 20 becomes 0.2, written "0.20".
    case Mark::Rate: value = num::formatFloat("0.00", c / Currency::fromInt(100)); break;
    // Only Rate3 reaches here, because Text and Date have already returned. With "0.00#", 2.5
    // percent gives 0.025, written "0.025", while 20 still gives "0.20".
    default: value = num::formatFloat("0.00#", c / Currency::fromInt(100)); break;
    }
    return true;
}

// Adds one ROW under parent per row of q, its attributes set through the exchange's
// head-attribute list. A column missing from the rows or a failure while reading them gives the
// text of message readFailed.
bool addRows(TComBuisin &ex, tabula::Cursor &q, const char *table, const std::vector<Attr> &attrs,
             const char *progress, int &counter, XmlElement &parent, int readFailed,
             std::string &msg)
{
    // Column indexes are resolved once, in attribute order, so columns[i] always belongs to
    // attrs[i] for every row.
    std::vector<int> columns;
    try {
        for (const auto &a : attrs)
            columns.push_back(q.eof() ? -1 : q.requireField(a.column));
        for (; !q.eof(); q.next()) {
            // The head-attribute list belongs to the exchange and is shared with other builders.
            // It is cleared per row so that attributes of the previous row never reach the next
            // ROW.
            ex.headAttrs().clear();
            // The counter is a reference handed to WaitMsg. In BuildSBWJ_Nsrxxb one counter spans
            // all three sections.
            if (progress)
                dep::setProgressMsg(TComBuisin::WaitMsg(progress, counter));
            for (std::size_t i = 0; i < attrs.size(); ++i) {
                std::string value;
                // A conversion failure returns render's own message, not readFailed. ROWs already
                // added stay in parent, but the callers then save nothing.
                if (!render(q.field(columns[i]), table, attrs[i], value, msg))
                    return false;
                ex.headAttrs().push_back(attrs[i].name + "=" + value);
            }
            // BuildXMLAttrNode turns the list just filled into the new ROW's attributes, so it
            // must come after the inner loop.
            ex.BuildXMLAttrNode(parent.add("ROW"));
        }
    } catch (const std::exception &) {
        // Any std::exception thrown while resolving columns or reading rows is reported as the
        // caller's readFailed message.
        msg = dep::errText(readFailed);
        return false;
    }
    return true;
}

// Saves the document under the file name of code and adds it to the send list.
bool saveAndSend(TComBuisin &ex, const XmlElement &root, int code, std::string &msg)
{
    // The document is saved under tempDir plus the name, but only the bare name goes to the send
    // list.
    const std::string name = ex.SBFileName(code);
    // Declaration files are written in GBK encoding.
    if (!decl::saveDocument(ex.tempDir() + name, root, "GBK")) {
        msg = "保存申报文件" + name + "出错！";
        return false;
    }
    // The file joins the send list only after it has been saved successfully.
    ex.addSendFile(name);
    return true;
}

// A detail-table file: its type element, table, head file type, file-name code, progress text
// (none leaves the progress text alone), query-failure message and ROW attributes.
struct DetailFile
{
    // The element under the DZSBB root that holds both BTXX and RECORD.
    const char *element;
    const char *table;
    // The file type passed to BuildSBWJHead for the BTXX head.
    const char *wjlx;
    // The code handed to SBFileName, which names both the saved file and the sent file.
    int nameCode;
    const char *progress;
    // Message id used both when the query cannot be opened and when reading its rows fails.
    int queryFailed;
    // Attribute list in attrList's syntax, parsed again on each call.
    const char *attrs;
};

// The rows of the table are selected for the current enterprise and this wysbh, ordered by id.
bool buildDetailFile(TComBuisin &ex, const DetailFile &detail, const std::string &wysbh,
                     std::string &msg)
{
    XmlElement root("DZSBB");
    XmlElement &type = root.add(detail.element);
    ex.BuildSBWJHead(detail.wjlx, type.add("BTXX"));
    tabula::Cursor q;
    if (!tabula::OpenCursor(std::string("SELECT * FROM ") + detail.table +
                                " WHERE kjywrbm = ? AND wysbh = ? ORDER BY id",
                            q, {dep::enterpriseId(), wysbh})) {
        msg = dep::errText(detail.queryFailed);
        return false;
    }
    // With no rows the call succeeds but saves and sends no file, and msg is left as it was.
    if (q.eof())
        return true;
    // The counter is local, so each detail file's progress count starts from zero.
    int counter = 0;
    if (!addRows(ex, q, detail.table, attrList(detail.attrs), detail.progress, counter,
                 type.add("RECORD"), detail.queryFailed, msg))
        return false;
    return saveAndSend(ex, root, detail.nameCode, msg);
}

// The ten detail-table files; attributes in the order the bureau reads them.
const DetailFile kZcgzxj{
    "SB_ZCGZXJSRMXB",
    "zcgzxjmxb",
    "4",
    4,
    "正在组织正常工资薪金明细表申报数据，请稍等 ",
    msgid::kWageDetailsUnread,
    "GH XM ZZLX ZZHM SDXM QSRQ:d ZZRQ:d YFGZ:a YLBX:a YLOBX:a SYBX:a ZFGJJ:a QTMSSR[qtmssd]:a "
    "MSXMHJ:a BZSSD:a FYKCBZ:a SJJZE:a ZYKCJZE:a YNSSDE:a SL:r SSKCS:a YNSE:a JMSE:a YSBSRE:a "
    "CBYNSE:a CBBZ SJYNSE:a"};

const DetailFile kWjrygx{
    "SB_WJRYZCGXSRMXB",
    "WJRYXJMXB",
    "4",
    5,
    "正在组织外籍纳税人正常工资薪金明细表申报数据，请稍等 ",
    msgid::kForeignWageDetailsUnread,
    "GH XM ZZLX ZZHM GJ SYGS SDXM QSRQ:d ZZRQ:d GZXJZE:a DYTS JNTS RMB1:a BZ1 JE1:a PJ1:q BZ2 "
    "JE2:a PJ2:q JWTS RMB2:a BZ3 JE3:a PJ3:q BZ4 JE4:a PJ4:q MSXMHJ:a ZFBT:a HSBT:a XYF:a BQF:a "
    "CCBT:a TQF:a YYPXF:a ZNJYF:a QTFY:a FYKCBZ:a SJJZE:a ZYKCJZE:a YNSSDE:a SL:r SSKCS:a YNSE:a "
    "JMSE:a YSBSRE:a CBYNSE:a CBBZ SJYNSE:a"};

const DetailFile
    kWzsgrsyjj{"SB_WZSGESYJJSRMXB",
               "WZSGRSYJJB",
               "6",
               6,
               "正在组织无住所个人数月奖金收入明细表申报数据，请稍等 ",
               msgid::kNonResidentBonusUnread,
               "GH XM ZZLX ZZHM SDXM QSRQ:d ZZRQ:d JNGZTS[jnts] JJE:a YNSSDE:a SL:r SSKCS:a YSBSRE:a "
               "CBYNSE:a CBBZ SJYNSE:a"};

// No progress text for this and the later tables, so whatever text was last set stays shown while
// it builds.
const DetailFile kQnycxjj{
    "SB_QNYCXJJSRMXB",
    "qnycxsr",
    "7",
    7,
    nullptr,
    msgid::kAnnualBonusUnread,
    "GH XM ZZLX ZZHM SDXM QSRQ:d ZZRQ:d YFGZ:a YLBX:a YLOBX:a SYBX:a ZFGJJ:a QTMSSR[qtmssd]:a "
    "MSXMHJ:a BZSSD:a FYKCBZ:a JJE:a YNSSDE:a SL:r SSKCS:a YNSE:a JMSE:a YSBSRE:a CBYNSE:a CBBZ "
    "SJYNSE:a"};

const DetailFile kBfgz{
    "SB_BFGZMXB",
    "bfgzb",
    "7",
    8,
    nullptr,
    msgid::kBackPayUnread,
    "GH XM ZZLX ZZHM SDXM QSRQ:d ZZRQ:d YFGZ:a YLBX:a YLOBX:a SYBX:a ZFGJJ:a QTMSSD:a MSXMHJ:a "
    "BZSSD:a FYKCBZ:a SSYFDBFE[bfe]:a BFHJ[gzhj]:a ZYKCJZE:a YNSSDE:a SL:r SSKCS:a YNSE:a JMSE:a "
    "YJSE:a YSBSRE:a CBYNSE:a CBBZ SJYNSE:a"};

const DetailFile kNtycxbc{
    "SB_NTYCXBCSRMXB",
    "ntbcb",
    "9",
    9,
    nullptr,
    msgid::kEarlyRetirementUnread,
    "GH XM ZZLX ZZHM SDXM QSRQ:d ZZRQ:d YFGZ:a YLBX:a YLOBX:a SYBX:a ZFGJJ:a QTMSSR[qtmssd]:a "
    "MSXMHJ:a BZSSD:a FYKCBZ:a DYGXYNSSDE[yynssde]:a NTYCXBCE[bce]:a FTYFS YJBCE:a YNSSDE:a SL:r "
    "SSKCS:a YNSE:a YJSE:a YSBSRE:a CBYNSE:a CBBZ SJYNSE:a"};

const DetailFile kJcldhtycxbc{
    "SB_JCHTYCXBCSRMXB",
    "jchtbcb",
    "10",
    10,
    nullptr,
    msgid::kContractEndUnread,
    "GH XM ZZLX ZZHM SDXM QSRQ:d ZZRQ:d BCE:a MZE:a SJGZNX[gznx] YLBX:a YLOBX:a SYBX:a ZFGJJ:a "
    "QTMSSR[qtmssd]:a MSXMHJ:a BZSSD:a FYKCBZ:a YNSSDE:a SL:r SSKCS:a YSBSRE:a CBYNSE:a CBBZ "
    "SJYNSE:a"};

const DetailFile kTshyxj{
    "SB_TSHYQNGZXJSRMXB",
    "tshygzxjb",
    "11",
    11,
    nullptr,
    msgid::kSpecialIndustryUnread,
    "GH XM ZZLX ZZHM SDXM QSRQ:d ZZRQ:d NYFGZZE[yfgzze]:a YLBX:a YLOBX:a SYBX:a ZFGJJ:a QTMSSD:a "
    "MSXMHJ:a BZSSD:a FYKCBZ:a ZYKCJZE:a YYNSSDE:a SL:r SSKCS:a NYNSE:a JMSE:a YJSE:a YSBSRE:a "
    "CBYNSE:a CBBZ SJYNSE:a"};

// The only detail table without GH. Its SL uses the three-decimal rate, and FYKCBZ has no mark, so
// it is written as text.
const DetailFile
    kFgzxjsd{"SB_FGZXJSRMXB",
             "fgzxjb",
             "13",
             12,
             nullptr,
             msgid::kNonWageIncomeUnread,
             "XM ZZLX ZZHM GZDW SDXM QSRQ:d ZZRQ:d SRE:a YXKCDSF[yxkcsf]:a FYKCBZ SJJZE:a ZYKCJZE:a "
             "YNSSDE:a SL:r3 SSKCS:a YNSE:a JMSE:a YSBSRE:a CBYNSE:a CBBZ SJYNSE:a XDSL"};

const DetailFile
    kGpqqxqsr{"SB_GPQQXQSRMXB",
              "gpqqxqsrmxb",
              "12",
              15,
              nullptr,
              msgid::kStockOptionUnread,
              "GH XM ZZLX ZZHM SDXM QSRQ:d ZZRQ:d XQSR:a GDYFS YNSSDE:a SL:r SSKCS:a YNSE:a JMSE:a "
              "YSBSRE:a CBYNSE:a CBBZ SJYNSE:a"};

} // namespace

// ---------------------------------------------------------------------------------------------
// Detail-table files. Four of them name their file with another code than their head's WJLX
// (5, 8, 12 and 15 against 4, 7, 13 and 12); nothing reads the code back.

bool TComBuisin::BuildSBWJ_Zcgzxj(const std::string &wysbh, std::string &msg)
{
    // Each wrapper only selects its table's descriptor. Everything else, including the shared
    // head-attribute list, comes from this exchange.
    return buildDetailFile(*this, kZcgzxj, wysbh, msg);
}

bool TComBuisin::BuildSBWJ_Wjrygx(const std::string &wysbh, std::string &msg)
{
    return buildDetailFile(*this, kWjrygx, wysbh, msg);
}

bool TComBuisin::BuildSBWJ_Wzsgrsyjj(const std::string &wysbh, std::string &msg)
{
    return buildDetailFile(*this, kWzsgrsyjj, wysbh, msg);
}

bool TComBuisin::BuildSBWJ_Qnycxjj(const std::string &wysbh, std::string &msg)
{
    return buildDetailFile(*this, kQnycxjj, wysbh, msg);
}

bool TComBuisin::BuildSBWJ_Bfgz(const std::string &wysbh, std::string &msg)
{
    return buildDetailFile(*this, kBfgz, wysbh, msg);
}

bool TComBuisin::BuildSBWJ_Ntycxbc(const std::string &wysbh, std::string &msg)
{
    return buildDetailFile(*this, kNtycxbc, wysbh, msg);
}

bool TComBuisin::BuildSBWJ_Jcldhtycxbc(const std::string &wysbh, std::string &msg)
{
    return buildDetailFile(*this, kJcldhtycxbc, wysbh, msg);
}

bool TComBuisin::BuildSBWJ_Tshyxj(const std::string &wysbh, std::string &msg)
{
    return buildDetailFile(*this, kTshyxj, wysbh, msg);
}

bool TComBuisin::BuildSBWJ_Fgzxjsd(const std::string &wysbh, std::string &msg)
{
    return buildDetailFile(*this, kFgzxjsd, wysbh, msg);
}

bool TComBuisin::BuildSBWJ_Gpqqxqsr(const std::string &wysbh, std::string &msg)
{
    return buildDetailFile(*this, kGpqqxqsr, wysbh, msg);
}

// ---------------------------------------------------------------------------------------------
// Older agent file, file type 1: the current one's row without SFSS.

bool TComBuisin::BuildSBWJ_Kjywrxxb(std::string &msg)
{
    // msg is cleared first, so a run that finds no agent row returns true with an empty message.
    msg.clear();
    XmlElement root("DZSBB");
    XmlElement &type = root.add("SB_KJYWRJBXX");
    BuildSBWJHead("1", type.add("BTXX"));
    // This uses the member query m_query, not a local cursor, so its result stays in that member
    // after the call.
    tabula::Query &q = *m_query;
    if (!tabula::ExecADOQuery("SELECT * FROM kjywrxxb WHERE kjywrbm = ?", q, true,
                              {dep::enterpriseId()})) {
        msg = dep::errText(msgid::kAgentRecordUnread);
        return false;
    }
    // No agent row means success with no file saved or sent.
    if (q.eof())
        return true;
    // Static, so the list is parsed only on the first call.
    static const std::vector<Attr> attrs = attrList(
        "KJYWRDZ[dz] YZBM LXDH[dh] DZXX CWFZR FRXM[frdb] ZGSWJG SWDJZH[nsrsbh] HY "
        "JJLX[djzclx] GSGBZE:a ZGSWJGMC");
    // Assigning the list both discards earlier contents and puts the enterprise id and name ahead
    // of the table's attributes.
    m_headAttrs = {"KJYWRBM=" + dep::enterpriseId(), "KJYWRMC=" + dep::enterpriseName()};
    for (const auto &a : attrs) {
        std::string value;
        // Fields are looked up by column name, and only the first row of the result is written.
        if (!render(q.field(a.column), "kjywrxxb", a, value, msg))
            return false;
        m_headAttrs.push_back(a.name + "=" + value);
    }
    BuildXMLAttrNode(type.add("ROW"));
    // File code 1 matches the head's file type "1".
    return saveAndSend(*this, root, 1, msg);
}

// ---------------------------------------------------------------------------------------------
// Older taxpayer file, file type 2: shareholders and investors (GDTZZ), foreign persons (WJRY)
// and Chinese taxpayers (PTNSR) from three tables; every section is written, empty or not.

bool TComBuisin::BuildSBWJ_Nsrxxb(const std::string &wysbh, std::string &msg)
{
    // One table per section. Only the GDTZZ query names its columns; the others select every
    // column.
    struct Section
    {
        const char *element, *sql, *table, *progress;
        int queryFailed;
        const char *attrs;
    };
    static const Section kSections[] = {
        {"GDTZZ",
         "SELECT xm, zzlx, zzhm, gj, xb, zz, dh, yzbm, dzyj, gsgbze, grgbze, hjszd, nsrzt "
         "FROM gdtzzxxb WHERE kjywrbm = ? AND wysbh = ?",
         "gdtzzxxb", "正在组织股东投资者信息表申报数据，请稍等 ", msgid::kShareholdersUnread,
         "XM ZZLX ZZHM GJ XB ZZ DH YZBM DZYJ GSGBZE:a GRGBZE:a HJSZD NSRZT"},
        {"WJRY", "SELECT * FROM wjryjcxxb WHERE kjywrbm = ? AND wysbh = ? ORDER BY id", "wjryjcxxb",
         "正在组织外籍纳税人信息表申报数据，请稍等 ", msgid::kForeignPersonsUnread,
         "ZWXM[xmzw] YWXM[xmyw] ZZLX ZZHM HZHM XB CSNY:d GJ XDGJM CSDZW CSDYW JWDZZW JWDZYW JLZLX "
         "JLZHM LDJYZHM LXDZ YZBM LXDH ZY JNZW JWZW RJSJ RZQX YJZHSJ YJLJSJ JNRZDW JNRZDWDZ "
         "JNRZDWSWDJH JNRZDWYZBM JNRZDWDH QTRZDW1 QTRZDWDZ1 QTRZDWSWDJH1 QTRZDWDH1 QTRZDW2 "
         "QTRZDWDZ2 QTRZDWSWDJH2 QTRZDWDH2 JNSPDWMC JNSPDWSWDJH JNSPDWDZ JNSPDWYZBM JNSPDWDH "
         "JWPQDWZWMC[Jwpqdwmczw] JWPQDWYWMC[Jwpqdwmcyw] JWPQDWZWDZ[Jwpqdwdzzw] "
         "JWPQDWYWDZ[Jwpqdwdzyw] ZFDD SFGY NSRZT"},
        {"PTNSR", "SELECT * FROM nsrjcxxb WHERE kjywrbm = ? AND wysbh = ?", "nsrjcxxb",
         "正在组织中国籍纳税人信息表申报数据，请稍等 ", msgid::kTaxpayersUnread,
         "XM CSRQ:d XB XL ZY ZW ZZLX ZZHM DZYJ LXDH YZBM ZZ YLBX YLOBX SYBX ZFGJJ HJSZD SFGY SFYZS "
         "GZDW NSRZT"},
    };
    XmlElement root("DZSBB");
    XmlElement &type = root.add("NSRJCXX");
    BuildSBWJHead("2", type.add("BTXX"));
    // Shared across sections, so the progress count runs on from shareholders through foreign
    // persons to taxpayers.
    int counter = 0;
    for (const auto &s : kSections) {
        tabula::Cursor q;
        // All three queries take the same two parameters: the enterprise id and wysbh.
        if (!tabula::OpenCursor(s.sql, q, {dep::enterpriseId(), wysbh})) {
            msg = dep::errText(s.queryFailed);
            return false;
        }
        // The section element is added before addRows runs, which is why an empty table still
        // leaves its element.
        if (!addRows(*this, q, s.table, attrList(s.attrs), s.progress, counter, type.add(s.element),
                     s.queryFailed, msg))
            return false;
    }
    // Saved and sent even when all three tables are empty, unlike the detail files, which skip an
    // empty table.
    return saveAndSend(*this, root, 2, msg);
}

// ---------------------------------------------------------------------------------------------
// Older withholding report, file type 3: type, count, paid amount and client version in the
// head, one RECORD with a ROW per report line carrying its taxpayer's nationality, occupation
// and post.

bool TComBuisin::BuildSBWJ_Kjsdsbgb(const std::string &wysbh, std::string &msg)
{
    // reportHeadValues fills the paid amount, report type and count. The defaults 0 and 1 apply
    // only if it leaves them unchanged.
    Currency paid;
    long long sblx = 0;
    long long sbcs = 1;
    if (!decl::reportHeadValues(wysbh, paid, sblx, sbcs, msg))
        return false;
    XmlElement root("DZSBB");
    XmlElement &type = root.add("SB_KJGRSDSBGB");
    // Unlike the other files, the head here also carries the report id, paid amount, client
    // version, type and count.
    BuildSBWJHead("3", type.add("BTXX"), wysbh, paid.toString(), dep::appVersion(),
                  std::to_string(sblx), std::to_string(sbcs));
    const std::string agent = dep::enterpriseId();
    tabula::Cursor q;
    if (!tabula::OpenCursor("SELECT * FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ? ORDER BY id", q,
                            {agent, wysbh})) {
        msg = dep::errText(msgid::kReportLinesUnread);
        return false;
    }
    // RECORD is added before any row is read, so a report with no lines still saves a file with an
    // empty RECORD.
    XmlElement &record = type.add("RECORD");
    static const std::vector<Attr> attrs = attrList(
        "XM[nsrxm] ZZLX ZZHM SDXM QSRQ:d ZZRQ:d SRE:a YLBX:a YLOBX:a SYBX:a ZFGJJ:a QTMSSD:a "
        "MSXMHJ:a BZSSD:a FYKCBZ:a YXKCDSF[yxkcsy]:a ZYKCJZE[zykcdjze]:a YNSSDE:a SL:r3 SSKCS:a "
        "YNSE:a JMSE:a SJYNSE:a BZ BS");
    int counter = 0;
    try {
        std::vector<int> columns;
        for (const auto &a : attrs)
            columns.push_back(q.eof() ? -1 : q.requireField(a.column));
        // zzlx and zzhm are resolved separately from the attribute columns because the taxpayer
        // lookup needs their raw text.
        const int zzlx = q.eof() ? -1 : q.requireField("zzlx");
        const int zzhm = q.eof() ? -1 : q.requireField("zzhm");
        for (; !q.eof(); q.next()) {
            m_headAttrs.clear();
            // The taxpayer by identity type and number, as stored in both tables.
            tabula::Query payer;
            // One lookup per report line. Only the first matching row, by id, supplies the three
            // extra attributes.
            if (!tabula::ExecADOQuery("SELECT gj, zy, zw FROM nsrjcxxzb WHERE zzlx = ? AND zzhm = ? "
                                      "AND kjywrbm = ? ORDER BY id",
                                      payer, true,
                                      {decl::colText(q.field(zzlx)), decl::colText(q.field(zzhm)),
                                       agent})) {
                msg = "数据库查询操作出错！查询纳税人信息总表信息时出错！";
                return false;
            }
            // A line with no matching taxpayer aborts the whole report, and nothing is saved.
            if (payer.eof()) {
                msg = "纳税人信息总表中没有扣缴所得税报告表中对应的纳税人信息！";
                return false;
            }
            // The progress text is set only after the taxpayer has been found.
            dep::setProgressMsg(WaitMsg("正在组织扣缴所得税报告表申报数据，请稍等 ", counter));
            for (std::size_t i = 0; i < attrs.size(); ++i) {
                std::string value;
                if (!render(q.field(columns[i]), "kjsdsbgb", attrs[i], value, msg))
                    return false;
                m_headAttrs.push_back(attrs[i].name + "=" + value);
            }
            // GJ, ZY and ZW are appended after the report columns, written as text with no
            // conversion.
            for (const auto &[name, column] : {std::pair{"GJ", "gj"}, {"ZY", "zy"}, {"ZW", "zw"}})
                m_headAttrs.push_back(std::string(name) + "=" + decl::colText(payer.field(column)));
            BuildXMLAttrNode(record.add("ROW"));
        }
    } catch (const conduit::DbError &) {
        msg = dep::errText(msgid::kReportLinesUnread);
        return false;
    }
    return saveAndSend(*this, root, 3, msg);
}

} // namespace qelv::tolvar
