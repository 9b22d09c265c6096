// 6024, the multi-month feedback: asks for the audit of the agent's back-entry months and applies
// the rows of every answer file, each file in a savepoint of its own.

#include "answerfile.h"
#include "deps.h"
#include "msgids.h"
#include "ops/multimonth.h"
#include "ops/operation.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/multimonth.h"
#include "qelv/tolvar/xmldoc.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace qelv::tolvar {

// Has the same QQIDFK shape as 6022, but qqid is cleared and QQID and SLID are left empty. The
// request therefore names no declaration, and nothing is read from the database.
bool BuildMultiMonthsHQFKQQ(TComBuisin &ex, std::string &msg)
{
    msg.clear();
    ex.setQqid({});
    XmlElement root("DZSBB");
    XmlElement &request = root.add("QQIDFK");
    XmlElement &head = request.add("BTXX");
    ex.setRequestHead("QQRQ=" + DateTime::now().format("yyyymmdd"), "20");
    ex.BuildXMLAttrNode(head);
    request.add("QQID");
    request.add("SLID");
    return ex.prepareRequest(root, msg);
}

// Each received file is applied in a transaction of its own: begin, apply, then commit. A file
// that fails is rolled back and stops the loop, while files already committed stay applied.
bool DealWithMultiMonthsFKXX(TComBuisin &ex, std::string &msg)
{
    msg.clear();
    if (const ops::Answer answer = answerToApply(ex, msg); answer != ops::Answer::ToApply)
        return answer == ops::Answer::BureauResult;
    for (const auto &name : ex.receivedList()) {
        bool read = false;
        const std::string bytes = ex.readTempFile(name, read);
        if (!tabula::DBBeginTran()) {
            msg = dep::errText(msgid::kFeedbackStateFailed);
            return false;
        }
        // An unreadable file is passed on as empty text rather than skipped.
        // applyMultiMonthsFeedback receives the two message ids it reports with.
        if (!ops::applyMultiMonthsFeedback(read ? bytes : std::string(), msgid::kAnswerFileNoHead,
                                           msgid::kFeedbackStateFailed, msg)) {
            tabula::DBRollback();
            return false;
        }
        // A failed commit returns without calling DBRollback here.
        if (!tabula::DBCommit()) {
            msg = dep::errText(msgid::kFeedbackStateFailed);
            return false;
        }
    }
    return true;
}

// Runs the 6024 exchange through runFrame, with doneEndMsg set to false.
bool DownLoadMultiMonthsFk(TComBuisin &ex, std::string &msg)
{
    const std::string crlf = "\r\n";
    ops::FrameTexts t{"正在准备“获取反馈信息请求”...",
                      "准备“获取反馈信息请求”时出错！",
                      "准备“获取反馈信息请求”时出错。" + crlf,
                      "“获取反馈信息请求”准备完毕！",
                      "“获取反馈信息”操作出错。" + crlf,
                      "正在处理“反馈”信息...",
                      "“获取反馈”操作完成！",
                      "“获取反馈”操作完成。" + crlf,
                      "处理“反馈”信息时出错！",
                      "“获取反馈信息”操作出错。" + crlf};
    t.prepFailedPos = 0;
    return ops::runFrame(ex,
                         {.texts = t,
                          .build = [&ex](std::string &m) { return BuildMultiMonthsHQFKQQ(ex, m); },
                          .handle = [&ex](std::string &m) { return DealWithMultiMonthsFKXX(ex, m); },
                          .doneEndMsg = false},
                         msg);
}

// Applies a feedback file read from disk, outside any exchange, in one transaction through
// inTransaction. On success msg is the completion text followed by the report. Every failure goes
// through fail, which sets progress to 100 and wraps the reason with EndMsg.
bool ImportMultiMonthsFeedback(const std::string &file, std::string &msg)
{
    // A feedback file lists months; far below this.
    constexpr std::uintmax_t kMaxBytes = 16u << 20;
    const auto fail = [&](const std::string &why) {
        dep::setProgressPos(100);
        dep::setProgressMsg("处理“审核文件”时出错！");
        msg = TComBuisin::EndMsg("“导入审核文件”操作出错。\r\n" + why);
        return false;
    };
    try {
        msg.clear();
        dep::setProgressBusy();
        dep::setProgressMsg("正在处理“审核文件”...");
        // An enterprise id that is blank after trimming refuses the import before the file is
        // touched.
        if (text::trim(dep::enterpriseId()).empty())
            return fail(dep::errText(msgid::kNoEnterprise));
        std::error_code ec;
        // Both checks share ec. Either a size error or a path that is not a regular file gives the
        // read-error message.
        const std::uintmax_t size = fs::file_size(file, ec);
        if (ec || !fs::is_regular_file(file, ec))
            return fail("读取审核文件[" + file + "]出错！");
        if (size > kMaxBytes)
            return fail("审核文件[" + file + "]过大，不是局端的审核文件！");
        std::ifstream in(file, std::ios::binary);
        // The whole file is read in one go. Failbit set without eof means the read stopped early.
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        if (!in && !in.eof())
            return fail("读取审核文件[" + file + "]出错！");
        std::string report;
        if (!ops::inTransaction(
                [&](std::string &m) {
                    return ops::applyMultiMonthsFeedback(bytes, msgid::kAnswerFileNoHead,
                                                         msgid::kFeedbackStateFailed, m);
                },
                report))
            return fail(report);
        dep::setProgressPos(100);
        dep::setProgressMsg("“导入审核文件”操作完成！");
        msg = "“导入审核文件”操作完成。\r\n" + report;
        return true;
    } catch (const std::exception &e) {
        return fail(std::string("数据交换出错：") + e.what());
    }
}

namespace ops {

// Forwards to tolvar::DownLoadMultiMonthsFk, so the same entry can also be reached from the ops
// namespace.
bool DownLoadMultiMonthsFk(TComBuisin &ex, std::string &msg)
{
    return tolvar::DownLoadMultiMonthsFk(ex, msg);
}

} // namespace ops

} // namespace qelv::tolvar
