// The function module of the demo's withholding sub-application. The function runner calls
// its ExecuteFunction with a function code; the function's name (FUNC_NAME of the function
// file) says which plug-in export shows it. The plug-in is loaded from this module's folder and
// stays loaded: its page outlives the call. A function of another name is left to the next
// module.

#include "qelv/core/funcparams.h"
#include "qelv/core/guard.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/platform/moduleabi.h"
#include "qelv/platform/moduleloader.h"

#include <QWidget>

#include <map>
#include <string>

namespace {

using ShowProc = void (*)(void *appHandle, void *parent, char **params);

struct PlugInFunction
{
    const char *funcName;
    const char *library;
    const char *exportName;
};

const PlugInFunction kFunctions[] = {
    {"DbBackupRestore", "Safekeep.dll", "ShowDbBackupRestoreProc"},
};

// The function of that code in the current sub-application, else in the shell's own entry.
const qelv::TFuncConfig *findFunction(const std::string &code)
{
    for (const auto *info :
         {qelv::keystone::GetCurSubAppInfo(), qelv::keystone::GetMainFrameInfo()}) {
        if (!info)
            continue;
        for (const auto &f : info->Functions)
            if (f && f->CODE == code)
                return f.get();
    }
    return nullptr;
}

void refuse(char **buffer, const std::string &text)
{
    if (buffer && *buffer)
        qelv::SetBufferParamsValue(*buffer, "ExecuteMsg", text);
}

} // namespace

QELV_MODULE_EXPORT int ExecuteFunction(void *appHandle, void *parent, const char *code,
                                       char **buffer)
{
    int done = 0;
    qelv::guarded(
        "ExecuteFunction",
        [&] {
            const std::string c = code ? code : "";
            const qelv::TFuncConfig *fn = findFunction(c);
            const PlugInFunction *entry = nullptr;
            for (const auto &f : kFunctions)
                if (fn && fn->FUNC_NAME == f.funcName)
                    entry = &f;
            if (!entry)
                return;
            static std::map<std::string, qelv::platform::ModuleHandle> loaded;
            const std::string path = qelv::platform::libraryFolder(
                                         reinterpret_cast<const void *>(&findFunction)) +
                                     entry->library;
            qelv::platform::ModuleHandle &lib = loaded[path];
            std::string err;
            if (!lib)
                lib = qelv::platform::loadModule(path, &err);
            auto show = lib ? qelv::platform::findExportAs<ShowProc>(lib, entry->exportName)
                            : nullptr;
            if (!show) {
                refuse(buffer, "功能[" + c + "]的模块" + entry->library + "不能装载：" + err);
                return;
            }
            // Docked in the shell's client panel and registered there as the function's tab.
            QWidget *host = qelv::keystone::GetgsMainFrameParentForm();
            if (host && buffer && *buffer)
                qelv::SetBufferParamsValue(*buffer, "ModalFormMsg", "!00!|" + c + "|" + fn->DISPLAY);
            show(appHandle, host ? host : parent, buffer);
            done = 1;
        },
        qelv::NoticeKind::Logged);
    return done;
}
