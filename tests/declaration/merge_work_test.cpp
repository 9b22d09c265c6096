// The work of the correction merge counted as the database's own work (SQLite's steps, MariaDB's
// rows and index entries examined), for an agent with a year of declared months and corrections
// of some of the last month's people: ten times the people may cost about ten times the work (a
// merge that pairs the corrections with every declared row costs a hundred times), and a year of
// months before the corrected one costs nothing more than the month alone.

#include "decl_fixture.h"

#include "qelv/testsupport/dbwork.h"
#include "qelv/tolvar/corrmerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace qelv;
using namespace qelv::decltest;

// Named: the test programs compile their files in batches.
namespace mergework {

// Growth allowed for ten times the rows: linear work with some slack for fixed costs.
constexpr std::uint64_t kMaxGrowth = 15;

// The month back months before kMonth.
std::string monthBefore(int back)
{
    const int m = 2026 * 12 + 10 - back; // kMonth is 202611
    char s[16];
    std::snprintf(s, sizeof s, "%04d%02d", m / 12, m % 12 + 1);
    return s;
}

// Persons 0 to n - 1 (at most 10,000) as i, for INSERT ... SELECT.
constexpr const char *kPersons =
    "WITH d(x) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
    "SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION "
    "ALL SELECT 9), p(i) AS (SELECT a.x + 10 * b.x + 100 * c.x + 1000 * e.x FROM d a, d b, d c, d "
    "e) ";

// An agent of n persons, one in twenty foreign, with declared rows of the months kMonth and the
// months - 1 before: wages of everybody (the foreign persons' with a voucher), and the per-item
// table's two items of one in ten. Corrections of kMonth: the wages of one in ten persons (one
// in a hundred had no declared row that month), of every other foreign person with his voucher,
// and of both items of one in twenty (one naming its declared row, one naming none). Another
// agent has the same rows and corrections, which stay.
void fill(conduit::Connection &c, int n, int months)
{
    c.begin();
    const std::string P(kPersons);
    const std::string number = "CAST(110101198000000000 + i AS CHAR)";
    for (const std::string &agent : {kAgent, kOther}) {
        for (int back = 0; back < months; ++back) {
            const std::string m = monthBefore(back);
            const Variant start = date(std::stoi(m.substr(0, 4)), std::stoi(m.substr(4)), 1);
            // Declared.
            c.execute("INSERT INTO zcgzxjmxb (kjywrbm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, yfgz, "
                      "sjynse, ynse, wysbh) " +
                          P + "SELECT ?, '01', " + number +
                          ", '0101', ?, ?, 0, 8000, 90, 90, ? FROM p WHERE i < ? AND i % 20 <> 0 "
                          "AND (? > 0 OR i % 100 <> 7)",
                      {agent, m, m, agent + m + "01", n, back});
            c.execute("INSERT INTO wjryxjmxb (kjywrbm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, "
                      "gzxjze, sjynse, ynse) " +
                          P + "SELECT ?, '02', " + number +
                          ", '0101', ?, ?, 0, 9000, 100, 100 FROM p WHERE i < ? AND i % 20 = 0",
                      {agent, m, m, n});
            c.execute("INSERT INTO wjrybzjepjb (kjywrbm, zzlx, zzhm, qsrq, cbbz, zcyf, je) " + P +
                          "SELECT ?, '02', " + number +
                          ", ?, 0, ?, 100 FROM p WHERE i < ? AND "
                          "i % 20 = 0",
                      {agent, start, m, n});
            for (const char *item : {"0400", "0500"})
                c.execute("INSERT INTO fgzxjb (kjywrbm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, sre, "
                          "sjynse, ynse) " +
                              P + "SELECT ?, '01', " + number +
                              ", ?, ?, ?, 0, 5000, 50, 50 FROM p WHERE i < ? AND i % 10 = 5",
                          {agent, item, m, m, n});
        }
        // Corrections of kMonth.
        c.execute("INSERT INTO zcgzxjmxb (kjywrbm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, yfgz, "
                  "sjynse, ynse, ysbsre, cbynse) " +
                      P + "SELECT ?, '01', " + number +
                      ", '0101', ?, ?, 2, 500, 20, 110, 500, 20 FROM p WHERE i < ? AND i % 20 <> "
                      "0 AND (i % 10 = 3 OR i % 100 = 7)",
                  {agent, kMonth, kMonth, n});
        c.execute("INSERT INTO wjryxjmxb (kjywrbm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, gzxjze, "
                  "sjynse, ynse) " +
                      P + "SELECT ?, '02', " + number +
                      ", '0101', ?, ?, 2, 600, 30, 130 FROM p WHERE i < ? AND i % 40 = 0",
                  {agent, kMonth, kMonth, n});
        c.execute("INSERT INTO wjrybzjepjb (kjywrbm, zzlx, zzhm, qsrq, cbbz, zcyf, je) " + P +
                      "SELECT ?, '02', " + number +
                      ", ?, 2, ?, 120 FROM p WHERE i < ? AND i % 40 "
                      "= 0",
                  {agent, date(2026, 11, 1), kMonth, n});
        c.execute("INSERT INTO fgzxjb (kjywrbm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, sre, sjynse, "
                  "ynse, zcid) " +
                      P + "SELECT ?, '01', " + number +
                      ", '0400', ?, ?, 2, 700, 7, 57, 0 FROM p WHERE i < ? AND i % 20 = 5",
                  {agent, kMonth, kMonth, n});
        c.execute("INSERT INTO fgzxjb (kjywrbm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, sre, sjynse, "
                  "ynse, zcid) SELECT kjywrbm, zzlx, zzhm, sdxm, ffyf, zcyf, 2, 700, 7, 57, id "
                  "FROM fgzxjb WHERE kjywrbm = ? AND zcyf = ? AND cbbz = 0 AND sdxm = '0500' AND "
                  "zzhm IN (SELECT zzhm FROM fgzxjb WHERE kjywrbm = ? AND cbbz = 2)",
                  {agent, kMonth, agent});
    }
    c.commit();
}

struct Merged
{
    testsupport::Measured merge; // the first merge, with the corrections
    testsupport::Measured again; // the merge run again, nothing to merge
    // Against a smaller world: why each grew beyond its bound.
    std::string whyMerge, whyAgain;
};

// The merge's work for n persons and the months; checks on the way what it did to the rows.
// Against the work of a smaller world (named smallerName), the statements of each merge that grew
// beyond growth are explained while the database is as the merge left it.
Merged mergeWorkAt(Db kind, int n, int months, const Merged *smaller = nullptr,
                   testsupport::Growth growth = {}, const std::string &smallerName = {},
                   const std::string &name = {})
{
    TestDb db(kind);
    if (!db.ok()) {
        ADD_FAILURE() << "no database: " << db.error();
        return {};
    }
    setAgentGlobals();
    fill(*db.con, n, months);
    const auto count = [&](const std::string &sql) { return db.count(sql, {kAgent, kMonth}); };
    const int corrected = count("SELECT COUNT(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ? "
                                "AND cbbz = 2");
    const int wages = count("SELECT COUNT(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ?");
    EXPECT_GT(corrected, n / 20);
    Merged out;
    {
        const testsupport::DatabaseWork counted(*db.con);
        EXPECT_TRUE(tolvar::HBZCMXData());
        out.merge = counted.measured();
    }
    if (smaller)
        out.whyMerge = testsupport::explainGrowth(*db.con, smaller->merge, out.merge, growth,
                                                  smallerName, name);
    {
        const testsupport::DatabaseWork counted(*db.con);
        EXPECT_TRUE(tolvar::HBZCMXData());
        out.again = counted.measured();
    }
    if (smaller)
        out.whyAgain = testsupport::explainGrowth(*db.con, smaller->again, out.again, growth,
                                                  smallerName, name);
    // Every correction merged or promoted, the month's rows and declared amounts as merged, the
    // other agent's corrections kept.
    for (const char *table : {"zcgzxjmxb", "wjryxjmxb", "fgzxjb", "wjrybzjepjb"})
        EXPECT_EQ(db.count(std::string("SELECT COUNT(*) FROM ") + table +
                               " WHERE kjywrbm = ? AND cbbz = 2",
                           {kAgent}),
                  0)
            << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ?"),
              wages - corrected + n / 100);
    EXPECT_EQ(count("SELECT COUNT(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ? AND sjynse = "
                    "110 AND yfgz = 8500 AND ynse = 110"),
              corrected - n / 100);
    EXPECT_EQ(count("SELECT COUNT(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND ffyf = ? AND sjynse = 40 "
                    "AND yfgz = 1000"),
              n / 100);
    EXPECT_EQ(count("SELECT COUNT(*) FROM wjrybzjepjb WHERE kjywrbm = ? AND zcyf = ? AND je = 120"),
              (n + 39) / 40);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fgzxjb WHERE kjywrbm = ? AND zcyf = ? AND sre = 5700"),
              2 * ((n + 15) / 20));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND cbbz = 2", {kOther}),
              corrected);
    return out;
}

class MergeWork : public ::testing::TestWithParam<Db>
{
protected:
    std::string unit() const
    {
        return testsupport::StatementWork::unitOf(GetParam() == Db::Sqlite);
    }
};

TEST_P(MergeWork, GrowsWithThePeople)
{
    {
        TestDb probe(GetParam());
        QELV_REQUIRE_MARIADB(probe);
    }
    const Merged small = mergeWorkAt(GetParam(), 500, 12);
    const Merged large = mergeWorkAt(GetParam(), 5000, 12, &small, {kMaxGrowth}, "500 persons",
                                     "5,000 persons");
    ASSERT_GT(small.merge.total, 0u) << "no " << unit() << " counted";
    EXPECT_LE(large.merge.total, kMaxGrowth * small.merge.total)
        << "the merge: " << small.merge.total << " " << unit() << " at 500 persons, "
        << large.merge.total << " at 5,000" << large.whyMerge;
    EXPECT_LE(large.again.total, kMaxGrowth * std::max<std::uint64_t>(small.again.total, 1))
        << "the merge with nothing to merge: " << small.again.total << " " << unit()
        << " at 500 persons, " << large.again.total << " at 5,000" << large.whyAgain;
}

TEST_P(MergeWork, ReadsTheCorrectedMonthNotTheYearBefore)
{
    {
        TestDb probe(GetParam());
        QELV_REQUIRE_MARIADB(probe);
    }
    const Merged alone = mergeWorkAt(GetParam(), 1000, 1);
    const Merged afterAYear = mergeWorkAt(GetParam(), 1000, 12, &alone, {11, 10},
                                          "the corrected month alone", "after a year of months");
    ASSERT_GT(alone.merge.total, 0u) << "no " << unit() << " counted";
    EXPECT_LE(afterAYear.merge.total * 10, alone.merge.total * 11)
        << "the merge: " << alone.merge.total << " " << unit()
        << " with the corrected month alone, " << afterAYear.merge.total
        << " after a year of months" << afterAYear.whyMerge;
    EXPECT_LE(afterAYear.again.total * 10, alone.again.total * 11)
        << "the merge with nothing to merge: " << alone.again.total << " " << unit()
        << " with the corrected month alone, " << afterAYear.again.total
        << " after a year of months" << afterAYear.whyAgain;
}

INSTANTIATE_TEST_SUITE_P(Db, MergeWork, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

} // namespace mergework
