#pragma once

// Salted password hashes of the operator table: PBKDF2-HMAC-SHA256 (OpenSSL's) over the password
// and a random 16-byte salt, both stored as hex.

#include "qelv/core/hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

namespace qelv::loginform {

inline constexpr int kPasswordRounds = 100000;
// A round count read from the operator table below this is refused, not used: such a hash is
// too cheap to guess.
inline constexpr int kMinPasswordRounds = 100000;

inline std::string newSalt()
{
    unsigned char salt[16];
    if (RAND_bytes(salt, sizeof salt) != 1)
        return {};
    return hex::encode(salt, sizeof salt);
}

// PBKDF2-HMAC-SHA256 with one 32-byte output block, as hex; empty for fewer than one round or
// when OpenSSL refuses.
inline std::string passwordHash(const std::string &password, const std::string &salt, int rounds)
{
    if (rounds < 1)
        return {};
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()),
                          static_cast<int>(salt.size()), rounds, EVP_sha256(), sizeof out,
                          out) != 1)
        return {};
    std::string hash = hex::encode(out, sizeof out);
    OPENSSL_cleanse(out, sizeof out);
    return hash;
}

// The password against a stored hash, its salt and its round count (refused below
// kMinPasswordRounds, without hashing).
inline bool passwordMatches(const std::string &password, const std::string &salt, int rounds,
                            const std::string &storedHash)
{
    if (rounds < kMinPasswordRounds)
        return false;
    const std::string h = passwordHash(password, salt, rounds);
    return !h.empty() && h.size() == storedHash.size() &&
           CRYPTO_memcmp(h.data(), storedHash.data(), h.size()) == 0;
}

} // namespace qelv::loginform
