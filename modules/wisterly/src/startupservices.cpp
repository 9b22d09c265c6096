/*
 * Holds one process-wide set of callbacks that the start-up steps use for messages, the splash and
 * status windows, the log, the network and task runs. By default these are bound to the
 * application's message boxes, status window, trail log, exchange call and result display.
 * setStartUpServices installs a replacement, filling each empty member it lists from a fresh
 * default set. It returns the set it replaced so a caller can restore it. Both reading and
 * swapping the installed set take the same mutex.
 */
#include "qelv/wisterly/startupservices.h"

#include "qelv/paramstore/openwindow.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tolvar/businhelpers.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvarui/msgboxes.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/tolvarui/resultinfo.h"
#include "qelv/tolvarui/status.h"
#include "qelv/trailbook/trailbook.h"

#include <mutex>

namespace qelv::wisterly {

namespace {

std::mutex &servicesMutex()
{
    static std::mutex m;
    return m;
}

// Built from the defaults on first use, so reading before any install gives the real services.
StartUpServices &installedServices()
{
    static StartUpServices s = defaultStartUpServices();
    return s;
}

// Replaces an empty function with the fallback and leaves a set one alone.
template<class F>
void fill(F &member, const F &fallback)
{
    if (!member)
        member = fallback;
}

} // namespace

StartUpServices defaultStartUpServices()
{
    StartUpServices s;
    s.info = [](const std::string &t) { tolvar::InfoMsgBox(t); };
    s.warning = [](const std::string &t) { tolvar::WarningMsgBox(t); };
    s.error = [](const std::string &t) { tolvar::ErrorMsgBox(t); };
    s.confirm = [](const std::string &t) { return tolvar::ConfirmMsgBoxA(t); };
    s.splash = [](const std::string &t) { tolvar::f_Status::SplashStatus(t); };
    s.closeSplash = [] { tolvar::f_Status::CloseSplash(); };
    s.statusStep = [](const std::string &t, const std::function<void()> &work) {
        tolvar::f_Status::RunWithStatus(t, work);
    };
    // Every logged text goes to the trail log's error channel with the code "0".
    s.log = [](const std::string &t) { trailbook::Error("0", t.c_str()); };
    s.openWindow = [](std::string &msg) { return paramstore::OpenWindow(msg); };
    // Refreshes the network status before reading the flag, so each call reports a fresh check.
    s.netStatus = [] {
        tolvar::SetNetStatus();
        return paramstore::gbNetConnected.load();
    };
    s.exchange = [](int code, std::string &msg, const std::string &param) {
        return tolvar::wirelane(code, msg, param);
    };
    s.runTasks = [](tolvar::f_ProgressUnit::TTaskList &list) { list.Excute(); };
    s.showResult = [](const std::string &text, const std::string &caption) {
        tolvar::f_ResultDisplay::ShowResultInfo(text, caption, false, false);
    };
    return s;
}

const StartUpServices &startUpServices()
{
    std::lock_guard lock(servicesMutex());
    return installedServices();
}

StartUpServices setStartUpServices(StartUpServices services)
{
    // A fresh default set supplies the gaps, so a caller may override only the members it needs.
    const StartUpServices real = defaultStartUpServices();
    fill(services.info, real.info);
    fill(services.warning, real.warning);
    fill(services.error, real.error);
    fill(services.confirm, real.confirm);
    fill(services.splash, real.splash);
    fill(services.closeSplash, real.closeSplash);
    fill(services.statusStep, real.statusStep);
    fill(services.log, real.log);
    fill(services.openWindow, real.openWindow);
    fill(services.netStatus, real.netStatus);
    fill(services.exchange, real.exchange);
    fill(services.runTasks, real.runTasks);
    fill(services.showResult, real.showResult);
    std::lock_guard lock(servicesMutex());
    // The old set is moved out under the lock and returned, which lets a caller put it back later.
    StartUpServices previous = std::move(installedServices());
    installedServices() = std::move(services);
    return previous;
}

} // namespace qelv::wisterly
