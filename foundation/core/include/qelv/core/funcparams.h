#pragma once

// What every module boundary relies on: the allocator pair for buffers one module allocates
// and another reads or frees, the parameter strings ("name=value" items joined by ";") that
// module exports take and return, and the record of one business function.

#include "qelv/core/global.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelv {

// Payload sizes of the call buffers of module exports.
inline constexpr std::int32_t kParamBufferShort = 255;
inline constexpr std::int32_t kParamBufferLong = 500;

// Allocates a zero-filled buffer of size bytes and sets p to it. Size 0 (or less) gives a null
// p and true. False when memory is exhausted; p is then left as it was. The payload's size is
// recorded, so any module can free it and writes can be bounded.
QELV_CORE_EXPORT bool VornGetMem(char *&p, std::int32_t size);
// Frees a buffer of VornGetMem; a null pointer is accepted. A pointer that VornGetMem did not
// hand out (or that was freed already) is left alone and never read. Always true.
QELV_CORE_EXPORT bool VornFreeMem(void *p);
// Payload size of a buffer of VornGetMem; 0 for null or any other pointer.
QELV_CORE_EXPORT std::size_t VornMemSize(const void *p);

// The NUL-ended text in a buffer of VornGetMem, never read past the payload.
QELV_CORE_EXPORT std::string ReadParamBuffer(const char *buf);
// Copies text with its NUL into the buffer. False, with the buffer unchanged, when it does not
// fit (text length must be below the payload size) or buf is not such a buffer.
QELV_CORE_EXPORT bool WriteParamBuffer(char *buf, std::string_view text);
// Sets one pair of the buffer's parameter string (SetFuncParamsValue); false, with the buffer
// unchanged, when the pair is refused (see SafeParamPair) or the result does not fit.
QELV_CORE_EXPORT bool SetBufferParamsValue(char *buf, std::string_view name, std::string_view value);

// Value of the first item named exactly name (case-sensitive) that has a non-empty value;
// empty when none. A value is everything after the item's first "=".
QELV_CORE_EXPORT std::string GetFuncParamsValue(std::string_view params, std::string_view name);

// A name may hold neither ";" nor "=" and a value no ";": the strings have no escaping, so
// such text would add or split pairs (an operator code or password carrying ";pamPWD=..."
// would inject one). Callers with outside input check with this first.
QELV_CORE_EXPORT bool SafeParamPair(std::string_view name, std::string_view value);

// Params with name set to value: appended (with ";" in between unless params ends with one),
// or, when the name exists, its first item replaced (removed for an empty value) and the whole
// string rebuilt with every item followed by ";". A pair that SafeParamPair refuses is not
// written: the result is params unchanged; use TrySetFuncParamsValue to learn of it.
QELV_CORE_EXPORT std::string SetFuncParamsValue(std::string_view params, std::string_view name,
                                                std::string_view value);
// As SetFuncParamsValue on params in place; false, with params unchanged, for a refused pair.
QELV_CORE_EXPORT bool TrySetFuncParamsValue(std::string &params, std::string_view name,
                                            std::string_view value);

// One business function of a sub-application, filled by the shell from the function file.
struct QELV_CORE_EXPORT TFuncConfig
{
    std::string CODE;      // at most 100 bytes, e.g. "03031-03-02-00-00"
    std::string COMMENT;   // 100
    std::string FUNC_NAME; // 100
    std::string DISPLAY;   // 100
    std::string STYPE;     // 10, upper-cased
    bool ENABLE = false;
    bool VISIBLE = false;
    std::string HOTKEY;   // 10
    std::string SHORTCUT; // 10
    bool ISFORM = false;
    std::string PTYPE;      // 50, comma-separated, upper-cased
    std::string OPENEDZONE; // comma-separated, upper-cased
    std::string CLOSEDZONE; // comma-separated, upper-cased

    // Cuts the short-string fields to their byte limits (GBK bytes, never splitting a
    // character) and upper-cases STYPE, PTYPE and the zones (ASCII letters).
    void fitFields();
};

} // namespace qelv
