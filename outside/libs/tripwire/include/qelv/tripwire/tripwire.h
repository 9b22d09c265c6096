#pragma once

// The packet cipher. A packet file is
//   "TWC1" | salt (16 bytes) | nonce (12 bytes) | AES-256-GCM ciphertext | tag (16 bytes)
// with the key PBKDF2-HMAC-SHA256(password, salt, 100000 rounds). Enciphering and deciphering
// stream the file through a temporary file beside the destination, which replaces the
// destination only when the whole file was processed (and, deciphering, the tag matched); the
// source and the destination may be the same file.

#include "qelv/tripwire/global.h"

#include <string>
#include <string_view>

namespace qelv::tripwire {

// The only cipher mode callers pass.
inline constexpr int kPacketMode = 1;

// The packet password is a process-wide setting (callers fill it from their configuration);
// its default is the key text both ends of the exchange have always used.
QELV_TRIPWIRE_EXPORT std::string packetKey();
QELV_TRIPWIRE_EXPORT void setPacketKey(std::string key);
QELV_TRIPWIRE_EXPORT std::string defaultPacketKey();

// True when the file was enciphered (deciphered) into dest. A failure leaves dest as it was and
// puts the reason into *error: an unreadable source, an unknown mode, a packet that is not in
// the format above, a wrong key or damaged data (the tag does not match).
QELV_TRIPWIRE_EXPORT bool CommonEncryptFile(const std::string &source, const std::string &dest,
                                            const std::string &key, int mode,
                                            std::string *error = nullptr);
QELV_TRIPWIRE_EXPORT bool CommonDecryptFile(const std::string &source, const std::string &dest,
                                            const std::string &key, int mode,
                                            std::string *error = nullptr);

// The same format in memory.
QELV_TRIPWIRE_EXPORT std::string encryptBytes(std::string_view plain, const std::string &key);
QELV_TRIPWIRE_EXPORT bool decryptBytes(std::string_view packet, const std::string &key,
                                       std::string &plain, std::string *error = nullptr);

} // namespace qelv::tripwire
