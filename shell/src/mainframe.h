#pragma once

// Tfrm_MainFrame: the main window. Banner with its links, the bar of sub-application groups, the
// client panel that carries the views and docked forms, the tab strip of business forms, the
// help pane and the status bar. It is the receiver of the window-message protocol on the bus.

#include "shellglobal.h"
#include "subappinfo.h"

#include "qelv/platform/messagebus.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class QTextBrowser;
class QToolButton;

namespace qelv::framewell {
class TVirtualStringTree;
class TVornTreeGroupBar;
} // namespace qelv::framewell

namespace qelv::veltra {
class TCustomImageList;
class TVeltraPageControl;
} // namespace qelv::veltra

namespace qelv::shell {

class Tfrm_bulletin;
class FormTabs;
class TVornAnimator;

inline constexpr std::uint32_t FM_ACTIVATEINSTANCE = 0x1400;

// The sizing edges under a point of a panel of the given size: the 3-pixel band along its border,
// corners first.
DESKSHELL_EXPORT Qt::Edges sizingEdgesAt(QSize size, QPoint pos, int band = 3);

class DESKSHELL_EXPORT Tfrm_MainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit Tfrm_MainFrame(QWidget *parent = nullptr);
    ~Tfrm_MainFrame() override;

    QWidget *clientPanel() const { return pnl_Client; }
    // The main menu's bar on its hidden tool bar, built on first use.
    QMenuBar *mainMenuBar();
    platform::WindowHandle handle() const { return m_handle; }
    FormTabs *tabs() const { return m_tabs.get(); }
    bool isClosed() const { return m_closed; }

    // Group bar: one group per visible sub-application, each with its function tree.
    void clearGroups();
    void addGroup(TSubAppInfo *info);
    int groupCount() const;
    TSubAppInfo *groupInfo(int index) const;
    bool groupEnabled(int index) const;
    int openGroup() const; // index of the open group, -1 when none
    framewell::TVornTreeGroupBar *groupBar() const { return ls_ListBox; }
    // A click on the caption of group index (opens it through its veto, as the operator would).
    void clickGroupCaption(int index);
    framewell::TVirtualStringTree *groupTree(const std::string &code) const;
    void setGroupBarEnabled(bool enabled);
    // Every group enabled exactly when its sub-application's ENABLE is set.
    void refreshGroupStates();
    // The group's open request; allow false keeps the current group open.
    std::function<void(const std::string &code, bool &allow)> onOpenGroup;

    // Tabs: entry 0 is the view of the current sub-application.
    void ResetTabsToView(QWidget *viewForm);
    int tabCount() const;
    // The command "关闭所有窗口": closes every business form, the view stays.
    void closeAllWindows();

    // Start-up: the first-start flag and the default-entry timer.
    bool firstStart = false;
    QTimer tm_LoadDefault;
    std::function<void()> onLoadDefault;
    // The clean-up run once the close is confirmed (the start-up chain's CleanUpContainer).
    std::function<void()> onCleanUp;
    // Operator (true) or company switch; defaults to SwitchOperatorOrCompany.
    std::function<void(bool operatorSwitch)> onSwitch;

    // Opens the group of a sub-application from a timer.
    void OpenAppLater(const std::string &code);
    QTimer tmOpenApp;

    void RefreshStatusBar();
    QString statusText(int panel) const; // 1 to 5
    void ApplySkin();

    // Help pane.
    bool helpPaneVisible() const;
    bool helpBarVisible() const;
    int helpPaneHeight() const;
    void applyHelpState(bool hasHelp, const std::string &page);
    void toggleHelp();
    QString helpSource() const;
    // The help and about functions ([NameConfig] FuncAppHelpCode, FuncAppAboutCode).
    void runHelp();
    void runAbout();
    void openDeveloperUrl();

    // Bulletin window and indicator.
    Tfrm_bulletin *bulletinWindow(bool create = true);
    void freeBulletinWindow();
    void HideMaximizedBulletin();
    void showIndicator(bool show);
    TVornAnimator *indicator() const;
    void PopupBulletin();
    void newBulletins();

    // Brings the window to the front (activation by a second instance).
    void activateInstance();

    // The message receiver (also reachable through the bus by the handle).
    std::int64_t dispatch(const platform::WindowMessage &msg);

signals:
    void activated();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildBanner(QWidget *banner);
    void placeBannerLinks();
    void runLoadDefault();
    void maximizeIfNormal();
    void runOpenApp();
    void runFunctionCode(const std::string &code);
    void command(const std::string &name);

    QWidget *pnlAppEdge = nullptr;
    QWidget *pnlAppBanner = nullptr;
    QWidget *pnl_Menu = nullptr;
    QMenuBar *tbMainMenu = nullptr;
    QMenu *mu_Main = nullptr;
    QLabel *imgLBanner = nullptr;
    std::vector<QLabel *> m_links;
    QLabel *lblPopupAffiche = nullptr;
    QSplitter *AppSplitter = nullptr;
    framewell::TVornTreeGroupBar *ls_ListBox = nullptr;
    QWidget *pnl_Client = nullptr;
    QWidget *pnlTools = nullptr;
    veltra::TVeltraPageControl *pcWindows = nullptr;
    QToolButton *sBtnCloseBusinWindow = nullptr;
    QWidget *HelpSplitter = nullptr;
    QToolButton *tbtnHelp = nullptr;
    QWidget *pnlHelpInfo = nullptr;
    QTextBrowser *wbHelp = nullptr;
    QLabel *m_status[5] = {};
    std::unique_ptr<FormTabs> m_tabs;
    QPointer<Tfrm_bulletin> m_bulletin;
    QPointer<TVornAnimator> m_indicator;
    veltra::TCustomImageList *ImageListAff = nullptr;
    platform::WindowHandle m_handle = 0;
    bool m_closed = false;
    std::string m_openAppCode;
    int m_helpDragY = -1;
    int m_helpDragHeight = 0;
};

} // namespace qelv::shell
