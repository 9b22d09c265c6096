// Certavo loaded as an outside loader loads it, with the stand-in vendor library at its
// configured path and the bureau test server answering 6001.

#include "loader.h"
#include "support.h"

#include <qelv/bureau/server.h>
#include <qelv/core/base64.h>
#include <qelv/core/notifier.h>
#include <qelv/paramstore/paramstore.h>
#include <qelv/testsupport/exchange.h>
#include <qelv/testsupport/files.h>
#include <qelv/testsupport/zipfiles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
namespace ps = qelv::paramstore;
using namespace qelv;
using namespace qelv::certtest;
using qelv::testsupport::readZip;
using qelv::testsupport::writeZip;

namespace {

// Every answer file starts with this GBK declaration; the failure cases convert their text to GBK
// to match it.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
// A head with no GGCW block counts as success; the bureau-error case swaps in one that has it.
const std::string kHead = kDecl + "<SB_HEAD><QQID>Q1</QQID></SB_HEAD>";
// The notice expected whenever InitCa cannot use the configured vendor library.
const std::string kInstall = "请确认您的电脑上是否正常或未安装本地区CA数字证书客户端软件。\r\n"
                             "如果您无法处理，请拨打客户服务热线：400-000-0000！";

// The 6001 answer file with one ZS per text (ZSXX as given).
std::string certificatesFile(const std::vector<std::string> &zsxx)
{
    // ZSYT numbers the elements from 1, so SetUp's answer gives bureauA as 1 and bureauB as 2;
    // packets are sealed for the last one.
    std::string body = kDecl + "<DZSBB><JDZSXX>";
    for (std::size_t i = 0; i < zsxx.size(); ++i)
        body += "<ZS><ZSYT>" + std::to_string(i + 1) + "</ZSYT><ZSXX>" + zsxx[i] + "</ZSXX></ZS>";
    return body + "</JDZSXX></DZSBB>";
}

// Only for failure messages: the entries' names without their contents.
std::vector<std::string> entryNames(const testsupport::ZipEntries &entries)
{
    std::vector<std::string> names;
    for (const auto &e : entries)
        names.push_back(e.first);
    return names;
}

std::vector<std::string> filesUnder(const std::string &dir)
{
    // Paths come back relative to dir and sorted, so dir needs its trailing slash: temp() yields
    // "serverCert.dat", not "/serverCert.dat". A missing folder gives an empty list, as the
    // error_code overloads do not throw.
    std::vector<std::string> out;
    std::error_code ec;
    if (fs::exists(dir, ec))
        for (const auto &e : fs::recursive_directory_iterator(dir, ec))
            if (!e.is_directory())
                out.push_back(e.path().string().substr(dir.size()));
    std::sort(out.begin(), out.end());
    return out;
}

class CertavoPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("XDG_CACHE_HOME", (app.dir + "cache").c_str(), 1);
        // The server must be running before setServer reads its port.
        ASSERT_TRUE(server.start(&m_error)) << m_error;
        app.setServer({"127.0.0.1", server.port(), "bureau"});
        // The bureau certificates are checked against this root; the download test clears the
        // setting at its end.
        testsupport::writeFile(app.dir + "pki/root.pem", testPki().root.cert);
        app.ini("CA", "BureauRootCert", app.dir + "pki/root.pem");
        // The library file is installed as libvacaclientapi.so while the setting names
        // vacaclientapi.dll in the same folder; the InitCa test shows both forms are accepted.
        installDevice(vendor, "libvacaclientapi.so", testPki().user.cert, testPki().user.key);
        app.ini("CA", "VendorLibrary", vendor + "vacaclientapi.dll");
        // Two certificates, bureauA then bureauB, so a packet sealed for bureauB shows the last
        // one is used.
        answerCertificates(
            {base64::encode(testPki().bureauA.cert), base64::encode(testPki().bureauB.cert)});
        testsupport::writeFile(app.dir + "source.xml", "<DZSBB>申报数据</DZSBB>");
        setNoticeHandler({});
        notify(NoticeKind::Logged, "");
        // Loaded after the server, settings and files exist; TearDown unloads it before stopping
        // the server.
        plugin = std::make_unique<PluginLoader>(binDir() + "/libCertavo.so");
    }
    void TearDown() override
    {
        plugin.reset();
        server.stop();
    }

    // Replaces both 6001 answer files at once; the next download serves them.
    void answerCertificates(const std::vector<std::string> &zsxx)
    {
        server.setAnswerFiles("6001",
                              {{"SB_HEAD.xml", kHead}, {"jdzs.xml", certificatesFile(zsxx)}});
    }
    // Under the cache home set in SetUp; the trailing slash suits filesUnder.
    std::string temp() const { return app.dir + "cache/qelv/Certavo/Temp/"; }
    // A packet as the bureau sends it: the content key sealed for recipient (Base64) and the
    // payload enciphered with it.
    std::string answerPacket(const std::string &payloadName, const std::string &plain,
                             const Pem &recipient = testPki().user)
    {
        // A fresh 32-byte content key for each packet.
        const std::string key = randomBytes(32);
        const std::string file = app.dir + "answer.zip";
        // KEY_0001.dat holds the content key sealed for the recipient's certificate, in Base64,
        // and the payload is enciphered with that key; passing bureauA makes a packet the user
        // cannot open.
        EXPECT_TRUE(writeZip(file, {{"KEY_0001.dat", base64::encode(sealFor(recipient, key))},
                                    {payloadName, gcmSeal(key, plain)}}));
        // Each call overwrites the same answer.zip.
        return file;
    }

    tolvar::test::AppFolder app;
    bureau::Server server;
    std::string vendor = app.dir + "vendor/";
    std::unique_ptr<PluginLoader> plugin;
    std::string m_error;
};

} // namespace

TEST_F(CertavoPlugin, InitCaNeedsTheVendorLibraryAtItsConfiguredPath)
{
    struct Case
    {
        const char *what;
        std::string setting;
        bool ok;
    };
    // Only an existing absolute path is accepted, either the .dll name or the .so file in the
    // vendor folder; bare and relative names fail even though a copy sits beside the plug-ins.
    const Case cases[] = {
        {"the library's name in the configured folder", vendor + "vacaclientapi.dll", true},
        {"the library's file", vendor + "libvacaclientapi.so", true},
        {"nothing at the path", app.dir + "none/vacaclientapi.dll", false},
        // The plug-ins' own folder holds a copy: a search would find it.
        {"a bare name is not searched for", "vacaclientapi.dll", false},
        {"a relative path", "vendor/vacaclientapi.dll", false},
        {"no setting", "", false},
    };
    for (const Case &c : cases) {
        // The setting is rewritten per case, and FinalCa answers true after a failed InitCa too.
        app.ini("CA", "VendorLibrary", c.setting);
        notify(NoticeKind::Logged, "");
        EXPECT_EQ(plugin->InitCa(0, 1), c.ok) << c.what;
        EXPECT_EQ(lastNotice(), c.ok ? "" : kInstall) << c.what;
        EXPECT_TRUE(plugin->FinalCa());
    }
}

TEST_F(CertavoPlugin, PacketIsSealedForTheLastBureauCertificateAndHoldsThreeEntries)
{
    ASSERT_TRUE(plugin->InitCa(0, 1));
    const std::string packet = app.dir + "packet.zip";
    ASSERT_TRUE(plugin->CaPacketEncrypt(kUser, app.dir + "source.xml", packet)) << lastNotice();

    // 6001 went through the exchange with the time and the user as its parameter.
    EXPECT_EQ(server.postCount(), 1);
    // WYSBH is seventeen digits, an underscore and the user id.
    EXPECT_TRUE(std::regex_match(server.lastReceived().field("WYSBH"), std::regex("\\d{17}_" + kUser)))
        << server.lastReceived().field("WYSBH");
    // A successful download leaves the progress at 100 with its completion text.
    EXPECT_EQ(ps::giPCurrentPos.load(), 100);
    EXPECT_EQ(ps::gsPCurrentMsg.get(), "“下载局端证书信息”操作完成。");

    const auto entries = readZip(packet);
    ASSERT_EQ(entries.size(), 3u) << ::testing::PrintToString(entryNames(entries));
    EXPECT_TRUE(std::regex_match(entries[0].first, std::regex("SB06_" + kUser + "_\\d{17}_50\\.zip")))
        << entries[0].first;
    EXPECT_EQ(entries[1].first, "userCert.dat");
    EXPECT_EQ(entries[2].first, "servercert.cer");
    EXPECT_EQ(entries[1].second, testPki().user.cert);
    // The server certificate carried is bureauB, the last of the two answered in SetUp.
    EXPECT_EQ(entries[2].second, testPki().bureauB.cert);
    // Only the holder of the last certificate opens the sealed data.
    std::string plain;
    // bureauB's key opens the envelope and bureauA's does not, so it is sealed for one recipient
    // only.
    ASSERT_TRUE(openEnvelope(entries[0].second, testPki().bureauB, plain));
    EXPECT_EQ(plain, "<DZSBB>申报数据</DZSBB>");
    EXPECT_FALSE(openEnvelope(entries[0].second, testPki().bureauA, plain));
    // No working file stays behind; the folder is the user's alone.
    EXPECT_EQ(filesUnder(temp()), std::vector<std::string>());
    // owner_all alone means no group or other access to the working folder.
    EXPECT_EQ(fs::status(temp()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(filesUnder(app.dir + "Temp/"), std::vector<std::string>());
}

TEST_F(CertavoPlugin, ADownloadThatBringsNoTrustedCertificateSealsNothing)
{
    const auto b64 = [](const std::string &s) { return base64::encode(s); };
    struct Case
    {
        const char *what;
        std::vector<std::pair<std::string, std::string>> answer;
        std::string expected; // the text shown, or its start when it ends with "…"
    };
    // One text, the message of code 1004015, covers the four cases with no usable last
    // certificate; the first case fails although its first element is valid, since only the last
    // counts.
    const std::string noCert = ps::GetLastErrMsg(1004015);
    const Case cases[] = {
        {"the last element is not a certificate",
         {{"SB_HEAD.xml", kHead},
          {"jdzs.xml", certificatesFile({b64(testPki().bureauB.cert), b64("abc")})}},
         noCert},
        {"an element that is not Base64",
         {{"SB_HEAD.xml", kHead}, {"jdzs.xml", certificatesFile({"***"})}},
         noCert},
        {"no certificate element",
         {{"SB_HEAD.xml", kHead}, {"jdzs.xml", kDecl + "<DZSBB/>"}},
         noCert},
        {"no answer file", {{"SB_HEAD.xml", kHead}}, noCert},
        {"the bureau's error",
         {{"SB_HEAD.xml",
           kDecl + "<SB_HEAD><GGCW><GGCWDM>E07</GGCWDM><GGCWXX>证书服务暂停</GGCWXX></GGCW>"
                   "</SB_HEAD>"},
          {"jdzs.xml", certificatesFile({b64(testPki().bureauB.cert)})}},
         "局端服务器处理结果如下：\r\n[E07]证书服务暂停"},
        {"a certificate of another root",
         {{"SB_HEAD.xml", kHead},
          {"jdzs.xml", certificatesFile({b64(testPki().foreignBureau.cert)})}},
         "局端证书未通过验证：unable to get local issuer certificate"},
        {"an expired certificate",
         {{"SB_HEAD.xml", kHead},
          {"jdzs.xml", certificatesFile({b64(testPki().expiredBureau.cert)})}},
         "局端证书未通过验证：certificate has expired"},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto &[name, content] : c.answer)
            files.emplace_back(name, text::toGbk(content));
        server.setAnswerFiles("6001", files);
        notify(NoticeKind::Logged, "");
        // A fresh InitCa per case, so no certificate from an earlier case is cached.
        ASSERT_TRUE(plugin->InitCa(0, 1));
        EXPECT_FALSE(plugin->CaPacketEncrypt(kUser, app.dir + "source.xml", app.dir + "p.zip"))
            << c.what;
        EXPECT_EQ(lastNotice(), c.expected) << c.what;
        // A failed download also ends the progress at 100, with the error text as its message.
        EXPECT_EQ(ps::giPCurrentPos.load(), 100) << c.what;
        EXPECT_EQ(ps::gsPCurrentMsg.get(), "处理“局端证书信息反馈”时出错！") << c.what;
        EXPECT_FALSE(fs::exists(app.dir + "p.zip")) << c.what;
        // Nothing stays in the working folder after a failure.
        EXPECT_EQ(filesUnder(temp()), std::vector<std::string>()) << c.what;
        EXPECT_TRUE(plugin->FinalCa());
    }

    // Without a configured root nothing can be trusted.
    answerCertificates({base64::encode(testPki().bureauB.cert)});
    // With the root setting empty, the notice names BureauRootCert.
    app.ini("CA", "BureauRootCert", "");
    ASSERT_TRUE(plugin->InitCa(0, 1));
    EXPECT_FALSE(plugin->CaPacketEncrypt(kUser, app.dir + "source.xml", app.dir + "p.zip"));
    EXPECT_NE(lastNotice().find("BureauRootCert"), std::string::npos) << lastNotice();
}

TEST_F(CertavoPlugin, AFailedPostEndsTheDownloadsProgressWithItsText)
{
    // Each server failure mode and the error code whose message it should produce: a 500 status
    // gives 1003009, a closed connection 1003008.
    const std::pair<bureau::Mode, int> cases[] = {{bureau::Mode::Status500, 1003009},
                                                  {bureau::Mode::Close, 1003008}};
    for (const auto &[mode, code] : cases) {
        server.setMode(mode);
        ASSERT_TRUE(plugin->InitCa(0, 1));
        notify(NoticeKind::Logged, "");
        EXPECT_FALSE(plugin->CaPacketEncrypt(kUser, app.dir + "source.xml", app.dir + "p.zip"));
        // The message, CR LF and 66 asterisks; the same text is both the notice and the progress
        // message.
        const std::string text = ps::GetLastErrMsg(code) + "\r\n" + std::string(66, '*');
        EXPECT_EQ(lastNotice(), text) << code;
        EXPECT_EQ(ps::giPCurrentPos.load(), 100) << code;
        EXPECT_EQ(ps::gsPCurrentMsg.get(), text) << code;
        EXPECT_FALSE(fs::exists(app.dir + "p.zip"));
        EXPECT_EQ(filesUnder(temp()), std::vector<std::string>()) << code;
        EXPECT_TRUE(plugin->FinalCa());
    }
}

TEST_F(CertavoPlugin, EveryPacketIsSealedWithABureauCertificateFetchedForIt)
{
    // Packing moves the fetched certificate into the packet, so each packet fetches one, for the
    // same user and for a new one, whatever the clear-on-user-change flag.
    for (const unsigned char clear : {1, 0}) {
        const int before = server.postCount();
        ASSERT_TRUE(plugin->InitCa(0, clear));
        const std::string users[] = {kUser, kUser, "110105000000002"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(plugin->CaPacketEncrypt(users[i], app.dir + "source.xml", app.dir + "p.zip"))
                << int(clear) << " " << i << " " << lastNotice();
            // One post per packet: after packets 0, 1 and 2 the count has risen by 1, 2 and 3,
            // even when the user repeats.
            EXPECT_EQ(server.postCount() - before, int(i) + 1) << int(clear) << " " << i;
        }
        ASSERT_TRUE(plugin->FinalCa());
    }

    // An empty id fails before anything is asked of the key or the bureau.
    const int before = server.postCount();
    ASSERT_TRUE(plugin->InitCa(0, 1));
    notify(NoticeKind::Logged, "");
    // An empty id fails with no post, no notice and no file, both for packing and for unpacking.
    EXPECT_FALSE(plugin->CaPacketEncrypt("", app.dir + "source.xml", app.dir + "q.zip"));
    EXPECT_FALSE(plugin->CaUnPacketDecrypt("", answerPacket("FK.zip", "x"), app.dir + "q.xml"));
    EXPECT_EQ(server.postCount(), before);
    EXPECT_EQ(lastNotice(), "");
    EXPECT_FALSE(fs::exists(app.dir + "q.zip"));
    EXPECT_FALSE(fs::exists(app.dir + "q.xml"));
}

TEST_F(CertavoPlugin, AnAnswerIsDecipheredAndKeptInTheDayFolderItsNameGives)
{
    struct Case
    {
        const char *payload;
        const char *day; // empty: the name gives no day, nothing is archived
    };
    // In both dated names the eight digits end just before the underscore; letters there or no
    // digits at all give no day.
    const Case cases[] = {
        {"FKXX00120261205_1234567890.zip", "2026年12月05日"},
        {"X20270131_1234567890.zip", "2027年01月31日"},
        {"FKXX001ABCDEFGH_1234567890.zip", ""},
        {"FK.zip", ""},
    };
    ASSERT_TRUE(plugin->InitCa(0, 1));
    for (const Case &c : cases) {
        notify(NoticeKind::Logged, "");
        // The payload name is appended so each case's plaintext differs.
        const std::string plain = std::string("<FK>反馈</FK>") + c.payload;
        const std::string packet = answerPacket(c.payload, plain);
        ASSERT_TRUE(plugin->CaUnPacketDecrypt(kUser, packet, app.dir + "plain.xml")) << c.payload;
        EXPECT_EQ(testsupport::readFile(app.dir + "plain.xml"), plain);
        const std::string name = c.payload;
        const std::string folder = app.dir + "FeedBackUp/" + c.day + "/";
        if (*c.day) {
            EXPECT_EQ(lastNotice(), "") << c.payload;
            // The archived .zip is the enciphered payload, starting with VAC1; the .CA beside it
            // holds the deciphered text.
            EXPECT_EQ(testsupport::readFile(folder + name).substr(0, 4), "VAC1");
            EXPECT_EQ(testsupport::readFile(folder + name.substr(0, name.size() - 4) + ".CA"),
                      plain);
        } else {
            // An undated name still deciphers; only the backup is skipped, and the notice names
            // the file.
            EXPECT_EQ(lastNotice(), "反馈文件名中没有日期，未能备份：" + name);
        }
        // The payload is gone from the temporary folder.
        EXPECT_FALSE(fs::exists(temp() + name)) << c.payload;
    }
    // Only the two dated answers are archived, each as .CA and .zip.
    EXPECT_EQ(filesUnder(app.dir + "FeedBackUp/"),
              (std::vector<std::string>{"2026年12月05日/FKXX00120261205_1234567890.CA",
                                        "2026年12月05日/FKXX00120261205_1234567890.zip",
                                        "2027年01月31日/X20270131_1234567890.CA",
                                        "2027年01月31日/X20270131_1234567890.zip"}));

    // An answer sealed for another certificate: the vendor's text is shown.
    notify(NoticeKind::Logged, "");
    // Sealed for bureauA: it fails with the vendor's text and writes no output.
    EXPECT_FALSE(plugin->CaUnPacketDecrypt(kUser,
                                           answerPacket("FKXX00120261206_1234567890.zip", "x",
                                                        testPki().bureauA),
                                           app.dir + "other.xml"));
    EXPECT_EQ(lastNotice(), "密钥数据不是发给本证书的。");
    EXPECT_FALSE(fs::exists(app.dir + "other.xml"));
}

TEST_F(CertavoPlugin, AnAnswerReplacesNoCachedCertificateAndLeavesNothingBehind)
{
    ASSERT_TRUE(plugin->InitCa(0, 1));
    // A packet whose source the vendor cannot read: the fetched certificates stay cached.
    EXPECT_FALSE(plugin->CaPacketEncrypt(kUser, app.dir + "missing.xml", app.dir + "p.zip"));
    ASSERT_EQ(server.postCount(), 1);
    ASSERT_EQ(filesUnder(temp()), (std::vector<std::string>{"serverCert.dat", "userCert.dat"}));
    const std::string serverCert = testsupport::readFile(temp() + "serverCert.dat");
    const std::string userCert = testsupport::readFile(temp() + "userCert.dat");
    EXPECT_EQ(serverCert, testPki().bureauB.cert);

    // An answer that carries files under the certificates' names.
    const std::string key = randomBytes(32);
    const std::string payload = "FKXX00120261205_1234567890.zip";
    // The answer carries entries named like the cached certificates but with other contents.
    ASSERT_TRUE(writeZip(app.dir + "answer.zip",
                         {{"serverCert.dat", testPki().bureauA.cert},
                          {"userCert.dat", "not the user's certificate"},
                          {"KEY_0001.dat", base64::encode(sealFor(testPki().user, key))},
                          {payload, gcmSeal(key, "<FK>反馈</FK>")}}));
    notify(NoticeKind::Logged, "");
    EXPECT_TRUE(plugin->CaUnPacketDecrypt(kUser, app.dir + "answer.zip", app.dir + "plain.xml"))
        << lastNotice();
    EXPECT_EQ(testsupport::readFile(app.dir + "plain.xml"), "<FK>反馈</FK>");
    // The cached files keep their content after the answer is unpacked.
    EXPECT_EQ(testsupport::readFile(temp() + "serverCert.dat"), serverCert);
    EXPECT_EQ(testsupport::readFile(temp() + "userCert.dat"), userCert);
    // Of the answer only the archived copies remain.
    EXPECT_EQ(filesUnder(app.dir + "cache/"),
              (std::vector<std::string>{"qelv/Certavo/Temp/serverCert.dat",
                                        "qelv/Certavo/Temp/userCert.dat"}));
    EXPECT_EQ(filesUnder(app.dir + "FeedBackUp/"),
              (std::vector<std::string>{"2026年12月05日/FKXX00120261205_1234567890.CA",
                                        "2026年12月05日/FKXX00120261205_1234567890.zip"}));

    // The next packet uses the cached certificates: sealed for the certificate that passed the
    // check, which it carries.
    ASSERT_TRUE(plugin->CaPacketEncrypt(kUser, app.dir + "source.xml", app.dir + "p.zip"))
        << lastNotice();
    // Still one post: the next packet takes the cached certificate rather than fetching one.
    EXPECT_EQ(server.postCount(), 1);
    const auto entries = readZip(app.dir + "p.zip");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].second, testPki().user.cert);
    EXPECT_EQ(entries[2].second, testPki().bureauB.cert);
    std::string plain;
    EXPECT_TRUE(openEnvelope(entries[0].second, testPki().bureauB, plain));
    EXPECT_FALSE(openEnvelope(entries[0].second, testPki().bureauA, plain));
    // Packing moves the cached certificates into the packet, so the working folder ends empty.
    EXPECT_EQ(filesUnder(temp()), std::vector<std::string>());
}

// An entry name leading out of the working folder fails the whole packet: no output, nothing one
// level up, no archive folder.
TEST_F(CertavoPlugin, APacketWithAnUnsafeNameIsRefusedWhole)
{
    ASSERT_TRUE(plugin->InitCa(0, 1));
    ASSERT_TRUE(writeZip(app.dir + "bad.zip", {{"KEY_0001.dat", "AAAA"},
                                               {"../FKXX00120261205_1234567890.zip", "VAC1"}}));
    EXPECT_FALSE(plugin->CaUnPacketDecrypt(kUser, app.dir + "bad.zip", app.dir + "plain.xml"));
    EXPECT_NE(lastNotice().find("unsafe entry name"), std::string::npos) << lastNotice();
    EXPECT_FALSE(fs::exists(app.dir + "plain.xml"));
    EXPECT_FALSE(fs::exists(app.dir + "cache/qelv/Certavo/FKXX00120261205_1234567890.zip"));
    EXPECT_EQ(filesUnder(temp()), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(app.dir + "FeedBackUp"));
}
