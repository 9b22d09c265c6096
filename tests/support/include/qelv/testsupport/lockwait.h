#pragma once

// Waiting until a statement on another connection waits for a lock that the test holds, so that
// a test times a step between a lock taken and released on a condition, not on a fixed wait.
// MariaDB shows the waiting session (information_schema.INNODB_TRX); SQLite shows no waiting
// connection, so there the wait ends once the other side reports that it has begun.
//
//   std::atomic<bool> begun{false}, done{false};
//   std::thread t([&] { begun = true; second(); done = true; });
//   ASSERT_TRUE(testsupport::untilWaitingForALock(watch.get(), session, begun, done));

#include "qelv/conduit/database.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qelv::testsupport {

// The server's id of a MariaDB connection's session, for untilWaitingForALock; 0 for SQLite.
inline long long sessionOf(conduit::Connection &con)
{
    return con.dialect() == conduit::kDialectMySql
               ? con.query("SELECT CONNECTION_ID()").field(0).toInt()
               : 0;
}

// True once begun is set and, where watch (a MariaDB connection of its own) is given, the
// session waits for a lock; false when done is set first (the other side did not wait) or after
// 20 seconds.
inline bool untilWaitingForALock(conduit::Connection *watch, long long session,
                                 const std::atomic<bool> &begun, const std::atomic<bool> &done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until) {
        if (begun &&
            (!watch || watch->query("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
                                    "trx_mysql_thread_id = ? AND trx_state = 'LOCK WAIT'",
                                    {session})
                               .field(0)
                               .toInt() > 0))
            return true;
        // The server fills its list of transactions anew only when it was not read for 0.1 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(watch ? 150 : 1));
    }
    return false;
}

} // namespace qelv::testsupport
