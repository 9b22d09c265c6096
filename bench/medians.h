#pragma once

// What the ratio-printing benchmarks share: every run's time per iteration collected by the
// benchmark's name, and the median of those times.

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// Each processor's idle time (idle and waiting for the disk), in the kernel's ticks
// since it started; -1 for one the kernel does not list.
inline std::vector<long long> idleTicks(int count)
{
    std::vector<long long> idle(static_cast<std::size_t>(count), -1);
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream fields(line.substr(3));
        int cpu = -1;
        long long user, nice, system, idleTime = 0, iowait = 0;
        fields >> cpu >> user >> nice >> system >> idleTime >> iowait;
        if (cpu >= 0 && cpu < count)
            idle[static_cast<std::size_t>(cpu)] = idleTime + iowait;
    }
    return idle;
}

// The processors this process may use, the idlest over half a second first; at most count.
inline std::vector<int> idlestProcessors(int count)
{
    std::vector<int> cpus;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return cpus;
    const std::vector<long long> before = idleTicks(CPU_SETSIZE);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<long long> after = idleTicks(CPU_SETSIZE);
    std::vector<std::pair<long long, int>> idle;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        const auto i = static_cast<std::size_t>(cpu);
        if (CPU_ISSET(cpu, &allowed) && before[i] >= 0 && after[i] >= 0)
            idle.emplace_back(after[i] - before[i], cpu);
    }
    std::stable_sort(idle.begin(), idle.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (std::size_t i = 0; i < idle.size() && static_cast<int>(i) < count; ++i)
        cpus.push_back(idle[i].second);
    return cpus;
}

// Binds this process, and the processes it starts from now on, to the processors cpus.
inline bool bindToProcessors(const std::vector<int> &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    return !cpus.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

// Binds this process, and the processes it starts from now on, to one processor.
inline bool bindToProcessor(int cpu)
{
    return bindToProcessors({cpu});
}

// Binds this process, and the processes it starts from now on, to the idlest processor it may
// use. The memory of a virtual machine's processors answers at speeds that differ between them
// and change over tens of seconds (an 8 MB table read at random: 21 ns a read on one, 120 on
// another at the same time), so two sizes measured on different processors, or moved between
// them by the scheduler, give a ratio of the machine; on one processor, in turn, both meet the
// same. Returns the processor, or -1 when the process keeps the ones it had.
inline int bindToIdlestProcessor()
{
    const std::vector<int> cpus = idlestProcessors(1);
    return !cpus.empty() && bindToProcessor(cpus.front()) ? cpus.front() : -1;
}

// The processor a benchmark was bound to, for its output.
inline std::string processorText(int cpu)
{
    return cpu < 0 ? "any (the binding failed)" : std::to_string(cpu);
}

} // namespace qelv::bench
