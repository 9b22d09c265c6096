#include "qelv/loginform/password.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>
#include <vector>

namespace {

std::string referenceHash(const std::string &password, const std::string &salt, int rounds)
{
    unsigned char out[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                                reinterpret_cast<const unsigned char *>(salt.data()),
                                int(salt.size()), rounds, EVP_sha256(), sizeof out, out),
              1);
    return qelv::hex::encode(out, sizeof out);
}

// The hash must stay the generic PBKDF2-HMAC-SHA256 (OpenSSL's, against the table computed here
// and a published vector): stored hashes of existing databases and of the application-folder
// command depend on it.
TEST(PasswordHash, EqualsGenericPbkdf2)
{
    const std::string longPassword(100, 'p'); // longer than the HMAC block: hashed first
    const std::string block64(64, 'q');       // exactly one HMAC block: used as it is
    struct Case
    {
        std::string password, salt;
        int rounds;
    } cases[] = {
        {"password", "salt", 1},
        {"password", "salt", 2},
        {"password", "salt", 4096},
        {"bench-pass-1", "00112233445566778899aabbccddeeff", qelv::loginform::kPasswordRounds},
        {"", "00112233445566778899aabbccddeeff", 3},
        {"口令", "", 5},
        {longPassword, "salt", 7},
        {block64, std::string(70, 's'), 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qelv::loginform::passwordHash(c.password, c.salt, c.rounds),
                  referenceHash(c.password, c.salt, c.rounds))
            << c.password.size() << " " << c.salt << " " << c.rounds;
    // RFC 7914, section 11: PBKDF2-HMAC-SHA256 ("passwd", "salt", 1), first 32 bytes.
    EXPECT_EQ(qelv::loginform::passwordHash("passwd", "salt", 1),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

// A login matches the stored hash with its salt and round count; a stored count below the floor
// is refused even with the right password and a hash made with that count.
TEST(PasswordHash, MatchAndRefusal)
{
    using namespace qelv::loginform;
    const std::string salt = "0f0e0d0c0b0a09080706050403020100";
    const std::string stored = passwordHash("secret", salt, kMinPasswordRounds);
    EXPECT_TRUE(passwordMatches("secret", salt, kMinPasswordRounds, stored));
    EXPECT_FALSE(passwordMatches("Secret", salt, kMinPasswordRounds, stored));
    EXPECT_FALSE(passwordMatches("secret", salt, kMinPasswordRounds + 1, stored));
    for (const int rounds : {kMinPasswordRounds - 1, 1000, 1, 0, -5}) {
        const std::string weak = referenceHash("secret", salt, rounds > 0 ? rounds : 1);
        EXPECT_FALSE(passwordMatches("secret", salt, rounds, weak)) << rounds;
    }
    EXPECT_EQ(passwordHash("secret", salt, 0), "");
}

// At login an unknown operator code, a stored round count out of range and a wrong password are
// each refused after exactly one key derivation of the default count, so that how long a refusal
// takes tells nothing about the code; a count above the range is never worked through.
TEST(LoginPassword, EveryRefusalRunsOneDerivationOfTheDefaultCount)
{
    using namespace qelv::loginform;
    const std::string salt = "0f0e0d0c0b0a09080706050403020100";
    const StoredPassword known{salt, passwordHash("secret", salt, kPasswordRounds), kPasswordRounds};
    std::vector<int> derivations; // the round count of each
    const KeyDerivation counted = [&](const std::string &password, const std::string &s,
                                      int rounds) {
        derivations.push_back(rounds);
        return passwordHash(password, s, rounds);
    };
    const auto withRounds = [&](long long rounds) {
        return StoredPassword{salt, known.hash, rounds};
    };
    struct Case
    {
        const char *what;
        std::optional<StoredPassword> stored;
        const char *password;
        bool matches;
    };
    const Case cases[] = {
        {"right password", known, "secret", true},
        {"wrong password", known, "guess", false},
        {"unknown code", std::nullopt, "secret", false},
        {"count above the range", withRounds(kMaxPasswordRounds + 1), "secret", false},
        {"count of hours", withRounds(2'000'000'000), "secret", false},
        {"count beyond an int", withRounds(1LL << 40), "secret", false},
        {"count below the range", withRounds(kMinPasswordRounds - 1), "secret", false},
    };
    for (const Case &c : cases) {
        derivations.clear();
        EXPECT_EQ(loginPasswordMatches(c.stored, c.password, counted), c.matches) << c.what;
        EXPECT_EQ(derivations, std::vector<int>{kPasswordRounds}) << c.what;
    }
}

} // namespace
