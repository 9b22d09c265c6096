#pragma once

// Salted password hashes of the operator table: PBKDF2-HMAC-SHA256 over the password and a
// random 16-byte salt, both stored as hex.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>

namespace qelv::loginform {

inline constexpr int kPasswordRounds = 100000;

inline std::string toHex(const unsigned char *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

inline std::string newSalt()
{
    unsigned char salt[16];
    if (RAND_bytes(salt, sizeof salt) != 1)
        return {};
    return toHex(salt, sizeof salt);
}

// PBKDF2-HMAC-SHA256 with one 32-byte output block, the same result as PKCS5_PBKDF2_HMAC. The
// HMAC key pads are hashed once and every round runs two bare compression calls on a pre-padded
// block: the generic routine copies and frees digest contexts each round, which more than doubles
// the time of a login. Rounds are never fewer than asked.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
inline bool pbkdf2Sha256(const std::string &password, const std::string &salt, int rounds,
                         unsigned char out[32])
{
    if (rounds < 1)
        return false;
    unsigned char key[64] = {};
    if (password.size() > sizeof key)
        SHA256(reinterpret_cast<const unsigned char *>(password.data()), password.size(), key);
    else
        std::memcpy(key, password.data(), password.size());
    unsigned char pad[64];
    SHA256_CTX inner, outer, c;
    for (int i = 0; i < 64; ++i)
        pad[i] = key[i] ^ 0x36;
    SHA256_Init(&inner);
    SHA256_Update(&inner, pad, sizeof pad);
    for (int i = 0; i < 64; ++i)
        pad[i] = key[i] ^ 0x5c;
    SHA256_Init(&outer);
    SHA256_Update(&outer, pad, sizeof pad);

    // U1 = HMAC(password, salt || INT(1))
    unsigned char u[32];
    static const unsigned char blockIndex[4] = {0, 0, 0, 1};
    c = inner;
    SHA256_Update(&c, salt.data(), salt.size());
    SHA256_Update(&c, blockIndex, sizeof blockIndex);
    SHA256_Final(u, &c);
    c = outer;
    SHA256_Update(&c, u, sizeof u);
    SHA256_Final(u, &c);
    std::memcpy(out, u, sizeof u);

    // Ui = HMAC(password, Ui-1): one block of pad (hashed above) plus one block holding the
    // 32-byte message, the end marker and the length of 96 bytes in bits.
    unsigned char block[64] = {};
    std::memcpy(block, u, sizeof u);
    block[32] = 0x80;
    block[62] = 0x03;
    auto stateToBlock = [&block](const SHA256_CTX &ctx) {
        for (int i = 0; i < 8; ++i) {
            block[4 * i] = static_cast<unsigned char>(ctx.h[i] >> 24);
            block[4 * i + 1] = static_cast<unsigned char>(ctx.h[i] >> 16);
            block[4 * i + 2] = static_cast<unsigned char>(ctx.h[i] >> 8);
            block[4 * i + 3] = static_cast<unsigned char>(ctx.h[i]);
        }
    };
    for (int r = 1; r < rounds; ++r) {
        c = inner;
        SHA256_Transform(&c, block);
        stateToBlock(c);
        c = outer;
        SHA256_Transform(&c, block);
        stateToBlock(c);
        for (int i = 0; i < 32; ++i)
            out[i] ^= block[i];
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    OPENSSL_cleanse(&c, sizeof c);
    return true;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline std::string passwordHash(const std::string &password, const std::string &salt, int rounds)
{
    unsigned char out[32];
    if (!pbkdf2Sha256(password, salt, rounds, out))
        return {};
    return toHex(out, sizeof out);
}

inline bool passwordMatches(const std::string &password, const std::string &salt, int rounds,
                            const std::string &storedHash)
{
    std::string h = passwordHash(password, salt, rounds);
    return !h.empty() && h.size() == storedHash.size() &&
           CRYPTO_memcmp(h.data(), storedHash.data(), h.size()) == 0;
}

} // namespace qelv::loginform
