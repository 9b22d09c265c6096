#pragma once

// Tfrm_MainFrame: the main window. This holds what the start-up chain and entering need: the bar
// of sub-application groups, the client panel that carries the views, the tab strip whose first
// tab is the current view, the default-entry timer and the activation by a second instance.

#include "shellglobal.h"
#include "subappinfo.h"

#include "qelv/platform/messagebus.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>

class QTabWidget;
class QToolBox;

namespace qelv::shell {

inline constexpr std::uint32_t FM_ACTIVATEINSTANCE = 0x1400;

class DESKSHELL_EXPORT MainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainFrame(QWidget* parent = nullptr);
    ~MainFrame() override;

    QWidget* clientPanel() const { return m_client; }
    platform::WindowHandle handle() const { return m_handle; }

    // Group bar: one group per visible sub-application.
    void clearGroups();
    void addGroup(TSubAppInfo* info);
    int groupCount() const;
    TSubAppInfo* groupInfo(int index) const;
    bool groupEnabled(int index) const;
    void setGroupBarEnabled(bool enabled);
    // The group's open request; allow false keeps the current group open.
    std::function<void(const std::string& code, bool& allow)> onOpenGroup;

    // Tabs: entry 0 is the view of the current sub-application.
    void resetTabsToView(QWidget* viewForm);
    int tabCount() const;
    // Adds a business form as a tab (used by modules through the message protocol).
    void addFormTab(QWidget* form, const QString& caption);
    // The command "关闭所有窗口": closes every business form, the view stays.
    void closeAllWindows();

    // Start-up: the first-start flag and the default-entry timer.
    bool firstStart = false;
    QTimer tmLoadDefault;
    std::function<void()> onLoadDefault;

    // Brings the window to the front (activation by a second instance).
    void activateInstance();

signals:
    void activated();

private:
    void onGroupChanged(int index);

    QToolBox* m_bar;
    QWidget* m_client;
    QTabWidget* m_tabs;
    platform::WindowHandle m_handle = 0;
    int m_openGroup = -1;
    bool m_changingGroup = false;
};

} // namespace qelv::shell
