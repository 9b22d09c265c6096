// The block and file cipher exports when OpenSSL refuses a cipher step after the set-up: this
// program runs with a stand-in legacy provider (refusing_provider.cpp) whose DES-CBC and
// DESX-CBC copy their input and refuse the step the key's first byte names.

#include <qelv/arcanum/arcanum.h>
#include <qelv/testsupport/files.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kIv(8, '\x11');

std::string keyFor(int algorithm, char mode)
{
    return mode + std::string(algorithm == VORN_EA_DES_CBC ? 7 : 23, 'k');
}

std::string padded(const std::string &plain)
{
    const std::size_t n = 8 - plain.size() % 8;
    return plain + std::string(n, static_cast<char>(n));
}

const auto *bytes(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

TEST(CipherFault, ARefusedCipherStepEndsTheExportWithAFailureAndNoOutput)
{
    char tmpl[] = "/tmp/arcanum_fault_XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const std::string dir = std::string(tmpl) + "/";
    const std::string long3000 = std::string(3000, 'p');
    struct Case
    {
        const char *what;
        bool encrypting;
        char mode; // 'U': updates refused, 'R': the reset refused, 'A': nothing refused
        std::string input;
        int rc;
    };
    const Case cases[] = {
        // The stand-in is the cipher in use: it copies, and the layer pads.
        {"encrypt, nothing refused", true, 'A', "abc", VORN_OK},
        {"decrypt, nothing refused", false, 'A', padded("abc"), VORN_OK},
        {"encrypt 0 bytes, the last block refused", true, 'U', "", VORN_ERR_CONTENT_ENCODING},
        {"encrypt 3000 bytes, the whole blocks refused", true, 'U', long3000,
         VORN_ERR_CONTENT_ENCODING},
        {"encrypt, the reset refused", true, 'R', "abc", VORN_ERR_CONTENT_ENCODING},
        {"decrypt one block, the held-back block refused", false, 'U', padded(""),
         VORN_ERR_CONTENT_ENCODING},
        {"decrypt 3000 bytes, the whole blocks refused", false, 'U', padded(long3000),
         VORN_ERR_CONTENT_ENCODING},
        {"decrypt, the reset refused", false, 'R', padded("abc"), VORN_ERR_CONTENT_ENCODING},
    };
    for (const int algorithm : {VORN_EA_DES_CBC, VORN_EA_DESX_CBC}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " / algorithm " + std::to_string(algorithm));
            std::string key = keyFor(algorithm, c.mode);
            std::string out(c.input.size() + 8, '\0');
            unsigned len = 12345;
            auto *o = reinterpret_cast<unsigned char *>(out.data());
            const int rc =
                c.encrypting
                    ? Vorn_EncryptBlock(bytes(key), key.size(), bytes(kIv), algorithm,
                                        bytes(c.input), c.input.size(), o, &len)
                    : Vorn_DecryptBlock(algorithm, reinterpret_cast<unsigned char *>(key.data()),
                                        key.size(), bytes(kIv), o, &len, bytes(c.input),
                                        c.input.size());
            EXPECT_EQ(rc, c.rc);
            if (c.rc == VORN_OK) {
                EXPECT_EQ(out.substr(0, len), c.encrypting ? padded(c.input) : "abc");
            } else {
                EXPECT_EQ(len, 0u);
            }

            // The file exports: a failure leaves the destination as it was.
            qelv::testsupport::writeFile(dir + "source", c.input);
            qelv::testsupport::writeFile(dir + "dest", "before");
            key = keyFor(algorithm, c.mode);
            const int fileRc =
                c.encrypting
                    ? Vorn_EncryptFile(bytes(key), key.size(), bytes(kIv), algorithm,
                                       (dir + "source").c_str(), (dir + "dest").c_str())
                    : Vorn_DecryptFile(algorithm, reinterpret_cast<unsigned char *>(key.data()),
                                       key.size(), bytes(kIv), (dir + "dest").c_str(),
                                       (dir + "source").c_str());
            EXPECT_EQ(fileRc, c.rc);
            if (c.rc != VORN_OK) {
                EXPECT_TRUE(qelv::testsupport::readFile(dir + "dest") == "before");
            }
        }
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 2u);
    fs::remove_all(dir);
}

} // namespace
