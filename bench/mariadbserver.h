#pragma once

// What the month benchmarks share: their private MariaDB servers, started through the test
// script as durable servers with their buffer pool sized for their database (or the server's
// default), the environment the script prints kept for the processes that use them, and the quiet
// they wait for before each timed step.

#include "qelv/conduit/database.h"
#include "qelv/testsupport/mariadb.h"

#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qelv::bench {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A line of output, at once.
inline void say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Waits until the MariaDB server has done most of the work that writes leave to its background
// threads: the purge of old row versions, and the flushing of changed pages down to 1,000 pages
// (16 MB; the page cleaner works in rounds of a second, which a wait for none would cost every
// step). A step starts on a quiet server at both sizes, instead of sharing the machine with what
// the world's building or the steps before it left (the other size's world's too): at 50,000
// taxpayers hundreds of megabytes, which the server writes out while the next steps run, at
// 5,000 a tenth of it. At most a minute.
inline void quietMariaDb(conduit::Connection &con)
{
    con.execute("SET GLOBAL innodb_max_purge_lag_wait = 0"); // returns when the purge is done
    const auto dirty = [&] {
        return con
            .query("SELECT variable_value FROM information_schema.global_status WHERE "
                   "variable_name = 'INNODB_BUFFER_POOL_PAGES_DIRTY'")
            .field(0)
            .toInt();
    };
    if (dirty() <= 1000)
        return;
    // The server's own settings, put back afterwards.
    const conduit::Query was = con.query("SELECT @@GLOBAL.innodb_io_capacity_max, "
                                         "@@GLOBAL.innodb_io_capacity, "
                                         "@@GLOBAL.innodb_max_dirty_pages_pct");
    const std::string ioMax = was.field(0).toString(), io = was.field(1).toString(),
                      pct = was.field(2).toString();
    con.execute("SET GLOBAL innodb_io_capacity_max = 100000");
    con.execute("SET GLOBAL innodb_io_capacity = 50000");
    con.execute("SET GLOBAL innodb_max_dirty_pages_pct = 0");
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until && dirty() > 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    con.execute("SET GLOBAL innodb_max_dirty_pages_pct = " + pct);
    con.execute("SET GLOBAL innodb_io_capacity = " + io);
    con.execute("SET GLOBAL innodb_io_capacity_max = " + ioMax);
}

inline std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : QELV_SOURCE_DIR_DEFAULT;
}

inline std::string oneLine(std::string text)
{
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// A private server started through the test script: its folder, the environment the script
// printed for it (QELV_TEST_MYSQL_* and the like) and what the steps meet of its settings.
struct MariaDbServer
{
    std::string dir;
    std::vector<std::pair<std::string, std::string>> env;
    std::string settings;

    std::string value(const std::string &name) const
    {
        for (const auto &[n, v] : env)
            if (n == name)
                return v;
        return {};
    }
};

// Connects as the benchmark's user to the server; null when it cannot.
inline MYSQL *connectMariaDb(const MariaDbServer &server)
{
    MYSQL *c = mysql_init(nullptr);
    if (c && !mysql_real_connect(c, server.value("QELV_TEST_MYSQL_HOST").c_str(),
                                 server.value("QELV_TEST_MYSQL_USER").c_str(),
                                 server.value("QELV_TEST_MYSQL_PASSWORD").c_str(), nullptr,
                                 static_cast<unsigned>(
                                     std::atoi(server.value("QELV_TEST_MYSQL_PORT").c_str())),
                                 nullptr, 0)) {
        mysql_close(c);
        return nullptr;
    }
    return c;
}

// Starts a server in server.dir through the test script, as a durable server (never the
// tests' scratch settings): its buffer pool bufferPool bytes (0: the server's default), its
// statistics recounted once a tenth of a table's rows changed (as a server as installed does;
// the test script's server recounts only when told), the rest its defaults. False with the
// reason when it does not start.
inline bool startMariaDbServer(MariaDbServer &server, unsigned long long bufferPool,
                               std::string &reason)
{
    const std::string script = sourceDir() + "/tools/services/mariadb.sh";
    const std::string errors = server.dir + ".err";
    FILE *p = popen(("QELV_MARIADB_SCRATCH=0 '" + script + "' start '" + server.dir + "' 2>'" +
                     errors + "'")
                        .c_str(),
                    "r");
    if (!p) {
        reason = "the start script did not run";
        return false;
    }
    char line[1024];
    server.env.clear();
    while (std::fgets(line, sizeof line, p)) {
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        if (l.rfind("export ", 0) != 0 || l.find('=') == std::string::npos)
            continue;
        const std::size_t eq = l.find('=');
        server.env.emplace_back(l.substr(7, eq - 7), l.substr(eq + 1));
    }
    const int status = pclose(p);
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::error_code ec;
    std::filesystem::remove(errors, ec);
    if (status != 0 || server.env.empty()) {
        reason = oneLine(text.empty() ? "the start script failed" : text);
        return false;
    }
    if (MYSQL *c = connectMariaDb(server)) {
        mysql_query(c, ("SET GLOBAL innodb_buffer_pool_size = " +
                        (bufferPool ? std::to_string(bufferPool) : std::string("DEFAULT")))
                           .c_str());
        mysql_query(c, "SET GLOBAL innodb_stats_auto_recalc = ON");
        if (mysql_query(c, "SELECT @@version, @@innodb_buffer_pool_size, @@tmp_table_size, "
                           "@@max_heap_table_size, @@innodb_stats_auto_recalc, "
                           "@@innodb_flush_log_at_trx_commit, @@innodb_doublewrite, "
                           "@@innodb_flush_method") == 0) {
            MYSQL_RES *r = mysql_store_result(c);
            if (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr) {
                const auto mb = [](const char *v) {
                    return std::to_string(std::atoll(v ? v : "0") >> 20) + " MB";
                };
                const auto text = [](const char *v) { return std::string(v ? v : "?"); };
                server.settings = "MariaDB " + text(row[0]) + ": innodb_buffer_pool_size " +
                                  mb(row[1]) + ", the rest the server's defaults (tmp_table_size " +
                                  mb(row[2]) + ", max_heap_table_size " + mb(row[3]) +
                                  ", innodb_stats_auto_recalc " + text(row[4]) +
                                  ", innodb_flush_log_at_trx_commit " + text(row[5]) +
                                  ", innodb_doublewrite " + text(row[6]) +
                                  ", innodb_flush_method " + text(row[7]) + ")";
            }
            if (r)
                mysql_free_result(r);
        }
        mysql_close(c);
    }
    return true;
}

// As startMariaDbServer, the script's environment taken into this process (and the processes
// it starts).
inline bool startMariaDb(const std::string &dir, unsigned long long bufferPool, std::string &reason,
                         std::string &settings)
{
    MariaDbServer server;
    server.dir = dir;
    if (!startMariaDbServer(server, bufferPool, reason))
        return false;
    for (const auto &[name, value] : server.env)
        setenv(name.c_str(), value.c_str(), 1);
    settings = server.settings;
    return true;
}

inline void stopMariaDb(const std::string &dir)
{
    const std::string script = sourceDir() + "/tools/services/mariadb.sh";
    std::system(("'" + script + "' stop '" + dir + "' >/dev/null 2>&1").c_str());
}

} // namespace qelv::bench
