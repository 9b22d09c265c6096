// The functions that run an exchange with the bureau rather than show a page of their own:
// declaring the month in work and fetching feedback from the main page's side, and the
// back-entry page's functions on the months it lists in glsSDYF.

#include "operations.h"

#include "internal.h"

#include "qelv/conduit/database.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tally/declaring.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/multimonth.h"
#include "qelv/tolvarui/msgboxes.h"

#include <QFileDialog>

namespace qelv::tally {

namespace ps = qelv::paramstore;

namespace {

std::string monthText(const std::string &ym)
{
    // Only six-character text is reformatted: "202403" becomes 2024年03月, and anything else is
    // returned unchanged.
    return ym.size() == 6 ? ym.substr(0, 4) + "年" + ym.substr(4, 2) + "月" : ym;
}

// After an exchange that may change the rows or the state of those declaration months: their
// pages read them again.
void noteChanged(const std::vector<std::string> &months)
{
    for (const std::string &m : months)
        NoteRowsChanged(m);
}

// After an exchange of the back-entry months: their pages and the back-entry page read them
// again.
void backEntryApplied()
{
    // glsSDYF is read when applied runs, that is, after the exchange has finished.
    noteChanged(ps::glsSDYF.get());
    callView("RefreshDeclareFeedback");
}

// A missing connection leaves its text in message and returns null. Callers then return false, so
// the function runner reports the text.
std::shared_ptr<conduit::Connection> connection(std::string &message)
{
    auto con = tabula::currentConnection();
    if (!con)
        message = "数据库没有连接！";
    return con;
}

} // namespace

bool DeclareMonth(std::string &message)
{
    auto con = connection(message);
    if (!con)
        return false;
    const WorkMonth work = WorkMonth::fromGlobals();
    // Back-entry months are sent only from the back-entry page, through SendBackEntryMonths.
    if (work.backEntry) {
        message = "补录月份的数据请在补录页面发送！";
        return false;
    }
    const std::string month = work.declarationMonth();
    // A month not due yet is refused before anything is asked.
    if (month > work.accounting) {
        // The months compare as strings. With both in YYYYMM form, declaring "202405" against an
        // accounting month of "202404" is refused here.
        message = NotDueMonthText(month);
        return false;
    }
    Declaration current;
    if (!ReadDeclaration(*con, work.agent, month, current)) {
        message = ps::GetLastErrMsg(1004026);
        return false;
    }
    // A month already sent gets a stored refusal text instead of being declared twice.
    if (current.sent()) {
        message = ps::GetLastErrMsg(1004027);
        return false;
    }
    // Rows typed on an open report page go with the month or are dropped, as the operator says.
    if (!SettleOpenReports(work.agent, month))
        return true;
    // The question names what goes.
    std::string question;
    try {
        // The question is built before anything is asked, so a DbError ends the function with its
        // text and no half-made confirmation.
        question = DeclaringQuestion(*con, work.agent, month, current);
    } catch (const conduit::DbError &e) {
        message = "读取申报数据出错！" + std::string(e.what());
        return false;
    }
    // Declining here, like an unsettled page above, returns true with no message, so no refusal is
    // shown.
    if (!tolvar::ConfirmMsgBoxA(question))
        return true;
    // Prepared where the exchange builds the declaration, under the agent's save lock.
    std::vector<ExchangeStep> steps = {
        {"申报数据", 6012, current.wysbh, MonthUploadPreparation(con, work, month)}};
    // The step passes the declaration's wysbh and a preparation made from the same connection and
    // month. applied captures month by reference, which holds because it runs before RunExchange
    // returns.
    RunExchange(steps, [&] {
        noteChanged({month});
        callView("RefreshSBFKCG");
    });
    return true;
}

bool FetchFeedback(std::string &message)
{
    auto con = connection(message);
    if (!con)
        return false;
    // While gbSFBL is set, feedback is fetched only from the back-entry page.
    if (ps::gbSFBL.load()) {
        message = "补录月份的申报反馈请在补录页面获取！";
        return false;
    }
    std::vector<ExchangeStep> steps;
    std::vector<std::string> months;
    // One step per declaration awaiting feedback. The months are collected alongside, so applied
    // refreshes exactly those months.
    for (const DeclarationRow &d : DeclarationsAwaitingFeedback(
             *con, ps::gsCurrentEnterpriseId.get(), ps::gsAccountantYM.get())) {
        steps.push_back({"获取" + monthText(d.sbyf) + "申报反馈", 6022, d.wysbh});
        months.push_back(d.sbyf);
    }
    if (steps.empty()) {
        message = "当前没有等待反馈的申报数据！";
        return false;
    }
    RunExchange(steps, [&] {
        noteChanged(months);
        callView("RefreshSBFKCG");
    });
    return true;
}

bool OpenBackEntry(std::string &)
{
    callView("ShowBlgj");
    return true;
}

bool BuildBackEntryMonths(std::string &message)
{
    auto con = connection(message);
    if (!con)
        return false;
    // An empty month list is refused before the progress window opens.
    const std::vector<std::string> months = ps::glsSDYF.get();
    if (months.empty()) {
        message = "当前没有需要生成的数据！";
        return false;
    }
    WorkMonth work = WorkMonth::fromGlobals();
    // The globals' work month is copied and marked as back entry, so every month is prepared as
    // back-entry data.
    work.backEntry = true;
    std::string report;
    int built = 0;
    // In the progress window, off the GUI thread: many months take a while.
    std::vector<ExchangeStep> steps;
    // The step captures months, built and report by reference. RunExchange returns only after the
    // step has run, so built and report are complete when read below.
    steps.emplace_back("生成补录月份的申报数据", [&](std::string &) {
        ps::giPCurrentPos = 0;
        for (std::size_t i = 0; i < months.size(); ++i) {
            const std::string &m = months[i];
            ps::gsPCurrentMsg = "正在生成" + monthText(m) + "的申报数据...";
            PreparedDeclaration prepared;
            std::string reason;
            // A failed month does not stop the loop: its reason is appended on a new line, and the
            // step still reports success.
            if (PrepareMonthDeclaration(*con, work, m, prepared, reason))
                ++built;
            else
                report += "\r\n" + monthText(m) + "：" + reason;
            // Progress is a whole percentage: with 3 months it goes 33, 66, 100.
            ps::giPCurrentPos = static_cast<int>(100 * (i + 1) / months.size());
        }
        return true;
    });
    RunExchange(
        steps,
        [&] {
            noteChanged(months);
            callView("RefreshMxData");
            callView("RefreshDeclareFeedback");
        },
        "生成申报数据");
    // This count box comes after the result window and counts only the months prepared without a
    // reason.
    tolvar::InfoMsgBox("已生成" + std::to_string(built) + "个月份的申报数据。" + report);
    return true;
}

bool SendBackEntryMonths(std::string &message)
{
    auto con = connection(message);
    if (!con)
        return false;
    std::string list;
    // Only declarations with sbbz 0 are listed, one wysbh per line, and the list becomes the
    // exchange's parameter.
    for (const DeclarationRow &d :
         MonthDeclarations(*con, ps::gsCurrentEnterpriseId.get(), ps::glsSDYF.get()))
        if (d.sbbz == 0)
            list += (list.empty() ? "" : "\r\n") + d.wysbh;
    if (list.empty()) {
        message = "系统没有检测到可以发送的数据！请检查数据是否生成，或者已经发送导出！";
        return false;
    }
    // The exchange's own texts name no operation ("“数据”操作完成。"): the result names it.
    const std::string what = "发送补录数据";
    std::vector<ExchangeStep> steps;
    // The preparation is made once, on this thread, when the step is built. The worker only uses
    // the captured preparation.
    steps.emplace_back(what,
                       [&, prepare = BackEntryUploadPreparation(con, WorkMonth::fromGlobals())](
                           std::string &msg) {
                           const bool ok = tolvar::wirelane(6013, msg, list, prepare);
                           msg = what + "：" + msg;
                           return ok;
                       });
    RunExchange(steps, backEntryApplied);
    return true;
}

bool ExportBackEntryMonths(QWidget *parent, std::string &message)
{
    auto con = connection(message);
    if (!con)
        return false;
    std::vector<std::string> numbers;
    // Every declaration of the listed months is collected here, whatever its sbbz, unlike the
    // filter used when sending.
    for (const DeclarationRow &d :
         MonthDeclarations(*con, ps::gsCurrentEnterpriseId.get(), ps::glsSDYF.get()))
        numbers.push_back(d.wysbh);
    if (numbers.empty()) {
        message = "当前没有可导出的数据！";
        return false;
    }
    // The dialog deletes itself on close, and folder is filled through fileSelected. A cancel or
    // an empty choice returns true with no message, so nothing is reported.
    auto *picker = new QFileDialog(parent, QStringLiteral("选择保存数据包的文件夹"));
    picker->setObjectName(QStringLiteral("dlgExportFolder"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setOption(QFileDialog::DontUseNativeDialog);
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly);
    QString folder;
    QObject::connect(picker, &QFileDialog::fileSelected, [&folder](const QString &f) { folder = f; });
    if (picker->exec() != QDialog::Accepted || folder.isEmpty())
        return true;
    std::vector<ExchangeStep> steps;
    // numbers, the folder path and the preparation are captured by value into the step.
    steps.emplace_back("导出数据包", [numbers, path = folder.toStdString(),
                                      prepare = BackEntryUploadPreparation(
                                          con, WorkMonth::fromGlobals())](std::string &msg) {
        if (!tolvar::ExportMultiMonthPacks(numbers, path, msg, prepare))
            return false;
        msg += "\r\n这些月份已标记为“已导出”，不再通过网络发送：请将数据包报送税务机关，"
               "取得税务机关的审核文件后，用“导入审核文件”导入审核结果。";
        return true;
    });
    RunExchange(steps, backEntryApplied);
    return true;
}

bool ImportAuditFile(QWidget *parent, std::string &)
{
    auto *picker = new QFileDialog(parent, QStringLiteral("选择税务机关的审核文件"));
    picker->setObjectName(QStringLiteral("dlgAuditFile"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setOption(QFileDialog::DontUseNativeDialog);
    picker->setFileMode(QFileDialog::ExistingFile);
    picker->setNameFilter(QStringLiteral("审核文件 (*.xml *.XML);;所有文件 (*)"));
    QString file;
    QObject::connect(picker, &QFileDialog::fileSelected, [&file](const QString &f) { file = f; });
    if (picker->exec() != QDialog::Accepted || file.isEmpty())
        return true;
    std::vector<ExchangeStep> steps;
    steps.emplace_back("导入审核文件", [path = file.toStdString()](std::string &msg) {
        // The import takes only the file path and the message, with no connection check
        // beforehand.
        return tolvar::ImportMultiMonthsFeedback(path, msg);
    });
    RunExchange(steps, [] {
        NoteRowsChanged({}); // the file names its own months
        callView("RefreshDeclareFeedback");
    });
    return true;
}

bool FetchBackEntryFeedback(std::string &message)
{
    auto con = connection(message);
    if (!con)
        return false;
    // Months exported as packages were not sent over the network: the bureau's audit of them
    // comes as a file, not as network feedback.
    std::string exported;
    bool sent = false;
    try {
        for (const std::string &m : ps::glsSDYF.get()) {
            // Only the newest declaration of each month is examined: rows come newest wysbh first,
            // and only the first is read.
            const conduit::Query q = con->query(
                "SELECT sbbz, sbfk, sbfs FROM sbzb WHERE kjywrbm = ? AND sbyf = ? "
                "ORDER BY wysbh DESC",
                {ps::gsCurrentEnterpriseId.get(), m});
            // Months with no declaration, or whose newest row has an sbbz other than 1, count
            // neither as sent nor as exported.
            if (q.eof() || q.field("sbbz").toInt() != 1)
                continue;
            // One row with sbfs 0 is enough to run the network exchange. Otherwise a row whose
            // sbfk is still 0 names its month in the note, joined with 、.
            if (q.field("sbfs").toInt() == 0)
                sent = true;
            else if (q.field("sbfk").toInt() == 0)
                exported += (exported.empty() ? "" : "、") + monthText(m);
        }
    } catch (const conduit::DbError &e) {
        message = e.what();
        return false;
    }
    const std::string note =
        exported.empty() ? std::string()
                         : exported + "的数据是导出的数据包，没有通过网络发送，网络反馈中没有"
                                      "它们的审核结果：请用“导入审核文件”导入税务机关的审核文件。";
    // When no month awaits network feedback but some await an audit file, only the note is
    // returned, as a refusal. When there are neither, the exchange still runs.
    if (!sent && !note.empty()) {
        message = note;
        return false;
    }
    std::vector<ExchangeStep> steps = {{"获取补录数据审核结果", 6024, ""}};
    RunExchange(steps, backEntryApplied);
    // When both kinds of month are present, the note follows the result window.
    if (!note.empty())
        tolvar::InfoMsgBox(note);
    return true;
}

bool FinishBackEntry(std::string &)
{
    // Leaving back entry only runs the view module's export, and it reports success even if that
    // module cannot be loaded.
    callView("ShowMainPage");
    return true;
}

} // namespace qelv::tally
