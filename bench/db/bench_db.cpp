// 100,000 rows inserted with bound values in one transaction and read back, through the
// database layer and through the raw SQLite and MariaDB client APIs in the same run. Prints the
// ratio layer/raw of each pair, from the medians of three repetitions (goals: inserts 1.5,
// reads 2.0 on SQLite; 1.5 on MariaDB).
// MariaDB runs when QELV_TEST_MYSQL_HOST/PORT/USER/PASSWORD are set (tools/services/mariadb.sh).

#include "qelv/conduit/database.h"

#include <benchmark/benchmark.h>
#include <mysql.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using namespace qelv;
using namespace qelv::conduit;

namespace {

constexpr int kRows = 100000;

struct Row
{
    long long id;
    double amount;
    std::string name;
};

std::string nameOf(int i)
{
    return "name-" + std::to_string(i);
}

// ---- SQLite ---------------------------------------------------------------------------------

std::string sqlitePath()
{
    static const std::string dir = [] {
        std::string t = std::filesystem::temp_directory_path() / "qelv_bench_db_XXXXXX";
        return std::string(::mkdtemp(t.data()));
    }();
    return dir + "/bench.db";
}

std::shared_ptr<Connection> sqliteLayer()
{
    static std::shared_ptr<Connection> con = [] {
        ConnectParams p;
        p.dbType = "SQLITE";
        p.path = sqlitePath();
        return Connection::open(p);
    }();
    return con;
}

void resetTable(Connection &con)
{
    con.execute("DROP TABLE IF EXISTS T_BENCH");
    con.execute(std::string("CREATE TABLE T_BENCH (ID INTEGER, AMOUNT ") +
                (con.kind() == DbKind::MariaDb ? "DOUBLE" : "REAL") + ", NAME VARCHAR(50))" +
                (con.kind() == DbKind::MariaDb ? " ENGINE=InnoDB" : ""));
}

void layerInsert(Connection &con)
{
    con.begin();
    auto st = con.prepare("INSERT INTO T_BENCH (ID, AMOUNT, NAME) VALUES (?, ?, ?)");
    for (int i = 0; i < kRows; ++i)
        st.execute({i, i * 0.5, nameOf(i)});
    con.commit();
}

std::size_t layerRead(Connection &con)
{
    Query q = con.query("SELECT ID, AMOUNT, NAME FROM T_BENCH");
    std::size_t sum = 0;
    for (q.first(); !q.eof(); q.next())
        sum += static_cast<std::size_t>(q.field(0).toInt()) + q.field(2).toString().size();
    return sum;
}

void BM_SqliteInsertLayer(benchmark::State &state)
{
    auto con = sqliteLayer();
    for (auto _ : state) {
        state.PauseTiming();
        resetTable(*con);
        state.ResumeTiming();
        layerInsert(*con);
    }
}

void BM_SqliteInsertRaw(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open(sqlitePath().c_str(), &db);
    sqlite3_busy_timeout(db, 15000);
    for (auto _ : state) {
        state.PauseTiming();
        resetTable(*sqliteLayer());
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO T_BENCH (ID, AMOUNT, NAME) VALUES (?, ?, ?)", -1, &st,
                           nullptr);
        for (int i = 0; i < kRows; ++i) {
            const std::string name = nameOf(i);
            sqlite3_bind_int64(st, 1, i);
            sqlite3_bind_double(st, 2, i * 0.5);
            sqlite3_bind_text(st, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

void fillSqlite()
{
    auto con = sqliteLayer();
    resetTable(*con);
    layerInsert(*con);
}

void BM_SqliteReadLayer(benchmark::State &state)
{
    fillSqlite();
    auto con = sqliteLayer();
    for (auto _ : state)
        benchmark::DoNotOptimize(layerRead(*con));
}

void BM_SqliteReadRaw(benchmark::State &state)
{
    fillSqlite();
    sqlite3 *db = nullptr;
    sqlite3_open(sqlitePath().c_str(), &db);
    for (auto _ : state) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT ID, AMOUNT, NAME FROM T_BENCH", -1, &st, nullptr);
        std::vector<Row> rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 2));
            rows.push_back(
                Row{sqlite3_column_int64(st, 0), sqlite3_column_double(st, 1),
                    std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, 2)))});
        }
        sqlite3_finalize(st);
        std::size_t sum = 0;
        for (const auto &r : rows)
            sum += static_cast<std::size_t>(r.id) + r.name.size();
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
}

// ---- MariaDB --------------------------------------------------------------------------------

struct Server
{
    std::string host, user, password, db;
    int port = 0;
    bool ok = false;
};

Server &server()
{
    static Server s = [] {
        Server v;
        const char *h = std::getenv("QELV_TEST_MYSQL_HOST");
        const char *u = std::getenv("QELV_TEST_MYSQL_USER");
        if (!h || !u)
            return v;
        v.host = h;
        v.user = u;
        v.password = std::getenv("QELV_TEST_MYSQL_PASSWORD")
                         ? std::getenv("QELV_TEST_MYSQL_PASSWORD")
                         : "";
        v.port = std::atoi(std::getenv("QELV_TEST_MYSQL_PORT") ? std::getenv("QELV_TEST_MYSQL_PORT")
                                                               : "0");
        v.db = "qelv_bench_db_" + std::to_string(::getpid());
        MYSQL *c = mysql_init(nullptr);
        if (mysql_real_connect(c, v.host.c_str(), v.user.c_str(), v.password.c_str(), nullptr,
                               static_cast<unsigned>(v.port), nullptr, 0) &&
            mysql_query(c, ("CREATE DATABASE " + v.db).c_str()) == 0)
            v.ok = true;
        mysql_close(c);
        return v;
    }();
    return s;
}

void dropServerDb()
{
    Server &s = server();
    if (!s.ok)
        return;
    MYSQL *c = mysql_init(nullptr);
    if (mysql_real_connect(c, s.host.c_str(), s.user.c_str(), s.password.c_str(), nullptr,
                           static_cast<unsigned>(s.port), nullptr, 0))
        mysql_query(c, ("DROP DATABASE IF EXISTS " + s.db).c_str());
    mysql_close(c);
}

std::shared_ptr<Connection> mariaLayer()
{
    static std::shared_ptr<Connection> con = [] {
        ConnectParams p;
        p.dbType = "MYSQL";
        p.host = server().host;
        p.port = server().port;
        p.user = server().user;
        p.password = server().password;
        p.database = server().db;
        return Connection::open(p);
    }();
    return con;
}

MYSQL *rawMaria()
{
    MYSQL *c = mysql_init(nullptr);
    Server &s = server();
    mysql_real_connect(c, s.host.c_str(), s.user.c_str(), s.password.c_str(), s.db.c_str(),
                       static_cast<unsigned>(s.port), nullptr, 0);
    mysql_set_character_set(c, "utf8mb4");
    return c;
}

void BM_MariaInsertLayer(benchmark::State &state)
{
    auto con = mariaLayer();
    for (auto _ : state) {
        state.PauseTiming();
        resetTable(*con);
        state.ResumeTiming();
        layerInsert(*con);
    }
}

void BM_MariaInsertRaw(benchmark::State &state)
{
    MYSQL *c = rawMaria();
    for (auto _ : state) {
        state.PauseTiming();
        resetTable(*mariaLayer());
        state.ResumeTiming();
        mysql_query(c, "START TRANSACTION");
        MYSQL_STMT *st = mysql_stmt_init(c);
        const char *sql = "INSERT INTO T_BENCH (ID, AMOUNT, NAME) VALUES (?, ?, ?)";
        mysql_stmt_prepare(st, sql, std::strlen(sql));
        long long id = 0;
        double amount = 0;
        std::string name;
        unsigned long nameLen = 0;
        MYSQL_BIND b[3]{};
        b[0].buffer_type = MYSQL_TYPE_LONGLONG;
        b[0].buffer = &id;
        b[1].buffer_type = MYSQL_TYPE_DOUBLE;
        b[1].buffer = &amount;
        b[2].buffer_type = MYSQL_TYPE_STRING;
        b[2].length = &nameLen;
        for (int i = 0; i < kRows; ++i) {
            id = i;
            amount = i * 0.5;
            name = nameOf(i);
            nameLen = name.size();
            b[2].buffer = name.data();
            b[2].buffer_length = name.size();
            mysql_stmt_bind_param(st, b);
            if (mysql_stmt_execute(st) != 0)
                state.SkipWithError(mysql_stmt_error(st));
        }
        mysql_stmt_close(st);
        mysql_query(c, "COMMIT");
    }
    mysql_close(c);
}

void fillMaria()
{
    auto con = mariaLayer();
    resetTable(*con);
    layerInsert(*con);
}

void BM_MariaReadLayer(benchmark::State &state)
{
    fillMaria();
    auto con = mariaLayer();
    for (auto _ : state)
        benchmark::DoNotOptimize(layerRead(*con));
}

void BM_MariaReadRaw(benchmark::State &state)
{
    fillMaria();
    MYSQL *c = rawMaria();
    for (auto _ : state) {
        mysql_query(c, "SELECT ID, AMOUNT, NAME FROM T_BENCH");
        MYSQL_RES *res = mysql_store_result(c);
        std::vector<Row> rows;
        while (MYSQL_ROW r = mysql_fetch_row(res)) {
            const unsigned long *len = mysql_fetch_lengths(res);
            rows.push_back(Row{std::strtoll(r[0], nullptr, 10), std::strtod(r[1], nullptr),
                               std::string(r[2], len[2])});
        }
        mysql_free_result(res);
        std::size_t sum = 0;
        for (const auto &r : rows)
            sum += static_cast<std::size_t>(r.id) + r.name.size();
        benchmark::DoNotOptimize(sum);
    }
    mysql_close(c);
}

// Collects the median time per iteration of each benchmark's repetitions.
class Collector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs)
            if (!r.error_occurred && r.aggregate_name == "median")
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

double find(const std::map<std::string, double> &times, const std::string &prefix)
{
    for (const auto &[name, t] : times)
        if (name.rfind(prefix, 0) == 0)
            return t;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("sqlite/insert/layer", BM_SqliteInsertLayer)
        ->Iterations(3)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqlite/insert/raw", BM_SqliteInsertRaw)
        ->Iterations(3)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqlite/read/layer", BM_SqliteReadLayer)
        ->Iterations(5)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqlite/read/raw", BM_SqliteReadRaw)
        ->Iterations(5)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    const bool maria = server().ok;
    if (maria) {
        benchmark::RegisterBenchmark("mariadb/insert/layer", BM_MariaInsertLayer)
            ->Iterations(2)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("mariadb/insert/raw", BM_MariaInsertRaw)
            ->Iterations(2)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("mariadb/read/layer", BM_MariaReadLayer)
            ->Iterations(5)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("mariadb/read/raw", BM_MariaReadRaw)
            ->Iterations(5)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios layer/raw (goal):\n");
    const std::pair<const char *, double> pairs[] = {{"sqlite/insert", 1.5},
                                                     {"sqlite/read", 2.0},
                                                     {"mariadb/insert", 1.5},
                                                     {"mariadb/read", 1.5}};
    for (const auto &[what, goal] : pairs) {
        const double layer = find(reporter.times, std::string(what) + "/layer");
        const double raw = find(reporter.times, std::string(what) + "/raw");
        if (layer > 0 && raw > 0)
            std::printf("  %-15s %.2f (%.1f) %s\n", what, layer / raw, goal,
                        layer / raw <= goal ? "ok" : "ABOVE GOAL");
        else
            std::printf("  %-15s not run%s\n", what, maria ? "" : " (no QELV_TEST_MYSQL_* server)");
    }
    dropServerDb();
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(sqlitePath()).parent_path(), ec);
    benchmark::Shutdown();
    return 0;
}
