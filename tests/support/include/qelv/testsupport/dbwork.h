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

#include "qelv/conduit/database.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace qelv::testsupport {

namespace dbwork {

inline std::atomic<std::uint64_t> sqliteSteps{0};

inline int onStatementDone(unsigned kind, void *, void *statement, void *)
{
    if (kind == SQLITE_TRACE_PROFILE)
        sqliteSteps += static_cast<std::uint64_t>(sqlite3_stmt_status(
            static_cast<sqlite3_stmt *>(statement), SQLITE_STMTSTATUS_VM_STEP, 1));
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

} // namespace qelv::testsupport
