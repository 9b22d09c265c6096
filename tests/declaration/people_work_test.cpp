// The work of a declaration's preparation and files, counted as the database's own work
// (SQLite's steps, MariaDB's rows and index entries examined) rather than timed, for an agent
// with a year of declared months. Choosing the people (the preparation that looks for foreign
// persons among them, the taxpayer files that list them) at two sizes: ten times the taxpayers
// and lines may cost about ten times the work; a statement that pairs every taxpayer with every
// line of the year costs a hundred times. The withholding report file with and without the year
// before: its lines are the declaration's.

#include "decl_fixture.h"

#include "qelv/tally/declaring.h"
#include "qelv/testsupport/dbwork.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/schemadb.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/declstate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace qelv;
using namespace qelv::decltest;
using qelv::tolvar::TComBuisin;

namespace {

// Growth allowed for ten times the rows: linear work with some slack for fixed costs.
constexpr std::uint64_t kMaxGrowth = 15;

// An agent of n taxpayers (at most 10,000): one in ten has an earlier row version that ended
// within the year before kMonth, one in twenty is a foreign person (in both taxpayer tables, each
// version) with two entry and exit records, one in a hundred left in 202608. The declared months
// before kMonth (wage rows, report lines, an accepted declaration each); kMonth has the wage rows
// of those still there and a self-check row of 202607 for each who left, not yet prepared.
void fill(conduit::Connection &c, int n, int declaredMonths)
{
    // As the module's start-up leaves the connection: it keeps the plans' statistics as its writes
    // fill the tables.
    testsupport::schemaCatalogue().keepStatistics(c);
    c.begin();
    c.execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, sdyf, "
              "bdyf, cbbz, gxbz, sfgd, sfyzs) WITH d(x) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL "
              "SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT "
              "6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9), p(i) AS (SELECT a.x + "
              "10 * b.x + 100 * c.x + 1000 * e.x FROM d a, d b, d c, d e) SELECT ?, CAST(100000 + "
              "i AS CHAR), CAST(100000 + i AS CHAR), '10', CAST(110101198000000000 + i AS CHAR), "
              "CASE WHEN i % 20 = 0 THEN '840' ELSE '156' END, 0, 0, 1, '202401', CASE WHEN i % 10 "
              "= 0 THEN '202605' WHEN i % 100 = 55 THEN '202608' ELSE '999999' END, 0, 0, 0, CASE "
              "WHEN i % 20 = 0 THEN 0 ELSE 1 END FROM p WHERE i < ? ORDER BY i",
              {kAgent, n});
    c.execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, sdyf, "
              "bdyf, cbbz, gxbz, sfgd, sfyzs) SELECT kjywrbm, gh, xm, zzlx, zzhm, gj, 0, 0, 1, "
              "'202606', '999999', 0, 0, sfgd, sfyzs FROM nsrjcxxzb WHERE kjywrbm = ? AND bdyf = "
              "'202605'",
              {kAgent});
    c.execute("INSERT INTO wjryjcxxb (kjywrbm, xmyw, zzlx, zzhm, gj, nsrzt, scbz, drbz, sdyf, "
              "bdyf, cbbz) SELECT kjywrbm, xm, zzlx, zzhm, gj, 0, 0, 1, sdyf, bdyf, 0 FROM "
              "nsrjcxxzb WHERE kjywrbm = ? AND gj = '840' ORDER BY id",
              {kAgent});
    for (const Variant &when : {date(2026, 2, 1), date(2026, 9, 1)})
        c.execute("INSERT INTO wjryrcxxb (kjywrbm, zzlx, zzhm, rjsj) SELECT kjywrbm, zzlx, zzhm, "
                  "? FROM wjryjcxxb WHERE kjywrbm = ? AND bdyf = '999999'",
                  {when, kAgent});
    std::string month = kMonth;
    for (int m = 0; m <= declaredMonths; ++m, month = tally::PriorMonth(month)) {
        const bool declared = m > 0;
        const std::string wysbh = declared ? kAgent + month + "01" : std::string();
        c.execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, "
                  "yfgz, sjynse, wysbh, gxbz) SELECT kjywrbm, gh, xm, zzlx, zzhm, '0101', ?, ?, 0, "
                  "8000, 90, ?, 0 FROM nsrjcxxzb WHERE kjywrbm = ? AND scbz = 0 AND sdyf <= ? AND "
                  "bdyf >= ?",
                  {month, month, wysbh, kAgent, month, month});
        if (!declared)
            continue;
        c.execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk, sblx, sbcs) VALUES "
                  "(?, ?, ?, 1, 3, 1, 0, 1)",
                  {kAgent, wysbh, month});
        c.execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt) VALUES (?, ?, ?, ?, 2)",
                  {kAgent, wysbh, month, month});
        c.execute("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, sre, "
                  "ynssde, ynse, sjynse, bs) SELECT kjywrbm, wysbh, xm, zzlx, zzhm, sdxm, ffyf, "
                  "yfgz, 3000, 90, 90, 0 FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ?",
                  {kAgent, month});
    }
    c.execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, yfgz, "
              "sjynse, wysbh, gxbz) SELECT kjywrbm, gh, xm, zzlx, zzhm, '0101', '202607', ?, 2, "
              "8000, 90, '', 0 FROM nsrjcxxzb WHERE kjywrbm = ? AND bdyf = '202608'",
              {kMonth, kAgent});
    c.commit();
}

// An agent's database filled and its month prepared, the preparation's work counted.
class PreparedAgent
{
public:
    PreparedAgent(Db kind, int n, int declaredMonths)
        : db(kind)
    {
        if (!db.ok()) {
            ADD_FAILURE() << "no database: " << db.error();
            return;
        }
        setAgentGlobals();
        fill(*db.con, n, declaredMonths);
        tally::WorkMonth work;
        work.agent = kAgent;
        work.sdyf = kMonth;
        work.accounting = kMonth;
        work.dqyf = tally::FollowingMonth(kMonth);
        work.operatorId = "op01";
        std::string reason;
        const testsupport::DatabaseWork counted(*db.con);
        EXPECT_TRUE(tally::PrepareMonthDeclaration(*db.con, work, kMonth, prepared, reason))
            << reason;
        preparing = counted.measured();
        EXPECT_EQ(prepared.lines, n);
        EXPECT_EQ(db.con
                      ->query("SELECT count(*) FROM nsrjcxxzb WHERE " +
                                  tolvar::TaxpayersOfTheDeclaration("nsrjcxxzb"),
                              {kAgent, prepared.wysbh, kAgent, prepared.wysbh, kAgent,
                               prepared.wysbh})
                      .field(0)
                      .toInt(),
                  n);
    }

    tolvar::test::AppFolder app;
    TestDb db;
    tally::PreparedDeclaration prepared;
    testsupport::Measured preparing;
};

struct Work
{
    testsupport::Measured prepare; // PrepareMonthDeclaration
    testsupport::Measured files;   // the builds of file types 2 and 20
    // Against 500 taxpayers: why each grew beyond its bound.
    std::string whyPrepare, whyFiles;
};

// The work at n taxpayers and a year of declared months; checks on the way that each person is
// chosen once. Against the work at 500 taxpayers, the statements that grew beyond kMaxGrowth are
// explained while the database is as the work left it.
Work peopleWorkAt(Db kind, int n, const Work *small = nullptr)
{
    PreparedAgent agent(kind, n, 12);
    if (!agent.db.ok())
        return {};
    Work out;
    out.prepare = agent.preparing;
    const auto why = [&](const testsupport::Measured &before, const testsupport::Measured &after) {
        return small ? testsupport::explainGrowth(*agent.db.con, before, after, {kMaxGrowth},
                                                  "500 taxpayers", std::to_string(n) + " taxpayers")
                     : std::string();
    };
    if (small)
        out.whyPrepare = why(small->prepare, out.prepare);
    TComBuisin ex(6012, agent.prepared.wysbh);
    EXPECT_EQ(ex.errorId(), 0);
    std::string msg;
    {
        const testsupport::DatabaseWork counted(*agent.db.con);
        EXPECT_TRUE(ex.BuildSBWJ_Nsrxxb_New(agent.prepared.wysbh, msg)) << msg;
        EXPECT_TRUE(ex.BuildSBWJ_Wjryjbxx_New(agent.prepared.wysbh, msg)) << msg;
        out.files = counted.measured();
    }
    if (small)
        out.whyFiles = why(small->files, out.files);
    if (ex.sendList().size() == 2) {
        const std::string payers = tolvar::test::readFile(ex.tempDir() + ex.sendList()[0]);
        const std::string foreign = tolvar::test::readFile(ex.tempDir() + ex.sendList()[1]);
        const auto numbers = sectionNumbers(payers, {"PTNSR"});
        const auto persons = sectionNumbers(foreign, {"JBXX", "CRJJL"});
        EXPECT_EQ(numbers.at("PTNSR").size(), static_cast<std::size_t>(n - n / 20));
        EXPECT_EQ(persons.at("JBXX").size(), static_cast<std::size_t>(n / 20));
        EXPECT_EQ(persons.at("CRJJL").size(), static_cast<std::size_t>(2 * (n / 20)));
    } else {
        ADD_FAILURE() << "files built: " << ex.sendList().size();
    }
    return out;
}

class DeclarationWork : public ::testing::TestWithParam<Db>
{
protected:
    std::string unit() const
    {
        return testsupport::StatementWork::unitOf(GetParam() == Db::Sqlite);
    }
};

TEST_P(DeclarationWork, ChoosingThePeopleGrowsWithTheLinesAndTheMonthsTaxpayers)
{
    {
        TestDb probe(GetParam());
        QELV_REQUIRE_MARIADB(probe);
    }
    const Work small = peopleWorkAt(GetParam(), 500);
    const Work large = peopleWorkAt(GetParam(), 5000, &small);
    ASSERT_GT(small.prepare.total, 0u) << "no " << unit() << " counted";
    ASSERT_GT(small.files.total, 0u) << "no " << unit() << " counted";
    EXPECT_LE(large.prepare.total, kMaxGrowth * small.prepare.total)
        << "preparing: " << small.prepare.total << " " << unit() << " at 500 taxpayers, "
        << large.prepare.total << " at 5,000" << large.whyPrepare;
    EXPECT_LE(large.files.total, kMaxGrowth * small.files.total)
        << "taxpayer files: " << small.files.total << " " << unit() << " at 500 taxpayers, "
        << large.files.total << " at 5,000" << large.whyFiles;
}

TEST_P(DeclarationWork, TheReportFileReadsTheDeclarationsLinesNotTheYearBefore)
{
    {
        TestDb probe(GetParam());
        QELV_REQUIRE_MARIADB(probe);
    }
    // The report file's work after declaredMonths; against the first month's, why it grew
    // beyond a tenth more.
    const auto reportWork = [&](int declaredMonths, const testsupport::Measured *first,
                                std::string *why) {
        PreparedAgent agent(GetParam(), 1000, declaredMonths);
        if (!agent.db.ok())
            return testsupport::Measured();
        TComBuisin ex(6012, agent.prepared.wysbh);
        std::string msg;
        testsupport::Measured work;
        {
            const testsupport::DatabaseWork counted(*agent.db.con);
            EXPECT_TRUE(ex.BuildSBWJ_Kjsdsbgb_New(agent.prepared.wysbh, msg)) << msg;
            work = counted.measured();
        }
        if (first)
            *why = testsupport::explainGrowth(*agent.db.con, *first, work, {11, 10},
                                              "the first month declared", "after a year");
        return work;
    };
    std::string why;
    const testsupport::Measured alone = reportWork(0, nullptr, nullptr);
    const testsupport::Measured afterAYear = reportWork(12, &alone, &why);
    ASSERT_GT(alone.total, 0u) << "no " << unit() << " counted";
    EXPECT_LE(afterAYear.total * 10, alone.total * 11)
        << "the report file: " << alone.total << " " << unit() << " for the first month declared, "
        << afterAYear.total << " after a year of months" << why;
}

INSTANTIATE_TEST_SUITE_P(Db, DeclarationWork, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

} // namespace
