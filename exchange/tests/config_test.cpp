/*
 * Tests how TComBuisin builds its transport configuration document from the test folder's INI file
 * and user values. The checks cover the element order and texts, the INI keys it refreshes, how
 * "(*)" enciphered values and "(f)" file values are resolved, and the error ids that stop
 * construction with an empty document. They also cover where the packet key comes from, and that
 * wirelane refuses a blank enterprise before building anything.
 */
#include "qelv/lockbox/lockbox.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/base64.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tripwire/tripwire.h"

#include <gtest/gtest.h>

#include <QDomDocument>

using namespace qelv::tolvar;
using qelv::tolvar::test::AppFolder;

namespace {

// Produces the enciphered INI form: it makes sure the system key exists, encrypts the text,
// encodes it in Base64 and puts "(*)" in front. The exchange deciphers that form when it reads the
// INI file.
std::string encipher(const std::string &plain)
{
    std::string reason, cipher;
    qelv::lockbox::ensureKey(qelv::lockbox::kSystemKeyName, reason);
    qelv::lockbox::encryptBytes(plain, qelv::lockbox::kSystemKeyName, cipher);
    return "(*)" + Base64Encode(cipher);
}

// Element names in document order with their texts (containers have no text of their own).
std::vector<std::pair<std::string, std::string>> flatten(const std::string &xml)
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(QString::fromStdString(xml)));
    std::vector<std::pair<std::string, std::string>> out;
    // A std::function is used because the lambda calls itself.
    std::function<void(const QDomElement &)> walk = [&](const QDomElement &e) {
        // Any element with a child element counts as a container and gets empty text, so the
        // comparison never sees the joined texts of its descendants.
        const bool container = !e.firstChildElement().isNull();
        out.emplace_back(e.tagName().toStdString(), container ? "" : e.text().toStdString());
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            walk(c);
    };
    walk(doc.documentElement());
    return out;
}

} // namespace

TEST(ExchangeConfig, BuildsTheTransportDocumentFromIniAndShell)
{
    AppFolder app;
    // The proxy settings come from user values rather than the INI file, and they surface as the
    // PROXY_* elements.
    app.userValues = {{"ProxyEnable", "1"},
                      {"ProxyMode", "2"},
                      {"ProxyServer", "proxy.local"},
                      {"ProxyPort", "1080"},
                      {"ProxyAuthor", "1"},
                      {"ProxyUser", "pu"},
                      {"ProxyPassword", "proxy-secret"}};
    app.ini("HTTP", "USER_NAME", "hu");
    // Stored enciphered, but it must appear in plain form in the PASSWORD element.
    app.ini("HTTP", "PASSWORD", encipher("http-secret"));
    // An "(f)" path is resolved against the application folder with backslashes turned into
    // slashes, giving app.dir + "certs/ca.pem".
    app.ini("SSL", "ROOT_CERT_FILE", "(f)certs\\ca.pem");
    // Only the lower-case "(f)" marks a path; "(F)kept" passes through literally.
    app.ini("SSL", "USER_KEY_PWD", "(F)kept");
    // Surrounding blanks are trimmed, so " 3 " becomes "3".
    app.ini("SSL", "CERT_DEPTH", " 3 ");
    app.ini("HTTP", "MAX_ANSWER_SIZE", "1048576");
    // A blank ratio leaves the element out entirely, which is why MAX_PACK_RATIO is missing from
    // the expected list.
    app.ini("HTTP", "MAX_PACK_RATIO", " ");

    // The document is built by the constructor itself.
    TComBuisin exchange(6004, "");
    ASSERT_NE(exchange.configXml(), "");
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(exchange.configXml().rfind("<?xml version=\"1.0\" encoding=\"GBK\"?>", 0), 0u);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CONFIG", ""},
        {"SEND_FILE_PATH", app.dir + "Temp"},
        {"RECEIVE_FILE_PATH", app.dir + "Temp"},
        {"PKI_MODULE_NAME", "NoPki"},
        {"PKI_MODULE_CLASS", "NoPki"},
        {"ACTION_INI_FILE", app.dir + "Action.ini"},
        {"HTTP_CONFIG", ""},
        {"URL", "http://127.0.0.1:1/bureau"},
        {"USER_NAME", "hu"},
        {"PASSWORD", "http-secret"},
        {"TIME_OUT", "30"},
        {"USER_PROXY", "1"},
        {"PROXY_MODE", "2"},
        {"PROXY_HOST", "proxy.local"},
        {"PROXY_PORT", "1080"},
        {"PROXY_USER_NAME", "pu"},
        {"PROXY_PWD", "proxy-secret"},
        {"USE_SSL", "0"},
        {"SSL", ""},
        {"ROOT_CERT_FILE", app.dir + "certs/ca.pem"},
        {"USER_CERT_FILE", ""},
        {"USER_KEY_FILE", ""},
        {"USER_KEY_PWD", "(F)kept"},
        {"METHOD", "1"},
        {"VERIFY_PEER", "1"},
        {"FAILED_NOPEERCERT", "1"},
        {"VERIFY_ONCE", "0"},
        {"CERT_DEPTH", "3"},
        {"CA_CONFIG", ""},
        {"SJJMFS", "0000"},
        {"MAX_ANSWER_SIZE", "1048576"},
    };
    EXPECT_EQ(flatten(exchange.configXml()), expected);

    // The network keys were refreshed, the proxy password only in enciphered form.
    EXPECT_EQ(app.iniValue("NETWORK", "RECEIVE_SERVER_ADDR"), "http://127.0.0.1");
    EXPECT_EQ(app.iniValue("NETWORK", "RECEIVE_SERVER_PORT"), "1");
    EXPECT_EQ(app.iniValue("NETWORK", "PROXY_VALIDATE"), "1");
    EXPECT_EQ(app.iniValue("HTTP", "URL"), "http://127.0.0.1:1/bureau");
    const std::string stored = app.iniValue("NETWORK", "PROXY_USER_PWD");
    EXPECT_EQ(stored.rfind("(*)", 0), 0u);
    const std::string file = qelv::tolvar::test::readFile(app.dir + "ZazErozorav.Ini");
    EXPECT_EQ(file.find("proxy-secret"), std::string::npos);
    // The rewritten INI file must be readable by its owner only.
    EXPECT_EQ(std::filesystem::status(app.dir + "ZazErozorav.Ini").permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST(ExchangeConfig, ServerTypeAndSchemeEdgeCases)
{
    AppFolder app;
    {
        // Another server type leaves address, port, path and time-out empty.
        app.setServer({"10.0.0.1", 8001, "x"}, 1);
        TComBuisin exchange(6004, "");
        const auto flat = flatten(exchange.configXml());
        EXPECT_NE(std::find(flat.begin(), flat.end(),
                            std::make_pair(std::string("URL"), std::string("http://:/"))),
                  flat.end());
        EXPECT_NE(std::find(flat.begin(), flat.end(),
                            std::make_pair(std::string("TIME_OUT"), std::string("60"))),
                  flat.end());
    }
    {
        // An address that already carries https keeps it, and the URL is address:port/path.
        app.setServer({"https://bureau.example", 443, "in"}, 0);
        TComBuisin exchange(6004, "");
        EXPECT_EQ(app.iniValue("HTTP", "URL"), "https://bureau.example:443/in");
    }
}

TEST(ExchangeConfig, FailuresStopBeforeTheTransport)
{
    struct Case
    {
        const char *what;
        // Each spoil damages a fresh folder before construction; id is the error id the
        // constructor must then report.
        std::function<void(AppFolder &)> spoil;
        int id;
    } cases[] = {
        {"no INI file", [](AppFolder &a) { std::filesystem::remove(a.dir + "ZazErozorav.Ini"); },
         1004006},
        {"blank module name", [](AppFolder &a) { a.ini("PKI", "ModuleName", " "); }, 1004007},
        {"blank module class", [](AppFolder &a) { a.ini("PKI", "ModuleClass", ""); }, 1004008},
        {"action file missing",
         [](AppFolder &a) { a.ini("HTTP", "ACTION_INI_FILE", "(f)Missing.ini"); }, 1004009},
    };
    for (const auto &c : cases) {
        // A new folder per case keeps one case's damage from leaking into the next.
        AppFolder app;
        c.spoil(app);
        TComBuisin exchange(6004, "");
        EXPECT_EQ(exchange.errorId(), c.id) << c.what;
        EXPECT_EQ(exchange.configXml(), "") << c.what;
        std::string msg = "unchanged";
        // wirelane fails the same way and replaces msg with the text of the coded message.
        EXPECT_FALSE(wirelane(6004, msg, "")) << c.what;
        EXPECT_EQ(msg, qelv::paramstore::GetLastErrMsg(c.id)) << c.what;
        if (c.id != 1004006) { // the network keys are written before the document is checked
            EXPECT_EQ(app.iniValue("HTTP", "URL"), "http://127.0.0.1:1/bureau") << c.what;
        }
    }
}

TEST(ExchangeConfig, PacketKeyComesFromTheIniFileWithItsDefault)
{
    const struct
    {
        const char *what;
        std::string value; // of [PKI] PacketKey; empty: not written
        bool enciphered;
        std::string key;
    } cases[] = {
        {"absent", "", false, "pqwz7361"},
        {"blank", " ", false, "pqwz7361"},
        {"plain", "k-1", false, "k-1"},
        {"enciphered", "k-2", true, "k-2"},
    };
    for (const auto &c : cases) {
        AppFolder app; // the installation's key comes with it
        if (!c.value.empty())
            app.ini("PKI", "PacketKey", c.enciphered ? encipher(c.value) : c.value);
        // A stale key is set first, so the check shows that construction overwrites it. When the
        // INI has no key or a blank one, the default is used.
        qelv::tripwire::setPacketKey("left over");
        TComBuisin exchange(6004, "");
        EXPECT_NE(exchange.configXml(), "") << c.what;
        EXPECT_EQ(qelv::tripwire::packetKey(), c.key) << c.what;
    }
}

TEST(ExchangeEntry, BlankEnterpriseCreatesNothing)
{
    AppFolder app;
    // An enterprise of blanks only counts as blank, and the refusal still resets the progress
    // position and message.
    qelv::paramstore::gsCurrentEnterpriseId = "   ";
    qelv::paramstore::giPCurrentPos = 40;
    qelv::paramstore::gsPCurrentMsg = "old";
    std::string msg = "before";
    EXPECT_FALSE(wirelane(6004, msg, ""));
    EXPECT_EQ(msg, qelv::paramstore::GetLastErrMsg(1004049));
    EXPECT_EQ(qelv::paramstore::giPCurrentPos.load(), 0);
    EXPECT_EQ(qelv::paramstore::gsPCurrentMsg.get(), "");
    // Nothing was built: the INI file was not refreshed.
    EXPECT_EQ(app.iniValue("HTTP", "URL"), "");

    char *text = nullptr;
    // The C form allocates its message text, which must be released with WirelaneFreeText.
    EXPECT_FALSE(Wirelane(6004, &text, ""));
    EXPECT_STREQ(text, qelv::paramstore::GetLastErrMsg(1004049).c_str());
    WirelaneFreeText(text);
}
