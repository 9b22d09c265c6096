// The cipher key's first creation and a configuration save, killed (SIGKILL) before each of
// their file-changing system calls: what is left is the old state or the new one, and the next
// run works from it and leaves nothing beside the files.

#include "killer.h"

#include "qelv/core/datavo.h"
#include "qelv/core/gbk.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/lockbox/lockbox.h"
#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using namespace qelv;
using crashtest::runKilledAt;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class KilledWrites : public ::testing::Test
{
protected:
    // Each test works in a fresh folder made by mkdtemp, which replaces the XXXXXX in tmpl in
    // place. TearDown removes that folder with everything inside it.
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "qelv_killed_XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        m_root = tmpl;
    }
    void TearDown() override
    {
        // The work runs in forked children, but ConfigurationSave also loads and saves in this
        // process, so the global shell state is reset for later tests.
        keystone::shellState() = keystone::ShellState();
        fs::remove_all(m_root);
    }

    // Uses the error_code overload, so a missing folder gives an empty set instead of throwing.
    static std::set<std::string> namesIn(const fs::path &folder)
    {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(folder, ec))
            names.insert(e.path().filename().string());
        return names;
    }

    fs::path m_root;
};

TEST_F(KilledWrites, FirstUseOfTheConfigurationCipher)
{
    const fs::path keys = m_root / "config" / "keys";
    const fs::path work = m_root / "work";
    fs::create_directories(work);
    ::setenv("QELV_LOCKBOX_KEY_DIR", keys.c_str(), 1);
    const std::string key = lockbox::keyPath(lockbox::kSystemKeyName);
    const std::string file = (work / "DBConfig.xml").string();
    const std::string plain = "<DBCONFIG><DATABASES/></DBCONFIG>";
    auto firstUse = [&] {
        return lockbox::encryptToFile(plain, file, lockbox::kSystemKeyName) == 0;
    };

    // A killAt of -1 lets the first use run to the end while only counting its file-changing
    // calls. That count is the number of kill points tried below.
    const crashtest::Run whole = runKilledAt(firstUse, -1);
    ASSERT_TRUE(whole.started) << "the child process cannot be traced";
    ASSERT_TRUE(whole.finished);
    EXPECT_GE(whole.calls, 6); // folders, key, its folder, the file, its folder
    RecordProperty("kill_points", whole.calls);
    // Each round starts from nothing again, with no key folder and no enciphered file, so every
    // kill interrupts a true first use.
    for (int k = 0; k < whole.calls; ++k) {
        fs::remove_all(m_root / "config");
        fs::remove(file);
        const crashtest::Run run = runKilledAt(firstUse, k);
        ASSERT_TRUE(run.started);
        SCOPED_TRACE("killed before call " + std::to_string(k) + " (" + run.killedAt + ")");
        // An empty killedAt would mean the child finished before reaching call k.
        ASSERT_FALSE(run.killedAt.empty());

        // No key or a whole one; an enciphered file only with the key that deciphers it.
        const bool hadKey = fs::exists(key);
        const std::string keyBytes = hadKey ? readFile(key) : std::string();
        if (hadKey) {
            // A key, when present, must be complete: 32 bytes and never a partial write.
            EXPECT_EQ(keyBytes.size(), 32u);
        }
        if (fs::exists(file)) {
            std::string back;
            EXPECT_EQ(lockbox::decryptFile(file, lockbox::kSystemKeyName, back), 0);
            EXPECT_EQ(back, plain);
        }

        // The next run enciphers and deciphers, with the key it found if there was one.
        std::string reason;
        // Recovery runs in this process. ensureKey must accept whatever key state the kill left,
        // and an existing key must come out unchanged.
        ASSERT_TRUE(lockbox::ensureKey(lockbox::kSystemKeyName, reason)) << reason;
        ASSERT_EQ(lockbox::encryptToFile(plain, file, lockbox::kSystemKeyName), 0);
        std::string back;
        EXPECT_EQ(lockbox::decryptFile(file, lockbox::kSystemKeyName, back), 0);
        EXPECT_EQ(back, plain);
        if (hadKey) {
            EXPECT_EQ(readFile(key), keyBytes);
        }
        // Only the final names may remain; any file left beside the key or the enciphered file
        // fails the round.
        EXPECT_EQ(namesIn(keys), std::set<std::string>{fs::path(key).filename().string()});
        EXPECT_EQ(namesIn(work), std::set<std::string>{"DBConfig.xml"});
    }
}

TEST_F(KilledWrites, ConfigurationSave)
{
    keystone::shellState().gsAppPath = m_root.string() + "/";
    const fs::path folder = m_root / "AppComs" / "Main";
    const std::string file = keystone::ConfigFilePath(keystone::kSysConfigFile);
    // GBK text with comments, a key that the save empties and a second section, so the save must
    // keep what it does not change.
    const std::string old = text::toGbk(
        "; 系统配置\r\n[SysCofig]\r\nFrameDisplay=扣缴客户端\r\n"
        "MultiTab=1\r\n; keep\r\n[NameConfig]\r\nBaseAppCode=01\r\n");
    ASSERT_TRUE(writeFile(file, old));
    // Runs in the child. bag is local, so the global pointer is cleared again before returning.
    auto save = [&] {
        TDataVO bag;
        if (!keystone::LoadIniToDataVO(file, &bag))
            return false;
        keystone::shellState().gsSysConfigVO = &bag;
        keystone::SetSysConfigParam("SysCofig", "FrameDisplay", "新的标题");
        keystone::SetSysConfigParam("SysCofig", "MultiTab", "");
        keystone::SetSysConfigParam("Added", "Key", "value");
        const bool saved = keystone::SaveSysConfigFile();
        keystone::shellState().gsSysConfigVO = nullptr;
        return saved;
    };

    const crashtest::Run whole = runKilledAt(save, -1);
    ASSERT_TRUE(whole.started) << "the child process cannot be traced";
    ASSERT_TRUE(whole.finished);
    const std::string saved = readFile(file);
    // saved is the reference new state: every later kill must leave exactly these bytes or the old
    // ones.
    ASSERT_NE(saved, old);
    EXPECT_GE(whole.calls, 3); // the file beside, its sync, the rename
    RecordProperty("kill_points", whole.calls);
    for (int k = 0; k < whole.calls; ++k) {
        // The old bytes are rewritten before each kill, so every round starts from the same file.
        ASSERT_TRUE(writeFile(file, old));
        const crashtest::Run run = runKilledAt(save, k);
        ASSERT_TRUE(run.started);
        SCOPED_TRACE("killed before call " + std::to_string(k) + " (" + run.killedAt + ")");
        ASSERT_FALSE(run.killedAt.empty());
        const std::string left = readFile(file);
        EXPECT_TRUE(left == old || left == saved);

        // The next run loads it (removing what the killed save left beside it) and saves again.
        TDataVO bag;
        ASSERT_TRUE(keystone::LoadIniToDataVO(file, &bag));
        keystone::shellState().gsSysConfigVO = &bag;
        EXPECT_EQ(keystone::GetSysConfigParam("SysCofig", "FrameDisplay", ""),
                  left == old ? "扣缴客户端" : "新的标题");
        EXPECT_EQ(namesIn(folder), std::set<std::string>{keystone::kSysConfigFile});
        keystone::shellState().gsSysConfigVO = nullptr;
        // Saving again in this process from either state must give the same bytes as the
        // uninterrupted run.
        ASSERT_TRUE(save());
        EXPECT_EQ(readFile(file), saved);
    }
}

} // namespace
