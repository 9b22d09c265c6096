// The accounting month's wages while it is plain and while a correction of it is open, on the
// demo folder against the bureau test server: each save and each deleted row shows on both lists
// of the main page at once, and 撤销 asks about the month's unsaved rows before anything goes
// back, leaving a page of another month alone.

#include "month_fixture.h"

#include "formtabs.h"
#include "mainframe.h"

#include "qelv/core/numfmt.h"
#include "qelv/message/msgdlg.h"
#include "qelv/message/msgtype.h"

#include <QLabel>
#include <QTableView>
#include <QTreeWidget>

using namespace journey;

namespace {

constexpr const char *kBonus = "03021-02-03-00-00";

class Correction : public MonthJourney
{
protected:
    // The tax to withhold of the month's own rows as stored, as the lists show amounts.
    std::string storedTax()
    {
        qelv::Currency sum;
        for (const char *table : {"zcgzxjmxb", "wjryxjmxb", "qnycxsr", "wzsgrsyjjb", "tshygzxjb",
                                  "ntbcb", "jchtbcb", "gpqqxqsrmxb", "fgzxjb"})
            sum += db->query(std::string("SELECT sum(sjynse) FROM ") + table +
                                 " WHERE kjywrbm = ? AND ffyf = ? AND zcyf = ? AND cbbz = 0",
                             {std::string(kAgent), ym, ym})
                       .field(0)
                       .toCurrency();
        return qelv::num::formatFloat("#,##0.00", sum);
    }
    // The month in work's tax in the current-period list, the month's tax due in the past
    // months' list ("-" while it is not listed there).
    std::string shownTax()
    {
        const QString past = pastRow(ym);
        return rowTexts(list("tlDQ")).value(0).section('|', 2, 2).toStdString() + " / " +
               (past.isEmpty() ? std::string("-") : past.section('|', 4, 4).toStdString());
    }
    // The ticked row of the page's grid deleted (the question answered yes).
    void deleteRow(QWidget *page, int row)
    {
        auto *grid = page->findChild<QTableView *>("tblReport");
        click(grid, row, 0);
        click(button(page, "sbtnDelete"));
        ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
        EXPECT_EQ(answers->take().at(0).rfind("确定要删除[", 0), 0u);
    }
    void save(QWidget *page)
    {
        click(button(page, "sbtnSave"));
        ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
        EXPECT_EQ(answers->take(), std::vector<std::string>{"保存成功！"});
    }
    // The next save question of a page before a cancel is answered with answer (保存, 不保存
    // or 取消); every other message box with its left button.
    void answerBeforeCancel(qelv::message::TMsgAnswer answer)
    {
        answers->beforeAnswer = [this, answer](QDialog *dlg) {
            const auto *msg = static_cast<qelv::message::Tfrm_MsgDlg *>(dlg);
            if (!msg->lblMsg->text().contains("撤销前是否保存"))
                return;
            answers->centres = answer == qelv::message::maNo ? 1 : 0;
            answers->declines = answer == qelv::message::maCancel ? 1 : 0;
        };
    }
};

} // namespace

// The wage page of the plain month, then of its correction: a wage changed and saved, then a row
// deleted and saved, each shows at once on the current-period list and, once the month is
// declared, on its row of the past months' list: the tax of the rows as stored.
TEST_P(Correction, EachSaveOfTheMonthShowsOnBothListsAtOnce)
{
    desk->clickTree(kWages);
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr) << desk->log();
    auto *grid = wages->findChild<QTableView *>("tblReport");
    typeInto(grid, 0, column(grid, "收入额"), "13000");
    save(wages);
    EXPECT_EQ(shownTax(), storedTax() + " / -");
    deleteRow(wages, 1);
    save(wages);
    EXPECT_EQ(shownTax(), storedTax() + " / -");

    declaredAndAccepted();
    desk->mainFrame()->tabs()->activateTab("");
    EXPECT_EQ(onPastMonth("sbtnQDXZ", 2).back(), "启动修正成功！");
    EXPECT_EQ(shownTax(), storedTax() + " / " + storedTax());
    desk->clickTree(kWages); // the page follows to the correction as it comes forward
    auto *title = wages->findChild<QLabel *>("lblTitle");
    ASSERT_TRUE(waitFor([&] { return title->text().endsWith("修正"); }))
        << title->text().toStdString();
    EXPECT_TRUE(button(wages, "sbtnSave")->isEnabled());
    typeInto(grid, 0, column(grid, "收入额"), "16000");
    save(wages);
    const std::string changed = storedTax();
    EXPECT_EQ(shownTax(), changed + " / " + changed);
    deleteRow(wages, 0);
    save(wages);
    EXPECT_NE(storedTax(), changed);
    EXPECT_EQ(shownTax(), storedTax() + " / " + storedTax());
}

// A correction with 张伟's wage saved and 王芳's typed, and a bonus typed on the page of the
// calendar month, opened before the correction started: 撤销 asks about the wage page (not the
// bonus page) after its own question. 取消 changes nothing; 不保存 lets the cancel run, and the
// wage page then shows what the database holds for the month now in work, asking nothing when it
// comes forward; the bonus page keeps its typing and asks nothing either.
TEST_P(Correction, CancellingAsksAboutTheMonthsUnsavedRowsFirst)
{
    declaredAndAccepted();
    const QStringList accepted = storedWages(ym);
    const std::string next = qelv::GetCurrentYM();
    ASSERT_EQ(rowTexts(list("tlDQ")).value(0).section('|', 0, 1), monthText(next) + "|正常");
    desk->clickTree(kBonus);
    QWidget *bonus = desk->page("frm_Report_qnycxsr");
    ASSERT_NE(bonus, nullptr) << desk->log();
    QTableView *bonusGrid = addRows(bonus, 1);
    const int bonusColumn = column(bonusGrid, "全年一次性奖金额");
    typeInto(bonusGrid, 0, bonusColumn, "48000");

    desk->mainFrame()->tabs()->activateTab("");
    EXPECT_EQ(onPastMonth("sbtnQDXZ", 2).back(), "启动修正成功！");
    desk->clickTree(kWages);
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr) << desk->log();
    auto *grid = wages->findChild<QTableView *>("tblReport");
    typeInto(grid, 0, column(grid, "收入额"), "13000");
    save(wages);
    typeInto(grid, 1, column(grid, "收入额"), "16000");
    const QStringList correction = storedWages(ym);
    const QStringList typed = shownWages(grid);
    ASSERT_NE(typed, correction);
    desk->mainFrame()->tabs()->activateTab("");

    const std::vector<std::string> asked = {
        "确定要撤销[" + monthText(ym).toStdString() + "]的修正申报吗？",
        "[正常工资薪金收入]的数据已经修改，撤销前是否保存？"};
    // 取消: nothing goes back, the wage page keeps its typing.
    answerBeforeCancel(qelv::message::maCancel);
    EXPECT_EQ(onPastMonth("sbtnCX", 2), asked);
    EXPECT_EQ(state(ym), "0 0 0 1 2");
    EXPECT_EQ(storedWages(ym), correction);
    EXPECT_EQ(shownWages(grid), typed);

    // 不保存 (the month still ticked): the cancel runs; the wage page shows the month now in
    // work as stored.
    answerBeforeCancel(qelv::message::maNo);
    click(button(mainPage, "sbtnCX"));
    ASSERT_TRUE(waitFor([&] { return answers->texts.size() >= 3; }));
    std::vector<std::string> told = asked;
    told.push_back("撤销成功！");
    EXPECT_EQ(answers->take(), told);
    answers->beforeAnswer = nullptr;
    EXPECT_EQ(state(ym), "1 3 0 0 1");
    EXPECT_EQ(storedWages(ym), accepted);
    auto *title = wages->findChild<QLabel *>("lblTitle");
    EXPECT_TRUE(title->text().contains(monthText(next))) << title->text().toStdString();
    EXPECT_EQ(shownWages(grid), storedWages(next));
    // Each brought forward (and so following the month in work) asks nothing.
    for (const char *tab : {kWages, kBonus, ""}) {
        desk->mainFrame()->tabs()->activateTab(tab);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(answers->take().empty());
    EXPECT_EQ(shownWages(grid), storedWages(next));
    EXPECT_EQ(bonusGrid->model()->index(0, bonusColumn).data().toString(), "48000.00");
}

INSTANTIATE_TEST_SUITE_P(Databases, Correction,
                         ::testing::Values(qelv::testsupport::Db::Sqlite,
                                           qelv::testsupport::Db::Maria),
                         qelv::testsupport::dbName);
