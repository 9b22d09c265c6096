/*
 * Seals data with AES-256-GCM through OpenSSL under a 32-byte key file that is read again on every
 * call, and wipes each copy of the key as soon as the cipher is done. encryptToFile runs
 * ensureKey, which makes the key folder and key file when they are absent. It then runs
 * encryptBytes, which loads the key through loadKey and lays out magic, random nonce, cipher text
 * and tag, and hands the result to safefile::replace. decryptFile reads the whole file into
 * decryptBytes, which checks the layout before it loads the key. Both directions authenticate the
 * magic followed by the key name as additional data.
 */
#include "qelv/lockbox/lockbox.h"

#include "qelv/core/safefile.h"
#include "qelv/core/userfolders.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::lockbox {
namespace {

// These sizes give a file of plain.size() + 32 bytes: a 10-byte text becomes 4 + 12 + 10 + 16 = 42
// bytes, and 32 bytes is the shortest input decryptBytes accepts.
constexpr char kMagic[4] = {'Q', 'L', 'B', '1'};
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Allows 1 to 64 letters, digits, '_' or '-', so a name such as "../escape" is refused before
// keyPath joins it into a path.
bool validKeyName(const std::string &name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return false;
    return true;
}

// Reads the whole file as binary; an empty file succeeds with an empty out, and only a failed open
// or a bad stream gives false.
bool readAll(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// OPENSSL_cleanse overwrites the bytes in a way the optimizer may not drop, before the string is
// emptied.
void wipe(std::string &s)
{
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// Refuses an invalid name, or a folder user::isPrivate rejects, before the file is touched, and
// accepts exactly 32 bytes only; on any failure key comes back wiped and empty.
bool loadKey(const std::string &keyName, std::string &key)
{
    if (!validKeyName(keyName) || !user::isPrivate(keyFolder()))
        return false;
    const std::string path = keyPath(keyName);
    safefile::removeLeftovers(path);
    if (!readAll(path, key) || key.size() != kKeySize) {
        wipe(key);
        return false;
    }
    return true;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The magic and the key name are authenticated but not stored, so deciphering under another name
// fails the tag check.
std::string aad(const std::string &keyName)
{
    return std::string(kMagic, sizeof kMagic) + keyName;
}

} // namespace

// A non-empty QELV_LOCKBOX_KEY_DIR wins and an empty one counts as unset; the variable is read on
// each call, so a change takes effect at once.
std::string keyFolder()
{
    if (const char *d = std::getenv("QELV_LOCKBOX_KEY_DIR"); d && *d)
        return d;
    const std::string config = user::configFolder();
    return config.empty() ? std::string() : config + "/qelv/keys";
}

// The name is not checked here; loadKey and ensureKey validate it before they use the path. For
// example, folder "/k" and name "A" give "/k/A.key".
std::string keyPath(const std::string &keyName)
{
    const std::string folder = keyFolder();
    return folder.empty() ? std::string() : folder + "/" + keyName + ".key";
}

bool ensureKey(const std::string &keyName, std::string &reason)
{
    if (!validKeyName(keyName)) {
        reason = "invalid key name";
        return false;
    }
    const std::string folder = keyFolder();
    if (folder.empty()) {
        reason = "no key folder: the user has no home folder";
        return false;
    }
    const std::string path = keyPath(keyName);
    // A folder that already exists must pass user::isPrivate; a missing one is created further
    // down.
    if (struct stat st {}; ::stat(folder.c_str(), &st) == 0 && !user::isPrivate(folder, &reason)) {
        reason = "the key folder " + reason + ": it is not used";
        return false;
    }
    safefile::removeLeftovers(path);
    struct stat st
    {};
    // An existing key is only checked, never rewritten: it must be a regular file of exactly 32
    // bytes.
    if (::stat(path.c_str(), &st) == 0) {
        // Files may be enciphered with it: a key of the wrong size is reported, never replaced.
        if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize)) {
            reason = "the key file " + path + " is damaged (" + std::to_string(st.st_size) +
                     " bytes, a key has " + std::to_string(kKeySize) +
                     "): restore it from a backup; only if nothing was enciphered with it, "
                     "delete it and a new key is made";
            return false;
        }
        return true;
    }
    // makeFolders creates the missing levels; chmod then sets 0700 on the key folder itself,
    // whatever mode it had.
    if (!safefile::makeFolders(folder, 0700, &reason))
        return false;
    ::chmod(folder.c_str(), 0700);
    std::string key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), static_cast<int>(key.size())) !=
        1) {
        reason = "no random data";
        return false;
    }
    // Written and synced beside its name, then linked: the key file is whole or absent, and
    // of processes making it at once, the first one's key is everyone's.
    const safefile::Created created = safefile::createExclusive(path, key, 0600, &reason);
    wipe(key);
    // Another process linked its key first. Calling again takes the stat branch above, so that key
    // is checked and kept in place of this one.
    if (created == safefile::Created::Existed)
        return ensureKey(keyName, reason);
    return created == safefile::Created::New;
}

int encryptBytes(const std::string &plain, const std::string &keyName, std::string &cipher)
{
    // Empty text is refused before any key is read.
    if (plain.empty())
        return 11;
    std::string key;
    if (!loadKey(keyName, key))
        return 15;
    // Nonce, body and tag are written in place inside out, so the result needs no further copy.
    std::string out(sizeof kMagic + kNonceSize + plain.size() + kTagSize, '\0');
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data() + sizeof kMagic);
    auto *body = nonce + kNonceSize;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const std::string ad = aad(keyName);
    // len is reused: the AAD update sets it, and the body update overwrites it with the body's
    // byte count, so body + len is where Final writes (GCM adds nothing there).
    int len = 0, fin = 0;
    const bool ok = ctx && RAND_bytes(nonce, kNonceSize) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                       reinterpret_cast<const unsigned char *>(key.data()),
                                       nonce) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                                      reinterpret_cast<const unsigned char *>(ad.data()),
                                      static_cast<int>(ad.size())) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), body, &len,
                                      reinterpret_cast<const unsigned char *>(plain.data()),
                                      static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), body + len, &fin) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                        body + plain.size()) == 1;
    wipe(key);
    if (!ok)
        return 12;
    // A count other than the text's size gives 13. cipher is assigned only on success, so every
    // failure leaves the caller's value as it was.
    if (static_cast<std::size_t>(len + fin) != plain.size())
        return 13;
    cipher = std::move(out);
    return 0;
}

int decryptBytes(const std::string &cipher, const std::string &keyName, std::string &plain)
{
    // The layout is checked before the key is loaded, so a short or foreign file gives 3 even
    // without a key, while a 44-byte input that starts with the magic reaches loadKey.
    if (cipher.empty())
        return 1;
    if (cipher.size() < sizeof kMagic + kNonceSize + kTagSize ||
        std::memcmp(cipher.data(), kMagic, sizeof kMagic) != 0)
        return 3;
    std::string key;
    if (!loadKey(keyName, key))
        return 5;
    const auto *nonce = reinterpret_cast<const unsigned char *>(cipher.data() + sizeof kMagic);
    const auto *body = nonce + kNonceSize;
    const std::size_t bodySize = cipher.size() - sizeof kMagic - kNonceSize - kTagSize;
    std::string out(bodySize, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const std::string ad = aad(keyName);
    int len = 0, fin = 0;
    // The tag is copied because EVP_CIPHER_CTX_ctrl takes a non-const pointer and cipher is const.
    std::string tag(reinterpret_cast<const char *>(body + bodySize), kTagSize);
    bool ok = ctx &&
              EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char *>(key.data()), nonce) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                                reinterpret_cast<const unsigned char *>(ad.data()),
                                static_cast<int>(ad.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                                body, static_cast<int>(bodySize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1;
    wipe(key);
    // Setup failures give -1. Only the final check below reports an authentication failure, as 2,
    // after it wipes the unverified plain text.
    if (!ok) {
        wipe(out);
        return -1;
    }
    // Final compares the tag over magic, key name, nonce and body; one altered byte, a cut tail or
    // another key fails here.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &fin) !=
        1) {
        wipe(out);
        return 2;
    }
    // An authentic 32-byte input has no body and gives 4.
    if (out.empty())
        return 4;
    plain = std::move(out);
    return 0;
}

int decryptFile(const std::string &path, const std::string &keyName, std::string &plain)
{
    std::string data;
    // A missing or unopenable file gives 1; an empty file is read and also gets 1 from
    // decryptBytes.
    if (!readAll(path, data))
        return 1;
    return decryptBytes(data, keyName, plain);
}

int encryptToFile(const std::string &plain, const std::string &path, const std::string &keyName)
{
    std::string reason;
    // Empty text is refused before ensureKey can create a key or a folder.
    if (plain.empty())
        return 11;
    if (!ensureKey(keyName, reason))
        return 15;
    std::string cipher;
    // encryptBytes loads the key that ensureKey just checked or made.
    const int rc = encryptBytes(plain, keyName, cipher);
    if (rc != 0)
        return rc;
    // The target is written only after enciphering succeeds, with mode 0600; a failed replace,
    // such as into a missing folder, gives -11.
    return safefile::replace(path, cipher, 0600) ? 0 : -11;
}

} // namespace qelv::lockbox
