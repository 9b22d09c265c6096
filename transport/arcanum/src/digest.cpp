/*
 * Hashes data with MD2 through the local Md2 object, or with SHA-1, MD4 or MD5 through an OpenSSL
 * digest context. It also builds the DER DigestInfo that signatures wrap around a 16-byte digest.
 * init chooses the path and records it in m_algorithm, and update and final follow that path, so
 * init comes first. The EVP context is created on the first non-MD2 init and reused after that.
 */
#include "digest.h"

#include "library.h"

#include <qelv/arcanum/arcanum.h>

#include <openssl/evp.h>

#include <cstring>

namespace qelv::arcanum {

Digest::~Digest()
{
    EVP_MD_CTX_free(m_ctx);
}

int Digest::init(int algorithm)
{
    const Library &lib = library();
    const EVP_MD *md = nullptr;
    switch (algorithm) {
    // MD2 needs no EVP context; reset starts a fresh MD2 state.
    case VORN_DA_MD2: m_md2.reset(); break;
    case VORN_DA_SHS: md = lib.sha1; break;
    case VORN_DA_MD4: md = lib.md4; break;
    case VORN_DA_MD5: md = lib.md5; break;
    default: return VORN_ERR_DIGEST_ALGORITHM;
    }
    if (algorithm != VORN_DA_MD2) {
        if (!md)
            return VORN_ERR_DIGEST_ALGORITHM;
        // Created once and reused by later inits of the same object.
        if (!m_ctx)
            m_ctx = EVP_MD_CTX_new();
        if (!m_ctx || !EVP_DigestInit_ex2(m_ctx, md, nullptr))
            return VORN_ERR_DIGEST_ALGORITHM;
    }
    m_algorithm = algorithm;
    return VORN_OK;
}

int Digest::update(const unsigned char *data, std::size_t len)
{
    if (m_algorithm == VORN_DA_MD2)
        m_md2.update(data, len);
    else if (len > 0 && EVP_DigestUpdate(m_ctx, data, len) != 1)
        return VORN_ERR_CONTENT_ENCODING;
    return VORN_OK;
}

int Digest::final(unsigned char *digest, unsigned int *len)
{
    if (m_algorithm == VORN_DA_MD2) {
        m_md2.final(digest);
        *len = Md2::kDigestLen;
        return VORN_OK;
    }
    // No context means no EVP algorithm was ever set up, so there is nothing to finish.
    if (!m_ctx)
        return VORN_ERR_DIGEST_ALGORITHM;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    // n is bounded by kMaxLen to fit the caller's buffer: SHA-1 gives 20 bytes, MD4 and MD5 give
    // 16.
    const bool ok = EVP_DigestFinal_ex(m_ctx, value, &n) == 1 && n <= kMaxLen;
    if (ok) {
        std::memcpy(digest, value, n);
        *len = n;
    } else {
        *len = 0;
    }
    // The local copy is wiped on both paths.
    wipe(value, sizeof value);
    return ok ? VORN_OK : VORN_ERR_CONTENT_ENCODING;
}

bool digestInfo(int algorithm, const unsigned char *digest, unsigned char *out)
{
    // SEQUENCE { SEQUENCE { OID 1.2.840.113549.2.x, NULL }, OCTET STRING (16) }
    static const unsigned char prefix[18] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                             0x86, 0xf7, 0x0d, 0x02, 0x00, 0x05, 0x00, 0x04, 0x10};
    if (algorithm != VORN_DA_MD2 && algorithm != VORN_DA_MD4 && algorithm != VORN_DA_MD5)
        return false;
    std::memcpy(out, prefix, sizeof prefix);
    out[13] = static_cast<unsigned char>(algorithm); // the OID's last arc is the code
    // Exactly 16 bytes follow the 18-byte prefix, giving kDigestInfoLen (34); SHA-1 was refused
    // above.
    std::memcpy(out + sizeof prefix, digest, 16);
    return true;
}

} // namespace qelv::arcanum
