// The main page's own ways into the month's work: the steps on its picture open their
// functions as the tree does.

#include "month_fixture.h"

#include "formtabs.h"
#include "mainframe.h"

#include <QAbstractButton>
#include <QMenu>

using namespace journey;

namespace {

constexpr const char *kStepsTaxpayers = "03012-01-05-00-00";
constexpr const char *kStepsWages = "03021-02-01-00-00";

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
    EXPECT_EQ(openTabs(), (std::vector<std::string>{kStepsTaxpayers, kStepsWages}));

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

INSTANTIATE_TEST_SUITE_P(Databases, MainPageSteps,
                         ::testing::Values(qelv::testsupport::Db::Sqlite),
                         qelv::testsupport::dbName);
