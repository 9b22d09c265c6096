// The crypto kit through its C exports, checked against the published test vectors and the
// openssl command.

#include "kit_support.h"

#include <qelv/arcanum/arcanum.h>

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

using kit::bytes;
using kit::hex;

namespace {

// Zero-initialised records that Vorn_GeneratePEMKeys fills in SetUpTestSuite or within a test.
struct Pair
{
    VornPublicKey pub{};
    VornPrivateKey priv{};
};

// Fixture for every test here. Two key pairs are generated once per suite and freed afterwards.
// Helpers wrap the C exports in std::string, so a failure shows as an empty result plus an
// optional result code.
class Kit : public ::testing::Test
{
protected:
    // The pairs are heap objects held in statics, so they outlive each fixture instance and are
    // shared by all tests in the suite.
    static void SetUpTestSuite()
    {
        s_a = new Pair;
        s_b = new Pair;
        ASSERT_EQ(Vorn_GeneratePEMKeys(&s_a->pub, &s_a->priv), VORN_OK);
        ASSERT_EQ(Vorn_GeneratePEMKeys(&s_b->pub, &s_b->priv), VORN_OK);
    }
    static void TearDownTestSuite()
    {
        delete s_a;
        delete s_b;
    }

    // out leaves eight bytes beyond the input for the pad block. On any failure the string is cut
    // to nothing, so both a wrong length and a wrong code show in comparisons.
    static std::string encrypt(int algorithm, const std::string &key, const std::string &iv,
                               const std::string &plain, int *rc = nullptr)
    {
        std::string out(plain.size() + 8, '\0');
        unsigned len = 0;
        const int r = Vorn_EncryptBlock(bytes(key), key.size(), bytes(iv), algorithm, bytes(plain),
                                        plain.size(), reinterpret_cast<unsigned char *>(out.data()),
                                        &len);
        if (rc)
            *rc = r;
        out.resize(r == VORN_OK ? len : 0);
        return out;
    }
    // key is taken by value because Vorn_DecryptBlock wipes the key it is given, so the caller's
    // string stays usable for the next call.
    static std::string decrypt(int algorithm, std::string key, const std::string &iv,
                               const std::string &cipher, int *rc = nullptr)
    {
        std::string out(cipher.size() + 8, '\0');
        unsigned len = 0;
        const int r = Vorn_DecryptBlock(algorithm, reinterpret_cast<unsigned char *>(key.data()),
                                        key.size(), bytes(iv),
                                        reinterpret_cast<unsigned char *>(out.data()), &len,
                                        bytes(cipher), cipher.size());
        if (rc)
            *rc = r;
        out.resize(r == VORN_OK ? len : 0);
        return out;
    }
    // 128 bytes is k for the 1024-bit keys made here. A bad code is recorded with EXPECT, and the
    // caller still gets whatever length came back.
    static std::string signBlock(const std::string &data, int digest, const VornPrivateKey &key)
    {
        unsigned char sig[128];
        unsigned len = 0;
        EXPECT_EQ(Vorn_SignBlock(sig, &len, bytes(data), data.size(), digest, &key), VORN_OK);
        return std::string(reinterpret_cast<char *>(sig), len);
    }
    static int verifyBlock(const std::string &data, const std::string &sig, int digest,
                           const VornPublicKey &key)
    {
        return Vorn_VerifyBlockSignature(bytes(data), data.size(), bytes(sig), sig.size(), digest,
                                         &key);
    }

    // Shared by every test in the suite, while dir is a member and so belongs to the one fixture
    // instance of each test.
    static Pair *s_a;
    static Pair *s_b;
    kit::TempDir dir;
};
Pair *Kit::s_a = nullptr;
Pair *Kit::s_b = nullptr;

// One IV for every cipher test, so results can be compared with openssl enc given the same -iv.
const std::string kIv = "\x01\x23\x45\x67\x89\xab\xcd\xef";
const std::string kKey24 = kit::pattern(24, 7);
// An 8-byte prefix for DES. For EDE2, 24 bytes whose last eight repeat the first eight, the form
// the kit accepts. Every other algorithm takes all 24 bytes.
std::string keyFor(int algorithm)
{
    if (algorithm == VORN_EA_DES_CBC)
        return kKey24.substr(0, 8);
    if (algorithm == VORN_EA_DES_EDE2_CBC)
        return kKey24.substr(0, 16) + kKey24.substr(0, 8);
    return kKey24;
}

// ---------------------------------------------------------------------------------------------
// Digests

TEST_F(Kit, DigestsGiveThePublishedTestVectorsForBlocksAndFiles)
{
    const std::string alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string digits;
    for (int i = 0; i < 8; ++i)
        digits += "1234567890";
    struct Case
    {
        int algorithm;
        std::string input;
        const char *digest;
    };
    // Published vectors. Each input is hashed both as a block and as a file, so the file path is
    // also checked on empty and very short inputs.
    const Case cases[] = {
        {VORN_DA_MD2, "", "8350e5a3e24c153df2275c9f80692773"},
        {VORN_DA_MD2, "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {VORN_DA_MD2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {VORN_DA_MD2, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {VORN_DA_MD2, "abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
        {VORN_DA_MD2, alnum, "da33def2a42df13975352846c30338cd"},
        {VORN_DA_MD2, digits, "d5976f79d83d3a0dc9806c3c66f3efd8"},
        {VORN_DA_MD4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {VORN_DA_MD4, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {VORN_DA_MD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {VORN_DA_MD4, "message digest", "d9130a8164549fe818874806e1c7014b"},
        {VORN_DA_MD4, "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {VORN_DA_MD4, alnum, "043f8582f241db351ce627e153e7f0e4"},
        {VORN_DA_MD4, digits, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        {VORN_DA_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {VORN_DA_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {VORN_DA_MD5, digits, "57edf4a22be3c955ac49da2e2107b67a"},
        {VORN_DA_SHS, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {VORN_DA_SHS, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.algorithm) + " \"" + c.input + "\"");
        // 20 bytes holds the largest digest here, SHA-1's.
        unsigned char digest[20];
        unsigned len = 0;
        ASSERT_EQ(Vorn_DigestBlock(bytes(c.input), c.input.size(), digest, &len, c.algorithm),
                  VORN_OK);
        EXPECT_EQ(hex(digest, len), c.digest);
        // The same file is rewritten for every case.
        const std::string file = dir.file("input");
        kit::writeFile(file, c.input);
        ASSERT_EQ(Vorn_DigestFile(file.c_str(), digest, &len, c.algorithm), VORN_OK);
        EXPECT_EQ(hex(digest, len), c.digest);
    }
}

TEST_F(Kit, DigestOfAFileEqualsTheDigestOfItsBytesAcrossPieceBoundaries)
{
    for (int algorithm : {VORN_DA_MD2, VORN_DA_SHS, VORN_DA_MD4, VORN_DA_MD5}) {
        // Sizes sit on either side of 16, MD2's block length, and of 1024 and its multiples. Data
        // split at different points must still give the digest of the whole block.
        for (std::size_t size : {1u, 15u, 16u, 17u, 1023u, 1024u, 1025u, 2055u, 5000u}) {
            SCOPED_TRACE(std::to_string(algorithm) + " / " + std::to_string(size));
            const std::string data = kit::pattern(size, static_cast<unsigned>(size));
            unsigned char a[20], b[20];
            unsigned la = 0, lb = 0;
            ASSERT_EQ(Vorn_DigestBlock(bytes(data), data.size(), a, &la, algorithm), VORN_OK);
            kit::writeFile(dir.file("f"), data);
            ASSERT_EQ(Vorn_DigestFile(dir.file("f").c_str(), b, &lb, algorithm), VORN_OK);
            EXPECT_EQ(hex(a, la), hex(b, lb));
            // SHS gives 20 bytes; the MD family gives 16.
            EXPECT_EQ(la, algorithm == VORN_DA_SHS ? 20u : 16u);
        }
    }
    unsigned char d[20];
    unsigned len = 0;
    // Numbers outside the supported set are refused with their own code before any hashing.
    for (int bad : {0, 1, 6, 7})
        EXPECT_EQ(Vorn_DigestBlock(bytes("x"), 1, d, &len, bad), VORN_ERR_DIGEST_ALGORITHM);
}

// ---------------------------------------------------------------------------------------------
// Block ciphers

TEST_F(Kit, BlockCipherEdgeCasesGiveTheirResultCodes)
{
    // Byte 20 lies in the third eight bytes, so the key no longer repeats its first part and both
    // directions refuse it. For badPad, 16 bytes encrypt to 24; keeping the first 16 drops the pad
    // block, so the second block deciphers to eight bytes of 9, more than a block can pad.
    std::string ede2Bad = keyFor(VORN_EA_DES_EDE2_CBC);
    ede2Bad[20] ^= 1;
    // Two blocks whose second deciphers to eight bytes of 9, not a pad.
    const std::string badPad = encrypt(VORN_EA_DES_EDE3_CBC, kKey24, kIv,
                                       "12345678" + std::string(8, '\x09'))
                                   .substr(0, 16);
    // One row per edge case: direction, algorithm, key and input, with the expected code and
    // output length.
    struct Case
    {
        const char *what;
        bool encrypting;
        int algorithm;
        std::string key;
        std::string input;
        int rc;
        std::size_t outLen;
    };
    // Whole blocks always gain a pad block: 0 bytes give 8, 8 give 16 and 7 give 8. Twelve bytes
    // are not a whole number of blocks and fail like a bad pad, with VORN_ERR_KEY. A key of the
    // wrong length gives VORN_ERR_LEN, and an unknown algorithm its own code.
    const Case cases[] = {
        {"encrypt 0 bytes", true, 3, kKey24, "", VORN_OK, 8},
        {"encrypt 8 bytes", true, 3, kKey24, "abcdefgh", VORN_OK, 16},
        {"encrypt 7 bytes", true, 1, keyFor(1), "abcdefg", VORN_OK, 8},
        {"decrypt 0 bytes", false, 3, kKey24, "", VORN_OK, 0},
        {"decrypt 12 bytes", false, 3, kKey24, kit::pattern(12), VORN_ERR_KEY, 0},
        {"decrypt a bad pad", false, 3, kKey24, badPad, VORN_ERR_KEY, 0},
        {"EDE2 key, third part differs, encrypt", true, 2, ede2Bad, "x", VORN_ERR_KEY, 0},
        {"EDE2 key, third part differs, decrypt", false, 2, ede2Bad, std::string(8, 'x'),
         VORN_ERR_KEY, 0},
        {"DES with a 24-byte key", true, 1, kKey24, "x", VORN_ERR_LEN, 0},
        {"DES with a 24-byte key, decrypt", false, 1, kKey24, std::string(8, 'x'), VORN_ERR_LEN, 0},
        {"EDE3 with a 16-byte key", true, 3, kKey24.substr(0, 16), "x", VORN_ERR_LEN, 0},
        {"algorithm 5", true, 5, kKey24, "x", VORN_ERR_ENCRYPTION_ALGORITHM, 0},
        {"algorithm 0, decrypt", false, 0, kKey24, std::string(8, 'x'),
         VORN_ERR_ENCRYPTION_ALGORITHM, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int rc = -1;
        const std::string out = c.encrypting ? encrypt(c.algorithm, c.key, kIv, c.input, &rc)
                                             : decrypt(c.algorithm, c.key, kIv, c.input, &rc);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(out.size(), c.outLen);
    }
    // The block enciphered for no input is one block of padding, deciphered to nothing.
    const std::string pad = encrypt(3, kKey24, kIv, "");
    // Checks the round trip of the pad-only block through the same helpers.
    int rc = -1;
    EXPECT_EQ(decrypt(3, kKey24, kIv, pad, &rc), "");
    EXPECT_EQ(rc, VORN_OK);
}

TEST_F(Kit, DecryptionSetUpWipesTheCallersKeyAndEncryptionLeavesIt)
{
    unsigned char key[24];
    std::memcpy(key, kKey24.data(), 24);
    unsigned char out[16];
    unsigned len = 0;
    // Encryption must leave the caller's 24 key bytes as they were.
    ASSERT_EQ(Vorn_EncryptBlock(key, 24, bytes(kIv), 3, bytes("abc"), 3, out, &len), VORN_OK);
    EXPECT_EQ(std::memcmp(key, kKey24.data(), 24), 0);
    unsigned char plain[16];
    // Three bytes encrypt to one 8-byte block. After decryption all 24 key bytes are zero, which
    // hex shows as 48 zeros.
    ASSERT_EQ(Vorn_DecryptBlock(3, key, 24, bytes(kIv), plain, &len, out, 8), VORN_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(plain), len), "abc");
    EXPECT_EQ(hex(key, 24), std::string(48, '0'));
}

TEST_F(Kit, FileCipherEqualsBlockCipherAcrossPieceBoundaries)
{
    for (int algorithm : {1, 2, 3, 4}) {
        for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 2055u, 4096u}) {
            SCOPED_TRACE(std::to_string(algorithm) + " / " + std::to_string(size));
            const std::string plain = kit::pattern(size, static_cast<unsigned>(size + 3));
            const std::string key = keyFor(algorithm);
            kit::writeFile(dir.file("plain"), plain);
            ASSERT_EQ(Vorn_EncryptFile(bytes(key), key.size(), bytes(kIv), algorithm,
                                       dir.file("plain").c_str(), dir.file("cipher").c_str()),
                      VORN_OK);
            const std::string cipher = kit::readFile(dir.file("cipher"));
            EXPECT_EQ(cipher, encrypt(algorithm, key, kIv, plain));
            // One pad block follows the whole blocks: 1023 bytes give 1024, 1024 give 1032, and 0
            // give 8.
            EXPECT_EQ(cipher.size(), size / 8 * 8 + 8);
            // DecryptFile wipes the key it is given, so it gets a copy and key stays intact for
            // the next size.
            std::string k = key;
            ASSERT_EQ(Vorn_DecryptFile(algorithm, reinterpret_cast<unsigned char *>(k.data()),
                                       k.size(), bytes(kIv), dir.file("back").c_str(),
                                       dir.file("cipher").c_str()),
                      VORN_OK);
            EXPECT_EQ(kit::readFile(dir.file("back")), plain);
        }
    }
}

TEST_F(Kit, BlockCiphersGiveWhatOpensslEncGives)
{
    struct Case
    {
        int algorithm;
        const char *name;
        bool legacy;
    };
    // EDE2 is compared with openssl's three-key cipher because its 24-byte key already repeats its
    // first part. DES and DESX are the ones run through kit::withLegacy, matching the provider the
    // kit fetches them from.
    const Case cases[] = {{VORN_EA_DES_CBC, "-des-cbc", true},
                          {VORN_EA_DES_EDE2_CBC, "-des-ede3-cbc", false},
                          {VORN_EA_DES_EDE3_CBC, "-des-ede3-cbc", false},
                          {VORN_EA_DESX_CBC, "-desx-cbc", true}};
    for (const Case &c : cases) {
        for (std::size_t size : {0u, 8u, 1000u}) {
            SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(size));
            const std::string plain = kit::pattern(size, 11);
            const std::string key = keyFor(c.algorithm);
            kit::writeFile(dir.file("plain"), plain);
            std::vector<std::string> args = {"enc",
                                             "-e",
                                             c.name,
                                             "-K",
                                             hex(key),
                                             "-iv",
                                             hex(kIv),
                                             "-in",
                                             dir.file("plain"),
                                             "-out",
                                             dir.file("ossl")};
            ASSERT_EQ(kit::openssl(c.legacy ? kit::withLegacy(args) : args), 0);
            EXPECT_EQ(hex(encrypt(c.algorithm, key, kIv, plain)),
                      hex(kit::readFile(dir.file("ossl"))));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Signatures

TEST_F(Kit, SignaturesAreTheStandardOnesAndOpensslVerifiesThem)
{
    const std::string data = kit::pattern(3000, 5);
    kit::writeFile(dir.file("data"), data);
    // The kit's records are written as PEM, so the openssl command works with the very same keys.
    ASSERT_TRUE(kit::writePem(dir.file("pub.pem"), s_a->pub));
    ASSERT_TRUE(kit::writePem(dir.file("priv.pem"), s_a->priv));
    // PKCS #1 v1.5 signatures are deterministic: openssl must make the same bytes.
    const std::string sig = signBlock(data, VORN_DA_MD5, s_a->priv);
    // One block of the 1024-bit modulus.
    ASSERT_EQ(sig.size(), 128u);
    kit::writeFile(dir.file("sig"), sig);
    EXPECT_EQ(kit::openssl({"dgst", "-md5", "-verify", dir.file("pub.pem"), "-signature",
                            dir.file("sig"), dir.file("data")}),
              0);
    ASSERT_EQ(kit::openssl({"dgst", "-md5", "-sign", dir.file("priv.pem"), "-out",
                            dir.file("ossl.sig"), dir.file("data")}),
              0);
    // Identical bytes show that the kit's DigestInfo and padding for MD5 match openssl's.
    EXPECT_EQ(hex(kit::readFile(dir.file("ossl.sig"))), hex(sig));
    unsigned char fileSig[128];
    unsigned len = 0;
    // The file export must give the same signature as the block export for the same bytes.
    ASSERT_EQ(Vorn_SignFile(fileSig, &len, dir.file("data").c_str(), VORN_DA_MD5, &s_a->priv),
              VORN_OK);
    EXPECT_EQ(hex(fileSig, len), hex(sig));
    EXPECT_EQ(Vorn_VerifyFileSignature(dir.file("data").c_str(), fileSig, len, VORN_DA_MD5,
                                       &s_a->pub),
              VORN_OK);

    // MD2 and MD4 signatures open (openssl pkeyutl) to the DigestInfo that OpenSSL's own DER
    // encoder makes for the digest. (openssl has no MD2, and its MD4 signatures carry another
    // identifier than the standard's 1.2.840.113549.2.4.)
    for (auto [digest, nid] : {std::pair{VORN_DA_MD2, NID_md2}, std::pair{VORN_DA_MD4, NID_md4},
                               std::pair{VORN_DA_MD5, NID_md5}}) {
        SCOPED_TRACE(digest);
        // Each signature must verify in the kit before openssl opens it.
        const std::string s = signBlock(data, digest, s_a->priv);
        EXPECT_EQ(verifyBlock(data, s, digest, s_a->pub), VORN_OK);
        kit::writeFile(dir.file("x.sig"), s);
        ASSERT_EQ(kit::openssl({"pkeyutl", "-verifyrecover", "-pubin", "-inkey", dir.file("pub.pem"),
                                "-in", dir.file("x.sig"), "-out", dir.file("info")}),
                  0);
        // 16 bytes is the size of each of the three digests in the loop.
        unsigned char value[16];
        ASSERT_EQ(Vorn_DigestBlock(bytes(data), data.size(), value, &len, digest), VORN_OK);
        // Compares the whole recovered block content, identifier and digest, not only the digest.
        EXPECT_EQ(hex(kit::readFile(dir.file("info"))), hex(kit::derDigestInfo(nid, value, 16)));
    }
}

TEST_F(Kit, AnOpensslSignatureVerifiesInTheKit)
{
    // The other direction, with the second pair, so the result does not hinge on one particular
    // key.
    const std::string data = kit::pattern(777, 9);
    kit::writeFile(dir.file("data"), data);
    ASSERT_TRUE(kit::writePem(dir.file("priv.pem"), s_b->priv));
    ASSERT_EQ(kit::openssl({"dgst", "-md5", "-sign", dir.file("priv.pem"), "-out", dir.file("sig"),
                            dir.file("data")}),
              0);
    EXPECT_EQ(verifyBlock(data, kit::readFile(dir.file("sig")), VORN_DA_MD5, s_b->pub), VORN_OK);
}

TEST_F(Kit, VerifyAndSignFailuresGiveTheirResultCodes)
{
    const std::string data = kit::pattern(500, 2);
    const std::string sig = signBlock(data, VORN_DA_MD5, s_a->priv);
    std::string tampered = data;
    tampered[100] ^= 0x40;
    // 128 bytes of 0xff are above any 1024-bit modulus.
    std::string aboveModulus(128, '\xff');
    VornPublicKey brokenPub = s_a->pub;
    // Byte 127 is the least significant one, so clearing its low bit makes the modulus even
    // without changing its bit count.
    brokenPub.modulus[127] &= 0xFE; // an even modulus
    struct Case
    {
        const char *what;
        std::string data;
        std::string sig;
        int digest;
        const VornPublicKey *key;
        int rc;
    };
    // A signature longer than k gives VORN_ERR_LEN. A value above the modulus is reported as a bad
    // signature rather than bad data. An even modulus gives the public-key code, and SHS and 7 are
    // not digests the kit signs with.
    const Case cases[] = {
        {"matching", data, sig, VORN_DA_MD5, &s_a->pub, VORN_OK},
        {"another key's public key", data, sig, VORN_DA_MD5, &s_b->pub, VORN_ERR_SIGNATURE},
        {"another key's signature", data, signBlock(data, VORN_DA_MD5, s_b->priv), VORN_DA_MD5,
         &s_a->pub, VORN_ERR_SIGNATURE},
        {"tampered data", tampered, sig, VORN_DA_MD5, &s_a->pub, VORN_ERR_SIGNATURE},
        {"other digest", data, sig, VORN_DA_MD4, &s_a->pub, VORN_ERR_SIGNATURE},
        {"129-byte signature", data, sig + "x", VORN_DA_MD5, &s_a->pub, VORN_ERR_LEN},
        {"signature above the modulus", data, aboveModulus, VORN_DA_MD5, &s_a->pub,
         VORN_ERR_SIGNATURE},
        {"broken public key", data, sig, VORN_DA_MD5, &brokenPub, VORN_ERR_PUBLIC_KEY},
        {"SHS", data, sig, VORN_DA_SHS, &s_a->pub, VORN_ERR_DIGEST_ALGORITHM},
        {"digest 7", data, sig, 7, &s_a->pub, VORN_ERR_DIGEST_ALGORITHM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verifyBlock(c.data, c.sig, c.digest, *c.key), c.rc);
    }

    kit::writeFile(dir.file("data"), data);
    unsigned char out[128];
    unsigned len = 0;
    // SHS, 7 and 0 are refused by both the file and the block signing export.
    for (int digest : {VORN_DA_SHS, 7, 0}) {
        EXPECT_EQ(Vorn_SignFile(out, &len, dir.file("data").c_str(), digest, &s_a->priv),
                  VORN_ERR_DIGEST_ALGORITHM);
        EXPECT_EQ(Vorn_SignBlock(out, &len, bytes(data), data.size(), digest, &s_a->priv),
                  VORN_ERR_DIGEST_ALGORITHM);
    }
    VornPrivateKey bad = s_a->priv;
    // 2048 bits exceeds the widest record, so k is 0 and the code is VORN_ERR_MODULUS_LEN before
    // any key is built.
    vornSetKeyBits(bad.bits, 2048);
    EXPECT_EQ(Vorn_SignBlock(out, &len, bytes(data), data.size(), VORN_DA_MD5, &bad),
              VORN_ERR_MODULUS_LEN);
    bad = s_a->priv;
    // An even modulus still passes the bits check but cannot make a working key, so the
    // private-key code comes back.
    bad.modulus[127] &= 0xFE;
    EXPECT_EQ(Vorn_SignBlock(out, &len, bytes(data), data.size(), VORN_DA_MD5, &bad),
              VORN_ERR_PRIVATE_KEY);
}

TEST_F(Kit, ThreadsSigningWithTwoKeysInTurnEachGetTheirKeysSignatures)
{
    const std::string data = kit::pattern(256, 12);
    const std::string sigA = signBlock(data, VORN_DA_MD5, s_a->priv);
    const std::string sigB = signBlock(data, VORN_DA_MD5, s_b->priv);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads alternate keys with (i + t) % 2, so both keys are in use at once. Each
    // signature must equal the one made on a single thread and must fail under the other pair's
    // public key.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const bool useA = (i + t) % 2 == 0;
                unsigned char sig[128];
                unsigned len = 0;
                if (Vorn_SignBlock(sig, &len, bytes(data), data.size(), VORN_DA_MD5,
                                   useA ? &s_a->priv : &s_b->priv) != VORN_OK ||
                    std::string(reinterpret_cast<char *>(sig), len) != (useA ? sigA : sigB) ||
                    Vorn_VerifyBlockSignature(bytes(data), data.size(), sig, len, VORN_DA_MD5,
                                              useA ? &s_b->pub : &s_a->pub) != VORN_ERR_SIGNATURE)
                    ++wrong;
            }
        });
    for (auto &t : threads)
        t.join();
    // wrong counts every mismatch without stopping the threads, so one check reports them all.
    EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------------------------
// Envelopes

TEST_F(Kit, ASealedFileOpensInTheKitAndWithOpenssl)
{
    const std::string plain = kit::pattern(5000, 4);
    kit::writeFile(dir.file("plain"), plain);
    unsigned char k1[128], k2[128], iv[8];
    // Each recipient gets a 128-byte wrapped content key in its own buffer. iv receives the IV the
    // export chose, used below to open the file.
    unsigned char *keys[2] = {k1, k2};
    unsigned lens[2] = {};
    VornPublicKey *recipients[2] = {&s_a->pub, &s_b->pub};
    ASSERT_EQ(Vorn_SealFile(keys, lens, iv, 2, recipients, VORN_EA_DES_EDE3_CBC,
                            dir.file("plain").c_str(), dir.file("sealed").c_str()),
              VORN_OK);
    ASSERT_EQ(lens[0], 128u);
    ASSERT_EQ(lens[1], 128u);
    // 5000 is a whole number of blocks, so the sealed file is 5008 bytes: one pad block more.
    EXPECT_EQ(kit::readFile(dir.file("sealed")).size(), 5000u / 8 * 8 + 8);

    // Each recipient opens it.
    EXPECT_EQ(Vorn_OpenFile(VORN_EA_DES_EDE3_CBC, k1, lens[0], iv, &s_a->priv,
                            dir.file("a").c_str(), dir.file("sealed").c_str()),
              VORN_OK);
    EXPECT_EQ(kit::readFile(dir.file("a")), plain);
    EXPECT_EQ(Vorn_OpenFile(VORN_EA_DES_EDE3_CBC, k2, lens[1], iv, &s_b->priv,
                            dir.file("b").c_str(), dir.file("sealed").c_str()),
              VORN_OK);
    EXPECT_EQ(kit::readFile(dir.file("b")), plain);

    // openssl takes the content key out of the PKCS #1 block and deciphers the data.
    kit::writeFile(dir.file("k1"), std::string(reinterpret_cast<char *>(k1), 128));
    ASSERT_TRUE(kit::writePem(dir.file("priv.pem"), s_a->priv));
    ASSERT_EQ(kit::openssl({"pkeyutl", "-decrypt", "-inkey", dir.file("priv.pem"), "-in",
                            dir.file("k1"), "-out", dir.file("content.key")}),
              0);
    const std::string contentKey = kit::readFile(dir.file("content.key"));
    // 24 bytes is the content key for three-key DES, which openssl then uses directly with the
    // returned IV.
    ASSERT_EQ(contentKey.size(), 24u);
    ASSERT_EQ(kit::openssl({"enc", "-d", "-des-ede3-cbc", "-K", hex(contentKey), "-iv", hex(iv, 8),
                            "-in", dir.file("sealed"), "-out", dir.file("ossl")}),
              0);
    EXPECT_EQ(kit::readFile(dir.file("ossl")), plain);
}

TEST_F(Kit, SealedBlocksOpenForEveryAlgorithmAndFailuresGiveTheirCodes)
{
    const std::string plain = kit::pattern(300, 8);
    for (int algorithm : {1, 2, 3, 4}) {
        SCOPED_TRACE(algorithm);
        unsigned char key[128], iv[8];
        unsigned char *keys[1] = {key};
        unsigned keyLen = 0;
        VornPublicKey *recipients[1] = {&s_a->pub};
        // Room for the pad block, as in the encrypt helper.
        std::string sealed(plain.size() + 8, '\0');
        unsigned sealedLen = 0;
        ASSERT_EQ(Vorn_SealBlock(keys, &keyLen, iv, 1, recipients, algorithm, bytes(plain),
                                 plain.size(), reinterpret_cast<unsigned char *>(sealed.data()),
                                 &sealedLen),
                  VORN_OK);
        sealed.resize(sealedLen);
        std::string opened(sealed.size() + 8, '\0');
        unsigned openedLen = 0;
        // open varies algorithm, content key length and private key while keeping the sealed data,
        // wrapped key and IV.
        auto open = [&](int alg, unsigned klen, const VornPrivateKey &k) {
            return Vorn_OpenBlock(alg, key, klen, iv, &k,
                                  reinterpret_cast<unsigned char *>(opened.data()), &openedLen,
                                  bytes(sealed), sealed.size());
        };
        ASSERT_EQ(open(algorithm, keyLen, s_a->priv), VORN_OK);
        EXPECT_EQ(opened.substr(0, openedLen), plain);
        // The content key's length belongs to the algorithm.
        const int other = algorithm == VORN_EA_DES_CBC ? VORN_EA_DES_EDE3_CBC : VORN_EA_DES_CBC;
        // The unwrapped key's length does not fit the other algorithm, so the length code comes
        // back.
        EXPECT_EQ(open(other, keyLen, s_a->priv), VORN_ERR_LEN);
        // Under the other pair's private key the wrapped key is no sound block, giving
        // VORN_ERR_DATA.
        EXPECT_EQ(open(algorithm, keyLen, s_b->priv), VORN_ERR_DATA);
        // 129 exceeds k = 128 and is refused by length before any RSA work.
        EXPECT_EQ(open(algorithm, 129, s_a->priv), VORN_ERR_LEN);
        EXPECT_EQ(open(9, keyLen, s_a->priv), VORN_ERR_ENCRYPTION_ALGORITHM);
    }
    unsigned char key[128], iv[8];
    unsigned char *keys[1] = {key};
    unsigned keyLen = 0, outLen = 0;
    VornPublicKey *recipients[1] = {&s_a->pub};
    unsigned char out[16];
    // An unknown algorithm is refused at sealing too.
    EXPECT_EQ(Vorn_SealBlock(keys, &keyLen, iv, 1, recipients, 5, bytes("x"), 1, out, &outLen),
              VORN_ERR_ENCRYPTION_ALGORITHM);
}

// ---------------------------------------------------------------------------------------------
// Keys and RSA files

TEST_F(Kit, GeneratedKeysAreConsistentAndOpensslAcceptsThem)
{
    // Three fresh pairs, each checked by arithmetic on its fields and by openssl rsa -check.
    for (int round = 0; round < 3; ++round) {
        Pair k;
        ASSERT_EQ(Vorn_GeneratePEMKeys(&k.pub, &k.priv), VORN_OK);
        EXPECT_EQ(vornKeyBits(k.pub.bits), 1024u);
        EXPECT_EQ(std::memcmp(k.pub.modulus, k.priv.modulus, 128), 0);
        EXPECT_EQ(std::memcmp(k.pub.exponent, k.priv.publicExponent, 128), 0);
        BN_CTX *ctx = BN_CTX_new();
        auto num = [](const unsigned char *f, int n) { return kit::bn(f, n); };
        // Fields are read at their record widths: 128 bytes for modulus and exponent, 64 for
        // primes and coefficient.
        BIGNUM *n = num(k.priv.modulus, 128), *e = num(k.priv.publicExponent, 128);
        BIGNUM *p = num(k.priv.prime[0], 64), *q = num(k.priv.prime[1], 64);
        BIGNUM *qinv = num(k.priv.coefficient, 64);
        BIGNUM *t = BN_new();
        EXPECT_EQ(BN_get_word(e), 65537u);
        // p > q as generateKeys arranges, then n = p·q and qinv·q ≡ 1 mod p.
        EXPECT_GT(BN_cmp(p, q), 0);
        BN_mul(t, p, q, ctx);
        EXPECT_EQ(BN_cmp(t, n), 0);
        BN_mod_mul(t, qinv, q, p, ctx);
        EXPECT_TRUE(BN_is_one(t));
        for (BIGNUM *b : {n, e, p, q, qinv, t})
            BN_free(b);
        BN_CTX_free(ctx);
        const std::string pem = dir.file("k" + std::to_string(round) + ".pem");
        ASSERT_TRUE(kit::writePem(pem, k.priv));
        EXPECT_EQ(kit::openssl({"rsa", "-check", "-noout", "-in", pem}), 0);
    }
    unsigned char r1[32] = {}, r2[32] = {};
    ASSERT_EQ(Vorn_GenerateBytes(r1, sizeof r1), VORN_OK);
    ASSERT_EQ(Vorn_GenerateBytes(r2, sizeof r2), VORN_OK);
    // Two 32-byte draws that differ are the only randomness check here.
    EXPECT_NE(hex(r1, 32), hex(r2, 32));
}

TEST_F(Kit, RsaFileFunctionsWorkInPiecesThatOpensslReads)
{
    // 239 bytes split into pieces of 117, 117 and 5 (k - 11 for a 128-byte key), so each output
    // file is three 128-byte blocks.
    const std::string plain = kit::pattern(117 * 2 + 5, 6);
    kit::writeFile(dir.file("plain"), plain);
    unsigned written = 0;
    ASSERT_EQ(Vorn_FilePublicEncrypt(dir.file("enc").c_str(), &written, dir.file("plain").c_str(),
                                     &s_a->pub),
              VORN_OK);
    EXPECT_EQ(written, 3u * 128);
    const std::string enc = kit::readFile(dir.file("enc"));
    ASSERT_EQ(enc.size(), 3u * 128);
    ASSERT_EQ(Vorn_FilePrivateDecrypt(dir.file("dec").c_str(), &written, dir.file("enc").c_str(),
                                      &s_a->priv),
              VORN_OK);
    EXPECT_EQ(written, plain.size());
    EXPECT_EQ(kit::readFile(dir.file("dec")), plain);

    ASSERT_EQ(Vorn_FilePrivateEncrypt(dir.file("penc").c_str(), &written, dir.file("plain").c_str(),
                                      &s_a->priv),
              VORN_OK);
    EXPECT_EQ(written, 3u * 128);
    ASSERT_EQ(Vorn_FilePublicDecrypt(dir.file("pdec").c_str(), &written, dir.file("penc").c_str(),
                                     &s_a->pub),
              VORN_OK);
    EXPECT_EQ(kit::readFile(dir.file("pdec")), plain);

    // The pieces are standard PKCS #1 v1.5 blocks of type 2 and type 1.
    ASSERT_TRUE(kit::writePem(dir.file("priv.pem"), s_a->priv));
    ASSERT_TRUE(kit::writePem(dir.file("pub.pem"), s_a->pub));
    // The second block deciphers to bytes 117 through 233 of plain.
    kit::writeFile(dir.file("piece"), enc.substr(128, 128));
    ASSERT_EQ(kit::openssl({"pkeyutl", "-decrypt", "-inkey", dir.file("priv.pem"), "-in",
                            dir.file("piece"), "-out", dir.file("piece.out")}),
              0);
    EXPECT_EQ(kit::readFile(dir.file("piece.out")), plain.substr(117, 117));
    // The third block, from offset 256, holds the last 5 bytes of plain.
    kit::writeFile(dir.file("piece"), kit::readFile(dir.file("penc")).substr(256));
    ASSERT_EQ(kit::openssl({"pkeyutl", "-verifyrecover", "-pubin", "-inkey", dir.file("pub.pem"),
                            "-in", dir.file("piece"), "-out", dir.file("piece.out")}),
              0);
    EXPECT_EQ(kit::readFile(dir.file("piece.out")), plain.substr(234));

    // An empty source gives an empty destination.
    kit::writeFile(dir.file("empty"), "");
    // No input means no blocks, but the destination is still created, empty.
    ASSERT_EQ(Vorn_FilePublicEncrypt(dir.file("e.out").c_str(), &written, dir.file("empty").c_str(),
                                     &s_a->pub),
              VORN_OK);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(kit::readFile(dir.file("e.out")), "");
}

// Blocks of bad padding, made raw with openssl: every one is refused with 1025 (1035 for a
// signature), and nothing of it reaches the caller's buffer or a destination file.
TEST_F(Kit, BlocksWithBadPaddingAreRefusedWithTheirCodeAndNoOutput)
{
    ASSERT_TRUE(kit::writePem(dir.file("priv.pem"), s_a->priv));
    ASSERT_TRUE(kit::writePem(dir.file("pub.pem"), s_a->pub));
    const std::string data = kit::pattern(24, 9);
    // block builds head, padLen copies of pad, a zero separator and filler up to 128 bytes; with a
    // 7-byte pad the filler is 118 bytes.
    const auto block = [&](const std::string &head, std::size_t padLen, char pad) {
        std::string b = head + std::string(padLen, pad) + '\0';
        return b + kit::pattern(128 - b.size(), 3);
    };
    struct Case
    {
        const char *what;
        std::string block;
    };
    // Each case breaks one rule of a type-2 block: no separator at all, one padding byte short of
    // eight, or a wrong type byte.
    const Case cases[] = {
        {"no zero after the padding", std::string("\0\x02", 2) + std::string(126, '\x11')},
        {"seven padding bytes", block(std::string("\0\x02", 2), 7, '\x11')},
        {"block type 1", block(std::string("\0\x01", 2), 40, '\xff')},
        {"block type 3", block(std::string("\0\x03", 2), 40, '\x11')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.block.size(), 128u);
        // Raw RSA with the public key (the envelope's key) and with the private key (a
        // signature).
        kit::writeFile(dir.file("raw"), c.block);
        // With padding off openssl does raw RSA, so enc is the block under the public key and sig
        // the block under the private key.
        ASSERT_EQ(kit::openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", dir.file("pub.pem"),
                                "-pkeyopt", "rsa_padding_mode:none", "-in", dir.file("raw"),
                                "-out", dir.file("enc")}),
                  0);
        ASSERT_EQ(kit::openssl({"pkeyutl", "-decrypt", "-inkey", dir.file("priv.pem"),
                                "-pkeyopt", "rsa_padding_mode:none", "-in", dir.file("raw"),
                                "-out", dir.file("sig")}),
                  0);
        const std::string enc = kit::readFile(dir.file("enc"));
        const std::string sig = kit::readFile(dir.file("sig"));

        const std::string sealed = kit::pattern(16, 1);
        std::string out(64, '\x5a');
        unsigned outLen = 12345;
        // enc serves as the wrapped content key. A refused unwrap must leave out as filled and set
        // outLen to 0.
        EXPECT_EQ(Vorn_OpenBlock(VORN_EA_DES_EDE3_CBC, bytes(enc), enc.size(), bytes(kIv),
                                 &s_a->priv, reinterpret_cast<unsigned char *>(out.data()),
                                 &outLen, bytes(sealed), sealed.size()),
                  VORN_ERR_DATA);
        EXPECT_EQ(out, std::string(64, '\x5a'));
        EXPECT_EQ(outLen, 0u);
        // A type-1 block under the private key is of the expected type for the public-key
        // operations, so those checks skip it.
        if (c.block[1] != 1) {
            EXPECT_EQ(verifyBlock("data", sig, VORN_DA_MD5, s_a->pub), VORN_ERR_SIGNATURE);
        }

        unsigned written = 0;
        EXPECT_EQ(Vorn_FilePrivateDecrypt(dir.file("out").c_str(), &written,
                                          dir.file("enc").c_str(), &s_a->priv),
                  VORN_ERR_DATA);
        // A refused file decryption must leave no destination file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
        if (c.block[1] != 1) {
            EXPECT_EQ(Vorn_FilePublicDecrypt(dir.file("out").c_str(), &written,
                                             dir.file("sig").c_str(), &s_a->pub),
                      VORN_ERR_DATA);
            EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
        }
    }
}

TEST_F(Kit, RsaFileFailuresGiveTheirResultCodes)
{
    const std::string plain = kit::pattern(100, 3);
    kit::writeFile(dir.file("plain"), plain);
    unsigned written = 0;
    ASSERT_EQ(Vorn_FilePublicEncrypt(dir.file("enc").c_str(), &written, dir.file("plain").c_str(),
                                     &s_a->pub),
              VORN_OK);
    const std::string enc = kit::readFile(dir.file("enc"));
    // Two bytes after the whole blocks make a short last piece.
    kit::writeFile(dir.file("enc+2"), enc + "ab");
    kit::writeFile(dir.file("ff"), std::string(128, '\xff'));
    VornPublicKey evenPub = s_a->pub;
    evenPub.modulus[127] &= 0xFE;
    VornPrivateKey evenPriv = s_a->priv;
    evenPriv.modulus[127] &= 0xFE;
    VornPublicKey badBits = s_a->pub;
    // 1000 bits does not match the 1024-bit modulus, so k is 0.
    vornSetKeyBits(badBits.bits, 1000);
    struct Case
    {
        const char *what;
        std::function<int()> call;
        int rc;
    };
    // The same path serves every case and must not exist after any of them.
    const auto out = dir.file("out");
    const Case cases[] = {
        {"private decrypt with the other key",
         [&] {
             return Vorn_FilePrivateDecrypt(out.c_str(), &written, dir.file("enc").c_str(),
                                            &s_b->priv);
         },
         VORN_ERR_DATA},
        {"private decrypt of a short last piece",
         [&] {
             return Vorn_FilePrivateDecrypt(out.c_str(), &written, dir.file("enc+2").c_str(),
                                            &s_a->priv);
         },
         VORN_ERR_DATA},
        {"public decrypt of a type-2 block",
         [&] {
             return Vorn_FilePublicDecrypt(out.c_str(), &written, dir.file("enc").c_str(),
                                           &s_a->pub);
         },
         VORN_ERR_DATA},
        {"public decrypt of a piece above the modulus",
         [&] {
             return Vorn_FilePublicDecrypt(out.c_str(), &written, dir.file("ff").c_str(), &s_a->pub);
         },
         VORN_ERR_DATA},
        {"private decrypt of a piece above the modulus",
         [&] {
             return Vorn_FilePrivateDecrypt(out.c_str(), &written, dir.file("ff").c_str(),
                                            &s_a->priv);
         },
         VORN_ERR_DATA},
        {"public encrypt with an even modulus",
         [&] {
             return Vorn_FilePublicEncrypt(out.c_str(), &written, dir.file("plain").c_str(),
                                           &evenPub);
         },
         VORN_ERR_PUBLIC_KEY},
        {"private decrypt with an even modulus",
         [&] {
             return Vorn_FilePrivateDecrypt(out.c_str(), &written, dir.file("enc").c_str(),
                                            &evenPriv);
         },
         VORN_ERR_PRIVATE_KEY},
        {"modulus bits that do not match the modulus",
         [&] {
             return Vorn_FilePublicEncrypt(out.c_str(), &written, dir.file("plain").c_str(),
                                           &badBits);
         },
         VORN_ERR_MODULUS_LEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.rc);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(Kit, AMissingSourceGivesOneForEveryFileExport)
{
    const std::string missing = dir.file("missing");
    const std::string out = dir.file("out");
    unsigned char buf[128], iv[8] = {};
    unsigned len = 0;
    unsigned char key24[24];
    std::memcpy(key24, kKey24.data(), 24);
    unsigned char *keys[1] = {buf};
    VornPublicKey *recipients[1] = {&s_a->pub};
    // Each call names a source that does not exist; all must give VORN_ERR_FILE and create no
    // destination.
    const std::pair<const char *, std::function<int()>> calls[] = {
        {"DigestFile", [&] { return Vorn_DigestFile(missing.c_str(), buf, &len, 5); }},
        {"SignFile", [&] { return Vorn_SignFile(buf, &len, missing.c_str(), 5, &s_a->priv); }},
        {"VerifyFileSignature",
         [&] { return Vorn_VerifyFileSignature(missing.c_str(), buf, 128, 5, &s_a->pub); }},
        {"SealFile",
         [&] {
             return Vorn_SealFile(keys, &len, iv, 1, recipients, 3, missing.c_str(), out.c_str());
         }},
        {"OpenFile",
         [&] { return Vorn_OpenFile(3, buf, 128, iv, &s_a->priv, out.c_str(), missing.c_str()); }},
        {"FilePublicEncrypt",
         [&] { return Vorn_FilePublicEncrypt(out.c_str(), &len, missing.c_str(), &s_a->pub); }},
        {"FilePrivateEncrypt",
         [&] { return Vorn_FilePrivateEncrypt(out.c_str(), &len, missing.c_str(), &s_a->priv); }},
        {"FilePublicDecrypt",
         [&] { return Vorn_FilePublicDecrypt(out.c_str(), &len, missing.c_str(), &s_a->pub); }},
        {"FilePrivateDecrypt",
         [&] { return Vorn_FilePrivateDecrypt(out.c_str(), &len, missing.c_str(), &s_a->priv); }},
        {"EncryptFile",
         [&] { return Vorn_EncryptFile(key24, 24, iv, 3, missing.c_str(), out.c_str()); }},
        {"DecryptFile",
         [&] { return Vorn_DecryptFile(3, key24, 24, iv, out.c_str(), missing.c_str()); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), VORN_ERR_FILE);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(Kit, AFailedFileExportLeavesTheDestinationAsItWas)
{
    const std::string good = "the destination before the export";
    kit::writeFile(dir.file("dest"), good);
    // A decryption that fails at the final step (input not a multiple of 8).
    kit::writeFile(dir.file("odd"), kit::pattern(2051));
    std::string key = kKey24;
    EXPECT_EQ(Vorn_DecryptFile(3, reinterpret_cast<unsigned char *>(key.data()), 24, bytes(kIv),
                               dir.file("dest").c_str(), dir.file("odd").c_str()),
              VORN_ERR_KEY);
    EXPECT_EQ(kit::readFile(dir.file("dest")), good);

    // A write that fails half-way (the file size limit stands in for a full disk).
    kit::writeFile(dir.file("big"), kit::pattern(64 * 1024));
    struct rlimit old
    {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored so that passing the limit makes the write fail instead of ending the
    // process.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 4096 bytes is far short of the 64 KiB source, so the write stops part way through.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = Vorn_EncryptFile(bytes(kKey24), 24, bytes(kIv), 3, dir.file("big").c_str(),
                                    dir.file("dest").c_str());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, VORN_ERR_FILE);
    EXPECT_EQ(kit::readFile(dir.file("dest")), good);
    // Nothing is left beside it.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    // Three entries: dest, odd and big. Neither failed export leaves a temporary file beside the
    // destination.
    EXPECT_EQ(files, 3u);
}

} // namespace
