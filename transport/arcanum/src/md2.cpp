/*
 * Computes MD2 incrementally. update() gathers bytes into 16-byte blocks and passes each full
 * block to transform(), which mixes it into the 16-byte state and the running checksum. final()
 * pads, hashes the checksum as one last block, copies out the state and resets. Because the object
 * holds message material, the destructor wipes all of it.
 */
#include "md2.h"

#include "library.h"

#include <algorithm>
#include <cstring>

namespace qelv::arcanum {

namespace {

// The RFC's substitution table: a permutation of 0..255 built from the digits of pi.
constexpr unsigned char kS[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20,
};

} // namespace

Md2::~Md2()
{
    // Wipes state, checksum and any buffered message bytes before the storage is released.
    wipe(this, sizeof *this);
}

void Md2::reset()
{
    std::memset(m_state, 0, sizeof m_state);
    std::memset(m_checksum, 0, sizeof m_checksum);
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_fill = 0;
}

void Md2::transform(const unsigned char *block)
{
    // The 48-byte working block: state, message block, and their sum.
    unsigned char x[48];
    std::memcpy(x, m_state, 16);
    for (int j = 0; j < 16; ++j) {
        x[16 + j] = block[j];
        x[32 + j] = static_cast<unsigned char>(m_state[j] ^ block[j]);
    }
    // t carries from byte to byte within a pass and across passes; it starts at zero for each
    // block.
    unsigned t = 0;
    // Eighteen passes over the 48 bytes. After each pass t gains the pass number modulo 256, so no
    // two passes repeat the same chain.
    for (unsigned round = 0; round < 18; ++round) {
        for (unsigned char &b : x) {
            b ^= kS[t];
            t = b;
        }
        t = (t + round) & 0xFF;
    }
    std::memcpy(m_state, x, 16);

    // The checksum runs over the message blocks only.
    unsigned char last = m_checksum[15];
    // last starts as the previous block's final checksum byte, or zero for the first block, and
    // then follows the byte just written.
    for (int j = 0; j < 16; ++j) {
        m_checksum[j] ^= kS[block[j] ^ last];
        last = m_checksum[j];
    }
    wipe(x, sizeof x);
}

void Md2::update(const unsigned char *data, std::size_t len)
{
    // Completes a partly filled buffer first. Example: with 10 bytes held and 20 arriving, 6
    // finish the block, it is transformed, and the other 14 are kept with m_fill 14.
    if (m_fill > 0) {
        const std::size_t take = std::min(len, 16 - m_fill);
        std::memcpy(m_buffer + m_fill, data, take);
        m_fill += take;
        data += take;
        len -= take;
        if (m_fill < 16)
            return;
        transform(m_buffer);
        m_fill = 0;
    }
    for (; len >= 16; data += 16, len -= 16)
        transform(data);
    // Fewer than 16 bytes are left here; they wait in m_buffer for the next call or for final().
    std::memcpy(m_buffer, data, len);
    m_fill = len;
}

void Md2::final(unsigned char *digest)
{
    // Pad with n bytes of value n (1 to 16), then a block of the checksum.
    unsigned char pad[16];
    // m_fill is 0 to 15, so n is 1 to 16. Data ending on a block boundary gets a whole block of
    // 16s; with 3 bytes held the pad is 13 bytes of 13.
    const std::size_t n = 16 - m_fill;
    std::memset(pad, static_cast<int>(n), n);
    update(pad, n);
    unsigned char checksum[16];
    // transform() rewrites m_checksum while reading the block it is given, so the checksum is
    // copied before it is hashed.
    std::memcpy(checksum, m_checksum, 16);
    transform(checksum);
    std::memcpy(digest, m_state, 16);
    wipe(checksum, sizeof checksum);
    // Clears the context so the same object can start a new digest.
    reset();
}

} // namespace qelv::arcanum
