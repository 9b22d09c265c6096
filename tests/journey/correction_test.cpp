// The accounting month's wages while it is plain and while a correction of it is open, on the
// demo folder against the bureau test server: each save and each deleted row shows on both lists
// of the main page at once.

#include "month_fixture.h"

#include "formtabs.h"
#include "mainframe.h"

#include "qelv/core/numfmt.h"

#include <QTableView>
#include <QTreeWidget>

using namespace journey;

namespace {

class Correction : public MonthJourney
{
protected:
    // The month declared and its feedback fetched: accepted.
    void declaredAndAccepted()
    {
        desk->clickTree("03031-02-01-00-00");
        answers->nextResult();
        answers->take();
        desk->clickTree("03031-02-02-00-00");
        answers->nextResult();
        ASSERT_EQ(state(ym), "1 3 0 0 1");
    }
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
    // The grid's rows (name and income) and those its work holds in the wage table.
    static QStringList shown(QTableView *grid)
    {
        QStringList rows;
        for (int r = 0; r + 1 < grid->model()->rowCount(); ++r)
            rows << grid->model()->index(r, column(grid, "姓名")).data().toString() + "|" +
                        grid->model()->index(r, column(grid, "收入额")).data().toString();
        return rows;
    }
    QStringList stored(const std::string &month)
    {
        QStringList rows;
        for (auto q = db->query("SELECT xm, yfgz FROM zcgzxjmxb WHERE kjywrbm = ? AND ffyf = ? "
                                "AND zcyf = ? AND cbbz = 0 ORDER BY id",
                                {std::string(kAgent), month, month});
             !q.eof(); q.next())
            rows << QString::fromStdString(q.field(0).toString() + "|" +
                                           q.field(1).toCurrency().toString(2));
        return rows;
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
    desk->clickTree(kWages); // the page follows to the correction
    ASSERT_TRUE(waitFor([&] { return button(wages, "sbtnSave")->isEnabled(); }));
    typeInto(grid, 0, column(grid, "收入额"), "16000");
    save(wages);
    const std::string changed = storedTax();
    EXPECT_EQ(shownTax(), changed + " / " + changed);
    deleteRow(wages, 0);
    save(wages);
    EXPECT_NE(storedTax(), changed);
    EXPECT_EQ(shownTax(), storedTax() + " / " + storedTax());
}

INSTANTIATE_TEST_SUITE_P(Databases, Correction,
                         ::testing::Values(qelv::testsupport::Db::Sqlite,
                                           qelv::testsupport::Db::Maria),
                         qelv::testsupport::dbName);
