/*
 * Builds a throwaway PKI and the cryptography a test needs to act as the other side of a plug-in.
 * It provides RSA keys cached per KeyName, roots and leaf certificates signed with SHA-256, CMS
 * enveloping and opening, detached-signature checks and an AES-256-GCM framing. Data moves between
 * functions as PEM or DER strings, and each call parses what it needs into objects owned by
 * unique_ptr aliases. Setup errors throw through check, while the envelope and signature checks
 * answer false on bad input.
 */
#include "pki.h"

#include <qelv/core/base64.h>

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace qelv::certtest {

namespace {

// Adapts an OpenSSL free function to a unique_ptr deleter, so each object is released on every
// return path, including the throws from check.
template<class T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
struct StackFree
{
    // sk_X509_free releases only the stack and not the certificates in it, so a certificate pushed
    // onto a CertStack stays owned by its own Cert.
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};
using CertStack = std::unique_ptr<STACK_OF(X509), StackFree>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("OpenSSL: ") + what);
}

// A read-only BIO that reads the string's bytes in place, so bytes must outlive the returned Bio.
Bio memory(const std::string &bytes)
{
    return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

std::string drain(BIO *bio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

Key readKey(const std::string &pem)
{
    Bio in = memory(pem);
    Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "read key");
    return key;
}

Cert readCert(const std::string &pem)
{
    Bio in = memory(pem);
    Cert cert(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "read certificate");
    return cert;
}

std::string certPem(X509 *cert)
{
    Bio out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), cert);
    return drain(out.get());
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert build(const Subject &subject, EVP_PKEY *publicKey, X509 *issuer, EVP_PKEY *issuerKey,
           int fromDays, int toDays, bool ca)
{
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    // The counter is shared by the whole process and counts up from 1001, so the certificates made
    // in one run get distinct serials.
    static long serial = 1000;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    // Validity is relative to now, in whole days. For example, -1 and 30 give notBefore one day
    // ago and notAfter thirty days ahead, while -10 and -1 give a certificate that has already
    // expired.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(toDays) * 86400);
    X509_NAME *name = X509_get_subject_name(cert.get());
    for (const auto &[field, value] : subject)
        check(X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char *>(value.c_str()), -1,
                                         -1, 0) == 1,
              "subject");
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), publicKey);
    X509 *signer = issuer ? issuer : cert.get();
    // CA certificates may sign certificates and revocation lists; leaf certificates are marked
    // CA:FALSE and get signature and key-encipherment usage.
    if (ca) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    }
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "sign certificate");
    return cert;
}

} // namespace

// Generates one RSA 2048 key per KeyName per process, on first request and under a mutex. Later
// calls return the same PEM text, so certificates made with the same KeyName share a key pair.
std::string privateKeyPem(KeyName key)
{
    static std::mutex mutex;
    static std::map<KeyName, std::string> keys;
    std::lock_guard lock(mutex);
    auto it = keys.find(key);
    if (it == keys.end()) {
        Key made(EVP_RSA_gen(2048));
        check(made != nullptr, "make key");
        Bio out(BIO_new(BIO_s_mem()));
        PEM_write_bio_PrivateKey(out.get(), made.get(), nullptr, nullptr, 0, nullptr, nullptr);
        it = keys.emplace(key, drain(out.get())).first;
    }
    return it->second;
}

Pem makeRoot(KeyName keyName, const std::string &name)
{
    const std::string keyPem = privateKeyPem(keyName);
    Key key = readKey(keyPem);
    // Self-signed: one key is both the subject key and the signing key. The root is valid from a
    // day ago for 3650 days and is a CA.
    Cert cert = build({{"CN", name}}, key.get(), nullptr, key.get(), -1, 3650, true);
    return {certPem(cert.get()), keyPem};
}

Pem issue(const Pem &issuer, const Subject &subject, KeyName keyName, int fromDays, int toDays)
{
    const std::string keyPem = privateKeyPem(keyName);
    Key key = readKey(keyPem);
    Cert issuerCert = readCert(issuer.cert);
    Key issuerKey = readKey(issuer.key);
    Cert cert = build(subject, key.get(), issuerCert.get(), issuerKey.get(), fromDays, toDays,
                      false);
    return {certPem(cert.get()), keyPem};
}

bool openEnvelope(const std::string &der, const Pem &recipient, std::string &content)
{
    Bio in = memory(der);
    Cms cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms)
        return false;
    Cert cert = readCert(recipient.cert);
    Key key = readKey(recipient.key);
    Bio out(BIO_new(BIO_s_mem()));
    // Passing the certificate makes CMS_decrypt pick the recipient entry that matches it.
    // Malformed DER or a failed decryption answers false, but an unreadable recipient PEM throws.
    if (CMS_decrypt(cms.get(), key.get(), cert.get(), nullptr, out.get(), CMS_BINARY) != 1)
        return false;
    content = drain(out.get());
    return true;
}

std::string sealFor(const Pem &recipient, const std::string &content)
{
    Cert cert = readCert(recipient.cert);
    CertStack certs(sk_X509_new_null());
    // The stack only borrows cert; the stack is declared later, so it is destroyed first.
    sk_X509_push(certs.get(), cert.get());
    Bio in = memory(content);
    Cms cms(CMS_encrypt(certs.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
    check(cms != nullptr, "seal");
    Bio out(BIO_new(BIO_s_mem()));
    check(i2d_CMS_bio(out.get(), cms.get()) == 1, "write envelope");
    return drain(out.get());
}

std::string gcmSeal(const std::string &key, const std::string &content)
{
    // out starts as the 16-byte header: four marker bytes and a 12-byte random nonce, which also
    // serves as the IV.
    std::string out = "VAC1" + randomBytes(12);
    const auto *k = reinterpret_cast<const unsigned char *>(key.data());
    const auto *iv = reinterpret_cast<const unsigned char *>(out.data() + 4);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    std::string cipher(content.size() + 16, '\0');
    auto *c = reinterpret_cast<unsigned char *>(cipher.data());
    // The IV length is set before the key and IV are supplied. The whole 16-byte header then goes
    // in as additional authenticated data (null output), so a changed marker or nonce fails the
    // tag check.
    check(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k, iv) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &n,
                                reinterpret_cast<const unsigned char *>(out.data()), 16) == 1 &&
              EVP_EncryptUpdate(ctx.get(), c, &n,
                                reinterpret_cast<const unsigned char *>(content.data()),
                                static_cast<int>(content.size())) == 1,
          "encipher");
    int end = 0;
    check(EVP_EncryptFinal_ex(ctx.get(), c + n, &end) == 1, "encipher");
    // GCM adds no padding, so n + end equals the content size and the 16 spare bytes are cut off.
    // For example, 10 bytes of content give a result of 16 + 10 + 16 = 42 bytes.
    cipher.resize(static_cast<std::size_t>(n + end));
    std::string tag(16, '\0');
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1, "tag");
    return out + cipher + tag;
}

// Bad Base64 or bad DER answers false, but an unreadable root PEM throws. The store holds only
// root and no extra certificates are passed, so the signer's certificate must travel inside the
// signature.
bool verifyDetached(const std::string &signatureBase64, const std::string &content, const Pem &root)
{
    bool ok = false;
    const std::string der = base64::decode(signatureBase64, &ok);
    if (!ok)
        return false;
    Bio in = memory(der);
    Cms cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms)
        return false;
    Store store(X509_STORE_new());
    Cert rootCert = readCert(root.cert);
    X509_STORE_add_cert(store.get(), rootCert.get());
    Bio data = memory(content);
    return CMS_verify(cms.get(), nullptr, store.get(), data.get(), nullptr, CMS_BINARY) == 1;
}

// A failure from RAND_bytes throws instead of returning zeroed bytes.
std::string randomBytes(std::size_t n)
{
    std::string out(n, '\0');
    check(RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), static_cast<int>(n)) == 1,
          "random");
    return out;
}

} // namespace qelv::certtest
