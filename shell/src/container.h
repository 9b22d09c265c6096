#pragma once

// TAppContainer: the one container of the process. It owns the module slots, the cached
// sub-application views and the registry's lifetime, and enters, switches and leaves
// sub-applications.

#include "shellglobal.h"
#include "modulecall.h"
#include "subappinfo.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

namespace qelv::shell {

class MainFrame;
class SubAppView;
class FrmView;

class DESKSHELL_EXPORT AppContainer
{
public:
    AppContainer();
    ~AppContainer();
    AppContainer(const AppContainer&) = delete;
    AppContainer& operator=(const AppContainer&) = delete;

    ModuleHost& modules() { return m_modules; }
    MainFrame* mainFrame() const { return m_mainFrame; }
    SubAppView* currentView() const { return m_currentView; }
    SubAppView* findSubAppView(const std::string& code) const;
    int viewCount() const { return int(m_views.size()); }
    // Frees every cached view from the last to the first; none is current afterwards.
    void freeViews();

    // ENABLE and VISIBLE of every sub-application and each of its functions.
    static void setAllSubAppsEnabled(bool value);

    bool buildSubAppGroupBar(MainFrame* mainFrame, bool firstStart, std::string& message);
    void openSubAppGroup(const std::string& code, bool& allow, bool confirm);
    bool enterSubApp(const std::string& code, bool confirm, std::string& message);
    static bool checkFrameVersion(const std::string& code, std::string& version, std::string& shellVersion,
                                  std::string& frameLowVersion);
    bool openSubAppDatabase(const std::string& code, std::string& message);
    bool loadSubAppView(TSubAppInfo* info, FrmView* viewForm, std::string& message);
    bool hasOpenTabs() const;
    std::string chooseDefaultSubApp();
    void startDefaultSubApp(std::string code);

    // Main window caption while a sub-application is entered.
    static QString captionFor(const TSubAppInfo* info);

private:
    ModuleHost m_modules;
    QPointer<MainFrame> m_mainFrame;
    SubAppView* m_currentView = nullptr;
    std::vector<std::unique_ptr<SubAppView>> m_views;
    std::vector<std::string> m_viewCodes;
};

// The process-wide container, set while one exists.
DESKSHELL_EXPORT AppContainer* container();

} // namespace qelv::shell
