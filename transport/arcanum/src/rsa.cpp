/*
 * Maps the kit's fixed-width big-endian key records to OpenSSL keys and runs PKCS #1 v1.5
 * operations with them. Each exported operation first derives k from its record through
 * checkedModulusLen. encrypt() or decrypt() then checks lengths, builds the key through
 * usableKey() and makeKey(), and lets pkcs1() do one operation in the kit's library context.
 * Results reach the caller only after success. generateKeys() goes the other way, reading the
 * eight RSA parameters of a fresh OpenSSL key into a record.
 */
#include "rsa.h"

#include "library.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qelv::arcanum {

namespace {

constexpr unsigned kMinBits = 512;
// Every record field is VORN_MAX_MODULUS_LEN bytes, so this is the widest modulus a record can
// hold and the size generateKeys() asks for.
constexpr unsigned kMaxBits = VORN_MAX_MODULUS_LEN * 8;

struct PkeyFree
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct PctxFree
{
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
struct BnFree
{
    void operator()(BIGNUM *p) const { BN_clear_free(p); }
};
struct BldFree
{
    void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree
{
    void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Pctx = std::unique_ptr<EVP_PKEY_CTX, PctxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

bool allZero(const unsigned char *p, std::size_t n)
{
    unsigned char acc = 0;
    for (std::size_t i = 0; i < n; ++i)
        acc |= p[i];
    return acc == 0;
}

// k for a record's bits and modulus field; 0 when they do not agree.
unsigned checkedModulusLen(const unsigned char bitsField[2], const unsigned char *modulus)
{
    // Example: a record claiming 1000 bits over a 1024-bit modulus passes the range check but
    // fails the BN_num_bits check below and gives 0. A matching 1024 gives k = 128, and a matching
    // 1020 also gives 128.
    const unsigned bits = vornKeyBits(bitsField);
    if (bits < kMinBits || bits > kMaxBits)
        return 0;
    // The whole field is read as one big-endian number. The modulus therefore sits in its last k
    // bytes, and its bit count matches only when the bytes before those are zero.
    const Bn n(BN_bin2bn(modulus, VORN_MAX_MODULUS_LEN, nullptr));
    if (!n || static_cast<unsigned>(BN_num_bits(n.get())) != bits)
        return 0;
    return (bits + 7) / 8;
}

bool pushBn(OSSL_PARAM_BLD *bld, const char *name, const unsigned char *field, std::size_t len,
            std::vector<Bn> &keep)
{
    // BN_secure_new places the value in OpenSSL's secure heap when one is set up. A BIGNUM that
    // fails to convert is not yet in keep, so it is freed here.
    BIGNUM *bn = BN_secure_new();
    if (!bn || !BN_bin2bn(field, static_cast<int>(len), bn)) {
        BN_clear_free(bn);
        return false;
    }
    // keep owns the BIGNUM for the rest of makeKey, past OSSL_PARAM_BLD_to_param, and clears it on
    // release.
    keep.emplace_back(bn);
    return OSSL_PARAM_BLD_push_BN(bld, name, bn) == 1;
}

Pkey makeKey(const unsigned char *n, const unsigned char *e, const VornPrivateKey *priv)
{
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    std::vector<Bn> keep;
    if (!bld || !pushBn(bld.get(), OSSL_PKEY_PARAM_RSA_N, n, VORN_MAX_MODULUS_LEN, keep) ||
        !pushBn(bld.get(), OSSL_PKEY_PARAM_RSA_E, e, VORN_MAX_MODULUS_LEN, keep))
        return nullptr;
    if (priv) {
        if (!pushBn(bld.get(), OSSL_PKEY_PARAM_RSA_D, priv->exponent, VORN_MAX_MODULUS_LEN, keep))
            return nullptr;
        // The CRT values only when the record has all of them.
        const unsigned char *crt[5] = {priv->prime[0], priv->prime[1], priv->primeExponent[0],
                                       priv->primeExponent[1], priv->coefficient};
        // complete stays true only when none of the five fields is all zero. Otherwise none of
        // them is pushed, and the key carries n, e and d alone.
        bool complete = true;
        for (const unsigned char *f : crt)
            complete = complete && !allZero(f, VORN_MAX_PRIME_LEN);
        const char *names[5] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
                                OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
                                OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        for (int i = 0; complete && i < 5; ++i)
            if (!pushBn(bld.get(), names[i], crt[i], VORN_MAX_PRIME_LEN, keep))
                return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    Pctx pctx(EVP_PKEY_CTX_new_from_name(library().ctx, "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    // A private record becomes a full key pair, a public record only n and e; any refusal from
    // OpenSSL gives null.
    if (!params || !pctx || EVP_PKEY_fromdata_init(pctx.get()) <= 0 ||
        EVP_PKEY_fromdata(pctx.get(), &key, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get()) <= 0)
        return nullptr;
    return Pkey(key);
}

// A record's key as OpenSSL takes it; null when it cannot be made or cannot work (an even
// modulus has no Montgomery form: every operation with it fails, whatever the data).
Pkey usableKey(const unsigned char *n, const unsigned char *e, const VornPrivateKey *priv)
{
    // The field's last byte is the modulus's least significant one, so its low bit alone tells
    // whether the modulus is even.
    if ((n[VORN_MAX_MODULUS_LEN - 1] & 1) == 0)
        return nullptr;
    return makeKey(n, e, priv);
}

enum class Pkcs1 { Encrypt, Decrypt, Sign, Recover };

// One operation with OpenSSL's PKCS #1 v1.5 padding (block type 2 for Encrypt and Decrypt, 1 for
// Sign and Recover, the data taken and given raw); out holds k bytes. False when OpenSSL refuses,
// out's content then undefined.
bool pkcs1(EVP_PKEY *key, Pkcs1 op, const unsigned char *in, std::size_t inLen, unsigned char *out,
           std::size_t *outLen)
{
    // A fresh context for each call, made in the kit's library context, so no padding or parameter
    // setting carries over from one operation to the next.
    const Pctx ctx(EVP_PKEY_CTX_new_from_pkey(library().ctx, key, nullptr));
    if (!ctx)
        return false;
    EVP_PKEY_CTX *c = ctx.get();
    int ok = 0;
    switch (op) {
    case Pkcs1::Encrypt: ok = EVP_PKEY_encrypt_init(c); break;
    case Pkcs1::Decrypt: ok = EVP_PKEY_decrypt_init(c); break;
    case Pkcs1::Sign: ok = EVP_PKEY_sign_init(c); break;
    case Pkcs1::Recover: ok = EVP_PKEY_verify_recover_init(c); break;
    }
    // The padding is set after the init call, which selects the operation it applies to.
    if (ok <= 0 || EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) <= 0)
        return false;
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
    // A block with bad padding is refused (the kit answers it with its code), not turned into
    // data of the right length.
    if (op == Pkcs1::Decrypt) {
        // Zero switches implicit rejection off for this context only.
        unsigned int implicit = 0;
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &implicit),
            OSSL_PARAM_construct_end()};
        if (EVP_PKEY_CTX_set_params(c, params) <= 0)
            return false;
    }
#endif
    switch (op) {
    // On entry outLen holds the room in out (k); on success it holds the bytes written.
    case Pkcs1::Encrypt: return EVP_PKEY_encrypt(c, out, outLen, in, inLen) > 0;
    case Pkcs1::Decrypt: return EVP_PKEY_decrypt(c, out, outLen, in, inLen) > 0;
    case Pkcs1::Sign: return EVP_PKEY_sign(c, out, outLen, in, inLen) > 0;
    case Pkcs1::Recover: return EVP_PKEY_verify_recover(c, out, outLen, in, inLen) > 0;
    }
    return false;
}

// Block type 1 with the private key, type 2 with the public key.
int encrypt(unsigned char *out, unsigned *outLen, const unsigned char *in, unsigned inLen,
            const unsigned char *n, const unsigned char *e, const VornPrivateKey *priv, unsigned k)
{
    // k is 0 when the record's bits were out of range or disagreed with its modulus.
    if (k == 0)
        return VORN_ERR_MODULUS_LEN;
    // PKCS #1 v1.5 spends 11 bytes of each block: two header bytes, at least eight padding bytes
    // and a zero. With k = 128, at most 117 data bytes fit.
    if (inLen + 11 > k)
        return VORN_ERR_LEN;
    const Pkey key = usableKey(n, e, priv);
    // The result lands in a local block first, so out is written only when a full k-byte result
    // came back.
    unsigned char block[VORN_MAX_MODULUS_LEN];
    std::size_t len = k;
    // A key that could not be built and a refused operation both end in the key's own error code.
    const bool ok =
        key && pkcs1(key.get(), priv ? Pkcs1::Sign : Pkcs1::Encrypt, in, inLen, block, &len) &&
        len == k;
    if (ok) {
        std::memcpy(out, block, k);
        *outLen = k;
    }
    wipe(block, sizeof block);
    if (!ok)
        return priv ? VORN_ERR_PRIVATE_KEY : VORN_ERR_PUBLIC_KEY;
    return VORN_OK;
}

// The reverse: type 2 with the private key, type 1 with the public key. Only the data of a
// sound block reaches out.
int decrypt(unsigned char *out, unsigned *outLen, const unsigned char *in, unsigned inLen,
            const unsigned char *n, const unsigned char *e, const VornPrivateKey *priv, unsigned k)
{
    if (k == 0)
        return VORN_ERR_MODULUS_LEN;
    // More than k bytes cannot be a number below a k-byte modulus.
    if (inLen > k)
        return VORN_ERR_LEN;
    // A shorter input is the same number with leading zeros.
    unsigned char input[VORN_MAX_MODULUS_LEN] = {};
    // The input is right-aligned in k bytes and compared with the last k bytes of the modulus
    // field. Both are big-endian, so memcmp orders them as numbers. For example, 128 bytes of 0xff
    // are never below a 128-byte modulus and give VORN_ERR_DATA before any key is built.
    std::memcpy(input + (k - inLen), in, inLen);
    // A number not below the modulus is no block of this key.
    if (std::memcmp(input, n + (VORN_MAX_MODULUS_LEN - k), k) >= 0)
        return VORN_ERR_DATA;
    // The key is built only after the range check, so an input that cannot be a block is reported
    // as bad data even with a broken key.
    const Pkey key = usableKey(n, e, priv);
    if (!key)
        return priv ? VORN_ERR_PRIVATE_KEY : VORN_ERR_PUBLIC_KEY;
    // With a key that works, a refusal is the block's: not one of the expected type.
    unsigned char data[VORN_MAX_MODULUS_LEN];
    std::size_t len = k;
    // len + 11 <= k applies the same overhead as encrypt(): with k = 128, at most 117 recovered
    // bytes are accepted.
    const bool ok =
        pkcs1(key.get(), priv ? Pkcs1::Decrypt : Pkcs1::Recover, input, k, data, &len) &&
        len + 11 <= k;
    if (ok) {
        std::memcpy(out, data, len);
        *outLen = static_cast<unsigned>(len);
    }
    wipe(data, sizeof data);
    wipe(input, sizeof input);
    // Every refusal past this point is reported as bad data, never as a key error.
    return ok ? VORN_OK : VORN_ERR_DATA;
}

bool putBn(const BIGNUM *bn, unsigned char *field, int len)
{
    // BN_bn2binpad gives -1 when the number is wider than len bytes, so an oversized parameter
    // fails the export.
    return bn && BN_bn2binpad(bn, field, len) == len;
}

} // namespace

// Both overloads check the record's bits field against its modulus in the same way.
unsigned modulusLen(const VornPublicKey &key)
{
    return checkedModulusLen(key.bits, key.modulus);
}

unsigned modulusLen(const VornPrivateKey &key)
{
    return checkedModulusLen(key.bits, key.modulus);
}

int privateEncrypt(unsigned char *out, unsigned *outLen, const unsigned char *in, unsigned inLen,
                   const VornPrivateKey &key)
{
    // The private record's publicExponent is passed as e and the record itself as priv, which
    // selects block type 1 in encrypt().
    return encrypt(out, outLen, in, inLen, key.modulus, key.publicExponent, &key, modulusLen(key));
}

int publicEncrypt(unsigned char *out, unsigned *outLen, const unsigned char *in, unsigned inLen,
                  const VornPublicKey &key)
{
    return encrypt(out, outLen, in, inLen, key.modulus, key.exponent, nullptr, modulusLen(key));
}

int publicDecrypt(unsigned char *out, unsigned *outLen, const unsigned char *in, unsigned inLen,
                  const VornPublicKey &key)
{
    return decrypt(out, outLen, in, inLen, key.modulus, key.exponent, nullptr, modulusLen(key));
}

int privateDecrypt(unsigned char *out, unsigned *outLen, const unsigned char *in, unsigned inLen,
                   const VornPrivateKey &key)
{
    return decrypt(out, outLen, in, inLen, key.modulus, key.publicExponent, &key, modulusLen(key));
}

int generateKeys(VornPublicKey &pub, VornPrivateKey &priv)
{
    // The key is generated in the kit's library context at kMaxBits. No exponent is set here, so
    // OpenSSL's default applies.
    Pctx ctx(EVP_PKEY_CTX_new_from_name(library().ctx, "RSA", nullptr));
    EVP_PKEY *raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(kMaxBits)) <= 0 ||
        EVP_PKEY_generate(ctx.get(), &raw) <= 0)
        return VORN_ERR_PRIVATE_KEY;
    const Pkey key(raw);

    const char *names[8] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                            OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                            OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                            OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    Bn v[8];
    // Any parameter OpenSSL cannot supply, CRT values included, fails the whole generation.
    for (int i = 0; i < 8; ++i) {
        BIGNUM *bn = nullptr;
        if (EVP_PKEY_get_bn_param(key.get(), names[i], &bn) != 1)
            return VORN_ERR_PRIVATE_KEY;
        v[i].reset(bn);
    }
    enum { N, E, D, P, Q, DP, DQ, QINV };
    if (BN_cmp(v[P].get(), v[Q].get()) < 0) {
        // Keep p > q: swap the primes with their exponents and recompute q^-1 mod p.
        std::swap(v[P], v[Q]);
        std::swap(v[DP], v[DQ]);
        std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bnCtx(BN_CTX_secure_new(), &BN_CTX_free);
        // BN_mod_inverse(q, p) gives q^-1 mod p for the swapped primes; a null result, or no
        // BN_CTX, fails the generation.
        BIGNUM *inv = bnCtx ? BN_mod_inverse(nullptr, v[Q].get(), v[P].get(), bnCtx.get())
                            : nullptr;
        if (!inv)
            return VORN_ERR_PRIVATE_KEY;
        v[QINV].reset(inv);
    }
    // A modulus that is not exactly kMaxBits wide would not match the bits written into the
    // record, so it is refused.
    if (BN_num_bits(v[N].get()) != static_cast<int>(kMaxBits))
        return VORN_ERR_MODULUS_LEN;

    // Filled as a local record, so priv changes only when every parameter fits its field.
    VornPrivateKey out{};
    vornSetKeyBits(out.bits, kMaxBits);
    const int big = VORN_MAX_MODULUS_LEN, half = VORN_MAX_PRIME_LEN;
    const bool ok = putBn(v[N].get(), out.modulus, big) &&
                    putBn(v[E].get(), out.publicExponent, big) &&
                    putBn(v[D].get(), out.exponent, big) && putBn(v[P].get(), out.prime[0], half) &&
                    putBn(v[Q].get(), out.prime[1], half) &&
                    putBn(v[DP].get(), out.primeExponent[0], half) &&
                    putBn(v[DQ].get(), out.primeExponent[1], half) &&
                    putBn(v[QINV].get(), out.coefficient, half);
    if (!ok) {
        wipe(&out, sizeof out);
        return VORN_ERR_PRIVATE_KEY;
    }
    // The public record is copied from the finished private one, so bits, modulus and exponent
    // always agree between the two.
    priv = out;
    wipe(&out, sizeof out);
    std::memcpy(pub.bits, priv.bits, sizeof pub.bits);
    std::memcpy(pub.modulus, priv.modulus, sizeof pub.modulus);
    std::memcpy(pub.exponent, priv.publicExponent, sizeof pub.exponent);
    return VORN_OK;
}

} // namespace qelv::arcanum
