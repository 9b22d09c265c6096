/*
 * Gives the core base64 routines the exchange's names. For C callers, results come back in
 * malloc'd blocks: the four bytes before the returned pointer hold the block's total size, and
 * Base64FreeBlock releases the block.
 */
#include "qelv/tolvar/base64.h"

#include "qelv/core/base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qelv::tolvar {

std::size_t CalcEncoderSize(std::size_t size)
{
    return base64::encodedSize(size);
}

std::size_t CalcDecoderSize(const char *buffer, std::size_t size)
{
    return base64::decodedSize(buffer, size);
}

void Base64EncodeBuffer(const char *source, std::size_t size, char *dest)
{
    base64::encodeBuffer(source, size, dest);
}

bool Base64DecodeBuffer(const char *source, std::size_t size, char *dest)
{
    return base64::decodeBuffer(source, size, dest);
}

std::string Base64Encode(std::string_view bytes)
{
    return base64::encode(bytes);
}

std::string Base64Decode(std::string_view text, bool *ok)
{
    return base64::decode(text, ok);
}

} // namespace qelv::tolvar

namespace {

// The layout is [uint32 total][bytes][NUL], with total counting the header and the terminator: a
// 3-byte text gives total 8, and the caller gets block + 4. Decoded bytes may contain NULs, so
// their length is total minus 5. Answers null when malloc fails.
char *makeBlock(const std::string &s)
{
    const std::uint32_t total = static_cast<std::uint32_t>(4 + s.size() + 1);
    auto *block = static_cast<char *>(std::malloc(total));
    if (!block)
        return nullptr;
    std::memcpy(block, &total, 4);
    std::memcpy(block + 4, s.data(), s.size());
    block[4 + s.size()] = '\0';
    return block + 4;
}

} // namespace

extern "C" {

char *Base64EncodeC(const char *s)
{
    // A null argument is encoded as an empty text.
    return makeBlock(qelv::base64::encode(s ? std::string_view(s) : std::string_view()));
}

char *Base64DecodeC(const char *s)
{
    return makeBlock(qelv::base64::decode(s ? std::string_view(s) : std::string_view()));
}

void Base64FreeBlock(char *p)
{
    // Steps back over the four-byte header to free the malloc'd start, so only pointers returned
    // by the two C functions may be passed.
    if (p)
        std::free(p - 4);
}
}
