#pragma once

// Standard Base64 (RFC 4648 section 4) over byte strings: the alphabet A-Z a-z 0-9 + /, padding
// with '=' to a multiple of four characters, no line breaks in what it writes.

#include "qelv/core/global.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qelv::base64 {

// (size / 3) * 4, plus 4 when size is not a multiple of 3.
QELV_CORE_EXPORT std::size_t encodedSize(std::size_t size);
// 0 when size is 0 or not a multiple of 4; otherwise (size / 4) * 3 less the padding.
QELV_CORE_EXPORT std::size_t decodedSize(const char *buffer, std::size_t size);

// Raw codecs into a buffer of encodedSize / decodedSize bytes. The decoder expects a clean input
// (no white space) whose characters are in the alphabet; answers false otherwise.
QELV_CORE_EXPORT void encodeBuffer(const char *source, std::size_t size, char *dest);
QELV_CORE_EXPORT bool decodeBuffer(const char *source, std::size_t size, char *dest);

QELV_CORE_EXPORT std::string encode(std::string_view bytes);

// Line breaks and other white space inside the text are skipped, so wrapped Base64 decodes.
// A text that is not Base64 (a character outside the alphabet, a length that is not a multiple
// of 4, misplaced padding) gives an empty result and, when ok is given, ok = false.
QELV_CORE_EXPORT std::string decode(std::string_view text, bool *ok = nullptr);

} // namespace qelv::base64
