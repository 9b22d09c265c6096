#pragma once

// The shared shell state as the shell writes it: the registry of sub-applications, the current
// sub-application and the main property bags. One facade, so the shell's code names each piece
// of state in one way.

#include "shellglobal.h"
#include "subappinfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qelv::shell::state {

// Application folder, ending with '/'.
DESKSHELL_EXPORT void setAppPath(const std::string &path);
DESKSHELL_EXPORT std::string appPath();
// The application handle handed to modules (a receiver on the message bus).
DESKSHELL_EXPORT void setAppHandle(std::int64_t handle);
DESKSHELL_EXPORT void *appHandle();

// Registry, in registration order.
DESKSHELL_EXPORT std::vector<TSubAppInfo *> subApps();
DESKSHELL_EXPORT TSubAppInfo *findSubApp(const std::string &code); // code without ASCII case
DESKSHELL_EXPORT TSubAppInfo *findSubAppByProduct(const std::string &productCode); // exact
DESKSHELL_EXPORT void appendSubApp(std::unique_ptr<TSubAppInfo> info);
DESKSHELL_EXPORT void clearSubApps();
DESKSHELL_EXPORT std::vector<std::string> enabledSubAppCodes(); // ENABLE and VISIBLE, base excluded
DESKSHELL_EXPORT std::vector<std::string> enabledProductCodes();
DESKSHELL_EXPORT int subAppCount(bool onlyUsable);
DESKSHELL_EXPORT bool CheckSubAppCanUse(const std::string &code);
// The ':'-separated folders of the enabled sub-applications with REGPATH not yet on PATH.
DESKSHELL_EXPORT std::string pathEnvironmentToAdd();

DESKSHELL_EXPORT void setMainFrameInfo(TSubAppInfo *info);
DESKSHELL_EXPORT TSubAppInfo *mainFrameInfo();
DESKSHELL_EXPORT void setPathEnvironment(const std::string &list);
DESKSHELL_EXPORT std::string pathEnvironment();

// Current sub-application.
struct Current
{
    TSubAppInfo *info = nullptr;
    std::string code;
    std::string path;
    TDataVO *vo = nullptr;
    QWidget *parentForm = nullptr;
};
DESKSHELL_EXPORT Current current();
DESKSHELL_EXPORT void setCurrent(const Current &c);
DESKSHELL_EXPORT void setCurFuncCode(const std::string &code);
DESKSHELL_EXPORT std::string curFuncCode();
DESKSHELL_EXPORT void setMainFrame(QWidget *mainFrame, QWidget *clientPanel);
DESKSHELL_EXPORT QWidget *mainFrame();
DESKSHELL_EXPORT QWidget *mainFrameClientPanel();
DESKSHELL_EXPORT void setMainCloseEnabled(bool enabled);
DESKSHELL_EXPORT bool mainCloseEnabled();

// Property bags: created by createBags, freed by freeBags. The main bag holds the other four as
// the objects "SysConfig", "UserConfig", "UserInfoVO" and "CompanyInfoVO".
DESKSHELL_EXPORT void createBags();
DESKSHELL_EXPORT void freeBags();
DESKSHELL_EXPORT TDataVO *mainFrameDataVO();
DESKSHELL_EXPORT TDataVO *sysConfigVO();
DESKSHELL_EXPORT TDataVO *userConfigVO();
DESKSHELL_EXPORT TDataVO *userInfoVO();
DESKSHELL_EXPORT TDataVO *companyInfoVO();

// Every piece back to empty (the container's constructor does this).
DESKSHELL_EXPORT void reset();

} // namespace qelv::shell::state
