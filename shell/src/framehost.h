#pragma once

// IFrameHost: what the rest of the shell sees of the main window. The container, the switches
// and the sub-application views work through it; only the start-up chain, which makes the
// window, knows its class (mainframe.h).

#include "shellglobal.h"
#include "subappinfo.h"

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace qelv::framewell {
class TVirtualStringTree;
}

namespace qelv::shell {

class DESKSHELL_EXPORT IFrameHost
{
public:
    // The window itself (parent of dialogs, watched for its end with a QPointer).
    virtual QWidget *frameWindow() = 0;
    // pnl_Client: parent of the sub-application views and of forms registered with "!00!".
    virtual QWidget *clientPanel() const = 0;

    // The bar of sub-application groups.
    virtual void clearGroups() = 0;
    virtual void addGroup(TSubAppInfo *info) = 0;
    // A group's open request; allow false keeps the current group open.
    using OpenGroupHandler = std::function<void(const std::string &code, bool &allow)>;
    virtual void setOpenGroupHandler(OpenGroupHandler handler) = 0;
    virtual void setGroupBarEnabled(bool enabled) = 0;
    // Every group enabled exactly when its sub-application's ENABLE is set.
    virtual void refreshGroupStates() = 0;
    // The tree of a sub-application's group; null when the bar has no such group.
    virtual framewell::TVirtualStringTree *groupTree(const std::string &code) const = 0;
    // Lays the groups out again after a tree opened or closed a node.
    virtual void readjustGroups() = 0;
    // Opens the group of a sub-application from a timer (tmOpenApp).
    virtual void OpenAppLater(const std::string &code) = 0;

    // The tabs of business forms: page 0 is the view of the current sub-application.
    virtual void ResetTabsToView(QWidget *viewForm) = 0;
    virtual int tabCount() const = 0;
    // Asks the business forms from the last about what they hold unsaved and closes them once
    // all were asked, as quitting does; false when one was kept open (every form stays).
    virtual bool closePages() = 0;

    virtual void setCaption(const QString &caption) = 0;
    virtual void RefreshStatusBar() = 0;
    virtual void showFrame() = 0;
    // Closes through the close query. With gsMainCloseQuery off nothing is asked: the business
    // forms close without saving (the log names them) and the window closes.
    virtual void closeFrame() = 0;

    // The first-start flag and the timer that enters the default sub-application (tm_LoadDefault).
    virtual void setFirstStart(bool firstStart) = 0;
    virtual void startLoadDefault(int milliseconds) = 0;

    // The bulletin window: created on first use; hidden when it lies maximized over the client
    // panel; freed with its docked forms by the container.
    virtual QWidget *bulletinWindow(bool create = true) = 0;
    virtual void freeBulletinWindow() = 0;
    virtual void HideMaximizedBulletin() = 0;

protected:
    ~IFrameHost() = default;
};

} // namespace qelv::shell
