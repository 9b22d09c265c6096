#pragma once

// The one codec between the program's UTF-8 text and GBK, the encoding of the files, documents
// and wire texts of the system. Byte lengths and cuts that the system measures "in bytes" are
// measured on the GBK form of a text.

#include "qelv/core/global.h"

#include <string>
#include <string_view>

namespace qelv::text {

// GBK bytes to UTF-8. A trailing half character is dropped; an invalid byte becomes '?'.
QELV_CORE_EXPORT std::string fromGbk(std::string_view gbk);
// As fromGbk, appending to out and leaving a trailing half character unread: answers the bytes
// read, so a text decoded piece by piece (the unread byte put before the next piece) gives
// what fromGbk gives for the whole.
QELV_CORE_EXPORT std::size_t appendFromGbk(std::string &out, std::string_view gbk);

// UTF-8 to GBK. A character GBK lacks becomes '?'; invalid UTF-8 bytes become '?'.
// The result is empty only for an empty input.
QELV_CORE_EXPORT std::string toGbk(std::string_view utf8);

// Length in bytes of the GBK form of a UTF-8 text.
QELV_CORE_EXPORT std::size_t gbkLength(std::string_view utf8);

// The longest prefix of a UTF-8 text whose GBK form has at most maxBytes bytes; never splits a
// character.
QELV_CORE_EXPORT std::string gbkLeft(std::string_view utf8, std::size_t maxBytes);

// GBK byte offset at which the character with index charIndex (0-based, counted in UTF-8
// characters) starts; the GBK length when charIndex is past the end.
QELV_CORE_EXPORT std::size_t gbkBytePos(std::string_view utf8, std::size_t charIndex);

// Cut a GBK byte string to at most maxBytes without splitting a two-byte character.
QELV_CORE_EXPORT std::string gbkBytesLeft(std::string_view gbk, std::size_t maxBytes);

// Number of UTF-8 characters (code points).
QELV_CORE_EXPORT std::size_t utf8Length(std::string_view utf8);

// True when the text is valid UTF-8.
QELV_CORE_EXPORT bool isValidUtf8(std::string_view utf8);

// ASCII-only case rules: letters A-Z and a-z fold, every other byte compares as it stands.
QELV_CORE_EXPORT std::string upperAscii(std::string_view s);
QELV_CORE_EXPORT std::string lowerAscii(std::string_view s);
QELV_CORE_EXPORT bool sameTextAscii(std::string_view a, std::string_view b);
QELV_CORE_EXPORT int compareTextAscii(std::string_view a, std::string_view b);

// White space and control characters (bytes <= 0x20) removed from the ends; every byte above
// 0x20, GBK lead and trail bytes included, stays.
QELV_CORE_EXPORT std::string trim(std::string_view s);
QELV_CORE_EXPORT std::string trimLeft(std::string_view s);
QELV_CORE_EXPORT std::string trimRight(std::string_view s);

} // namespace qelv::text
