#pragma once

// Tfrm_MainFrame: the main window. Banner with its links, the bar of sub-application groups, the
// client panel that carries the views and docked forms, the tab strip of business forms, the
// help pane and the status bar. It is the receiver of the window-message protocol on the bus.
// The rest of the shell reaches it as an IFrameHost (framehost.h).
//
// mainframe.cpp builds the window and keeps its bar, tabs, status bar, skin, timers and edges;
// mainframebanner.cpp the banner, its links, its caption strip (main menu and the minimise,
// maximise/restore and close buttons), moving by the banner and the bulletin indicator;
// mainframehelp.cpp the help pane; mainframemessages.cpp the message dispatch.

#include "bulletin.h"
#include "framehost.h"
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
class QVBoxLayout;

namespace qelv::framewell {
class TVirtualStringTree;
class TVornTreeGroupBar;
} // namespace qelv::framewell

namespace qelv::veltra {
class TCustomImageList;
class TVeltraPageControl;
} // namespace qelv::veltra

namespace qelv::shell {

class FormTabs;
class TVornAnimator;
class TXPMenu;

// Told when the bulletin link finds no bulletin module to show bulletins with.
inline constexpr const char *kNoBulletins = "没有可显示的通知公告。";

// The sizing edges under a point of a panel of the given size: the 3-pixel band along its border,
// corners first.
DESKSHELL_EXPORT Qt::Edges sizingEdgesAt(QSize size, QPoint pos, int band = 3);

class DESKSHELL_EXPORT Tfrm_MainFrame
    : public QMainWindow
    , public IFrameHost
{
    Q_OBJECT
public:
    // attach: the window joins the shell at once (attachToShell); otherwise it is made ahead of
    // its use and joins when attachToShell is called.
    explicit Tfrm_MainFrame(QWidget *parent = nullptr, bool attach = true);
    ~Tfrm_MainFrame() override;

    // Makes the window the shell's main window: it takes the main window's messages and handle,
    // and the shell's close stays off until it is allowed. Runs once.
    void attachToShell();

    QWidget *frameWindow() override { return this; }
    QWidget *clientPanel() const override { return pnl_Client; }
    // The main menu's bar in the banner's caption strip, drawn by the menu painter; built when
    // the window is first shown, or on first use.
    QMenuBar *mainMenuBar();
    // Whether the menu painter (XPMenu) draws the window's menus.
    bool menuPainterActive() const;
    // The caption buttons: minimise, maximise or restore (whichever the state offers), close
    // (through the close query).
    void minimizeFrame();
    void toggleMaximized();
    platform::WindowHandle handle() const { return m_handle; }
    FormTabs *tabs() const { return m_tabs.get(); }
    bool isClosed() const { return m_closed; }

    // Group bar: one group per visible sub-application, each with its function tree.
    void clearGroups() override;
    void addGroup(TSubAppInfo *info) override;
    int groupCount() const;
    TSubAppInfo *groupInfo(int index) const;
    bool groupEnabled(int index) const;
    int openGroup() const; // index of the open group, -1 when none
    // A click on the caption of group index (opens it through its veto, as the operator would).
    void clickGroupCaption(int index);
    framewell::TVirtualStringTree *groupTree(const std::string &code) const override;
    void readjustGroups() override;
    void setGroupBarEnabled(bool enabled) override;
    void refreshGroupStates() override;
    void setOpenGroupHandler(OpenGroupHandler handler) override;

    // Tabs: entry 0 is the view of the current sub-application.
    void ResetTabsToView(QWidget *viewForm) override;
    int tabCount() const override;
    bool closePages() override;

    void setCaption(const QString &caption) override;
    void showFrame() override;
    void closeFrame() override;

    // Start-up: the first-start flag and tm_LoadDefault, whose handler enters the default
    // sub-application (by default through the container; the start-up chain sets its own).
    void setFirstStart(bool firstStart) override;
    bool firstStart() const { return m_firstStart; }
    void startLoadDefault(int milliseconds) override;
    void stopLoadDefault() { tm_LoadDefault.stop(); }
    bool loadDefaultPending() const { return tm_LoadDefault.isActive(); }
    void setLoadDefaultHandler(std::function<void()> handler);
    // tm_LoadDefault's handler: enters the default sub-application, activates the window and
    // fetches the bulletins.
    void runLoadDefault();

    // The clean-up run once the close is confirmed (the start-up chain's CleanUpContainer).
    void setCleanUpHandler(std::function<void()> handler);
    // The operator (true) or company switch of the logout link and of the module commands; by
    // default SwitchOperatorOrCompany.
    void setSwitchHandler(std::function<void(bool operatorSwitch)> handler);

    // Opens the group of a sub-application from tmOpenApp.
    void OpenAppLater(const std::string &code) override;
    bool openAppPending() const { return tmOpenApp.isActive(); }
    // tmOpenApp's handler.
    void runOpenApp();

    void RefreshStatusBar() override;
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
    Tfrm_bulletin *bulletinWindow(bool create = true) override;
    void freeBulletinWindow() override;
    void HideMaximizedBulletin() override;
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
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildBanner(QWidget *banner);
    void buildCaption(QWidget *banner);
    void placeBannerLinks();
    void updateCaptionButtons();
    bool bannerEvent(QEvent *event);
    void buildHelpPane(QWidget *parent, QVBoxLayout *layout);
    void helpBarEvent(QEvent *event);
    bool edgeEvent(QEvent *event);
    void buildTabs(QWidget *parent, QVBoxLayout *layout);
    void buildStatusBar();
    void maximizeIfNormal();
    void restoreFromMaximized();
    void runFunctionCode(const std::string &code);
    void command(const std::string &name);
    // The forced close's end of the business forms: none is asked, none saves; the shell's log
    // names them.
    void closePagesWithoutAsking();

    QWidget *pnlAppEdge = nullptr;
    QWidget *pnlAppBanner = nullptr;
    QWidget *pnlAppCaption = nullptr;
    QToolButton *sp_FrameMin = nullptr;
    QToolButton *sp_FrameMax = nullptr;
    QToolButton *sp_FrameRestore = nullptr;
    QToolButton *sp_FrameExit = nullptr;
    QWidget *pnl_Menu = nullptr;
    QMenuBar *tbMainMenu = nullptr;
    QMenu *mu_Main = nullptr;
    QMenu *popModuleWindows = nullptr;
    TXPMenu *XPMenu = nullptr;
    QLabel *imgLBanner = nullptr;
    std::vector<QLabel *> m_links;
    QLabel *lblPopupAffiche = nullptr;
    QSplitter *AppSplitter = nullptr;
    framewell::TVornTreeGroupBar *ls_ListBox = nullptr;
    QWidget *pnl_Client = nullptr;
    QWidget *pnlTools = nullptr;
    veltra::TVeltraPageControl *pcWindows = nullptr;
    QWidget *pnl_Tabctrl = nullptr;
    QToolButton *sBtnCloseBusinWindow = nullptr;
    QWidget *shpTabctrlLine = nullptr;
    QWidget *HelpSplitter = nullptr;
    QToolButton *tbtnHelp = nullptr;
    QLabel *pnlHelpTitle = nullptr;
    QWidget *pnlHelpInfo = nullptr;
    QTextBrowser *wbHelp = nullptr;
    QLabel *m_status[5] = {};
    QTimer tm_LoadDefault;
    QTimer tmOpenApp;
    std::unique_ptr<FormTabs> m_tabs;
    QPointer<Tfrm_bulletin> m_bulletin;
    QPointer<TVornAnimator> m_indicator;
    veltra::TCustomImageList *ImageListAff = nullptr;
    platform::WindowHandle m_handle = 0;
    bool m_closed = false;
    bool m_closing = false;
    bool m_firstStart = false;
    bool m_menuAfterPaint = false;
    std::string m_openAppCode;
    OpenGroupHandler m_onOpenGroup;
    std::function<void()> m_onLoadDefault;
    std::function<void()> m_onCleanUp;
    std::function<void(bool operatorSwitch)> m_onSwitch;
    QRect m_normalGeometry; // before the window was maximized
    int m_helpDragY = -1;
    int m_helpDragHeight = 0;
};

} // namespace qelv::shell
