// The crypto kit against the same OpenSSL calls made directly, in the same process:
// DES-EDE3-CBC over 64 MB (Vorn_EncryptBlock against EVP with its own padding) and 1,000
// RSA-1024 MD5 signatures (Vorn_SignBlock from the key record against EVP_DigestSign on a key
// made from the record for each signature and freed after it, as the kit keeps no key between
// calls). Each iteration runs both sides once, in alternating order; the ratio is kit time /
// direct time over all iterations, printed as "ratio crypto/NAME VALUE (goal 1.2)".

#include <qelv/arcanum/arcanum.h>

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 64 MiB is 67,108,864 bytes, a multiple of the 8-byte DES block. Padding therefore adds one full
// block, making 67,108,872 output bytes, which is why `out` gets 8 extra bytes.
constexpr std::size_t kCipherBytes = 64u * 1024 * 1024;
constexpr int kSignatures = 1000;
constexpr std::size_t kSignedBytes = 1024;

// Global inputs read by both sides. Both ciphers write into `out`, each run overwriting the last.
struct Setup
{
    std::vector<unsigned char> plain;
    std::vector<unsigned char> out;
    // A 24-byte key for the three DES keys of EDE3, and an 8-byte IV matching the block size.
    unsigned char key[24];
    unsigned char iv[8];
    VornPublicKey pub{};
    VornPrivateKey priv{};
    std::vector<unsigned char> message;
};
Setup g;

// The key of a record, its numbers in secure big numbers that are wiped when freed.
EVP_PKEY *loadKey(const VornPrivateKey &k)
{
    // Fields are read big-endian at fixed lengths: 128 bytes for the 1024-bit modulus, public
    // exponent and private exponent, and 64 bytes for the prime-sized values.
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    // The builder keeps pointers to these numbers until OSSL_PARAM_BLD_to_param, so they are freed
    // only after the params are built.
    std::vector<BIGNUM *> keep;
    auto push = [&](const char *name, const unsigned char *field, int len) {
        keep.push_back(BN_bin2bn(field, len, BN_secure_new()));
        OSSL_PARAM_BLD_push_BN(bld, name, keep.back());
    };
    push(OSSL_PKEY_PARAM_RSA_N, k.modulus, 128);
    push(OSSL_PKEY_PARAM_RSA_E, k.publicExponent, 128);
    push(OSSL_PKEY_PARAM_RSA_D, k.exponent, 128);
    push(OSSL_PKEY_PARAM_RSA_FACTOR1, k.prime[0], 64);
    push(OSSL_PKEY_PARAM_RSA_FACTOR2, k.prime[1], 64);
    push(OSSL_PKEY_PARAM_RSA_EXPONENT1, k.primeExponent[0], 64);
    push(OSSL_PKEY_PARAM_RSA_EXPONENT2, k.primeExponent[1], 64);
    push(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, k.coefficient, 64);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    // Failures here are not checked. A failure leaves `key` null, which the `key &&` test in
    // signDirect catches.
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    for (BIGNUM *b : keep)
        BN_clear_free(b);
    return key;
}

unsigned cipherKit()
{
    unsigned len = 0;
    if (Vorn_EncryptBlock(g.key, 24, g.iv, VORN_EA_DES_EDE3_CBC, g.plain.data(), g.plain.size(),
                          g.out.data(), &len) != VORN_OK)
        throw std::runtime_error("Vorn_EncryptBlock failed");
    return len;
}

unsigned cipherDirect()
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0, last = 0;
    // EVP pads by default. Final writes the last padded block after the n bytes Update produced.
    const bool ok = EVP_EncryptInit_ex2(ctx, EVP_des_ede3_cbc(), g.key, g.iv, nullptr) == 1 &&
                    EVP_EncryptUpdate(ctx, g.out.data(), &n, g.plain.data(),
                                      static_cast<int>(g.plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, g.out.data() + n, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("EVP DES-EDE3-CBC failed");
    return static_cast<unsigned>(n + last);
}

// Byte 0 changes with each signature, so each of the 1000 signs different bytes; the cast wraps,
// so i = 256 gives 0 again. Only the last signature (i = 999, byte 231) is returned.
std::string signKit()
{
    unsigned char sig[128];
    unsigned len = 0;
    for (int i = 0; i < kSignatures; ++i) {
        g.message[0] = static_cast<unsigned char>(i);
        if (Vorn_SignBlock(sig, &len, g.message.data(), g.message.size(), VORN_DA_MD5, &g.priv) !=
            VORN_OK)
            throw std::runtime_error("Vorn_SignBlock failed");
    }
    return std::string(reinterpret_cast<char *>(sig), len);
}

std::string signDirect()
{
    unsigned char sig[128];
    std::size_t len = 0;
    for (int i = 0; i < kSignatures; ++i) {
        g.message[0] = static_cast<unsigned char>(i);
        // The key is rebuilt from the record and freed for every signature.
        EVP_PKEY *key = loadKey(g.priv);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // Reset before each call, because EVP_DigestSign reads len as the buffer size and
        // overwrites it with the signature's length.
        len = sizeof sig;
        const bool ok = key &&
                        EVP_DigestSignInit_ex(ctx, nullptr, "MD5", nullptr, nullptr, key,
                                              nullptr) == 1 &&
                        EVP_DigestSign(ctx, sig, &len, g.message.data(), g.message.size()) == 1;
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
        if (!ok)
            throw std::runtime_error("EVP_DigestSign failed");
    }
    return std::string(reinterpret_cast<char *>(sig), len);
}

struct Totals
{
    double kit = 0;
    double direct = 0;
};
// Totals per benchmark name, summed over every iteration and read again by main.
std::map<std::string, Totals> g_totals;

double timed(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One kit run and one direct run per iteration, the order swapped every iteration.
void pair(benchmark::State &state, const std::string &name, const std::function<void()> &kit,
          const std::function<void()> &direct)
{
    Totals &t = g_totals[name];
    std::size_t round = 0;
    for (auto _ : state) {
        double k = 0, d = 0;
        // Even rounds run the kit first, odd rounds run direct first.
        if (round++ % 2 == 0) {
            k = timed(kit);
            d = timed(direct);
        } else {
            d = timed(direct);
            k = timed(kit);
        }
        t.kit += k;
        t.direct += d;
        // With UseManualTime, each iteration is reported as the sum of both sides.
        state.SetIterationTime(k + d);
    }
    state.counters["kit_s"] = t.kit / static_cast<double>(state.iterations());
    state.counters["direct_s"] = t.direct / static_cast<double>(state.iterations());
    // The ratio stays 0 when nothing was measured on the direct side.
    state.counters["ratio"] = t.direct > 0 ? t.kit / t.direct : 0;
}

bool prepare()
{
    g.plain.resize(kCipherBytes);
    // A linear congruential generator with a fixed seed, so the plaintext is the same every run.
    // Each byte takes bits 16 to 23 of the state.
    unsigned seed = 12345;
    for (auto &b : g.plain) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    g.out.resize(kCipherBytes + 8);
    for (int i = 0; i < 24; ++i)
        g.key[i] = static_cast<unsigned char>(i * 37 + 1);
    std::memcpy(g.iv, "\x10\x32\x54\x76\x98\xba\xdc\xfe", 8);
    g.message.assign(kSignedBytes, 0x5a);
    // A fresh key pair each run. Both sides sign with the same private record.
    if (Vorn_GeneratePEMKeys(&g.pub, &g.priv) != VORN_OK)
        return false;
    // Both sides do the same work: same ciphertext, same signature.
    const unsigned n = cipherKit();
    // The kit's output is copied because cipherDirect overwrites g.out.
    const std::vector<unsigned char> kitOut(g.out.begin(), g.out.begin() + n);
    if (cipherDirect() != n || !std::equal(kitOut.begin(), kitOut.end(), g.out.begin()))
        return false;
    // This compares only the last signature from each side. EVP's default RSA padding is
    // deterministic, so the two match only if the kit signs the same way.
    return signKit() == signDirect();
}

} // namespace

int main(int argc, char **argv)
{
    try {
        // On disagreement nothing is registered, and the process exits with 1.
        if (!prepare()) {
            std::fprintf(stderr, "the kit and OpenSSL disagree; nothing measured\n");
            return 1;
        }
        benchmark::RegisterBenchmark("des_ede3_cbc_64MB",
                                     [](benchmark::State &s) {
                                         pair(
                                             s, "des_ede3_cbc_64MB", [] { cipherKit(); },
                                             [] { cipherDirect(); });
                                     })
            ->UseManualTime()
            ->Iterations(6)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("rsa1024_md5_sign_x1000",
                                     [](benchmark::State &s) {
                                         pair(
                                             s, "rsa1024_md5_sign_x1000", [] { signKit(); },
                                             [] { signDirect(); });
                                     })
            ->UseManualTime()
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
        // Initialize comes after registration, so command-line filters apply to both benchmarks.
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        std::printf("\n");
        // The map is ordered by name, so the DES line prints first. Only benchmarks that ran have
        // an entry.
        for (const auto &[name, t] : g_totals)
            if (t.direct > 0)
                std::printf("ratio crypto/%s %.3f (goal 1.2)\n", name.c_str(), t.kit / t.direct);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
