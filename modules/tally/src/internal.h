#pragma once

// The module's own helpers: the view module's refresh exports, the open report pages before a
// declaration, and the exchange run in the progress and result windows.

#include "qelv/tally/declaring.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qelv::tally {

// Runs an export of the view module (Wisterly), which lies beside this module and is loaded by
// the shell when the sub-application is entered: "RefreshSBFKCG", "ShowBlgj", ...
void callView(const char *exportName);

// The open report pages of the agent's declaration month settle their unsaved rows before it is
// declared (ReportPage::SettleBeforeDeclaring); false when one may not be left as it is.
bool SettleOpenReports(const std::string &agent, const std::string &declarationMonth);

// After an exchange or a step of the view module that may have changed what pages show: the
// open page in front reads the operator's choice and its rows again (FollowWork); the others do
// when they are brought forward.
void FollowOpenPages();

// A page's read or save of many rows: work runs off the window's thread in the progress window
// titled caption, with text over its busy gauge and the wait cursor up, while the windows
// repaint (tolvar's RunStep); at once where a step runs already. GUI thread.
void RunLong(const std::string &caption, const std::string &text, const std::function<void()> &work);
// The services with their notices after a change (the view module's refresh exports, which
// work on windows) run on the window's thread, the caller waiting, when a book calls them from
// a page's long step.
BusinessServices NoticesOnWindowThread(BusinessServices services);

// One exchange by business code, or a piece of work of the exchange package that reports as
// an exchange does (its result text and success).
struct ExchangeStep
{
    ExchangeStep(std::string d, int c, std::string p, UploadPreparation prep = {})
        : description(std::move(d))
        , code(c)
        , param(std::move(p))
        , prepare(std::move(prep))
    {}
    ExchangeStep(std::string d, std::function<bool(std::string &message)> w)
        : description(std::move(d))
        , work(std::move(w))
    {}
    std::string description; // the progress window's task text
    int code = 0;
    std::string param;
    UploadPreparation prepare; // an upload's preparation where its declarations are built
    std::function<bool(std::string &message)> work; // in place of the exchange when set
    bool ok = false;
    std::string message; // the result text
};

// Runs the steps one after another on the progress window's worker (captioned "数据通讯" unless
// said otherwise), then, on this (the GUI) thread, reloads the exchange's changed-files record,
// runs applied (the main page's lists read again) and lets the open pages follow, and only then
// shows the steps' texts in the result window: what stands behind it is what it reports.
// Nothing else may use the database while it runs.
void RunExchange(std::vector<ExchangeStep> &steps, const std::function<void()> &applied,
                 const std::string &caption = "数据通讯");

} // namespace qelv::tally
