/*
 * Tests the shell's network probes: address building and port parsing, HEAD probes against local
 * httplib servers whose statuses map to fixed messages, time-outs under a replaceable wait clock,
 * the rule that picks the faster of two addresses, and the startup test together with the proxy
 * settings read from user configuration. StatusServer runs an httplib server on a loopback port
 * chosen by the system, using a thread of its own, and answers /<status> with that status. The
 * probe tests also check that busyCount returns to 0, so no probe worker is still counted busy
 * once the wait is over.
 */
#include "nettest.h"

#include "shellstate.h"

#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/testsupport/silentpeer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

using namespace qelv::shell;

namespace {

// A local HTTP server answering HEAD /<status> with that status.
class StatusServer
{
public:
    StatusServer()
    {
        // The path digits become the status: a request for "/404" is answered with 404.
        m_server.Get(R"(/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            res.status = std::stoi(req.matches[1]);
        });
        m_server.Get("/",
                     [](const httplib::Request &, httplib::Response &res) { res.status = 200; });
        // Binding first gives a free port before the listening thread starts.
        port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The constructor returns only once the server is running, so the first probe does not
        // race its start.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~StatusServer()
    {
        // stop() must come first, because join() would otherwise wait for a listen loop that never
        // ends.
        m_server.stop();
        m_thread.join();
    }
    int port = 0;

private:
    httplib::Server m_server;
    std::thread m_thread;
};

// With the default empty path the probe asks for "/", which StatusServer answers with 200.
net::TServerInfo local(int port, const std::string &path = {})
{
    net::TServerInfo s;
    s.host = "127.0.0.1";
    s.port = std::to_string(port);
    s.path = path;
    return s;
}

} // namespace

TEST(NetTest, AddressTable)
{
    struct Case
    {
        std::string host, port, path, expected;
    } cases[] = {
        {"HTTP://WWW.Example.COM/", "80", "", "http://www.example.com:80"},
        {"www.example.com", "8080", "a/b", "http://www.example.com:8080/a/b"},
        {"xhttp://host//", "81", "", "http://host/:81"},
    };
    for (const auto &c : cases) {
        net::TServerInfo s;
        s.host = c.host;
        s.port = c.port;
        s.path = c.path;
        EXPECT_EQ(net::buildAddress(s), c.expected) << c.host;
    }
    // A port that is not numeric or is empty falls back to 80, and surrounding spaces are ignored.
    EXPECT_EQ(net::portOf("abc"), 80);
    EXPECT_EQ(net::portOf(" 8080 "), 8080);
    EXPECT_EQ(net::portOf(""), 80);
}

TEST(NetTest, ProbesAgainstALocalServer)
{
    StatusServer server;
    struct Case
    {
        std::string path;
        bool ok;
        std::string text;
    } cases[] = {
        {"", true, ""},
        {"404", false, "目标地址无法到达"},
        {"407", false, "代理用户名或口令验证失败"},
        {"500", false, "500:网络连接异常"},
        {"302", false, "302:网络连接异常"},
    };
    for (const auto &c : cases) {
        std::string text;
        EXPECT_EQ(net::testAndWait(local(server.port, c.path), 60000, text), c.ok) << c.path;
        EXPECT_EQ(text, c.text) << c.path;
    }
    std::string text;
    net::TServerInfo empty;
    // An empty server entry fails with the general message and no status prefix.
    EXPECT_FALSE(net::testAndWait(empty, 4000, text));
    EXPECT_EQ(text, "网络连接异常");
    EXPECT_EQ(net::busyCount(), 0);
}

TEST(NetTest, APortThatDoesNotAnswerFailsWithinTheLimit)
{
    {
        // Accepts but never answers: the probe's read time-out ends it, well within the limit.
        qelv::testsupport::SilentPeer silent;
        std::string text;
        EXPECT_FALSE(net::testAndWait(local(silent.port), 60000, text));
        EXPECT_EQ(text, "网络连接超时");
        EXPECT_EQ(net::busyCount(), 0);
    }
    {
        // Answers too slowly to time out: the waiter gives up once its clock passes the limit
        // (here as soon as the peer has the request), and the next test starts a worker of its
        // own.
        qelv::testsupport::SilentPeer trickle(true);
        struct SteadyClockAgain
        {
            // Restores the default clock when the block is left, even early.
            ~SteadyClockAgain() { net::setWaitClock({}); }
        } again;
        // The clock reads 0 until the peer has the request and 3000 afterwards, past the 1000
        // limit, so the wait ends right then.
        net::setWaitClock([&trickle]() -> std::int64_t {
            return trickle.received().empty() ? 0 : 3000;
        });
        std::string text;
        EXPECT_FALSE(net::testAndWait(local(trickle.port), 1000, text));
        EXPECT_EQ(text, "网络连接异常");
        EXPECT_NE(trickle.received().find("HEAD / HTTP/1.1"), std::string::npos);
        EXPECT_EQ(net::busyCount(), 0);
        net::setWaitClock({});
        StatusServer server;
        EXPECT_TRUE(net::testAndWait(local(server.port), 60000, text));
        net::stopRunningTests();
    }
}

TEST(NetTest, FasterAddressRule)
{
    using ms = std::optional<std::int64_t>;
    // A missing time always loses; the second address wins only when the first is missing or the
    // second is strictly faster, so a tie keeps the first.
    struct Case
    {
        ms first, second;
        bool second_wins;
    } cases[] = {
        {{}, 10, true}, {10, {}, false}, {{}, {}, false},
        {20, 10, true}, {10, 20, false}, {10, 10, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(net::secondIsFaster(c.first, c.second), c.second_wins);
}

TEST(NetTest, StartupTestAndProxySettings)
{
    // The state bags are created before globalParam is used and freed at the end of the test.
    state::createBags();
    StatusServer server;
    auto &gp = qelv::keystone::globalParam();
    gp.gbNetConnect = false;
    net::startupNetTest("127.0.0.1", server.port, "");
    EXPECT_TRUE(gp.gbNetConnect);
    // Unreachable: the state stays as it was.
    net::startupNetTest("127.0.0.1", 1, "");
    EXPECT_TRUE(gp.gbNetConnect);
    gp.gbNetConnect = false;

    qelv::keystone::SetUserConfigParam("NetWork", "ProxyEnable", "1");
    qelv::keystone::SetUserConfigParam("NetWork", "ProxyMode", "abc");
    qelv::keystone::SetUserConfigParam("NetWork", "ProxyServer", "127.0.0.1");
    qelv::keystone::SetUserConfigParam("NetWork", "ProxyPort", std::to_string(server.port));
    qelv::keystone::SetUserConfigParam("NetWork", "ProxyAuthor", "0");
    net::TServerInfo s;
    net::readProxySettings(s);
    EXPECT_TRUE(s.proxyOn);
    // A ProxyMode that is not numeric, "abc", reads as kind 0.
    EXPECT_EQ(s.proxyKind, 0);
    EXPECT_FALSE(s.proxyAuth);
    // Through the HTTP proxy: a local server that answers whatever is asked and notes the target.
    httplib::Server proxy;
    std::string target;
    proxy.set_error_handler([&](const httplib::Request &req, httplib::Response &res) {
        target = req.target;
        res.status = 200;
    });
    int proxyPort = proxy.bind_to_any_port("127.0.0.1");
    std::thread t([&] { proxy.listen_after_bind(); });
    while (!proxy.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s.proxyPort = std::to_string(proxyPort);
    s.host = "unreachable.invalid";
    s.port = "80";
    std::string text;
    net::testAndWait(s, 60000, text);
    proxy.stop();
    t.join();
    EXPECT_EQ(target, "http://unreachable.invalid/");
    // Clears the proxy keys so that later tests do not probe through a stopped proxy.
    for (const char *key : {"ProxyEnable", "ProxyMode", "ProxyServer", "ProxyPort", "ProxyAuthor"})
        qelv::keystone::SetUserConfigParam("NetWork", key, "");
    state::freeBags();
}
