// The database interface by connection name, on SQLite and on MariaDB.

#include "qelv/keystone/dbinterface.h"

#include "fixture.h"

#include <functional>
#include <thread>

using namespace qelv;
using namespace qelv::keystone;
using namespace qelv::keystone::testing;
using conduit::Query;

namespace {

class DbInterfaceTest : public DbFixture
{};

// Connection names are matched without regard to case here: the second begin, written in different
// case, reaches the same connection and is refused because one transaction is already open on it.
TEST_P(DbInterfaceTest, TransactionsByName)
{
    std::string err;
    Query q;
    ASSERT_TRUE(DBBeginTrans("mainappcon", err)) << err;
    EXPECT_FALSE(DBBeginTrans("MainAppCon", err));
    EXPECT_EQ(err, "本连接的事务已经创建，不能重新创建一个新事务！");
    // A statement with UseTrans joins the open transaction and leaves it to its owner.
    ASSERT_TRUE(ExecADOQueryMsg("MainAppCon", "INSERT INTO T_ITEM (CODE, NAME) VALUES (?, ?)",
                                {"A", "甲"}, q, err, false, true))
        << err;
    // `con` is the same connection the registry hands out by name, so its state shows whether the
    // call left the transaction open.
    EXPECT_TRUE(con->inTransaction());
    ASSERT_TRUE(DBRollbackTrans("MainAppCon", err));
    // Rolling back discards the insert made inside the transaction, so the table holds no rows.
    EXPECT_EQ(count("T_ITEM"), 0);

    err.clear();
    // Commit and rollback with no transaction open each fail and replace err with their own fixed
    // message.
    EXPECT_FALSE(DBCommitTrans("MainAppCon", err));
    EXPECT_EQ(err, "本连接的事务没有创建，不能提交事务！");
    EXPECT_FALSE(DBRollbackTrans("MainAppCon", err));
    EXPECT_EQ(err, "本连接的事务没有创建，不能回滚事务！");

    // Its own transaction: committed by the call. Begun on a worker, committed by the GUI thread.
    ASSERT_TRUE(ExecADOQueryMsg("MainAppCon", "INSERT INTO T_ITEM (CODE) VALUES ('B')", q, err,
                                false, true));
    // With no transaction open and UseTrans set, the call begins and commits its own, so none is
    // left open afterwards.
    EXPECT_FALSE(con->inTransaction());
    // join() makes the begin finish before the next statement. The lambda shares err by reference,
    // so a failure message from the worker is visible here.
    std::thread([&] { EXPECT_TRUE(DBBeginTrans("MainAppCon", err)); }).join();
    ASSERT_TRUE(ExecADOQueryMsg("MainAppCon", "INSERT INTO T_ITEM (CODE) VALUES ('C')", q, err,
                                false, false));
    ASSERT_TRUE(DBCommitTrans("MainAppCon", err)) << err;
    // 'A' was rolled back, 'B' was committed by its own call and 'C' by DBCommitTrans, giving 2
    // rows.
    EXPECT_EQ(count("T_ITEM"), 2);
    // Blank SQL: nothing runs, nothing is committed.
    ASSERT_TRUE(DBBeginTrans("MainAppCon", err));
    // Whitespace-only SQL returns true and leaves the caller's open transaction untouched.
    EXPECT_TRUE(ExecADOQueryMsg("MainAppCon", "   ", q, err, false, true));
    EXPECT_TRUE(con->inTransaction());
    EXPECT_TRUE(DBRollbackTrans("MainAppCon", err));
}

TEST_P(DbInterfaceTest, FailingStatementLeavesTheDatabaseAsItWas)
{
    std::string err;
    Query q;
    // Run with no transaction open and UseTrans off; the later read after the rollback still finds
    // 'old', so this row was kept.
    ASSERT_TRUE(ExecADOQueryMsg("MainAppCon", "INSERT INTO T_ITEM (CODE, NAME) VALUES ('A', 'old')",
                                q, err, false, false));
    ASSERT_TRUE(DBBeginTrans("MainAppCon", err));
    ASSERT_TRUE(
        ExecADOQueryMsg("MainAppCon", "UPDATE T_ITEM SET NAME = ?", {"new"}, q, err, false, false));
    // CODE is the primary key and 'A' already exists, so the insert fails. err must start with the
    // fixed prefix followed by '['; rfind(prefix, 0) == 0 is a prefix test.
    EXPECT_FALSE(ExecADOQueryMsg("MainAppCon", "INSERT INTO T_ITEM (CODE) VALUES (?)", {"A"}, q,
                                 err, false, false));
    EXPECT_EQ(err.rfind("执行数据库操作时出错，请检查！[", 0), 0u) << err;
    ASSERT_TRUE(DBRollbackTrans("MainAppCon", err));
    // The rollback undid the UPDATE as well, so NAME is back to 'old'.
    ASSERT_TRUE(ExecADOQueryMsg("MainAppCon", "SELECT NAME FROM T_ITEM", q, err, true, false));
    EXPECT_EQ(q.field("NAME").toString(), "old");

    // With UseTrans, a failing statement of the call's own transaction is rolled back.
    err.clear();
    EXPECT_FALSE(
        ExecADOQueryMsg("MainAppCon", "INSERT INTO NO_TABLE VALUES (1)", q, err, false, true));
    EXPECT_FALSE(err.empty());
    // The failed call began its own transaction and rolled it back, so none stays open.
    EXPECT_FALSE(con->inTransaction());
}

TEST_P(DbInterfaceTest, QueriesReadRowsAndTextRunsAsWritten)
{
    std::string err;
    Query q;
    // The ':noon' and the doubled quote are stored as written. The text is not read as named
    // parameters, and the stored value is "at :noon, it's".
    ASSERT_TRUE(ExecADOQueryMsg("MainAppCon",
                                "INSERT INTO T_ITEM (CODE, NAME) VALUES ('K', 'at :noon, it''s')",
                                q, err, false, false))
        << err;
    // Lower-case SQL with one '?' placeholder. The later lookup of field "name" finds column NAME,
    // so field names are matched without regard to case.
    ASSERT_TRUE(ExecADOQueryMsg("MainAppCon", "select * from T_ITEM where CODE = ?", {"K"}, q, err,
                                true, false));
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("name").toString(), "at :noon, it's");
    // Table and field names are matched without regard to case. Names that do not exist give
    // false.
    EXPECT_TRUE(TableIsExist("MainAppCon", "t_item"));
    EXPECT_TRUE(FieldIsExist("MainAppCon", "T_ITEM", "Name"));
    EXPECT_FALSE(FieldIsExist("MainAppCon", "T_ITEM", "Other"));
    EXPECT_FALSE(TableIsExist("MainAppCon", "T_OTHER"));

    std::unique_ptr<conduit::Table> t;
    // ExecADOTableMsg opens the whole table as an editable set. locate, edit, setField and post
    // then write the change back, which is checked with a direct query on `con`.
    ASSERT_TRUE(ExecADOTableMsg("MainAppCon", "T_ITEM", t, err)) << err;
    ASSERT_TRUE(t->locate({"CODE"}, {"K"}));
    t->edit();
    t->setField("NAME", "changed");
    t->post();
    EXPECT_EQ(con->query("SELECT NAME FROM T_ITEM").field("NAME").toString(), "changed");
    EXPECT_FALSE(ExecADOTableMsg("MainAppCon", "T_NONE", t, err));
    // An unknown table fails with its own fixed prefix.
    EXPECT_EQ(err.rfind("执行数据表操作时出错，请检查！", 0), 0u);
}

TEST_P(DbInterfaceTest, StoredProcedures)
{
    std::string err;
    Query q;
    // On MariaDB a real procedure is created. SQLite has no stored procedures, so there the call
    // must fail with the procedure prefix.
    if (GetParam() == conduit::DbKind::MariaDb) {
        con->execute("DROP PROCEDURE IF EXISTS P_ITEMS");
        con->execute("CREATE PROCEDURE P_ITEMS() SELECT 7 AS N");
        ASSERT_TRUE(ExecADOStoredProcMsg("MainAppCon", "P_ITEMS", q, err, true, true)) << err;
        EXPECT_EQ(q.field("N").toInt(), 7);
        EXPECT_TRUE(ExecADOStoredProcMsg("MainAppCon", "P_ITEMS", q, err, false, false)) << err;
        // A plain query must still run on the connection after the two procedure calls.
        EXPECT_TRUE(ExecADOQueryMsg("MainAppCon", "SELECT 1", q, err, true, false)) << err;
    } else {
        EXPECT_FALSE(ExecADOStoredProcMsg("MainAppCon", "P_ITEMS", q, err, true, true));
        EXPECT_EQ(err.rfind("执行存储过程时出错，请检查！", 0), 0u);
    }
    // On both kinds, a procedure name that carries a second statement is refused, and T_ITEM is
    // still there afterwards.
    EXPECT_FALSE(ExecADOStoredProcMsg("MainAppCon", "P; DROP TABLE T_ITEM", q, err, false, false));
    EXPECT_TRUE(TableIsExist("MainAppCon", "T_ITEM"));
}

TEST_P(DbInterfaceTest, RegistryQueriesAndUnknownNames)
{
    // Registry lookups ignore case. An unknown name gives an empty display text rather than
    // failing.
    EXPECT_TRUE(ExistADOCon("MAINAPPCON"));
    EXPECT_EQ(GetADOConDisplay("mainappcon"), "主数据库");
    EXPECT_EQ(GetADOConDisplay("Other"), "");
    std::string err;
    EXPECT_TRUE(CloseADOCon("MainAppCon", err));
    // Closing an already closed connection still answers true.
    EXPECT_TRUE(CloseADOCon("MainAppCon", err));
    EXPECT_FALSE(con->isOpen());
    EXPECT_TRUE(DBBeginTrans("MainAppCon", err)); // opens it again
    EXPECT_TRUE(DBRollbackTrans("MainAppCon", err));
    // Opening a connection that is already open answers true.
    EXPECT_TRUE(OpenADOCon("MainAppCon", err));

    const std::string unknown = "连接Nope不存在或没有初始化，请检查！";
    Query q;
    std::unique_ptr<conduit::Table> t;
    // Every operation that takes a connection name must fail with the same message for an unknown
    // name. Each gets a fresh string, so the message checked is the one that operation wrote.
    const std::vector<std::function<bool(std::string &)>> ops = {
        [&](std::string &e) { return ExecADOQueryMsg("Nope", "SELECT 1", q, e, true, false); },
        [&](std::string &e) { return ExecADOTableMsg("Nope", "T_ITEM", t, e); },
        [&](std::string &e) { return ExecADOStoredProcMsg("Nope", "P", q, e, false, false); },
        [&](std::string &e) { return DBBeginTrans("Nope", e); },
        [&](std::string &e) { return DBCommitTrans("Nope", e); },
        [&](std::string &e) { return DBRollbackTrans("Nope", e); },
        [&](std::string &e) { return OpenADOCon("Nope", e); },
        [&](std::string &e) { return CloseADOCon("Nope", e); },
    };
    for (const auto &op : ops) {
        std::string e;
        EXPECT_FALSE(op(e));
        EXPECT_EQ(e, unknown);
    }
    // TableIsExist has no error out-parameter and just answers false for an unknown connection.
    EXPECT_FALSE(TableIsExist("Nope", "T_ITEM"));
    // With an unknown connection the date text comes back unchanged. MainAppCon, whether its type
    // is MSACCESS or MYSQL, quotes it.
    EXPECT_EQ(GetSQLDataTime("Nope", "2024-01-01"), "2024-01-01");
    EXPECT_EQ(GetSQLDataTime("MainAppCon", "2024-01-01 10:00:00"), "'2024-01-01 10:00:00'");
}

// Each TEST_P runs once per kind. kindName supplies the suffix, for example
// Kinds/DbInterfaceTest.StoredProcedures/Sqlite.
INSTANTIATE_TEST_SUITE_P(Kinds, DbInterfaceTest,
                         ::testing::Values(conduit::DbKind::Sqlite, conduit::DbKind::MariaDb),
                         kindName);

TEST(SqlDateTime, LiteralPerType)
{
    // The type name is compared without regard to case. ORACLE wraps the text in TO_DATE, while
    // DB2 and an empty type pass it through. A quote inside the text is doubled, so "x')" becomes
    // "x'')" inside the literal.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"MSACCESS", "2024-01-02", "'2024-01-02'"},
        {"msaccess", "2024-01-02", "'2024-01-02'"},
        {"SQLITE", "2024-01-02", "'2024-01-02'"},
        {"MYSQL", "2024-01-02 03:04:05", "'2024-01-02 03:04:05'"},
        {"MSSQLSERVER", "2024-01-02", "'2024-01-02'"},
        {"ORACLE", "2024-01-02", "TO_DATE('2024-01-02')"},
        {"DB2", "2024-01-02", "2024-01-02"},
        {"", "x", "x"},
        {"MYSQL", "x'); DROP TABLE T; --", "'x''); DROP TABLE T; --'"},
    };
    for (const auto &[type, date, expected] : cases)
        EXPECT_EQ(SQLDateTimeFor(type, date), expected) << type;
}

TEST(DbInterfaceWithoutRegistry, NothingIsRegistered)
{
    // Only the shell state is set up and InitADOCon never runs, so no name is registered and the
    // query must fail with a non-empty message.
    ShellFixture shell;
    EXPECT_FALSE(ExistADOCon("MainAppCon"));
    std::string err;
    conduit::Query q;
    EXPECT_FALSE(ExecADOQueryMsg("MainAppCon", "SELECT 1", q, err, true, false));
    EXPECT_FALSE(err.empty());
}

} // namespace
