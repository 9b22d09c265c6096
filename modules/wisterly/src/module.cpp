// The exports of the withholding view module and the state they share.

#include "qelv/wisterly/module.h"
#include "qelv/wisterly/blgj.h"

#include "internal.h"

#include "qelv/codedict/bmzd.h"
#include "qelv/conduit/registry.h"
#include "qelv/core/funcparams.h"
#include "qelv/core/guard.h"
#include "qelv/core/paths.h"
#include "qelv/hostedforms/hostedforms.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/platform/moduleabi.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/businfunc.h"
#include "qelv/tolvar/host.h"
#include "qelv/wisterly/mainpage.h"
#include "qelv/wisterly/startupservices.h"

#include <QLayout>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

namespace qelv::wisterly {

namespace ps = qelv::paramstore;
namespace sy = qelv::switchyard;

namespace {

constexpr const char *kMainConnection = "ZEDOVMainCon";

struct ModuleState
{
    // Made by the first ShowFrmView of this load; the shell frees it with its view form (the
    // pointer then reads null and the next ShowFrmView makes a new one).
    QPointer<Tfrm_MainFrame> page;
    bool firstEntry = true;
    void *appHandle = nullptr;
    // The record ParamStore's gpSBBUpdate points to between InitSubApp and FreeDLLProc.
    std::unique_ptr<ps::TSBBUpdate> sbbUpdate;
};

ModuleState &state()
{
    static ModuleState s;
    return s;
}

// The exchange asks the shell through these while the sub-application is entered.
void installHostServices()
{
    tolvar::HostServices h;
    h.curSubAppPath = [] {
        std::string path;
        sy::GetCurSubAppPath(path);
        return path;
    };
    h.curSubAppCode = [] {
        std::string code;
        sy::GetCurSubAppCode(code);
        return code;
    };
    h.comConfigVO = [](const std::string &code) { return keystone::GetComConfigVO(code); };
    h.sysConfigParam = [](const std::string &section, const std::string &key,
                          const std::string &def) {
        std::string value;
        sy::GetSysConfigParam(section, key, def, value);
        return value;
    };
    h.userConfigParam = [](const std::string &section, const std::string &key,
                           const std::string &def) {
        std::string value;
        sy::GetUserConfigParam(section, key, def, value);
        return value;
    };
    h.curTabList = [](std::vector<std::string> &codes) {
        keystone::GetCurTabList(codes);
        return true;
    };
    tolvar::setHostServices(std::move(h));
}

// The reason as one value of the buffer's parameter string: no ";" and short enough to fit.
void putReason(char **buffer, std::string reason)
{
    if (!buffer || !*buffer || reason.empty())
        return;
    for (std::size_t at; (at = reason.find(';')) != std::string::npos;)
        reason.replace(at, 1, "；");
    const std::size_t room = kParamBufferLong - 64;
    if (reason.size() > room) {
        std::size_t n = room;
        while (n > 0 && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80)
            --n;
        reason.resize(n);
    }
    SetBufferParamsValue(*buffer, "ResultMsgStr", reason);
}

// Frees the back-entry page's controls, last first, and shows the main panel.
// The back-entry page gives its months back to the saved ones at once; it is freed from the
// event loop, since this may run inside one of its own buttons' handlers ("转入代扣代缴").
void dropBackEntryPage(Tfrm_MainFrame *page)
{
    const auto children = page->pnlBLData->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto *blgj = qobject_cast<Tfrm_Blgj *>(*it))
            blgj->model().Release();
        (*it)->hide();
        (*it)->setParent(nullptr);
        (*it)->deleteLater();
    }
    page->pnlBLData->hide();
    page->pnlMain->show();
}

// The same when the page has one open: its saved month and kind come back before the start-up
// and the page's refill choose the month anew (a restore re-enters with the page open).
void dropOpenBackEntryPage(Tfrm_MainFrame *page)
{
    if (page && !page->pnlBLData->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty())
        dropBackEntryPage(page);
}

void refreshLists(Tfrm_MainFrame *page)
{
    page->model().RefreshLists();
}

} // namespace

bool FirstEntry()
{
    return state().firstEntry;
}

Tfrm_MainFrame *MainPage()
{
    return state().page.data();
}

} // namespace qelv::wisterly

using namespace qelv;
using namespace qelv::wisterly;

QELV_MODULE_EXPORT int InitSubApp(void *appHandle, char **buffer)
{
    ModuleState &s = state();
    bool ok = false;
    std::string reason;
    // The texts the start-up shows itself: the shell does not show the reason a second time.
    std::vector<std::string> shown;
    const bool ran = guarded(
        "InitSubApp",
        [&] {
            s.appHandle = appHandle;
            dropOpenBackEntryPage(s.page.data());
            // One record, reused by a second initialisation without a release in between.
            {
                const auto lock = ps::lockSBBUpdate();
                if (s.sbbUpdate)
                    *s.sbbUpdate = ps::TSBBUpdate{};
                else
                    s.sbbUpdate = std::make_unique<ps::TSBBUpdate>();
                ps::gpSBBUpdate = s.sbbUpdate.get();
            }
            std::string msg;
            ps::InitErrorMsgList(msg);
            installHostServices();
            std::string err;
            auto con = conduit::GetADOCon(kMainConnection, err);
            if (!con) {
                reason = err;
                return;
            }
            tabula::setConnection(std::move(con));
            StartUpServices watched = startUpServices();
            watched.info = [&shown, show = watched.info](const std::string &text) {
                shown.push_back(text);
                show(text);
            };
            watched.error = [&shown, show = watched.error](const std::string &text) {
                shown.push_back(text);
                show(text);
            };
            struct Restore
            {
                StartUpServices previous;
                ~Restore() { setStartUpServices(std::move(previous)); }
            } restore{setStartUpServices(std::move(watched))};
            ok = runStartUp(reason);
        },
        NoticeKind::Logged);
    if (!ran && reason.empty())
        reason = lastNotice();
    if (!ok) {
        putReason(buffer, reason);
        if (buffer && *buffer && std::find(shown.begin(), shown.end(), reason) != shown.end())
            SetBufferParamsValue(*buffer, "ResultMsgShown", "1");
    }
    return ok ? 1 : 0;
}

QELV_MODULE_EXPORT int ShowFrmView(void *appHandle, void *viewForm, char **buffer)
{
    ModuleState &s = state();
    bool ok = false;
    guarded(
        "ShowFrmView",
        [&] {
            s.appHandle = appHandle;
            if (!s.page) {
                s.page = new Tfrm_MainFrame;
                s.firstEntry = false;
            }
            const std::string params = buffer && *buffer ? ReadParamBuffer(*buffer) : std::string();
            hostedforms::ShowHostedForm(static_cast<QWidget *>(viewForm), s.page, params, false, "",
                                        "");
            dropOpenBackEntryPage(s.page.data());
            // Docked, it reads its lists off the window's thread with the wait cursor up: on
            // entering the group this follows the start-up's clean-up of the previous month.
            s.page->RefreshPage();
            ok = true;
        },
        NoticeKind::Logged);
    return ok ? 1 : 0;
}

QELV_MODULE_EXPORT int FreeDLLProc(void *appHandle, char **)
{
    ModuleState &s = state();
    s.appHandle = appHandle;
    guarded(
        "FreeDLLProc (record)",
        [&] {
            // The page outlives this call: nothing may point at a freed record, and an exchange
            // still running reads it only under the lock.
            const auto lock = ps::lockSBBUpdate();
            ps::gpSBBUpdate = nullptr;
            s.sbbUpdate.reset();
        },
        NoticeKind::Logged);
    guarded(
        "FreeDLLProc (error list)", [] { ps::FreeErrMsgList(); }, NoticeKind::Logged);
    bool result = false;
    guarded(
        "FreeDLLProc (code dictionaries)", [&] { result = codedict::FreeCodeDictionaries(); },
        NoticeKind::Logged);
    guarded(
        "FreeDLLProc (Temp)",
        [] {
            // Without a sub-application folder (a start that failed early) there is no Temp.
            const std::string app = ps::gsAppPath.get();
            if (!app.empty())
                tolvar::EmptyDir(path::withSlash(app) + "Temp");
        },
        NoticeKind::Logged);
    guarded(
        "FreeDLLProc (services)",
        [] {
            tabula::setConnection(nullptr);
            tolvar::setHostServices({});
        },
        NoticeKind::Logged);
    return result ? 1 : 0;
}

QELV_MODULE_EXPORT void RefreshSBFKCG(std::int32_t, std::int32_t, std::int32_t)
{
    guarded(
        "RefreshSBFKCG",
        [] {
            if (Tfrm_MainFrame *page = MainPage())
                refreshLists(page);
        },
        NoticeKind::Logged);
}

QELV_MODULE_EXPORT void RefreshDQYNSE(std::int32_t, std::int32_t, std::int32_t)
{
    guarded(
        "RefreshDQYNSE",
        [] {
            if (Tfrm_MainFrame *page = MainPage())
                page->model().FollowSave();
        },
        NoticeKind::Logged);
}

QELV_MODULE_EXPORT void ShowMainPage(std::int32_t, std::int32_t, std::int32_t)
{
    guarded(
        "ShowMainPage",
        [] {
            Tfrm_MainFrame *page = MainPage();
            if (!page)
                return;
            hostedforms::SendFrameCopyData(keystone::FM_CLOSEOTHERTABS, "");
            dropBackEntryPage(page);
            // The lists are read from the event loop: this may run inside a handler of the
            // back-entry page being freed, which the refresh's window must not free under it.
            QMetaObject::invokeMethod(
                page,
                [page] {
                    guarded(
                        "ShowMainPage (lists)", [page] { refreshLists(page); }, NoticeKind::Logged);
                },
                Qt::QueuedConnection);
        },
        NoticeKind::Logged);
}
