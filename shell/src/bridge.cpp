/*
 * Gives the shell one namespace for its foundation calls: cross-module buffers, parameter strings,
 * catalogue messages and dialogs, the log, file ciphering, database connections and the function
 * runner. Most functions pass their arguments to the conduit, message, keystone or runbook
 * libraries and return the result unchanged. A few adapt it: getMem turns a failed allocation into
 * nullptr, logError falls back to the shell's log file, InitMsgList turns an exception into a
 * false return, and runbookInit builds the runner's lists from sub-application records.
 * runbookFree undoes runbookInit.
 */
#include "bridge.h"

#include "registry.h"
#include "shellhelpers.h"

#include "qelv/conduit/registry.h"
#include "qelv/core/funcparams.h"
#include "qelv/keystone/log.h"
#include "qelv/message/msgboxes.h"
#include "qelv/message/msgcatalogue.h"
#include "qelv/platform/moduleloader.h"
#include "qelv/runbook/runbook.h"

namespace qelv::shell::fnd {

// Callers test the returned pointer rather than a flag: nullptr whenever VornGetMem reports
// failure.
char *getMem(int size)
{
    char *p = nullptr;
    if (!VornGetMem(p, size))
        return nullptr;
    return p;
}

// Buffers from getMem come back through here, since VornFreeMem is the release that pairs with
// VornGetMem.
void freeMem(char *p)
{
    VornFreeMem(p);
}

std::string getParam(std::string_view params, std::string_view name)
{
    return GetFuncParamsValue(params, name);
}

std::string setParam(std::string_view params, std::string_view name, std::string_view value)
{
    return SetFuncParamsValue(params, name, value);
}

std::string GetMsg(int code, std::initializer_list<std::string_view> params)
{
    return message::GetMsg(code, message::MsgParams(params));
}

// Interim until the log is merged.
// The system log (type "0" errors, type "1" information). An error the log cannot take yet (the
// main database is not open) goes to the shell's own log file instead of being lost.
void logError(std::string_view text)
{
    if (!keystone::Error("0", text))
        WriteShellLog(text);
}

void logInfo(std::string_view text)
{
    keystone::Info("1", text);
}

} // namespace qelv::shell::fnd

#include <fstream>
#include <sstream>

namespace qelv::shell::fnd {

bool decipherFile(const std::string &path, std::string &plain, std::string &reason)
{
    return conduit::FileDecrypt(path, plain, reason);
}

bool encipherFile(const std::string &path, const std::string &plain, std::string &reason)
{
    return conduit::FileEncrypt(path, plain, reason);
}

} // namespace qelv::shell::fnd

#include <algorithm>
#include <functional>

namespace qelv::shell::fnd {

bool InitADOCon(const std::string &configFile, const std::string &subAppCode,
                const std::string &subAppFolder, std::string &message)
{
    return conduit::InitADOCon(configFile, subAppCode, subAppFolder, message);
}

bool FreeADOConSubApp(const std::string &subAppCode, std::string &message)
{
    return conduit::FreeADOConSubApp(subAppCode, message);
}

bool FreeADOCon(std::string &message)
{
    return conduit::FreeADOCon(message);
}

std::vector<std::string> openConnectionNames()
{
    std::vector<std::string> names;
    // Only the names are wanted, so nullptr is passed for the registry's second output.
    conduit::GetADORegistry(&names, nullptr);
    return names;
}

bool InitMsgList(const std::string &file, std::string &message)
{
    try {
        return message::InitMsgList(file, message);
    } catch (const std::exception &e) {
        // A malformed file is a load failure, not a crash.
        message = e.what();
        return false;
    }
}

void FreeMsgList()
{
    message::FreeMsgList();
}

void setMessageObserver(std::function<int(const std::string &text)> o)
{
    // The wrapper drops the message type and the third string and passes only the text on. The
    // observer's int becomes the dialog's answer, and o is captured by value so it lives as long
    // as the dialog hook does.
    if (o) {
        message::setMsgDialog([o](message::TMsgType, const std::string &text, const std::string &) {
            return o(text);
        });
    } else {
        // An empty function clears the dialog hook rather than leaving a wrapper around an empty
        // observer.
        message::setMsgDialog({});
    }
}

void InfoMsgBox(const std::string &text)
{
    message::InfoMsgBox(text);
}

int InforMsg(int code, std::initializer_list<std::string_view> params)
{
    return message::InforMsg(code, message::MsgParams(params));
}

} // namespace qelv::shell::fnd

namespace qelv::shell::fnd {

namespace {

// Appends a record's modules and functions in record order, and a null record adds nothing. A
// module whose path pathInAppFolder leaves empty is left out, while every function is copied
// without a test.
void runbookLists(const TSubAppInfo *info, std::vector<runbook::ModuleEntry> &modules,
                  std::vector<runbook::FunctionEntry> &functions)
{
    if (!info)
        return;
    for (const auto &m : info->Modules) {
        std::string path = pathInAppFolder(info->ROOTPATH, platform::moduleFileName(m->DLL_NAME));
        if (!path.empty())
            modules.push_back({m->TYPE, path, m->ENABLE});
    }
    for (const auto &f : info->Functions)
        functions.push_back({f->CODE, f->VISIBLE, f->ENABLE});
}

} // namespace

void runbookInit(const TSubAppInfo *sub, const TSubAppInfo *base, void *appHandle)
{
    std::vector<runbook::ModuleEntry> subModules, baseModules;
    std::vector<runbook::FunctionEntry> subFunctions, baseFunctions;
    runbookLists(sub, subModules, subFunctions);
    // When the entered sub-application is the base record itself, the base lists stay empty so its
    // entries are not passed twice.
    if (base != sub)
        runbookLists(base, baseModules, baseFunctions);
    runbook::InitControler(subModules, subFunctions, baseModules, baseFunctions, appHandle);
}

void runbookFree()
{
    runbook::FreeControler();
}

} // namespace qelv::shell::fnd

#include "qelv/keystone/globalparam.h"

namespace qelv::shell::fnd {

void IniGlobalParameter()
{
    keystone::IniGlobalParameter();
}

} // namespace qelv::shell::fnd
