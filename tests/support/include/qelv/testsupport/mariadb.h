#pragma once

// A private MariaDB database for one test program. The server comes from the environment
// (QELV_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD; tools/test.sh starts one). The database is
// named qelv_<prefix>_<pid>_<n>, created on construction and dropped on destruction. In a suite's
// "odbc" run the tests reach it through the ODBC data source of the same server (see
// mariaDbThroughOdbc).
//
//   qelv::testsupport::TempMariaDb db("conduit");
//   QELV_REQUIRE_MARIADB(db);   // fails where servicesRequired() when no server is reachable,
//                               // else skips

#include <gtest/gtest.h>
#include <mysql.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace qelv::testsupport {

inline std::string envOr(const char *name, const char *fallback = "")
{
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string(fallback);
}

// True where a missing test service is a failure, not a reason to skip: in CI (CI=true) and in
// a run of tools/test.sh, which starts the services (QELV_TESTS_REQUIRE_SERVICES=1).
inline bool servicesRequired()
{
    for (const char *name : {"CI", "QELV_TESTS_REQUIRE_SERVICES"}) {
        const std::string v = envOr(name);
        if (!v.empty() && v != "0" && v != "false")
            return true;
    }
    return false;
}

// True in a suite's "odbc" run (QELV_TEST_MARIADB_VIA=odbc): its MariaDB cases connect through
// the ODBC back-end, to the data source QELV_TEST_ODBC_DSN of the same server.
inline bool mariaDbThroughOdbc()
{
    return envOr("QELV_TEST_MARIADB_VIA") == "odbc";
}

inline std::string odbcDataSource()
{
    return envOr("QELV_TEST_ODBC_DSN");
}

class TempMariaDb
{
public:
    explicit TempMariaDb(const std::string &prefix)
    {
        host = envOr("QELV_TEST_MYSQL_HOST");
        user = envOr("QELV_TEST_MYSQL_USER");
        password = envOr("QELV_TEST_MYSQL_PASSWORD");
        port = std::atoi(envOr("QELV_TEST_MYSQL_PORT", "0").c_str());
        if (host.empty() || user.empty()) {
            error = "QELV_TEST_MYSQL_* variables are not set";
            return;
        }
        if (mariaDbThroughOdbc() && odbcDataSource().empty()) {
            error = "QELV_TEST_ODBC_DSN is not set";
            return;
        }
        static std::atomic<int> counter{0};
        name = "qelv_" + prefix + "_" + std::to_string(::getpid()) + "_" +
               std::to_string(++counter);
        if (!run("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4"))
            return;
        m_ok = true;
    }

    ~TempMariaDb()
    {
        if (m_ok)
            run("DROP DATABASE IF EXISTS `" + name + "`");
    }

    TempMariaDb(const TempMariaDb &) = delete;
    TempMariaDb &operator=(const TempMariaDb &) = delete;

    bool ok() const { return m_ok; }

    std::string host, user, password, name, error;
    int port = 0;

private:
    bool run(const std::string &sql)
    {
        MYSQL *c = mysql_init(nullptr);
        if (!c) {
            error = "mysql_init failed";
            return false;
        }
        bool done = false;
        if (!mysql_real_connect(c, host.c_str(), user.c_str(), password.c_str(), nullptr,
                                static_cast<unsigned>(port), nullptr, 0))
            error = mysql_error(c);
        else if (mysql_query(c, sql.c_str()) != 0)
            error = mysql_error(c);
        else
            done = true;
        mysql_close(c);
        return done;
    }

    bool m_ok = false;
};

// Why a database for a test is missing: its error text, a member or a function.
template<typename Db>
std::string unavailableReason(const Db &db)
{
    if constexpr (requires { db.error(); })
        return db.error();
    else
        return db.error;
}

} // namespace qelv::testsupport

// Stops the current test when its database is missing (db.ok() is false): a failure in CI, a
// skip elsewhere. db is a TempMariaDb or any object with ok() and an error text.
#define QELV_REQUIRE_MARIADB(db) \
    do { \
        if (!(db).ok()) { \
            if (::qelv::testsupport::servicesRequired()) \
                FAIL() << "MariaDB required in CI: " \
                       << ::qelv::testsupport::unavailableReason(db); \
            GTEST_SKIP() << "MariaDB not available: " \
                         << ::qelv::testsupport::unavailableReason(db); \
        } \
    } while (0)
