#pragma once

// The state the shell shares with every package and module: handles, paths, the property bags
// of the configuration, operator and company, the registry of sub-applications and the list of
// open function tabs. The shell writes it (main thread); this unit reads it, answers lookups
// over it, applies permission rules to the registry's records, computes the module search-path
// prefix and sends the text messages of the window-message protocol to the main window.

#include "qelv/core/datavo.h"
#include "qelv/keystone/global.h"
#include "qelv/keystone/subappinfo.h"
#include "qelv/platform/messagebus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace qelv::keystone {

using platform::WindowHandle;

struct QELV_KEYSTONE_EXPORT ShellState
{
    WindowHandle gsAppHandle = 0;
    WindowHandle gsMainFrameHandle = 0; // 0 before the main window exists and after it is gone
    std::string gsPathEnvironment;      // the search-path prefix the shell added
    std::string gsAppPath;              // the program (application) folder, ending with '/'
    TDataVO *gsMainFrameDataVO = nullptr;
    std::string gsCurSubAppPath;
    std::string gsCurSubAppCode;
    std::string gsCurFuncCode;
    TDataVO *gsCurSubAppVo = nullptr;
    QWidget *gsCurSubAppParentForm = nullptr;
    QWidget *gsMainFrameParentForm = nullptr;
    TSubAppInfo *gsMainFrameInfo = nullptr;
    TSubAppInfo *gsCurSubAppInfo = nullptr;
    // The registry; item i of gsSubInfoIndexs is the SUBAPPCODE of entry i.
    std::vector<std::unique_ptr<TSubAppInfo>> gsSubAppInfoList;
    std::vector<std::string> gsSubInfoIndexs;
    std::vector<std::unique_ptr<TFuncTabInfo>> gsFormTabsList;
    TDataVO *gsSysConfigVO = nullptr;
    TDataVO *gsUserConfigVO = nullptr;
    TDataVO *gsUserInfoVO = nullptr;
    TDataVO *gsCompanyInfoVO = nullptr;
};

// The process-wide state.
QELV_KEYSTONE_EXPORT ShellState &shellState();

// Accessors.
QELV_KEYSTONE_EXPORT WindowHandle GetAppHandle();
QELV_KEYSTONE_EXPORT WindowHandle GetMainFrameHandle();
QELV_KEYSTONE_EXPORT std::string GetAppPath();
QELV_KEYSTONE_EXPORT TDataVO *GetMainFrameDataVO();
QELV_KEYSTONE_EXPORT TDataVO *GetUserInfoVO();
QELV_KEYSTONE_EXPORT TDataVO *GetCompanyInfoVO();
QELV_KEYSTONE_EXPORT std::string GetCurSubAppPath();
QELV_KEYSTONE_EXPORT std::string GetCurSubAppCode();
QELV_KEYSTONE_EXPORT std::string GetCurFuncCode();
QELV_KEYSTONE_EXPORT TSubAppInfo *GetCurSubAppInfo();
QELV_KEYSTONE_EXPORT TDataVO *GetCurSubAppVo();
QELV_KEYSTONE_EXPORT QWidget *GetCurParentForm();
QELV_KEYSTONE_EXPORT QWidget *GetgsMainFrameParentForm();
QELV_KEYSTONE_EXPORT TSubAppInfo *GetMainFrameInfo();

// Registry lookups. Sub-application codes are found without ASCII case, product codes exactly.
QELV_KEYSTONE_EXPORT TSubAppInfo *GetpSubAppInfo(std::string_view code);
QELV_KEYSTONE_EXPORT TSubAppInfo *GetpSubAppInfoByPdt(std::string_view productCode);
QELV_KEYSTONE_EXPORT std::string GetSubAppCode(std::string_view productCode);
QELV_KEYSTONE_EXPORT std::string GetSubAppProductCode(std::string_view code);
// gsAppPath followed by the entry's ROOTPATH; empty for an unknown code.
QELV_KEYSTONE_EXPORT std::string GetSubAppPath(std::string_view code);
// The entry's bags; null for an empty or unknown code.
QELV_KEYSTONE_EXPORT TDataVO *GetDBConfigVO(std::string_view code);
QELV_KEYSTONE_EXPORT TDataVO *GetComConfigVO(std::string_view code);
QELV_KEYSTONE_EXPORT TDataVO *GetBulletinVO(std::string_view code);
// True when the entry exists with both ENABLE and VISIBLE set.
QELV_KEYSTONE_EXPORT bool CheckSubAppCanUse(std::string_view code);
// True when the sub-application named by the first characters of the function code (as many
// as Const_BaseAppCode has) exists and holds a function of exactly that code with both
// VISIBLE and ENABLE set.
QELV_KEYSTONE_EXPORT bool CheckFunctionCanUse(std::string_view funcCode);
// True when any entry, the shell's own included, has VERTYPE "100".
QELV_KEYSTONE_EXPORT bool CheckAgencyExist();
// Entries other than the shell's own; with onlyUsable only those with ENABLE and VISIBLE.
QELV_KEYSTONE_EXPORT int GetSubAppCount(bool onlyUsable);

// Listings in registry order, leaving out the shell's own entry; the list is cleared first.
QELV_KEYSTONE_EXPORT void GetALLSubAppCodeList(std::vector<std::string> &list);
QELV_KEYSTONE_EXPORT void GetALLProductCodeList(std::vector<std::string> &list);
QELV_KEYSTONE_EXPORT void GetEnabledSubAppCodeList(std::vector<std::string> &list);
QELV_KEYSTONE_EXPORT void GetEnabledProductCodeList(std::vector<std::string> &list);
// Appends the function code of every open tab whose code is not blank, in tab order.
QELV_KEYSTONE_EXPORT void GetCurTabList(std::vector<std::string> &list);
// The first open tab of exactly that function code; null when none.
QELV_KEYSTONE_EXPORT TFuncTabInfo *GetFuncTabInfo(std::string_view code);

// While it lives, gsCurFuncCode is the code of the function being opened, so that a form the
// function makes reads its own code with GetCurFuncCode. At its end the code of the active tab
// comes back, unless a tab of the opened code exists then (registered or brought forward: the
// tab change set it) or the tabs changed meanwhile (gsCurFuncCode is another code already).
class QELV_KEYSTONE_EXPORT OpeningFunction
{
public:
    explicit OpeningFunction(std::string code);
    ~OpeningFunction();
    OpeningFunction(const OpeningFunction &) = delete;
    OpeningFunction &operator=(const OpeningFunction &) = delete;

private:
    std::string m_code;
    std::string m_previous;
};

// Permission rules over the registry's records. The sub-application of a product code is the
// entry GetpSubAppInfo finds for GetSubAppCode(productCode). All return false, changing
// nothing, for an unknown sub-application. The rule-based ones only ever clear flags.
QELV_KEYSTONE_EXPORT bool SetSubAppPerms(std::string_view productCode, bool visible, bool enabled);
// True only when the function was found.
QELV_KEYSTONE_EXPORT bool SetUserFuncsPerms(std::string_view productCode, std::string_view funcCode,
                                            bool visible, bool enabled);
// Hides and disables every function whose PTYPE list does not hold the product type.
QELV_KEYSTONE_EXPORT bool SetPTYPEPerms(std::string_view productCode, std::string_view pType);
QELV_KEYSTONE_EXPORT bool SetPTYPEPerms_MainFrame(std::string_view pType);
// Hides and disables every function with a non-blank OPENEDZONE list that lacks the zone, and
// every function whose CLOSEDZONE list holds it. An item matches when, trimmed, it equals the
// zone (trimmed, upper-cased).
QELV_KEYSTONE_EXPORT bool SetPRODUCTOPENEDZONE(std::string_view productCode, std::string_view zone);
QELV_KEYSTONE_EXPORT bool SetPRODUCTCLOSEDZONE(std::string_view productCode, std::string_view zone);

// The folders to put in front of the process's search path (PATH), each followed by ":": the
// application's "Modules" folder and the folder of every enabled, visible REGPATH entry other
// than the shell's own, leaving out folders the path already lists. Changes nothing itself.
QELV_KEYSTONE_EXPORT std::string GetPathEnvironment();

// Text messages to the main window (gsMainFrameHandle, else the receiver of class
// "Tfrm_MainFrame"; none: nothing is sent). Sent synchronously as copy-data.
QELV_KEYSTONE_EXPORT void SetFrameStatusBar(std::int32_t index, std::string_view text);
// Sends FM_MENUVISIBLE as the shell reads it: code, "=" and "1" when both flags are set,
// else "0". Always true.
QELV_KEYSTONE_EXPORT bool SetFrameMenuState(std::string_view code, bool first, bool second);
QELV_KEYSTONE_EXPORT bool CloseBusinessForm(std::string_view code);
// Sends FM_ACTIVATETAB: true when the main window brought an open page of that function code
// forward. The function runners ask it first, so that running a function whose page is open
// brings that page forward instead of opening another. False for an empty code (the view's).
QELV_KEYSTONE_EXPORT bool BringBusinessFormForward(std::string_view code);
QELV_KEYSTONE_EXPORT bool CloseALLOtherForm(std::string_view code);
// Reloads the skin variables (IniGlobalParameter), sends FM_SKINCHANGE to wnd when it is not 0
// and then to the main window.
QELV_KEYSTONE_EXPORT void SendFramesSkinChange(WindowHandle wnd);

} // namespace qelv::keystone
