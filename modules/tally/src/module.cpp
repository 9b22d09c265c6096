// The function module of the withholding sub-application. The function runner calls its
// ExecuteFunction with a function code; the function's name (FUNC_NAME of the function file)
// says which page or operation serves it. Pages dock in the shell's client panel as tabs, one
// per function: the function runner brings an open page forward instead of running its function
// again. A function of another name is left to the next module.

#include "qelv/tally/module.h"

#include "internal.h"
#include "operations.h"

#include "qelv/core/funcparams.h"
#include "qelv/core/guard.h"
#include "qelv/platform/moduleabi.h"
#include "qelv/platform/moduleloader.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/tally/pages.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

namespace qelv::tally {

namespace {

// The open page of each function code.
std::map<std::string, QPointer<QWidget>> &openPages()
{
    static std::map<std::string, QPointer<QWidget>> pages;
    return pages;
}

// The function of that code in the current sub-application, else in the shell's own entry.
const TFuncConfig *findFunction(const std::string &code)
{
    for (const auto *info : {switchyard::GetCurSubAppInfo(), switchyard::GetMainFrameInfo()}) {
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
        SetBufferParamsValue(*buffer, "ExecuteMsg", text);
}

// Docks a page in the shell's client panel, registered there as the function's tab.
void dock(QWidget *fallbackParent, const TFuncConfig &fn, QWidget *page)
{
    QWidget *host = switchyard::GetgsMainFrameParentForm();
    const std::string params =
        host ? SetFuncParamsValue("", "ModalFormMsg", "!00!|" + fn.CODE + "|" + fn.DISPLAY)
             : std::string();
    if (!host)
        host = fallbackParent;
    // The page belongs to the function that opened it, whatever tab is active.
    if (auto *form = qobject_cast<hostedforms::Tfrm_Custom *>(page))
        form->FuncCode = form->CurFuncCode = fn.CODE;
    page->setParent(host);
    openPages()[fn.CODE] = page;
    hostedforms::ShowHostedForm(host, page, params, false, "", "");
}

// A plug-in of the sub-application's module folder that shows its own page (the backup and
// restore page).
struct PlugInFunction
{
    const char *funcName;
    const char *library;
    const char *exportName;
};

const PlugInFunction kPlugIns[] = {
    {"DbBackupRestore", "Safekeep.dll", "ShowDbBackupRestoreProc"},
};

// Functions that run an exchange or a step of the view module instead of a page.
struct Operation
{
    const char *funcName;
    bool (*run)(std::string &message);
};

const Operation kOperations[] = {
    {"DeclareMonth", DeclareMonth},
    {"FetchFeedback", FetchFeedback},
    {"BackEntry", OpenBackEntry},
    {"BuildBackEntry", BuildBackEntryMonths},
    {"SendBackEntry", SendBackEntryMonths},
    {"BackEntryFeedback", FetchBackEntryFeedback},
    {"FinishBackEntry", FinishBackEntry},
};

// Pages of their own kind.
struct PageFunction
{
    const char *funcName;
    QWidget *(*make)();
};

const PageFunction kPages[] = {
    {"TaxPayment", [] { return static_cast<QWidget *>(NewTaxPaymentPage(nullptr)); }},
    {"PenaltyDecisions", [] { return static_cast<QWidget *>(NewPenaltyPage(nullptr)); }},
    {"LateFees", [] { return static_cast<QWidget *>(NewLateFeePage(nullptr)); }},
};

// The plug-ins this module loaded, by path. They go when this module is unloaded: the function
// runner lets it go only after the shell has freed the docked pages, the plug-ins' among them.
class PlugInLibraries
{
public:
    PlugInLibraries() = default;
    PlugInLibraries(const PlugInLibraries &) = delete;
    PlugInLibraries &operator=(const PlugInLibraries &) = delete;
    ~PlugInLibraries()
    {
        for (auto &[path, lib] : m_loaded)
            platform::unloadModule(lib);
    }

    platform::ModuleHandle &operator[](const std::string &path) { return m_loaded[path]; }

private:
    std::map<std::string, platform::ModuleHandle> m_loaded;
};

bool runPlugIn(const PlugInFunction &entry, void *appHandle, QWidget *parent,
               const TFuncConfig &fn, char **buffer)
{
    using ShowProc = void (*)(void *appHandle, void *parent, char **params);
    static PlugInLibraries loaded;
    const std::string path =
        platform::libraryFolder(reinterpret_cast<const void *>(&findFunction)) +
        platform::moduleFileName(entry.library);
    platform::ModuleHandle &lib = loaded[path];
    std::string err;
    if (!lib)
        lib = platform::loadModule(path, &err);
    auto show = lib ? platform::findExportAs<ShowProc>(lib, entry.exportName) : nullptr;
    if (!show) {
        refuse(buffer, "功能[" + fn.CODE + "]的模块" + entry.library + "不能装载：" + err);
        return false;
    }
    QWidget *host = switchyard::GetgsMainFrameParentForm();
    if (host && buffer && *buffer)
        SetBufferParamsValue(*buffer, "ModalFormMsg", "!00!|" + fn.CODE + "|" + fn.DISPLAY);
    show(appHandle, host ? host : parent, buffer);
    return true;
}

} // namespace

bool SettleOpenReports(const std::string &agent, const std::string &declarationMonth)
{
    for (const auto &[code, page] : openPages()) {
        auto *report = qobject_cast<ReportPage *>(page.data());
        if (report && report->book().work().agent == agent &&
            report->book().work().declarationMonth() == declarationMonth &&
            !report->SettleBeforeDeclaring())
            return false;
    }
    return true;
}

void FollowOpenPages()
{
    // A copy: a page may close while it follows.
    const auto pages = openPages();
    for (const auto &[code, page] : pages)
        if (auto *business = qobject_cast<BusinessPage *>(page.data());
            business && business->isVisible())
            business->FollowWork();
}

bool RunFunction(QWidget *parent, const TFuncConfig &fn, std::string &message)
{
    for (const Operation &op : kOperations)
        if (fn.FUNC_NAME == op.funcName)
            return op.run(message);
    if (fn.FUNC_NAME == "ExportBackEntry")
        return ExportBackEntryMonths(parent, message);
    if (fn.FUNC_NAME == "ImportAuditFile")
        return ImportAuditFile(parent, message);
    for (const PageFunction &p : kPages)
        if (fn.FUNC_NAME == p.funcName) {
            dock(parent, fn, p.make());
            return true;
        }
    const WorkMonth work = WorkMonth::fromGlobals();
    if (fn.FUNC_NAME == "TaxpayerInfo") {
        dock(parent, fn, new TaxpayerPage(nullptr, StandardServices(), work, LoadTaxpayerCodes()));
        return true;
    }
    if (const ReportKind *kind = FindReportKind(fn.FUNC_NAME)) {
        auto *page = new ReportPage(nullptr, *kind, StandardServices(), work, FormulaBook::current());
        page->model()->idTypeName = [codes = LoadTaxpayerCodes()](const std::string &code) {
            return QString::fromStdString(codes.idTypeName(code));
        };
        if (kind->item.empty() && !kind->perMonth) // the item is chosen per row
            page->SetIncomeItems(LoadIncomeItems());
        dock(parent, fn, page);
        return true;
    }
    message = "功能[" + fn.CODE + "]不可用。";
    return false;
}

bool Serves(const std::string &funcName)
{
    for (const auto &p : kPlugIns)
        if (funcName == p.funcName)
            return true;
    for (const Operation &op : kOperations)
        if (funcName == op.funcName)
            return true;
    for (const PageFunction &p : kPages)
        if (funcName == p.funcName)
            return true;
    if (funcName == "ExportBackEntry" || funcName == "ImportAuditFile")
        return true;
    return funcName == "TaxpayerInfo" || FindReportKind(funcName) != nullptr;
}

} // namespace qelv::tally

QELV_MODULE_EXPORT int ExecuteFunction(void *appHandle, void *parent, const char *code,
                                       char **buffer)
{
    using namespace qelv::tally;
    int done = 0;
    qelv::guarded(
        "ExecuteFunction",
        [&] {
            const qelv::TFuncConfig *fn = findFunction(code ? code : "");
            if (!fn || !Serves(fn->FUNC_NAME))
                return;
            for (const auto &p : kPlugIns)
                if (fn->FUNC_NAME == p.funcName) {
                    done = runPlugIn(p, appHandle, static_cast<QWidget *>(parent), *fn, buffer);
                    return;
                }
            std::string message;
            done = RunFunction(static_cast<QWidget *>(parent), *fn, message);
            if (!done)
                refuse(buffer, message);
        },
        qelv::NoticeKind::Logged);
    return done;
}
