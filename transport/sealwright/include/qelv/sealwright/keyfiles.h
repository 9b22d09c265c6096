#pragma once

// The key files of the signed-envelope component.
//
// Public-key file: the 258-byte public key record, nothing else.
//
// Private-key file, three parts:
//   1. a 10-byte header: the length of part 2 in decimal digits, filled up with blanks;
//   2. the password verifier in upper-case hexadecimal: version (1 byte), PBKDF2 rounds
//      (4 bytes, big-endian), salt (16 bytes) and HMAC-SHA256(PBKDF2-HMAC-SHA256(password),
//      "verifier") (32 bytes);
//   3. the 706-byte private key record sealed with AES-256-GCM under
//      HMAC-SHA256(PBKDF2-HMAC-SHA256(password), "key"): nonce (12), ciphertext (706), tag (16),
//      with parts 1 and 2 as associated data.
// Files are written beside their destination and renamed over it only when complete; private-
// key files get mode 0600.
//
// Every routine answers false with its error text (the texts callers show, below) and never
// throws.

#include "qelv/sealwright/global.h"
#include <qelv/arcanum/arcanum.h>

#include <string>
#include <string_view>

namespace qelv::sealwright {

// A new 1024-bit key pair with a generated password of 8 upper-case hexadecimal digits, written
// to both files (their folders are created). On failure the password is empty and the error is
// "产生公私钥失败,原因为[数据安全套件出错]!" (the kit failed) or
// "产生公私钥失败,原因为[系统出现异常]!".
QELV_SEALWRIGHT_EXPORT bool GenerateKeyPair(const std::string &privateKeyFile,
                                            const std::string &publicKeyFile, std::string &password,
                                            std::string &error);

// "读取私钥失败,原因为[私钥文件(<file>)不存在]!", "读取私钥失败,原因为[私钥口令错误]!" or, for
// a file that is not a private-key file, "读取私钥失败,原因为[系统出现异常,可能是私钥文件格式非法]!".
QELV_SEALWRIGHT_EXPORT bool ReadPrivateKey(const std::string &file, const std::string &password,
                                           VornPrivateKey &key, std::string &error);

// "读取公钥失败,原因为[公钥文件(<file>)不存在]!" or
// "读取公钥失败,原因为[系统出现异常,可能是公钥文件格式非法]!" (shorter than a record).
QELV_SEALWRIGHT_EXPORT bool ReadPublicKey(const std::string &file, VornPublicKey &key,
                                          std::string &error);

// Reads the file with the old password (its error texts pass through) and rewrites it for the
// new one; a failed write leaves the file as it was and answers "系统出现异常".
QELV_SEALWRIGHT_EXPORT bool ChangePassword(const std::string &file, const std::string &oldPassword,
                                           const std::string &newPassword, std::string &error);

// A reversible encoding of a text with constants fixed in this library: a 60-digit block
// carrying the first 10 characters' codes, a marker, the rest of the text, a key string in
// front, a running-value byte mix, upper-case hexadecimal. It hides a text from a casual look
// and protects nothing; the key files do not use it. Characters are the text's GBK bytes.
QELV_SEALWRIGHT_EXPORT std::string Scramble(std::string_view text);
QELV_SEALWRIGHT_EXPORT std::string Unscramble(std::string_view scrambled);

} // namespace qelv::sealwright
