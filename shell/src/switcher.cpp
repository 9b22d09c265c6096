/*
 * Switches the running shell to another operator or company and then rebuilds the container.
 * SwitchOperatorOrCompany asks its question, closes the business pages and runs the login or
 * company calls through the container's ModuleHost. It then calls ResetContainer, filters the
 * rights again, rebuilds the sub-application bar and starts the default entry. Once a new identity
 * has been partly set, a failure closes the main window through CloseMainFrameQuietly.
 * SwitchCompanyByMessage skips the question, the reset and the bar, and only reloads company info
 * and rights before opening the named sub-application.
 */
#include "switcher.h"

#include "bridge.h"
#include "container.h"
#include "framehost.h"
#include "shellhelpers.h"
#include "shellstate.h"
#include "startup.h"

#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/loginform/session.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace qelv::shell {

namespace {

void showWhenAny(const std::string &message)
{
    // A message of only blanks shows nothing.
    if (!text::trim(message).empty())
        fnd::InfoMsgBox(message);
}

std::string bagValue(TDataVO *bag, const char *name)
{
    // A null bag or a missing parameter both give an empty string.
    return bag ? bag->getStringParameter(name, "") : std::string();
}

} // namespace

void CloseMainFrameQuietly(IFrameHost *frame)
{
    guarded(
        "CloseMainFrameQuietly",
        [&] {
            // The flag is cleared before closing so the close question is skipped, and nothing
            // here sets it back.
            keystone::globalParam().gsMainCloseQuery = false;
            if (frame)
                frame->closeFrame();
        },
        NoticeKind::Logged);
}

bool ResetContainer(IFrameHost *frame, std::string &message)
{
    // The message is set first, so every false return carries it, and it still holds this text
    // after success.
    message = fnd::GetMsg(101038, {"70017020"});
    TAppContainer *c = container();
    try {
        // A missing container goes through the same log line and false return as any other error.
        if (!c)
            throw std::runtime_error("没有容器");
        if (frame)
            frame->HideMaximizedBulletin();
        // The views are freed before the frame's tabs are reset and its docked forms closed.
        c->freeViews();
        if (frame) {
            frame->ResetTabsToView(nullptr);
            closeDockedForms(frame->clientPanel());
            frame->freeBulletinWindow();
        }
    } catch (const std::exception &e) {
        fnd::logError(std::string("[70017020]容器重新启动过程中出错，返回：[") + e.what() + "]！");
        return false;
    }
    // After the reset only the application path is kept as the current state.
    state::setCurFuncCode("");
    state::Current cur;
    cur.path = state::appPath();
    state::setCurrent(cur);
    guarded(
        "ResetContainer (function runner)", [] { fnd::runbookFree(); }, NoticeKind::Logged);
    if (TDataVO *bag = state::mainFrameDataVO()) {
        // The loop walks backwards so deleting an entry never shifts an index still to be visited:
        // with 5 entries, deleting index 3 leaves 0 to 2 in place.
        for (int i = bag->getCount() - 1; i >= 0; --i) {
            std::string name = bag->GetParamName(i);
            if (name != "SysConfig" && name != "UserConfig" && name != "UserInfoVO" &&
                name != "CompanyInfoVO")
                bag->delParameter(name);
        }
    }
    return true;
}

bool SwitchOperatorOrCompany(IFrameHost *frame, bool operatorSwitch, const std::string &companyId)
{
    TAppContainer *c = container();
    if (!c)
        return false;
    // The window may close during the module calls; it is used only while it lives.
    QPointer<QWidget> window(frame ? frame->frameWindow() : nullptr);
    // Every later use of the frame goes through live(), which gives null once the window is
    // destroyed.
    auto live = [&]() -> IFrameHost * { return window ? frame : nullptr; };
    ModuleHost &m = c->modules();
    auto &gp = keystone::globalParam();
    std::string params, message;
    // Before any module is called the business pages close as on quitting, each asked about what
    // it holds unsaved: one kept open stops the switch, and the operator stays where he was.
    const auto pagesClosed = [&] {
        IFrameHost *f = live();
        // With no live frame the pages count as closed.
        return !f || f->closePages();
    };
    if (operatorSwitch) {
        TDataVO *user = state::userInfoVO();
        if (fnd::InforMsg(101002, {bagValue(user, "CZY_DM"), bagValue(user, "CZY_MC")}) ==
            qelv::message::maCancel)
            return false;
        if (!pagesClosed())
            return false;
        // The logged-off operator's window goes out of sight while the next one logs in; a
        // cancelled login brings it back as it was.
        if (window)
            window->hide();
        // A cancelled login or company choice shows the window again, shows any message and
        // returns false without closing the window.
        const auto cancelled = [&] {
            if (window)
                window->show();
            showWhenAny(message);
            return false;
        };
        if (!m.LoadLoginForm(params, message))
            return cancelled();
        if (!m.SelectCompanyLoop(params, message))
            return cancelled();
        if (window)
            window->show();
        // From here on a failure closes the main window instead of returning to it.
        if (!m.InitGlobalUserInfo(params, message)) {
            showWhenAny(message);
            CloseMainFrameQuietly(live());
            return false;
        }
        if (!m.InitGlobalCompanyInfo(params, message)) {
            showWhenAny(message);
            CloseMainFrameQuietly(live());
            return false;
        }
    } else {
        // Only the non-agency edition asks the session, and only that edition asks the question
        // below.
        if (!gp.gbAgencyVerExist) {
            // The login module's session may refuse the change; its errors do not stop it.
            bool blocked = false;
            guarded(
                "SwitchOperatorOrCompany (CompanySwitchBlocked)",
                [&] {
                    if (TDataVO *user = state::userInfoVO())
                        if (auto *session = user->getObject<loginform::TPSession>("TPSession"))
                            blocked = session->CompanySwitchBlocked() == 1;
                },
                NoticeKind::Logged);
            if (blocked) {
                fnd::InforMsg(101039, {});
                return false;
            }
        }
        TDataVO *company = state::companyInfoVO();
        if (!gp.gbAgencyVerExist &&
            fnd::InforMsg(101004, {bagValue(company, "QYSBH"), bagValue(company, "QYMC")}) ==
                qelv::message::maCancel)
            return false;
        if (!pagesClosed())
            return false;
        TDataVO *user = state::userInfoVO();
        // The company form gets the operator's code and kind.
        params = fnd::setParam(params, "CZY_DM", bagValue(user, "CZY_DM"));
        params = fnd::setParam(params, "CZY_LB", bagValue(user, "CZY_LB"));
        if (!m.LoadSelectCompanyForm(params, message)) {
            showWhenAny(message);
            return false;
        }
        // If the non-agency choice is the company already in use, the switch stops with no message
        // and no reset.
        if (gp.gbAgencyVerExist) {
            // An empty id keeps the company chosen in the form.
            if (!companyId.empty())
                params = fnd::setParam(params, "QYID", companyId);
        } else if (fnd::getParam(params, "QYID") == bagValue(company, "QYID")) {
            return false;
        }
        if (!m.InitGlobalCompanyInfo(params, message)) {
            showWhenAny(message);
            CloseMainFrameQuietly(live());
            return false;
        }
    }
    if (IFrameHost *f = live())
        f->RefreshStatusBar();
    // ResetContainer gets null if the window has gone, and then skips all of its frame steps.
    if (!ResetContainer(live(), message)) {
        showWhenAny(message);
        CloseMainFrameQuietly(live());
        return false;
    }
    // Every sub-application is enabled first, so the rights filter starts from the full set.
    TAppContainer::SetAllSubAppsEnabled(true);
    if (!m.FilterUserAuthrz(params, message)) {
        showWhenAny(message);
        CloseMainFrameQuietly(live());
        return false;
    }
    ShowStartStatus(QStringLiteral("创建容器系统运行环境 ..."));
    IFrameHost *f = live();
    // A window that closed by now also counts as a failure.
    if (!f || !c->BuildSubAppGroupBar(f, false, message)) {
        // The container is not freed under the open window: the window stays usable (log out
        // again, exit) and the container is freed once, at the normal exit.
        CloseStartStatus();
        showWhenAny(message);
        fnd::logError("[70017020]切换后重建子系统栏出错，返回：[" + message + "]！");
        return false;
    }
    // The first-start flag is cleared before the default entry is scheduled.
    f->setFirstStart(false);
    CloseStartStatus();
    f->startLoadDefault(100);
    fnd::logInfo(operatorSwitch ? "成功切换操作人员！" : "成功切换登录企业！");
    return true;
}

// Only reloads company info and rights for QYID, then opens ZXTDM if it is known and enabled. It
// returns false on every path.
bool SwitchCompanyByMessage(IFrameHost *frame, const std::string &params)
{
    TAppContainer *c = container();
    std::string qyid = fnd::getParam(params, "QYID");
    std::string zxtdm = fnd::getParam(params, "ZXTDM");
    if (!c || qyid.empty())
        return false;
    TAppContainer::SetAllSubAppsEnabled(true);
    // The parameter string is built fresh and holds only QYID.
    std::string p = fnd::setParam("", "QYID", qyid), message;
    if (!c->modules().InitGlobalCompanyInfo(p, message)) {
        showWhenAny(message);
        return false;
    }
    if (!c->modules().FilterUserAuthrz(p, message)) {
        showWhenAny(message);
        return false;
    }
    if (frame) {
        frame->refreshGroupStates();
        frame->RefreshStatusBar();
        TSubAppInfo *info = state::findSubApp(zxtdm);
        if (info && info->ENABLE) {
            CloseStartStatus();
            frame->OpenAppLater(zxtdm);
            // Lets pending events run before returning.
            QCoreApplication::processEvents();
        }
    }
    return false;
}

} // namespace qelv::shell
