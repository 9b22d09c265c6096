#pragma once

// Enciphers and deciphers definition and configuration files: AES-256-GCM under a key of this
// installation, selected by a key name. The key lives in "<key folder>/<key name>.key" (32
// random bytes, mode 0600, folder mode 0700); the key folder is $QELV_LOCKBOX_KEY_DIR, else
// $XDG_CONFIG_HOME/qelv/keys, else ~/.config/qelv/keys of the user's home folder (from the
// password database when HOME is unset; no key folder without one). A key folder that another
// user owns or that others may write to is not used. Plain text exists only in memory.
//
// File layout: "QLB1", 12-byte nonce, cipher text, 16-byte tag; the magic and the key name are
// authenticated with it, so a file of another key or a changed or cut file is refused.
//
// Results are 0 on success, otherwise the codes of the configuration layer's table:
// deciphering 1 no source data, 2 check failed (other key or altered), 3 not such a file
// (truncated, wrong format), 4 empty result, 5 key missing or unreadable, -1 other failure;
// enciphering 11 no data, 12 cipher failed, 13 empty result, 15 key missing or unusable,
// -11 target not written.

#include "qelv/lockbox/global.h"

#include <string>

namespace qelv::lockbox {

// The key name under which the system's definition and configuration files are enciphered.
inline constexpr const char *kSystemKeyName = "QmtxKQ38TABLES";

// Empty when the user has no home folder.
QELV_LOCKBOX_EXPORT std::string keyFolder();
QELV_LOCKBOX_EXPORT std::string keyPath(const std::string &keyName);

// Makes the key when it does not exist yet. False with a reason on failure.
QELV_LOCKBOX_EXPORT bool ensureKey(const std::string &keyName, std::string &reason);

QELV_LOCKBOX_EXPORT int encryptBytes(const std::string &plain, const std::string &keyName,
                                     std::string &cipher);
QELV_LOCKBOX_EXPORT int decryptBytes(const std::string &cipher, const std::string &keyName,
                                     std::string &plain);

// Reads and deciphers a file into memory.
QELV_LOCKBOX_EXPORT int decryptFile(const std::string &path, const std::string &keyName,
                                    std::string &plain);
// Enciphers text and replaces the file atomically (a failure leaves the old file as it was).
// The key is made when missing.
QELV_LOCKBOX_EXPORT int encryptToFile(const std::string &plain, const std::string &path,
                                      const std::string &keyName);

} // namespace qelv::lockbox
