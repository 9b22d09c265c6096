// Certano loaded as an outside loader loads it, with the stand-in toolkit control registered
// from its configured path.

#include "loader.h"
#include "support.h"

#include <qelv/core/notifier.h>
#include <qelv/platform/components.h>
#include <qelv/testsupport/exchange.h>
#include <qelv/testsupport/files.h>
#include <qelv/testsupport/zipfiles.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
using namespace qelv;
using namespace qelv::certtest;
using qelv::testsupport::readZip;

namespace {

const std::string kProgId = "TkCertToolkits.TkCertToolkits";
const std::string kLibrary = "libTkCertToolkits.so";

class CertanoPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("XDG_CACHE_HOME", (app.dir + "cache").c_str(), 1);
        // CaPacketEncrypt packs this file, and the signed-data check compares the inner decl.zip
        // against exactly this text.
        testsupport::writeFile(app.dir + "decl.xml", "<DZSBB>申报数据</DZSBB>");
        // The default device holds the test user's certificate and key; the enterprise test
        // reinstalls it per case, the signing-error test with one half missing.
        installDevice(device, kLibrary, testPki().user.cert, testPki().user.key);
        // The setting names the full path of the installed file; the registration test expects the
        // canonical form of this same path.
        app.ini("CA", "ToolkitControl", device + kLibrary);
        setNoticeHandler({});
        // An empty notice resets lastNotice(), so a later comparison with "" proves the plug-in
        // said nothing; the tests repeat this before each case.
        notify(NoticeKind::Logged, "");
        // Loaded last, once the cache folder, device and setting are in place; TearDown unloads it
        // before the fixture's members go.
        plugin = std::make_unique<PluginLoader>(binDir() + "/libCertano.so");
    }
    void TearDown() override { plugin.reset(); }

    tolvar::test::AppFolder app;
    // Initialised from app.dir, so app must stay declared above device: members are built in
    // declaration order.
    std::string device = app.dir + "toolkit/";
    std::unique_ptr<PluginLoader> plugin;
};

} // namespace

// Each case issues a certificate with its own subject; the packet is built only when the user id
// passed to CaPacketEncrypt matches the enterprise id found in the subject, ignoring case, whether
// as serialNumber or inside another attribute.
TEST_F(CertanoPlugin, TheCertificateMustNameTheEnterprise)
{
    struct Case
    {
        const char *what;
        Subject subject;
        std::string user;
        bool ok;
    };
    const Case cases[] = {
        {"the id in lower case in the subject",
         {{"CN", "测试扣缴单位"}, {"serialNumber", "91110105ma01abcd2x"}},
         kUser,
         true},
        {"an id in lower case",
         {{"CN", "测试扣缴单位"}, {"serialNumber", kUser}},
         "91110105ma01abcd2x",
         true},
        {"the id inside another attribute", {{"CN", "Branch 91110105MA01ABCD2X"}}, kUser, true},
        {"another enterprise's certificate",
         {{"CN", "测试扣缴单位"}, {"serialNumber", "91110105MA01ABCD3Y"}},
         kUser,
         false},
    };
    for (const Case &c : cases) {
        // A fresh certificate from the test root with the case's subject and the user key,
        // installed so this case's InitCa reads it.
        const Pem cert = issue(testPki().root, c.subject, KeyName::User);
        installDevice(device, kLibrary, cert.cert, cert.key);
        notify(NoticeKind::Logged, "");
        const std::string packet = app.dir + "packet.zip";
        // Removing a packet left by the previous case keeps the exists check of a refused case
        // about this case only.
        fs::remove(packet);
        // InitCa and FinalCa wrap each packet, so every case reads the device anew.
        ASSERT_TRUE(plugin->InitCa(0, 1)) << c.what;
        EXPECT_EQ(plugin->CaPacketEncrypt(c.user, app.dir + "decl.xml", packet), c.ok) << c.what;
        ASSERT_TRUE(plugin->FinalCa());
        if (!c.ok) {
            EXPECT_EQ(lastNotice(), "您所使用的数字证书(KEY)不可用于本系统或不属于该企业。");
            EXPECT_FALSE(fs::exists(packet)) << c.what;
            continue;
        }
        EXPECT_EQ(lastNotice(), "") << c.what;
        // The packet: the signed data, the user's certificate, no server certificate.
        const auto entries = readZip(packet);
        // Three entries: the signed data, the user's certificate and an empty server certificate.
        ASSERT_EQ(entries.size(), 3u) << c.what;
        // The inner name carries the id as passed in, so the lower-case case expects a lower-case
        // name, followed by seventeen digits and _50.
        EXPECT_TRUE(
            std::regex_match(entries[0].first, std::regex("SB06_" + c.user + "_\\d{17}_50\\.zip")))
            << entries[0].first;
        EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"usercert.dat", cert.cert}));
        EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"servercert.cer", ""}));
        // The signed data: the declaration as ".zip" and the signature for the user id.
        testsupport::writeFile(app.dir + "signed.zip", entries[0].second);
        const auto signed_ = readZip(app.dir + "signed.zip");
        ASSERT_EQ(signed_.size(), 2u);
        EXPECT_EQ(signed_[0],
                  (std::pair<std::string, std::string>{"decl.zip", "<DZSBB>申报数据</DZSBB>"}));
        EXPECT_EQ(signed_[1].first, "sign.txt");
        EXPECT_TRUE(verifyDetached(signed_[1].second, c.user, testPki().root)) << c.what;
        // fs::is_empty throws on a missing path, so this also requires that the plug-in made the
        // folder and left it empty.
        EXPECT_EQ(fs::is_empty(app.dir + "cache/qelv/Certano/Temp"), true) << c.what;
    }
}

// Without a key or without a certificate InitCa still succeeds; the failure appears only at
// signing, as a notice ending in the control's code (3 or 1) and with no packet.
TEST_F(CertanoPlugin, AKeyThatCannotSignStopsThePacketWithTheControlsCode)
{
    struct Case
    {
        const char *what;
        bool cert, key;
        std::string expected;
    };
    const Case cases[] = {
        {"no private key", true, false, "对数据签名发生错误，请检查KEY是否插好！错误代码为：3"},
        {"no certificate", false, true, "初始化个人证书失败！错误代码为：1"},
    };
    for (const Case &c : cases) {
        installDevice(device, kLibrary, c.cert ? testPki().user.cert : "",
                      c.key ? testPki().user.key : "");
        ASSERT_TRUE(plugin->InitCa(0, 1)) << c.what;
        EXPECT_FALSE(plugin->CaPacketEncrypt(kUser, app.dir + "decl.xml", app.dir + "p.zip"));
        EXPECT_EQ(lastNotice(), c.expected) << c.what;
        EXPECT_FALSE(fs::exists(app.dir + "p.zip")) << c.what;
        ASSERT_TRUE(plugin->FinalCa());
    }
}

TEST_F(CertanoPlugin, TheControlIsRegisteredFromInitCaToFinalCaOnly)
{
    EXPECT_EQ(platform::registeredLibrary(kProgId), "");
    ASSERT_TRUE(plugin->InitCa(0, 1));
    // Registered under kProgId only between InitCa and FinalCa, with the canonical path of the
    // configured file.
    EXPECT_EQ(platform::registeredLibrary(kProgId), fs::canonical(device + kLibrary).string());
    // Answers are not enciphered here: unpacking answers true whatever it is given.
    EXPECT_TRUE(plugin->CaUnPacketDecrypt(kUser, app.dir + "missing.zip", app.dir + "out.xml"));
    // Even empty arguments answer true, and no output file is made.
    EXPECT_TRUE(plugin->CaUnPacketDecrypt("", "", ""));
    EXPECT_FALSE(fs::exists(app.dir + "out.xml"));
    ASSERT_TRUE(plugin->FinalCa());
    EXPECT_EQ(platform::registeredLibrary(kProgId), "");

    // Without the control file: the installation message, nothing registered, no packet.
    app.ini("CA", "ToolkitControl", app.dir + "none/" + kLibrary);
    // A configured path with no file fails InitCa with the installation notice and registers
    // nothing; CaPacketEncrypt after it fails without a packet, and FinalCa still answers true.
    EXPECT_FALSE(plugin->InitCa(0, 1));
    EXPECT_EQ(lastNotice(), "请确认您的电脑上是否正常或未安装本地区CA数字证书客户端软件。\r\n"
                            "如果您无法处理，请拨打客户服务热线：");
    EXPECT_EQ(platform::registeredLibrary(kProgId), "");
    EXPECT_FALSE(plugin->CaPacketEncrypt(kUser, app.dir + "decl.xml", app.dir + "p.zip"));
    EXPECT_FALSE(fs::exists(app.dir + "p.zip"));
    ASSERT_TRUE(plugin->FinalCa());
}
