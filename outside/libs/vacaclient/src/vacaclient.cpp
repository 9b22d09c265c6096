// The vendor API, every function with the C calling convention and 0 for success:
//
//   int VACAOpenKey(int mode)            opens the key device (mode 0)
//   int VACACloseKey(void)               closes it
//   int VACAGetUserCert(const char *out) writes the user's certificate (PEM) to out
//   int VACAEncrypt(const char *source, const char *out, const char *serverCertFile)
//       enciphers source for the holder of the certificate in serverCertFile (PEM or DER):
//       out is a CMS enveloped-data structure (DER, AES-256-CBC content key)
//   int VACADecrypt(const char *source, const char *out, const char *keyDataFile)
//       deciphers source with the content key that keyDataFile carries: keyDataFile is a CMS
//       enveloped-data structure (DER) for the user's certificate holding a 32-byte key;
//       source is "VAC1", a 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte tag
//       (the first 16 bytes are the associated data)
//   int VACAGetErrorInfo(char *buffer)   the last error's text into 512 bytes; 0 when given
//
// The key device is the folder "key" beside this library: "user.crt" and "user.key" (PEM).
// Paths and texts are UTF-8.

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include <dlfcn.h>

// C linkage and default visibility make the functions findable by their plain names, even when the
// library hides its other symbols.
#define VACA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Adapts an OpenSSL free function into a unique_ptr deleter, so each handle type below is released
// by its own free call when it leaves scope.
template<class T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
// sk_X509_free releases only the stack, not the certificates in it. The certificate pushed in
// VACAEncrypt stays owned by its Cert and is freed once.
struct CertStackFree
{
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};
using CertStack = std::unique_ptr<STACK_OF(X509), CertStackFree>;

// All library state sits behind one mutex, which every exported function holds for its whole body.
// open becomes true only after a certificate and a matching key were both loaded. lastError keeps
// the text of the most recent failure.
struct State
{
    std::mutex mutex;
    bool open = false;
    Cert cert;
    Key key;
    std::string lastError;
};

State &state()
{
    // A function-local static, built on first use; since C++11 its construction is thread-safe.
    static State s;
    return s;
}

std::string keyFolder()
{
    Dl_info info{};
    // dladdr on one of this library's own functions gives the file the code was loaded from. That
    // places the key folder beside the library, not in the working directory: for example,
    // /opt/app/libvacaclient.so gives /opt/app/key/. A failed lookup, or a name without a slash,
    // gives the relative "key/".
    if (dladdr(reinterpret_cast<const void *>(&keyFolder), &info) == 0 || !info.dli_fname)
        return "key/";
    const std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    return (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) + "key/";
}

bool readFile(const char *file, std::string &bytes)
{
    // A null path counts as failure. An empty readable file succeeds with empty bytes.
    if (!file)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end is expected to set eof, so only bad() counts as a read error.
    return !in.bad();
}

bool writeFile(const char *file, const std::string &bytes)
{
    if (!file)
        return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // close() flushes before the state is checked, so a failed flush also shows as failure. The
    // file is already truncated by then.
    out.close();
    return static_cast<bool>(out);
}

Bio memory(const std::string &bytes)
{
    // BIO_new_mem_buf reads straight from the string without copying, so bytes must outlive the
    // BIO.
    return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

std::string drain(BIO *bio)
{
    char *data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer. The bytes are copied out before the BIO
    // is freed, and an empty BIO gives an empty string.
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

Cert parseCert(const std::string &bytes)
{
    // The text is read as PEM if a "-----BEGIN" marker appears anywhere in it, otherwise as DER. A
    // null result on either path means it could not be parsed.
    if (bytes.find("-----BEGIN") != std::string::npos) {
        Bio bio = memory(bytes);
        return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    return Cert(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
}

int fail(State &s, int code, std::string text)
{
    // Stores the message and returns the code. A later success does not clear the message, so
    // VACAGetErrorInfo keeps showing the last failure.
    s.lastError = std::move(text);
    return code;
}

} // namespace

// The mode argument is ignored. A file that cannot be read gives code 1; a parse failure or key
// mismatch gives code 2. On failure, a key opened earlier stays as it was, because state changes
// only at the end.
VACA_EXPORT int VACAOpenKey(int)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    const std::string folder = keyFolder();
    std::string certText, keyText;
    if (!readFile((folder + "user.crt").c_str(), certText) ||
        !readFile((folder + "user.key").c_str(), keyText))
        return fail(s, 1, "未检测到数字证书（KEY），请插入KEY后重试。");
    Cert cert = parseCert(certText);
    Bio keyBio = memory(keyText);
    Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // X509_check_private_key returns 1 only when the private key belongs to the certificate's
    // public key.
    if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1)
        return fail(s, 2, "数字证书（KEY）已损坏或与私钥不符。");
    s.cert = std::move(cert);
    s.key = std::move(key);
    s.open = true;
    return 0;
}

// Always returns 0, also when nothing is open.
VACA_EXPORT int VACACloseKey()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.open = false;
    s.cert.reset();
    s.key.reset();
    return 0;
}

VACA_EXPORT int VACAGetUserCert(const char *outFile)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Code 3 means no key is open. Code 4 covers both a PEM encoding failure and a write failure.
    if (!s.open)
        return fail(s, 3, "数字证书（KEY）未打开。");
    Bio out(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_X509(out.get(), s.cert.get()) != 1 || !writeFile(outFile, drain(out.get())))
        return fail(s, 4, std::string("无法写入用户证书文件：") + (outFile ? outFile : ""));
    return 0;
}

VACA_EXPORT int VACAEncrypt(const char *source, const char *outFile, const char *serverCertFile)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    std::string certText, data;
    Cert cert;
    // No open key is needed here; only the recipient's certificate is used. The codes are 11 for
    // the certificate, 12 for the source, and 13 for encryption or output.
    if (!readFile(serverCertFile, certText) || !(cert = parseCert(certText)))
        return fail(s, 11,
                    std::string("无法读取局端证书：") + (serverCertFile ? serverCertFile : ""));
    if (!readFile(source, data))
        return fail(s, 12, std::string("无法读取待加密的文件：") + (source ? source : ""));
    CertStack recipients(sk_X509_new_null());
    sk_X509_push(recipients.get(), cert.get());
    Bio in = memory(data);
    // CMS_BINARY keeps the data byte for byte, with no text-mode line-ending conversion.
    Cms cms(CMS_encrypt(recipients.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
    Bio out(BIO_new(BIO_s_mem()));
    if (!cms || i2d_CMS_bio(out.get(), cms.get()) != 1 || !writeFile(outFile, drain(out.get())))
        return fail(s, 13, "加密数据失败。");
    return 0;
}

VACA_EXPORT int VACADecrypt(const char *source, const char *outFile, const char *keyDataFile)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.open)
        return fail(s, 3, "数字证书（KEY）未打开。");
    std::string keyData, data;
    if (!readFile(keyDataFile, keyData) || !readFile(source, data))
        return fail(s, 21, "无法读取待解密的数据。");
    Bio keyIn = memory(keyData);
    // The key data is parsed as DER only.
    Cms cms(d2i_CMS_bio(keyIn.get(), nullptr));
    Bio keyOut(BIO_new(BIO_s_mem()));
    // Passing the open certificate makes CMS_decrypt look for the recipient entry matching it. Key
    // data made for another certificate therefore fails with code 22.
    if (!cms ||
        CMS_decrypt(cms.get(), s.key.get(), s.cert.get(), nullptr, keyOut.get(), CMS_BINARY) != 1)
        return fail(s, 22, "密钥数据不是发给本证书的。");
    const std::string contentKey = drain(keyOut.get());
    constexpr std::size_t head = 16, tag = 16;
    // head is "VAC1" plus the 12-byte nonce, 16 bytes in all, and tag is the last 16 bytes. A
    // 100-byte source leaves 68 bytes of ciphertext. The content key must be exactly 32 bytes for
    // AES-256.
    if (contentKey.size() != 32 || data.size() < head + tag || data.compare(0, 4, "VAC1") != 0)
        return fail(s, 23, "数据格式有误，无法解密。");
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    const int length = static_cast<int>(data.size() - head - tag);
    std::string plain(static_cast<std::size_t>(length), '\0');
    auto *plainBytes = reinterpret_cast<unsigned char *>(plain.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0, end = 0;
    // The GCM steps must run in this order: cipher, then IV length 12, then key and IV (bytes
    // 4..15), then the 16 head bytes as associated data (null output), then the ciphertext, then
    // the expected tag. Only DecryptFinal checks the tag, so nothing is written until it succeeds.
    const bool ok = ctx &&
                    EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) ==
                        1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                                       reinterpret_cast<const unsigned char *>(contentKey.data()),
                                       bytes + 4) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &n, bytes, static_cast<int>(head)) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), plainBytes, &n, bytes + head, length) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag),
                                        const_cast<unsigned char *>(bytes + head + length)) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), plainBytes + n, &end) == 1;
    // A wrong tag gives the same code 23 and text as a malformed layout.
    if (!ok)
        return fail(s, 23, "数据格式有误，无法解密。");
    if (!writeFile(outFile, plain))
        return fail(s, 24, std::string("无法写入解密后的文件：") + (outFile ? outFile : ""));
    return 0;
}

VACA_EXPORT int VACAGetErrorInfo(char *buffer)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Returns 1 for a null buffer or when no message is stored. Otherwise it copies at most 511
    // bytes plus a NUL into the 512-byte buffer.
    if (!buffer || s.lastError.empty())
        return 1;
    std::size_t n = std::min<std::size_t>(s.lastError.size(), 511);
    // Steps n back over UTF-8 continuation bytes (10xxxxxx), so the cut falls before a character.
    // For example, a 3-byte character at 510..512 moves n from 511 to 510. A message of 511 bytes
    // or fewer skips the loop.
    while (n > 0 && n < s.lastError.size() && (s.lastError[n] & 0xC0) == 0x80)
        --n; // not inside a character
    std::memcpy(buffer, s.lastError.data(), n);
    buffer[n] = '\0';
    return 0;
}
