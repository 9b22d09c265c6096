/*
 * Holds the shell's process-wide state in one ShellState and gives the rest of the program its
 * getters, lookups of sub-application records by code or product code, and permission rules that
 * switch function flags. Records sit in gsSubAppInfoList, with gsSubInfoIndexs holding their codes
 * at the same indices; a record for the base application, when present, is left out of counts and
 * code lists by comparing against the configured base code. The permission setters change VISIBLE
 * and ENABLE on records, which CheckSubAppCanUse and CheckFunctionCanUse later read. Frame
 * requests go as text messages to the main window through the platform message bus.
 */
#include "qelv/keystone/frameinterface.h"

#include "qelv/core/gbk.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"

#include <cstdlib>

namespace qelv::keystone {

namespace {

const std::string &baseCode()
{
    return globalParam().Const_BaseAppCode;
}

bool isBase(const TSubAppInfo &info)
{
    // Unlike GetpSubAppInfo, which ignores ASCII case.
    return info.SUBAPPCODE == baseCode(); // exact comparison
}

bool usable(const TSubAppInfo &info)
{
    // A record counts as usable only when both ENABLE and VISIBLE are set.
    return info.ENABLE && info.VISIBLE;
}

TSubAppInfo *subAppOfProduct(std::string_view productCode)
{
    return GetpSubAppInfo(GetSubAppCode(productCode));
}

void clearFlags(TFuncConfig &f)
{
    f.VISIBLE = false;
    f.ENABLE = false;
}

void applyPTypeRule(TSubAppInfo &info, std::string_view pType)
{
    // Both sides are wrapped in commas so only whole items match: PTYPE "A,B" with pType "b" gives
    // ",B," inside ",A,B,", so the function keeps its flags, while pType "C" clears them. PTYPE
    // itself is compared as stored, and flags are only cleared, never restored.
    const std::string key = "," + text::upperAscii(pType) + ",";
    for (const auto &f : info.Functions)
        if (f && ("," + f->PTYPE + ",").find(key) == std::string::npos)
            clearFlags(*f);
}

// Zone lists: items separated by ","; an item matches when, trimmed, it equals the zone.
bool zoneListHolds(const std::string &list, const std::string &zone)
{
    // List "N, S" with zone "S" gives the items "N" and "S", a match; items are trimmed but not
    // case-folded, and an empty list still yields one empty item.
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string item = text::trim(
            std::string_view(list).substr(start, comma == std::string::npos ? std::string::npos
                                                                            : comma - start));
        if (item == zone)
            return true;
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
}

// PATH elements compare without a trailing '/'.
bool pathListHolds(const std::string &pathValue, const std::string &folder)
{
    // bare drops trailing slashes but keeps a lone "/", so "/a/b/" and "/a/b" compare equal; empty
    // PATH items are skipped.
    auto bare = [](std::string s) {
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    const std::string wanted = bare(folder);
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = pathValue.find(':', start);
        const std::string item = pathValue.substr(start, colon == std::string::npos
                                                             ? std::string::npos
                                                             : colon - start);
        if (!item.empty() && bare(item) == wanted)
            return true;
        if (colon == std::string::npos)
            return false;
        start = colon + 1;
    }
}

// The main window's answer; 0 when there is none.
std::int64_t sendTextToMainFrame(std::uint32_t code, std::string_view text)
{
    auto &bus = platform::MessageBus::instance();
    // The stored main-frame handle is preferred; only when it is 0 is the window looked up by
    // class, and with neither nothing is sent.
    WindowHandle target = shellState().gsMainFrameHandle;
    if (target == 0)
        target = bus.findWindow(kMainFrameClass);
    if (target == 0)
        return 0;
    return bus.sendCopyData(target, platform::CopyData::fromText(code, text));
}

} // namespace

ShellState &shellState()
{
    static ShellState *state = new ShellState; // outlives every module's teardown
    return *state;
}

WindowHandle GetAppHandle()
{
    return shellState().gsAppHandle;
}
WindowHandle GetMainFrameHandle()
{
    return shellState().gsMainFrameHandle;
}
std::string GetAppPath()
{
    return shellState().gsAppPath;
}
TDataVO *GetMainFrameDataVO()
{
    return shellState().gsMainFrameDataVO;
}
TDataVO *GetUserInfoVO()
{
    return shellState().gsUserInfoVO;
}
TDataVO *GetCompanyInfoVO()
{
    return shellState().gsCompanyInfoVO;
}
std::string GetCurSubAppPath()
{
    return shellState().gsCurSubAppPath;
}
std::string GetCurSubAppCode()
{
    return shellState().gsCurSubAppCode;
}
std::string GetCurFuncCode()
{
    return shellState().gsCurFuncCode;
}
TSubAppInfo *GetCurSubAppInfo()
{
    return shellState().gsCurSubAppInfo;
}
TDataVO *GetCurSubAppVo()
{
    return shellState().gsCurSubAppVo;
}
QWidget *GetCurParentForm()
{
    return shellState().gsCurSubAppParentForm;
}
QWidget *GetgsMainFrameParentForm()
{
    return shellState().gsMainFrameParentForm;
}
TSubAppInfo *GetMainFrameInfo()
{
    return shellState().gsMainFrameInfo;
}

TSubAppInfo *GetpSubAppInfo(std::string_view code)
{
    // Codes match gsSubInfoIndexs case-insensitively, the first match wins and its index selects
    // the record in gsSubAppInfoList; an index past that list gives null.
    const auto &s = shellState();
    for (std::size_t i = 0; i < s.gsSubInfoIndexs.size(); ++i)
        if (text::sameTextAscii(s.gsSubInfoIndexs[i], code))
            return i < s.gsSubAppInfoList.size() ? s.gsSubAppInfoList[i].get() : nullptr;
    return nullptr;
}

TSubAppInfo *GetpSubAppInfoByPdt(std::string_view productCode)
{
    // Product codes compare exactly, unlike sub-application codes.
    for (const auto &info : shellState().gsSubAppInfoList)
        if (info && info->PRODUCTCODE == productCode)
            return info.get();
    return nullptr;
}

std::string GetSubAppCode(std::string_view productCode)
{
    const TSubAppInfo *info = GetpSubAppInfoByPdt(productCode);
    return info ? info->SUBAPPCODE : std::string();
}

std::string GetSubAppProductCode(std::string_view code)
{
    const TSubAppInfo *info = GetpSubAppInfo(code);
    return info ? info->PRODUCTCODE : std::string();
}

std::string GetSubAppPath(std::string_view code)
{
    const TSubAppInfo *info = GetpSubAppInfo(code);
    // The folder is gsAppPath with ROOTPATH appended, no separator added; an unknown code gives an
    // empty string.
    return info ? shellState().gsAppPath + info->ROOTPATH : std::string();
}

TDataVO *GetDBConfigVO(std::string_view code)
{
    // An empty code gives null without a search.
    const TSubAppInfo *info = code.empty() ? nullptr : GetpSubAppInfo(code);
    return info ? info->DBConfigVO.get() : nullptr;
}

TDataVO *GetComConfigVO(std::string_view code)
{
    const TSubAppInfo *info = code.empty() ? nullptr : GetpSubAppInfo(code);
    return info ? info->ComConfigVO.get() : nullptr;
}

TDataVO *GetBulletinVO(std::string_view code)
{
    const TSubAppInfo *info = code.empty() ? nullptr : GetpSubAppInfo(code);
    return info ? info->BulletinVO.get() : nullptr;
}

bool CheckSubAppCanUse(std::string_view code)
{
    const TSubAppInfo *info = code.empty() ? nullptr : GetpSubAppInfo(code);
    return info && usable(*info);
}

bool CheckFunctionCanUse(std::string_view funcCode)
{
    // The sub-application is found from the first characters of funcCode, as many as the base code
    // has: with a four-character base code, "ABCD0102" is looked up under "ABCD". A shorter
    // funcCode is used whole.
    const TSubAppInfo *info = GetpSubAppInfo(funcCode.substr(0, baseCode().size()));
    if (!info)
        return false;
    for (const auto &f : info->Functions)
        if (f && f->CODE == funcCode && f->VISIBLE && f->ENABLE)
            return true;
    return false;
}

bool CheckAgencyExist()
{
    for (const auto &info : shellState().gsSubAppInfoList)
        if (info && info->VERTYPE == "100")
            return true;
    return false;
}

int GetSubAppCount(bool onlyUsable)
{
    int n = 0;
    // The base application is excluded; with onlyUsable, so are records lacking ENABLE or VISIBLE.
    for (const auto &info : shellState().gsSubAppInfoList)
        if (info && !isBase(*info) && (!onlyUsable || usable(*info)))
            ++n;
    return n;
}

void GetALLSubAppCodeList(std::vector<std::string> &list)
{
    list.clear();
    for (const auto &info : shellState().gsSubAppInfoList)
        if (info && !isBase(*info))
            list.push_back(info->SUBAPPCODE);
}

void GetALLProductCodeList(std::vector<std::string> &list)
{
    list.clear();
    for (const auto &info : shellState().gsSubAppInfoList)
        if (info && !isBase(*info))
            list.push_back(info->PRODUCTCODE);
}

void GetEnabledSubAppCodeList(std::vector<std::string> &list)
{
    list.clear();
    for (const auto &info : shellState().gsSubAppInfoList)
        if (info && !isBase(*info) && usable(*info))
            list.push_back(info->SUBAPPCODE);
}

void GetEnabledProductCodeList(std::vector<std::string> &list)
{
    list.clear();
    for (const auto &info : shellState().gsSubAppInfoList)
        if (info && !isBase(*info) && usable(*info))
            list.push_back(info->PRODUCTCODE);
}

void GetCurTabList(std::vector<std::string> &list)
{
    // Unlike the list getters above, list is not cleared, so tab codes are appended to what it
    // holds; blank codes are skipped.
    for (const auto &tab : shellState().gsFormTabsList)
        if (tab && !text::trim(tab->FuncCode).empty())
            list.push_back(tab->FuncCode);
}

TFuncTabInfo *GetFuncTabInfo(std::string_view code)
{
    for (const auto &tab : shellState().gsFormTabsList)
        if (tab && tab->FuncCode == code)
            return tab.get();
    return nullptr;
}

// Makes code the current function for the object's lifetime and remembers the code it replaced.
OpeningFunction::OpeningFunction(std::string code)
    : m_code(std::move(code))
    , m_previous(shellState().gsCurFuncCode)
{
    shellState().gsCurFuncCode = m_code;
}

OpeningFunction::~OpeningFunction()
{
    ShellState &st = shellState();
    // The previous code comes back only if this code is still current and no tab was opened for
    // it; once a tab exists, the function stays current after the scope ends.
    if (st.gsCurFuncCode == m_code && !GetFuncTabInfo(m_code))
        st.gsCurFuncCode = m_previous;
}

bool SetSubAppPerms(std::string_view productCode, bool visible, bool enabled)
{
    TSubAppInfo *info = subAppOfProduct(productCode);
    if (!info)
        return false;
    info->VISIBLE = visible;
    info->ENABLE = enabled;
    return true;
}

bool SetUserFuncsPerms(std::string_view productCode, std::string_view funcCode, bool visible,
                       bool enabled)
{
    TSubAppInfo *info = subAppOfProduct(productCode);
    if (!info)
        return false;
    // Only the first function with an exactly equal CODE is changed; none found gives false.
    for (const auto &f : info->Functions) {
        if (f && f->CODE == funcCode) {
            f->VISIBLE = visible;
            f->ENABLE = enabled;
            return true;
        }
    }
    return false;
}

bool SetPTYPEPerms(std::string_view productCode, std::string_view pType)
{
    TSubAppInfo *info = subAppOfProduct(productCode);
    if (!info)
        return false;
    applyPTypeRule(*info, pType);
    return true;
}

bool SetPTYPEPerms_MainFrame(std::string_view pType)
{
    TSubAppInfo *info = shellState().gsMainFrameInfo;
    if (!info)
        return false;
    applyPTypeRule(*info, pType);
    return true;
}

bool SetPRODUCTOPENEDZONE(std::string_view productCode, std::string_view zone)
{
    TSubAppInfo *info = subAppOfProduct(productCode);
    if (!info)
        return false;
    // The zone is upper-cased and trimmed; functions with a blank OPENEDZONE are open in every
    // zone and keep their flags, others lose them when the zone is not in their list.
    const std::string z = text::trim(text::upperAscii(zone));
    for (const auto &f : info->Functions)
        if (f && !text::trim(f->OPENEDZONE).empty() && !zoneListHolds(f->OPENEDZONE, z))
            clearFlags(*f);
    return true;
}

bool SetPRODUCTCLOSEDZONE(std::string_view productCode, std::string_view zone)
{
    TSubAppInfo *info = subAppOfProduct(productCode);
    if (!info)
        return false;
    const std::string z = text::trim(text::upperAscii(zone));
    // A function loses its flags when its non-blank CLOSEDZONE lists the zone.
    for (const auto &f : info->Functions)
        if (f && !text::trim(f->CLOSEDZONE).empty() && zoneListHolds(f->CLOSEDZONE, z))
            clearFlags(*f);
    return true;
}

std::string GetPathEnvironment()
{
    const char *env = std::getenv("PATH");
    const std::string pathValue = env ? env : "";
    const auto &s = shellState();
    // Returns only the folders to add, each followed by ':', not the whole PATH: the Modules
    // folder first unless PATH already has it, then the folder of each enabled, visible, non-base
    // sub-application with REGPATH set. A folder already in PATH or already added is skipped, so
    // two records with the same ROOTPATH add it once.
    std::string result;
    const std::string modules = s.gsAppPath + "Modules";
    if (!pathListHolds(pathValue, modules))
        result += modules + ":";
    for (const auto &info : s.gsSubAppInfoList) {
        if (!info || !info->ENABLE || !info->VISIBLE || !info->REGPATH || isBase(*info))
            continue;
        const std::string folder = s.gsAppPath + info->ROOTPATH;
        if (!pathListHolds(pathValue, folder) && !pathListHolds(result, folder))
            result += folder + ":";
    }
    return result;
}

void SetFrameStatusBar(std::int32_t index, std::string_view text)
{
    // The text joins index and text with '|': index 2 and "ready" send "2|ready".
    sendTextToMainFrame(FM_STATUSTEXT, std::to_string(index) + "|" + std::string(text));
}

bool SetFrameMenuState(std::string_view code, bool first, bool second)
{
    // The menu state is "code=1" only when both flags are true, else "code=0"; true is returned
    // whatever the window answers.
    sendTextToMainFrame(FM_MENUVISIBLE, std::string(code) + "=" + (first && second ? "1" : "0"));
    return true;
}

bool CloseBusinessForm(std::string_view code)
{
    sendTextToMainFrame(FM_CLOSETAB, code);
    return true;
}

bool BringBusinessFormForward(std::string_view code)
{
    // Success here is a non-zero answer from the main window; an empty code is not sent.
    return !code.empty() && sendTextToMainFrame(FM_ACTIVATETAB, code) != 0;
}

bool CloseALLOtherForm(std::string_view code)
{
    sendTextToMainFrame(FM_CLOSEOTHERTABS, code);
    return true;
}

void SendFramesSkinChange(WindowHandle wnd)
{
    // Global parameters are reloaded before either message goes out; the main frame is always sent
    // FM_SKINCHANGE, and wnd as well when it is non-zero.
    IniGlobalParameter();
    auto &bus = platform::MessageBus::instance();
    if (wnd != 0)
        bus.sendMessage(wnd, FM_SKINCHANGE, 0, 0);
    bus.sendMessage(shellState().gsMainFrameHandle, FM_SKINCHANGE, 0, 0);
}

} // namespace qelv::keystone
