// Public- and private-key files, the key-pair generator and the change of password.

#include "qelv/sealwright/keyfiles.h"

#include "fileutil.h"

#include <qelv/core/gbk.h>
#include <qelv/core/hex.h>
#include <qelv/core/safefile.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

namespace qelv::sealwright {

namespace {

// Part 1 of a private-key file is the length of part 2 written in decimal and padded with spaces
// to ten characters.
constexpr std::size_t kHeaderLen = 10;
constexpr unsigned char kVersion = 1;
constexpr std::uint32_t kRounds = 100000;
constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kVerifierLen = 32;
// One version byte, four big-endian round bytes, the salt and the verifier make 53 bytes. As hex
// these are 106 characters, so the header reads "106" followed by seven spaces.
constexpr std::size_t kStampLen = 1 + 4 + kSaltLen + kVerifierLen; // part 2 before hex
constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
// The nonce, the encrypted record and the GCM tag. The tests expect 12 + 706 + 16 bytes, so the
// record is 706 bytes.
constexpr std::size_t kSealedLen = kNonceLen + sizeof(VornPrivateKey) + kTagLen;
// The size cap given to readFile for both key files.
constexpr std::size_t kMaxFile = 64 * 1024;

const std::string kPrivateFormat = "读取私钥失败,原因为[系统出现异常,可能是私钥文件格式非法]!";
const std::string kWrongPassword = "读取私钥失败,原因为[私钥口令错误]!";
const std::string kPublicFormat = "读取公钥失败,原因为[系统出现异常,可能是公钥文件格式非法]!";
const std::string kKitFailed = "产生公私钥失败,原因为[数据安全套件出错]!";
const std::string kGenerateFailed = "产生公私钥失败,原因为[系统出现异常]!";
const std::string kWriteFailed = "系统出现异常";

// Bytes that are wiped when they go.
struct Secret
{
    // Holds 32 bytes, the size of a SHA-256 output. The destructor wipes it on every return path,
    // including the early ones.
    unsigned char bytes[32] = {};
    ~Secret() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Upper-case hexadecimal, as the key files hold it.
std::string toHex(const unsigned char *p, std::size_t n)
{
    return hex::encode(p, n, hex::Letters::Upper);
}

// Exactly n bytes from upper-case hexadecimal.
bool fromHex(std::string_view text, unsigned char *out, std::size_t n)
{
    // Fails unless the text decodes to exactly n bytes, so part 2 must hold 106 valid upper-case
    // hex digits.
    std::string bytes;
    if (!hex::decode(text, bytes, hex::Letters::Upper) || bytes.size() != n)
        return false;
    std::memcpy(out, bytes.data(), n);
    return true;
}

// The verifier and the record key from the password.
bool deriveKeys(const std::string &password, const unsigned char *salt, std::uint32_t rounds,
                Secret &verifier, Secret &key)
{
    // PBKDF2-HMAC-SHA256 over the password and salt gives a 32-byte master. Two HMACs with
    // different labels then split it into the verifier, which is stored in the file, and the key
    // that seals the record. The labels are passed without their terminating NUL.
    Secret master;
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                          static_cast<int>(kSaltLen), static_cast<int>(rounds), EVP_sha256(), 32,
                          master.bytes) != 1)
        return false;
    unsigned len = 0;
    static const char verifierLabel[] = "verifier";
    static const char keyLabel[] = "key";
    return HMAC(EVP_sha256(), master.bytes, 32,
                reinterpret_cast<const unsigned char *>(verifierLabel), sizeof verifierLabel - 1,
                verifier.bytes, &len) != nullptr &&
           HMAC(EVP_sha256(), master.bytes, 32, reinterpret_cast<const unsigned char *>(keyLabel),
                sizeof keyLabel - 1, key.bytes, &len) != nullptr;
}

// Runs AES-256-GCM with a 12-byte nonce and feeds the aad before the data. On decrypt the tag is
// set before the final step, so an altered tag, aad or ciphertext makes EVP_CipherFinal_ex fail.
// On encrypt the tag is read only after the final step. out must have room for len bytes.
bool gcm(bool encrypt, const unsigned char *key, const unsigned char *nonce, const std::string &aad,
         const unsigned char *in, std::size_t len, unsigned char *out, unsigned char *tag)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    int n = 0;
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, nonce, encrypt) != 1 ||
        EVP_CipherUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char *>(aad.data()),
                         static_cast<int>(aad.size())) != 1 ||
        EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(len)) != 1)
        return false;
    if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx.get(), out + n, &n) != 1)
        return false;
    return !encrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, tag) == 1;
}

// The whole private-key file for a record and a password; empty on failure.
std::string buildPrivateKeyFile(const VornPrivateKey &record, const std::string &password)
{
    // This stamp is hex-encoded into part 2, and readPrivate parses it in the same layout.
    unsigned char stamp[kStampLen];
    stamp[0] = kVersion;
    stamp[1] = static_cast<unsigned char>(kRounds >> 24);
    stamp[2] = static_cast<unsigned char>(kRounds >> 16);
    stamp[3] = static_cast<unsigned char>(kRounds >> 8);
    stamp[4] = static_cast<unsigned char>(kRounds);
    unsigned char *salt = stamp + 5;
    unsigned char nonce[kNonceLen];
    // A fresh salt and nonce on every call mean that sealing the same record with the same
    // password twice gives different files.
    if (Vorn_GenerateBytes(salt, kSaltLen) != VORN_OK ||
        Vorn_GenerateBytes(nonce, kNonceLen) != VORN_OK)
        return {};
    Secret verifier, key;
    if (!deriveKeys(password, salt, kRounds, verifier, key))
        return {};
    // The verifier lets readPrivate tell a wrong password apart from a damaged file before it
    // tries to decrypt.
    std::memcpy(stamp + 5 + kSaltLen, verifier.bytes, kVerifierLen);

    const std::string part2 = toHex(stamp, kStampLen);
    // For example, a 106-character part 2 gives the header "106" padded with spaces to kHeaderLen.
    std::string header = std::to_string(part2.size());
    header.resize(kHeaderLen, ' ');
    // The header and part 2 are authenticated as aad, so any change to the length, version,
    // rounds, salt or verifier makes the GCM open fail.
    const std::string aad = header + part2;

    std::string sealed(kSealedLen, '\0');
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    std::memcpy(out, nonce, kNonceLen);
    if (!gcm(true, key.bytes, nonce, aad, reinterpret_cast<const unsigned char *>(&record),
             sizeof record, out + kNonceLen, out + kNonceLen + sizeof record))
        return {};
    // The whole file is the header (10) + hex stamp (106) + nonce + ciphertext + tag.
    return aad + sealed;
}

std::string missingPrivate(const std::string &file)
{
    return "读取私钥失败,原因为[私钥文件(" + file + ")不存在]!";
}

// error is preset to the format text, so each bare return false reports a malformed file. Only a
// verifier mismatch reports a wrong password, and only a missing file names the path.
bool readPrivate(const std::string &file, const std::string &password, VornPrivateKey &key,
                 std::string &error)
{
    if (!fileExists(file)) {
        error = missingPrivate(file);
        return false;
    }
    std::string bytes;
    error = kPrivateFormat;
    if (!readFile(file, bytes, kMaxFile) || bytes.size() < kHeaderLen)
        return false;
    const std::string count = text::trim(bytes.substr(0, kHeaderLen));
    // At most four digits, so stoul cannot overflow here; a header such as "99999" is refused as a
    // format error.
    if (count.empty() || count.size() > 4 ||
        count.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::size_t part2Len = std::stoul(count);
    if (bytes.size() < kHeaderLen + part2Len)
        return false;
    unsigned char stamp[kStampLen];
    if (!fromHex(std::string_view(bytes).substr(kHeaderLen, part2Len), stamp, kStampLen) ||
        stamp[0] != kVersion)
        return false;
    // Big-endian, matching how buildPrivateKeyFile stores kRounds.
    const std::uint32_t rounds = static_cast<std::uint32_t>(stamp[1]) << 24 |
                                 static_cast<std::uint32_t>(stamp[2]) << 16 |
                                 static_cast<std::uint32_t>(stamp[3]) << 8 | stamp[4];
    // Bounds the PBKDF2 work that a file's own stamp can ask for.
    if (rounds == 0 || rounds > 10000000)
        return false;
    Secret verifier, recordKey;
    if (!deriveKeys(password, stamp + 5, rounds, verifier, recordKey))
        return false;
    // CRYPTO_memcmp takes the same time whatever bytes differ.
    if (CRYPTO_memcmp(verifier.bytes, stamp + 5 + kSaltLen, kVerifierLen) != 0) {
        error = kWrongPassword;
        return false;
    }
    const std::size_t sealedAt = kHeaderLen + part2Len;
    // The exact-size check comes after the password check. A truncated file opened with the right
    // password therefore reports the format text, while a wrong password still reports the
    // password text.
    if (bytes.size() != sealedAt + kSealedLen)
        return false;
    auto *sealed = reinterpret_cast<unsigned char *>(bytes.data() + sealedAt);
    VornPrivateKey record{};
    // The aad is the file's own prefix up to the sealed part, the same bytes that
    // buildPrivateKeyFile authenticated.
    if (!gcm(false, recordKey.bytes, sealed, bytes.substr(0, sealedAt), sealed + kNonceLen,
             sizeof record, reinterpret_cast<unsigned char *>(&record),
             sealed + kNonceLen + sizeof record)) {
        // Decryption may have written plaintext into record before the tag check failed, so it is
        // wiped anyway.
        OPENSSL_cleanse(&record, sizeof record);
        return false;
    }
    key = record;
    OPENSSL_cleanse(&record, sizeof record);
    error.clear();
    return true;
}

// A bare file name has an empty parent and needs no folder. Otherwise every missing level is
// created, and a failure is reported through ec instead of an exception.
bool makeParentFolder(const std::string &file)
{
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    if (parent.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    return !ec;
}

} // namespace

// The password is four random bytes written as eight upper-case hex digits, and it is set only on
// success. The private file is written with mode 0600; the public key is written as its raw struct
// bytes with mode 0644.
bool GenerateKeyPair(const std::string &privateKeyFile, const std::string &publicKeyFile,
                     std::string &password, std::string &error)
{
    password.clear();
    error.clear();
    try {
        if (!makeParentFolder(privateKeyFile) || !makeParentFolder(publicKeyFile)) {
            error = kGenerateFailed;
            return false;
        }
        VornPublicKey pub{};
        VornPrivateKey priv{};
        unsigned char random[4];
        if (Vorn_GeneratePEMKeys(&pub, &priv) != VORN_OK ||
            Vorn_GenerateBytes(random, sizeof random) != VORN_OK) {
            OPENSSL_cleanse(&priv, sizeof priv);
            error = kKitFailed;
            return false;
        }
        // This generated text is both the password that seals the record and the value handed back
        // to the caller.
        const std::string generated = toHex(random, sizeof random);
        const std::string file = buildPrivateKeyFile(priv, generated);
        OPENSSL_cleanse(&priv, sizeof priv);
        if (file.empty() || !safefile::replace(privateKeyFile, file, 0600) ||
            !safefile::replace(publicKeyFile,
                               std::string_view(reinterpret_cast<const char *>(&pub), sizeof pub),
                               0644)) {
            error = kGenerateFailed;
            return false;
        }
        password = generated;
        return true;
    } catch (...) {
        error = kGenerateFailed;
        return false;
    }
}

// Turns any exception from parsing, such as from substr, stoul or allocation, into the format
// error.
bool ReadPrivateKey(const std::string &file, const std::string &password, VornPrivateKey &key,
                    std::string &error)
{
    try {
        return readPrivate(file, password, key, error);
    } catch (...) {
        error = kPrivateFormat;
        return false;
    }
}

// Copies the first sizeof key bytes of the file straight into the struct and ignores any trailing
// bytes; a shorter file is a format error.
bool ReadPublicKey(const std::string &file, VornPublicKey &key, std::string &error)
{
    try {
        if (!fileExists(file)) {
            error = "读取公钥失败,原因为[公钥文件(" + file + ")不存在]!";
            return false;
        }
        std::string bytes;
        if (!readFile(file, bytes, kMaxFile) || bytes.size() < sizeof key) {
            error = kPublicFormat;
            return false;
        }
        std::memcpy(&key, bytes.data(), sizeof key);
        error.clear();
        return true;
    } catch (...) {
        error = kPublicFormat;
        return false;
    }
}

// The read with the old password supplies its own error text. The record is then resealed with a
// fresh salt and nonce, and safefile::replace leaves the old file in place if the write does not
// complete.
bool ChangePassword(const std::string &file, const std::string &oldPassword,
                    const std::string &newPassword, std::string &error)
{
    VornPrivateKey record{};
    if (!ReadPrivateKey(file, oldPassword, record, error))
        return false;
    try {
        const std::string bytes = buildPrivateKeyFile(record, newPassword);
        OPENSSL_cleanse(&record, sizeof record);
        if (bytes.empty() || !safefile::replace(file, bytes, 0600)) {
            error = kWriteFailed;
            return false;
        }
        error.clear();
        return true;
    } catch (...) {
        OPENSSL_cleanse(&record, sizeof record);
        error = kWriteFailed;
        return false;
    }
}

} // namespace qelv::sealwright
