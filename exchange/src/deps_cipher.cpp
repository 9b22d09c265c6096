// Configuration values stored behind "(*)": the configuration cipher's bytes in Base64.

#include "deps.h"

#include "qelv/lockbox/lockbox.h"
#include "qelv/tolvar/base64.h"

namespace qelv::tolvar::dep {

bool DecryptStr(const std::string &cipherText, std::string &plain)
{
    // Cleared first, so the early failure paths hand back an empty string.
    plain.clear();
    bool ok = false;
    const std::string bytes = Base64Decode(cipherText, &ok);
    // Bad Base64, or Base64 that decodes to nothing, fails without reaching the lockbox.
    if (!ok || bytes.empty())
        return false;
    // A zero status from decryptBytes means success.
    return lockbox::decryptBytes(bytes, lockbox::kSystemKeyName, plain) == 0;
}

std::string encryptStr(const std::string &plain)
{
    std::string reason;
    std::string cipher;
    if (!lockbox::ensureKey(lockbox::kSystemKeyName, reason) ||
        lockbox::encryptBytes(plain, lockbox::kSystemKeyName, cipher) != 0)
        return {};
    return Base64Encode(cipher);
}

} // namespace qelv::tolvar::dep
