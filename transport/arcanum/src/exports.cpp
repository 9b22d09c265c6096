// The twenty exports over the digest, block-cipher and RSA layers.

#include "blockcipher.h"
#include "digest.h"
#include "files.h"
#include "library.h"
#include "rsa.h"

#include "qelv/arcanum/arcanum.h"

#include <openssl/rand.h>

#include <cstring>

namespace qelv::arcanum {

namespace {

// Read size for file digesting and ciphering; runFile's output buffer adds one block, since update
// can emit the held block plus the piece's whole blocks.
constexpr std::size_t kPiece = 1024; // file streaming

// No C++ exception leaves an export; the only one the layers can raise is bad_alloc.
template<typename F>
int guarded(F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        // Every exception maps to VORN_ERR_FILE, so by code alone an allocation failure looks like
        // a file error.
        return VORN_ERR_FILE;
    }
}

int randomBytes(unsigned char *p, std::size_t n)
{
    // A zero length returns before the generator is asked for anything.
    if (n == 0)
        return VORN_OK;
    // Draws from the library's shared context; strength 0 asks for the generator's default.
    if (RAND_bytes_ex(library().ctx, p, n, 0) == 1)
        return VORN_OK;
    wipe(p, n); // no part of a refused fill is taken for random bytes
    return VORN_ERR_NEED_RANDOM;
}

int digestFile(const char *fileName, Digest &digest)
{
    // The digest keeps whatever was fed before a failure; callers discard it with the returned
    // error.
    InputFile in(fileName);
    if (!in.isOpen())
        return VORN_ERR_FILE;
    unsigned char buffer[kPiece];
    for (;;) {
        const long n = in.read(buffer, sizeof buffer);
        // A negative count is a read error and 0 is end of file; anything else feeds the digest.
        if (n < 0)
            return VORN_ERR_FILE;
        if (n == 0)
            return VORN_OK;
        if (const int rc = digest.update(buffer, static_cast<std::size_t>(n)); rc != VORN_OK)
            return rc;
    }
}

int sign(unsigned char *signature, unsigned int *signatureLen, Digest &digest, int algorithm,
         const VornPrivateKey &key)
{
    unsigned char value[Digest::kMaxLen];
    unsigned len = 0;
    unsigned char info[kDigestInfoLen];
    // Finish the digest, wrap it in a DigestInfo, then encrypt that with the private key. Each
    // step runs only if the one before succeeded.
    int rc = digest.final(value, &len);
    if (rc == VORN_OK)
        rc = digestInfo(algorithm, value, info) ? VORN_OK : VORN_ERR_DIGEST_ALGORITHM;
    if (rc == VORN_OK)
        rc = privateEncrypt(signature, signatureLen, info, kDigestInfoLen, key);
    wipe(value, sizeof value);
    return rc;
}

int verify(Digest &digest, int algorithm, const unsigned char *signature, unsigned int signatureLen,
           const VornPublicKey &key)
{
    unsigned char value[Digest::kMaxLen];
    unsigned len = 0;
    unsigned char expected[kDigestInfoLen];
    int rc = digest.final(value, &len);
    // The expected DigestInfo is built from the freshly finished digest, and the signature is then
    // recovered and compared against it.
    if (rc != VORN_OK)
        return rc;
    if (!digestInfo(algorithm, value, expected))
        return VORN_ERR_DIGEST_ALGORITHM;
    // Capping signatureLen at the modulus maximum keeps the recovered value within a buffer of
    // that size.
    if (signatureLen > VORN_MAX_MODULUS_LEN)
        return VORN_ERR_LEN;
    unsigned char recovered[VORN_MAX_MODULUS_LEN];
    unsigned recoveredLen = 0;
    rc = publicDecrypt(recovered, &recoveredLen, signature, signatureLen, key);
    if (rc == VORN_ERR_DATA) // not a signature block under this key
        return VORN_ERR_SIGNATURE;
    if (rc != VORN_OK)
        return rc;
    // Both the length and all 34 bytes must match; any difference in the recovered block is a bad
    // signature.
    if (recoveredLen != kDigestInfoLen || std::memcmp(recovered, expected, kDigestInfoLen) != 0)
        return VORN_ERR_SIGNATURE;
    return VORN_OK;
}

// Digests for signatures: MD2, MD4 and MD5 only.
int signatureDigest(Digest &digest, int algorithm)
{
    // SHA-1 is refused before any data is read, since digestInfo has no prefix for it.
    if (algorithm == VORN_DA_SHS)
        return VORN_ERR_DIGEST_ALGORITHM;
    return digest.init(algorithm);
}

int runBlock(BlockCipher &cipher, const unsigned char *input, unsigned int inputLen,
             unsigned char *output, unsigned int *outputLen)
{
    // n holds what update wrote and last holds what final adds after it.
    std::size_t n = 0;
    std::size_t last = 0;
    // Empty input skips update, so only final runs: encryption then emits one block of eight
    // padding bytes, and decryption gives 0 bytes. Encrypting 13 bytes gives 8 from update and 8
    // from final, so 16.
    int rc = inputLen ? cipher.update(input, inputLen, output, &n) : VORN_OK;
    if (rc == VORN_OK)
        rc = cipher.final(output + n, &last);
    if (rc != VORN_OK)
        wipe(output, n); // the blocks of the update step: no partial output
    *outputLen = rc == VORN_OK ? static_cast<unsigned>(n + last) : 0;
    return rc;
}

// Streams an open source through a set-up cipher into a new destination.
int runFile(BlockCipher &cipher, InputFile &in, const char *destinationFile)
{
    // cipherFile calls this only after setUp succeeded, so a refused key never creates the
    // destination here.
    OutputFile out(destinationFile);
    if (!out.isOpen())
        return VORN_ERR_FILE;
    unsigned char buffer[kPiece];
    unsigned char result[kPiece + BlockCipher::kBlock];
    int rc = VORN_OK;
    for (;;) {
        const long n = in.read(buffer, sizeof buffer);
        if (n <= 0) {
            // A read error ends the loop with VORN_ERR_FILE; end of file ends it with success and
            // leads to final.
            rc = n < 0 ? VORN_ERR_FILE : VORN_OK;
            break;
        }
        std::size_t w = 0;
        rc = cipher.update(buffer, static_cast<std::size_t>(n), result, &w);
        if (rc != VORN_OK)
            break;
        // Only whole blocks w are written per piece; the carry stays inside the cipher for the
        // next piece or final.
        if (!out.write(result, w)) {
            rc = VORN_ERR_FILE;
            break;
        }
    }
    std::size_t last = 0;
    if (rc == VORN_OK)
        rc = cipher.final(result, &last);
    // commit is reached only when every piece and the last block were written.
    if (rc == VORN_OK && (!out.write(result, last) || !out.commit()))
        rc = VORN_ERR_FILE;
    // The stack buffers held plaintext or ciphertext of the whole file in turn.
    wipe(buffer, sizeof buffer);
    wipe(result, sizeof result);
    return rc;
}

// A new content key and IV, the key enciphered for every recipient, the cipher set up.
int sealInit(BlockCipher &cipher, unsigned char **encryptedKeys, unsigned int *encryptedKeyLens,
             unsigned char iv[8], unsigned int publicKeyCount, VornPublicKey **publicKeys,
             int encryptionAlgorithm)
{
    // keyLength returns 0 for an unknown algorithm, checked before any random bytes are drawn.
    const unsigned keyLen = BlockCipher::keyLength(encryptionAlgorithm);
    if (keyLen == 0)
        return VORN_ERR_ENCRYPTION_ALGORITHM;
    // 24 bytes is the largest key keyLength returns.
    unsigned char key[24];
    int rc = randomBytes(key, keyLen);
    if (rc == VORN_OK)
        rc = randomBytes(iv, BlockCipher::kBlock);
    // For EDE2 the last 8 bytes are overwritten with the first 8, so initEncrypt's EDE2 check
    // passes.
    if (rc == VORN_OK && encryptionAlgorithm == VORN_EA_DES_EDE2_CBC)
        std::memcpy(key + 16, key, 8);
    // Each recipient gets the same content key enciphered under their own key into their
    // caller-supplied buffer. The loop stops at the first failure, leaving earlier entries filled.
    for (unsigned i = 0; rc == VORN_OK && i < publicKeyCount; ++i)
        rc = publicEncrypt(encryptedKeys[i], &encryptedKeyLens[i], key, keyLen, *publicKeys[i]);
    // The cipher is set up only after every recipient's key was enciphered.
    if (rc == VORN_OK)
        rc = cipher.initEncrypt(encryptionAlgorithm, key, keyLen, iv);
    wipe(key, sizeof key);
    return rc;
}

// Deciphers the content key with the private key and sets the cipher up with it.
int openInit(BlockCipher &cipher, int encryptionAlgorithm, const unsigned char *encryptedKey,
             unsigned int encryptedKeyLen, const unsigned char iv[8], const VornPrivateKey &key)
{
    // The algorithm is checked before any private-key work is done.
    if (BlockCipher::keyLength(encryptionAlgorithm) == 0)
        return VORN_ERR_ENCRYPTION_ALGORITHM;
    if (encryptedKeyLen > VORN_MAX_MODULUS_LEN)
        return VORN_ERR_LEN;
    unsigned char content[VORN_MAX_MODULUS_LEN];
    unsigned contentLen = 0;
    // The deciphered content key's length is checked by initDecrypt against keyLength; a wrong
    // length gives VORN_ERR_LEN.
    int rc = privateDecrypt(content, &contentLen, encryptedKey, encryptedKeyLen, key);
    if (rc == VORN_OK)
        rc = cipher.initDecrypt(encryptionAlgorithm, content, contentLen, iv);
    // initDecrypt wiped the key only on success; this wipe covers every path.
    wipe(content, sizeof content);
    return rc;
}

// RSA over a file in pieces of pieceLen bytes (transform writes at most k bytes).
template<typename Transform>
int rsaFile(const char *destinationFile, unsigned int *bytesWritten, const char *sourceFile,
            unsigned k, bool encrypting, Transform transform)
{
    *bytesWritten = 0;
    // Opening the source first reports a missing source before a zero modulus, and no destination
    // is created in either case.
    InputFile in(sourceFile);
    if (!in.isOpen())
        return VORN_ERR_FILE;
    if (k == 0)
        return VORN_ERR_MODULUS_LEN;
    OutputFile out(destinationFile);
    if (!out.isOpen())
        return VORN_ERR_FILE;
    // Encrypting reads pieces 11 bytes shorter than the modulus length and decrypting reads whole
    // k-byte blocks; with k = 128, plaintext pieces are 117 bytes and ciphertext blocks 128.
    const std::size_t pieceLen = encrypting ? k - 11 : k;
    unsigned char piece[VORN_MAX_MODULUS_LEN];
    unsigned char result[VORN_MAX_MODULUS_LEN];
    unsigned total = 0;
    int rc = VORN_OK;
    for (;;) {
        *bytesWritten = total;
        const long n = in.read(piece, pieceLen);
        if (n < 0) {
            rc = VORN_ERR_FILE;
            break;
        }
        if (n == 0)
            break;
        unsigned resultLen = 0;
        // A short final piece is passed at its own length n.
        rc = transform(result, &resultLen, piece, static_cast<unsigned>(n));
        if (rc != VORN_OK)
            break;
        if (!out.write(result, resultLen)) {
            rc = VORN_ERR_FILE;
            break;
        }
        total += resultLen;
    }
    wipe(piece, sizeof piece);
    wipe(result, sizeof result);
    // The destination is committed only when the whole source went through.
    if (rc == VORN_OK && !out.commit())
        rc = VORN_ERR_FILE;
    return rc;
}

// An RSA file export: the key's own transform over the file.
template<typename Key>
int rsaFileWith(const char *destinationFile, unsigned int *bytesWritten, const char *sourceFile,
                const Key &key, bool encrypting,
                int (*transform)(unsigned char *, unsigned *, const unsigned char *, unsigned,
                                 const Key &))
{
    return guarded([&] {
        // modulusLen gives k, and the lambda binds the key so rsaFile sees a transform over bytes
        // alone.
        return rsaFile(destinationFile, bytesWritten, sourceFile, modulusLen(key), encrypting,
                       [&](unsigned char *out, unsigned *outLen, const unsigned char *in,
                           unsigned inLen) { return transform(out, outLen, in, inLen, key); });
    });
}

// A cipher export over a block: setUp readies the cipher, then the block runs through it.
template<typename SetUp>
int cipherBlock(SetUp setUp, const unsigned char *input, unsigned int inputLen,
                unsigned char *output, unsigned int *outputLen)
{
    // Each call gets a fresh cipher whose destructor frees its context and wipes its partial
    // block.
    return guarded([&] {
        *outputLen = 0;
        BlockCipher cipher;
        const int rc = setUp(cipher);
        return rc == VORN_OK ? runBlock(cipher, input, inputLen, output, outputLen) : rc;
    });
}

// The same over a file; the source is opened first, so a missing one is reported before the key.
template<typename SetUp>
int cipherFile(SetUp setUp, const char *sourceFile, const char *destinationFile)
{
    return guarded([&] {
        InputFile in(sourceFile);
        if (!in.isOpen())
            return VORN_ERR_FILE;
        // setUp runs before runFile opens the destination, so a refused key or algorithm leaves no
        // new file.
        BlockCipher cipher;
        const int rc = setUp(cipher);
        return rc == VORN_OK ? runFile(cipher, in, destinationFile) : rc;
    });
}

// Feeds a digest that setUp readied (rc) with a block or with a file's contents.
int feedBlock(int rc, Digest &digest, const unsigned char *block, unsigned int blockLen)
{
    // Taking init's result lets one expression set up and feed; a failed set-up skips the update
    // and passes its code on.
    return rc == VORN_OK ? digest.update(block, blockLen) : rc;
}

int feedFile(int rc, Digest &digest, const char *fileName)
{
    // The file is opened only after the digest was set up.
    return rc == VORN_OK ? digestFile(fileName, digest) : rc;
}

} // namespace

} // namespace qelv::arcanum

using namespace qelv::arcanum;

extern "C" {

int Vorn_GenerateBytes(unsigned char *block, unsigned int blockLen)
{
    // blockLen bytes of block are filled, or wiped on failure.
    return guarded([&] { return randomBytes(block, blockLen); });
}

int Vorn_DigestBlock(const unsigned char *input, unsigned int inputLen, unsigned char *digest,
                     unsigned int *digestLen, int digestAlgorithm)
{
    return guarded([&] {
        *digestLen = 0;
        Digest d;
        const int rc = feedBlock(d.init(digestAlgorithm), d, input, inputLen);
        // final runs only when set-up and feeding both succeeded.
        return rc == VORN_OK ? d.final(digest, digestLen) : rc;
    });
}

int Vorn_DigestFile(const char *fileName, unsigned char *digest, unsigned int *digestLen,
                    int digestAlgorithm)
{
    return guarded([&] {
        *digestLen = 0;
        Digest d;
        const int rc = feedFile(d.init(digestAlgorithm), d, fileName);
        // A missing or unreadable file gives VORN_ERR_FILE, and the count stays 0.
        return rc == VORN_OK ? d.final(digest, digestLen) : rc;
    });
}

int Vorn_SignBlock(unsigned char *signature, unsigned int *signatureLen, const unsigned char *block,
                   unsigned int blockLen, int digestAlgorithm, const VornPrivateKey *privateKey)
{
    return guarded([&] {
        *signatureLen = 0;
        Digest d;
        const int rc = feedBlock(signatureDigest(d, digestAlgorithm), d, block, blockLen);
        return rc == VORN_OK ? sign(signature, signatureLen, d, digestAlgorithm, *privateKey) : rc;
    });
}

int Vorn_SignFile(unsigned char *signature, unsigned int *signatureLen, const char *fileName,
                  int digestAlgorithm, const VornPrivateKey *privateKey)
{
    return guarded([&] {
        *signatureLen = 0;
        Digest d;
        // The signature covers the file's digest, read in 1024-byte pieces.
        const int rc = feedFile(signatureDigest(d, digestAlgorithm), d, fileName);
        return rc == VORN_OK ? sign(signature, signatureLen, d, digestAlgorithm, *privateKey) : rc;
    });
}

int Vorn_VerifyBlockSignature(const unsigned char *block, unsigned int blockLen,
                              const unsigned char *signature, unsigned int signatureLen,
                              int digestAlgorithm, const VornPublicKey *publicKey)
{
    return guarded([&] {
        // Verification writes nothing; only the return code reports the result.
        Digest d;
        const int rc = feedBlock(signatureDigest(d, digestAlgorithm), d, block, blockLen);
        return rc == VORN_OK ? verify(d, digestAlgorithm, signature, signatureLen, *publicKey) : rc;
    });
}

int Vorn_VerifyFileSignature(const char *fileName, const unsigned char *signature,
                             unsigned int signatureLen, int digestAlgorithm,
                             const VornPublicKey *publicKey)
{
    return guarded([&] {
        Digest d;
        // The file is digested in full before the signature is checked, so a read error shows as
        // VORN_ERR_FILE.
        const int rc = feedFile(signatureDigest(d, digestAlgorithm), d, fileName);
        return rc == VORN_OK ? verify(d, digestAlgorithm, signature, signatureLen, *publicKey) : rc;
    });
}

int Vorn_SealBlock(unsigned char **encryptedKeys, unsigned int *encryptedKeyLens,
                   unsigned char iv[8], unsigned int publicKeyCount, VornPublicKey **publicKeys,
                   int encryptionAlgorithm, const unsigned char *input, unsigned int inputLen,
                   unsigned char *output, unsigned int *outputLen)
{
    // The IV is an output here: sealInit fills it with random bytes, and the caller provides
    // publicKeyCount key buffers and lengths.
    return cipherBlock(
        [&](BlockCipher &cipher) {
            return sealInit(cipher, encryptedKeys, encryptedKeyLens, iv, publicKeyCount, publicKeys,
                            encryptionAlgorithm);
        },
        input, inputLen, output, outputLen);
}

int Vorn_SealFile(unsigned char **encryptedKeys, unsigned int *encryptedKeyLens,
                  unsigned char iv[8], unsigned int publicKeyCount, VornPublicKey **publicKeys,
                  int encryptionAlgorithm, const char *sourceFile, const char *destinationFile)
{
    // The source is opened before the content key is drawn, so a missing source leaves the key
    // buffers and IV untouched.
    return cipherFile(
        [&](BlockCipher &cipher) {
            return sealInit(cipher, encryptedKeys, encryptedKeyLens, iv, publicKeyCount, publicKeys,
                            encryptionAlgorithm);
        },
        sourceFile, destinationFile);
}

int Vorn_OpenBlock(int encryptionAlgorithm, const unsigned char *encryptedKey,
                   unsigned int encryptedKeyLen, const unsigned char iv[8],
                   const VornPrivateKey *privateKey, unsigned char *output, unsigned int *outputLen,
                   const unsigned char *input, unsigned int inputLen)
{
    // The output and input pairs come in the opposite order to Vorn_SealBlock's.
    return cipherBlock(
        [&](BlockCipher &cipher) {
            return openInit(cipher, encryptionAlgorithm, encryptedKey, encryptedKeyLen, iv,
                            *privateKey);
        },
        input, inputLen, output, outputLen);
}

int Vorn_OpenFile(int encryptionAlgorithm, const unsigned char *encryptedKey,
                  unsigned int encryptedKeyLen, const unsigned char iv[8],
                  const VornPrivateKey *privateKey, const char *destinationFile,
                  const char *sourceFile)
{
    // A missing source returns before openInit, so no private-key work is done.
    return cipherFile(
        [&](BlockCipher &cipher) {
            return openInit(cipher, encryptionAlgorithm, encryptedKey, encryptedKeyLen, iv,
                            *privateKey);
        },
        sourceFile, destinationFile);
}

int Vorn_GeneratePEMKeys(VornPublicKey *publicKey, VornPrivateKey *privateKey)
{
    // Both key structures are filled by generateKeys.
    return guarded([&] { return generateKeys(*publicKey, *privateKey); });
}

int Vorn_FilePublicEncrypt(const char *destinationFile, unsigned int *bytesWritten,
                           const char *sourceFile, const VornPublicKey *publicKey)
{
    // Encrypting reads 11 bytes less than the modulus length per piece.
    return rsaFileWith(destinationFile, bytesWritten, sourceFile, *publicKey, true, publicEncrypt);
}

int Vorn_FilePrivateEncrypt(const char *destinationFile, unsigned int *bytesWritten,
                            const char *sourceFile, const VornPrivateKey *privateKey)
{
    // Encrypting with the private key uses the same piece size as public encryption.
    return rsaFileWith(destinationFile, bytesWritten, sourceFile, *privateKey, true, privateEncrypt);
}

int Vorn_FilePublicDecrypt(const char *destinationFile, unsigned int *bytesWritten,
                           const char *sourceFile, const VornPublicKey *publicKey)
{
    // Decrypting reads whole modulus-length blocks of the source.
    return rsaFileWith(destinationFile, bytesWritten, sourceFile, *publicKey, false, publicDecrypt);
}

int Vorn_FilePrivateDecrypt(const char *destinationFile, unsigned int *bytesWritten,
                            const char *sourceFile, const VornPrivateKey *privateKey)
{
    // bytesWritten counts plaintext bytes written before any failure.
    return rsaFileWith(destinationFile, bytesWritten, sourceFile, *privateKey, false,
                       privateDecrypt);
}

int Vorn_EncryptBlock(const unsigned char *key, unsigned int keyLen, const unsigned char iv[8],
                      int encryptionAlgorithm, const unsigned char *input, unsigned int inputLen,
                      unsigned char *output, unsigned int *outputLen)
{
    return cipherBlock(
        [&](BlockCipher &cipher) {
            // The caller's key is used as passed and never wiped.
            return cipher.initEncrypt(encryptionAlgorithm, key, keyLen, iv);
        },
        input, inputLen, output, outputLen);
}

int Vorn_EncryptFile(const unsigned char *key, unsigned int keyLen, const unsigned char iv[8],
                     int encryptionAlgorithm, const char *sourceFile, const char *destinationFile)
{
    return cipherFile(
        [&](BlockCipher &cipher) {
            return cipher.initEncrypt(encryptionAlgorithm, key, keyLen, iv);
        },
        sourceFile, destinationFile);
}

int Vorn_DecryptBlock(int encryptionAlgorithm, unsigned char *key, unsigned int keyLen,
                      const unsigned char iv[8], unsigned char *output, unsigned int *outputLen,
                      const unsigned char *input, unsigned int inputLen)
{
    return cipherBlock(
        [&](BlockCipher &cipher) {
            // The key is wiped once set-up succeeds, even if decryption then fails on padding or
            // length.
            return cipher.initDecrypt(encryptionAlgorithm, key, keyLen, iv);
        },
        input, inputLen, output, outputLen);
}

int Vorn_DecryptFile(int encryptionAlgorithm, unsigned char *key, unsigned int keyLen,
                     const unsigned char iv[8], const char *destinationFile, const char *sourceFile)
{
    return cipherFile(
        [&](BlockCipher &cipher) {
            // A missing source returns before set-up, so the caller's key is then left unwiped.
            return cipher.initDecrypt(encryptionAlgorithm, key, keyLen, iv);
        },
        sourceFile, destinationFile);
}

} // extern "C"
