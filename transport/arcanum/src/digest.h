#pragma once

// One digest context over MD2 (our own) or an EVP digest of the kit's context.

#include "md2.h"

#include <openssl/types.h>

#include <cstddef>

namespace qelv::arcanum {

class Digest
{
public:
    static constexpr unsigned kMaxLen = 20;

    Digest() = default;
    ~Digest();
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;

    // 0, or 1026 for an algorithm outside 2-5 (or MD4 without the legacy provider).
    int init(int algorithm);
    // 0, or 1024 when the digest refuses the data; the digest is then of no further use.
    int update(const unsigned char *data, std::size_t len);
    // Writes 16 or 20 bytes and their count; 1024 when the digest refuses the last step (nothing
    // written then, the count 0).
    int final(unsigned char *digest, unsigned int *len);

private:
    int m_algorithm = 0;
    Md2 m_md2;
    EVP_MD_CTX *m_ctx = nullptr;
};

// The DER DigestInfo of a 16-byte MD2, MD4 or MD5 digest (34 bytes); false for another
// algorithm.
constexpr std::size_t kDigestInfoLen = 34;
bool digestInfo(int algorithm, const unsigned char *digest, unsigned char *out);

} // namespace qelv::arcanum
