#pragma once

// The CBC layer under the block and file exports: an 8-byte partial block with its fill count,
// padding of 1 to 8 bytes of value n, and on decryption the last block always held back until
// the final step. The cipher itself runs in OpenSSL with its own padding off.

#include <openssl/types.h>

#include <cstddef>

namespace qelv::arcanum {

class BlockCipher
{
public:
    static constexpr std::size_t kBlock = 8;

    BlockCipher() = default;
    ~BlockCipher();
    BlockCipher(const BlockCipher &) = delete;
    BlockCipher &operator=(const BlockCipher &) = delete;

    // 1030 for a key of the wrong length, 1028 for an EDE2 key whose third part differs from
    // its first, 1037 for an algorithm outside 1-4 (or one whose provider is missing).
    // Decryption set-up wipes the caller's key bytes once the cipher holds the key.
    int initEncrypt(int algorithm, const unsigned char *key, unsigned keyLen,
                    const unsigned char *iv);
    int initDecrypt(int algorithm, unsigned char *key, unsigned keyLen, const unsigned char *iv);

    // Writes whole blocks to out (at most len + 8 bytes) and their count to written. 1024 when
    // the cipher refuses a block; the cipher is then of no further use.
    int update(const unsigned char *in, std::size_t len, unsigned char *out, std::size_t *written);
    // Writes the last block (encryption: 8 bytes; decryption: 0 to 7) and resets the cipher to
    // the initial IV. 1028 on decryption when the input was not a multiple of 8 or the padding
    // is wrong; 1024 when the cipher refuses the block or the reset (outLen 0 on every failure).
    int final(unsigned char *out, std::size_t *outLen);

    // Bytes of the required key for an algorithm, 0 for an unknown one.
    static unsigned keyLength(int algorithm);

private:
    int init(int algorithm, const unsigned char *key, unsigned keyLen, const unsigned char *iv,
             bool encrypt);
    bool cipher(const unsigned char *in, std::size_t len, unsigned char *out);

    EVP_CIPHER_CTX *m_ctx = nullptr;
    bool m_encrypt = true;
    unsigned char m_iv[kBlock] = {};
    unsigned char m_partial[kBlock] = {};
    std::size_t m_fill = 0;
};

} // namespace qelv::arcanum
