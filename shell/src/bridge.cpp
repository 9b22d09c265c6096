#include "bridge.h"

#include "qelv/core/funcparams.h"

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

// Interim until the message catalogue and the log are merged.
std::string getMsg(int code, std::initializer_list<std::string_view> params)
{
    std::string s = "[" + std::to_string(code) + "]";
    for (auto p : params) {
        s += ' ';
        s += p;
    }
    return s;
}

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
    std::ifstream in(file);
    if (!in) {
        message = "missing";
        return false;
    }
    return true;
}

void freeMsgList() {}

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

#include "shellstate.h"
#include "qelv/core/object.h"

namespace qelv::shell::fnd {

namespace {
std::string bagValue(TDataVO* bag, const std::string& section, const std::string& key, const std::string& def)
{
    if (!bag)
        return def;
    auto* list = bag->getObject<TStringList>(section);
    if (!list || list->indexOfName(key) < 0)
        return def;
    return list->value(key);
}
} // namespace

std::string sysConfigParam(const std::string& section, const std::string& key, const std::string& def)
{
    return bagValue(state::sysConfigVO(), section, key, def);
}

std::string userConfigParam(const std::string& section, const std::string& key, const std::string& def)
{
    return bagValue(state::userConfigVO(), section, key, def);
}

void setUserConfigParam(const std::string& section, const std::string& key, const std::string& value)
{
    TDataVO* bag = state::userConfigVO();
    if (!bag)
        return;
    auto* list = bag->getObject<TStringList>(section);
    if (!list) {
        list = new TStringList;
        bag->setObjectParameter(section, list);
    }
    list->setValue(key, value);
}

void iniGlobalParameter() {}

} // namespace qelv::shell::fnd
