/*
 * Runs DES, two- and three-key triple DES and DESX in CBC mode through an OpenSSL context with its
 * padding off, doing block buffering and padding itself. init checks the key and loads the cipher.
 * update enciphers whole blocks and carries up to 8 bytes in m_partial between calls. final pads
 * or unpads the last block and reloads the saved IV. Calls run init, any number of updates, then
 * final; after a successful final, a new message can follow under the same key. Partial-block and
 * scratch buffers are wiped once used.
 */
#include "blockcipher.h"

#include "library.h"

#include <qelv/arcanum/arcanum.h>

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace qelv::arcanum {

BlockCipher::~BlockCipher()
{
    // EVP_CIPHER_CTX_free accepts null, so this also runs for an object whose init never created a
    // context.
    EVP_CIPHER_CTX_free(m_ctx); // clears the key schedule
    // m_partial may still hold bytes of an unfinished message.
    wipe(m_partial, sizeof m_partial);
}

// The triple-DES variants and DESX all take 24 bytes; EDE2 comes as a full 24-byte key whose last
// 8 bytes repeat its first 8.
unsigned BlockCipher::keyLength(int algorithm)
{
    switch (algorithm) {
    case VORN_EA_DES_CBC: return 8;
    case VORN_EA_DES_EDE2_CBC:
    case VORN_EA_DES_EDE3_CBC:
    case VORN_EA_DESX_CBC: return 24;
    default: return 0;
    }
}

int BlockCipher::init(int algorithm, const unsigned char *key, unsigned keyLen,
                      const unsigned char *iv, bool encrypt)
{
    const Library &lib = library();
    const EVP_CIPHER *type = nullptr;
    switch (algorithm) {
    case VORN_EA_DES_CBC: type = lib.desCbc; break;
    // Two-key triple DES is three-key triple DES with the first key again as the third.
    case VORN_EA_DES_EDE2_CBC:
    case VORN_EA_DES_EDE3_CBC: type = lib.desEde3Cbc; break;
    case VORN_EA_DESX_CBC: type = lib.desxCbc; break;
    default: return VORN_ERR_ENCRYPTION_ALGORITHM;
    }
    // Length is checked before the EDE2 comparison, which reads bytes 16 to 23 and so needs all
    // 24.
    if (keyLen != keyLength(algorithm))
        return VORN_ERR_LEN;
    // K1 K2 K1 is accepted; K1 K2 K3 is refused.
    if (algorithm == VORN_EA_DES_EDE2_CBC && std::memcmp(key, key + 16, 8) != 0)
        return VORN_ERR_KEY;
    // A null cipher entry is tested only after the key checks, so length and EDE2 errors come
    // first.
    if (!type)
        return VORN_ERR_ENCRYPTION_ALGORITHM;
    // The context is made on first use and kept, so a second init on the same object reuses it.
    if (!m_ctx)
        m_ctx = EVP_CIPHER_CTX_new();
    // With padding off OpenSSL never adds or strips bytes; update and final handle that through
    // m_partial.
    if (!m_ctx || !EVP_CipherInit_ex2(m_ctx, type, key, iv, encrypt ? 1 : 0, nullptr) ||
        EVP_CIPHER_CTX_set_padding(m_ctx, 0) != 1)
        return VORN_ERR_ENCRYPTION_ALGORITHM;
    m_encrypt = encrypt;
    // final reloads this copy to restart the chain for the next message.
    std::memcpy(m_iv, iv, kBlock);
    // Clearing m_fill drops anything left from an earlier message.
    m_fill = 0;
    return VORN_OK;
}

int BlockCipher::initEncrypt(int algorithm, const unsigned char *key, unsigned keyLen,
                             const unsigned char *iv)
{
    return init(algorithm, key, keyLen, iv, true);
}

int BlockCipher::initDecrypt(int algorithm, unsigned char *key, unsigned keyLen,
                             const unsigned char *iv)
{
    const int rc = init(algorithm, key, keyLen, iv, false);
    // Only a successful set-up wipes the key; on error the caller's bytes stay as passed.
    if (rc == VORN_OK)
        wipe(key, keyLen);
    return rc;
}

bool BlockCipher::cipher(const unsigned char *in, std::size_t len, unsigned char *out)
{
    // EVP takes int lengths: feed very large inputs in slices.
    constexpr std::size_t kSlice = std::size_t(INT_MAX) / kBlock * kBlock;
    // kSlice is the largest multiple of 8 not above INT_MAX, and callers pass only whole blocks,
    // so with padding off EVP writes exactly n bytes per slice and out can advance by n.
    while (len > 0) {
        const std::size_t n = std::min(len, kSlice);
        int written = 0;
        if (!EVP_CipherUpdate(m_ctx, out, &written, in, static_cast<int>(n)))
            return false;
        in += n;
        out += n;
        len -= n;
    }
    return true;
}

int BlockCipher::update(const unsigned char *in, std::size_t len, unsigned char *out,
                        std::size_t *written)
{
    *written = 0;
    // room is what completes the partial block: 8 when empty, 0 when decryption already holds a
    // full block.
    const std::size_t room = kBlock - m_fill;
    // Encryption enciphers a partial block as soon as it is full; decryption keeps the last
    // block back, so a full partial block waits for more input.
    if (m_encrypt ? len < room : len <= room) {
        // With m_fill 3, encrypting 4 bytes stores them (fill 7) while 5 go on below; decrypting 5
        // bytes stores them (fill 8).
        std::memcpy(m_partial + m_fill, in, len);
        m_fill += len;
        return VORN_OK;
    }
    std::memcpy(m_partial + m_fill, in, room);
    in += room;
    len -= room;
    // Encrypting with m_fill 3 and len 20: room 5, 15 left, whole 8, so 16 bytes are written and 7
    // carry over.
    std::size_t whole = len / kBlock * kBlock;
    // Decrypting 16 bytes from empty: 8 left, whole would equal len, so it drops to 0; one block
    // is written and one held for final's padding check.
    if (!m_encrypt && whole == len && whole > 0)
        whole -= kBlock; // leave at least one byte
    // The completed partial block goes first at out; the remaining whole blocks follow it.
    if (!cipher(m_partial, kBlock, out) || !cipher(in, whole, out + kBlock)) {
        // Nothing of a refused step stays in the caller's buffer.
        wipe(out, kBlock + whole);
        wipe(m_partial, sizeof m_partial);
        return VORN_ERR_CONTENT_ENCODING;
    }
    // After this m_fill is 1 to 8 when decrypting and 0 to 7 when encrypting.
    m_fill = len - whole;
    std::memcpy(m_partial, in + whole, m_fill);
    *written = kBlock + whole;
    return VORN_OK;
}

int BlockCipher::final(unsigned char *out, std::size_t *outLen)
{
    *outLen = 0;
    int rc = VORN_OK;
    if (m_encrypt) {
        // n is 1 to 8: five held bytes get three bytes of value 3, and an empty partial becomes a
        // whole block of eights.
        const unsigned char n = static_cast<unsigned char>(kBlock - m_fill);
        std::memset(m_partial + m_fill, n, n);
        if (cipher(m_partial, kBlock, out)) {
            *outLen = kBlock;
        } else {
            wipe(out, kBlock);
            rc = VORN_ERR_CONTENT_ENCODING;
        }
    } else if (m_fill == kBlock) {
        unsigned char block[kBlock];
        if (cipher(m_partial, kBlock, block)) {
            const unsigned n = block[kBlock - 1];
            // The last byte n must be 1 to 8 and the last n bytes must all equal n; a block ending
            // 04 04 04 04 yields its first 4 bytes.
            bool padOk = n >= 1 && n <= kBlock;
            for (unsigned i = 0; padOk && i < n; ++i)
                padOk = block[kBlock - 1 - i] == n;
            if (padOk) {
                std::memcpy(out, block, kBlock - n);
                *outLen = kBlock - n;
            } else {
                // A wrong key usually surfaces here as bad padding, reported as VORN_ERR_KEY.
                rc = VORN_ERR_KEY;
            }
        } else {
            rc = VORN_ERR_CONTENT_ENCODING;
        }
        // The deciphered block is wiped whatever the outcome.
        wipe(block, sizeof block);
    } else if (m_fill != 0) {
        // A fill of 1 to 7 means a length not a multiple of 8; a fill of 0 (no input) succeeds
        // with no output.
        rc = VORN_ERR_KEY;
    }
    // Back to the initial IV for another message under the same key.
    if (rc == VORN_OK && EVP_CipherInit_ex2(m_ctx, nullptr, nullptr, m_iv, -1, nullptr) != 1)
        rc = VORN_ERR_CONTENT_ENCODING;
    // The reset above passes null cipher and key and -1 as direction, which keeps both and only
    // reloads m_iv. On success m_fill is cleared; on failure any bytes already written to out are
    // wiped and their count zeroed.
    if (rc == VORN_OK) {
        m_fill = 0;
    } else {
        wipe(out, *outLen);
        *outLen = 0;
    }
    // Wiped on both paths, so nothing of this message stays in the object.
    wipe(m_partial, sizeof m_partial);
    return rc;
}

} // namespace qelv::arcanum
