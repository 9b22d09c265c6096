/*
 * Encodes bytes as standard Base64 text with "=" padding and decodes such text back. encode sizes
 * its output with encodedSize and fills it through encodeBuffer; decode drops blanks, sizes the
 * output with decodedSize and lets decodeBuffer check and write it. Every group but the last is
 * decoded by ORing four pre-shifted table lookups and is checked once, after the loop; the last
 * group is handled on its own because of its padding.
 */
#include "qelv/core/base64.h"

#include <array>
#include <cstdint>

namespace qelv::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte outside the alphabet, '=' included, maps to -1, so padding counts as invalid wherever
// the last group does not expect it.
constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}

constexpr auto kDecode = makeDecodeTable();

// The six bits of a character at position k of a group, already in place in the group's 24 bits;
// a character outside the alphabet sets bit 24.
constexpr std::uint32_t kBad = 1u << 24;

constexpr std::array<std::uint32_t, 256> makeGroupTable(int shift)
{
    std::array<std::uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = kDecode[c] < 0 ? kBad : static_cast<std::uint32_t>(kDecode[c]) << shift;
    return t;
}

constexpr auto kGroup0 = makeGroupTable(18);
constexpr auto kGroup1 = makeGroupTable(12);
constexpr auto kGroup2 = makeGroupTable(6);
constexpr auto kGroup3 = makeGroupTable(0);

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

} // namespace

std::size_t encodedSize(std::size_t size)
{
    // Each partial group is padded to four characters: 4 bytes give 4 + 4 = 8 characters.
    return (size / 3) * 4 + (size % 3 != 0 ? 4 : 0);
}

std::size_t decodedSize(const char *buffer, std::size_t size)
{
    // Only the length and the padding are looked at, not the characters: "QQ==" gives 3 - 2 = 1. A
    // length that is zero or not a multiple of four gives 0.
    if (size == 0 || size % 4 != 0)
        return 0;
    std::size_t n = (size / 4) * 3;
    if (buffer[size - 2] == '=')
        n -= 2;
    else if (buffer[size - 1] == '=')
        n -= 1;
    return n;
}

void encodeBuffer(const char *source, std::size_t size, char *dest)
{
    const auto *s = reinterpret_cast<const unsigned char *>(source);
    std::size_t i = 0;
    // Three bytes make 24 bits, read as four six-bit indices, the most significant first.
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (s[i] << 16) | (s[i + 1] << 8) | s[i + 2];
        *dest++ = kAlphabet[(v >> 18) & 63];
        *dest++ = kAlphabet[(v >> 12) & 63];
        *dest++ = kAlphabet[(v >> 6) & 63];
        *dest++ = kAlphabet[v & 63];
    }
    const std::size_t rest = size - i;
    // One leftover byte gives two characters and "==", two give three characters and "=".
    if (rest == 1) {
        const std::uint32_t v = s[i] << 16;
        *dest++ = kAlphabet[(v >> 18) & 63];
        *dest++ = kAlphabet[(v >> 12) & 63];
        *dest++ = '=';
        *dest++ = '=';
    } else if (rest == 2) {
        const std::uint32_t v = (s[i] << 16) | (s[i + 1] << 8);
        *dest++ = kAlphabet[(v >> 18) & 63];
        *dest++ = kAlphabet[(v >> 12) & 63];
        *dest++ = kAlphabet[(v >> 6) & 63];
        *dest++ = '=';
    }
}

bool decodeBuffer(const char *source, std::size_t size, char *dest)
{
    if (size % 4 != 0)
        return false;
    const auto *s = reinterpret_cast<const unsigned char *>(source);
    // Every group but the last holds four characters of the alphabet.
    std::uint32_t bad = 0;
    // body leaves out the last group, so its "=" padding never reaches the tables that mark bad
    // characters.
    const std::size_t body = size == 0 ? 0 : size - 4;
    for (std::size_t g = 0; g < body; g += 4) {
        const std::uint32_t v = kGroup0[s[g]] | kGroup1[s[g + 1]] | kGroup2[s[g + 2]] |
                                kGroup3[s[g + 3]];
        // Bad bits are collected and tested after the loop. A group with a bad character is still
        // written out, but the call then returns false.
        bad |= v;
        dest[0] = static_cast<char>(v >> 16);
        dest[1] = static_cast<char>(v >> 8);
        dest[2] = static_cast<char>(v);
        dest += 3;
    }
    if (bad & kBad)
        return false;
    if (size == 0)
        return true;
    // The last group: two characters and "==", three and "=", or four.
    const unsigned char *t = s + body;
    const std::int8_t v[4] = {kDecode[t[0]], kDecode[t[1]], kDecode[t[2]], kDecode[t[3]]};
    if (v[0] < 0 || v[1] < 0)
        return false;
    *dest++ = static_cast<char>((v[0] << 2) | (v[1] >> 4));
    // A "=" in third place needs a "=" in fourth, so "QQ=A" fails, though one byte has already
    // been written.
    if (t[2] == '=')
        return t[3] == '=';
    if (v[2] < 0)
        return false;
    *dest++ = static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2));
    if (t[3] == '=')
        return true;
    if (v[3] < 0)
        return false;
    *dest = static_cast<char>(((v[2] & 3) << 6) | v[3]);
    return true;
}

std::string encode(std::string_view bytes)
{
    std::string out(encodedSize(bytes.size()), '\0');
    encodeBuffer(bytes.data(), bytes.size(), out.data());
    return out;
}

std::string decode(std::string_view text, bool *ok)
{
    std::string clean;
    clean.reserve(text.size());
    // Blanks, line breaks included, are dropped, so wrapped text decodes.
    for (char c : text) {
        if (!isSpace(c))
            clean.push_back(c);
    }
    if (ok)
        *ok = true;
    // Empty or all-blank input gives an empty result and *ok stays true.
    if (clean.empty())
        return {};
    std::string out(decodedSize(clean.data(), clean.size()), '\0');
    // The length is checked here because decodedSize gives 0 for a length that is not a multiple
    // of four.
    if (clean.size() % 4 != 0 || !decodeBuffer(clean.data(), clean.size(), out.data())) {
        if (ok)
            *ok = false;
        return {};
    }
    return out;
}

} // namespace qelv::base64
