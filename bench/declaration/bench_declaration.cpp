// The taxpayer and withholding-report files of an agent with 50,000 taxpayers and their month's
// income rows, built by the exchange, against a plain read of the same rows through the
// database layer written out as GBK text, in the same run on SQLite. Prints the ratio
// (goal: at most 2) and the process's peak memory (goal: at most 256 MB).

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/currency.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <sys/resource.h>

namespace fs = std::filesystem;
namespace ps = qelv::paramstore;
using namespace qelv;

namespace {

constexpr int kTaxpayers = 50000;
const std::string kAgent = "110105000000001";
const std::string kWysbh = "110105000000001202611000001";

std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : QELV_SOURCE_DIR_DEFAULT;
}

struct World
{
    tolvar::test::AppFolder app;
    std::shared_ptr<conduit::Connection> con;

    World()
    {
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = app.dir + "local.db";
        con = conduit::Connection::open(p);
        conduit::Catalogue::load(sourceDir() + "/data/schema").create(*con);
        tabula::setConnection(con);
        ps::gdtLocalDBType = 0;
        ps::gsCurrentEnterpriseName = "测试扣缴单位";
        ps::gsAppVersion = "v1.2.000";
        fill();
    }
    ~World() { tabula::setConnection(nullptr); }

    void fill()
    {
        con->begin();
        con->execute(
            "INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sblx, sbcs) VALUES (?, ?, '202611', 0, 0, 1)",
            {kAgent, kWysbh});
        auto payer = con->prepare(
            "INSERT INTO nsrjcxxzb (kjywrbm, wysbh, zzlx, zzhm, xm, gj, xb, csny, zz, dh, hjszd, yzbm, dzyj, sfgd, "
            "sfgy, sfyzs, gzdw, nsrzt, zy, zw, xl, ylbx, ylobx, sybx, zfgjj, gsgbze, grgbze, scbz, sdyf, bdyf, "
            "cbbz, drbz) VALUES (?,?,'01',?,?,'156','1',?,'北京市朝阳区','010-12345678','110000','100020',"
            "'a@b.cn',?,'1',1,'测试扣缴单位',0,'20','3','10',?,?,?,?,?,?,0,'200001','999999',0,1)");
        auto line = con->prepare(
            "INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, qsrq, zzrq, sre, ylbx, ylobx, "
            "sybx, zfgjj, qtmssd, msxmhj, bzssd, fykcbz, yxkcsy, zykcdjze, ynssde, sl, sskcs, ynse, jmse, "
            "sjynse, bz, bs) VALUES (?,?,?,'01',?,'0101','202611',?,?,?,?,?,?,?,0,0,0,3500,0,0,?,?,?,?,0,?,'',0)");
        const Variant from(DateTime::fromDate(2026, 11, 1));
        const Variant to(DateTime::fromDate(2026, 11, 30));
        for (int i = 0; i < kTaxpayers; ++i) {
            const std::string zzhm = "1101011980" + std::to_string(10000000 + i);
            const std::string name = "纳税人" + std::to_string(i);
            const Currency pay = Currency::fromInt(5000 + i % 20000);
            payer.execute({kAgent, kWysbh, zzhm, name,
                           Variant(DateTime::fromDate(1960 + i % 40, 1 + i % 12, 1 + i % 28)),
                           i % 50 == 0 ? 1 : 0, Currency::fromRaw(4005000), Currency::fromInt(100),
                           Currency::fromInt(50), Currency::fromRaw(12345),
                           Currency::fromInt(10000), Currency::fromRaw(5000)});
            line.execute({kAgent, kWysbh, name, zzhm, from, to, pay, Currency::fromInt(800),
                          Currency::fromRaw(2002500), Currency::fromInt(50),
                          Currency::fromInt(1000), pay - Currency::fromInt(5350),
                          Currency::fromInt(20), Currency::fromInt(555), Currency::fromRaw(9141000),
                          Currency::fromRaw(9141000)});
        }
        con->commit();
    }
};

World &world()
{
    static World w;
    return w;
}

void BM_BuildFiles(benchmark::State &state)
{
    World &w = world();
    std::size_t bytes = 0;
    for (auto _ : state) {
        tolvar::TComBuisin exchange(6012, kWysbh);
        std::string msg;
        if (exchange.errorId() != 0 || !exchange.BuildSBWJ_Nsrxxb_New(kWysbh, msg) ||
            !exchange.BuildSBWJ_Kjsdsbgb_New(kWysbh, msg)) {
            state.SkipWithError(("building failed: " + msg).c_str());
            break;
        }
        bytes = 0;
        for (const auto &name : exchange.sendList())
            bytes += fs::file_size(exchange.tempDir() + name);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    (void) w;
}

// The same rows read through the database layer and written out as GBK text, one line a row.
void BM_PlainRead(benchmark::State &state)
{
    World &w = world();
    const std::string file = w.app.dir + "plain.txt";
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        std::string buffer;
        const auto flush = [&] {
            const std::string gbk = text::toGbk(buffer);
            out.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
            buffer.clear();
        };
        for (const char *sql : {"SELECT * FROM nsrjcxxzb WHERE kjywrbm = ? AND wysbh = ?",
                                "SELECT * FROM kjsdsbgb WHERE kjywrbm = ? AND wysbh = ?"}) {
            for (conduit::Query q = w.con->query(sql, {kAgent, kWysbh}); !q.eof(); q.next()) {
                for (int i = 0; i < q.fieldCount(); ++i) {
                    buffer += q.field(i).toString();
                    buffer += '\t';
                }
                buffer += '\n';
                if (buffer.size() >= (1u << 16))
                    flush();
            }
        }
        flush();
        out.close();
        bytes = fs::file_size(file);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

class Collector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs)
            if (!r.error_occurred)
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
    benchmark::RegisterBenchmark("declaration/build", BM_BuildFiles)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("declaration/plain", BM_PlainRead)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double build = find(reporter.times, "declaration/build");
    const double plain = find(reporter.times, "declaration/plain");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (build > 0 && plain > 0)
        std::printf("\nratio build/plain %.2f (goal 2.0) %s\n", build / plain,
                    build / plain <= 2.0 ? "ok" : "ABOVE GOAL");
    else
        std::printf("\nratio build/plain: not run\n");
    std::printf("peak memory %.1f MB (goal 256) %s\n", peakMb,
                peakMb <= 256.0 ? "ok" : "ABOVE GOAL");
    benchmark::Shutdown();
    return 0;
}
