// A bonus next to a wage: the operator changes a taxpayer's wage of the accounting month and
// enters his annual bonus, which shows that wage as its month's wage, each tax worked out by its
// item's method from the demo's formula document (the wage by the month, the bonus by its twelfth
// once any shortfall of the month's wage is off), declares the month and fetches its feedback:
// the declaration and the bureau's deduction carry the sum of both, his exempt items once.

#include "month_fixture.h"

#include <QLabel>

using namespace journey;
using qelv::veltra::TModalSpeedButton;

TEST_P(MonthJourney, ABonusNextToAWageIsComputedAndDeclaredWithIt)
{
    const auto cell = [](QTableView *grid, int row, const char *caption) {
        return grid->model()->index(row, column(grid, caption)).data().toString();
    };
    const auto saved = [&](QWidget *page) {
        click(button(page, "sbtnSave"));
        EXPECT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
        const auto told = answers->take();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("保存成功！", 0), 0u) << told[0];
    };

    // The wage of 张伟: 13000 - 1450 exempt - 5000 = 6550 at 10 % less 210.
    choose(mainPage, "sbtnTxbb", "PopupMenu1", "N11");
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr) << desk->log();
    auto *wageGrid = wages->findChild<QTableView *>("tblReport");
    ASSERT_EQ(wageGrid->model()->index(0, 0).data().toString(), "1");
    typeInto(wageGrid, 0, column(wageGrid, "收入额"), "13000");
    EXPECT_EQ(cell(wageGrid, 0, "应纳税额"), "445.00");
    EXPECT_EQ(cell(wageGrid, 0, "应扣缴税额"), "445.00");
    saved(wages);

    // His annual bonus beside that wage, nothing short of the deduction: 48000 / 12 = 4000 finds
    // 10 %; 48000 x 10 % - 210.
    choose(mainPage, "sbtnTxbb", "PopupMenu1", "N13");
    QWidget *bonus = desk->page("frm_Report_qnycxsr");
    ASSERT_NE(bonus, nullptr) << desk->log();
    EXPECT_TRUE(bonus->findChild<QLabel *>("lblNote")->isHidden()); // the document's method
    auto *bonusGrid = bonus->findChild<QTableView *>("tblReport");
    onDialog("frm_PickTaxpayers", [](QDialog *dlg) {
        ASSERT_EQ(offeredPeople(dlg), 3);
        pickPeople(dlg, {"张伟"});
        click(dlg->findChild<TModalSpeedButton *>("sBtnOk"));
    });
    click(button(bonus, "sbtnAdd"));
    ASSERT_TRUE(waitFor([&] { return bonusGrid->model()->rowCount() == 2; })); // and the totals
    EXPECT_EQ(bonusGrid->model()->index(0, 1).data().toString(), "张伟");
    typeInto(bonusGrid, 0, column(bonusGrid, "全年一次性奖金额"), "48000");
    // The month's wage and its exempt items are his wage row's, not typed.
    EXPECT_EQ(cell(bonusGrid, 0, "当月工资薪金收入"), "13000.00");
    EXPECT_EQ(cell(bonusGrid, 0, "免税项目合计"), "1450.00");
    EXPECT_FALSE(bonusGrid->model()
                     ->index(0, column(bonusGrid, "当月工资薪金收入"))
                     .flags()
                     .testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(bonus->findChild<QLabel *>("lblNote")->isHidden()); // he has a wage row
    EXPECT_EQ(cell(bonusGrid, 0, "应纳税所得额"), "48000.00");
    EXPECT_EQ(cell(bonusGrid, 0, "税率(%)"), "10");
    EXPECT_EQ(cell(bonusGrid, 0, "速算扣除数"), "210.00");
    EXPECT_EQ(cell(bonusGrid, 0, "应纳税额"), "4590.00");
    EXPECT_EQ(cell(bonusGrid, 0, "应扣缴税额"), "4590.00");
    desk->shot("business-bonus");
    saved(bonus);

    // The month's tax due: the wages (445 + 120 + 45) and the bonus.
    EXPECT_EQ(rowTexts(list("tlDQ")), QStringList{monthText(ym) + "|正常|5,200.00"});

    // Declared with both, and the bureau deducts their sum.
    desk->clickTree("03031-02-01-00-00");
    std::string result = answers->nextResult();
    EXPECT_NE(result.find("“申报数据”操作完成"), std::string::npos) << result;
    answers->take();
    EXPECT_EQ(state(ym), "1 1 0 0 1");
    const std::string wysbh = std::string(kAgent) + ym + "01";
    // His exempt items go on the wage line alone: the bonus's line has none of its own.
    auto lines = db->query("SELECT sdxm, sjynse, msxmhj FROM kjsdsbgb WHERE wysbh = ? AND "
                           "zzhm = ? ORDER BY sdxm",
                           {wysbh, std::string("110101198001010010")});
    std::vector<std::string> his;
    for (; !lines.eof(); lines.next())
        his.push_back(lines.field(0).toString() + " " + lines.field(1).toCurrency().toString(2) +
                      " " + lines.field(2).toCurrency().toString(2));
    EXPECT_EQ(his, (std::vector<std::string>{"0101 445.00 1450.00", "0103 4590.00 0.00"}));
    EXPECT_EQ(db->query("SELECT sum(sjynse) FROM kjsdsbgb WHERE wysbh = ?", {wysbh})
                  .field(0)
                  .toCurrency(),
              qelv::Currency::fromInt(5200));
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    EXPECT_EQ(state(ym), "1 3 1 0 1");
    EXPECT_EQ(db->query("SELECT sjynse FROM jkmxxx WHERE wysbh = ?", {wysbh}).field(0).toCurrency(),
              qelv::Currency::fromInt(5200));
    EXPECT_TRUE(pastRow(ym).contains("5,200.00")) << pastRow(ym).toStdString();
}
