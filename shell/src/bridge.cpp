#include "bridge.h"

#include "qelv/core/funcparams.h"
#include "qelv/message/msgcatalogue.h"

namespace qelv::shell::fnd {

char* getMem(int size)
{
    char* p = nullptr;
    if (!VornGetMem(p, size))
        return nullptr;
    return p;
}

void freeMem(char* p)
{
    VornFreeMem(p);
}

std::string getParam(std::string_view params, std::string_view name)
{
    return GetFuncParamsValue(params, name);
}

std::string setParam(std::string_view params, std::string_view name, std::string_view value)
{
    return SetFuncParamsValue(params, name, value);
}

std::string getMsg(int code, std::initializer_list<std::string_view> params)
{
    return message::GetMsg(code, message::MsgParams(params));
}

// Interim until the log is merged.
void logError(std::string_view) {}
void logInfo(std::string_view) {}

} // namespace qelv::shell::fnd

#include <fstream>
#include <sstream>

namespace qelv::shell::fnd {

bool decipherFile(const std::string& path, std::string& plain, std::string& reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "file cannot be read";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    plain = ss.str();
    return true;
}

bool encipherFile(const std::string& path, const std::string& plain, std::string& reason)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << plain;
    if (!out) {
        reason = "file cannot be written";
        return false;
    }
    return true;
}

} // namespace qelv::shell::fnd

#include <algorithm>
#include <functional>

namespace qelv::shell::fnd {

namespace {
std::vector<std::pair<std::string, std::string>> g_interimConnections; // code, file
}

bool initADOCon(const std::string& configFile, const std::string& subAppCode, const std::string&,
                std::string& message)
{
    std::string plain, reason;
    if (!decipherFile(configFile, plain, reason)) {
        message = reason;
        return false;
    }
    for (const auto& c : g_interimConnections) {
        if (c.second == configFile)
            return true;
    }
    g_interimConnections.emplace_back(subAppCode, configFile);
    return true;
}

bool freeADOConSubApp(const std::string& subAppCode, std::string& message)
{
    auto n = std::erase_if(g_interimConnections, [&](const auto& c) { return c.first == subAppCode; });
    if (n == 0)
        message = "您所指定的子系统编号" + subAppCode + "不存在，请检查！";
    return n > 0;
}

bool freeADOCon(std::string&)
{
    g_interimConnections.clear();
    return true;
}

std::vector<std::string> openConnectionNames()
{
    std::vector<std::string> names;
    for (const auto& c : g_interimConnections)
        names.push_back(c.first);
    return names;
}

bool initMsgList(const std::string& file, std::string& message)
{
    try {
        return message::InitMsgList(file, message);
    } catch (const std::exception& e) {
        // A malformed file is a load failure, not a crash.
        message = e.what();
        return false;
    }
}

void freeMsgList()
{
    message::FreeMsgList();
}

namespace {
std::function<int(const std::string&)>& observer()
{
    static std::function<int(const std::string&)> f;
    return f;
}
} // namespace

void setMessageObserver(std::function<int(const std::string& text)> o)
{
    observer() = std::move(o);
}

void infoMsgBox(const std::string& text)
{
    if (observer())
        observer()(text);
}

int inforMsg(int code, std::initializer_list<std::string_view> params)
{
    std::string text = getMsg(code, params);
    if (observer())
        return observer()(text);
    return 1;
}

} // namespace qelv::shell::fnd

namespace qelv::shell::fnd {

void runbookInit(const TSubAppInfo*, const TSubAppInfo*, void*) {}
void runbookFree() {}

} // namespace qelv::shell::fnd

#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"

namespace qelv::shell::fnd {

std::string sysConfigParam(const std::string& section, const std::string& key, const std::string& def)
{
    return keystone::GetSysConfigParam(section, key, def);
}

std::string userConfigParam(const std::string& section, const std::string& key, const std::string& def)
{
    return keystone::GetUserConfigParam(section, key, def);
}

void setUserConfigParam(const std::string& section, const std::string& key, const std::string& value)
{
    keystone::SetUserConfigParam(section, key, value);
}

void iniGlobalParameter()
{
    keystone::IniGlobalParameter();
}


} // namespace qelv::shell::fnd
