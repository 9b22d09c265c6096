// 6012, the declaration upload: the declaration files of the file types the declaration lists,
// the declaration marked sent, the post, and the acceptance or feedback the answer brings.

#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"

#include "qelv/core/gbk.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/declstate.h"

#include <QDomDocument>

#include <functional>

namespace qelv::tolvar::ops {

namespace {

constexpr const char *kAnswerUnread = "局端的反馈不能读取，申报数据没有发送成功，可以重新发送。";
constexpr const char *kAnswerNotApplied = "局端的反馈不能处理，申报数据没有发送成功，可以重新发送。";

// The line that says the bureau holds the declaration under its receipt number.
std::string receivedUnder(const std::string &receipt)
{
    return "申报数据已由局端接收（受理号为[" + receipt + "]），可以获取申报反馈。";
}

// An answer whose head was read, of which nothing applied (rolled back whole), never leaves the
// declaration sent without the bureau's receipt number. received: the bureau accepted it or
// answered with files of its own, so it has the declaration under the head's request id: the
// declaration stays sent under that number and its feedback is fetched. Otherwise it goes back
// to unsent and can be sent again. Either way the sending time is kept; msg gets the line that
// says which.
void settleUnapplied(TComBuisin &ex, bool received, const std::function<bool()> &recordSending,
                     std::string &msg)
{
    std::string why;
    const bool settled = inTransaction(
        [&](std::string &m) {
            if (recordSending() && ex.setSentMark(received, ex.qqid()))
                return true;
            m = dep::errText(msgid::kDeclarationStateFailed);
            return false;
        },
        why);
    if (!settled)
        msg += "\r\n" + why;
    else if (received)
        msg += "\r\n局端的反馈不能处理，" + receivedUnder(ex.qqid());
    else
        msg += "\r\n" + std::string(kAnswerNotApplied);
}

// The declaration's files of the types it lists, the envelope and the sent mark.
bool buildDeclaration(TComBuisin &ex, std::string &msg)
{
    const std::string agent = dep::enterpriseId();
    std::vector<int> entries;
    if (!declarationFileTypes(ex, ex.wysbh(), entries, msg))
        return false;

    const std::string config = tabula::GetConfigXML("1016", agent);
    std::string detail = "1";
    if (!text::trim(config).empty()) {
        QDomDocument doc;
        if (!loadGbkXml(config, doc)) {
            msg = "综合参数配置文件格式有误！";
            return false;
        }
        const QDomElement sbmxb = doc.documentElement().firstChildElement("SBMXB");
        if (!sbmxb.isNull())
            detail = toStd(sbmxb.text());
    }
    if (detail == "0")
        std::erase_if(entries, [](int t) { return t != 1 && t != 2 && t != 3 && t != 20; });

    // The files differ too much in size to count them: the gauge stays busy (the builders' text
    // moves with their rows).
    ex.sendList().clear();
    for (const int type : entries) {
        bool ok = true;
        switch (type) {
        case 1: ok = ex.BuildSBWJ_Kjywrxxb_New(msg); break;
        case 2: ok = ex.BuildSBWJ_Nsrxxb_New(ex.wysbh(), msg); break;
        case 3: ok = ex.BuildSBWJ_Kjsdsbgb_New(ex.wysbh(), msg); break;
        case 20: ok = ex.BuildSBWJ_Wjryjbxx_New(ex.wysbh(), msg); break;
        default: break;
        }
        if (!ok)
            return false;
    }
    ex.BuildHttpRequest();

    // Sent now: should the answer never be applied, the month shows when it went.
    if (!ex.markSentNow()) {
        msg = dep::errText(msgid::kDeclarationStateFailed);
        return false;
    }
    return true;
}

} // namespace

bool BuildSBQQ(TComBuisin &ex, std::string &msg)
{
    ex.sendList().clear();
    const std::string url = dep::iniValue(dep::sysConfigFile(), "HTTP", "URL", "");
    if (!ex.TestConnected(url)) {
        msg = "连接税务局受理服务器失败！";
        return false;
    }
    // The caller's preparation, the files and the mark in one transaction.
    return preparedBuild(ex, [&ex](std::string &m) { return buildDeclaration(ex, m); }, msg);
}

bool DealWithSBFKXX(TComBuisin &ex, std::string &msg)
{
    msg.clear();
    const std::string agent = dep::enterpriseId();
    const DateTime sentAt = DateTime::now();
    // The time the declaration went out, kept whatever the answer says.
    const auto recordSending = [&] {
        return dep::exec("UPDATE sbzb SET sbfs = ?, sbsj = ? WHERE kjywrbm = ? AND wysbh = ?",
                         {0, sentAt, agent, ex.wysbh()});
    };
    const int depth = transactionDepth();
    if (!tabula::DBBeginTran()) {
        msg = dep::errText(msgid::kDeclarationStateFailed);
        return false;
    }
    bool ok = false;
    // unapplied: the head was read, but what the answer brings could not be applied.
    // received: the bureau accepted the declaration or answered with files of its own.
    bool unapplied = false;
    bool received = false;
    try {
        const Answer answer = ex.readAnswer(msg, true);
        if (refusedByBureau(ex)) {
            // Its error code has reset the declaration with the sending time it had, so the time
            // of the last send the bureau took stays.
            commitOrRollBack(msg);
            return false;
        }
        if (!recordSending()) {
            msg = dep::errText(msgid::kDeclarationStateFailed);
            rollbackTo(depth);
            return false;
        }
        const bool acceptance = ex.answerActionCode() == 7001;
        if (answer == Answer::Refused && !ex.answerHeadRead()) {
            // An answer without a readable head, or not for this agent, accepted nothing: the
            // declaration goes back to unsent, as after a failed post, and can be sent again;
            // the sending time stays.
            if (!ex.setSentMark(false)) {
                msg = dep::errText(msgid::kDeclarationStateFailed);
                tabula::DBRollback();
                return false;
            }
            msg += "\r\n" + std::string(kAnswerUnread);
            commitOrRollBack(msg);
            return false;
        }
        if (answer == Answer::Refused) {
            // An answer file could not be stored.
            unapplied = received = true;
        } else if (answer == Answer::BureauResult && !acceptance) {
            // The bureau's text under a code that neither accepts nor refuses: it holds the
            // declaration under the head's request id, so the declaration stays sent under that
            // number and its feedback is fetched.
            if (!ex.setSentMark(true, ex.qqid())) {
                msg = dep::errText(msgid::kDeclarationStateFailed);
                rollbackTo(depth);
                return false;
            }
            msg += "\r\n" + receivedUnder(ex.qqid());
            return commitOrRollBack(msg);
        } else if (acceptance) {
            received = true;
            ok = dep::exec(
                "UPDATE sbzb SET sbbz = ?, sbfk = ?, slxh = ? WHERE kjywrbm = ? AND wysbh = ? ",
                {1, 1, ex.qqid(), agent, ex.wysbh()});
            if (!ok)
                msg = dep::errText(msgid::kDeclarationStateFailed);
            else
                GetSBBUpdateStatus();
            unapplied = !ok;
        } else if (ex.receivedList().empty()) {
            msg = dep::errText(msgid::kNoAnswerFiles);
            unapplied = true;
        } else {
            received = true;
            ok = ex.routeAnswerFiles(msg, false);
            unapplied = !ok;
        }
    } catch (...) {
        msg = "处理申报反馈信息时出现异常！";
        ok = false;
        unapplied = ex.answerHeadRead();
        received = received || !ex.receivedList().empty();
    }
    if (!ok) {
        rollbackTo(depth);
        if (unapplied)
            settleUnapplied(ex, received, recordSending, msg);
        return false;
    }
    return commitOrRollBack(msg);
}

bool UpLoadSBSJ(TComBuisin &ex, std::string &msg)
{
    const FrameTexts t{"正在准备“申报数据请求”...",      "准备“申报数据请求”出错！",
                       "准备“申报数据请求”时出错。\r\n", "“申报数据请求”准备完毕。",
                       "“申报数据”操作出错。\r\n",       "正在处理“申报反馈”信息...",
                       "“申报数据”操作完成！",           "“申报数据”操作完成。\r\n",
                       "处理“申报反馈”信息时出错！",     "“申报数据”操作出错。\r\n"};
    return runFrame(ex,
                    {.texts = t,
                     .build = [&ex](std::string &m) { return BuildSBQQ(ex, m); },
                     .handle = [&ex](std::string &m) { return DealWithSBFKXX(ex, m); },
                     // A post that failed, also one that brought back nothing, leaves the
                     // declaration unsent with the sending time it had.
                     .onPostFailure = [&ex] { ex.UpdateSbbz(); },
                     .emptyAnswerFails = true,
                     .handlerOwnsTransaction = true,
                     .buildThrew = "准备申报数据时出现异常！",
                     .handleThrew = "处理申报反馈信息时出现异常！",
                     .refused = [&ex] { return refusedByBureau(ex); },
                     .refusedPrefix = "“申报数据”操作出错，局端没有受理申报数据。\r\n"},
                    msg);
}

} // namespace qelv::tolvar::ops
