/*
 * Implements the packet cipher: a header of magic, random salt and nonce, then AES-256-GCM
 * ciphertext, then a 16-byte tag. The key is stretched from a password by PBKDF2. startCipher
 * derives the key, sets up the context and feeds in the whole header, so a changed salt or nonce
 * also fails the tag check. The file functions stream in 64 KiB chunks into a safefile::Writer,
 * which becomes dest only on commit, so every early return leaves dest untouched. The byte
 * functions build and check the same layout in memory. The password setting is a static shared by
 * packetKey and setPacketKey under keyMutex.
 */
#include "qelv/core/fdio.h"
#include "qelv/core/safefile.h"
#include "qelv/tripwire/tripwire.h"

#include "seterror.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::tripwire {

namespace {

constexpr char kMagic[4] = {'T', 'W', 'C', '1'};
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// The header is 4 + 16 + 12 = 32 bytes, so a packet with its tag is at least 48 bytes.
constexpr std::size_t kHeaderSize = sizeof kMagic + kSaltSize + kNonceSize;
constexpr int kRounds = 100000;
constexpr std::size_t kChunk = 1 << 16; // bytes read and written at a time

std::mutex &keyMutex()
{
    static std::mutex m;
    return m;
}

std::string &keySetting()
{
    // Built from defaultPacketKey on first use; it is read or replaced only while keyMutex is
    // held.
    static std::string key = defaultPacketKey();
    return key;
}

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

bool deriveKey(const std::string &password, const unsigned char *salt, unsigned char *key)
{
    // Writes 32 bytes, the AES-256 key size. The salt is read from just after the magic. Each
    // packet costs 100000 HMAC-SHA256 rounds before any data is touched.
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(kSaltSize), kRounds, EVP_sha256(), 32, key) == 1;
}

// Sets up a GCM context from a header (magic, salt, nonce); the header is authenticated too.
Ctx startCipher(const unsigned char *header, const std::string &password, bool encrypt)
{
    unsigned char key[32];
    if (!deriveKey(password, header + sizeof kMagic, key))
        return nullptr;
    Ctx ctx(EVP_CIPHER_CTX_new());
    int ok = ctx ? 1 : 0;
    if (ok)
        ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                     : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    if (ok)
        ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr);
    const unsigned char *nonce = header + sizeof kMagic + kSaltSize;
    if (ok)
        ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce)
                     : EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce);
    int outLen = 0;
    // A null output buffer makes this update additional authenticated data. The header is covered
    // by the tag but not enciphered, and it yields no output.
    if (ok)
        ok = encrypt ? EVP_EncryptUpdate(ctx.get(), nullptr, &outLen, header, kHeaderSize)
                     : EVP_DecryptUpdate(ctx.get(), nullptr, &outLen, header, kHeaderSize);
    // The derived key is wiped from the stack whether setup succeeded or not; the context already
    // holds what it needs.
    OPENSSL_cleanse(key, sizeof key);
    return ok ? std::move(ctx) : nullptr;
}

bool newHeader(unsigned char *header)
{
    std::memcpy(header, kMagic, sizeof kMagic);
    // One call fills salt and nonce, 28 random bytes, so each packet gets a fresh key and nonce
    // even under the same password.
    return RAND_bytes(header + sizeof kMagic, kSaltSize + kNonceSize) == 1;
}

using fdio::Fd;
using fdio::readFull;

} // namespace

std::string defaultPacketKey()
{
    return "pqwz7361";
}

std::string packetKey()
{
    std::lock_guard lock(keyMutex());
    return keySetting();
}

void setPacketKey(std::string key)
{
    std::lock_guard lock(keyMutex());
    keySetting() = std::move(key);
}

bool CommonEncryptFile(const std::string &source, const std::string &dest, const std::string &key,
                       int mode, std::string *error)
{
    // Only kPacketMode is accepted, and the check comes before any file is opened.
    if (mode != kPacketMode) {
        setError(error, "unsupported cipher mode " + std::to_string(mode));
        return false;
    }
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        setError(error, "cannot read " + source + ": " + std::strerror(errno));
        return false;
    }
    // Written beside dest and put in place whole; mode 0600.
    safefile::Writer out(dest, 0600);
    if (!out.isOpen()) {
        setError(error, out.error());
        return false;
    }
    unsigned char header[kHeaderSize];
    Ctx ctx;
    // If no random bytes are available, ctx stays null and the failure is reported as a start
    // error.
    if (newHeader(header))
        ctx = startCipher(header, key, true);
    if (!ctx || !out.write(header, kHeaderSize)) {
        setError(error, "cannot start enciphering " + source);
        return false;
    }
    // The cipher buffer has 16 bytes beyond the chunk; for GCM each update emits exactly as many
    // bytes as it takes in.
    std::vector<unsigned char> plain(kChunk), cipher(kChunk + 16);
    for (;;) {
        const ssize_t n = ::read(in.get(), plain.data(), plain.size());
        // A read interrupted by a signal is retried rather than treated as an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setError(error, "cannot read " + source + ": " + std::strerror(errno));
            return false;
        }
        if (n == 0)
            break;
        int outLen = 0;
        if (EVP_EncryptUpdate(ctx.get(), cipher.data(), &outLen, plain.data(),
                              static_cast<int>(n)) != 1 ||
            !out.write(cipher.data(), static_cast<std::size_t>(outLen))) {
            setError(error, "cannot write " + dest);
            return false;
        }
    }
    int outLen = 0;
    unsigned char tag[kTagSize];
    // Final emits no data bytes for GCM. The tag is available only after Final, and it goes last;
    // commit then puts the file in place.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher.data(), &outLen) != 1 ||
        !out.write(cipher.data(), static_cast<std::size_t>(outLen)) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1 ||
        !out.write(tag, kTagSize) || !out.commit()) {
        setError(error, "cannot finish " + dest);
        return false;
    }
    return true;
}

bool CommonDecryptFile(const std::string &source, const std::string &dest, const std::string &key,
                       int mode, std::string *error)
{
    if (mode != kPacketMode) {
        setError(error, "unsupported cipher mode " + std::to_string(mode));
        return false;
    }
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st
    {};
    // The file size from fstat is what locates the tag at the end.
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        setError(error, "cannot read " + source + ": " + std::strerror(errno));
        return false;
    }
    unsigned char header[kHeaderSize];
    // Anything shorter than 48 bytes cannot hold a header and a tag, and is refused before key
    // derivation.
    if (static_cast<std::size_t>(st.st_size) < kHeaderSize + kTagSize ||
        !readFull(in.get(), header, kHeaderSize) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        setError(error, source + " is not an enciphered packet");
        return false;
    }
    // Setup happens before the Writer opens, so a failure here creates no temporary file.
    Ctx ctx = startCipher(header, key, false);
    if (!ctx) {
        setError(error, "cannot start deciphering " + source);
        return false;
    }
    safefile::Writer out(dest, 0600);
    if (!out.isOpen()) {
        setError(error, out.error());
        return false;
    }
    // For example, a 100048-byte file leaves 100000 bytes of ciphertext. They are read as one
    // chunk of 65536 bytes and one of 34464, which leaves the last 16 bytes for the tag.
    std::size_t left = static_cast<std::size_t>(st.st_size) - kHeaderSize - kTagSize;
    std::vector<unsigned char> cipher(kChunk), plain(kChunk + 16);
    while (left > 0) {
        const std::size_t want = std::min(left, cipher.size());
        int outLen = 0;
        // Plaintext is written before the tag is checked, but only into the uncommitted temporary
        // file.
        if (!readFull(in.get(), cipher.data(), want) ||
            EVP_DecryptUpdate(ctx.get(), plain.data(), &outLen, cipher.data(),
                              static_cast<int>(want)) != 1 ||
            !out.write(plain.data(), static_cast<std::size_t>(outLen))) {
            setError(error, "cannot decipher " + source);
            return false;
        }
        left -= want;
    }
    unsigned char tag[kTagSize];
    int outLen = 0;
    // A wrong key and altered data look the same here, as a tag mismatch in Final.
    if (!readFull(in.get(), tag, kTagSize) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data(), &outLen) != 1) {
        setError(error, source + ": wrong key or damaged packet");
        return false;
    }
    // Reached only after the tag matched, so dest never receives unauthenticated plaintext.
    if (!out.commit()) {
        setError(error, "cannot write " + dest);
        return false;
    }
    return true;
}

std::string encryptBytes(std::string_view plain, const std::string &key)
{
    unsigned char header[kHeaderSize];
    Ctx ctx;
    if (newHeader(header))
        ctx = startCipher(header, key, true);
    if (!ctx)
        return {};
    // Sized exactly as header + plaintext + tag. GCM output matches input length, so the tag lands
    // right after the ciphertext.
    std::string out(kHeaderSize + plain.size() + kTagSize, '\0');
    std::memcpy(out.data(), header, kHeaderSize);
    auto *dst = reinterpret_cast<unsigned char *>(out.data()) + kHeaderSize;
    int len = 0, fin = 0;
    if (EVP_EncryptUpdate(ctx.get(), dst, &len,
                          reinterpret_cast<const unsigned char *>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), dst + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, dst + len + fin) != 1)
        return {};
    return out;
}

bool decryptBytes(std::string_view packet, const std::string &key, std::string &plain,
                  std::string *error)
{
    // Length and magic are checked before the costly key derivation.
    if (packet.size() < kHeaderSize + kTagSize ||
        packet.substr(0, 4) != std::string_view(kMagic, 4)) {
        setError(error, "not an enciphered packet");
        return false;
    }
    const auto *header = reinterpret_cast<const unsigned char *>(packet.data());
    Ctx ctx = startCipher(header, key, false);
    if (!ctx) {
        setError(error, "cannot start deciphering");
        return false;
    }
    const std::size_t size = packet.size() - kHeaderSize - kTagSize;
    // There are 16 spare bytes beyond the ciphertext; afterwards the string is cut to the bytes
    // actually produced.
    std::string out(size + 16, '\0');
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    int len = 0, fin = 0;
    unsigned char tag[kTagSize];
    // The tag is the last 16 bytes, right after the ciphertext.
    std::memcpy(tag, header + kHeaderSize + size, kTagSize);
    if (EVP_DecryptUpdate(ctx.get(), dst, &len, header + kHeaderSize, static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), dst + len, &fin) != 1) {
        setError(error, "wrong key or damaged packet");
        return false;
    }
    out.resize(static_cast<std::size_t>(len + fin));
    // plain is replaced only on success; on failure the caller's string keeps its contents.
    plain = std::move(out);
    return true;
}

} // namespace qelv::tripwire
