#pragma once

// Arcanum, the crypto kit: digests, RSA signatures, digital envelopes, RSA file transforms and
// CBC block ciphers over blocks in memory and files, as twenty C exports (libArcanum.so).
//
// Every export returns a result code (VORN_OK or one of the codes below) and never throws.
// Buffers belong to the caller and must be large enough: a digest needs 20 bytes, a signature
// or an enciphered key 128 bytes (one per recipient), cipher output the input length plus 8.
// Nothing of a call survives it: each call sets up its own RSA key from the record and frees
// it, wiped, before it returns, as it wipes its content keys and working blocks. The exports
// may run on any thread.
//
// File exports read the source in pieces of 1,024 bytes and write the destination through a
// file beside it that replaces the destination only when the whole export succeeded: a failed
// export leaves an existing destination as it was. A source or destination that cannot be
// opened, or a short write, gives VORN_ERR_FILE.
//
// The weak algorithms (1024-bit RSA, MD2, MD4, MD5, DES) are here because the signed-envelope
// package format requires them. Use them for nothing new.

#include "qelv/arcanum/global.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Big numbers are big-endian and right-aligned in their fields. bits holds the modulus length
// in bits, least significant byte first (use vornKeyBits / vornSetKeyBits).
#define VORN_MAX_MODULUS_LEN 128
#define VORN_MAX_PRIME_LEN 64

#pragma pack(push, 1)
typedef struct
{
    unsigned char bits[2];
    unsigned char modulus[VORN_MAX_MODULUS_LEN];
    unsigned char exponent[VORN_MAX_MODULUS_LEN];
} VornPublicKey;

typedef struct
{
    unsigned char bits[2];
    unsigned char modulus[VORN_MAX_MODULUS_LEN];
    unsigned char publicExponent[VORN_MAX_MODULUS_LEN];
    unsigned char exponent[VORN_MAX_MODULUS_LEN];
    unsigned char prime[2][VORN_MAX_PRIME_LEN];         // p > q
    unsigned char primeExponent[2][VORN_MAX_PRIME_LEN]; // d mod (p-1), d mod (q-1)
    unsigned char coefficient[VORN_MAX_PRIME_LEN];      // q^-1 mod p
} VornPrivateKey;
#pragma pack(pop)

// Digest algorithms.
#define VORN_DA_MD2 2
#define VORN_DA_SHS 3 // SHA-1, 20 bytes; not for signatures
#define VORN_DA_MD4 4
#define VORN_DA_MD5 5

// Encryption algorithms (the IV is always 8 bytes).
#define VORN_EA_DES_CBC 1      // 8-byte key
#define VORN_EA_DES_EDE2_CBC 2 // 24-byte key whose bytes 17-24 equal bytes 1-8
#define VORN_EA_DES_EDE3_CBC 3 // 24-byte key
#define VORN_EA_DESX_CBC 4     // 24 bytes: DES key, input whitening, output whitening

// Result codes.
#define VORN_OK 0
#define VORN_ERR_FILE 1                // a file failed to open, or a write was short
#define VORN_ERR_CONTENT_ENCODING 1024 // the cipher refused a block after its set-up
#define VORN_ERR_DATA 1025             // bad PKCS #1 block after an RSA decryption
#define VORN_ERR_DIGEST_ALGORITHM 1026 // digest outside the table, or SHS for a signature
#define VORN_ERR_ENCODING 1027         // not produced by these exports
#define VORN_ERR_KEY 1028              // EDE2 key with a third part unlike the first; bad padding
#define VORN_ERR_KEY_ENCODING 1029     // not produced by these exports
#define VORN_ERR_LEN 1030              // a length outside what the key or algorithm allows
#define VORN_ERR_MODULUS_LEN 1031      // modulus bits outside 512..1024 or not the modulus' length
#define VORN_ERR_NEED_RANDOM 1032      // not produced: random bytes come from the system
#define VORN_ERR_PRIVATE_KEY 1033      // the private-key operation failed
#define VORN_ERR_PUBLIC_KEY 1034       // the public-key operation failed
#define VORN_ERR_SIGNATURE 1035        // the signature does not match
#define VORN_ERR_SIGNATURE_ENCODING 1036   // not produced by these exports
#define VORN_ERR_ENCRYPTION_ALGORITHM 1037 // encryption algorithm outside 1-4 (or not available)

// Random bytes from the system's generator.
QELV_ARCANUM_EXPORT int Vorn_GenerateBytes(unsigned char *block, unsigned int blockLen);

// Digests: 16 bytes, 20 for SHS.
QELV_ARCANUM_EXPORT int Vorn_DigestBlock(const unsigned char *input, unsigned int inputLen,
                                         unsigned char *digest, unsigned int *digestLen,
                                         int digestAlgorithm);
QELV_ARCANUM_EXPORT int Vorn_DigestFile(const char *fileName, unsigned char *digest,
                                        unsigned int *digestLen, int digestAlgorithm);

// PKCS #1 v1.5 signatures (block type 1 over the digest's DER DigestInfo) with MD2, MD4 or MD5.
QELV_ARCANUM_EXPORT int Vorn_SignBlock(unsigned char *signature, unsigned int *signatureLen,
                                       const unsigned char *block, unsigned int blockLen,
                                       int digestAlgorithm, const VornPrivateKey *privateKey);
QELV_ARCANUM_EXPORT int Vorn_SignFile(unsigned char *signature, unsigned int *signatureLen,
                                      const char *fileName, int digestAlgorithm,
                                      const VornPrivateKey *privateKey);
// 0 when the signature matches; 1030 for a signature longer than 128 bytes, 1034 when the
// public-key operation fails, 1035 when the signature is not one of this block.
QELV_ARCANUM_EXPORT int Vorn_VerifyBlockSignature(const unsigned char *block, unsigned int blockLen,
                                                  const unsigned char *signature,
                                                  unsigned int signatureLen, int digestAlgorithm,
                                                  const VornPublicKey *publicKey);
QELV_ARCANUM_EXPORT int Vorn_VerifyFileSignature(const char *fileName,
                                                 const unsigned char *signature,
                                                 unsigned int signatureLen, int digestAlgorithm,
                                                 const VornPublicKey *publicKey);

// Digital envelopes: a new random content key and IV per call; the key is enciphered
// (PKCS #1 v1.5 block type 2) for each recipient into encryptedKeys[i], its length into
// encryptedKeyLens[i]; the data is enciphered as Vorn_EncryptBlock does.
QELV_ARCANUM_EXPORT int Vorn_SealBlock(unsigned char **encryptedKeys,
                                       unsigned int *encryptedKeyLens, unsigned char iv[8],
                                       unsigned int publicKeyCount, VornPublicKey **publicKeys,
                                       int encryptionAlgorithm, const unsigned char *input,
                                       unsigned int inputLen, unsigned char *output,
                                       unsigned int *outputLen);
QELV_ARCANUM_EXPORT int Vorn_SealFile(unsigned char **encryptedKeys, unsigned int *encryptedKeyLens,
                                      unsigned char iv[8], unsigned int publicKeyCount,
                                      VornPublicKey **publicKeys, int encryptionAlgorithm,
                                      const char *sourceFile, const char *destinationFile);
QELV_ARCANUM_EXPORT int Vorn_OpenBlock(int encryptionAlgorithm, const unsigned char *encryptedKey,
                                       unsigned int encryptedKeyLen, const unsigned char iv[8],
                                       const VornPrivateKey *privateKey, unsigned char *output,
                                       unsigned int *outputLen, const unsigned char *input,
                                       unsigned int inputLen);
QELV_ARCANUM_EXPORT int Vorn_OpenFile(int encryptionAlgorithm, const unsigned char *encryptedKey,
                                      unsigned int encryptedKeyLen, const unsigned char iv[8],
                                      const VornPrivateKey *privateKey, const char *destinationFile,
                                      const char *sourceFile);

// A new key pair: 1024-bit modulus, public exponent 65537.
QELV_ARCANUM_EXPORT int Vorn_GeneratePEMKeys(VornPublicKey *publicKey, VornPrivateKey *privateKey);

// RSA over a file in pieces: k - 11 bytes per piece for the encryptions, k for the decryptions
// (k = the modulus length in bytes), each piece transformed on its own. bytesWritten receives
// the number of bytes written.
QELV_ARCANUM_EXPORT int Vorn_FilePublicEncrypt(const char *destinationFile,
                                               unsigned int *bytesWritten, const char *sourceFile,
                                               const VornPublicKey *publicKey);
QELV_ARCANUM_EXPORT int Vorn_FilePrivateEncrypt(const char *destinationFile,
                                                unsigned int *bytesWritten, const char *sourceFile,
                                                const VornPrivateKey *privateKey);
QELV_ARCANUM_EXPORT int Vorn_FilePublicDecrypt(const char *destinationFile,
                                               unsigned int *bytesWritten, const char *sourceFile,
                                               const VornPublicKey *publicKey);
QELV_ARCANUM_EXPORT int Vorn_FilePrivateDecrypt(const char *destinationFile,
                                                unsigned int *bytesWritten, const char *sourceFile,
                                                const VornPrivateKey *privateKey);

// CBC with this kit's padding: 1 to 8 bytes of value n (a whole block of eights for input of a
// multiple of 8). Decryption of no input succeeds with no output. Decryption set-up overwrites
// the caller's key bytes (keyLen of them) with zeros. A cipher step that fails after the
// set-up gives 1024 and no output (the envelope exports answer the same).
QELV_ARCANUM_EXPORT int Vorn_EncryptBlock(const unsigned char *key, unsigned int keyLen,
                                          const unsigned char iv[8], int encryptionAlgorithm,
                                          const unsigned char *input, unsigned int inputLen,
                                          unsigned char *output, unsigned int *outputLen);
QELV_ARCANUM_EXPORT int Vorn_EncryptFile(const unsigned char *key, unsigned int keyLen,
                                         const unsigned char iv[8], int encryptionAlgorithm,
                                         const char *sourceFile, const char *destinationFile);
QELV_ARCANUM_EXPORT int Vorn_DecryptBlock(int encryptionAlgorithm, unsigned char *key,
                                          unsigned int keyLen, const unsigned char iv[8],
                                          unsigned char *output, unsigned int *outputLen,
                                          const unsigned char *input, unsigned int inputLen);
QELV_ARCANUM_EXPORT int Vorn_DecryptFile(int encryptionAlgorithm, unsigned char *key,
                                         unsigned int keyLen, const unsigned char iv[8],
                                         const char *destinationFile, const char *sourceFile);

#ifdef __cplusplus
} // extern "C"

// The modulus length of a record.
inline unsigned vornKeyBits(const unsigned char bits[2])
{
    return static_cast<unsigned>(bits[0]) | static_cast<unsigned>(bits[1]) << 8;
}
inline void vornSetKeyBits(unsigned char bits[2], unsigned value)
{
    bits[0] = static_cast<unsigned char>(value & 0xFF);
    bits[1] = static_cast<unsigned char>(value >> 8 & 0xFF);
}

static_assert(sizeof(VornPublicKey) == 258);
static_assert(sizeof(VornPrivateKey) == 706);
#endif
