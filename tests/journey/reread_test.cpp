// An open report page after the month's rows changed elsewhere: a correction's wage changed and
// a row deleted and saved, the correction cancelled and started again on the main page; the
// wage tab brought forward shows the rows the database holds.

#include "month_fixture.h"

#include "formtabs.h"
#include "mainframe.h"

#include <QTableView>
#include <QTreeWidget>

using namespace journey;

namespace {

class ReRead : public MonthJourney
{
protected:
    // Ticks the month's row of the past-months list and clicks the button, which must be
    // enabled; the texts the operator was told and asked.
    std::vector<std::string> onPastMonth(const char *buttonName, std::size_t texts)
    {
        auto *past = list("tlWY");
        for (int i = 0; i < past->topLevelItemCount(); ++i)
            if (past->topLevelItem(i)->text(1) == monthText(ym)) {
                click(past, i, 1);
                break;
            }
        EXPECT_TRUE(button(mainPage, buttonName)->isEnabled()) << buttonName;
        click(button(mainPage, buttonName));
        EXPECT_TRUE(waitFor([&] { return answers->texts.size() >= texts; }));
        return answers->take();
    }
    // The wage rows of the month as the grid shows them (name and income), and as the
    // database holds them.
    static QStringList shown(QTableView *grid)
    {
        QStringList rows;
        for (int r = 0; r + 1 < grid->model()->rowCount(); ++r)
            rows << grid->model()->index(r, column(grid, "姓名")).data().toString() + "|" +
                        grid->model()->index(r, column(grid, "收入额")).data().toString();
        return rows;
    }
    QStringList stored()
    {
        QStringList rows;
        auto q = db->query("SELECT xm, yfgz FROM zcgzxjmxb WHERE kjywrbm = ? AND ffyf = ? AND "
                           "zcyf = ? AND cbbz = 0 ORDER BY id",
                           {std::string(kAgent), ym, ym});
        for (; !q.eof(); q.next())
            rows << QString::fromStdString(q.field(0).toString() + "|" +
                                           q.field(1).toCurrency().toString(2));
        return rows;
    }
};

} // namespace

TEST_P(ReRead, TheWagePageShowsTheRowsACancelledCorrectionLeft)
{
    // Declared and accepted; a correction started.
    desk->clickTree("03031-02-01-00-00");
    answers->nextResult();
    answers->take();
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    ASSERT_EQ(state(ym), "1 3 0 0 1");
    EXPECT_EQ(onPastMonth("sbtnQDXZ", 2).back(), "启动修正成功！");

    // The correction's wages: one changed, one deleted, saved.
    desk->clickTree(kWages);
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr);
    auto *grid = wages->findChild<QTableView *>("tblReport");
    const QStringList before = shown(grid);
    ASSERT_EQ(before.size(), 3);
    ASSERT_EQ(before, stored());
    typeInto(grid, 0, column(grid, "收入额"), "13000");
    click(grid, 1, 0);
    click(button(wages, "sbtnDelete"));
    click(button(wages, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return answers->texts.size() >= 2; }));
    EXPECT_EQ(answers->take().back(), "保存成功！");
    ASSERT_EQ(stored().size(), 2);
    EXPECT_EQ(shown(grid), stored());

    // On the main page the correction is cancelled and started again.
    desk->mainFrame()->tabs()->activateTab("");
    EXPECT_EQ(onPastMonth("sbtnCX", 2).back(), "撤销成功！");
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(onPastMonth("sbtnQDXZ", 2).back(), "启动修正成功！");

    // The wage tab brought forward reads the month again: the rows the database holds.
    desk->mainFrame()->tabs()->activateTab(kWages);
    EXPECT_TRUE(waitFor([&] { return shown(grid) == before; }))
        << shown(grid).join(' ').toStdString();
    EXPECT_TRUE(answers->take().empty()); // nothing of its own was unsaved: no question
    // Changed and saved from there, the correction's rows are what the page shows.
    typeInto(grid, 2, column(grid, "收入额"), "9000");
    click(button(wages, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    EXPECT_EQ(answers->take(), std::vector<std::string>{"保存成功！"});
    EXPECT_EQ(shown(grid), stored());
    EXPECT_EQ(stored().size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Databases, ReRead,
                         ::testing::Values(qelv::testsupport::Db::Sqlite,
                                           qelv::testsupport::Db::Maria),
                         qelv::testsupport::dbName);
