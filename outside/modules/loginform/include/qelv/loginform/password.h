#pragma once

// Salted password hashes of the operator table: PBKDF2-HMAC-SHA256 (OpenSSL's) over the password
// and a random 16-byte salt, both stored as hex.

#include "qelv/core/hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <functional>
#include <optional>
#include <string>

namespace qelv::loginform {

inline constexpr int kPasswordRounds = 100000;
// A round count read from the operator table below this is refused, not used: such a hash is
// too cheap to guess.
inline constexpr int kMinPasswordRounds = 100000;
// Nor is one above this: it would hold the login for hours.
inline constexpr long long kMaxPasswordRounds = 10'000'000;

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

// One key derivation: passwordHash, or what a caller puts in its place to count the derivations.
using KeyDerivation =
    std::function<std::string(const std::string &password, const std::string &salt, int rounds)>;

// The password against a stored hash, its salt and its round count (refused outside
// kMinPasswordRounds to kMaxPasswordRounds, without hashing).
inline bool passwordMatches(const std::string &password, const std::string &salt, long long rounds,
                            const std::string &storedHash,
                            const KeyDerivation &derive = passwordHash)
{
    if (rounds < kMinPasswordRounds || rounds > kMaxPasswordRounds)
        return false;
    const std::string h = derive(password, salt, static_cast<int>(rounds));
    return !h.empty() && h.size() == storedHash.size() &&
           CRYPTO_memcmp(h.data(), storedHash.data(), h.size()) == 0;
}

// An operator's password as the operator table stores it.
struct StoredPassword
{
    std::string salt;
    std::string hash;
    long long rounds = kPasswordRounds;
};

// The password at login against the operator's stored one (none: the code names no operator).
// Every answer costs one key derivation: of the stored round count when it is in range, else of
// kPasswordRounds, whether the code is unknown, its round count refused or the password wrong, so
// that a code cannot be found out by how long the answer takes.
inline bool loginPasswordMatches(const std::optional<StoredPassword> &stored,
                                 const std::string &password,
                                 const KeyDerivation &derive = passwordHash)
{
    if (stored && stored->rounds >= kMinPasswordRounds && stored->rounds <= kMaxPasswordRounds)
        return passwordMatches(password, stored->salt, stored->rounds, stored->hash, derive);
    derive(password, "qelv-no-such-operator", kPasswordRounds);
    return false;
}

} // namespace qelv::loginform
