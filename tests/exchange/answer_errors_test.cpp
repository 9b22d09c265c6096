// Answers the exchange must refuse: each gives a clear message, applies nothing and leaves no
// work files behind.

#include "qelv/bureau/server.h"
#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/mariadb.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace ps = qelv::paramstore;
using namespace qelv;
using namespace qelv::tolvar;

namespace {

// Runs a table of refused or unusual answers through wirelane against one local bureau server. It
// runs once on a SQLite file and once on a temporary MariaDB. For each case it checks the return
// value, the message text and its trailing asterisks, the progress value, that the five target
// tables stay empty, and that Temp holds no regular files. Each case writes its files as GBK under
// a fixture folder named by its business code, then sets the server mode and the client time-out
// before the call. Two further tests cover HTTPS host-name refusal, a stalled TLS server and an
// unknown business code.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
// Minimal well-formed head carrying only a QQID. Cases that must get past the head check and fail
// later start from it.
const std::string kHead = kDecl + "<SB_HEAD><QQID>Q1</QQID></SB_HEAD>";

// Looks up the catalogue text for an error number, so expectations follow the message table
// instead of copying its wording.
std::string msgOf(long code)
{
    return ps::GetLastErrMsg(code);
}

// One scenario. The code chooses both the exchange action and the fixture subfolder, and expected
// only has to appear somewhere inside the message.
struct Case
{
    const char *what;
    int code;
    std::vector<std::pair<std::string, std::string>> files; // UTF-8, written as GBK
    bureau::Mode mode;
    std::string expected; // text the message must hold
    bool ok = false;      // a bureau result (GGCW) counts as the operation's success
    int timeOut = 30;     // seconds the transport waits for a silent server
};

// Builds the scenarios afresh on each call. The bulletin is a single-entry GGXX document, reused
// wherever a case needs a body besides the head.
std::vector<Case> cases()
{
    const std::string bulletin =
        kDecl + "<DZSBB><GGXX><GG><WYSBH>1</WYSBH><GGNR>YQ==</GGNR></GG></GGXX></DZSBB>";
    using M = bureau::Mode;
    // The cases run from head faults to transport faults. A lower-case sb_head.xml fails with the
    // same message as no head at all, so the head name is matched with its exact case. A
    // non-numeric action code such as abc is reported as code 9999. The transport cases are driven
    // by the server mode with empty or minimal fixtures, and the last one cuts the time-out to one
    // second.
    return {
        {"answer without head", 6004, {{"ggxx.xml", bulletin}}, M::Normal, msgOf(1004072)},
        {"head name in other letter case",
         6004,
         {{"sb_head.xml", kHead}, {"ggxx.xml", bulletin}},
         M::Normal,
         msgOf(1004072)},
        {"blank head", 6004, {{"SB_HEAD.xml", "  "}}, M::Normal, msgOf(1004073)},
        {"head not XML", 6004, {{"SB_HEAD.xml", "<SB_HEAD><QQID>"}}, M::Normal, msgOf(1004074)},
        {"bureau result without code",
         6004,
         {{"SB_HEAD.xml", kDecl + "<SB_HEAD><GGCW><GGCWXX>x</GGCWXX></GGCW></SB_HEAD>"}},
         M::Normal,
         msgOf(1004076)},
        {"bureau result without text",
         6004,
         {{"SB_HEAD.xml", kDecl + "<SB_HEAD><GGCW><GGCWDM>E1</GGCWDM></GGCW></SB_HEAD>"}},
         M::Normal,
         msgOf(1004077)},
        {"error action code",
         6004,
         {{"SB_HEAD.xml", kHead}, {".action_code", "9001"}},
         M::Normal,
         "局端服务器返回错误，响应代码为[9001]。"},
        {"action code not a number",
         6004,
         {{"SB_HEAD.xml", kHead}, {".action_code", "abc"}},
         M::Normal,
         "局端服务器返回错误，响应代码为[9999]。"},
        {"answer for another sender",
         6004,
         {{"SB_HEAD.xml", kHead}},
         M::HostileSender,
         msgOf(1004024)},
        {"bulletin file not XML",
         6004,
         {{"SB_HEAD.xml", kHead}, {"ggxx.xml", "<GGXX>"}},
         M::Normal,
         "公告信息反馈文件格式有误！"},
        {"bureau result applies nothing",
         6004,
         {{"SB_HEAD.xml",
           kDecl + "<SB_HEAD><GGCW><GGCWDM>E01</GGCWDM><GGCWXX>暂无公告</GGCWXX></GGCW></SB_HEAD>"},
          {"ggxx.xml", bulletin}},
         M::Normal,
         "局端服务器处理结果如下：\r\n[E01]暂无公告",
         true},
        {"certificates without ZS",
         6001,
         {{"SB_HEAD.xml", kHead}, {"jdzs.xml", kDecl + "<A/>"}},
         M::Normal,
         msgOf(1004015)},
        {"certificates without a file", 6001, {{"SB_HEAD.xml", kHead}}, M::Normal, msgOf(1004015)},
        {"certificate use not a number",
         6001,
         {{"SB_HEAD.xml", kHead},
          {"jdzs.xml", kDecl + "<A><ZS><ZSYT>1</ZSYT><ZSXX>YQ==</ZSXX></ZS>"
                               "<ZS><ZSYT>x</ZSYT><ZSXX>YQ==</ZSXX></ZS></A>"}},
         M::Normal,
         msgOf(1004016)},
        {"update list missing",
         6021,
         {{"SB_HEAD.xml", kHead}, {"pz1016.xml", kDecl + "<P><LxID>1016</LxID></P>"}},
         M::Normal,
         msgOf(1004059)},
        {"update list without RECORD",
         6021,
         {{"SB_HEAD.xml", kHead},
          {"pz1016.xml", kDecl + "<P><LxID>1016</LxID></P>"},
          {"ywgzfk.xml", kDecl + "<DZSBB><QQGXLBXX/></DZSBB>"}},
         M::Normal,
         msgOf(1004077)},
        {"agent record of another agent",
         6002,
         {{"SB_HEAD.xml", kHead},
          {"kjywr.xml", kDecl + "<D><SB_KJYWRJBXX><BTXX SBRQ=\"2026-11-01 00:00:00\"/>"
                                "<ROW KJYWRBM=\"OTHER\" KJYWRMC=\"x\"/></SB_KJYWRJBXX></D>"}},
         M::Normal,
         msgOf(1004020)},
        {"account of another agent",
         6002,
         {{"SB_HEAD.xml", kHead},
          {"kjywr.xml", kDecl + "<D><SB_KJYWRJBXX><BTXX SBRQ=\"2026-11-01 00:00:00\"/>"
                                "<ROW KJYWRBM=\"110105000000001\" KJYWRMC=\"x\"/><ZHXX>"
                                "<ZH KJYWRBM=\"OTHER\" JKFSDM=\"1\" YHZLDM=\"1\" ZHDM=\"1\"/>"
                                "</ZHXX></SB_KJYWRJBXX></D>"}},
         M::Normal,
         msgOf(1004020)},
        {"agent file without its record",
         6002,
         {{"SB_HEAD.xml", kHead}, {"kjywr.xml", kDecl + "<D><X/></D>"}},
         M::Normal,
         "扣缴义务人信息反馈文件格式有误！"},
        {"bulletins answer without a file",
         6004,
         {{"SB_HEAD.xml", kHead}},
         M::Normal,
         "“下载公告信息”操作完成。\r\n",
         true},
        {"server error page", 6004, {}, M::Status500, msgOf(1003009)},
        {"connection closed mid-answer", 6004, {{"SB_HEAD.xml", kHead}}, M::Close, msgOf(1003008)},
        {"answer not XML", 6004, {}, M::NotXml, msgOf(1003012)},
        {"packet not a zip", 6004, {{"SB_HEAD.xml", kHead}}, M::BrokenZip, msgOf(1003013)},
        {"packet of another key", 6004, {{"SB_HEAD.xml", kHead}}, M::WrongCipher, msgOf(1003014)},
        {"zip entry outside the folder",
         6004,
         {{"SB_HEAD.xml", kHead}},
         M::UnsafeEntry,
         msgOf(1003013)},
        {"body announced without a packet",
         6004,
         {{"SB_HEAD.xml", kHead}},
         M::EmptyData,
         msgOf(1003015)},
        {"server silent past the time-out",
         6004,
         {{"SB_HEAD.xml", kHead}},
         M::Stall,
         msgOf(1003007),
         false,
         1},
    };
}

// Sums the row counts of the five tables the refused answers could write to; any non-zero total
// means some case applied data. The table names are joined into the SQL text because they come
// only from this fixed list.
int rowsApplied(conduit::Connection &con)
{
    int n = 0;
    for (const char *t : {"ggb", "zsxxb", "pzb", "kjywrxxb", "jkzhxx"})
        n += static_cast<int>(con.query(std::string("SELECT COUNT(*) FROM ") + t).field(0).toInt());
    return n;
}

} // namespace

// The parameter picks the database: false uses a SQLite file in the app folder, true a temporary
// MariaDB checked by QELV_REQUIRE_MARIADB.
class RefusedAnswers : public ::testing::TestWithParam<bool>
{};

// Starts one server for all cases and gives it the fixture folder before start. Only that folder's
// contents change between cases while the server keeps running.
TEST_P(RefusedAnswers, ApplyNothing)
{
    test::AppFolder app;
    const std::string fixtures = app.dir + "fixtures";
    bureau::Options options;
    options.fixtureDir = fixtures;
    bureau::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    server.setStallSeconds(60); // far beyond the client's time-out; stop() ends it

    conduit::ConnectParams p;
    std::unique_ptr<testsupport::TempMariaDb> maria;
    if (GetParam()) {
        maria = std::make_unique<testsupport::TempMariaDb>("tolvar_answers");
        QELV_REQUIRE_MARIADB(*maria);
        p = testsupport::mariaDbParams(*maria);
    } else {
        p.dbType = "SQLITE";
        p.path = app.dir + "local.db";
    }
    auto con = conduit::Connection::open(p);
    if (GetParam()) {
        // Confirms the opened connection really is of the MariaDB kind, so the MariaDB run
        // exercises that backend.
        ASSERT_EQ(con->kind(), testsupport::mariaDbKind());
    }
    // Creates only the five tables rowsApplied counts, from the schema folder under
    // QELV_SOURCE_DIR, which must be set in the environment.
    conduit::Catalogue::load(std::string(std::getenv("QELV_SOURCE_DIR")) + "/data/schema")
        .create(*con, {"GGB", "ZSXXB", "PZB", "KJYWRXXB", "JKZHXX"});
    tabula::setConnection(con);
    // The local database type is set to 4 for the MariaDB run and 0 for SQLite, matching the
    // connection installed just above.
    ps::gdtLocalDBType = GetParam() ? 4 : 0;

    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's fixtures so a file left from an earlier case cannot satisfy
        // or break this one.
        fs::remove_all(fixtures);
        fs::create_directories(fixtures + "/" + std::to_string(c.code));
        for (const auto &[name, content] : c.files)
            test::writeFile(fixtures + "/" + std::to_string(c.code) + "/" + name,
                            text::toGbk(content));
        server.setMode(c.mode);
        // Re-points the client at the same server every case with the case's time-out. The stall
        // case passes 1 second while the server stalls for 60.
        app.setServer({"127.0.0.1", server.port(), "bureau"}, 0, c.timeOut);

        std::string msg;
        // Runs the exchange for the case's code with an empty third argument.
        const bool ok = wirelane(c.code, msg, "");
        EXPECT_EQ(ok, c.ok);
        // A substring match, so a catalogue message may sit inside longer surrounding text.
        EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
        // The last 66 characters must all be asterisks. For a 100-character message, substr(34)
        // takes exactly those 66. A message shorter than 66 is compared whole and cannot match.
        EXPECT_EQ(msg.substr(msg.size() >= 66 ? msg.size() - 66 : 0), std::string(66, '*'));
        // Progress must reach 100 even when the answer is refused.
        EXPECT_EQ(ps::giPCurrentPos.load(), 100);
        EXPECT_EQ(rowsApplied(*con), 0);
        std::vector<std::string> left;
        // Any regular file left under Temp counts as a leftover work file; empty directories are
        // tolerated.
        for (const auto &e : fs::recursive_directory_iterator(app.dir + "Temp")) {
            if (e.is_regular_file())
                left.push_back(e.path().string());
        }
        EXPECT_EQ(left, std::vector<std::string>());
    }
    // Stopping the server also ends any stall still in progress. The connection is released so it
    // does not outlive this test's database.
    server.stop();
    tabula::setConnection(nullptr);
}

// Names the two instances Sqlite and MariaDb after the parameter.
INSTANTIATE_TEST_SUITE_P(Databases, RefusedAnswers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "MariaDb" : "Sqlite");
                         });

// Uses HTTPS with a freshly made test PKI. Reaching the server by address fails the host-name
// check before any post. Reaching it as localhost against a stalling server with a one-second
// time-out yields the time-out message.
TEST(ExchangeAnswers, StalledOrMisnamedServersAreTransportFailures)
{
    test::AppFolder app;
    bureau::TestPki pki;
    std::string error;
    ASSERT_TRUE(bureau::makeTestPki(app.dir + "pki", pki, &error)) << error;
    bureau::Options options;
    options.https = true;
    options.certFile = pki.serverCert;
    options.keyFile = pki.serverKey;
    bureau::Server server(options);
    ASSERT_TRUE(server.start(&error)) << error;
    // Turns SSL on and names the test CA as root, so only the host name differs between the two
    // calls.
    app.ini("HTTP", "USE_SSL", "1");
    app.ini("SSL", "ROOT_CERT_FILE", pki.caCert);

    // The certificate names "localhost": by address the host name check refuses the server,
    // although the INI file says nothing about verification.
    app.setServer({"https://127.0.0.1", server.port(), "bureau"});
    // The bureau's certificates need no local data before the post.
    std::string msg;
    EXPECT_FALSE(wirelane(6001, msg, ""));
    EXPECT_NE(msg.find(msgOf(1003010)), std::string::npos) << msg;
    // A post count of zero shows the refusal happened before the server received any request.
    EXPECT_EQ(server.postCount(), 0);

    app.setServer({"https://localhost", server.port(), "bureau"}, 0, 1);
    server.setMode(bureau::Mode::Stall);
    server.setStallSeconds(60); // far beyond the client's time-out; stop() ends it
    msg.clear();
    EXPECT_FALSE(wirelane(6001, msg, ""));
    EXPECT_NE(msg.find(msgOf(1003007)), std::string::npos) << msg;
    server.stop();
}

TEST(ExchangeAnswers, UnknownBusinessCodeLeavesTheMessage)
{
    test::AppFolder app;
    std::string msg = "before";
    // An unknown business code returns false and leaves the caller's message exactly as it was.
    EXPECT_FALSE(wirelane(6003, msg, ""));
    EXPECT_EQ(msg, "before");
}
