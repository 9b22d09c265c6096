// 6027, the tax payment: sends the agent's open payment details; once the bureau accepts them
// they are paid and the late-fee rows go.

#include "declfile.h"
#include "deps.h"
#include "ops/operation.h"

#include "qelv/core/gbk.h"
#include "qelv/tabula/tabula.h"

namespace qelv::tolvar::ops {

// Builds, sends and applies the tax payment request. UpLoadSKJN runs the frame, which calls
// BuildSKJNQQ and then DealWithSKJN on the answer. BuildSKJNQQ turns the agent's JKMXXX rows with
// JKZT 0 or 2 into ROW elements under JKXX and writes them as a GBK request file. Once the
// answer's action code is accepted, DealWithSKJN moves those same rows to JKZT 3 and deletes the
// agent's rows with ZSPM_DM 9900 and SKSX '40'. Moving the rows out of states 0 and 2 means the
// builder's filter will not pick them up again.
bool BuildSKJNQQ(TComBuisin &ex, std::string &msg)
{
    XmlElement root("DZSBB");
    XmlElement &request = root.add("JKQQXX");
    ex.setRequestHead("SBRQ=", "35");
    ex.BuildXMLAttrNode(request.add("BTXX"));

    tabula::Query &q = ex.query();
    if (!tabula::ExecADOQuery("SELECT WYSBH, SBBH, ZSXM_DM, ZSPM_DM, SKSSQ_S, SKSSQ_Z, BCJNJE, "
                              "YHZL_DM, ZH_DM FROM JKMXXX WHERE KJYWRBM = ? AND JKZT IN (0, 2) "
                              "ORDER BY " + decl::paymentOrder(),
                              q, true, {dep::enterpriseId()})) {
        msg = "税款缴纳出错！";
        return false;
    }
    XmlElement &rows = request.add("JKXX");
    for (; !q.eof(); q.next()) {
        // The head attributes are reset for each row, so every ROW carries only that row's values.
        // BCJNJE goes out under the name BCKKJE, formatted by amountText.
        ex.headAttrs().clear();
        for (const char *column : {"WYSBH", "SBBH", "ZSXM_DM", "ZSPM_DM", "SKSSQ_S", "SKSSQ_Z"})
            ex.headAttrs().push_back(std::string(column) + "=" + decl::colText(q.field(column)));
        ex.headAttrs().push_back("BCKKJE=" + decl::amountText(q.field("BCJNJE")));
        for (const char *column : {"YHZL_DM", "ZH_DM"})
            ex.headAttrs().push_back(std::string(column) + "=" + decl::colText(q.field(column)));
        ex.BuildXMLAttrNode(rows.add("ROW"));
    }
    q.close();

    // The payment request has a name of its own kind.
    const std::string name = "KK_0703_" + ex.RequestFileName();
    const std::string file = ex.tempDir() + name;
    const bool written = decl::writeBytes(file, text::toGbk(renderXml(root)));
    // The send list holds only this request file, and it is filled before the write result is
    // checked.
    ex.sendList().clear();
    ex.addSendFile(name);
    if (!written) {
        msg = "保存请求文件出错！";
        return false;
    }
    ex.BuildHttpRequest();
    return true;
}

bool DealWithSKJN(TComBuisin &ex, std::string &msg)
{
    msg.clear();
    if (ex.readAnswer(msg) == Answer::Refused)
        return false;
    // The action code alone decides, also under a bureau result, whose text stays the answer's.
    const int code = ex.answerActionCode();
    // Only action codes 7000 and 7001 go on to apply the payment. Any other code fails, and msg
    // gets the unrecognised-code text only when readAnswer left it empty.
    if (code != 7001 && code != 7000) {
        if (msg.empty())
            msg = "局端服务器返回了无法识别的响应代码[" + std::to_string(code) + "]！";
        return false;
    }
    const std::string agent = dep::enterpriseId();
    // This uses the same agent and JKZT filter as the builder's query, so exactly the rows that
    // were sent are marked.
    if (!dep::exec("UPDATE JKMXXX SET JKZT = ? WHERE KJYWRBM = ? AND JKZT IN (0, 2)", {3, agent})) {
        msg = "更新缴款明细状态标志失败！";
        return false;
    }
    if (!dep::exec("DELETE FROM JKMXXX WHERE KJYWRBM = ? AND ZSPM_DM = ? AND SKSX = '40'",
                   {agent, "9900"})) {
        msg = "删除临时滞纳金出错！！";
        return false;
    }
    return true;
}

bool UpLoadSKJN(TComBuisin &ex, std::string &msg)
{
    FrameTexts t{"正在准备“税款缴纳请求”...",
                 "准备“税款缴纳请求”时出错！",
                 "准备“税款缴纳请求”时出错。" + kCrLf,
                 "“税款缴纳请求”准备完毕！",
                 "“税款缴纳”操作出错。" + kCrLf,
                 "正在处理“税款缴纳”信息...",
                 "“税款缴纳”操作完成！",
                 "“税款缴纳”操作完成。" + kCrLf,
                 {},
                 "“税款缴纳”操作出错。" + kCrLf};
    // A failed preparation puts the progress position at 0 instead of the default 100.
    t.prepFailedPos = 0;
    return runFrame(ex,
                    {.texts = t,
                     .build = [&ex](std::string &m) { return BuildSKJNQQ(ex, m); },
                     .handle = [&ex](std::string &m) { return DealWithSKJN(ex, m); },
                     .keepProgressOnFailure = true},
                    msg);
}

} // namespace qelv::tolvar::ops
