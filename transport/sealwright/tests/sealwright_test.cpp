// Sealwright created by ProgID through the component registry, as an outside client does, and
// its key files.

#include <qelv/arcanum/arcanum.h>
#include <qelv/core/gbk.h>
#include <qelv/core/xmltext.h>
#include <qelv/platform/components.h>
#include <qelv/sealwright/keyfiles.h>
#include <qelv/sealwright/sealwright.h>
#include <qelv/testsupport/files.h>
#include <qelv/tripwire/zipsvc.h>

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using qelv::Variant;
using qelv::platform::Args;
namespace sw = qelv::sealwright;
using qelv::testsupport::readFile;
using qelv::testsupport::writeFile;

namespace {

// A linear congruential sequence, so the same seed always gives the same bytes.
std::string pattern(std::size_t n, unsigned seed)
{
    std::string out(n, '\0');
    for (char &c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return out;
}

// The names come back sorted, so they can be compared with a fixed list; a folder that does not
// exist gives an empty list.
std::vector<std::string> entries(const fs::path &folder)
{
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const auto &e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Answer
{
    std::string message;
    bool success = false;
};

// Calls a method whose last two arguments are the message and the success flag.
Answer call(qelv::platform::Component &c, const char *method, std::vector<std::string> in)
{
    // The input arguments come first, followed by two empty slots for the message and the success
    // flag.
    Args args(in.begin(), in.end());
    args.emplace_back();
    args.emplace_back();
    std::string error;
    // invoke returns false only when the call itself could not be dispatched; a method's own
    // failure shows in the flag.
    EXPECT_TRUE(c.invoke(method, args, nullptr, &error)) << error;
    return {args[args.size() - 2].toString(), args.back().toBool()};
}

struct KeyPair
{
    std::string privateFile;
    std::string publicFile;
    std::string password;
};

// Folders, the registered component and three key pairs, shared by the tests.
struct World
{
    // The folder is named after the process id, so concurrent runs do not share it.
    fs::path root;
    fs::path tmp; // TMPDIR of the process: the work folders go there
    KeyPair sender, receiver, stranger;
};
// Created by Environment::SetUp. Its key pairs are filled in by the first fixture test and then
// reused.
World *g = nullptr;

std::unique_ptr<qelv::platform::Component> create(const char *progId)
{
    std::string error;
    auto c = qelv::platform::createObject(progId, &error);
    EXPECT_TRUE(c) << error;
    return c;
}

KeyPair generate(const std::string &name)
{
    // name may contain a slash, which tests that the generator creates nested folders.
    KeyPair k{(g->root / "keys" / name / "private.key").string(),
              (g->root / "keys" / name / "public.key").string(), ""};
    auto manager = create(sw::kManagerProgId);
    Args args{k.privateFile, k.publicFile, Variant(), Variant(), Variant()};
    std::string error;
    EXPECT_TRUE(manager->invoke("GenerateKeyPair", args, nullptr, &error)) << error;
    // On failure, argument 3 holds the generator's error text.
    EXPECT_TRUE(args[4].toBool()) << args[3].toString();
    k.password = args[2].toString();
    return k;
}

class Environment : public ::testing::Environment
{
public:
    // The root is cleared first so that leftovers from an earlier run with the same id cannot
    // interfere. Pointing TMPDIR at g->tmp lets each test's TearDown see any work folder the
    // component left behind.
    void SetUp() override
    {
        g = new World;
        const char *bin = std::getenv("QELV_BINARY_DIR");
        g->root = fs::path(bin ? bin : fs::temp_directory_path().c_str()) / "temp" /
                  ("sealwright_" + std::to_string(::getpid()));
        fs::remove_all(g->root);
        g->tmp = g->root / "tmp";
        fs::create_directories(g->tmp);
        ::setenv("QELV_CONFIG_HOME", (g->root / "config").c_str(), 1);
        ::setenv("TMPDIR", g->tmp.c_str(), 1);
        const char *binDir = std::getenv("QELV_BIN_DIR");
        std::string error;
        // Loads the component library so that createObject can find both ProgIDs.
        ASSERT_TRUE(
            qelv::platform::registerServer(std::string(binDir ? binDir : ".") + "/libSealwright.so",
                                           &error))
            << error;
    }
    void TearDown() override
    {
        fs::remove_all(g->root);
        delete g;
    }
};
// Registered during static initialisation, so it runs before any test.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Environment);

std::string initXml(const KeyPair &user, const std::string &password, const KeyPair &counterpart)
{
    // The certificate file names are placeholders. The key path, the password and the
    // counterpart's path are escaped once, because Init undoes one level of escaping.
    return "<CA_CONFIG><CERT_CHAIN_FILE>chain.p7b</CERT_CHAIN_FILE>"
           "<ROOT_CERT_FILE>root.cer</ROOT_CERT_FILE><USER_CERT_FILE>user.cer</USER_CERT_FILE>"
           "<USER_KEY_FILE>" +
           qelv::EncodeXMLText(user.privateFile) + "</USER_KEY_FILE><USER_KEY_PASSWORD>" +
           qelv::EncodeXMLText(password) + "</USER_KEY_PASSWORD><VS_CERT_FILE>" +
           qelv::EncodeXMLText(counterpart.publicFile) + "</VS_CERT_FILE></CA_CONFIG>";
}

class Sealwright : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Generated passwords are never empty, so an empty sender password means the key pairs
        // have not been made yet.
        if (g->sender.password.empty()) {
            g->sender = generate("sender");
            g->receiver = generate("receiver");
            g->stranger = generate("stranger");
        }
        // Each test gets its own folder, named after the test.
        dir = g->root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
        // A fresh object for each test, but the Init state is process-wide, so each test sets it
        // again.
        ca = create(sw::kCAProgId);
    }
    void TearDown() override
    {
        // Every call removed its work folder.
        EXPECT_EQ(entries(g->tmp), std::vector<std::string>{});
    }

    Answer init(const KeyPair &user, const KeyPair &counterpart)
    {
        return call(*ca, "Init", {initXml(user, user.password, counterpart)});
    }
    // A package of source made by the sender for the receiver.
    Answer protect(const fs::path &source, const fs::path &package)
    {
        // Re-initialises as the sender each time, so a previous Init from another test does not
        // matter.
        EXPECT_TRUE(init(g->sender, g->receiver).success);
        return call(*ca, "EncryptFile", {source.string(), package.string()});
    }
    // Opened by the receiver, who expects the sender's signature.
    Answer open(const fs::path &package, const fs::path &output)
    {
        EXPECT_TRUE(init(g->receiver, g->sender).success);
        return call(*ca, "DecryptFile", {package.string(), output.string()});
    }

    fs::path dir;
    std::unique_ptr<qelv::platform::Component> ca;
};

// The state is process-wide, so the check runs in a process of its own, where no Init has run
// whatever the tests before it did.
TEST(SealwrightBeforeInit, MethodsRefuseToWorkAndNameThemselves)
{
    // With the threadsafe style the child re-executes the binary and runs only this test, so no
    // earlier Init is present in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool refused = true;
            auto ca = create(sw::kCAProgId);
            for (const char *method : {"EncryptFile", "DecryptFile", "ChangePassword"}) {
                // The arguments are never opened, because each method refuses before reading them.
                const Answer a = call(*ca, method, {"a", "b"});
                const std::string expected = std::string("没有成功执行COM组件[Sealwright.CA]的Init"
                                                         "初始化函数,函数") +
                                             method + "不进行处理!";
                if (a.success || a.message != expected) {
                    std::fprintf(stderr, "%s: %s\n", method, a.message.c_str());
                    refused = false;
                }
            }
            ca.reset();
            fs::remove_all(g->root);
            std::exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Sealwright, KeyPairGoesIntoNewFoldersWithTheRecordSealed)
{
    const KeyPair k = generate("fresh/deeper");
    // Four random bytes written as eight upper-case hex digits.
    EXPECT_TRUE(std::regex_match(k.password, std::regex("[0-9A-F]{8}"))) << k.password;
    // The public file holds the raw struct, so its size is sizeof(VornPublicKey).
    EXPECT_EQ(fs::file_size(k.publicFile), 258u);
    EXPECT_EQ(fs::status(k.privateFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    VornPrivateKey priv{};
    VornPublicKey pub{};
    std::string error;
    ASSERT_TRUE(sw::ReadPrivateKey(k.privateFile, k.password, priv, error)) << error;
    ASSERT_TRUE(sw::ReadPublicKey(k.publicFile, pub, error)) << error;
    // Both halves of the pair carry the same 128-byte modulus.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pub.modulus), 128),
              std::string(reinterpret_cast<char *>(priv.modulus), 128));
    EXPECT_EQ(vornKeyBits(pub.bits), 1024u);

    // Header, verifier, sealed record: no secret part of the record is in the file.
    const std::string file = readFile(k.privateFile);
    const std::size_t part2 = std::stoul(file.substr(0, 10));
    // 12-byte nonce, 706-byte sealed record and 16-byte tag after the header and part 2.
    EXPECT_EQ(file.size(), 10 + part2 + 12 + 706 + 16);
    // Neither a whole secret field nor its first 16 bytes appears anywhere in the file.
    for (const auto &[what, field, size] :
         {std::tuple{"private exponent", priv.exponent, 128}, std::tuple{"p", priv.prime[0], 64},
          std::tuple{"q", priv.prime[1], 64}, std::tuple{"qInv", priv.coefficient, 64}}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(file.find(std::string(reinterpret_cast<const char *>(field), size)),
                  std::string::npos);
        EXPECT_EQ(file.find(std::string(reinterpret_cast<const char *>(field), 16)),
                  std::string::npos);
    }
}

TEST_F(Sealwright, KeyFileErrorsGiveTheirTexts)
{
    const std::string good = readFile(g->sender.privateFile);
    std::string tampered = good;
    // A point 100 bytes from the end lies inside the 734-byte sealed part, so the flipped bit
    // makes the GCM open fail after the password has been accepted.
    tampered[tampered.size() - 100] ^= 1;
    std::string beyond = good;
    // Five digits exceed the four that readPrivate accepts.
    beyond.replace(0, 10, "99999     ");
    struct Case
    {
        const char *what;
        std::string content; // empty: no file
        std::string password;
        std::string text;
    };
    const std::string format = "读取私钥失败,原因为[系统出现异常,可能是私钥文件格式非法]!";
    const Case cases[] = {
        {"missing file", "", "x", ""},
        {"wrong password", good, g->sender.password + "x", "读取私钥失败,原因为[私钥口令错误]!"},
        {"password in other case", good, "a" + g->sender.password.substr(1),
         "读取私钥失败,原因为[私钥口令错误]!"},
        {"header abc", "abc       " + good.substr(10), g->sender.password, format},
        {"five bytes", good.substr(0, 5), g->sender.password, format},
        {"record cut short", good.substr(0, good.size() - 10), g->sender.password, format},
        {"record altered", tampered, g->sender.password, format},
        {"header beyond the file", beyond, g->sender.password, format},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "private.key";
        fs::remove(file);
        // Removing the file first and skipping the write gives the missing-file case.
        if (!c.content.empty())
            writeFile(file, c.content);
        VornPrivateKey key{};
        std::string error;
        EXPECT_FALSE(sw::ReadPrivateKey(file.string(), c.password, key, error));
        EXPECT_EQ(error, c.content.empty()
                             ? "读取私钥失败,原因为[私钥文件(" + file.string() + ")不存在]!"
                             : c.text);
    }

    VornPublicKey pub{};
    std::string error;
    const fs::path missing = dir / "none.key";
    EXPECT_FALSE(sw::ReadPublicKey(missing.string(), pub, error));
    EXPECT_EQ(error, "读取公钥失败,原因为[公钥文件(" + missing.string() + ")不存在]!");
    // One byte short of the struct.
    writeFile(dir / "short.key", readFile(g->sender.publicFile).substr(0, 257));
    EXPECT_FALSE(sw::ReadPublicKey((dir / "short.key").string(), pub, error));
    EXPECT_EQ(error, "读取公钥失败,原因为[系统出现异常,可能是公钥文件格式非法]!");
}

TEST_F(Sealwright, ChangedPasswordOpensTheSameKeyAndAFailedWriteKeepsTheOldFile)
{
    const KeyPair k = generate("change");
    VornPrivateKey before{}, after{};
    std::string error;
    ASSERT_TRUE(sw::ReadPrivateKey(k.privateFile, k.password, before, error));
    ASSERT_TRUE(sw::ChangePassword(k.privateFile, k.password, "新口令-2", error)) << error;
    EXPECT_FALSE(sw::ReadPrivateKey(k.privateFile, k.password, after, error));
    EXPECT_EQ(error, "读取私钥失败,原因为[私钥口令错误]!");
    ASSERT_TRUE(sw::ReadPrivateKey(k.privateFile, "新口令-2", after, error)) << error;
    // The same record comes back under the new password.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_FALSE(sw::ChangePassword(k.privateFile, "wrong", "x", error));
    EXPECT_EQ(error, "读取私钥失败,原因为[私钥口令错误]!");

    // The rewrite breaks off half-way (the file size limit stands in for a full disk).
    const std::string old = readFile(k.privateFile);
    struct rlimit limit
    {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const struct rlimit saved = limit;
    // 300 bytes is smaller than a private-key file of about 850 bytes, so safefile's write stops
    // partway.
    limit.rlim_cur = 300;
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool changed = sw::ChangePassword(k.privateFile, "新口令-2", "third", error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, handler);
    EXPECT_FALSE(changed);
    EXPECT_EQ(error, "系统出现异常");
    // The old file is intact, and the next check shows no temporary file was left beside it.
    EXPECT_EQ(readFile(k.privateFile), old);
    EXPECT_TRUE(sw::ReadPrivateKey(k.privateFile, "新口令-2", after, error)) << error;
    EXPECT_EQ(entries(fs::path(k.privateFile).parent_path()),
              (std::vector<std::string>{"private.key", "public.key"}));
}

TEST_F(Sealwright, ScrambledTextsComeBackAndDifferEachTime)
{
    // Key string (10) + digit block (60) + marker (5) + the text after its tenth byte, in hex.
    for (const std::string text : {"", "A", "0123456789", "0123456789AB", "口令测试12",
                                   "a much longer password with blanks and !#~%* marks"}) {
        SCOPED_TRACE(text);
        const std::string a = sw::Scramble(text);
        const std::string b = sw::Scramble(text);
        // Random filler digits make two scrambles of the same text differ.
        EXPECT_NE(a, b);
        EXPECT_EQ(sw::Unscramble(a), text);
        EXPECT_EQ(sw::Unscramble(b), text);
        const std::size_t bytes = qelv::text::gbkLength(text);
        // For example, "0123456789AB" has 12 bytes, giving 2 × (75 + 2) = 154 hex characters.
        EXPECT_EQ(a.size(), 2 * (75 + (bytes > 10 ? bytes - 10 : 0)));
        EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]*")));
    }
    EXPECT_EQ(sw::Unscramble("not hex"), "");
}

TEST_F(Sealwright, PackageRoundTripHoldsExactlyTheSevenFiles)
{
    const fs::path source = dir / "申报数据.bin";
    writeFile(source, pattern(5000, 3));
    const fs::path package = dir / "package.zip";
    const Answer protectedAnswer = protect(source, package);
    EXPECT_EQ(protectedAnswer.message, "加密成功!");
    EXPECT_TRUE(protectedAnswer.success);

    // The archive's own entry names, at its top level.
    int err = 0;
    zip_t *z = zip_open(package.c_str(), ZIP_RDONLY, &err);
    ASSERT_TRUE(z);
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names.push_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
    zip_discard(z);
    std::sort(names.begin(), names.end());
    // The archive holds exactly these seven entries at its top level.
    EXPECT_EQ(names, (std::vector<std::string>{"temp.K01", "temp.K02", "temp.S01", "temp.S02",
                                               "temp.V01", "temp.V02", "temp.sig"}));
    std::vector<std::string> extracted;
    fs::create_directories(dir / "list");
    ASSERT_TRUE(qelv::tripwire::UnZipFileList(package.string(), (dir / "list").string(), extracted));
    EXPECT_EQ(fs::file_size(dir / "list" / "temp.K01"), 128u);
    EXPECT_EQ(fs::file_size(dir / "list" / "temp.V01"), 8u);
    EXPECT_EQ(fs::file_size(dir / "list" / "temp.sig"), 128u);
    // For 5000 bytes, which is a multiple of 8, this is 5008.
    EXPECT_EQ(fs::file_size(dir / "list" / "temp.S01"), 5000u / 8 * 8 + 8);

    const Answer opened = open(package, dir / "out.bin");
    EXPECT_EQ(opened.message, "解密成功!");
    EXPECT_TRUE(opened.success);
    EXPECT_EQ(readFile(dir / "out.bin"), readFile(source));

    // Entry names in another letter case open as well.
    for (const std::string &name : entries(dir / "list"))
        fs::rename(dir / "list" / name, dir / "list" / qelv::text::upperAscii(name));
    std::vector<std::string> upper;
    for (const std::string &name : entries(dir / "list"))
        upper.push_back((dir / "list" / name).string());
    ASSERT_TRUE(qelv::tripwire::ZipFileList(upper, (dir / "upper.zip").string()));
    EXPECT_EQ(open(dir / "upper.zip", dir / "upper.bin").message, "解密成功!");
    EXPECT_EQ(readFile(dir / "upper.bin"), readFile(source));
}

TEST_F(Sealwright, PackageSignedByAnotherKeyIsRefusedAndLeavesNoOutput)
{
    writeFile(dir / "source", pattern(3000, 5));
    // The stranger signs, but the receiver expects the sender's key, so verification fails.
    ASSERT_TRUE(init(g->stranger, g->receiver).success);
    ASSERT_TRUE(
        call(*ca, "EncryptFile", {(dir / "source").string(), (dir / "p.zip").string()}).success);
    const Answer a = open(dir / "p.zip", dir / "out");
    EXPECT_FALSE(a.success);
    EXPECT_EQ(a.message, "解密失败!错误为[企业的申报数据签名验证失败[消息摘要不能匹配]]!");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(Sealwright, WrongKeyPasswordEndsEncryptFileAndKeepsThePackage)
{
    writeFile(dir / "source", "data");
    writeFile(dir / "p.zip", "the package before");
    KeyPair wrong = g->sender;
    wrong.password += "0";
    ASSERT_TRUE(init(wrong, g->receiver).success);
    const Answer a = call(*ca, "EncryptFile", {(dir / "source").string(), (dir / "p.zip").string()});
    EXPECT_FALSE(a.success);
    EXPECT_EQ(a.message, "加密失败!错误为[读取私钥失败,原因为[私钥口令错误]!]!");
    // A password failure leaves the existing package untouched.
    EXPECT_EQ(readFile(dir / "p.zip"), "the package before");
}

TEST_F(Sealwright, EncryptFileFailuresGiveTheirTexts)
{
    writeFile(dir / "source", "data");
    ASSERT_TRUE(init(g->sender, g->receiver).success);
    const std::string missing = (dir / "missing").string();
    Answer a = call(*ca, "EncryptFile", {missing, (dir / "p.zip").string()});
    EXPECT_EQ(a.message, "加密失败!错误为[待加密数据文件[" + missing + "]不存在]!");
    EXPECT_FALSE(a.success);
    // The package cannot be written: the copy's failure is reported, not success.
    const std::string unwritable = (dir / "no-such-folder" / "p.zip").string();
    a = call(*ca, "EncryptFile", {(dir / "source").string(), unwritable});
    EXPECT_EQ(a.message, "加密失败!错误为[保存文件[" + unwritable + "]失败]!");
    EXPECT_FALSE(a.success);
    // The receiver's public-key file is missing.
    KeyPair nobody{"", (dir / "nobody.key").string(), ""};
    ASSERT_TRUE(init(g->sender, nobody).success);
    a = call(*ca, "EncryptFile", {(dir / "source").string(), (dir / "p.zip").string()});
    EXPECT_EQ(a.message,
              "加密失败!错误为[读取公钥失败,原因为[公钥文件(" + nobody.publicFile + ")不存在]!]!");
}

TEST_F(Sealwright, AnExceptionInsideEitherOperationIsFramedLikeItsOtherFailures)
{
    writeFile(dir / "source", "data");
    ASSERT_TRUE(protect(dir / "source", dir / "p.zip").success);
    writeFile(dir / "p.zip.before", readFile(dir / "p.zip"));
    // A temporary folder that is a file: making the work folder throws.
    writeFile(dir / "not-a-folder", "");
    ::setenv("TMPDIR", (dir / "not-a-folder").c_str(), 1);
    std::string what;
    try {
        // Captures the same what() text the component will see, so the expected messages can be
        // built.
        static_cast<void>(fs::temp_directory_path());
    } catch (const fs::filesystem_error &e) {
        what = e.what();
    }
    ASSERT_FALSE(what.empty());
    const Answer sealed =
        call(*ca, "EncryptFile", {(dir / "source").string(), (dir / "p.zip").string()});
    ASSERT_TRUE(init(g->receiver, g->sender).success);
    const Answer opened =
        call(*ca, "DecryptFile", {(dir / "p.zip").string(), (dir / "out").string()});
    ::setenv("TMPDIR", g->tmp.c_str(), 1);
    EXPECT_EQ(sealed.message, "加密失败!错误为[加密失败,Sealwright加密件出现异常,原因是[" + what + "]!]!");
    EXPECT_FALSE(sealed.success);
    EXPECT_EQ(opened.message, "解密失败!错误为[解密失败,Sealwright解密件出现异常,原因是[" + what + "]!]!");
    EXPECT_FALSE(opened.success);
    EXPECT_EQ(readFile(dir / "p.zip"), readFile(dir / "p.zip.before"));
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// A zip with the given entries (name -> bytes) written by libzip, names as given.
bool rawZip(const fs::path &file, const std::vector<std::pair<std::string, std::string>> &items)
{
    int err = 0;
    zip_t *z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto &[name, data] : items) {
        // The buffer is not copied and must live until zip_close; items outlives the whole call.
        zip_source_t *src = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

TEST_F(Sealwright, DamagedPackagesAreRefusedWithTheirTexts)
{
    writeFile(dir / "source", pattern(2000, 9));
    ASSERT_TRUE(protect(dir / "source", dir / "good.zip").success);
    std::vector<std::string> files;
    fs::create_directories(dir / "parts");
    ASSERT_TRUE(qelv::tripwire::UnZipFileList((dir / "good.zip").string(), (dir / "parts").string(),
                                              files));
    std::vector<std::pair<std::string, std::string>> parts;
    for (const std::string &name : entries(dir / "parts"))
        parts.emplace_back(name, readFile(dir / "parts" / name));
    // Each helper returns a copy of the good package's parts with one change.
    auto without = [&](const std::string &drop) {
        auto p = parts;
        p.erase(std::remove_if(p.begin(), p.end(), [&](auto &e) { return e.first == drop; }),
                p.end());
        return p;
    };
    auto changed = [&](const std::string &name, std::string data) {
        auto p = parts;
        for (auto &e : p)
            if (e.first == name)
                e.second = std::move(data);
        return p;
    };
    auto plus = [&](std::string name, std::string data) {
        auto p = parts;
        p.emplace_back(std::move(name), std::move(data));
        return p;
    };
    const std::string k01 = readFile(dir / "parts" / "temp.K01");
    struct Case
    {
        const char *what;
        std::vector<std::pair<std::string, std::string>> items; // empty: not a zip
        std::string pattern;                                    // of the message
    };
    const Case cases[] = {
        {"no temp.V02", without("temp.V02"),
         "解密失败!错误为\\[不能找到TEMP.S01 TEMP.K01 TEMP.V01 TEMP.S02 TEMP.K02 TEMP.V02，非法打包"
         "文件\\]!"},
        {"K01 of 127 bytes", changed("temp.K01", k01.substr(0, 127)),
         "解密失败!错误为\\[解开数字信封失败\\[读取文件\\[.*/content/temp.K01\\]失败\\]\\]!"},
        {"V01 of 7 bytes", changed("temp.V01", "1234567"),
         "解密失败!错误为\\[解开数字信封失败\\[读取文件\\[.*/content/temp.V01\\]失败\\]\\]!"},
        {"S01 enciphered for someone else", changed("temp.K01", k01.substr(1) + "x"),
         "解密失败!错误为\\[解开数字信封失败\\[不名错误\\]\\]!"},
        {"an entry climbing out", plus("../evil", "x"), "解密失败!错误为\\[加密文件解压缩失败\\]!"},
        {"not a zip", {}, "解密失败!错误为\\[加密文件解压缩失败\\]!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package = dir / "bad.zip";
        if (c.items.empty())
            writeFile(package, "PK but not really a zip");
        else
            ASSERT_TRUE(rawZip(package, c.items));
        const Answer a = open(package, dir / "out");
        EXPECT_FALSE(a.success);
        EXPECT_TRUE(std::regex_match(a.message, std::regex(c.pattern))) << a.message;
        // Neither a refused package nor an entry that climbs out of the folder may leave a file
        // behind.
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_FALSE(fs::exists(dir / "evil"));
    }
    const std::string missing = (dir / "missing.zip").string();
    EXPECT_EQ(open(missing, dir / "out").message,
              "解密失败!错误为[待解密数据文件[" + missing + "]不存在]!");
}

TEST_F(Sealwright, ChangePasswordRewritesTheKeyButNotTheStoredPassword)
{
    KeyPair k = generate("holder");
    writeFile(dir / "source", "data");
    ASSERT_TRUE(init(k, g->receiver).success);
    // A wrong old password passes ReadPrivateKey's text through inside the component's bracket.
    Answer a = call(*ca, "ChangePassword", {"wrong", "new"});
    EXPECT_EQ(a.message, "口令修改失败!错误为[读取私钥失败,原因为[私钥口令错误]!]!");
    a = call(*ca, "ChangePassword", {k.password, "新的口令"});
    EXPECT_EQ(a.message, "口令修改成功!");
    EXPECT_TRUE(a.success);
    // Init still holds the old password until it is called again.
    a = call(*ca, "EncryptFile", {(dir / "source").string(), (dir / "p.zip").string()});
    EXPECT_EQ(a.message, "加密失败!错误为[读取私钥失败,原因为[私钥口令错误]!]!");
    k.password = "新的口令";
    ASSERT_TRUE(init(k, g->receiver).success);
    EXPECT_EQ(call(*ca, "EncryptFile", {(dir / "source").string(), (dir / "p.zip").string()}).message,
              "加密成功!");
}

TEST_F(Sealwright, InitUndoesOneLevelOfEscaping)
{
    writeFile(dir / "source", "data");
    // "&amp;lt;" becomes "&lt;" and not "<", because "&amp;" is undone last. Only two of the six
    // elements are present, and Init still reports success.
    const std::string xml = "<USER_KEY_FILE>/nowhere/a&amp;lt;b&lt;c&quot;&apos;&gt;</USER_KEY_FILE>"
                            "<USER_KEY_PASSWORD>x</USER_KEY_PASSWORD>";
    const Answer init = call(*ca, "Init", {xml});
    EXPECT_EQ(init.message, "CA参数设置成功!");
    EXPECT_TRUE(init.success);
    const Answer a = call(*ca, "EncryptFile", {(dir / "source").string(), (dir / "p.zip").string()});
    EXPECT_EQ(a.message,
              "加密失败!错误为[读取私钥失败,原因为[私钥文件(/nowhere/a&lt;b<c\"'>)不存在]!]!");
}

} // namespace
