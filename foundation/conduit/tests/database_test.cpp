// The database layer against SQLite files and a real MariaDB server: the same cases on both.

#include "qelv/conduit/database.h"
#include "qelv/core/gbk.h"

#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace qelv;
using namespace qelv::conduit;

namespace {

testsupport::TempMariaDb &mariaDb()
{
    static testsupport::TempMariaDb db("conduit");
    return db;
}

ConnectParams mariaParams()
{
    return testsupport::mariaDbParams(mariaDb());
}

class DatabaseTest : public ::testing::TestWithParam<DbKind>
{
protected:
    void SetUp() override
    {
        if (GetParam() == DbKind::MariaDb) {
            QELV_REQUIRE_MARIADB(mariaDb());
            params = mariaParams();
        } else {
            ASSERT_TRUE(dir.isValid());
            params.dbType = "SQLITE";
            params.path = dir.filePath("main.db").toStdString();
        }
        con = Connection::open(params);
        if (GetParam() == DbKind::MariaDb) {
            ASSERT_EQ(con->kind(), testsupport::mariaDbKind());
        }
        for (const auto &t : {"T_VALUES", "T_KEYED"})
            if (con->hasTable(t))
                con->execute(std::string("DROP TABLE ") + t);
        const bool maria = GetParam() == DbKind::MariaDb;
        con->execute(std::string("CREATE TABLE T_VALUES (ID INTEGER, AMOUNT ") +
                     (maria ? "DOUBLE" : "REAL") +
                     ", NAME VARCHAR(100), STAMP DATETIME, NOTE VARCHAR(100))");
        con->execute("CREATE TABLE T_KEYED (CODE VARCHAR(20) NOT NULL, SEQ INTEGER NOT NULL, "
                     "NAME VARCHAR(100), PRIMARY KEY (CODE, SEQ))");
    }

    int count(const std::string &table)
    {
        auto q = con->query("SELECT COUNT(*) AS N FROM " + table);
        return static_cast<int>(q.field("n").toInt());
    }

    QTemporaryDir dir;
    ConnectParams params;
    std::shared_ptr<Connection> con;
};

TEST_P(DatabaseTest, BoundValuesKeepTheirTypes)
{
    // The same timestamp is bound in the first row and moved by one day in the second, and it
    // reads back as DateTime on both backends.
    const DateTime stamp = DateTime::fromParts({2024, 2, 29, 13, 45, 7, 0});
    // The NAME value holds a quote, a semicolon and a statement. Because it is bound, it is stored
    // as text, and T_VALUES survives to be read below.
    con->execute("INSERT INTO T_VALUES (ID, AMOUNT, NAME, STAMP, NOTE) VALUES (?,?,?,?,?)",
                 {1, 12.5, "O'Brien; DROP TABLE T_VALUES --", stamp, Variant::null()});
    // A Currency is bound into the floating AMOUNT column and must read back equal through
    // toCurrency. The ":word" value checks that a colon inside a bound value is not taken for a
    // named parameter.
    con->execute("INSERT INTO T_VALUES (ID, AMOUNT, NAME, STAMP, NOTE) VALUES (?,?,?,?,?)",
                 {2, Currency::fromRaw(1234567), "扣缴义务人", stamp.addDays(1), ":word"});

    auto q = con->query("SELECT * FROM T_VALUES WHERE ID >= ? ORDER BY ID", {1});
    // Both rows come back, and the query starts on the first one, where bof already holds.
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_TRUE(q.bof());
    // Field lookup ignores case: "id", "Amount" and "AMOUNT" all name the same columns.
    EXPECT_EQ(q.field("id").toInt(), 1);
    EXPECT_EQ(q.field("Amount").type(), Variant::Type::Double);
    EXPECT_DOUBLE_EQ(q.field("AMOUNT").toDouble(), 12.5);
    EXPECT_EQ(q.field("NAME").toString(), "O'Brien; DROP TABLE T_VALUES --");
    EXPECT_EQ(q.field("STAMP").type(), Variant::Type::DateTime);
    EXPECT_EQ(q.field("STAMP").toDateTime().toIsoString(), "2024-02-29 13:45:07");
    EXPECT_TRUE(q.field("NOTE").isNull());
    q.next();
    EXPECT_EQ(q.field("NAME").toString(), "扣缴义务人");
    EXPECT_EQ(q.field("NOTE").toString(), ":word");
    EXPECT_EQ(q.field("AMOUNT").toCurrency(), Currency::fromRaw(1234567));
    // Moving past the second row leaves the query at eof, where reading any field throws DbError.
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_THROW(q.field("ID"), DbError);
    // last and prior move backwards. From the last row, two priors return to the start, where bof
    // holds again. An unknown column name throws DbError wherever the query stands.
    q.last();
    EXPECT_EQ(q.field(0).toInt(), 2);
    q.prior();
    q.prior();
    EXPECT_TRUE(q.bof());
    EXPECT_THROW(q.field("MISSING"), DbError);
    EXPECT_TRUE(con->hasTable("t_values"));
}

TEST_P(DatabaseTest, TextWithoutValuesRunsAsWritten)
{
    // With no values passed, the text runs as written. The ":name" inside the literal is not a
    // parameter, and the doubled quote ends up as a single quote in the stored value.
    con->execute("INSERT INTO T_VALUES (ID, NAME) VALUES (7, 'a :name and it''s')");
    auto q = con->query("SELECT NAME FROM T_VALUES WHERE NAME LIKE '%:name%'");
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("NAME").toString(), "a :name and it's");
    // execute returns the number of rows the statement matched. The second identical update still
    // reports 1 on both backends.
    EXPECT_EQ(con->execute("UPDATE T_VALUES SET NOTE = ? WHERE ID = ?", {"x", 7}), 1);
    // A row the statement matches counts, also when its values stay as they were.
    EXPECT_EQ(con->execute("UPDATE T_VALUES SET NOTE = ? WHERE ID = ?", {"x", 7}), 1);
    EXPECT_EQ(con->execute("UPDATE T_VALUES SET NOTE = 'x' WHERE ID = 7"), 1);
}

// Values of queries and cursors go in bound, never written into the text: a "?" inside a
// literal stays text wherever the literal ends, and long texts and bytes come back whole.
TEST_P(DatabaseTest, QueryValuesAreBoundNotWrittenIntoTheText)
{
    const bool maria = GetParam() == DbKind::MariaDb;
    // The bound "x'y" comes back intact, and the "?" inside the literal is neither a parameter nor
    // an error, so exactly one value binds.
    auto q = con->query("SELECT ? AS V, 'a ? in text' AS T", {"x'y"});
    EXPECT_EQ(q.field("V").toString(), "x'y");
    EXPECT_EQ(q.field("T").toString(), "a ? in text");
    if (maria) { // MariaDB ends no literal at an escaped quote
        // With an escaped quote the literal runs on to the second quote, so its "?" stays text and
        // "y" binds to the real parameter.
        q = con->query("SELECT 'it\\'s ?' AS T, ? AS V", {"y"});
        EXPECT_EQ(q.field("T").toString(), "it's ?");
        EXPECT_EQ(q.field("V").toString(), "y");
    }
    con->execute(std::string("CREATE TABLE T_LONG (ID INTEGER, BODY ") +
                 (maria ? "LONGTEXT, DATA LONGBLOB)" : "TEXT, DATA BLOB)"));
    // The body repeats non-ASCII text with a counter until it reaches 20000 bytes, so any length
    // cut or encoding loss would show.
    std::string body;
    for (int i = 0; body.size() < 20000; ++i)
        body += "扣缴义务人" + std::to_string(i);
    // Byte i is i * 7 truncated to a char. The values wrap and include zero bytes (byte 0 is one),
    // so the data cannot pass through a C string unharmed.
    std::string data(10000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    con->execute("INSERT INTO T_LONG (ID, BODY, DATA) VALUES (?, ?, ?)", {1, body, Bytes{data}});
    // An empty Bytes value is bound for row 2. The cursor below reads it back as an empty string.
    con->execute("INSERT INTO T_LONG (ID, BODY, DATA) VALUES (?, ?, ?)", {2, "short", Bytes{}});
    // Bytes are also bound in the WHERE clause. Only row 1's DATA equals them, so the match has to
    // compare all 10000 bytes.
    q = con->query("SELECT ID, BODY, DATA FROM T_LONG WHERE ID >= ? AND DATA = ? ORDER BY ID",
                   {0, Bytes{data}});
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("BODY").toString(), body);
    EXPECT_EQ(q.field("DATA").toBytes(), data);
    int rows = 0;
    // A Cursor walks the same rows forward with eof and next. Rows are told apart by ID in column
    // 0, and the counter proves both rows were read.
    for (Cursor c = con->cursor("SELECT ID, BODY, DATA FROM T_LONG WHERE ID >= ? ORDER BY ID", {0});
         !c.eof(); c.next(), ++rows) {
        EXPECT_EQ(c.field(1).toString(), c.field(0).toInt() == 1 ? body : "short");
        EXPECT_EQ(c.field(2).toBytes(), c.field(0).toInt() == 1 ? data : "");
    }
    EXPECT_EQ(rows, 2);
}

TEST_P(DatabaseTest, PreparedStatementRunsManyTimesWithChangingValues)
{
    // One prepared statement takes 50 rounds of values. Odd i binds "odd", even i binds null, so
    // 25 NAMEs are NULL.
    auto st = con->prepare("INSERT INTO T_VALUES (ID, NAME) VALUES (?, ?)");
    for (int i = 0; i < 50; ++i)
        st.execute({i, i % 2 ? Variant("odd") : Variant::null()});
    EXPECT_EQ(count("T_VALUES"), 50);
    auto q = con->query("SELECT COUNT(*) AS N FROM T_VALUES WHERE NAME IS NULL");
    EXPECT_EQ(q.field("N").toInt(), 25);
    // Two placeholders with one value throws DbError. The statement checks the value count on each
    // run.
    EXPECT_THROW(st.execute({1}), DbError);
}

TEST_P(DatabaseTest, NestedTransactionsUseSavepoints)
{
    // Depth 1 starts the transaction, and depth 2 opens a savepoint inside it.
    con->begin();
    con->execute("INSERT INTO T_VALUES (ID) VALUES (1)");
    con->begin();
    EXPECT_EQ(con->transactionDepth(), 2);
    con->execute("INSERT INTO T_VALUES (ID) VALUES (2)");
    // This rollback only undoes the savepoint, so row 2 goes and row 1 stays. The next begin opens
    // a fresh savepoint for row 3, and the two commits release it and then commit the whole
    // transaction, leaving rows 1 and 3.
    con->rollback();
    con->begin();
    con->execute("INSERT INTO T_VALUES (ID) VALUES (3)");
    con->commit();
    con->commit();
    EXPECT_FALSE(con->inTransaction());
    auto q = con->query("SELECT ID FROM T_VALUES ORDER BY ID");
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.field("ID").toInt(), 1);
    q.next();
    EXPECT_EQ(q.field("ID").toInt(), 3);
    // A commit at depth 0 has nothing to end, so it throws.
    EXPECT_THROW(con->commit(), DbError);
}

// A statement that ends the transaction behind the layer's back makes the database refuse the
// savepoint steps after it: each level still ends, the transaction is rolled back whole, and
// the next transaction is one of its own.
TEST_P(DatabaseTest, RefusedSavepointStepsEndTheWholeTransaction)
{
    // A second connection that later checks which rows other sessions can see.
    auto other = Connection::open(params);
    // Releasing the savepoint is refused: its commit and the outer commit fail.
    con->begin();
    con->execute("INSERT INTO T_VALUES (ID) VALUES (1)");
    con->begin();
    con->execute("INSERT INTO T_VALUES (ID) VALUES (2)");
    // A raw ROLLBACK ends the transaction without the layer knowing, while the depth still reads
    // 2.
    con->execute("ROLLBACK");
    // The savepoint's commit fails, but its level still ends: the depth drops from 2 to 1.
    EXPECT_THROW(con->commit(), DbError);
    EXPECT_EQ(con->transactionDepth(), 1);
    // begin and execute both throw and leave the depth at 1, because the transaction they would
    // belong to is already gone.
    EXPECT_THROW(con->begin(), DbError); // no savepoint inside a transaction that is gone
    EXPECT_THROW(con->execute("INSERT INTO T_VALUES (ID) VALUES (6)"), DbError);
    EXPECT_EQ(con->transactionDepth(), 1);
    // The outer commit also throws and brings the depth to 0. The raw ROLLBACK undid rows 1 and 2,
    // so the table is empty.
    EXPECT_THROW(con->commit(), DbError);
    EXPECT_EQ(con->transactionDepth(), 0);
    EXPECT_EQ(count("T_VALUES"), 0);

    // Rolling back to the savepoint is refused: the outer levels end quietly.
    con->begin();
    con->execute("INSERT INTO T_VALUES (ID) VALUES (3)");
    con->begin();
    con->begin();
    con->execute("INSERT INTO T_VALUES (ID) VALUES (4)");
    // The raw ROLLBACK lands at depth 3. The first layer rollback throws because its savepoint no
    // longer exists. The remaining rollbacks take the depth from 2 to 1 to 0 without throwing.
    con->execute("ROLLBACK");
    EXPECT_THROW(con->rollback(), DbError);
    con->rollback();
    EXPECT_EQ(con->transactionDepth(), 1);
    con->rollback();
    EXPECT_EQ(con->transactionDepth(), 0);

    // The connection is sound again: a transaction commits for everyone to see.
    con->begin();
    con->execute("INSERT INTO T_VALUES (ID) VALUES (5)");
    con->commit();
    // Row 5 is the only one visible to other, since rows 3 and 4 went with the ended transaction.
    EXPECT_EQ(other->query("SELECT COUNT(*) AS N FROM T_VALUES").field("N").toInt(), 1);
}

// The database ends the transaction while a caller's savepoint is open: SQLite rolls it back for
// a trigger, MariaDB for a deadlock whose victim it is (the other session has written more).
// The caller catches the failure and goes on: every statement is refused with that failure and
// nothing of the operation is stored; once the levels have ended the connection works in
// autocommit again.
TEST_P(DatabaseTest, ATransactionTheDatabaseEndedStaysEndedForItsCallers)
{
    auto other = Connection::open(params);
    // Rows A and B exist before the transaction. The caller updates A first and then B, and B is
    // where the database ends the transaction.
    con->execute("INSERT INTO T_KEYED (CODE, SEQ, NAME) VALUES ('A', 1, 'a'), ('B', 1, 'b')");
    const bool maria = GetParam() == DbKind::MariaDb;
    // On SQLite, a trigger that raises ROLLBACK on any update giving row B is what ends the
    // transaction.
    if (!maria)
        con->execute("CREATE TRIGGER refuse_b AFTER UPDATE ON T_KEYED WHEN NEW.CODE = 'B' "
                     "BEGIN SELECT RAISE(ROLLBACK, 'row B is refused'); END");
    con->begin();
    con->execute("INSERT INTO T_VALUES (ID) VALUES (1)");
    con->begin();
    con->execute("UPDATE T_KEYED SET NAME = 'mine' WHERE CODE = 'A'");
    std::thread blocked;
    // On MariaDB, other writes 20 rows and locks B. Its thread then waits on A, which con holds.
    // When con asks for B, the two wait on each other, and the session that has written less, con,
    // becomes the deadlock victim.
    if (maria) {
        other->begin();
        for (int i = 0; i < 20; ++i)
            other->execute("INSERT INTO T_KEYED (CODE, SEQ) VALUES ('X', ?)", {i});
        other->execute("UPDATE T_KEYED SET NAME = 'theirs' WHERE CODE = 'B'");
        blocked = std::thread([&] {
            other->execute("UPDATE T_KEYED SET NAME = 'theirs' WHERE CODE = 'A'");
            other->commit();
        });
    }
    std::string failure;
    try {
        // This update must fail with the database's text: "Deadlock" on MariaDB, the trigger's
        // message on SQLite.
        con->execute("UPDATE T_KEYED SET NAME = 'mine' WHERE CODE = 'B'");
        ADD_FAILURE() << "the transaction was not ended";
    } catch (const DbError &e) {
        failure = e.what();
        EXPECT_NE(failure.find(maria ? "Deadlock" : "row B is refused"), std::string::npos)
            << failure;
    }
    // The join waits for other's blocked update to go through once con's locks are released, and
    // for its commit.
    if (blocked.joinable())
        blocked.join();

    // Runs f and requires it to throw DbError with exactly the text of the first failure, reported
    // again rather than a new message.
    const auto refusedWithTheFailure = [&](const char *what, const std::function<void()> &f) {
        try {
            f();
            ADD_FAILURE() << what << " ran on a transaction that is gone";
        } catch (const DbError &e) {
            EXPECT_EQ(std::string(e.what()), failure) << what;
        }
    };
    refusedWithTheFailure("execute", [&] { con->execute("INSERT INTO T_VALUES (ID) VALUES (2)"); });
    refusedWithTheFailure("execute with values",
                          [&] { con->execute("INSERT INTO T_VALUES (ID) VALUES (?)", {3}); });
    refusedWithTheFailure("query", [&] { con->query("SELECT COUNT(*) FROM T_VALUES"); });
    refusedWithTheFailure("cursor", [&] { con->cursor("SELECT ID FROM T_VALUES"); });
    // Preparing is not refused, but running the prepared statement is, like every other statement
    // route.
    auto st = con->prepare("INSERT INTO T_VALUES (ID) VALUES (?)");
    refusedWithTheFailure("statement", [&] { st.execute({4}); });
    refusedWithTheFailure("savepoint", [&] { con->begin(); });
    // None of the refused calls changed the depth: both levels are still open.
    EXPECT_EQ(con->transactionDepth(), 2);

    con->rollback(); // the savepoint's level ends quietly
    EXPECT_EQ(con->transactionDepth(), 1);
    // The outer commit throws with text containing "not committed" and ends the last level, so the
    // depth reaches 0.
    try {
        con->commit();
        ADD_FAILURE() << "an ended transaction was committed";
    } catch (const DbError &e) {
        EXPECT_NE(std::string(e.what()).find("not committed"), std::string::npos) << e.what();
    }
    EXPECT_EQ(con->transactionDepth(), 0);
    // other sees neither row 1 nor the 'mine' update of A, because nothing of the ended
    // transaction was stored.
    EXPECT_EQ(other->query("SELECT COUNT(*) AS N FROM T_VALUES").field("N").toInt(), 0);
    EXPECT_EQ(other->query("SELECT COUNT(*) AS N FROM T_KEYED WHERE NAME = 'mine'")
                  .field("N")
                  .toInt(),
              0);

    // At depth 0 a statement commits on its own, and the prepared one runs again.
    st.execute({5});
    // The statement prepared inside the ended transaction now commits on its own. The second check
    // counts rows 5 and 6.
    EXPECT_EQ(other->query("SELECT COUNT(*) AS N FROM T_VALUES WHERE ID = 5").field("N").toInt(), 1);
    con->begin();
    con->execute("INSERT INTO T_VALUES (ID) VALUES (6)");
    con->commit();
    EXPECT_EQ(other->query("SELECT COUNT(*) AS N FROM T_VALUES").field("N").toInt(), 2);
}

TEST_P(DatabaseTest, FailingStatementInTransactionLeavesDatabaseAsItWas)
{
    con->execute("INSERT INTO T_KEYED (CODE, SEQ, NAME) VALUES ('A', 1, 'first')");
    {
        // TransactionScope ties a transaction to this block. Leaving the block without a commit
        // rolls back the UPDATE and row B together.
        TransactionScope tx(*con);
        con->execute("UPDATE T_KEYED SET NAME = 'changed'");
        con->execute("INSERT INTO T_KEYED (CODE, SEQ) VALUES ('B', 1)");
        try {
            con->execute("INSERT INTO T_KEYED (CODE, SEQ) VALUES (?, ?)", {"A", 1});
            FAIL() << "duplicate key accepted";
        } catch (const DbError &e) {
            // The error carries a real code (not -1), its text contains that code, and
            // isDuplicateKey recognises it as a duplicate.
            EXPECT_NE(e.code(), -1);
            EXPECT_NE(std::string(e.what()).find(std::to_string(e.code())), std::string::npos);
            EXPECT_TRUE(con->isDuplicateKey(e)) << e.what();
        }
        try {
            // A NULL in a NOT NULL key column fails too, but it must not be classified as a
            // duplicate key.
            con->execute("INSERT INTO T_KEYED (CODE, SEQ) VALUES (?, ?)", {"C", Variant::null()});
            FAIL() << "a missing key value accepted";
        } catch (const DbError &e) {
            EXPECT_FALSE(con->isDuplicateKey(e)) << e.what();
        }
    } // not committed: rolled back
    // After the scope ends, only the original row with NAME 'first' is left, so the rollback
    // covered both changes made before the failures.
    auto q = con->query("SELECT * FROM T_KEYED");
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("NAME").toString(), "first");
    EXPECT_THROW(con->execute("SELECT * FROM NO_SUCH_TABLE"), DbError);
}

TEST_P(DatabaseTest, TransactionBegunOnOneThreadEndsOnAnother)
{
    // begin and the insert run on one thread and commit on another. The connection's transaction
    // state must not depend on the calling thread.
    std::thread([&] {
        con->begin();
        con->execute("INSERT INTO T_VALUES (ID) VALUES (?)", {42});
    }).join();
    EXPECT_TRUE(con->inTransaction());
    std::thread([&] { con->commit(); }).join();
    EXPECT_FALSE(con->inTransaction());
    // A separate connection sees row 42, so the commit from the second thread really reached the
    // database.
    auto other = Connection::open(params);
    EXPECT_EQ(other->query("SELECT ID FROM T_VALUES").field("ID").toInt(), 42);
}

TEST_P(DatabaseTest, SchemaListing)
{
    // Table and column names match without regard to case. columns lists them in declared order,
    // and primaryKey in key order.
    EXPECT_TRUE(con->hasTable("T_KEYED"));
    EXPECT_TRUE(con->hasTable("t_keyed"));
    EXPECT_FALSE(con->hasTable("T_NONE"));
    EXPECT_TRUE(con->hasColumn("T_KEYED", "name"));
    EXPECT_FALSE(con->hasColumn("T_KEYED", "OTHER"));
    EXPECT_EQ(con->columns("T_KEYED"), (std::vector<std::string>{"CODE", "SEQ", "NAME"}));
    EXPECT_EQ(con->primaryKey("T_KEYED"), (std::vector<std::string>{"CODE", "SEQ"}));
}

TEST_P(DatabaseTest, TableLocateEditAppendPost)
{
    con->execute("INSERT INTO T_KEYED (CODE, SEQ, NAME) VALUES ('A', 1, 'one'), ('A', 2, 'two')");
    // Table works on the rows of T_KEYED that open selects. Here open filters on CODE = 'A' with a
    // bound value.
    Table t(con, "T_KEYED");
    t.open("CODE = ?", {"A"});
    ASSERT_EQ(t.recordCount(), 2);
    // locate looks for a row by the listed columns and moves to it. After edit and setField the
    // new value is visible before post writes it.
    ASSERT_TRUE(t.locate({"CODE", "SEQ"}, {"A", 2}));
    t.edit();
    t.setField("NAME", "zwei");
    EXPECT_EQ(t.field("NAME").toString(), "zwei");
    t.post();
    // append starts a new row, and post inserts it. The record count rises from 2 to 3, and column
    // names in setField ignore case.
    t.append();
    t.setField("CODE", "A");
    t.setField("SEQ", 3);
    t.setField("name", "drei");
    t.post();
    EXPECT_EQ(t.recordCount(), 3);
    ASSERT_TRUE(t.locate({"SEQ"}, {1}));
    // remove deletes the current row. A second locate of SEQ 1 fails, so the row is gone from the
    // table's rows too.
    t.remove();
    EXPECT_FALSE(t.locate({"SEQ"}, {1}));

    auto q = con->query("SELECT SEQ, NAME FROM T_KEYED ORDER BY SEQ");
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.field("NAME").toString(), "zwei");
    q.next();
    EXPECT_EQ(q.field("NAME").toString(), "drei");

    // A table without a key is matched on every column.
    con->execute("INSERT INTO T_VALUES (ID, NAME) VALUES (1, 'x'), (2, NULL)");
    Table v(con, "T_VALUES");
    v.open();
    ASSERT_TRUE(v.locate({"ID"}, {2}));
    v.edit();
    v.setField("NAME", "y");
    v.post();
    EXPECT_EQ(con->query("SELECT NAME FROM T_VALUES WHERE ID = 2").field("NAME").toString(), "y");
    EXPECT_EQ(con->query("SELECT NAME FROM T_VALUES WHERE ID = 1").field("NAME").toString(), "x");
}

// A long table: rows removed near the start and in the middle, one edited and one appended
// leave the rows read in order, each with its own values.
TEST_P(DatabaseTest, TableRowsStayInOrderThroughRemovesEditsAndAppendsOnALongResult)
{
    constexpr int kCount = 1500;
    // 1500 rows are inserted through one prepared statement inside one transaction, with NAME "n"
    // followed by the sequence number.
    con->begin();
    auto st = con->prepare("INSERT INTO T_KEYED (CODE, SEQ, NAME) VALUES ('A', ?, ?)");
    for (int i = 0; i < kCount; ++i)
        st.execute({i, "n" + std::to_string(i)});
    con->commit();

    Table t(con, "T_KEYED");
    t.open();
    ASSERT_EQ(t.recordCount(), kCount);
    // The expected order is taken from the table's own rows, using column 1 (SEQ in CODE, SEQ,
    // NAME), rather than assumed.
    std::vector<long long> expected;
    for (const Query::Row row : t.rows().rows())
        expected.push_back(row[1].toInt());
    // Removes row 1, near the start, row 700, in the middle, and row 1499, the last. Each is also
    // erased from expected, leaving 1497 entries.
    for (const long long seq : {1LL, 700LL, 1499LL}) {
        ASSERT_TRUE(t.locate({"SEQ"}, {seq}));
        t.remove();
        expected.erase(std::find(expected.begin(), expected.end(), seq));
    }
    ASSERT_TRUE(t.locate({"SEQ"}, {1200}));
    t.edit();
    t.setField("NAME", "edited");
    t.post();
    // The appended row has SEQ 1500 and goes to the end of expected, so 1498 rows are expected in
    // all.
    t.append();
    t.setField("CODE", "A");
    t.setField("SEQ", kCount);
    t.setField("NAME", "n" + std::to_string(kCount));
    t.post();
    expected.push_back(kCount);

    // Each row must keep its own three values in expected order. Row 1200 reads "edited", and
    // every other row its original "n" name.
    const Query::Rows rows = t.rows().rows();
    ASSERT_EQ(rows.size(), expected.size());
    std::size_t k = 0;
    for (const Query::Row row : rows) {
        ASSERT_EQ(row.size(), 3u);
        const long long seq = expected[k++];
        ASSERT_EQ(row[1].toInt(), seq) << "row " << k - 1;
        EXPECT_EQ(row[2].toString(), seq == 1200 ? "edited" : "n" + std::to_string(seq));
    }
    // The table walks the same rows; the database holds them too.
    k = 0;
    // Walking the table with first, eof and next gives the same sequence, and the database count
    // agrees with it.
    for (t.first(); !t.eof(); t.next())
        EXPECT_EQ(t.field("SEQ").toInt(), expected[k++]);
    EXPECT_EQ(k, expected.size());
    EXPECT_EQ(count("T_KEYED"), static_cast<int>(expected.size()));
    EXPECT_EQ(con->query("SELECT NAME FROM T_KEYED WHERE SEQ = 1200").field(0).toString(), "edited");
}

TEST_P(DatabaseTest, ClosedConnectionReopens)
{
    // A statement prepared before close still runs after reopen, so it does not stay tied to the
    // closed session.
    auto st = con->prepare("INSERT INTO T_VALUES (ID) VALUES (?)");
    st.execute({1});
    con->close();
    EXPECT_FALSE(con->isOpen());
    // While the connection is closed, execute throws instead of connecting again on its own.
    EXPECT_THROW(con->execute("SELECT 1"), DbError);
    con->reopen();
    st.execute({2});
    EXPECT_EQ(count("T_VALUES"), 2);
}

TEST_P(DatabaseTest, KeptStatisticsFollowTheConnectionsOwnWrites)
{
    const bool maria = GetParam() == DbKind::MariaDb;
    // The server recounts nothing by itself here: only the connection gathers.
    const std::string options = maria ? " STATS_PERSISTENT=1 STATS_AUTO_RECALC=0" : "";
    for (const char *t : {"T_KEPT", "T_OTHER"}) {
        if (con->hasTable(t))
            con->execute(std::string("DROP TABLE ") + t);
        con->execute(std::string("CREATE TABLE ") + t +
                     " (ID INTEGER NOT NULL PRIMARY KEY, GRP INTEGER)" + options);
    }
    // The rows the table's statistics counted when they were last gathered.
    const auto believed = [&](const std::string &table) {
        const Query q = con->query("SELECT n_rows FROM mysql.innodb_table_stats WHERE "
                                   "database_name = DATABASE() AND table_name = ?",
                                   {text::lowerAscii(table)});
        return q.eof() ? -1 : q.field(0).toInt();
    };
    // Inserts rows from..to-1 with one prepared statement, binding GRP as i % 10.
    const auto fill = [&](const std::string &sql, int from, int to) {
        auto st = con->prepare(sql);
        for (int i = from; i < to; ++i)
            st.execute({i, i % 10});
    };
    // Only T_KEPT's statistics are kept. A missing table and a name carrying a statement must not
    // fail the call or run anything, so T_OTHER still exists afterwards.
    con->keepStatistics({"T_KEPT", "t_missing", "T_KEPT; DROP TABLE T_OTHER"});
    ASSERT_TRUE(con->hasTable("T_OTHER"));

    con->begin();
    fill("INSERT INTO T_KEPT (ID, GRP) VALUES (?, ?)", 0, 1000);
    // The lower-case, quoted and "insert ignore" spelling of T_OTHER's insert checks that writes
    // to other tables do not get T_KEPT's statistics gathered.
    fill(maria ? "insert ignore into `t_other` (id, grp) values (?, ?)"
               : "insert into t_other (id, grp) values (?, ?)",
         0, 1000);
    if (maria) {
        // Statistics are not gathered while the transaction is open, so T_KEPT still reads 0.
        EXPECT_EQ(believed("T_KEPT"), 0) << "gathered inside the transaction";
    }
    con->commit();
    if (!maria) {
        // SQLite plans without statistics, and none are gathered.
        EXPECT_FALSE(con->hasTable("sqlite_stat1"));
        return;
    }
    // The commit gathers T_KEPT, giving 1000 rows, while T_OTHER, whose statistics are not kept,
    // stays at 0.
    EXPECT_EQ(believed("T_KEPT"), 1000);
    EXPECT_EQ(believed("T_OTHER"), 0) << "a table whose statistics are not kept";

    // Outside a transaction, once a tenth of the rows changed: an update counts the rows it
    // changed, a delete those it removed.
    fill("INSERT INTO T_KEPT (ID, GRP) VALUES (?, ?)", 1000, 1150);
    // 150 inserted rows do not lead to a new gathering. Adding 50 updated rows does, and the
    // believed count becomes 1150. The delete of IDs 900 to 1149 removes 250 rows, leaving 900.
    EXPECT_EQ(believed("T_KEPT"), 1000) << "150 rows are below the least that is gathered again";
    EXPECT_EQ(con->execute("UPDATE T_KEPT SET GRP = 11 WHERE ID < 50"), 50);
    EXPECT_EQ(believed("T_KEPT"), 1150);
    EXPECT_EQ(con->execute("DELETE FROM T_KEPT WHERE ID >= 900"), 250);
    EXPECT_EQ(believed("T_KEPT"), 900);

    // Rows written in batches count: those an INSERT returns, those a joined DELETE removed.
    RowWriter w(*con, "T_KEPT", {"ID", "GRP"}, "ID");
    for (int i = 1000; i < 1200; ++i)
        w.add({i, 0});
    w.flush();
    EXPECT_EQ(believed("T_KEPT"), 1100);
    RowChanger remove(*con, {"T_KEPT", "ID", "GRP", {}, {}});
    for (int i = 1000; i < 1200; ++i)
        remove.add({i, 0});
    EXPECT_TRUE(remove.flush());
    EXPECT_EQ(believed("T_KEPT"), 900);
}

// More rows than one batch holds, of every type, come back in order and as written; on a
// server the rows wait for a full batch or flush(), and a failed batch throws.
TEST_P(DatabaseTest, RowWriterWritesEveryRowInBatches)
{
    // Only a direct MariaDB connection holds rows back for a batch. The other kinds write each row
    // as it is added.
    const bool batched = con->kind() == DbKind::MariaDb; // not through ODBC
    // n is two full batches plus 7. With batching, the count is n - 7 after the loop, because the
    // last 7 rows wait for flush.
    const int n = static_cast<int>(RowWriter::kRows) * 2 + 7;
    const DateTime stamp = DateTime::fromParts({2024, 2, 29, 13, 45, 7, 0});
    con->begin();
    RowWriter w(*con, "T_VALUES", {"ID", "AMOUNT", "NAME", "STAMP", "NOTE"});
    for (int i = 0; i < n; ++i) {
        // Each row mixes an integer, a fraction, non-ASCII text with a quote, a timestamp, and a
        // NOTE that is null on odd rows.
        w.add({i, i + 0.25, "名字'" + std::to_string(i), stamp,
               i % 2 ? Variant::null() : Variant("x")});
        if (i == 0) {
            EXPECT_EQ(count("T_VALUES"), batched ? 0 : 1);
        }
    }
    EXPECT_EQ(count("T_VALUES"), batched ? n - 7 : n);
    w.flush();
    // A second flush with nothing pending writes nothing more: written() stays at n.
    w.flush();
    con->commit();
    EXPECT_EQ(w.written(), n);
    int i = 0;
    for (Cursor c = con->cursor("SELECT ID, AMOUNT, NAME, STAMP, NOTE FROM T_VALUES ORDER BY ID");
         !c.eof(); c.next(), ++i) {
        ASSERT_EQ(c.field(0).toInt(), i);
        EXPECT_DOUBLE_EQ(c.field(1).toDouble(), i + 0.25);
        EXPECT_EQ(c.field(2).toString(), "名字'" + std::to_string(i));
        EXPECT_EQ(c.field(3).toDateTime().toIsoString(), "2024-02-29 13:45:07");
        EXPECT_EQ(c.field(4).isNull(), i % 2 == 1);
    }
    EXPECT_EQ(i, n);

    RowWriter keyed(*con, "T_KEYED", {"CODE", "SEQ", "NAME"});
    // A row with two values for three columns throws at add, before anything is sent.
    EXPECT_THROW(keyed.add({"A", 1}), DbError) << "a row of two values for three columns";
    con->begin();
    keyed.add({"A", 1, "first"});
    // add and flush sit in one block because the duplicate fails at add when rows are written at
    // once, and at flush when they are batched. Either way DbError is thrown, and the rollback
    // leaves T_KEYED empty.
    EXPECT_THROW(
        {
            keyed.add({"A", 1, "again"});
            keyed.flush();
        },
        DbError);
    con->rollback();
    EXPECT_EQ(count("T_KEYED"), 0);
}

// With an id column the writer gives each row the id the database numbered it with, the
// server numbering in steps of three here so that no id can be worked out from another. A
// duplicate in the middle of a batch throws for that row, after the rows before it.
TEST_P(DatabaseTest, RowWriterReadsBackEveryRowsIdAndStopsAtTheFailingRow)
{
    const bool maria = GetParam() == DbKind::MariaDb;
    if (con->hasTable("T_AUTO"))
        con->execute("DROP TABLE T_AUTO");
    con->execute(std::string("CREATE TABLE T_AUTO (ID ") +
                 (maria ? "INT AUTO_INCREMENT PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT") +
                 ", CODE VARCHAR(20) NOT NULL UNIQUE, AMOUNT DECIMAL(16,4))");
    // With this session setting, MariaDB numbers IDs three apart. SQLite numbers them by its own
    // rule.
    if (maria)
        con->execute("SET SESSION auto_increment_increment = 3");
    // The 'taken' row occupies a unique CODE. It is used both to exclude that row from the checks
    // and to cause the duplicates later.
    con->execute("INSERT INTO T_AUTO (CODE, AMOUNT) VALUES ('taken', 1)");
    const int n = static_cast<int>(RowWriter::kRows) * 2 + 7;
    const auto code = [](int i) { return "c" + std::to_string(i); };
    {
        con->begin();
        RowWriter w(*con, "T_AUTO", {"CODE", "AMOUNT"}, "ID");
        // The amounts count down from raw 123456789012345, so every row's Currency differs and
        // must survive the DECIMAL(16,4) column exactly.
        for (int i = 0; i < n; ++i)
            w.add({code(i), Currency::fromRaw(123456789012345 - i)});
        w.flush();
        con->commit();
        ASSERT_EQ(w.ids().size(), static_cast<std::size_t>(n));
        const Query stored = con->query("SELECT ID, CODE, AMOUNT FROM T_AUTO WHERE CODE <> 'taken'");
        ASSERT_EQ(stored.recordCount(), n);
        std::map<std::string, std::pair<std::int64_t, Currency>> byCode;
        for (const Query::Row row : stored.rows())
            byCode[row[1].toString()] = {row[0].toInt(), row[2].toCurrency()};
        for (int i = 0; i < n; ++i) {
            // ids() is in the order rows were added. Each entry must equal the ID the database
            // stored for that row's code, found through byCode.
            EXPECT_EQ(w.ids()[i], byCode[code(i)].first) << code(i);
            EXPECT_EQ(byCode[code(i)].second, Currency::fromRaw(123456789012345 - i));
        }
    }
    con->execute("DELETE FROM T_AUTO WHERE CODE <> 'taken'");
    // The duplicate is placed first, in the middle, and last. The last row sits in the trailing
    // partial batch that only flush sends.
    for (const int at : {0, 700, n - 1}) {
        con->begin();
        RowWriter w(*con, "T_AUTO", {"CODE", "AMOUNT"}, "ID");
        bool thrown = false;
        try {
            for (int i = 0; i < n; ++i)
                w.add({i == at ? std::string("taken") : code(i), i});
            w.flush();
        } catch (const DbError &e) {
            thrown = true;
            EXPECT_TRUE(con->isDuplicateKey(e)) << e.what();
        }
        EXPECT_TRUE(thrown) << at;
        // written() counts the rows before the duplicate, and those rows are in the table next to
        // 'taken'. Rolling back leaves only 'taken'.
        EXPECT_EQ(w.written(), at);
        EXPECT_EQ(count("T_AUTO"), at + 1) << "the rows before the duplicate are written";
        con->rollback();
        EXPECT_EQ(count("T_AUTO"), 1);
    }
}

// Rows updated and deleted by key while their version is as read: more than a batch, their
// values exact; a row changed meanwhile or refused by the database in the middle of a batch
// stops the changer at that row, with the rows before it changed as one statement each would.
TEST_P(DatabaseTest, RowChangerChangesRowsAsReadAndStopsAtTheFirstThatIsNot)
{
    const bool maria = GetParam() == DbKind::MariaDb;
    if (con->hasTable("T_ROWS"))
        con->execute("DROP TABLE T_ROWS");
    con->execute("CREATE TABLE T_ROWS (ID INTEGER NOT NULL PRIMARY KEY, GRP VARCHAR(10), "
                 "VERSION INTEGER, AMOUNT DECIMAL(16,4), NAME VARCHAR(100), N INTEGER, "
                 "STAMP DATETIME)");
    con->execute("CREATE UNIQUE INDEX UX_T_ROWS_NAME ON T_ROWS (NAME)");
    const int n = static_cast<int>(RowChanger::kRows) * 2 + 7;
    // IDs 1000, 1003, 1006, ... leave gaps, so a key that is off by one matches no row.
    const auto id = [](int i) { return 1000 + 3 * i; };
    {
        RowWriter w(*con, "T_ROWS", {"ID", "GRP", "VERSION", "NAME"});
        con->begin();
        for (int i = 0; i < n; ++i)
            w.add({id(i), "g", i % 3 ? Variant(0) : Variant::null(), "r" + std::to_string(i)});
        // Row 5 belongs to group 'other'. The match's GRP = 'g' filter keeps it out of every
        // change, and a later case uses it to take a name.
        w.add({5, "other", 0, "other"});
        w.flush();
        con->commit();
    }
    // A row matches by ID, by COALESCE(VERSION, 0) equal to the version passed, and by GRP = 'g'.
    const RowMatch match{"T_ROWS", "ID", "COALESCE(VERSION, 0)", "GRP = ?", {"g"}};
    const std::vector<std::string> columns = {"AMOUNT", "NAME", "N", "STAMP"};
    const DateTime stamp = DateTime::fromParts({2024, 2, 29, 13, 45, 7, 0});
    // The values of row i's update: the largest amounts, names long and short, N null or not.
    const Currency largest = maria ? Currency::fromRaw(9999999999999999)
                                   : Currency::fromRaw(99999999999999);
    // Odd rows get the largest amount minus i, and even rows get minus i, so row 0 gets zero.
    // Every fifth name is long and contains a quote.
    const auto amount = [&](int i) {
        return i % 2 ? largest - Currency::fromRaw(i) : Currency() - Currency::fromRaw(i);
    };
    const auto name = [](int i) {
        return i % 5 ? "名" + std::to_string(i)
                     : std::string(30, 'x') + "扣缴义务人'" + std::to_string(i);
    };
    // Each add passes the four column values, then the row's ID and the expected version. add
    // returns false once a row has failed, which stops the loop early. flush and changed() then
    // report all n rows, or exactly failAt rows.
    const auto update = [&](int version, int failAt) {
        // The SET text increments VERSION, so after a full update every matched row reads version
        // 1.
        RowChanger changer(*con, match, columns, "VERSION = COALESCE(VERSION, 0) + 1");
        for (int i = 0; i < n; ++i)
            if (!changer.add({amount(i), name(i), i % 4 ? Variant(i) : Variant::null(),
                              stamp.addDays(i), id(i), version}))
                break;
        const bool done = changer.flush();
        EXPECT_EQ(done, failAt < 0);
        EXPECT_EQ(changer.changed(), failAt < 0 ? n : failAt);
        return done;
    };
    const auto versionsAt = [&](int version) {
        return static_cast<int>(
            con->query("SELECT COUNT(*) FROM T_ROWS WHERE VERSION = ?", {version}).field(0).toInt());
    };

    con->begin();
    EXPECT_TRUE(update(0, -1));
    con->commit();
    EXPECT_EQ(versionsAt(1), n);
    int i = 0;
    for (Cursor c = con->cursor("SELECT ID, AMOUNT, NAME, N, STAMP FROM T_ROWS WHERE GRP = 'g' "
                                "ORDER BY ID");
         !c.eof(); c.next(), ++i) {
        ASSERT_EQ(c.field(0).toInt(), id(i));
        EXPECT_EQ(c.field(1).toCurrency(), amount(i)) << i;
        EXPECT_EQ(c.field(2).toString(), name(i));
        EXPECT_EQ(c.field(3).isNull(), i % 4 == 0);
        if (i % 4) {
            EXPECT_EQ(c.field(3).toInt(), i);
        }
        EXPECT_EQ(c.field(4).toDateTime(), stamp.addDays(i));
    }
    EXPECT_EQ(i, n);

    // A row another statement changed meanwhile (in the second batch), a row the database
    // refuses (its name taken by a row not changed), a row that is not there: each stops the
    // changer at that row, the rows before it changed.
    const auto stale = [&](int at) {
        con->execute("UPDATE T_ROWS SET VERSION = 7 WHERE ID = ?", {id(at)});
    };
    // The cases are a stale row 100 rows into the second batch, a stale last row, and row 0
    // deleted. In each, exactly at rows reach version 2, and the rollback restores all n rows to
    // version 1.
    for (const auto &[at, spoil] : std::vector<std::pair<int, std::function<void(int)>>>{
             {RowChanger::kRows + 100, stale},
             {n - 1, stale},
             {0, [&](int at) { con->execute("DELETE FROM T_ROWS WHERE ID = ?", {id(at)}); }}}) {
        con->begin();
        spoil(at);
        EXPECT_FALSE(update(1, at));
        EXPECT_EQ(versionsAt(2), at);
        con->rollback();
        EXPECT_EQ(versionsAt(1), n);
    }
    con->begin();
    // Row 600 gets a new name, and row 5 takes the name that row 600's update will set. The unique
    // index then refuses that update, which throws a duplicate-key DbError, with rows 0 to 599
    // already at version 2.
    con->execute("UPDATE T_ROWS SET NAME = 'moved' WHERE ID = ?", {id(600)});
    con->execute("UPDATE T_ROWS SET NAME = ? WHERE ID = 5", {name(600)});
    try {
        update(1, 600);
        ADD_FAILURE() << "a duplicate name went through";
    } catch (const DbError &e) {
        EXPECT_TRUE(con->isDuplicateKey(e)) << e.what();
    }
    EXPECT_EQ(versionsAt(2), 600);
    con->rollback();

    // Rows matched count when their values stay as they were.
    con->begin();
    {
        // With no SET text, VERSION stays 1. Setting GRP to the value it already has still counts
        // every matched row as changed.
        RowChanger same(*con, match, {"GRP"}, {});
        for (int k = 0; k < n; ++k)
            EXPECT_TRUE(same.add({"g", id(k), 1}));
        EXPECT_TRUE(same.flush());
        EXPECT_EQ(same.changed(), n);
    }
    con->commit();

    // Deletes: a stale row in the middle of a batch stops them; then every row goes.
    const auto remove = [&](int failAt) {
        // A changer given only the match deletes the rows. Each add passes the row's ID and the
        // expected version 1.
        RowChanger changer(*con, match);
        for (int k = 0; k < n; ++k)
            if (!changer.add({id(k), 1}))
                break;
        EXPECT_EQ(changer.flush(), failAt < 0);
        EXPECT_EQ(changer.changed(), failAt < 0 ? n : failAt);
    };
    con->begin();
    // Row 777 goes stale, so the deletes stop there. Rows 0 to 776 are removed, leaving n + 1 -
    // 777 rows, where the 1 is row 5.
    stale(777);
    remove(777);
    EXPECT_EQ(count("T_ROWS"), n + 1 - 777);
    con->rollback();
    con->begin();
    remove(-1);
    con->commit();
    EXPECT_EQ(count("T_ROWS"), 1) << "the row of another group stays";
    // A changer with no columns and no SET text has nothing to update, so constructing it throws.
    EXPECT_THROW(RowChanger(*con, match, {}, {}), DbError) << "an update that sets nothing";
}

// The generator names each instance Sqlite or MariaDb after its parameter.
INSTANTIATE_TEST_SUITE_P(Kinds, DatabaseTest, ::testing::Values(DbKind::Sqlite, DbKind::MariaDb),
                         [](const auto &info) {
                             return info.param == DbKind::Sqlite ? "Sqlite" : "MariaDb";
                         });

TEST(DatabaseTypes, NamesMapToKindsAndDialects)
{
    struct Case
    {
        const char *type;
        bool known;
        DbKind kind;
        int dialect;
    };
    // Type names match without regard to case or surrounding spaces. The access names map to the
    // SQLite kind. Unknown and empty names return false, and kind and dialect are only checked for
    // known names.
    const Case cases[] = {
        {"MSACCESS", true, DbKind::Sqlite, 0}, {"access", true, DbKind::Sqlite, 0},
        {" SQLITE ", true, DbKind::Sqlite, 0}, {"MySql", true, DbKind::MariaDb, 4},
        {"MSDE", true, DbKind::Odbc, 1},       {"MSSQLSERVER", true, DbKind::Odbc, 2},
        {"ORACLE", true, DbKind::Odbc, 3},     {"DB2", false, DbKind::Sqlite, 0},
        {"", false, DbKind::Sqlite, 0},
    };
    for (const auto &c : cases) {
        DbKind kind = DbKind::Sqlite;
        int dialect = -1;
        ASSERT_EQ(classifyDbType(c.type, kind, dialect), c.known) << c.type;
        if (c.known) {
            EXPECT_EQ(kind, c.kind) << c.type;
            EXPECT_EQ(dialect, c.dialect) << c.type;
        }
    }
    ConnectParams p;
    p.dbType = "DB2";
    // Opening with a type name that classifyDbType rejects throws DbError instead of falling back
    // to some default kind.
    EXPECT_THROW(Connection::open(p), DbError);
}

TEST(DatabaseErrors, RefusedServerAndWrongPasswordGiveCodesWithoutThePassword)
{
    auto &db = mariaDb();
    QELV_REQUIRE_MARIADB(db);
    ConnectParams p = mariaParams();
    // A wrong password must fail with 1045, and its text must not appear in the error message.
    p.password = "Secret-Pw-123";
    try {
        Connection::open(p);
        FAIL() << "wrong password accepted";
    } catch (const DbError &e) {
        EXPECT_EQ(e.code(), 1045);
        EXPECT_EQ(std::string(e.what()).find("Secret-Pw-123"), std::string::npos);
    }
    p = mariaParams();
    // With nothing listening on port 1 and a two-second connect time-out, the open fails quickly
    // with either 2002 or 2003. The message must not contain the password.
    p.port = 1; // nothing listens there
    p.connectTimeoutSec = 2;
    try {
        Connection::open(p);
        FAIL() << "closed port accepted";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.code() == 2002 || e.code() == 2003) << e.what();
        EXPECT_EQ(std::string(e.what()).find(p.password), std::string::npos);
    }
}

// The server drops the session: outside a transaction the next call connects again; inside one
// the transaction is gone, its levels keep their depth and refuse every statement, and only once
// they have ended does a call connect again, so nothing of the operation commits on its own.
TEST(MariaDbSessions, DroppedByTheServerConnectsAgainOnlyOutsideATransaction)
{
    QELV_REQUIRE_MARIADB(mariaDb());
    auto con = Connection::open(mariaParams());
    auto admin = Connection::open(mariaParams());
    con->execute("DROP TABLE IF EXISTS T_DROPPED");
    con->execute("CREATE TABLE T_DROPPED (ID INTEGER)");
    // Reads con's own session id and has the admin connection kill that session, so the server
    // drops it from outside.
    const auto killSession = [&] {
        const auto id = con->query("SELECT CONNECTION_ID() AS ID").field("ID").toInt();
        admin->execute("KILL " + std::to_string(id));
    };
    // Runs f, expects it to fail with one of the lost-session codes, and returns the message so it
    // can be compared with later refusals.
    const auto lostFailure = [&](const std::function<void()> &f) {
        try {
            f();
            ADD_FAILURE() << "statement on a killed connection succeeded";
        } catch (const DbError &e) {
            // Gone, lost, or (through ODBC) a write that failed.
            EXPECT_TRUE(e.code() == 2006 || e.code() == 2013 || e.code() == 5014) << e.what();
            return std::string(e.what());
        }
        return std::string();
    };
    auto st = con->prepare("INSERT INTO T_DROPPED (ID) VALUES (?)");
    st.execute({1});

    killSession();
    // Outside a transaction, the first call after the kill fails and leaves the connection closed.
    // The next statement connects again, and row 2 is stored.
    lostFailure([&] { con->execute("SELECT 1"); });
    EXPECT_FALSE(con->isOpen());
    st.execute({2}); // connects again

    con->begin();
    st.execute({4});
    con->begin();
    st.execute({8});
    killSession();
    // The kill comes at depth 2. Rows 4 and 8 were written only inside the lost transaction.
    const std::string failure = lostFailure([&] { con->execute("SELECT 1"); });
    EXPECT_FALSE(con->isOpen());
    EXPECT_EQ(con->transactionDepth(), 2);
    // Each retry throws with the same message, and neither the statement nor a query connects
    // again, so row 16 never lands in autocommit.
    for (int i = 0; i < 2; ++i) {
        try {
            st.execute({16});
            ADD_FAILURE() << "a statement ran after the transaction was lost";
        } catch (const DbError &e) {
            EXPECT_EQ(std::string(e.what()), failure);
        }
        EXPECT_THROW(con->query("SELECT 1"), DbError);
        EXPECT_FALSE(con->isOpen());
    }
    // reopen does not connect while levels are open. The rollback ends the inner level, and the
    // outer commit throws and ends the last one.
    con->reopen();
    EXPECT_FALSE(con->isOpen());
    con->rollback();
    EXPECT_THROW(con->commit(), DbError); // the transaction went with the connection
    EXPECT_EQ(con->transactionDepth(), 0);
    st.execute({32});
    EXPECT_TRUE(con->isOpen());
    // Only rows 1, 2 and 32 were committed: 1 + 2 + 32 = 35, so rows 4, 8 and 16 are absent.
    EXPECT_EQ(admin->query("SELECT SUM(ID) AS S FROM T_DROPPED").field("S").toInt(), 1 + 2 + 32);
}

TEST(MariaDbSessions, TransactionEndedByTheDatabaseIsNotReportedCommitted)
{
    QELV_REQUIRE_MARIADB(mariaDb());
    auto a = Connection::open(mariaParams());
    auto b = Connection::open(mariaParams());
    a->execute("DROP TABLE IF EXISTS T_LOCKS");
    a->execute("CREATE TABLE T_LOCKS (ID INTEGER PRIMARY KEY, N INTEGER) ENGINE=InnoDB");
    a->execute("INSERT INTO T_LOCKS VALUES (1, 0), (2, 0)");
    a->begin();
    b->begin();
    // Each session holds one row. The crossed updates that follow make each wait on the other, and
    // the server picks one of them as the victim.
    a->execute("UPDATE T_LOCKS SET N = 1 WHERE ID = 1");
    b->execute("UPDATE T_LOCKS SET N = 2 WHERE ID = 2");
    // Each now wants the other's row: the server picks one as the deadlock victim.
    int codeA = 0, codeB = 0;
    std::thread other([&] {
        try {
            b->execute("UPDATE T_LOCKS SET N = 2 WHERE ID = 1");
        } catch (const DbError &e) {
            codeB = e.code();
        }
    });
    try {
        a->execute("UPDATE T_LOCKS SET N = 1 WHERE ID = 2");
    } catch (const DbError &e) {
        codeA = e.code();
    }
    other.join();
    // Exactly one of the two sessions gets 1213, and only the session that failed has a nonzero
    // code.
    ASSERT_TRUE((codeA == 1213) != (codeB == 1213)) << codeA << " " << codeB;
    auto &victim = codeA ? a : b;
    auto &survivor = codeA ? b : a;
    // The victim's commit throws and leaves it outside any transaction, so the ended transaction
    // is never reported as committed.
    EXPECT_THROW(victim->commit(), DbError);
    EXPECT_FALSE(victim->inTransaction());
    survivor->commit();
    // If a was the victim, b set both rows to 2. Otherwise a set both to 1. Either way, two rows
    // carry the survivor's value.
    const auto n = codeA ? 2 : 1;
    EXPECT_EQ(a->query("SELECT COUNT(*) AS C FROM T_LOCKS WHERE N = ?", {n}).field("C").toInt(), 2);
}

// Dates keep their fraction of a second both ways; a date the server holds but no calendar
// has (February 31st, the zero date) reads as no date.
TEST(MariaDbDates, FractionsBothWaysAndImpossibleDatesAsNull)
{
    QELV_REQUIRE_MARIADB(mariaDb());
    auto con = Connection::open(mariaParams());
    con->execute("DROP TABLE IF EXISTS T_DATES");
    // DATETIME(3) keeps milliseconds. Row 1 binds 125 ms, and row 2 writes 250 ms as literal text.
    con->execute("CREATE TABLE T_DATES (ID INTEGER, STAMP DATETIME(3))");
    const DateTime stamp = DateTime::fromParts({2024, 2, 29, 13, 45, 7, 125});
    con->execute("INSERT INTO T_DATES (ID, STAMP) VALUES (?, ?)", {1, stamp});
    con->execute("INSERT INTO T_DATES (ID, STAMP) VALUES (2, '2024-03-01 08:00:00.250')");
    // This mode lets rows 3 and 4 store an impossible calendar date and the zero date, which the
    // reads below must turn into null.
    con->execute("SET SESSION sql_mode = 'ALLOW_INVALID_DATES'");
    con->execute("INSERT INTO T_DATES (ID, STAMP) VALUES (3, '2023-02-31 10:00:00')");
    con->execute("INSERT INTO T_DATES (ID, STAMP) VALUES (4, '0000-00-00 00:00:00')");
    // The bound timestamp is stored with its 125 ms, so a comparison with the literal text matches
    // exactly one row.
    EXPECT_EQ(con->query("SELECT COUNT(*) FROM T_DATES WHERE STAMP = '2024-02-29 13:45:07.125'")
                  .field(0)
                  .toInt(),
              1);
    // The same reads run once without parameters and once with a bound value, and both routes must
    // return fractions and nulls alike.
    for (const bool bound : {false, true}) {
        const std::string sql = std::string("SELECT ID, STAMP FROM T_DATES") +
                                (bound ? " WHERE ID > ?" : "") + " ORDER BY ID";
        const Params values = bound ? Params{0} : Params{};
        Query q = con->query(sql, values);
        ASSERT_EQ(q.recordCount(), 4) << sql;
        EXPECT_EQ(q.field("STAMP").toDateTime().parts().msec, 125) << sql;
        EXPECT_EQ(q.field("STAMP").toDateTime(), stamp) << sql;
        q.next();
        EXPECT_EQ(q.field("STAMP").toDateTime().format("yyyy-mm-dd hh:nn:ss.zzz"),
                  "2024-03-01 08:00:00.250")
            << sql;
        q.next();
        EXPECT_TRUE(q.field("STAMP").isNull()) << sql;
        q.next();
        EXPECT_TRUE(q.field("STAMP").isNull()) << sql;
        // The cursor reads the same rows. Two nexts from row 1 reach row 3, and a third reaches
        // row 4.
        Cursor c = con->cursor(sql, values);
        EXPECT_EQ(c.field(1).toDateTime(), stamp) << sql;
        c.next();
        c.next();
        EXPECT_TRUE(c.field(1).isNull()) << sql;
        c.next();
        EXPECT_TRUE(c.field(1).isNull()) << sql;
    }
}

// An error the server reports with a later result of a statement (here a procedure's second
// statement) fails the statement.
TEST(MariaDbStatements, AnErrorWithALaterResultFailsTheStatement)
{
    QELV_REQUIRE_MARIADB(mariaDb());
    auto con = Connection::open(mariaParams());
    con->execute("DROP TABLE IF EXISTS T_BATCH");
    con->execute("CREATE TABLE T_BATCH (ID INTEGER PRIMARY KEY)");
    con->execute("DROP PROCEDURE IF EXISTS P_TWICE");
    con->execute("CREATE PROCEDURE P_TWICE(IN n INTEGER) BEGIN SELECT COUNT(*) AS C FROM "
                 "T_BATCH; INSERT INTO T_BATCH VALUES (n); END");
    // The first CALL inserts 1. Any repeat still returns the SELECT result and then fails on the
    // duplicate insert, and that later failure must fail the statement.
    con->execute("CALL P_TWICE(1)");
    EXPECT_THROW(con->execute("CALL P_TWICE(1)"), DbError);
    EXPECT_THROW(con->query("CALL P_TWICE(1)"), DbError);
    EXPECT_THROW(con->query("CALL P_TWICE(?)", {1}), DbError);
    // With 2 the procedure's count still reads 1, taken before its insert, and the insert then
    // brings the table to 2 rows.
    EXPECT_EQ(con->query("CALL P_TWICE(?)", {2}).field("C").toInt(), 1);
    EXPECT_EQ(con->query("SELECT COUNT(*) FROM T_BATCH").field(0).toInt(), 2);
}

// A server that does not answer within the read time-out fails the statement with its text
// instead of holding the caller; the connection connects again for the next one.
TEST(MariaDbTimeouts, AStalledServerFailsTheStatement)
{
    QELV_REQUIRE_MARIADB(mariaDb());
    ConnectParams p = mariaParams();
    // The default read time-out is kServerTimeoutSec. This test lowers it to one second, so
    // SLEEP(60) outlasts it.
    EXPECT_EQ(p.readTimeoutSec, kServerTimeoutSec);
    p.readTimeoutSec = 1;
    auto con = Connection::open(p);
    try {
        con->query("SELECT SLEEP(60)"); // far beyond the time-out, however busy the machine
        ADD_FAILURE() << "a statement outlived the read time-out";
    } catch (const DbError &e) {
        EXPECT_EQ(e.code(), 2013) << e.what(); // lost connection to server
    }
    // The next query succeeds, so the connection connected again after the time-out.
    EXPECT_EQ(con->query("SELECT 2").field(0).toInt(), 2);
}

TEST(SqliteDatabase, AccessFunctionsAreRegistered)
{
    ConnectParams p;
    p.dbType = "MSACCESS";
    // A ":memory:" path gives an in-memory database for the access type, which is enough to call
    // the registered functions.
    p.path = ":memory:";
    auto con = Connection::open(p);
    struct Case
    {
        const char *expr;
        const char *expected;
    };
    // Each expression is evaluated in a SELECT and compared as text. The cases cover date and
    // number formats, IIf on a string, character counts and slices on non-ASCII text, InStr with
    // and without a start position, and rounding in CInt and Int.
    const Case cases[] = {
        {"Format('2024-03-05 08:09:10', 'yyyymm')", "202403"},
        {"Format('2024-03-05', 'yyyy-mm-dd')", "2024-03-05"},
        {"Format(1234.5, '0.00')", "1234.50"},
        {"IIf(1 > 2, 'a', 'b')", "b"},
        {"IIf('True', 'a', 'b')", "a"},
        {"Len('扣缴abc')", "5"},
        {"Mid('扣缴义务人', 2, 2)", "缴义"},
        {"Mid('abcdef', 3)", "cdef"},
        {"\"Left\"('abcdef', 2)", "ab"}, // LEFT and RIGHT are SQL keywords: quoted names
        {"\"Right\"('abcdef', 2)", "ef"},
        {"Trim('  a b  ')", "a b"},
        {"UCase('abc')", "ABC"},
        {"Val('12.5abc')", "12.5"},
        {"CInt('2.5')", "2"},
        {"Int(-2.5)", "-3"},
        {"Nz(NULL, 'x')", "x"},
        {"InStr('abcabc', 'ca')", "3"},
        {"InStr(4, 'abcabc', 'b')", "5"},
        {"Year('2024-03-05')", "2024"},
        {"Month('2024-03-05 10:00:00')", "3"},
        {"Day('2024-03-05')", "5"},
    };
    for (const auto &c : cases) {
        auto q = con->query(std::string("SELECT ") + c.expr + " AS R");
        EXPECT_EQ(q.field("R").toString(), c.expected) << c.expr;
    }
    auto now = con->query("SELECT Now() AS N");
    DateTime dt;
    // Now() has no fixed value, so the check is only that its text parses as a DateTime.
    EXPECT_TRUE(DateTime::tryParse(now.field("N").toString(), dt));
}

TEST(SqliteDatabase, WorkerAndGuiThreadShareOneFileWithoutLockErrors)
{
    QTemporaryDir dir;
    ConnectParams p;
    p.dbType = "SQLITE";
    p.path = dir.filePath("shared.db").toStdString();
    auto gui = Connection::open(p);
    gui->execute("CREATE TABLE T_LOAD (WHO INTEGER, N INTEGER)");
    auto worker = Connection::open(p);
    std::atomic<int> failures{0};
    std::string firstError;
    // Each side runs 150 short transactions on the shared file, with a read inside and one after.
    // A DbError counts as a failure, keeps the first message, and rolls back so the next round can
    // begin.
    auto work = [&](std::shared_ptr<Connection> con, int who) {
        for (int i = 0; i < 150; ++i) {
            try {
                con->begin();
                con->execute("INSERT INTO T_LOAD (WHO, N) VALUES (?, ?)", {who, i});
                con->query("SELECT COUNT(*) FROM T_LOAD");
                con->commit();
                con->query("SELECT MAX(N) FROM T_LOAD WHERE WHO = ?", {who});
            } catch (const DbError &e) {
                if (failures++ == 0)
                    firstError = e.what();
                if (con->inTransaction())
                    con->rollback();
            }
        }
    };
    // The worker connection runs on a thread while the other connection runs on this one. There
    // must be no failures, 300 rows must be stored, and the file must be in WAL journal mode.
    std::thread t(work, worker, 1);
    work(gui, 2);
    t.join();
    EXPECT_EQ(failures.load(), 0) << firstError;
    EXPECT_EQ(gui->query("SELECT COUNT(*) AS C FROM T_LOAD").field("C").toInt(), 300);
    EXPECT_EQ(gui->query("PRAGMA journal_mode").field(0).toString(), "wal");
}

// A read-only connection to a file in use opens in its write-ahead log, refuses changes and reads
// what a writer changes meanwhile, a shrinking file included.
TEST(SqliteDatabase, ReadOnlyConnectionFollowsAWriter)
{
    QTemporaryDir dir;
    ConnectParams p;
    p.dbType = "SQLITE";
    p.path = dir.filePath("followed.db").toStdString();
    auto writer = Connection::open(p);
    writer->execute("CREATE TABLE T_ROWS (N INTEGER, PAD VARCHAR(200))");
    const auto fill = [&](int from, int to) {
        writer->begin();
        auto insert = writer->prepare("INSERT INTO T_ROWS (N, PAD) VALUES (?, ?)");
        for (int i = from; i < to; ++i)
            insert.execute({i, std::string(150, 'x')});
        writer->commit();
    };
    // 5000 padded rows, then a truncating checkpoint, so the data sits in the main file before the
    // read-only reader opens.
    fill(0, 5000);
    writer->query("PRAGMA wal_checkpoint(TRUNCATE)");
    ConnectParams ro = p;
    ro.readOnly = true;
    auto reader = Connection::open(ro);
    // The reader reports WAL mode, sees all 5000 rows, and has its DELETE refused.
    EXPECT_EQ(reader->query("PRAGMA journal_mode").field(0).toString(), "wal");
    const auto count = [&] {
        return reader->query("SELECT COUNT(*) FROM T_ROWS").field(0).toInt();
    };
    EXPECT_EQ(count(), 5000);
    EXPECT_THROW(reader->execute("DELETE FROM T_ROWS"), DbError);
    // After another 1000 rows and a checkpoint, the reader sees 6000.
    fill(5000, 6000);
    writer->query("PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(count(), 6000);
    // Deleting rows 100 and up and then vacuuming shrinks the file. The reader must see 100 rows
    // summing to 4950, the sum of 0 to 99.
    writer->execute("DELETE FROM T_ROWS WHERE N >= 100");
    writer->execute("VACUUM");
    EXPECT_EQ(count(), 100);
    EXPECT_EQ(reader->query("SELECT SUM(N) FROM T_ROWS").field(0).toInt(), 4950);
}

// What each dialect's driver reports for a row that a unique key refuses, and codes of other
// failures that are duplicates elsewhere.
TEST(DuplicateKeys, EachDialectsCodes)
{
    struct Case
    {
        int dialect;
        int code;
        bool duplicate;
    };
    // The same code means different things per dialect: 2627 is a duplicate for the SQL Server and
    // MSDE dialects but not for MySQL, and 1062 is a duplicate for MySQL but not for MSDE. Code -1
    // is never a duplicate.
    const Case cases[] = {
        {kDialectAccess, 2067, true},    {kDialectAccess, 1555, true},
        {kDialectAccess, 1299, false},   {kDialectAccess, 1, false},
        {kDialectMySql, 1062, true},     {kDialectMySql, 1586, true},
        {kDialectMySql, 1048, false},    {kDialectMySql, 2627, false},
        {kDialectSqlServer, 2627, true}, {kDialectSqlServer, 2601, true},
        {kDialectMsde, 2627, true},      {kDialectMsde, 1062, false},
        {kDialectOracle, 1, true},       {kDialectOracle, 1400, false},
        {kDialectOracle, 2067, false},   {kDialectMySql, -1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isDuplicateKey(c.dialect, DbError(c.code, "refused")), c.duplicate)
            << c.dialect << " " << c.code;
}

TEST(DateLiterals, FollowTheDialect)
{
    ConnectParams p;
    p.dbType = "MSACCESS";
    p.path = ":memory:";
    auto con = Connection::open(p);
    // dateLiteral wraps the text in single quotes and doubles any quote inside it. The literal
    // then inserts a DATETIME that reads back unchanged.
    EXPECT_EQ(con->dateLiteral("2024-01-02 03:04:05"), "'2024-01-02 03:04:05'");
    EXPECT_EQ(con->dateLiteral("x'y"), "'x''y'");
    con->execute("CREATE TABLE D (T DATETIME)");
    con->execute("INSERT INTO D VALUES (" + con->dateLiteral("2024-01-02 03:04:05") + ")");
    EXPECT_EQ(con->query("SELECT T FROM D").field("T").toDateTime().toIsoString(),
              "2024-01-02 03:04:05");
}

} // namespace
