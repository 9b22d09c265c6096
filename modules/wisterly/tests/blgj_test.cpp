// The back-entry page: its rows, footers and globals, the months each action hands its
// function, the move into withholding, the refresh exports and the way back to the main page.

#include "qelv/wisterly/blgj.h"

#include "page_fixture.h"

#include "qelv/platform/messagebus.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/wisterly/initblgj.h"
#include "qelv/wisterly/mainpage.h"

#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;
namespace ps = qelv::paramstore;

namespace {

using Months = std::vector<std::string>;

// Sorts a copy so that a list of handed months can be compared without depending on the order the
// page gathered them in. The caller's vector is left unchanged.
Months sorted(Months m)
{
    std::sort(m.begin(), m.end());
    return m;
}

// Each test runs once per database kind (the suite is instantiated for SQLite and MariaDB), on a
// fresh PageDb, with the shared paramstore globals set to known values first.
class BackEntryPage : public ::testing::TestWithParam<Db>
{
protected:
    // The globals are set to values the back-entry page does not use (the accounting month, CBBZ
    // 2, SBLX 1, SFBL false, no month list), so a test can see the page overwrite them and later
    // put exactly these back.
    void SetUp() override
    {
        db = std::make_unique<PageDb>(GetParam());
        if (GetParam() == Db::Maria)
            QELV_REQUIRE_MARIADB(*db->maria);
        setPageGlobals();
        ps::gsSDYF = kAccounting;
        ps::gsCBBZ = 2;
        ps::giSBLX = 1;
        ps::gbSFBL = false;
        ps::glsSDYF.clear();
        // Each function records the months it was handed.
        services = op.services(db->con);
        // The original execFunc is captured by value before services.execFunc is replaced, so the
        // wrapper calls it and not itself. Each call first records the code and the month list in
        // glsSDYF at that moment.
        services.execFunc = [this, run = services.execFunc](const std::string &code,
                                                            std::string &params) {
            handed.emplace_back(code, ps::glsSDYF.get());
            return run(code, params);
        };
    }
    // gbSFBL is process-wide, so it is cleared here as well, and a test that stops early does not
    // leave back-entry switched on for the next one.
    void TearDown() override { ps::gbSFBL = false; }

    // Inserts an open range row (sfky "1") for the agent and mirrors its bounds into gsBLQSYF and
    // gsBLZZYF, the globals the page reads its months from.
    void range(const char *start, const char *end)
    {
        db->insert("blxxb",
                   {{"kjywrbm", kAgent}, {"blqsyf", start}, {"blzzyf", end}, {"sfky", "1"}});
        ps::gsBLQSYF = start;
        ps::gsBLZZYF = end;
    }
    // An active, not deleted, imported payer valid from sdyf to bdyf. A bdyf of "999999" keeps it
    // valid for every later month.
    void payer(const char *sdyf, const char *bdyf)
    {
        db->insert("nsrjcxxzb", {{"kjywrbm", kAgent},
                                 {"sdyf", sdyf},
                                 {"bdyf", bdyf},
                                 {"nsrzt", 0},
                                 {"scbz", 0},
                                 {"drbz", 1}});
    }
    // Reads the text of column c from every top-level row, top to bottom, so whole columns compare
    // in one assertion.
    std::vector<std::string> column(QTreeWidget *list, int c)
    {
        std::vector<std::string> out;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            out.push_back(list->topLevelItem(r)->text(c).toStdString());
        return out;
    }

    std::unique_ptr<PageDb> db;
    Operator op;
    PageServices services;
    // One entry per execFunc call, in call order: the function code and the months it was handed.
    std::vector<std::pair<std::string, Months>> handed;
};

TEST_P(BackEntryPage, ThreeMonthsWithFootersAndTheTickedMonthInWork)
{
    db->declaration("W4", "202604", 1, 3, 1, 0); // the first declared month
    range("202601", "202603");
    payer("202601", "999999");
    payer("202602", "202603");
    db->wages("202601", "202601", "100.25");
    db->wages("202603", "202603", "1200");
    db->con->execute("UPDATE zcgzxjmxb SET yfgz = 3000.5");
    db->declaration("B2", "202602", 1, 0, 0, 0);
    db->declaration("B3", "202603", 1, 10, 0, 0);

    Tfrm_MainFrame main(services);
    main.RefreshPage();
    main.resize(1000, 700);
    main.show();
    const std::size_t pastBefore = main.model().past().size();
    // April ticked on the main page offers its self-check.
    QTest::mouseClick(main.tlWY->viewport(), Qt::LeftButton, {},
                      main.tlWY->visualItemRect(main.tlWY->topLevelItem(0)).center());
    ASSERT_TRUE(main.sbtnQDZC->isEnabled());
    ShowBlgjOn(main);
    Tfrm_Blgj *page = BlgjPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(main.pnlMain->isVisible());
    EXPECT_TRUE(main.pnlBLData->isVisible());
    EXPECT_TRUE(page->isVisible());
    EXPECT_NE(platform::MessageBus::instance().findWindow("Tfrm_Blgj"), 0);

    QTreeWidget *list = page->tlMain;
    // The range 202601 to 202603 gives one row per month. Payer counts: the 01-999999 payer is
    // valid in all three months and the 02-03 payer only in 02 and 03, which gives 1, 2, 2 and a
    // footer total of 5.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(column(list, 1), (std::vector<std::string>{"2026年01月", "2026年02月", "2026年03月"}));
    EXPECT_EQ(column(list, 2), (std::vector<std::string>{"1", "2", "2"}));
    // The UPDATE sets yfgz to 3000.5 on both wage rows (months 01 and 03), so income is 3,000.50,
    // 0.00, 3,000.50 and the footer is 6,001.00. The tax column adds 100.25 and 1,200.00 to give
    // 1,300.25.
    EXPECT_EQ(column(list, 3), (std::vector<std::string>{"3,000.50", "0.00", "3,000.50"}));
    EXPECT_EQ(column(list, 4), (std::vector<std::string>{"100.25", "0.00", "1,200.00"}));
    // Month 01 has no declaration, so it is editable. B2 has sbbz 1 and sbfk 0, so it is sent. B3
    // has sbfk 10, so it is audited.
    EXPECT_EQ(column(list, 5), (std::vector<std::string>{"可编辑", "已发送", "补录数据审核成功"}));
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(page->tlFooter->text(1), "合计：3");
    EXPECT_EQ(page->tlFooter->text(2), "5");
    EXPECT_EQ(page->tlFooter->text(3), "6,001.00");
    EXPECT_EQ(page->tlFooter->text(4), "1,300.25");
    // While the page is open, the first row is the month in work: gsSDYF and gsAccountantYM follow
    // it, CBBZ and SBLX are zeroed, and glsSDYF holds every month of the range.
    EXPECT_TRUE(ps::gbSFBL.load());
    EXPECT_EQ(ps::gsSDYF.get(), "202601");
    EXPECT_EQ(ps::gsAccountantYM.get(), "202601");
    EXPECT_EQ(ps::gsCBBZ.load(), 0);
    EXPECT_EQ(ps::giSBLX.load(), 0);
    EXPECT_EQ(ps::glsSDYF.get(), (Months{"202601", "202602", "202603"}));

    // The list and the buttons follow the width of the page's panel.
    page->resize(1100, 600);
    QCoreApplication::processEvents();
    // The list sits 3% of the panel width in from the left, and the buttons start 1.5% past its
    // right edge at the same top. For a panel 1000 wide, these are x 30 and a gap of 15.
    EXPECT_EQ(list->x(), static_cast<int>(page->pnlMainBL->width() * 0.03));
    EXPECT_EQ(page->pnlButton->y(), list->y());
    EXPECT_EQ(page->pnlButton->x(),
              static_cast<int>(page->pnlMainBL->width() * 0.015) + list->x() + list->width());
    // QRect::bottom() is the last pixel row, so + 1 puts the footer directly under the list with
    // no gap and no overlap.
    EXPECT_EQ(page->tlFooter->geometry().top(), list->geometry().bottom() + 1);

    // A click on the second month makes it the month in work; a click on it again changes
    // nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(1)).center());
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(ps::gsSDYF.get(), "202602");
    EXPECT_EQ(ps::gsAccountantYM.get(), "202602");
    // Only a change of the month in work triggers a reload. Clicking the checked row again through
    // tlMainClick leaves the count at one.
    EXPECT_EQ(op.reloads, 1);
    page->tlMainClick(1);
    EXPECT_EQ(op.reloads, 1);

    // The refresh exports: payers from the month in work on, amounts of that month, every
    // status.
    payer("202601", "999999");
    db->wages("202602", "202602", "7");
    db->wages("202603", "202603", "9");
    db->con->execute("UPDATE sbzb SET sbfk = 12 WHERE wysbh = 'B2'");
    RefreshNsrs(0, 0, 0);
    RefreshMxData(0, 0, 0);
    RefreshDeclareFeedback(0, 0, 0);
    EXPECT_EQ(column(list, 2), (std::vector<std::string>{"1", "3", "3"}));
    EXPECT_EQ(column(list, 4), (std::vector<std::string>{"100.25", "7.00", "1,200.00"}));
    EXPECT_EQ(column(list, 5),
              (std::vector<std::string>{"可编辑", "补录数据审核正在处理", "补录数据审核成功"}));

    // The menus carry their function codes.
    ASSERT_EQ(page->PopupMenu1->actions().size(), 10);
    page->PopupMenu1->actions().at(8)->trigger();
    op.refusals["03012-01-05-00-00"] = "没有权限";
    page->sbtnNsrxx->Click();
    EXPECT_EQ(op.told.back(), "没有权限");
    EXPECT_EQ(handed.at(0).first, "03022-02-11-00-00");
    // The two declare/feedback buttons keep their function codes in the "Hint" property.
    EXPECT_EQ(page->sBtnNetDeclare->property("Hint").toString(), "03031-03-02-00-00");
    EXPECT_EQ(page->sBtnMediumFeedback->property("Hint").toString(), "03031-03-05-00-00");

    // Leaving: the shell's other tabs close, the saved globals come back before the main page's
    // lists are filled again for the accounting month.
    db->declaration("W5", kAccounting, 1, 3, 0, 0);
    // The page is deleted through the event loop, so the QPointer only becomes null once
    // DeferredDelete events are processed further down.
    QPointer<Tfrm_Blgj> closing = page;
    page->sBtnExit->Click();
    EXPECT_EQ(BlgjPage(), nullptr);
    EXPECT_TRUE(main.pnlMain->isVisible());
    EXPECT_FALSE(main.pnlBLData->isVisible());
    EXPECT_FALSE(ps::gbSFBL.load());
    EXPECT_EQ(ps::gsAccountantYM.get(), kAccounting);
    EXPECT_TRUE(ps::glsSDYF.get().empty());
    // The main page's lists are those of the accounting month, its current period in work.
    EXPECT_EQ(main.model().past().size(), pastBefore + 1);
    EXPECT_EQ(ps::gsSDYF.get(), main.model().current().at(0).month);
    // Nothing is ticked there: none of its buttons is offered.
    for (int i = 0; i < main.tlWY->topLevelItemCount(); ++i)
        EXPECT_EQ(main.tlWY->topLevelItem(i)->checkState(0), Qt::Unchecked);
    for (auto *b : {main.sbtnQDXZ, main.sbtnQDZC, main.sbtnCX})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closing);
    // Without the page the refresh exports do nothing.
    RefreshNsrs(0, 0, 0);
    RefreshDeclareFeedback(0, 0, 0);
}

TEST_P(BackEntryPage, EachActionHandsItsFunctionItsMonths)
{
    // Months 01 to 06 are in range. The 202607 declaration lies outside it and must never be
    // handed.
    range("202601", "202606");
    struct Decl
    {
        const char *month;
        int sbbz, sbfk;
    };
    // 01 none, 02 generated, 03 sent, 04 audit failed, 05 in process, 06 audited; 07 outside.
    for (const Decl d : {Decl{"202602", 0, 0}, Decl{"202603", 1, 0}, Decl{"202604", 0, 11},
                         Decl{"202605", 1, 12}, Decl{"202606", 1, 10}, Decl{"202607", 0, 0}})
        db->declaration(std::string("B") + d.month, d.month, d.sbbz, d.sbfk, 0, 0);
    // The four globals while a page exists, and after.
    {
        // The model sets the four globals in its constructor. Its destruction at the end of this
        // block puts back the values SetUp gave them.
        BackEntryPageModel page(services);
        EXPECT_EQ(ps::gsSDYF.get() + ps::gsAccountantYM.get(), "202601202601");
        EXPECT_EQ(ps::gsCBBZ.load() + ps::giSBLX.load(), 0);
        EXPECT_TRUE(ps::gbSFBL.load());
        EXPECT_EQ(ps::glsSDYF.get().size(), 6u);
    }
    EXPECT_EQ(ps::gsSDYF.get() + ps::gsAccountantYM.get(), std::string(kAccounting) + kAccounting);
    EXPECT_EQ(ps::gsCBBZ.load(), 2);
    EXPECT_EQ(ps::giSBLX.load(), 1);
    EXPECT_FALSE(ps::gbSFBL.load());
    EXPECT_TRUE(ps::glsSDYF.get().empty());

    BackEntryPageModel model(services);
    using L = BackEntryPageModel::MonthList;
    // Five calls produce five entries in order. buildData hands the months with no declaration or
    // one not yet sent (01, 02, 04). NetDeclare hands only generated or failed ones (02, 04).
    // MediumDeclare adds the sent month 03. Both feedback actions hand sent and in-process months
    // (03, 05).
    model.buildData();
    model.runWithMonths(L::NetDeclare);
    model.runWithMonths(L::MediumDeclare);
    model.runWithMonths(L::NetFeedback);
    model.runWithMonths(L::MediumFeedback);
    const std::vector<std::pair<std::string, Months>> expected = {
        {"03021-02-15-00-00", {"202601", "202602", "202604"}},
        {"03031-03-02-00-00", {"202602", "202604"}},
        {"03031-03-03-00-00", {"202602", "202603", "202604"}},
        {"03031-03-04-00-00", {"202603", "202605"}},
        {"03031-03-05-00-00", {"202603", "202605"}},
    };
    ASSERT_EQ(handed.size(), expected.size());
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].first, expected[i].first);
        // Only the set of months is checked, so it is sorted before comparing.
        EXPECT_EQ(sorted(handed[i].second), expected[i].second) << expected[i].first;
    }
    EXPECT_TRUE(op.told.empty());

    // Every month audited: the entries refuse with their messages; building still runs.
    db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 10");
    handed.clear();
    model.runWithMonths(L::NetDeclare);
    model.runWithMonths(L::MediumDeclare);
    model.runWithMonths(L::NetFeedback);
    model.runWithMonths(L::MediumFeedback);
    EXPECT_EQ(op.told,
              (std::vector<std::string>{
                  "系统没有检测到可以发送的数据！请检查数据是否生成，或者已经发送导出！",
                  "当前没有可导出的数据！", "当前没有可反馈的数据！", "当前没有可反馈的数据！"}));
    EXPECT_TRUE(handed.empty());
    // After 01's declaration is removed, buildData hands just {"202601"}. Once 01 is audited
    // again, it still runs its function, with an empty month list.
    db->con->execute("DELETE FROM sbzb WHERE sbyf = '202601'");
    model.buildData();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], (std::pair<std::string, Months>{"03021-02-15-00-00", {"202601"}}));
    db->con->execute("UPDATE sbzb SET sbbz = 1");
    db->declaration("B01", "202601", 1, 10, 0, 0);
    model.buildData();
    EXPECT_EQ(handed.back(), (std::pair<std::string, Months>{"03021-02-15-00-00", {}}));
}

TEST_P(BackEntryPage, MovingIntoWithholdingNeedsEveryMonthAuditedAndIsAtomic)
{
    // W4 is the first declared month. Its sbfk/kkfk pair of 3/1 is what the back-entry months
    // carry after the move, as the final state string shows.
    db->declaration("W4", "202604", 1, 3, 1, 0);
    range("202601", "202603");
    for (const char *m : {"202601", "202602", "202603"})
        db->declaration(std::string("B") + m, m, 1, 10, 0, 0);
    // One failed month (02) is enough to refuse before any question is asked.
    db->con->execute("UPDATE sbzb SET sbbz = 0, sbfk = 11 WHERE sbyf = '202602'");
    auto model = std::make_unique<BackEntryPageModel>(services);
    // Returns the sbfk/kkfk pair of every declaration row in month order plus the range row's sfky
    // as a single string, so a whole before-and-after comparison is one equality.
    const auto states = [&] {
        std::string s;
        for (conduit::Query q = db->con->query("SELECT sbfk, kkfk FROM sbzb ORDER BY sbyf");
             !q.eof(); q.next())
            s += q.field(0).toString() + "/" + q.field(1).toString() + " ";
        return s + db->con->query("SELECT sfky FROM blxxb").field(0).toString();
    };

    EXPECT_FALSE(model->changeSystem());
    EXPECT_EQ(op.told.back(), "当前还有未审核成功的数据，不能将数据转入代扣代缴系统！");
    EXPECT_TRUE(op.asked.empty());

    db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 10 WHERE sbyf = '202602'");
    const std::string audited = states();
    // The operator declines, so changeSystem returns false and nothing is written.
    op.answers = {false};
    EXPECT_FALSE(model->changeSystem());
    EXPECT_EQ(op.asked.back(), "您确定要将数据转入代扣代缴系统吗？");
    EXPECT_EQ(states(), audited);

    // The second update failing takes the first back with it.
    db->con->execute("ALTER TABLE blxxb RENAME TO blxxbx");
    EXPECT_FALSE(model->changeSystem());
    db->con->execute("ALTER TABLE blxxbx RENAME TO blxxb");
    EXPECT_EQ(states(), audited);

    handed.clear();
    ASSERT_TRUE(model->changeSystem());
    // All four months now read 3/1 and sfky is 0, so the range is closed. Exactly one function,
    // 03000-07-00-00-00, was run.
    EXPECT_EQ(states(), "3/1 3/1 3/1 3/1 0");
    EXPECT_EQ(op.told.back(), "历史数据成功转入代扣代缴系统，即将退出补录数据！");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].first, "03000-07-00-00-00");
    // The model is destroyed before the main page is built, so its saved globals are back in
    // place.
    model.reset();

    // Back-entry is completed: entering again is refused with its text.
    Tfrm_MainFrame main(services);
    main.RefreshPage();
    ShowBlgjOn(main);
    EXPECT_EQ(BlgjPage(), nullptr);
    EXPECT_EQ(op.told.back(), "您已完成历史代扣代缴申报数据采集工作，无须再使用补录数据功能！");
    EXPECT_TRUE(main.pnlMain->isVisibleTo(&main));
}

INSTANTIATE_TEST_SUITE_P(Databases, BackEntryPage, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

} // namespace
