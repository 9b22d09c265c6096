/*
 * Runs a function code through switchyard, passing its parameters in and out through a buffer from
 * VornGetMem. The buffer is freed on every path, including when ExecuteFunc throws.
 */
#include "qelv/wisterly/funccode.h"

#include "qelv/core/funcparams.h"
#include "qelv/switchyard/switchyard.h"

namespace qelv::wisterly {

namespace {

// The longest start of text below limit bytes that ends on a UTF-8 character boundary.
std::string_view fitted(std::string_view text, std::size_t limit)
{
    if (text.size() < limit)
        return text;
    // Example: with limit 5 on "abc" followed by a three-byte character at bytes 3 to 5, n starts
    // at 4 (a continuation byte) and backs to 3 (the lead byte), so "abc" is returned.
    std::size_t n = limit - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

} // namespace

bool ExecFuncCode(QWidget *parent, const std::string &code, std::string &params)
{
    char *buffer = nullptr;
    if (!VornGetMem(buffer, kParamBufferLong))
        return false;
    WriteParamBuffer(buffer, fitted(params, kParamBufferLong));
    bool ok = false;
    try {
        ok = switchyard::ExecuteFunc(parent, code, &buffer);
        params = ReadParamBuffer(buffer);
    } catch (...) {
        VornFreeMem(buffer);
        throw;
    }
    VornFreeMem(buffer);
    return ok;
}

} // namespace qelv::wisterly
