// The reversible text encoding of the key-file unit.

#include "qelv/sealwright/keyfiles.h"
#include <qelv/arcanum/arcanum.h>
#include <qelv/core/gbk.h>
#include <qelv/core/hex.h>

#include <array>
#include <cstdint>

namespace qelv::sealwright {

namespace {

constexpr std::string_view kKeyString = "QSWKEY7305";
constexpr std::string_view kMarker = "#~!%*";
constexpr std::size_t kBlockLen = 60;
constexpr std::size_t kGroups = 10;
// Start of each 3-digit group in the block (from 0), ascending and at least 3 apart.
constexpr std::array<std::size_t, kGroups> kStarts = {1, 7, 12, 18, 25, 30, 36, 43, 49, 55};
constexpr std::uint16_t kSeed = 0x3A7B;
constexpr std::uint16_t kMultiplier = 0x8C35;
constexpr std::uint16_t kAddend = 0x1F4D;

// The last group needs three digits inside the block.
static_assert(kStarts.back() + 3 <= kBlockLen);

// The 16-bit state wraps modulo 65536. Both directions advance it by the byte that was emitted, or
// by 0 when a byte was passed through unchanged.
std::uint16_t next(std::uint16_t value, unsigned added)
{
    return static_cast<std::uint16_t>((value + added) * kMultiplier + kAddend);
}

unsigned char randomByte()
{
    unsigned char b = 0;
    Vorn_GenerateBytes(&b, 1);
    return b;
}

// A random digit from first to '9', without bias.
char randomDigit(char first)
{
    // Rejection sampling keeps the digits even. For first '0' the range is 10 and the limit is
    // 250, so bytes 250 to 255 are drawn again. For first '3' the range is 7 and the limit is 252.
    const unsigned range = static_cast<unsigned>('9' - first + 1);
    const unsigned limit = 256 / range * range;
    unsigned b = 0;
    do
        b = randomByte();
    while (b >= limit);
    return static_cast<char>(first + b % range);
}

} // namespace

// The first ten GBK bytes go in as three-digit decimal codes at kStarts inside a block of random
// digits. Any further bytes follow the marker. The whole text is then stream-mixed and
// hex-encoded, giving 2 × (75 + extra bytes) characters.
std::string Scramble(std::string_view text)
{
    const std::string bytes = text::toGbk(text);
    std::string block(kBlockLen, '0');
    for (char &c : block)
        c = randomDigit('0');
    for (std::size_t i = 0; i < kGroups; ++i) {
        if (i < bytes.size()) {
            const unsigned code = static_cast<unsigned char>(bytes[i]);
            block[kStarts[i]] = static_cast<char>('0' + code / 100);
            block[kStarts[i] + 1] = static_cast<char>('0' + code / 10 % 10);
            block[kStarts[i] + 2] = static_cast<char>('0' + code % 10);
        } else {
            // Groups that are not used start with 3 to 9, so Unscramble reads a code of 300 or
            // more there and stops.
            block[kStarts[i]] = randomDigit('3'); // reads as 300 or more: the end
        }
    }
    std::string plain = std::string(kKeyString) + block + std::string(kMarker);
    if (bytes.size() > kGroups)
        plain += bytes.substr(kGroups);

    std::string mixed;
    mixed.reserve(plain.size());
    std::uint16_t value = kSeed;
    for (const char ch : plain) {
        const auto b = static_cast<unsigned char>(ch);
        const auto c = static_cast<unsigned char>(b ^ (value >> 8));
        // When the XOR would give zero, the byte is passed through as it is and the state advances
        // by 0. Unscramble spots this case because the byte then equals the state's high byte.
        mixed += static_cast<char>(c == 0 ? b : c);
        value = next(value, c == 0 ? 0 : c);
    }
    return hex::encode(mixed, hex::Letters::Upper);
}

std::string Unscramble(std::string_view scrambled)
{
    std::string mixed;
    // Text that is not valid upper-case hex gives an empty result.
    if (!hex::decode(scrambled, mixed, hex::Letters::Upper))
        return {};
    std::string plain;
    std::uint16_t value = kSeed;
    for (const char ch : mixed) {
        const auto x = static_cast<unsigned char>(ch);
        const auto high = static_cast<unsigned char>(value >> 8);
        if (x == high) {
            plain += static_cast<char>(x);
            value = next(value, 0);
        } else {
            plain += static_cast<char>(x ^ high);
            value = next(value, x);
        }
    }
    if (plain.size() < kKeyString.size())
        return {};
    // The key string is dropped by its length alone; its content is not compared.
    plain.erase(0, kKeyString.size());

    // Without a marker the whole remainder is taken as the block and rest is empty.
    const std::size_t marker = plain.find(kMarker);
    const std::string block = plain.substr(0, marker);
    const std::string rest = marker == std::string::npos ? std::string()
                                                         : plain.substr(marker + kMarker.size());
    std::string decoded;
    bool allDigits = true;
    for (const char c : block)
        allDigits = allDigits && c >= '0' && c <= '9';
    // Stops at the first code of 256 or more, or when the block contains anything but digits. For
    // example, a group reading "347" ends the text.
    for (std::size_t i = 0; allDigits && i < kGroups && kStarts[i] + 3 <= block.size(); ++i) {
        const unsigned code = static_cast<unsigned>((block[kStarts[i]] - '0') * 100 +
                                                    (block[kStarts[i] + 1] - '0') * 10 +
                                                    (block[kStarts[i] + 2] - '0'));
        if (code >= 256)
            break;
        decoded += static_cast<char>(code);
    }
    // The decoded head and the raw tail are joined before the GBK conversion, so a character split
    // across the tenth byte comes back whole.
    return text::fromGbk(decoded + rest);
}

} // namespace qelv::sealwright
