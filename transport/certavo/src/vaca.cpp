/*
 * Implements the vendor-library provider. The constructor binds six exports of the configured
 * library all or nothing, and each vendor call except the error lookup goes through report().
 * GetUserCert and Encrypt hand the vendor file paths. Pack renames the enciphered file and the
 * server certificate and zips them with the user certificate. Decrypt decodes the base64 key data
 * in place, lets the vendor decipher, then archives the answer.
 */
#include "qelv/certavo/vaca.h"

#include <qelv/cabase/files.h>
#include <qelv/cabase/settings.h>
#include <qelv/core/base64.h>
#include <qelv/core/gbk.h>
#include <qelv/core/paths.h>
#include <qelv/paramstore/paramstore.h>
#include <qelv/platform/moduleloader.h>
#include <qelv/tripwire/zipsvc.h>

#include <cstdio>
#include <vector>

namespace qelv::certavo {

using namespace qelv::cabase;

namespace {

constexpr const char *kHotline = "400-000-0000";

// Looks up one export by name and casts it to the type of fn; the result is false when the name is
// not exported.
template<class Fn>
bool bind(platform::ModuleHandle module, const char *name, Fn &fn)
{
    fn = platform::findExportAs<Fn>(module, name);
    return fn != nullptr;
}

bool hasExt(const std::string &file, const char *ext)
{
    return text::sameTextAscii(path::fileExt(file), ext);
}

} // namespace

std::string installMessage()
{
    return std::string("请确认您的电脑上是否正常或未安装本地区CA数字证书客户端软件。\r\n"
                       "如果您无法处理，请拨打客户服务热线：") +
           kHotline + "！";
}

std::string archiveDayFolder(const std::string &payloadName)
{
    // The eight characters starting 23 from the end are the date: for a 30-character name, indexes
    // 7 to 14. A name under 23 characters, or any non-digit among those eight, gives an empty
    // result.
    if (payloadName.size() < 23)
        return {};
    const std::string date = payloadName.substr(payloadName.size() - 23, 8);
    for (const char c : date) {
        if (c < '0' || c > '9')
            return {};
    }
    return date.substr(0, 4) + "年" + date.substr(4, 2) + "月" + date.substr(6, 2) + "日";
}

TVACA::TVACA(std::uint8_t mode, std::uint8_t clearOnUserChange)
    : TBaseCa(mode, clearOnUserChange, "Certavo")
{
    // Only an absolute path from the settings: the library is never looked for along a
    // search path. It stays loaded while the process runs.
    const std::string library = caPathSetting("VendorLibrary");
    if (library.empty())
        return;
    const platform::ModuleHandle module = platform::loadModule(library);
    if (!module)
        return;
    // Binding fills a local Api first, so a library missing any export leaves every m_api pointer
    // null.
    Api api;
    m_loaded = bind(module, "VACAOpenKey", api.openKey) &&
               bind(module, "VACACloseKey", api.closeKey) &&
               bind(module, "VACAGetUserCert", api.getUserCert) &&
               bind(module, "VACAEncrypt", api.encrypt) &&
               bind(module, "VACADecrypt", api.decrypt) &&
               bind(module, "VACAGetErrorInfo", api.getErrorInfo);
    if (m_loaded)
        m_api = api;
}

TVACA::~TVACA()
{
    Close();
}

bool TVACA::Available() const
{
    return m_loaded;
}

std::string TVACA::InstallMessage() const
{
    return installMessage();
}

int TVACA::report(int result) const
{
    // Shows something only for a nonzero result with a bound error function, and only when that
    // function itself returns 0.
    if (result != 0 && m_api.getErrorInfo) {
        std::vector<char> buffer(512, '\0');
        if (m_api.getErrorInfo(buffer.data()) == 0) {
            // Forces termination in case the vendor filled all 512 bytes.
            buffer.back() = '\0';
            showError(buffer.data());
        }
    }
    return result;
}

int TVACA::OpenKey()
{
    return m_loaded ? report(m_api.openKey(0)) : -1;
}

int TVACA::CloseKey()
{
    // With no library there is nothing to close, so closing succeeds while opening fails.
    return m_loaded ? report(m_api.closeKey()) : 0;
}

int TVACA::GetUserCert(std::string &userCert)
{
    if (!m_loaded)
        return -1;
    const std::string file = tempFolder() + "userCert.dat";
    const int result = report(m_api.getUserCert(file.c_str()));
    if (result == 0)
        userCert = file;
    return result;
}

int TVACA::Encrypt(const std::string &source, const std::string &serverCert,
                   const std::string &encryptedFile)
{
    if (!m_loaded)
        return -1;
    // The vendor takes the server certificate last, after the output file.
    return report(m_api.encrypt(source.c_str(), encryptedFile.c_str(), serverCert.c_str()));
}

int TVACA::Pack(const std::string &encryptedFile, const std::string &userCert,
                const std::string &destination, const std::string &serverCert)
{
    const std::string entry = tempFolder() + "SB06_" + currentUser() + "_" + timeStamp() +
                              "_50.zip";
    const std::string serverFile = tempFolder() + "servercert.cer";
    // The second rename runs only after the first succeeded, and the old destination is deleted
    // only when both did.
    bool ok = !tempFolder().empty() && std::rename(encryptedFile.c_str(), entry.c_str()) == 0 &&
              std::rename(serverCert.c_str(), serverFile.c_str()) == 0;
    if (ok) {
        removeFile(destination);
        ok = tripwire::ZipFileList({entry, userCert, serverFile}, destination);
    }
    removeFile(entry);
    removeFile(userCert);
    removeFile(serverCert);
    removeFile(serverFile);
    // The certificate files are gone: the next packet fetches them again.
    ForgetCertificates();
    return ok ? 0 : -1;
}

int TVACA::UnPack(const std::string &packet, std::string &data, std::string &payloadZip,
                  std::string &certificate)
{
    data.clear();
    payloadZip.clear();
    certificate.clear();
    std::vector<std::string> extracted;
    if (!unzipAnswer(packet, extracted))
        return -1;
    // When several files share an extension, the last one wins. certificate is always left empty,
    // and the call succeeds even when neither kind was found.
    for (const std::string &file : extracted) {
        if (hasExt(file, ".dat"))
            data = file;
        else if (hasExt(file, ".zip"))
            payloadZip = file;
    }
    return 0;
}

int TVACA::Decrypt(const std::string &payloadZip, const std::string &data,
                   const std::string &destination)
{
    if (!m_loaded)
        return -1;
    bool decoded = false;
    // The data file is rewritten with its decoded bytes, so it must still hold base64 when Decrypt
    // is called; a second call on the same file would decode the already decoded bytes.
    const std::string keyData = base64::decode(readFileText(data), &decoded);
    if (!decoded || keyData.empty() || !writeFileText(data, keyData)) {
        showError("反馈数据包中的密钥数据有误！");
        return -1;
    }
    const int result = report(m_api.decrypt(payloadZip.c_str(), destination.c_str(), data.c_str()));
    // The payload is archived after any vendor result, the deciphered file only after success.
    if (fileExists(payloadZip))
        archive(payloadZip, destination, result == 0);
    return result;
}

void TVACA::archive(const std::string &payloadZip, const std::string &destination,
                    bool deciphered) const
{
    const std::string name = path::fileName(payloadZip);
    const std::string day = archiveDayFolder(name);
    if (day.empty()) {
        showError("反馈文件名中没有日期，未能备份：" + name);
        return;
    }
    const std::string appPath = paramstore::gsAppPath.get();
    if (appPath.empty() || appPath.front() != '/') {
        showError("未设置子系统文件夹，未能备份反馈文件：" + name);
        return;
    }
    // For example appPath/FeedBackUp/yyyy年mm月dd日/, holding the payload and, when deciphered, the
    // payload's name with its last four characters replaced by .CA.
    const std::string folder = path::join(path::join(appPath, "FeedBackUp"), day) + "/";
    bool ok = forceFolders(folder) && copyFileOver(payloadZip, folder + name);
    if (deciphered)
        ok = copyFileOver(destination, folder + name.substr(0, name.size() - 4) + ".CA") && ok;
    if (!ok)
        showError("备份反馈文件出错：" + folder + name);
}

} // namespace qelv::certavo
