/*
 * Decides whether downloaded bytes form one certificate that verifies against the roots in a given
 * file. parse() accepts PEM when the text holds a BEGIN marker and otherwise strict DER.
 * checkBureauCertificate() loads the root file into a store and runs the library's chain
 * verification. Every failure after parsing is Untrusted with a reason in why, and why is left
 * untouched on Trusted and NotCertificate.
 */
#include "certcheck.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace qelv::certavo {

namespace {

// Lets unique_ptr release each OpenSSL object with that object's own free function.
template<class T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

Cert parse(const std::string &bytes)
{
    if (bytes.empty())
        return nullptr;
    if (bytes.find("-----BEGIN") != std::string::npos) {
        Bio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        // Only the first PEM certificate is read; any text after it is not examined.
        return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    // DER with bytes after the certificate is not one certificate.
    if (cert && p != reinterpret_cast<const unsigned char *>(bytes.data()) + bytes.size())
        return nullptr;
    return cert;
}

} // namespace

CertCheck checkBureauCertificate(const std::string &bytes, const std::string &rootFile,
                                 std::string &why)
{
    const Cert cert = parse(bytes);
    if (!cert)
        return CertCheck::NotCertificate;
    if (rootFile.empty()) {
        why = "未设置局端证书的根证书（[CA] BureauRootCert）";
        return CertCheck::Untrusted;
    }
    Store store(X509_STORE_new());
    // A missing store or a load result other than 1 is reported as an unreadable root file.
    if (!store || X509_STORE_load_file(store.get(), rootFile.c_str()) != 1) {
        why = "无法读取根证书文件 " + rootFile;
        return CertCheck::Untrusted;
    }
    StoreCtx ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr) != 1) {
        why = "无法验证证书";
        return CertCheck::Untrusted;
    }
    if (X509_verify_cert(ctx.get()) != 1) {
        why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
        return CertCheck::Untrusted;
    }
    return CertCheck::Trusted;
}

} // namespace qelv::certavo
