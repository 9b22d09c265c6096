// After the kit has used a private key record, no slice of the record's secret fields is left
// anywhere in the process's writable memory once the caller has wiped its own copy.
//
// The search handles the slices itself, and the compiler may save a register that holds one on
// the stack (two such 16-byte copies survived when this file was compiled in one batch with the
// kit's other tests). So the search runs on a thread with a stack of its own, wiped after each
// use: the stack the kit's calls ran on holds only what the kit left there.

#include <qelv/arcanum/arcanum.h>
#include <qelv/testsupport/proccounters.h>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kSlice = 16;

std::uint64_t sliceHash(const unsigned char *p)
{
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
}

// The secret slices, held only as hashes so that the search itself keeps no copy of them.
// Every slice of each field is taken in the record's byte order and reversed, the order of a
// big number's words in memory.
class Slices
{
public:
    explicit Slices(const VornPrivateKey &k)
    {
        const std::pair<const unsigned char *, std::size_t> fields[] = {
            {k.exponent, sizeof k.exponent},
            {k.prime[0], VORN_MAX_PRIME_LEN},
            {k.prime[1], VORN_MAX_PRIME_LEN},
            {k.primeExponent[0], VORN_MAX_PRIME_LEN},
            {k.primeExponent[1], VORN_MAX_PRIME_LEN},
            {k.coefficient, VORN_MAX_PRIME_LEN}};
        unsigned char window[kSlice];
        for (const auto &[field, len] : fields) {
            for (std::size_t at = 0; at + kSlice <= len; ++at) {
                add(field + at);
                for (std::size_t i = 0; i < kSlice; ++i)
                    window[i] = field[len - 1 - at - i];
                add(window);
            }
        }
        OPENSSL_cleanse(window, sizeof window);
        std::sort(m_hashes.begin(), m_hashes.end());
    }

    // Places in the writable mappings of this process where a slice lies.
    std::size_t countInMemory() const
    {
        constexpr std::size_t kChunk = 1 << 20;
        auto *buffer = static_cast<unsigned char *>(
            ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (buffer == MAP_FAILED)
            return ~std::size_t(0);
        const auto own = reinterpret_cast<std::uintptr_t>(buffer);
        const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        std::ifstream maps("/proc/self/maps");
        std::size_t found = 0;
        std::string line;
        while (mem >= 0 && std::getline(maps, line)) {
            std::istringstream fields(line);
            std::string range, perms;
            fields >> range >> perms;
            if (perms.size() < 2 || perms[1] != 'w')
                continue;
            const std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
            const std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
            for (std::uintptr_t at = start; at < end;) {
                // The search's own buffer is skipped.
                if (at >= own && at < own + kChunk) {
                    at = own + kChunk;
                    continue;
                }
                std::size_t want = std::min<std::uintptr_t>(kChunk, end - at);
                if (at < own && own < at + want)
                    want = own - at;
                const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
                if (got <= 0)
                    break;
                const auto n = static_cast<std::size_t>(got);
                for (std::size_t i = 0; i + kSlice <= n; ++i)
                    found += holds(sliceHash(buffer + i));
                // Slices across the chunk's end are read again with the next chunk.
                at += n > kSlice ? n - (kSlice - 1) : n;
            }
        }
        if (mem >= 0)
            ::close(mem);
        OPENSSL_cleanse(buffer, kChunk);
        ::munmap(buffer, kChunk);
        return found;
    }

    std::size_t size() const { return m_hashes.size(); }

private:
    void add(const unsigned char *slice)
    {
        // A field's leading zeros are no secret.
        if (std::count(slice, slice + kSlice, 0) < 8) {
            const std::uint64_t h = sliceHash(slice);
            m_hashes.push_back(h);
            m_filter[(h >> 6) & (kFilterWords - 1)] |= std::uint64_t(1) << (h & 63);
        }
    }
    bool holds(std::uint64_t h) const
    {
        return (m_filter[(h >> 6) & (kFilterWords - 1)] >> (h & 63) & 1) &&
               std::binary_search(m_hashes.begin(), m_hashes.end(), h);
    }

    static constexpr std::size_t kFilterWords = 1 << 14;
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint64_t> m_filter = std::vector<std::uint64_t>(kFilterWords);
};

// Runs f on a thread whose stack is wiped and unmapped once f has returned.
template<typename F>
void aside(F &&f)
{
    constexpr std::size_t kStack = 4 << 20;
    void *stack =
        ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(stack, MAP_FAILED);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStack);
    pthread_t thread;
    const auto run = [](void *p) -> void * {
        (*static_cast<F *>(p))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attr, run, &f) == 0;
    if (started)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    OPENSSL_cleanse(stack, kStack);
    ::munmap(stack, kStack);
    ASSERT_TRUE(started);
}

TEST(KeyMemory, NoSliceOfAPrivateKeyOutlivesTheCallsThatUsedIt)
{
#ifdef QELV_TEST_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory is terabytes of writable mappings";
#endif
    auto *pub = new VornPublicKey{};
    auto *priv = new VornPrivateKey{};
    ASSERT_EQ(Vorn_GeneratePEMKeys(pub, priv), VORN_OK);
    std::unique_ptr<Slices> slices;
    std::size_t found = 0;
    aside([&] {
        slices = std::make_unique<Slices>(*priv);
        found = slices->countInMemory();
    });
    ASSERT_GT(slices->size(), 500u);
    // The search finds the caller's copy.
    EXPECT_GE(found, 1u);

    // A signature, and an envelope sealed for the key and opened with it.
    const std::string data(300, 'd');
    const auto *in = reinterpret_cast<const unsigned char *>(data.data());
    unsigned char sig[128], key[128], iv[8], sealed[320], opened[320];
    unsigned sigLen = 0, keyLen = 0, sealedLen = 0, openedLen = 0;
    unsigned char *keys[1] = {key};
    VornPublicKey *recipients[1] = {pub};
    ASSERT_EQ(Vorn_SignBlock(sig, &sigLen, in, data.size(), VORN_DA_MD5, priv), VORN_OK);
    ASSERT_EQ(Vorn_SealBlock(keys, &keyLen, iv, 1, recipients, VORN_EA_DES_EDE3_CBC, in,
                             data.size(), sealed, &sealedLen),
              VORN_OK);
    ASSERT_EQ(Vorn_OpenBlock(VORN_EA_DES_EDE3_CBC, key, keyLen, iv, priv, opened, &openedLen,
                             sealed, sealedLen),
              VORN_OK);
    ASSERT_EQ(std::string(reinterpret_cast<char *>(opened), openedLen), data);
    // A record the kit refuses is not kept either.
    VornPrivateKey *broken = new VornPrivateKey(*priv);
    broken->modulus[127] &= 0xFE;
    EXPECT_EQ(Vorn_SignBlock(sig, &sigLen, in, data.size(), VORN_DA_MD5, broken),
              VORN_ERR_PRIVATE_KEY);

    OPENSSL_cleanse(priv, sizeof *priv);
    OPENSSL_cleanse(broken, sizeof *broken);
    delete priv;
    delete broken;
    delete pub;
    aside([&] { found = slices->countInMemory(); });
    EXPECT_EQ(found, 0u);
}

} // namespace
