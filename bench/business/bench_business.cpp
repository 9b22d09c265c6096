// The business books at payroll scale, through the calls the pages make, on an SQLite file per
// size: N taxpayers valid in the month (N = 5,000 and 50,000; one in ten with an earlier row
// version that ended within the year) and a year of declared months of N wage rows and N report
// lines each before the accounting month. The steps:
//   open:    the wage report of the accounting month read with its picker's candidates, on a
//            full sheet (N rows);
//   add:     every candidate added with an income to an empty sheet (the month after);
//   save:    those N new rows saved;
//   prepare: the upload's preparation of the accounting month's declaration from its full sheet,
//            then the exchange's build of its taxpayer file (type 2); the preparation's own time
//            is the counter prepare_ms;
//   refresh: the main page's model refreshed (both lists).
// Each step runs at both sizes in pairs, the order alternating; "ratio business/<step>/growth
// VALUE (goal 13)" is its median time at 50,000 over its median at 5,000 (10 is linear). The
// save of 50,000 rows alternates with a plain prepared INSERT of the same rows in one transaction
// through the SQLite C API; "ratio business/save VALUE (goal 2.0)" is the book's median over the
// plain one's.
// The C library's allocator runs as it comes in the program, which hands a large sheet's memory
// back to the system when it is freed: each run pays for the pages it touches first, as the
// operator's does. SQLite runs with the layer's own connection settings. The process is bound
// to the idlest processor it may use, so that both sizes meet the same one.

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/currency.h"
#include "qelv/core/datetime.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tally/declaring.h"
#include "qelv/tally/reports.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/declstate.h"
#include "qelv/wisterly/mainpagemodel.h"

#include "../medians.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
namespace ps = qelv::paramstore;
using namespace qelv;
using namespace qelv::tally;

namespace {

constexpr int kSmall = 5000;
constexpr int kLarge = 50000;
const std::string kAgent = "110105000000001";
const std::string kAccounting = "202605"; // its sheet full, a year declared before it
const std::string kNext = "202606";       // the sheet the add and save steps fill
constexpr const char *kWages = "03021-02-01-00-00";

const char *kFormulas = R"(<?xml version="1.0" encoding="UTF-8"?>
<PZXX><JSGS SDXM="0101" MC="工资、薪金所得" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="12000" SL="0.1" SSKCS="210"/>
<JS XX="12000" SX="" SL="0.2" SSKCS="1410"/></JSGS></PZXX>)";

std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : QELV_SOURCE_DIR_DEFAULT;
}

std::string incomeOf(int i)
{
    return std::to_string(3000 + (i * 37) % 40000) + ".50";
}

// A column value the raw side binds as the layer does.
struct Raw
{
    enum Kind { Null, Int, Real, Text } kind = Null;
    long long i = 0;
    double d = 0;
    std::string t;
};

Raw rawOf(const Variant &v)
{
    Raw r;
    switch (v.type()) {
    case Variant::Type::Int: r.kind = Raw::Int, r.i = v.toInt(); break;
    case Variant::Type::Currency: r.kind = Raw::Real, r.d = v.toCurrency().toDouble(); break;
    case Variant::Type::DateTime:
        r.kind = Raw::Text, r.t = v.toDateTime().format("yyyy-mm-dd hh:nn:ss");
        break;
    case Variant::Type::Text: r.kind = Raw::Text, r.t = v.toString(); break;
    default: break;
    }
    return r;
}

class World
{
public:
    explicit World(int n)
        : m_n(n)
    {
        std::string t = (fs::temp_directory_path() / "qelv_bench_business_XXXXXX").string();
        m_dir = ::mkdtemp(t.data());
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = m_dir + "/ZEDOV.db";
        con = conduit::Connection::open(p);
        conduit::Catalogue::load(sourceDir() + "/data/schema").create(*con);
        fill();
    }
    ~World()
    {
        if (m_raw)
            sqlite3_close(m_raw);
        con.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    int n() const { return m_n; }

    WorkMonth work(const std::string &sdyf) const
    {
        WorkMonth w;
        w.agent = kAgent;
        w.sdyf = sdyf;
        w.accounting = kAccounting;
        w.dqyf = kNext;
        w.operatorId = "001";
        return w;
    }

    BusinessServices services()
    {
        BusinessServices s;
        auto c = con;
        s.connection = [c] { return c; };
        return s;
    }

    ReportBook book(const std::string &sdyf)
    {
        return ReportBook(*FindReportKind(kWages), services(), work(sdyf),
                          FormulaBook::parse(kFormulas));
    }

    // Adds every candidate with an income; false when the book refuses one.
    static bool addAll(ReportBook &b, const std::vector<Taxpayer> &people)
    {
        for (std::size_t i = 0; i < people.size(); ++i) {
            const int row = b.addRow(people[i]);
            if (row < 0 || !b.setValue(row, "yfgz", incomeOf(static_cast<int>(i))))
                return false;
        }
        return true;
    }

    // A loaded book of the next month with its N rows added, not saved.
    ReportBook filledNextMonth()
    {
        clearNextMonth();
        ReportBook b = book(kNext);
        b.load();
        addAll(b, b.candidates());
        return b;
    }

    void clearNextMonth() { con->execute("DELETE FROM zcgzxjmxb WHERE zcyf = ?", {kNext}); }

    // The rows the book's save writes, in the book's column order, for the raw side.
    const std::vector<std::vector<Raw>> &rawRows()
    {
        if (!m_rawRows.empty())
            return m_rawRows;
        ReportBook b = filledNextMonth();
        const ReportKind &kind = b.kind();
        std::string names, marks;
        for (const ReportColumn &c : kind.columns) {
            names += c.name + ", ";
            marks += "?, ";
        }
        names += "sdxm, wysbh, gxbz, gxcs, kjywrbm, xm, zzlx, zzhm, ffyf, zcyf, cbbz, qsrq, zzrq, gh";
        marks += "?, ?, 1, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?";
        m_rawInsert = "INSERT INTO zcgzxjmxb (" + names + ") VALUES (" + marks + ")";
        const std::string wysbh = kAgent + kNext + "01";
        const Variant first(DateTime::fromDate(2026, 6, 1)), last(DateTime::fromDate(2026, 6, 30));
        for (const ReportRow &r : b.rows()) {
            std::vector<Raw> row;
            for (const ReportColumn &c : kind.columns)
                row.push_back(rawOf(Variant(r.value(c.name))));
            for (const Variant &v : {Variant(r.sdxm), Variant(wysbh), Variant(kAgent),
                                     Variant(r.xm), Variant(r.zzlx), Variant(r.zzhm), Variant(kNext),
                                     Variant(kNext), Variant(0), first, last, Variant(r.gh)})
                row.push_back(rawOf(v));
            m_rawRows.push_back(std::move(row));
        }
        clearNextMonth();
        return m_rawRows;
    }
    const std::string &rawInsert() const { return m_rawInsert; }

    sqlite3 *raw()
    {
        if (!m_raw) {
            sqlite3_open((m_dir + "/ZEDOV.db").c_str(), &m_raw);
            sqlite3_busy_timeout(m_raw, 15000);
        }
        return m_raw;
    }

    // The main page's reads go through Tabula with the globals of the agent and month.
    void publish()
    {
        tabula::setConnection(con);
        ps::gsCurrentEnterpriseId = kAgent;
        ps::gsAccountantYM = kAccounting;
        ps::gsSDYF = kAccounting;
        ps::gsDQYF = kNext;
    }

    std::shared_ptr<conduit::Connection> con;

private:
    void fill()
    {
        con->begin();
        const std::string payerColumns = "kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, "
                                         "sdyf, bdyf, dqyf, cbbz, gxbz, sfgd, sfyzs";
        auto payer = con->prepare("INSERT INTO nsrjcxxzb (" + payerColumns +
                                  ") VALUES (?, ?, ?, '10', ?, '156', 0, 0, 1, '202401', ?, '', 0, "
                                  "0, 0, 1)");
        for (int i = 0; i < m_n; ++i)
            payer.execute({kAgent, std::to_string(100000 + i), "纳税人" + std::to_string(i),
                           "11010119800" + std::to_string(1000000 + i),
                           i % 10 == 0 ? "202511" : "999999"});
        // The later versions, entered after every first row.
        std::string laterVersion = payerColumns;
        laterVersion.replace(laterVersion.find("sdyf, bdyf"), 10, "'202512', '999999'");
        con->execute("INSERT INTO nsrjcxxzb (" + payerColumns + ") SELECT " + laterVersion +
                         " FROM nsrjcxxzb WHERE kjywrbm = ? AND bdyf = '202511' ORDER BY id",
                     {kAgent});
        // A year of declared months: each with its declaration, feedback, wage rows and lines.
        std::string month = kAccounting;
        for (int m = 0; m < 12; ++m) {
            month = PriorMonth(month);
            const std::string wysbh = kAgent + month + "01";
            con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk, sblx, sbcs, sbfs, "
                         "sbsj) VALUES (?, ?, ?, 1, 3, 1, 0, 1, 0, ?)",
                         {kAgent, wysbh, month, DateTime::fromDate(2026, 1, 15)});
            con->execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt, ynse, sjse) VALUES (?, "
                         "?, ?, ?, 1, 1000, 1000)",
                         {kAgent, wysbh, month, month});
            con->execute("INSERT INTO fkb (kjywrbm, wysbh, ffyf, fklb, ynse, sjse) VALUES (?, ?, ?, "
                         "1, 1000, 1000)",
                         {kAgent, wysbh, month});
            con->execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, "
                         "yfgz, sjynse, wysbh, gxbz) SELECT kjywrbm, gh, xm, zzlx, zzhm, '0101', ?, ?, "
                         "0, 8000, 90, ?, 0 FROM nsrjcxxzb WHERE kjywrbm = ? AND sdyf <= ? AND "
                         "bdyf >= ?",
                         {month, month, wysbh, kAgent, month, month});
            con->execute("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, sre, "
                         "ynssde, ynse, sjynse, bs) SELECT kjywrbm, wysbh, xm, zzlx, zzhm, sdxm, ffyf, "
                         "yfgz, 3000, 90, 90, 0 FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ?",
                         {kAgent, month});
        }
        con->commit();
        // The accounting month's sheet, entered and prepared through the books.
        ReportBook b = book(kAccounting);
        b.load();
        addAll(b, b.candidates());
        std::string reason;
        PreparedDeclaration out;
        if (!b.save() ||
            !PrepareMonthDeclaration(*con, work(kAccounting), kAccounting, out, reason)) {
            std::fprintf(stderr, "setting up %d taxpayers failed: %s%s\n", m_n,
                         b.lastError().c_str(), reason.c_str());
            std::exit(1);
        }
    }

    int m_n;
    std::string m_dir;
    sqlite3 *m_raw = nullptr;
    std::vector<std::vector<Raw>> m_rawRows;
    std::string m_rawInsert;
};

World &world(int n)
{
    static std::map<int, std::unique_ptr<World>> worlds;
    auto &w = worlds[n];
    if (!w)
        w = std::make_unique<World>(n);
    return *w;
}

void check(benchmark::State &state, bool ok, const std::string &what)
{
    if (!ok)
        state.SkipWithError(what.c_str());
}

void BM_Open(benchmark::State &state)
{
    World &w = world(static_cast<int>(state.range(0)));
    // The page keeps what it opened: closing it is no part of the step.
    std::optional<ReportBook> b;
    for (auto _ : state) {
        b.emplace(w.book(kAccounting));
        check(state, b->load(), b->lastError());
        const std::vector<Taxpayer> people = b->candidates();
        check(state, people.empty() && static_cast<int>(b->rows().size()) == w.n(),
              "the sheet is not full");
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
}

void BM_Add(benchmark::State &state)
{
    World &w = world(static_cast<int>(state.range(0)));
    w.clearNextMonth();
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<ReportBook> b = w.book(kNext);
        b->load();
        const std::vector<Taxpayer> people = b->candidates();
        state.ResumeTiming();
        check(state, World::addAll(*b, people), b->lastError());
        check(state, static_cast<int>(b->rows().size()) == w.n(), "not every candidate added");
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
}

void BM_Save(benchmark::State &state)
{
    World &w = world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<ReportBook> b = w.filledNextMonth();
        state.ResumeTiming();
        check(state, b->save(), b->lastError());
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
    w.clearNextMonth();
}

// The same rows through one prepared INSERT in one transaction, nothing else.
void BM_SaveRaw(benchmark::State &state)
{
    World &w = world(static_cast<int>(state.range(0)));
    const auto &rows = w.rawRows();
    sqlite3 *db = w.raw();
    for (auto _ : state) {
        state.PauseTiming();
        w.clearNextMonth();
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, w.rawInsert().c_str(), -1, &st, nullptr);
        for (const auto &row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                const Raw &v = row[i];
                const int at = static_cast<int>(i) + 1;
                switch (v.kind) {
                case Raw::Null: sqlite3_bind_null(st, at); break;
                case Raw::Int: sqlite3_bind_int64(st, at, v.i); break;
                case Raw::Real: sqlite3_bind_double(st, at, v.d); break;
                case Raw::Text:
                    sqlite3_bind_text(st, at, v.t.data(), static_cast<int>(v.t.size()),
                                      SQLITE_STATIC);
                    break;
                }
            }
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    w.clearNextMonth();
}

// The exchange's folder, made once for the program.
tolvar::test::AppFolder &appFolder()
{
    static tolvar::test::AppFolder folder;
    return folder;
}

void BM_Prepare(benchmark::State &state)
{
    World &w = world(static_cast<int>(state.range(0)));
    appFolder();
    w.publish();
    double preparing = 0;
    for (auto _ : state) {
        PreparedDeclaration out;
        std::string reason;
        const auto start = std::chrono::steady_clock::now();
        check(state, PrepareMonthDeclaration(*w.con, w.work(kAccounting), kAccounting, out, reason),
              reason);
        preparing += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count();
        state.PauseTiming();
        const long long listed = w.con
                                     ->query("SELECT count(*) FROM nsrjcxxzb WHERE " +
                                                 tolvar::TaxpayersOfTheDeclaration("nsrjcxxzb"),
                                             {kAgent, out.wysbh, kAgent, out.wysbh, kAgent,
                                              out.wysbh})
                                     .field(0)
                                     .toInt();
        check(state, out.lines == w.n() && listed == w.n(),
              "not every row made a line, or not every taxpayer is listed once");
        tolvar::TComBuisin exchange(6012, out.wysbh);
        state.ResumeTiming();
        std::string msg;
        check(state,
              exchange.BuildSBWJ_Nsrxxb_New(out.wysbh, msg) && exchange.sendList().size() == 1,
              "building the taxpayer file: " + msg);
        state.PauseTiming();
        for (const std::string &name : exchange.sendList())
            fs::remove(exchange.tempDir() + name);
        state.ResumeTiming();
    }
    state.counters["prepare_ms"] =
        benchmark::Counter(preparing, benchmark::Counter::kAvgIterations);
}

void BM_Refresh(benchmark::State &state)
{
    World &w = world(static_cast<int>(state.range(0)));
    w.publish();
    wisterly::PageServices s;
    s.info = [](const std::string &) {};
    s.confirm = [](const std::string &) { return false; };
    s.execFunc = [](const std::string &, std::string &) { return true; };
    s.reloadUpdateStatus = [] {};
    s.currentYM = [] { return kNext; };
    s.connection = [&w] { return w.con; };
    wisterly::MainPageModel model(s);
    for (auto _ : state) {
        model.RefreshPage();
        check(state, model.past().size() == 12 && model.current().size() == 1,
              "the page does not show the months");
    }
}

using bench::Collector;
using bench::median;

struct Step
{
    std::string name;
    void (*run)(benchmark::State &);
    int iterations;
    int pairs;
};

// Registers a pair's two runs, the first one first in every other pair.
void registerPair(int pair, const std::string &a, void (*runA)(benchmark::State &), int sizeA,
                  const std::string &b, void (*runB)(benchmark::State &), int sizeB, int iterations)
{
    for (int k = 0; k < 2; ++k) {
        const bool first = (k == 0) == (pair % 2 == 0);
        benchmark::RegisterBenchmark((first ? a : b).c_str(), first ? runA : runB)
            ->Arg(first ? sizeA : sizeB)
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Both sizes on the same processor, which a ratio of the two needs on a virtual machine.
    const int cpu = bench::bindToIdlestProcessor();
    const std::vector<Step> steps = {{"open", BM_Open, 3, 7},
                                     {"add", BM_Add, 5, 7},
                                     {"save", BM_Save, 2, 5},
                                     {"prepare", BM_Prepare, 2, 5},
                                     {"refresh", BM_Refresh, 2, 5}};
    // Each step first runs once at both sizes unmeasured, so that the measured runs find the
    // memory the step needs in the process.
    for (const Step &s : steps) {
        registerPair(0, "business/" + s.name + "/warm-up", s.run, kSmall,
                     "business/" + s.name + "/warm-up", s.run, kLarge, 1);
        for (int i = 0; i < s.pairs; ++i)
            registerPair(i, "business/" + s.name + "/small", s.run, kSmall,
                         "business/" + s.name + "/large", s.run, kLarge, s.iterations);
    }
    for (int i = 0; i < 5; ++i)
        registerPair(i, "business/save/book", BM_Save, kLarge, "business/save/raw", BM_SaveRaw,
                     kLarge, 2);
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nsqlite %s; %d and %d taxpayers, a year of declared months; processor %s\n",
                sqlite3_libversion(), kSmall, kLarge,
                bench::processorText(cpu).c_str());
    for (const Step &s : steps) {
        const double small = median(reporter.times["business/" + s.name + "/small"]);
        const double large = median(reporter.times["business/" + s.name + "/large"]);
        std::printf("medians: %s %.1f ms at %d, %.1f ms at %d\n", s.name.c_str(), small, kSmall,
                    large, kLarge);
        if (small > 0 && large > 0)
            std::printf("ratio business/%s/growth %.2f (goal 13)\n", s.name.c_str(), large / small);
        else
            std::printf("ratio business/%s/growth not run (goal 13)\n", s.name.c_str());
    }
    const double book = median(reporter.times["business/save/book"]);
    const double raw = median(reporter.times["business/save/raw"]);
    std::printf("medians: save %.1f ms through the book, %.1f ms plain\n", book, raw);
    if (book > 0 && raw > 0)
        std::printf("ratio business/save %.2f (goal 2.0)\n", book / raw);
    else
        std::printf("ratio business/save not run (goal 2.0)\n");
    benchmark::Shutdown();
    return 0;
}
