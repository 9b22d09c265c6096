// Connection tests over libcurl: peers are verified, only http and https are followed, and the
// proxy password goes to the library only, never into a text.

#include "qelv/tolvar/conntest.h"

#include "deps.h"

#include "qelv/core/gbk.h"

#include <curl/curl.h>

namespace qelv::tolvar {

namespace {

constexpr const char *kTestFailed = "连接测试失败！";
constexpr const char *kSocksFailed = "测试连接失败！";
constexpr long kTimeoutSeconds = 10;

bool webAddress(const std::string &url)
{
    const std::string lower = text::lowerAscii(text::trim(url));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// This is libcurl's write callback: returning size * count takes every byte, so the body is
// dropped and the transfer is not aborted.
size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// GET of url; status 0 when the request failed.
long get(const std::string &url, const TProxyParams *proxy)
{
    // An address that is not a web address never reaches libcurl and counts as a failed request
    // (status 0).
    if (!webAddress(url))
        return 0;
    CURL *curl = curl_easy_init();
    if (!curl)
        return 0;
    curl_easy_setopt(curl, CURLOPT_URL, text::trim(url).c_str());
    // Redirects are followed up to ten times, and only to http or https.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    // This keeps libcurl from using signals for its time-outs, so the test can run on any thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The whole request ends within the time-out, with or without a proxy: a peer that accepts
    // and never answers cannot hold the caller.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    if (proxy) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy->host.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(proxy->port));
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE,
                         proxy->kind == TProxyType::ptHttp      ? CURLPROXY_HTTP
                         : proxy->kind == TProxyType::ptSocket4 ? CURLPROXY_SOCKS4
                                                                : CURLPROXY_SOCKS5);
        // The credentials go only into libcurl options. An HTTP proxy is held to basic
        // authentication, while a SOCKS proxy uses the name and password as they are.
        if (proxy->authenticate) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy->userName.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
            if (proxy->kind == TProxyType::ptHttp)
                curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
        }
    } else {
        // An empty proxy string turns proxies off, including any that libcurl would take from
        // environment variables.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    // status stays 0 when perform fails; otherwise it is the server's code, for example 404 for a
    // missing page.
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
}

bool proxyTest(const std::string &url, const TProxyParams *proxy, std::string &msg)
{
    if (!proxy) {
        msg = "没有配置代理服务器参数信息！";
        return false;
    }
    // An unknown proxy kind returns false and leaves msg as it was.
    if (proxy->kind != TProxyType::ptHttp && proxy->kind != TProxyType::ptSocket4 &&
        proxy->kind != TProxyType::ptSocket5)
        return false;
    msg.clear();
    if (get(url, proxy) == 200)
        return true;
    // HTTP and SOCKS proxies each report their own failure text.
    msg = proxy->kind == TProxyType::ptHttp ? kTestFailed : kSocksFailed;
    return false;
}

} // namespace

bool TestHttpConnected(const std::string &url, std::string &msg)
{
    const long status = get(url, nullptr);
    // Only a failed request sets msg; a reply such as 404 returns false and leaves msg untouched.
    if (status == 0)
        msg = kTestFailed;
    return status == 200;
}

bool TestHttpConnected(const std::string &url, const TProxyParams *proxy, std::string &msg)
{
    return proxy ? proxyTest(url, proxy, msg) : TestHttpConnected(url, msg);
}

bool TestProxyConnected(const TProxyParams *proxy, std::string &msg)
{
    // The test page comes from PROXY_TEST_URL in the NETWORK section of the system configuration,
    // with a fixed page as the default.
    const std::string page = dep::iniValue(dep::sysConfigFile(), "NETWORK", "PROXY_TEST_URL",
                                           "http://www.baidu.com/");
    return proxyTest(page, proxy, msg);
}

} // namespace qelv::tolvar
