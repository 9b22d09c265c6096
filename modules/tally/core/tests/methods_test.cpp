// Each income report works out its tax by the method the demo's formula document names for its
// item (data/pzb/1002.xml: the monthly brackets of 3 % to 45 %, a deduction of 5000; the bonus
// after the shortfall of the month's wage; the items other than wages per payment), each case
// worked out by hand below; the bonus also by the other method, which leaves the wage out.

#include "tally_fixture.h"

#include "qelv/tally/reports.h"
#include "qelv/testsupport/files.h"

using namespace qelv;
using namespace qelv::tally;
using namespace qelv::tally::test;

namespace {

std::string demoDocument()
{
    return testsupport::readFile(testsupport::sourceDir() + "/data/pzb/1002.xml");
}

// The demo document with the bonus's method replaced.
std::string withBonusMethod(const std::string &method)
{
    std::string xml = demoDocument();
    const std::string from = "JSFF=\"annual-bonus-shortfall\"";
    const auto at = xml.find(from);
    return at == std::string::npos ? std::string()
                                   : xml.replace(at, from.size(), "JSFF=\"" + method + "\"");
}

using Figures = std::vector<std::pair<const char *, const char *>>;

struct Case
{
    const char *name;
    const char *report; // FUNC_NAME
    Figures entered;
    Figures expected; // the grid's texts
};

// Taxes: t = taxable amount, r and q the rate and quick deduction of its bracket.
const Case kCases[] = {
    // Wages: income - exempt items - donation - 5000.
    {"wages at the top of 3 %",
     "WageReport",
     {{"yfgz", "8000"}},
     {{"fykcbz", "5000.00"},
      {"ynssde", "3000.00"},
      {"sl", "3"},
      {"ynse", "90.00"},
      {"sjynse", "90.00"}}},
    {"wages a cent into 10 %",
     "WageReport",
     {{"yfgz", "8000.01"}},
     {{"ynssde", "3000.01"}, {"sl", "10"}, {"sskcs", "210.00"}, {"ynse", "90.00"}}},
    {"wages with exempt items, donation and relief",
     "WageReport",
     {{"yfgz", "20000"}, {"ylbx", "1600"}, {"zfgjj", "2400"}, {"zykcjze", "1000"}, {"jmse", "90"}},
     // 20000 - 4000 - 1000 - 5000 = 10000; x 10 % - 210 = 790; less 90.
     {{"msxmhj", "4000.00"}, {"ynssde", "10000.00"}, {"ynse", "790.00"}, {"sjynse", "700.00"}}},
    {"foreign persons' wages at the top of 3 %",
     "ForeignWageReport",
     {{"gzxjze", "10000"}, {"msxmhj", "2000"}},
     {{"fykcbz", "5000.00"}, {"ynssde", "3000.00"}, {"sl", "3"}, {"ynse", "90.00"}}},
    {"foreign persons' wages by their own formula",
     "ForeignWageReport",
     {{"gzxjze", "30000"}, {"msxmhj", "2000"}},
     // 30000 - 2000 - 5000 = 23000; x 20 % - 1410.
     {{"fykcbz", "5000.00"}, {"ynssde", "23000.00"}, {"sl", "20"}, {"ynse", "3190.00"}}},
    // Special industries: monthly taxable (annual - exempt - donation) / 12 - 5000; annual tax
    // (that x r - q) x 12; withheld less relief and tax already paid.
    {"special industries at the top of 3 %",
     "SpecialIndustryReport",
     {{"yfgzze", "96000"}},
     {{"fykcbz", "5000.00"},
      {"yynssde", "3000.00"},
      {"sl", "3"},
      {"nynse", "1080.00"},
      {"sjynse", "1080.00"}}},
    {"special industries 12 cents over",
     "SpecialIndustryReport",
     {{"yfgzze", "96000.12"}},
     // 3000.01 a month: 36000.12 x 10 % - 12 x 210 = 1080.012.
     {{"yynssde", "3000.01"}, {"sl", "10"}, {"nynse", "1080.01"}}},
    {"special industries over a year",
     "SpecialIndustryReport",
     {{"yfgzze", "180000"}, {"ylbx", "12000"}, {"jmse", "200"}, {"yjse", "1000"}},
     // 168000 / 12 - 5000 = 9000; (900 - 210) x 12 = 8280; less 200 and 1000.
     {{"yynssde", "9000.00"}, {"sl", "10"}, {"nynse", "8280.00"}, {"sjynse", "7080.00"}}},
    {"special industries not divisible by 12",
     "SpecialIndustryReport",
     {{"yfgzze", "100000"}},
     // 8333.33 - 5000 a month, the tax of the unrounded amount: 40000 x 10 % - 12 x 210.
     {{"yynssde", "3333.33"}, {"sl", "10"}, {"nynse", "1480.00"}}},
    // Severance: (compensation - exempt amount) / years (at most 12) - 5000 a month; tax (that x
    // r - q) x years.
    {"severance over 15 years counts 12",
     "SeveranceReport",
     {{"bce", "200000"}, {"mze", "80000"}, {"gznx", "15"}},
     // 120000 / 12 - 5000 = 5000; (500 - 210) x 12.
     {{"fykcbz", "5000.00"},
      {"ynssde", "5000.00"},
      {"sl", "10"},
      {"ynse", "3480.00"},
      {"sjynse", "3480.00"}}},
    {"severance at the top of 3 %",
     "SeveranceReport",
     {{"bce", "96000"}, {"gznx", "12"}},
     {{"ynssde", "3000.00"}, {"sl", "3"}, {"ynse", "1080.00"}}},
    {"severance 12 cents over",
     "SeveranceReport",
     {{"bce", "96000.12"}, {"gznx", "12"}},
     {{"ynssde", "3000.01"}, {"sl", "10"}, {"ynse", "1080.01"}}},
    {"severance over 3 years",
     "SeveranceReport",
     {{"bce", "60000"}, {"mze", "30000"}, {"gznx", "3"}},
     {{"ynssde", "5000.00"}, {"sl", "10"}, {"ynse", "870.00"}}},
    {"severance within the exempt amount",
     "SeveranceReport",
     {{"bce", "60000"}, {"mze", "60000"}, {"gznx", "3"}},
     {{"ynssde", "0.00"}, {"sl", "0"}, {"ynse", "0.00"}}},
    // Stock options: the bracket of income / months (at most 12), no deduction; tax (income /
    // months x r - q) x months.
    {"stock options over 6 months at the top of 3 %",
     "StockOptionReport",
     {{"xqsr", "18000"}, {"gdyfs", "6"}},
     {{"ynssde", "18000.00"}, {"sl", "3"}, {"ynse", "540.00"}}},
    {"stock options over 6 months 6 cents over",
     "StockOptionReport",
     {{"xqsr", "18000.06"}, {"gdyfs", "6"}},
     // 18000.06 x 10 % - 6 x 210 = 540.006.
     {{"sl", "10"}, {"sskcs", "210.00"}, {"ynse", "540.01"}}},
    {"stock options over 20 months count 12",
     "StockOptionReport",
     {{"xqsr", "600000"}, {"gdyfs", "20"}, {"jmse", "80"}},
     // 50000 a month: 600000 x 30 % - 12 x 4410.
     {{"sl", "30"}, {"sskcs", "4410.00"}, {"ynse", "127080.00"}, {"sjynse", "127000.00"}}},
    // Labour remuneration per payment: less 800 up to 4000, else less 20 %; 20 %, 30 % above
    // 20000 (quick deduction 2000), 40 % above 50000 (7000).
    {"labour within the deduction",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "800"}},
     {{"fykcbz", "800.00"}, {"ynssde", "0.00"}, {"sl", "0"}, {"ynse", "0.00"}}},
    {"labour of 3999 less 800",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "3999"}},
     {{"fykcbz", "800.00"}, {"ynssde", "3199.00"}, {"sl", "20"}, {"ynse", "639.80"}}},
    {"labour of 4000 less 800",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "4000"}},
     {{"fykcbz", "800.00"}, {"ynssde", "3200.00"}, {"ynse", "640.00"}}},
    {"labour of 4005 less 20 %",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "4005"}},
     {{"fykcbz", "801.00"}, {"ynssde", "3204.00"}, {"ynse", "640.80"}}},
    {"labour at the top of 20 %",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "25000"}},
     {{"fykcbz", "5000.00"}, {"ynssde", "20000.00"}, {"sl", "20"}, {"sskcs", "0.00"},
      {"ynse", "4000.00"}}},
    {"labour a step into 30 %",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "25000.05"}},
     // 25000.05 less 5000.01: 20000.04 x 30 % - 2000 = 4000.012.
     {{"fykcbz", "5000.01"}, {"ynssde", "20000.04"}, {"sl", "30"}, {"sskcs", "2000.00"},
      {"ynse", "4000.01"}}},
    {"labour at the top of 30 %",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "62500"}},
     {{"ynssde", "50000.00"}, {"sl", "30"}, {"ynse", "13000.00"}}},
    {"labour a step into 40 %",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "62500.05"}},
     // 50000.04 x 40 % - 7000 = 13000.016.
     {{"ynssde", "50000.04"}, {"sl", "40"}, {"sskcs", "7000.00"}, {"ynse", "13000.02"}}},
    {"labour with a donation and relief",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "10000"}, {"zykcjze", "1000"}, {"jmse", "100"}},
     // 10000 - 2000 - 1000 = 7000 at 20 %.
     {{"fykcbz", "2000.00"}, {"ynssde", "7000.00"}, {"ynse", "1400.00"}, {"sjynse", "1300.00"}}},
    // Royalties: as labour at 20 %, the tax less 30 %.
    {"royalties above 4000",
     "NonWageReport",
     {{"sdxm", "0500"}, {"sre", "10000"}},
     // 8000 x 20 % x 70 %.
     {{"fykcbz", "2000.00"}, {"ynssde", "8000.00"}, {"sl", "20"}, {"ynse", "1120.00"}}},
    {"royalties up to 4000",
     "NonWageReport",
     {{"sdxm", "0500"}, {"sre", "3000"}},
     {{"fykcbz", "800.00"}, {"ynssde", "2200.00"}, {"ynse", "308.00"}}},
    // Licence fees: the same deduction, 20 % however large.
    {"licence fees",
     "NonWageReport",
     {{"sdxm", "0600"}, {"sre", "50000"}},
     {{"fykcbz", "10000.00"}, {"ynssde", "40000.00"}, {"sl", "20"}, {"ynse", "8000.00"}}},
    // Property rental: the allowed taxes and fees off first, then the same deduction; 20 %.
    {"rental above 4000 after its fees",
     "NonWageReport",
     {{"sdxm", "0800"}, {"sre", "5000"}, {"yxkcsf", "275"}},
     // 4725 less 945.
     {{"fykcbz", "945.00"}, {"ynssde", "3780.00"}, {"sl", "20"}, {"ynse", "756.00"}}},
    {"rental of 4000 after its fees",
     "NonWageReport",
     {{"sdxm", "0800"}, {"sre", "4500"}, {"yxkcsf", "500"}},
     {{"fykcbz", "800.00"}, {"ynssde", "3200.00"}, {"ynse", "640.00"}}},
    // Property transfer: less what the property cost and the fees; 20 %.
    {"a transfer with a gain",
     "NonWageReport",
     {{"sdxm", "0900"}, {"sre", "500000"}, {"yxkcsf", "400000"}},
     {{"fykcbz", "0.00"}, {"ynssde", "100000.00"}, {"sl", "20"}, {"ynse", "20000.00"}}},
    {"a transfer at a loss",
     "NonWageReport",
     {{"sdxm", "0900"}, {"sre", "300000"}, {"yxkcsf", "320000"}},
     {{"ynssde", "0.00"}, {"sl", "0"}, {"ynse", "0.00"}}},
    // Interest, dividends and bonuses, incidental and other income: 20 % of the whole amount.
    {"dividends",
     "NonWageReport",
     {{"sdxm", "0700"}, {"sre", "10000"}},
     {{"fykcbz", "0.00"}, {"ynssde", "10000.00"}, {"sl", "20"}, {"ynse", "2000.00"}}},
    {"incidental income",
     "NonWageReport",
     {{"sdxm", "1000"}, {"sre", "5000"}},
     {{"ynssde", "5000.00"}, {"ynse", "1000.00"}}},
    {"other income to the cent",
     "NonWageReport",
     {{"sdxm", "9900"}, {"sre", "1234.56"}},
     // 246.912.
     {{"ynssde", "1234.56"}, {"ynse", "246.91"}}},
};

// The bonus by the method that leaves the wage out, for documents that name it: the bracket of
// bonus / 12; bonus x r - q once.
const Case kWholeBonusCases[] = {
    {"a bonus of 12 x 3000",
     "AnnualBonusReport",
     {{"jje", "36000"}, {"yfgz", "2000"}},
     {{"fykcbz", "0.00"}, {"ynssde", "36000.00"}, {"sl", "3"}, {"ynse", "1080.00"}}},
    {"a bonus 12 cents over",
     "AnnualBonusReport",
     {{"jje", "36000.12"}, {"jmse", "0.01"}},
     // 3000.01 a month: 36000.12 x 10 % - 210 = 3390.012.
     {{"sl", "10"}, {"sskcs", "210.00"}, {"ynse", "3390.01"}, {"sjynse", "3390.00"}}},
    {"a bonus of 60000",
     "AnnualBonusReport",
     {{"jje", "60000"}},
     {{"sl", "10"}, {"ynse", "5790.00"}}},
    {"a bonus of 40000 beside a wage of 4000",
     "AnnualBonusReport",
     {{"jje", "40000"}, {"yfgz", "4000"}},
     // 3333.33 a month at 10 %: 4000 - 210.
     {{"ynssde", "40000.00"}, {"sl", "10"}, {"ynse", "3790.00"}}},
};

// The bonus by the demo's method: a wage (less its exempt items) below 5000 takes its shortfall
// off the bonus first.
const Case kShortfallCases[] = {
    {"a bonus of 40000 beside a wage of 4000",
     "AnnualBonusReport",
     {{"jje", "40000"}, {"yfgz", "4000"}},
     // 1000 short: 39000 / 12 = 3250 at 10 %; 3900 - 210.
     {{"fykcbz", "5000.00"}, {"ynssde", "39000.00"}, {"sl", "10"}, {"ynse", "3690.00"}}},
    {"the wage below the deduction",
     "AnnualBonusReport",
     {{"jje", "37400"}, {"yfgz", "4000"}, {"ylbx", "320"}, {"sybx", "80"}},
     // 3600 a month: 1400 short; 36000 / 12 = 3000 at 3 %.
     {{"msxmhj", "400.00"},
      {"fykcbz", "5000.00"},
      {"ynssde", "36000.00"},
      {"sl", "3"},
      {"ynse", "1080.00"}}},
    {"the wage above the deduction",
     "AnnualBonusReport",
     {{"jje", "37400"}, {"yfgz", "8000"}, {"ylbx", "640"}},
     // Nothing short: 37400 / 12 = 3116.67 at 10 %; 3740 - 210.
     {{"ynssde", "37400.00"}, {"sl", "10"}, {"ynse", "3530.00"}}},
    {"the wage below the deduction, a cent over",
     "AnnualBonusReport",
     {{"jje", "37400.12"}, {"yfgz", "3600"}},
     // 36000.12 after the shortfall: 3000.01 a month at 10 %; 3600.012 - 210.
     {{"ynssde", "36000.12"}, {"sl", "10"}, {"ynse", "3390.01"}}},
    {"no wage in the month",
     "AnnualBonusReport",
     {{"jje", "4000"}},
     {{"ynssde", "0.00"}, {"sl", "0"}, {"ynse", "0.00"}}},
};

// A self-check of March adding to a row March declared: the row's taxable amount, rate, quick
// deduction and tax are those of the declared and the added income together, with the declared
// row's other figures (its deduction taken once); its tax to withhold is what that adds to the
// declared row's. An item the person had not declared is taxed on its own.
struct SelfCheckCase
{
    const char *name;
    const char *report;                    // FUNC_NAME
    Figures declared;                      // entered on March's row
    Figures added;                         // entered on the self-check's row
    Figures expected;                      // the self-check row's texts
    const char *declaredIncome, *taxAdded; // ysbsre and cbynse saved
};

const SelfCheckCase kSelfCheckCases[] = {
    {"wages: the exempt items and the deduction once",
     "WageReport",
     {{"yfgz", "12000"}, {"ylbx", "1450"}}, // 5550 at 10 % - 210 = 345
     {{"yfgz", "3000"}},
     // 15000 - 1450 - 5000 = 8550 at 10 %: 645, 300 more than declared.
     {{"yfgz", "3000.00"},
      {"ylbx", "1450.00"},
      {"msxmhj", "1450.00"},
      {"fykcbz", "5000.00"},
      {"ynssde", "8550.00"},
      {"sl", "10"},
      {"sskcs", "210.00"},
      {"ynse", "645.00"},
      {"sjynse", "300.00"}},
     "12000",
     "300"},
    {"foreign persons' wages",
     "ForeignWageReport",
     {{"gzxjze", "10000"}, {"msxmhj", "2000"}}, // 3000 at 3 %: 90
     {{"gzxjze", "5000"}},
     // 15000 - 2000 - 5000 = 8000 at 10 %: 590.
     {{"msxmhj", "2000.00"},
      {"ynssde", "8000.00"},
      {"sl", "10"},
      {"ynse", "590.00"},
      {"sjynse", "500.00"}},
     "10000",
     "500"},
    {"labour into the next bracket",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "30000"}}, // 24000 at 30 % - 2000 = 5200
     {{"sdxm", "0400"}, {"sre", "5000"}},
     // 35000 x 80 % = 28000 at 30 % - 2000 = 6400.
     {{"sre", "5000.00"},
      {"fykcbz", "7000.00"},
      {"ynssde", "28000.00"},
      {"sl", "30"},
      {"sskcs", "2000.00"},
      {"ynse", "6400.00"},
      {"sjynse", "1200.00"}},
     "30000",
     "1200"},
    {"labour with the declared donation and relief",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "10000"}, {"zykcjze", "1000"}, {"jmse", "100"}}, // 1400 less 100
     {{"sdxm", "0400"}, {"sre", "2000"}},
     // 12000 - 2400 - 1000 = 8600 at 20 % = 1720; less 100 less the 1300 withheld.
     {{"zykcjze", "1000.00"},
      {"jmse", "100.00"},
      {"ynssde", "8600.00"},
      {"ynse", "1720.00"},
      {"sjynse", "320.00"}},
     "10000",
     "320"},
    {"severance with the declared years",
     "SeveranceReport",
     {{"bce", "60000"}, {"gznx", "3"}}, // 15000 a month at 20 %: 1590 x 3 = 4770
     {{"bce", "30000"}},
     // 90000 / 3 - 5000 = 25000 at 20 %: 3590 x 3.
     {{"gznx", "3"}, {"ynssde", "25000.00"}, {"ynse", "10770.00"}, {"sjynse", "6000.00"}},
     "60000",
     "6000"},
    {"an item not declared, on its own",
     "NonWageReport",
     {{"sdxm", "0400"}, {"sre", "30000"}},
     {{"sdxm", "0500"}, {"sre", "3000"}},
     {{"fykcbz", "800.00"}, {"ynssde", "2200.00"}, {"ynse", "308.00"}, {"sjynse", "308.00"}},
     "0",
     "0"},
};

class ItemMethods : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        if (!db.ok()) {
            QELV_REQUIRE_MARIADB(*db.maria);
        }
        db.taxpayer("张伟", kId1, "202601");
        db.con->execute("INSERT INTO wjryjcxxb (kjywrbm, gh, xmzw, zzlx, zzhm, gj, nsrzt, scbz, "
                        "drbz, sdyf, bdyf, dqyf, cbbz, gxbz) VALUES (?, 'F1', 'John Smith', '20', "
                        "'E12345678', '840', 0, 0, 1, '202601', '999999', '', 0, 0)",
                        {kAgent});
    }

    // Enters one case's figures on a row of its report, checks the grid's texts, saves, and checks
    // the saved tax; the row is removed again afterwards.
    void run(const Case &c, const std::string &document)
    {
        SCOPED_TRACE(c.name);
        ReportBook b(*FindReportKind(c.report), db.services(), normalWork(),
                     FormulaBook::parse(document));
        ASSERT_TRUE(b.load()) << b.lastError();
        const std::vector<Taxpayer> people = b.candidates();
        ASSERT_EQ(people.size(), 1u);
        ASSERT_EQ(b.addRow(people[0]), 0);
        for (const auto &[column, value] : c.entered)
            ASSERT_TRUE(b.setValue(0, column, value)) << column << ": " << b.lastError();
        EXPECT_TRUE(b.computed(b.rows()[0]));
        EXPECT_EQ(b.handEntryText(), "");
        for (const auto &[column, value] : c.expected) {
            EXPECT_EQ(b.text(0, column), value) << column;
            EXPECT_FALSE(b.editable(0, column)) << column;
        }
        ASSERT_TRUE(b.save()) << b.lastError();
        const ReportKind &kind = b.kind();
        const conduit::Query q = db.con->query("SELECT " + kind.taxColumn + ", sjynse FROM " +
                                                   kind.table + " WHERE id = ?",
                                               {b.rows()[0].id});
        ASSERT_FALSE(q.eof());
        EXPECT_EQ(q.field(0).toCurrency().toString(2), b.text(0, kind.taxColumn));
        EXPECT_EQ(q.field(1).toCurrency().toString(2), b.text(0, "sjynse"));
        ASSERT_TRUE(b.removeRow(0));
        ASSERT_TRUE(b.save()) << b.lastError();
    }

    // March's row of the case declared, then the self-check's row entered and saved; both go
    // again afterwards.
    void selfCheck(const SelfCheckCase &c)
    {
        SCOPED_TRACE(c.name);
        const ReportKind &kind = *FindReportKind(c.report);
        const FormulaBook formulas = FormulaBook::parse(demoDocument());
        WorkMonth march = normalWork();
        march.sdyf = march.accounting = "202603";
        ReportBook declared(kind, db.services(), march, formulas);
        ASSERT_TRUE(declared.load()) << declared.lastError();
        ASSERT_EQ(declared.addRow(declared.candidates().at(0)), 0);
        for (const auto &[column, value] : c.declared)
            ASSERT_TRUE(declared.setValue(0, column, value))
                << column << ": " << declared.lastError();
        ASSERT_TRUE(declared.save()) << declared.lastError();

        WorkMonth w = normalWork();
        w.sdyf = "202603";
        w.cbbz = kCbbzSelfCheck;
        ReportBook b(kind, db.services(), w, formulas);
        ASSERT_TRUE(b.load()) << b.lastError();
        ASSERT_EQ(b.addRow(b.candidates().at(0)), 0);
        for (const auto &[column, value] : c.added)
            ASSERT_TRUE(b.setValue(0, column, value)) << column << ": " << b.lastError();
        for (const auto &[column, value] : c.expected)
            EXPECT_EQ(b.text(0, column), value) << column;
        // What the declared row holds is not typed again.
        const bool adds = Currency::parseOr(c.declaredIncome, {}) > Currency();
        for (const auto &[column, value] : c.declared)
            if (column != kind.incomeColumn && std::string(column) != "sdxm") {
                EXPECT_EQ(b.editable(0, column), !adds) << column;
            }
        ASSERT_TRUE(b.save()) << b.lastError();
        const conduit::Query q = db.con->query("SELECT ysbsre, cbynse, sjynse FROM " + kind.table +
                                                   " WHERE id = ?",
                                               {b.rows()[0].id});
        ASSERT_FALSE(q.eof());
        EXPECT_EQ(q.field(0).toCurrency(), Currency::parseOr(c.declaredIncome, {}));
        EXPECT_EQ(q.field(1).toCurrency(), Currency::parseOr(c.taxAdded, {}));
        EXPECT_EQ(q.field(2).toCurrency().toString(2), b.text(0, "sjynse"));
        db.con->execute("DELETE FROM " + kind.table);
    }

    BookDb db{GetParam()};
};

} // namespace

TEST_P(ItemMethods, ASelfCheckRowIsTaxedWithTheIncomeDeclaredBefore)
{
    for (const SelfCheckCase &c : kSelfCheckCases)
        selfCheck(c);
}

// The self-check's page says what to type and shows the declared row beside what the merge
// makes of it; a figure of the declared row is refused with why.
TEST_P(ItemMethods, TheSelfCheckPageShowsTheDeclaredRow)
{
    WorkMonth march = normalWork();
    march.sdyf = march.accounting = "202603";
    const FormulaBook formulas = FormulaBook::parse(demoDocument());
    ReportBook declared(*FindReportKind("WageReport"), db.services(), march, formulas);
    ASSERT_TRUE(declared.load());
    ASSERT_EQ(declared.addRow(declared.candidates().at(0)), 0);
    ASSERT_TRUE(declared.setValue(0, "yfgz", "12000"));
    ASSERT_TRUE(declared.setValue(0, "ylbx", "1450"));
    ASSERT_TRUE(declared.save()) << declared.lastError();
    WorkMonth w = normalWork();
    w.sdyf = "202603";
    w.cbbz = kCbbzSelfCheck;
    ReportBook b(*FindReportKind("WageReport"), db.services(), w, formulas);
    ASSERT_TRUE(b.load());
    EXPECT_EQ(b.noteText(), "自查申报：[收入额]填写补报（增加）的收入额。所得月份已申报过的行，"
                            "其他数字取自已申报的行，应纳税额等按已申报与补报合计的收入额计算"
                            "（手工填写时也填写合计的数），应扣缴税额为比已申报的行增加的税额。");
    ASSERT_EQ(b.addRow(b.candidates().at(0)), 0);
    ASSERT_TRUE(b.setValue(0, "yfgz", "3000"));
    EXPECT_FALSE(b.setValue(0, "ylbx", "1000"));
    EXPECT_EQ(b.lastError(), "[基本养老保险费]取自纳税人[张伟]已申报的行；自查申报只填写补报的"
                             "[收入额]！");
    const std::string note = b.noteText();
    EXPECT_NE(note.find("\n张伟已申报：收入额12000.00、应纳税额345.00、应扣缴税额345.00；"
                        "合并后：收入额15000.00、应纳税额645.00、应扣缴税额645.00。"),
              std::string::npos)
        << note;
}

TEST_P(ItemMethods, EachItemByTheMethodTheDocumentNames)
{
    const std::string document = demoDocument();
    ASSERT_FALSE(document.empty());
    for (const Case &c : kCases)
        run(c, document);
}

TEST_P(ItemMethods, TheBonusByTheShortfallMethod)
{
    const std::string document = demoDocument();
    for (const Case &c : kShortfallCases)
        run(c, document);
}

TEST_P(ItemMethods, TheBonusByTheMethodThatLeavesTheWageOut)
{
    const std::string document = withBonusMethod("annual-bonus");
    ASSERT_FALSE(document.empty());
    for (const Case &c : kWholeBonusCases)
        run(c, document);
}

// Severance without its years, stock options without their months: the method cannot work the
// tax out, so the row is entered by hand and the page names the row and what it lacks; once the
// figure is there the method takes over.
TEST_P(ItemMethods, AFigureTheMethodNeedsIsEnteredBeforeItComputes)
{
    db.taxpayer("王芳", kId2, "202601");
    ReportBook b(*FindReportKind("SeveranceReport"), db.services(), normalWork(),
                 FormulaBook::parse(demoDocument()));
    ASSERT_TRUE(b.load());
    for (const Taxpayer &t : b.candidates())
        ASSERT_GE(b.addRow(t), 0);
    ASSERT_EQ(b.rows().size(), 2u);
    ASSERT_TRUE(b.setValue(0, "bce", "60000"));
    ASSERT_TRUE(b.setValue(1, "bce", "90000"));
    EXPECT_FALSE(b.computed(b.rows()[0]));
    EXPECT_EQ(b.handEntryText(), "张伟、王芳没有填写[工作年限]，填写后自动计算税额，否则请手工填写"
                                 "应纳税所得额、税率、速算扣除数和应纳税额。");
    ASSERT_TRUE(b.setValue(0, "ynse", "500"));
    EXPECT_EQ(b.text(0, "sjynse"), "500.00");
    ASSERT_TRUE(b.setValue(0, "gznx", "3"));
    EXPECT_TRUE(b.computed(b.rows()[0]));
    // 60000 / 3 - 5000 = 15000 a month at 20 %: (3000 - 1410) x 3.
    EXPECT_EQ(b.text(0, "ynse"), "4770.00");
    EXPECT_EQ(b.text(0, "sjynse"), "4770.00");
    EXPECT_FALSE(b.editable(0, "ynse"));
    EXPECT_TRUE(b.editable(1, "ynse"));
    EXPECT_EQ(b.handEntryText(), "王芳没有填写[工作年限]，填写后自动计算税额，否则请手工填写"
                                 "应纳税所得额、税率、速算扣除数和应纳税额。");
    // The years taken back: entered by hand again, the last tax kept.
    ASSERT_TRUE(b.setValue(0, "gznx", "0"));
    EXPECT_TRUE(b.editable(0, "ynse"));
    EXPECT_EQ(b.text(0, "ynse"), "4770.00");

    // A method whose figure the report has no column for is never applied there.
    std::string xml = demoDocument();
    xml.replace(xml.find("JSFF=\"monthly\""), 14, "JSFF=\"severance\"");
    ReportBook wages(*FindReportKind("WageReport"), db.services(), normalWork(),
                     FormulaBook::parse(xml));
    ASSERT_TRUE(wages.load());
    ASSERT_GE(wages.addRow(wages.candidates()[0]), 0);
    ASSERT_TRUE(wages.setValue(0, "yfgz", "9000"));
    EXPECT_FALSE(wages.computed(wages.rows()[0]));
    EXPECT_EQ(wages.text(0, "ynse"), "0.00");
    EXPECT_EQ(wages.handEntryText(), "所得项目[0101]的计算方法需要本报表没有的[月份数]，"
                                     "请手工填写应纳税所得额、税率、速算扣除数和应纳税额。");
}

INSTANTIATE_TEST_SUITE_P(Databases, ItemMethods, ::testing::Values(Db::Sqlite, Db::Maria), dbName);
