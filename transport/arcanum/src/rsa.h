#pragma once

// RSA on the kit's key records, with OpenSSL's own PKCS #1 v1.5 padding (its check of a
// deciphered block runs in constant time). A key is checked before it is used, so that a refused
// decryption is the block's fault (1025) and a key that cannot work has its own code.

#include <qelv/arcanum/arcanum.h>

#include <cstddef>

namespace qelv::arcanum {

// k, the modulus length in bytes of a record (0 when the record's bits are unusable).
unsigned modulusLen(const VornPublicKey &key);
unsigned modulusLen(const VornPrivateKey &key);

// Block type 1 (signatures, private-key "encryption") and type 2 (encryption with random
// padding). out receives k bytes. 1030 when the data is longer than k - 11, 1031 for a bad
// modulus length, 1033 / 1034 when the private / public operation fails (out untouched).
int privateEncrypt(unsigned char *out, unsigned *outLen, const unsigned char *in, unsigned inLen,
                   const VornPrivateKey &key);
int publicEncrypt(unsigned char *out, unsigned *outLen, const unsigned char *in, unsigned inLen,
                  const VornPublicKey &key);

// The reverse operations: 1030 when the input is longer than k, 1025 when it is not below the
// modulus or the recovered block is not a block of the expected type (out is then untouched),
// 1033 / 1034 for a key that cannot work (an even modulus). A shorter input is the number with
// leading zeros.
int publicDecrypt(unsigned char *out, unsigned *outLen, const unsigned char *in, unsigned inLen,
                  const VornPublicKey &key);
int privateDecrypt(unsigned char *out, unsigned *outLen, const unsigned char *in, unsigned inLen,
                   const VornPrivateKey &key);

// A new pair with a 1024-bit modulus and exponent 65537; p > q in the private record.
int generateKeys(VornPublicKey &pub, VornPrivateKey &priv);

} // namespace qelv::arcanum
