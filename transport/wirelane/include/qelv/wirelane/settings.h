#pragma once

// The transport's configuration document (the CONFIG text given to Init). Elements are found by
// name anywhere in the text, the first one counting, their inner text XML-unescaped; the HTTP
// settings are looked up inside the first HTTP_CONFIG element only, the answer limits anywhere.

#include "qelv/wirelane/global.h"

#include <cstdint>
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

// Bounds on what the server sends, each an element of the configuration (a whole number of
// bytes, or a ratio; a missing, malformed or non-positive value takes the default). The
// defaults pass a year of declarations and their feedback many times over.
struct QELV_WIRELANE_EXPORT AnswerLimits
{
    std::int64_t MAX_ANSWER_SIZE = 512ll << 20;     // the answer document as received
    std::int64_t MAX_ANSWER_FILES = 10000;          // entries of the returned packet
    std::int64_t MAX_ANSWER_FILE_SIZE = 1ll << 30;  // one unpacked file
    std::int64_t MAX_ANSWER_TOTAL_SIZE = 2ll << 30; // all unpacked files together
    std::int64_t MAX_PACK_RATIO = 200;              // unpacked per packed byte, files over 1 MiB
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
    AnswerLimits limits;
};

// Reads the configuration text; missing or malformed items take their defaults.
QELV_WIRELANE_EXPORT TransportConfig parseTransportConfig(std::string_view text);

} // namespace qelv::wirelane
