// The control's members, by dispatch id:
//
//    6 InitCert()           reads the personal certificate from the key device; 0 or an
//                           error code
//   34 SetServerCert(text)  keeps the server certificate for the next signature
//    8 SignData(text)       a detached CMS signature (DER, in Base64) of the text by the user's
//                           key, the certificate inside; empty on failure
//    1 UserCert             the user's certificate (PEM); empty before InitCert
//    4 Subject              the certificate's subject (RFC 2253 form, UTF-8)
//    5 LastError            the last error code (0 none; 1 no certificate; 2 not initialised;
//                           3 no usable private key; 4 signing failed)
//
// The key device is the folder "key" beside this library: "user.crt" and "user.key" (PEM).

#include <qelv/core/base64.h>
#include <qelv/platform/components.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <dlfcn.h>

namespace {

using qelv::Variant;
using qelv::platform::Args;

template<class T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;

std::string keyFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&keyFolder), &info) == 0 || !info.dli_fname)
        return "key/";
    const std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    return (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) + "key/";
}

std::string readFile(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

class Toolkit : public qelv::platform::DispatchObject
{
public:
    Toolkit()
    {
        addMethod(6, "InitCert", 0, [this](Args &) { return Variant(initCert()); });
        addMethod(34, "SetServerCert", 1, [this](Args &a) {
            m_serverCert = a[0].toString();
            return Variant(0);
        });
        addMethod(8, "SignData", 1, [this](Args &a) { return Variant(sign(a[0].toString())); });
        addMethod(1, "UserCert", 0, [this](Args &) { return Variant(m_certPem); });
        addMethod(4, "Subject", 0, [this](Args &) { return Variant(m_subject); });
        addMethod(5, "LastError", 0, [this](Args &) { return Variant(m_lastError); });
    }

private:
    int initCert()
    {
        const std::string folder = keyFolder();
        // The BIOs read from these texts: they must outlive them.
        const std::string certText = readFile(folder + "user.crt");
        const std::string keyText = readFile(folder + "user.key");
        Bio in = memory(certText);
        m_cert.reset(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
        if (!m_cert) {
            m_certPem.clear();
            m_subject.clear();
            return m_lastError = 1;
        }
        Bio pem(BIO_new(BIO_s_mem()));
        PEM_write_bio_X509(pem.get(), m_cert.get());
        m_certPem = drain(pem.get());
        Bio subject(BIO_new(BIO_s_mem()));
        X509_NAME_print_ex(subject.get(), X509_get_subject_name(m_cert.get()), 0,
                           XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
        m_subject = drain(subject.get());
        Bio keyIn = memory(keyText);
        m_key.reset(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
        return m_lastError = 0;
    }

    std::string sign(const std::string &data)
    {
        if (!m_cert) {
            m_lastError = 2;
            return {};
        }
        if (!m_key || X509_check_private_key(m_cert.get(), m_key.get()) != 1) {
            m_lastError = 3;
            return {};
        }
        Bio in = memory(data);
        Cms cms(CMS_sign(m_cert.get(), m_key.get(), nullptr, in.get(), CMS_DETACHED | CMS_BINARY));
        Bio out(BIO_new(BIO_s_mem()));
        if (!cms || i2d_CMS_bio(out.get(), cms.get()) != 1) {
            m_lastError = 4;
            return {};
        }
        m_lastError = 0;
        return qelv::base64::encode(drain(out.get()));
    }

    Cert m_cert;
    Key m_key;
    std::string m_certPem;
    std::string m_subject;
    std::string m_serverCert;
    int m_lastError = 0;
};

const qelv::platform::ComponentClass classes[] = {
    {"TkCertToolkits.TkCertToolkits", "Certificate toolkit control",
     [] { return static_cast<qelv::platform::ComponentObject *>(new Toolkit); }},
};

} // namespace

QELV_COMPONENT_SERVER(classes)
