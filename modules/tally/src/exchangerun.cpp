/*
 * Loads the view module from this library's folder to run one of its refresh exports, and runs a
 * list of exchange steps in the progress window. After the steps finish, it reloads the update
 * status, runs the caller's applied callback and lets open pages follow. Only then does it show
 * the steps' joined texts in the result window.
 */
#include "internal.h"

#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/hostedforms/hostedforms.h"
#include "qelv/platform/moduleloader.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/declstate.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/tolvarui/resultinfo.h"

#include <cstdint>
#include <memory>

namespace qelv::tally {

void callView(const char *exportName)
{
    using ViewProc = void (*)(std::int32_t, std::int32_t, std::int32_t);
    // The path joins the library folder found from this function's own address with the view
    // module's file name.
    const std::string path =
        platform::libraryFolder(reinterpret_cast<const void *>(&callView)) +
        platform::moduleFileName("Wisterly.dll");
    std::string error;
    platform::ModuleHandle view = platform::loadModule(path, &error);
    if (!view) {
        reportFault("callView", error.c_str(), NoticeKind::Logged);
        return;
    }
    if (auto proc = platform::findExportAs<ViewProc>(view, exportName))
        proc(0, 0, 0);
    // The module is unloaded after each call, whether or not the export was found.
    platform::unloadModule(view);
}

void RunExchange(std::vector<ExchangeStep> &steps, const std::function<void()> &applied,
                 const std::string &caption)
{
    namespace pu = tolvar::f_ProgressUnit;
    pu::TTaskList list(caption, false, true, false);
    std::vector<std::unique_ptr<pu::TTask>> tasks;
    for (ExchangeStep &step : steps) {
        // Each task captures its step by reference, so the steps vector must not grow or move
        // until the list has run. The unique_ptr keeps each task's address stable for AddTask.
        tasks.push_back(std::make_unique<pu::TTask>(step.description, [&step] {
            step.ok = step.work ? step.work(step.message)
                                : tolvar::wirelane(step.code, step.message, step.param,
                                                   step.prepare);
        }));
        list.AddTask(*tasks.back());
    }
    {
        // The operator waits in the progress window: a page closed meanwhile cannot ask.
        const hostedforms::UnattendedCloses unattended;
        list.Excute();
    }
    tolvar::GetSBBUpdateStatus();
    // The lists and pages behind the result window show what the exchange stored.
    if (applied)
        applied();
    FollowOpenPages();
    std::string text;
    // Blank texts are skipped and the rest are joined by newlines: messages "A", " ", "B" give
    // "A\nB".
    for (const ExchangeStep &step : steps)
        if (!text::trim(step.message).empty())
            text += (text.empty() ? "" : "\n") + step.message;
    if (!text.empty())
        tolvar::f_ResultDisplay::ShowResultInfo(text, "数据通讯结果信息", false);
}

} // namespace qelv::tally
