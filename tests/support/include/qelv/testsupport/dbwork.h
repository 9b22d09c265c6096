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
// StatementWork counts the same per statement text (with its ? placeholders): SQLite's steps,
// MariaDB's rows read around each statement (the database layer's statement watch). A MariaDB
// join through a join buffer reads each table once for work that grows with the product of
// their rows: such a statement is marked (fullJoins: its joins that scanned a table for the
// rows before it, the session's Select_full_join).
//
//   testsupport::StatementWork work(*con);
//   runTheWork();
//   for (const auto &[text, w] : work.done()) ...

#include "qelv/conduit/database.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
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

// The work con's database does per statement text from construction to done(): SQLite's steps
// (of every SQLite connection of the program), or MariaDB's rows read and full joins (of every
// MariaDB connection: conduit::watchMariaStatements, one StatementWork at a time then).
class StatementWork
{
public:
    using Counted = dbwork::Counted;

    explicit StatementWork(conduit::Connection &con)
        : m_sqlite(con.kind() == conduit::DbKind::Sqlite)
    {
        if (m_sqlite) {
            m_start = dbwork::sqliteSoFar();
            return;
        }
        conduit::watchMariaStatements([maria = m_maria](const conduit::MariaStatementWork &w) {
            const std::lock_guard<std::mutex> hold(maria->lock);
            Counted &c = maria->byText[w.sql];
            ++c.runs;
            c.work += w.rowsRead;
            c.fullJoins += w.fullJoins;
        });
    }
    ~StatementWork()
    {
        if (!m_sqlite)
            conduit::watchMariaStatements({});
    }
    StatementWork(const StatementWork &) = delete;
    StatementWork &operator=(const StatementWork &) = delete;

    std::map<std::string, Counted> done() const
    {
        if (!m_sqlite) {
            const std::lock_guard<std::mutex> hold(m_maria->lock);
            return m_maria->byText;
        }
        std::map<std::string, Counted> out;
        for (const auto &[text, c] : dbwork::sqliteSoFar()) {
            const auto it = m_start.find(text);
            Counted d = c;
            if (it != m_start.end()) {
                d.runs -= it->second.runs;
                d.work -= it->second.work;
            }
            if (d.runs > 0)
                out.emplace(text, d);
        }
        return out;
    }

    // "SQLite steps" or "rows read", for messages.
    std::string unit() const { return m_sqlite ? "SQLite steps" : "rows read"; }

private:
    struct Collected
    {
        std::mutex lock;
        std::map<std::string, Counted> byText;
    };

    bool m_sqlite;
    std::map<std::string, Counted> m_start;
    std::shared_ptr<Collected> m_maria = std::make_shared<Collected>();
};

} // namespace qelv::testsupport
