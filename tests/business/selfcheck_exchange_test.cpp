// A self-check started after the accounting month was declared and accepted: started from the
// main page, its wages entered, its own declaration prepared and sent to the bureau test server
// (demo answers), and its feedback fetched until the deduction. On SQLite and MariaDB.

#include "bureau_months.h"

#include "qelv/tolvar/combuisin.h"

using namespace qelv;
using namespace business;

namespace {

class SelfCheckExchange : public BureauMonths
{
protected:
    // sbbz, sbfk, kkfk, sblx and sbcs of a declaration.
    std::string state(const std::string &wysbh)
    {
        const conduit::Query q = con->query(
            "SELECT sbbz, sbfk, kkfk, sblx, sbcs FROM sbzb WHERE kjywrbm = ? AND wysbh = ?",
            {kAgent, wysbh});
        if (q.eof())
            return "none";
        std::string s;
        for (const char *c : {"sbbz", "sbfk", "kkfk", "sblx", "sbcs"})
            s += (s.empty() ? "" : " ") + q.field(c).toString();
        return s;
    }
    int pastRow(const std::string &month) const
    {
        for (std::size_t i = 0; i < mainPage->past().size(); ++i)
            if (mainPage->past()[i].month == month)
                return static_cast<int>(i);
        return -1;
    }
};

} // namespace

TEST_P(SelfCheckExchange, IsEnteredDeclaredAndSettledAsADeclarationOfItsOwn)
{
    accept(kMonth);
    const std::string first =
        con->query("SELECT wysbh FROM sbzb WHERE sbyf = ?", {kMonth}).field(0).toString();

    // Started on the main page: the current-period list offers March's self-check.
    mainPage->RefreshPage();
    mainPage->clickPast(pastRow(kEarlier));
    ASSERT_TRUE(mainPage->selfCheckEnabled());
    mainPage->startSelfCheck();
    EXPECT_EQ(told.back(), "启动自查成功！");
    ASSERT_EQ(mainPage->current().size(), 1u);
    EXPECT_EQ(mainPage->current()[0].type, "自查");
    EXPECT_EQ(work().sdyf, kEarlier);
    EXPECT_TRUE(work().selfCheck());

    // Its wages can be entered: March's own declaration is untouched, a new one holds them.
    tally::ReportBook wages = report("WageReport");
    ASSERT_TRUE(wages.load());
    EXPECT_FALSE(wages.readOnly()) << wages.readOnlyText();
    int row = -1;
    for (const tally::Taxpayer &t : wages.candidates())
        if (t.zzhm == kZhang)
            row = wages.addRow(t);
    ASSERT_GE(row, 0) << wages.lastError();
    ASSERT_TRUE(wages.setValue(row, "yfgz", "8500"));
    ASSERT_TRUE(wages.save()) << wages.lastError();
    EXPECT_EQ(taxDue(), Currency::fromInt(140)); // (8500 - 5000) at 10 % less 210
    tally::Declaration own;
    ASSERT_TRUE(tally::ReadDeclaration(*con, kAgent, kMonth, own));
    ASSERT_NE(own.wysbh, first);
    EXPECT_EQ(state(own.wysbh), "0 0 0 2 1");
    EXPECT_EQ(state(first), "1 3 1 0 1");

    // Declared as the main page's declaring does: only the self-check's line goes.
    tally::Declaration current;
    ASSERT_TRUE(tally::ReadDeclaration(*con, kAgent, work().declarationMonth(), current));
    EXPECT_FALSE(current.sent());
    tally::PreparedDeclaration out;
    std::string reason;
    ASSERT_TRUE(tally::PrepareMonthDeclaration(*con, work(), kMonth, out, reason)) << reason;
    EXPECT_EQ(out.wysbh, own.wysbh);
    EXPECT_EQ(out.lines, 1);
    EXPECT_EQ(out.tax, Currency::fromInt(140));
    std::string msg;
    ASSERT_TRUE(tolvar::wirelane(6012, msg, out.wysbh)) << msg;
    EXPECT_EQ(state(own.wysbh), "1 1 0 2 1");
    mainPage->RefreshPage();
    ASSERT_EQ(mainPage->current().size(), 1u); // the self-check is no longer open
    EXPECT_EQ(mainPage->current()[0].type, "正常");

    // Its feedback: accepted, then deducted; the month's own declaration stays as it was.
    ASSERT_TRUE(tolvar::wirelane(6022, msg, out.wysbh)) << msg;
    EXPECT_NE(msg.find("申报成功"), std::string::npos) << msg;
    EXPECT_EQ(state(own.wysbh), "1 3 0 2 1");
    ASSERT_TRUE(tolvar::wirelane(6022, msg, out.wysbh)) << msg;
    EXPECT_EQ(state(own.wysbh), "1 3 1 2 1");
    EXPECT_EQ(state(first), "1 3 1 0 1");
    mainPage->RefreshPage();
    ASSERT_GE(pastRow(kEarlier), 0);
    EXPECT_EQ(mainPage->past()[pastRow(kEarlier)].type, "正常+自查");
}

INSTANTIATE_TEST_SUITE_P(Databases, SelfCheckExchange, ::testing::Values(Db::Sqlite, Db::Maria),
                         qelv::testsupport::dbName);
