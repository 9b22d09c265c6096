#pragma once

// The process's own counters, for tests that bound what a piece of work costs: the peak of its
// resident memory (reset before the work), the bytes it handed to write calls, and the threads
// it has.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QELV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QELV_TEST_SANITIZED 1
#endif
#endif

namespace qelv::testsupport {

// Whether a bound on peak memory means anything in this build: sanitizer runtimes hold memory
// of their own (shadow, quarantine, per-thread state made on first use) that it would count.
#ifdef QELV_TEST_SANITIZED
inline constexpr bool kPeakMemoryMeaningful = false;
#else
inline constexpr bool kPeakMemoryMeaningful = true;
#endif

// A number of /proc/self/status: a size in kB ("VmHWM", "VmRSS") or a count ("Threads"); 0 when
// it cannot be read.
inline std::uint64_t statusKb(const std::string &field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

// The threads the process has now.
inline std::uint64_t threadCount()
{
    return statusKb("Threads");
}

// A field of /proc/self/io in bytes ("wchar": bytes passed to write calls); 0 when unreadable.
inline std::uint64_t ioBytes(const std::string &field)
{
    std::ifstream in("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (in >> name >> value) {
        if (name == field + ":")
            return value;
    }
    return 0;
}

// Measures the peak resident memory above the resident size at the start and the bytes
// written, from construction to the call of the getters.
class ProcessCost
{
public:
    ProcessCost()
    {
        // Writing 5 resets the peak resident size to the current one.
        std::ofstream("/proc/self/clear_refs") << "5";
        m_rssKb = statusKb("VmRSS");
        m_written = ioBytes("wchar");
    }
    bool available() const { return m_rssKb > 0 && statusKb("VmHWM") > 0; }
    std::uint64_t peakGrowthBytes() const
    {
        const std::uint64_t peak = statusKb("VmHWM");
        return peak > m_rssKb ? (peak - m_rssKb) * 1024 : 0;
    }
    std::uint64_t writtenBytes() const { return ioBytes("wchar") - m_written; }

private:
    std::uint64_t m_rssKb = 0;
    std::uint64_t m_written = 0;
};

} // namespace qelv::testsupport
