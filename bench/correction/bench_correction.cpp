// StartCorrection of a month with 100,000 wage rows (zcgzxjmxb), copied into the backup table in
// blocks of 5000 rows, against one INSERT ... SELECT of the same rows through the SQLite C API,
// in the same run on the same database file. The two alternate in pairs; prints the ratio of
// their median times as "ratio correction/start VALUE (goal 1.5)".

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/currency.h"
#include "qelv/core/datetime.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/wisterly/zcxz.h"

#include "../medians.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
namespace ps = qelv::paramstore;
using namespace qelv;

namespace {

// The month holds 100,000 wage rows; with the block size of 5000 set in World, the engine's copy
// spans 20 blocks of 5000 rows.
constexpr int kRows = 100000;
constexpr int kPairs = 5;
const std::string kAgent = "110105000000001";
const std::string kMonth = "202611";
// The declaration's id, stored both in the one sbzb row and in every wage row's wysbh.
const std::string kWysbh = kAgent + "202611000001";

std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : QELV_SOURCE_DIR_DEFAULT;
}

// Both sides share one database file. The engine reaches it through the conduit connection `con`,
// and the raw side through its own SQLite handle opened on `path`.
struct World
{
    std::string dir;
    std::string path;
    std::shared_ptr<conduit::Connection> con;
    // The full column list of zcgzxjmxb as the dialect expands "*". The raw statement names it on
    // both sides of its INSERT ... SELECT, so the backup table must carry every one of these
    // columns.
    std::string columns;

    World()
    {
        std::string t = (fs::temp_directory_path() / "qelv_bench_correction_XXXXXX").string();
        dir = ::mkdtemp(t.data());
        path = dir + "/local.db";
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = path;
        con = conduit::Connection::open(p);
        conduit::Catalogue::load(sourceDir() + "/data/schema").create(*con);
        // This can only run after the schema is created, because the table must exist for "*" to
        // expand.
        columns = wisterly::ExpandFieldList(con->dialect(), "zcgzxjmxb", "*");
        // These are process-wide globals, set once before any run: a block size of 5000 and a
        // current month of 202612, the month after kMonth.
        ps::giBlock = 5000;
        ps::gsDQYF = "202612";
        fill();
    }
    // The world is a function static, so this runs at exit and removes the whole temporary
    // directory, database included.
    ~World() { fs::remove_all(dir); }

    void fill()
    {
        // A single transaction around the 100,000 inserts, so the fill commits once.
        con->begin();
        // The declaration row that reset() puts back to these status values before every run.
        con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk, sblx, sbcs) "
                     "VALUES (?, ?, ?, 1, 3, 1, 0, 1)",
                     {kAgent, kWysbh, kMonth});
        // The statement is prepared once and executed for each row. zcyf is bound to kMonth, so
        // the raw side's WHERE on kjywrbm and zcyf matches all 100,000 rows.
        auto row = con->prepare(
            "INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, yfgz, ylbx, "
            "ylobx, sybx, zfgjj, fykcbz, ynssde, sl, sskcs, ynse, sjynse, cbbz, wysbh, gxbz, zcyf) "
            "VALUES (?, ?, ?, '01', ?, '0101', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, ?)");
        const Variant from(DateTime::fromDate(2026, 11, 1));
        const Variant to(DateTime::fromDate(2026, 11, 30));
        for (int i = 0; i < kRows; ++i) {
            // Pay cycles from 5000 to 24999. For example, i = 7 gives 5007, and i = 20007 gives
            // 5007 again.
            const Currency pay = Currency::fromInt(5000 + i % 20000);
            // Taxable pay ranges from 0 to 19999; i = 7 gives 7.
            const Currency taxable = pay - Currency::fromInt(5000);
            // The two tax columns (ynse, sjynse) are 3% of taxable, computed on the raw integer
            // with truncating division.
            row.execute({kAgent,
                         std::to_string(i),
                         "纳税人" + std::to_string(i),
                         "1101011980" + std::to_string(10000000 + i),
                         from,
                         to,
                         kMonth,
                         pay,
                         Currency::fromInt(400),
                         Currency::fromInt(100),
                         Currency::fromInt(25),
                         Currency::fromInt(600),
                         Currency::fromInt(5000),
                         taxable,
                         Currency::fromRaw(300),
                         Currency::fromInt(0),
                         Currency::fromRaw(taxable.raw() * 3 / 100),
                         Currency::fromRaw(taxable.raw() * 3 / 100),
                         kWysbh,
                         kMonth});
        }
        con->commit();
    }

    // Before each run: the declaration accepted again, the backup tables empty.
    void reset()
    {
        // There is no WHERE because sbzb holds only the one declaration. This restores the
        // accepted state that StartCorrection starts from, so every run begins alike.
        con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 3, kkfk = 1, sblx = 0, sbcs = 1");
        // Both backup tables are emptied, so each run copies into empty tables. The raw side
        // writes only zcgzxjmxbbg but gets the same reset.
        con->execute("DELETE FROM zcgzxjmxbbg");
        con->execute("DELETE FROM sbzbbg");
    }
};

World &world()
{
    static World w;
    return w;
}

void BM_StartCorrection(benchmark::State &state)
{
    World &w = world();
    // The engine is built once per run, outside the timed loop, on the shared connection.
    wisterly::TZcxz engine(w.con);
    for (auto _ : state) {
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
        std::string err;
        // On failure the run is marked skipped and the remaining iterations are abandoned.
        if (!engine.StartCorrection(kAgent, kMonth, err)) {
            state.SkipWithError(("correction failed: " + err).c_str());
            break;
        }
    }
    // Counted after the last iteration, this is the number of rows the final run left in the
    // backup table.
    state.counters["rows"] = static_cast<double>(
        w.con->query("SELECT count(*) FROM zcgzxjmxbbg").field(0).toInt());
}

void BM_RawInsertSelect(benchmark::State &state)
{
    World &w = world();
    sqlite3 *db = nullptr;
    // A separate handle on the same file. The 15000 ms busy timeout waits rather than failing if
    // the conduit connection still holds a lock.
    sqlite3_open(w.path.c_str(), &db);
    sqlite3_busy_timeout(db, 15000);
    const std::string sql = "INSERT INTO zcgzxjmxbbg (" + w.columns + ") SELECT " + w.columns +
                            " FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ?";
    for (auto _ : state) {
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
        sqlite3_stmt *st = nullptr;
        // Preparation happens inside the timed part, on every iteration.
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        sqlite3_bind_text(st, 1, kAgent.data(), static_cast<int>(kAgent.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, kMonth.data(), static_cast<int>(kMonth.size()), SQLITE_STATIC);
        // A single step runs the whole INSERT ... SELECT and returns SQLITE_DONE when it
        // completes. With no explicit BEGIN, autocommit makes it one transaction.
        if (sqlite3_step(st) != SQLITE_DONE)
            state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

using bench::Collector;
using bench::median;

} // namespace

int main(int argc, char **argv)
{
    // Engine and raw copy alternate, so both see the same state of the machine.
    for (int i = 0; i < kPairs; ++i)
        for (int k = 0; k < 2; ++k) {
            // Pair 0 runs engine then raw, pair 1 runs raw then engine, and so on.
            const bool engine = (k == 0) == (i % 2 == 0); // the engine first every other pair
            // Each name is registered five times, so the reporter gathers times for each side
            // under one name.
            benchmark::RegisterBenchmark(engine ? "correction/engine" : "correction/raw",
                                         engine ? BM_StartCorrection : BM_RawInsertSelect)
                ->Iterations(2)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // When no times were collected under a name, for instance when a filter flag excluded it, the
    // result must come out non-positive for the "not run" branch to fire.
    const double engine = median(reporter.times["correction/engine"]);
    const double raw = median(reporter.times["correction/raw"]);
    std::printf("\nmedians: engine %.1f ms, raw %.1f ms\n", engine, raw);
    if (engine > 0 && raw > 0)
        std::printf("ratio correction/start %.2f (goal 1.5)\n", engine / raw);
    else
        std::printf("ratio correction/start not run (goal 1.5)\n");
    benchmark::Shutdown();
    return 0;
}
