/*
 * Tests the schema catalogue: text parsing with errors that name file and line, making tables of
 * every column type and reading values back, and upgrading an older table to a newer catalogue on
 * SQLite and MariaDB. Text goes in through addText; create or upgrade then run DDL on a
 * Connection. Expected DDL is rebuilt with the catalogue's own static builders for the
 * connection's dialect, so no test spells out dialect SQL. Upgrade returns a SchemaUpgrade listing
 * the statements it ran and the unique indexes it refused because of duplicate rows, with their
 * clashing keys. The upgrade helpers drop their tables first and can run one after another on the
 * same connection.
 */
#include "qelv/conduit/schema.h"

#include "qelv/core/gbk.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <tuple>

using namespace qelv;
using namespace qelv::conduit;

namespace {

// Catalogue text: a TABLE line starts a table; indented lines give a column with its type, NOT
// NULL and DEFAULT; UNIQUE and INDEX name an index; KEY gives the primary key. A doubled quote
// inside a default stands for one quote, so NAME defaults to it's.
const char *kAllTypes = R"(# every type once
TABLE T_ALL
  ID      AUTOINC
  N       INTEGER  NOT NULL DEFAULT 0
  BIG     BIGINT
  D       DOUBLE
  AMOUNT  DECIMAL(16,2)
  NAME    TEXT(20) DEFAULT 'it''s'
  BODY    MEMO
  AT      DATETIME
  RAW     BLOB
  FLAG    BOOL
UNIQUE UX_T_ALL_NAME (NAME)
TABLE T_PAIR
  A  TEXT(10) NOT NULL
  B  INTEGER  NOT NULL
KEY (A, B)
)";

TEST(SchemaCatalogue, ShippedCatalogueHasTheLogTable)
{
    // The catalogue shipped in the source tree, found through the QELV_SOURCE_DIR environment
    // variable.
    const auto cat = Catalogue::load(std::string(std::getenv("QELV_SOURCE_DIR")) + "/data/schema");
    const TableDef *log = cat.table("xt_log");
    ASSERT_NE(log, nullptr);
    std::vector<std::string> names;
    for (const auto &c : log->columns)
        names.push_back(c.name);
    // Columns come back in the order the file lists them.
    EXPECT_EQ(names, (std::vector<std::string>{"LOGTIME", "LOGTYPE", "LOGLEVEL", "ZXTMC",
                                               "MODULENAME", "CZY", "MESSAGE"}));
}

TEST(SchemaCatalogue, BadTextNamesFileAndLine)
{
    // Each case pairs bad text with a fragment of its error. Errors carry "f.table:" and the line
    // number. The last case shows that made and retired index names are compared regardless of
    // case.
    const std::pair<const char *, const char *> cases[] = {
        {"  A INTEGER\n", ":1: TABLE line expected"},
        {"TABLE T\n  A VARCHAR(3)\n", ":2: unknown type VARCHAR"},
        {"TABLE T\n  A TEXT\n", ":2: TEXT needs a size"},
        {"TABLE T\n  A INTEGER DEFAULT 1;DROP\n", ":2: DEFAULT takes"},
        {"TABLE T\n  A INTEGER\nKEY (B)\n", "key column B"},
        {"TABLE T;X\n  A INTEGER\n", ":1: bad table name"},
        {"TABLE T\n", "has no columns"},
        {"TABLE T\n  A INTEGER\nRETIRED IX_A (A)\n", ":3: RETIRED takes one index name"},
        {"TABLE T\n  A INTEGER\nINDEX IX_A (A)\nRETIRED ix_a\n",
         "IX_A of T is both made and retired"},
    };
    for (const auto &[textIn, expected] : cases) {
        Catalogue cat;
        // A fresh catalogue per case. Every rejection is a std::runtime_error; acceptance is
        // itself a failure.
        try {
            cat.addText(textIn, "f.table");
            ADD_FAILURE() << "accepted: " << textIn;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

void createAndUse(Connection &con)
{
    Catalogue cat;
    cat.addText(kAllTypes, "test");
    // Leftovers from an earlier call on the same database are dropped, so creation starts from
    // nothing.
    for (const auto &t : {"T_ALL", "T_PAIR"})
        if (con.hasTable(t))
            con.execute(std::string("DROP TABLE ") + t);
    cat.create(con);
    // create skips tables that already exist. Naming an unknown table in the list throws DbError.
    cat.create(con); // again: nothing happens
    EXPECT_THROW(cat.create(con, {"T_MISSING"}), DbError);
    EXPECT_EQ(con.primaryKey("T_PAIR"), (std::vector<std::string>{"A", "B"}));

    const DateTime at = DateTime::fromParts({2023, 12, 31, 23, 59, 58, 0});
    // ID, N and NAME are left out to check their defaults: 1 from the autoincrement, 0 and it's.
    // The byte string uses an explicit length to keep its NUL and 0xff bytes.
    con.execute("INSERT INTO T_ALL (BIG, D, AMOUNT, BODY, AT, RAW, FLAG) VALUES (?,?,?,?,?,?,?)",
                {9000000000LL, 0.25, Currency::fromRaw(123456700), std::string(5000, 'x'), at,
                 Bytes{std::string("\0\x01\xff", 3)}, true});
    auto q = con.query("SELECT * FROM T_ALL");
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("ID").toInt(), 1);
    EXPECT_EQ(q.field("N").toInt(), 0);
    EXPECT_EQ(q.field("NAME").toString(), "it's");
    EXPECT_EQ(q.field("BIG").toInt(), 9000000000LL);
    EXPECT_DOUBLE_EQ(q.field("D").toDouble(), 0.25);
    EXPECT_EQ(q.field("AMOUNT").type(), Variant::Type::Currency);
    EXPECT_EQ(q.field("AMOUNT").toCurrency(), Currency::fromRaw(123456700));
    EXPECT_EQ(q.field("BODY").toString().size(), 5000u);
    EXPECT_EQ(q.field("AT").toDateTime(), at);
    EXPECT_EQ(q.field("RAW").toBytes(), std::string("\0\x01\xff", 3));
    // The BOOL column reads back as 1.
    EXPECT_EQ(q.field("FLAG").toInt(), 1);
    EXPECT_EQ(con.lastInsertId(), 1);
    // The unique index holds.
    EXPECT_THROW(con.execute("INSERT INTO T_ALL (NAME) VALUES ('it''s')"), DbError);
}

TEST(SchemaCatalogue, TablesOfEveryTypeOnSqlite)
{
    QTemporaryDir dir;
    // A folder name with a space and Chinese characters checks that such database paths open.
    ASSERT_TRUE(QDir(dir.path()).mkpath("a folder 扣缴"));
    ConnectParams p;
    p.dbType = "SQLITE";
    p.path = dir.filePath("a folder 扣缴/s.db").toStdString();
    createAndUse(*Connection::open(p));
}

TEST(SchemaCatalogue, TablesOfEveryTypeOnMariaDb)
{
    static testsupport::TempMariaDb db("schema");
    QELV_REQUIRE_MARIADB(db);
    auto con = Connection::open(testsupport::mariaDbParams(db));
    ASSERT_EQ(con->kind(), testsupport::mariaDbKind());
    createAndUse(*con);
    // Sixteen digits do not survive a double; the server's decimal text reads as Currency.
    const Currency big = Currency::parseOr("99999999999999.99", Currency());
    // The value is bound as Currency. Both the stored column and its SUM read back as that same
    // Currency.
    con->execute("UPDATE T_ALL SET AMOUNT = ?", {big});
    auto q = con->query("SELECT AMOUNT, SUM(AMOUNT) AS S FROM T_ALL");
    EXPECT_EQ(q.field("AMOUNT").toCurrency(), big);
    EXPECT_EQ(q.field("S").toCurrency(), big);
}

} // namespace

namespace {

// A table as an older catalogue had it, and the catalogue after it grew: new columns, a plain
// and a unique index, an index replaced by a wider one under a new name, a new table.
const char *kOlder = R"(TABLE T_OLD
  ID    AUTOINC
  K     TEXT(10) NOT NULL
  M     TEXT(6)
  N     INTEGER
INDEX IX_T_OLD_N (N)
INDEX IX_T_OLD_K (K)
)";

// Compared with kOlder: three columns follow the four old ones at positions 4 to 6. Indexes 1 to 3
// are new, index 0 is unchanged, and IX_T_OLD_K is retired. T_NEW is new.
const char *kNewer = R"(TABLE T_OLD
  ID    AUTOINC
  K     TEXT(10) NOT NULL
  M     TEXT(6)
  N     INTEGER
  GXCS  INTEGER  DEFAULT 0
  NOTE  TEXT(10) DEFAULT 'new'
  AMT   DECIMAL(16,4)
INDEX IX_T_OLD_N (N)
INDEX IX_T_OLD_M (M)
UNIQUE UX_T_OLD_KM (K, M)
INDEX IX_T_OLD_KN (K, N)
RETIRED IX_T_OLD_K
TABLE T_NEW
  A  TEXT(10) NOT NULL
  B  INTEGER  DEFAULT 0
KEY (A)
INDEX IX_T_NEW_B (B)
)";

Catalogue catalogue(const char *text)
{
    Catalogue cat;
    cat.addText(text, "test");
    return cat;
}

// The older table made afresh, holding rows (k, m, n).
void olderTable(Connection &con, const std::vector<std::tuple<const char *, const char *, int>> &rows)
{
    // Both tables are dropped, so every call starts from the older schema even on a connection an
    // earlier helper used.
    for (const auto &t : {"T_OLD", "T_NEW"})
        if (con.hasTable(t))
            con.execute(std::string("DROP TABLE ") + t);
    catalogue(kOlder).create(con);
    for (const auto &[k, m, n] : rows)
        con.execute("INSERT INTO T_OLD (K, M, N) VALUES (?, ?, ?)",
                    {k, m ? Variant(m) : Variant::null(), n});
}

// Every row of the table as text, by id.
std::vector<std::string> rowsOf(Connection &con, const std::string &columns)
{
    std::vector<std::string> out;
    // Fields are joined with "|", NULL is written as null, and rows are ordered by ID.
    for (Query q = con.query("SELECT " + columns + " FROM T_OLD ORDER BY ID"); !q.eof(); q.next()) {
        std::string row;
        for (int i = 0; i < q.fieldCount(); ++i)
            row += (i ? "|" : "") + (q.field(i).isNull() ? "null" : q.field(i).toString());
        out.push_back(row);
    }
    return out;
}

bool hasIndex(Connection &con, const std::string &table, const std::string &index)
{
    // Names are compared ignoring ASCII case.
    for (const auto &name : con.indexes(table))
        if (text::sameTextAscii(name, index))
            return true;
    return false;
}

void upgradeKeepsRows(Connection &con)
{
    const Catalogue newer = catalogue(kNewer);
    const int dialect = Catalogue::ddlDialect(con);
    // Two rows share k3 with a NULL M. They do not block UX_T_OLD_KM, because NULLs do not clash
    // in a unique index.
    olderTable(con, {{"k1", "m1", 1}, {"k2", "m1", 2}, {"k3", nullptr, 3}, {"k3", nullptr, 4}});

    const SchemaUpgrade done = newer.upgrade(con);
    const TableDef &old = *newer.table("T_OLD");
    // Order checked: new columns in catalogue order, then new indexes in catalogue order, then the
    // retired index dropped, then the new table's DDL last.
    std::vector<std::string> expected = {Catalogue::addColumnDdl("T_OLD", old.columns[4], dialect),
                                         Catalogue::addColumnDdl("T_OLD", old.columns[5], dialect),
                                         Catalogue::addColumnDdl("T_OLD", old.columns[6], dialect),
                                         Catalogue::indexDdl("T_OLD", old.indexes[1], dialect),
                                         Catalogue::indexDdl("T_OLD", old.indexes[2], dialect),
                                         Catalogue::indexDdl("T_OLD", old.indexes[3], dialect),
                                         Catalogue::dropIndexDdl("T_OLD", "IX_T_OLD_K", dialect)};
    for (const auto &sql : Catalogue::ddl(*newer.table("T_NEW"), dialect))
        expected.push_back(sql);
    EXPECT_EQ(done.statements, expected);
    EXPECT_TRUE(done.refused.empty());
    // The rows are as they were, with the new columns' defaults; rows without M share K freely.
    EXPECT_EQ(rowsOf(con, "ID, K, M, N, GXCS, NOTE, AMT"),
              (std::vector<std::string>{"1|k1|m1|1|0|new|null", "2|k2|m1|2|0|new|null",
                                        "3|k3|null|3|0|new|null", "4|k3|null|4|0|new|null"}));
    for (const char *ix : {"IX_T_OLD_N", "IX_T_OLD_M", "UX_T_OLD_KM", "IX_T_OLD_KN"})
        EXPECT_TRUE(hasIndex(con, "T_OLD", ix)) << ix;
    EXPECT_FALSE(hasIndex(con, "T_OLD", "IX_T_OLD_K"));
    EXPECT_TRUE(hasIndex(con, "T_NEW", "IX_T_NEW_B"));
    EXPECT_EQ(con.primaryKey("T_NEW"), std::vector<std::string>{"A"});
    // ('k1', 'm1') clashes with row 1 through the new unique index. The accepted row gets the
    // defaults 0 and new.
    EXPECT_THROW(con.execute("INSERT INTO T_OLD (K, M) VALUES ('k1', 'm1')"), DbError);
    con.execute("INSERT INTO T_OLD (K, M) VALUES ('k5', 'm5')");
    EXPECT_EQ(rowsOf(con, "K, GXCS, NOTE").back(), "k5|0|new");

    // Again: nothing to do.
    const SchemaUpgrade again = newer.upgrade(con);
    EXPECT_TRUE(again.statements.empty()) << testing::PrintToString(again.statements);
    EXPECT_TRUE(again.refused.empty());
    // The upgrade leaves no transaction open.
    EXPECT_FALSE(con.inTransaction());
}

// Rows that share the values of a new unique index: the index is left out and reported, every
// other change is made, no row changes; once the rows differ a later upgrade makes it.
void duplicatesRefuseTheUniqueIndex(Connection &con)
{
    const Catalogue newer = catalogue(kNewer);
    // (k2, m1) occurs three times (ids 1, 3, 5) and (k1, m1) twice (ids 2, 4). The k3 rows have
    // NULL M and form no duplicate.
    olderTable(con, {{"k2", "m1", 1},
                     {"k1", "m1", 2},
                     {"k2", "m1", 3},
                     {"k1", "m1", 4},
                     {"k2", "m1", 5},
                     {"k3", nullptr, 6},
                     {"k3", nullptr, 7}});
    const std::vector<std::string> before = rowsOf(con, "ID, K, M, N");

    // The first run makes the six other T_OLD changes (3 columns, 2 indexes, 1 drop) plus T_NEW.
    // The second makes nothing, but reports the refusal again because the rows still clash.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const SchemaUpgrade done = newer.upgrade(con);
        // Three columns, the new indexes but the refused one, the retired one dropped, the new
        // table.
        const size_t all =
            6u + Catalogue::ddl(*newer.table("T_NEW"), Catalogue::ddlDialect(con)).size();
        EXPECT_EQ(done.statements.size(), run == 0 ? all : 0u);
        ASSERT_EQ(done.refused.size(), 1u);
        const RefusedIndex &r = done.refused[0];
        EXPECT_EQ(r.table, "T_OLD");
        EXPECT_EQ(r.index.name, "UX_T_OLD_KM");
        ASSERT_EQ(r.duplicates.size(), 2u);
        // Duplicate groups come back ordered by key, with their row counts: k1 with 2, then k2
        // with 3.
        EXPECT_EQ(r.duplicates[0].key, (std::vector<Variant>{"k1", "m1"}));
        EXPECT_EQ(r.duplicates[0].rows, 2);
        EXPECT_EQ(r.duplicates[1].key, (std::vector<Variant>{"k2", "m1"}));
        EXPECT_EQ(r.duplicates[1].rows, 3);
        EXPECT_EQ(rowsOf(con, "ID, K, M, N"), before);
        EXPECT_FALSE(hasIndex(con, "T_OLD", "UX_T_OLD_KM"));
        EXPECT_TRUE(hasIndex(con, "T_OLD", "IX_T_OLD_M"));
        EXPECT_FALSE(hasIndex(con, "T_OLD", "IX_T_OLD_K"));
        EXPECT_TRUE(con.hasTable("T_NEW"));
    }

    // Ids 1 and 2 remain, one row per key, so the only statement left is the unique index at
    // position 2.
    con.execute("DELETE FROM T_OLD WHERE ID IN (3, 4, 5)");
    const SchemaUpgrade done = newer.upgrade(con);
    EXPECT_EQ(done.statements, std::vector<std::string>{Catalogue::indexDdl(
                                   "T_OLD", newer.table("T_OLD")->indexes[2],
                                   Catalogue::ddlDialect(con))});
    EXPECT_TRUE(done.refused.empty());
    EXPECT_TRUE(hasIndex(con, "T_OLD", "UX_T_OLD_KM"));
}

// Every call opens s.db in dir, so helpers given the same dir work on one file.
std::shared_ptr<Connection> sqliteIn(const QTemporaryDir &dir)
{
    ConnectParams p;
    p.dbType = "SQLITE";
    p.path = dir.filePath("s.db").toStdString();
    return Connection::open(p);
}

TEST(SchemaUpgrade, AddsTablesColumnsAndIndexesOnSqlite)
{
    QTemporaryDir dir;
    auto con = sqliteIn(dir);
    upgradeKeepsRows(*con);
    duplicatesRefuseTheUniqueIndex(*con);
}

TEST(SchemaUpgrade, AddsTablesColumnsAndIndexesOnMariaDb)
{
    static testsupport::TempMariaDb db("schemaup");
    QELV_REQUIRE_MARIADB(db);
    auto con = Connection::open(testsupport::mariaDbParams(db));
    upgradeKeepsRows(*con);
    duplicatesRefuseTheUniqueIndex(*con);
}

// SQLite takes the whole upgrade in one transaction: a step that fails (a NOT NULL column
// without a default cannot be given to rows) leaves the database as it was.
TEST(SchemaUpgrade, AFailingStepLeavesSqliteAsItWas)
{
    QTemporaryDir dir;
    auto con = sqliteIn(dir);
    olderTable(*con, {{"k1", "m1", 1}});
    // T_NEW comes first, so it is made before the failing ALTER; its absence afterwards shows the
    // whole upgrade was rolled back. BAD is NOT NULL with no default and cannot be added to the
    // existing row.
    const Catalogue failing = catalogue(R"(TABLE T_NEW
  A  TEXT(10) NOT NULL
TABLE T_OLD
  ID    AUTOINC
  K     TEXT(10) NOT NULL
  M     TEXT(6)
  N     INTEGER
  GXCS  INTEGER  DEFAULT 0
  BAD   INTEGER  NOT NULL
INDEX IX_T_OLD_N (N)
)");
    try {
        failing.upgrade(*con);
        ADD_FAILURE() << "upgraded";
    } catch (const DbError &e) {
        // The error begins with the failing statement followed by ": ".
        EXPECT_EQ(std::string(e.what()).rfind("ALTER TABLE T_OLD ADD COLUMN BAD INTEGER NOT NULL: ", 0),
                  0u)
            << e.what();
    }
    EXPECT_FALSE(con->inTransaction());
    EXPECT_FALSE(con->hasTable("T_NEW"));
    // GXCS, added before BAD, is gone as well.
    EXPECT_EQ(con->columns("T_OLD"), (std::vector<std::string>{"ID", "K", "M", "N"}));
    EXPECT_EQ(rowsOf(*con, "*"), std::vector<std::string>{"1|k1|m1|1"});
}

// MariaDB commits each schema change: an upgrade stopped half-way (here: one column and the
// index that replaces a retired one added by hand) is completed by the next one, and none runs
// inside a transaction it would end.
TEST(SchemaUpgrade, MariaDbCompletesAnUpgradeStoppedHalfWay)
{
    static testsupport::TempMariaDb db("schemahalf");
    QELV_REQUIRE_MARIADB(db);
    auto con = Connection::open(testsupport::mariaDbParams(db));
    olderTable(*con, {{"k1", "m1", 1}});
    // These two lines imitate an upgrade stopped half-way: GXCS and IX_T_OLD_KN are already there.
    con->execute("ALTER TABLE T_OLD ADD COLUMN GXCS INT DEFAULT 0");
    con->execute("CREATE INDEX IX_T_OLD_KN ON T_OLD (K, N)");
    const Catalogue newer = catalogue(kNewer);
    con->begin();
    // Inside an open transaction the upgrade throws, and the rollback shows nothing was made.
    EXPECT_THROW(newer.upgrade(*con), DbError);
    con->rollback();
    EXPECT_FALSE(con->hasTable("T_NEW"));

    const SchemaUpgrade done = newer.upgrade(*con);
    // Two columns, two indexes, the retired index dropped, the new table with its index.
    EXPECT_EQ(done.statements.size(), 6u) << testing::PrintToString(done.statements);
    // The drop comes after the two missing columns and the two missing indexes, so it is at
    // position 4.
    EXPECT_EQ(done.statements[4], "DROP INDEX IF EXISTS IX_T_OLD_K ON T_OLD");
    EXPECT_FALSE(hasIndex(*con, "T_OLD", "IX_T_OLD_K"));
    EXPECT_EQ(rowsOf(*con, "ID, K, M, N, GXCS, NOTE"), std::vector<std::string>{"1|k1|m1|1|0|new"});
    // A third upgrade finds nothing left to do.
    EXPECT_TRUE(newer.upgrade(*con).statements.empty());
}

} // namespace
