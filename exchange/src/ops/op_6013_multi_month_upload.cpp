// 6013, the multi-month declaration: per declaration an enciphered pack of its declaration
// files, the summary file of the months, the declarations marked sent, the post, and the
// acceptance or the audit rows the answer brings.

#include "declfile.h"
#include "deps.h"
#include "msgids.h"
#include "ops/multimonth.h"
#include "ops/operation.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/safefile.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/businhelpers.h"
#include "qelv/tolvar/multimonth.h"
#include "qelv/tolvar/xmldoc.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace qelv::tolvar {

namespace {

constexpr const char *kSummaryFile = "BLGJ_HJXX.XML";
constexpr const char *kNoServer = "连接税务局受理服务器失败！";
// What the operator is told when an answer received nothing.
constexpr const char *kAnswerUnread = "局端的反馈不能读取，补录数据没有发送成功，可以重新发送。";
constexpr const char *kAnswerNotApplied =
    "局端的反馈不能处理，补录数据没有发送成功，可以重新发送。";

// The declaration numbers trimmed, each once in list order, blanks left out.
std::vector<std::string> uniqueList(const std::vector<std::string> &numbers)
{
    std::vector<std::string> list;
    for (const std::string &w : numbers) {
        const std::string wysbh = text::trim(w);
        if (!wysbh.empty() && std::find(list.begin(), list.end(), wysbh) == list.end())
            list.push_back(wysbh);
    }
    return list;
}

tabula::Params withList(tabula::Params head, const std::vector<std::string> &list)
{
    for (const auto &w : list)
        head.emplace_back(w);
    return head;
}

// The declaration files of one declaration into the send list: the file types its sbcb rows
// list (the withholding report always), built in that order.
bool buildDeclarationFiles(TComBuisin &ex, const std::string &wysbh, bool exported, std::string &msg)
{
    ex.sendList().clear();
    std::vector<int> entries;
    if (!ops::declarationFileTypes(ex, wysbh, entries, msg, exported))
        return false;
    for (const int type : entries) {
        bool ok = true;
        switch (type) {
        case 2: ok = ex.BuildSBWJ_Nsrxxb_New(wysbh, msg); break;
        case 3: ok = ex.BuildSBWJ_Kjsdsbgb_New(wysbh, msg); break;
        case 20: ok = ex.BuildSBWJ_Wjryjbxx_New(wysbh, msg); break;
        default: break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// Per listed declaration its enciphered pack, then the summary file of the months: all in the
// exchange's temporary folder, the send list holding them in that order. gsAccountantYM holds
// each declaration's month while its files are built; the progress position grows per pack.
// exported: the declarations may also be exported ones (see ops::declarationFileTypes).
bool buildPacks(TComBuisin &ex, const std::vector<std::string> &list, bool exported,
                std::string &msg)
{
    XmlElement root("BLGJ_HJXX");
    {
        XmlElement &head = root.add("BTXX");
        head.setAttr("KJYWRBM", dep::enterpriseId());
        head.setAttr("KJYWRMC", dep::enterpriseName());
        head.setAttr("DCRQ", DateTime::now().format("yyyymmdd"));
        head.setAttr("FILEVERSION", "1.00");
    }
    XmlElement &records = root.add("RECORDS");
    const int step = static_cast<int>(std::nearbyint(50.0 / static_cast<double>(list.size())));
    std::vector<std::string> packs;
    for (const std::string &wysbh : list) {
        // The builders read the declaration's month from the accounting month.
        std::string month;
        if (!GetKjny(ex.query(), wysbh, month)) {
            msg = dep::errText(msgid::kDeclarationUnread);
            return false;
        }
        dep::setAccountantYM(month);
        // The taxpayer files choose their people as they are built; the taxpayer rows stay as
        // they are.
        int nsrs = 0;
        Currency sre, sjynse;
        if (!GetNsrs(ex.query(), wysbh, nsrs) || !GetZsrYnse(ex.query(), wysbh, sre, sjynse)) {
            msg = dep::errText(msgid::kDeclarationUnread);
            return false;
        }
        XmlElement &row = records.add("ROW");
        row.setAttr("FFYF", month);
        row.setAttr("NSRS", std::to_string(nsrs));
        row.setAttr("SRE", sre.toString(2));
        row.setAttr("SJYNSE", sjynse.toString(2));

        if (!buildDeclarationFiles(ex, wysbh, exported, msg))
            return false;
        const std::string pack = "SB06_" + wysbh + "4" +
                                 std::to_string(getVerfifyCode("SB06_" + wysbh + ".zip", 1, false)) +
                                 ".zip";
        if (!GenZipFileSJBL(ex, ex.tempDir() + pack, msg))
            return false;
        packs.push_back(pack);
        dep::setProgressPos(step * static_cast<int>(packs.size()));
    }

    ex.sendList().clear();
    for (const auto &pack : packs)
        ex.addSendFile(pack);
    if (!decl::writeBytes(ex.tempDir() + kSummaryFile, text::toGbk(renderXml(root)))) {
        msg = "保存请求文件出错！";
        return false;
    }
    ex.addSendFile(kSummaryFile);
    return true;
}

} // namespace

bool BuildMultiMonthSBQQ(TComBuisin &ex, std::string &msg)
{
    if (MultiMonthsList(ex.wysbh()).empty()) {
        msg = dep::errText(msgid::kNoUnsentDeclaration);
        return false;
    }
    const std::string url = dep::iniValue(dep::sysConfigFile(), "HTTP", "URL", "");
    if (!ex.TestConnected(url)) {
        msg = kNoServer;
        return false;
    }
    // The caller's preparation, the packs and the mark in one transaction.
    return ops::preparedBuild(
        ex,
        [&ex, &url](std::string &m) {
            const std::vector<std::string> list = MultiMonthsList(ex.wysbh());
            if (list.empty()) {
                m = dep::errText(msgid::kNoUnsentDeclaration);
                return false;
            }
            if (!buildPacks(ex, list, false, m))
                return false;
            ex.BuildHttpRequest();

            if (!ex.TestConnected(url)) {
                m = kNoServer;
                return false;
            }
            if (!dep::exec("UPDATE sbzb SET sbbz = ?, sbfk = ?, slxh = '' WHERE kjywrbm = ? AND "
                           "wysbh " +
                               GetMultiMonthsSQL(list),
                           withList({1, 0, dep::enterpriseId()}, list))) {
                m = dep::errText(msgid::kDeclarationStateFailed);
                return false;
            }
            return true;
        },
        msg);
}

bool DealWithMultiMonthsSBFKXX(TComBuisin &ex, std::string &msg)
{
    msg.clear();
    const std::vector<std::string> list = MultiMonthsList(ex.wysbh());
    const std::string agent = dep::enterpriseId();
    const std::string in = GetMultiMonthsSQL(list);
    if (!tabula::DBBeginTran()) {
        msg = dep::errText(msgid::kDeclarationStateFailed);
        return false;
    }
    const auto rollback = [&](int text) {
        msg = dep::errText(text);
        tabula::DBRollback();
        return false;
    };
    // An answer that could not be read or applied received nothing: the months go back to
    // unsent in the answer's transaction, as after a failed post, and the operator is told
    // they can be sent again.
    const auto notReceived = [&](const char *note) {
        if (!UpdateMultiMonthsSbbz(ex))
            return rollback(msgid::kDeclarationStateFailed);
        msg += "\r\n" + std::string(note);
        ops::commitOrRollBack(msg);
        return false;
    };
    try {
        const ops::Answer answer = ex.readAnswer(msg, true);
        if (ops::refusedByBureau(ex)) {
            // Its error code has reset the months; the refused send records no sending time, so
            // each month keeps the time of its last send the bureau took.
            ops::commitOrRollBack(msg);
            return false;
        }
        // The time the declarations went out, kept whatever else the answer says.
        if (!dep::exec("UPDATE sbzb SET sbfs = ?, sbsj = ? WHERE kjywrbm = ? AND wysbh " + in,
                       withList({0, DateTime::now(), agent}, list)))
            return rollback(msgid::kDeclarationStateFailed);
        if (answer == ops::Answer::Refused) {
            if (!ex.answerHeadRead())
                return notReceived(kAnswerUnread);
            ops::commitOrRollBack(msg);
            return false;
        }
        if (answer == ops::Answer::BureauResult)
            return ops::commitOrRollBack(msg);
        if (ex.answerActionCode() == 7001) {
            if (!dep::exec("UPDATE sbzb SET sbbz = ?, sbfk = ?, slxh = ? WHERE kjywrbm = ? AND "
                           "wysbh " +
                               in,
                           withList({1, 1, ex.qqid(), agent}, list)))
                return rollback(msgid::kDeclarationStateFailed);
            return ops::commitOrRollBack(msg);
        }
        if (ex.receivedList().empty()) {
            msg = dep::errText(msgid::kNoAnswerFiles);
            return notReceived(kAnswerNotApplied);
        }
        // The rows of every file in a savepoint: a file that fails takes them all back.
        if (!tabula::DBBeginTran())
            return rollback(msgid::kDeclarationStateFailed);
        for (const auto &name : ex.receivedList()) {
            bool read = false;
            const std::string bytes = ex.readTempFile(name, read);
            if (!ops::applyMultiMonthsFeedback(read ? bytes : std::string(),
                                               msgid::kUnknownAnswerFile,
                                               msgid::kDeclarationStateFailed, msg)) {
                tabula::DBRollback();
                return notReceived(kAnswerNotApplied);
            }
        }
        if (!tabula::DBCommit())
            return rollback(msgid::kDeclarationStateFailed);
    } catch (const std::exception &) {
        msg = ops::kHandleThrew;
        tabula::DBRollback();
        return false;
    }
    return ops::commitOrRollBack(msg);
}

bool UpLoadMultiMonthsSBSJ(TComBuisin &ex, std::string &msg)
{
    const std::string crlf = "\r\n";
    const ops::FrameTexts
        t{"正在准备“数据请求”...",  "准备“数据请求”出错！",    "准备“数据请求”时出错。" + crlf,
          "“数据请求”准备完毕。",   "“数据”操作出错。" + crlf, "正在处理“反馈”信息...",
          "“数据”操作完成！",       "“数据”操作完成。" + crlf, "处理“反馈”信息时出错！",
          "“数据”操作出错。" + crlf};
    // The builders move the accounting month from declaration to declaration; it comes back
    // when the operation ends.
    const std::string accounting = dep::accountantYM();
    return ops::runFrame(ex,
                         {.texts = t,
                          .build = [&ex](std::string &m) { return BuildMultiMonthSBQQ(ex, m); },
                          .handle =
                              [&ex](std::string &m) { return DealWithMultiMonthsSBFKXX(ex, m); },
                          // A post that failed, also one that brought back nothing, leaves the
                          // declarations unsent.
                          .onPostFailure = [&ex] { UpdateMultiMonthsSbbz(ex); },
                          .atEnd = [accounting] { dep::setAccountantYM(accounting); },
                          .emptyAnswerFails = true,
                          .handlerOwnsTransaction = true,
                          .doneEndMsg = false,
                          .refused = [&ex] { return ops::refusedByBureau(ex); },
                          .refusedPrefix = "“数据”操作出错，局端没有受理申报数据。" + crlf},
                         msg);
}

bool ExportMultiMonthPacks(const std::vector<std::string> &wysbhs, const std::string &folder,
                           std::string &msg, const DeclarationPrepare &prepare)
{
    const std::string failed = "“导出数据包”操作出错。\r\n";
    const auto fail = [&](const std::string &why) {
        dep::setProgressPos(100);
        dep::setProgressMsg("导出数据包时出错！");
        msg = TComBuisin::EndMsg(failed + why);
        return false;
    };
    const std::string accounting = dep::accountantYM();
    try {
        msg.clear();
        dep::setProgressBusy(); // until the first pack is built
        dep::setProgressMsg("正在准备“数据包”...");
        const std::string agent = dep::enterpriseId();
        if (text::trim(agent).empty())
            return fail(dep::errText(msgid::kNoEnterprise));
        std::string listText;
        for (const auto &w : uniqueList(wysbhs))
            listText += w + "\r\n";
        if (listText.empty())
            return fail(dep::errText(msgid::kNoUnsentDeclaration));
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            return fail("导出数据包的文件夹[" + folder + "]不存在！");

        TComBuisin ex(kUpLoadMultiMonthsSBSJ, listText, TComBuisin::BuildOnly{});
        ex.setPrepare(prepare);
        // Written beside the folder's files first and put in place together with the mark, in
        // the transaction of the caller's preparation: a failed export leaves the folder as it
        // was, an earlier export's files included.
        safefile::Batch copies;
        std::string why;
        const bool marked = ops::preparedBuild(
            ex,
            [&](std::string &m) {
                const std::vector<std::string> list = uniqueList(MultiMonthsList(ex.wysbh()));
                if (list.empty()) {
                    m = dep::errText(msgid::kNoUnsentDeclaration);
                    return false;
                }
                if (!buildPacks(ex, list, true, m))
                    return false;
                for (const std::string &name : ex.sendList()) {
                    if (!copies.add((fs::path(folder) / name).string(), 0644)
                             .copyFrom(ex.tempDir() + name)) {
                        m = "复制数据包[" + name + "]到文件夹[" + folder + "]时出错！";
                        return false;
                    }
                }
                if (!copies.place()) {
                    m = "复制数据包到文件夹[" + folder + "]时出错！";
                    return false;
                }
                if (!dep::exec("UPDATE sbzb SET sbbz = ?, sbfk = ?, sbfs = ?, sbsj = ?, slxh = '' "
                               "WHERE kjywrbm = ? AND wysbh " +
                                   GetMultiMonthsSQL(list),
                               withList({1, 0, 1, DateTime::now(), agent}, list))) {
                    m = dep::errText(msgid::kDeclarationStateFailed);
                    return false;
                }
                return true;
            },
            why);
        dep::setAccountantYM(accounting);
        if (!marked) {
            copies.undo();
            return fail(why);
        }
        copies.keep();
        dep::setProgressPos(100);
        dep::setProgressMsg("“导出数据包”操作完成！");
        msg = "“导出数据包”操作完成。\r\n数据包已保存到文件夹[" + folder + "]：";
        for (const std::string &name : ex.sendList())
            msg += "\r\n" + name;
        return true;
    } catch (const std::exception &e) {
        dep::setAccountantYM(accounting);
        return fail(std::string("数据交换出错：") + e.what());
    }
}

namespace ops {

bool UpLoadMultiMonthsSBSJ(TComBuisin &ex, std::string &msg)
{
    return tolvar::UpLoadMultiMonthsSBSJ(ex, msg);
}

} // namespace ops

} // namespace qelv::tolvar
