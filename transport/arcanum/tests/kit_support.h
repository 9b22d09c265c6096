/*
 * Builds test fixtures around OpenSSL and the openssl command. toPkey turns a key record's
 * big-endian byte fields into an RSA EVP_PKEY, and writePem writes that key as PEM so the command
 * can use it. openssl runs the command, and withLegacy puts provider options after the subcommand.
 * TempDir makes a uniquely named folder under the system temporary directory and deletes it with
 * everything in it when destroyed. pattern gives repeatable bytes, and hex gives their printable
 * form for comparisons.
 */
#pragma once

// Helpers of the kit's tests: a temporary folder, files, hex, and the key records written as
// PEM for the openssl command.

#include <qelv/arcanum/arcanum.h>
#include <qelv/core/process.h>
#include <qelv/testsupport/files.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kit {

class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "arcanum-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in tmpl in place, which is why a writable std::string buffer
        // is passed.
        m_path = ::mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal silent instead of throwing from the
        // destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    // Not copyable, so only one object ever removes the folder.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string file(const std::string &name) const { return m_path + "/" + name; }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

using qelv::testsupport::readFile;
using qelv::testsupport::writeFile;

// Two lowercase digits per byte, high nibble first; for example 0xA5 becomes "a5", and n = 0 gives
// "".
inline std::string hex(const void *data, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    const auto *p = static_cast<const unsigned char *>(data);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}
inline std::string hex(const std::string &s)
{
    return hex(s.data(), s.size());
}

inline const unsigned char *bytes(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

// Deterministic test data.
inline std::string pattern(std::size_t n, unsigned seed = 1)
{
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        // A linear congruential step. Each output byte is the low 8 bits of state >> 16. Example
        // with seed 1: the state becomes 1103527590, and >> 16 gives 16838 (0x41C6), so the first
        // byte is 0xC6. The same seed always gives the same bytes.
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

// Runs the openssl command with the arguments; its exit code.
inline int openssl(std::vector<std::string> args)
{
    // args is taken by value, so adding the program name leaves the caller's vector unchanged.
    args.insert(args.begin(), "openssl");
    return qelv::WinExecAndWait32(args);
}

// The legacy provider's options for the openssl command (DES, DESX, MD4).
inline std::vector<std::string> withLegacy(std::vector<std::string> args)
{
    // Inserts after args[0], so args must be non-empty and start with the subcommand, and this is
    // applied before openssl() prepends the program name. Example: {"dgst","-md4"} becomes
    // {"dgst","-provider","legacy","-provider","default","-md4"}. The default provider is named
    // because naming any provider stops it from loading implicitly.
    args.insert(args.begin() + 1, {"-provider", "legacy", "-provider", "default"});
    return args;
}

inline BIGNUM *bn(const unsigned char *field, int len)
{
    // Reads big-endian bytes into a new BIGNUM that the caller must free.
    return BN_bin2bn(field, len, nullptr);
}

// The record as an OpenSSL key (the private record with its CRT values).
inline EVP_PKEY *toPkey(const unsigned char *n, const unsigned char *e, const VornPrivateKey *priv)
{
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    // The builder only refers to pushed BIGNUMs until OSSL_PARAM_BLD_to_param copies them, so keep
    // holds them until the end. The modulus and public exponent are read as 128 bytes.
    std::vector<BIGNUM *> keep{bn(n, 128), bn(e, 128)};
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, keep[0]);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, keep[1]);
    // The private exponent is read as 128 bytes and each CRT value as 64 bytes.
    if (priv) {
        const std::pair<const char *, const unsigned char *> parts[] =
            {{OSSL_PKEY_PARAM_RSA_FACTOR1, priv->prime[0]},
             {OSSL_PKEY_PARAM_RSA_FACTOR2, priv->prime[1]},
             {OSSL_PKEY_PARAM_RSA_EXPONENT1, priv->primeExponent[0]},
             {OSSL_PKEY_PARAM_RSA_EXPONENT2, priv->primeExponent[1]},
             {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, priv->coefficient}};
        keep.push_back(bn(priv->exponent, 128));
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, keep.back());
        for (const auto &[name, field] : parts) {
            keep.push_back(bn(field, 64));
            OSSL_PARAM_BLD_push_BN(bld, name, keep.back());
        }
    }
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    // Results are not checked; key stays null if the import fails, which writePem tests.
    EVP_PKEY_fromdata(ctx, &key, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    for (BIGNUM *b : keep)
        BN_free(b);
    return key;
}

// DigestInfo { AlgorithmIdentifier { nid, NULL }, OCTET STRING digest } in DER, by OpenSSL.
inline std::string derDigestInfo(int nid, const unsigned char *digest, int len)
{
    X509_SIG *sig = X509_SIG_new();
    X509_ALGOR *algorithm = nullptr;
    ASN1_OCTET_STRING *value = nullptr;
    X509_SIG_getm(sig, &algorithm, &value);
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr);
    ASN1_OCTET_STRING_set(value, digest, len);
    unsigned char *der = nullptr;
    const int n = i2d_X509_SIG(sig, &der);
    // i2d_X509_SIG allocates der itself and returns a negative length on failure, which yields an
    // empty string here.
    std::string out(reinterpret_cast<char *>(der), n > 0 ? n : 0);
    OPENSSL_free(der);
    X509_SIG_free(sig);
    return out;
}

inline bool writePem(const std::string &file, const VornPublicKey &key)
{
    EVP_PKEY *pkey = toPkey(key.modulus, key.exponent, nullptr);
    FILE *f = std::fopen(file.c_str(), "w");
    // True only if the key was built, the file opened and the write succeeded; the file is closed
    // and the key freed in every case.
    const bool ok = pkey && f && PEM_write_PUBKEY(f, pkey) == 1;
    if (f)
        std::fclose(f);
    EVP_PKEY_free(pkey);
    return ok;
}

inline bool writePem(const std::string &file, const VornPrivateKey &key)
{
    // publicExponent is passed as e because the record's exponent field holds the private
    // exponent. The key is written without a cipher or passphrase.
    EVP_PKEY *pkey = toPkey(key.modulus, key.publicExponent, &key);
    FILE *f = std::fopen(file.c_str(), "w");
    const bool ok = pkey && f &&
                    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (f)
        std::fclose(f);
    EVP_PKEY_free(pkey);
    return ok;
}

} // namespace kit
