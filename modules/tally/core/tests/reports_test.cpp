#include "tally_fixture.h"

#include "qelv/tally/reports.h"

using namespace qelv;
using namespace qelv::tally;
using namespace qelv::tally::test;

namespace {

const char *kFormulas = R"(<?xml version="1.0" encoding="UTF-8"?>
<PZXX><JSGS SDXM="0101" MC="工资、薪金所得" JSFF="monthly" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="" SL="0.1" SSKCS="210"/>
</JSGS><JSGS SDXM="0103" MC="全年一次性奖金收入" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="" SL="0.1" SSKCS="210"/>
</JSGS></PZXX>)";

Currency money(const char *text)
{
    return Currency::parseOr(text, {});
}

class ReportBookTest : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        if (!db.ok()) {
            QELV_REQUIRE_MARIADB(*db.maria);
        }
        db.taxpayer("张伟", kId1, "202601");
        db.taxpayer("王芳", kId2, "202601");
    }
    ReportBook book(const char *code, WorkMonth w = normalWork())
    {
        return ReportBook(*FindReportKind(code), db.services(), std::move(w),
                          FormulaBook::parse(kFormulas));
    }

    BookDb db{GetParam()};
};

} // namespace

TEST(ReportKinds, TenKindsOneForEveryMenuCode)
{
    ASSERT_EQ(ReportKinds().size(), 10u);
    for (const char *code : {"03021-02-01-00-00", "03021-02-02-00-00", "03021-02-03-00-00",
                             "03021-02-04-00-00", "03021-02-06-00-00", "03021-02-07-00-00",
                             "03021-02-08-00-00", "03021-02-09-00-00", "03022-02-11-00-00",
                             "03023-02-13-00-00"})
        EXPECT_NE(FindReportKind(code), nullptr) << code;
}

TEST_P(ReportBookTest, WagesFollowTheFormulaAndAreSavedForTheDeclaration)
{
    ReportBook b = book("03021-02-01-00-00");
    ASSERT_TRUE(b.load()) << b.lastError();
    EXPECT_FALSE(b.readOnly());
    std::vector<Taxpayer> people = b.candidates();
    ASSERT_EQ(people.size(), 2u);
    ASSERT_EQ(b.addRow(people[0]), 0);
    ASSERT_EQ(b.addRow(people[1]), 1);
    EXPECT_EQ(b.addRow(people[1]), -1); // one row per taxpayer
    EXPECT_TRUE(b.candidates().empty());

    ASSERT_TRUE(b.setValue(0, "yfgz", "12000")) << b.lastError();
    ASSERT_TRUE(b.setValue(0, "ylbx", "960"));
    ASSERT_TRUE(b.setValue(0, "zfgjj", "1440"));
    EXPECT_EQ(b.text(0, "msxmhj"), "2400.00");
    EXPECT_EQ(b.text(0, "fykcbz"), "5000.00");
    EXPECT_EQ(b.text(0, "ynssde"), "4600.00");
    EXPECT_EQ(b.text(0, "sl"), "10");
    EXPECT_EQ(b.text(0, "sjynse"), "250.00"); // 4600 × 10 % - 210
    ASSERT_TRUE(b.setValue(1, "yfgz", "6000"));
    ASSERT_TRUE(b.setValue(1, "jmse", "10"));
    EXPECT_EQ(b.text(1, "ynse"), "30.00");
    EXPECT_EQ(b.text(1, "sjynse"), "20.00");
    // The formula's columns are not entered, and bad values change nothing.
    EXPECT_FALSE(b.setValue(0, "ynse", "1"));
    EXPECT_FALSE(b.setValue(0, "yfgz", "12,000"));
    EXPECT_FALSE(b.setValue(0, "yfgz", "-5"));
    EXPECT_EQ(b.text(0, "yfgz"), "12000.00");
    EXPECT_EQ(b.totals()["sjynse"], money("270"));

    ASSERT_TRUE(b.save()) << b.lastError();
    EXPECT_EQ(db.declarationChanges, 1);
    const std::string wysbh = std::string(kAgent) + kAccounting + "01";
    EXPECT_EQ(db.count("SELECT count(*) FROM sbzb WHERE wysbh = ? AND sbbz = 0", {wysbh}), 1);
    EXPECT_EQ(db.count("SELECT count(*) FROM sbcb WHERE wysbh = ? AND lbid = 3 AND gxbz = 1",
                       {wysbh}),
              1);
    const conduit::Query saved = db.con->query(
        "SELECT sum(sjynse) AS t, count(*) AS n FROM zcgzxjmxb WHERE kjywrbm = ? AND ffyf = ? AND "
        "zcyf = ? AND cbbz = 0 AND wysbh = ? AND sdxm = '0101'",
        {kAgent, kAccounting, kAccounting, wysbh});
    EXPECT_EQ(saved.field("n").toInt(), 2);
    EXPECT_EQ(saved.field("t").toCurrency(), money("270"));

    // Read back, change one row and drop the other.
    ReportBook again = book("03021-02-01-00-00");
    ASSERT_TRUE(again.load());
    ASSERT_EQ(again.rows().size(), 2u);
    EXPECT_EQ(again.text(0, "sjynse"), "250.00");
    ASSERT_TRUE(again.setValue(0, "yfgz", "8000"));
    ASSERT_TRUE(again.removeRow(1));
    ASSERT_TRUE(again.save()) << again.lastError();
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb"), 1);
    // 8000 - 2400 exempt - 5000 at 3 %.
    EXPECT_EQ(db.con->query("SELECT sjynse FROM zcgzxjmxb").field(0).toCurrency(), money("18"));
}

// The document holds the annual bonus's brackets but names no method for it: nothing computes
// its tax, the page is told so, and the tax to withhold follows the typed tax.
TEST_P(ReportBookTest, WithoutAMethodTheTaxIsEnteredByHand)
{
    ReportBook b = book("03021-02-03-00-00");
    ASSERT_TRUE(b.load());
    EXPECT_EQ(b.handEntryText(), "税务机关下发的计算公式中没有所得项目[0103]的计算方法，请手工填写"
                                 "应纳税所得额、税率、速算扣除数和应纳税额。");
    ASSERT_EQ(b.addRow(b.candidates()[0]), 0);
    EXPECT_EQ(b.formulaFor(b.rows()[0]), nullptr);
    EXPECT_FALSE(b.computed(b.rows()[0]));
    ASSERT_TRUE(b.setValue(0, "jje", "24000"));
    ASSERT_TRUE(b.setValue(0, "yfgz", "3000"));
    for (const char *c : {"fykcbz", "ynssde", "sskcs", "ynse", "sjynse"})
        EXPECT_EQ(b.text(0, c), "0.00") << c; // nothing invented
    ASSERT_TRUE(b.setValue(0, "ynssde", "24000"));
    ASSERT_TRUE(b.setValue(0, "sl", "10"));
    EXPECT_FALSE(b.setValue(0, "sl", "120"));
    ASSERT_TRUE(b.setValue(0, "sskcs", "210"));
    ASSERT_TRUE(b.setValue(0, "ynse", "2190"));
    EXPECT_EQ(b.text(0, "sjynse"), "2190.00");
    ASSERT_TRUE(b.setValue(0, "jmse", "190"));
    EXPECT_EQ(b.text(0, "sjynse"), "2000.00");
    EXPECT_FALSE(b.setValue(0, "sjynse", "2190")); // it follows, never typed
    ASSERT_TRUE(b.setValue(0, "jmse", "3000"));
    EXPECT_EQ(b.text(0, "sjynse"), "0.00"); // relief beyond the tax withholds nothing
    ASSERT_TRUE(b.setValue(0, "jmse", "190"));
    ASSERT_TRUE(b.save()) << b.lastError();
    const conduit::Query q = db.con->query("SELECT ynse, sjynse, sl FROM qnycxsr");
    EXPECT_EQ(q.field("ynse").toCurrency(), money("2190"));
    EXPECT_EQ(q.field("sjynse").toCurrency(), money("2000"));
    EXPECT_EQ(q.field("sl").toCurrency(), money("10"));
}

TEST_P(ReportBookTest, ASentMonthIsReadOnly)
{
    db.con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk) VALUES (?, ?, ?, 1, 3)",
                    {kAgent, std::string(kAgent) + "20260501", kAccounting});
    ReportBook b = book("03021-02-01-00-00");
    ASSERT_TRUE(b.load());
    EXPECT_TRUE(b.readOnly());
    EXPECT_EQ(b.addRow(b.candidates()[0]), -1);
    EXPECT_EQ(b.lastError(), SentMonthText(kAccounting));
    EXPECT_FALSE(b.save());
    EXPECT_EQ(db.count("SELECT count(*) FROM zcgzxjmxb"), 0);
}

TEST_P(ReportBookTest, ASelfCheckFilesItsMonthWithTheAccountingMonth)
{
    WorkMonth w = normalWork();
    w.sdyf = "202603";
    w.cbbz = kCbbzSelfCheck;
    ReportBook b = book("03022-02-11-00-00", w); // non-wage income: the item per row
    ASSERT_TRUE(b.load());
    ASSERT_EQ(b.addRow(b.candidates()[0]), 0);
    ASSERT_TRUE(b.setValue(0, "sre", "3000"));
    EXPECT_FALSE(b.save()); // no income item yet
    EXPECT_FALSE(b.setValue(0, "sdxm", "04x"));
    ASSERT_TRUE(b.setValue(0, "sdxm", "0400"));
    EXPECT_EQ(b.handEntryText(), "税务机关下发的计算公式中没有所得项目[0400]的计算方法（张伟），"
                                 "请手工填写应纳税所得额、税率、速算扣除数和应纳税额。");
    ASSERT_TRUE(b.setValue(0, "ynse", "440"));
    EXPECT_EQ(b.text(0, "sjynse"), "440.00");
    ASSERT_TRUE(b.save()) << b.lastError();
    EXPECT_EQ(db.count("SELECT count(*) FROM fgzxjb WHERE ffyf = '202603' AND zcyf = ? AND "
                       "cbbz = 2",
                       {kAccounting}),
              1);
    EXPECT_EQ(db.count("SELECT count(*) FROM sbfb WHERE sbyf = ? AND sdyf = '202603'",
                       {kAccounting}),
              1);
}

TEST_P(ReportBookTest, TheFiscalPayrollHoldsOneAmountPerMonth)
{
    ReportBook b = book("03023-02-13-00-00");
    ASSERT_TRUE(b.load());
    ASSERT_EQ(b.addRow(Taxpayer{}), 0);
    EXPECT_EQ(b.addRow(Taxpayer{}), -1);
    ASSERT_TRUE(b.setValue(0, "dyyjse", "1234.5"));
    ASSERT_TRUE(b.save()) << b.lastError();
    ReportBook again = book("03023-02-13-00-00");
    ASSERT_TRUE(again.load());
    ASSERT_EQ(again.rows().size(), 1u);
    EXPECT_EQ(again.text(0, "dyyjse"), "1234.50");
    ASSERT_TRUE(again.setValue(0, "dyyjse", "100"));
    ASSERT_TRUE(again.save());
    EXPECT_EQ(db.count("SELECT count(*) FROM cztfyjseb"), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, ReportBookTest, ::testing::Values(Db::Sqlite, Db::Maria),
                         dbName);
