/*
 * Maps the shell's named accessors onto the shared keystone::shellState() record and
 * keystone::globalParam(), so a write here is what the keystone side reads. The main frame widget
 * is held only here, in a function-local QPointer that reads null once the widget is destroyed.
 * Sub-application records are owned by the registry list. subApps, current() and mainFrameInfo
 * hand out borrowed pointers, which clearSubApps invalidates. The five property bags are created
 * together by createBags and released together by freeBags.
 */
#include "shellstate.h"

#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/globalparam.h"

#include <QPointer>
#include <QWidget>

namespace qelv::shell::state {

namespace {

keystone::ShellState &ks()
{
    return keystone::shellState();
}

QPointer<QWidget> &frame()
{
    static QPointer<QWidget> f;
    return f;
}

} // namespace

void setAppPath(const std::string &path)
{
    ks().gsAppPath = path;
}
std::string appPath()
{
    return ks().gsAppPath;
}
void setAppHandle(std::int64_t handle)
{
    ks().gsAppHandle = handle;
}
void *appHandle()
{
    // Stored as a 64-bit integer and widened back through intptr_t, so the same address that was
    // set comes back.
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(ks().gsAppHandle));
}

std::vector<TSubAppInfo *> subApps()
{
    // Raw pointers into the list; the records stay owned by gsSubAppInfoList.
    std::vector<TSubAppInfo *> list;
    for (auto &p : ks().gsSubAppInfoList)
        list.push_back(p.get());
    return list;
}

TSubAppInfo *findSubApp(const std::string &code)
{
    return keystone::GetpSubAppInfo(code);
}
TSubAppInfo *findSubAppByProduct(const std::string &productCode)
{
    return keystone::GetpSubAppInfoByPdt(productCode);
}

void appendSubApp(std::unique_ptr<TSubAppInfo> info)
{
    // The code is read before the move below empties info, so the index gets one entry per record,
    // in the same order.
    ks().gsSubInfoIndexs.push_back(info->SUBAPPCODE);
    ks().gsSubAppInfoList.push_back(std::move(info));
}

void clearSubApps()
{
    auto &st = ks();
    // Both point at records in the list, so they are cleared before those records are destroyed.
    st.gsMainFrameInfo = nullptr;
    st.gsCurSubAppInfo = nullptr;
    while (!st.gsSubAppInfoList.empty())
        st.gsSubAppInfoList.pop_back(); // last to first
    st.gsSubInfoIndexs.clear();
}

std::vector<std::string> enabledSubAppCodes()
{
    std::vector<std::string> codes;
    keystone::GetEnabledSubAppCodeList(codes);
    return codes;
}

std::vector<std::string> enabledProductCodes()
{
    std::vector<std::string> codes;
    keystone::GetEnabledProductCodeList(codes);
    return codes;
}

int subAppCount(bool onlyUsable)
{
    return keystone::GetSubAppCount(onlyUsable);
}
bool CheckSubAppCanUse(const std::string &code)
{
    return keystone::CheckSubAppCanUse(code);
}
std::string pathEnvironmentToAdd()
{
    return keystone::GetPathEnvironment();
}

void setMainFrameInfo(TSubAppInfo *info)
{
    ks().gsMainFrameInfo = info;
}
TSubAppInfo *mainFrameInfo()
{
    return ks().gsMainFrameInfo;
}
void setPathEnvironment(const std::string &list)
{
    ks().gsPathEnvironment = list;
}
std::string pathEnvironment()
{
    return ks().gsPathEnvironment;
}

Current current()
{
    auto &st = ks();
    // A copy of the five fields; changing it has no effect until setCurrent writes all five back.
    return {st.gsCurSubAppInfo, st.gsCurSubAppCode, st.gsCurSubAppPath, st.gsCurSubAppVo,
            st.gsCurSubAppParentForm};
}

void setCurrent(const Current &c)
{
    auto &st = ks();
    st.gsCurSubAppInfo = c.info;
    st.gsCurSubAppCode = c.code;
    st.gsCurSubAppPath = c.path;
    st.gsCurSubAppVo = c.vo;
    st.gsCurSubAppParentForm = c.parentForm;
}

void setCurFuncCode(const std::string &code)
{
    ks().gsCurFuncCode = code;
}
std::string curFuncCode()
{
    return ks().gsCurFuncCode;
}

void setMainFrame(QWidget *mainFrame, QWidget *clientPanel)
{
    // The frame is kept only in the local QPointer, while the client panel goes into the shared
    // state as a plain pointer.
    frame() = mainFrame;
    ks().gsMainFrameParentForm = clientPanel;
}

QWidget *mainFrame()
{
    return frame();
}
QWidget *mainFrameClientPanel()
{
    return ks().gsMainFrameParentForm;
}
void setMainCloseEnabled(bool enabled)
{
    keystone::globalParam().gsMainCloseEnabled = enabled;
}
bool mainCloseEnabled()
{
    return keystone::globalParam().gsMainCloseEnabled;
}

void createBags()
{
    // A second call frees the earlier bags first, so only one set exists at a time.
    freeBags();
    auto &st = ks();
    st.gsMainFrameDataVO = new TDataVO;
    st.gsSysConfigVO = new TDataVO;
    st.gsUserConfigVO = new TDataVO;
    st.gsUserInfoVO = new TDataVO;
    st.gsCompanyInfoVO = new TDataVO;
    // The four bags are registered in the main bag under these names; freeBags deletes only the
    // main bag.
    st.gsMainFrameDataVO->setObjectParameter("SysConfig", st.gsSysConfigVO);
    st.gsMainFrameDataVO->setObjectParameter("UserConfig", st.gsUserConfigVO);
    st.gsMainFrameDataVO->setObjectParameter("UserInfoVO", st.gsUserInfoVO);
    st.gsMainFrameDataVO->setObjectParameter("CompanyInfoVO", st.gsCompanyInfoVO);
}

void freeBags()
{
    auto &st = ks();
    delete st.gsMainFrameDataVO; // owns the other four
    // All five are nulled, so the accessors return null and a repeated freeBags deletes nothing.
    st.gsMainFrameDataVO = st.gsSysConfigVO = st.gsUserConfigVO = st.gsUserInfoVO =
        st.gsCompanyInfoVO = nullptr;
}

TDataVO *mainFrameDataVO()
{
    return ks().gsMainFrameDataVO;
}
TDataVO *sysConfigVO()
{
    return ks().gsSysConfigVO;
}
TDataVO *userConfigVO()
{
    return ks().gsUserConfigVO;
}
TDataVO *userInfoVO()
{
    return ks().gsUserInfoVO;
}
TDataVO *companyInfoVO()
{
    return ks().gsCompanyInfoVO;
}

void reset()
{
    auto &st = ks();
    // Clears the current sub-application, the frame handles, the PATH list, the tabs and the net
    // flag. The registry, the bags, the main frame info, the app path and the handle are left as
    // they are.
    st.gsMainFrameHandle = 0;
    st.gsCurSubAppVo = nullptr;
    st.gsCurSubAppParentForm = nullptr;
    st.gsMainFrameParentForm = nullptr;
    st.gsCurSubAppInfo = nullptr;
    st.gsCurSubAppPath.clear();
    st.gsCurSubAppCode.clear();
    st.gsCurFuncCode.clear();
    st.gsPathEnvironment.clear();
    st.gsFormTabsList.clear();
    keystone::globalParam().gbNetConnect = false;
    frame() = nullptr;
}

} // namespace qelv::shell::state
