#pragma once

// Network reachability test: one HTTP HEAD probe in a short-lived worker thread while the main
// thread waits with a time limit and keeps processing events. Proxy settings come from the user
// configuration ([NetWork]).

#include "shellglobal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qelv::shell::net {

// TServerInfo: one probe.
struct TServerInfo
{
    std::string host; // may carry a leading "http://" and a trailing "/"
    std::string port; // decimal; 80 when not a number
    bool proxyOn = false;
    int proxyKind = 0; // 0 HTTP, 1 SOCKS4, 2 SOCKS5; any other: no proxy
    std::string proxyHost;
    std::string proxyPort; // decimal; 80 when not a number
    bool proxyAuth = false;
    std::string proxyUser;
    std::string proxyPassword;
    std::string path; // optional path after host and port
};

// "http://" + host (lower case, prefix and one trailing "/" removed) + ":" + port [+ "/" + path].
DESKSHELL_EXPORT std::string buildAddress(const TServerInfo &server);
DESKSHELL_EXPORT int portOf(const std::string &text);
// The proxy keys of UserConfig [NetWork] into the record.
DESKSHELL_EXPORT void readProxySettings(TServerInfo &server);
// The text for an HTTP status outside 2xx.
DESKSHELL_EXPORT std::string statusText(long status);

struct ProbeResult
{
    bool ok = false;
    std::string text;
};
// Starts loading the network library in the background, so that a later probe does not wait
// for it. Harmless when called again or when the library is loaded already.
DESKSHELL_EXPORT void preloadNetLibrary();

// One probe in the calling thread (the worker's body). abort, when set, ends it early.
DESKSHELL_EXPORT ProbeResult probe(const TServerInfo &server,
                                   const std::atomic<bool> *abort = nullptr);

// Runs one probe in a worker and waits at most the limit while processing events. A test asked
// for while another is running starts no worker and fails at once.
DESKSHELL_EXPORT bool testAndWait(const TServerInfo &server, int waitMs, std::string &text);
// The clock testAndWait measures its limit by: milliseconds from any fixed start, the steady
// clock unless another is set (an empty one sets the steady clock back). GUI thread.
DESKSHELL_EXPORT void setWaitClock(std::function<std::int64_t()> nowMs);
// Number of tests running (0 or 1).
DESKSHELL_EXPORT int busyCount();

// The start-up test: SysConfig [NetWork] NetTestUrl (host) and NetTestPort; sets gbNetConnect on
// success, clears it on an error, leaves it otherwise.
DESKSHELL_EXPORT void startupNetTest(const std::string &host, int port, const std::string &path);

// The address the developer link opens: the second when the first failed and the second
// answered, or both answered and the second was strictly faster.
DESKSHELL_EXPORT bool secondIsFaster(std::optional<std::int64_t> firstMs,
                                     std::optional<std::int64_t> secondMs);
DESKSHELL_EXPORT std::string fasterAddress(const std::string &first, const std::string &second);

// Program end: a worker still running is told to stop.
DESKSHELL_EXPORT void stopRunningTests();

} // namespace qelv::shell::net
