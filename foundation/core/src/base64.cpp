#include "qelv/core/base64.h"

#include <array>
#include <cstdint>

namespace qelv::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

} // namespace

std::size_t encodedSize(std::size_t size)
{
    return (size / 3) * 4 + (size % 3 != 0 ? 4 : 0);
}

std::size_t decodedSize(const char *buffer, std::size_t size)
{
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
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (s[i] << 16) | (s[i + 1] << 8) | s[i + 2];
        *dest++ = kAlphabet[(v >> 18) & 63];
        *dest++ = kAlphabet[(v >> 12) & 63];
        *dest++ = kAlphabet[(v >> 6) & 63];
        *dest++ = kAlphabet[v & 63];
    }
    const std::size_t rest = size - i;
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
    for (std::size_t g = 0; g < size; g += 4) {
        const bool last = g + 4 == size;
        std::int8_t v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = kDecode[s[g + k]];
        if (v[0] < 0 || v[1] < 0)
            return false;
        *dest++ = static_cast<char>((v[0] << 2) | (v[1] >> 4));
        if (s[g + 2] == '=') {
            // "x=" followed by anything but "=" or padding before the last group is not Base64.
            if (!last || s[g + 3] != '=')
                return false;
            break;
        }
        if (v[2] < 0)
            return false;
        *dest++ = static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2));
        if (s[g + 3] == '=') {
            if (!last)
                return false;
            break;
        }
        if (v[3] < 0)
            return false;
        *dest++ = static_cast<char>(((v[2] & 3) << 6) | v[3]);
    }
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
    for (char c : text) {
        if (!isSpace(c))
            clean.push_back(c);
    }
    if (ok)
        *ok = true;
    if (clean.empty())
        return {};
    std::string out(decodedSize(clean.data(), clean.size()), '\0');
    if (clean.size() % 4 != 0 || !decodeBuffer(clean.data(), clean.size(), out.data())) {
        if (ok)
            *ok = false;
        return {};
    }
    return out;
}

} // namespace qelv::base64
