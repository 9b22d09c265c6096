// The provider base: the user switch, the packet zip, unpacking received packets and the
// private temporary folder, with a provider that records what the flows ask of it.

#include "qelv/cabase/baseca.h"

#include "qelv/cabase/exports.h"
#include "qelv/cabase/files.h"
#include <qelv/core/notifier.h>
#include <qelv/testsupport/zipfiles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qelv;
using namespace qelv::cabase;
using qelv::testsupport::readZip;
using qelv::testsupport::writeZip;

namespace {

// Kept outside the fake so the counts outlive each FakeCa and can be read after finalCa destroys
// it.
struct Calls
{
    int opens = 0, closes = 0, userCerts = 0, serverCerts = 0, encrypts = 0, owners = 0,
        decrypts = 0;
    int total() const
    {
        return opens + closes + userCerts + serverCerts + encrypts + owners + decrypts;
    }
};

// Hooks count their calls and take their outcomes from the public fields; each certificate carries
// its call number, so a refetch after a cache clear shows as "user certificate 2".
class FakeCa : public TBaseCa
{
public:
    explicit FakeCa(std::uint8_t clear, Calls *calls)
        : TBaseCa(0, clear, "CaBaseTest")
        , m_calls(calls)
    {}
    // Close here makes destroying a provider reach CloseKey, which the export test counts.
    ~FakeCa() override { Close(); }

    bool Available() const override { return available; }
    std::string InstallMessage() const override { return "install the fake"; }
    int OpenKey() override
    {
        ++m_calls->opens;
        return openResult;
    }
    int CloseKey() override
    {
        ++m_calls->closes;
        return closeResult;
    }
    int GetUserCert(std::string &cert) override
    {
        ++m_calls->userCerts;
        cert = "user certificate " + std::to_string(m_calls->userCerts);
        return 0;
    }
    int GetServerCert(std::string &cert) override
    {
        ++m_calls->serverCerts;
        cert = "server certificate " + std::to_string(m_calls->serverCerts);
        return 0;
    }
    int Encrypt(const std::string &source, const std::string &, const std::string &out) override
    {
        // Counts the calls running at once.
        const int now = ++s_inside;
        // s_mostInside keeps the peak; the sleep widens the window in which a second unserialised
        // call would overlap.
        s_mostInside = std::max(s_mostInside.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++m_calls->encrypts;
        const bool ok = writeFileText(out, "sealed:" + readFileText(source));
        --s_inside;
        return ok ? 0 : -1;
    }
    // Writes data|payload so a test sees that both unpacked parts arrived.
    int Decrypt(const std::string &payload, const std::string &data,
                const std::string &destination) override
    {
        ++m_calls->decrypts;
        return writeFileText(destination, data + "|" + readFileText(payload)) ? 0 : -1;
    }
    int CheckCertOwner(const std::string &) override
    {
        ++m_calls->owners;
        return ownerResult;
    }

    // Static, so the peak spans every provider and thread.
    static inline std::atomic<int> s_inside{0};
    static inline std::atomic<int> s_mostInside{0};
    bool available = true;
    int openResult = 0;
    int closeResult = 0;
    int ownerResult = 0;

private:
    Calls *m_calls;
};

std::string readAll(const std::string &file)
{
    return readFileText(file);
}

class BaseCa : public ::testing::Test
{
protected:
    // XDG_CACHE_HOME is set before any FakeCa is built, because the base constructor computes its
    // temp folder then; it therefore lands under this test's own folder and TearDown removes it.
    void SetUp() override
    {
        char tmpl[] = "/tmp/qelv_cabase_XXXXXX";
        m_dir = std::string(::mkdtemp(tmpl)) + "/";
        ::setenv("XDG_CACHE_HOME", (m_dir + "cache").c_str(), 1);
        writeFileText(m_dir + "source.xml", "<DZSBB/>");
        setNoticeHandler({});
        notify(NoticeKind::Logged, "");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Must match privateTempFolder's layout for the name "CaBaseTest" that FakeCa passes.
    std::string tempFolder() const { return m_dir + "cache/qelv/CaBaseTest/Temp/"; }
    std::vector<std::string> tempFiles() const
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(tempFolder()))
            out.push_back(e.path().filename().string());
        return out;
    }

    std::string m_dir;
};

} // namespace

// Each step runs a full encrypt and checks the counters after it; refused ids must leave every
// counter unchanged.
TEST_F(BaseCa, TheUserSwitchOpensTheKeyOncePerUserAndForgetsWhatTheFlagSays)
{
    struct Step
    {
        const char *user;
        bool ok;
        int opens, serverCerts, userCerts; // counts after the step
    };
    struct Case
    {
        std::uint8_t clear;
        std::vector<Step> steps;
    };
    // Second case, step B2: the user differs so opens becomes 2; with the flag 0 only the user
    // certificate is dropped, so EnsureCertificates fetches just that one, giving 2, 1, 2.
    const Case cases[] = {
        {1, {{"A1", true, 1, 1, 1}, {"A1", true, 1, 1, 1}, {"B2", true, 2, 2, 2}}},
        {0, {{"A1", true, 1, 1, 1}, {"A1", true, 1, 1, 1}, {"B2", true, 2, 1, 2}}},
        // An empty or unusable id reaches no operation and leaves the current user as it was.
        {1,
         {{"", false, 0, 0, 0},
          {"A1", true, 1, 1, 1},
          {"", false, 1, 1, 1},
          {"../A1", false, 1, 1, 1},
          {"A/1", false, 1, 1, 1},
          {"A1", true, 1, 1, 1}}},
    };
    for (const Case &c : cases) {
        Calls calls;
        FakeCa ca(c.clear, &calls);
        std::string lastOk;
        for (const Step &s : c.steps) {
            if (s.ok)
                lastOk = s.user;
            const int before = calls.total();
            EXPECT_EQ(ca.PacketEncrypt(s.user, m_dir + "source.xml", m_dir + "out.zip"), s.ok)
                << int(c.clear) << " " << s.user;
            EXPECT_EQ(calls.opens, s.opens) << s.user;
            EXPECT_EQ(calls.serverCerts, s.serverCerts) << s.user;
            EXPECT_EQ(calls.userCerts, s.userCerts) << s.user;
            if (!s.ok) {
                EXPECT_EQ(calls.total(), before) << s.user;
            }
        }
        // Refused ids stop in readyFor before ChooseUser, so the current user is the last accepted
        // id.
        EXPECT_EQ(ca.currentUser(), lastOk);
    }
    // The successful A1 after it shows nothing, so the latest notice is still the one naming A/1.
    EXPECT_NE(lastNotice().find("A/1"), std::string::npos) << lastNotice();

    // A key that does not open leaves no current user; the next call tries again.
    Calls calls;
    FakeCa ca(1, &calls);
    // OpenKey fails, so ChooseUser returns before setting the user; the retry reopens and opens
    // reaches 2.
    ca.openResult = 5;
    EXPECT_FALSE(ca.PacketEncrypt("A1", m_dir + "source.xml", m_dir + "out.zip"));
    EXPECT_FALSE(ca.keyOpen());
    EXPECT_EQ(ca.currentUser(), "");
    ca.openResult = 0;
    EXPECT_TRUE(ca.PacketEncrypt("A1", m_dir + "source.xml", m_dir + "out.zip"));
    EXPECT_EQ(calls.opens, 2);
    EXPECT_TRUE(ca.keyOpen());
}

TEST_F(BaseCa, ThePacketHoldsTheSealedFileAndBothCertificatesAndNoWorkFileStays)
{
    Calls calls;
    FakeCa ca(1, &calls);
    ASSERT_TRUE(ca.PacketEncrypt("91110105MA01", m_dir + "source.xml", m_dir + "out.zip"));
    const auto entries = readZip(m_dir + "out.zip");
    ASSERT_EQ(entries.size(), 3u);
    // The seventeen digits are the time stamp; entry order follows the list Pack hands to the
    // zipper.
    EXPECT_TRUE(std::regex_match(entries[0].first, std::regex("SB06_91110105MA01_\\d{17}_50\\.zip")))
        << entries[0].first;
    EXPECT_EQ(entries[0].second, "sealed:<DZSBB/>");
    EXPECT_EQ(entries[1],
              (std::pair<std::string, std::string>("usercert.dat", "user certificate 1")));
    EXPECT_EQ(entries[2],
              (std::pair<std::string, std::string>("servercert.cer", "server certificate 1")));
    // Pack and PacketEncrypt removed every work file.
    EXPECT_EQ(tempFiles(), std::vector<std::string>());

    // An owner refused: nothing is sealed or written.
    ca.ownerResult = -1;
    // The owner check comes before Encrypt, so encrypts stays 1 and Pack never creates other.zip.
    EXPECT_FALSE(ca.PacketEncrypt("91110105MA01", m_dir + "source.xml", m_dir + "other.zip"));
    EXPECT_EQ(calls.encrypts, 1);
    EXPECT_FALSE(fs::exists(m_dir + "other.zip"));

    // Without a destination the packet gets a working name in the temporary folder.
    ca.ownerResult = 0;
    ASSERT_TRUE(ca.PacketEncrypt("91110105MA01", m_dir + "source.xml", ""));
    const auto left = tempFiles();
    ASSERT_EQ(left.size(), 1u);
    // The packet is the only file left in the temp folder.
    EXPECT_TRUE(std::regex_match(left[0], std::regex("\\d{17}caPacket\\.dat"))) << left[0];
    EXPECT_EQ(readZip(tempFolder() + left[0]).size(), 3u);
}

TEST_F(BaseCa, UnpackingSortsTheEntriesByExtensionAndRefusesUnsafeNames)
{
    Calls calls;
    FakeCa ca(1, &calls);
    // key.DAT tests the case-blind match; sub/payload.zip is expected to land directly in the
    // answer folder, beside a provider file of the same name in the temp folder.
    ASSERT_TRUE(
        writeZip(m_dir + "answer.zip",
                 {{"key.DAT", "KEYDATA"}, {"sub/payload.zip", "PAYLOAD"}, {"b.cer", "CERT"}}));
    // A working file of the provider under an entry's name.
    writeFileText(tempFolder() + "payload.zip", "the provider's own");
    std::string data, payload, cert;
    ASSERT_EQ(ca.UnPack(m_dir + "answer.zip", data, payload, cert), 0);
    EXPECT_EQ(data, "KEYDATA");
    EXPECT_EQ(cert, "CERT");
    // The packet has a private folder of its own in the temporary folder.
    const std::string folder = fs::path(payload).parent_path().string();
    EXPECT_EQ(fs::path(payload).filename(), "payload.zip");
    EXPECT_EQ(fs::path(folder).parent_path().string() + "/", tempFolder());
    EXPECT_EQ(readAll(payload), "PAYLOAD");
    // mkdtemp's folder has mode 0700, owner_all.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    // The provider's payload.zip and the answer folder; the .dat and .cer were removed after
    // reading.
    EXPECT_EQ(tempFiles().size(), 2u);

    // The flow decrypts with the unpacked parts and removes the packet's folder afterwards.
    ASSERT_TRUE(ca.PacketDecrypt("A1", m_dir + "answer.zip", m_dir + "plain.xml"));
    // PacketDecrypt's own UnPack dropped the earlier answer folder, and its folder went after
    // Decrypt; only the provider's file stays, unchanged.
    EXPECT_EQ(readAll(m_dir + "plain.xml"), "KEYDATA|PAYLOAD");
    EXPECT_EQ(tempFiles(), std::vector<std::string>{"payload.zip"});
    EXPECT_EQ(readAll(tempFolder() + "payload.zip"), "the provider's own");

    // A packet with an unsafe name is refused whole and leaves nothing; the temporary folder is
    // the user's alone.
    ASSERT_TRUE(writeZip(m_dir + "bad.zip", {{"a.dat", "A"}, {"../x.zip", "X"}}));
    // "../x.zip" makes the unzip fail: the whole answer folder goes, nothing is written one level
    // up and the notice names the entry.
    EXPECT_EQ(ca.UnPack(m_dir + "bad.zip", data, payload, cert), -1);
    EXPECT_NE(lastNotice().find("../x.zip"), std::string::npos) << lastNotice();
    EXPECT_EQ(tempFiles(), std::vector<std::string>{"payload.zip"});
    EXPECT_FALSE(fs::exists(m_dir + "cache/qelv/CaBaseTest/x.zip"));
    struct stat st
    {};
    ASSERT_EQ(::stat(tempFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(ca.PacketDecrypt("A1", m_dir + "bad.zip", m_dir + "plain2.xml"));
    // The refused unpack stops the flow before ChooseUser and Decrypt, so decrypts stays 1.
    EXPECT_EQ(calls.decrypts, 1);
}

TEST_F(BaseCa, FoldersAndFilesStayWhereTheyBelong)
{
    // The code's own file: here the test program, which links the base.
    EXPECT_EQ(fs::path(pluginPath()).filename(), "cabase_tests");
    EXPECT_EQ(pluginFolder(), fs::path(pluginPath()).parent_path().string() + "/");

    const std::string root = m_dir + "root";
    ASSERT_TRUE(forceFolders(root + "/a/b"));
    // Deleting refuses the root itself, a folder outside it and relative paths.
    EXPECT_FALSE(deleteFolder(root, root));
    EXPECT_FALSE(deleteFolder(m_dir + "cache", root));
    EXPECT_FALSE(deleteFolder(root + "/a/../../cache", root));
    EXPECT_FALSE(deleteFolder("root/a", root));
    // A link inside goes, not what it points to.
    fs::create_directories(m_dir + "elsewhere");
    writeFileText(m_dir + "elsewhere/keep.txt", "keep");
    fs::create_directory_symlink(m_dir + "elsewhere", root + "/a/link");
    // remove_all deletes a/link itself; elsewhere keeps its content.
    EXPECT_TRUE(deleteFolder(root + "/a", root));
    EXPECT_FALSE(fs::exists(root + "/a"));
    EXPECT_TRUE(fs::exists(m_dir + "elsewhere/keep.txt"));

    // A write replaces the target whole and leaves nothing beside it; a link in its place is
    // replaced, not followed.
    ASSERT_TRUE(writeFileText(root + "/serverCert.dat", "old"));
    ASSERT_TRUE(writeFileText(root + "/serverCert.dat", "new"));
    EXPECT_EQ(readAll(root + "/serverCert.dat"), "new");
    fs::create_symlink(m_dir + "elsewhere/keep.txt", root + "/linked.dat");
    // safefile replaces the link with a regular file and leaves its target as it was.
    ASSERT_TRUE(writeFileText(root + "/linked.dat", "written"));
    EXPECT_EQ(readAll(m_dir + "elsewhere/keep.txt"), "keep");
    EXPECT_EQ(readAll(root + "/linked.dat"), "written");
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(root))
        names.insert(e.path().filename().string());
    // No leftover from safefile's write beside the targets.
    EXPECT_EQ(names, (std::set<std::string>{"linked.dat", "serverCert.dat"}));

    // A link where the private folder should be is refused, not followed.
    fs::create_directories(m_dir + "other/qelv");
    // The link's target is created just after, so by the call it resolves to a real folder of this
    // user, yet lstat still sees a link and privateTempFolder refuses it.
    fs::create_directory_symlink(m_dir + "elsewhere2", m_dir + "other/qelv/Linked");
    fs::create_directories(m_dir + "elsewhere2/Temp");
    ::setenv("XDG_CACHE_HOME", (m_dir + "other").c_str(), 1);
    EXPECT_EQ(privateTempFolder("Linked"), "");
    // A fresh name gets the whole path built and made private.
    EXPECT_EQ(privateTempFolder("Fresh"), m_dir + "other/qelv/Fresh/Temp/");
}

namespace {
// Globals because initCa takes a plain function pointer with no state of its own.
Calls g_exportCalls;
bool g_available = true;
// The mode is ignored; availability comes from g_available.
std::unique_ptr<TBaseCa> makeFake(std::uint8_t, std::uint8_t clear)
{
    auto ca = std::make_unique<FakeCa>(clear, &g_exportCalls);
    ca->available = g_available;
    return ca;
}
} // namespace

TEST_F(BaseCa, TheExportsWorkOnOneProviderAndShowTheInstallationMessage)
{
    g_exportCalls = {};
    // g_provider is still null, so the && stops before any call.
    EXPECT_FALSE(caPacketEncrypt("A1", (m_dir + "source.xml").c_str(), "")); // no provider yet
    g_available = false;
    // initCa shows InstallMessage and fails, but keeps this provider until the next initCa
    // replaces it.
    EXPECT_FALSE(initCa(&makeFake, 0, 1));
    EXPECT_EQ(lastNotice(), "install the fake");
    g_available = true;
    ASSERT_TRUE(initCa(&makeFake, 0, 1));
    EXPECT_TRUE(caPacketEncrypt("A1", (m_dir + "source.xml").c_str(), (m_dir + "o.zip").c_str()));
    // Null strings become an empty id, refused by readyFor, so opens stays 1.
    EXPECT_FALSE(caPacketEncrypt(nullptr, nullptr, nullptr));
    EXPECT_EQ(g_exportCalls.opens, 1);

    // Callers on several threads take turns on the one provider.
    FakeCa::s_mostInside = 0;
    // Twenty encrypts from four threads for one user: g_mutex must serialise them, so Encrypt is
    // never entered twice at once (peak 1) and the key is never reopened.
    std::atomic<int> packed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string out = m_dir + "t" + std::to_string(t) + "_" + std::to_string(i);
                packed += caPacketEncrypt("A1", (m_dir + "source.xml").c_str(), out.c_str());
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(packed.load(), 20);
    EXPECT_EQ(FakeCa::s_mostInside.load(), 1);
    // finalCa destroys the provider, whose destructor calls Close and so CloseKey once; the second
    // finalCa has nothing to destroy and the decrypt then finds no provider.
    const int closes = g_exportCalls.closes;
    EXPECT_TRUE(finalCa());
    EXPECT_EQ(g_exportCalls.closes, closes + 1);
    EXPECT_TRUE(finalCa());
    EXPECT_FALSE(caUnPacketDecrypt("A1", "x", "y"));
}
