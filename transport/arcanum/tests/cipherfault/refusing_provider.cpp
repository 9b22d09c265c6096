// An OpenSSL provider module that stands in for the legacy one in the cipher-fault tests: it
// offers DES-CBC and DESX-CBC whose set-up succeeds and whose cipher copies its input, but that
// refuse a step chosen by the first key byte: 'U' refuses every update, 'R' refuses setting the
// IV again once the key is set (the reset after a message), 'P' refuses turning the padding off.
// Its MD4 digests to 16 zero bytes and refuses an update whose data begins with 'U'.

#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <initializer_list>

namespace {

// Per-context state of a cipher. keyLen is fixed when the context is made, and mode and keyed are
// filled in by init once a key arrives.
struct Ctx
{
    // Either 8 (DES-CBC) or 24 (DESX-CBC), taken from the kCipher table the context was made by,
    // and reported back by getCtxParams.
    std::size_t keyLen;
    // The first byte of the most recent key; update, init and setCtxParams compare it with 'U',
    // 'R' and 'P'.
    unsigned char mode = 0;
    bool keyed = false;
};

// One instantiation per dispatch table, so each cipher's contexts start with that cipher's key
// length; the provider context argument is not used.
template<std::size_t KeyLen>
void *newCtx(void *)
{
    return new Ctx{KeyLen};
}

void freeCtx(void *c)
{
    delete static_cast<Ctx *>(c);
}

// Serves both encrypt and decrypt set-up and ignores key length, IV and params. A call with a key
// records the mode and always succeeds. A call without one (an IV-only reset) succeeds only after
// a key was seen and when the mode is not 'R'. Example: init(key "R…") gives 1, then init(nullptr,
// iv) gives 0.
int init(void *c, const unsigned char *key, std::size_t, const unsigned char *, std::size_t,
         const OSSL_PARAM *)
{
    auto *ctx = static_cast<Ctx *>(c);
    if (key) {
        ctx->mode = key[0];
        ctx->keyed = true;
        return 1;
    }
    return ctx->keyed && ctx->mode != 'R';
}

// Refuses in mode 'U', and also when the output room is smaller than the input. memmove keeps the
// copy correct when the caller passes overlapping in and out buffers.
int update(void *c, unsigned char *out, std::size_t *outl, std::size_t outsize,
           const unsigned char *in, std::size_t inl)
{
    if (static_cast<Ctx *>(c)->mode == 'U' || outsize < inl)
        return 0;
    std::memmove(out, in, inl);
    *outl = inl;
    return 1;
}

// update already wrote every byte, so nothing is left to flush; this step succeeds in every mode.
int final(void *, unsigned char *, std::size_t *outl, std::size_t)
{
    *outl = 0;
    return 1;
}

// Fills only the params the caller asked for and returns 0 if one of them cannot take the value.
// Example: a query for the IV length and the key length of kCipher<24> yields 8 and 24. The
// feature flags are all answered 0.
template<std::size_t KeyLen>
int getParams(OSSL_PARAM params[])
{
    OSSL_PARAM *p = nullptr;
    if ((p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_MODE)) &&
        !OSSL_PARAM_set_uint(p, EVP_CIPH_CBC_MODE))
        return 0;
    if ((p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_KEYLEN)) && !OSSL_PARAM_set_size_t(p, KeyLen))
        return 0;
    if ((p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_IVLEN)) && !OSSL_PARAM_set_size_t(p, 8))
        return 0;
    if ((p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_BLOCK_SIZE)) &&
        !OSSL_PARAM_set_size_t(p, 8))
        return 0;
    for (const char *flag : {OSSL_CIPHER_PARAM_AEAD, OSSL_CIPHER_PARAM_CUSTOM_IV,
                             OSSL_CIPHER_PARAM_CTS, OSSL_CIPHER_PARAM_TLS1_MULTIBLOCK,
                             OSSL_CIPHER_PARAM_HAS_RAND_KEY})
        if ((p = OSSL_PARAM_locate(params, flag)) && !OSSL_PARAM_set_int(p, 0))
            return 0;
    return 1;
}

int getCtxParams(void *c, OSSL_PARAM params[])
{
    OSSL_PARAM *p = nullptr;
    if ((p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_KEYLEN)) &&
        !OSSL_PARAM_set_size_t(p, static_cast<Ctx *>(c)->keyLen))
        return 0;
    if ((p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_IVLEN)) && !OSSL_PARAM_set_size_t(p, 8))
        return 0;
    return 1;
}

// The params are ignored. Mode 'P' refuses every call, and padding is the only settable param, so
// a request to turn padding off fails.
int setCtxParams(void *c, const OSSL_PARAM *)
{
    return static_cast<Ctx *>(c)->mode != 'P';
}

const OSSL_PARAM kGettable[] = {OSSL_PARAM_uint(OSSL_CIPHER_PARAM_MODE, nullptr),
                                OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_KEYLEN, nullptr),
                                OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_IVLEN, nullptr),
                                OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_BLOCK_SIZE, nullptr),
                                OSSL_PARAM_END};
const OSSL_PARAM kCtxGettable[] = {OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_KEYLEN, nullptr),
                                   OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_IVLEN, nullptr),
                                   OSSL_PARAM_END};
const OSSL_PARAM kCtxSettable[] = {OSSL_PARAM_uint(OSSL_CIPHER_PARAM_PADDING, nullptr),
                                   OSSL_PARAM_END};

const OSSL_PARAM *gettable(void *)
{
    return kGettable;
}
const OSSL_PARAM *ctxGettable(void *, void *)
{
    return kCtxGettable;
}
const OSSL_PARAM *ctxSettable(void *, void *)
{
    return kCtxSettable;
}

// OSSL_DISPATCH stores a generic void(*)(); the core casts each entry back by its function id, so
// every entry's signature must match its id.
template<typename F>
void (*fn(F f))()
{
    return reinterpret_cast<void (*)()>(f);
}

// One table per key length; the same init serves both directions.
template<std::size_t KeyLen>
const OSSL_DISPATCH kCipher[] = {
    {OSSL_FUNC_CIPHER_NEWCTX, fn(&newCtx<KeyLen>)},
    {OSSL_FUNC_CIPHER_FREECTX, fn(&freeCtx)},
    {OSSL_FUNC_CIPHER_ENCRYPT_INIT, fn(&init)},
    {OSSL_FUNC_CIPHER_DECRYPT_INIT, fn(&init)},
    {OSSL_FUNC_CIPHER_UPDATE, fn(&update)},
    {OSSL_FUNC_CIPHER_FINAL, fn(&final)},
    {OSSL_FUNC_CIPHER_GET_PARAMS, fn(&getParams<KeyLen>)},
    {OSSL_FUNC_CIPHER_GET_CTX_PARAMS, fn(&getCtxParams)},
    {OSSL_FUNC_CIPHER_SET_CTX_PARAMS, fn(&setCtxParams)},
    {OSSL_FUNC_CIPHER_GETTABLE_PARAMS, fn(&gettable)},
    {OSSL_FUNC_CIPHER_GETTABLE_CTX_PARAMS, fn(&ctxGettable)},
    {OSSL_FUNC_CIPHER_SETTABLE_CTX_PARAMS, fn(&ctxSettable)},
    {0, nullptr}};

// The digest: no state of its own.
void *newDigest(void *)
{
    // A placeholder so the digest context is not null; nothing reads the int.
    return new int(0);
}

void freeDigest(void *d)
{
    delete static_cast<int *>(d);
}

int digestInit(void *, const OSSL_PARAM *)
{
    return 1;
}

// Empty updates succeed. Otherwise only the first byte of each chunk is checked, so "xU" passes
// and "Ux" is refused.
int digestUpdate(void *, const unsigned char *in, std::size_t inl)
{
    return inl == 0 || in[0] != 'U';
}

// Refuses when there is room for fewer than 16 bytes.
int digestFinal(void *, unsigned char *out, std::size_t *outl, std::size_t outsize)
{
    if (outsize < 16)
        return 0;
    std::memset(out, 0, 16);
    *outl = 16;
    return 1;
}

// Reports MD4's 64-byte block and 16-byte output, and leaves every other param untouched.
int digestGetParams(OSSL_PARAM params[])
{
    OSSL_PARAM *p = nullptr;
    if ((p = OSSL_PARAM_locate(params, OSSL_DIGEST_PARAM_BLOCK_SIZE)) &&
        !OSSL_PARAM_set_size_t(p, 64))
        return 0;
    if ((p = OSSL_PARAM_locate(params, OSSL_DIGEST_PARAM_SIZE)) && !OSSL_PARAM_set_size_t(p, 16))
        return 0;
    return 1;
}

const OSSL_DISPATCH kDigest[] = {{OSSL_FUNC_DIGEST_NEWCTX, fn(&newDigest)},
                                 {OSSL_FUNC_DIGEST_FREECTX, fn(&freeDigest)},
                                 {OSSL_FUNC_DIGEST_INIT, fn(&digestInit)},
                                 {OSSL_FUNC_DIGEST_UPDATE, fn(&digestUpdate)},
                                 {OSSL_FUNC_DIGEST_FINAL, fn(&digestFinal)},
                                 {OSSL_FUNC_DIGEST_GET_PARAMS, fn(&digestGetParams)},
                                 {0, nullptr}};

// The property lets a fetch with the query "provider=refusing" pick these implementations.
const OSSL_ALGORITHM kDigests[] = {{"MD4", "provider=refusing", kDigest, nullptr},
                                   {nullptr, nullptr, nullptr, nullptr}};

const OSSL_ALGORITHM kCiphers[] = {{"DES-CBC", "provider=refusing", kCipher<8>, nullptr},
                                   {"DESX-CBC", "provider=refusing", kCipher<24>, nullptr},
                                   {nullptr, nullptr, nullptr, nullptr}};

// noStore 0 lets the core cache the tables. Any operation other than digest or cipher gets
// nullptr, meaning this provider offers none.
const OSSL_ALGORITHM *query(void *, int operation, int *noStore)
{
    *noStore = 0;
    if (operation == OSSL_OP_DIGEST)
        return kDigests;
    return operation == OSSL_OP_CIPHER ? kCiphers : nullptr;
}

// All tables are static and nothing is allocated per provider, so teardown has nothing to release.
void teardown(void *) {}

const OSSL_DISPATCH kProvider[] = {{OSSL_FUNC_PROVIDER_QUERY_OPERATION, fn(&query)},
                                   {OSSL_FUNC_PROVIDER_TEARDOWN, fn(&teardown)},
                                   {0, nullptr}};

} // namespace

// OpenSSL looks up this symbol when it loads the module. The provider context is just the non-null
// table pointer, and no function here reads it.
extern "C" __attribute__((visibility("default"))) int
OSSL_provider_init(const OSSL_CORE_HANDLE *, const OSSL_DISPATCH *, const OSSL_DISPATCH **out,
                   void **provctx)
{
    *out = kProvider;
    *provctx = const_cast<OSSL_DISPATCH *>(kProvider);
    return 1;
}
