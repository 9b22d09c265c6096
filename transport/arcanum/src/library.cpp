/*
 * Builds one process-wide Holder on the first call to library(). Its constructor creates the
 * context, loads both providers into it and fetches the digests and ciphers. Its destructor
 * releases them in reverse order at exit. A failed step leaves only the affected pointers null, so
 * each caller must check the algorithm it uses.
 */
#include "library.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace qelv::arcanum {

namespace {

class Holder
{
public:
    Holder()
    {
        m_lib.ctx = OSSL_LIB_CTX_new();
        // Without a context nothing is loaded or fetched, and every member of m_lib stays null.
        if (!m_lib.ctx)
            return;
        m_default = OSSL_PROVIDER_load(m_lib.ctx, "default");
        m_legacy = OSSL_PROVIDER_load(m_lib.ctx, "legacy");
        m_lib.md4 = EVP_MD_fetch(m_lib.ctx, "MD4", nullptr);
        m_lib.md5 = EVP_MD_fetch(m_lib.ctx, "MD5", nullptr);
        m_lib.sha1 = EVP_MD_fetch(m_lib.ctx, "SHA1", nullptr);
        m_lib.desCbc = EVP_CIPHER_fetch(m_lib.ctx, "DES-CBC", nullptr);
        m_lib.desEde3Cbc = EVP_CIPHER_fetch(m_lib.ctx, "DES-EDE3-CBC", nullptr);
        m_lib.desxCbc = EVP_CIPHER_fetch(m_lib.ctx, "DESX-CBC", nullptr);
    }
    // Fetched algorithms are freed before the providers that supply them are unloaded, and the
    // context goes last.
    ~Holder()
    {
        EVP_MD_free(m_lib.md4);
        EVP_MD_free(m_lib.md5);
        EVP_MD_free(m_lib.sha1);
        EVP_CIPHER_free(m_lib.desCbc);
        EVP_CIPHER_free(m_lib.desEde3Cbc);
        EVP_CIPHER_free(m_lib.desxCbc);
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
        OSSL_LIB_CTX_free(m_lib.ctx);
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    const Library &lib() const { return m_lib; }

private:
    Library m_lib;
    OSSL_PROVIDER *m_default = nullptr;
    OSSL_PROVIDER *m_legacy = nullptr;
};

} // namespace

const Library &library()
{
    // A function-local static: built once under the language's initialisation guarantee and
    // destroyed at static destruction.
    static const Holder holder;
    return holder.lib();
}

void wipe(void *p, std::size_t n)
{
    // A null pointer or zero length does nothing.
    if (p && n)
        OPENSSL_cleanse(p, n);
}

} // namespace qelv::arcanum
