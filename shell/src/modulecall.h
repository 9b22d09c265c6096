#pragma once

// The module-call protocol: the shell addresses a module by its TYPE in the module list of its
// own definition, loads the library once per TYPE, finds the export by name and calls it with the
// application handle and a cross-module buffer carrying a parameter string in and out.

#include "shellglobal.h"

#include "qelv/platform/moduleloader.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class QWidget;

namespace qelv::shell {

inline constexpr char kTypeAppOption[] = "APPOPTION";
inline constexpr char kTypeCommunit[] = "COMMUNIT";
inline constexpr char kTypeLoginForm[] = "LOGINFORM";
inline constexpr char kTypeSelectCompany[] = "SELECTCOMPANY";
inline constexpr char kTypeUpdateProc[] = "UPDATEPROC";
inline constexpr char kTypeInitProc[] = "INITPROC";
inline constexpr char kTypeBulletin[] = "BULLETIN";

// One module entry of the shell's own definition, as the call needs it.
struct ModuleRef
{
    std::string type; // upper-cased
    std::string dllName;
    bool enable = false;
};

// Where the shell's modules are: the application folder, the shell definition's ROOTPATH and
// its module list, in file order.
struct ModuleSource
{
    std::string appPath;
    std::string rootPath;
    std::vector<ModuleRef> modules;
};

class DESKSHELL_EXPORT ModuleHost
{
public:
    using SourceFn = std::function<ModuleSource()>;

    ModuleHost(SourceFn source, void *appHandle);
    ~ModuleHost(); // releases every slot
    ModuleHost(const ModuleHost &) = delete;
    ModuleHost &operator=(const ModuleHost &) = delete;

    void setAppHandle(void *appHandle) { m_appHandle = appHandle; }
    void *appHandle() const { return m_appHandle; }

    // APPOPTION, COMMUNIT.
    bool InitSubModelParameter(std::string &message);
    bool UpdateZeqData(std::string &message);
    bool LoadCommunications(std::string &message);
    // LOGINFORM, SELECTCOMPANY: the parameter string travels in and out.
    bool LoadLoginForm(std::string &params, std::string &message);
    bool InitGlobalUserInfo(std::string &params, std::string &message);
    bool FilterUserAuthrz(std::string &params, std::string &message);
    bool LoadSelectCompanyForm(std::string &params, std::string &message);
    bool InitGlobalCompanyInfo(std::string &params, std::string &message);
    // UPDATEPROC, INITPROC.
    bool LoadUpdateProc(std::string &message);
    bool LoadInitProc(std::string &message);
    // BULLETIN, with the bulletin window.
    bool ReceiveNewBulletin(QWidget *window, std::string &message);
    bool ImportBulletinMeaage(QWidget *window, std::string &message);
    // nothingToCall, when given, tells that no bulletin module with the export is configured.
    bool PopupBulletin(QWidget *window, bool newOnly, std::string &message,
                       bool *nothingToCall = nullptr);

    // The company form, falling back to the login form until a company is chosen or the login
    // form is refused.
    bool SelectCompanyLoop(std::string &params, std::string &message);

    // Whether a module of the TYPE is configured (enabled) in the shell's definition.
    bool isConfigured(const std::string &type) const;
    platform::ModuleHandle slot(const std::string &type) const;

    // Releases every slot (FreeDLLProc, then unload).
    void releaseAll();

    bool CallFreeDLLProc(platform::ModuleHandle module, std::string &message);
    void ReleaseModuleDll(platform::ModuleHandle module);

private:
    struct Call;
    bool call(const Call &req, std::string *params, QWidget *window, std::string &message,
              bool *nothingToCall = nullptr);
    bool resolve(const Call &req, platform::ModuleHandle &handle, std::string &dllPath,
                 std::string &message, bool &configured);

    SourceFn m_source;
    void *m_appHandle = nullptr;
    std::map<std::string, platform::ModuleHandle> m_slots;
    std::map<std::string, std::string> m_slotPaths;
};

// Runs an export with a fresh zero-filled buffer of size bytes: input is copied in (it must be
// shorter than the buffer), the answer is read back within the buffer's bounds and the buffer is
// cleared and released on every path. A C++ exception leaving the module is caught and reported
// through error. widget selects the three-argument form.
struct ExportResult
{
    bool ok = false;
    bool raised = false;
    std::string answer;
    std::string error;
};
DESKSHELL_EXPORT ExportResult runExport(void *fn, void *appHandle, QWidget *widget, int size,
                                        const std::string &input, bool withWidget);

} // namespace qelv::shell
