#pragma once

// TAppContainer: the one container of the process. It owns the module slots, the cached
// sub-application views and the registry's lifetime, and enters, switches and leaves
// sub-applications. It sees the main window as an IFrameHost.

#include "modulecall.h"
#include "shellglobal.h"
#include "subappinfo.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace qelv::shell {

class IFrameHost;
class TSubAppView;
class TFrmView;

class DESKSHELL_EXPORT TAppContainer
{
public:
    TAppContainer();
    ~TAppContainer();
    TAppContainer(const TAppContainer &) = delete;
    TAppContainer &operator=(const TAppContainer &) = delete;

    ModuleHost &modules() { return m_modules; }
    // The main window the group bar was built in; null before that and once the window is gone.
    IFrameHost *mainFrame() const { return m_mainWindow ? m_mainFrame : nullptr; }
    TSubAppView *currentView() const { return m_currentView; }
    TSubAppView *FindSubAppView(const std::string &code) const;
    int viewCount() const { return int(m_views.size()); }
    // Frees every cached view from the last to the first; none is current afterwards.
    void freeViews();

    // ENABLE and VISIBLE of every sub-application and each of its functions.
    static void SetAllSubAppsEnabled(bool value);

    bool BuildSubAppGroupBar(IFrameHost *mainFrame, bool firstStart, std::string &message);
    void OpenSubAppGroup(const std::string &code, bool &allow, bool confirm);
    bool EnterSubApp(const std::string &code, bool confirm, std::string &message);
    static bool CheckFrameVersion(const std::string &code, std::string &version,
                                  std::string &shellVersion, std::string &frameLowVersion);
    bool OpenSubAppDatabase(const std::string &code, std::string &message);
    bool LoadSubAppView(TSubAppInfo *info, TFrmView *viewForm, std::string &message);
    bool HasOpenTabs() const;
    std::string ChooseDefaultSubApp();
    void StartDefaultSubApp(std::string code);

    // Main window caption while a sub-application is entered.
    static QString captionFor(const TSubAppInfo *info);

private:
    ModuleHost m_modules;
    IFrameHost *m_mainFrame = nullptr;
    QPointer<QWidget> m_mainWindow; // m_mainFrame's window, watched for its end
    TSubAppView *m_currentView = nullptr;
    // The failure message of the last entry was shown to the operator by the module already.
    bool m_messageShown = false;
    std::vector<std::unique_ptr<TSubAppView>> m_views;
    std::vector<std::string> m_viewCodes;
};

// The container while one exists (its constructor registers it, its destructor clears it). Its
// owner is whoever made it: the start-up chain in the running program.
DESKSHELL_EXPORT TAppContainer *container();

} // namespace qelv::shell
