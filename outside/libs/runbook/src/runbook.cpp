/*
 * Holds one process-wide controller. InitControler fills it with the sub-application's entries
 * ahead of the shell's, and ExecuteFunc checks the function list, then asks modules in that order.
 * FreeControler unloads what ExecuteFunc loaded and resets everything, so no function runs before
 * InitControler or after FreeControler.
 */
#include "qelv/runbook/runbook.h"

#include "qelv/core/funcparams.h"
#include "qelv/platform/moduleloader.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace qelv::runbook {

namespace {

// ExecuteFunction (app handle, parent widget, function code, buffer variable): non-zero when the
// module ran the function; it leaves "ExecuteMsg" in the buffer when it refuses.
using ExecuteFn = int (*)(void *, void *, const char *, char **);

struct Controller
{
    std::vector<ModuleEntry> modules; // sub-application first
    std::vector<FunctionEntry> functions;
    // Handles kept loaded until FreeControler, one entry per distinct handle.
    std::vector<platform::ModuleHandle> loaded;
    void *appHandle = nullptr;
    // False until InitControler, and false again after FreeControler resets the whole struct.
    bool active = false;
};

Controller &ctl()
{
    static Controller c;
    return c;
}

void putMessage(char **buffer, const std::string &text)
{
    // A null buffer variable or a null buffer is skipped without a message.
    if (buffer && *buffer)
        SetBufferParamsValue(*buffer, "ExecuteMsg", text);
}

} // namespace

bool InitControler(const std::vector<ModuleEntry> &subModules,
                   const std::vector<FunctionEntry> &subFunctions,
                   const std::vector<ModuleEntry> &baseModules,
                   const std::vector<FunctionEntry> &baseFunctions, void *appHandle)
{
    // Unloads the modules of an earlier set-up before the lists are replaced.
    FreeControler();
    Controller &c = ctl();
    c.modules = subModules;
    c.modules.insert(c.modules.end(), baseModules.begin(), baseModules.end());
    // Sub-application functions come first, and ExecuteFunc takes the first code match, so one of
    // them hides a shell entry with the same code.
    c.functions = subFunctions;
    c.functions.insert(c.functions.end(), baseFunctions.begin(), baseFunctions.end());
    c.appHandle = appHandle;
    c.active = true;
    return true;
}

void FreeControler()
{
    Controller &c = ctl();
    for (auto h : c.loaded)
        platform::unloadModule(h);
    c = Controller{};
}

bool ExecuteFunc(void *parent, const std::string &code, char **buffer)
{
    Controller &c = ctl();
    const FunctionEntry *fn = nullptr;
    for (const auto &f : c.functions) {
        if (f.code == code) {
            fn = &f;
            break;
        }
    }
    if (!c.active || !fn || !fn->visible || !fn->enable) {
        putMessage(buffer, "功能[" + code + "]不可用。");
        return false;
    }
    for (const auto &m : c.modules) {
        // Disabled modules and modules of type VIEW are never asked.
        if (!m.enable || m.type == "VIEW")
            continue;
        platform::ModuleHandle h = platform::loadModule(m.path);
        if (!h)
            continue;
        auto run = platform::findExportAs<ExecuteFn>(h, "ExecuteFunction");
        if (!run) {
            platform::unloadModule(h);
            continue;
        }
        // One reference per module is kept until FreeControler; a repeated call drops its own.
        if (std::find(c.loaded.begin(), c.loaded.end(), h) == c.loaded.end())
            c.loaded.push_back(h);
        else
            platform::unloadModule(h);
        try {
            // Zero means this module declined, and the loop goes on to the next module.
            if (run(c.appHandle, parent, code.c_str(), buffer))
                return true;
        } catch (...) {
            // A throw ends the search, and later modules are not tried.
            putMessage(buffer, "功能[" + code + "]执行出错。");
            return false;
        }
    }
    // Keeps a refusal that a module left in the buffer instead of overwriting it with the generic
    // reason.
    if (buffer && *buffer && GetFuncParamsValue(ReadParamBuffer(*buffer), "ExecuteMsg").empty())
        putMessage(buffer, "没有模块提供功能[" + code + "]。");
    return false;
}

} // namespace qelv::runbook
