/*
 * Loads business modules named by a source callback and calls their exported functions through a
 * parameter-string buffer. Each public method hands a fixed Call descriptor to call(). call()
 * takes a handle from the per-type slot map or loads the configured file through resolve(), looks
 * up the export and runs it in runExport(). A raised or false result becomes a formatted message
 * and a log entry. Non-bulletin handles enter the slot map as soon as they load, bulletin handles
 * only after a usable call, and releaseAll(), also run by the destructor, calls each slot's
 * FreeDLLProc and unloads it.
 */
#include "modulecall.h"

#include "bridge.h"
#include "shellhelpers.h"

#include "qelv/core/funcparams.h"
#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/core/paths.h"
#include "qelv/platform/moduleabi.h"

#include <cstring>
#include <exception>
#include <filesystem>

namespace qelv::shell {

namespace {

// Decides what call() reports when an export returns false with an empty ResultMsgStr.
enum class FalseStyle {
    Always,        // message even when the module gave no reason
    EmptyIsCancel, // no reason: the operator cancelled, empty message
    EmptyIsFiller, // no reason: a fixed filler text as the parameter
};

constexpr char kEmptyReason[] = "模块返回空错误信息";

// Log text: the bracketed trace code and module path, then the reason on a second line;
// callFailLog has the same shape with its own code.
std::string loadFailLog(const std::string &path, const std::string &reason)
{
    return "[70017004]系统启动装载业务组件时不成功：[" + path + "]\n[" + reason + "]";
}

std::string callFailLog(const std::string &path, const std::string &reason)
{
    return "[70017003]系统启动调用业务组件时不成功：[" + path + "]\n[" + reason + "]";
}

} // namespace

// Descriptors use positional aggregate initialisation, so every initializer below depends on this
// field order, and the four trailing flags default to false. size is the parameter buffer's byte
// length; inOut copies the answer back into params on success; falseId and raiseTrace pick the
// message and trace code for a false result and for a raised call.
struct ModuleHost::Call
{
    const char *type;
    const char *exportName;
    int size;
    bool inOut;
    const char *label;
    int falseId;
    FalseStyle falseStyle;
    const char *raiseTrace;
    bool shellLog = false; // APPOPTION writes the shell log file
    bool bulletin = false; // errors swallowed, handle kept only after success
    bool slotOnly = false; // uses a loaded slot, never loads
    // A missing export fails the call instead of counting as nothing to call.
    bool exportRequired = false;
};

// The input must be strictly shorter than size: with 255, a 254-character string runs and a
// 255-character one is refused before any allocation. call() passes its bulletin flag as
// withWidget, so only bulletin exports receive the widget.
ExportResult runExport(void *fn, void *appHandle, QWidget *widget, int size,
                       const std::string &input, bool withWidget)
{
    ExportResult r;
    if (!fn) {
        r.error = "missing export";
        return r;
    }
    if (size <= 0 || input.size() >= size_t(size)) {
        r.raised = true;
        r.error = "参数串超出缓冲区长度";
        return r;
    }
    char *buffer = fnd::getMem(size);
    if (!buffer) {
        r.raised = true;
        r.error = "缓冲区分配失败";
        return r;
    }
    std::memcpy(buffer, input.data(), input.size());
    char *variable = buffer;
    try {
        int result = withWidget
                         ? reinterpret_cast<QelvWidgetModuleFn>(fn)(appHandle, widget, &variable)
                         : reinterpret_cast<QelvModuleFn>(fn)(appHandle, &variable);
        // Any non-zero return counts as success; the answer is read either way.
        r.ok = result != 0;
        // The answer is read through the variable while it holds a live cross-module buffer (ours,
        // or one the module put in its place), never past that buffer's end.
        r.answer = ReadParamBuffer(variable);
    } catch (const std::exception &e) {
        // Only exceptions that come back as C++ exceptions are caught; the raised flag keeps them
        // apart from a false result.
        r.raised = true;
        r.error = e.what();
    } catch (...) {
        r.raised = true;
        r.error = "未知错误";
    }
    // Both buffers are cleared (the string may carry a password) and released, unless the module
    // released one already.
    for (char *p : {variable, buffer}) {
        if (size_t n = VornMemSize(p)) {
            std::memset(p, 0, n);
            fnd::freeMem(p);
        }
    }
    return r;
}

ModuleHost::ModuleHost(SourceFn source, void *appHandle)
    : m_source(std::move(source))
    , m_appHandle(appHandle)
{}

ModuleHost::~ModuleHost()
{
    releaseAll();
}

bool ModuleHost::isConfigured(const std::string &type) const
{
    // Without a source nothing counts as configured. type must be given in upper case, since it is
    // compared with the upper-cased configured type; disabled entries are skipped, and the source
    // is asked anew on each call.
    if (!m_source)
        return false;
    ModuleSource src = m_source();
    for (const auto &m : src.modules) {
        if (text::upperAscii(m.type) == type && m.enable)
            return true;
    }
    return false;
}

platform::ModuleHandle ModuleHost::slot(const std::string &type) const
{
    auto it = m_slots.find(type);
    // Null for a type with no loaded module.
    return it == m_slots.end() ? nullptr : it->second;
}

bool ModuleHost::resolve(const Call &req, platform::ModuleHandle &handle, std::string &dllPath,
                         std::string &message, bool &configured)
{
    // Returns true with configured false when no enabled entry matches, true with a handle on
    // success, and false with message set on any load failure; a slot hit returns at once with its
    // stored path.
    configured = true;
    handle = slot(req.type);
    if (handle) {
        dllPath = m_slotPaths[req.type];
        return true;
    }
    ModuleSource src = m_source ? m_source() : ModuleSource{};
    const ModuleRef *found = nullptr;
    for (const auto &m : src.modules) {
        // Bulletin types are matched exactly; all others by the upper-cased configured type.
        bool typeMatches = req.bulletin ? m.type == req.type : text::upperAscii(m.type) == req.type;
        if (typeMatches && m.enable) {
            found = &m;
            break;
        }
    }
    if (!found) {
        configured = false;
        return true;
    }
    // The path is the application folder with a trailing slash, then the root path, then the
    // module name, passed through the platform's module file naming and normalised before the
    // checks below.
    std::string appPath = path::withSlash(path::fromConfig(src.appPath));
    std::string configured_path = appPath + path::fromConfig(src.rootPath) +
                                  path::fromConfig(found->dllName);
    dllPath = path::normalise(platform::moduleFileName(configured_path));
    auto logIt = [&](const std::string &text) {
        if (req.shellLog)
            WriteShellLog(text);
        else
            fnd::logError(text);
    };
    // Module paths from definition files stay inside the application folder.
    if (!path::isInside(path::normalise(appPath), dllPath)) {
        message = fnd::GetMsg(101010, {"70017004", req.label, dllPath});
        logIt(loadFailLog(dllPath, "模块路径不在应用目录内"));
        return false;
    }
    std::error_code ec;
    // A failed status check counts as not a file; the error_code keeps it from throwing.
    if (!std::filesystem::is_regular_file(dllPath, ec)) {
        message = fnd::GetMsg(101008, {"70017001", req.label, dllPath});
        logIt(message);
        return false;
    }
    std::string error;
    handle = platform::loadModule(dllPath, &error);
    if (!handle) {
        message = fnd::GetMsg(101010, {"70017004", req.label, dllPath});
        logIt(loadFailLog(dllPath, error));
        return false;
    }
    // resolve never stores the handle; call() decides whether it enters the slot map.
    return true;
}

bool ModuleHost::call(const Call &req, std::string *params, QWidget *window, std::string &message,
                      bool *nothingToCall)
{
    // message and nothingToCall start cleared so earlier values never carry into this result.
    message.clear();
    if (nothingToCall)
        *nothingToCall = false;
    auto logIt = [&](const std::string &text) {
        if (req.shellLog)
            WriteShellLog(text);
        else
            fnd::logError(text);
    };
    platform::ModuleHandle handle = nullptr;
    std::string dllPath;
    // slotOnly calls such as UpdateZeqData fail unless an earlier call of the same type loaded the
    // module.
    if (req.slotOnly) {
        handle = slot(req.type);
        if (!handle) {
            message = fnd::GetMsg(101010, {"70017004", req.label, ""});
            logIt(loadFailLog("", "no module loaded"));
            return false;
        }
    } else {
        bool configured = true;
        if (!resolve(req, handle, dllPath, message, configured))
            return false;
        if (!configured) {
            if (nothingToCall)
                *nothingToCall = true;
            return true; // a module that is not configured: nothing to call
        }
        // Non-bulletin handles are kept from here on, even if the export is missing or fails, so
        // releaseAll frees them later.
        if (!req.bulletin) {
            m_slots[req.type] = handle;
            m_slotPaths[req.type] = dllPath;
        }
    }

    void *fn = platform::findExport(handle, req.exportName);
    if (!fn) {
        if (req.exportRequired) {
            // A login or company module without its exports must not let start-up through.
            message = fnd::GetMsg(101010, {"70017004", req.label, dllPath});
            logIt(loadFailLog(dllPath, std::string("缺少输出函数 ") + req.exportName));
            return false;
        }
        // A bulletin module without this export is still kept, and the call reports nothing to
        // call.
        if (req.bulletin) {
            m_slots[req.type] = handle;
            m_slotPaths[req.type] = dllPath;
        }
        if (nothingToCall)
            *nothingToCall = true;
        return true;
    }

    std::string input;
    if (params && req.inOut)
        input = *params;
    else if (params)
        input = *params; // a fixed input such as "RecNew=1"
    ExportResult r = runExport(fn, m_appHandle, window, req.size, input, req.bulletin);
    // A raised bulletin call logs nothing and leaves message empty; its handle is unloaded only
    // when it was freshly loaded, not when it came from the slot.
    if (r.raised) {
        if (req.bulletin) {
            if (!slot(req.type))
                platform::unloadModule(handle);
            return false;
        }
        message = fnd::GetMsg(101010, {req.raiseTrace, req.label, dllPath});
        logIt(callFailLog(dllPath, r.error));
        return false;
    }
    if (r.ok) {
        // params is replaced only when an in/out call succeeds; a false result leaves it as it
        // was.
        if (req.inOut && params)
            *params = r.answer;
        if (req.bulletin) {
            m_slots[req.type] = handle;
            m_slotPaths[req.type] = dllPath;
        }
        return true;
    }
    if (req.bulletin && !slot(req.type))
        platform::unloadModule(handle);
    // The module's reason is the ResultMsgStr parameter of its answer. Under EmptyIsCancel an
    // empty reason returns false with an empty message and no log entry.
    std::string v = fnd::getParam(r.answer, "ResultMsgStr");
    if (v.empty() && req.falseStyle == FalseStyle::EmptyIsCancel)
        return false;
    if (v.empty() && req.falseStyle == FalseStyle::EmptyIsFiller)
        v = kEmptyReason;
    message = fnd::GetMsg(req.falseId, {"70017002", req.label, v});
    logIt(message);
    return false;
}

namespace {
using FS = FalseStyle;
}

// Loads the kTypeAppOption module into its slot and writes to the shell log; UpdateZeqData reuses
// that slot and fails if this has not run first.
bool ModuleHost::InitSubModelParameter(std::string &message)
{
    static const Call c{kTypeAppOption,
                        "InitSubModelParameter",
                        255,
                        false,
                        "初始化参数",
                        101009,
                        FS::Always,
                        "70017004",
                        true};
    return call(c, nullptr, nullptr, message);
}

bool ModuleHost::UpdateZeqData(std::string &message)
{
    // Slot-only and shell-logged: it reuses the module InitSubModelParameter loaded.
    static const Call c{kTypeAppOption, "UpdateZeqData", 255,  false, "数据库升级", 101009,
                        FS::Always,     "70017004",      true, false, true};
    return call(c, nullptr, nullptr, message);
}

bool ModuleHost::LoadCommunications(std::string &message)
{
    static const Call c{kTypeCommunit, "LoadCommunications", 255,       false, "初始化通讯",
                        101009,        FS::Always,           "70017004"};
    return call(c, nullptr, nullptr, message);
}

bool ModuleHost::LoadLoginForm(std::string &params, std::string &message)
{
    // In/out through a 500-byte buffer with the export required; an empty reason on false is the
    // cancel case.
    static const Call c{kTypeLoginForm,    "LoadLoginForm", 500,   true,  "用户登录向导", 101010,
                        FS::EmptyIsCancel, "70017004",      false, false, false,          true};
    return call(c, &params, nullptr, message);
}

bool ModuleHost::InitGlobalUserInfo(std::string &params, std::string &message)
{
    // An empty reason on false becomes the filler text, so a message is always produced.
    static const Call
        c{kTypeLoginForm,    "InitGlobalUserInfo", 500,   true,  "用户信息设置", 101010,
          FS::EmptyIsFiller, "70017004",           false, false, false,          true};
    return call(c, &params, nullptr, message);
}

bool ModuleHost::FilterUserAuthrz(std::string &params, std::string &message)
{
    static const Call c{kTypeLoginForm,    "FilterUserAuthrz", 500,   true,  "用户权限设置", 101010,
                        FS::EmptyIsFiller, "70017004",         false, false, false,          true};
    return call(c, &params, nullptr, message);
}

bool ModuleHost::LoadSelectCompanyForm(std::string &params, std::string &message)
{
    // Same flags as LoadLoginForm, but a raised call reports the other trace code.
    static const Call c{kTypeSelectCompany,
                        "LoadSelectCompanyForm",
                        500,
                        true,
                        "用户选择企业",
                        101010,
                        FS::EmptyIsCancel,
                        "70017003",
                        false,
                        false,
                        false,
                        true};
    return call(c, &params, nullptr, message);
}

bool ModuleHost::InitGlobalCompanyInfo(std::string &params, std::string &message)
{
    static const Call c{kTypeSelectCompany,
                        "InitGlobalCompanyInfo",
                        500,
                        true,
                        "设置企业信息",
                        101010,
                        FS::EmptyIsFiller,
                        "70017003",
                        false,
                        false,
                        false,
                        true};
    return call(c, &params, nullptr, message);
}

bool ModuleHost::LoadUpdateProc(std::string &message)
{
    // A module without this export counts as nothing to call and succeeds.
    static const Call c{kTypeUpdateProc, "LoadUpdateProc",  255,       false, "升级管理",
                        101010,          FS::EmptyIsCancel, "70017003"};
    return call(c, nullptr, nullptr, message);
}

bool ModuleHost::LoadInitProc(std::string &message)
{
    static const Call c{kTypeInitProc, "LoadInitProc",    255,       false, "初始化向导",
                        101010,        FS::EmptyIsCancel, "70017003"};
    return call(c, nullptr, nullptr, message);
}

bool ModuleHost::ReceiveNewBulletin(QWidget *window, std::string &message)
{
    // Bulletin calls pass window to the export and keep the module in its slot only after a call
    // that succeeds or finds no export.
    static const Call c{kTypeBulletin, "ReceiveNewBulletin", 255,        false, "公告",
                        101009,        FS::Always,           "70017004", false, true};
    return call(c, nullptr, window, message);
}

bool ModuleHost::ImportBulletinMeaage(QWidget *window, std::string &message)
{
    static const Call c{kTypeBulletin, "ImportBulletinMeaage",
                        255,           false,
                        "公告",        101009,
                        FS::Always,    "70017004",
                        false,         true};
    return call(c, nullptr, window, message);
}

bool ModuleHost::PopupBulletin(QWidget *window, bool newOnly, std::string &message,
                               bool *nothingToCall)
{
    static const Call c{kTypeBulletin, "PopupBulletin", 255,        false, "公告",
                        101009,        FS::Always,      "70017004", false, true};
    // newOnly sends RecNew=1; otherwise the input is empty.
    std::string input = newOnly ? fnd::setParam("", "RecNew", "1") : std::string();
    return call(c, &input, window, message, nothingToCall);
}

bool ModuleHost::SelectCompanyLoop(std::string &params, std::string &message)
{
    // Repeats until a company is chosen: each failed company step reopens login, and a failed or
    // cancelled login ends the loop with false; message holds the last step's text.
    for (;;) {
        if (LoadSelectCompanyForm(params, message))
            return true;
        if (!LoadLoginForm(params, message))
            return false;
    }
}

bool ModuleHost::CallFreeDLLProc(platform::ModuleHandle module, std::string &message)
{
    message.clear();
    // A null handle gives false with an empty message.
    if (!module)
        return false;
    void *fn = platform::findExport(module, "FreeDLLProc");
    if (!fn) {
        message = fnd::GetMsg(101022, {"70017026", "FreeDLLProc"});
        return false;
    }
    // Runs with an empty input in a 500-byte buffer; a false result passes the module's
    // ResultMsgStr on as message, unformatted.
    ExportResult r = runExport(fn, m_appHandle, nullptr, 500, std::string(), false);
    if (r.raised) {
        message = fnd::GetMsg(101023, {"70017027"});
        fnd::logError("[70017027]调用组件释放资源方法出错！原因：" + r.error);
        return false;
    }
    if (!r.ok) {
        message = fnd::getParam(r.answer, "ResultMsgStr");
        return false;
    }
    return true;
}

void ModuleHost::ReleaseModuleDll(platform::ModuleHandle module)
{
    if (!module)
        return;
    // Unloads even when FreeDLLProc is missing or fails; its message is dropped.
    guarded(
        "ModuleHost::ReleaseModuleDll",
        [&] {
            std::string ignored;
            CallFreeDLLProc(module, ignored);
            platform::unloadModule(module);
        },
        NoticeKind::Logged);
}

void ModuleHost::releaseAll()
{
    // The map is moved out first so m_slots is empty while modules are released, and cleared
    // because a moved-from map is left valid but unspecified.
    auto loaded = std::move(m_slots);
    m_slots.clear();
    m_slotPaths.clear();
    for (auto &[type, handle] : loaded)
        ReleaseModuleDll(handle);
}

} // namespace qelv::shell
