// The company step of the start-up: whose data the sub-application works on, the agent's row and
// the company manager's copy kept in step, the start-up exchange on the first entry, and the
// agent's shareholder group row.

#include "qelv/codedict/hxxx.h"
#include "qelv/conduit/database.h"
#include "qelv/core/datavo.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/numfmt.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/pitcore/pitcore.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/businfunc.h"
#include "qelv/tolvar/businhelpers.h"
#include "qelv/tolvar/declstate.h"
#include "qelv/wisterly/businCOM.h"
#include "qelv/wisterly/difference.h"
#include "qelv/wisterly/initblgj.h"
#include "qelv/wisterly/module.h"
#include "qelv/wisterly/startupservices.h"
#include "qelv/wisterly/sysinit.h"

namespace qelv::wisterly {

namespace ps = qelv::paramstore;
namespace sy = qelv::switchyard;
using codedict::TEnInfo;

namespace {

// Indices passed to SetSBBUpdateStatus to flag the agent table and the payer table as changed.
constexpr int kAgentTable = 1;
constexpr int kPayerTable = 2;

// Empty text when the bag is null, so callers need no null checks.
std::string bagText(const TDataVO *bag, const char *key)
{
    return bag ? bag->getStringParameter(key, "") : std::string();
}

TDataVO *agentBag(TDataVO *company)
{
    // The agent's sub-bag under QYDSXX; null when there is no company.
    return company ? company->getObject<TDataVO>("QYDSXX") : nullptr;
}

void writeExchangeConfig(const char *key, const std::string &value)
{
    // Written to the SysConfig section of the system config file.
    sy::WriteIniValueString(ps::gsSysConfigFile.get(), "SysConfig", key, value);
}

std::string groupCode()
{
    // The ZZHM of the agent's shareholder group row, shared by find, insert, update and delete so
    // that all four address the same row.
    return "XX" + ps::gsCurrentEnterpriseId.get();
}

// The record from the company manager's bag, each field from the key of its name.
void fillFromBag(const TDataVO &bag, TEnInfo &info)
{
    info.kjywrbm = bagText(&bag, "KJYWRBM");
    info.kjywrmc = bagText(&bag, "KJYWRMC");
    info.nsrsbh = bagText(&bag, "NSRSBH");
    info.zgswjg = bagText(&bag, "ZGSWJG");
    info.zgswjgmc = bagText(&bag, "ZGSWJGMC");
    info.yzbm = bagText(&bag, "YZBM");
    info.dz = bagText(&bag, "DZ");
    info.dh = bagText(&bag, "DH");
    info.dzxx = bagText(&bag, "DZXX");
    info.cwfzr = bagText(&bag, "CWFZR");
    info.frdb = bagText(&bag, "FRDB");
    info.djzclx = bagText(&bag, "DJZCLX");
    info.hy = bagText(&bag, "HY");
    info.sfss = bagText(&bag, "SFSS");
    double amount = 0;
    // A missing or unparseable GSGBZE gives 0.
    if (!num::tryParseDouble(bagText(&bag, "GSGBZE"), amount))
        amount = 0;
    info.gsgbze = Currency::fromDouble(amount);
}

} // namespace

int GetMonthCbbz(const std::string &kjywrbm, const std::string &month)
{
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT count(*) as count1 FROM sbzb WHERE kjywrbm = ? AND sbyf = ? "
                              "AND sblx = 2",
                              q, true, {kjywrbm, month}))
        return 0;
    // 2 when the agent has any sblx = 2 declaration for the month, else 0; a failed query also
    // gives 0.
    return !q.eof() && q.field("count1").toInt() > 0 ? 2 : 0;
}

bool UpdateAgentRow(const TEnInfo &info)
{
    tabula::Query q;
    // The agent code is both written and used as the key, so the row is found by info.kjywrbm.
    // sbyf takes the current accounting month, gsgbze is rounded to two places and gxbz is set to
    // 1.
    return tabula::ExecADOQuery(
        "UPDATE kjywrxxb SET kjywrmc=?, kjywrbm=?, nsrsbh=?, zgswjg=?, yzbm=?, dz=?, dh=?, dzxx=?, "
        "cwfzr=?, frdb=?, djzclx=?, hy=?, sbyf=?, gsgbze=?, gxbz=?, sfss=?  where kjywrbm=?",
        q, false,
        {info.kjywrmc, info.kjywrbm, info.nsrsbh, info.zgswjg, info.yzbm, info.dz, info.dh,
         info.dzxx, info.cwfzr, info.frdb, info.djzclx, info.hy, ps::gsAccountantYM.get(),
         info.gsgbze.rounded(2), 1, info.sfss, info.kjywrbm});
}

std::string QuoteSql(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    // Each single quote is doubled, e.g. it's becomes it''s. The text is not wrapped in quotes.
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

bool FindGroupRow(std::string &address, std::string &postalCode)
{
    tabula::Query q;
    // False on a failed query or when the agent has no group row; the address and postal code come
    // back trimmed.
    if (!tabula::ExecADOQuery("select * from  NSRJCXXZB where ZZLX= 50 and ZZHM=? and KJYWRBM=?", q,
                              true, {groupCode(), ps::gsCurrentEnterpriseId.get()}) ||
        q.eof())
        return false;
    address = text::trim(q.field("ZZ").toString());
    postalCode = text::trim(q.field("YZBM").toString());
    return true;
}

std::string InsertGroupRowSql(int dialect)
{
    // Dialect 3 spells the delete-flag column Scbz and takes ID from the SEQ_NSRJCXXZB sequence.
    // The 20 placeholders match, in column order, the 20 values InsertGroupRow binds.
    const bool oracle = dialect == 3;
    std::string sql = "insert into NSRJCXXZB(KJYWRBM,  ZZLX,  ZZHM,  XM,  GJ, ZZ, YZBM, SFGD,  "
                      "SFGY,  SFYZS,  GZDW,drbz,";
    sql += oracle ? "Scbz" : "SCBZ";
    sql += ",GXBZ,NSRZT,Sdyf, Bdyf, Dqyf, Cbbz, GXSJ";
    sql += oracle ? ", ID) values(" : ") values(";
    sql += "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?";
    sql += oracle ? ",SEQ_NSRJCXXZB.NEXTVAL)" : ")";
    return sql;
}

// GXSJ is bound as a date-time: the column is one, and a text with the milliseconds run into
// the seconds is not a date-time a server database takes.
bool InsertGroupRow(const std::string &address, const std::string &postalCode)
{
    const std::string agent = ps::gsCurrentEnterpriseId.get();
    tabula::Query q;
    // Bound in column order: ZZLX is 50, Bdyf is 999999, and Sdyf is the current declaration
    // month. SFYZS, drbz and GXBZ are 1, and the other flags are 0.
    return tabula::ExecADOQuery(InsertGroupRowSql(ps::gdtLocalDBType), q, false,
                                {agent,
                                 50,
                                 groupCode(),
                                 std::string("上市公司股东组"),
                                 std::string("156"),
                                 address,
                                 postalCode,
                                 0,
                                 0,
                                 1,
                                 std::string(),
                                 1,
                                 0,
                                 1,
                                 0,
                                 ps::gsSDYF.get(),
                                 std::string("999999"),
                                 std::string(),
                                 0,
                                 DateTime::now()});
}

bool UpdateGroupRow(const std::string &address, const std::string &postalCode)
{
    tabula::Query q;
    // GXBZ is set to 1 along with the new address and postal code.
    return tabula::ExecADOQuery("update NSRJCXXZB set GXBZ=1,ZZ=?,YZBM=? where ZZLX=50 and ZZHM=? "
                                "and KJYWRBM=? ",
                                q, false,
                                {address, postalCode, groupCode(), ps::gsCurrentEnterpriseId.get()});
}

bool DeleteGroupRows()
{
    // With no connection the result is false and neither table is touched.
    const auto con = tabula::currentConnection();
    if (!con)
        return false;
    try {
        // The commit is reached only when both deletes ran, so the group row and its FGZXJB rows
        // go together. An exception from either statement gives false.
        conduit::TransactionScope tx(*con);
        const conduit::Params keys = {groupCode(), ps::gsCurrentEnterpriseId.get()};
        con->execute("delete from  NSRJCXXZB where ZZLX=50 and ZZHM=? and KJYWRBM=?", keys);
        con->execute("delete from FGZXJB where ZZLX=50 and ZZHM=? and KJYWRBM=?", keys);
        tx.commit();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void SyncShareholderGroupRow(const TEnInfo &info)
{
    std::string address, postalCode;
    const bool found = FindGroupRow(address, postalCode);
    bool changed = false;
    // sfss "0" keeps a group row matching the agent's address and postal code, inserting or
    // updating as needed. Any other value, empty included, deletes a found row. For example, a
    // found row with an old address and sfss "0" is updated, and a found row with sfss "1" is
    // deleted.
    if (info.sfss == "0") {
        if (!found)
            changed = InsertGroupRow(info.dz, info.yzbm);
        else if (address != info.dz || postalCode != info.yzbm)
            changed = UpdateGroupRow(info.dz, info.yzbm);
    } else if (found) {
        changed = DeleteGroupRows();
    }
    // The payer table is flagged only when a write succeeded.
    if (changed)
        tolvar::SetSBBUpdateStatus(kPayerTable, true);
}

bool LoadCompanyData(std::string &reason)
{
    const StartUpServices &s = startUpServices();
    // fail shows the text as an error and keeps it as the reason; some steps below set reason
    // without showing it.
    const auto fail = [&s, &reason](const std::string &text) {
        s.error(text);
        reason = text;
        return false;
    };

    // 1. The company, and the agent of its company-manager bag.
    TDataVO *company = sy::GetCompanyInfoVO();
    TDataVO *bag = agentBag(company);
    // Taken before step 4 may drop the bag, since a company that came without one needs its bag
    // built in step 5 as well.
    const bool hadBag = bag != nullptr;
    ps::gsQYID = bagText(company, "QYID");
    ps::gsXZQH = bagText(company, "XZQHDM");
    ps::gsCurrentEnterpriseSwdjzh = bagText(company, "QYSBH");
    if (bag) {
        ps::gsCurrentEnterpriseId = bagText(bag, "KJYWRBM");
        ps::gsCurrentEnterpriseName = bagText(bag, "KJYWRMC");
    }

    // 2. Operator and accounting month.
    const TDataVO *user = sy::GetUserInfoVO();
    ps::gsOperatorID = bagText(user, "CZY_DM");
    ps::gsOperatorName = bagText(user, "CZY_MC");
    std::string accounting;
    sy::GetCurrentAccountantYM(accounting);
    ps::gsAccountantYM = accounting;
    writeExchangeConfig("gsAccountantYM", accounting);

    // 3. Is the agent registered here? Its row's code serves when the company has no bag.
    tabula::Query found;
    // Looked up by the company's tax number, QYSBH.
    if (!tabula::ExecADOQuery("SELECT kjywrbm, kjywrmc FROM kjywrxxb WHERE nsrsbh = ?", found, true,
                              {ps::gsCurrentEnterpriseSwdjzh.get()})) {
        reason = "查询扣缴义务人信息出错：" + tabula::lastError();
        return false;
    }
    const bool newAgent = found.eof();
    if (!newAgent && !bag) {
        ps::gsCurrentEnterpriseId = found.field("kjywrbm").toString();
        ps::gsCurrentEnterpriseName = found.field("kjywrmc").toString();
    }

    // 4. A new agent is registered first.
    bool rebuild = !hadBag;
    if (newAgent) {
        // A bag belonging to an agent not registered here is dropped and rebuilt after
        // registration.
        if (bag) {
            ps::gsCurrentEnterpriseId = "";
            ps::gsCurrentEnterpriseName = "";
            company->delParameter("QYDSXX");
            bag = nullptr;
            rebuild = true;
        }
        // The window starts from the company's code and name as the company manager has them.
        ps::gsCurrentEnterpriseId = bagText(company, "KJYWRBM").empty()
                                        ? bagText(company, "QYID")
                                        : bagText(company, "KJYWRBM");
        ps::gsCurrentEnterpriseName = bagText(company, "QYMC");
        std::string msg;
        bool registered = false;
        try {
            // A throw counts as not registered and its text becomes the reason; with no message
            // the default refusal text is used.
            registered = s.openWindow(msg);
        } catch (const std::exception &e) {
            msg = e.what();
        }
        if (!registered) {
            reason = msg.empty() ? "没有登记当前企业的扣缴义务人信息，不能进入本系统。" : msg;
            return false;
        }
        // Any region file that fails gives a nonzero result, which stops the start; the whole
        // region code is matched here.
        if (ApplyRegionalDifferences(bagText(company, "XZQHDM"), true) != 0) {
            reason = "应用区域差异化配置出错，详见系统日志！";
            return false;
        }
        if (!LoadPkiSettings(reason))
            return false;
    }

    // 5. The company manager's bag, built from the agent's row when missing.
    if (rebuild) {
        std::string msg;
        // Builds the bag from the agent's row. Its agent code, tax number and name then replace
        // the globals, and the status bar is redrawn.
        if (!codedict::DealwithDsxxKjywrbm(msg)) {
            s.info(msg);
            reason = msg;
            return false;
        }
        bag = agentBag(company);
        ps::gsCurrentEnterpriseId = bagText(bag, "KJYWRBM");
        ps::gsCurrentEnterpriseSwdjzh = bagText(bag, "NSRSBH");
        ps::gsCurrentEnterpriseName = bagText(bag, "KJYWRMC");
        std::string prefix;
        sy::GetSysConfigParam("StatusBar", "CompanyStatusPromt", "", prefix);
        sy::SetFrameStatusBar(1, prefix + "[" + bagText(company, "QYSBH") + "]" +
                                     bagText(company, "QYMC"));
    }

    // 6. The tax number given on the command line.
    const std::string commandLine = bagText(sy::GetMainFrameDataVO(), "DLCS_NSRSBH");
    // An empty command-line number skips the check.
    if (!commandLine.empty() && commandLine != bagText(company, "QYSBH"))
        return fail("校验失败：运行参数中的纳税人识别号与系统当前纳税人识别号不一致！");

    // 7. Industry.
    ps::gbYyyshy = false;
    ps::gdYycyFykcbz = 0;
    if (!tolvar::InitYyyshy())
        return fail("初始化远洋货物运输行业信息失败！");

    // 8. Months.
    const std::string agent = ps::gsCurrentEnterpriseId.get();
    ps::gsSDYF = accounting;
    std::string current;
    sy::GetCurrentYM(current);
    ps::gsDQYF = current;
    // CBBZ reflects whether the accounting month already has an sblx = 2 declaration.
    ps::gsCBBZ = GetMonthCbbz(agent, accounting);
    writeExchangeConfig("gsCurrentEnterpriseId", agent);

    // 9. The start-up exchange, on the first entry only.
    if (ps::giUseMDclrMode == 0 && FirstEntry()) {
        // For a new agent the exchange skips the update-list and agent-data downloads. Faults
        // inside Run do not stop the start.
        TBCOM exchange(newAgent);
        exchange.Run();
    }

    // 10. Parameters; their outcome does not stop the start.
    std::string ignored;
    tolvar::GetXML_ZHCS(ignored);
    tolvar::GetXML_JJLX(ignored);

    // 11. Tax formulas.
    // The catalogue's text with the cause, and how the formulas come.
    const auto formulasFail = [&](const std::string &cause) {
        std::string catalogueCause, text;
        // The catalogue entry's text heads the message, and the remedy comes back as the return
        // value.
        const std::string remedy = ps::GetLastErrMsg(1005007, "", catalogueCause, text, '\x01');
        return fail(text + "\r\n原因：" + cause + "\r\n解决方法：" + remedy);
    };
    const std::string formulas = tabula::GetConfigXML("1002", agent);
    if (formulas.empty())
        return formulasFail("本地没有扣缴义务人[" + agent +
                            "]的个人所得税计算公式（税务机关下发的配置表1002）。");
    // The formulas must be present and also accepted by pitcore; a refusal reports pitcore's
    // reason.
    if (!pitcore::Get_Xml_Jsgs_Pchar_Ready(formulas.c_str()))
        return formulasFail("扣缴义务人[" + agent +
                            "]的个人所得税计算公式（税务机关下发的配置表1002）不能使用：" +
                            pitcore::RefusalReason());

    // 12. Change flags of the month's declaration tables.
    if (!tolvar::GetSBBUpdateStatus())
        return fail("取报表申报状态时出错！");

    // 13. Agent data edited in the company manager.
    bag = agentBag(company);
    // GXBZ "1" marks agent data edited in the company manager: the row is updated, the bag rebuilt
    // from it and the agent table flagged. A missing sfss is taken as "1".
    if (bag && bagText(bag, "GXBZ") == "1") {
        TEnInfo info;
        fillFromBag(*bag, info);
        if (info.sfss.empty())
            info.sfss = "1";
        if (!UpdateAgentRow(info)) {
            reason = "更新扣缴义务人信息出错：" + tabula::lastError();
            return false;
        }
        std::string msg;
        if (!codedict::BuildQydsxxVO(&info, msg)) {
            reason = msg;
            return false;
        }
        tolvar::SetSBBUpdateStatus(kAgentTable, true);
    }

    // 14. The shareholder group row.
    {
        TEnInfo info;
        // With no bag the record stays empty, and its empty sfss makes SyncShareholderGroupRow
        // delete any group row.
        if (const TDataVO *current = agentBag(company))
            fillFromBag(*current, info);
        SyncShareholderGroupRow(info);
    }

    // 15. The back-entry range; left as it was when it cannot be read.
    std::string first, last;
    // On failure gsBLQSYF and gsBLZZYF keep the values they had before this call.
    if (LoadBackEntryRange(agent, first, last)) {
        ps::gsBLQSYF = first;
        ps::gsBLZZYF = last;
    }
    return true;
}

} // namespace qelv::wisterly
