// The block and file cipher exports when OpenSSL refuses a cipher step after the set-up, and the
// digest exports when it refuses a digest step: this program runs with a stand-in legacy
// provider (refusing_provider.cpp) whose DES-CBC and DESX-CBC copy their input and refuse the
// step the key's first byte names, and whose MD4 refuses data that begins with 'U'.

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
        {"encrypt, the padding setting refused", true, 'P', "abc", VORN_ERR_ENCRYPTION_ALGORITHM},
        {"decrypt, the padding setting refused", false, 'P', padded("abc"),
         VORN_ERR_ENCRYPTION_ALGORITHM},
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
                // Nothing the refused step made is left in the buffer.
                EXPECT_EQ(len, 0u);
                EXPECT_EQ(out, std::string(out.size(), '\0'));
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

// A refused digest step ends the digest, sign and verify exports with a failure and leaves no
// digest or signature in the caller's buffer.
TEST(CipherFault, ARefusedDigestStepEndsTheExportWithAFailureAndNoOutput)
{
    char tmpl[] = "/tmp/arcanum_fault_XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const std::string dir = std::string(tmpl) + "/";
    VornPublicKey pub{};
    VornPrivateKey priv{};
    ASSERT_EQ(Vorn_GeneratePEMKeys(&pub, &priv), VORN_OK);
    const std::string data = "U" + std::string(3000, 'd');
    qelv::testsupport::writeFile(dir + "data", data);
    const std::string untouched(128, '\x5a');

    std::string out = untouched;
    unsigned len = 12345;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    EXPECT_EQ(Vorn_DigestBlock(bytes(data), data.size(), o, &len, VORN_DA_MD4),
              VORN_ERR_CONTENT_ENCODING);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(out, untouched);
    len = 12345;
    EXPECT_EQ(Vorn_DigestFile((dir + "data").c_str(), o, &len, VORN_DA_MD4),
              VORN_ERR_CONTENT_ENCODING);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(out, untouched);
    len = 12345;
    EXPECT_EQ(Vorn_SignBlock(o, &len, bytes(data), data.size(), VORN_DA_MD4, &priv),
              VORN_ERR_CONTENT_ENCODING);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(out, untouched);
    len = 12345;
    EXPECT_EQ(Vorn_SignFile(o, &len, (dir + "data").c_str(), VORN_DA_MD4, &priv),
              VORN_ERR_CONTENT_ENCODING);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(Vorn_VerifyBlockSignature(bytes(data), data.size(), o, 128, VORN_DA_MD4, &pub),
              VORN_ERR_CONTENT_ENCODING);
    EXPECT_EQ(Vorn_VerifyFileSignature((dir + "data").c_str(), o, 128, VORN_DA_MD4, &pub),
              VORN_ERR_CONTENT_ENCODING);

    // Data the stand-in takes: the digest is its 16 zero bytes.
    len = 0;
    EXPECT_EQ(Vorn_DigestBlock(bytes("abc"), 3, o, &len, VORN_DA_MD4), VORN_OK);
    EXPECT_EQ(out.substr(0, len), std::string(16, '\0'));
    fs::remove_all(dir);
}

} // namespace
