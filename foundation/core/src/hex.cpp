/*
 * Converts raw bytes to hexadecimal text, two digits per byte with the high nibble first, and back
 * again. The letter setting picks the output case; when decoding, Upper or Lower accepts only that
 * case and any other setting accepts both.
 */
#include "qelv/core/hex.h"

#include <utility>

namespace qelv::hex {

std::string encode(const void *data, std::size_t size, Letters letters)
{
    const char *digits = letters == Letters::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const auto *p = static_cast<const unsigned char *>(data);
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        // Byte 0xA7 yields digits[10] then digits[7], so "a7" in lower case.
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

int digitValue(char c, Letters letters)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (letters != Letters::Upper && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (letters != Letters::Lower && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool decode(std::string_view text, std::string &bytes, Letters letters)
{
    bytes.clear();
    // An odd length such as "abc" cannot form whole bytes.
    if (text.size() % 2 != 0)
        return false;
    std::string out(text.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = digitValue(text[2 * i], letters);
        const int lo = digitValue(text[2 * i + 1], letters);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<char>(hi << 4 | lo);
    }
    // Assigned only after every pair has decoded, so a failure leaves bytes empty from the clear
    // above.
    bytes = std::move(out);
    return true;
}

} // namespace qelv::hex
