// 100,000 rows inserted with bound values in one transaction and read back, through the
// database layer and through the raw SQLite and MariaDB client APIs in the same run:
//   insert: prepared INSERTs in one transaction, each side resetting the table through its own
//           connection;
//   read/cursor: the layer's cursor against a plain streaming loop (sqlite3_step reading the
//           columns in place; mysql_use_result);
//   read/query: the layer's whole-result query against a loop that copies every row into a
//           vector first (mysql_store_result on MariaDB);
//   read/query-bound: the same with a bound value, the layer's server-side prepared statement
//           against mysql_stmt_* with bound results copied into a vector;
//   odbc/read/cursor: the layer's cursor through the MariaDB ODBC driver against the MariaDB
//           client's mysql_use_result loop;
//   odbc/read/cursor-peak: the peak memory of a process reading 100,000 rows through the ODBC
//           cursor over that of one reading 10,000 (a streamed read stays flat).
// Each pair runs several times, in alternating order; the ratio layer/raw of the medians is
// printed as "ratio NAME VALUE (goal GOAL)", after the SQLite settings of both sides.
// MariaDB runs when QELV_TEST_MYSQL_HOST/PORT/USER/PASSWORD are set (tools/services/mariadb.sh),
// ODBC when QELV_TEST_ODBC_DSN names the server's data source too.

#include "qelv/conduit/database.h"
#include "qelv/testsupport/selfrun.h"

#include "../medians.h"

#include <benchmark/benchmark.h>
#include <mysql.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace qelv;
using namespace qelv::conduit;

namespace {

// The one row count every insert, read and check uses; the ODBC peak child reads it and a tenth of
// it (10,000 rows), and expectedSum is built from it.
constexpr int kRows = 100000;
// SQLite takes AMOUNT as REAL and MariaDB as DOUBLE on InnoDB; layerReset picks one by the
// connection's kind. Both keep ID, AMOUNT, NAME in that order, and every read takes the columns by
// position 0, 1, 2.
constexpr const char *kCreateSqlite =
    "CREATE TABLE T_BENCH (ID INTEGER, AMOUNT REAL, NAME VARCHAR(50))";
constexpr const char *kCreateMaria =
    "CREATE TABLE T_BENCH (ID INTEGER, AMOUNT DOUBLE, NAME VARCHAR(50)) ENGINE=InnoDB";
constexpr const char *kInsert = "INSERT INTO T_BENCH (ID, AMOUNT, NAME) VALUES (?, ?, ?)";
constexpr const char *kSelect = "SELECT ID, AMOUNT, NAME FROM T_BENCH";
// With the value 0 that the bound reads pass, every inserted ID from 0 to kRows-1 matches, so this
// returns the same rows as kSelect and checkSum expects the same totals.
constexpr const char *kSelectBound = "SELECT ID, AMOUNT, NAME FROM T_BENCH WHERE ID >= ?";

// Only the raw whole-result reads use this: they hold every row in a vector before summing, so
// they pay the copy that the layer's query is measured against.
struct Row
{
    long long id;
    double amount;
    std::string name;
};

// Lengths run from 6 ("name-0") to 10 ("name-99999"), so the name's length folded into Sum differs
// from row to row and a dropped or truncated name changes the total.
std::string nameOf(int i)
{
    return "name-" + std::to_string(i);
}

// What every read computes from the rows, so that both sides read all three columns.
struct Sum
{
    std::size_t ids = 0;
    double amounts = 0;
    // The id and the name's length share one counter and the amount goes into the other; row 3
    // adds 3 + 6 = 9 to ids and 1.5 to amounts.
    void add(long long id, double amount, std::size_t nameLength)
    {
        ids += static_cast<std::size_t>(id) + nameLength;
        amounts += amount;
    }
};

// The sum both sides must arrive at: a read that differs is reported as an error.
Sum expectedSum()
{
    // For kRows = 100,000: ids is 4,999,950,000 (the ids) plus 988,890 (the name lengths) =
    // 5,000,938,890, and amounts is 2,499,975,000.
    Sum s;
    for (int i = 0; i < kRows; ++i)
        s.add(i, i * 0.5, nameOf(i).size());
    return s;
}

void checkSum(benchmark::State &state, const Sum &s)
{
    // Computed once, on the first check, and reused by every run of every pair.
    static const Sum expected = expectedSum();
    // Comparing doubles exactly works here because each amount is a multiple of 0.5 and every
    // partial sum stays exactly representable, so the order in which a side reads the rows cannot
    // change the total.
    if (s.ids != expected.ids || s.amounts != expected.amounts)
        state.SkipWithError("the read did not see the rows inserted");
}

// ---- the layer, on either database -----------------------------------------------------------

void layerReset(Connection &con)
{
    // Dropping and creating gives each insert run an empty table, so every run inserts the same
    // kRows rows into the same state.
    con.execute("DROP TABLE IF EXISTS T_BENCH");
    con.execute(con.kind() == DbKind::MariaDb ? kCreateMaria : kCreateSqlite);
}

void layerInsert(Connection &con)
{
    // All kRows inserts run in one transaction through one prepared statement, executed once per
    // row with the values bound in placeholder order.
    con.begin();
    auto st = con.prepare(kInsert);
    for (int i = 0; i < kRows; ++i)
        st.execute({i, i * 0.5, nameOf(i)});
    con.commit();
}

Sum layerCursorRead(Connection &con)
{
    Sum s;
    // The cursor is advanced with next() until eof(); each field is converted as it is read.
    for (Cursor c = con.cursor(kSelect); !c.eof(); c.next())
        s.add(c.field(0).toInt(), c.field(1).toDouble(), c.field(2).toString().size());
    return s;
}

// The query is taken by value, and first() moves to the first row before the loop reads each one.
Sum readQuery(Query q)
{
    Sum s;
    for (q.first(); !q.eof(); q.next())
        s.add(q.field(0).toInt(), q.field(1).toDouble(), q.field(2).toString().size());
    return s;
}

Sum layerQueryRead(Connection &con)
{
    return readQuery(con.query(kSelect));
}

Sum layerBoundQueryRead(Connection &con)
{
    // The bound 0 is the ID lower bound: every row matches.
    return readQuery(con.query(kSelectBound, {0}));
}

void fillIfNeeded(Connection &con)
{
    // A table that exists and already holds exactly kRows rows is reused, so reads after an insert
    // pair, or after another read pair, do not refill it; any other count rebuilds it. COUNT runs
    // only when the table exists.
    if (con.hasTable("T_BENCH") &&
        con.query("SELECT COUNT(*) FROM T_BENCH").field(0).toInt() == kRows)
        return;
    layerReset(con);
    layerInsert(con);
}

// One read of the filled table through the layer per iteration, checked.
void layerReads(benchmark::State &state, Connection &con, Sum (*read)(Connection &))
{
    // Filling happens before the timed loop, so its cost is never part of a read's time.
    fillIfNeeded(con);
    for (auto _ : state) {
        const Sum s = read(con);
        // DoNotOptimize keeps the sum, and so the whole read, from being dropped as unused.
        benchmark::DoNotOptimize(s);
        checkSum(state, s);
    }
}

// ---- SQLite ---------------------------------------------------------------------------------

std::string sqlitePath()
{
    // One directory per process, made once by mkdtemp, which replaces the XXXXXX in place; the
    // layer and raw connections both open the file inside it, and main removes the directory at
    // the end.
    static const std::string dir = [] {
        std::string t = std::filesystem::temp_directory_path() / "qelv_bench_db_XXXXXX";
        return std::string(::mkdtemp(t.data()));
    }();
    return dir + "/bench.db";
}

std::shared_ptr<Connection> sqliteLayer()
{
    // One layer connection, opened on first use and shared by every SQLite benchmark and by
    // printSqliteSettings.
    static std::shared_ptr<Connection> con = [] {
        ConnectParams p;
        p.dbType = "SQLITE";
        p.path = sqlitePath();
        return Connection::open(p);
    }();
    return con;
}

// The raw side's connection: the same file, the same busy time-out.
sqlite3 *sqliteRaw()
{
    // Opened once on first use; the 15,000 ms busy time-out lets a step wait while the layer's
    // connection holds a lock on the same file, instead of failing at once.
    static sqlite3 *db = [] {
        sqlite3 *d = nullptr;
        sqlite3_open(sqlitePath().c_str(), &d);
        sqlite3_busy_timeout(d, 15000);
        return d;
    }();
    return db;
}

void BM_SqliteInsertLayer(benchmark::State &state)
{
    auto con = sqliteLayer();
    for (auto _ : state) {
        // The reset runs with the timer paused, so only the inserts and the commit count.
        state.PauseTiming();
        layerReset(*con);
        state.ResumeTiming();
        layerInsert(*con);
    }
}

void BM_SqliteInsertRaw(benchmark::State &state)
{
    sqlite3 *db = sqliteRaw();
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "DROP TABLE IF EXISTS T_BENCH", nullptr, nullptr, nullptr);
        sqlite3_exec(db, kCreateSqlite, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // BEGIN IMMEDIATE takes the write lock at the start of the transaction rather than at the
        // first insert.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const std::string name = nameOf(i);
            sqlite3_bind_int64(st, 1, i);
            sqlite3_bind_double(st, 2, i * 0.5);
            // SQLITE_STATIC asks SQLite not to copy the text; name lives until the end of this
            // iteration, after the step and reset that use it.
            sqlite3_bind_text(st, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(db));
            // Reset lets the same statement run again; the next iteration's binds replace these
            // values.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
}

void BM_SqliteCursorLayer(benchmark::State &state)
{
    layerReads(state, *sqliteLayer(), layerCursorRead);
}

// The plainest streaming loop: each column read where the statement holds it.
void BM_SqliteCursorRaw(benchmark::State &state)
{
    // The table is filled through the layer's connection; the raw connection sees it through the
    // same file.
    fillIfNeeded(*sqliteLayer());
    sqlite3 *db = sqliteRaw();
    for (auto _ : state) {
        Sum s;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Asking for the text first makes sqlite3_column_bytes report the length of its UTF-8
            // form.
            sqlite3_column_text(st, 2);
            s.add(sqlite3_column_int64(st, 0), sqlite3_column_double(st, 1),
                  static_cast<std::size_t>(sqlite3_column_bytes(st, 2)));
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(s);
        checkSum(state, s);
    }
}

void BM_SqliteQueryLayer(benchmark::State &state)
{
    layerReads(state, *sqliteLayer(), layerQueryRead);
}

// Every row copied into a vector before it is used, as a whole-result read must.
void BM_SqliteQueryRaw(benchmark::State &state)
{
    fillIfNeeded(*sqliteLayer());
    sqlite3 *db = sqliteRaw();
    for (auto _ : state) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
        std::vector<Row> rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // The text pointer is only valid until the next step, so the name is copied into the
            // row at once.
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 2));
            rows.push_back(
                Row{sqlite3_column_int64(st, 0), sqlite3_column_double(st, 1),
                    std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, 2)))});
        }
        sqlite3_finalize(st);
        Sum s;
        for (const auto &r : rows)
            s.add(r.id, r.amount, r.name.size());
        benchmark::DoNotOptimize(s);
        checkSum(state, s);
    }
}

// The settings each side's connection runs with.
void printSqliteSettings()
{
    static const char *const kPragmas[] = {"journal_mode", "synchronous", "locking_mode",
                                           "cache_size",   "page_size",   "mmap_size",
                                           "temp_store",   "busy_timeout"};
    std::string layer, raw;
    for (const char *p : kPragmas) {
        const std::string sql = std::string("PRAGMA ") + p;
        layer += std::string(" ") + p + "=" + sqliteLayer()->query(sql).field(0).toString();
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(sqliteRaw(), sql.c_str(), -1, &st, nullptr);
        std::string value = "?";
        if (sqlite3_step(st) == SQLITE_ROW)
            value = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        raw += std::string(" ") + p + "=" + value;
    }
    std::printf("sqlite %s; layer:%s\nsqlite %s; raw:  %s\n", sqlite3_libversion(), layer.c_str(),
                sqlite3_libversion(), raw.c_str());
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
    // Built once on first call. Host and user are required, password defaults to empty and port to
    // 0 (the client's default). The database is named after the process id, and ok is set only
    // when both the connection without a default database and the CREATE DATABASE succeed.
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

// Drops the per-process database that server() created; it does nothing when that creation did not
// succeed.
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
    // One layer connection into the per-process database, opened on first use and shared by every
    // MariaDB benchmark.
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

// The raw side's connection, with the layer's character set.
MYSQL *mariaRaw()
{
    // Opened once, directly into the per-process database.
    static MYSQL *c = [] {
        MYSQL *m = mysql_init(nullptr);
        Server &s = server();
        mysql_real_connect(m, s.host.c_str(), s.user.c_str(), s.password.c_str(), s.db.c_str(),
                           static_cast<unsigned>(s.port), nullptr, 0);
        mysql_set_character_set(m, "utf8mb4");
        return m;
    }();
    return c;
}

void BM_MariaInsertLayer(benchmark::State &state)
{
    auto con = mariaLayer();
    for (auto _ : state) {
        state.PauseTiming();
        layerReset(*con);
        state.ResumeTiming();
        layerInsert(*con);
    }
}

void BM_MariaInsertRaw(benchmark::State &state)
{
    MYSQL *c = mariaRaw();
    for (auto _ : state) {
        state.PauseTiming();
        // The reset goes through the raw connection with the timer paused, as on the layer side.
        mysql_query(c, "DROP TABLE IF EXISTS T_BENCH");
        mysql_query(c, kCreateMaria);
        state.ResumeTiming();
        mysql_query(c, "START TRANSACTION");
        MYSQL_STMT *st = mysql_stmt_init(c);
        mysql_stmt_prepare(st, kInsert, std::strlen(kInsert));
        long long id = 0;
        double amount = 0;
        std::string name;
        unsigned long nameLen = 0;
        // The binds are zeroed once, with each buffer pointing at a variable; each row rewrites
        // the variables in place.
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
            // The name's buffer is set again for each row because assigning name may move its
            // characters, and bind_param is called each time to pass the new pointer.
            b[2].buffer = name.data();
            b[2].buffer_length = name.size();
            mysql_stmt_bind_param(st, b);
            if (mysql_stmt_execute(st) != 0)
                state.SkipWithError(mysql_stmt_error(st));
        }
        mysql_stmt_close(st);
        mysql_query(c, "COMMIT");
    }
}

void BM_MariaCursorLayer(benchmark::State &state)
{
    layerReads(state, *mariaLayer(), layerCursorRead);
}

void BM_MariaCursorRaw(benchmark::State &state)
{
    fillIfNeeded(*mariaLayer());
    MYSQL *c = mariaRaw();
    for (auto _ : state) {
        Sum s;
        mysql_query(c, kSelect);
        // mysql_use_result streams the rows from the server as they are fetched; the result is
        // freed before the next query on the connection.
        MYSQL_RES *res = mysql_use_result(c);
        while (MYSQL_ROW r = mysql_fetch_row(res)) {
            const unsigned long *len = mysql_fetch_lengths(res);
            // The text protocol gives every value as a string: the id and amount are parsed, and
            // the name's length comes from fetch_lengths.
            s.add(std::strtoll(r[0], nullptr, 10), std::strtod(r[1], nullptr), len[2]);
        }
        mysql_free_result(res);
        benchmark::DoNotOptimize(s);
        checkSum(state, s);
    }
}

void BM_MariaQueryLayer(benchmark::State &state)
{
    layerReads(state, *mariaLayer(), layerQueryRead);
}

void BM_MariaQueryRaw(benchmark::State &state)
{
    fillIfNeeded(*mariaLayer());
    MYSQL *c = mariaRaw();
    for (auto _ : state) {
        mysql_query(c, kSelect);
        // mysql_store_result pulls the whole set into client memory before the first fetch; each
        // row is then copied again into the vector.
        MYSQL_RES *res = mysql_store_result(c);
        std::vector<Row> rows;
        while (MYSQL_ROW r = mysql_fetch_row(res)) {
            const unsigned long *len = mysql_fetch_lengths(res);
            rows.push_back(Row{std::strtoll(r[0], nullptr, 10), std::strtod(r[1], nullptr),
                               std::string(r[2], len[2])});
        }
        mysql_free_result(res);
        Sum s;
        for (const auto &r : rows)
            s.add(r.id, r.amount, r.name.size());
        benchmark::DoNotOptimize(s);
        checkSum(state, s);
    }
}

void BM_MariaQueryBoundLayer(benchmark::State &state)
{
    layerReads(state, *mariaLayer(), layerBoundQueryRead);
}

// A prepared statement with its value and its results bound, every row copied into a vector.
void BM_MariaQueryBoundRaw(benchmark::State &state)
{
    fillIfNeeded(*mariaLayer());
    MYSQL *c = mariaRaw();
    for (auto _ : state) {
        MYSQL_STMT *st = mysql_stmt_init(c);
        // The statement is prepared and closed within each iteration, so preparing counts as part
        // of the timed read.
        mysql_stmt_prepare(st, kSelectBound, std::strlen(kSelectBound));
        long long from = 0;
        MYSQL_BIND param{};
        param.buffer_type = MYSQL_TYPE_LONGLONG;
        param.buffer = &from;
        mysql_stmt_bind_param(st, &param);
        if (mysql_stmt_execute(st) != 0)
            state.SkipWithError(mysql_stmt_error(st));
        long long id = 0;
        double amount = 0;
        char name[200];
        unsigned long nameLen = 0;
        MYSQL_BIND out[3]{};
        out[0].buffer_type = MYSQL_TYPE_LONGLONG;
        out[0].buffer = &id;
        out[1].buffer_type = MYSQL_TYPE_DOUBLE;
        out[1].buffer = &amount;
        out[2].buffer_type = MYSQL_TYPE_STRING;
        out[2].buffer = name;
        out[2].buffer_length = sizeof name;
        out[2].length = &nameLen;
        mysql_stmt_bind_result(st, out);
        std::vector<Row> rows;
        // Rows are copied while mysql_stmt_fetch returns 0; any other return ends the loop.
        while (mysql_stmt_fetch(st) == 0)
            rows.push_back(Row{id, amount, std::string(name, nameLen)});
        mysql_stmt_close(st);
        Sum s;
        for (const auto &r : rows)
            s.add(r.id, r.amount, r.name.size());
        benchmark::DoNotOptimize(s);
        checkSum(state, s);
    }
}

// ---- the MariaDB ODBC driver ------------------------------------------------------------------

std::string odbcDataSource()
{
    // Empty when unset; main runs the ODBC parts only when this is not empty.
    const char *dsn = std::getenv("QELV_TEST_ODBC_DSN");
    return dsn ? dsn : "";
}

std::shared_ptr<Connection> odbcOpen(const std::string &db)
{
    ConnectParams p;
    p.dbType = "MYSQL";
    // The data source gets the per-process database added to its connection string; user and
    // password are those of the MariaDB server.
    p.odbc = "DSN=" + odbcDataSource() + ";DATABASE=" + db;
    p.user = server().user;
    p.password = server().password;
    return Connection::open(p);
}

std::shared_ptr<Connection> odbcLayer()
{
    static std::shared_ptr<Connection> con = odbcOpen(server().db);
    return con;
}

void BM_OdbcCursorLayer(benchmark::State &state)
{
    // The table is filled through the native MariaDB connection; the ODBC connection reads the
    // same database.
    fillIfNeeded(*mariaLayer());
    layerReads(state, *odbcLayer(), layerCursorRead);
}

// In a process of its own (see main): reads rows through the ODBC cursor and prints the
// process's peak resident memory in kB.
int odbcPeakChild(const std::string &db, int rows)
{
    auto con = odbcOpen(db);
    long long seen = 0;
    // The bound limit keeps IDs below rows: 10,000 reads IDs 0 to 9,999. Each row's non-negative
    // id adds 1, so seen counts the rows.
    for (Cursor c = con->cursor(std::string(kSelect) + " WHERE ID < ?", {rows}); !c.eof(); c.next())
        seen += c.field(0).toInt() >= 0;
    rusage u{};
    // On Linux ru_maxrss is the peak resident size in kB; the line printed is "seen peak".
    getrusage(RUSAGE_SELF, &u);
    std::printf("%lld %ld\n", seen, u.ru_maxrss);
    return seen == rows ? 0 : 1;
}

// The peak memory of this program started afresh to read rows through the ODBC cursor; 0 when
// that fails.
double odbcPeak(int rows)
{
    std::string text;
    long long seen = 0;
    long peak = 0;
    // This program is run again with --odbc-peak, the database and the row count; a failed run or
    // output without two numbers gives 0, which main reports as not run.
    if (!testsupport::runSelf({"--odbc-peak", server().db, std::to_string(rows)}, text) ||
        std::sscanf(text.c_str(), "%lld %ld", &seen, &peak) != 2)
        return 0;
    return static_cast<double>(peak);
}

// ---- running and reporting ------------------------------------------------------------------

using bench::Collector;
using bench::median;

// iterations is passed to each registration, pairs is how many times layer and raw are each
// registered, and goal is only printed beside the ratio.
struct Pair
{
    std::string name; // "sqlite/read/cursor": runs as NAME/layer and NAME/raw
    void (*layer)(benchmark::State &);
    void (*raw)(benchmark::State &);
    int iterations;
    int pairs;
    double goal;
};

} // namespace

int main(int argc, char **argv)
{
    // Child mode is checked before anything is registered or initialised, so a child only reads
    // and prints.
    if (argc == 4 && std::string(argv[1]) == "--odbc-peak")
        return odbcPeakChild(argv[2], std::atoi(argv[3]));
    std::vector<Pair> pairs = {
        {"sqlite/insert", BM_SqliteInsertLayer, BM_SqliteInsertRaw, 2, 5, 1.5},
        {"sqlite/read/cursor", BM_SqliteCursorLayer, BM_SqliteCursorRaw, 5, 5, 2.0},
        {"sqlite/read/query", BM_SqliteQueryLayer, BM_SqliteQueryRaw, 5, 5, 2.0},
    };
    // The first call to server() connects and creates the per-process database.
    const bool maria = server().ok;
    if (maria) {
        pairs.push_back({"mariadb/insert", BM_MariaInsertLayer, BM_MariaInsertRaw, 1, 3, 1.5});
        pairs.push_back({"mariadb/read/cursor", BM_MariaCursorLayer, BM_MariaCursorRaw, 5, 5, 2.0});
        pairs.push_back({"mariadb/read/query", BM_MariaQueryLayer, BM_MariaQueryRaw, 5, 5, 1.5});
        pairs.push_back({"mariadb/read/query-bound", BM_MariaQueryBoundLayer, BM_MariaQueryBoundRaw,
                         5, 5, 1.5});
    }
    // ODBC needs the MariaDB settings too: it reads the server's database with its user and
    // password.
    const bool odbc = maria && !odbcDataSource().empty();
    double peak10k = 0, peak100k = 0;
    if (odbc) {
        // The raw side of the ODBC pair is the native client's streaming read.
        pairs.push_back({"odbc/read/cursor", BM_OdbcCursorLayer, BM_MariaCursorRaw, 5, 5, 2.0});
        // Before any benchmark runs, in processes of their own.
        fillIfNeeded(*mariaLayer());
        peak10k = odbcPeak(kRows / 10);
        // A flat streamed read keeps the two peaks close: 20,000 kB at 100,000 rows over 19,000 kB
        // at 10,000 prints 1.05 against the goal 1.2.
        peak100k = odbcPeak(kRows);
    }
    // Layer and raw alternate, the layer first in every other pair.
    for (const auto &p : pairs)
        for (int i = 0; i < p.pairs; ++i) {
            const std::string layer = p.name + "/layer", raw = p.name + "/raw";
            for (int k = 0; k < 2; ++k) {
                // For even i the layer runs first, for odd i the raw side; five pairs register L
                // R, R L, L R, R L, L R.
                const bool layerNow = (k == 0) == (i % 2 == 0);
                // Every registration of a side shares one name, so the reporter gathers all its
                // runs under that name for the median.
                benchmark::RegisterBenchmark((layerNow ? layer : raw).c_str(),
                                             layerNow ? p.layer : p.raw)
                    ->Iterations(p.iterations)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    // Initialize comes after registration and parses the benchmark flags from the command line.
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printSqliteSettings();
    if (!maria)
        std::printf("mariadb not run (no QELV_TEST_MYSQL_* server)\n");
    else if (!odbc)
        std::printf("odbc not run (no QELV_TEST_ODBC_DSN data source)\n");
    for (const auto &p : pairs) {
        // Medians over every run collected under each name; a median that is not positive on
        // either side is reported as not run.
        const double layer = median(reporter.times[p.name + "/layer"]);
        const double raw = median(reporter.times[p.name + "/raw"]);
        if (layer > 0 && raw > 0)
            std::printf("ratio %s %.2f (goal %.1f)\n", p.name.c_str(), layer / raw, p.goal);
        else
            std::printf("ratio %s not run (goal %.1f)\n", p.name.c_str(), p.goal);
    }
    if (odbc && peak10k > 0 && peak100k > 0)
        std::printf("ratio odbc/read/cursor-peak %.2f (goal 1.2; %.0f kB at %d rows, %.0f kB at "
                    "%d)\n",
                    peak100k / peak10k, peak100k, kRows, peak10k, kRows / 10);
    else if (odbc)
        std::printf("ratio odbc/read/cursor-peak not run (goal 1.2)\n");
    // Drops the per-process MariaDB database; it does nothing when MariaDB was not run.
    dropServerDb();
    std::error_code ec;
    // The error_code form keeps a failed removal of the SQLite directory from throwing at exit.
    std::filesystem::remove_all(std::filesystem::path(sqlitePath()).parent_path(), ec);
    benchmark::Shutdown();
    return 0;
}
