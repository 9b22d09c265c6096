// DeskMain's start-up chain on a demo application folder (offscreen, the operator's login given on
// the command line, the company chosen as soon as its dialog shows) until the main window is
// shown, against the floor of that work: a program that shows a window with one CJK label while
// it derives the login's key on a worker, after opening the demo database for the operator's row.
// A bare Qt program that shows an empty main window runs beside them for reference. All are
// started as programs in the same run, DeskMain and the floor alternating; prints
// "ratio startup/floor VALUE (goal 1.5)" of the median times.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <vector>

namespace {

constexpr int kPairs = 10;
constexpr double kGoal = 1.5;
const QString kPassword = QStringLiteral("bench-pass-1");

QTemporaryDir *g_dir = nullptr;
QString g_app;
std::map<std::string, std::vector<double>> g_times;

std::string binDir()
{
    const char *d = std::getenv("QELV_BIN_DIR");
    return d ? d : QELV_BIN_DIR_DEFAULT;
}

bool makeDemoFolder()
{
    g_dir = new QTemporaryDir;
    g_app = g_dir->path() + "/app";
    QProcess tool;
    tool.start(QString::fromStdString(binDir() + "/qelv-mkappfolder"), {g_app});
    if (!tool.waitForStarted())
        return false;
    tool.write((kPassword + "\n").toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(120000) && tool.exitCode() == 0;
}

// Seconds from start to end of a program; negative when it failed.
double run(const QString &program, const QStringList &args, std::string &error)
{
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        error = p.readAllStandardError().toStdString();
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

double deskMain(std::string &error)
{
    return run(QStringLiteral(QELV_BENCH_DIR "/bench_startup_deskmain"),
               {g_app, g_dir->path(), QStringLiteral("CZY_DM=001;PWD=") + kPassword}, error);
}

double floorProgram(std::string &error)
{
    return run(QStringLiteral(QELV_BENCH_DIR "/bench_startup_floor"),
               {g_app, QStringLiteral("001"), kPassword}, error);
}

double bare(std::string &error)
{
    return run(QStringLiteral(QELV_BENCH_DIR "/bench_startup_bare"), {}, error);
}

void BM_Program(benchmark::State &state, const char *name, double (*program)(std::string &))
{
    std::string error;
    for (auto _ : state) {
        const double s = program(error);
        if (s < 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(s);
        g_times[name].push_back(s);
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    if (!makeDemoFolder()) {
        std::cerr << "bench_startup: could not make the demo folder with " << binDir()
                  << "/qelv-mkappfolder\n";
        return 1;
    }
    for (int i = 0; i < kPairs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const bool desk = (k == 0) == (i % 2 == 0);
            benchmark::RegisterBenchmark(desk ? "startup/deskmain" : "startup/floor", BM_Program,
                                         desk ? "deskmain" : "floor",
                                         desk ? &deskMain : &floorProgram)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
        benchmark::RegisterBenchmark("startup/bare", BM_Program, "bare", &bare)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double desk = median(g_times["deskmain"]);
    const double floor = median(g_times["floor"]);
    const double empty = median(g_times["bare"]);
    std::printf("\nmedians of %d: deskmain %.0f ms, floor %.0f ms, bare Qt window %.0f ms "
                "(deskmain %.2f x the bare window)\n",
                kPairs, desk * 1000, floor * 1000, empty * 1000, empty > 0 ? desk / empty : 0.0);
    if (desk > 0 && floor > 0)
        std::printf("ratio startup/floor %.2f (goal %.1f)\n", desk / floor, kGoal);
    else
        std::printf("ratio startup/floor not run (goal %.1f)\n", kGoal);
    delete g_dir;
    return 0;
}
