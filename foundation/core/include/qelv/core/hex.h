#pragma once

// Hexadecimal text of bytes, two digits a byte, the high half first.

#include "qelv/core/global.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qelv::hex {

// The letters "a"-"f" a text is written with, or may be read with (Either: both cases).
enum class Letters { Lower, Upper, Either };

// Either writes lower case.
QELV_CORE_EXPORT std::string encode(const void *data, std::size_t size,
                                    Letters letters = Letters::Lower);
inline std::string encode(std::string_view bytes, Letters letters = Letters::Lower)
{
    return encode(bytes.data(), bytes.size(), letters);
}

// The value of one digit, -1 for any other character (a letter of the other case included).
QELV_CORE_EXPORT int digitValue(char c, Letters letters = Letters::Either);

// The bytes of text; false (bytes then empty) for an odd length or a character that is not a
// digit of the letters accepted.
QELV_CORE_EXPORT bool decode(std::string_view text, std::string &bytes,
                             Letters letters = Letters::Either);

} // namespace qelv::hex
