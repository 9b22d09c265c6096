/*
 * Builds a temporary sub-application folder for exchange tests. The constructor writes the two ini
 * files, points ParamStore's globals at the folder and installs host services through setServer.
 * The destructor clears those services before deleting the folder. The installed callbacks hold a
 * copy of the folder path and a shared pointer to the data bag. userConfigParam, however, captures
 * this, so the AppFolder must outlive any use of the installed services.
 */
#pragma once

// A sub-application folder for exchange tests: its ZazErozorav.Ini and Action.ini, ParamStore's
// globals pointing at it, and the host's communication configuration naming one server.

#include "qelv/core/datavo.h"
#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/testsupport/files.h"
#include "qelv/tolvar/communiconfig.h"
#include "qelv/tolvar/host.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace qelv::tolvar::test {

// Private key and component registry folders for the test program (set before first use).
inline void isolateUserFolders(const std::string &root)
{
    std::filesystem::create_directories(root + "/keys");
    std::filesystem::create_directories(root + "/config");
    setenv("QELV_LOCKBOX_KEY_DIR", (root + "/keys").c_str(), 1);
    setenv("QELV_CONFIG_HOME", (root + "/config").c_str(), 1);
}

using testsupport::readFile;
using testsupport::writeFile;

struct Server
{
    std::string address; // "127.0.0.1" or "https://127.0.0.1"
    int port = 0;
    std::string path;
};

class AppFolder
{
public:
    AppFolder()
    {
        char tmpl[] = "/tmp/qelv_tolvar_XXXXXX";
        // mkdtemp fills in the XXXXXX in place. The trailing "/" lets file names be appended
        // directly to dir.
        dir = std::string(::mkdtemp(tmpl)) + "/";
        // Keeps the key and registry folders under dir/user, so they are deleted together with the
        // folder.
        isolateUserFolders(dir + "user");
        // The system configuration is written in GBK, and its ACTION_INI_FILE entry names the
        // Action.ini written below.
        writeFile(dir + "ZazErozorav.Ini", text::toGbk("[PKI]\nModuleName=NoPki\nModuleClass=NoPki\n"
                                                       "[HTTP]\nACTION_INI_FILE=(f)Action.ini\n"
                                                       "[SysConfig]\nPKIType=0000\n"));
        // 6001 carries no request file.
        std::string action = "[6001]\nActionType=1\nHasBody=0\nIsCompress=0\nIsCrypt=0\n"
                             "IsBSDownLoad=0\n";
        // Each of these codes gets the same section, for example
        // "[6002]\nActionType=1\nHasBody=1\nIsCompress=1\n...", unlike 6001.
        for (int code : {6002, 6004, 6011, 6021})
            action += "[" + std::to_string(code) +
                      "]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n";
        writeFile(dir + "Action.ini", action);
        namespace ps = qelv::paramstore;
        ps::gsAppPath = dir;
        ps::gsSysConfigFile = dir + "ZazErozorav.Ini";
        ps::gsCurrentEnterpriseId = "110105000000001";
        ps::gsCurrentEnterpriseName = "测试扣缴单位";
        ps::gsCurrentEnterpriseSwdjzh = "110105000000001";
        ps::gsAccountantYM = "202611";
        ps::gsSDYF = "202611";
        ps::gsPKIType = "0000";
        // Installs a default server so that host services exist from the start. Tests call
        // setServer again to point at their own server.
        setServer(Server{"127.0.0.1", 1, "bureau"});
    }

    ~AppFolder()
    {
        // Cleared first because the installed callbacks refer to this object and to its folder.
        setHostServices({});
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    AppFolder(const AppFolder &) = delete;
    AppFolder &operator=(const AppFolder &) = delete;

    void setServer(const Server &server, int serverType = 0, int timeOut = 30)
    {
        // Each call makes a new bag. The copy captured by comConfigVO keeps the bag alive as long
        // as the installed services hold it, even after m_bag is replaced.
        m_bag = std::make_shared<TDataVO>();
        auto *cfg = new TCommuniConfigImpl;
        cfg->SetServerType(serverType);
        cfg->SetTimeOut(timeOut);
        cfg->AddServer(std::make_unique<TCommuniServer>(
            TCommuniServer{server.address, server.port, server.path}));
        m_bag->setObjectParameter("GRSDSFSJSCOMMUNICATION", cfg);
        HostServices h;
        const std::string d = dir;
        std::shared_ptr<TDataVO> bag = m_bag;
        h.curSubAppPath = [d] { return d; };
        h.curSubAppCode = [] { return std::string("0303"); };
        // Returns the same bag whatever name is asked for.
        h.comConfigVO = [bag](const std::string &) { return bag.get(); };
        // Only key is looked up, and the first argument is ignored. When the key is absent, def
        // comes back; for example, a missing key with def "1" gives "1".
        h.userConfigParam = [this](const std::string &, const std::string &key,
                                   const std::string &def) {
            const auto it = userValues.find(key);
            return it == userValues.end() ? def : it->second;
        };
        setHostServices(std::move(h));
    }

    void ini(const std::string &section, const std::string &key, const std::string &value)
    {
        WriteIniValueString(dir + "ZazErozorav.Ini", section, key, value);
    }

    std::string iniValue(const std::string &section, const std::string &key)
    {
        std::string v;
        // A missing section or key reads as "".
        ReadIniValueStr(dir + "ZazErozorav.Ini", section, key, v, "");
        return v;
    }

    std::string dir;
    // Read by userConfigParam at each call, so a test can change these values after setServer.
    std::map<std::string, std::string> userValues;

private:
    std::shared_ptr<TDataVO> m_bag;
};

} // namespace qelv::tolvar::test
