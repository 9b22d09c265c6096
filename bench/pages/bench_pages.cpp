// One cell edit on the wage page as an operator makes it: a value typed into a row's income
// cell, then Down, which commits it and goes to the next row; the edit runs until the event loop
// has nothing left to do (the editor closed, the grid, the totals and the note drawn again).
// The page is the real widget, offscreen at 1280x800, on an SQLite file per size whose month
// holds a saved sheet of N wage rows (N = 2,000 and 20,000), read as the page reads it.
// The sizes run in pairs, the order alternating; each run is a series of edits down the sheet.
// Prints "ratio pages/edit/growth VALUE (goal 2)": the median time of an edit at 20,000 rows
// over its median at 2,000 (an edit whose work follows the row, not the sheet, stays near 1).
// The process is bound to the idlest processor it may use, so that both sizes meet the same one.

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/tally/pages.h"
#include "qelv/tally/reports.h"

#include "../medians.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace qelv;
using namespace qelv::tally;

namespace {

constexpr int kSmall = 2000;
constexpr int kLarge = 20000;
const std::string kAgent = "110105000000001";
const std::string kMonth = "202605";

const char *kFormulas = R"(<?xml version="1.0" encoding="UTF-8"?>
<PZXX><JSGS SDXM="0101" MC="工资、薪金所得" JSFF="monthly" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="12000" SL="0.1" SSKCS="210"/>
<JS XX="12000" SX="" SL="0.2" SSKCS="1410"/></JSGS></PZXX>)";

std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : QELV_SOURCE_DIR_DEFAULT;
}

void application()
{
    static int argc = 1;
    static char name[] = "bench_pages";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

// Runs the event loop until it has nothing left to do, deferred deletes included.
void settle()
{
    QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance();
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!loop->processEvents(QEventLoop::AllEvents))
            break;
    }
}

WorkMonth workMonth()
{
    WorkMonth w;
    w.agent = kAgent;
    w.sdyf = kMonth;
    w.accounting = kMonth;
    w.dqyf = "202606";
    w.operatorId = "001";
    return w;
}

// A database whose month holds a saved sheet of n wage rows, and the wage page over it.
class World
{
public:
    explicit World(int n)
        : m_n(n)
    {
        std::string t = (fs::temp_directory_path() / "qelv_bench_pages_XXXXXX").string();
        m_dir = ::mkdtemp(t.data());
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = m_dir + "/ZEDOV.db";
        m_con = conduit::Connection::open(p);
        conduit::Catalogue::load(sourceDir() + "/data/schema").create(*m_con);
        fill();
        page = std::make_unique<ReportPage>(nullptr, *FindReportKind("WageReport"), services(),
                                            workMonth(), FormulaBook::parse(kFormulas));
        if (static_cast<int>(page->book().rows().size()) != n) {
            std::fprintf(stderr, "the page shows %zu rows, not %d\n", page->book().rows().size(),
                         n);
            std::exit(1);
        }
        page->resize(1280, 800);
        page->show();
        settle();
        for (int c = 0; c < page->model()->columnCount(); ++c)
            if (page->model()->columnName(c) == "yfgz")
                m_income = c;
        toRow(0);
    }
    ~World()
    {
        page.reset();
        m_con.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // The page's window takes the keys again (the other size's window took them meanwhile).
    void activate()
    {
        page->activateWindow();
        if (!QTest::qWaitForWindowActive(page.get())) {
            std::fprintf(stderr, "the page's window did not become active\n");
            std::exit(1);
        }
        page->tblReport->setFocus();
        settle();
    }

    // One edit: a value typed into the current row's income, then Down.
    void edit()
    {
        if (m_row >= m_n - 1)
            toRow(0);
        const std::string value = std::to_string(4000 + (m_edits++ * 7919) % 30000);
        for (const char c : value)
            QTest::keyClick(QApplication::focusWidget(), c);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        settle();
        ++m_row;
    }
    bool lastEditShown() const
    {
        const QModelIndex at = page->model()->index(m_row - 1, m_income);
        return page->tblReport->currentIndex().row() == m_row &&
               at.data().toString().toStdString() ==
                   std::to_string(4000 + ((m_edits - 1) * 7919) % 30000) + ".00";
    }

    std::unique_ptr<ReportPage> page;

private:
    BusinessServices services()
    {
        BusinessServices s;
        s.connection = [c = m_con] { return c; };
        return s;
    }

    void toRow(int row)
    {
        page->tblReport->setFocus();
        const QModelIndex at = page->model()->index(row, m_income);
        page->tblReport->setCurrentIndex(at);
        page->tblReport->scrollTo(at);
        settle();
        m_row = row;
    }

    void fill()
    {
        m_con->begin();
        auto payer = m_con->prepare(
            "INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, sdyf, bdyf, "
            "dqyf, cbbz, gxbz, sfgd, sfyzs) VALUES (?, ?, ?, '10', ?, '156', 0, 0, 1, '202401', "
            "'999999', '', 0, 0, 0, 1)");
        for (int i = 0; i < m_n; ++i)
            payer.execute({kAgent, std::to_string(100000 + i), "纳税人" + std::to_string(i),
                           "11010119800" + std::to_string(1000000 + i)});
        m_con->commit();
        // The sheet entered and saved through the book.
        ReportBook b(*FindReportKind("WageReport"), services(), workMonth(),
                     FormulaBook::parse(kFormulas));
        bool ok = b.load();
        const std::vector<Taxpayer> people = b.candidates();
        for (std::size_t i = 0; ok && i < people.size(); ++i) {
            const int row = b.addRow(people[i]);
            ok = row >= 0 &&
                 b.setValue(row, "yfgz", std::to_string(3000 + (i * 37) % 40000) + ".50");
        }
        if (!ok || !b.save()) {
            std::fprintf(stderr, "setting up %d rows failed: %s\n", m_n, b.lastError().c_str());
            std::exit(1);
        }
    }

    int m_n;
    std::string m_dir;
    std::shared_ptr<conduit::Connection> m_con;
    int m_income = -1;
    int m_row = 0;
    int m_edits = 0;
};

// The worlds go before the program ends, while the application still stands.
std::map<int, std::unique_ptr<World>> &worlds()
{
    static std::map<int, std::unique_ptr<World>> made;
    return made;
}

World &world(int n)
{
    auto &w = worlds()[n];
    if (!w)
        w = std::make_unique<World>(n);
    return *w;
}

void BM_Edit(benchmark::State &state)
{
    World &w = world(static_cast<int>(state.range(0)));
    w.activate();
    for (auto _ : state) {
        w.edit();
        if (!w.lastEditShown())
            state.SkipWithError("the edit did not reach the row, or the grid did not go down");
    }
}

using bench::Collector;
using bench::median;

void registerPair(int pair, const std::string &name, int iterations)
{
    for (int k = 0; k < 2; ++k) {
        const bool small = (k == 0) == (pair % 2 == 0);
        benchmark::RegisterBenchmark((name + (small ? "/small" : "/large")).c_str(), BM_Edit)
            ->Arg(small ? kSmall : kLarge)
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Both sizes on the same processor, which a ratio of the two needs on a virtual machine.
    const int cpu = bench::bindToIdlestProcessor();
    application();
    // Both sheets are built and shown before any edit is timed, and each edits a while first.
    registerPair(0, "pages/edit/warm-up", 5);
    for (int i = 0; i < 7; ++i)
        registerPair(i, "pages/edit", 20);
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double small = median(reporter.times["pages/edit/small"]);
    const double large = median(reporter.times["pages/edit/large"]);
    std::printf("\nthe wage page, offscreen at 1280x800; one edit (a value, then Down); "
                "processor %s\n",
                bench::processorText(cpu).c_str());
    std::printf("medians: edit %.2f ms at %d rows, %.2f ms at %d rows\n", small, kSmall, large,
                kLarge);
    if (small > 0 && large > 0)
        std::printf("ratio pages/edit/growth %.2f (goal 2)\n", large / small);
    else
        std::printf("ratio pages/edit/growth not run (goal 2)\n");
    std::fflush(stdout);
    worlds().clear();
    benchmark::Shutdown();
    return 0;
}
