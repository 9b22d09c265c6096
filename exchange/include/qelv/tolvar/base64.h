#pragma once

// The exchange's Base64 routines: request files into the envelope, certificates and bulletin
// contents out of answers. They answer what the codec of qelv/core/base64.h answers.

#include "qelv/tolvar/global.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qelv::tolvar {

// (size / 3) * 4, plus 4 when size is not a multiple of 3.
TOLVAR_EXPORT std::size_t CalcEncoderSize(std::size_t size);
// 0 when size is 0 or not a multiple of 4; otherwise (size / 4) * 3 less the padding.
TOLVAR_EXPORT std::size_t CalcDecoderSize(const char *buffer, std::size_t size);

// Raw codecs into a buffer of CalcEncoderSize / CalcDecoderSize bytes. The decoder expects a
// clean input (no white space) whose characters are in the alphabet; answers false otherwise.
TOLVAR_EXPORT void Base64EncodeBuffer(const char *source, std::size_t size, char *dest);
TOLVAR_EXPORT bool Base64DecodeBuffer(const char *source, std::size_t size, char *dest);

TOLVAR_EXPORT std::string Base64Encode(std::string_view bytes);

// Line breaks and other white space inside the text are skipped, so wrapped Base64 decodes.
// A text that is not Base64 (a character outside the alphabet, a length that is not a multiple
// of 4, misplaced padding) gives an empty result and, when ok is given, ok = false.
TOLVAR_EXPORT std::string Base64Decode(std::string_view text, bool *ok = nullptr);

} // namespace qelv::tolvar

// C-string forms: a block whose first four bytes hold the block's total size, the returned
// pointer just behind them, the result followed by a NUL byte. Free it with Base64FreeBlock.
extern "C" {
TOLVAR_EXPORT char *Base64EncodeC(const char *s);
TOLVAR_EXPORT char *Base64DecodeC(const char *s);
TOLVAR_EXPORT void Base64FreeBlock(char *p);
}
