#include "tally_fixture.h"

#include "qelv/tally/declaring.h"
#include "qelv/tally/reports.h"
#include "qelv/tally/taxpayers.h"
#include "qelv/testsupport/files.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/dbwork.h"

#include <algorithm>
#include <functional>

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

// The bonus by the method that takes the month's wage shortfall off it; wages by the month.
const char *kShortfallFormulas = R"(<?xml version="1.0" encoding="UTF-8"?>
<PZXX><JSGS SDXM="0101" MC="工资、薪金所得" JSFF="monthly" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="" SL="0.1" SSKCS="210"/>
</JSGS><JSGS SDXM="0103" MC="全年一次性奖金收入" JSFF="annual-bonus-shortfall" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="" SL="0.1" SSKCS="210"/>
</JSGS></PZXX>)";

using Figures = std::vector<std::pair<const char *, const char *>>;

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
    ReportBook book(const char *code, WorkMonth w = normalWork(),
                    const char *formulas = kFormulas)
    {
        return ReportBook(*FindReportKind(code), db.services(), std::move(w),
                          FormulaBook::parse(formulas));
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
// The totals row sums amounts only: a rate, a count or a quick deduction summed over people in
// different brackets means nothing.
TEST_P(ReportBookTest, TheTotalsSumAmountsOnly)
{
    ReportBook b = book("03021-02-01-00-00");
    ASSERT_TRUE(b.load()) << b.lastError();
    std::vector<Taxpayer> people = b.candidates();
    ASSERT_EQ(people.size(), 2u);
    for (const auto &[i, wage] : {std::pair{0, "12000"}, std::pair{1, "6000"}}) {
        ASSERT_EQ(b.addRow(people[i]), i);
        ASSERT_TRUE(b.setValue(i, "yfgz", wage));
    }
    std::map<std::string, Currency> totals = b.totals();
    EXPECT_EQ(totals["yfgz"], money("18000"));
    EXPECT_EQ(totals["sjynse"], money("520")); // 490 + 30
    EXPECT_EQ(totals.count("sl"), 0u);
    EXPECT_EQ(totals.count("sskcs"), 0u);
}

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

// Staff numbers 1, 2, 10 and 30 go so, not as text, wherever the books list persons by them:
// the taxpayers and the picker's candidates; the rows of a self-check and of the month's wage
// page, read in the order entered, so when the picker added them.
TEST_P(ReportBookTest, StaffNumbersGoByTheirValue)
{
    db.con->execute("DELETE FROM nsrjcxxzb");
    const std::vector<std::string> inOrder = {"1", "2", "10", "30"};
    for (const char *gh : {"30", "10", "2", "1"})
        db.con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, "
                        "drbz, sdyf, bdyf, dqyf, cbbz, gxbz, sfgd, sfyzs) VALUES (?, ?, ?, '10', "
                        "?, '156', 0, 0, 1, '202601', '999999', '', 0, 0, 0, 1)",
                        {kAgent, gh, std::string("职工") + gh, std::string("1101") + gh});
    const auto staff = [](const auto &people) {
        std::vector<std::string> out;
        for (const auto &p : people)
            out.push_back(p.gh);
        return out;
    };
    TaxpayerBook taxpayers(db.services(), normalWork(), {});
    ASSERT_TRUE(taxpayers.load()) << taxpayers.lastError();
    EXPECT_EQ(staff(taxpayers.rows()), inOrder);

    WorkMonth selfCheck = normalWork();
    selfCheck.sdyf = "202603";
    selfCheck.cbbz = kCbbzSelfCheck;
    for (const WorkMonth &w : {selfCheck, normalWork()}) {
        SCOPED_TRACE(w.cbbz);
        ReportBook b = book("WageReport", w);
        ASSERT_TRUE(b.load()) << b.lastError();
        const std::vector<Taxpayer> people = b.candidates();
        EXPECT_EQ(staff(people), inOrder);
        for (const Taxpayer &t : people) {
            const int row = b.addRow(t);
            ASSERT_GE(row, 0) << b.lastError();
            ASSERT_TRUE(b.setValue(row, "yfgz", "6000"));
        }
        ASSERT_TRUE(b.save()) << b.lastError();
        ReportBook again = book("WageReport", w);
        ASSERT_TRUE(again.load()) << again.lastError();
        EXPECT_EQ(staff(again.rows()), inOrder);
    }
}

// A self-check's non-wage row names the declared row of its person and item that it corrects:
// of several, the first made, whatever month declared it; none when there is none.
TEST_P(ReportBookTest, ASelfChecksNonWageRowNamesTheFirstDeclaredRowOfItsItem)
{
    const auto declared = [&](const char *sdxm, const char *zcyf) {
        db.con->execute("INSERT INTO fgzxjb (kjywrbm, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, sre) "
                        "VALUES (?, '张伟', '10', ?, ?, '202603', ?, 0, 1000)",
                        {kAgent, kId1, sdxm, zcyf});
        return db.count("SELECT max(id) FROM fgzxjb");
    };
    const long long first0400 = declared("0400", "202605");
    declared("0400", "202603");
    const long long only0500 = declared("0500", "202604");

    WorkMonth w = normalWork();
    w.sdyf = "202603";
    w.cbbz = kCbbzSelfCheck;
    ReportBook b = book("NonWageReport", w);
    ASSERT_TRUE(b.load());
    int row = 0;
    for (const char *sdxm : {"0400", "0500", "0600"}) {
        const std::vector<Taxpayer> people = b.candidates();
        const auto zhang = std::find_if(people.begin(), people.end(),
                                        [](const Taxpayer &t) { return t.zzhm == kId1; });
        ASSERT_NE(zhang, people.end());
        ASSERT_EQ(b.addRow(*zhang), row);
        ASSERT_TRUE(b.setValue(row, "sdxm", sdxm));
        ASSERT_TRUE(b.setValue(row, "sre", "100"));
        ASSERT_TRUE(b.setValue(row++, "ynse", "10"));
    }
    ASSERT_TRUE(b.save()) << b.lastError();
    for (const auto &[sdxm, zcid] : {std::pair{"0400", first0400}, std::pair{"0500", only0500},
                                     std::pair{"0600", 0LL}})
        EXPECT_EQ(db.count("SELECT zcid FROM fgzxjb WHERE cbbz = 2 AND sdxm = ?", {sdxm}), zcid)
            << sdxm;
}

// On the non-wage report a person has a row per income item: he stays in the picker once his
// row has its item, a second row of the same item is refused (by the book, and by the database
// when another operator saved it first), and the declaration files every row with its tax.
TEST_P(ReportBookTest, APersonHasARowPerItemOnTheNonWageReport)
{
    ReportBook b = book("NonWageReport");
    ASSERT_TRUE(b.load());
    ASSERT_EQ(b.candidates().size(), 2u);
    const Taxpayer zhang = b.candidates()[0];
    ASSERT_EQ(b.addRow(zhang), 0);
    ASSERT_EQ(b.candidates().size(), 1u); // his row has no item yet
    EXPECT_EQ(b.addRow(zhang), -1);
    EXPECT_EQ(b.lastError(), "纳税人[张伟]在本报表中已经有一行没有填写所得项目，请先填写该行的所得项目！");
    ASSERT_TRUE(b.setValue(0, "sdxm", "0400"));
    ASSERT_EQ(b.candidates().size(), 2u);
    ASSERT_EQ(b.addRow(zhang), 1);
    EXPECT_FALSE(b.setValue(1, "sdxm", "0400"));
    EXPECT_EQ(b.lastError(), "纳税人[张伟]在本报表中已经有所得项目[0400]的一行！");
    EXPECT_EQ(b.text(1, "sdxm"), "");
    ASSERT_TRUE(b.setValue(1, "sdxm", "0500"));
    ASSERT_TRUE(b.setValue(0, "sdxm", "0400")); // its own item again
    for (const auto &[row, tax] : {std::pair{0, "640"}, std::pair{1, "308"}}) {
        ASSERT_TRUE(b.setValue(row, "sre", "3000"));
        ASSERT_TRUE(b.setValue(row, "ynse", tax)); // no method in this document
    }
    ASSERT_TRUE(b.save()) << b.lastError();
    EXPECT_EQ(db.count("SELECT count(*) FROM fgzxjb WHERE zzhm = ?", {kId1}), 2);

    // Read back: the items are his, another 0500 is refused, a removed item can be taken.
    ReportBook again = book("NonWageReport");
    ASSERT_TRUE(again.load());
    ASSERT_EQ(again.rows().size(), 2u);
    ASSERT_EQ(again.addRow(zhang), 2);
    EXPECT_FALSE(again.setValue(2, "sdxm", "0500"));
    ASSERT_TRUE(again.removeRow(0)); // 0400
    ASSERT_TRUE(again.setValue(1, "sdxm", "0400"));
    ASSERT_TRUE(again.setValue(1, "sre", "5000"));
    ASSERT_TRUE(again.setValue(1, "ynse", "800"));

    // Another operator saves his 0600 meanwhile; ours is refused whole.
    ReportBook other = book("NonWageReport");
    ASSERT_TRUE(other.load());
    ASSERT_EQ(other.addRow(zhang), 2);
    ASSERT_TRUE(other.setValue(2, "sdxm", "0600"));
    ASSERT_TRUE(other.save()) << other.lastError();
    ASSERT_TRUE(again.setValue(1, "sdxm", "0600"));
    EXPECT_FALSE(again.save());
    EXPECT_TRUE(again.conflict());
    EXPECT_EQ(again.lastError(), "纳税人[张伟]在本月的非工资薪金收入中已经有所得项目[0600]的一行（其他"
                                 "操作员在您读取之后保存的），本次保存没有写入任何数据。请重新读取"
                                 "非工资薪金收入后再填写！");
    ASSERT_TRUE(again.setValue(1, "sdxm", "0400"));
    ASSERT_TRUE(again.save()) << again.lastError();

    PreparedDeclaration out;
    std::string reason;
    ASSERT_TRUE(PrepareMonthDeclaration(*db.con, normalWork(), kAccounting, out, reason)) << reason;
    conduit::Query lines = db.con->query(
        "SELECT sdxm, sre, ynse, sjynse FROM kjsdsbgb WHERE wysbh = ? AND zzhm = ? ORDER BY sdxm",
        {out.wysbh, kId1});
    std::vector<std::string> his;
    for (; !lines.eof(); lines.next())
        his.push_back(lines.field("sdxm").toString() + " " +
                      lines.field("sre").toCurrency().toString(2) + " " +
                      lines.field("ynse").toCurrency().toString(2) + " " +
                      lines.field("sjynse").toCurrency().toString(2));
    EXPECT_EQ(his, (std::vector<std::string>{"0400 5000.00 800.00 800.00",
                                             "0500 3000.00 308.00 308.00",
                                             "0600 0.00 0.00 0.00"}));
}

// A bonus whose shortfall method took a shortfall of the month's wage off it is named on the
// note when its person has no wage row in the month; the note also names what relief and tax
// already paid exceed the tax by, the tax to withhold staying 0.00.
TEST_P(ReportBookTest, TheNoteNamesBonusesWithoutAWageRowAndWhatWasOverpaid)
{
    // 张伟 has wages in the month; 王芳 has none.
    ReportBook wages = book("WageReport", normalWork(), kShortfallFormulas);
    ASSERT_TRUE(wages.load());
    ASSERT_EQ(wages.addRow(wages.candidates()[0]), 0);
    ASSERT_TRUE(wages.setValue(0, "yfgz", "3000"));
    ASSERT_TRUE(wages.save()) << wages.lastError();

    const std::string without =
        "王芳在本月没有工资薪金收入的行，全年一次性奖金收入的税额是按当月工资薪金低于费用扣除标准"
        "、从奖金中减除差额后计算的；如果漏填了当月的工资薪金，会少扣缴税款。";
    struct Case
    {
        const char *name;
        int person;                // 0 张伟, 1 王芳
        const char *wage, *exempt; // typed; null: his wage row's
        bool noted;
    };
    const Case cases[] = {
        {"no wage anywhere", 1, "0", "0", true},
        {"a wage a cent short", 1, "4999.99", "0", true},
        {"a wage at the deduction", 1, "5000", "0", false},
        {"a wage short after its exempt items", 1, "5400", "400.01", true},
        {"a wage at the deduction after its exempt items", 1, "5400", "400", false},
        {"a wage row short of the deduction", 0, nullptr, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReportBook b = book("AnnualBonusReport", normalWork(), kShortfallFormulas);
        ASSERT_TRUE(b.load());
        ASSERT_EQ(b.addRow(b.candidates()[c.person]), 0);
        ASSERT_TRUE(b.setValue(0, "jje", "40000"));
        if (c.wage) {
            ASSERT_TRUE(b.setValue(0, "yfgz", c.wage));
            ASSERT_TRUE(b.setValue(0, "ylbx", c.exempt));
        }
        EXPECT_TRUE(b.computed(b.rows()[0]));
        EXPECT_EQ(b.shortfallWithoutWage(b.rows()[0]), c.noted);
        EXPECT_EQ(b.noteText(), c.noted ? without : "");
    }

    // Relief up to the tax withholds nothing and overpays nothing; beyond it, the excess is
    // shown. 40000 beside a wage of 8000: 40000 x 10 % - 210 = 3790.
    ReportBook b = book("AnnualBonusReport", normalWork(), kShortfallFormulas);
    ASSERT_TRUE(b.load());
    ASSERT_EQ(b.addRow(b.candidates()[1]), 0);
    ASSERT_TRUE(b.setValue(0, "jje", "40000"));
    ASSERT_TRUE(b.setValue(0, "yfgz", "8000"));
    ASSERT_EQ(b.text(0, "ynse"), "3790.00");
    struct Relief
    {
        const char *jmse, *withheld, *overpaid;
    };
    for (const Relief &r : {Relief{"3789.99", "0.01", "0.00"}, Relief{"3790", "0.00", "0.00"},
                            Relief{"3790.01", "0.00", "0.01"}, Relief{"4100", "0.00", "310.00"}}) {
        SCOPED_TRACE(r.jmse);
        ASSERT_TRUE(b.setValue(0, "jmse", r.jmse));
        EXPECT_EQ(b.text(0, "sjynse"), r.withheld);
        EXPECT_EQ(b.overpaid(b.rows()[0]).toString(2), r.overpaid);
        EXPECT_EQ(b.noteText(), std::string(r.overpaid) == "0.00"
                                    ? ""
                                    : "减免税额超过应纳税额（多缴）：王芳多" +
                                          std::string(r.overpaid) + "元，其应扣缴税额为0.00。");
    }

    // Relief and tax paid both count where the report has both; the note also says what is
    // entered by hand.
    ReportBook annual = book("SpecialIndustryReport");
    ASSERT_TRUE(annual.load());
    ASSERT_EQ(annual.addRow(annual.candidates()[1]), 0);
    ASSERT_TRUE(annual.setValue(0, "nynse", "1000"));
    ASSERT_TRUE(annual.setValue(0, "jmse", "200"));
    ASSERT_TRUE(annual.setValue(0, "yjse", "900"));
    EXPECT_EQ(annual.text(0, "sjynse"), "0.00");
    EXPECT_EQ(annual.noteText(), annual.handEntryText() +
                                     "\n减免税额和已缴税额超过应纳税额（多缴）：王芳多100.00元，"
                                     "其应扣缴税额为0.00。");
}

// A note names a few people and counts the rest, however many rows it speaks of: overpaid
// relief, and the declared rows of a self-check.
TEST(PeopleText, AFewNamesAndTheCountOfAll)
{
    const std::vector<std::string> many(20000, "职工");
    const struct
    {
        std::vector<std::string> names;
        const char *text;
    } cases[] = {
        {{}, ""},
        {{"张伟"}, "张伟"},
        {{"张伟", "王芳", "李娜"}, "张伟、王芳、李娜"},
        {{"张伟", "王芳", "李娜", "刘洋"}, "张伟、王芳、李娜等4人"},
        {many, "职工、职工、职工等20,000人"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PeopleText(c.names), c.text);
}

TEST_P(ReportBookTest, ANoteNamesAFewAndCountsTheRest)
{
    const char *names[] = {"李一", "李二", "李三", "李四", "李五"};
    for (int i = 0; i < 5; ++i)
        db.taxpayer(names[i], "11010119900101003" + std::to_string(i), "202601");
    // Relief beyond the tax of all seven people.
    WorkMonth march = normalWork();
    march.sdyf = march.accounting = "202603";
    ReportBook wages = book("WageReport", march);
    ASSERT_TRUE(wages.load());
    for (const Taxpayer &t : wages.candidates()) {
        const int row = wages.addRow(t);
        ASSERT_GE(row, 0) << wages.lastError();
        ASSERT_TRUE(wages.setValue(row, "yfgz", "6000"));
        ASSERT_TRUE(wages.setValue(row, "jmse", "100"));
    }
    ASSERT_EQ(wages.rows().size(), 7u);
    EXPECT_EQ(wages.noteText(), "减免税额超过应纳税额（多缴）：" + wages.rows()[0].xm + "多70.00元、" +
                                    wages.rows()[1].xm + "多70.00元、" + wages.rows()[2].xm +
                                    "多70.00元等7人，其应扣缴税额为0.00。");
    for (int row = 0; row < 7; ++row)
        ASSERT_TRUE(wages.setValue(row, "jmse", "0"));
    EXPECT_EQ(wages.noteText(), "");
    ASSERT_TRUE(wages.save()) << wages.lastError();

    // A self-check of that month: its seven declared rows, the figures of the first three.
    WorkMonth w = normalWork();
    w.sdyf = "202603";
    w.cbbz = kCbbzSelfCheck;
    ReportBook check = book("WageReport", w);
    ASSERT_TRUE(check.load());
    for (const Taxpayer &t : check.candidates())
        ASSERT_GE(check.addRow(t), 0) << check.lastError();
    const std::string note = check.noteText();
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at <= note.size(); at = end + 1) {
        end = std::min(note.find('\n', at), note.size());
        lines.push_back(note.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 5u) << note;
    EXPECT_EQ(lines[1].rfind(check.rows()[0].xm + "已申报：收入额6000.00、", 0), 0u) << lines[1];
    EXPECT_EQ(lines[3].rfind(check.rows()[2].xm + "已申报：", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "共7行的所得月份已申报过，以上是前3行。");
}

// The totals and the note follow each edit, removal and addition row by row; after a run of
// them they are what a fresh read of the saved sheet gives, the totals the sums of its rows.
// Each case leaves several rows noted, removes one before some of them and adds one after.
TEST_P(ReportBookTest, AfterEditsTheTotalsAndTheNoteAreThoseOfAFreshRead)
{
    const char *names[] = {"李一", "李二", "李三", "李四", "李五"};
    for (int i = 0; i < 5; ++i)
        db.taxpayer(names[i], "11010119900101003" + std::to_string(i), "202601");
    const std::string demo =
        testsupport::readFile(testsupport::sourceDir() + "/data/pzb/1002.xml");
    // The declared rows the self-check adds to: a wage of every person in March.
    WorkMonth march = normalWork();
    march.sdyf = march.accounting = "202603";
    {
        ReportBook declared = book("WageReport", march);
        ASSERT_TRUE(declared.load());
        for (const Taxpayer &t : declared.candidates()) {
            const int row = declared.addRow(t);
            ASSERT_GE(row, 0) << declared.lastError();
            ASSERT_TRUE(declared.setValue(row, "yfgz", "6000"));
        }
        ASSERT_TRUE(declared.save()) << declared.lastError();
    }
    WorkMonth selfCheck = march;
    selfCheck.accounting = kAccounting;
    selfCheck.cbbz = kCbbzSelfCheck;
    WorkMonth april = normalWork(); // no wage rows: every bonus is short of its wage
    april.sdyf = april.accounting = "202604";

    using Edits = std::function<void(ReportBook &)>;
    const auto set = [](ReportBook &b, int row, const char *column, const char *value) {
        EXPECT_TRUE(b.setValue(row, column, value)) << column << " " << b.lastError();
    };
    // Takes the row out, then adds its person again at the end.
    const auto removeAndAddBack = [](ReportBook &b, int row) {
        const std::string person = b.rows()[row].zzhm;
        ASSERT_TRUE(b.removeRow(row));
        for (const Taxpayer &t : b.candidates()) {
            if (t.zzhm == person) {
                ASSERT_GE(b.addRow(t), 0) << b.lastError();
            }
        }
    };
    const struct
    {
        const char *name;
        const char *kind;
        WorkMonth work;
        std::string formulas;
        const char *income;
        Edits edits;
    } cases[] = {
        {"relief beyond the tax", "WageReport", normalWork(), kFormulas, "yfgz",
         [&](ReportBook &b) {
             for (int row : {1, 3, 5, 6})
                 set(b, row, "jmse", "9000");
             set(b, 3, "jmse", "0");
             set(b, 0, "yfgz", "20000");
             removeAndAddBack(b, 1);
             set(b, 6, "jmse", "9000");
             set(b, 0, "jmse", "5000");
         }},
        {"items without a method", "NonWageReport", normalWork(), kFormulas, "sre",
         [&](ReportBook &b) {
             const char *items[] = {"0400", "0500", "0400", "0101", "0400", "0500", "0400"};
             for (int row = 0; row < 7; ++row)
                 set(b, row, "sdxm", items[row]);
             set(b, 2, "sdxm", "0101");
             set(b, 3, "sdxm", "0500");
             removeAndAddBack(b, 0);
             set(b, 6, "sdxm", "0600");
             set(b, 6, "ynse", "120");
         }},
        {"years of service missing", "SeveranceReport", normalWork(), demo, "bce",
         [&](ReportBook &b) {
             set(b, 1, "gznx", "12");
             set(b, 2, "gznx", "3");
             removeAndAddBack(b, 3);
             set(b, 0, "gznx", "5");
             set(b, 2, "gznx", "0");
         }},
        {"bonuses without a wage row", "AnnualBonusReport", april, kShortfallFormulas, "jje",
         [&](ReportBook &b) {
             set(b, 2, "yfgz", "8000");
             set(b, 4, "yfgz", "8000");
             removeAndAddBack(b, 0);
             set(b, 4, "yfgz", "100");
         }},
        {"a self-check's declared rows", "WageReport", selfCheck, kFormulas, "yfgz",
         [&](ReportBook &b) {
             set(b, 2, "yfgz", "30000");
             ASSERT_TRUE(b.removeRow(1));
             removeAndAddBack(b, 0);
             set(b, 0, "yfgz", "100");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReportBook b = book(c.kind, c.work, c.formulas.c_str());
        ASSERT_TRUE(b.load()) << b.lastError();
        for (const Taxpayer &t : b.candidates()) {
            const int row = b.addRow(t);
            ASSERT_GE(row, 0) << b.lastError();
            set(b, row, c.income, std::to_string(1000 * (row + 1) + 40000).c_str());
        }
        ASSERT_EQ(b.rows().size(), 7u);
        c.edits(b);
        const std::string note = b.noteText();
        const std::map<std::string, Currency> totals = b.totals();
        EXPECT_NE(note, "");
        ASSERT_TRUE(b.save()) << b.lastError();

        ReportBook fresh = book(c.kind, c.work, c.formulas.c_str());
        ASSERT_TRUE(fresh.load()) << fresh.lastError();
        EXPECT_EQ(fresh.noteText(), note);
        EXPECT_EQ(fresh.totals(), totals);
        for (const auto &[column, sum] : totals) {
            Currency rows;
            for (const ReportRow &r : fresh.rows())
                rows += r.value(column);
            EXPECT_EQ(sum, rows) << column;
        }
    }
}

// The annual bonus takes the month's wage and its exempt items from the person's wage rows of
// the income month (normal wages, and a foreign person's wages beside them): shown in his row,
// not typed, and the tax worked out with them. A save of the wage rows brings the saved bonuses
// along (a removed wage row leaves the wage at 0, and the note names the person) and tells a
// bonus book that read before; wage rows changed outside the books are followed when the bonus
// book reads.
TEST_P(ReportBookTest, TheBonusTakesTheMonthsWageFromTheWageRows)
{
    db.taxpayer("约翰", kId3, "202601", "840");
    db.con->execute("INSERT INTO wjryjcxxb (kjywrbm, gh, xmzw, zzlx, zzhm, gj, nsrzt, scbz, drbz, "
                    "sdyf, bdyf, dqyf, cbbz, gxbz) VALUES (?, 'F1', '约翰', '10', ?, '840', 0, 0, "
                    "1, '202601', '999999', '', 0, 0)",
                    {kAgent, kId3});
    const auto enter = [&](const char *report, std::vector<Figures> figures) {
        ReportBook b = book(report, normalWork(), kShortfallFormulas);
        ASSERT_TRUE(b.load());
        const std::vector<Taxpayer> people = b.candidates();
        ASSERT_EQ(people.size(), figures.size());
        for (std::size_t i = 0; i < figures.size(); ++i) {
            ASSERT_EQ(b.addRow(people[i]), static_cast<int>(i));
            for (const auto &[column, value] : figures[i])
                ASSERT_TRUE(b.setValue(static_cast<int>(i), column, value)) << b.lastError();
        }
        ASSERT_TRUE(b.save()) << b.lastError();
    };
    // 张伟 12000; 王芳 20000 less 1600; 约翰 1000 and, as a foreign person, 4000 less 500.
    enter("WageReport",
          {{{"yfgz", "12000"}}, {{"yfgz", "20000"}, {"ylbx", "1600"}}, {{"yfgz", "1000"}}});
    enter("ForeignWageReport", {{{"gzxjze", "4000"}, {"msxmhj", "500"}}});

    ReportBook bonus = book("AnnualBonusReport", normalWork(), kShortfallFormulas);
    ASSERT_TRUE(bonus.load());
    for (const Taxpayer &t : bonus.candidates())
        ASSERT_GE(bonus.addRow(t), 0);
    ASSERT_EQ(bonus.rows().size(), 3u);
    struct Row
    {
        const char *jje, *yfgz, *qtmssd, *msxmhj, *ynse;
    };
    const Row rows[] = {
        // 60000 / 12 = 5000 at 10 %: 6000 - 210.
        {"60000", "12000.00", "0.00", "0.00", "5790.00"},
        {"40000", "20000.00", "0.00", "1600.00", "3790.00"},
        // 4500 after the exempt items, 500 short: 39500 / 12 at 10 %: 3950 - 210.
        {"40000", "5000.00", "500.00", "500.00", "3740.00"},
    };
    for (int i = 0; i < 3; ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(bonus.rows()[i].xm);
        ASSERT_TRUE(bonus.setValue(i, "jje", r.jje));
        EXPECT_EQ(bonus.text(i, "yfgz"), r.yfgz);
        EXPECT_EQ(bonus.text(i, "qtmssd"), r.qtmssd);
        EXPECT_EQ(bonus.text(i, "msxmhj"), r.msxmhj);
        EXPECT_EQ(bonus.text(i, "ynse"), r.ynse);
        EXPECT_EQ(bonus.text(i, "sjynse"), r.ynse);
        for (const char *c : {"yfgz", "ylbx", "qtmssd"}) {
            EXPECT_FALSE(bonus.editable(i, c)) << c;
            EXPECT_FALSE(bonus.setValue(i, c, "0")) << c;
        }
    }
    EXPECT_EQ(bonus.lastError(),
              "[其他免税所得]取自纳税人[约翰]本月工资薪金收入的行，请在工资薪金收入中修改！");
    EXPECT_EQ(bonus.noteText(), "");
    ASSERT_TRUE(bonus.save()) << bonus.lastError();

    const auto saved = [&] {
        std::vector<std::string> out;
        for (conduit::Query q =
                 db.con->query("SELECT yfgz, msxmhj, ynse, sjynse FROM qnycxsr ORDER BY id");
             !q.eof(); q.next())
            out.push_back(q.field(0).toCurrency().toString(2) + " " +
                          q.field(1).toCurrency().toString(2) + " " +
                          q.field(2).toCurrency().toString(2) + " " +
                          q.field(3).toCurrency().toString(2));
        return out;
    };
    EXPECT_EQ(saved(), (std::vector<std::string>{"12000.00 0.00 5790.00 5790.00",
                                                 "20000.00 1600.00 3790.00 3790.00",
                                                 "5000.00 500.00 3740.00 3740.00"}));

    // 张伟's wage down to 3000, 王芳's wage row removed.
    ReportBook seen = book("AnnualBonusReport", normalWork(), kShortfallFormulas);
    ASSERT_TRUE(seen.load());
    EXPECT_FALSE(seen.dirty());
    EXPECT_FALSE(seen.rowsChanged());
    ReportBook wages = book("WageReport", normalWork(), kShortfallFormulas);
    ASSERT_TRUE(wages.load());
    ASSERT_TRUE(wages.setValue(0, "yfgz", "3000"));
    ASSERT_TRUE(wages.removeRow(1));
    ASSERT_TRUE(wages.save()) << wages.lastError();
    EXPECT_FALSE(wages.rowsChanged());
    EXPECT_TRUE(seen.rowsChanged());
    EXPECT_TRUE(seen.wagesChanged());
    // 张伟 2000 short: 58000 / 12 at 10 %: 5800 - 210; 王芳 5000 short: 35000 / 12 at 3 %.
    EXPECT_EQ(saved(), (std::vector<std::string>{"3000.00 0.00 5590.00 5590.00",
                                                 "0.00 0.00 1050.00 1050.00",
                                                 "5000.00 500.00 3740.00 3740.00"}));
    ReportBook after = book("AnnualBonusReport", normalWork(), kShortfallFormulas);
    ASSERT_TRUE(after.load());
    EXPECT_FALSE(after.dirty());
    EXPECT_TRUE(after.editable(1, "yfgz"));
    EXPECT_EQ(after.noteText(),
              "王芳在本月没有工资薪金收入的行，全年一次性奖金收入的税额是按当月工资薪金低于费用扣除"
              "标准、从奖金中减除差额后计算的；如果漏填了当月的工资薪金，会少扣缴税款。");

    // A wage row changed outside the books: the bonus follows when read, to be saved.
    db.con->execute("UPDATE zcgzxjmxb SET yfgz = 9000 WHERE zzhm = ?", {kId1});
    ReportBook reread = book("AnnualBonusReport", normalWork(), kShortfallFormulas);
    ASSERT_TRUE(reread.load());
    EXPECT_TRUE(reread.dirty());
    EXPECT_EQ(reread.text(0, "yfgz"), "9000.00");
    EXPECT_EQ(reread.text(0, "ynse"), "5790.00");
    ASSERT_TRUE(reread.save()) << reread.lastError();
    EXPECT_EQ(saved()[0], "9000.00 0.00 5790.00 5790.00");
}

// In a self-check of an earlier month the bonus takes the month's wage as the merge of the
// accepted self-check makes it of the wage rows: the self-check row's wage adds to the declared
// row's, its exempt items replace the declared row's. A self-check row alone is the wage.
TEST_P(ReportBookTest, TheBonusOfASelfCheckTakesTheMergedMonthsWage)
{
    WorkMonth w = normalWork();
    w.sdyf = "202603";
    w.cbbz = kCbbzSelfCheck;
    const auto wage = [&](const char *zzhm, const char *zcyf, int cbbz, int yfgz, int ylbx,
                          int zfgjj) {
        db.con->execute("INSERT INTO zcgzxjmxb (kjywrbm, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, "
                        "yfgz, ylbx, zfgjj, msxmhj) VALUES (?, 'x', '10', ?, '0101', '202603', ?, "
                        "?, ?, ?, ?, ?)",
                        {kAgent, zzhm, zcyf, cbbz, Currency::fromInt(yfgz), Currency::fromInt(ylbx),
                         Currency::fromInt(zfgjj), Currency::fromInt(ylbx + zfgjj)});
    };
    // 张伟 declared 5000 less 800 and 600; his self-check adds 1000 and has 800 and 0.
    wage(kId1, "202603", kCbbzNormal, 5000, 800, 600);
    wage(kId1, kAccounting, kCbbzSelfCheck, 1000, 800, 0);
    // 王芳 had no wage declared; her self-check row is her wage.
    wage(kId2, kAccounting, kCbbzSelfCheck, 4000, 300, 0);

    ReportBook bonus = book("AnnualBonusReport", w, kShortfallFormulas);
    ASSERT_TRUE(bonus.load()) << bonus.lastError();
    for (const Taxpayer &t : bonus.candidates())
        ASSERT_GE(bonus.addRow(t), 0);
    ASSERT_EQ(bonus.rows().size(), 2u);
    struct Row
    {
        const char *yfgz, *ylbx, *zfgjj, *msxmhj, *ynse;
    };
    const Row rows[] = {
        // 6000 less 800: nothing short; 48000 / 12 at 10 %: 4800 - 210.
        {"6000.00", "800.00", "0.00", "800.00", "4590.00"},
        // 3700, 1300 short: 46700 / 12 at 10 %: 4670 - 210.
        {"4000.00", "300.00", "0.00", "300.00", "4460.00"},
    };
    for (int i = 0; i < 2; ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(bonus.rows()[i].xm);
        ASSERT_TRUE(bonus.setValue(i, "jje", "48000"));
        EXPECT_EQ(bonus.text(i, "yfgz"), r.yfgz);
        EXPECT_EQ(bonus.text(i, "ylbx"), r.ylbx);
        EXPECT_EQ(bonus.text(i, "zfgjj"), r.zfgjj);
        EXPECT_EQ(bonus.text(i, "msxmhj"), r.msxmhj);
        EXPECT_EQ(bonus.text(i, "ynse"), r.ynse);
    }
}

// A correction merged into the month leaves its deleted wage rows in MariaDB's indexes until the
// server purges them (here held by another connection's open read), and they count in the
// server's estimate of the month's rows: the bonus book still reads the month's wages through
// the month's rows, not through a scan of the year.
TEST_P(ReportBookTest, TheMonthsWageIsReadFromItsRowsWhileDeletedOnesAwaitPurge)
{
    // 2,000 persons' wages in each of the 13 months up to the accounting month.
    constexpr const char *kPersons =
        "WITH d(x) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION "
        "ALL SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 "
        "UNION ALL SELECT 9), p(i) AS (SELECT a.x + 10 * b.x + 100 * c.x + 1000 * e.x FROM d a, "
        "d b, d c, d e) ";
    const char *months[] = {"202505", "202506", "202507", "202508", "202509", "202510",   "202511",
                            "202512", "202601", "202602", "202603", "202604", kAccounting};
    {
        conduit::TransactionScope tx(*db.con);
        for (const char *month : months)
            db.con->execute(std::string("INSERT INTO zcgzxjmxb (kjywrbm, xm, zzlx, zzhm, sdxm, "
                                        "ffyf, zcyf, cbbz, yfgz) ") +
                                kPersons +
                                "SELECT ?, 'x', '10', CAST(110101198000000000 + i AS CHAR), "
                                "'0101', ?, ?, 0, 8000 FROM p WHERE i < 2000",
                            {kAgent, month, month});
        tx.commit();
    }
    // As the module's start-up leaves the connection: it keeps the statistics.
    testsupport::schemaCatalogue().keepStatistics(*db.con);
    const auto load = [&] {
        ReportBook bonus = book("AnnualBonusReport", normalWork(), kShortfallFormulas);
        testsupport::DatabaseWork counted(*db.con);
        EXPECT_TRUE(bonus.load()) << bonus.lastError();
        return counted.measured();
    };
    const testsupport::Measured fresh = load();
    std::shared_ptr<conduit::Connection> reader;
    if (db.maria) {
        reader = conduit::Connection::open(testsupport::mariaDbParams(*db.maria));
        reader->begin();
        EXPECT_EQ(reader->query("SELECT count(*) FROM zcgzxjmxb").field(0).toInt(), 26000);
    }
    {
        // A correction of every wage of the month, merged: its rows replace the declared ones.
        conduit::TransactionScope tx(*db.con);
        const conduit::Params month = {kAgent, kAccounting};
        db.con->execute("INSERT INTO zcgzxjmxb (kjywrbm, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, "
                        "yfgz) SELECT kjywrbm, xm, zzlx, zzhm, sdxm, ffyf, zcyf, 2, 9000 FROM "
                        "zcgzxjmxb WHERE kjywrbm = ? AND ffyf = ?",
                        month);
        db.con->execute("DELETE FROM zcgzxjmxb WHERE kjywrbm = ? AND ffyf = ? AND cbbz = 0", month);
        db.con->execute("UPDATE zcgzxjmxb SET cbbz = 0 WHERE kjywrbm = ? AND ffyf = ? AND cbbz = 2",
                        month);
        tx.commit();
    }
    const testsupport::Measured merged = load();
    EXPECT_LE(merged.total, fresh.total + fresh.total / 4)
        << "before the correction: " << fresh.total << ", after it: " << merged.total
        << testsupport::explainGrowth(*db.con, fresh, merged, {5, 4}, "before the correction",
                                      "after the correction");
    if (reader)
        reader->rollback();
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
