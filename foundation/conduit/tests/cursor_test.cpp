// The forward-only cursor against SQLite files and a real MariaDB server: the rows it streams
// are those of the whole-result query, an early stop frees the statement, a connection lost
// mid-read fails cleanly, and other statements may run while it is open. The statement watch of
// the work-counting tests reports each MariaDB statement's rows and index entries examined.

#include "qelv/conduit/database.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

using namespace qelv;
using namespace qelv::conduit;

namespace {

testsupport::TempMariaDb &cursorDb()
{
    static testsupport::TempMariaDb db("cursor");
    return db;
}

class CursorTest : public ::testing::TestWithParam<DbKind>
{
protected:
    void SetUp() override
    {
        if (maria()) {
            QELV_REQUIRE_MARIADB(cursorDb());
            params = testsupport::mariaDbParams(cursorDb());
        } else {
            ASSERT_TRUE(dir.isValid());
            params.dbType = "SQLITE";
            params.path = dir.filePath("main.db").toStdString();
        }
        con = Connection::open(params);
        if (maria()) {
            ASSERT_EQ(con->kind(), testsupport::mariaDbKind());
        }
        for (const auto &t : {"T_MIXED", "T_BIG"})
            if (con->hasTable(t))
                con->execute(std::string("DROP TABLE ") + t);
        con->execute(std::string("CREATE TABLE T_MIXED (ID INTEGER, N BIGINT, RATE ") +
                     (maria() ? "DOUBLE" : "REAL") +
                     ", AMOUNT DECIMAL(16,4), TOTAL DECIMAL(16,2), NAME VARCHAR(100), "
                     "STAMP DATETIME, DATA " +
                     (maria() ? "VARBINARY(50)" : "BLOB") + ")");
        const DateTime stamp = DateTime::fromParts({2026, 11, 30, 8, 15, 0, 0});
        auto insert = con->prepare("INSERT INTO T_MIXED VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        insert.execute({1, 9000000000LL, 0.2, Currency::fromRaw(12345678), Currency::fromRaw(-500),
                        "扣缴义务人", stamp, Bytes{std::string("\0\x01\xff", 3)}});
        insert.execute({2, Variant::null(), Variant::null(), Variant::null(), Variant::null(),
                        Variant::null(), Variant::null(), Variant::null()});
        insert.execute({3, 0, -1.5, Currency(), Currency::fromInt(3), "O'Brien \"<&>\"",
                        stamp.addDays(-40), Bytes{}});
    }

    bool maria() const { return GetParam() == DbKind::MariaDb; }

    // T_BIG with 2^doublings rows of a 200-character text.
    void fillBig(int doublings)
    {
        con->execute("CREATE TABLE T_BIG (ID INTEGER, NAME VARCHAR(250))");
        con->execute("INSERT INTO T_BIG (ID, NAME) VALUES (?, ?)", {0, std::string(200, 'x')});
        for (int i = 0, n = 1; i < doublings; ++i, n *= 2)
            con->execute("INSERT INTO T_BIG (ID, NAME) SELECT ID + ?, NAME FROM T_BIG", {n});
    }

    QTemporaryDir dir;
    ConnectParams params;
    std::shared_ptr<Connection> con;
};

TEST_P(CursorTest, StreamsTheRowsOfTheWholeResult)
{
    struct Case
    {
        const char *sql;
        Params params;
    };
    const Case cases[] = {
        {"SELECT * FROM T_MIXED ORDER BY ID", {}},
        {"SELECT NAME, AMOUNT, ID FROM T_MIXED WHERE ID >= ? AND NAME <> ? ORDER BY ID DESC",
         {1, "x"}},
        {"SELECT COUNT(*) AS N, SUM(TOTAL) AS S, 'a :word' AS T FROM T_MIXED", {}},
        {"SELECT * FROM T_MIXED WHERE ID > ?", {99}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const Query q = con->query(c.sql, c.params);
        Cursor cur = con->cursor(c.sql, c.params);
        ASSERT_EQ(cur.fieldCount(), q.fieldCount());
        for (int i = 0; i < q.fieldCount(); ++i)
            EXPECT_EQ(cur.fieldName(i), q.fieldName(i));
        std::size_t row = 0;
        for (; !cur.eof(); cur.next(), ++row) {
            ASSERT_LT(row, q.rows().size());
            EXPECT_EQ(cur.recNo(), static_cast<long long>(row));
            EXPECT_TRUE(cur.isOpen());
            for (int i = 0; i < cur.fieldCount(); ++i) {
                const Variant &expected = q.rows()[row][static_cast<std::size_t>(i)];
                EXPECT_EQ(cur.field(i), expected) << "row " << row << " field " << q.fieldName(i);
                EXPECT_EQ(cur.field(i).type(), expected.type()) << q.fieldName(i);
            }
        }
        EXPECT_EQ(row, q.rows().size());
        EXPECT_FALSE(cur.isOpen());
        EXPECT_THROW(cur.field(0), DbError);
        cur.next(); // at the end: stays there
        EXPECT_TRUE(cur.eof());
    }

    Cursor cur = con->cursor("SELECT ID, NAME FROM T_MIXED ORDER BY ID");
    EXPECT_EQ(cur.fieldIndex("name"), 1);
    EXPECT_EQ(cur.fieldIndex("OTHER"), -1);
    EXPECT_THROW(cur.requireField("OTHER"), DbError);
    EXPECT_THROW(cur.field(2), DbError);
    EXPECT_EQ(cur.field("name").toString(), "扣缴义务人");
}

// The values are the cursor's own: the caller's may be gone before the rows are read.
TEST_P(CursorTest, ValuesNeedNotOutliveTheOpeningCall)
{
    const std::string key = "扣缴义务人之一个较长的名称";
    con->execute("CREATE INDEX IX_MIXED_NAME ON T_MIXED (NAME, ID)");
    for (int id : {4, 5, 6})
        con->execute("INSERT INTO T_MIXED (ID, NAME) VALUES (?, ?)", {id, key});
    Cursor cur = con->cursor("SELECT ID FROM T_MIXED WHERE NAME = ? ORDER BY NAME, ID",
                             {std::string(key)});
    std::vector<std::string> reuse(16, std::string(key.size(), 'z')); // takes the freed memory
    std::vector<long long> ids;
    for (; !cur.eof(); cur.next())
        ids.push_back(cur.field(0).toInt());
    EXPECT_EQ(ids, (std::vector<long long>{4, 5, 6}));
}

TEST_P(CursorTest, BadStatementsFailOnOpening)
{
    EXPECT_THROW(con->cursor("SELECT * FROM NO_SUCH_TABLE"), DbError);
    EXPECT_THROW(con->cursor("SELECT * FROM T_MIXED WHERE ID = ?"), DbError);
    EXPECT_THROW(con->cursor("SELECT * FROM T_MIXED WHERE ID = ?", {1, 2}), DbError);
    if (!maria()) { // one statement per cursor; MariaDB refuses several without a flag anyway
        EXPECT_THROW(con->cursor("SELECT 1; SELECT 2"), DbError);
    }
    // The connection is usable afterwards.
    EXPECT_EQ(con->query("SELECT COUNT(*) AS N FROM T_MIXED").field("N").toInt(), 3);
}

TEST_P(CursorTest, EarlyStopReleasesTheStatement)
{
    fillBig(17); // 131,072 rows, about 26 MB
    // The server sends a streamed result while the cursor reads it (Debian's MariaDB ODBC driver,
    // 3.1.15, reads the whole result when the statement runs: it streams from 3.1.17 on).
    const bool streamed = maria() && !testsupport::mariaDbThroughOdbc();
    const auto id = maria() ? con->query("SELECT CONNECTION_ID() AS ID").field("ID").toInt() : 0;
    auto other = Connection::open(params);
    // What the server is doing for the connection: "Query" while it sends a result.
    const auto command = [&] {
        return other->query("SELECT COMMAND FROM information_schema.PROCESSLIST WHERE ID = ?", {id})
            .field("COMMAND")
            .toString();
    };
    {
        Cursor cur = con->cursor("SELECT ID, NAME FROM T_BIG ORDER BY ID");
        for (int i = 0; i < 3; ++i, cur.next())
            ASSERT_EQ(cur.field(0).toInt(), i);
        if (streamed) {
            EXPECT_EQ(command(), "Query");
        } else if (!maria()) { // the open statement keeps the table in use
            EXPECT_THROW(con->execute("DROP TABLE T_BIG"), DbError);
        }
    }
    if (maria()) {
        std::string state = command();
        for (int i = 0; i < 1000 && state != "Sleep"; ++i) { // a bound of 20 seconds
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            state = command();
        }
        EXPECT_EQ(state, "Sleep");
    }
    con->execute("DROP TABLE T_BIG");
    EXPECT_FALSE(con->hasTable("T_BIG"));

    // close() does the same as leaving the scope.
    Cursor cur = con->cursor("SELECT ID FROM T_MIXED ORDER BY ID");
    cur.close();
    EXPECT_TRUE(cur.eof());
    EXPECT_FALSE(cur.isOpen());
    con->execute("DROP TABLE T_MIXED");
}

TEST_P(CursorTest, OtherStatementsRunWhileACursorIsOpen)
{
    fillBig(12);
    Cursor cur = con->cursor("SELECT ID, NAME FROM T_BIG ORDER BY ID");
    long long expected = 0;
    for (; !cur.eof() && expected < 10; cur.next(), ++expected)
        ASSERT_EQ(cur.field(0).toInt(), expected);
    // The same connection, the cursor still open.
    EXPECT_EQ(con->execute("UPDATE T_MIXED SET NAME = ? WHERE ID = ?", {"changed", 3}), 1);
    EXPECT_EQ(con->query("SELECT NAME FROM T_MIXED WHERE ID = 3").field("NAME").toString(),
              "changed");
    Cursor second = con->cursor("SELECT ID FROM T_MIXED ORDER BY ID");
    EXPECT_EQ(second.field(0).toInt(), 1);
    for (; !cur.eof(); cur.next(), ++expected) {
        ASSERT_EQ(cur.field(0).toInt(), expected);
        ASSERT_EQ(cur.field(1).toString().size(), 200u);
    }
    EXPECT_EQ(expected, 4096);
    second.next();
    EXPECT_EQ(second.field(0).toInt(), 2);
}

TEST_P(CursorTest, ClosedConnectionEndsAnOpenCursor)
{
    fillBig(10);
    Cursor cur = con->cursor("SELECT ID FROM T_BIG ORDER BY ID");
    cur.next();
    EXPECT_EQ(cur.field(0).toInt(), 1);
    con->close();
    try {
        cur.next();
        ADD_FAILURE() << "a cursor read on after its connection was closed";
    } catch (const DbError &e) {
        EXPECT_EQ(std::string(e.what()), "connection is closed");
    }
    EXPECT_TRUE(cur.eof());
    EXPECT_FALSE(cur.isOpen());
    con->reopen();
    con->execute("DROP TABLE T_BIG"); // nothing holds the table any more
    EXPECT_FALSE(con->hasTable("T_BIG"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CursorTest, ::testing::Values(DbKind::Sqlite, DbKind::MariaDb),
                         [](const auto &info) {
                             return info.param == DbKind::Sqlite ? "Sqlite" : "MariaDb";
                         });

// Amount columns of SQLite hold doubles; read back they are the double's exact value rounded to
// four decimals, half to even, whichever way the layer gets there.
TEST(SqliteAmounts, StoredDoublesRoundToFourDecimals)
{
    QTemporaryDir dir;
    ConnectParams p;
    p.dbType = "SQLITE";
    p.path = dir.filePath("amounts.db").toStdString();
    auto con = Connection::open(p);
    con->execute("CREATE TABLE T_AMOUNTS (ID INTEGER, AMOUNT DECIMAL(16,4))");
    const double values[] = {0.1,
                             123.4567,
                             -0.0001,
                             0.12345,
                             0.00005,
                             -2.00005,
                             1e-9,
                             4.5,
                             1e11,
                             1e15,
                             123456789.12345678,
                             0.30000000000000004};
    for (std::size_t i = 0; i < std::size(values); ++i)
        con->execute("INSERT INTO T_AMOUNTS VALUES (?, ?)", {static_cast<int>(i), values[i]});
    Cursor c = con->cursor("SELECT AMOUNT FROM T_AMOUNTS ORDER BY ID");
    for (const double v : values) {
        ASSERT_FALSE(c.eof());
        const Variant &got = c.field(0);
        if (std::fabs(v) >= 9.0e14) // too large for an amount: stays a number
            EXPECT_NE(got.type(), Variant::Type::Currency) << v;
        else
            EXPECT_EQ(got, Variant(Currency::fromDouble(v))) << v;
        c.next();
    }
    EXPECT_EQ(con->query("SELECT AMOUNT FROM T_AMOUNTS WHERE ID = 0").field(0),
              Variant(Currency::fromRaw(1000)));
}

// The server drops the connection while a large result is read: the read fails with the
// client's code, the cursor is closed and the connection connects again for the next statement.
TEST(CursorErrors, ConnectionDroppedMidReadFailsCleanly)
{
    QELV_REQUIRE_MARIADB(cursorDb());
    const ConnectParams params = testsupport::mariaDbParams(cursorDb());
    auto con = Connection::open(params);
    con->execute("DROP TABLE IF EXISTS T_DROPPED_READ");
    con->execute("CREATE TABLE T_DROPPED_READ (ID INTEGER, NAME VARCHAR(250))");
    con->execute("INSERT INTO T_DROPPED_READ VALUES (0, REPEAT('y', 200))");
    for (int i = 0, n = 1; i < 17; ++i, n *= 2)
        con->execute("INSERT INTO T_DROPPED_READ SELECT ID + ?, NAME FROM T_DROPPED_READ", {n});
    const auto id = con->query("SELECT CONNECTION_ID() AS ID").field("ID").toInt();

    Cursor cur = con->cursor("SELECT ID, NAME FROM T_DROPPED_READ ORDER BY ID");
    ASSERT_FALSE(cur.eof());
    Connection::open(params)->execute("KILL " + std::to_string(id));
    long long rows = 0;
    try {
        for (; !cur.eof(); cur.next())
            ++rows;
        ADD_FAILURE() << "all rows read from a killed connection";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.code() == 2013 || e.code() == 2006 || e.code() == 1927) << e.what();
    }
    EXPECT_LT(rows, 131072);
    EXPECT_TRUE(cur.eof());
    EXPECT_FALSE(cur.isOpen());
    EXPECT_THROW(cur.field(0), DbError);
    EXPECT_EQ(con->query("SELECT COUNT(*) AS N FROM T_DROPPED_READ").field("N").toInt(), 131072);
    con->execute("DROP TABLE T_DROPPED_READ");
}

// Each statement's rows examined by its text: a text without values, a statement with values
// read through a cursor, whose index entries the condition on the index's third column turns
// away inside the index count too, and a join of a table with itself through a scan (a full
// join); the values each ran with; nothing once the watch is off, and every statement's results
// as without it.
TEST(StatementWatch, ReportsEachStatementsRowsExamined)
{
    QELV_REQUIRE_MARIADB(cursorDb());
    if (testsupport::mariaDbThroughOdbc())
        GTEST_SKIP() << "the watch is the native client's";
    auto con = Connection::open(testsupport::mariaDbParams(cursorDb()));
    con->execute("DROP TABLE IF EXISTS T_WATCHED");
    con->execute("CREATE TABLE T_WATCHED (ID INTEGER PRIMARY KEY, K INTEGER, L INTEGER, "
                 "J INTEGER, V INTEGER, INDEX IX_KLJ (K, L, J))");
    for (int i = 0; i < 100; ++i)
        con->execute("INSERT INTO T_WATCHED VALUES (?, ?, ?, ?, ?)", {i, i % 10, i % 7, i % 3, i});
    const std::string scan = "SELECT count(*) FROM T_WATCHED WHERE ID + 0 >= 0";
    const std::string byKey = "SELECT V FROM T_WATCHED FORCE INDEX (IX_KLJ) WHERE K = ? AND J = ?";
    const std::string join = "SELECT count(*) FROM T_WATCHED a JOIN T_WATCHED b ON a.ID + 0 = "
                             "b.ID + 0 WHERE a.K = ?";
    std::map<std::string, MariaStatementWork> seen;
    watchMariaStatements([&seen](const MariaStatementWork &w) { seen[w.sql] = w; });
    EXPECT_EQ(con->query(scan).field(0).toInt(), 100);
    int rows = 0;
    for (Cursor c = con->cursor(byKey, {3, 0}); !c.eof(); c.next())
        ++rows;
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(con->query(join, {3}).field(0).toInt(), 10);
    watchMariaStatements({});
    EXPECT_EQ(con->query(scan).field(0).toInt(), 100);
    con->execute("DROP TABLE T_WATCHED");

    ASSERT_EQ(seen.size(), 3u);
    // Every row, and the end of the table.
    EXPECT_GE(seen[scan].examined, 100u);
    EXPECT_LE(seen[scan].examined, 101u);
    EXPECT_EQ(seen[scan].fullJoins, 0u);
    EXPECT_TRUE(seen[scan].values.empty());
    // The key's ten index entries, four of them read, and the key's end.
    EXPECT_GE(seen[byKey].examined, 10u);
    EXPECT_LE(seen[byKey].examined, 12u);
    ASSERT_EQ(seen[byKey].values.size(), 2u);
    EXPECT_EQ(seen[byKey].values[0].toInt(), 3);
    EXPECT_EQ(seen[byKey].values[1].toInt(), 0);
    EXPECT_EQ(seen[join].fullJoins, 1u);
    EXPECT_GE(seen[join].examined, 110u);
}

} // namespace
