#pragma once

// Waiting until a statement on another connection waits for a lock that the test holds, so that
// a test times a step between a lock taken and released on a condition, not on a fixed wait.
// MariaDB shows the waiting session (information_schema.INNODB_TRX). SQLite shows no waiting
// connection, but a connection that finds the database locked sleeps in SQLite's busy handler
// until the lock is free: a program including this header runs its SQLite connections over a
// file system that passes everything to the default one and counts those sleeps.
//
//   std::atomic<bool> begun{false}, done{false};
//   std::thread t([&] { begun = true; second(); done = true; });
//   ASSERT_TRUE(testsupport::untilWaitingForALock(watch.get(), session, begun, done));
//   EXPECT_FALSE(done); // it waits while the test holds the lock
//   ... release the lock; t.join();

#include "qelv/conduit/database.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qelv::testsupport {

namespace lockwait {

inline std::atomic<long long> sleeps{0};
inline sqlite3_vfs *real = nullptr;

inline int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *out)
{
    return real->xOpen(real, name, file, flags, out);
}
inline int remove(sqlite3_vfs *, const char *name, int syncDir)
{
    return real->xDelete(real, name, syncDir);
}
inline int access(sqlite3_vfs *, const char *name, int flags, int *result)
{
    return real->xAccess(real, name, flags, result);
}
inline int fullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return real->xFullPathname(real, name, size, out);
}
inline void *dlOpen(sqlite3_vfs *, const char *name)
{
    return real->xDlOpen(real, name);
}
inline void dlError(sqlite3_vfs *, int size, char *message)
{
    real->xDlError(real, size, message);
}
inline void (*dlSym(sqlite3_vfs *, void *library, const char *symbol))(void)
{
    return real->xDlSym(real, library, symbol);
}
inline void dlClose(sqlite3_vfs *, void *library)
{
    real->xDlClose(real, library);
}
inline int randomness(sqlite3_vfs *, int size, char *out)
{
    return real->xRandomness(real, size, out);
}
inline int sleep(sqlite3_vfs *, int microseconds)
{
    ++sleeps;
    return real->xSleep(real, microseconds);
}
inline int currentTime(sqlite3_vfs *, double *now)
{
    return real->xCurrentTime(real, now);
}
inline int lastError(sqlite3_vfs *, int size, char *out)
{
    return real->xGetLastError(real, size, out);
}
inline int currentTimeInt64(sqlite3_vfs *, sqlite3_int64 *now)
{
    return real->xCurrentTimeInt64(real, now);
}

// Registers the counting file system as the default one, once per program.
inline bool countSleeps()
{
    static sqlite3_vfs counting{};
    real = sqlite3_vfs_find(nullptr);
    if (!real)
        return false;
    counting.iVersion = real->iVersion < 2 ? real->iVersion : 2;
    counting.szOsFile = real->szOsFile;
    counting.mxPathname = real->mxPathname;
    counting.zName = "qelv-lock-waits";
    counting.xOpen = open;
    counting.xDelete = remove;
    counting.xAccess = access;
    counting.xFullPathname = fullPathname;
    counting.xDlOpen = dlOpen;
    counting.xDlError = dlError;
    counting.xDlSym = dlSym;
    counting.xDlClose = dlClose;
    counting.xRandomness = randomness;
    counting.xSleep = sleep;
    counting.xCurrentTime = currentTime;
    counting.xGetLastError = lastError;
    if (counting.iVersion >= 2)
        counting.xCurrentTimeInt64 = currentTimeInt64;
    return sqlite3_vfs_register(&counting, 1) == SQLITE_OK;
}

inline const bool counting = countSleeps();

} // namespace lockwait

// The server's id of a MariaDB connection's session, for untilWaitingForALock; 0 for SQLite.
inline long long sessionOf(conduit::Connection &con)
{
    return con.dialect() == conduit::kDialectMySql
               ? con.query("SELECT CONNECTION_ID()").field(0).toInt()
               : 0;
}

// True once begun is set and the other side waits for a lock: where watch (a MariaDB connection
// of its own) is given, once the server shows the session waiting; without it (SQLite), once a
// connection of this program has slept for a locked database since the call. False when done is
// set first (the other side did not wait) or after a minute.
inline bool untilWaitingForALock(conduit::Connection *watch, long long session,
                                 const std::atomic<bool> &begun, const std::atomic<bool> &done)
{
    const long long sleptBefore = lockwait::sleeps;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done && std::chrono::steady_clock::now() < until) {
        if (begun &&
            (watch ? watch->query("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
                                  "trx_mysql_thread_id = ? AND trx_state = 'LOCK WAIT'",
                                  {session})
                             .field(0)
                             .toInt() > 0
                   : lockwait::counting && lockwait::sleeps > sleptBefore))
            return true;
        // The server fills its list of transactions anew only when it was not read for 0.1 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(watch ? 150 : 1));
    }
    return false;
}

} // namespace qelv::testsupport
