// The exchange operations end to end: Tolvar, the transport component and the bureau test
// server over HTTP and HTTPS, answers applied to SQLite and to MariaDB.

#include "qelv/bureau/server.h"
#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/mariadb.h"
#include "qelv/tolvar/base64.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;
namespace ps = qelv::paramstore;
using namespace qelv;
using namespace qelv::tolvar;
using qelv::tolvar::test::AppFolder;

namespace {

// The agent code under which every row the answers produce is read back, and which the request
// files must carry.
const std::string kAgent = "110105000000001";
// The tables the exchange operations write.
const std::vector<std::string> kTables = {"GGB", "ZSXXB", "PZB", "KJYWRXXB", "JKZHXX"};
// The line of sixty-six stars that closes every successful result text. An expected message is the
// done prefix, then a detail line (empty when all went well), then "\r\n" and this line.
const std::string kStars(66, '*');

// Fixtures and the schema catalogue are looked up under QELV_SOURCE_DIR; without it the paths
// resolve against the current working directory.
std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : ".";
}

std::shared_ptr<conduit::Connection> openSqlite(const std::string &file)
{
    conduit::ConnectParams p;
    p.dbType = "SQLITE";
    p.path = file;
    return conduit::Connection::open(p);
}

std::shared_ptr<conduit::Connection> openMaria(const testsupport::TempMariaDb &db)
{
    return conduit::Connection::open(testsupport::mariaDbParams(db));
}

// Creates only the tables named in kTables from the catalogue under data/schema, on whichever
// connection the setting opened.
void createTables(conduit::Connection &con)
{
    conduit::Catalogue::load(sourceDir() + "/data/schema").create(con, kTables);
}

// Reads the first column of the first row as an integer; it is meant for COUNT(*) queries, whose
// single value the tests compare with small counts.
int count(conduit::Connection &con, const std::string &sql, const conduit::Params &params = {})
{
    const conduit::Query q = con.query(sql, params);
    return static_cast<int>(q.field(0).toInt());
}

// Files left in the sub-application's work folder, sub-folders included.
std::vector<std::string> leftFiles(const std::string &dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that was never made, or was already removed, counts as holding no files rather than
    // as an error; ec keeps exists() from throwing.
    if (!fs::exists(dir, ec))
        return out;
    // ec keeps a failure to open the folder from throwing, and the loop then sees no entries. Only
    // regular files are listed, so empty sub-folders left behind do not fail the check.
    for (const auto &e : fs::recursive_directory_iterator(dir, ec)) {
        if (e.is_regular_file())
            out.push_back(e.path().string());
    }
    return out;
}

// Samples the progress pair while an exchange runs.
class ProgressRecorder
{
public:
    // The sampling thread starts at once, so the recorder must be built after the progress globals
    // are reset and before the exchange runs. Each change of the position and message pair is
    // appended; repeats are skipped.
    ProgressRecorder()
    {
        m_thread = std::thread([this] {
            // The starting pair {-1, empty} differs from the pair runExchange resets to (0,
            // empty), so the first sample is always recorded.
            std::pair<int, std::string> last{-1, {}};
            // One more sample after stop(), so the pair the exchange left is always seen.
            for (bool stopping = false; !stopping;) {
                stopping = m_stop;
                // The two globals are read one after the other, not as one unit, so a sample may
                // pair a position with a message from a neighbouring update.
                std::pair<int, std::string> now{ps::giPCurrentPos.load(), ps::gsPCurrentMsg.get()};
                if (now != last) {
                    std::lock_guard lock(m_mutex);
                    m_seen.push_back(now);
                    last = now;
                }
                // Pairs that come and go within this pause can be missed, which is why
                // expectProgress checks only the order of the texts it does see, not that all of
                // them appear.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    // Joining here too means an ASSERT that leaves a test early never destroys a still-joinable
    // thread.
    ~ProgressRecorder() { stop(); }
    // A second call finds the thread no longer joinable and only sets the flag again.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Returns a copy taken under the same mutex the sampler appends under.
    std::vector<std::pair<int, std::string>> seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    // Atomic because the sampler thread reads it while the test thread sets it.
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_seen;
    std::thread m_thread;
};

// Holds the four texts one exchange shows, in progress order, plus the text its result message
// starts with. The done text and that prefix need not be equal; for 6004 their final punctuation
// differs.
struct Texts
{
    std::string preparing, prepared, processing, done, donePrefix;
};

// Keyed by exchange code; a code without an entry, such as 6011, gets no progress check.
const std::map<int, Texts> kTexts = {
    {6004,
     {"正在准备“下载公告信息请求”...", "“下载公告信息请求”准备完毕。", "正在处理“公告信息反馈”...",
      "“下载公告信息”操作完成！", "“下载公告信息”操作完成。\r\n"}},
    {6001,
     {"正在准备“下载局端证书请求”信息...", "“下载局端证书请求”信息准备完毕。",
      "正在处理“局端证书信息反馈”...", "“下载局端证书信息”操作完成。",
      "“下载局端证书信息”操作完成。\r\n"}},
    {6021,
     {"正在准备“下载系统配置信息请求”...", "“下载系统配置信息请求”准备完毕。",
      "正在处理“系统配置信息反馈”...", "“下载系统配置信息”操作完成！",
      "“下载系统配置信息”操作完成。\r\n"}},
    {6002,
     {"正在准备“下载扣缴义务人信息请求”...", "“下载扣缴义务人信息请求”准备完毕。",
      "正在处理“扣缴义务人信息反馈”...", "“下载扣缴义务人信息”操作完成！",
      "“下载扣缴义务人信息”操作完成。\r\n"}},
};

// The frame's own texts appear in their order; the position is a count from 0 to 100 or says
// that the work cannot count (the preparation, the answer's processing); the transport's
// positions lie between 20 and 90 while the post runs; the pair ends at 100 with the done text.
void expectProgress(int code, const std::vector<std::pair<int, std::string>> &seen)
{
    // The certificate upload sets no progress of its own.
    const auto it = kTexts.find(code);
    if (it == kTexts.end())
        return;
    // The recorder's sample taken after stop() means the pair the exchange left is always among
    // those seen.
    ASSERT_FALSE(seen.empty());
    // The last recorded pair is the one the exchange left: position 100 with the done text.
    EXPECT_EQ(seen.back().first, 100) << code;
    EXPECT_EQ(seen.back().second, it->second.done) << code;
    const std::vector<std::string> order = {it->second.preparing, it->second.prepared,
                                            it->second.processing, it->second.done};
    // next is one past the highest text index seen so far, and a repeated text is allowed.
    // Example: preparing (0), then processing (2), then prepared (1) makes next 1, then 3; then k
    // + 1 = 2 is less than 3 and the check fails.
    std::size_t next = 0;
    for (const auto &[pos, msg] : seen) {
        // kPBusy marks work that cannot count; any other position must lie in 0 to 100.
        EXPECT_TRUE(pos == ps::kPBusy || (pos >= 0 && pos <= 100)) << pos;
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (msg == order[k]) {
                EXPECT_GE(k + 1, next) << code << ": " << msg << " out of order";
                next = std::max(next, k + 1);
            }
        }
    }
}

struct RunResult
{
    bool ok = false;
    std::string msg;
};

// Resets the shared progress globals so pairs from an earlier exchange cannot be recorded, samples
// across the wirelane call, and checks progress only when the call succeeded. param is passed on
// unchanged.
RunResult runExchange(int code, const std::string &param = {})
{
    ps::giPCurrentPos = 0;
    ps::gsPCurrentMsg = std::string();
    ProgressRecorder recorder;
    RunResult r;
    r.ok = wirelane(code, r.msg, param);
    // Stopping before seen() makes sure the final pair is recorded and the thread no longer
    // appends.
    recorder.stop();
    if (r.ok)
        expectProgress(code, recorder.seen());
    return r;
}

// Returns the first file the server received, converted from GBK; the result is empty when the
// request carried no file, so any find() on it then fails.
std::string requestFile(const bureau::Received &received)
{
    return received.files.empty() ? std::string() : text::fromGbk(received.files.front().second);
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct Setting
{
    bool https;
    bool maria;
};

// Each test gets its own bureau server and a local database for one of the four settings. SetUp
// points the app folder's settings at the server, and the tabula connection at the database.
class ExchangeEndToEnd : public ::testing::TestWithParam<Setting>
{
protected:
    void SetUp() override
    {
        const Setting s = GetParam();
        bureau::Options options;
        // For HTTPS, a test PKI is made in the app folder: the server gets its certificate and
        // key, and the client's INI gets the SSL switch and the CA file.
        if (s.https) {
            std::string error;
            ASSERT_TRUE(bureau::makeTestPki(app.dir + "pki", pki, &error)) << error;
            options.https = true;
            options.certFile = pki.serverCert;
            options.keyFile = pki.serverKey;
            app.ini("HTTP", "USE_SSL", "1");
            app.ini("SSL", "ROOT_CERT_FILE", pki.caCert);
        }
        server = std::make_unique<bureau::Server>(options);
        // Received files are kept; the tests read the request file back through lastReceived().
        server->setKeepFiles(true);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        // Only the HTTPS host text carries a scheme; the port is read after start() has succeeded.
        app.setServer({s.https ? "https://localhost" : "127.0.0.1", server->port(), "bureau"});

        if (s.maria) {
            maria = std::make_unique<testsupport::TempMariaDb>("tolvar");
            QELV_REQUIRE_MARIADB(*maria);
            con = openMaria(*maria);
            ASSERT_EQ(con->kind(), testsupport::mariaDbKind());
            // The database-type global is kept in step with the connection opened in each branch.
            ps::gdtLocalDBType = 4;
        } else {
            con = openSqlite(app.dir + "local.db");
            ps::gdtLocalDBType = 0;
        }
        createTables(*con);
        // Sets the global connection that tabula functions such as GetConfigXML use.
        tabula::setConnection(con);
    }

    void TearDown() override
    {
        // The global is cleared before con.reset(), so the test's last shared reference goes with
        // the reset; the server stops last.
        tabula::setConnection(nullptr);
        con.reset();
        if (server)
            server->stop();
    }

    // An exchange must leave no regular files under Temp, and if Temp remains, its group and
    // others permission bits must all be clear.
    void expectWorkFoldersRemoved()
    {
        EXPECT_EQ(leftFiles(app.dir + "Temp"), std::vector<std::string>());
        if (fs::exists(app.dir + "Temp")) {
            EXPECT_EQ(fs::status(app.dir + "Temp").permissions() &
                          (fs::perms::group_all | fs::perms::others_all),
                      fs::perms::none);
        }
    }

    AppFolder app;
    bureau::TestPki pki;
    std::unique_ptr<bureau::Server> server;
    std::unique_ptr<testsupport::TempMariaDb> maria;
    std::shared_ptr<conduit::Connection> con;
};

// The first run asks with WYSBH 0 and stores two bulletins; the second run's request carries 12,
// the highest number held.
TEST_P(ExchangeEndToEnd, BulletinsAreStoredOncePerNumber)
{
    RunResult r = runExchange(6004);
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_EQ(r.msg, kTexts.at(6004).donePrefix + "\r\n" + kStars);
    const std::string request = requestFile(server->lastReceived());
    EXPECT_NE(request.find("<QQGGXX><BTXX KJYWRBM=\"" + kAgent +
                           "\" KJYWRMC=\"\" SWDJZH=\"\" FFYF=\"\" ZXGGRQ=\"\" WYSBH=\"0\" "
                           "WJLX=\"27\" FILEVERSION=\"1.02\""),
              std::string::npos)
        << request;

    // Descending order puts bulletin 12 before the one stored as 0.
    conduit::Query q = con->query(
        "SELECT wysbh, xmlmc, xmlwj, ggsj, gxbz FROM ggb WHERE kjywrbm = ? ORDER BY wysbh DESC",
        {kAgent});
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.field("wysbh").toInt(), 12);
    EXPECT_EQ(q.field("xmlmc").toString(), "BLN_12.htm");
    EXPECT_EQ(q.field("xmlwj").toBytes(),
              text::toGbk("<html><body>关于申报期限的公告</body></html>"));
    EXPECT_EQ(q.field("ggsj").toDateTime().format("yyyy-mm-dd hh:nn:ss"), "2026-11-20 09:30:00");
    EXPECT_EQ(q.field("gxbz").toInt(), 0);
    q.next();
    // A number that is not one is stored as 0, the page keeps the text; wrapped Base64 decodes.
    EXPECT_EQ(q.field("wysbh").toInt(), 0);
    EXPECT_EQ(q.field("xmlmc").toString(), "BLN_A7.htm");
    EXPECT_EQ(q.field("xmlwj").toBytes(),
              text::toGbk("<html><body>系统维护通知 & 说明</body></html>"));
    expectWorkFoldersRemoved();

    r = runExchange(6004);
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_NE(requestFile(server->lastReceived()).find("WYSBH=\"12\""), std::string::npos);
}

// The held row with zsyt 1 and content "old" ends up with the answer's certificate, and a row for
// a second purpose is added.
TEST_P(ExchangeEndToEnd, BureauCertificatesReplaceOrAppend)
{
    con->execute("INSERT INTO zsxxb (kjywrbm, zssx, zsyt, zsly, zsnr) VALUES (?, 2, 1, 1, ?)",
                 {kAgent, Bytes{"old"}});
    const RunResult r = runExchange(6001);
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_EQ(r.msg, kTexts.at(6001).donePrefix + "\r\n" + kStars);
    // No request file travels with this request.
    EXPECT_TRUE(server->lastReceived().files.empty());
    conduit::Query q =
        con->query("SELECT zsyt, zsnr FROM zsxxb WHERE kjywrbm = ? AND zssx = 2 ORDER BY zsyt",
                   {kAgent});
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.field("zsnr").toBytes(),
              "-----BEGIN CERTIFICATE-----\nMIIBbureau1\n-----END CERTIFICATE-----\n");
    q.next();
    // All 256 byte values in order; the stored content must keep every byte, including zero and
    // the high bytes.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    EXPECT_EQ(q.field("zsnr").toBytes(), all);
    expectWorkFoldersRemoved();
}

TEST_P(ExchangeEndToEnd, AgentCertificatesUploadReportsSuccess)
{
    // Both rows have zssx 1 and are sent. The zsly 1 row carries its content Base64-encoded; the
    // zsly 0 row is sent with an empty ZSXX element.
    con->execute("INSERT INTO zsxxb (kjywrbm, zssx, zsyt, zsly, zsnr) VALUES (?, 1, 3, 1, ?)",
                 {kAgent, Bytes{"agent-cert"}});
    con->execute("INSERT INTO zsxxb (kjywrbm, zssx, zsyt, zsly, zsnr) VALUES (?, 1, 4, 0, ?)",
                 {kAgent, Bytes{"elsewhere"}});
    const RunResult r = runExchange(6011);
    // EXPECT rather than ASSERT: 6011 has no kTexts entry, and the request is still checked.
    EXPECT_TRUE(r.ok) << r.msg;
    const std::string request = requestFile(server->lastReceived());
    EXPECT_NE(request.find("<ZS><ZSYT>3</ZSYT><ZSXX>" + Base64Encode("agent-cert") +
                           "</ZSXX></ZS><ZS><ZSYT>4</ZSYT><ZSXX/></ZS>"),
              std::string::npos)
        << request;
    EXPECT_NE(request.find("WJLX=\"26\""), std::string::npos);
    expectWorkFoldersRemoved();
}

TEST_P(ExchangeEndToEnd, UpdateListStoresOneRowPerDigest)
{
    ps::gsSDYF = "202611";
    RunResult r = runExchange(6021);
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_EQ(r.msg, kTexts.at(6021).donePrefix + "\r\n" + kStars);
    std::string request = requestFile(server->lastReceived());
    // Nothing is held yet, so 1016 is named with an empty time and an empty digest.
    EXPECT_NE(request.find("<ROWS LXID=\"1016\" GXSJ=\"\" MD5BM=\"\"/>"), std::string::npos)
        << request;

    conduit::Query q = con->query(
        "SELECT lxid, lxsm, gxsj, xmlwj, sylx, md5bm FROM pzb WHERE kjywrbm = ? ORDER BY lxid",
        {kAgent});
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.field("lxid").toString(), "1011");
    EXPECT_EQ(q.field("lxsm").toString(), "登记注册类型");
    EXPECT_EQ(q.field("md5bm").toString(), "0a0b0c0d0e0f10111213141516171819");
    EXPECT_EQ(q.field("gxsj").toDateTime().format("yyyy-mm-dd hh:nn:ss"), "2026-11-26 10:15:00");
    EXPECT_EQ(q.field("xmlwj").toBytes(),
              test::readFile(sourceDir() + "/tests/bureau/fixtures/6021/pz1011.xml"));
    q.next();
    EXPECT_EQ(q.field("lxid").toString(), "1016");
    EXPECT_EQ(q.field("sylx").toInt(), 1);
    // The deduction parameters were read from the new "1016" document after the commit.
    EXPECT_DOUBLE_EQ(ps::gdYzsFykcs.load(), 3500);
    EXPECT_DOUBLE_EQ(ps::gdYycyFyfjjcs.load(), 1300);
    EXPECT_DOUBLE_EQ(ps::gdYycyFykcbz.load(), 4800);
    expectWorkFoldersRemoved();

    // A known digest only moves its row's time; the request names what is held.
    con->execute("UPDATE pzb SET gxsj = ? WHERE lxid = '1016'", {DateTime::fromDate(2026, 1, 1)});
    r = runExchange(6021);
    ASSERT_TRUE(r.ok) << r.msg;
    request = requestFile(server->lastReceived());
    EXPECT_NE(request.find("<ROWS LXID=\"1016\" GXSJ=\"20260101000000\" "
                           "MD5BM=\"9f1c0d1e2a3b4c5d6e7f808182838485\"/>"),
              std::string::npos)
        << request;
    EXPECT_EQ(count(*con, "SELECT COUNT(*) FROM pzb WHERE kjywrbm = ?", {kAgent}), 2);
    EXPECT_EQ(con->query("SELECT gxsj FROM pzb WHERE lxid = '1016'")
                  .field("gxsj")
                  .toDateTime()
                  .format("yyyy-mm-dd hh:nn:ss"),
              "2026-11-25 08:00:00");
}

// A tax formula document whose brackets do not make a tax table is not stored: the one held
// stays the newest, the other documents of the answer are stored, and the result says why. A
// sound one delivered later is stored.
TEST_P(ExchangeEndToEnd, UpdateListKeepsTheFormulasHeldWhenTheNewOnesDoNotRead)
{
    // Builds a 1002 document of two brackets whose second bracket's upper bound is the argument.
    // SX="" leaves the top bracket open; SX="12000" gives it an upper bound, and the document is
    // then refused.
    const auto formulas = [](const char *top) {
        return text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><PZXX><LxID>1002</LxID>"
                           "<Wjsm>计算公式</Wjsm><JSGS SDXM=\"0101\" JSFF=\"monthly\" "
                           "KCE=\"5000\"><JS XX=\"0\" SX=\"3000\" SL=\"0.03\" SSKCS=\"0\"/>"
                           "<JS XX=\"3000\" " +
                           std::string(top) + " SL=\"0.1\" SSKCS=\"210\"/></JSGS></PZXX>");
    };
    // The open version is stored beforehand under the digest 'held', dated earlier than the
    // answer.
    const std::string held = formulas("SX=\"\"");
    con->execute("INSERT INTO pzb (lxid, lxsm, kjywrbm, gxsj, xmlwj, sylx, md5bm) VALUES "
                 "('1002', '计算公式', ?, ?, ?, 1, 'held')",
                 {kAgent, DateTime::fromDate(2026, 1, 1), Bytes{held}});
    // Replaces the server's 6021 answer: a list naming 1002 with the given digest and 1011 with
    // the fixture's digest, plus both documents.
    const auto answer = [&](const std::string &document, const char *md5) {
        const std::string list =
            "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><QQGXLBXX><BTXX WJLX=\"29\"/>"
            "<RECORD><ROWS LXID=\"1002\" GXSJ=\"2026-11-26 10:15:00\" MD5BM=\"" +
            std::string(md5) +
            "\"/><ROWS LXID=\"1011\" GXSJ=\"2026-11-26 10:15:00\" "
            "MD5BM=\"0a0b0c0d0e0f10111213141516171819\"/></RECORD></QQGXLBXX></DZSBB>";
        const std::string fixtures = sourceDir() + "/tests/bureau/fixtures/6021/";
        server->setAnswerFiles("6021", {{"SB_HEAD.xml", test::readFile(fixtures + "SB_HEAD.xml")},
                                        {"ywgzfk.xml", list},
                                        {"pz1002.xml", document},
                                        {"pz1011.xml", test::readFile(fixtures + "pz1011.xml")}});
    };
    answer(formulas("SX=\"12000\""), "closed");
    RunResult r = runExchange(6021);
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_EQ(r.msg, kTexts.at(6021).donePrefix +
                         "税务机关下发的个人所得税计算公式（配置表1002）不能使用，没有保存，本系统继续"
                         "使用原有的计算公式。原因：所得项目[0101]的计算公式第2级税率级次是最高一级，"
                         "不能有上限[12000]。\r\n" +
                         kStars);
    conduit::Query q = con->query("SELECT md5bm, xmlwj FROM pzb WHERE lxid = '1002'");
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("md5bm").toString(), "held");
    EXPECT_EQ(q.field("xmlwj").toBytes(), held);
    // 1011 is stored even though 1002 was refused.
    EXPECT_EQ(count(*con, "SELECT COUNT(*) FROM pzb WHERE lxid = '1011'"), 1);
    EXPECT_EQ(tabula::GetConfigXML("1002", kAgent), held);
    expectWorkFoldersRemoved();

    // The trailing space makes the sound document differ from held byte for byte, so GetConfigXML
    // shows which one is the newest.
    const std::string sound = formulas("SX=\"\"") + " ";
    answer(sound, "sound");
    r = runExchange(6021);
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_EQ(r.msg, kTexts.at(6021).donePrefix + "\r\n" + kStars);
    // Two 1002 rows now exist: the held one and the sound one.
    EXPECT_EQ(count(*con, "SELECT COUNT(*) FROM pzb WHERE lxid = '1002'"), 2);
    EXPECT_EQ(tabula::GetConfigXML("1002", kAgent), sound);
}

TEST_P(ExchangeEndToEnd, AgentInformationIsAppliedWhole)
{
    // Starting from false shows that the exchange itself set the flag to true.
    ps::gbYyyshy = false;
    RunResult r = runExchange(6002);
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_EQ(r.msg, kTexts.at(6002).donePrefix + "\r\n" + kStars);
    // Nothing is held under 1000 yet, so QQRQ is empty on the first run.
    EXPECT_NE(requestFile(server->lastReceived()).find("QQRQ=\"\" WJLX=\"25\""), std::string::npos);

    conduit::Query a = con->query("SELECT * FROM kjywrxxb WHERE kjywrbm = ?", {kAgent});
    ASSERT_EQ(a.recordCount(), 1);
    EXPECT_EQ(a.field("kjywrmc").toString(), "测试扣缴单位 O'Neil & 合伙");
    EXPECT_EQ(a.field("nsrsbh").toString(), kAgent);
    EXPECT_EQ(a.field("zgswjg").toString(), "11101050000");
    EXPECT_EQ(a.field("dz").toString(), "北京市朝阳区建国路1号");
    EXPECT_EQ(a.field("frdb").toString(), "王法人");
    EXPECT_EQ(a.field("djzclx").toString(), "530");
    EXPECT_DOUBLE_EQ(a.field("gsgbze").toDouble(), 1234567.5);
    EXPECT_EQ(a.field("zgswjgmc").toString(), "北京市朝阳区税务局");
    EXPECT_EQ(a.field("sfss").toString(), "1");
    EXPECT_TRUE(ps::gbYyyshy.load());
    EXPECT_EQ(ps::gsZGSWJG_Guide.get(), "11101050000");
    EXPECT_EQ(ps::gsSWDJZH_Guide.get(), kAgent);

    conduit::Query z =
        con->query("SELECT jkfsdm, yhmc, sfmrzh, ztbz FROM jkzhxx WHERE kjywrbm = ? ORDER BY jkfsdm",
                   {kAgent});
    ASSERT_EQ(z.recordCount(), 2);
    // The second row with the same method, bank kind and account updated the first.
    EXPECT_EQ(z.field("yhmc").toString(), "工商银行朝阳支行");
    EXPECT_EQ(z.field("ztbz").toInt(), 2);
    z.next();
    EXPECT_EQ(z.field("jkfsdm").toString(), "2");

    EXPECT_EQ(con->query("SELECT gxsj FROM pzb WHERE kjywrbm = ? AND lxid = '1000'", {kAgent})
                  .field("gxsj")
                  .toDateTime()
                  .format("yyyy-mm-dd hh:nn:ss"),
              "2026-11-28 16:45:10");
    expectWorkFoldersRemoved();

    // The second run's QQRQ is the stored 1000 time, 2026-11-28 16:45:10, written as
    // 20261128164510. Neither table gains a row.
    r = runExchange(6002);
    ASSERT_TRUE(r.ok) << r.msg;
    EXPECT_NE(requestFile(server->lastReceived()).find("QQRQ=\"20261128164510\""),
              std::string::npos);
    EXPECT_EQ(count(*con, "SELECT COUNT(*) FROM pzb WHERE lxid = '1000'"), 1);
    EXPECT_EQ(count(*con, "SELECT COUNT(*) FROM kjywrxxb"), 1);
}

// All four combinations of HTTP or HTTPS with SQLite or MariaDB; the name function gives instances
// such as HttpSqlite and HttpsMariaDb.
INSTANTIATE_TEST_SUITE_P(Transports, ExchangeEndToEnd,
                         ::testing::Values(Setting{false, false}, Setting{true, false},
                                           Setting{false, true}, Setting{true, true}),
                         [](const ::testing::TestParamInfo<Setting> &info) {
                             return std::string(info.param.https ? "Https" : "Http") +
                                    (info.param.maria ? "MariaDb" : "Sqlite");
                         });
