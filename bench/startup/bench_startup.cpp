// DeskMain's start-up chain on a demo application folder (offscreen, the operator's login given on
// the command line, the company chosen as soon as its dialog shows) until the main window is
// shown, against a bare Qt program that shows an empty main window; both are started as programs
// in the same run. The counter "ratio" is DeskMain's time over the bare program's.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <iostream>

namespace {

QTemporaryDir *g_dir = nullptr;
QString g_app;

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
    tool.write("bench-pass-1\n");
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

double bare(std::string &error)
{
    return run(QStringLiteral(QELV_BENCH_DIR "/bench_startup_bare"), {}, error);
}

double deskMain(std::string &error)
{
    return run(QStringLiteral(QELV_BENCH_DIR "/bench_startup_deskmain"),
               {g_app, g_dir->path(), QStringLiteral("CZY_DM=001;PWD=bench-pass-1")}, error);
}

void BM_BareQtProgram(benchmark::State &state)
{
    std::string error;
    for (auto _ : state) {
        double s = bare(error);
        if (s < 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(s);
    }
}

void BM_DeskMainStartup(benchmark::State &state)
{
    std::string error;
    double desk = 0, reference = 0;
    for (auto _ : state) {
        double s = deskMain(error);
        if (s < 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(s);
        state.PauseTiming();
        double r = bare(error);
        state.ResumeTiming();
        desk += s;
        reference += r;
    }
    if (reference > 0)
        state.counters["ratio"] = desk / reference;
}

BENCHMARK(BM_BareQtProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DeskMainStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_dir;
    return 0;
}
