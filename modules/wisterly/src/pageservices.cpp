// The main page's services as the running sub-application provides them, and running a
// function through them.

#include "internal.h"

#include "qelv/core/funcparams.h"
#include "qelv/core/globalunit.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/declstate.h"
#include "qelv/tolvarui/msgboxes.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/wisterly/funccode.h"
#include "qelv/wisterly/mainpagemodel.h"

namespace qelv::wisterly {

// An empty code only shows a notice. Otherwise execFunc fills params, and on failure the
// ExecuteMsg value read from that params text is shown.
void runPageFunction(const PageServices &services, const std::string &code)
{
    if (code.empty()) {
        services.info("当前模块没有配置功能编号，请核实！");
        return;
    }
    std::string params;
    if (!services.execFunc(code, params))
        services.info(GetFuncParamsValue(params, "ExecuteMsg"));
}

// Binds each service to the application's message boxes, current parent form, update status,
// accounting month, connection and progress unit. Callers that inject nothing else get these.
PageServices PageServices::standard()
{
    PageServices s;
    s.info = [](const std::string &text) { tolvar::InfoMsgBox(text); };
    s.confirm = [](const std::string &text) { return tolvar::ConfirmMsgBoxA(text); };
    // The run is parented to the current parent form, and the callee writes its result text into
    // params.
    s.execFunc = [](const std::string &code, std::string &params) {
        return ExecFuncCode(switchyard::GetCurParentForm(), code, params);
    };
    s.reloadUpdateStatus = [] { tolvar::GetSBBUpdateStatus(); };
    s.currentYM = [] { return GetCurrentYM(); };
    s.connection = [] { return tabula::currentConnection(); };
    s.runStep = [](const std::string &caption, std::function<void()> work) {
        return tolvar::f_ProgressUnit::RunStep(caption, std::move(work));
    };
    s.stepRunning = [] { return tolvar::f_ProgressUnit::StepRunning(); };
    return s;
}

} // namespace qelv::wisterly
