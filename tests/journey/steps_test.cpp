// The main page's own ways into the month's work: the steps on its picture open their
// functions as the tree does, and 补录历史数据 closes the other pages only once its range is
// confirmed, each page asking about its unsaved rows first.

#include "month_fixture.h"

#include "formtabs.h"
#include "mainframe.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTableView>

using namespace journey;

namespace {

constexpr const char *kStepsTaxpayers = "03012-01-05-00-00";
constexpr const char *kStepsBackEntry = "03071-07-01-00-00";

class MainPageSteps : public MonthJourney
{
protected:
    // The function codes of the open tabs after the view's, in tab order.
    std::vector<std::string> openTabs() const
    {
        std::vector<std::string> codes;
        for (int i = 1; i < desk->mainFrame()->tabs()->count(); ++i)
            codes.push_back(desk->mainFrame()->tabs()->codeAt(i));
        return codes;
    }
    // Back on the main page, the step of the picture clicked.
    void step(const char *name)
    {
        desk->mainFrame()->tabs()->activateTab("");
        click(mainPage->findChild<QAbstractButton *>(name));
    }
    bool backEntryShown() const
    {
        QWidget *blgj = mainPage->findChild<QWidget *>("frm_Blgj");
        return blgj && blgj->isVisible();
    }
    std::int64_t backEntryRanges()
    {
        return db->query("SELECT count(*) FROM blxxb WHERE kjywrbm = ?", {std::string(kAgent)})
            .field(0)
            .toInt();
    }
};

} // namespace

TEST_P(MainPageSteps, TheStepsOfTheMonthOpenTheirFunctions)
{
    step("lcNsrxx");
    EXPECT_NE(desk->page("frm_Taxpayers"), nullptr) << desk->log();
    step("lcTxbb");
    auto *menu = mainPage->findChild<QMenu *>("PopupMenu1");
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    menu->findChild<QAction *>("N11")->trigger();
    menu->close();
    EXPECT_NE(desk->page("frm_Report_zcgzxjmxb"), nullptr) << desk->log();
    EXPECT_EQ(openTabs(), (std::vector<std::string>{kStepsTaxpayers, kWages}));

    step("lcWlsb");
    std::string result = answers->nextResult();
    EXPECT_NE(result.find("“申报数据”操作完成"), std::string::npos) << result;
    EXPECT_EQ(answers->take(), std::vector<std::string>{"确定要申报" + monthText(ym).toStdString() +
                                                        "的代扣代缴数据吗？"});
    EXPECT_EQ(state(ym), "1 1 0 0 1");
    step("lcSbfk");
    result = answers->nextResult();
    EXPECT_NE(result.find("“获取申报反馈”操作完成"), std::string::npos) << result;
    EXPECT_EQ(state(ym), "1 3 0 0 1");
    step("lcSkjn");
    EXPECT_NE(desk->page("frm_TaxPayment"), nullptr) << desk->log();
}

TEST_P(MainPageSteps, BackEntryClosesThePagesOnlyOnceItsRangeIsConfirmed)
{
    // A wage typed and not saved, and the taxpayers open.
    desk->clickTree(kWages);
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr);
    auto *grid = wages->findChild<QTableView *>("tblReport");
    typeInto(grid, 0, column(grid, "收入额"), "12800");
    desk->clickTree(kStepsTaxpayers);
    ASSERT_NE(desk->page("frm_Taxpayers"), nullptr);
    const std::vector<std::string> both = {kWages, kStepsTaxpayers};
    ASSERT_EQ(openTabs(), both);

    // The range dialog cancelled: every page stays, nothing asked, no range saved.
    bool cancelled = false;
    onDialog("frm_SetBlyf", [&](QDialog *dlg) {
        click(button(dlg, "sBtnCance"));
        cancelled = true;
    });
    desk->clickTree(kStepsBackEntry);
    ASSERT_TRUE(waitFor([&] { return cancelled && !window("frm_SetBlyf"); }));
    EXPECT_EQ(openTabs(), both);
    EXPECT_TRUE(answers->take().empty());
    EXPECT_FALSE(backEntryShown());
    EXPECT_EQ(backEntryRanges(), 0);

    // Confirmed: the pages close, the one with unsaved rows asking; kept (取消), the main page
    // stays and so does that page, while the range is saved.
    answers->beforeAnswer = [this](QDialog *) {
        if (answers->texts.back().rfind("[正常工资薪金收入]", 0) == 0)
            answers->declines = 1;
    };
    onDialog("frm_SetBlyf", [](QDialog *dlg) { click(button(dlg, "sBtnClose")); });
    desk->clickTree(kStepsBackEntry);
    ASSERT_TRUE(waitFor([&] { return answers->texts.size() >= 2; }));
    EXPECT_EQ(answers->take(),
              (std::vector<std::string>{"确定保存补录起止月份吗？",
                                        "[正常工资薪金收入]的数据已经修改，是否保存？"}));
    EXPECT_TRUE(waitFor([&] { return openTabs() == std::vector<std::string>{kWages}; }));
    EXPECT_FALSE(backEntryShown());
    EXPECT_EQ(backEntryRanges(), 1);

    // Again, without the range dialog: 不保存 closes the page and the back-entry page shows.
    answers->beforeAnswer = nullptr;
    answers->centres = 1;
    desk->clickTree(kStepsBackEntry);
    ASSERT_TRUE(waitFor([&] { return backEntryShown(); })) << desk->log();
    EXPECT_EQ(answers->take(),
              std::vector<std::string>{"[正常工资薪金收入]的数据已经修改，是否保存？"});
    EXPECT_TRUE(waitFor([&] { return openTabs().empty(); }));
    EXPECT_EQ(db->query("SELECT count(*) FROM zcgzxjmxb WHERE yfgz = 12800").field(0).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, MainPageSteps,
                         ::testing::Values(qelv::testsupport::Db::Sqlite),
                         qelv::testsupport::dbName);
