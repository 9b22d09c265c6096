/*
 * Exercises the lockbox functions with a fresh key folder for each test, set through
 * QELV_LOCKBOX_KEY_DIR, and a separate work folder for the enciphered files. The cases check that
 * a round trip leaves only cipher text and a 0600 key, and that a key folder others may write to
 * is refused. They also check that each bad input returns its code and leaves the caller's output
 * and the old file unchanged, that a damaged key is never replaced, and that forked processes
 * racing to create the key end up sharing one.
 */
#include "qelv/lockbox/lockbox.h"

#include "qelv/testsupport/environment.h"
#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qelv::lockbox;

namespace {

class LockboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keys.isValid() && work.isValid());
        // Overwrite is set so each test's key is made in its own temporary folder, never in the
        // user's real one.
        setenv("QELV_LOCKBOX_KEY_DIR", keys.path().toUtf8().constData(), 1);
    }

    std::string path(const char *name) const { return work.filePath(name).toStdString(); }

    static void writeRaw(const std::string &p, const std::string &data)
    {
        ASSERT_TRUE(qelv::testsupport::writeFile(p, data));
    }
    static std::string readRaw(const std::string &p)
    {
        std::string bytes;
        EXPECT_TRUE(qelv::testsupport::readFile(p, bytes));
        return bytes;
    }

    QTemporaryDir keys, work;
    // The text includes non-ASCII bytes, so the round trip must be byte-exact rather than a text
    // conversion.
    const std::string plain = "<DBCONFIG><PASSWORD>pw-\xE5\xAF\x86</PASSWORD></DBCONFIG>";
};

TEST_F(LockboxTest, RoundTripLeavesOnlyCipherTextAndAPrivateKey)
{
    const std::string file = path("db.cfg");
    ASSERT_EQ(encryptToFile(plain, file, kSystemKeyName), 0);
    std::string back;
    ASSERT_EQ(decryptFile(file, kSystemKeyName, back), 0);
    EXPECT_EQ(back, plain);
    // A search for the password's prefix shows no plain text reaches the disk.
    EXPECT_EQ(readRaw(file).find("pw-"), std::string::npos);
    // Only the target remains, so replacing the file left no temporary file beside it.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{"db.cfg"});

    struct stat st
    {};
    ASSERT_EQ(::stat(keyPath(kSystemKeyName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the group and other bits are checked: the enciphered file must be closed to everyone
    // but the owner.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// Without HOME the key folder is in the home folder the password database gives, never a shared
// folder. A key folder that others may write to is not used: no key is made or read there.
TEST_F(LockboxTest, TheKeyFolderIsTheUsersOwn)
{
    // The password database gives the home folder that keyFolder must fall back to once HOME is
    // gone.
    const passwd *pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    {
        qelv::testsupport::ScopedEnv env;
        for (const char *name : {"QELV_LOCKBOX_KEY_DIR", "XDG_CONFIG_HOME", "HOME"})
            env.unset(name);
        EXPECT_EQ(keyFolder(), std::string(pw->pw_dir) + "/.config/qelv/keys");
    }

    const std::string file = path("db.cfg");
    ASSERT_EQ(encryptToFile(plain, file, kSystemKeyName), 0);
    const std::string folder = keys.path().toStdString();
    // A group-writable mode must make every entry point refuse the folder: ensureKey with a
    // reason, decryptFile with 5, encryptToFile with 15.
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    std::string reason, out = "untouched";
    EXPECT_FALSE(ensureKey(kSystemKeyName, reason));
    EXPECT_NE(reason.find("is writable by other users"), std::string::npos) << reason;
    EXPECT_EQ(decryptFile(file, kSystemKeyName, out), 5);
    EXPECT_EQ(encryptToFile(plain, path("other.cfg"), kSystemKeyName), 15);
    EXPECT_EQ(out, "untouched");
    // With 0700 restored, the same key still deciphers, so the refusals removed and replaced
    // nothing.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(decryptFile(file, kSystemKeyName, out), 0);
    EXPECT_EQ(out, plain);
}

TEST_F(LockboxTest, BadInputGivesItsCode)
{
    const std::string file = path("db.cfg");
    ASSERT_EQ(encryptToFile(plain, file, kSystemKeyName), 0);
    const std::string good = readRaw(file);
    std::string out = "untouched";

    EXPECT_EQ(decryptFile(path("missing.cfg"), kSystemKeyName, out), 1);
    writeRaw(path("empty.cfg"), "");
    EXPECT_EQ(decryptFile(path("empty.cfg"), kSystemKeyName, out), 1);
    writeRaw(path("short.cfg"), good.substr(0, 20));
    // 20 bytes is below the 32-byte minimum, giving 3; dropping one tail byte instead keeps the
    // length valid but misaligns the tag, giving 2.
    EXPECT_EQ(decryptFile(path("short.cfg"), kSystemKeyName, out), 3);
    writeRaw(path("cut.cfg"), good.substr(0, good.size() - 1));
    EXPECT_EQ(decryptFile(path("cut.cfg"), kSystemKeyName, out), 2);
    std::string flipped = good;
    // Byte 20 lies past the 4-byte magic and 12-byte nonce, inside the cipher text, so the tag
    // check fails.
    flipped[20] ^= 1;
    writeRaw(path("flipped.cfg"), flipped);
    EXPECT_EQ(decryptFile(path("flipped.cfg"), kSystemKeyName, out), 2);
    writeRaw(path("plain.cfg"), plain);
    EXPECT_EQ(decryptFile(path("plain.cfg"), kSystemKeyName, out), 3);
    // A key name with no key file fails in loadKey with 5.
    EXPECT_EQ(decryptFile(file, "NoSuchKey", out), 5);
    EXPECT_EQ(out, "untouched");

    // Another installation's key.
    QTemporaryDir otherKeys;
    // keyFolder rereads the variable, so from here on a new key in another folder is used, and the
    // same AAD with a different key gives 2.
    setenv("QELV_LOCKBOX_KEY_DIR", otherKeys.path().toUtf8().constData(), 1);
    std::string reason;
    ASSERT_TRUE(ensureKey(kSystemKeyName, reason)) << reason;
    EXPECT_EQ(decryptFile(file, kSystemKeyName, out), 2);
    EXPECT_EQ(out, "untouched");

    EXPECT_EQ(encryptToFile("", file, kSystemKeyName), 11);
    EXPECT_EQ(encryptToFile(plain, path("no/such/folder/x.cfg"), kSystemKeyName), -11);
    // The name contains '.' and '/', which validKeyName refuses, so ensureKey fails with 15.
    EXPECT_EQ(encryptToFile(plain, file, "../escape"), 15);
    // None of the failed calls touched the existing file.
    EXPECT_EQ(readRaw(file), good);
}

// A key file of the wrong size (as an interrupted first creation could leave it) is reported
// and left as it is: files enciphered with the key it was may exist.
TEST_F(LockboxTest, DamagedKeyIsReportedAndNeverReplaced)
{
    // 0, 31 and 33 bytes all miss the 32-byte size, so every loop must report the path and the
    // size and leave the file byte for byte.
    for (const std::string &damaged : {std::string(), std::string(31, 'k'), std::string(33, 'k')}) {
        SCOPED_TRACE(damaged.size());
        writeRaw(keyPath(kSystemKeyName), damaged);
        std::string reason;
        EXPECT_FALSE(ensureKey(kSystemKeyName, reason));
        EXPECT_NE(reason.find(keyPath(kSystemKeyName)), std::string::npos) << reason;
        EXPECT_NE(reason.find(std::to_string(damaged.size()) + " bytes"), std::string::npos)
            << reason;
        EXPECT_EQ(encryptToFile(plain, path("db.cfg"), kSystemKeyName), 15);
        std::string cipher, out;
        EXPECT_EQ(encryptBytes(plain, kSystemKeyName, cipher), 15);
        // 44 bytes with the right magic pass the layout check and fail at loadKey with 5.
        EXPECT_EQ(decryptBytes("QLB1" + std::string(40, 'c'), kSystemKeyName, out), 5);
        EXPECT_EQ(readRaw(keyPath(kSystemKeyName)), damaged);
        // encryptToFile stops at ensureKey, so no target file is ever created.
        EXPECT_FALSE(std::filesystem::exists(path("db.cfg")));
    }
}

// Processes making the key at the same time all end up with the same whole key: what each
// enciphered deciphers with the key that stays, and nothing is left beside it.
TEST_F(LockboxTest, ProcessesMakingTheKeyAtOnceShareOne)
{
    // The pipe is a start barrier: each child blocks in read until the parent closes both ends and
    // every read sees end of file.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 8; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child first closes its own copy of the write end, or its read would never see end of
        // file.
        if (pid == 0) {
            ::close(go[1]);
            char c;
            (void) ::read(go[0], &c, 1); // all start when the pipe closes
            std::string reason, cipher;
            const bool ok =
                ensureKey(kSystemKeyName, reason) &&
                encryptBytes("child " + std::to_string(i), kSystemKeyName, cipher) == 0 &&
                qelv::testsupport::writeFile(work.filePath(QString::number(i)).toStdString(),
                                             cipher);
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    // Every child must exit with 0, meaning ensureKey, encryptBytes and the write all succeeded in
    // it.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each child's cipher text deciphers with the key that stayed, so no child enciphered with a
    // key that was later lost.
    for (int i = 0; i < 8; ++i) {
        std::string back;
        EXPECT_EQ(decryptFile(work.filePath(QString::number(i)).toStdString(), kSystemKeyName, back),
                  0);
        EXPECT_EQ(back, "child " + std::to_string(i));
    }
    // Hidden entries are listed too, so a leftover temporary file beside the key would also fail
    // this check.
    EXPECT_EQ(QDir(keys.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QString(kSystemKeyName) + ".key"});
}

} // namespace
