// 6025, administrative penalty decisions: the decisions of the exchange's declaration stored in
// SWXZCFJDS, their fines entered as payment details (JKMXXX, levy item 9901) and the
// declaration's penalty documents marked settled.

#include "answerfile.h"
#include "declfile.h"
#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"
#include "penalty.h"

#include "qelv/conduit/database.h"
#include "qelv/core/gbk.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/notifier.h"
#include "qelv/tabula/tabula.h"

#include <stdexcept>

namespace qelv::tolvar::ops {

namespace {

constexpr const char *kDbFailed = "执行数据库失败！";
constexpr const char *kPeriodFailed = "查询税款属期时出错！";

} // namespace

// First (or last) day of a declaration's tax period: the earliest (latest) month of its wage
// rows, or the accounting month when it has none. Throws std::invalid_argument when neither is
// a month "yyyymm".
DateTime GetSKSQ(const std::string &wysbh, bool first)
{
    // Both GetFirstDay and GetLastDay take a "yyyymm" month.
    const auto day = [first](const std::string &ym) {
        return first ? GetFirstDay(ym) : GetLastDay(ym);
    };
    // The declaration's rows, through its index.
    const std::string rows =
        "ZCGZXJMXB" + conduit::indexHint(dep::localDbType(), "IX_ZCGZXJMXB_WYSBH");
    tabula::Query q;
    // MIN and MAX come back in one query. For example, wage rows for 202301 to 202303 give the
    // first day of 202301 when first is true, and the last day of 202303 when it is false.
    if (!tabula::ExecADOQuery("SELECT MAX(FFYF) AS MaxFFYF, MIN(FFYF) AS MinFFYF FROM " + rows +
                                  " WHERE WYSBH = ? AND KJYWRBM = ?",
                              q, true, {wysbh, dep::enterpriseId()})) {
        // Runs on the exchange's worker thread: the notice goes to the log and the operator
        // through the notifier.
        notify(NoticeKind::Error, kPeriodFailed);
        // A failed query does not throw here; it yields the accounting month's day, which can
        // still throw.
        return day(dep::accountantYM());
    }
    if (!q.eof()) {
        try {
            return day(text::trim(decl::colText(q.field(first ? "MinFFYF" : "MaxFFYF"))));
        } catch (const std::invalid_argument &) {
            // No wage rows (no month to read): the accounting month's period.
        }
    }
    return day(dep::accountantYM());
}

// For each penalty decision of the declaration, writes the JKMXXX row keyed by wysbh, levy item
// 06/9901, the period bounds and the agent. The row is inserted when absent and updated otherwise.
// Every decision of one declaration shares that key, so the first decision inserts the row and
// each later one updates it, leaving the last decision's figures.
bool ModifyJKMXXX(TComBuisin &ex, std::string &msg)
{
    const std::string agent = dep::enterpriseId();
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT SBBH, SWJG_MC, FJ FROM SWXZCFJDS WHERE KJYWRBM = ? AND WYSBH = ?",
                              q, true, {agent, ex.wysbh()})) {
        msg = kDbFailed;
        return false;
    }
    for (; !q.eof(); q.next()) {
        std::string start, end;
        try {
            // GetSKSQ runs twice per decision, once for each bound. An invalid month from either
            // call stops the whole update.
            start = GetSKSQ(ex.wysbh(), true).format("yyyymmdd");
            end = GetSKSQ(ex.wysbh(), false).format("yyyymmdd");
        } catch (const std::invalid_argument &) {
            msg = kPeriodFailed;
            return false;
        }
        const std::string sbbh = decl::colText(q.field("SBBH"));
        const std::string swjg = decl::colText(q.field("SWJG_MC"));
        const Currency fine = q.field("FJ").toCurrency();
        const tabula::Params key = {ex.wysbh(), start, end, agent};
        tabula::Query found;
        if (!tabula::ExecADOQuery("SELECT 1 FROM JKMXXX WHERE WYSBH = ? AND ZSXM_DM = '06' "
                                  "AND ZSPM_DM = '9901' AND SKSSQ_S = ? AND SKSSQ_Z = ? "
                                  "AND KJYWRBM = ?",
                                  found, true, key)) {
            msg = kDbFailed;
            return false;
        }
        // A new row sets both SJYNSE and BCJNJE to the fine, SJYJSE and DQJKJE to 0, SKSX to '30'
        // and JKZT to 0. SDYF is the accounting month.
        const bool written =
            found.eof()
                ? dep::exec("INSERT INTO JKMXXX (WYSBH, SBBH, ZSXM_DM, ZSPM_DM, SKSSQ_S, SKSSQ_Z, "
                            "SDYF, KJYWRBM, SWJG_MC, SJYNSE, SJYJSE, DQJKJE, BCJNJE, SKSX, JKZT) "
                            "VALUES (?, ?, '06', '9901', ?, ?, ?, ?, ?, ?, 0, 0, ?, '30', 0)",
                            {ex.wysbh(), sbbh, start, end, dep::accountantYM(), agent, swjg, fine,
                             fine})
                // A fine already paid stays paid: only an open row takes the decision's
                // figures.
                : dep::exec("UPDATE JKMXXX SET SDYF = ?, SBBH = ?, SWJG_MC = ?, SJYNSE = ?, "
                            "SJYJSE = 0, DQJKJE = 0, BCJNJE = ?, SKSX = '30', JKZT = 0 "
                            "WHERE WYSBH = ? AND ZSXM_DM = '06' AND ZSPM_DM = '9901' "
                            "AND SKSSQ_S = ? AND SKSSQ_Z = ? AND KJYWRBM = ? AND JKZT <> 3",
                            {dep::accountantYM(), sbbh, swjg, fine, fine, ex.wysbh(), start, end,
                             agent});
        if (!written) {
            msg = kDbFailed;
            return false;
        }
    }
    return true;
}

// Sets CLZT to 2 in the three penalty document tables, in the order listed. The first failure
// stops the loop, and updates already made are not undone here.
bool UpdateXzcfwsCLZT(TComBuisin &ex, std::string &msg)
{
    static const std::pair<const char *, const char *> kTables[] = {
        {"UPDATE SWXZCFGZS SET CLZT = 2 WHERE WYSBH = ? AND KJYWRBM = ?",
         "更新行政处罚告知书处理状态失败！"},
        {"UPDATE ZLXQGZTZS SET CLZT = 2 WHERE WYSBH = ? AND KJYWRBM = ?",
         "更新行政处罚通知书处理状态失败！"},
        {"UPDATE SWXZCFJDS SET CLZT = 2 WHERE WYSBH = ? AND KJYWRBM = ?",
         "更新行政处罚决定书处理状态失败！"},
    };
    for (const auto &[sql, failure] : kTables)
        if (!dep::exec(sql, {ex.wysbh(), dep::enterpriseId()})) {
            msg = failure;
            return false;
        }
    return true;
}

// Builds the request without a request file. The send list is emptied, the HTTP request is built
// and the error id is reset; msg is left untouched.
bool BuildHQCFJDSQQ(TComBuisin &ex, std::string &)
{
    // No request file: the envelope's WYSBH names the declaration.
    ex.sendList().clear();
    ex.BuildHttpRequest();
    ex.setErrorId(0);
    return true;
}

// Any answer other than ToApply returns false. serverResult then tells the frame, through
// failedAsDone, whether that answer counts as done. Each file must be of WJLX 31. The agent check
// covers every decision before any of them is stored. Each decision is stored with the listed
// columns plus CLZT 0 and an empty BZ.
bool DealWithHQCFJDS(TComBuisin &ex, std::string &msg, bool &serverResult)
{
    msg.clear();
    serverResult = false;
    const Answer answer = answerToApply(ex, msg);
    if (answer != Answer::ToApply) {
        // The bureau's own result applies nothing.
        serverResult = answer == Answer::BureauResult;
        return false;
    }
    const std::string agent = dep::enterpriseId();
    for (const auto &name : ex.receivedList()) {
        AnswerFile file;
        if (!readAnswerFile(ex, name, file, msg))
            return false;
        const QDomElement &record = file.record;
        const QDomElement &head = file.head;
        if (attrText(head, "WJLX") != "31") {
            msg = "文件类型错误！";
            return false;
        }
        // A file holding a decision of another agent is refused whole.
        const QDomElement decisions = record.firstChildElement("SWXZCFJDS");
        if (!penalty::allOfAgent(decisions, agent)) {
            msg += penalty::kOtherAgent;
            return false;
        }
        for (QDomElement d = decisions.firstChildElement(); !d.isNull();
             d = d.nextSiblingElement()) {
            const penalty::Stored stored =
                penalty::storeDocument("SWXZCFJDS", d, agent,
                                       {"NBBH", "SBBH", "SWJG_MC", "WSBH_CFJDS", "WFQK", "FLYJ",
                                        "CFLX", "FJ", "FSRQ_CFJDS", "FWM"},
                                       {{"CLZT", 0}, {"BZ", std::string()}});
            if (stored != penalty::Stored::Ok) {
                msg += stored == penalty::Stored::LookupFailed ? "解析行政处罚决定书出错"
                                                               : "解析行政处罚决定书出错！";
                return false;
            }
        }
        // Payments and statuses are updated after each file, so every file rewrites the JKMXXX row
        // from all decisions stored so far.
        if (!ModifyJKMXXX(ex, msg) || !UpdateXzcfwsCLZT(ex, msg))
            return false;
    }
    return true;
}

bool DownLoadCFJDS(TComBuisin &ex, std::string &msg)
{
    FrameTexts t{"正在准备“获取行政处罚决定书请求”...",
                 "准备“获取行政处罚决定书请求”时出错！",
                 "准备“获取行政处罚决定书请求”时出错。" + kCrLf,
                 "“获取行政处罚决定书请求”准备完毕！",
                 "“获取行政处罚决定书”操作出错。" + kCrLf,
                 "正在处理“行政处罚决定书”信息...",
                 "“获取行政处罚决定书”操作完成！",
                 "“获取行政处罚决定书”操作完成。" + kCrLf,
                 "处理“行政处罚决定书”信息时出错！",
                 "“获取行政处罚决定书”操作出错。" + kCrLf};
    t.prepFailedPos = 0;
    bool serverResult = false;
    // serverResult is captured by reference: handle sets it and failedAsDone reads it.
    return runFrame(ex,
                    {.texts = t,
                     .build = [&ex](std::string &m) { return BuildHQCFJDSQQ(ex, m); },
                     .handle = [&ex, &serverResult](
                                   std::string &m) { return DealWithHQCFJDS(ex, m, serverResult); },
                     .failedAsDone = [&serverResult] { return serverResult; }},
                    msg);
}

} // namespace qelv::tolvar::ops
