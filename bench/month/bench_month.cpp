// A month's whole work at payroll scale, step by step, on SQLite and on two MariaDB servers: an
// agent with 5,000 and with 50,000 taxpayers and a year of declared history
// (qelv/month/monthwork.h: the world and the steps, through the program's own routines and the
// bureau test server). Each size's world lives in a process of its own, and both live at once,
// bound to the same processor (the idlest of those the benchmark may use; a virtual machine's
// processors differ in how fast their memory answers, and change), the MariaDB servers to the
// others it may use (a server's threads, its statements' and those that read and write its
// pages, run side by side as on a user's machine): the steps run in order, each at the small
// size and then at the large one. A step that takes under 100 ms at the small size and can run
// again (MonthStep::again) is then sampled seven times at each size, the two sizes taking turns
// (small first, then large first, ...); a sample at the small size is ten runs in a row (as
// many as the large size has times its taxpayers) and its time their mean, so that a sample does
// the same work at both sizes, writes that SQLite copies from its log every few runs included;
// the step's time at a size is the median of its samples there, so that one hiccup of the
// machine moves no figure. The steps named "window: ..." time what the operator waits for once
// he pressed a button of the main page or of a page (its windows answered). A step that takes
// longer than its limit (two minutes) is stopped with its process ("did not finish in N s"); a
// new process builds that size's world again, brings it to the same point and goes on without
// the step. The whole program keeps to its 25 minutes.
//
// The databases, in turn: "sqlite"; "mariadb", a private server (started as the tests start
// theirs, tools/services/mariadb.sh) whose buffer pool is sized as an administrator sizes it for
// such a database, to hold all of it at both sizes (1 GB; the output gives the database's
// size); and "mariadb-default", a second private server as the package installs it: its buffer
// pool the server's default (128 MB). Both are durable servers (the flushes that make a commit
// outlive a crash of the machine, the doublewrite buffer, a file a table) with the server's
// defaults otherwise, statistics recounted by the server as it does by default;
// lower_case_table_names=1, which the program's statements need, as the test script sets it. A
// server that does not start is said, and its database is not run.
// Prints per database and step
//   ratio month/<db>/<step>/growth VALUE (goal 13, or 20 for a step under 0.5 s at 50,000)
// its time at 50,000 over its time at 5,000 (10 is linear),
//   time month/<db>/<step>/50000 VALUE ms (at 5000: VALUE ms[; limit VALUE ms])
// and for each window step
//   ratio month/<db>/window/<step>/vs-limit VALUE (goal 1)
// its time at 50,000 over what the operator may wait for (kWindowLimits); and per server and step
//   ratio month/<db>-vs-sqlite/<step> VALUE (goal 2.5)
// its time on the server over its time on SQLite at 50,000, from the same run, on a step over
// 0.5 s on either ("note" instead of "ratio", without a goal, on a shorter one).
// The steps run as the program runs them: its own connection settings, the C library's
// allocator as it comes, and SQLite's log checkpointed only as SQLite does it by itself (the
// world is checkpointed once when it is built, as a database the program opens afresh is).
// Between two steps the program waits for the MariaDB server to have done the work its writes
// left to its background threads, as an operator's pause between two steps gives it time to.
//
//   bench_month [--small N] [--large N] [--step-limit SECONDS] [--budget SECONDS]
//               [--only DB[,DB...]]
// (--budget: the time from the start the servers, the worlds and the steps may take, 23.5
// minutes by default, shared out between the databases in turn; --large 0 runs the small size
// alone; DB sqlite, mariadb or mariadb-default.)

#include "qelv/testsupport/mariadb.h"
#include "qelv/month/monthwork.h"

#include "../mariadbserver.h"
#include "../medians.h"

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
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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

int g_small = 5000;
int g_large = 50000;
double g_stepLimit = 120;  // seconds
// Seconds from the start for the servers' start, the worlds and the steps; what is left of 25
// minutes stops the worlds and the servers.
double g_budget = 23.5 * 60;
// A step's growth from the small size to the large one: a step over kLong seconds at the large
// size, whose work shows, within kGoal; a shorter one, where a few milliseconds of the machine
// move the figure, within kShortGoal.
constexpr double kGoal = 13;
constexpr double kShortGoal = 20;
constexpr double kLong = 0.5; // seconds
// A step's time on a MariaDB server over its time on SQLite, on a step over kLong seconds there.
constexpr double kServerGoal = 2.5;
// What the operator may wait for at the large size once he pressed a window step's button,
// seconds, by step.
const std::map<std::string, double> kWindowLimits = {
    {"window: declare", 5},
    {"window: declare-correction", 5},
    {"window: declare-self-check", 5},
    {"window: cancel-correction", 4},
    {"window: cancel-correction-deleted-row", 4},
    {"window: start-correction", 1.5},
    {"window: self-check-save", 3},
    {"window: back-entry-generate", 5},
    {"window: back-entry-send", 5},
};
// A step this short at the small size runs kRuns times at each size, when it can run again.
constexpr double kShort = 0.1; // seconds
constexpr int kRuns = 7;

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


// ---- the child: one database and size, its steps run as the parent asks -----------------



// Builds the world, lists its steps ("step INDEX AGAIN NAME") and runs "run INDEX" as asked
// ("done SECONDS" or "failed TEXT"), a step run before made ready to run again first; "ready"
// after each. Ends at "quit" or the end of its input.
int child(const std::string &db, int n)
{
    setenv("QELV_SOURCE_DIR", QELV_SOURCE_DIR_DEFAULT, 0);
    const auto start = Clock::now();
    const bool maria = db != "sqlite";
    testsupport::MonthWorld world(maria ? testsupport::Db::Maria : testsupport::Db::Sqlite, n);
    if (!world.ok()) {
        say("failed " + oneLine(world.error()));
        return 1;
    }
    // Large copies in the program's blocks (its configuration's Block, 5000 rows when not set),
    // not in the month test's small ones.
    paramstore::giBlock = 5000;
    // The exchange's folder, which a stopped child leaves behind.
    say("folder " + paramstore::gsAppPath.get());
    if (!maria) {
        world.con->query("PRAGMA wal_checkpoint(TRUNCATE)"); // the world's own writes
    } else {
        say("database " + world.con->query("SELECT DATABASE()").field(0).toString());
        say("size " + world.con
                          ->query("SELECT SUM(allocated_size) FROM "
                                  "information_schema.innodb_sys_tablespaces WHERE name LIKE "
                                  "CONCAT(DATABASE(), '/%')")
                          .field(0)
                          .toString());
    }
    const std::vector<testsupport::MonthStep> steps = world.steps();
    say("built " + std::to_string(since(start)));
    for (std::size_t i = 0; i < steps.size(); ++i)
        say("step " + std::to_string(i) + (steps[i].again ? " 1 " : " 0 ") + steps[i].name);
    say("ready");
    std::vector<int> runs(steps.size(), 0);
    for (std::string line; std::getline(std::cin, line);) {
        if (line.rfind("run ", 0) != 0)
            break;
        const std::size_t i = static_cast<std::size_t>(std::atoi(line.c_str() + 4));
        if (i >= steps.size())
            break;
        // A step that fails is reported and the next one runs: it may fail for the same reason.
        try {
            if (runs[i]++ > 0 && steps[i].again)
                steps[i].again();
            if (maria)
                quietMariaDb(*world.con);
            const auto at = Clock::now();
            steps[i].run();
            say("done " + std::to_string(since(at)));
        } catch (const std::exception &e) {
            say("failed " + oneLine(e.what()));
        }
        say("ready");
    }
    say("end");
    return 0;
}

// ---- the parent --------------------------------------------------------------------------

// Stops the statements a killed child left running on its MariaDB server, and drops its
// database.
void killQueries(const bench::MariaDbServer &server, const std::string &database)
{
    MYSQL *c = bench::connectMariaDb(server);
    if (!c)
        return;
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
    mysql_close(c);
}

// One size's world in its child process.
class Child
{
public:
    // server: the MariaDB server of a database on one, whose environment the child gets.
    Child(std::string db, int n, const bench::MariaDbServer *server)
        : m_db(std::move(db))
        , m_n(n)
        , m_server(server)
    {}
    ~Child() { stop(true); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    struct Step
    {
        std::string name;
        bool again = false;
    };

    // Starts the process and waits until its world is built; false with problem().
    bool start(Clock::time_point deadline)
    {
        stop();
        std::string t = (fs::temp_directory_path() / "qelv_bench_month_XXXXXX").string();
        m_dir = ::mkdtemp(t.data());
        std::string self = "/proc/self/exe", flag = "--child", size = std::to_string(m_n);
        std::error_code failed;
        std::string name = fs::read_symlink(self, failed).string(), database = m_db;
        std::vector<char *> argv = {name.empty() ? self.data() : name.data(), flag.data(),
                                    database.data(), size.data(), nullptr};
        // The child's files (its SQLite database, the bureau server's folder) go in its
        // folder, which is removed here also when the child is stopped.
        std::vector<std::string> env;
        const auto replaced = [&](const char *e) {
            if (std::strncmp(e, "TMPDIR=", 7) == 0)
                return true;
            if (m_server)
                for (const auto &[name, value] : m_server->env)
                    if (std::strncmp(e, (name + "=").c_str(), name.size() + 1) == 0)
                        return true;
            return false;
        };
        for (char **e = environ; *e; ++e)
            if (!replaced(*e))
                env.emplace_back(*e);
        env.push_back("TMPDIR=" + m_dir);
        if (m_server)
            for (const auto &[name, value] : m_server->env)
                env.push_back(name + "=" + value);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            m_problem = "no pipe";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string log = m_dir + "/child.log";
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawn(&m_pid, self.c_str(), &actions, nullptr, argv.data(),
                                   envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (rc != 0) {
            m_pid = -1;
            m_problem = "the child did not start";
            return false;
        }
        m_steps.clear();
        m_pending.clear();
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        std::string line;
        while (readLine(left, line)) {
            const std::size_t space = line.find(' ');
            const std::string word = line.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            if (word == "database") {
                m_database = rest;
            } else if (word == "size") {
                m_bytes = std::atof(rest.c_str());
            } else if (word == "folder") {
                m_folder = rest;
            } else if (word == "built") {
                m_built = std::atof(rest.c_str());
            } else if (word == "step") {
                const std::size_t a = rest.find(' '), b = rest.find(' ', a + 1);
                m_steps.push_back({rest.substr(b + 1), rest.substr(a + 1, b - a - 1) == "1"});
            } else if (word == "failed") {
                m_problem = "building failed: " + rest;
            } else if (word == "ready") {
                return true;
            }
        }
        if (m_problem.empty())
            m_problem = m_timedOut ? "the world was not built within the bench's time"
                                   : "the process ended: " + logTail();
        stop();
        return false;
    }

    struct Outcome
    {
        double seconds = -1;
        std::string note; // why not
        bool stopped = false; // the process was stopped or ended
    };

    // Runs step index within limit seconds.
    Outcome run(std::size_t index, double limit, const char *limitNote)
    {
        Outcome o;
        if (m_pid < 0) {
            o.note = "not run";
            o.stopped = true;
            return o;
        }
        const std::string command = "run " + std::to_string(index) + "\n";
        if (write(m_in, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
            o.note = "the process ended: " + logTail();
            o.stopped = true;
            stop();
            return o;
        }
        std::string line;
        while (readLine(limit, line)) {
            if (line.rfind("done ", 0) == 0)
                o.seconds = std::atof(line.c_str() + 5);
            else if (line.rfind("failed ", 0) == 0)
                o.note = "failed: " + line.substr(7);
            else if (line == "ready")
                return o;
        }
        o.stopped = true;
        o.note = m_timedOut ? limitNote : "the process ended: " + logTail();
        stop();
        return o;
    }

    // Ends the process: at once, or when graceful after it had the time to clean up (its world
    // ends when its input does).
    void stop(bool graceful = false)
    {
        if (m_pid > 0) {
            if (m_in >= 0)
                close(m_in);
            m_in = -1;
            bool ended = false;
            for (int i = 0; graceful && i < 1200 && !ended; ++i) {
                ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
                if (!ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!ended) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                if (!m_database.empty() && m_server)
                    killQueries(*m_server, m_database);
            }
        }
        m_pid = -1;
        if (m_in >= 0)
            close(m_in);
        if (m_out >= 0)
            close(m_out);
        m_in = m_out = -1;
        std::error_code ec;
        if (m_folder.rfind("/tmp/qelv_tolvar_", 0) == 0)
            fs::remove_all(m_folder, ec);
        if (!m_dir.empty())
            fs::remove_all(m_dir, ec);
        m_dir.clear();
        m_folder.clear();
        m_database.clear();
    }

    bool alive() const { return m_pid > 0; }
    const std::vector<Step> &steps() const { return m_steps; }
    const std::string &problem() const { return m_problem; }
    double built() const { return m_built; }
    double bytes() const { return m_bytes; }

private:
    // The next line the child writes within seconds; false at the end of its output or when
    // the time is up (m_timedOut).
    bool readLine(double seconds, std::string &line)
    {
        m_timedOut = false;
        const auto until = Clock::now() + std::chrono::milliseconds(
                                              static_cast<long long>(std::max(0.0, seconds) * 1000));
        for (;;) {
            if (const std::size_t nl = m_pending.find('\n'); nl != std::string::npos) {
                line = m_pending.substr(0, nl);
                m_pending.erase(0, nl + 1);
                return true;
            }
            const double left = std::chrono::duration<double>(until - Clock::now()).count();
            if (left <= 0) {
                m_timedOut = true;
                return false;
            }
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::min(left, 5.0) * 1000) + 1) <= 0)
                continue;
            char buf[4096];
            const ssize_t got = read(m_out, buf, sizeof buf);
            if (got <= 0)
                return false;
            m_pending.append(buf, static_cast<std::size_t>(got));
        }
    }

    // The end of what the child wrote to standard error.
    std::string logTail() const
    {
        std::ifstream in(m_dir + "/child.log");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return oneLine(text.substr(text.size() > 400 ? text.size() - 400 : 0));
    }

    std::string m_db;
    int m_n;
    const bench::MariaDbServer *m_server;
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_dir, m_folder, m_database, m_pending, m_problem;
    std::vector<Step> m_steps;
    double m_built = -1;
    double m_bytes = -1; // MariaDB: the database's data and indexes once built
    bool m_timedOut = false;
};

// A step's runs at one size.
struct StepTimes
{
    std::vector<double> seconds;
    std::string note; // why it has none
    double median() const { return seconds.empty() ? -1 : bench::median(seconds); }
};

// One database's steps at both sizes.
struct Run
{
    double built[2] = {-1, -1};
    double bytes[2] = {-1, -1};
    std::vector<std::string> order;
    std::map<std::string, StepTimes> steps[2];
    std::string problem[2];
};

// Runs one database's steps at both sizes (the large one when large > 0) until the deadline;
// server: its MariaDB server, if on one.
Run runDatabase(const std::string &db, const bench::MariaDbServer *server,
                Clock::time_point deadline)
{
    Run run;
    const int sizes[2] = {g_small, g_large};
    const int count = g_large > 0 ? 2 : 1;
    std::vector<std::unique_ptr<Child>> children;
    for (int k = 0; k < count; ++k)
        children.push_back(std::make_unique<Child>(db, sizes[k], server));
    // Steps that did not finish at a size, which its new process leaves out.
    std::set<std::size_t> skipped[2];
    for (int k = 0; k < count; ++k) {
        if (!children[k]->start(deadline)) {
            run.problem[k] = children[k]->problem();
            continue;
        }
        run.built[k] = children[k]->built();
        run.bytes[k] = children[k]->bytes();
    }
    std::vector<Child::Step> steps;
    for (int k = 0; k < count; ++k)
        if (steps.empty() && children[k]->alive())
            steps = children[k]->steps();
    for (const Child::Step &step : steps)
        run.order.push_back(step.name);

    const std::string limitText =
        "did not finish in " + std::to_string(static_cast<int>(g_stepLimit)) + " s";
    // Step i at size k once, its time kept; a stopped process is started again and brought
    // to the step after it.
    // (Its time added to *sum instead when sum is given.)
    const auto once = [&](std::size_t i, int k, double *sum = nullptr) {
        Child &c = *children[k];
        StepTimes &t = run.steps[k][steps[i].name];
        if (!c.alive()) {
            if (t.note.empty())
                t.note = run.problem[k].empty() ? "not run" : "not run (" + run.problem[k] + ")";
            return false;
        }
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        const bool byDeadline = left < g_stepLimit;
        const Child::Outcome o = c.run(i, std::min(g_stepLimit, left),
                                       byDeadline ? "stopped at the bench's time limit"
                                                  : limitText.c_str());
        if (o.seconds >= 0 && sum)
            *sum += o.seconds;
        else if (o.seconds >= 0)
            t.seconds.push_back(o.seconds);
        else if (t.seconds.empty())
            t.note = o.note;
        if (!o.stopped)
            return o.seconds >= 0;
        run.problem[k] = steps[i].name + ": " + o.note;
        if (byDeadline)
            return false;
        // The world again, brought to where the stopped one was, without the step.
        skipped[k].insert(i);
        if (!c.start(deadline)) {
            run.problem[k] += "; again: " + c.problem();
            return false;
        }
        for (std::size_t j = 0; j < i && c.alive(); ++j)
            if (!skipped[k].count(j))
                c.run(j, g_stepLimit, limitText.c_str());
        return false;
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (Clock::now() >= deadline)
            break;
        bool ran = true;
        for (int k = 0; k < count; ++k)
            ran = once(i, k) && ran;
        const StepTimes &small = run.steps[0][steps[i].name];
        if (!ran || !steps[i].again || count < 2 || small.seconds.empty() ||
            small.seconds.front() >= kShort)
            continue;
        // The two sizes in turn, each starting every other round, the first runs above their
        // warm-up; a sample at the small size is group[0] runs in a row, its time their mean.
        const int group[2] = {std::max(1, g_large / std::max(1, g_small)), 1};
        std::vector<double> samples[2];
        for (int r = 0; r < kRuns && ran && Clock::now() < deadline; ++r)
            for (int k : {r % 2, 1 - r % 2}) {
                double sum = 0;
                for (int j = 0; j < group[k] && ran; ++j)
                    ran = once(i, k, &sum);
                if (ran)
                    samples[k].push_back(sum / group[k]);
            }
        if (!samples[0].empty() && !samples[1].empty())
            for (int k = 0; k < 2; ++k)
                run.steps[k][steps[i].name].seconds = samples[k];
    }
    for (int k = 0; k < count; ++k)
        for (const Child::Step &step : steps)
            if (StepTimes &t = run.steps[k][step.name]; t.seconds.empty() && t.note.empty())
                t.note = Clock::now() >= deadline ? "stopped at the bench's time limit"
                                                  : "not run";
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], std::atoi(argv[3]));
    const auto start = Clock::now();
    setenv("QELV_SOURCE_DIR", sourceDir().c_str(), 0);
    // The databases, and the buffer pool of each one's MariaDB server (0: the server's default).
    const std::vector<std::pair<std::string, unsigned long long>> known = {{"sqlite", 0},
                                                                           {"mariadb", 1ull << 30},
                                                                           {"mariadb-default", 0}};
    std::vector<std::string> databases;
    for (const auto &k : known)
        databases.push_back(k.first);
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--small") {
            g_small = std::atoi(argv[++i]);
        } else if (a == "--large") {
            g_large = std::atoi(argv[++i]);
        } else if (a == "--step-limit") {
            g_stepLimit = std::atof(argv[++i]);
        } else if (a == "--budget") {
            g_budget = std::atof(argv[++i]);
        } else if (a == "--only") {
            databases.clear();
            std::string list = argv[++i];
            for (std::size_t from = 0; from <= list.size();) {
                const std::size_t comma = std::min(list.find(',', from), list.size());
                const std::string db = list.substr(from, comma - from);
                if (std::none_of(known.begin(), known.end(),
                                 [&](const auto &k) { return k.first == db; })) {
                    std::fprintf(stderr, "bench_month: --only takes sqlite, mariadb and "
                                         "mariadb-default, separated by commas\n");
                    return 2;
                }
                databases.push_back(db);
                from = comma + 1;
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    // A child that ended leaves its pipe closed: writing to it fails instead of ending this.
    signal(SIGPIPE, SIG_IGN);

    // The two sizes' processes on the idlest processor, the MariaDB servers on the others (on
    // the same one when there is no other).
    const std::vector<int> cpus = bench::idlestProcessors(CPU_SETSIZE);
    const int cpu = cpus.empty() ? -1 : cpus.front();
    const std::vector<int> serverCpus = cpus.size() > 1
                                            ? std::vector<int>(cpus.begin() + 1, cpus.end())
                                            : cpus;
    std::string serverText;
    for (const int c : serverCpus)
        serverText += (serverText.empty() ? "" : ", ") + std::to_string(c);
    std::map<std::string, bench::MariaDbServer> servers;
    std::vector<std::string> notRun; // the databases whose server did not start, and why
    for (const auto &[db, pool] : known) {
        if (db == "sqlite" || std::find(databases.begin(), databases.end(), db) == databases.end())
            continue;
        bench::bindToProcessors(serverCpus); // which the server inherits
        bench::MariaDbServer &server = servers[db];
        server.dir = (fs::temp_directory_path() /
                      ("qelv_bench_month_" + db + "_" + std::to_string(getpid())))
                         .string();
        std::string why;
        if (bench::startMariaDbServer(server, pool, why))
            continue;
        stopMariaDb(server.dir); // what the start left
        servers.erase(db);
        std::printf("%s: the private server did not start, its half is not run: %s\n", db.c_str(),
                    why.c_str());
        std::fflush(stdout);
        notRun.push_back(db + ": " + why);
        databases.erase(std::find(databases.begin(), databases.end(), db));
    }
    const bool bound = cpu >= 0 && bench::bindToProcessor(cpu);
    const auto deadline = start +
                          std::chrono::milliseconds(static_cast<long long>(g_budget * 1000));

    // Each database in turn; a database has its share of the time left (SQLite's steps take
    // the least, so the servers get what it leaves).
    std::map<std::string, Run> runs;
    for (std::size_t i = 0; i < databases.size(); ++i) {
        const auto own = Clock::now() +
                         (deadline - Clock::now()) / static_cast<int>(databases.size() - i);
        const auto server = servers.find(databases[i]);
        runs[databases[i]] = runDatabase(databases[i],
                                         server == servers.end() ? nullptr : &server->second, own);
    }
    const int sizes[2] = {g_small, g_large};
    const auto seconds = [](const Run &run, int k, const std::string &name) {
        const auto it = run.steps[k].find(name);
        return it == run.steps[k].end() ? -1.0 : it->second.median();
    };
    const auto note = [](const Run &run, int k, const std::string &name) {
        const auto it = run.steps[k].find(name);
        return it == run.steps[k].end() || it->second.note.empty() ? std::string("not run")
                                                                   : it->second.note;
    };

    // The steps as benchmarks, their times as the runs report them.
    for (const std::string &db : databases) {
        const Run &run = runs[db];
        for (int k = 0; k < 2; ++k) {
            if (sizes[k] <= 0)
                continue;
            for (const std::string &name : run.order) {
                bench::registerMeasured("month/" + db + "/" + slug(name) + "/" +
                                            std::to_string(sizes[k]),
                                        seconds(run, k, name), note(run, k, name));
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\nsqlite %s; %d and %d taxpayers, a year of declared months; step limit %.0f s; "
                "a step under %.0f ms at %d that can run again was sampled %d times at each "
                "size after a warm-up, the sizes in turn, a sample at %d the mean of %d runs in a "
                "row, its time the median; both sizes on processor %s\n",
                sqlite3_libversion(), g_small, g_large, g_stepLimit, kShort * 1000, g_small, kRuns,
                g_small, std::max(1, g_large / std::max(1, g_small)),
                bench::processorText(bound ? cpu : -1).c_str());
    for (const std::string &why : notRun)
        std::printf("not run: %s\n", why.c_str());
    for (const std::string &db : databases) {
        const Run &run = runs[db];
        // The steps that did not finish or failed, and what stopped a size before its steps.
        std::string trouble[2];
        for (int k = 0; k < 2; ++k) {
            for (const std::string &name : run.order)
                if (seconds(run, k, name) < 0 && sizes[k] > 0) {
                    const std::string why = note(run, k, name);
                    trouble[k] += std::string(trouble[k].empty() ? "" : ", ") + slug(name) +
                                  (why.rfind("failed", 0) == 0 ? " failed" : " did not finish");
                }
            if (trouble[k].empty() && run.built[k] < 0 && sizes[k] > 0)
                trouble[k] = run.problem[k];
        }
        std::printf("%s: worlds built in %.1f s and %.1f s%s%s%s%s\n", db.c_str(), run.built[0],
                    run.built[1], trouble[0].empty() ? "" : "; at the small size: ",
                    trouble[0].c_str(), trouble[1].empty() ? "" : "; at the large size: ",
                    trouble[1].c_str());
        if (const auto server = servers.find(db); server != servers.end())
            std::printf("%s: %s; the database %.0f MB at %d and %.0f MB at %d; the server on "
                        "processors %s\n",
                        db.c_str(), server->second.settings.c_str(), run.bytes[0] / 1048576,
                        g_small, run.bytes[1] / 1048576, g_large,
                        serverText.empty() ? "any" : serverText.c_str());
        for (const std::string &name : run.order) {
            const double small = seconds(run, 0, name), large = seconds(run, 1, name);
            const std::string key = "month/" + db + "/" + slug(name);
            const double goal = large >= 0 && large <= kLong ? kShortGoal : kGoal;
            if (small > 0 && large > 0)
                std::printf("ratio %s/growth %.2f (goal %.0f)\n", key.c_str(), large / small, goal);
            else
                std::printf("ratio %s/growth not measured: %s (goal %.0f)\n", key.c_str(),
                            (small < 0 ? std::to_string(g_small) + ": " + note(run, 0, name)
                                       : std::to_string(g_large) + ": " + note(run, 1, name))
                                .c_str(),
                            goal);
        }
        for (const std::string &name : run.order) {
            const double large = seconds(run, 1, name);
            const std::string key = "month/" + db + "/" + slug(name) + "/" +
                                    std::to_string(g_large);
            const auto limit = kWindowLimits.find(name);
            const std::string limitText = limit == kWindowLimits.end()
                                              ? std::string()
                                              : "; limit " +
                                                    std::to_string(
                                                        static_cast<int>(limit->second * 1000)) +
                                                    " ms";
            if (large >= 0)
                std::printf("time %s %.1f ms (at %d: %.1f ms%s)\n", key.c_str(), large * 1000,
                            g_small, seconds(run, 0, name) * 1000, limitText.c_str());
            else
                std::printf("time %s %s\n", key.c_str(), note(run, 1, name).c_str());
        }
        // What the operator waits for at the large size against what he may wait.
        for (const std::string &name : run.order) {
            const auto limit = kWindowLimits.find(name);
            if (limit == kWindowLimits.end() || g_large <= 0)
                continue;
            const double large = seconds(run, 1, name);
            const std::string key = "month/" + db + "/" + slug(name) + "/vs-limit";
            if (large >= 0)
                std::printf("ratio %s %.2f (goal 1)\n", key.c_str(), large / limit->second);
            else
                std::printf("ratio %s not measured: %s (goal 1)\n", key.c_str(),
                            note(run, 1, name).c_str());
        }
    }
    // Each step's time on each server against SQLite's at the large size, from this run; a goal
    // where the step takes over kLong seconds, a note on the shorter ones.
    for (const auto &[db, server] : servers) {
        if (!runs.count("sqlite") || !runs.count(db) || g_large <= 0)
            continue;
        const Run &lite = runs["sqlite"], &onServer = runs[db];
        std::vector<std::string> names = lite.order;
        for (const std::string &name : onServer.order)
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        for (const std::string &name : names) {
            const double l = seconds(lite, 1, name), m = seconds(onServer, 1, name);
            const std::string key = "month/" + db + "-vs-sqlite/" + slug(name);
            if (l > 0 && m > 0 && std::max(l, m) > kLong)
                std::printf("ratio %s %.2f (goal %.1f)\n", key.c_str(), m / l, kServerGoal);
            else if (l > 0 && m > 0)
                std::printf("note %s %.2f (no goal: under %.0f ms on both)\n", key.c_str(), m / l,
                            kLong * 1000);
            else
                std::printf("ratio %s not measured: %s (goal %.1f)\n", key.c_str(),
                            (l > 0 ? db + ": " + note(onServer, 1, name)
                                   : "sqlite: " + note(lite, 1, name))
                                .c_str(),
                            kServerGoal);
        }
    }
    for (const auto &[db, server] : servers)
        stopMariaDb(server.dir);
    std::printf("bench_month took %.0f s\n", since(start));
    benchmark::Shutdown();
    return 0;
}
