// The start-up sequence InitSubApp runs (RunStartUp unless another one is installed) and its
// steps, the company step aside (companydata.cpp).

#include "internal.h"

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/datavo.h"
#include "qelv/core/gbk.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/guard.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/paths.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/businhelpers.h"
#include "qelv/tolvar/corrmerge.h"
#include "qelv/tolvar/schemaupgrade.h"
#include "qelv/wisterly/difference.h"
#include "qelv/wisterly/initblgj.h"
#include "qelv/wisterly/module.h"
#include "qelv/wisterly/schemacatalogue.h"
#include "qelv/wisterly/startupservices.h"
#include "qelv/wisterly/sysinit.h"
#include "qelv/wisterly/zcxz.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace qelv::wisterly {

namespace ps = qelv::paramstore;
namespace sy = qelv::switchyard;

namespace {

// Empty until setStartUpSequence installs one. While it is empty, runStartUp runs RunStartUp.
StartUpSequence &installedSequence()
{
    static StartUpSequence sequence;
    return sequence;
}

// The file name is joined to the current sub-application's folder, with a separator added where
// the path lacks one.
std::string subAppFile(const char *name)
{
    std::string path;
    sy::GetCurSubAppPath(path);
    return path::withSlash(path) + name;
}

// Reads key from the file's [SysConfig] section and returns def when the key is absent.
std::string iniValue(const std::string &file, const char *key, const char *def)
{
    std::string value;
    sy::ReadIniValueStr(file, "SysConfig", key, def, value);
    return value;
}

// Shows text in the error dialog and makes it the reason; false.
bool fail(std::string &reason, const std::string &text)
{
    startUpServices().error(text);
    reason = text;
    return false;
}

// The first-use month guards the clock: the operator confirms the current month once; a clock
// set back before it stops the start.
bool CheckFirstUseMonth(std::string &reason)
{
    const StartUpServices &s = startUpServices();
    const std::string file = subAppFile("UserConfig.ini");
    const std::string stored = iniValue(file, "FirstYM", "");
    const std::string current = GetCurrentYM();
    if (stored.empty()) {
        if (!s.confirm("请检查本地系统时间[" + GetCurrentCYM() +
                       "]是否正确，确定后系统只能在该时间后使用！")) {
            reason = "没有确认本地系统时间，不能使用本系统！";
            return false;
        }
        sy::WriteIniValueString(file, "SysConfig", "FirstYM", current);
        return true;
    }
    if (stored > current) {
        reason = "当前系统时间小于第一次使用代扣代缴系统的时间，不能使用！";
        s.info(reason);
        return false;
    }
    return true;
}

// Codes of the message catalogue.
constexpr long kSchemaUpgradeFailed = 1005030;
constexpr long kDuplicateRows = 1005031;

// How many groups of rows a notice names, and the log.
constexpr std::size_t kNoticeGroups = 5;
constexpr std::size_t kLogGroups = 100;

// Joins the values with commas and shows nulls as NULL. For instance a key of 1 and null gives
// "[1, NULL]".
std::string valuesText(const std::vector<Variant> &values)
{
    std::string out;
    for (const Variant &v : values)
        out += (out.empty() ? "" : ", ") + (v.isNull() ? std::string("NULL") : v.toString());
    return "[" + out + "]";
}

// The system log's words for rows that keep a unique index from being made.
std::string refusedLogText(const conduit::RefusedIndex &r)
{
    std::string columns;
    for (const std::string &c : r.index.columns)
        columns += (columns.empty() ? "" : ", ") + c;
    std::string text = "本地数据库升级：表" + r.table + "中有多行的(" + columns +
                       ")相同，没有建立唯一索引" + r.index.name + "，这些行没有改动：";
    // At most kLogGroups groups are spelled out, separated by full-width semicolons. The total
    // number of groups follows only when there are more than that.
    for (std::size_t i = 0; i < r.duplicates.size() && i < kLogGroups; ++i)
        text += (i ? "；" : "") + valuesText(r.duplicates[i].key) + "共" +
                std::to_string(r.duplicates[i].rows) + "行";
    if (r.duplicates.size() > kLogGroups)
        text += "；等" + std::to_string(r.duplicates.size()) + "组";
    return text;
}

// The operator's words for one group of rows: the person's name where the table has one, then
// the values the report shows, and how many rows there are.
std::string duplicateText(conduit::Connection &con, const conduit::RefusedIndex &r,
                          const conduit::RefusedIndex::Duplicate &d)
{
    static const std::pair<const char *, const char *> kLabels[] = {
        {"ZZHM", "证照号码"}, {"FFYF", "所得月份"}, {"ZCYF", "申报月份"}, {"SDXM", "所得项目"}};
    std::string where, shown;
    for (std::size_t i = 0; i < r.index.columns.size(); ++i)
        where += (i ? " AND " : "") + r.index.columns[i] + " = ?";
    for (const auto &[name, label] : kLabels)
        for (std::size_t i = 0; i < r.index.columns.size(); ++i)
            if (r.index.columns[i] == name && !d.key[i].isNull())
                shown += std::string("，") + label + d.key[i].toString();
    std::string person;
    if (con.hasColumn(r.table, "XM")) {
        // Only the first matching row's name is used, even when several rows share the key.
        const conduit::Query q = con.query("SELECT XM FROM " + r.table + " WHERE " + where, d.key);
        if (!q.eof())
            person = q.field(0).toString();
    }
    return (person.empty() ? std::string("纳税人") : person) + "（" +
           (shown.empty() ? std::string() : shown.substr(std::string("，").size())) + "，共" +
           std::to_string(d.rows) + "行）";
}

// The operator's notice of a unique index left out: the report (or table) and its persons, a
// line each (the message dialog is as wide as the text's longest line).
std::string refusedNotice(conduit::Connection &con, const conduit::RefusedIndex &r)
{
    std::string where = "表" + r.table;
    for (const ReportMenuEntry &e : kReportMenu)
        if (text::sameTextAscii(e.table, r.table))
            where = std::string(e.caption) + "（表" + r.table + "）";
    std::string persons;
    for (std::size_t i = 0; i < r.duplicates.size() && i < kNoticeGroups; ++i)
        persons += (i ? "\r\n" : "") + duplicateText(con, r, r.duplicates[i]);
    if (r.duplicates.size() > kNoticeGroups)
        persons += "\r\n等" + std::to_string(r.duplicates.size()) + "处";
    return ps::GetLastErrMsg(kDuplicateRows, where + '\x01' + persons);
}

// The four-digit form of a PKI type; false when it is not a number.
bool fourDigits(const std::string &text, std::string &out)
{
    long long n = 0;
    if (!num::tryParseInt(text, n) || n < -999 || n > 9999)
        return false;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04lld", n);
    out = buf;
    return true;
}

} // namespace

// Returns the sequence it replaces, so the caller can put it back. Installing an empty one
// restores RunStartUp.
StartUpSequence setStartUpSequence(StartUpSequence sequence)
{
    StartUpSequence previous = std::move(installedSequence());
    installedSequence() = std::move(sequence);
    return previous;
}

bool runStartUp(std::string &reason)
{
    const StartUpSequence &sequence = installedSequence();
    return sequence ? sequence(reason) : RunStartUp(reason);
}

// The error-message list is loaded first, because later steps and GetLastErrMsg look their texts
// up in it. The enterprise globals are emptied here and filled again by a later step.
bool InitSystemSettings(std::string &reason)
{
    std::string msg;
    if (!ps::InitErrorMsgList(msg))
        return fail(reason, msg);
    ps::gsCurrentEnterpriseId = "";
    ps::gsCurrentEnterpriseName = "";
    ps::gsCurrentEnterpriseSwdjzh = "";
    ps::glLastErrorCode = -999;
    tolvar::InitGlobalVar();
    return true;
}

bool LoadPkiSettings(std::string &reason)
{
    const std::string sysFile = subAppFile("SysConfig.ini");
    const std::string userFile = subAppFile("UserConfig.ini");
    const std::string configured = iniValue(sysFile, "PKIType", "0004");
    const auto notANumber = [&](const char *file, const std::string &value) {
        return fail(reason,
                    std::string(file) + "中[SysConfig]PKIType的值[" + value + "]不是有效的数字！");
    };
    std::string type;
    // A value with '|' offers several types. The user's earlier choice wins, and on first use the
    // first entry is chosen and written to UserConfig.ini. For "0004|0006" this writes "0004". A
    // stored choice is used as it is, without the four-digit check.
    if (configured.find('|') != std::string::npos) {
        const std::string chosen = iniValue(userFile, "PKIType", "");
        if (chosen.empty()) {
            const std::string first = configured.substr(0, configured.find('|'));
            if (!fourDigits(first, type))
                return notANumber("SysConfig.ini", configured);
            sy::WriteIniValueString(userFile, "SysConfig", "PKIType", type);
        } else {
            type = chosen;
        }
    } else if (!fourDigits(configured, type)) {
        return notANumber("SysConfig.ini", configured);
    }
    ps::gsPKIType = type;
    // Only the exact text "1" sets a flag. A missing key defaults to "0", and any other value
    // gives 0.
    const auto flag = [&](const char *key) {
        return static_cast<std::uint8_t>(iniValue(sysFile, key, "0") == "1" ? 1 : 0);
    };
    ps::giMDclrUseExPKI = flag("MDclrUseExPKI");
    ps::giNetWorkOnlyUseExPKI = flag("NetWorkOnlyUseExPKI");
    ps::giNeedGenHZWJ = flag("NeedGenHZWJ");
    ps::giUseMDclrMode = flag("UseMDclrMode");
    return true;
}

bool PrepareDatabase(std::string &reason)
{
    const StartUpServices &s = startUpServices();
    // The structure's upgrade and the statistics of a large database take a while.
    bool ready = false;
    std::string msg;
    std::vector<std::string> notices;
    // The work reports back only through the captured ready, msg and notices. An early return
    // leaves ready false, and that fails the step once the status window is gone.
    s.statusStep("正在进行系统初始化， 请稍候....", [&] {
        if (!ps::gbSysInitResult) {
            msg = ps::GetLastErrMsg(ps::glLastErrorCode);
            return;
        }
        if (!tolvar::AlertDBProc(msg)) {
            if (msg.empty())
                msg = "升级本地数据库结构出错！";
            return;
        }
        ready = UpgradeSchema(msg, notices);
    });
    if (!ready)
        return fail(reason, msg.empty() ? std::string("升级本地数据库结构出错！") : msg);
    // Notices are shown after the status step ends, one warning per refused index, and they do not
    // fail the start.
    for (const std::string &notice : notices)
        s.warning(notice);
    return true;
}

bool UpgradeSchema(std::string &reason, std::vector<std::string> &notices)
{
    const StartUpServices &s = startUpServices();
    // A missing connection is thrown so that it takes the same catch path as an upgrade error. The
    // reason is then worded under kSchemaUpgradeFailed and written to the log.
    const auto con = tabula::currentConnection();
    try {
        if (!con)
            throw conduit::DbError(-1, "数据库没有连接！");
        const conduit::SchemaUpgrade done = builtInCatalogue().upgrade(*con);
        // Statistics are kept only after the upgrade succeeded, because an exception from upgrade
        // skips this line.
        builtInCatalogue().keepStatistics(*con);
        for (const conduit::RefusedIndex &r : done.refused) {
            s.log(refusedLogText(r));
            notices.push_back(refusedNotice(*con, r));
        }
    } catch (const std::exception &e) {
        reason = ps::GetLastErrMsg(kSchemaUpgradeFailed, e.what());
        s.log(reason);
        return false;
    }
    return true;
}

// Checks the tables in order and returns at the first one with a row for the agent and month where
// cbbz is 2. A query that fails counts as no rows and moves on.
bool HasSelfCheckRows(const std::string &kjywrbm, const std::string &month)
{
    static const char *const kTables[] = {"ZCGZXJMXB",  "WJRYXJMXB",   "QNYCXSR",
                                          "WZSGRSYJJB", "NTBCB",       "TSHYGZXJB",
                                          "JCHTBCB",    "GPQQXQSRMXB", "FGZXJB"};
    for (const char *table : kTables) {
        tabula::Query q;
        if (tabula::ExecADOQuery(std::string("SELECT count(1) AS count1 FROM ") + table +
                                     " WHERE kjywrbm = ? AND zcyf = ? AND cbbz = 2",
                                 q, true, {kjywrbm, month}) &&
            !q.eof() && q.field("count1").toInt() > 0)
            return true;
    }
    return false;
}

bool SettlePreviousMonth(std::string &reason)
{
    const StartUpServices &s = startUpServices();
    const std::string agent = ps::gsCurrentEnterpriseId.get();
    const std::string accounting = ps::gsAccountantYM.get();
    // The declaration read is the one with the largest wysbh for the agent in the month before the
    // accounting month. When no row exists, every field reads as 0 or empty, so the month counts
    // as undeclared and is cleared.
    const std::string previous = PrevMonth(accounting);
    const char *const status = "正在清理未申报历史数据";
    bool read = false;
    // Off the window's thread, the declaration's read included: clearing a month of many people
    // takes a while.
    s.statusStep(status, [&] {
        tabula::Query q;
        if (!tabula::ExecADOQuery("SELECT sbbz, sbfk, sblx, sbyf FROM sbzb WHERE kjywrbm = ? AND "
                                  "sbyf = ? AND wysbh = (SELECT max(wysbh) FROM sbzb WHERE "
                                  "kjywrbm = ? AND sbyf = ?)",
                                  q, true, {agent, previous, agent, previous})) {
            reason = "查询上月申报信息出错：" + tabula::lastError();
            return;
        }
        read = true;
        const int sbbz = q.eof() ? 0 : static_cast<int>(q.field("sbbz").toInt());
        const int sbfk = q.eof() ? 0 : static_cast<int>(q.field("sbfk").toInt());
        const int sblx = q.eof() ? 0 : static_cast<int>(q.field("sblx").toInt());
        const std::string sbyf = q.eof() ? std::string() : q.field("sbyf").toString();
        const bool correction = sblx == kSblxCorrection;
        const bool selfCheck = sblx == kSblxSelfCheck;
        // Failures here are only logged. The step's result depends on the query alone.
        guarded(
            "SettlePreviousMonth",
            [&] {
                const auto con = tabula::currentConnection();
                if (!con)
                    return;
                // An undeclared month is cancelled when it was a correction or a self-check, and
                // cleared otherwise. A declared month with sbfk 0, declared before the accounting
                // month, with no self-check rows in the accounting month, gets the two clean-up
                // calls inside one transaction. That transaction commits only when both succeed.
                if (sbbz == 0) {
                    // The engine's information box must not open under the status window.
                    TZcxz engine(con, [&s, status](const std::string &text) {
                        s.closeSplash();
                        s.info(text);
                        s.splash(status);
                    });
                    std::string err;
                    if (correction || selfCheck)
                        engine.CancelDeclaration(agent, "", previous, correction ? 1 : 0,
                                                 selfCheck ? 2 : 0, err);
                    else
                        engine.ClearUndeclaredMonth(agent, "", previous, 0, 0, err);
                } else if (sbbz == 1 && sbfk == 0 && sbyf < accounting &&
                           !HasSelfCheckRows(agent, accounting)) {
                    conduit::TransactionScope tx(*con);
                    if (tolvar::HBZCMXData() && tolvar::ClearBakData())
                        tx.commit();
                }
            },
            NoticeKind::Logged);
    });
    // True once the previous month's declaration was read, whatever the clean-up did.
    return read;
}

bool RunStartUp(std::string &reason)
{
    const TDataVO *company = sy::GetCompanyInfoVO();
    const std::string region = company ? company->getStringParameter("XZQHDM", "") : std::string();
    // An empty region is passed as it is when there is no company information.
    if (ApplyRegionalDifferences(region, true) != 0) {
        reason = "应用区域差异化配置出错，详见系统日志！";
        return false;
    }
    // The && chain stops at the first step that fails and keeps that step's reason. The order
    // matters: the clock check runs before the globals are reset, the schema is upgraded before
    // company data loads, and the previous month is settled last, with the enterprise and
    // accounting month it reads already loaded.
    return CheckFirstUseMonth(reason) && InitSystemSettings(reason) && LoadPkiSettings(reason) &&
           PrepareDatabase(reason) && LoadCompanyData(reason) && SettlePreviousMonth(reason);
}

} // namespace qelv::wisterly
