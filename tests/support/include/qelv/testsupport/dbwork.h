#pragma once

// The work a database does for a piece of code, counted rather than timed, so that a test can
// bound how a statement grows with the rows it reads:
//  - SQLite: the virtual-machine steps of every statement run on a connection of this program
//    (sqlite3_stmt_status). A program including this header has every SQLite connection it
//    opens, whoever opens it, report each finished statement's steps.
//  - MariaDB: the rows the connection's session read through its handlers (the session's
//    Handler_read_* counters), temporary tables of sorts and groupings included.
// The counts depend on the data and the plan only, so they are the same on every run.
//
//   testsupport::DatabaseWork work(*con);
//   runTheStatement();
//   EXPECT_LT(work.done(), ...);
//
// StatementWork counts the same per statement: SQLite's steps by the statement's text (with its
// ? placeholders), MariaDB's rows examined by the statement's digest (its text with the values
// left out), from performance_schema.events_statements_summary_by_digest of the connection's
// database (the tests' server runs with the statements' digests on: tools/services/mariadb.sh).
// A MariaDB join through a join buffer reads each table once for work that grows with the
// product of their rows: such a statement is marked (fullJoins, the digest's count of joins
// that scanned a table for the rows before it).
//
//   testsupport::StatementWork work(*con);
//   runTheWork();
//   for (const auto &[text, w] : work.done()) ...

#include "qelv/conduit/database.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace qelv::testsupport {

namespace dbwork {

inline std::atomic<std::uint64_t> sqliteSteps{0};

// The work of one statement: how often it ran and what it did in all.
struct Counted
{
    std::uint64_t runs = 0;
    std::uint64_t work = 0;
    std::uint64_t fullJoins = 0; // MariaDB: joins that scanned a table for each row before it
};

// SQLite's steps by statement text, of every connection.
struct SqliteStatements
{
    std::mutex lock;
    std::map<std::string, Counted> byText;
};

inline SqliteStatements &sqliteStatements()
{
    static SqliteStatements s;
    return s;
}

inline int onStatementDone(unsigned kind, void *, void *statement, void *)
{
    if (kind != SQLITE_TRACE_PROFILE)
        return 0;
    auto *stmt = static_cast<sqlite3_stmt *>(statement);
    const auto steps =
        static_cast<std::uint64_t>(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1));
    sqliteSteps += steps;
    const char *sql = sqlite3_sql(stmt);
    SqliteStatements &all = sqliteStatements();
    const std::lock_guard<std::mutex> hold(all.lock);
    Counted &c = all.byText[sql ? sql : ""];
    ++c.runs;
    c.work += steps;
    return 0;
}

inline int watchConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, onStatementDone, nullptr);
    return SQLITE_OK;
}

// Every SQLite connection opened from now on reports its statements, once per program.
inline bool watchSqlite()
{
    return sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchConnection)) == SQLITE_OK;
}

inline const bool watching = watchSqlite();

// The rows a MariaDB session has read so far.
inline std::uint64_t mariaRowsRead(conduit::Connection &con)
{
    std::uint64_t total = 0;
    conduit::Query q = con.query("SHOW SESSION STATUS LIKE 'Handler_read%'");
    for (; !q.eof(); q.next())
        total += static_cast<std::uint64_t>(q.field(1).toInt());
    return total;
}

// The statements' digests of the MariaDB connection's database: rows examined, runs and full
// joins by digest text. The reads of performance_schema itself are left out.
inline std::map<std::string, Counted> mariaDigests(conduit::Connection &con)
{
    std::map<std::string, Counted> out;
    conduit::Query q = con.query(
        "SELECT DIGEST_TEXT, COUNT_STAR, SUM_ROWS_EXAMINED, SUM_SELECT_FULL_JOIN FROM "
        "performance_schema.events_statements_summary_by_digest WHERE SCHEMA_NAME = DATABASE() "
        "AND DIGEST_TEXT NOT LIKE '%performance_schema%'");
    for (; !q.eof(); q.next()) {
        Counted &c = out[q.field(0).toString()];
        c.runs += static_cast<std::uint64_t>(q.field(1).toInt());
        c.work += static_cast<std::uint64_t>(q.field(2).toInt());
        c.fullJoins += static_cast<std::uint64_t>(q.field(3).toInt());
    }
    return out;
}

inline std::map<std::string, Counted> sqliteSoFar()
{
    SqliteStatements &all = sqliteStatements();
    const std::lock_guard<std::mutex> hold(all.lock);
    return all.byText;
}

} // namespace dbwork

// The work con's database does from construction to done(): SQLite's steps (of every SQLite
// connection of the program: a test runs its work on one) or the MariaDB session's rows read.
class DatabaseWork
{
public:
    explicit DatabaseWork(conduit::Connection &con)
        : m_con(con)
        , m_start(now())
    {}

    std::uint64_t done() const { return now() - m_start; }

    // "VM steps" or "rows read", for messages.
    std::string unit() const
    {
        return m_con.kind() == conduit::DbKind::Sqlite ? "SQLite steps" : "rows read";
    }

private:
    std::uint64_t now() const
    {
        return m_con.kind() == conduit::DbKind::Sqlite ? dbwork::sqliteSteps.load()
                                                       : dbwork::mariaRowsRead(m_con);
    }

    conduit::Connection &m_con;
    std::uint64_t m_start;
};

// The work con's database does per statement from construction to done(): SQLite's steps by
// statement text (of every SQLite connection of the program), or MariaDB's rows examined by
// digest in con's database (of every connection to it). Statements that did nothing are left
// out.
class StatementWork
{
public:
    using Counted = dbwork::Counted;

    explicit StatementWork(conduit::Connection &con)
        : m_con(con)
        , m_start(now())
    {}

    std::map<std::string, Counted> done() const
    {
        std::map<std::string, Counted> out;
        for (const auto &[text, c] : now()) {
            const auto it = m_start.find(text);
            Counted d = c;
            if (it != m_start.end()) {
                d.runs -= it->second.runs;
                d.work -= it->second.work;
                d.fullJoins -= it->second.fullJoins;
            }
            if (d.runs > 0)
                out.emplace(text, d);
        }
        return out;
    }

    // "SQLite steps" or "rows examined", for messages.
    std::string unit() const
    {
        return m_con.kind() == conduit::DbKind::Sqlite ? "SQLite steps" : "rows examined";
    }

private:
    std::map<std::string, Counted> now() const
    {
        return m_con.kind() == conduit::DbKind::Sqlite ? dbwork::sqliteSoFar()
                                                       : dbwork::mariaDigests(m_con);
    }

    conduit::Connection &m_con;
    std::map<std::string, Counted> m_start;
};

} // namespace qelv::testsupport
