#pragma once

// What the start-up sequence asks of the world around it: the exchange's message dialogs and
// status window (also over a long step), the log, the agent registration window, the exchange
// entry with its network test, the progress window that runs the start-up exchange's tasks and
// the result window. The defaults are the real ones; tests install their own.

#include "qelv/wisterly/wisterlyexport.h"

#include <functional>
#include <string>

namespace qelv::tolvar::f_ProgressUnit {
class TTaskList;
}

namespace qelv::wisterly {

struct StartUpServices
{
    // The modal message dialog of the information, warning, error and first confirmation kind.
    std::function<void(const std::string &text)> info;
    std::function<void(const std::string &text)> warning;
    std::function<void(const std::string &text)> error;
    std::function<bool(const std::string &text)> confirm;
    // The status window: shown (made when missing) with a text, and closed.
    std::function<void(const std::string &text)> splash;
    std::function<void()> closeSplash;
    // A long step: the status window shows text while work runs off the window's thread, the
    // wait cursor up, the windows repainting and nothing else to be started; closed when work
    // has returned. Work may call the other services.
    std::function<void(const std::string &text, const std::function<void()> &work)> statusStep;
    // An entry of the log (Trailbook's Error with kind "0").
    std::function<void(const std::string &text)> log;
    // ParamStore's agent registration window.
    std::function<bool(std::string &msg)> openWindow;
    // The connection test of the bureau's server; answers gbNetConnected afterwards.
    std::function<bool()> netStatus;
    // The exchange entry: business code, result text, parameter. May run on a worker thread.
    std::function<bool(int code, std::string &msg, const std::string &param)> exchange;
    // Runs a task list in the progress window and returns when it closed.
    std::function<void(tolvar::f_ProgressUnit::TTaskList &list)> runTasks;
    // The result window with a caption, without a save button.
    std::function<void(const std::string &text, const std::string &caption)> showResult;
};

// The services in use.
QELV_WISTERLY_EXPORT const StartUpServices &startUpServices();
// Installs services; members left empty take the real ones. Returns the previous set.
QELV_WISTERLY_EXPORT StartUpServices setStartUpServices(StartUpServices services);
// The real services.
QELV_WISTERLY_EXPORT StartUpServices defaultStartUpServices();

} // namespace qelv::wisterly
