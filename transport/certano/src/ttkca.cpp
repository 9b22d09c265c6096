/*
 * Turns an OLE control into a certificate provider. The constructor registers the module named by
 * the ToolkitControl path setting and creates the control by its ProgID, and each key operation is
 * a dispatch call by id through call(). Only key opening, the user certificate, the owner check
 * and signing reach the control. Closing the key, the server certificate, unpacking and packet
 * decryption answer success at once, and decryption is a plain file copy. Most failures show the
 * control's last error code, which reads -1 when there is no control.
 */
#include "qelv/certano/ttkca.h"

#include <qelv/cabase/files.h>
#include <qelv/cabase/settings.h>
#include <qelv/core/gbk.h>
#include <qelv/core/paths.h>
#include <qelv/platform/components.h>
#include <qelv/tripwire/zipsvc.h>

namespace qelv::certano {

using namespace qelv::cabase;

std::string installMessage()
{
    return "请确认您的电脑上是否正常或未安装本地区CA数字证书客户端软件。\r\n"
           "如果您无法处理，请拨打客户服务热线：";
}

TTKCA::TTKCA(std::uint8_t mode, std::uint8_t clearOnUserChange)
    : TBaseCa(mode, clearOnUserChange, "Certano")
    , m_controlFile(caPathSetting("ToolkitControl"))
{
    // An empty path or a failed registration leaves the provider unavailable with no control, and
    // m_registered stays false so the destructor does not unregister.
    if (m_controlFile.empty() || !platform::RegisterOleModule(m_controlFile, platform::rotRegister))
        return;
    m_registered = true;
    m_control = platform::createObject(kControlProgId);
    m_available = m_control != nullptr;
}

TTKCA::~TTKCA()
{
    // Closes first, then drops the control before its module is unregistered, so no object of the
    // module is still held when it goes.
    Close();
    m_control.reset();
    if (m_registered)
        platform::RegisterOleModule(m_controlFile, platform::rotUnRegister);
    m_registered = false;
    m_available = false;
}

bool TTKCA::Available() const
{
    return m_available;
}

std::string TTKCA::InstallMessage() const
{
    return installMessage();
}

bool TTKCA::call(int dispId, std::vector<qelv::Variant> args, qelv::Variant &result)
{
    return m_control && m_control->invokeId(dispId, args, &result);
}

int TTKCA::lastErrorCode()
{
    qelv::Variant code;
    // The code is -1 when the control is missing or the call fails, so error texts still carry a
    // code.
    return call(kDispLastError, {}, code) ? static_cast<int>(code.toInt()) : -1;
}

int TTKCA::OpenKey()
{
    qelv::Variant result;
    // A failed call counts as code -1; any nonzero code is shown and returned unchanged.
    const int code = call(kDispInitCert, {}, result) ? static_cast<int>(result.toInt()) : -1;
    if (code != 0)
        showError("初始化个人证书失败！错误代码为：" + std::to_string(lastErrorCode()));
    return code;
}

int TTKCA::CloseKey()
{
    return 0;
}

int TTKCA::GetUserCert(std::string &userCert)
{
    qelv::Variant cert;
    // An empty certificate text fails just like a failed call.
    if (call(kDispUserCert, {}, cert) && !cert.toString().empty()) {
        userCert = cert.toString();
        return 0;
    }
    showError("获取用户证书失败，请检查KEY是否插好！错误代码为：" + std::to_string(lastErrorCode()));
    return -1;
}

int TTKCA::GetServerCert(std::string &serverCert)
{
    serverCert.clear();
    return 0;
}

int TTKCA::CheckCertOwner(const std::string &userId)
{
    qelv::Variant subject;
    call(kDispSubject, {}, subject);
    if (text::upperAscii(subject.toString()).find(text::upperAscii(userId)) == std::string::npos) {
        showError("您所使用的数字证书(KEY)不可用于本系统或不属于该企业。");
        return -1;
    }
    return 0;
}

int TTKCA::Encrypt(const std::string &source, const std::string &serverCert,
                   const std::string &encryptedFile)
{
    // The control takes the server certificate, then signs for the current user. The signature
    // goes into sign.txt, the source is copied under its own name with a .zip extension, and both
    // are zipped into encryptedFile.
    qelv::Variant ignored, signature;
    if (!call(kDispSetServerCert, {qelv::Variant(serverCert)}, ignored) ||
        !call(kDispSign, {qelv::Variant(currentUser())}, signature) ||
        signature.toString().empty()) {
        showError("对数据签名发生错误，请检查KEY是否插好！错误代码为：" +
                  std::to_string(lastErrorCode()));
        return -1;
    }
    const std::string signFile = tempFolder() + "sign.txt";
    const std::string copy = tempFolder() + path::changeExt(path::fileName(source), ".zip");
    const bool ok = !tempFolder().empty() && writeFileText(signFile, signature.toString()) &&
                    copyFileOver(source, copy) &&
                    tripwire::ZipFileList({copy, signFile}, encryptedFile);
    // Both temporary files are removed on success and on failure alike.
    removeFile(signFile);
    removeFile(copy);
    return ok ? 0 : -1;
}

int TTKCA::Decrypt(const std::string &source, const std::string &, const std::string &destination)
{
    return copyFileOver(source, destination) ? 0 : -1;
}

int TTKCA::UnPack(const std::string &, std::string &, std::string &, std::string &)
{
    return 0;
}

bool TTKCA::PacketDecrypt(const std::string &, const std::string &, const std::string &)
{
    return true;
}

} // namespace qelv::certano
