#pragma once

// The transport's configuration document (the CONFIG text given to Init). Elements are found by
// name anywhere in the text, the first one counting, their inner text XML-unescaped; the HTTP
// settings are looked up inside the first HTTP_CONFIG element only.

#include "qelv/wirelane/global.h"

#include <string>
#include <string_view>

namespace qelv::wirelane {

struct QELV_WIRELANE_EXPORT HttpSettings
{
    std::string URL;
    std::string USER_NAME;
    std::string PASSWORD;
    bool USER_PROXY = false;
    int PROXY_MODE = 0; // 0 HTTP proxy, 1 SOCKS 4, 2 SOCKS 5
    std::string PROXY_HOST;
    int PROXY_PORT = 8080;
    std::string PROXY_USER_NAME;
    std::string PROXY_PWD;
    int TIME_OUT = 120; // read time-out, seconds
    bool USE_SSL = false;
    int METHOD = 0; // recorded; every connection negotiates TLS 1.2 or later
    std::string ROOT_CERT_FILE;
    std::string USER_CERT_FILE;
    std::string USER_KEY_FILE;
    std::string USER_KEY_PWD;
    bool VERIFY_PEER = true;
    bool FAILED_NOPEERCERT = true; // server-side notions: recorded, no effect on a client
    bool VERIFY_ONCE = true;
    int CERT_DEPTH = 2;
    // TLS peer and host-name checks are on unless this is set: VERIFY_PEER "0" alone (which
    // configuration writers put in for a blank value) does not switch them off.
    bool ALLOW_UNVERIFIED_TLS = false;
};

struct QELV_WIRELANE_EXPORT TransportConfig
{
    std::string SEND_FILE_PATH;
    std::string RECEIVE_FILE_PATH;
    std::string CA_MODULE_NAME;  // stored only
    std::string CA_MODULE_CLASS; // stored only
    std::string ACTION_INI_FILE;
    std::string httpConfigText; // declaration + the whole first HTTP_CONFIG element
    std::string caConfigText;   // declaration + the whole first CA_CONFIG element
    HttpSettings http;
};

// Reads the configuration text; missing or malformed items take their defaults.
QELV_WIRELANE_EXPORT TransportConfig parseTransportConfig(std::string_view text);

} // namespace qelv::wirelane
