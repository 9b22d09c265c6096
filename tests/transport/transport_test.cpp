// Wirelane created by ProgID through the component layer, posting to the bureau test server.

#include <qelv/bureau/server.h>
#include <qelv/conduit/database.h>
#include <qelv/conduit/schema.h>
#include <qelv/core/gbk.h>
#include <qelv/core/notifier.h>
#include <qelv/core/xmltext.h>
#include <qelv/paramstore/paramstore.h>
#include <qelv/platform/components.h>
#include <qelv/tabula/tabula.h>
#include <qelv/testsupport/files.h>
#include <qelv/testsupport/proccounters.h>
#include <qelv/testsupport/zipbomb.h>
#include <qelv/wirelane/answer.h>
#include <qelv/wirelane/settings.h>
#include <qelv/wirelane/wirelane.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;
namespace ps = qelv::paramstore;
using qelv::Variant;
using qelv::bureau::Mode;
using qelv::platform::Args;
using qelv::testsupport::readFile;
using qelv::testsupport::writeFile;

namespace {

std::string b64(const std::string &bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Servers and the test PKI, shared by every test of the program.
struct Peers
{
    fs::path root;
    qelv::bureau::TestPki pki;
    std::unique_ptr<qelv::bureau::Server> http;
    std::unique_ptr<qelv::bureau::Server> https;
};
Peers *g_peers = nullptr;

class PeersEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_peers = new Peers;
        const char *bin = std::getenv("QELV_BINARY_DIR");
        g_peers->root = fs::path(bin ? bin : fs::temp_directory_path().c_str()) / "temp" /
                        ("transport_" + std::to_string(::getpid()));
        fs::remove_all(g_peers->root);
        fs::create_directories(g_peers->root);
        ::setenv("QELV_CONFIG_HOME", (g_peers->root / "config").c_str(), 1);
        std::string error;
        ASSERT_TRUE(qelv::bureau::makeTestPki((g_peers->root / "pki").string(), g_peers->pki, &error))
            << error;
        g_peers->http = std::make_unique<qelv::bureau::Server>();
        ASSERT_TRUE(g_peers->http->start(&error)) << error;
        qelv::bureau::Options tls;
        tls.https = true;
        tls.certFile = g_peers->pki.serverCert;
        tls.keyFile = g_peers->pki.serverKey;
        g_peers->https = std::make_unique<qelv::bureau::Server>(tls);
        ASSERT_TRUE(g_peers->https->start(&error)) << error;
        const std::string bin_dir = std::getenv("QELV_BIN_DIR") ? std::getenv("QELV_BIN_DIR") : "";
        // Registered by its ".dll" name, as the exchange does.
        ASSERT_TRUE(qelv::platform::registerServer(bin_dir + "/Wirelane.dll", &error)) << error;
    }
    void TearDown() override
    {
        g_peers->http.reset();
        g_peers->https.reset();
        fs::remove_all(g_peers->root);
        delete g_peers;
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new PeersEnvironment);

struct Outcome
{
    int code = -1;
    std::string answer;
    bool answerEmpty = true;
    int position = 0;
    std::string text;
};

class Transport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = g_peers->root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "Temp");
        ps::gsCurrentEnterpriseId = "110105000123";
        ps::gsAccountantYM = "202611";
        ps::gsPKIType = "0004";
        qelv::tabula::setConnection(nullptr);
        g_peers->http->setMode(Mode::Normal);
        g_peers->https->setMode(Mode::Normal);
        g_peers->http->setKeepFiles(true);
        g_peers->https->setKeepFiles(true);
        for (auto *s : {g_peers->http.get(), g_peers->https.get()})
            s->setAnswerFiles(
                "6004",
                {{"SB_HEAD.xml",
                  qelv::text::toGbk(
                      "<?xml version=\"1.0\" encoding=\"GBK\"?><SB_HEAD><QQID>Q1</QQID></SB_HEAD>")},
                 {"GGXX_1.xml", qelv::text::toGbk("<GGXX>公告 & <通知> \"甲\" '乙'</GGXX>")}});
        writeActions("");
    }

    void writeActions(const std::string &text) { writeFile(m_dir / "Action.ini", text); }

    std::string config(const std::string &url, const std::string &http = "",
                       const std::string &ssl = "") const
    {
        return "<?xml version=\"1.0\" encoding=\"GBK\"?><CONFIG>"
               "<SEND_FILE_PATH>" +
               (m_dir / "Temp").string() +
               "</SEND_FILE_PATH>"
               "<RECEIVE_FILE_PATH>" +
               (m_dir / "Temp").string() +
               "</RECEIVE_FILE_PATH>"
               "<PKI_MODULE_NAME>Certavo.dll</PKI_MODULE_NAME><PKI_MODULE_CLASS>TCa</PKI_MODULE_CLASS>"
               "<ACTION_INI_FILE>" +
               (m_dir / "Action.ini").string() +
               "</ACTION_INI_FILE>"
               "<HTTP_CONFIG><URL>" +
               qelv::EncodeXMLText(url) +
               "</URL><PASSWORD>s3cret-pass</PASSWORD>"
               "<TIME_OUT>20</TIME_OUT><USER_PROXY>0</USER_PROXY>" +
               http + "<SSL><ROOT_CERT_FILE>" + (ssl == "noroot" ? "" : g_peers->pki.caCert) +
               "</ROOT_CERT_FILE>"
               "<USER_KEY_PWD>key-secret</USER_KEY_PWD><METHOD>1</METHOD><VERIFY_PEER>0</VERIFY_PEER>" +
               (ssl == "noroot" ? "" : ssl) +
               "</SSL></HTTP_CONFIG>"
               "<CA_CONFIG><SJJMFS>4</SJJMFS></CA_CONFIG></CONFIG>";
    }

    static std::string envelope(const std::string &action,
                                const std::vector<std::pair<std::string, std::string>> &files,
                                const std::string &sender = "110105000123")
    {
        std::string e = "<?xml version=\"1.0\" encoding=\"GBK\"?><SENDER>" + sender +
                        "</SENDER><ACTION_CODE>" + action +
                        "</ACTION_CODE><RESERVED></RESERVED><WYSBH>W2026110001</WYSBH>";
        for (const auto &[name, bytes] : files)
            e += "<FILE><NAME>" + name + "</NAME><CONTENT>" + b64(bytes) + "</CONTENT></FILE>";
        return e;
    }

    std::unique_ptr<qelv::platform::Component> create(const std::string &cfg)
    {
        std::string error;
        auto object = qelv::platform::createObject("Wirelane.HttpImpl", &error);
        EXPECT_TRUE(object) << error;
        if (!object)
            return nullptr;
        Args init{Variant(cfg), Variant()};
        EXPECT_TRUE(object->invoke("Init", init, nullptr, &error)) << error;
        EXPECT_EQ(init[1].toInt(-1), 0);
        return object;
    }

    // One exchange on a fresh object; inspect runs before FreeObject.
    Outcome post(const std::string &cfg, const std::string &request,
                 const std::function<void()> &inspect = {})
    {
        Outcome o;
        auto object = create(cfg);
        if (!object)
            return o;
        ps::giPCurrentPos = 0;
        Args args{Variant(request), Variant(), Variant()};
        std::string error;
        EXPECT_TRUE(object->invoke("PostData", args, nullptr, &error)) << error;
        o.code = static_cast<int>(args[2].toInt(-1));
        o.answerEmpty = args[1].isEmpty();
        o.answer = args[1].toString();
        o.position = ps::giPCurrentPos;
        o.text = ps::gsPCurrentMsg;
        if (inspect)
            inspect();
        Args none;
        EXPECT_TRUE(object->invoke("FreeObject", none));
        return o;
    }

    void expectNoLeftovers() const
    {
        EXPECT_TRUE(fs::is_empty(m_dir / "Temp")) << "work files left in " << (m_dir / "Temp");
    }

    fs::path m_dir;
};

// Bytes with a NUL inside; the array's own closing NUL is not part of them.
constexpr char kBinaryBytes[] = "binary\0\x01\xff bytes";

const std::vector<std::pair<std::string, std::string>> kRequestFiles = {
    {"6004_110105000123_20261201120000000.XML",
     qelv::text::toGbk(
         "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><QQGGXX><BTXX KJYWRBM=\"110105000123\"/>请求</QQGGXX></DZSBB>")},
    {"extra.txt", std::string(kBinaryBytes, sizeof kBinaryBytes - 1)},
};

TEST_F(Transport, PostsOverHttpAndHttpsAndCleansUp)
{
    struct Case
    {
        const char *name;
        qelv::bureau::Server *server;
        std::string url;
    };
    for (const Case &c :
         {Case{"http", g_peers->http.get(), g_peers->http->url()},
          Case{"https", g_peers->https.get(), g_peers->https->url("/bureau", "localhost")}}) {
        SCOPED_TRACE(c.name);
        fs::create_directories(m_dir / "Temp");
        const Outcome o = post(config(c.url), envelope("6004", kRequestFiles), [&] {
            // While the object lives, its work folders are private and hold no configuration.
            int folders = 0;
            for (const auto &e : fs::recursive_directory_iterator(m_dir / "Temp")) {
                if (e.is_directory()) {
                    ++folders;
                    struct stat st
                    {};
                    ::stat(e.path().c_str(), &st);
                    EXPECT_EQ(st.st_mode & 0777, 0700u) << e.path();
                } else {
                    const std::string bytes = readFile(e.path());
                    EXPECT_EQ(bytes.find("s3cret-pass"), std::string::npos) << e.path();
                    EXPECT_EQ(bytes.find("key-secret"), std::string::npos) << e.path();
                }
            }
            EXPECT_EQ(folders, 2);
        });
        ASSERT_EQ(o.code, 0) << o.text;
        EXPECT_EQ(o.position, 90);
        EXPECT_EQ(o.text, "数据通讯完毕。");
        EXPECT_EQ(o.answer,
                  "<?xml version=\"1.0\" encoding=\"GBK\"?><RESPONSE><SENDER>110105000123</SENDER>"
                  "<ACTION_CODE>6004</ACTION_CODE><RESERVED></RESERVED>"
                  "<FILE><NAME>SB_HEAD.xml</NAME><CONTENT>&lt;?xml version=&quot;1.0&quot; "
                  "encoding=&quot;GBK&quot;?&gt;&lt;SB_HEAD&gt;&lt;QQID&gt;Q1&lt;/QQID&gt;&lt;/SB_HEAD&gt;"
                  "</CONTENT></FILE>"
                  "<FILE><NAME>GGXX_1.xml</NAME><CONTENT>&lt;GGXX&gt;公告 &amp; &lt;通知&gt; "
                  "&quot;甲&quot; &apos;乙&apos;&lt;/GGXX&gt;</CONTENT></FILE>"
                  "</RESPONSE>");

        const qelv::bureau::Received r = c.server->lastReceived();
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(r.taxId, "06");
        EXPECT_FALSE(r.versionHeader);
        std::vector<std::string> names;
        for (const auto &f : r.fields)
            names.push_back(f.first);
        EXPECT_EQ(names, (std::vector<std::string>{"SENDER", "ACTION_CODE", "HAS_BODY", "IS_CRYPT",
                                                   "SJJMFS", "IS_COMPRESS", "RESERVE", "CREATE_DATE",
                                                   "RESUME", "RESUME_BEGIN", "WYSBH"}));
        EXPECT_EQ(r.field("SENDER"), "110105000123");
        EXPECT_EQ(r.field("ACTION_CODE"), "6004");
        EXPECT_EQ(r.field("HAS_BODY"), "1");
        EXPECT_EQ(r.field("IS_CRYPT"), "1");
        EXPECT_EQ(r.field("SJJMFS"), "4");
        EXPECT_EQ(r.field("RESERVE"), "");
        EXPECT_EQ(r.field("RESUME_BEGIN"), "0");
        EXPECT_EQ(r.field("WYSBH"), "W2026110001");
        // The packet travels under its own name, without the local folder.
        EXPECT_TRUE(std::regex_match(r.dataFileName, std::regex(R"(SB_06_110105000123_\d{17}\.CA)")))
            << r.dataFileName;
        ASSERT_EQ(r.files.size(), 2u);
        EXPECT_EQ(r.files[0], kRequestFiles[0]);
        EXPECT_EQ(r.files[1], kRequestFiles[1]);
        expectNoLeftovers();
    }
}

TEST_F(Transport, FileContentIsBase64WrappedOrNot)
{
    // Several hundred kilobytes, so the content is decoded in more than one piece.
    std::string bytes(300000, '\0');
    unsigned seed = 7;
    for (char &c : bytes)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    const std::string plain = b64(bytes);
    std::string wrapped = " \t";
    for (std::size_t i = 0; i < plain.size(); i += 76)
        wrapped += plain.substr(i, 76) + "\r\n";
    std::string badChar = plain;
    badChar[200001] = '!';
    struct Case
    {
        const char *name;
        std::string content;
        int code;
    };
    for (const Case &c : {Case{"one line", plain, 0}, Case{"wrapped", wrapped, 0},
                          Case{"bad character", badChar, 1003001},
                          Case{"cut short", plain.substr(0, plain.size() - 1), 1003001}}) {
        SCOPED_TRACE(c.name);
        fs::create_directories(m_dir / "Temp");
        const Outcome o = post(config(g_peers->http->url()),
                               "<SENDER>110105000123</SENDER><ACTION_CODE>6004</ACTION_CODE>"
                               "<FILE><NAME>data.bin</NAME><CONTENT>" +
                                   c.content + "</CONTENT></FILE>");
        EXPECT_EQ(o.code, c.code) << o.text;
        if (c.code == 0) {
            const qelv::bureau::Received r = g_peers->http->lastReceived();
            ASSERT_EQ(r.files.size(), 1u);
            EXPECT_EQ(r.files[0].first, "data.bin");
            EXPECT_TRUE(r.files[0].second == bytes);
        } else {
            EXPECT_EQ(o.text, "创建请求文件临时工作目录出错！");
        }
        expectNoLeftovers();
    }
}

TEST_F(Transport, ProgressMovesForwardThroughTheSteps)
{
    // A few megabytes, so the transfer reports several times.
    std::string big;
    for (int i = 0; big.size() < 6 * 1024 * 1024; ++i)
        big += std::to_string(i * 2654435761u) + ",";
    std::vector<int> seen;
    std::atomic<bool> done{false};
    ps::giPCurrentPos = 0;
    std::thread poller([&] {
        // One more sample after the post has returned, so its last position is always seen.
        for (bool last = false; !last;) {
            last = done;
            const int pos = ps::giPCurrentPos;
            if (seen.empty() || seen.back() != pos)
                seen.push_back(pos);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const Outcome o = post(config(g_peers->http->url()), envelope("6004", {{"big.dat", big}}));
    done = true;
    poller.join();
    ASSERT_EQ(o.code, 0) << o.text;
    EXPECT_EQ(o.position, 90);
    ASSERT_FALSE(seen.empty());
    // The counted positions go forward; between the request sent and the answer begun the
    // position may say busy.
    std::vector<int> counted;
    for (const int pos : seen) {
        EXPECT_TRUE(pos == ps::kPBusy || pos == 0 || pos == 20 || pos == 25 ||
                    (pos >= 30 && pos <= 80) || pos == 85 || pos == 90)
            << pos;
        if (pos != ps::kPBusy)
            counted.push_back(pos);
    }
    EXPECT_TRUE(std::is_sorted(counted.begin(), counted.end()));
    EXPECT_EQ(seen.back(), 90);
}

TEST_F(Transport, EveryFailureHasItsCodeTextAndLeavesNothing)
{
    const std::string http = g_peers->http->url();
    const std::string https = g_peers->https->url("/bureau", "localhost");
    const std::string file = (m_dir / "plain-file").string();
    writeFile(file, "x");
    struct Case
    {
        const char *name;
        int code;
        const char *text;
        std::string cfg;
        Mode mode = Mode::Normal;
        std::string actions = "";
        std::string request = "";
        std::string pki = "0004";
    };
    auto replaceIn = [](std::string s, const std::string &what, const std::string &with) {
        return s.replace(s.find(what), what.size(), with);
    };
    const std::string temp = (m_dir / "Temp").string();
    const std::vector<Case> cases = {
        {"send folder", 1003001, "创建请求文件临时工作目录出错！",
         replaceIn(config(http), "<SEND_FILE_PATH>" + temp, "<SEND_FILE_PATH>" + file)},
        {"blank send folder", 1003001, "创建请求文件临时工作目录出错！",
         replaceIn(config(http), "<SEND_FILE_PATH>" + temp, "<SEND_FILE_PATH>")},
        {"receive folder", 1003002, "创建响应文件临时工作目录出错！",
         replaceIn(config(http), "<RECEIVE_FILE_PATH>" + temp, "<RECEIVE_FILE_PATH>" + file + "/x")},
        {"action table", 1003003, "通讯类型配置文件Action.ini不存在！",
         replaceIn(config(http), "Action.ini<", "Missing.ini<")},
        {"resume query", 1003004, "查询数据库取断点续传文件信息时出错！", config(http),
         Mode::Normal, "[6004]\nActionType=2\nIsBSDownLoad=1\n"},
        {"nothing to zip", 1003005, "文件压缩失败！", config(http), Mode::Normal, "",
         envelope("6004", {})},
        {"unknown cipher type", 1003006, "文件加密操作失败！", config(http), Mode::Normal, "", "",
         "0000"},
        {"stall", 1003007, "通讯连接超时，Http错误码为[0]！",
         replaceIn(config(http), "<TIME_OUT>20", "<TIME_OUT>1"), Mode::Stall},
        {"closed port", 1003008, "网络连接中断，Http错误码为[0]！",
         config("http://127.0.0.1:1/bureau")},
        {"closed mid-answer", 1003008, "网络连接中断，Http错误码为[200]！", config(http),
         Mode::Close},
        {"status 500", 1003009, "数据通讯中断，Http错误码为[500]！", config(http), Mode::Status500},
        {"unknown CA", 1003010, "数据通讯中断，Http错误码为[0]！", config(https, "", "noroot")},
        {"not XML", 1003012, "局端响应信息包格式不合法。", config(http), Mode::NotXml},
        {"broken zip", 1003013, "局端反馈信息包数据解压缩失败！", config(http), Mode::BrokenZip},
        {"zip entry outside", 1003013, "局端反馈信息包数据解压缩失败！", config(https),
         Mode::UnsafeEntry},
        {"wrong cipher", 1003014, "局端反馈信息包数据解密失败！", config(https), Mode::WrongCipher},
        {"no data", 1003015, "组织响应数据包时读文件内容出错！", config(http), Mode::EmptyData},
        {"answer above its limit", 1003010, "数据通讯中断，Http错误码为[200]！",
         config(http, "<MAX_ANSWER_SIZE>200</MAX_ANSWER_SIZE>")},
        {"more answer files than allowed", 1003013, "局端反馈信息包数据解压缩失败！",
         config(http, "<MAX_ANSWER_FILES>1</MAX_ANSWER_FILES>")},
        {"answer files above their total", 1003013, "局端反馈信息包数据解压缩失败！",
         config(http, "<MAX_ANSWER_TOTAL_SIZE>10</MAX_ANSWER_TOTAL_SIZE>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(m_dir / "Temp");
        g_peers->http->setMode(c.mode);
        g_peers->https->setMode(c.mode);
        g_peers->http->setStallSeconds(60); // far beyond the time-out of 1; stop() ends it
        writeActions(c.actions);
        ps::gsPKIType = c.pki;
        const Outcome o = post(c.cfg,
                               c.request.empty() ? envelope("6004", kRequestFiles) : c.request);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.position, 100);
        EXPECT_TRUE(o.answerEmpty);
        EXPECT_EQ(ps::GetLastErrMsg(c.code).empty(), false);
        if (fs::exists(m_dir / "Temp"))
            expectNoLeftovers();
    }
}

// An answer whose packet is a zip bomb (200 MiB of zeros in about 200 KB): refused as an
// answer that does not unpack, with next to nothing written or held, and nothing left behind.
TEST_F(Transport, ZipBombAnswerIsRefusedWithoutDiskOrMemory)
{
    ASSERT_TRUE(
        qelv::testsupport::makeZipBomb((m_dir / "bomb.zip").string(), "SBFK_1.xml", 200ull << 20));
    // One exchange first: what the process sets up once (the HTTP client) is not the bomb's.
    ASSERT_EQ(post(config(g_peers->http->url()), envelope("6004", kRequestFiles)).code, 0);
    g_peers->http->setAnswerZip(readFile(m_dir / "bomb.zip"));
    fs::remove(m_dir / "bomb.zip");
    const qelv::testsupport::ProcessCost cost;
    ASSERT_TRUE(cost.available());
    const Outcome o = post(config(g_peers->http->url()), envelope("6004", kRequestFiles));
    const std::uint64_t written = cost.writtenBytes();
    const std::uint64_t peak = cost.peakGrowthBytes();
    g_peers->http->setAnswerZip("");
    EXPECT_EQ(o.code, 1003013);
    EXPECT_EQ(o.text, "局端反馈信息包数据解压缩失败！");
    RecordProperty("written_bytes", std::to_string(written));
    RecordProperty("peak_growth_bytes", std::to_string(peak));
    EXPECT_LT(written, 4u << 20);
    if (qelv::testsupport::kPeakMemoryMeaningful) {
        EXPECT_LT(peak, 64u << 20);
    }
    expectNoLeftovers();
}

TEST_F(Transport, ActionTableDecidesTheHeadFields)
{
    struct Case
    {
        const char *name;
        std::string actions;
        std::string pki;
        std::map<std::string, std::string> fields; // "" = field absent
        bool data;
    };
    const std::vector<Case> cases = {
        {"no section",
         "",
         "0004",
         {{"HAS_BODY", "1"},
          {"IS_CRYPT", "1"},
          {"SJJMFS", "4"},
          {"IS_COMPRESS", "1"},
          {"RESUME", "1"}},
         true},
        {"plain zip",
         "[6004]\nIsCrypt=0\n",
         "0004",
         {{"IS_CRYPT", "0"}, {"SJJMFS", "0"}, {"IS_COMPRESS", "1"}},
         true},
        {"no body but compress",
         "[6004]\nHasBody=0\nIsCompress=1\nIsCrypt=0\n",
         "0004",
         {{"HAS_BODY", "0"}, {"IS_COMPRESS", "1"}, {"SJJMFS", "0"}},
         false},
        {"crypt, no body, type 0",
         "[6004]\nHasBody=0\nIsCompress=0\n",
         "0000",
         {{"IS_CRYPT", "1"}, {"SJJMFS", "0"}, {"IS_COMPRESS", "0"}},
         false},
        {"crypt, no body, type 7",
         "[6004]\nHasBody=0\n",
         "0007",
         {{"IS_CRYPT", "1"}, {"SJJMFS", ""}},
         false},
        {"keys trimmed, values exact",
         "[6004]\n ActionType = 1 \nIsBSDownLoad=true\n",
         "0004",
         {{"RESUME", "0"}, {"RESUME_BEGIN", "0"}},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeActions(c.actions);
        ps::gsPKIType = c.pki;
        const Outcome o = post(config(g_peers->http->url()), envelope("6004", kRequestFiles));
        ASSERT_EQ(o.code, 0) << o.text;
        const auto r = g_peers->http->lastReceived();
        EXPECT_EQ(r.problem, "");
        for (const auto &[name, value] : c.fields) {
            if (value.empty())
                EXPECT_FALSE(r.hasField(name)) << name;
            else
                EXPECT_EQ(r.field(name), value) << name;
        }
        EXPECT_EQ(r.packetSize > 0, c.data);
        expectNoLeftovers();
    }
}

TEST_F(Transport, ResumeRowsAndLongSendersShapeTheHead)
{
    // The resume record comes from the local database, looked up by agent, month and code.
    qelv::conduit::ConnectParams params;
    params.dbType = "SQLITE";
    params.path = (m_dir / "local.db").string();
    auto con = qelv::conduit::Connection::open(params);
    qelv::conduit::Catalogue::load(std::string(std::getenv("QELV_SOURCE_DIR")) + "/data/schema")
        .create(*con, {"DDXCLSB"});
    con->execute("INSERT INTO ddxclsb (kjywrbm, ffyf, qqlx, lswjcd, lswjm) VALUES (?, ?, ?, ?, ?)",
                 {Variant("110105000123"), Variant("202611"), Variant(6004), Variant(-5),
                  Variant("a.tmp")});
    con->execute("INSERT INTO ddxclsb (kjywrbm, ffyf, qqlx, lswjcd, lswjm) VALUES (?, ?, ?, ?, ?)",
                 {Variant("110105000123"), Variant("202611"), Variant(6021), Variant(1234),
                  Variant("b.tmp")});
    qelv::tabula::setConnection(con);
    writeActions(
        "[6004]\nActionType=2\nIsBSDownLoad=1\n[6021]\nActionType=2\n[6002]\nActionType=2\n");
    g_peers->http->setAnswerFiles("6021", {});
    g_peers->http->setAnswerFiles("6002", {});
    for (const auto &[action, begin] :
         std::vector<std::pair<std::string, std::string>>{{"6004", "0"},
                                                          {"6021", "1234"},
                                                          {"6002", "0"}}) {
        const Outcome o = post(config(g_peers->http->url()), envelope(action, kRequestFiles));
        ASSERT_EQ(o.code, 0) << action << ": " << o.text;
        EXPECT_EQ(g_peers->http->lastReceived().field("RESUME_BEGIN"), begin) << action;
    }
    // A failing query (no such table) is the resume failure.
    con->execute("DROP TABLE ddxclsb");
    Outcome o = post(config(g_peers->http->url()), envelope("6004", kRequestFiles));
    EXPECT_EQ(o.code, 1003004);
    qelv::tabula::setConnection(nullptr);

    // A sender of 30 bytes is cut to 22 in the field and in the packet name.
    writeActions("");
    const std::string sender = "123456789012345678901234567890";
    o = post(config(g_peers->http->url()), envelope("6004", kRequestFiles, sender));
    ASSERT_EQ(o.code, 0) << o.text;
    const auto r = g_peers->http->lastReceived();
    EXPECT_EQ(r.field("SENDER"), sender.substr(0, 22));
    EXPECT_EQ(r.dataFileName.substr(0, 29), "SB_06_" + sender.substr(0, 22) + "_");
    expectNoLeftovers();
}

TEST_F(Transport, NamesFromOutsideAreReducedToBaseNames)
{
    // Request file names with folders land in the work folder under their base names.
    Outcome o = post(config(g_peers->http->url()),
                     envelope("6004", {{"../../escape.xml", "a"}, {"sub/dir/inner.xml", "b"}}));
    ASSERT_EQ(o.code, 0) << o.text;
    auto r = g_peers->http->lastReceived();
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].first, "escape.xml");
    EXPECT_EQ(r.files[1].first, "inner.xml");
    EXPECT_FALSE(fs::exists(m_dir / "escape.xml"));

    // Answer entries in folders come back under their base names.
    g_peers->http->setMode(Mode::NestedEntry);
    o = post(config(g_peers->http->url()), envelope("6004", kRequestFiles));
    ASSERT_EQ(o.code, 0) << o.text;
    EXPECT_NE(o.answer.find("<NAME>GGXX_1.xml</NAME>"), std::string::npos) << o.answer;
    EXPECT_EQ(o.answer.find("dir/"), std::string::npos);

    // A hostile answer sender names no file outside the receive folder and is escaped.
    g_peers->http->setMode(Mode::HostileSender);
    o = post(config(g_peers->http->url()), envelope("6004", kRequestFiles), [&] {
        for (const auto &e : fs::directory_iterator(m_dir))
            EXPECT_TRUE(e.path().filename() == "Temp" || e.path().filename() == "Action.ini")
                << e.path();
    });
    ASSERT_EQ(o.code, 0) << o.text;
    EXPECT_NE(o.answer.find("<SENDER>../../evil&lt;&amp;&gt;</SENDER>"), std::string::npos);
    expectNoLeftovers();
}

TEST_F(Transport, HttpsChecksPeerAndHostUnlessExplicitlyOff)
{
    const std::string byName = g_peers->https->url("/bureau", "localhost");
    const std::string byAddress = g_peers->https->url("/bureau", "127.0.0.1");
    const std::string upgraded = "http://localhost:" + std::to_string(g_peers->https->port()) +
                                 "/bureau";
    struct Case
    {
        const char *name;
        std::string cfg;
        int code;
    };
    const std::vector<Case> cases = {
        {"trusted root, right name", config(byName), 0},
        {"no root: the system store does not know the test CA", config(byName, "", "noroot"),
         1003010},
        {"host name not in the certificate", config(byAddress), 1003010},
        {"VERIFY_PEER 0 alone changes nothing",
         config(byAddress, "", "<VERIFY_PEER>0</VERIFY_PEER>"), 1003010},
        {"USE_SSL 0 keeps an https address secure", config(byName, "<USE_SSL>0</USE_SSL>"), 0},
        {"USE_SSL 1 upgrades an http address", config(upgraded, "<USE_SSL>1</USE_SSL>"), 0},
        {"checks off only when asked for",
         config(byAddress, "<ALLOW_UNVERIFIED_TLS>1</ALLOW_UNVERIFIED_TLS>", "noroot"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = post(c.cfg, envelope("6004", kRequestFiles));
        EXPECT_EQ(o.code, c.code) << o.text;
        expectNoLeftovers();
    }
}

TEST_F(Transport, ComponentMethodsBehaveAsDocumented)
{
    std::string error;
    auto object = qelv::platform::createObject("wirelane.httpimpl", &error);
    ASSERT_TRUE(object) << error;
    Args url{Variant(g_peers->http->url("/ok")), Variant()};
    EXPECT_FALSE(object->invoke("Get", url, nullptr, &error));
    EXPECT_NE(error.find("Init"), std::string::npos) << error;

    Args init{Variant(config(g_peers->http->url())), Variant()};
    ASSERT_TRUE(object->invoke("Init", init));
    Args get{Variant(g_peers->http->url("/empty")), Variant()};
    ASSERT_TRUE(object->invoke("Get", get, nullptr, &error)) << error;
    ASSERT_TRUE(get[1].get<qelv::Bytes>());
    EXPECT_EQ(get[1].get<qelv::Bytes>()->data.size(), 0u);
    get = {Variant(g_peers->http->url("/big")), Variant()};
    ASSERT_TRUE(object->invoke("Get", get, nullptr, &error)) << error;
    EXPECT_EQ(get[1].toBytes().size(), 300000u);
    EXPECT_EQ(ps::giPCurrentPos.load(), 100);
    get = {Variant(g_peers->http->url("/missing")), Variant()};
    EXPECT_FALSE(object->invoke("Get", get, nullptr, &error));
    EXPECT_NE(error.find("404"), std::string::npos) << error;

    for (const auto &[target, expected] :
         std::vector<std::pair<std::string, bool>>{{"   ", false},
                                                   {g_peers->http->url("/ok"), true},
                                                   {g_peers->http->url("/missing"), false},
                                                   {"http://127.0.0.1:1/", false},
                                                   {"ftp://127.0.0.1/", false}}) {
        Args test{Variant(target)};
        Variant result;
        ASSERT_TRUE(object->invoke("TestConnected", test, &result));
        EXPECT_EQ(result.toBool(), expected) << target;
    }

    Args none;
    ASSERT_TRUE(object->invoke("Cancel", none));
    EXPECT_EQ(qelv::lastNotice(), "Cancel");
    EXPECT_TRUE(object->invoke("FreeObject", none));
    EXPECT_TRUE(object->invoke("FreeObject", none));
    Args postArgs{Variant(envelope("6004", {})), Variant(), Variant()};
    EXPECT_FALSE(object->invoke("PostData", postArgs));
}

TEST_F(Transport, PreparedAnswerGoesToEveryPostUnopened)
{
    // A server with another packet key refuses the packet unless it answers without opening it.
    qelv::bureau::Options options;
    options.packetKey = "another key";
    qelv::bureau::Server server(options);
    ASSERT_TRUE(server.start());
    server.setPreparedAnswer("7777", "S9");
    const std::string request = envelope("6004", kRequestFiles);
    for (int i = 0; i < 2; ++i) {
        const Outcome o = post(config(server.url()), request);
        EXPECT_EQ(o.code, 0) << o.text;
        EXPECT_EQ(o.answer, "<?xml version=\"1.0\" encoding=\"GBK\"?><RESPONSE><SENDER>S9</SENDER>"
                            "<ACTION_CODE>7777</ACTION_CODE><RESERVED></RESERVED></RESPONSE>");
    }
    EXPECT_EQ(server.postCount(), 2);
    EXPECT_TRUE(server.lastReceived().fields.empty());

    server.setPreparedAnswer("", "");
    EXPECT_EQ(post(config(server.url()), request).code, 1003009);
    EXPECT_EQ(server.postCount(), 3);
    EXPECT_NE(server.lastReceived().problem.find("wrong key"), std::string::npos)
        << server.lastReceived().problem;
    expectNoLeftovers();
}

TEST(BureauProgram, ServesUntilTerminated)
{
    const std::string program = std::string(std::getenv("QELV_BIN_DIR")) + "/bureau_server";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {program, "--port", "0"};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(http://127\.0\.0\.1:\d+/bureau)"))) << line;

    auto object = qelv::platform::createObject("Wirelane.HttpImpl");
    ASSERT_TRUE(object);
    Args init{Variant(std::string("<CONFIG/>")), Variant()};
    ASSERT_TRUE(object->invoke("Init", init));
    Args test{Variant(line.substr(0, line.size() - 7) + "/ok")};
    Variant up;
    ASSERT_TRUE(object->invoke("TestConnected", test, &up));
    EXPECT_TRUE(up.toBool());

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(BureauProgram, SaysWhenItsPortIsTaken)
{
    qelv::bureau::Server first;
    std::string error;
    ASSERT_TRUE(first.start(&error)) << error;
    qelv::bureau::Server second;
    EXPECT_FALSE(second.start(&error, first.port()));
    EXPECT_EQ(error, "port " + std::to_string(first.port()) +
                         " on 127.0.0.1 is already in use (another bureau test server or program "
                         "listens there); stop it or choose another port with --port N");
    first.stop();
}

TEST(TransportConfig, ReadsElementsByNameWithDefaults)
{
    using qelv::wirelane::parseTransportConfig;
    auto c = parseTransportConfig("<CONFIG><SEND_FILE_PATH>/a&amp;b</SEND_FILE_PATH></CONFIG>");
    EXPECT_EQ(c.SEND_FILE_PATH, "/a&b");
    EXPECT_EQ(c.http.URL, "");
    EXPECT_EQ(c.http.TIME_OUT, 120);
    EXPECT_EQ(c.http.PROXY_PORT, 8080);
    EXPECT_EQ(c.http.CERT_DEPTH, 2);
    EXPECT_TRUE(c.http.VERIFY_PEER && c.http.FAILED_NOPEERCERT && c.http.VERIFY_ONCE);
    EXPECT_FALSE(c.http.ALLOW_UNVERIFIED_TLS);

    c = parseTransportConfig(
        "<URL>outside</URL><CONFIG><HTTP_CONFIG><URL>http://h/p?a=1&amp;b=2</URL><TIME_OUT>abc</TIME_OUT>"
        "<USER_PROXY>TRUE</USER_PROXY><PROXY_MODE>7</PROXY_MODE><USE_SSL>2</USE_SSL>"
        "<SSL><METHOD>9</METHOD><VERIFY_PEER>false</VERIFY_PEER><VERIFY_ONCE>x</VERIFY_ONCE>"
        "<CERT_DEPTH>5</CERT_DEPTH></SSL></HTTP_CONFIG><CA_CONFIG><SJJMFS>4</SJJMFS></CA_CONFIG></CONFIG>");
    EXPECT_EQ(c.http.URL, "http://h/p?a=1&b=2");
    EXPECT_EQ(c.http.TIME_OUT, 120);
    EXPECT_TRUE(c.http.USER_PROXY);
    EXPECT_EQ(c.http.PROXY_MODE, 0);
    EXPECT_TRUE(c.http.USE_SSL);
    EXPECT_EQ(c.http.METHOD, 0);
    EXPECT_FALSE(c.http.VERIFY_PEER);
    EXPECT_TRUE(c.http.VERIFY_ONCE);
    EXPECT_EQ(c.http.CERT_DEPTH, 5);
    EXPECT_EQ(c.caConfigText,
              "<?xml version=\"1.0\" encoding=\"GBK\"?><CA_CONFIG><SJJMFS>4</SJJMFS></CA_CONFIG>");

    // Time-outs: seconds as written; nothing, 0 or less take the default.
    for (const auto &[text, seconds] : std::vector<std::pair<std::string, int>>{{"45", 45},
                                                                                {"1", 1},
                                                                                {"0", 120},
                                                                                {"-3", 120},
                                                                                {"", 120}}) {
        c = parseTransportConfig("<HTTP_CONFIG><TIME_OUT>" + text + "</TIME_OUT></HTTP_CONFIG>");
        EXPECT_EQ(c.http.TIME_OUT, seconds) << text;
    }
}

TEST(TransportConfig, AnswerLimitsAreSettingsWithDefaults)
{
    using qelv::wirelane::parseTransportConfig;
    const qelv::wirelane::AnswerLimits def;
    auto c = parseTransportConfig("<CONFIG/>");
    EXPECT_EQ(c.limits.MAX_ANSWER_SIZE, def.MAX_ANSWER_SIZE);
    EXPECT_EQ(c.limits.MAX_PACK_RATIO, 200);
    c = parseTransportConfig("<CONFIG><MAX_ANSWER_SIZE>1048576</MAX_ANSWER_SIZE>"
                             "<HTTP_CONFIG><MAX_ANSWER_FILES>12</MAX_ANSWER_FILES></HTTP_CONFIG>"
                             "<MAX_ANSWER_FILE_SIZE>0</MAX_ANSWER_FILE_SIZE>"
                             "<MAX_ANSWER_TOTAL_SIZE>-5</MAX_ANSWER_TOTAL_SIZE>"
                             "<MAX_PACK_RATIO>many</MAX_PACK_RATIO></CONFIG>");
    EXPECT_EQ(c.limits.MAX_ANSWER_SIZE, 1048576);
    EXPECT_EQ(c.limits.MAX_ANSWER_FILES, 12);
    EXPECT_EQ(c.limits.MAX_ANSWER_FILE_SIZE, def.MAX_ANSWER_FILE_SIZE);
    EXPECT_EQ(c.limits.MAX_ANSWER_TOTAL_SIZE, def.MAX_ANSWER_TOTAL_SIZE);
    EXPECT_EQ(c.limits.MAX_PACK_RATIO, def.MAX_PACK_RATIO);
}

// The answer text is built with each file streamed into it: its memory is the answer's own and
// a small buffer, not further whole copies of the file; the text is what decoding and escaping
// the whole file gives.
TEST(TransportAnswer, FilesAreStreamedIntoTheAnswer)
{
    const fs::path dir = g_peers->root / "answer-build";
    fs::create_directories(dir);
    std::string gbk;
    const std::string row = qelv::text::toGbk("<ROW NAME=\"扣缴 & '义务人'\">应纳税额</ROW>\n");
    while (gbk.size() < (16u << 20))
        gbk += row;
    gbk += row.substr(0, 1); // half a character at the end
    writeFile(dir / "SBFK_1.xml", gbk);
    writeFile(dir / "SB_HEAD.xml", "<SB_HEAD/>");
    const std::vector<std::string> files = {(dir / "SB_HEAD.xml").string(),
                                            (dir / "SBFK_1.xml").string()};
    const std::size_t fileBytes = gbk.size();
    gbk = std::string();

    std::string answer;
    std::uint64_t peak = 0;
    {
        const qelv::testsupport::ProcessCost cost;
        ASSERT_TRUE(cost.available());
        ASSERT_TRUE(qelv::wirelane::buildAnswerText({"S<1>", "6022", ""}, files, answer));
        peak = cost.peakGrowthBytes();
    }
    RecordProperty("answer_bytes", std::to_string(answer.size()));
    RecordProperty("peak_growth_bytes", std::to_string(peak));
    if (qelv::testsupport::kPeakMemoryMeaningful) {
        EXPECT_LT(peak, answer.size() + (8u << 20)) << "file " << fileBytes;
    }

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><RESPONSE><SENDER>S&lt;1&gt;</SENDER>"
        "<ACTION_CODE>6022</ACTION_CODE><RESERVED></RESERVED><FILE><NAME>SB_HEAD.xml</NAME>"
        "<CONTENT>&lt;SB_HEAD/&gt;</CONTENT></FILE><FILE><NAME>SBFK_1.xml</NAME><CONTENT>" +
        qelv::EncodeXMLText(qelv::text::fromGbk(readFile(dir / "SBFK_1.xml"))) +
        "</CONTENT></FILE></RESPONSE>";
    EXPECT_TRUE(answer == expected);

    std::string kept = "kept";
    EXPECT_FALSE(qelv::wirelane::buildAnswerText({}, {(dir / "missing.xml").string()}, kept));
    EXPECT_FALSE(qelv::wirelane::buildAnswerText({}, {dir.string()}, kept));
    EXPECT_EQ(kept, "kept");
    fs::remove_all(dir);
}

TEST(TransportAnswer, FieldsAreTheDocumentElementsChildren)
{
    std::map<std::string, std::string> values;
    ASSERT_TRUE(qelv::wirelane::readAnswerFields(
        "<?xml version=\"1.0\"?><r><sender> S1 </sender><data><x>a</x>b</data>"
        "<sender>second</sender><n><sender>deep</sender></n></r>",
        values));
    EXPECT_EQ(values["sender"], "S1");
    EXPECT_EQ(values["data"], "ab");
    for (const char *broken : {"", "plain text", "<r><a></r>", "<r/><r/>"}) {
        values = {{"stale", "x"}};
        EXPECT_FALSE(qelv::wirelane::readAnswerFields(broken, values)) << broken;
        EXPECT_TRUE(values.empty());
    }
}

TEST(BureauFixtures, AnswersComeFromTheFixtureFolder)
{
    const fs::path dir = g_peers->root / "fixtures";
    fs::create_directories(dir / "7777");
    writeFile(dir / "7777" / "SB_HEAD.xml",
              "<SB_HEAD><GGCW><GGCWDM>1</GGCWDM><GGCWXX>x</GGCWXX></GGCW></SB_HEAD>");
    writeFile(dir / "7777" / ".action_code", "7001\n");
    qelv::bureau::Options options;
    options.fixtureDir = dir.string();
    qelv::bureau::Server server(options);
    ASSERT_TRUE(server.start());

    const fs::path work = g_peers->root / "fixture-work";
    fs::create_directories(work / "Temp");
    writeFile(work / "Action.ini", "");
    const std::string cfg = "<CONFIG><SEND_FILE_PATH>" + (work / "Temp").string() +
                            "</SEND_FILE_PATH><RECEIVE_FILE_PATH>" + (work / "Temp").string() +
                            "</RECEIVE_FILE_PATH><ACTION_INI_FILE>" +
                            (work / "Action.ini").string() +
                            "</ACTION_INI_FILE><HTTP_CONFIG><URL>" + server.url() +
                            "</URL></HTTP_CONFIG></CONFIG>";
    ps::gsPKIType = "0004";
    auto object = qelv::platform::createObject("Wirelane.HttpImpl");
    ASSERT_TRUE(object);
    Args init{Variant(cfg), Variant()};
    ASSERT_TRUE(object->invoke("Init", init));
    Args args{
        Variant(
            "<SENDER>S1</SENDER><ACTION_CODE>7777</ACTION_CODE><FILE><NAME>a.xml</NAME><CONTENT>" +
            b64("<a/>") + "</CONTENT></FILE>"),
        Variant(), Variant()};
    ASSERT_TRUE(object->invoke("PostData", args));
    EXPECT_EQ(args[2].toInt(), 0) << ps::gsPCurrentMsg.get();
    EXPECT_EQ(
        args[1].toString(),
        "<?xml version=\"1.0\" encoding=\"GBK\"?><RESPONSE><SENDER>S1</SENDER><ACTION_CODE>7001"
        "</ACTION_CODE><RESERVED></RESERVED><FILE><NAME>SB_HEAD.xml</NAME><CONTENT>&lt;SB_HEAD&gt;"
        "&lt;GGCW&gt;&lt;GGCWDM&gt;1&lt;/GGCWDM&gt;&lt;GGCWXX&gt;x&lt;/GGCWXX&gt;&lt;/GGCW&gt;"
        "&lt;/SB_HEAD&gt;</CONTENT></FILE></RESPONSE>");
    object.reset();
    EXPECT_TRUE(fs::is_empty(work / "Temp"));
}

} // namespace
