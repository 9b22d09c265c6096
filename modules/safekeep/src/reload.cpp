// Bringing the current sub-application back on a restored database.

#include "qelv/safekeep/dbbackuprestore.h"

#include "qelv/core/funcparams.h"
#include "qelv/core/paths.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/platform/moduleloader.h"
#include "qelv/switchyard/switchyard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace qelv::safekeep {

namespace sy = qelv::switchyard;

namespace {

using InitProc = int (*)(void *appHandle, char **buffer);
using ShowProc = int (*)(void *appHandle, void *view, char **buffer);

// One call of a view export with a fresh parameter buffer; its ResultMsgStr on failure.
template<class Call>
bool callExport(Call &&call, std::string &reason)
{
    char *buffer = nullptr;
    if (!VornGetMem(buffer, kParamBufferLong)) {
        reason = "参数缓冲区分配失败";
        return false;
    }
    const bool ok = call(&buffer) != 0;
    if (!ok)
        reason = GetFuncParamsValue(ReadParamBuffer(buffer), "ResultMsgStr");
    VornFreeMem(buffer);
    return ok;
}

// The current sub-application, unless it is the shell's own entry (or there is none).
const keystone::TSubAppInfo *currentSubApp()
{
    const keystone::TSubAppInfo *info = sy::GetCurSubAppInfo();
    const keystone::TSubAppInfo *shell = sy::GetMainFrameInfo();
    return !info || (shell && shell->SUBAPPCODE == info->SUBAPPCODE) ? nullptr : info;
}

} // namespace

bool ClosePagesBeforeRestore(const std::string &keepCode)
{
    if (!currentSubApp())
        return true;
    // As the shell closes its pages when the program quits: from the last tab down, each is
    // asked by its close message before any closes; the first kept stops the questions and
    // every page stays. Then those asked close without a second question.
    const auto &tabs = keystone::shellState().gsFormTabsList;
    auto &bus = platform::MessageBus::instance();
    std::vector<QPointer<QWidget>> asked;
    for (std::size_t i = tabs.size(); i-- > 1;) {
        if (i >= tabs.size() || !tabs[i] || tabs[i]->FuncCode == keepCode || !tabs[i]->Form)
            continue;
        const platform::WindowHandle handle = hostedforms::formHandle(tabs[i]->Form);
        if (handle != 0 && bus.isWindow(handle) &&
            bus.sendMessage(handle, keystone::FM_CLOSEFORM, keystone::kAskBeforeClosing) == 0)
            return false;
        asked.push_back(tabs[i]->Form);
    }
    for (const QPointer<QWidget> &form : asked) {
        if (!form)
            continue;
        const platform::WindowHandle handle = hostedforms::formHandle(form);
        if (handle != 0 && bus.isWindow(handle)) {
            bus.sendMessage(handle, keystone::FM_CLOSEFORM, keystone::kCloseWithoutAsking);
        } else {
            const hostedforms::UnattendedCloses unattended;
            form->close();
        }
        if (form && form->isVisible())
            return false;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

bool ReloadCurrentSubApp(const std::string &keepCode, std::string &reason)
{
    reason.clear();
    const keystone::TSubAppInfo *info = currentSubApp();
    if (!info)
        return true;
    // Pages that show rows of the replaced file go first, this one stays; what they held
    // unsaved belongs to the replaced file.
    {
        const hostedforms::UnattendedCloses unattended;
        hostedforms::SendFrameCopyData(keystone::FM_CLOSEOTHERTABS, keepCode);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const keystone::TModuleConfig *view = nullptr;
    for (const auto &m : info->Modules) {
        if (m && m->TYPE == "VIEW" && m->ENABLE) {
            view = m.get();
            break;
        }
    }
    if (!view)
        return true;
    const std::string folder = path::normalise(path::withSlash(sy::GetAppPath()));
    const std::string file = path::normalise(
        platform::moduleFileName(path::withSlash(folder) + path::fromConfig(info->ROOTPATH) +
                                 path::fromConfig(view->DLL_NAME)));
    std::string error;
    platform::ModuleHandle module = path::isInside(folder, file)
                                        ? platform::loadModule(file, &error)
                                        : nullptr;
    if (!module) {
        reason = "不能装载子系统模块" + file + "：" + error;
        return false;
    }
    void *app = reinterpret_cast<void *>(static_cast<std::intptr_t>(sy::GetAppHandle()));
    auto init = platform::findExportAs<InitProc>(module, "InitSubApp");
    auto show = platform::findExportAs<ShowProc>(module, "ShowFrmView");
    // As when the sub-application is entered: its start-up reads the restored file, then its
    // main page fills again.
    bool ok = !init || callExport([&](char **b) { return init(app, b); }, reason);
    if (ok && show)
        ok = callExport([&](char **b) { return show(app, sy::GetCurParentForm(), b); }, reason);
    platform::unloadModule(module);
    return ok;
}

} // namespace qelv::safekeep
