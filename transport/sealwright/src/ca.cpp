/*
 * Does the work behind CAImpl. TCA keeps the six file settings from the latest init() behind a
 * mutex and hands out copies. protectFile and openPackage each run one direction with such a copy,
 * turning any exception into a message. Both directions read the private key from the user key
 * file with the stored password, and the public key from the VS certificate file. Signing and
 * opening use the private key; sealing and verification use the public one. Each call works in a
 * private temporary folder removed on return.
 */
#include "ca.h"

#include "fileutil.h"

#include "qelv/sealwright/keyfiles.h"
#include <qelv/arcanum/arcanum.h>
#include <qelv/core/gbk.h>
#include <qelv/core/safefile.h>
#include <qelv/core/xmltext.h>
#include <qelv/tripwire/zipsvc.h>

#include <openssl/crypto.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <vector>

namespace qelv::sealwright {

namespace {

namespace fs = std::filesystem;

constexpr unsigned kKeyLen = 128; // enciphered content key and signature of a 1024-bit key
constexpr unsigned kIvLen = 8;

void replaceAll(std::string &s, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a replacement is never scanned again;
    // replacing & by &amp; in "&&" yields "&amp;&amp;" rather than looping.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string element(const std::string &xml, std::string_view name)
{
    return unescapeOnce(GetFirstElementNode(xml, name).inner);
}

// A private folder (mode 0700) for one call, removed with everything in it at the end.
class WorkFolder
{
public:
    WorkFolder()
    {
        std::string tmpl = (fs::temp_directory_path() / "sealwright-XXXXXX").string();
        // mkdtemp creates the folder with mode 0700 under a unique name; on failure m_path stays
        // empty and ok() is false.
        if (::mkdtemp(tmpl.data()))
            m_path = tmpl + "/";
    }
    ~WorkFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ec;
        fs::remove_all(m_path, ec); // does not follow symbolic links
    }
    // Not copyable, since two copies would both remove the same folder.
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    bool ok() const { return !m_path.empty(); }
    std::string file(std::string_view name) const { return m_path + std::string(name); }

private:
    std::string m_path;
};

// Both keys of a call with their texts.
struct Keys
{
    VornPrivateKey priv{};
    VornPublicKey pub{};
    // Only the private key is cleansed when a call's keys go out of scope.
    ~Keys() { OPENSSL_cleanse(&priv, sizeof priv); }
};

bool readKeys(const TCA::Settings &s, Keys &keys, std::string &text)
{
    // Short-circuits: the public key is read only when the private key was, and text holds the
    // failing reader's message.
    return ReadPrivateKey(s.userKeyFile, s.userKeyPassword.str(), keys.priv, text) &&
           ReadPublicKey(s.vsCertFile, keys.pub, text);
}

std::string readFailed(const std::string &file)
{
    return "读取文件[" + file + "]失败";
}
std::string saveFailed(const std::string &file)
{
    return "保存文件[" + file + "]失败";
}

// Signs file into sigFile with MD5; the reason on failure.
bool signFile(const std::string &file, const std::string &sigFile, const VornPrivateKey &key,
              std::string &reason)
{
    // The 128 bytes hold an RSA signature of a 1024-bit key, and len reports how many were
    // written.
    unsigned char sig[kKeyLen];
    unsigned len = 0;
    switch (Vorn_SignFile(sig, &len, file.c_str(), VORN_DA_MD5, &key)) {
    case VORN_OK: break;
    case VORN_ERR_DIGEST_ALGORITHM: reason = "消息摘要算法无效"; return false;
    case VORN_ERR_PRIVATE_KEY: reason = "RSA密钥无效"; return false;
    case VORN_ERR_FILE: reason = readFailed(file); return false;
    default: reason = "不名错误"; return false;
    }
    // Only the len bytes the library reported are saved.
    if (!safefile::replace(sigFile, std::string_view(reinterpret_cast<char *>(sig), len), 0644)) {
        reason = saveFailed(sigFile);
        return false;
    }
    return true;
}

// Seals file for the receiver into the S, K and V files.
bool sealFile(const std::string &file, const std::string &sFile, const std::string &kFile,
              const std::string &vFile, VornPublicKey &receiver, std::string &reason)
{
    unsigned char key[kKeyLen];
    // A single recipient: the library enciphers the new content key for receiver into key and
    // fills the 8-byte IV.
    unsigned char *keys[1] = {key};
    unsigned keyLen = 0;
    unsigned char iv[kIvLen];
    VornPublicKey *recipients[1] = {&receiver};
    switch (Vorn_SealFile(keys, &keyLen, iv, 1, recipients, VORN_EA_DES_EDE3_CBC, file.c_str(),
                          sFile.c_str())) {
    case VORN_OK: break;
    case VORN_ERR_NEED_RANDOM: reason = "random结构没有初始化"; return false;
    case VORN_ERR_ENCRYPTION_ALGORITHM: reason = "加密算法无效!"; return false;
    case VORN_ERR_FILE: reason = "操作文件失败"; return false;
    default: reason = "不名错误"; return false;
    }
    if (!safefile::replace(kFile, std::string_view(reinterpret_cast<char *>(key), keyLen), 0644)) {
        reason = saveFailed(kFile);
        return false;
    }
    if (!safefile::replace(vFile, std::string_view(reinterpret_cast<char *>(iv), kIvLen), 0644)) {
        reason = saveFailed(vFile);
        return false;
    }
    return true;
}

// The first n bytes of a file that has at least n.
bool readExactly(const std::string &file, std::size_t n, std::string &bytes)
{
    // readFile gets a 64 MiB cap. A shorter file fails and bytes past n are dropped, so a 130-byte
    // K file yields its first 128.
    if (!readFile(file, bytes, 64 * 1024 * 1024) || bytes.size() < n)
        return false;
    bytes.resize(n);
    return true;
}

// Opens the envelope of the S, K and V files into dest.
bool openFile(const std::string &sFile, const std::string &kFile, const std::string &vFile,
              const std::string &dest, const VornPrivateKey &key, std::string &reason)
{
    std::string iv, encryptedKey;
    if (!readExactly(vFile, kIvLen, iv)) {
        reason = readFailed(vFile);
        return false;
    }
    if (!readExactly(kFile, kKeyLen, encryptedKey)) {
        reason = readFailed(kFile);
        return false;
    }
    // The enciphered key length passed is always 128, because readExactly trimmed it to that.
    switch (Vorn_OpenFile(VORN_EA_DES_EDE3_CBC,
                          reinterpret_cast<const unsigned char *>(encryptedKey.data()), kKeyLen,
                          reinterpret_cast<const unsigned char *>(iv.data()), &key, dest.c_str(),
                          sFile.c_str())) {
    case VORN_OK: return true;
    case VORN_ERR_FILE: reason = "操作文件失败"; return false;
    case VORN_ERR_LEN: reason = "SESSION KEY太长"; return false;
    case VORN_ERR_PRIVATE_KEY: reason = "RSA密钥无效"; return false;
    case VORN_ERR_ENCRYPTION_ALGORITHM: reason = "加密算法无效"; return false;
    default: reason = "不名错误"; return false;
    }
}

bool verifyFile(const std::string &file, const std::string &sigFile, const VornPublicKey &key,
                std::string &reason)
{
    std::string sig;
    if (!readExactly(sigFile, kKeyLen, sig)) {
        reason = readFailed(sigFile);
        return false;
    }
    switch (Vorn_VerifyFileSignature(file.c_str(),
                                     reinterpret_cast<const unsigned char *>(sig.data()), kKeyLen,
                                     VORN_DA_MD5, &key)) {
    case VORN_OK: return true;
    case VORN_ERR_FILE: reason = readFailed(file); return false;
    case VORN_ERR_DIGEST_ALGORITHM: reason = "消息摘要算法无效"; return false;
    case VORN_ERR_LEN: reason = "提供的数字签名太长"; return false;
    case VORN_ERR_PUBLIC_KEY: reason = "RSA公钥无效"; return false;
    case VORN_ERR_SIGNATURE: reason = "消息摘要不能匹配"; return false;
    default: reason = "不名错误"; return false;
    }
}

void removeFile(const std::string &file)
{
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing.
    fs::remove(file, ec);
}

// What both directions need first: the input file, both keys and a work folder.
bool prepare(const TCA::Settings &s, const std::string &input, const char *inputName, Keys &keys,
             const WorkFolder &w, std::string &text)
{
    // Checked in order: input file, both keys, work folder; text names the first failure.
    if (!fileExists(input)) {
        text = inputName + ("[" + input + "]不存在");
        return false;
    }
    if (!readKeys(s, keys, text))
        return false;
    if (!w.ok()) {
        text = "创建临时目录失败";
        return false;
    }
    return true;
}

Outcome protect(const TCA::Settings &s, const std::string &source, const std::string &package,
                std::string &text)
{
    Keys keys;
    WorkFolder w;
    if (!prepare(s, source, "待加密数据文件", keys, w, text))
        return Outcome::Failed;
    std::string reason;
    // temp.sig is itself sealed below and is also zipped in the clear.
    if (!signFile(source, w.file("temp.sig"), keys.priv, reason)) {
        text = "数字签名失败[" + reason + "]";
        return Outcome::Failed;
    }
    if (!sealFile(source, w.file("temp.S01"), w.file("temp.K01"), w.file("temp.V01"), keys.pub,
                  reason) ||
        !sealFile(w.file("temp.sig"), w.file("temp.S02"), w.file("temp.K02"), w.file("temp.V02"),
                  keys.pub, reason)) {
        text = "生成数字信封失败[" + reason + "]";
        return Outcome::Failed;
    }
    // Entries go in the order temp.sig, then the data envelope S/K/V, then the signature envelope
    // S/K/V.
    const std::vector<std::string> files = {w.file("temp.sig"), w.file("temp.S01"),
                                            w.file("temp.K01"), w.file("temp.V01"),
                                            w.file("temp.S02"), w.file("temp.K02"),
                                            w.file("temp.V02")};
    if (!tripwire::ZipFileList(files, w.file("temp.zip"))) {
        text = "加密文件压缩失败";
        return Outcome::Failed;
    }
    // The package is replaced only by a complete copy.
    if (!safefile::copyFile(w.file("temp.zip"), package, 0644)) {
        text = saveFailed(package);
        return Outcome::Failed;
    }
    return Outcome::Done;
}

Outcome open(const TCA::Settings &s, const std::string &package, const std::string &output,
             std::string &text)
{
    Keys keys;
    WorkFolder w;
    if (!prepare(s, package, "待解密数据文件", keys, w, text))
        return Outcome::Failed;
    // The entries go to a folder of their own, so that none replaces the archive being read.
    std::vector<std::string> extracted;
    std::error_code ec;
    fs::create_directory(w.file("content"), ec);
    // Unzipping reads a copy of the package inside the private folder, so a later change to the
    // original does not affect this call.
    if (ec || !safefile::copyFile(package, w.file("temp.zip"), 0600) ||
        !tripwire::UnZipFileList(w.file("temp.zip"), w.file("content"), extracted)) {
        text = "加密文件解压缩失败";
        return Outcome::Failed;
    }
    // The six envelope files, looked up without regard to case.
    std::map<std::string, std::string> byName;
    for (const std::string &file : extracted)
        byName.emplace(text::upperAscii(fs::path(file).filename().string()), file);
    // Indexes 0 to 2 are the data envelope and 3 to 5 the signature envelope.
    const char *names[6] = {"TEMP.S01", "TEMP.K01", "TEMP.V01", "TEMP.S02", "TEMP.K02", "TEMP.V02"};
    std::string found[6];
    for (int i = 0; i < 6; ++i) {
        const auto it = byName.find(names[i]);
        if (it == byName.end()) {
            text = "不能找到TEMP.S01 TEMP.K01 TEMP.V01 TEMP.S02 TEMP.K02 TEMP.V02，非法打包文件";
            return Outcome::Failed;
        }
        found[i] = it->second;
    }
    const std::string sigFile = w.file("temp.sig");
    std::string reason;
    // The signature opens first, into the private folder, so a bad signature envelope fails before
    // output is written.
    if (!openFile(found[3], found[4], found[5], sigFile, keys.priv, reason)) {
        text = "解开数字信封失败[" + reason + "]";
        return Outcome::Failed;
    }
    if (!openFile(found[0], found[1], found[2], output, keys.priv, reason)) {
        // A partly written output is removed.
        removeFile(output);
        text = "解开数字信封失败[" + reason + "]";
        return Outcome::Failed;
    }
    if (!fileExists(output) || !fileExists(sigFile)) {
        text = "数字信封中的内容不正确，不能找到temp.zip和temp.sig";
        return Outcome::Failed;
    }
    if (!verifyFile(output, sigFile, keys.pub, reason)) {
        // Output that fails verification is deleted, so only verified content remains at the
        // output path.
        removeFile(output);
        text = "企业的申报数据签名验证失败[" + reason + "]";
        return Outcome::Failed;
    }
    return Outcome::Done;
}

} // namespace

std::string unescapeOnce(std::string text)
{
    replaceAll(text, "&lt;", "<");
    replaceAll(text, "&gt;", ">");
    replaceAll(text, "&quot;", "\"");
    replaceAll(text, "&apos;", "'");
    // &amp; goes last so a value is unescaped once: "&amp;lt;" becomes "&lt;", not "<".
    replaceAll(text, "&amp;", "&");
    return text;
}

SecretText::SecretText(std::string text)
    : m_text(text)
{
    // m_text copies the argument rather than moving it, so the argument's own buffer can be wiped
    // here.
    OPENSSL_cleanse(text.data(), text.size());
}

SecretText::SecretText(const SecretText &other)
    : m_text(other.m_text)
{}

SecretText &SecretText::operator=(const SecretText &other)
{
    if (this != &other) {
        // The old secret is wiped before the new one takes its place.
        wipe();
        m_text = other.m_text;
    }
    return *this;
}

SecretText::~SecretText()
{
    wipe();
}

void SecretText::wipe()
{
    OPENSSL_cleanse(m_text.data(), m_text.size());
    m_text.clear();
}

TCA &TCA::instance()
{
    // A function-local static is created once, on first use, even under concurrent first calls.
    static TCA tca;
    return tca;
}

void TCA::init(const std::string &xml)
{
    // Parsing happens outside the lock. A later init replaces all six settings at once, and
    // m_initialised never returns to false.
    Settings s;
    s.certChainFile = element(xml, "CERT_CHAIN_FILE");
    s.rootCertFile = element(xml, "ROOT_CERT_FILE");
    s.userCertFile = element(xml, "USER_CERT_FILE");
    s.userKeyFile = element(xml, "USER_KEY_FILE");
    // The password is held in a SecretText, so its buffer is wiped when the settings go.
    s.userKeyPassword = SecretText(element(xml, "USER_KEY_PASSWORD"));
    s.vsCertFile = element(xml, "VS_CERT_FILE");
    const std::lock_guard lock(m_mutex);
    m_settings = std::move(s);
    m_initialised = true;
}

std::optional<TCA::Settings> TCA::settings() const
{
    const std::lock_guard lock(m_mutex);
    if (!m_initialised)
        return std::nullopt;
    // Returns a copy made under the lock, so a caller keeps a consistent set while another init
    // runs.
    return m_settings;
}

Outcome protectFile(const TCA::Settings &s, const std::string &source, const std::string &package,
                    std::string &text)
{
    // No exception leaves this function. A standard exception becomes a failure text carrying its
    // what(), and any other becomes an unknown-exception text.
    try {
        return protect(s, source, package, text);
    } catch (const std::exception &e) {
        text = std::string("加密失败,Sealwright加密件出现异常,原因是[") + e.what() + "]!";
    } catch (...) {
        text = "加密失败,Sealwright加密件出现异常,原因是[未知异常]!";
    }
    return Outcome::Failed;
}

Outcome openPackage(const TCA::Settings &s, const std::string &package, const std::string &output,
                    std::string &text)
{
    // Same wrapping as protectFile, with the decryption texts.
    try {
        return open(s, package, output, text);
    } catch (const std::exception &e) {
        text = std::string("解密失败,Sealwright解密件出现异常,原因是[") + e.what() + "]!";
    } catch (...) {
        text = "解密失败,Sealwright解密件出现异常,原因是[未知异常]!";
    }
    return Outcome::Failed;
}

} // namespace qelv::sealwright
