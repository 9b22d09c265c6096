// The operator's way through a month, on the demo folder: log in, choose the company, enter the
// withholding work area, keep a taxpayer from the function tree, enter the month's wages from
// the main page's report menu and save them; each step checked on the screen and in the
// database.

#include "journey.h"

#include "qelv/conduit/database.h"
#include "qelv/core/globalunit.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

using namespace journey;
using qelv::veltra::TModalSpeedButton;

TEST(Journey, FromTheLoginToASavedWageRow)
{
    Desk desk(1); // no bureau answers the start-up here
    MessageAnswers answers;
    desk.logIn();
    QWidget *mainPage = desk.enterWithholding();
    ASSERT_NE(mainPage, nullptr) << desk.log();
    auto *current = mainPage->findChild<QTreeWidget *>("tlDQ");
    ASSERT_NE(current, nullptr);
    const std::string ym = qelv::GetCurrentAccountantYM();
    ASSERT_EQ(rowTexts(current), QStringList{monthText(ym) + "|正常|510.00"});
    answers.take();

    // The tree's 纳税人信息: a new taxpayer, first with a wrong identity number.
    desk.clickTree("03012-01-05-00-00");
    QWidget *taxpayers = desk.page("frm_Taxpayers");
    ASSERT_NE(taxpayers, nullptr) << desk.log();
    auto *list = taxpayers->findChild<QTableWidget *>("tblTaxpayers");
    ASSERT_EQ(list->rowCount(), 3);
    // The demo's people carry the sex and birth date of their identity numbers.
    std::vector<std::string> sexes, births;
    for (int r = 0; r < list->rowCount(); ++r)
        sexes.push_back(list->item(r, 5)->text().toStdString());
    EXPECT_EQ(sexes, (std::vector<std::string>{"男", "女", "女"}));
    for (auto q = desk.database()->query("SELECT csny FROM nsrjcxxzb ORDER BY gh"); !q.eof();
         q.next())
        births.push_back(q.field(0).toDateTime().format("yyyy-mm-dd"));
    EXPECT_EQ(births, (std::vector<std::string>{"1980-01-01", "1985-02-02", "1990-03-03"}));
    onDialog("frm_TaxpayerEdit", [&desk](QDialog *dlg) {
        dlg->findChild<QLineEdit *>("edtGh")->setText("4");
        dlg->findChild<QLineEdit *>("edtXm")->setText("赵敏");
        dlg->findChild<QLineEdit *>("edtZzhm")->setText("110101199505050501");
        click(dlg->findChild<TModalSpeedButton *>("sBtnSave"));
        // Refused (the message box is answered); the corrected number saves.
        waitFor([&] { return !dlg->findChild<QLabel *>("lblErr_zzhm")->isHidden(); });
        desk.shot("business-taxpayer-form");
        dlg->findChild<QLineEdit *>("edtZzhm")->setText("110101199505050504");
        click(dlg->findChild<TModalSpeedButton *>("sBtnSave"));
    });
    click(button(taxpayers, "sbtnAdd"));
    ASSERT_TRUE(waitFor([&] { return list->rowCount() == 4; })) << desk.log();
    desk.shot("business-taxpayers");
    const auto told = answers.take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("身份证号码[110101199505050501]不正确"), std::string::npos);

    // The main page's 填写报表 menu: 正常工资薪金收入.
    click(button(mainPage, "sbtnTxbb"));
    auto *menu = mainPage->findChild<QMenu *>("PopupMenu1");
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    menu->findChild<QAction *>("N11")->trigger();
    menu->close();
    QWidget *wages = desk.page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr) << desk.log();
    auto *grid = wages->findChild<QTableView *>("tblReport");
    ASSERT_EQ(grid->model()->rowCount(), 4); // the demo's three wages and the totals
    onDialog("frm_PickTaxpayers", [](QDialog *dlg) {
        EXPECT_EQ(offeredPeople(dlg), 1);
        click(dlg->findChild<TModalSpeedButton *>("sBtnOk"));
    });
    click(button(wages, "sbtnAdd"));
    ASSERT_TRUE(waitFor([&] { return grid->model()->rowCount() == 5; }));
    typeInto(grid, 3, column(grid, "收入额"), "15000");
    typeInto(grid, 3, column(grid, "住房公积金"), "1000");
    // 15000 - 1000 - 5000 = 9000 at 10 % less 210.
    EXPECT_EQ(grid->model()->index(3, column(grid, "应扣缴税额")).data().toString(), "690.00");
    EXPECT_EQ(grid->model()->index(4, column(grid, "应扣缴税额")).data().toString(), "1200.00");
    desk.shot("business-wages");
    click(button(wages, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return !answers.texts.empty(); }));
    const auto saved = answers.take();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].rfind("保存成功！", 0), 0u) << saved[0];

    auto db = desk.database();
    auto row = db->query("SELECT sjynse, zcyf, wysbh FROM zcgzxjmxb WHERE xm = ?",
                         {std::string("赵敏")});
    ASSERT_FALSE(row.eof());
    EXPECT_EQ(row.field("sjynse").toCurrency(), qelv::Currency::fromInt(690));
    EXPECT_EQ(row.field("zcyf").toString(), ym);
    EXPECT_EQ(row.field("wysbh").toString(), "110108000000001" + ym + "01");
    // The main page's tax due follows.
    EXPECT_EQ(rowTexts(current), QStringList{monthText(ym) + "|正常|1,200.00"});
}
