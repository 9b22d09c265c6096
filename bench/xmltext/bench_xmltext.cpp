// The XML text scanner on hostile answers of 40 KB, 400 KB and 4 MB: nested opening tags closed
// at the end ("<ZS>" repeated, then "</ZS>" as often), opening tags closed once, and a list of
// sibling elements. Against it, in the same run, one pass of std::string_view::find over the same
// text counting the opening and closing tags (the least any search must do). Each iteration
// runs both in alternating order; printed are the scanner's time per KB at each size and the
// ratio scanner / find. Linear means the time per KB stays flat as the text grows.

#include <qelv/core/xmltext.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Every generated text is built from this pair, findPass counts both tags, and the scanner is
// asked for the element named "ZS".
const std::string kOpen = "<ZS>";
const std::string kClose = "</ZS>";

// n pairs of 9 bytes fit: for 40 KB (40960 bytes) n = 4551, so 4551 opening tags are followed by
// 4551 closing ones, 40959 bytes in all, and the first opening tag's element spans the whole text.
std::string nested(std::size_t bytes)
{
    std::string s;
    const std::size_t n = bytes / (kOpen.size() + kClose.size());
    s.reserve(bytes);
    for (std::size_t i = 0; i < n; ++i)
        s += kOpen;
    for (std::size_t i = 0; i < n; ++i)
        s += kClose;
    return s;
}

// Adds opening tags while one more plus the final closing tag still fits: for 40960 bytes that
// stops after 10238 opening tags, giving 40957 bytes with a single "</ZS>" at the end.
std::string openedOnce(std::size_t bytes)
{
    std::string s;
    s.reserve(bytes);
    while (s.size() + kOpen.size() + kClose.size() <= bytes)
        s += kOpen;
    return s + kClose;
}

// Each row is 44 bytes and the wrapper is 8 + 9 = 17, the figures main's check uses; the loop
// keeps room for the 9-byte closing wrapper.
std::string siblings(std::size_t bytes)
{
    const std::string row = "<ZS><ZSYT>1</ZSYT><ZSXX>QUJDRA==</ZSXX></ZS>";
    std::string s = "<JDZSXX>";
    while (s.size() + row.size() + 9 <= bytes)
        s += row;
    return s + "</JDZSXX>";
}

// Counts every opening and closing tag with std::string_view::find: one linear pass.
std::size_t findPass(std::string_view text)
{
    // Searching again from k + 1 counts each occurrence once, and neither tag occurs inside the
    // other or inside a row's other tags.
    std::size_t count = 0;
    for (std::size_t k = text.find(kOpen); k != std::string_view::npos; k = text.find(kOpen, k + 1))
        ++count;
    for (std::size_t k = text.find(kClose); k != std::string_view::npos;
         k = text.find(kClose, k + 1))
        ++count;
    return count;
}

// Seconds summed over every iteration of one benchmark name; main reads them after all runs.
struct Totals
{
    double scanner = 0;
    double find = 0;
    std::size_t bytes = 0;
    std::size_t runs = 0;
};
std::map<std::string, Totals> g_totals;

double timed(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the scanner and the find pass back to back, the scanner first in even iterations and
// second in odd ones, and reports their sum as the manual iteration time. The totals are looked up
// by name and never reset, so they also gather the library's repeated calls of the same benchmark.
void pair(benchmark::State &state, const std::string &name, const std::string &text,
          const std::function<void()> &scanner)
{
    Totals &t = g_totals[name];
    t.bytes = text.size();
    std::size_t round = 0;
    for (auto _ : state) {
        double s = 0, f = 0;
        auto raw = [&] { benchmark::DoNotOptimize(findPass(text)); };
        if (round++ % 2 == 0) {
            s = timed(scanner);
            f = timed(raw);
        } else {
            f = timed(raw);
            s = timed(scanner);
        }
        t.scanner += s;
        t.find += f;
        ++t.runs;
        state.SetIterationTime(s + f);
    }
    // Mean scanner seconds per run, scaled to microseconds per KB: 0.002 s on 400 KB gives 5
    // us/KB; the ratio is 0 when no find time was recorded.
    state.counters["us_per_KB"] = t.scanner / static_cast<double>(t.runs) * 1e6 /
                                  (static_cast<double>(t.bytes) / 1024.0);
    state.counters["ratio"] = t.find > 0 ? t.scanner / t.find : 0;
}

void add(const std::string &name, std::string text,
         const std::function<void(const std::string &)> &check,
         const std::function<void(const std::string &)> &run)
{
    // A failing check throws before this text is registered; main then prints the message and
    // returns 1 without running any benchmark.
    check(text);
    // Sharing the text means the registered closure copies only a pointer, and the text lives as
    // long as that closure.
    auto shared = std::make_shared<std::string>(std::move(text));
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, shared, run](benchmark::State &s) {
                                     pair(s, name, *shared, [&] { run(*shared); });
                                 })
        ->UseManualTime()
        ->MinTime(0.5)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        // Three sizes, each registering the nested, opened-once and siblings cases.
        for (const auto &[label, bytes] : {std::pair<const char *, std::size_t>{"40KB", 40u * 1024},
                                           {"400KB", 400u * 1024},
                                           {"4MB", 4u * 1024 * 1024}}) {
            add(
                std::string("nested_") + label, nested(bytes),
                [](const std::string &t) {
                    // The first "ZS" element found must be the whole text, that is, the outermost
                    // one.
                    if (qelv::GetFirstElementNode(t, "ZS").element != t)
                        throw std::runtime_error("nested: the outer element was not found");
                },
                [](const std::string &t) {
                    benchmark::DoNotOptimize(qelv::GetFirstElementNode(t, "ZS").index);
                });
            add(
                std::string("opened_once_") + label, openedOnce(bytes),
                [](const std::string &t) {
                    if (qelv::GetFirstElementNode(t, "ZS").index != 0)
                        throw std::runtime_error("opened once: an element was found");
                },
                [](const std::string &t) {
                    benchmark::DoNotOptimize(qelv::GetFirstElementNode(t, "ZS").index);
                });
            add(
                std::string("siblings_list_") + label, siblings(bytes),
                [](const std::string &t) {
                    // One element per 44-byte row: (size - 17) / 44.
                    if (qelv::GetElementNodeList(t, "ZS").size() != (t.size() - 17) / 44)
                        throw std::runtime_error("siblings: wrong number of elements");
                },
                [](const std::string &t) {
                    benchmark::DoNotOptimize(qelv::GetElementNodeList(t, "ZS").size());
                });
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        std::printf("\nscanner time per KB and ratio scanner / find pass:\n");
        // Printed in name order from the map; names without any run are skipped.
        for (const auto &[name, t] : g_totals)
            if (t.runs > 0)
                std::printf("  %-22s %9.3f us/KB  ratio %.2f\n", name.c_str(),
                            t.scanner / static_cast<double>(t.runs) * 1e6 /
                                (static_cast<double>(t.bytes) / 1024.0),
                            t.find > 0 ? t.scanner / t.find : 0.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
