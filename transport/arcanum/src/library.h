#pragma once

// The kit's own OpenSSL library context with the default and legacy providers (MD4, DES and
// DESX live in the legacy one), so the host's default context stays as it was. The algorithms
// are fetched once; an algorithm whose provider did not load is null.

#include <openssl/types.h>

#include <cstddef>

namespace qelv::arcanum {

struct Library
{
    OSSL_LIB_CTX *ctx = nullptr;
    EVP_MD *md4 = nullptr;
    EVP_MD *md5 = nullptr;
    EVP_MD *sha1 = nullptr;
    EVP_CIPHER *desCbc = nullptr;
    EVP_CIPHER *desEde3Cbc = nullptr;
    EVP_CIPHER *desxCbc = nullptr;
};

// Set up on first use (thread-safe) and kept until the library is unloaded.
const Library &library();

// Overwrites memory with zeros in a way the compiler keeps.
void wipe(void *p, std::size_t n);

} // namespace qelv::arcanum
