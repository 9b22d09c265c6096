/*
 * Hashes and checks operator passwords. newSalt makes 16 random bytes as 32 hex characters.
 * passwordHash derives 32 bytes with PBKDF2-HMAC-SHA256 and returns them as 64 hex characters.
 * passwordMatches recomputes the hash and compares it in constant time. Both producers return an
 * empty string on failure.
 */
#pragma once

// Salted password hashes of the operator table: PBKDF2-HMAC-SHA256 over the password and a
// random 16-byte salt, both stored as hex.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

namespace qelv::loginform {

inline constexpr int kPasswordRounds = 100000;

inline std::string toHex(const unsigned char* data, size_t size)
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

inline std::string passwordHash(const std::string& password, const std::string& salt, int rounds)
{
    unsigned char out[32];
    // The salt's hex text itself, not its decoded bytes, is fed to PBKDF2. Rounds below 1 give an
    // empty result.
    if (rounds < 1 || PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                                        reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                                        rounds, EVP_sha256(), sizeof out, out) != 1)
        return {};
    return toHex(out, sizeof out);
}

inline bool passwordMatches(const std::string& password, const std::string& salt, int rounds,
                            const std::string& storedHash)
{
    std::string h = passwordHash(password, salt, rounds);
    // A failed derivation never matches, even against an empty stored hash. CRYPTO_memcmp takes
    // the same time wherever the bytes differ.
    return !h.empty() && h.size() == storedHash.size() &&
           CRYPTO_memcmp(h.data(), storedHash.data(), h.size()) == 0;
}

} // namespace qelv::loginform
