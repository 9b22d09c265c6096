// The main page's refresh and a self-check's start as the years of declared history grow: an
// agent with 50,000 taxpayers and one, then five, declared years (qelv/month/monthwork.h: the
// world, its steps, MonthWorld::addYears), on SQLite and on a private MariaDB server started as
// the tests start theirs (tools/services/mariadb.sh). Each world is built and the module's
// start-up runs on it (it gathers the statistics); then the step "main page: refresh" runs
// several times, and the step "self-check: start" (the refresh, the month ticked, the start) a
// few times, its self-check cancelled through the main page between two runs. A figure is the
// median of its runs. Prints
//   time history/<db>/<years>y/main-page/refresh X ms
//   time history/<db>/<years>y/self-check/start X ms
// (<db> sqlite or mariadb, <years> 1 or 5), per database and figure
//   ratio history/<db>/<figure>/5y-vs-1y VALUE (goal 1.3)
// and per database and history the refresh's time over its limit (0.3 s on SQLite, 0.5 s on
// MariaDB)
//   ratio history/<db>/<years>y/main-page/refresh/vs-limit VALUE (goal 1)
// The connections run with the program's own settings; the server is set up as bench_month sets
// up its own, its buffer pool holding the whole database (4 GB: the five years take 3.5 GB at
// 50,000 taxpayers), the rest the server's defaults, and left to finish its background writes
// before each run. A SQLite run's time includes the checkpoint of what it wrote, as in
// bench_month.
//
//   bench_history [--taxpayers N] [--refreshes N] [--starts N] [--only sqlite|mariadb]

#include "qelv/month/monthwork.h"
#include "qelv/testsupport/mariadb.h"

#include "../mariadbserver.h"
#include "../medians.h"

#include <benchmark/benchmark.h>
#include <mysql.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qelv;
using bench::oneLine;
using bench::sourceDir;
using bench::Clock;
using bench::quietMariaDb;
using bench::say;
using bench::since;
using bench::stopMariaDb;

namespace {

int g_taxpayers = 50000;
int g_refreshes = 7;
int g_starts = 3;
constexpr int kYears[] = {1, 5};
constexpr double kGrowthGoal = 1.3;
const std::map<std::string, double> kRefreshLimit = {{"sqlite", 0.3}, {"mariadb", 0.5}};




// What a world's runs gave.
struct Figures
{
    double refresh = -1; // seconds, the median
    double start = -1;
    double built = -1;
    double megabytes = -1;
    std::string problem;
};

Figures measure(const std::string &db, int years)
{
    Figures f;
    const auto begin = Clock::now();
    testsupport::MonthWorld world(db == "mariadb" ? testsupport::Db::Maria
                                                  : testsupport::Db::Sqlite,
                                  g_taxpayers);
    if (!world.ok()) {
        f.problem = "building: " + oneLine(world.error());
        return f;
    }
    // Large copies in the program's blocks (5000 rows when its configuration sets none).
    paramstore::giBlock = 5000;
    conduit::Connection &con = *world.con;
    const bool lite = db == "sqlite";
    // What a run wrote put into the database file (SQLite, within the run's time); the server's
    // background writes finished (MariaDB, outside it).
    const auto settle = [&] {
        if (lite)
            con.query("PRAGMA wal_checkpoint(PASSIVE)");
    };
    const auto quiet = [&] {
        if (!lite)
            quietMariaDb(con);
    };
    try {
        if (years > 1)
            world.addYears(years);
        const std::vector<testsupport::MonthStep> steps = world.steps();
        const auto step = [&](const std::string &name) -> const testsupport::MonthStep & {
            for (const testsupport::MonthStep &s : steps)
                if (s.name == name)
                    return s;
            throw std::runtime_error("no step " + name);
        };
        step("start-up: the database").run();
        if (lite)
            con.query("PRAGMA wal_checkpoint(TRUNCATE)");
        f.megabytes = (lite ? con.query("SELECT page_count * page_size FROM pragma_page_count(), "
                                        "pragma_page_size()")
                            : con.query("SELECT SUM(allocated_size) FROM "
                                        "information_schema.innodb_sys_tablespaces WHERE name "
                                        "LIKE CONCAT(DATABASE(), '/%')"))
                          .field(0)
                          .toDouble() /
                      1048576;
        quiet();
        f.built = since(begin);
        say(db + " " + std::to_string(years) + "y: built in " + std::to_string(f.built) + " s");

        const auto timed = [&](const testsupport::MonthStep &s) {
            const auto at = Clock::now();
            s.run();
            settle();
            return since(at);
        };
        std::vector<double> refresh, start;
        for (int i = 0; i < g_refreshes; ++i)
            refresh.push_back(timed(step("main page: refresh")));
        f.refresh = bench::median(refresh);
        for (int i = 0; i < g_starts; ++i) {
            if (i > 0) {
                world.cancelTheSelfCheck();
                settle();
            }
            quiet();
            start.push_back(timed(step("self-check: start")));
        }
        f.start = bench::median(start);
    } catch (const std::exception &e) {
        f.problem = oneLine(e.what());
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QELV_SOURCE_DIR", sourceDir().c_str(), 0);
    // The C library keeps freed memory, as in bench_month: no run pays for giving it back.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    std::vector<std::string> databases = {"sqlite", "mariadb"};
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--taxpayers")
            g_taxpayers = std::atoi(argv[++i]);
        else if (a == "--refreshes")
            g_refreshes = std::max(1, std::atoi(argv[++i]));
        else if (a == "--starts")
            g_starts = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only")
            databases = {argv[++i]};
    }
    benchmark::Initialize(&argc, argv);
    const auto begin = Clock::now();

    std::map<std::string, std::map<int, Figures>> figures;
    std::string serverSettings, serverProblem;
    for (const std::string &db : databases) {
        const std::string serverDir =
            (fs::temp_directory_path() / ("qelv_bench_history_mariadb_" + std::to_string(getpid())))
                .string();
        if (db == "mariadb" && !bench::startMariaDb(serverDir, 4ull << 30, serverProblem, serverSettings)) {
            stopMariaDb(serverDir); // what the start left
            std::printf("MariaDB: the private server did not start, the MariaDB half is not run: "
                        "%s\n",
                        serverProblem.c_str());
            continue;
        }
        for (const int years : kYears)
            figures[db][years] = measure(db, years);
        if (db == "mariadb")
            stopMariaDb(serverDir);
    }

    // The figures as benchmarks, their times as the runs gave them.
    for (const auto &[db, byYears] : figures)
        for (const auto &[years, f] : byYears)
            for (const auto &[name, seconds] :
                 {std::pair{"main-page/refresh", f.refresh}, std::pair{"self-check/start", f.start}}) {
                const std::string problem = f.problem.empty() ? "not measured" : f.problem;
                bench::registerMeasured("history/" + db + "/" + std::to_string(years) + "y/" + name,
                                        seconds, problem);
            }
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\nsqlite %s; %d taxpayers; the refresh's median of %d runs, the self-check's "
                "start's of %d\n",
                sqlite3_libversion(), g_taxpayers, g_refreshes, g_starts);
    if (!serverSettings.empty())
        std::printf("%s\n", serverSettings.c_str());
    for (const auto &[db, byYears] : figures) {
        for (const auto &[years, f] : byYears)
            std::printf("%s %dy: built in %.1f s, the database %.0f MB%s%s\n", db.c_str(), years,
                        f.built, f.megabytes, f.problem.empty() ? "" : "; failed: ",
                        f.problem.c_str());
        for (const auto &[years, f] : byYears) {
            const std::string key = "history/" + db + "/" + std::to_string(years) + "y/";
            for (const auto &[name, seconds] :
                 {std::pair{"main-page/refresh", f.refresh}, std::pair{"self-check/start", f.start}}) {
                if (seconds >= 0)
                    std::printf("time %s%s %.1f ms\n", key.c_str(), name, seconds * 1000);
                else
                    std::printf("time %s%s not measured\n", key.c_str(), name);
            }
        }
        const auto one = byYears.find(1), five = byYears.find(5);
        for (const auto &[name, field] :
             {std::pair{"main-page/refresh", &Figures::refresh},
              std::pair{"self-check/start", &Figures::start}}) {
            const double a = one == byYears.end() ? -1 : one->second.*field;
            const double b = five == byYears.end() ? -1 : five->second.*field;
            const std::string key = "history/" + db + "/" + name + "/5y-vs-1y";
            if (a > 0 && b > 0)
                std::printf("ratio %s %.2f (goal %.1f)\n", key.c_str(), b / a, kGrowthGoal);
            else
                std::printf("ratio %s not measured (goal %.1f)\n", key.c_str(), kGrowthGoal);
        }
        for (const auto &[years, f] : byYears) {
            const std::string key = "history/" + db + "/" + std::to_string(years) +
                                    "y/main-page/refresh/vs-limit";
            if (f.refresh >= 0)
                std::printf("ratio %s %.2f (goal 1)\n", key.c_str(),
                            f.refresh / kRefreshLimit.at(db));
            else
                std::printf("ratio %s not measured (goal 1)\n", key.c_str());
        }
    }
    std::printf("bench_history took %.0f s\n", since(begin));
    benchmark::Shutdown();
    return 0;
}
