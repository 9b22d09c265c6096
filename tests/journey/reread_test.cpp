// An open report page after the month's rows changed elsewhere: a correction's wage changed and
// a row deleted and saved, the correction cancelled and started again on the main page; the
// wage tab brought forward shows the rows the database holds. A self-check's wage page in front
// across its declaring and the feedback that merges it.

#include "month_fixture.h"

#include "formtabs.h"
#include "mainframe.h"

#include "qelv/paramstore/paramstore.h"

#include <QLabel>
#include <QTableView>
#include <QTreeWidget>

using namespace journey;

namespace {

class ReRead : public MonthJourney
{};

} // namespace

TEST_P(ReRead, TheWagePageShowsTheRowsACancelledCorrectionLeft)
{
    // Declared and accepted; a correction started.
    declaredAndAccepted();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(onPastMonth("sbtnQDXZ", 2).back(), "启动修正成功！");

    // The correction's wages: one changed, one deleted, saved.
    desk->clickTree(kWages);
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr);
    auto *grid = wages->findChild<QTableView *>("tblReport");
    const QStringList before = shownWages(grid);
    ASSERT_EQ(before.size(), 3);
    ASSERT_EQ(before, storedWages(ym));
    typeInto(grid, 0, column(grid, "收入额"), "13000");
    click(grid, 1, 0);
    click(button(wages, "sbtnDelete"));
    click(button(wages, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return answers->texts.size() >= 2; }));
    EXPECT_EQ(answers->take().back(), "保存成功！");
    ASSERT_EQ(storedWages(ym).size(), 2);
    EXPECT_EQ(shownWages(grid), storedWages(ym));

    // On the main page the correction is cancelled and started again.
    desk->mainFrame()->tabs()->activateTab("");
    EXPECT_EQ(onPastMonth("sbtnCX", 2).back(), "撤销成功！");
    EXPECT_EQ(storedWages(ym), before);
    EXPECT_EQ(onPastMonth("sbtnQDXZ", 2).back(), "启动修正成功！");

    // The wage tab brought forward reads the month again: the rows the database holds.
    desk->mainFrame()->tabs()->activateTab(kWages);
    EXPECT_TRUE(waitFor([&] { return shownWages(grid) == before; }))
        << shownWages(grid).join(' ').toStdString();
    EXPECT_TRUE(answers->take().empty()); // nothing of its own was unsaved: no question
    // Changed and saved from there, the correction's rows are what the page shows.
    typeInto(grid, 2, column(grid, "收入额"), "9000");
    click(button(wages, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    EXPECT_EQ(answers->take(), std::vector<std::string>{"保存成功！"});
    EXPECT_EQ(shownWages(grid), storedWages(ym));
    EXPECT_EQ(storedWages(ym).size(), 3);
}

// A self-check of the month before, started after the month was accepted and listed before the
// month after it, entered on the wage page and declared as a declaration of its own: the question
// names the self-check alone; the wage page stays in front across the declaring and the feedback
// that merges the self-check into the month it checks, and shows, each time, the month now in
// work and the rows the database holds.
TEST_P(ReRead, TheWagePageInFrontFollowsTheDeclaringAndTheFeedbackOfASelfCheck)
{
    desk->clickTree("03031-02-01-00-00");
    answers->nextResult();
    answers->take();
    for (int i = 0; i < 2; ++i) {
        desk->clickTree("03031-02-02-00-00");
        answers->nextResult();
    }
    ASSERT_EQ(state(ym), "1 3 1 0 1");

    // The self-check of the month before, its wage row entered and saved.
    const std::string earlier = prior(ym);
    EXPECT_EQ(onPastMonth("sbtnQDZC", 2, earlier).back(), "启动自查成功！");
    // Every month in work is listed: the self-check, chosen, and the calendar month after it.
    QStringList inWork;
    for (const QString &row : rowTexts(list("tlDQ")))
        inWork << row.section('|', 0, 1);
    EXPECT_EQ(inWork, (QStringList{monthText(earlier) + "|自查",
                                   monthText(qelv::GetCurrentYM()) + "|正常"}));
    desk->clickTree(kWages);
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr);
    auto *title = wages->findChild<QLabel *>("lblTitle");
    ASSERT_TRUE(title->text().endsWith(monthText(earlier) + "  自查")) << title->text().toStdString();
    QTableView *grid = addRows(wages, 1);
    typeInto(grid, 0, column(grid, "收入额"), "9000");
    click(button(wages, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    EXPECT_EQ(answers->take(), std::vector<std::string>{"保存成功！"});
    const auto selfCheckRows = [&] {
        return db->query("SELECT count(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND cbbz = 2",
                         {std::string(kAgent)})
            .field(0)
            .toInt();
    };
    ASSERT_EQ(selfCheckRows(), 1);

    // Declared, the wage page in front: the question names what goes, the self-check alone.
    desk->clickTree("03031-02-01-00-00");
    std::string result = answers->nextResult();
    EXPECT_NE(result.find("“申报数据”操作完成"), std::string::npos) << result;
    EXPECT_EQ(answers->take(),
              std::vector<std::string>{"确定要申报" + monthText(earlier).toStdString() +
                                       "的自查补报数据吗？"});
    // The page shows the month now in work and its rows.
    const auto follows = [&](const char *after) {
        const QString now = monthText(qelv::paramstore::gsSDYF.get());
        EXPECT_TRUE(waitFor([&] { return title->text().contains(now); }))
            << after << ": " << title->text().toStdString() << " / " << now.toStdString();
        const std::int64_t rows =
            db->query("SELECT count(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND ffyf = ? AND cbbz = ?",
                      {std::string(kAgent), qelv::paramstore::gsSDYF.get(),
                       static_cast<int>(qelv::paramstore::gsCBBZ.load())})
                .field(0)
                .toInt();
        EXPECT_EQ(grid->model()->rowCount(), rows + 1) << after;
    };
    follows("declared");

    // Its feedback merges the self-check into the month before.
    desk->clickTree("03031-02-02-00-00");
    result = answers->nextResult();
    EXPECT_NE(result.find("操作完成"), std::string::npos) << result;
    EXPECT_EQ(selfCheckRows(), 0);
    follows("merged");
    EXPECT_FALSE(title->text().endsWith("自查")) << title->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Databases, ReRead,
                         ::testing::Values(qelv::testsupport::Db::Sqlite,
                                           qelv::testsupport::Db::Maria),
                         qelv::testsupport::dbName);
