#pragma once

// The transport object behind the component: configuration, HTTP client set-up and the state
// of the exchange in hand.

#include "qelv/wirelane/settings.h"

#include <atomic>
#include <string>
#include <vector>

namespace qelv::wirelane {

struct PacketHead
{
    std::string ActionType; // at most 1 byte; "1": no resumable download
    std::string Sender;     // at most 22 bytes
    std::string ActionCode; // at most 4 bytes
    std::string Reserve;    // at most 27 bytes
    std::vector<std::string> Files;
    bool HasBody = false;
    bool IsCrypt = false;
    int Sjjmfs = 0;
    bool IsCompress = false;
    std::string CreateDate; // "yyyymmdd"
    bool Resume = false;
    std::string ResumeFile; // at most 100 bytes; recorded, not sent
    long long ResumeBegin = 0;
    std::string ZipFile;
    std::string CaFile;
    std::string CreateTime;
    std::string WorkDir;
    std::string Wysbh;
};

class HttpTransport
{
public:
    explicit HttpTransport(std::string configText);
    ~HttpTransport();
    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    int resultCode() const { return m_resultCode; }

    // One exchange; the answer text is set on success. Returns the result code.
    int postData(const std::string &request, std::string &answer);
    // Throws std::runtime_error on network and HTTP errors.
    std::string get(const std::string &url);
    bool testConnected(const std::string &url);

    const TransportConfig &config() const { return m_config; }

private:
    struct Transfer;

    int fail(int code, const std::string &text);
    int parseRequest(const std::string &request);
    int composeRequest();
    int send(std::string &response);
    int parseAnswer(const std::string &response);
    int buildAnswer(std::string &answer);
    void cleanUp();
    void cleanUpHead(PacketHead &head);

    std::string m_configText;
    TransportConfig m_config;
    int m_resultCode = 0;
    int m_readTimeout = 120; // seconds; Get and TestConnected change it for later calls
    PacketHead m_request;
    PacketHead m_answer;
    std::string m_boundary;
    std::string m_fields; // the form fields of the body, composed
};

} // namespace qelv::wirelane
