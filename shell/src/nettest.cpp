/*
 * Tests whether an HTTP server can be reached. probe sends one HEAD request through a libcurl that
 * is loaded on first use, and testAndWait runs probe on a detached worker thread while the GUI
 * thread keeps processing events until the worker reports or a time limit passes. The waiter and
 * the worker share a Report through a shared_ptr, so an abandoned worker still writes into a live
 * object; the latest Report is also kept in a process-wide slot so stopRunningTests can tell it to
 * stop. g_busy allows only one test at a time, including a test asked for re-entrantly from an
 * event handler during the wait.
 */
#include "nettest.h"

#include "bridge.h"
#include "shellhelpers.h"
#include "startup.h"

#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <dlfcn.h>

namespace qelv::shell::net {

namespace {

// kFailed is the text of any failed probe and of a test that testAndWait refuses or abandons;
// kTimedOut is used only when libcurl ends the transfer with its time-out code.
const char *const kFailed = "网络连接异常";
const char *const kTimedOut = "网络连接超时";

// One report per test: the worker writes result and text, then marks itself finished.
struct Report
{
    // abort is set by the waiter or by stopRunningTests and read by libcurl's progress callback on
    // the worker; finished is what the waiter polls.
    std::atomic<bool> abort{false};
    std::atomic<bool> finished{false};
    ProbeResult result;
    std::mutex mutex;
    std::condition_variable done; // signalled with finished, so the waiter wakes at once

    // Called once by the worker. result is written before finished is set under the mutex, so a
    // waiter that sees finished reads a complete result.
    void finish(ProbeResult r)
    {
        result = std::move(r);
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }
    // Sleeps at most ms and returns early once finish has run; the predicate checks finished
    // first, so a notification sent before the wait began is not lost.
    void waitFor(std::chrono::milliseconds ms)
    {
        std::unique_lock lock(mutex);
        done.wait_for(lock, ms, [this] { return finished.load(); });
    }
};

struct Shared
{
    std::mutex mutex;
    std::shared_ptr<Report> running; // the worker of the last test, until it ends or is abandoned
};

// A function-local static, so the slot exists on first use whatever the order of static
// initialisation.
Shared &shared()
{
    static Shared s;
    return s;
}

int g_busy = 0; // main thread only

std::function<std::int64_t()> &waitClock() // main thread only
{
    static std::function<std::int64_t()> clock;
    return clock;
}

// Uses the clock given to setWaitClock when one is set, otherwise the steady clock, which does not
// jump when the wall clock is changed.
std::int64_t waitClockNow()
{
    if (waitClock())
        return waitClock()();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// libcurl and the TLS and directory libraries below it take longer to map and initialise than
// the rest of the shell's libraries together, and only the probe needs them: they are loaded on
// first use, or ahead of it in the background by preloadNetLibrary.
struct CurlApi
{
    // The signatures follow curl.h; the probe calls libcurl only through these pointers, which
    // curlApi fills.
    CURLcode (*globalInit)(long);
    CURL *(*easyInit)();
    CURLcode (*easySetopt)(CURL *, CURLoption, ...);
    CURLcode (*easyPerform)(CURL *);
    CURLcode (*easyGetinfo)(CURL *, CURLINFO, ...);
    void (*easyCleanup)(CURL *);
};

// Stores the symbol cast to F; false when lib lacks it, which makes curlApi give up.
template<typename F>
bool resolve(void *lib, const char *name, F &fn)
{
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

// Null when libcurl cannot be loaded: every probe then fails as an unreachable network.
const CurlApi *curlApi()
{
    // Runs once per process: a function-local static is initialised thread-safely, so a preload
    // thread and a probe worker that arrive together both wait for the one load and get the same
    // pointer, null included.
    static const CurlApi *api = []() -> const CurlApi * {
        // Bound lazily: while a library loads, the loader is closed to the GUI thread's own module
        // loads and symbol look-ups, and binding all of libcurl at once doubles that time.
        void *lib = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        // Static so the returned pointer stays valid after the lambda returns.
        static CurlApi a{};
        if (!resolve(lib, "curl_global_init", a.globalInit) ||
            !resolve(lib, "curl_easy_init", a.easyInit) ||
            !resolve(lib, "curl_easy_setopt", a.easySetopt) ||
            !resolve(lib, "curl_easy_perform", a.easyPerform) ||
            !resolve(lib, "curl_easy_getinfo", a.easyGetinfo) ||
            !resolve(lib, "curl_easy_cleanup", a.easyCleanup))
            return nullptr;
        // Global initialisation happens here once, before any easy handle is created.
        if (a.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        return &a;
    }();
    return api;
}

// The background loader; joined at exit so the process never ends inside the loader.
struct Preloader
{
    std::mutex mutex;
    std::thread thread;
    // Runs at static destruction; join waits for a load still in progress.
    ~Preloader()
    {
        std::lock_guard lock(mutex);
        if (thread.joinable())
            thread.join();
    }
};

Preloader &preloader()
{
    static Preloader p;
    return p;
}

// p is the abort flag given to probe. A non-zero return makes libcurl stop the transfer, which
// probe then reports with the default failure text; a null flag never aborts.
int abortCallback(void *p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *flag = static_cast<const std::atomic<bool> *>(p);
    return flag && flag->load() ? 1 : 0;
}

// Body and header bytes are dropped. Returning the full count tells libcurl they were handled,
// since a shorter count would end the transfer as a write error.
size_t discard(char *, size_t size, size_t n, void *)
{
    return size * n;
}

} // namespace

// The trimmed text must be a whole decimal number: " 8080 " gives 8080, while "", "80a", "+80",
// "0" and "70000" all give 80.
int portOf(const std::string &text)
{
    int value = 0;
    std::string t = text::trim(text);
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value <= 0 || value > 65535)
        return 80;
    return value;
}

std::string buildAddress(const TServerInfo &server)
{
    std::string host = text::lowerAscii(server.host);
    auto at = host.find("http://");
    if (at != std::string::npos)
        host.erase(0, at + 7);
    if (!host.empty() && host.back() == '/')
        host.pop_back();
    std::string address = "http://" + host + ":" + server.port;
    if (!server.path.empty())
        address += "/" + server.path;
    return address;
}

void readProxySettings(TServerInfo &server)
{
    using namespace config::NetWork;
    server.proxyOn = keystone::ConfigValue(ProxyEnable);
    server.proxyKind = keystone::ConfigValue(ProxyMode);
    server.proxyHost = keystone::ConfigValue(ProxyServer);
    server.proxyPort = keystone::ConfigValue(ProxyPort);
    server.proxyAuth = keystone::ConfigValue(ProxyAuthor);
    server.proxyUser = keystone::ConfigValue(ProxyUser);
    server.proxyPassword = keystone::ConfigValue(ProxyPassword);
}

// Only the listed 4xx codes have their own text; any other code, for example 302 from a redirect
// that is not followed, gives "302:" followed by the default failure text.
std::string statusText(long status)
{
    switch (status) {
    case 400: return "请求无效";
    case 401: return "需要ssl验证";
    case 403: return "禁止访问";
    case 404: return "目标地址无法到达";
    case 405: return "资源被禁止";
    case 406: return "无法接受";
    case 407: return "代理用户名或口令验证失败";
    case 410: return "永远不可用";
    case 412: return "先决条件失败";
    case 414: return "请求 - URL 太长";
    default: return std::to_string(status) + ":" + kFailed;
    }
}

// r is returned on every early exit and for any libcurl error other than a time-out.
ProbeResult probe(const TServerInfo &server, const std::atomic<bool> *abort)
{
    ProbeResult r{false, kFailed};
    std::string host = text::trim(server.host);
    // A blank host, or one that is only the scheme prefix in any case, is refused before libcurl
    // is loaded.
    if (host.empty() || text::lowerAscii(host) == "http://" || text::lowerAscii(host) == "http:///")
        return r;
    const CurlApi *api = curlApi();
    CURL *curl = api ? api->easyInit() : nullptr;
    if (!curl)
        return r;
    // A copy, so the port can be normalised without changing the caller's record: "abc" becomes
    // "80".
    TServerInfo s = server;
    s.port = std::to_string(portOf(server.port));
    std::string url = buildAddress(s);
    api->easySetopt(curl, CURLOPT_URL, url.c_str());
    api->easySetopt(curl, CURLOPT_NOBODY, 1L);
    // Stops libcurl from using signals for time-outs, which matters because it runs on a worker
    // thread.
    api->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Redirects are not followed, so a 3xx answer counts as a failure and its code appears in the
    // text.
    api->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api->easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    api->easySetopt(curl, CURLOPT_WRITEFUNCTION, discard);
    api->easySetopt(curl, CURLOPT_HEADERFUNCTION, discard);
    // Read time-out of one second: less than one byte in a second ends the probe.
    api->easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easySetopt(curl, CURLOPT_LOW_SPEED_TIME, 1L);
    api->easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    // Progress reporting must be on, or libcurl never calls abortCallback.
    api->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    api->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, abortCallback);
    api->easySetopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(abort));
    // Only the configured proxy: never one from the environment.
    api->easySetopt(curl, CURLOPT_PROXY, "");
    std::string proxyUser = s.proxyUser, proxyPassword = s.proxyPassword;
    // A proxy kind outside 0..2 leaves the empty proxy set above in force, so the request goes
    // straight to the server.
    if (s.proxyOn && s.proxyKind >= 0 && s.proxyKind <= 2) {
        std::string proxy = s.proxyHost;
        api->easySetopt(curl, CURLOPT_PROXY, proxy.c_str());
        api->easySetopt(curl, CURLOPT_PROXYPORT, long(portOf(s.proxyPort)));
        long type = s.proxyKind == 0   ? CURLPROXY_HTTP
                    : s.proxyKind == 1 ? CURLPROXY_SOCKS4
                                       : CURLPROXY_SOCKS5;
        api->easySetopt(curl, CURLOPT_PROXYTYPE, type);
        if (s.proxyAuth) {
            api->easySetopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
            api->easySetopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
            // Basic authentication is chosen only for an HTTP proxy; for SOCKS the user and
            // password are passed on as they are.
            if (s.proxyKind == 0)
                api->easySetopt(curl, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    }
    CURLcode rc = api->easyPerform(curl);
    long status = 0;
    // status stays 0 when no answer arrived; it is used only when the transfer completed.
    api->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    api->easyCleanup(curl);
    if (rc == CURLE_OK) {
        if (status >= 200 && status < 300)
            return {true, ""};
        return {false, statusText(status)};
    }
    // Both the ten-second connect limit and a stall of one second while reading end with this
    // code.
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return {false, kTimedOut};
    return r;
}

// The thread stays joinable until Preloader's destructor runs, so every later call finds it
// joinable and starts nothing.
void preloadNetLibrary()
{
    Preloader &p = preloader();
    std::lock_guard lock(p.mutex);
    if (!p.thread.joinable())
        p.thread = std::thread([] { curlApi(); });
}

int busyCount()
{
    return g_busy;
}

void setWaitClock(std::function<std::int64_t()> nowMs)
{
    waitClock() = std::move(nowMs);
}

// GUI thread only. limitSeconds cuts waitMs down to whole seconds, and the loop goes on while the
// elapsed whole seconds are at most that: with 10000 ms it still waits at 10999 ms and gives up at
// 11000 ms.
bool testAndWait(const TServerInfo &server, int waitMs, std::string &text)
{
    text.clear();
    const std::int64_t limitSeconds = waitMs / 1000;
    const std::int64_t start = waitClockNow();
    // processEvents below can re-enter testAndWait from an event handler; that nested call sees
    // g_busy and fails without starting a second worker.
    if (g_busy != 0) {
        text = kFailed;
        return false;
    }
    ++g_busy;
    // Shared by the waiter, the slot and the worker, so the worker can still write its result
    // after the waiter has returned.
    auto report = std::make_shared<Report>();
    {
        std::lock_guard lock(shared().mutex);
        shared().running = report;
    }
    // The server record is copied into the worker, so the caller's record may go away while the
    // worker runs.
    std::thread([server, report] { report->finish(probe(server, &report->abort)); }).detach();
    QCoreApplication::processEvents();
    while (!report->finished.load()) {
        if ((waitClockNow() - start) / 1000 <= limitSeconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Waits up to 5 ms between passes of events and wakes as soon as the worker finishes.
            report->waitFor(std::chrono::milliseconds(5));
            continue;
        }
        // Abandoned: the worker runs on, told to stop, and its report is no one's.
        report->abort = true;
        {
            std::lock_guard lock(shared().mutex);
            // Cleared only when the slot still holds this report, because stopRunningTests may
            // have reset it already.
            if (shared().running == report)
                shared().running.reset();
        }
        --g_busy;
        text = kFailed;
        return false;
    }
    {
        std::lock_guard lock(shared().mutex);
        if (shared().running == report)
            shared().running.reset();
    }
    --g_busy;
    text = report->result.text;
    return report->result.ok;
}

// Tests once with a 10000 ms limit against host, port and path, using the configured proxy, and
// shows a status line while the start-up window exists.
void startupNetTest(const std::string &host, int port, const std::string &path)
{
    auto &gp = keystone::globalParam();
    const bool tested = guarded(
        "startupNetTest",
        [&] {
            // The start-up status window, while the start-up chain shows it.
            if (startStatusWindow())
                ShowStartStatus(QStringLiteral("检查网络连接 ..."));
            TServerInfo s;
            s.host = host;
            s.port = std::to_string(port);
            s.path = path;
            readProxySettings(s);
            std::string text;
            if (testAndWait(s, 10000, text))
                gp.gbNetConnect = true;
        },
        NoticeKind::Logged);
    // A false result from guarded clears the flag even if the block had already set it; a plain
    // failed probe leaves the flag as it was.
    if (!tested)
        gp.gbNetConnect = false;
}

// (none, 300) gives true, (500, 500) false, (500, 300) true and (300, none) false.
bool secondIsFaster(std::optional<std::int64_t> firstMs, std::optional<std::int64_t> secondMs)
{
    if (!secondMs)
        return false;
    if (!firstMs)
        return true;
    return *secondMs < *firstMs;
}

// Probes first and then second, each on port 80 with no path and a 4000 ms limit; a time is kept
// only for a probe that succeeded.
std::string fasterAddress(const std::string &first, const std::string &second)
{
    std::optional<std::int64_t> t1, t2;
    // An error ends the probes; the rule applies to what was measured.
    guarded(
        "fasterAddress",
        [&] {
            for (int i = 0; i < 2; ++i) {
                TServerInfo s;
                s.host = i == 0 ? first : second;
                s.port = "80";
                readProxySettings(s);
                // The timer covers the whole of testAndWait, event processing included.
                QElapsedTimer clock;
                clock.start();
                std::string text;
                bool ok = testAndWait(s, 4000, text);
                if (ok)
                    (i == 0 ? t1 : t2) = clock.elapsed();
            }
        },
        NoticeKind::Logged);
    // When neither time was kept, for example because both probes failed or an error stopped the
    // loop, first is returned.
    return secondIsFaster(t1, t2) ? second : first;
}

// Sets the abort flag of the latest worker and drops the slot's reference; the worker keeps its
// own reference and ends by itself.
void stopRunningTests()
{
    std::lock_guard lock(shared().mutex);
    if (shared().running)
        shared().running->abort = true;
    shared().running.reset();
}

} // namespace qelv::shell::net
