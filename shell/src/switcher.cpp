#include "switcher.h"

#include "bridge.h"
#include "container.h"
#include "mainframe.h"
#include "shellhelpers.h"
#include "shellstate.h"
#include "startup.h"

#include "qelv/core/gbk.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/loginform/session.h"

#include <QCoreApplication>
#include <QPointer>

namespace qelv::shell {

namespace {

void showWhenAny(const std::string& message)
{
    if (!text::trim(message).empty())
        fnd::infoMsgBox(message);
}

std::string bagValue(TDataVO* bag, const char* name)
{
    return bag ? bag->getStringParameter(name, "") : std::string();
}

} // namespace

void closeMainFrameQuietly(MainFrame* frame)
{
    try {
        keystone::globalParam().gsMainCloseQuery = false;
        if (frame)
            frame->close();
    } catch (...) {
    }
}

bool resetContainer(MainFrame* frame, std::string& message)
{
    message = fnd::getMsg(101038, {"70017020"});
    AppContainer* c = container();
    try {
        if (!c)
            throw std::runtime_error("没有容器");
        if (frame)
            frame->hideMaximizedBulletin();
        c->freeViews();
        if (frame) {
            frame->resetTabsToView(nullptr);
            closeDockedForms(frame->clientPanel());
            frame->freeBulletinWindow();
        }
    } catch (const std::exception& e) {
        fnd::logError(std::string("[70017020]容器重新启动过程中出错，返回：[") + e.what() + "]！");
        return false;
    }
    state::setCurFuncCode("");
    state::Current cur;
    cur.path = state::appPath();
    state::setCurrent(cur);
    try {
        fnd::runbookFree();
    } catch (...) {
    }
    if (TDataVO* bag = state::mainFrameDataVO()) {
        for (int i = bag->getCount() - 1; i >= 0; --i) {
            std::string name = bag->GetParamName(i);
            if (name != "SysConfig" && name != "UserConfig" && name != "UserInfoVO" && name != "CompanyInfoVO")
                bag->delParameter(name);
        }
    }
    return true;
}

bool switchOperatorOrCompany(MainFrame* frame, bool operatorSwitch, const std::string& companyId)
{
    AppContainer* c = container();
    if (!c)
        return false;
    QPointer<MainFrame> guard(frame);
    ModuleHost& m = c->modules();
    auto& gp = keystone::globalParam();
    std::string params, message;
    if (operatorSwitch) {
        TDataVO* user = state::userInfoVO();
        if (fnd::inforMsg(101002, {bagValue(user, "CZY_DM"), bagValue(user, "CZY_MC")}) == 3)
            return false;
        if (!m.loadLoginForm(params, message)) {
            showWhenAny(message);
            return false;
        }
        if (!m.selectCompanyLoop(params, message)) {
            showWhenAny(message);
            return false;
        }
        if (!m.initGlobalUserInfo(params, message)) {
            showWhenAny(message);
            closeMainFrameQuietly(frame);
            return false;
        }
        if (!m.initGlobalCompanyInfo(params, message)) {
            showWhenAny(message);
            closeMainFrameQuietly(frame);
            return false;
        }
    } else {
        if (!gp.gbAgencyVerExist) {
            // The login module's session may refuse the change; its errors do not stop it.
            bool blocked = false;
            try {
                if (TDataVO* user = state::userInfoVO())
                    if (auto* session = user->getObject<loginform::TPSession>("TPSession"))
                        blocked = session->CompanySwitchBlocked() == 1;
            } catch (...) {
            }
            if (blocked) {
                fnd::inforMsg(101039, {});
                return false;
            }
        }
        TDataVO* company = state::companyInfoVO();
        if (!gp.gbAgencyVerExist &&
            fnd::inforMsg(101004, {bagValue(company, "QYSBH"), bagValue(company, "QYMC")}) == 3)
            return false;
        TDataVO* user = state::userInfoVO();
        params = fnd::setParam(params, "CZY_DM", bagValue(user, "CZY_DM"));
        params = fnd::setParam(params, "CZY_LB", bagValue(user, "CZY_LB"));
        if (!m.loadSelectCompanyForm(params, message)) {
            showWhenAny(message);
            return false;
        }
        if (gp.gbAgencyVerExist) {
            // An empty id keeps the company chosen in the form.
            if (!companyId.empty())
                params = fnd::setParam(params, "QYID", companyId);
        } else if (fnd::getParam(params, "QYID") == bagValue(company, "QYID")) {
            return false;
        }
        if (!m.initGlobalCompanyInfo(params, message)) {
            showWhenAny(message);
            closeMainFrameQuietly(frame);
            return false;
        }
    }
    if (guard)
        guard->refreshStatusBar();
    if (!resetContainer(guard, message)) {
        showWhenAny(message);
        closeMainFrameQuietly(guard);
        return false;
    }
    AppContainer::setAllSubAppsEnabled(true);
    if (!m.filterUserAuthrz(params, message)) {
        showWhenAny(message);
        closeMainFrameQuietly(guard);
        return false;
    }
    showStartStatus(QStringLiteral("创建容器系统运行环境 ..."));
    if (!guard || !c->buildSubAppGroupBar(guard, false, message)) {
        // The container is not freed under the open window: the window stays usable (log out
        // again, exit) and the container is freed once, at the normal exit.
        closeStartStatus();
        showWhenAny(message);
        fnd::logError("[70017020]切换后重建子系统栏出错，返回：[" + message + "]！");
        return false;
    }
    guard->firstStart = false;
    closeStartStatus();
    guard->tmLoadDefault.start(100);
    fnd::logInfo(operatorSwitch ? "成功切换操作人员！" : "成功切换登录企业！");
    return true;
}

bool switchCompanyByMessage(MainFrame* frame, const std::string& params)
{
    AppContainer* c = container();
    std::string qyid = fnd::getParam(params, "QYID");
    std::string zxtdm = fnd::getParam(params, "ZXTDM");
    if (!c || qyid.empty())
        return false;
    AppContainer::setAllSubAppsEnabled(true);
    std::string p = fnd::setParam("", "QYID", qyid), message;
    if (!c->modules().initGlobalCompanyInfo(p, message)) {
        showWhenAny(message);
        return false;
    }
    if (!c->modules().filterUserAuthrz(p, message)) {
        showWhenAny(message);
        return false;
    }
    if (frame) {
        frame->refreshGroupStates();
        frame->refreshStatusBar();
        TSubAppInfo* info = state::findSubApp(zxtdm);
        if (info && info->ENABLE) {
            closeStartStatus();
            frame->openAppLater(zxtdm);
            QCoreApplication::processEvents();
        }
    }
    return false;
}

} // namespace qelv::shell
