#pragma once

// What the ratio-printing benchmarks share: every run's time per iteration collected by the
// benchmark's name, and the median of those times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace qelv::bench {

// Collects every run's time per iteration by benchmark name.
class Collector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    }
    std::map<std::string, std::vector<double>> times;
};

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Registers a time measured outside the benchmark library as a benchmark of one iteration,
// in milliseconds; a negative time is reported as the error problem.
inline void registerMeasured(const std::string &name, double seconds, const std::string &problem)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [seconds, problem](benchmark::State &state) {
                                     for (auto _ : state) {
                                         if (seconds < 0) {
                                             state.SkipWithError(problem.c_str());
                                             break;
                                         }
                                         state.SetIterationTime(seconds);
                                     }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace qelv::bench
