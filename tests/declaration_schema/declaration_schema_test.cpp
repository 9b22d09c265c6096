/*
 * Checks the shipped declaration schema, read from the source tree's data/schema, both as a
 * catalogue and as a live database. Any table that has a partner named with a "BG" suffix must
 * match it column for column, by name and type in the same order. A fixed list of tables must have
 * such a partner, and a second list must simply exist. createAndCopy then builds the schema on a
 * real connection, either SQLite in a temporary directory or a temporary MariaDB. On it, it checks
 * whole-row copies into the backups, ids that keep growing, column defaults, and round trips of
 * text and amounts.
 */
#include "qelv/conduit/schema.h"
#include "qelv/core/gbk.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

using namespace qelv;
using namespace qelv::conduit;

namespace {

Catalogue shipped()
{
    // The path is built from the QELV_SOURCE_DIR environment variable, so the test process must be
    // run with it naming the source tree's root.
    return Catalogue::load(std::string(std::getenv("QELV_SOURCE_DIR")) + "/data/schema");
}

// Pairs of (table, backup table) present in the catalogue.
std::vector<std::pair<const TableDef *, const TableDef *>> backupPairs(const Catalogue &cat)
{
    std::vector<std::pair<const TableDef *, const TableDef *>> out;
    // A backup is found only by appending "BG" to the name, so a table without one is left out of
    // the pairs rather than reported.
    for (const auto &t : cat.tables())
        if (const TableDef *bg = cat.table(t.name + "BG"))
            out.emplace_back(&t, bg);
    return out;
}

TEST(DeclarationSchema, BackupTablesMirrorTheirTables)
{
    const Catalogue cat = shipped();
    const auto pairs = backupPairs(cat);
    std::vector<std::string> names;
    for (const auto &[t, bg] : pairs) {
        names.push_back(t->name);
        // The counts are asserted before the loop because the loop indexes bg->columns by the same
        // i; a shorter backup would otherwise be read past its end.
        ASSERT_EQ(t->columns.size(), bg->columns.size()) << t->name;
        for (std::size_t i = 0; i < t->columns.size(); ++i) {
            EXPECT_EQ(t->columns[i].name, bg->columns[i].name) << t->name;
            EXPECT_EQ(t->columns[i].type, bg->columns[i].type)
                << t->name << "." << t->columns[i].name;
        }
    }
    // This list catches a backup that was renamed or removed: backupPairs would quietly drop that
    // table, and the mirror check above would still pass.
    for (const char *n : {"SBZB", "SBCB", "FKB", "KJYWRXXB", "CZTFYJSEB", "KJSDSBGB", "ZCGZXJMXB",
                          "WJRYXJMXB", "WJRYBZJEPJB", "QNYCXSR", "WZSGRSYJJB", "TSHYGZXJB", "NTBCB",
                          "JCHTBCB", "GPQQXQSRMXB", "FGZXJB"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end())
            << n << " has no backup table";
    // These tables need only exist; whether they have a backup is not checked.
    for (const char *n :
         {"SBFB", "NSRJCXXZB", "WJRYJCXXB", "WJRYRCXXB", "KJSBHZB", "JKMXXX", "SYS", "BLXXB"})
        EXPECT_NE(cat.table(n), nullptr) << n;
}

// Creates every table, copies a row of each table into its backup table with a whole-row
// statement, and checks the defaults a new declaration row relies on.
void createAndCopy(Connection &con)
{
    const Catalogue cat = shipped();
    cat.create(con);
    for (const auto &[t, bg] : backupPairs(cat)) {
        std::string cols, marks;
        Params values;
        for (const auto &c : t->columns) {
            // Only columns a row cannot do without are filled: NOT NULL ones and WYSBH, never the
            // AUTOINC id. For example, a NOT NULL INTEGER column gets 1 and any other given column
            // gets "k1".
            if (c.type == "AUTOINC" || !(c.notNull || c.name == "WYSBH"))
                continue;
            cols += (cols.empty() ? "" : ", ") + c.name;
            marks += marks.empty() ? "?" : ", ?";
            if (c.type == "INTEGER")
                values.emplace_back(1);
            else
                values.emplace_back(std::string("k1"));
        }
        con.execute("INSERT INTO " + t->name + " (" + cols + ") VALUES (" + marks + ")", values);
        // SELECT * works here only because the mirror test holds both tables to the same columns
        // in the same order; execute's result is compared with 1, one copied row.
        EXPECT_EQ(con.execute("INSERT INTO " + bg->name + " SELECT * FROM " + t->name), 1)
            << t->name;
    }
    // Ids grow with insertion: the id of a deleted last row is not given out again.
    for (const auto &t : cat.tables()) {
        // Only tables whose first column is AUTOINC are checked, and the insert below relies on
        // each of them having a KJYWRBM column.
        if (t.columns.empty() || t.columns.front().type != "AUTOINC")
            continue;
        const std::string insert = "INSERT INTO " + t.name + " (KJYWRBM) VALUES (?)";
        con.execute(insert, {"grow"});
        con.execute(insert, {"grow"});
        // With ids 1 to 3 in the table, 3 is deleted and the next insert must get 4, not 3 again.
        const auto last = con.query("SELECT max(id) FROM " + t.name).field(0).toInt();
        con.execute("DELETE FROM " + t.name + " WHERE id = ?", {last});
        con.execute(insert, {"grow"});
        EXPECT_GT(con.query("SELECT max(id) FROM " + t.name).field(0).toInt(), last) << t.name;
    }
    // sbfk, kkfk, sblx and sbcs are left out of the insert so the values read back are the
    // columns' own defaults.
    con.execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, yhm) VALUES (?, ?, ?, ?, ?)",
                {"a1", "w1", "202401", 0, "op"});
    Query q = con.query("SELECT sbfk, kkfk, sblx, sbcs FROM sbzb WHERE kjywrbm = ? AND wysbh = ?",
                        {"a1", "w1"});
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field("sbfk").toInt(-1), 0);
    EXPECT_EQ(q.field("kkfk").toInt(-1), 0);
    // Type and count stay empty until the withholding report is first built.
    EXPECT_TRUE(q.field("sblx").isNullOrEmpty());
    EXPECT_TRUE(q.field("sbcs").isNullOrEmpty());
    // Chinese text and amounts keep their values.
    const std::string name = "张三&<\"";
    con.execute("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, sre, sl) VALUES (?, ?, ?, ?, ?)",
                {"a1", "w1", name, Currency::fromRaw(12345000), Currency::fromRaw(250)});
    q = con.query("SELECT id, nsrxm, sre, sl FROM kjsdsbgb WHERE kjywrbm = ?", {"a1"});
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field("nsrxm").toString(), name);
    EXPECT_EQ(q.field("sre").toCurrency(), Currency::fromRaw(12345000));
    EXPECT_EQ(q.field("sl").toCurrency(), Currency::fromRaw(250));
    // The id is not bound in the insert, so a positive value shows the database numbered the row
    // itself.
    EXPECT_GT(q.field("id").toInt(), 0);
}

TEST(DeclarationSchema, CreatesAndCopiesOnSqlite)
{
    // The database file lives in the temporary directory, which QTemporaryDir removes when the
    // test ends.
    QTemporaryDir dir;
    ConnectParams p;
    p.dbType = "SQLITE";
    p.path = dir.filePath("d.db").toStdString();
    createAndCopy(*Connection::open(p));
}

TEST(DeclarationSchema, CreatesAndCopiesOnMariaDb)
{
    // The temporary MariaDB is static, so it is made only once per process; the macro on the next
    // line decides whether the test goes on with it.
    static testsupport::TempMariaDb db("declschema");
    QELV_REQUIRE_MARIADB(db);
    createAndCopy(*Connection::open(testsupport::mariaDbParams(db)));
}

} // namespace
