#include "shellstate.h"

#include "qelv/core/gbk.h"

#include <QPointer>
#include <QWidget>

#include <cstdlib>

namespace qelv::shell::state {

namespace {

struct State {
    std::string appPath;
    void* appHandle = nullptr;
    std::vector<std::unique_ptr<TSubAppInfo>> owned;
    std::vector<TSubAppInfo*> subApps;
    TSubAppInfo* mainFrameInfo = nullptr;
    std::string pathEnvironment;
    Current current;
    std::string curFuncCode;
    QPointer<QWidget> mainFrame;
    QPointer<QWidget> clientPanel;
    bool mainCloseEnabled = true;
    TDataVO* mainBag = nullptr;
    TDataVO* sysConfig = nullptr;
    TDataVO* userConfig = nullptr;
    TDataVO* userInfo = nullptr;
    TDataVO* companyInfo = nullptr;
};

State& s()
{
    static State st;
    return st;
}

bool usable(const TSubAppInfo* info)
{
    return info->SUBAPPCODE != kBaseAppCode && info->ENABLE && info->VISIBLE;
}

} // namespace

void setAppPath(const std::string& path) { s().appPath = path; }
std::string appPath() { return s().appPath; }
void setAppHandle(void* handle) { s().appHandle = handle; }
void* appHandle() { return s().appHandle; }

const std::vector<TSubAppInfo*>& subApps() { return s().subApps; }

TSubAppInfo* findSubApp(const std::string& code)
{
    for (auto* info : s().subApps) {
        if (text::sameTextAscii(info->SUBAPPCODE, code))
            return info;
    }
    return nullptr;
}

TSubAppInfo* findSubAppByProduct(const std::string& productCode)
{
    for (auto* info : s().subApps) {
        if (info->PRODUCTCODE == productCode)
            return info;
    }
    return nullptr;
}

void appendSubApp(std::unique_ptr<TSubAppInfo> info)
{
    s().subApps.push_back(info.get());
    s().owned.push_back(std::move(info));
}

void clearSubApps()
{
    s().subApps.clear();
    while (!s().owned.empty())
        s().owned.pop_back(); // last to first
    s().mainFrameInfo = nullptr;
}

std::vector<std::string> enabledSubAppCodes()
{
    std::vector<std::string> codes;
    for (auto* info : s().subApps) {
        if (usable(info))
            codes.push_back(info->SUBAPPCODE);
    }
    return codes;
}

std::vector<std::string> enabledProductCodes()
{
    std::vector<std::string> codes;
    for (auto* info : s().subApps) {
        if (usable(info))
            codes.push_back(info->PRODUCTCODE);
    }
    return codes;
}

int subAppCount(bool onlyUsable)
{
    if (!onlyUsable)
        return int(s().subApps.size()) - 1;
    int n = 0;
    for (auto* info : s().subApps)
        n += usable(info) ? 1 : 0;
    return n;
}

bool checkSubAppCanUse(const std::string& code)
{
    if (code.empty())
        return false;
    TSubAppInfo* info = findSubApp(code);
    return info && info->ENABLE && info->VISIBLE;
}

std::string pathEnvironmentToAdd()
{
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "";
    std::string result;
    auto add = [&](const std::string& folder) {
        std::string item = folder + ":";
        if (path.find(item) == std::string::npos)
            result += item;
    };
    add(s().appPath + "Modules");
    for (auto* info : s().subApps) {
        if (usable(info) && info->REGPATH)
            add(s().appPath + info->ROOTPATH);
    }
    return result;
}

void setMainFrameInfo(TSubAppInfo* info) { s().mainFrameInfo = info; }
TSubAppInfo* mainFrameInfo() { return s().mainFrameInfo; }
void setPathEnvironment(const std::string& list) { s().pathEnvironment = list; }
std::string pathEnvironment() { return s().pathEnvironment; }

Current current() { return s().current; }
void setCurrent(const Current& c) { s().current = c; }
void setCurFuncCode(const std::string& code) { s().curFuncCode = code; }
std::string curFuncCode() { return s().curFuncCode; }

void setMainFrame(QWidget* mainFrame, QWidget* clientPanel)
{
    s().mainFrame = mainFrame;
    s().clientPanel = clientPanel;
}
QWidget* mainFrame() { return s().mainFrame; }
QWidget* mainFrameClientPanel() { return s().clientPanel; }
void setMainCloseEnabled(bool enabled) { s().mainCloseEnabled = enabled; }
bool mainCloseEnabled() { return s().mainCloseEnabled; }

void createBags()
{
    freeBags();
    auto& st = s();
    st.mainBag = new TDataVO;
    st.sysConfig = new TDataVO;
    st.userConfig = new TDataVO;
    st.userInfo = new TDataVO;
    st.companyInfo = new TDataVO;
    st.mainBag->setObjectParameter("SysConfig", st.sysConfig);
    st.mainBag->setObjectParameter("UserConfig", st.userConfig);
    st.mainBag->setObjectParameter("UserInfoVO", st.userInfo);
    st.mainBag->setObjectParameter("CompanyInfoVO", st.companyInfo);
}

void freeBags()
{
    auto& st = s();
    delete st.mainBag; // owns the other four
    st.mainBag = st.sysConfig = st.userConfig = st.userInfo = st.companyInfo = nullptr;
}

TDataVO* mainFrameDataVO() { return s().mainBag; }
TDataVO* sysConfigVO() { return s().sysConfig; }
TDataVO* userConfigVO() { return s().userConfig; }
TDataVO* userInfoVO() { return s().userInfo; }
TDataVO* companyInfoVO() { return s().companyInfo; }

void reset()
{
    auto& st = s();
    st.current = Current{};
    st.curFuncCode.clear();
    st.pathEnvironment.clear();
    st.mainFrame = nullptr;
    st.clientPanel = nullptr;
}

} // namespace qelv::shell::state
