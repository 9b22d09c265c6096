#pragma once

// Keys and certificates made at test time with OpenSSL: a root that issues certificates with
// chosen subjects and validity, PEM in and out. Keys are RSA 2048, made once per program.

#include <string>
#include <utility>
#include <vector>

namespace qelv::certtest {

struct Pem
{
    std::string cert;
    std::string key;
};

// Subject attributes in order, e.g. {{"CN", "测试扣缴单位"}, {"serialNumber", "9111..."}}.
using Subject = std::vector<std::pair<std::string, std::string>>;

// The keys a test may give a certificate (each made once).
enum class KeyName { Root, OtherRoot, BureauA, BureauB, User };
std::string privateKeyPem(KeyName key);

// A self-signed root.
Pem makeRoot(KeyName key, const std::string &name);
// A certificate for subject with the public half of key, issued by issuer, valid from
// fromDays to toDays around now.
Pem issue(const Pem &issuer, const Subject &subject, KeyName key, int fromDays = -1,
          int toDays = 30);

// The content of a CMS enveloped-data structure (DER) opened with key and cert; false when
// it cannot be opened.
bool openEnvelope(const std::string &der, const Pem &recipient, std::string &content);
// A CMS enveloped-data structure (DER) of content for the certificate's holder.
std::string sealFor(const Pem &recipient, const std::string &content);
// content enciphered with AES-256-GCM under key (32 bytes): "VAC1", nonce, ciphertext, tag.
std::string gcmSeal(const std::string &key, const std::string &content);
// Whether signature (Base64 of a detached CMS signature) signs content with a certificate
// issued by root.
bool verifyDetached(const std::string &signatureBase64, const std::string &content, const Pem &root);
std::string randomBytes(std::size_t n);

} // namespace qelv::certtest
