#pragma once

// Upper-case hexadecimal, two digits a byte, as the key files and the scrambled texts hold it.

#include <string>

namespace qelv::sealwright {

inline void appendHexByte(std::string &out, unsigned char b)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[b >> 4];
    out += digits[b & 15];
}

// The value of an upper-case hexadecimal digit; -1 for any other character.
inline int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace qelv::sealwright
