#pragma once

// MD2 (RFC 1319). OpenSSL 3 offers none, so the kit carries its own.

#include <cstddef>
#include <cstdint>

namespace qelv::arcanum {

class Md2
{
public:
    static constexpr std::size_t kDigestLen = 16;

    Md2() { reset(); }
    ~Md2();
    void reset();
    void update(const unsigned char *data, std::size_t len);
    // Writes 16 bytes and resets the context.
    void final(unsigned char *digest);

private:
    void transform(const unsigned char *block);

    unsigned char m_state[16];
    unsigned char m_checksum[16];
    unsigned char m_buffer[16];
    std::size_t m_fill = 0;
};

} // namespace qelv::arcanum
