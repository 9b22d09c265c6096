// A person renamed or given a new identity number in a correction of the accounting month while
// the next month's wages are entered already: the next month's rows go with him (his name and
// number as his new version has them), its picker does not offer him a second time, and the main
// page's tax of the month is that of his one row; declared months keep what was sent. Cancelled,
// the correction gives every row its person as he was. On SQLite and MariaDB.

#include "bureau_months.h"

#include "qelv/core/numfmt.h"
#include "qelv/tolvar/combuisin.h"

using namespace qelv;
using namespace business;

namespace {

constexpr const char *kLiNow = "11010819920708003X";

class OnePerson : public BureauMonths
{
protected:
    void SetUp() override
    {
        BureauMonths::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // May declared and accepted; June's wages entered: 490, 240 and 84 to withhold.
        accept(kMonth);
        setWork(kCurrent, 0, 0);
        wages({{kZhang, "12000"}, {kWang, "9500"}, {kLi, "7800"}});
        mainPage->RefreshPage();
        ASSERT_EQ(juneTax(), "814.00");
        before = everything();
        mayFiled = rowsOf("kjsdsbgb");
        // The correction of May: 张伟 renamed, 李娜 given a new number.
        mainPage->clickPast(pastRow(kMonth));
        ASSERT_TRUE(mainPage->correctionEnabled());
        mainPage->startCorrection();
        ASSERT_EQ(told.back(), "启动修正成功！");
        ASSERT_EQ(work().sdyf, kMonth);
        tally::TaxpayerBook book = taxpayers();
        std::vector<tally::FieldError> errors;
        tally::Taxpayer zhang = find(book, kZhang);
        zhang.xm = "张伟伟";
        ASSERT_TRUE(book.update(zhang, errors)) << book.lastError();
        tally::Taxpayer li = find(book, kLi);
        li.zzhm = kLiNow;
        ASSERT_TRUE(book.update(li, errors)) << book.lastError();
    }

    // June's tax to withhold as the main page's current-period list shows it.
    std::string juneTax() const
    {
        for (const wisterly::PageRow &r : mainPage->current())
            if (r.month == kCurrent)
                return num::formatFloat("#,##0.00", r.taxDue);
        return "(June is not listed)";
    }
    // Each wage row of a month as "name number".
    std::vector<std::string> wagePeople(const std::string &month) const
    {
        std::vector<std::string> out;
        for (conduit::Query q = con->query("SELECT xm, zzhm FROM zcgzxjmxb WHERE kjywrbm = ? AND "
                                           "ffyf = ? ORDER BY zzhm",
                                           {kAgent, month});
             !q.eof(); q.next())
            out.push_back(q.field(0).toString() + " " + q.field(1).toString());
        return out;
    }
    // The wage rows of a month whose document no taxpayer valid in the month holds.
    std::int64_t strayRows(const std::string &month) const
    {
        return con
            ->query("SELECT count(*) FROM zcgzxjmxb d WHERE d.kjywrbm = ? AND d.ffyf = ? AND NOT "
                    "EXISTS (SELECT 1 FROM nsrjcxxzb n WHERE n.kjywrbm = d.kjywrbm AND n.zzlx = "
                    "d.zzlx AND n.zzhm = d.zzhm AND n.sdyf <= d.ffyf AND n.bdyf >= d.ffyf AND "
                    "n.scbz = 0)",
                    {kAgent, month})
            .field(0)
            .toInt();
    }

    Snapshot before;
    Rows mayFiled;
};

} // namespace

TEST_P(OnePerson, ARenamedAndRenumberedPersonKeepsOneRowInTheNextMonth)
{
    // The correction of May declared, accepted and deducted.
    std::string msg;
    ASSERT_TRUE(declareMay(msg)) << msg;
    tally::Declaration may;
    ASSERT_TRUE(tally::ReadDeclaration(*con, kAgent, kMonth, may));
    for (int fetch = 0; fetch < 2; ++fetch)
        ASSERT_TRUE(tolvar::wirelane(6022, msg, may.wysbh)) << msg;
    ASSERT_EQ(state(may.wysbh), "1 3 1 1 2");

    EXPECT_EQ(wagePeople(kCurrent),
              (std::vector<std::string>{"张伟伟 110101198001010010", "王芳 110101198502020022",
                                        "李娜 11010819920708003X"}));
    EXPECT_EQ(strayRows(kCurrent), 0);
    // March, declared before, keeps the people it sent.
    EXPECT_EQ(wagePeople(kEarlier),
              (std::vector<std::string>{"张伟 110101198001010010", "王芳 110101198502020022"}));

    // June's picker offers nobody who has a wage row already.
    setWork(kCurrent, 0, 0);
    tally::ReportBook wages = report("WageReport");
    ASSERT_TRUE(wages.load()) << wages.lastError();
    for (const tally::Taxpayer &t : wages.candidates())
        EXPECT_TRUE(t.zzhm != kLiNow && t.zzhm != kZhang && t.zzhm != kWang) << t.xm;
    mainPage->RefreshPage();
    EXPECT_EQ(juneTax(), "814.00");
}

TEST_P(OnePerson, ACancelledCorrectionGivesTheNextMonthsRowsThePersonAsHeWas)
{
    EXPECT_EQ(wagePeople(kCurrent),
              (std::vector<std::string>{"张伟伟 110101198001010010", "王芳 110101198502020022",
                                        "李娜 11010819920708003X"}));
    mainPage->RefreshPage();
    mainPage->clickPast(pastRow(kMonth));
    ASSERT_TRUE(mainPage->cancelEnabled());
    mainPage->cancel();
    ASSERT_EQ(told.back(), "撤销成功！");
    EXPECT_EQ(wagePeople(kCurrent),
              (std::vector<std::string>{"张伟 110101198001010010", "王芳 110101198502020022",
                                        "李娜 110101199003030036"}));
    EXPECT_EQ(strayRows(kCurrent), 0);
    // Every table as before the correction but the save counts of June's rows it took back.
    Snapshot now = everything();
    for (auto *s : {&before, &now})
        for (std::string &row : (*s)["zcgzxjmxb"])
            if (const std::size_t at = row.find("|gxcs="); at != std::string::npos)
                row.erase(at, row.find('|', at + 1) - at);
    expectSame(before, now);
    EXPECT_EQ(rowsOf("kjsdsbgb"), mayFiled);
}

INSTANTIATE_TEST_SUITE_P(Databases, OnePerson, ::testing::Values(Db::Sqlite, Db::Maria),
                         qelv::testsupport::dbName);
