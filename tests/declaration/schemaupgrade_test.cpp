// Schema upgrades of the local database on an old-shape and on a current database.

#include "qelv/tolvar/schemaupgrade.h"

#include "db_fixture.h"

#include "qelv/core/datetime.h"
#include "qelv/core/globalunit.h"

#include <gtest/gtest.h>

using namespace qelv;
using namespace qelv::decltest;
using qelv::tolvar::AlertDBProc;

namespace {

// Tables that makeOldShape drops and expectUpgraded requires again, so the upgrade must create
// each of them.
const char *const kNewTables[] = {"KJSBHZB",   "JKZHXX", "ZLXQGZTZS", "SWXZCFGZS",
                                  "SWXZCFJDS", "YQMXXX", "JKMXXX"};

// Each test of this fixture runs once per database kind given to INSTANTIATE_TEST_SUITE_P below,
// which is SQLite and MariaDB.
class SchemaUpgrade : public ::testing::TestWithParam<Db>
{
protected:
    // Turns the fresh database into one of the older shape, with rows in it.
    void makeOldShape(TestDb &db)
    {
        auto &c = *db.con;
        for (const char *t : kNewTables)
            c.execute(std::string("DROP TABLE ") + t);
        // The upgrade must add back every column dropped here, and expectUpgraded checks the value
        // it gives existing rows: zcid 0, sfgrjd 0, sfxz 1 and an empty sjse.
        c.execute("ALTER TABLE fgzxjb DROP COLUMN ZCID");
        c.execute("ALTER TABLE fgzxjbbg DROP COLUMN ZCID");
        c.execute("ALTER TABLE nsrjcxxzb DROP COLUMN SFGRJD");
        c.execute("ALTER TABLE wjryjcxxb DROP COLUMN SFXZ");
        c.execute("ALTER TABLE sbfb DROP COLUMN SJSE");
        // Rows exist before the upgrade so the test can check that added columns are filled for
        // old rows and that stored values such as sre and ynse survive.
        c.execute("INSERT INTO fgzxjb (kjywrbm, xm, sre) VALUES ('a1', '甲', 100)");
        c.execute("INSERT INTO fgzxjbbg (kjywrbm, xm) VALUES ('a1', '乙')");
        c.execute("INSERT INTO nsrjcxxzb (kjywrbm, xm) VALUES ('a1', '丙')");
        c.execute("INSERT INTO wjryjcxxb (kjywrbm, xmzw) VALUES ('a1', '丁')");
        c.execute(
            "INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, ynse) VALUES ('a1', 'w1', '202401', '202401', 12.5)");
        // A SYS row is present here, and the test without a SYS table expects AlertDBProc to fail.
        c.execute("INSERT INTO SYS (kjywrbm) VALUES ('1')");
        // An unsent declaration of the current accounting month and one of an older month.
        const std::string month = GetAccountantYM(DateTime::now());
        // One unsent declaration in the current accounting month and one in 200001, so the test
        // can show that only the current month's is removed from sbzb, sbcb and kjsdsbgb.
        for (const auto &[w, m] :
             {std::pair<std::string, std::string>{"wcur", month}, {"wold", "200001"}}) {
            c.execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz) VALUES ('a1', ?, ?, 0)",
                      {w, m});
            c.execute("INSERT INTO sbcb (kjywrbm, wysbh, lbid) VALUES ('a1', ?, 3)", {w});
            c.execute("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm) VALUES ('a1', ?, 'x')", {w});
        }
    }

    void expectUpgraded(TestDb &db)
    {
        auto &c = *db.con;
        for (const char *t : kNewTables)
            EXPECT_TRUE(c.hasTable(t)) << t;
        // The fallback -1 passed to toInt means a value that cannot be read as an integer can
        // never pass for the expected 0.
        EXPECT_EQ(db.value("SELECT zcid FROM fgzxjb").toInt(-1), 0);
        EXPECT_EQ(db.value("SELECT zcid FROM fgzxjbbg").toInt(-1), 0);
        EXPECT_EQ(db.value("SELECT sfgrjd FROM nsrjcxxzb").toInt(-1), 0);
        EXPECT_EQ(db.value("SELECT sfxz FROM wjryjcxxb").toInt(-1), 1);
        // 12.5 was inserted and is expected to equal fromRaw(125000), so one raw unit is 1/10000:
        // 12.5 × 10000 = 125000.
        EXPECT_EQ(db.value("SELECT ynse FROM sbfb").toCurrency(), Currency::fromRaw(125000));
        EXPECT_EQ(db.value("SELECT sjse FROM sbfb").toCurrency(), Currency());
        EXPECT_EQ(db.value("SELECT sre FROM fgzxjb").toCurrency(), Currency::fromInt(100));
    }
};

TEST_P(SchemaUpgrade, OldShapeIsBroughtUpOnceAndKeepsItsRows)
{
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    makeOldShape(db);
    // msg is preset so the final check can show that the second, idle run left it as it was.
    std::string msg = "unchanged";
    ASSERT_TRUE(AlertDBProc(msg)) << msg;
    expectUpgraded(db);
    // Creating the summary table removed the current month's unsent declaration only.
    for (const char *t : {"sbzb", "sbcb", "kjsdsbgb"}) {
        EXPECT_EQ(db.count(std::string("SELECT count(*) FROM ") + t + " WHERE wysbh = 'wcur'"), 0)
            << t;
        EXPECT_EQ(db.count(std::string("SELECT count(*) FROM ") + t + " WHERE wysbh = 'wold'"), 1)
            << t;
    }
    // A second run changes nothing, not even a new unsent declaration of the month.
    db.con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz) VALUES ('a1', 'wnew', ?, 0)",
                    {GetAccountantYM(DateTime::now())});
    // After clearing sfxz, the second run must keep it 0, showing that columns which already exist
    // are not filled again.
    db.con->execute("UPDATE wjryjcxxb SET sfxz = 0");
    // The second run is made with a new unsent declaration for this month (wnew) present, which it
    // must keep.
    ASSERT_TRUE(AlertDBProc(msg)) << msg;
    EXPECT_EQ(db.count("SELECT count(*) FROM sbzb WHERE wysbh = 'wnew'"), 1);
    EXPECT_EQ(db.value("SELECT sfxz FROM wjryjcxxb").toInt(-1), 0);
    EXPECT_EQ(msg, "unchanged");
}

TEST_P(SchemaUpgrade, CurrentDatabaseIsLeftAlone)
{
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    // On a current database an unsent declaration of this month must survive, so the deletion is
    // tied to creating the summary table, not to every run.
    db.con->execute("INSERT INTO SYS (kjywrbm) VALUES ('1')");
    db.con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz) VALUES ('a1', 'wcur', ?, 0)",
                    {GetAccountantYM(DateTime::now())});
    std::string msg;
    ASSERT_TRUE(AlertDBProc(msg)) << msg;
    EXPECT_EQ(db.count("SELECT count(*) FROM sbzb"), 1);
}

TEST_P(SchemaUpgrade, WithoutSysTableTheTableStepsFailSilently)
{
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    // With SYS gone, AlertDBProc returns false and msg keeps its preset text.
    db.con->execute("DROP TABLE SYS");
    std::string msg = "before";
    EXPECT_FALSE(AlertDBProc(msg));
    EXPECT_EQ(msg, "before");
}

// Each instance's name is taken from dbName, so results show which database ran.
INSTANTIATE_TEST_SUITE_P(Db, SchemaUpgrade, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

// An interruption between adding a column and filling it cannot happen: when the fill fails,
// the column is not added and the next run does both.
TEST(SchemaUpgradeSqlite, FailedFillLeavesTheOldShape)
{
    TestDb db(Db::Sqlite);
    auto &c = *db.con;
    c.execute("ALTER TABLE fgzxjb DROP COLUMN ZCID");
    c.execute("INSERT INTO fgzxjb (kjywrbm, xm) VALUES ('a1', '甲')");
    c.execute("INSERT INTO SYS (kjywrbm) VALUES ('1')");
    // The trigger aborts every UPDATE on fgzxjb, so filling the new ZCID column fails. The column
    // is then expected to be absent, meaning adding and filling it succeed or fail together.
    c.execute(
        "CREATE TRIGGER no_update BEFORE UPDATE ON fgzxjb BEGIN SELECT RAISE(ABORT, 'no'); END");
    std::string msg;
    EXPECT_FALSE(AlertDBProc(msg));
    EXPECT_EQ(msg, "系统初始化时更改非工资薪金表ZCID字段时出错！");
    EXPECT_FALSE(c.hasColumn("fgzxjb", "ZCID"));
    EXPECT_EQ(db.count("SELECT count(*) FROM fgzxjb"), 1);
    // Once the trigger is dropped, the next run must both add and fill ZCID.
    c.execute("DROP TRIGGER no_update");
    ASSERT_TRUE(AlertDBProc(msg)) << msg;
    EXPECT_EQ(db.value("SELECT zcid FROM fgzxjb").toInt(-1), 0);
}

// The tables the upgrade creates are the catalogue's tables, so an upgraded database has the
// shape of a new one.
TEST(SchemaUpgradeTables, MatchTheCatalogue)
{
    // Each upgrade table text is parsed alone into a one-table catalogue and compared with the
    // same-named table of the schema catalogue.
    const auto cat = conduit::Catalogue::load(sourceDir() + "/data/schema");
    for (const auto &text : tolvar::upgradeTableTexts()) {
        conduit::Catalogue one;
        one.addText(text, "upgrade");
        const auto &t = one.tables().front();
        const conduit::TableDef *c = cat.table(t.name);
        ASSERT_NE(c, nullptr) << t.name;
        // The column counts are asserted equal first, so indexing c->columns with i stays in
        // range.
        ASSERT_EQ(c->columns.size(), t.columns.size()) << t.name;
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const auto &a = t.columns[i];
            const auto &b = c->columns[i];
            // std::tie makes the six attributes one tuple, so a single comparison checks them in
            // order.
            EXPECT_EQ(std::tie(a.name, a.type, a.size, a.scale, a.notNull, a.defaultValue),
                      std::tie(b.name, b.type, b.size, b.scale, b.notNull, b.defaultValue))
                << t.name << "." << a.name;
        }
        // The key must match too, not just the columns.
        EXPECT_EQ(t.key, c->key) << t.name;
    }
}

} // namespace
