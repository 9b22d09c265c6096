// Fuzz target: parameter strings and cross-module buffers. The input's last line is a pair
// "name=value", the text before it the parameter string. A pair that may be written reads back
// after it is set; a refused pair changes nothing; buffers never read or write past their
// payload.

#include "qelv/core/funcparams.h"
#include "qelv/core/gbk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qelv;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t nl = input.rfind('\n');
    const std::string params(input.substr(0, nl == std::string_view::npos ? 0 : nl));
    const std::string_view pair = nl == std::string_view::npos ? input : input.substr(nl + 1);
    const std::size_t eq = pair.find('=');
    const std::string name(pair.substr(0, eq));
    const std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));

    (void) GetFuncParamsValue(params, name);
    const bool safe = SafeParamPair(name, value);
    const std::string set = SetFuncParamsValue(params, name, value);
    if (!safe && set != params)
        std::abort();
    if (safe && !value.empty() && GetFuncParamsValue(set, name) != value)
        std::abort();
    std::string tried = params;
    if (TrySetFuncParamsValue(tried, name, value) != safe || tried != set)
        std::abort();

    // A buffer a little larger than the text, by an amount the input picks.
    const auto size32 = static_cast<std::int32_t>(params.size() + (size % 7));
    char *buf = nullptr;
    if (!VornGetMem(buf, size32))
        std::abort();
    if (VornMemSize(buf) != static_cast<std::size_t>(size32 > 0 ? size32 : 0))
        std::abort();
    const bool written = WriteParamBuffer(buf, params);
    if (written != (buf && params.size() < static_cast<std::size_t>(size32)))
        std::abort();
    const std::string before = ReadParamBuffer(buf);
    if (written && before != params.substr(0, params.find('\0')))
        std::abort();
    if (SetBufferParamsValue(buf, name, value)) {
        const std::string expected = SetFuncParamsValue(before, name, value);
        if (ReadParamBuffer(buf) != expected.substr(0, expected.find('\0')))
            std::abort();
    }
    VornFreeMem(buf);
    if (VornMemSize(buf) != 0 || ReadParamBuffer(buf) != "")
        std::abort();

    TFuncConfig config;
    config.CODE = config.COMMENT = config.STYPE = config.PTYPE = params;
    config.fitFields();
    if (text::gbkLength(config.CODE) > 100 || text::gbkLength(config.STYPE) > 10)
        std::abort();
    return 0;
}
