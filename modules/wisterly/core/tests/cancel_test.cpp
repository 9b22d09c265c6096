// Cancelling self-checks, clearing an undeclared month, and the cases where a cancel changes
// nothing, on SQLite and MariaDB.

#include "declaration_data.h"

#include <set>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;

namespace {

const std::string kSelfMonth = "202609";  // a self-checked income month
const std::string kSelfMonth2 = "202512"; // another, in the year before

using Months = std::set<std::string>;

// The end date of a self-check row of income month `month` in `table`.
std::string periodEnd(const std::string &table, const std::string &month)
{
    // For tshygzxjb the end date is the last day of the year before the income month's year, so
    // "202609" gives 2025-12-31 and "202512" gives 2024-12-31; every other table uses the last day
    // of the month itself, e.g. "202609" gives 2026-09-30.
    if (table == "tshygzxjb")
        return std::to_string(std::stoi(month.substr(0, 4)) - 1) + "-12-31";
    return LastDayOfMonth(month).format("yyyy-mm-dd");
}

// An undeclared declaration of the month with ordinary rows and the self-check rows of two
// income months; sbfb rows for the months given.
void fillSelfCheck(EngineDb &db, TZcxz &engine, int sblx, const std::vector<std::string> &months)
{
    // The declaration is written with both status fields 0 and the given sblx.
    insertDeclaration(db, kAgent, kWysbh, kMonth, 0, 0, sblx);
    db.insert("sbcb", 1, {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"lbid", 3}});
    // StartSelfCheck writes one sbfb row per month listed, so `months` decides only which income
    // months sbfb holds; the detail, report and payee rows below are written for both self-check
    // months in every case.
    for (const auto &m : months)
        ASSERT_TRUE(engine.StartSelfCheck(kAgent, kMonth, m));
    // seed grows with every insert, so no two rows in the fill share it.
    int seed = 10;
    // Each detail table gets one ordinary row (cbbz 0) and two self-check rows (cbbz 2) per
    // self-check month, five rows in all; the self-check rows carry periodEnd as zzrq.
    for (const auto &table : detailTables()) {
        db.insert(table, ++seed,
                  {{"kjywrbm", kAgent},
                   {"zcyf", kMonth},
                   {"cbbz", 0},
                   {"zzrq", LastDayOfMonth(kMonth)}});
        for (const auto &m : {kSelfMonth, kSelfMonth2})
            for (int i = 0; i < 2; ++i) {
                DateTime end;
                // The yyyy-mm-dd text is parsed back into a DateTime so the column holds a date;
                // values() formats it again to compare with periodEnd.
                ASSERT_TRUE(DateTime::tryParse(periodEnd(table, m), end));
                db.insert(table, ++seed,
                          {{"kjywrbm", kAgent}, {"zcyf", kMonth}, {"cbbz", 2}, {"zzrq", end}});
            }
    }
    // The report table mirrors the details: one ordinary line (bs 0) for the declaration month and
    // one bs 2 line per self-check month, with ffyf holding that month.
    db.insert("kjsdsbgb", ++seed,
              {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"bs", 0}, {"ffyf", kMonth}});
    for (const auto &m : {kSelfMonth, kSelfMonth2})
        db.insert("kjsdsbgb", ++seed,
                  {{"kjywrbm", kAgent}, {"wysbh", kWysbh}, {"bs", 2}, {"ffyf", m}});
    // Each payee table starts with an ordinary version open from 200001 to 999999.
    for (const char *t : {"nsrjcxxzb", "wjryjcxxb"}) {
        db.insert(t, ++seed,
                  {{"kjywrbm", kAgent},
                   {"sdyf", "200001"},
                   {"bdyf", "999999"},
                   {"dqyf", ""},
                   {"ybdyf", ""},
                   {"cbbz", 0}});
        // Each self-check month's own version, marked with its month.
        for (const auto &m : {kSelfMonth, kSelfMonth2})
            db.insert(t, ++seed,
                      {{"kjywrbm", kAgent},
                       {"sdyf", m},
                       {"bdyf", m},
                       {"dqyf", m},
                       {"ybdyf", ""},
                       {"cbbz", 2}});
        // A version of each month superseded by its self-check, with its own end month.
        for (const auto &m : {kSelfMonth, kSelfMonth2})
            db.insert(t, ++seed,
                      {{"kjywrbm", kAgent},
                       {"sdyf", m},
                       {"bdyf", "000000"},
                       {"dqyf", m},
                       {"ybdyf", "999999"},
                       {"cbbz", 0}});
    }
}

// Collects the first column of each row into a set, with dates formatted as yyyy-mm-dd. Because it
// is a set, the two self-check rows of one month count once, and row order does not matter.
Months values(const EngineDb &db, const std::string &sql, const conduit::Params &params)
{
    Months out;
    const conduit::Query q = db.con->query(sql, params);
    for (const auto &row : q.rows())
        out.insert(row[0].type() == Variant::Type::DateTime
                       ? row[0].toDateTime().format("yyyy-mm-dd")
                       : row[0].toString());
    return out;
}

using CancelTest = EngineTest;

TEST_P(CancelTest, SelfCheckCancelRemovesItsIncomeMonth)
{
    struct Case
    {
        const char *name;
        int sblx;
        std::vector<std::string> sbfbMonths;
        std::string cancelled; // income month, empty: the whole declaration
        // Whether the declaration's sbzb and sbcb rows are deleted along with the month.
        bool declarationGoes;
        Months left;      // self-check months left in the detail and report tables
        Months payerLeft; // payees' self-check months left
        // sdyf values expected to remain in sbfb.
        Months sbfbLeft;
    };
    // The first case has sblx 2 and a single sbfb month, so cancelling it takes the whole
    // declaration. The second keeps kSelfMonth2's sbfb row. The third is an ordinary declaration
    // that keeps its rows. The fourth cancels with an empty month: every self-check row of the
    // detail and report tables goes, yet only kSelfMonth, the month with an sbfb row, is given
    // back in the payee tables.
    const Case cases[] = {
        {"the only month of a self-check declaration",
         2,
         {kSelfMonth},
         kSelfMonth,
         true,
         {kSelfMonth2},
         {kSelfMonth2},
         {}},
        {"one of two months",
         2,
         {kSelfMonth, kSelfMonth2},
         kSelfMonth,
         false,
         {kSelfMonth2},
         {kSelfMonth2},
         {kSelfMonth2}},
        {"inside an ordinary declaration",
         0,
         {kSelfMonth},
         kSelfMonth,
         false,
         {kSelfMonth2},
         {kSelfMonth2},
         {}},
        {"every month of the declaration: those still open give their taxpayers back",
         0,
         {kSelfMonth},
         "",
         false,
         {},
         {kSelfMonth2},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from empty tables, so rows left by the previous case cannot count.
        for (const auto &t : watchedTables())
            db->con->execute("DELETE FROM " + t);
        fillSelfCheck(*db, *engine, c.sblx, c.sbfbMonths);
        // The ordinary wage rows are captured before the cancel to show it leaves cbbz 0 rows
        // untouched.
        const Rows ordinary = db->rows("zcgzxjmxb", "cbbz = 0");

        // err is preset, so a success that still writes an error text shows up.
        std::string err = "untouched";
        // The fifth argument, 2, is the same position that the nothing-to-do test fills with its
        // cbbz value.
        ASSERT_TRUE(engine->CancelDeclaration(kAgent, c.cancelled, kMonth, c.sblx, 2, err)) << err;
        EXPECT_EQ(err, "untouched");

        EXPECT_EQ(db->count("SELECT count(*) FROM sbzb WHERE wysbh = ?", {kWysbh}),
                  c.declarationGoes ? 0 : 1);
        EXPECT_EQ(db->count("SELECT count(*) FROM sbcb WHERE wysbh = ?", {kWysbh}),
                  c.declarationGoes ? 0 : 1);
        for (const auto &t : detailTables()) {
            Months ends;
            for (const auto &m : c.left)
                ends.insert(periodEnd(t, m));
            // Expected end dates go through periodEnd per table, so tshygzxjb is compared with
            // year-end dates.
            EXPECT_EQ(values(*db, "SELECT zzrq FROM " + t + " WHERE cbbz = 2", {}), ends) << t;
            // Of the five rows per table, only the single ordinary one must survive besides the
            // self-check rows still expected.
            EXPECT_EQ(db->count("SELECT count(*) FROM " + t + " WHERE cbbz = 0"), 1) << t;
        }
        EXPECT_EQ(db->rows("zcgzxjmxb", "cbbz = 0"), ordinary);
        EXPECT_EQ(values(*db, "SELECT ffyf FROM kjsdsbgb WHERE bs = 2", {}), c.left);
        EXPECT_EQ(db->count("SELECT count(*) FROM kjsdsbgb WHERE bs = 0"), 1);
        for (const char *t : {"nsrjcxxzb", "wjryjcxxb"}) {
            EXPECT_EQ(values(*db, std::string("SELECT sdyf FROM ") + t + " WHERE cbbz = 2", {}),
                      c.payerLeft)
                << t;
            // The cancelled month's superseded version is valid in that month again.
            EXPECT_EQ(values(*db, std::string("SELECT sdyf FROM ") + t + " WHERE bdyf = ?",
                             {"000000"}),
                      Months{kSelfMonth2})
                << t;
            // kSelfMonth's superseded version must come back with bdyf set to its own start month,
            // the ordinary mark, and blank dqyf and ybdyf.
            EXPECT_EQ(db->count(std::string("SELECT count(*) FROM ") + t +
                                    " WHERE sdyf = ? AND bdyf = ? AND cbbz = 0 AND dqyf = '' "
                                    "AND ybdyf = ''",
                                {kSelfMonth, kSelfMonth}),
                      1)
                << t;
        }
        EXPECT_EQ(values(*db, "SELECT sdyf FROM sbfb", {}), c.sbfbLeft);
    }
}

TEST_P(CancelTest, SelfCheckStartsWithAnUndeclaredMonthRow)
{
    // On the fixture's database this adds one sbfb row: empty wysbh, sbyf the declaration month,
    // sdyf the income month, sbzt 0 and zero amounts.
    ASSERT_TRUE(engine->StartSelfCheck(kAgent, kMonth, kSelfMonth));
    const conduit::Query q = db->con->query(
        "SELECT kjywrbm, wysbh, sbyf, sdyf, sbzt, ynse, sjse FROM sbfb");
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("kjywrbm").toString(), kAgent);
    EXPECT_EQ(q.field("wysbh").toString(), "");
    EXPECT_EQ(q.field("sbyf").toString(), kMonth);
    EXPECT_EQ(q.field("sdyf").toString(), kSelfMonth);
    EXPECT_EQ(q.field("sbzt").toInt(-1), 0);
    EXPECT_EQ(q.field("ynse").toCurrency(), Currency());
    EXPECT_EQ(q.field("sjse").toCurrency(), Currency());
    // The month counts for the declaration it will belong to.
    EXPECT_EQ(engine->CountDeclarationMonths(kAgent, kWysbh), 1);
    // Without sbfb the start reports failure and the month count falls to 0 instead of raising an
    // error.
    db->con->execute("DROP TABLE sbfb");
    EXPECT_FALSE(engine->StartSelfCheck(kAgent, kMonth, kSelfMonth));
    EXPECT_EQ(engine->CountDeclarationMonths(kAgent, kWysbh), 0);
}

// Cases where there is nothing to cancel succeed unchanged; a lookup that cannot be read fails
// with its text and changes nothing either.
TEST_P(CancelTest, CancelThatFindsNothingToDo)
{
    // The started correction leaves an undeclared declaration with sblx 1 for kMonth, which most
    // cases below find nothing to cancel around.
    fillDeclarations(*db);
    std::string err;
    ASSERT_TRUE(engine->StartCorrection(kAgent, kMonth, err)) << err;
    struct Case
    {
        const char *name;
        const char *prepare; // a statement run first, undone afterwards by `undo`
        const char *undo;
        std::string month;
        int sblx, cbbz;
        bool ok;
        const char *err;
    };
    // The first two cases put a blxxb row around or after kMonth. kPrevMonth has no undeclared
    // correction. sblx 2 is a type the cancel passes over. The last three rename a table so its
    // lookup fails with the quoted text.
    const Case cases[] = {
        {"month inside the back-entry range",
         "INSERT INTO blxxb (kjywrbm, blqsyf, blzzyf, sfky) "
         "VALUES ('110105000000001', '202601', '202611', '1')",
         "DELETE FROM blxxb", kMonth, 1, 0, true, nullptr},
        {"month before the back-entry range",
         "INSERT INTO blxxb (kjywrbm, blqsyf, blzzyf, sfky) "
         "VALUES ('110105000000001', '202612', '202701', '0')",
         "DELETE FROM blxxb", kMonth, 1, 0, true, nullptr},
        {"no undeclared correction", nullptr, nullptr, kPrevMonth, 1, 0, true, nullptr},
        {"a type the cancel does not know", nullptr, nullptr, kMonth, 2, 0, true, nullptr},
        {"declaration lookup fails", "ALTER TABLE sbzb RENAME TO sbzbx",
         "ALTER TABLE sbzbx RENAME TO sbzb", kMonth, 1, 0, false, "从sbzb中查询唯一识别号出错！"},
        {"self-check lookup fails", "ALTER TABLE sbzb RENAME TO sbzbx",
         "ALTER TABLE sbzbx RENAME TO sbzb", kMonth, 0, 2, false, "从sbzb中查询唯一识别号出错！"},
        {"back-entry lookup fails", "ALTER TABLE blxxb RENAME TO blxxbx",
         "ALTER TABLE blxxbx RENAME TO blxxb", kMonth, 1, 0, false, "查询blxxb数据出错！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The snapshot is taken before `prepare`, so after `undo` the database must match it
        // exactly.
        const Snapshot before = db->snapshot();
        if (c.prepare)
            db->con->execute(c.prepare);
        // The cancel and the clear run in turn against the same case and must give the same result
        // and text.
        for (bool clear : {false, true}) {
            err = "untouched";
            const bool ok = clear ? engine->ClearUndeclaredMonth(kAgent, "", c.month, c.sblx,
                                                                 c.cbbz, err)
                                  : engine->CancelDeclaration(kAgent, "", c.month, c.sblx, c.cbbz,
                                                              err);
            EXPECT_EQ(ok, c.ok) << "clearing " << clear;
            EXPECT_EQ(err, c.err ? c.err : "untouched") << "clearing " << clear;
        }
        if (c.undo)
            db->con->execute(c.undo);
        EXPECT_EQ(db->snapshot(), before);
        // Even a successful clear must post no notice when there is nothing to remove.
        EXPECT_TRUE(notices.empty());
    }
}

TEST_P(CancelTest, FindCancelWysbhNamesTheDeclarationInWork)
{
    // Two undeclared corrections of kMonth, the second with suffix 000002 and a higher seed, plus
    // a declared and accepted ordinary declaration of kPrevMonth.
    insertDeclaration(*db, kAgent, kWysbh, kMonth, 0, 0, 1);
    insertDeclaration(*db, kAgent, kAgent + kMonth + "000002", kMonth, 0, 0, 1, 2);
    insertDeclaration(*db, kAgent, kPrevWysbh, kPrevMonth, 1, 3, 0, 3);
    struct Case
    {
        std::string month;
        int sblx, cbbz;
        bool found;
        std::string wysbh;
    };
    // A correction lookup takes the later of the two undeclared declarations. No ordinary
    // declaration is undeclared. A self-check lookup in kMonth also names 000002, but in
    // kPrevMonth it succeeds with an empty wysbh.
    const Case cases[] = {
        {kMonth, 1, 0, true, kAgent + kMonth + "000002"}, // the current one of two
        {kMonth, 0, 0, false, ""},                        // no undeclared normal declaration
        {kMonth, 0, 2, true, kAgent + kMonth + "000002"},
        {kPrevMonth, 0, 2, true, ""}, // a self-check before its declaration exists
        {kPrevMonth, 1, 0, false, ""},
        {kMonth, 2, 0, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.month + " " + std::to_string(c.sblx) + " " + std::to_string(c.cbbz));
        // wysbh is preset to "none" to show that a lookup that finds nothing leaves it alone.
        std::string wysbh = "none", err = "untouched";
        EXPECT_EQ(engine->FindCancelWysbh(kAgent, c.month, c.sblx, c.cbbz, wysbh, err), c.found);
        EXPECT_EQ(wysbh, c.found ? c.wysbh : "none");
        EXPECT_EQ(err, "untouched");
    }
}

// The previous month left undeclared at start-up: its declaration's rows go after a notice,
// nothing else changes.
TEST_P(CancelTest, ClearingRemovesTheUndeclaredMonth)
{
    fillDeclarations(*db);
    // Setting both status fields to 0 turns kMonth's declaration into the undeclared month the
    // clear looks for.
    db->con->execute("UPDATE sbzb SET sbbz = 0, sbfk = 0 WHERE wysbh = ?", {kWysbh});
    const std::vector<std::string> details = detailTables();
    std::map<std::string, Rows> expected;
    // Declaration-keyed tables should lose kWysbh's rows, detail tables every row of the agent's
    // kMonth, and all other tables stay as they are.
    for (const auto &t : watchedTables()) {
        if (t == "sbzb" || t == "sbcb" || t == "fkb" || t == "kjsdsbgb")
            expected[t] = db->rows(t, "NOT (kjywrbm = ? AND wysbh = ?)", {kAgent, kWysbh});
        else if (std::find(details.begin(), details.end(), t) != details.end())
            expected[t] = db->rows(t, "NOT (kjywrbm = ? AND zcyf = ?)", {kAgent, kMonth});
        else
            expected[t] = db->rows(t);
    }
    std::string err = "untouched";
    ASSERT_TRUE(engine->ClearUndeclaredMonth(kAgent, "", kMonth, 0, 0, err)) << err;
    EXPECT_EQ(err, "untouched");
    // One notice comes before the rows go.
    EXPECT_EQ(notices, std::vector<std::string>{"如果上月数据未申报，系统将自动清理！"});
    for (const auto &[t, rows] : expected)
        EXPECT_EQ(db->rows(t), rows) << t;

    // Nothing left to clear: no notice.
    ASSERT_TRUE(engine->ClearUndeclaredMonth(kAgent, "", kMonth, 0, 0, err)) << err;
    // err is not reset here, so the second success must also leave it untouched, with the notice
    // count still 1.
    EXPECT_EQ(notices.size(), 1u);
}

// Every test runs once on SQLite and once on MariaDB, named by dbName.
INSTANTIATE_TEST_SUITE_P(Db, CancelTest, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

} // namespace
