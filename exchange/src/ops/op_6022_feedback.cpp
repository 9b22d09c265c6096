// 6022, the declaration feedback: asks for the feedback of an accepted declaration by its
// acceptance number and applies every answer file by its kind.

#include "answerfile.h"
#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/tabula/tabula.h"

namespace qelv::tolvar::ops {

// Reads the declaration type and count, then the acceptance number, for the exchange's wysbh from
// sbzb, and keeps the acceptance number as qqid. It then sends QQIDFK with QQID set to wysbh and
// SLID set to that qqid. Both queries reuse the shared ex.query().
bool BuildHQFKQQ(TComBuisin &ex, std::string &msg)
{
    msg.clear();
    const std::string agent = dep::enterpriseId();
    tabula::Query &q = ex.query();
    if (!tabula::ExecADOQuery("SELECT sblx, sbcs FROM sbzb WHERE kjywrbm = ? AND wysbh = ? ", q,
                              true, {agent, ex.wysbh()})) {
        msg = "从申报总表中取申报类型和申报次数时出错！";
        return false;
    }
    std::string sblx, sbcs;
    // When several rows match, the last row's values are kept. No row leaves both values empty,
    // and that case is caught by the next query instead.
    for (; !q.eof(); q.next()) {
        sblx = q.field("sblx").toString();
        sbcs = q.field("sbcs").toString();
    }
    if (!tabula::ExecADOQuery("SELECT DISTINCT slxh FROM sbzb WHERE kjywrbm = ? AND wysbh = ?", q,
                              true, {agent, ex.wysbh()})) {
        msg = dep::errText(msgid::kAcceptanceUnread);
        return false;
    }
    // With no acceptance row there is no declaration to ask about, so no request is built.
    if (q.eof()) {
        msg = dep::errText(msgid::kNoDeclarationRow);
        return false;
    }
    // Only the first distinct slxh is taken, and it is trimmed.
    ex.setQqid(text::trim(q.field("slxh").toString()));
    q.close();

    XmlElement root("DZSBB");
    XmlElement &request = root.add("QQIDFK");
    XmlElement &head = request.add("BTXX");
    ex.setRequestHead("QQRQ=" + DateTime::now().format("yyyymmdd"), "20");
    ex.BuildXMLAttrNode(head);
    request.add("QQID", ex.wysbh());
    request.add("SLID", ex.qqid());
    request.add("SBLX", sblx);
    request.add("SBCS", sbcs);
    return ex.prepareRequest(root, msg);
}

// Only a ToApply answer reaches routeAnswerFiles, which is called with true. Any other answer
// returns true exactly when it is BureauResult.
bool DealWithHQFKXX(TComBuisin &ex, std::string &msg)
{
    msg.clear();
    if (const Answer answer = answerToApply(ex, msg); answer != Answer::ToApply)
        return answer == Answer::BureauResult;
    return ex.routeAnswerFiles(msg, true);
}

// Runs the 6022 exchange through runFrame, with BuildHQFKQQ and DealWithHQFKXX as its two steps.
bool DownLoadFKXX(TComBuisin &ex, std::string &msg)
{
    FrameTexts t{"正在准备“获取申报反馈信息请求”...",
                 "准备“获取申报反馈信息请求”时出错！",
                 "准备“获取申报反馈信息请求”时出错。" + kCrLf,
                 "“获取申报反馈信息请求”准备完毕！",
                 "“获取申报反馈信息”操作出错。" + kCrLf,
                 "正在处理“申报反馈”信息...",
                 "“获取申报反馈”操作完成！",
                 "“获取申报反馈”操作完成。" + kCrLf,
                 "处理“申报反馈”信息时出错！",
                 "“获取申报反馈信息”操作出错。" + kCrLf};
    t.prepFailedPos = 0;
    return runFrame(ex,
                    {.texts = t,
                     .build = [&ex](std::string &m) { return BuildHQFKQQ(ex, m); },
                     .handle = [&ex](std::string &m) { return DealWithHQFKXX(ex, m); }},
                    msg);
}

} // namespace qelv::tolvar::ops
