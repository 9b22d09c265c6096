#pragma once

// Connection tests of the exchange package: a plain HTTP(S) GET, and the same through an HTTP or
// SOCKS proxy.

#include "qelv/tolvar/global.h"

#include <cstdint>
#include <string>

namespace qelv::tolvar {

enum class TProxyType : std::uint8_t { ptHttp, ptSocket4, ptSocket5 };

struct TProxyParams
{
    TProxyType kind = TProxyType::ptHttp;
    bool authenticate = false;
    std::string host;
    std::int32_t port = 0;
    std::string userName;
    std::string password;
};

// True when a GET of url (http or https, redirects followed) answers 200; otherwise false, with
// "连接测试失败！" in msg when the request itself failed.
TOLVAR_EXPORT bool TestHttpConnected(const std::string &url, std::string &msg);
// The same through the proxy when one is given.
TOLVAR_EXPORT bool TestHttpConnected(const std::string &url, const TProxyParams *proxy,
                                     std::string &msg);
// Tests the proxy against the page of the system INI's [NETWORK] PROXY_TEST_URL.
TOLVAR_EXPORT bool TestProxyConnected(const TProxyParams *proxy, std::string &msg);

} // namespace qelv::tolvar
