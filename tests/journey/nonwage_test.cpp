// Two incomes other than wages for one person: the operator enters labour remuneration and
// royalties for the same taxpayer on the non-wage report (the picker offers him again once his
// first row has its item), each tax worked out by its item's method from the demo's formula
// document, and declares the month: the withholding report sent to the bureau holds both rows
// with their taxes.

#include "month_fixture.h"

#include "qelv/core/gbk.h"

#include <QLabel>

#include <algorithm>

using namespace journey;
using qelv::veltra::TModalSpeedButton;

TEST_P(MonthJourney, TwoNonWageItemsOfOnePersonAreComputedAndDeclared)
{
    constexpr const char *kZhang = "110101198001010010";
    const auto cell = [](QTableView *grid, int row, const char *caption) {
        return grid->model()->index(row, column(grid, caption)).data().toString();
    };
    choose(mainPage, "sbtnTxbb", "PopupMenu1", "N5");
    QWidget *page = desk->page("frm_Report_fgzxjb");
    ASSERT_NE(page, nullptr) << desk->log();
    auto *grid = page->findChild<QTableView *>("tblReport");
    // 张伟 from the picker, the others unticked; how many it offered.
    const auto addZhang = [&](int rows) {
        int offered = -1;
        onDialog("frm_PickTaxpayers", [&offered, this](QDialog *dlg) {
            offered = offeredPeople(dlg);
            pickPeople(dlg, {"张伟"});
            desk->shot("business-picker");
            click(dlg->findChild<TModalSpeedButton *>("sBtnOk"));
        });
        click(button(page, "sbtnAdd"));
        EXPECT_TRUE(waitFor([&] { return grid->model()->rowCount() == rows + 1; }));
        return offered;
    };

    // Labour remuneration of 30000: 30000 less 20 % = 24000, at 30 % less 2000.
    EXPECT_EQ(addZhang(1), 3);
    // The item is picked from the items of incomes other than wages, named beside its code.
    EXPECT_EQ(pickIn(grid, 0, column(grid, "所得项目"), "0400"),
              (QStringList{"0400 劳务报酬所得", "0500 稿酬所得", "0600 特许权使用费所得",
                           "0700 利息、股息、红利所得", "0800 财产租赁所得", "0900 财产转让所得",
                           "1000 偶然所得", "9900 其他所得"}));
    EXPECT_EQ(cell(grid, 0, "所得项目"), "0400 劳务报酬所得");
    typeInto(grid, 0, column(grid, "收入额"), "30000");
    EXPECT_EQ(cell(grid, 0, "费用扣除标准"), "6000.00");
    EXPECT_EQ(cell(grid, 0, "应纳税所得额"), "24000.00");
    EXPECT_EQ(cell(grid, 0, "税率(%)"), "30");
    EXPECT_EQ(cell(grid, 0, "应纳税额"), "5200.00");
    // Royalties of 3000 for him too: 3000 less 800 = 2200, at 20 % less 30 %.
    EXPECT_EQ(addZhang(2), 3); // he is offered again
    pickIn(grid, 1, column(grid, "所得项目"), "0500");
    typeInto(grid, 1, column(grid, "收入额"), "3000");
    EXPECT_EQ(cell(grid, 1, "应纳税所得额"), "2200.00");
    EXPECT_EQ(cell(grid, 1, "应纳税额"), "308.00");
    EXPECT_EQ(cell(grid, 1, "应扣缴税额"), "308.00");
    EXPECT_TRUE(page->findChild<QLabel *>("lblNote")->isHidden()); // both computed
    desk->shot("business-nonwage");
    click(button(page, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    EXPECT_EQ(answers->take(), std::vector<std::string>{"保存成功！"});

    // Declared: the withholding report sent holds a row for each item with its tax.
    bureau.setKeepFiles(true);
    desk->clickTree("03031-02-01-00-00");
    const std::string result = answers->nextResult();
    EXPECT_NE(result.find("“申报数据”操作完成"), std::string::npos) << result;
    answers->take();
    EXPECT_EQ(state(ym), "1 1 0 0 1");
    std::string report;
    for (const auto &[name, bytes] : bureau.lastReceived().files)
        if (bytes.find("SB_KJGRSDSBGB") != std::string::npos)
            report = qelv::text::fromGbk(bytes);
    ASSERT_FALSE(report.empty()) << "no withholding report among the files sent";
    std::vector<std::string> his;
    for (std::size_t at = report.find(kZhang); at != std::string::npos;
         at = report.find(kZhang, at + 1)) {
        const std::size_t from = report.rfind("<ROW", at), to = report.find("/>", at);
        const std::string row = report.substr(from, to - from);
        const auto attr = [&](const std::string &name) {
            const std::size_t a = row.find(" " + name + "=\"");
            if (a == std::string::npos)
                return std::string();
            const std::size_t v = a + name.size() + 3;
            return row.substr(v, row.find('"', v) - v);
        };
        if (attr("SDXM") != "0101") // his wage of the month
            his.push_back(attr("SDXM") + " " + attr("SRE") + " " + attr("YNSE") + " " +
                          attr("SJYNSE"));
    }
    std::sort(his.begin(), his.end());
    EXPECT_EQ(his, (std::vector<std::string>{"0400 30000 5200 5200",
                                             "0500 3000 308 308"}))
        << report;
}
