// How long the login check takes to refuse an unknown operator code and each stored round count
// out of range, against a wrong password of a known operator (the default round count). Each
// kind runs in turn, several times over, so that all see the same state of the machine; the
// ratio of each kind's median to the wrong password's is printed as
// "ratio login/NAME VALUE (goal 0.8-1.25)": a refusal that takes noticeably less or more time than
// a wrong password tells which operator codes exist.

#include "qelv/loginform/password.h"

#include "../medians.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qelv::loginform;

constexpr int kRounds = 5;

const std::string kSalt = "0f0e0d0c0b0a09080706050403020100";

struct Kind
{
    const char *name;
    std::optional<StoredPassword> stored;
};

std::vector<Kind> kinds()
{
    const std::string hash = passwordHash("secret", kSalt, kPasswordRounds);
    const auto withRounds = [&](long long rounds) { return StoredPassword{kSalt, hash, rounds}; };
    return {
        {"wrong-password", withRounds(kPasswordRounds)},
        {"unknown-code", std::nullopt},
        {"count-above-range", withRounds(kMaxPasswordRounds + 1)},
        {"count-beyond-int", withRounds(1LL << 40)},
        {"count-below-range", withRounds(kMinPasswordRounds - 1)},
    };
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<Kind> all = kinds();
    for (int i = 0; i < kRounds; ++i)
        for (const Kind &k : all)
            benchmark::RegisterBenchmark(k.name,
                                         [&k](benchmark::State &state) {
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(
                                                     loginPasswordMatches(k.stored, "guess"));
                                         })
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    qelv::bench::Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double wrong = qelv::bench::median(reporter.times["wrong-password"]);
    std::printf("\n");
    for (const Kind &k : all) {
        if (k.name == all.front().name)
            continue;
        const double took = qelv::bench::median(reporter.times[k.name]);
        if (wrong > 0 && took > 0)
            std::printf("ratio login/%s %.2f (goal 0.8-1.25)\n", k.name, took / wrong);
        else
            std::printf("ratio login/%s not run (goal 0.8-1.25)\n", k.name);
    }
    benchmark::Shutdown();
    return 0;
}
