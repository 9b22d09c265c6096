// Business helpers of the exchange package on the local database.

#include "decl_fixture.h"

#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/businfunc.h"
#include "qelv/tolvar/businhelpers.h"
#include "qelv/tolvar/declstate.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ps = qelv::paramstore;
using namespace qelv;
using namespace qelv::decltest;
using namespace qelv::tolvar;

namespace {

TEST(BusinHelpers, SpellCodeOfWords)
{
    TestDb db(Db::Sqlite);
    db.con->execute(
        "INSERT INTO spellcode (vc_chinese, vc_spell_code) VALUES ('张', 'zhang'), ('三', 'san')");
    const std::pair<const char *, const char *> cases[] = {{"张三", "zs"},    {"A张b三C", "AzbsC"},
                                                           {"张3,三!", "zs"}, {"李", "z"},
                                                           {"  ", ""},        {"abc", "abc"}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(SpellCodeOfWords(in), out) << in;
}

// The walk outside the Chinese characters applies its three byte tests to one pair: where two or
// three match (a first byte of 175 or below with a second of 160, a first of 175 with a second of
// 160 or below) their steps add up and the bytes they step over give no letter.
TEST(BusinHelpers, SpellCodeOfWordsOnTheEdgeBytes)
{
    TestDb db(Db::Sqlite);
    db.con->execute(
        "INSERT INTO spellcode (vc_chinese, vc_spell_code) VALUES ('张', 'zhang'), ('三', 'san')");
    // The text as GBK bytes.
    const std::pair<std::string, const char *> cases[] = {
        {std::string("\xAE\x9F") + "ab", "ab"},         // 174, 159: one test, two bytes
        {std::string("\xAE\xA0") + "ab", "b"},          // 174, 160: three bytes
        {std::string("\xAF\x9F") + "ab", "b"},          // 175, 159: three bytes
        {std::string("\xAF\xA0") + "abc", "c"},         // 175, 160: four bytes
        {"\xAF\xA0" + text::toGbk("张三"), "s"},        // ... the next character stepped over
        {std::string("\xA1\xAF\xA1\xA1") + "ab", "ab"}, // 175, 161: one byte
        {std::string("\xB0\x9F") + "ab", "ab"},         // 176, 159: one byte
        {std::string("\xB0\xA0") + "ab", "ab"},         // 176, 160: one byte
        {std::string("\xB0\xA1") + "ab", "zab"},        // 176, 161: a character not in the table
    };
    for (const auto &[gbk, out] : cases) {
        const std::string utf8 = text::fromGbk(gbk);
        ASSERT_EQ(text::toGbk(utf8), gbk) << out; // the fixture is GBK as it stands
        EXPECT_EQ(SpellCodeOfWords(utf8), out) << utf8;
    }
}

TEST(BusinHelpers, CheckDigitsAndFileNames)
{
    // The digit depends on the chosen field and the third; without a third field, on the chosen
    // field's bytes alone.
    const int a = getVerfifyCode("SB06_110105000000001202611000001.zip", 1, false);
    EXPECT_EQ(a, getVerfifyCode("/x/SB06_110105000000001202611000001.zip", 1, false));
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 9);
    EXPECT_EQ(getVerfifyCode("A_B", 1, false), getVerfifyCode("X_B", 1, false));
    int digit = -1;
    EXPECT_TRUE(IsCrypt("SB_0603_1234567890123456789.XML", digit));
    EXPECT_EQ(digit, 8);
    EXPECT_FALSE(IsCrypt("SB_0603_123.XML", digit));
    EXPECT_TRUE(VerifyEncryptedFileName("a_b_1234567890123456789.zip", 1));
    EXPECT_FALSE(VerifyEncryptedFileName("a__1234567890123456789.zip", 1));
    EXPECT_FALSE(VerifyEncryptedFileName("a_b_c_1234567890123456789.zip", 1));
    std::string code;
    EXPECT_TRUE(IsCrypt4("a_b_c_12345678.zip", code));
    EXPECT_EQ(code, "4567");
    EXPECT_TRUE(VerifyEncryptedFileName4("a_b_c_12345678.zip", 0));
}

class DeclStateHelpers : public ::testing::TestWithParam<Db>
{};

TEST_P(DeclStateHelpers, ChangedFilesRecord)
{
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    setAgentGlobals();
    ps::TSBBUpdate record;
    ps::gpSBBUpdate = &record;
    // No unsent declaration of the month: nothing is written later.
    EXPECT_TRUE(GetSBBUpdateStatus());
    EXPECT_EQ(record.WYSBH, "");
    EXPECT_TRUE(SetSBBUpdateStatus(2, true));
    EXPECT_EQ(db.count("SELECT count(*) FROM sbcb"), 0);

    insertMonth(*db.con, {2, 16});
    db.con->execute("UPDATE sbcb SET gxbz = 0");
    ASSERT_TRUE(GetSBBUpdateStatus());
    EXPECT_EQ(record.WYSBH, kWysbh);
    EXPECT_FALSE(record.changed[sbbUpdateFlag(2)]);
    // A file type without a row gets one; the same value again writes nothing.
    ASSERT_TRUE(SetSBBUpdateStatus(20, true));
    EXPECT_EQ(db.count("SELECT count(*) FROM sbcb WHERE lbid = 20 AND gxbz = 1"), 1);
    db.con->execute("DELETE FROM sbcb WHERE lbid = 20");
    ASSERT_TRUE(SetSBBUpdateStatus(20, true));
    EXPECT_EQ(db.count("SELECT count(*) FROM sbcb WHERE lbid = 20"), 0);
    // 16 and 18 share a flag.
    ASSERT_TRUE(SetSBBUpdateStatus(18, true));
    EXPECT_TRUE(record.changed[sbbUpdateFlag(16)]);
    ps::gpSBBUpdate = nullptr;
}

TEST_P(DeclStateHelpers, RefreshWysbhOfActiveTaxpayers)
{
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    setAgentGlobals();
    insertMonth(*db.con);
    db.con->execute("UPDATE nsrjcxxzb SET wysbh = 'old'");
    db.con->execute("UPDATE nsrjcxxzb SET drbz = 0 WHERE xm = 'John Smith'");
    ASSERT_TRUE(RefreshWYSBH(kAgent, kMonth));
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE wysbh = ?", {kWysbh}), 3);
    EXPECT_EQ(db.count("SELECT count(*) FROM nsrjcxxzb WHERE wysbh = 'old'"), 3);
}

// A state-owned unit is one whose registration type is 510, 530, 540 or 550.
TEST_P(DeclStateHelpers, StateOwnedUnit)
{
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    setAgentGlobals();
    EXPECT_FALSE(IsSYDY()); // no agent row
    insertMonth(*db.con);
    const std::pair<const char *, bool> cases[] = {{"510", true}, {"530", true},  {"540", true},
                                                   {"550", true}, {"110", false}, {"5100", false}};
    for (const auto &[djzclx, sydy] : cases) {
        db.con->execute("UPDATE kjywrxxb SET djzclx = ?", {djzclx});
        EXPECT_EQ(IsSYDY(), sydy) << djzclx;
    }
    db.con->execute("DROP TABLE kjywrxxb");
    EXPECT_FALSE(IsSYDY());
}

INSTANTIATE_TEST_SUITE_P(Db, DeclStateHelpers, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

// The agent's configuration documents: the general parameters (1016) and the registration types
// (1011), each with its texts for a document that is missing, broken or incomplete.
TEST(BusinHelpers, ConfigurationDocuments)
{
    TestDb db(Db::Sqlite);
    setAgentGlobals();
    const auto store = [&](const char *type, const std::string &xml) {
        db.con->execute("DELETE FROM pzb");
        if (!xml.empty())
            db.con->execute("INSERT INTO pzb (lxid, kjywrbm, xmlwj) VALUES (?, ?, ?)",
                            {type, kAgent, Bytes{text::toGbk(xml)}});
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"GBK\"?>";

    struct Zhcs
    {
        std::string xml;
        const char *msg; // empty: read
    };
    const Zhcs general[] = {
        {"", "综合参数配置文件信息为空！"},
        {"<ZHCS><YZSFYKCS>", "综合参数配置文件格式有误！"},
        {"<ZHCS><YYCYFYFJJCS>3200</YYCYFYFJJCS></ZHCS>",
         "综合参数配置文件有住所费用扣除数配置项不存在！"},
        {"<ZHCS><YZSFYKCS>abc</YZSFYKCS></ZHCS>", "有住所费用扣除数配置项不合法！"},
        {"<ZHCS><YZSFYKCS>2000</YZSFYKCS></ZHCS>",
         "综合参数配置文件远洋船员费用附加减除数配置项不存在！"},
        {"<ZHCS><YZSFYKCS>2000</YZSFYKCS><YYCYFYFJJCS_LIST><ROW QSRQ=\"200001\" "
         "ZZRQ=\"209912\" VALUE=\"x\"/></YYCYFYFJJCS_LIST></ZHCS>",
         "远洋船员费用附加减除数配置项不合法！"},
        {"<ZHCS><YZSFYKCS_LIST DEFAULT=\"2000\"/><YYCYFYFJJCS>4000</YYCYFYFJJCS></ZHCS>", ""},
    };
    for (const auto &c : general) {
        store("1016", c.xml.empty() ? c.xml : head + c.xml);
        ps::gdYycyFykcbz = 0;
        std::string msg;
        EXPECT_EQ(GetXML_ZHCS(msg), *c.msg == 0) << c.xml;
        EXPECT_EQ(msg, c.msg) << c.xml;
    }
    EXPECT_DOUBLE_EQ(ps::gdYzsFykcs.load(), 2000);
    EXPECT_DOUBLE_EQ(ps::gdYycyFyfjjcs.load(), 4000);
    EXPECT_DOUBLE_EQ(ps::gdYycyFykcbz.load(), 6000);

    struct Jjlx
    {
        std::string xml;
        bool ok;
        const char *msg;
        bool sydy;
    };
    const Jjlx types[] = {
        {"<DJZCLX><Record><Row Djzclxdm=\"110\"/><Other Djzclxdm=\"510\"/>"
         "<Row Djzclxdm=\"530\"/></Record></DJZCLX>",
         true, "", true},
        {"", false, "登记注册类型配置文件信息为空！", false},
        {"<DJZCLX><Record>", false, "登记注册类型配置文件格式有误！", false},
        {"<DJZCLX><Record><Row Djzclxdm=\"110\"/><Other Djzclxdm=\"510\"/></Record></DJZCLX>", true,
         "", false},
        {"<DJZCLX><Row Djzclxdm=\"510\"/></DJZCLX>", true, "", false}, // no Record
    };
    for (const auto &c : types) {
        store("1011", c.xml.empty() ? c.xml : head + c.xml);
        ps::gsHasSYDYCODE = !c.sydy;
        std::string msg;
        EXPECT_EQ(GetXML_JJLX(msg), c.ok) << c.xml;
        EXPECT_EQ(msg, c.msg) << c.xml;
        EXPECT_EQ(ps::gsHasSYDYCODE.load(), c.sydy) << c.xml;
    }
}

TEST(BusinHelpers, InitGlobalVar)
{
    tolvar::test::AppFolder app;
    InitGlobalVar();
    EXPECT_TRUE(ps::gbSysInitResult.load());
    EXPECT_EQ(ps::gsAppVersion.get(), "v1.2.000");
    EXPECT_EQ(ps::gsAppUpdateDate.get(), "2007-12-01");
    EXPECT_EQ(ps::giPageSize.load(), 500);
    EXPECT_TRUE(std::filesystem::is_directory(app.dir + "Modules"));
    std::filesystem::remove(app.dir + "ZazErozorav.Ini");
    InitGlobalVar();
    EXPECT_FALSE(ps::gbSysInitResult.load());
    EXPECT_EQ(ps::glLastErrorCode.load(), 1004001);
}

} // namespace

#include "qelv/bureau/server.h"
#include "qelv/testsupport/proccounters.h"
#include "qelv/testsupport/silentpeer.h"
#include "qelv/tolvar/conntest.h"

#include <chrono>
#include <future>
#include <optional>

namespace {

TEST(ConnectionTests, PlainGetAndProxyWithoutRecord)
{
    qelv::bureau::Server server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    std::string msg = "kept";
    EXPECT_TRUE(TestHttpConnected(server.url("/ok"), msg));
    EXPECT_FALSE(TestHttpConnected(server.url("/missing"), msg));
    EXPECT_EQ(msg, "kept");
    EXPECT_FALSE(TestHttpConnected("file:///etc/passwd", msg));
    EXPECT_EQ(msg, "连接测试失败！");
    const std::string url = server.url("/ok");
    server.stop();
    msg.clear();
    EXPECT_FALSE(TestHttpConnected(url, nullptr, msg));
    EXPECT_EQ(msg, "连接测试失败！");
    EXPECT_FALSE(TestHttpConnected(url, static_cast<const TProxyParams *>(nullptr), msg));
    EXPECT_FALSE(TestProxyConnected(nullptr, msg));
    EXPECT_EQ(msg, "没有配置代理服务器参数信息！");
    // A proxy that does not answer.
    TProxyParams proxy;
    proxy.host = "127.0.0.1";
    proxy.port = 1;
    EXPECT_FALSE(TestHttpConnected(url, &proxy, msg));
    EXPECT_EQ(msg, "连接测试失败！");
    proxy.kind = TProxyType::ptSocket5;
    EXPECT_FALSE(TestHttpConnected(url, &proxy, msg));
    EXPECT_EQ(msg, "测试连接失败！");
}

// A server that accepts and never answers, reached directly or through a proxy that stalls the
// same way: each test ends at its time-out and answers "not connected", in the caller's thread,
// and leaves no thread behind. The cases run side by side; a test that never ends is given up
// after a minute.
TEST(ConnectionTests, AStalledPeerEndsTheTestWithinItsTimeOut)
{
    using namespace std::chrono;
    qelv::bureau::Server server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    server.setAnswerDelay(3600 * 1000); // until it stops
    testsupport::SilentPeer proxy;
    ASSERT_NE(proxy.port, 0);
    struct Case
    {
        const char *name;
        std::optional<TProxyType> kind;
        const char *text;
    };
    const Case cases[] = {{"no proxy", std::nullopt, "连接测试失败！"},
                          {"HTTP proxy", TProxyType::ptHttp, "连接测试失败！"},
                          {"SOCKS 5 proxy", TProxyType::ptSocket5, "测试连接失败！"}};
    struct Outcome
    {
        bool connected = true;
        std::string msg;
    };
    // Once the server has answered, its worker threads are all there.
    std::string msg;
    ASSERT_TRUE(TestHttpConnected(server.url("/"), msg));
    const auto threads = testsupport::threadCount();
    std::vector<std::future<Outcome>> runs;
    for (const Case &c : cases)
        runs.push_back(std::async(std::launch::async, [&] {
            TProxyParams p;
            p.kind = c.kind.value_or(TProxyType::ptHttp);
            p.host = "127.0.0.1";
            p.port = proxy.port;
            Outcome o;
            o.connected = TestHttpConnected(server.url("/ok"), c.kind ? &p : nullptr, o.msg);
            return o;
        }));
    bool allEnded = true;
    for (auto &run : runs)
        allEnded = run.wait_for(minutes(1)) == std::future_status::ready && allEnded;
    EXPECT_TRUE(allEnded);
    if (!allEnded) {
        // Releases a test still waiting, so that the failure ends.
        server.stop();
        proxy.stop();
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Outcome o = runs[i].get();
        EXPECT_FALSE(o.connected);
        EXPECT_EQ(o.msg, cases[i].text);
    }
    runs.clear();
    if (allEnded) {
        EXPECT_EQ(testsupport::threadCount(), threads);
    }
    // Both proxies were asked, the HTTP one for the server's address.
    EXPECT_NE(proxy.received().find("GET " + server.url("/ok")), std::string::npos);
    EXPECT_NE(proxy.received().find('\x05'), std::string::npos);
}

} // namespace

#include "qelv/tolvar/host.h"

namespace {

TEST(BusinHelpers, DataFormEditAndDebugLog)
{
    tolvar::test::AppFolder app;
    EXPECT_TRUE(DataFormEdit()); // no tab list: assumed open
    HostServices h = hostServices();
    std::vector<std::string> open = {"03031-03-02-00-00"};
    h.curTabList = [&open](std::vector<std::string> &codes) {
        codes = open;
        return true;
    };
    setHostServices(h);
    EXPECT_FALSE(DataFormEdit());
    open.push_back("03022-01-00-00-00");
    EXPECT_TRUE(DataFormEdit());

    WriteDebugLog("模块", "6012", "请求", "日志");
    WriteDebugLog("m", "6022", "d", "l");
    const std::string text = text::fromGbk(tolvar::test::readFile(app.dir + "Debug.txt"));
    const std::string sep =
        "--------------------------------NewDebug--------------------------------";
    EXPECT_EQ(text.rfind("\r\n" + sep + "\r\n[Request Time]:", 0), 0u) << text;
    EXPECT_NE(
        text.find(
            "[Request Module]:模块\r\n[Request Code]:6012\r\n[Request Data]:请求\r\n{\r\n<Respones Log>\r\n日志\r\n}\r\n" +
            sep + "\r\n" + sep),
        std::string::npos)
        << text;
    EXPECT_EQ(std::filesystem::status(app.dir + "Debug.txt").permissions() &
                  std::filesystem::perms::others_all,
              std::filesystem::perms::none);
}

} // namespace
