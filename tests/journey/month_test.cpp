// The month declared and settled from the program, against the bureau test server's demo
// answers: declare the accounting month, fetch its feedback until the deduction succeeded,
// correct a wage and send the correction, back-enter two historical months (build, send,
// audit, move into withholding), fetch a penalty decision and late fees, pay. Each step is
// checked on the screen and in the database; the screens are saved when asked.

#include "month_fixture.h"

#include "qelv/core/numfmt.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/testsupport/longstep.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

using namespace journey;
using qelv::veltra::TModalSpeedButton;


TEST_P(MonthJourney, DeclareFetchCorrectBackEnterAndPay)
{
    // ---- Declare the accounting month from the tree.
    EXPECT_EQ(state(ym), "0 0 0 0 1");
    desk->clickTree("03031-02-01-00-00");
    std::string result = answers->nextResult();
    EXPECT_NE(result.find("“申报数据”操作完成"), std::string::npos) << result;
    EXPECT_EQ(answers->take(), std::vector<std::string>{"确定要申报" + monthText(ym).toStdString() +
                                                        "的代扣代缴数据吗？"});
    EXPECT_EQ(state(ym), "1 1 0 0 1");
    EXPECT_EQ(db->query("SELECT count(*) FROM kjsdsbgb WHERE kjywrbm = ?", {std::string(kAgent)})
                  .field(0)
                  .toInt(),
              3);
    EXPECT_TRUE(rowTexts(list("tlDQ")).isEmpty()); // declared, not settled
    // Accepted by the server, no feedback yet: the tax its declaration holds, nothing paid.
    const std::string declared = qelv::num::formatFloat(
        "#,##0.00", db->query("SELECT sum(sjynse) FROM kjsdsbgb WHERE kjywrbm = ?",
                              {std::string(kAgent)})
                        .field(0)
                        .toCurrency());
    EXPECT_EQ(pastRow(ym).section('|', 3, 5).toStdString(), "已受理未反馈|" + declared + "|0.00");
    desk->shot("month-1-declared");
    // Sent once, it is not sent again.
    desk->clickTree("03031-02-01-00-00");
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); })) << desk->log();
    EXPECT_EQ(answers->take()[0].rfind("没有需要申报的数据，或该申报已经发送！", 0), 0u);

    // ---- Fetch feedback: the declaration's acceptance, then its deduction.
    desk->clickTree("03031-02-02-00-00");
    result = answers->nextResult();
    EXPECT_NE(result.find("“获取申报反馈”操作完成"), std::string::npos) << result;
    EXPECT_EQ(state(ym), "1 3 0 0 1");
    EXPECT_TRUE(pastRow(ym).contains("申报成功")) << pastRow(ym).toStdString();
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    EXPECT_EQ(state(ym), "1 3 1 0 1");
    EXPECT_TRUE(pastRow(ym).contains("扣款成功")) << pastRow(ym).toStdString();
    desk->shot("month-2-deducted");
    // The month after, now in work, is not due yet: refused before anything is asked.
    const QString next = monthText(qelv::GetCurrentYM());
    ASSERT_EQ(rowTexts(list("tlDQ")).value(0).section('|', 0, 1), next + "|正常");
    desk->clickTree("03031-02-01-00-00");
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); })) << desk->log();
    EXPECT_EQ(answers->take(),
              std::vector<std::string>{next.toStdString() + "还没有到申报期，不能申报！"});

    // ---- Start a correction of the month from the past-months list.
    auto *past = list("tlWY");
    int row = -1;
    for (int i = 0; i < past->topLevelItemCount(); ++i)
        if (past->topLevelItem(i)->text(1) == monthText(ym))
            row = i;
    ASSERT_GE(row, 0);
    click(past, row, 1);
    ASSERT_TRUE(button(mainPage, "sbtnQDXZ")->isEnabled());
    click(button(mainPage, "sbtnQDXZ"));
    ASSERT_TRUE(waitFor([&] { return answers->texts.size() >= 2; }));
    EXPECT_EQ(answers->take().back(), "启动修正成功！");
    EXPECT_EQ(state(ym), "0 0 0 1 2");
    EXPECT_EQ(rowTexts(list("tlDQ")).value(0).section('|', 1, 1), "修正");

    // A wage changed in the correction, saved, and the correction sent and settled.
    choose(mainPage, "sbtnTxbb", "PopupMenu1", "N11");
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr);
    auto *grid = wages->findChild<QTableView *>("tblReport");
    typeInto(grid, 0, column(grid, "收入额"), "13000");
    EXPECT_EQ(grid->model()->index(0, column(grid, "应扣缴税额")).data().toString(), "445.00");
    click(button(wages, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    answers->take();
    // The month in work shows the tax of its saved rows.
    EXPECT_EQ(rowTexts(list("tlDQ")).value(0).section('|', 2, 2), "610.00");
    desk->shot("month-3-correction");
    desk->clickTree("03031-02-01-00-00");
    answers->nextResult();
    EXPECT_EQ(answers->take(), std::vector<std::string>{"确定要申报" + monthText(ym).toStdString() +
                                                        "的修正申报数据吗？"});
    EXPECT_EQ(state(ym), "1 1 0 1 2");
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    EXPECT_EQ(state(ym), "1 3 0 1 2"); // the correction's type and count passed the check
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    EXPECT_EQ(state(ym), "1 3 1 1 2");
    EXPECT_EQ(db->query("SELECT sum(sjynse) FROM kjsdsbgb WHERE wysbh = ?",
                        {std::string(kAgent) + ym + "01"})
                  .field(0)
                  .toCurrency(),
              qelv::Currency::fromInt(610));

    // ---- Back-entry: the two months before the first declared one.
    const std::string first = prior(prior(prior(ym)));
    const std::string end = prior(first), start = prior(end);
    QWidget *blgj = enterBackEntry(start, end);
    ASSERT_NE(blgj, nullptr) << desk->log();
    auto *months = blgj->findChild<QTreeWidget *>("tlMain");
    ASSERT_EQ(months->topLevelItemCount(), 2);
    EXPECT_EQ(months->topLevelItem(0)->text(2), "3"); // the taxpayers carried over
    EXPECT_EQ(months->topLevelItem(0)->text(5), "可编辑");
    desk->shot("month-4-backentry");

    // Wages of two of them in the first month (the ticked one).
    choose(blgj, "sbtnTxbb", "PopupMenu1", "N11");
    QWidget *history = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(history, nullptr);
    grid = addRows(history, 2);
    typeInto(grid, 0, column(grid, "收入额"), "12000");
    typeInto(grid, 1, column(grid, "收入额"), "10000");
    click(button(history, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    EXPECT_EQ(answers->take(), std::vector<std::string>{"保存成功！"});
    EXPECT_EQ(months->topLevelItem(0)->text(4), "780.00"); // 490 and 290

    click(button(blgj, "sBtnBuildData"));
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    EXPECT_EQ(answers->take()[0].rfind("已生成2个月份的申报数据。", 0), 0u);
    EXPECT_EQ(state(start), "0 0 0 0 1");
    choose(blgj, "sBtnSend", "PopupMenu2", "sBtnNetDeclare");
    result = answers->nextResult();
    EXPECT_EQ(result.rfind("发送补录数据：“数据”操作完成。", 0), 0u) << result; // names the send
    EXPECT_EQ(state(start), "1 12 0 0 1");
    EXPECT_EQ(months->topLevelItem(1)->text(5), "补录数据审核正在处理");
    choose(blgj, "sBtnFeedBack", "PopupMenu3", "sBtnNetFeedBack");
    answers->nextResult();
    EXPECT_EQ(state(end), "1 10 0 0 1");
    EXPECT_EQ(months->topLevelItem(1)->text(5), "补录数据审核成功");
    desk->shot("month-5-audited");
    click(button(blgj, "sBtnChangeSys"));
    ASSERT_TRUE(waitFor([&] { return !mainPage->findChild<QWidget *>("frm_Blgj"); }))
        << desk->log();
    const auto moved = answers->take();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[1].rfind("历史数据成功转入代扣代缴系统，即将退出补录数据！", 0), 0u);
    EXPECT_EQ(state(start), "1 3 1 0 1");
    EXPECT_EQ(db->query("SELECT sfky FROM blxxb WHERE kjywrbm = ?", {std::string(kAgent)})
                  .field(0)
                  .toString(),
              "0");
    // The main page's lists are read again once the back-entry page's handler has returned.
    EXPECT_TRUE(waitFor([&] { return pastRow(end).contains("扣款成功"); }))
        << pastRow(end).toStdString();
    // A moved month, deducted by its state, shows the tax of its rows as due and as paid.
    EXPECT_EQ(pastRow(start).section('|', 3, 5), "扣款成功|780.00|780.00");

    // ---- Penalty decision, late fees, payment.
    desk->clickTree("03041-04-02-00-00");
    QWidget *penalties = desk->page("frm_Penalties");
    ASSERT_NE(penalties, nullptr);
    click(button(penalties, "sbtnAction"));
    result = answers->nextResult();
    EXPECT_NE(result.find("操作完成"), std::string::npos) << result;
    EXPECT_EQ(penalties->findChild<QTableWidget *>("tblRows")->rowCount(), 1);
    desk->shot("month-6-penalty");
    desk->clickTree("03041-04-03-00-00");
    QWidget *fees = desk->page("frm_LateFees");
    ASSERT_NE(fees, nullptr);
    click(button(fees, "sbtnAction"));
    answers->nextResult();
    EXPECT_GE(fees->findChild<QTableWidget *>("tblRows")->rowCount(), 1);
    desk->clickTree("03041-04-01-00-00");
    QWidget *payment = desk->page("frm_TaxPayment");
    ASSERT_NE(payment, nullptr);
    // The fine and its late fee; the month's tax was deducted and is not offered again.
    auto *open = payment->findChild<QTableWidget *>("tblRows");
    QStringList kinds;
    for (int i = 0; i < open->rowCount(); ++i)
        kinds << open->item(i, 2)->text() + "|" + open->item(i, 8)->text();
    EXPECT_EQ(kinds, (QStringList{"罚款|未缴款", "滞纳金|未缴款"})) << kinds.join(' ').toStdString();
    // Each with its month and its item as people read them.
    QStringList items;
    for (int i = 0; i < open->rowCount(); ++i)
        items << open->item(i, 0)->text() + "|" + open->item(i, 3)->text();
    EXPECT_EQ(items, (QStringList{monthText(ym) + "|9901 罚款", monthText(ym) + "|9900 滞纳金"}))
        << items.join(' ').toStdString();
    desk->shot("month-7-payment");
    click(button(payment, "sbtnAction"));
    result = answers->nextResult();
    EXPECT_NE(result.find("操作完成"), std::string::npos) << result;
    EXPECT_EQ(answers->take().size(), 1u); // the confirmation
    EXPECT_EQ(open->rowCount(), 0);
    EXPECT_EQ(db->query("SELECT count(*) FROM jkmxxx WHERE kjywrbm = ? AND jkzt IN (0, 2)",
                        {std::string(kAgent)})
                  .field(0)
                  .toInt(),
              0);
    // The late-fee page brought forward shows what the payment left: the fee paid and gone.
    desk->clickTree("03041-04-03-00-00");
    EXPECT_TRUE(waitFor([&] { return fees->findChild<QTableWidget *>("tblRows")->rowCount() == 0; }))
        << fees->findChild<QTableWidget *>("tblRows")->rowCount();

    // The decision and the late fees fetched again: what was paid stays paid, nothing is due.
    desk->clickTree("03041-04-02-00-00");
    click(button(penalties, "sbtnAction"));
    result = answers->nextResult();
    EXPECT_NE(result.find("操作完成"), std::string::npos) << result;
    desk->clickTree("03041-04-03-00-00");
    click(button(fees, "sbtnAction"));
    answers->nextResult();
    EXPECT_EQ(db->query("SELECT count(*) FROM jkmxxx WHERE kjywrbm = ? AND jkzt IN (0, 2)",
                        {std::string(kAgent)})
                  .field(0)
                  .toInt(),
              0);
    desk->clickTree("03041-04-01-00-00");
    EXPECT_EQ(open->rowCount(), 0);
    answers->take();
    click(button(payment, "sbtnAction"));
    EXPECT_EQ(answers->take(), std::vector<std::string>{"当前没有需要缴纳的税款！"});
}

TEST_P(MonthJourney, BackEntryExportedToAFolderAndItsAuditImported)
{
    const std::string end = prior(prior(prior(prior(ym)))), start = prior(end);
    QWidget *blgj = buildBackEntry(start, end);
    ASSERT_NE(blgj, nullptr);
    auto *months = blgj->findChild<QTreeWidget *>("tlMain");

    // The packs, saved to a folder the operator picks.
    QTemporaryDir out;
    // The operator types the folder's whole path into the picker.
    const auto pick = [](QDialog *dlg, const QString &path) {
        auto *name = dlg->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(path);
        QMetaObject::invokeMethod(dlg, "accept");
    };
    onDialog("dlgExportFolder", [&](QDialog *dlg) { pick(dlg, out.path()); });
    choose(blgj, "sBtnSend", "PopupMenu2", "sBtnMediumDeclare");
    std::string result = answers->nextResult();
    EXPECT_NE(result.find("“导出数据包”操作完成"), std::string::npos) << result;
    const QStringList packs = QDir(out.path()).entryList({"SB06_*"}, QDir::Files);
    EXPECT_EQ(packs.size(), 2) << packs.join(' ').toStdString();
    EXPECT_TRUE(QFile::exists(out.filePath("BLGJ_HJXX.XML")));
    EXPECT_EQ(state(start), "1 0 0 0 1");
    EXPECT_EQ(months->topLevelItem(0)->text(5), "已导出");

    // The bureau's audit of both months, as a file the operator picks.
    const QString audit = out.filePath("BLFK_audit.xml");
    {
        QFile f(audit);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString xml = QStringLiteral(
                                "<?xml version=\"1.0\" encoding=\"GBK\"?><BLFK><BTXX KJYWRBM=\"%1\" "
                                "WJLX=\"02\"/><RECORDS><ROW SFCG=\"10\" FFYF=\"%2\" MES=\"审核成功。\"/>"
                                "<ROW SFCG=\"10\" FFYF=\"%3\" MES=\"审核成功。\"/></RECORDS></BLFK>")
                                .arg(kAgent, QString::fromStdString(start),
                                     QString::fromStdString(end));
        f.write(QStringEncoder("GBK").encode(xml));
    }
    onDialog("dlgAuditFile", [&](QDialog *dlg) { pick(dlg, audit); });
    choose(blgj, "sBtnFeedBack", "PopupMenu3", "sBtnMediumFeedback");
    result = answers->nextResult();
    EXPECT_NE(result.find("完成"), std::string::npos) << result;
    EXPECT_EQ(state(start), "1 10 0 0 1");
    EXPECT_EQ(state(end), "1 10 0 0 1");
    EXPECT_EQ(months->topLevelItem(1)->text(5), "补录数据审核成功");
}

// 网络申报 as the operator runs it: while its work waits for the bureau's answer, the wait cursor
// and the progress window "数据通讯" are up, its gauge busy with the whole request sent (the
// bureau's work counts nothing), no other step can start and the main window repaints;
// afterwards the month is sent and the cursor is back.
TEST_P(MonthJourney, DeclaringShowsTheWaitAndTheWindowRepaintsWhileItRuns)
{
    qelv::testsupport::StepLook look;
    look.watch(mainPage->window());
    bool busy = false;
    QString text;
    look.more = [&] {
        auto *progress = qobject_cast<qelv::tolvar::f_ProgressUnit::Tfrm_Progress *>(
            QApplication::activeModalWidget());
        if (!progress)
            return;
        progress->Refresh(); // the pair as the transfer leaves it now
        busy = progress->GaugeSub->maximum() == 0;
        text = progress->lblSub->text();
    };
    // The answer waits while the test looks, once the transfer has said that it waits for it.
    bureau.setAnswerGate([&] {
        qelv::tolvar::test::waitOn([] { return qelv::paramstore::giPCurrentPos < 0; });
        look.seam();
    });
    look.armed = true;
    desk->clickTree("03031-02-01-00-00");
    const std::string result = answers->nextResult();
    bureau.setAnswerGate({});
    EXPECT_NE(result.find("“申报数据”操作完成"), std::string::npos) << result;
    ASSERT_TRUE(look.seen);
    EXPECT_EQ(look.cursor, Qt::WaitCursor);
    EXPECT_EQ(look.progress, "数据通讯");
    EXPECT_TRUE(look.secondStepRefused);
    EXPECT_TRUE(look.repainted);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(text.startsWith("数据传输中，请稍侯...\n已完成")) << text.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(state(ym), "1 1 0 0 1");
}

INSTANTIATE_TEST_SUITE_P(Databases, MonthJourney,
                         ::testing::Values(qelv::testsupport::Db::Sqlite,
                                           qelv::testsupport::Db::Maria),
                         qelv::testsupport::dbName);
