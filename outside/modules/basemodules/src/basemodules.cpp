// Option, communication, update, first-run and bulletin modules of the demo installation. They
// have nothing to set up beyond what the configuration files already hold; UpdateZeqData checks
// that the main database is reachable, and LoadCommunications makes each sub-application's
// communication settings from the file its registry entry names (COMCONFIG).

#include "qelv/conduit/registry.h"
#include "qelv/core/funcparams.h"
#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/paths.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/platform/moduleabi.h"
#include "qelv/tolvar/communiconfig.h"

#include <filesystem>

namespace {

void fail(char **buffer, const std::string &reason)
{
    if (buffer && *buffer)
        qelv::SetBufferParamsValue(*buffer, "ResultMsgStr", reason);
}

int number(const qelv::IniFile &ini, const std::string &section, const char *key)
{
    long long n = 0;
    return qelv::num::tryParseInt(ini.readString(section, key, "0"), n) ? static_cast<int>(n) : 0;
}

// One communication setting per section of the file: its name is the section's; the bureau's
// receiving server is ServerAddress, ServerPort and ServerPath.
bool loadCommunications(qelv::keystone::TSubAppInfo &info, std::string &reason)
{
    namespace path = qelv::path;
    const std::string folder = path::withSlash(qelv::keystone::GetAppPath());
    const std::string file = path::normalise(folder + path::fromConfig(info.ROOTPATH) +
                                             path::fromConfig(info.COMCONFIG));
    std::error_code ec;
    if (!path::isInside(path::normalise(folder), file) ||
        !std::filesystem::is_regular_file(file, ec)) {
        reason = "通讯配置文件" + file + "不存在！";
        return false;
    }
    qelv::IniFile ini;
    if (!ini.load(file, &reason))
        return false;
    for (const std::string &name : ini.sectionNames()) {
        auto *config = new qelv::tolvar::TCommuniConfigImpl;
        config->SetName(name);
        config->SetDescribe(ini.readString(name, "Describe", ""));
        config->SetServerType(number(ini, name, "ServerType"));
        config->SetTimeOut(number(ini, name, "TimeOut"));
        config->SetCommunType(number(ini, name, "CommunType"));
        config->SetCompressType(number(ini, name, "CompressType"));
        config->SetCryptType(number(ini, name, "CryptType"));
        config->SetSSLEnable(number(ini, name, "SSLEnable"));
        config->SetSSLVerifyPeer(number(ini, name, "SSLVerifyPeer"));
        const std::string address = qelv::text::trim(ini.readString(name, "ServerAddress", ""));
        if (!address.empty())
            config->AddServer(std::make_unique<qelv::tolvar::TCommuniServer>(
                qelv::tolvar::TCommuniServer{address, number(ini, name, "ServerPort"),
                                             ini.readString(name, "ServerPath", "")}));
        info.ComConfigVO->setObjectParameter(name, config);
    }
    return true;
}

} // namespace

QELV_MODULE_EXPORT int InitSubModelParameter(void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int UpdateZeqData(void *, char **buffer)
{
    try {
        std::string err;
        if (!qelv::conduit::GetADOCon("MainAppCon", err)) {
            fail(buffer, err);
            return 0;
        }
        return 1;
    } catch (...) {
        fail(buffer, "主系统数据库不可用");
        return 0;
    }
}

QELV_MODULE_EXPORT int LoadCommunications(void *, char **buffer)
{
    try {
        for (const auto &info : qelv::keystone::shellState().gsSubAppInfoList) {
            if (!info || info->COMCONFIG.empty() || !info->ComConfigVO)
                continue;
            std::string reason;
            if (!loadCommunications(*info, reason)) {
                fail(buffer, reason);
                return 0;
            }
        }
        return 1;
    } catch (const std::exception &e) {
        fail(buffer, e.what());
        return 0;
    } catch (...) {
        fail(buffer, "通讯参数初始化出错");
        return 0;
    }
}

QELV_MODULE_EXPORT int LoadUpdateProc(void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int LoadInitProc(void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int ReceiveNewBulletin(void *, void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int ImportBulletinMeaage(void *, void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int PopupBulletin(void *, void *, char **)
{
    return 1;
}

QELV_MODULE_EXPORT int FreeDLLProc(void *, char **)
{
    return 1;
}
