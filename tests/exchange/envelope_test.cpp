// The envelope the exchange hands to the transport and the reading of answer texts, on an
// exchange object with a live transport component.

#include "qelv/bureau/server.h"
#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/platform/messagebus.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/base64.h"
#include "qelv/tolvar/businhelpers.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/communiconfig.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace qelv;
using namespace qelv::tolvar;

namespace {

// Checks how TComBuisin builds the request envelope, names and writes request files, and reads
// answer texts, plus the entry points TestConnected, SetNetStatus and Update_GXBZ. The answer
// helper wraps a sender, action code and file list in a RESPONSE document for setResponseText;
// file contents are given already XML-escaped. The envelope tests compare the exact text
// BuildHttpRequest produces. The answer-text tests vary the action code and head to see which
// codes succeed, which report a bureau result and when files are stored. The entry tests use a
// local bureau server, the message bus and a SQLite database.
std::string answer(const std::string &sender, const std::string &action,
                   const std::vector<std::pair<std::string, std::string>> &files)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"GBK\"?><RESPONSE><SENDER>" + sender +
                    "</SENDER><ACTION_CODE>" + action + "</ACTION_CODE><RESERVED></RESERVED>";
    for (const auto &[name, content] : files)
        s += "<FILE><NAME>" + name + "</NAME><CONTENT>" + content + "</CONTENT></FILE>";
    return s + "</RESPONSE>";
}

// Escaped head carrying QQID Q1, escaped because it becomes the CONTENT text inside the answer
// document.
const std::string kEscapedHead = "&lt;SB_HEAD&gt;&lt;QQID&gt;Q1&lt;/QQID&gt;&lt;/SB_HEAD&gt;";
// Escaped head holding a GGCW with code E9, used by the cases that expect a bureau result.
const std::string kGgcwHead = "&lt;SB_HEAD&gt;&lt;GGCW&gt;&lt;GGCWDM&gt;E9&lt;/GGCWDM&gt;"
                              "&lt;GGCWXX&gt;已受理&lt;/GGCWXX&gt;&lt;/GGCW&gt;&lt;/SB_HEAD&gt;";

} // namespace

// The enterprise id and the WYSBH both contain <, & and >, to show they are escaped in the
// envelope. Files are base64-encoded in sendList order, b before a, not name order; for example
// <A/> becomes PEEvPg==. With an empty send list the envelope ends right after WYSBH.
TEST(ExchangeEnvelope, CarriesTheRequestFilesInOrderWithEscapedCodes)
{
    test::AppFolder app;
    qelv::paramstore::gsCurrentEnterpriseId = "A<1&";
    TComBuisin exchange(6004, "W<&>");
    ASSERT_EQ(exchange.errorId(), 0);
    // b.XML holds GBK bytes and is compared with the Base64 of those same bytes, so content is
    // sent as the file's raw bytes.
    test::writeFile(exchange.tempDir() + "b.XML", text::toGbk("<乙/>"));
    test::writeFile(exchange.tempDir() + "a.XML", "<A/>");
    exchange.sendList() = {"b.XML", "a.XML"};
    exchange.BuildHttpRequest();
    EXPECT_EQ(exchange.requestText(),
              "<?xml version=\"1.0\" encoding=\"GBK\"?><SENDER>A&lt;1&amp;</SENDER>"
              "<ACTION_CODE>6004</ACTION_CODE><RESERVED></RESERVED><WYSBH>W&lt;&amp;&gt;</WYSBH>"
              "<FILE><NAME>b.XML</NAME><CONTENT>" +
                  Base64Encode(text::toGbk("<乙/>")) +
                  "</CONTENT></FILE><FILE><NAME>a.XML</NAME><CONTENT>PEEvPg==</CONTENT></FILE>");

    exchange.sendList().clear();
    exchange.BuildHttpRequest();
    EXPECT_TRUE(exchange.requestText().ends_with("<WYSBH>W&lt;&amp;&gt;</WYSBH>"));
}

TEST(ExchangeEnvelope, RequestFileNameAndHead)
{
    test::AppFolder app;
    TComBuisin exchange(6021, "");
    ASSERT_EQ(exchange.errorId(), 0);
    const std::string name = exchange.RequestFileName();
    // The name is the code-and-agent prefix, 17 more characters and .XML; only the length of the
    // middle part is checked.
    ASSERT_EQ(name.size(), std::string("6021_110105000000001_").size() + 17 + 4);
    EXPECT_EQ(name.rfind("6021_110105000000001_", 0), 0u);
    EXPECT_TRUE(name.ends_with(".XML"));
    // Each attribute splits at its first =, so B=x=y gives B="x=y" and C= gives an empty value.
    exchange.headAttrs() = {"A=1", "B=x=y", "C="};
    XmlElement e("BTXX");
    exchange.BuildXMLAttrNode(e);
    EXPECT_EQ(renderXml(e),
              "<?xml version=\"1.0\" encoding=\"GBK\"?><BTXX A=\"1\" B=\"x=y\" C=\"\"/>");
    // Request files are private and go when the exchange ends.
    std::string msg;
    std::string file;
    {
        TComBuisin other(6004, "");
        ASSERT_TRUE(other.saveRequestFile(e, msg)) << msg;
        file = other.tempDir() + other.sendList().front();
        EXPECT_TRUE(fs::exists(file));
        // The request file lands in the exchange's own temp folder with owner-only permissions,
        // and leaving the scope destroys the exchange and removes the file.
        EXPECT_EQ(fs::status(other.tempDir()).permissions(), fs::perms::owner_all);
    }
    EXPECT_FALSE(fs::exists(file));
}

TEST(ExchangeAnswerText, ActionCodesAndBureauResults)
{
    test::AppFolder app;
    const std::string me = "110105000000001";
    // In these cases 7001 and the other code 3001 or 6004 succeed, while 8001 and 9002 fail. A
    // GGCW head sets serverResult and formats the bureau result into msg. Only 6004 with a plain
    // head stores the two files.
    struct Case
    {
        const char *what;
        std::string action;
        std::string head;
        bool result, serverResult;
        std::size_t files;
    } cases[] = {
        {"success code stores nothing", "7001", kEscapedHead, true, false, 0},
        {"success code with a bureau result", "7001", kGgcwHead, true, true, 0},
        {"error code with a bureau result", "9002", kGgcwHead, false, true, 0},
        {"other code with a bureau result", "3001", kGgcwHead, true, true, 0},
        {"error code", "8001", kEscapedHead, false, false, 0},
        {"other code stores the files", "6004", kEscapedHead, true, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TComBuisin exchange(6004, "");
        ASSERT_EQ(exchange.errorId(), 0);
        // Seeded so cases that store nothing can show the list is left untouched, not cleared.
        exchange.receivedList() = {"earlier.xml"};
        exchange.setResponseText(answer(me, c.action,
                                        {{"SB_HEAD.xml", c.head},
                                         {"..\\..\\x1.xml", "&lt;A&gt;甲&lt;/A&gt;"},
                                         {"x2.xml", "b"}}));
        bool serverResult = false;
        std::string msg;
        EXPECT_EQ(exchange.PhraseHttpResponse(serverResult, msg, false), c.result) << msg;
        EXPECT_EQ(serverResult, c.serverResult);
        if (c.serverResult) {
            EXPECT_EQ(msg, "局端服务器处理结果如下：\r\n[E9]已受理");
        }
        if (c.files == 0) {
            EXPECT_EQ(exchange.receivedList(), std::vector<std::string>{"earlier.xml"});
            EXPECT_FALSE(fs::exists(exchange.tempDir() + "x1.xml"));
        } else {
            // Names from outside are reduced to their base names; texts land as GBK.
            EXPECT_EQ(exchange.receivedList(), (std::vector<std::string>{"x1.xml", "x2.xml"}));
            EXPECT_EQ(test::readFile(exchange.tempDir() + "x1.xml"), text::toGbk("<A>甲</A>"));
            EXPECT_FALSE(fs::exists(app.dir + "x1.xml"));
        }
        // The parsed action code is kept whether the answer was accepted or refused.
        EXPECT_EQ(exchange.answerActionCode(), std::stoi(c.action));
    }
}

TEST(ExchangeAnswerText, HeadIsRequiredAndQqidForFeedback)
{
    test::AppFolder app;
    const std::string me = "110105000000001";
    {
        // An empty answer is no answer head.
        TComBuisin exchange(6004, "");
        // With no response text set, the answer has no head: it fails with catalogue message
        // 1004072 and the action code reads 9999.
        bool serverResult = true;
        std::string msg;
        EXPECT_FALSE(exchange.PhraseHttpResponse(serverResult, msg, false));
        EXPECT_EQ(msg, qelv::paramstore::GetLastErrMsg(1004072));
        EXPECT_EQ(exchange.answerActionCode(), 9999);
    }
    {
        TComBuisin exchange(6022, "W1");
        exchange.setResponseText(
            answer(me, "7001", {{"SB_HEAD.xml", "&lt;SB_HEAD&gt;&lt;/SB_HEAD&gt;"}}));
        bool serverResult = false;
        std::string msg;
        // For 6022 a head without QQID fails with 1004075; once QQID Q1 is present the head is
        // accepted and qqid() returns it.
        EXPECT_FALSE(exchange.PhraseSBHeadFile(serverResult, msg));
        EXPECT_EQ(msg, qelv::paramstore::GetLastErrMsg(1004075));
        exchange.setResponseText(answer(me, "7001", {{"SB_HEAD.xml", kEscapedHead}}));
        EXPECT_TRUE(exchange.PhraseSBHeadFile(serverResult, msg));
        EXPECT_EQ(exchange.qqid(), "Q1");
    }
}

TEST(ExchangeEntry, TestConnectedAsksTheServer)
{
    test::AppFolder app;
    bureau::Server server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    app.setServer({"127.0.0.1", server.port(), "bureau"});
    // Accepts both std::string and const char * URLs; true only where the server answers /ok,
    // false for /missing or an empty URL.
    EXPECT_TRUE(TestConnected(server.url("/ok")));
    EXPECT_TRUE(TestConnected(server.url("/ok").c_str()));
    EXPECT_FALSE(TestConnected(server.url("/missing")));
    EXPECT_FALSE(TestConnected(""));
    // An exchange object whose configuration failed never reaches the transport.
    app.ini("PKI", "ModuleName", "");
    EXPECT_FALSE(TestConnected(server.url("/ok")));
    server.stop();
}

// The receive server's state comes from the configuration entry of that name, wherever it
// stands in the bag, and the module's main page is told.
TEST(ExchangeEntry, NetStatusTestsTheNamedCommunicationConfiguration)
{
    test::AppFolder app;
    bureau::Server server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // Builds a communication configuration with a single server at the given path on the test
    // port.
    auto configOf = [](int port, const char *path) {
        auto *cfg = new TCommuniConfigImpl;
        cfg->AddServer(std::make_unique<TCommuniServer>(TCommuniServer{"127.0.0.1", port, path}));
        return cfg;
    };
    auto bag = std::make_shared<TDataVO>();
    HostServices h = hostServices();
    // Host services hand out the test bag for any configuration lookup.
    h.comConfigVO = [bag](const std::string &) { return bag.get(); };
    setHostServices(h);
    int notices = 0;
    auto &bus = platform::MessageBus::instance();
    // Counts messages with id 0x508 sent to the main page; each SetNetStatus call is expected to
    // send one.
    const auto page = bus.registerReceiver("Tfrm_Wisterly", [&](platform::WindowHandle,
                                                                const platform::WindowMessage &m) {
        notices += m.id == 0x508 ? 1 : 0;
        return std::int64_t(0);
    });
    // The first entry's server never decides the result: only the GRSDSFSJSCOMMUNICATION entry
    // does, and without it the state is false.
    struct Case
    {
        const char *first; // path of the server of the bag's first entry
        const char *named; // path of the named entry's server; null: no such entry
        bool connected;
    } cases[] = {
        {"missing", "ok", true},
        {"ok", "missing", false},
        {"ok", nullptr, false},
    };
    for (const Case &c : cases) {
        bag->delParameter("OTHERCOMMUNICATION");
        bag->delParameter("GRSDSFSJSCOMMUNICATION");
        bag->setObjectParameter("OTHERCOMMUNICATION", configOf(server.port(), c.first));
        if (c.named)
            bag->setObjectParameter("GRSDSFSJSCOMMUNICATION", configOf(server.port(), c.named));
        // Presets the opposite state so the assertion proves SetNetStatus actually wrote the flag.
        paramstore::gbNetConnected = !c.connected;
        SetNetStatus();
        EXPECT_EQ(paramstore::gbNetConnected.load(), c.connected) << c.first;
    }
    EXPECT_EQ(notices, int(std::size(cases)));
    bus.unregisterReceiver(page);
    server.stop();
}

// For 6012, Update_GXBZ clears gxbz only on W1's rows, table by table, and stops at the first
// table it cannot update. msg keeps its prefix, with the failure text appended. The W2 rows keep
// their flag, so each sum stays 1. After the third table is created, the same call succeeds.
TEST(ExchangeEntry, UpdateFlagsOfTheDeclarationAreCleared)
{
    test::AppFolder app;
    conduit::ConnectParams p;
    p.dbType = "SQLITE";
    p.path = app.dir + "local.db";
    auto con = conduit::Connection::open(p);
    conduit::Catalogue::load(std::string(std::getenv("QELV_SOURCE_DIR")) + "/data/schema")
        .create(*con, {"NSRJCXXB", "WJRYJCXXB"});
    tabula::setConnection(con);
    for (const char *t : {"nsrjcxxb", "wjryjcxxb"}) {
        con->execute(std::string("INSERT INTO ") + t + " (kjywrbm, wysbh, gxbz) VALUES (?, ?, 1)",
                     {"110105000000001", "W1"});
        con->execute(std::string("INSERT INTO ") + t + " (kjywrbm, wysbh, gxbz) VALUES (?, ?, 1)",
                     {"110105000000001", "W2"});
    }
    TComBuisin exchange(6012, "W1");
    std::string msg = "prefix:";
    // The third table is missing: the first two were cleared, the failure names the third.
    EXPECT_FALSE(exchange.Update_GXBZ(msg));
    EXPECT_EQ(msg, "prefix:修改股东投资者信息表更新标志失败！");
    EXPECT_EQ(con->query("SELECT SUM(gxbz) FROM nsrjcxxb").field(0).toInt(), 1);
    EXPECT_EQ(con->query("SELECT SUM(gxbz) FROM wjryjcxxb").field(0).toInt(), 1);
    conduit::Catalogue::load(std::string(std::getenv("QELV_SOURCE_DIR")) + "/data/schema")
        .create(*con, {"GDTZZXXB"});
    msg.clear();
    EXPECT_TRUE(exchange.Update_GXBZ(msg));
    tabula::setConnection(nullptr);
}
