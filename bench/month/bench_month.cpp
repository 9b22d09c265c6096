// A month's whole work at payroll scale, step by step, on SQLite and on MariaDB: an agent with
// 5,000 and with 50,000 taxpayers and a year of declared history (qelv/month/monthwork.h:
// the world and the steps, through the program's own routines and the bureau test server). Each
// database and size runs in a process of its own, which builds the world and runs the steps in
// order, reporting each step's time. One runs at a time (the databases and sizes one after the
// other, so that neither disturbs the other's times): the small size three times and the large
// one twice, each step's time the fastest of its runs (the machine's other work only adds to a
// step's time; a second large run only when the budget leaves room for it). A step that takes
// longer than its limit (two minutes) is stopped with its process ("did not finish in N s"), and
// a new process builds the world again and goes on without it, so that the steps after it are
// measured too; the whole program keeps to its fifteen minutes.
//
// MariaDB: the program starts a private server as the tests do (tools/services/mariadb.sh) and
// says so when it cannot; the SQLite half runs either way. Prints per step and database
//   ratio month/<db>/<step>/growth VALUE (goal 12)
// its time at 50,000 over its time at 5,000 (10 is linear), and
//   time month/<db>/<step>/50000 VALUE ms
// and, when both databases ran, per step
//   ratio month/mariadb-vs-sqlite/<step> VALUE (goal 2)
// its time on MariaDB over its time on SQLite at 50,000, from the same run.
// The connections run with the program's own settings. The C library keeps freed memory, as in
// bench_business; MariaDB's buffer pool is sized as an administrator sizes it for such a
// database, to hold all of it at both sizes (1 GB; the output gives the database's size), its
// other settings are the server's defaults; and a SQLite step's time includes the checkpoint of
// what it wrote.
//
//   bench_month [--small N] [--large N] [--step-limit SECONDS] [--budget SECONDS]
//               [--only sqlite|mariadb]
// (--budget: the time all the runs may take, building included, 14 minutes by default, shared
// out between the databases in turn; --large 0 runs the small size alone.)

#include "qelv/testsupport/mariadb.h"
#include "qelv/month/monthwork.h"

#include <benchmark/benchmark.h>
#include <mysql.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;
using namespace qelv;
using Clock = std::chrono::steady_clock;

namespace {

int g_small = 5000;
int g_large = 50000;
double g_stepLimit = 120;  // seconds
double g_budget = 14 * 60; // seconds for all the runs, building included
constexpr double kGoal = 12;
constexpr double kServerGoal = 2; // a step's time on MariaDB over its time on SQLite
constexpr int kSmallRuns = 3;
constexpr int kLargeRuns = 2;
std::string g_serverSettings; // MariaDB's, as the steps meet them

std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : QELV_SOURCE_DIR_DEFAULT;
}

// A step's name as it goes into the ratio lines: "feedback: accepted, the self-check merged"
// becomes "feedback/accepted-the-self-check-merged".
std::string slug(const std::string &name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, ": ") == 0) {
            out += '/';
            ++i;
        } else if (name.compare(i, 2, ", ") == 0) {
            out += '-';
            ++i;
        } else {
            out += name[i] == ' ' ? '-' : name[i];
        }
    }
    return out;
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- the child: one database and size -------------------------------------------------------

void say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string oneLine(std::string text)
{
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// Waits until the MariaDB server has done most of the work that writes leave to its background
// threads: the purge of old row versions, and the flushing of changed pages down to 1,000 pages
// (16 MB; the page cleaner works in rounds of a second, which a wait for none would cost every
// step). A step starts on a quiet server at both sizes, instead of sharing the machine with what
// the world's building or the steps before it left: at 50,000 taxpayers hundreds of megabytes,
// which the server writes out while the next steps run, at 5,000 a tenth of it. At most a minute.
void quietMariaDb(conduit::Connection &con)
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

int child(const std::string &db, int n, const std::set<std::string> &skip)
{
    setenv("QELV_SOURCE_DIR", QELV_SOURCE_DIR_DEFAULT, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    const auto start = Clock::now();
    testsupport::MonthWorld world(db == "mariadb" ? testsupport::Db::Maria : testsupport::Db::Sqlite,
                                  n);
    if (!world.ok()) {
        say("failed " + oneLine(world.error()));
        return 1;
    }
    // Large copies in the program's blocks (its configuration's Block, 5000 rows when not set),
    // not in the month test's small ones.
    paramstore::giBlock = 5000;
    // The exchange's folder, which a stopped child leaves behind.
    say("folder " + paramstore::gsAppPath.get());
    if (db == "sqlite") {
        world.con->query("PRAGMA wal_checkpoint(TRUNCATE)"); // the world's own writes
    } else {
        say("database " + world.con->query("SELECT DATABASE()").field(0).toString());
        say("size " + world.con
                          ->query("SELECT SUM(allocated_size) FROM "
                                  "information_schema.innodb_sys_tablespaces WHERE name LIKE "
                                  "CONCAT(DATABASE(), '/%')")
                          .field(0)
                          .toString());
        quietMariaDb(*world.con);
    }
    say("built " + std::to_string(since(start)));
    // A step that fails is reported and the next one runs: it may fail for the same reason.
    for (const testsupport::MonthStep &step : world.steps()) {
        if (skip.count(step.name)) {
            say("skipped " + step.name);
            continue;
        }
        say("begin " + step.name);
        const auto at = Clock::now();
        try {
            step.run();
            // The step's writes put into the database file, as SQLite does when its log
            // passes 1,000 pages: at 50,000 taxpayers during the step itself, at 5,000 often
            // in a later one, which would then pay for them.
            if (db == "sqlite")
                world.con->query("PRAGMA wal_checkpoint(PASSIVE)");
            say("done " + std::to_string(since(at)) + " " + step.name);
        } catch (const std::exception &e) {
            say("failed " + oneLine(e.what()));
        }
        if (db == "mariadb") {
            say("settling");
            quietMariaDb(*world.con);
        }
    }
    say("end");
    return 0;
}

// ---- the parent ------------------------------------------------------------------------------

struct StepTime
{
    double seconds = -1; // -1: not run or not finished
    std::string note;    // why not
};

struct Run
{
    double built = -1;
    double bytes = -1; // MariaDB: the database's data and indexes once built
    std::vector<std::string> order;
    std::map<std::string, StepTime> steps;
    std::string problem;
    std::string stopped; // the step whose process was stopped or ended in it
};

// Stops the statements a killed child left running on the MariaDB server.
void killQueries(const std::string &database)
{
    MYSQL *c = mysql_init(nullptr);
    const std::string host = testsupport::envOr("QELV_TEST_MYSQL_HOST");
    if (c && mysql_real_connect(c, host.c_str(), testsupport::envOr("QELV_TEST_MYSQL_USER").c_str(),
                                testsupport::envOr("QELV_TEST_MYSQL_PASSWORD").c_str(), nullptr,
                                static_cast<unsigned>(
                                    std::atoi(testsupport::envOr("QELV_TEST_MYSQL_PORT").c_str())),
                                nullptr, 0)) {
        std::vector<std::string> ids;
        if (mysql_query(c, "SELECT id, db FROM information_schema.processlist") == 0) {
            MYSQL_RES *r = mysql_store_result(c);
            while (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr)
                if (row[1] && database == row[1])
                    ids.push_back(row[0]);
            if (r)
                mysql_free_result(r);
        }
        for (const std::string &id : ids)
            mysql_query(c, ("KILL " + id).c_str());
        mysql_query(c, ("DROP DATABASE IF EXISTS `" + database + "`").c_str());
    }
    if (c)
        mysql_close(c);
}

// Runs one database and size in a child process, each step within its limit and the whole
// within the deadline.
Run runChild(const std::string &db, int n, Clock::time_point deadline,
             const std::vector<std::string> &skip)
{
    Run run;
    std::string t = (fs::temp_directory_path() / "qelv_bench_month_XXXXXX").string();
    const std::string dir = ::mkdtemp(t.data());
    std::string self = "/proc/self/exe", flag = "--child", size = std::to_string(n);
    std::error_code failed;
    std::string name = fs::read_symlink(self, failed).string(), database = db;
    std::vector<std::string> words = skip;
    std::vector<char *> argv = {name.empty() ? self.data() : name.data(), flag.data(),
                                database.data(), size.data()};
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // The child's files (its SQLite database, the bureau server's folder) go in dir, which is
    // removed here also when the child is stopped.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            env.emplace_back(*e);
    env.push_back("TMPDIR=" + dir);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) {
        run.problem = "no pipe";
        return run;
    }
    const std::string log = dir + "/child.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        run.problem = "the child did not start";
        return run;
    }
    std::string pending, current, mariaDb, folder;
    auto stepStart = Clock::now();
    bool building = true, finished = false, killed = false;
    for (;;) {
        // The limit of what runs now: the step's, within the deadline.
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        const double limit = building ? left : std::min(g_stepLimit - since(stepStart), left);
        if (limit <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            if (building)
                run.problem = "the world was not built within the bench's time";
            else if (g_stepLimit - since(stepStart) <= 0) {
                run.steps[current] = {-1, "did not finish in " +
                                              std::to_string(static_cast<int>(g_stepLimit)) + " s"};
                run.stopped = current;
            } else
                run.steps[current] = {-1, "stopped at the bench's time limit"};
            if (!building)
                run.problem += (run.problem.empty() ? "" : "; ") + current + " " +
                               run.steps[current].note;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min(limit, 5.0) * 1000) + 1);
        if (ready <= 0)
            continue;
        char buf[4096];
        const ssize_t got = read(out[0], buf, sizeof buf);
        if (got <= 0)
            break;
        pending.append(buf, static_cast<std::size_t>(got));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            const std::size_t space = line.find(' ');
            const std::string word = line.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            if (word == "database") {
                mariaDb = rest;
            } else if (word == "size") {
                run.bytes = std::atof(rest.c_str());
            } else if (word == "folder") {
                folder = rest;
            } else if (word == "built") {
                run.built = std::atof(rest.c_str());
                building = false;
                stepStart = Clock::now();
            } else if (word == "settling") {
                stepStart = Clock::now(); // within the step limit too
            } else if (word == "begin") {
                current = rest;
                run.order.push_back(current);
                stepStart = Clock::now();
            } else if (word == "done") {
                const std::size_t at = rest.find(' ');
                run.steps[rest.substr(at + 1)] = {std::atof(rest.substr(0, at).c_str()), ""};
            } else if (word == "skipped") {
                run.order.push_back(rest);
            } else if (word == "failed") {
                if (!building)
                    run.steps[current] = {-1, "failed: " + rest};
                run.problem += std::string(run.problem.empty() ? "" : "; ") +
                               (building ? "building failed: " : current + " failed: ") + rest;
            } else if (word == "end") {
                finished = true;
            }
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A failed build and a step that ended with its time or failure have been reported.
    const bool reported = building ? !run.problem.empty()
                                   : !current.empty() && run.steps.count(current);
    if (!finished && !killed && !reported) {
        // It ended on its own in the middle: the end of what it wrote to standard error.
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string why = "the process ended: " +
                                oneLine(text.substr(text.size() > 400 ? text.size() - 400 : 0));
        if (building || current.empty()) {
            run.problem += (run.problem.empty() ? "" : "; ") + why;
        } else {
            run.steps[current] = {-1, why};
            run.stopped = current;
            run.problem += (run.problem.empty() ? "" : "; ") + current + ": " + why;
        }
    }
    if (!mariaDb.empty() && !finished)
        killQueries(mariaDb);
    std::error_code ec;
    if (!finished && folder.rfind("/tmp/qelv_tolvar_", 0) == 0)
        fs::remove_all(folder, ec);
    fs::remove_all(dir, ec);
    return run;
}

// Runs one database and size: when a step does not finish within its limit, the process is
// stopped and a new one builds the world again and runs the steps without it (a few times,
// within the deadline), so that the steps after it are measured too. A step keeps the time of
// its first run.
Run runSize(const std::string &db, int n, Clock::time_point deadline)
{
    Run total;
    std::vector<std::string> skip;
    for (int attempt = 0; attempt < 5 && Clock::now() < deadline; ++attempt) {
        const Run run = runChild(db, n, deadline, skip);
        if (total.built < 0)
            total.built = run.built;
        if (total.bytes < 0)
            total.bytes = run.bytes;
        if (run.order.size() > total.order.size())
            total.order = run.order;
        for (const auto &[name, time] : run.steps)
            total.steps.emplace(name, time);
        if (!run.problem.empty())
            total.problem += (total.problem.empty() ? "" : "; ") + run.problem;
        if (run.stopped.empty())
            break;
        skip.push_back(run.stopped);
    }
    if (!skip.empty())
        total.stopped = skip.front();
    return total;
}

// A size run up to `runs` times, each step's time the fastest of its runs: the machine's other
// work only adds to a step's time, most to steps of milliseconds. A run after the first starts
// only when the time the first took is still left before the deadline; a first run with a step
// that did not finish is not repeated.
Run bestOf(const std::string &db, int n, int runs, Clock::time_point deadline)
{
    const auto start = Clock::now();
    Run first = runSize(db, n, deadline);
    if (!first.stopped.empty())
        return first;
    const auto took = Clock::now() - start;
    std::map<std::string, std::vector<double>> times;
    for (const auto &[name, time] : first.steps)
        times[name].push_back(time.seconds);
    for (int i = 1; i < runs && Clock::now() + took < deadline; ++i) {
        const Run again = runSize(db, n, deadline);
        for (const auto &[name, time] : again.steps)
            times[name].push_back(time.seconds);
    }
    for (auto &[name, seconds] : times) {
        StepTime &t = first.steps[name];
        if (t.seconds < 0)
            continue; // failed in the first run: its note stays
        for (const double v : seconds)
            if (v >= 0)
                t.seconds = std::min(t.seconds, v);
    }
    return first;
}

// Starts the private MariaDB server and takes its environment; false with the reason.
bool startMariaDb(const std::string &dir, std::string &reason)
{
    const std::string script = sourceDir() + "/tools/services/mariadb.sh";
    const std::string errors = dir + ".err";
    FILE *p = popen(("'" + script + "' start '" + dir + "' 2>'" + errors + "'").c_str(), "r");
    if (!p) {
        reason = "the start script did not run";
        return false;
    }
    char line[1024];
    std::vector<std::pair<std::string, std::string>> env;
    while (std::fgets(line, sizeof line, p)) {
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        if (l.rfind("export ", 0) != 0 || l.find('=') == std::string::npos)
            continue;
        const std::size_t eq = l.find('=');
        env.emplace_back(l.substr(7, eq - 7), l.substr(eq + 1));
    }
    const int status = pclose(p);
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::error_code ec;
    fs::remove(errors, ec);
    if (status != 0 || env.empty()) {
        reason = oneLine(text.empty() ? "the start script failed" : text);
        return false;
    }
    for (const auto &[name, value] : env)
        setenv(name.c_str(), value.c_str(), 1);
    // A buffer pool that holds the whole database at both sizes; the rest as the server comes.
    MYSQL *c = mysql_init(nullptr);
    if (c && mysql_real_connect(c, testsupport::envOr("QELV_TEST_MYSQL_HOST").c_str(),
                                testsupport::envOr("QELV_TEST_MYSQL_USER").c_str(),
                                testsupport::envOr("QELV_TEST_MYSQL_PASSWORD").c_str(), nullptr,
                                static_cast<unsigned>(
                                    std::atoi(testsupport::envOr("QELV_TEST_MYSQL_PORT").c_str())),
                                nullptr, 0)) {
        mysql_query(c, "SET GLOBAL innodb_buffer_pool_size = 1073741824");
        // The test script's server recounts statistics only when told; a server as installed
        // recounts a table's by itself once a tenth of its rows changed.
        mysql_query(c, "SET GLOBAL innodb_stats_auto_recalc = ON");
        // The settings the steps meet, for the output.
        if (mysql_query(c, "SELECT @@version, @@innodb_buffer_pool_size, @@tmp_table_size, "
                           "@@max_heap_table_size, @@innodb_stats_auto_recalc") == 0) {
            MYSQL_RES *r = mysql_store_result(c);
            if (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr) {
                const auto mb = [](const char *v) {
                    return std::to_string(std::atoll(v ? v : "0") >> 20) + " MB";
                };
                g_serverSettings = std::string("MariaDB ") + (row[0] ? row[0] : "?") +
                                   ": innodb_buffer_pool_size " + mb(row[1]) +
                                   ", the rest the server's defaults (tmp_table_size " +
                                   mb(row[2]) + ", max_heap_table_size " + mb(row[3]) +
                                   ", innodb_stats_auto_recalc " + (row[4] ? row[4] : "?") +
                                   ")";
            }
            if (r)
                mysql_free_result(r);
        }
    }
    if (c)
        mysql_close(c);
    return true;
}

void stopMariaDb(const std::string &dir)
{
    const std::string script = sourceDir() + "/tools/services/mariadb.sh";
    std::system(("'" + script + "' stop '" + dir + "' >/dev/null 2>&1").c_str());
}

std::string stepNote(const Run &run, const std::string &step)
{
    const auto it = run.steps.find(step);
    if (it != run.steps.end() && !it->second.note.empty())
        return it->second.note;
    if (!run.stopped.empty())
        return "not run (" + run.stopped + " did not finish)";
    return run.problem.empty() ? "not run" : "not run (" + run.problem + ")";
}

double stepSeconds(const Run &run, const std::string &step)
{
    const auto it = run.steps.find(step);
    return it == run.steps.end() ? -1 : it->second.seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], std::atoi(argv[3]), std::set<std::string>(argv + 4, argv + argc));
    setenv("QELV_SOURCE_DIR", sourceDir().c_str(), 0);
    std::vector<std::string> databases = {"sqlite", "mariadb"};
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--small")
            g_small = std::atoi(argv[++i]);
        else if (a == "--large")
            g_large = std::atoi(argv[++i]);
        else if (a == "--step-limit")
            g_stepLimit = std::atof(argv[++i]);
        else if (a == "--only")
            databases = {argv[++i]};
        else if (a == "--budget")
            g_budget = std::atof(argv[++i]);
    }
    benchmark::Initialize(&argc, argv);

    const auto start = Clock::now();
    const std::string serverDir = (fs::temp_directory_path() /
                                   ("qelv_bench_month_mariadb_" + std::to_string(getpid())))
                                      .string();
    bool maria = false;
    std::string mariaProblem;
    if (std::find(databases.begin(), databases.end(), "mariadb") != databases.end()) {
        maria = startMariaDb(serverDir, mariaProblem);
        if (!maria) {
            stopMariaDb(serverDir); // what the start left
            std::printf("MariaDB: the private server did not start, the MariaDB half is not run: "
                        "%s\n",
                        mariaProblem.c_str());
            std::fflush(stdout);
            databases.erase(std::find(databases.begin(), databases.end(), "mariadb"));
        }
    }
    const auto deadline = Clock::now() +
                          std::chrono::milliseconds(static_cast<long long>(g_budget * 1000));

    // Each database's runs in turn, the small ones first; a database has its share of the time
    // left (SQLite's steps take about half of MariaDB's, so MariaDB gets what SQLite leaves).
    std::map<std::string, std::pair<Run, Run>> runs;
    for (std::size_t i = 0; i < databases.size(); ++i) {
        const std::string &db = databases[i];
        const auto own = Clock::now() +
                         (deadline - Clock::now()) / static_cast<int>(databases.size() - i);
        Run small = bestOf(db, g_small, kSmallRuns, own);
        Run large = g_large > 0 ? bestOf(db, g_large, kLargeRuns, own) : Run{};
        runs[db] = {std::move(small), std::move(large)};
    }

    // The steps as benchmarks, their times as the runs report them.
    for (const std::string &db : databases) {
        const std::pair<Run, Run> &both = runs[db];
        for (const int size : {g_small, g_large}) {
            if (size <= 0)
                continue;
            const Run &run = size == g_small ? both.first : both.second;
            std::vector<std::string> names = both.first.order;
            for (const std::string &name : run.order)
                if (std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(name);
            for (const std::string &name : names) {
                const double seconds = stepSeconds(run, name);
                const std::string note = stepNote(run, name);
                benchmark::RegisterBenchmark(("month/" + db + "/" + slug(name) + "/" +
                                              std::to_string(size))
                                                 .c_str(),
                                             [seconds, note](benchmark::State &state) {
                                                 for (auto _ : state) {
                                                     if (seconds < 0) {
                                                         state.SkipWithError(note.c_str());
                                                         break;
                                                     }
                                                     state.SetIterationTime(seconds);
                                                 }
                                             })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\nsqlite %s; %d and %d taxpayers, a year of declared months; step limit %.0f s\n",
                sqlite3_libversion(), g_small, g_large, g_stepLimit);
    if (!maria)
        std::printf("MariaDB: not run%s%s\n", mariaProblem.empty() ? "" : ": ",
                    mariaProblem.c_str());
    for (const std::string &db : databases) {
        const std::pair<Run, Run> &both = runs[db];
        // The steps that did not finish or failed, and what stopped a run before its steps.
        const auto trouble = [](const Run &run) {
            std::string out;
            for (const std::string &name : run.order) {
                const auto it = run.steps.find(name);
                if (it != run.steps.end() && it->second.seconds < 0)
                    out += std::string(out.empty() ? "" : ", ") + slug(name) +
                           (it->second.note.rfind("failed", 0) == 0 ? " failed" : " did not finish");
            }
            return out.empty() && run.built < 0 ? run.problem : out;
        };
        const std::string small = trouble(both.first), large = trouble(both.second);
        std::printf("%s: worlds built in %.1f s and %.1f s%s%s%s%s\n", db.c_str(), both.first.built,
                    both.second.built, small.empty() ? "" : "; at the small size: ", small.c_str(),
                    large.empty() ? "" : "; at the large size: ", large.c_str());
        if (db == "mariadb")
            std::printf("%s; the database %.0f MB at %d and %.0f MB at %d\n",
                        g_serverSettings.c_str(), both.first.bytes / 1048576, g_small,
                        both.second.bytes / 1048576, g_large);
        std::vector<std::string> names = both.first.order;
        for (const std::string &name : both.second.order)
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        for (const std::string &name : names) {
            const double small = stepSeconds(both.first, name);
            const double large = stepSeconds(both.second, name);
            const std::string key = "month/" + db + "/" + slug(name);
            if (small > 0 && large > 0)
                std::printf("ratio %s/growth %.2f (goal %.0f)\n", key.c_str(), large / small, kGoal);
            else
                std::printf("ratio %s/growth not measured: %s (goal %.0f)\n", key.c_str(),
                            (small < 0
                                 ? std::to_string(g_small) + ": " + stepNote(both.first, name)
                                 : std::to_string(g_large) + ": " + stepNote(both.second, name))
                                .c_str(),
                            kGoal);
        }
        for (const std::string &name : names) {
            const double large = stepSeconds(both.second, name);
            const std::string key = "month/" + db + "/" + slug(name) + "/" +
                                    std::to_string(g_large);
            if (large >= 0)
                std::printf("time %s %.1f ms (at %d: %.1f ms)\n", key.c_str(), large * 1000,
                            g_small, stepSeconds(both.first, name) * 1000);
            else
                std::printf("time %s %s\n", key.c_str(), stepNote(both.second, name).c_str());
        }
    }
    // Each step's time on MariaDB against SQLite's at the large size, from this run.
    if (runs.count("sqlite") && runs.count("mariadb") && g_large > 0) {
        const Run &lite = runs["sqlite"].second, &server = runs["mariadb"].second;
        std::vector<std::string> names = lite.order;
        for (const std::string &name : server.order)
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        for (const std::string &name : names) {
            const double l = stepSeconds(lite, name), m = stepSeconds(server, name);
            const std::string key = "month/mariadb-vs-sqlite/" + slug(name);
            if (l > 0 && m > 0)
                std::printf("ratio %s %.2f (goal %.0f)\n", key.c_str(), m / l, kServerGoal);
            else
                std::printf("ratio %s not measured: %s (goal %.0f)\n", key.c_str(),
                            (l > 0 ? "mariadb: " + stepNote(server, name)
                                   : "sqlite: " + stepNote(lite, name))
                                .c_str(),
                            kServerGoal);
        }
    }
    if (maria)
        stopMariaDb(serverDir);
    std::printf("bench_month took %.0f s\n", since(start));
    benchmark::Shutdown();
    return 0;
}
