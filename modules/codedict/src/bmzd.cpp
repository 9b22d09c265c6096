/*
 * Defines the shared dictionary globals and the loaders behind them. Table dictionaries fetch
 * their code table's document for the current agent, parse it, and fill parallel name and code
 * vectors with a placeholder first. Built-in dictionaries take fixed parallel lists. Every lookup
 * uses IndexOf to find a position in one list and reads the same position in the other. The
 * parameter classes read child elements of the document element. TBMZDCtrl makes four globals on
 * demand, and FreeCodeDictionaries resets all eleven.
 */
#include "qelv/codedict/bmzd.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/businfunc.h"
#include "qelv/tolvar/xmldoc.h"

#include <QDomDocument>

#include <stdexcept>

namespace qelv::codedict {

namespace ps = qelv::paramstore;

// Each global starts empty and owns the instance a module stores in it until reset.
Global<TBMZDZHCS> BMZDZHCS;
Global<TBMZDZZLX> BMZDZZLX;
Global<TBMZDSDXM> BMZDSDXM;
Global<TBMZDGJDQ> BMZDGJDQ;
Global<TBMZDBIZH> BMZDBIZH;
Global<TBMZDSYGS> BMZDSYGS;
Global<TBMZDSWJG> BMZDSWJG;
Global<TBMZDHGYE> BMZDHGYE;
Global<TBMZDDJLX> BMZDDJLX;
Global<TBMZDBGBS> BMZDBGBS;
Global<TBMZDYWCS> BMZDYWCS;

namespace {

// Empty and "无" both mean no value; the name-to-code conversions answer the placeholder code "-1"
// for them.
bool isNone(std::string_view value)
{
    return value.empty() || value == "无";
}

// The table's document for the current agent; empty when there is none.
std::string tableXml(const char *tableId)
{
    // The agent id is read at each call, so a dictionary made after the agent changes reads that
    // agent's table.
    return tabula::GetConfigXML(tableId, ps::gsCurrentEnterpriseId.get());
}

QDomElement documentElement(const std::string &xml, QDomDocument &doc)
{
    // A load failure and a missing root element both throw, and the exception leaves the
    // constructor that called this. Empty documents are filtered out before they reach here.
    if (!tolvar::loadGbkXml(xml, doc) || doc.documentElement().isNull())
        throw std::runtime_error("代码表配置文件格式有误！");
    return doc.documentElement();
}

double childNumber(const QDomElement &root, const char *name)
{
    double value = 0;
    // Anything tryParseDouble rejects gives 0 rather than a partial value.
    if (!num::tryParseDouble(text::trim(tolvar::childText(root, name)), value))
        return 0;
    return value;
}

void removeAll(std::string &s, std::string_view what)
{
    // Every search restarts from the front, so all occurrences go: "a，b，c" with "，" becomes "abc".
    for (std::size_t at; (at = s.find(what)) != std::string::npos;)
        s.erase(at, what.size());
}

} // namespace

// ---- TBMZD --------------------------------------------------------------------------------

TBMZD::TBMZD() = default;
TBMZD::~TBMZD() = default;

int TBMZD::IndexOf(const std::vector<std::string> &list, std::string_view value)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (text::sameTextAscii(list[i], value))
            return static_cast<int>(i);
    }
    return -1;
}

std::string TBMZD::GetBM(std::string_view mc) const
{
    const int i = IndexOf(m_mc, mc);
    // Bounds-checked against the other list, so a length mismatch gives empty instead of reading
    // past the end.
    return i >= 0 && i < static_cast<int>(m_bm.size()) ? m_bm[i] : std::string();
}

std::string TBMZD::GetMC(std::string_view bm) const
{
    const int i = IndexOf(m_bm, bm);
    return i >= 0 && i < static_cast<int>(m_mc.size()) ? m_mc[i] : std::string();
}

void TBMZD::SetListFromBM(std::vector<std::string> &list) const
{
    list = m_bm;
}

void TBMZD::SetListFromMC(std::vector<std::string> &list) const
{
    list = m_mc;
}

void TBMZD::LoadBuiltIn(std::vector<std::string> mc, std::vector<std::string> bm)
{
    m_mc = std::move(mc);
    m_bm = std::move(bm);
    // The count comes from the code list, so callers must pass lists of equal length.
    m_count = static_cast<int>(m_bm.size());
}

void TBMZD::LoadTable(const char *tableId, const char *mcAttr, const char *bmAttr)
{
    const std::string xml = tableXml(tableId);
    // Returns before the placeholder is added, so a missing document leaves Count at 0 and not 1.
    if (xml.empty())
        return;
    // Because of the placeholder at index 0, GetBM of the placeholder name gives "-1" and
    // GetMC("-1") gives the placeholder name.
    m_mc.assign(1, kPlaceholderMC);
    m_bm.assign(1, kPlaceholderBM);
    QDomDocument doc;
    const QDomElement record = documentElement(xml, doc).firstChildElement("Record");
    if (!record.isNull()) {
        // Only the first row is matched by name; nextSiblingElement() takes every later sibling
        // element as a row, whatever its tag.
        for (QDomElement row = record.firstChildElement("Row"); !row.isNull();
             row = row.nextSiblingElement()) {
            m_mc.push_back(text::trim(tolvar::attrText(row, mcAttr)));
            m_bm.push_back(text::trim(tolvar::attrText(row, bmAttr)));
        }
    }
    // Includes the placeholder: three rows give a count of 4.
    m_count = static_cast<int>(m_bm.size());
}

// ---- Dictionaries -------------------------------------------------------------------------

TBMZDZZLX::TBMZDZZLX()
{
    // With these lists, GetBM sets DefaultBM to "10" and ForeignBM to "99".
    LoadBuiltIn({kPlaceholderMC, "身份证", "军官证", "士兵证", "外籍人编码"},
                {kPlaceholderBM, "10", "30", "40", "99"});
    DefaultMC = "身份证";
    DefaultBM = GetBM(DefaultMC);
    ForeignMC = "外籍人编码";
    ForeignBM = GetBM(ForeignMC);
}

std::string TBMZDZZLX::GetBMToJC(std::string_view bm) const
{
    // The placeholder code maps to empty here, not to the placeholder name.
    return bm.empty() || bm == kPlaceholderBM ? std::string() : GetMC(bm);
}

std::string TBMZDZZLX::GetJCToBM(std::string_view mc) const
{
    return isNone(mc) ? std::string(kPlaceholderBM) : GetBM(mc);
}

std::string TBMZDZZLX::GetBM_SupportHZ(std::string_view value) const
{
    if (isNone(value))
        return kPlaceholderBM;
    // A name is tried before a code: "身份证" gives "10", "30" gives "30" itself, and an unknown
    // value gives empty.
    if (const std::string bm = GetBM(value); !bm.empty())
        return bm;
    return IndexOf(m_bm, value) >= 0 ? std::string(value) : std::string();
}

TBMZDSDXM::TBMZDSDXM()
{
    LoadTable("1001", "Sdxmmc", "Sdxmbm");
    // Only the name of code "07" is changed; it loses both full-width and ASCII commas.
    const int i = IndexOf(m_bm, "07");
    if (i >= 0 && i < static_cast<int>(m_mc.size())) {
        removeAll(m_mc[i], "，");
        removeAll(m_mc[i], ",");
    }
}

std::string TBMZDSDXM::GetBM_SupportMC(std::string_view value) const
{
    if (const std::string bm = GetBM(value); !bm.empty())
        return bm;
    return IndexOf(m_bm, value) >= 0 ? std::string(value) : std::string();
}

TBMZDGJDQ::TBMZDGJDQ()
{
    LoadTable("1007", "Gjjc", "Gjdm");
    DefaultMC = "中国";
    // Empty when the table is missing or lacks this name.
    DefaultBM = GetBM(DefaultMC);
}

TBMZDBIZH::TBMZDBIZH()
{
    LoadTable("1015", "Bzmc", "Bzdm");
    DefaultMC = "人民币元";
    DefaultBM = GetBM(DefaultMC);
}

std::string TBMZDBIZH::GetBMToJC(std::string_view bm) const
{
    // Unlike TBMZDZZLX, an empty or placeholder code gives "无" here.
    return bm.empty() || bm == kPlaceholderBM ? std::string("无") : GetMC(bm);
}

std::string TBMZDBIZH::GetJCToBM(std::string_view mc) const
{
    return isNone(mc) ? std::string(kPlaceholderBM) : GetBM(mc);
}

std::string TBMZDBIZH::GetJCToBM_SupportJC(std::string_view value) const
{
    if (isNone(value))
        return kPlaceholderBM;
    if (const std::string bm = GetBM(value); !bm.empty())
        return bm;
    return IndexOf(m_bm, value) >= 0 ? std::string(value) : std::string();
}

void TBMZDBIZH::SetListFromBM(std::vector<std::string> &list) const
{
    TBMZD::SetListFromBM(list);
    // With no default code, nothing is removed, even when the list holds an empty code.
    if (const int i = IndexOf(list, DefaultBM); !DefaultBM.empty() && i >= 0)
        list.erase(list.begin() + i);
}

void TBMZDBIZH::SetListFromMC(std::vector<std::string> &list) const
{
    TBMZD::SetListFromMC(list);
    if (const int i = IndexOf(list, DefaultMC); i >= 0)
        list.erase(list.begin() + i);
}

TBMZDSYGS::TBMZDSYGS()
{
    // m_jc runs parallel to these lists: code "0" sits at index 1, so it maps to "公式一", and "-1"
    // pairs with "无".
    LoadBuiltIn({kPlaceholderMC, "公式(1) 不超过90天或183天", "公式(2) 90天或183天至1年",
                 "公式(3) 1年至5年", "公式(4) 居住满5年以上", "公式(5) 外籍高管不超过90天或183天"},
                {kPlaceholderBM, "0", "1", "2", "3", "4"});
    m_jc = {"无", "公式一", "公式二", "公式三", "公式四", "公式五"};
}

std::string TBMZDSYGS::GetBMToJC(std::string_view bm) const
{
    const int i = IndexOf(m_bm, bm);
    return i >= 0 && i < static_cast<int>(m_jc.size()) ? m_jc[i] : std::string();
}

std::string TBMZDSYGS::GetJCToBM(std::string_view jc) const
{
    const int i = IndexOf(m_jc, jc);
    return i >= 0 && i < static_cast<int>(m_bm.size()) ? m_bm[i] : std::string();
}

TBMZDSWJG::TBMZDSWJG()
{
    LoadTable("1008", "Swjgmc", "Swjgdm");
}

TBMZDHGYE::TBMZDHGYE()
{
    LoadTable("1012", "Hymc", "Hydm");
}

TBMZDDJLX::TBMZDDJLX()
{
    LoadTable("1011", "Djzclxmc", "Djzclxdm");
}

TBMZDBGBS::TBMZDBGBS()
{
    LoadBuiltIn({kPlaceholderMC, "正常", "补报", "自查", "使用协定税率", "自查且使用协定税率",
                 "补报且使用协定税率"},
                {kPlaceholderBM, "0", "1", "2", "3", "4", "5"});
}

TBMZDZSPM::TBMZDZSPM()
{
    LoadTable("1023", "Zspmmc", "Zspmdm");
}

// ---- Parameters ---------------------------------------------------------------------------

TBMZDZHCS::TBMZDZHCS()
{
    // No document leaves all seven values at 0; a malformed one throws from documentElement.
    const std::string xml = tableXml("1016");
    if (xml.empty())
        return;
    QDomDocument doc;
    const QDomElement root = documentElement(xml, doc);
    BZSSD = childNumber(root, "BZSSD");
    DDZGPJGZ = childNumber(root, "DDZGPJGZ");
    BXYFYKCBL = childNumber(root, "BXYFYKCBL");
    XSFZGED = childNumber(root, "XSFZGED");
    bool ok = false;
    YZSFYKCS_LIST = tolvar::GetFloatNode_New(root, "YZSFYKCS_LIST", 0, ok);
    WZSFYKCS_LIST = tolvar::GetFloatNode_New(root, "WZSFYKCS_LIST", 0, ok);
    YYCYFYFJJCS_LIST = tolvar::GetFloatNode_New(root, "YYCYFYFJJCS_LIST", 0, ok);
}

TBMZDYWCS::TBMZDYWCS()
{
    const std::string xml = tableXml("1017");
    if (xml.empty())
        return;
    // Set only once a document exists, so a missing document leaves this empty. An unreadable
    // document or a missing element leaves "1", and here a parse failure does not throw.
    XZCFSBJG = "1";
    QDomDocument doc;
    if (!tolvar::loadGbkXml(xml, doc))
        return;
    const QDomElement e = doc.documentElement().firstChildElement("XZCFSBJG");
    if (!e.isNull())
        XZCFSBJG = e.text().toStdString();
}

// ---- Control object and release -----------------------------------------------------------

TBMZDCtrl::TBMZDCtrl()
{
    // ensure keeps an instance that is already stored. These pointers do not own it and are valid
    // only until the global is reset.
    SWJG = BMZDSWJG.ensure();
    HGYE = BMZDHGYE.ensure();
    DJLX = BMZDDJLX.ensure();
    BGBS = BMZDBGBS.ensure();
}

bool FreeCodeDictionaries()
{
    // Each reset destroys the held instance in this order; the function always returns true.
    BMZDZHCS.reset();
    BMZDZZLX.reset();
    BMZDSDXM.reset();
    BMZDGJDQ.reset();
    BMZDBIZH.reset();
    BMZDSYGS.reset();
    BMZDSWJG.reset();
    BMZDHGYE.reset();
    BMZDDJLX.reset();
    BMZDBGBS.reset();
    BMZDYWCS.reset();
    return true;
}

} // namespace qelv::codedict
