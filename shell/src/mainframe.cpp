// Tfrm_MainFrame: the window's layout, its bar of sub-application groups, the tabs of business
// forms, the status bar and skin, the timers that enter sub-applications, closing, and sizing by
// the window's edges.

#include "mainframe.h"

#include "bridge.h"
#include "container.h"
#include "formtabs.h"
#include "indicator.h"
#include "nettest.h"
#include "shellhelpers.h"
#include "shellstate.h"
#include "xpmenu.h"

#include "qelv/core/configkeys.h"
#include "qelv/core/guard.h"
#include "qelv/framewell/virtualtree.h"
#include "qelv/framewell/vorntreegroupbar.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/message/skinctrls.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace qelv::shell {

namespace {

// Reads a colour value with red in the low byte, then green, then blue; the top byte is ignored.
// For example, 0x000000FF gives pure red and 0x00FF0000 gives pure blue.
QColor tcolor(std::uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// pnl_Client: every child widget that is not a window fills the panel.
class ClientPanel : public QWidget
{
public:
    explicit ClientPanel(QWidget *parent)
        : QWidget(parent)
    {}

protected:
    // A child is made to fill the panel both when it is added and again when it is polished.
    // Children that are windows keep their own geometry.
    void childEvent(QChildEvent *event) override
    {
        QWidget::childEvent(event);
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            if (auto *w = qobject_cast<QWidget *>(event->child()); w && !w->isWindow())
                w->setGeometry(rect());
        }
    }
    // Every child that is not a window follows the panel's new size.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        for (QObject *o : children()) {
            if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow())
                w->setGeometry(rect());
        }
    }
};

} // namespace

// The frameless window gets its border and its sizing from pnlAppEdge, through eventFilter and
// edgeEvent.
Tfrm_MainFrame::Tfrm_MainFrame(QWidget *parent, bool attach)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Tfrm_MainFrame"));
    setWindowTitle(QStringLiteral("Orvex"));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);

    setWindowFlag(Qt::FramelessWindowHint);
    auto *edge = new QWidget(this);
    pnlAppEdge = edge;
    edge->setObjectName(QStringLiteral("pnlAppEdge"));
    edge->setAttribute(Qt::WA_StyledBackground);
    edge->setStyleSheet(QStringLiteral("#pnlAppEdge { border: 1px solid rgb(88, 88, 88); }"));
    // Mouse tracking delivers moves without a pressed button, so edgeEvent can set the sizing
    // cursor.
    edge->setMouseTracking(true);
    edge->installEventFilter(this);
    auto *edgeLayout = new QVBoxLayout(edge);
    edgeLayout->setContentsMargins(3, 3, 3, 3);
    edgeLayout->setSpacing(0);

    mu_Main = new QMenu(QStringLiteral("系统管理(&S)"), this);
    mu_Main->setObjectName(QStringLiteral("mu_Main"));
    mu_Main->addAction(QStringLiteral("退出系统"), this, [this] { close(); });
    XPMenu = new TXPMenu(this);

    pnlAppBanner = new QWidget(edge);
    pnlAppBanner->setObjectName(QStringLiteral("pnlAppBanner"));
    pnlAppBanner->setFixedHeight(77);
    buildBanner(pnlAppBanner);
    pnlAppBanner->installEventFilter(this);
    edgeLayout->addWidget(pnlAppBanner);

    AppSplitter = new QSplitter(Qt::Horizontal, edge);
    AppSplitter->setObjectName(QStringLiteral("AppSplitter"));
    AppSplitter->setHandleWidth(8);
    ls_ListBox = new framewell::TVornTreeGroupBar(AppSplitter);
    ls_ListBox->setObjectName(QStringLiteral("ls_ListBox"));
    ls_ListBox->setMinimumWidth(50);
    ls_ListBox->SetAllowOpenMulti(false);
    ls_ListBox->SetColor(0x00FEF9F3);

    auto *right = new QWidget(AppSplitter);
    right->setObjectName(QStringLiteral("pnlGuide"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    buildTabs(right, rightLayout);
    buildHelpPane(right, rightLayout);
    m_tabs->changed();

    // The right pane takes any extra width. The group bar starts 180 wide and cannot be collapsed
    // away.
    AppSplitter->setStretchFactor(1, 1);
    AppSplitter->setSizes({180, 1000});
    AppSplitter->setCollapsible(0, false);
    edgeLayout->addWidget(AppSplitter, 1);
    setCentralWidget(edge);
    buildStatusBar();

    // The bulletin window sits over the client panel, so it is placed again when the splitter
    // moves.
    connect(AppSplitter, &QSplitter::splitterMoved, this, [this] {
        if (m_bulletin)
            m_bulletin->replace();
    });

    // Both timers fire once. startLoadDefault and OpenAppLater pass their own interval to start,
    // which replaces the one set here.
    tm_LoadDefault.setSingleShot(true);
    tm_LoadDefault.setInterval(100);
    connect(&tm_LoadDefault, &QTimer::timeout, this, [this] {
        guarded(
            "Tfrm_MainFrame::tm_LoadDefault", [this] { runLoadDefault(); }, NoticeKind::Logged);
    });
    tmOpenApp.setSingleShot(true);
    tmOpenApp.setInterval(200);
    connect(&tmOpenApp, &QTimer::timeout, this, [this] {
        guarded(
            "Tfrm_MainFrame::tmOpenApp", [this] { runOpenApp(); }, NoticeKind::Logged);
    });

    resize(1024, 700);
    // Skinning comes after every builder, because it styles the client panel, the tab strip, the
    // help bar and the status labels.
    ApplySkin();
    if (attach)
        attachToShell();
}

// This runs once; a second call keeps the first receiver. Messages reach dispatch under guarded,
// so a failing message is logged and answered with 0.
void Tfrm_MainFrame::attachToShell()
{
    if (m_handle)
        return;
    m_handle = platform::MessageBus::instance()
                   .registerReceiver(keystone::kMainFrameClass,
                                     [this](platform::WindowHandle,
                                            const platform::WindowMessage &msg) -> std::int64_t {
                                         std::int64_t result = 0;
                                         guarded(
                                             "Tfrm_MainFrame::dispatch",
                                             [&] { result = dispatch(msg); }, NoticeKind::Logged);
                                         return result;
                                     });
    keystone::shellState().gsMainFrameHandle = m_handle;
    // While this flag is off, closeEvent ignores every close.
    state::setMainCloseEnabled(false);
}

// The shell's handle is cleared only while it still names this window's receiver.
Tfrm_MainFrame::~Tfrm_MainFrame()
{
    if (m_handle) {
        platform::MessageBus::instance().unregisterReceiver(m_handle);
        if (keystone::shellState().gsMainFrameHandle == m_handle)
            keystone::shellState().gsMainFrameHandle = 0;
    }
    delete m_bulletin.data();
    // The tab list goes in the destructor's body, while the page control and the client panel it
    // refers to still exist; the QObject children are destroyed later.
    m_tabs.reset();
}

// The tab strip over the client panel, the client panel, and the list of tabs over both.
void Tfrm_MainFrame::buildTabs(QWidget *parent, QVBoxLayout *layout)
{
    pnlTools = new QWidget(parent);
    pnlTools->setObjectName(QStringLiteral("pnlTools"));
    auto *toolsLayout = new QHBoxLayout(pnlTools);
    toolsLayout->setContentsMargins(0, 0, 0, 0);
    pcWindows = new veltra::TVeltraPageControl(pnlTools);
    pcWindows->setObjectName(QStringLiteral("pcWindows"));
    pcWindows->SetHotTrack(true);
    pcWindows->SetTabTextAlignment(veltra::TAlignment::taCenter);
    pcWindows->SetBorderColor(0x008E8E8E);
    pcWindows->SetPageBackGroudColor(0x00EFEFEF);
    pcWindows->setContextMenuPolicy(Qt::CustomContextMenu);
    toolsLayout->addWidget(pcWindows, 1);
    // Right of the tabs: the close button over a line in the tab strip's border colour.
    pnl_Tabctrl = new QWidget(pnlTools);
    pnl_Tabctrl->setObjectName(QStringLiteral("pnl_Tabctrl"));
    pnl_Tabctrl->setFixedWidth(25);
    pnl_Tabctrl->setAutoFillBackground(true);
    auto *tabctrlLayout = new QVBoxLayout(pnl_Tabctrl);
    tabctrlLayout->setContentsMargins(0, 0, 0, 0);
    tabctrlLayout->setSpacing(0);
    sBtnCloseBusinWindow = new QToolButton(pnl_Tabctrl);
    sBtnCloseBusinWindow->setObjectName(QStringLiteral("sBtnCloseBusinWindow"));
    sBtnCloseBusinWindow->setText(QStringLiteral("×"));
    sBtnCloseBusinWindow->setFixedSize(25, 25);
    sBtnCloseBusinWindow->setAutoRaise(true);
    tabctrlLayout->addWidget(sBtnCloseBusinWindow);
    shpTabctrlLine = new QWidget(pnl_Tabctrl);
    shpTabctrlLine->setObjectName(QStringLiteral("shpTabctrlLine"));
    shpTabctrlLine->setFixedHeight(1);
    shpTabctrlLine->setAutoFillBackground(true);
    tabctrlLayout->addWidget(shpTabctrlLine);
    toolsLayout->addWidget(pnl_Tabctrl);
    pnlTools->setFixedHeight(26);
    // The tab strip stays hidden and disabled unless ApplySkin finds the MultiTab setting.
    pnlTools->hide();
    pnlTools->setEnabled(false);
    layout->addWidget(pnlTools);
    pnl_Client = new ClientPanel(parent);
    pnl_Client->setObjectName(QStringLiteral("pnl_Client"));
    pnl_Client->setAutoFillBackground(true);
    layout->addWidget(pnl_Client, 1);

    m_tabs = std::make_unique<FormTabs>(pcWindows, pnl_Client);
    m_tabs->onHelpState = [this](bool hasHelp, const std::string &page) {
        applyHelpState(hasHelp, page);
    };
    m_tabs->onCloseState = [this](bool canClose, bool) {
        sBtnCloseBusinWindow->setEnabled(canClose);
        sBtnCloseBusinWindow->setToolTip(canClose ? QStringLiteral("关闭当前业务窗体") : QString());
    };
    // The newest registered form is the last entry of the shell's tab list. A maximized bulletin
    // is hidden so that the new form can be seen.
    m_tabs->onRegistered = [this] {
        if (m_tabs->count() > 0) {
            const auto &list = keystone::shellState().gsFormTabsList;
            const TFuncTabInfo *e = list.back().get();
            if (e->HasHelp) {
                pnlHelpInfo->setVisible(keystone::ConfigValue(config::RunParameter::ShowHelpInfo));
                tbtnHelp->setText(pnlHelpInfo->isVisible() ? QStringLiteral("▼")
                                                           : QStringLiteral("▲"));
            }
        }
        HideMaximizedBulletin();
    };
    connect(sBtnCloseBusinWindow, &QToolButton::clicked, this, [this] { m_tabs->closeActive(); });
    // The tab strip's pop-up menu, made once so that the menu painter draws it too.
    popModuleWindows = new QMenu(this);
    popModuleWindows->setObjectName(QStringLiteral("popModuleWindows"));
    QAction *one = popModuleWindows->addAction(QStringLiteral("关闭"), this,
                                               [this] { m_tabs->closeActive(); });
    one->setObjectName(QStringLiteral("pmuiCloseModuleForm"));
    popModuleWindows->addSeparator();
    QAction *all = popModuleWindows->addAction(QStringLiteral("关闭所有窗口"), this,
                                               [this] { m_tabs->closeAll(); });
    all->setObjectName(QStringLiteral("pmuiCloseAllModuleForm"));
    popModuleWindows
        ->addAction(QStringLiteral("关闭所有其他窗口"), this, [this] { m_tabs->closeAllOthers(); })
        ->setObjectName(QStringLiteral("pmuiCloseOthers"));
    // A right-click on a tab first activates that tab, so "close" acts on the tab clicked.
    // IndexOfTabAt gives -1 off the tabs. "Close" needs a current function code, and "close all"
    // needs more than one page.
    connect(pcWindows, &QWidget::customContextMenuRequested, this,
            [this, one, all](const QPoint &pos) {
                int tab = pcWindows->IndexOfTabAt(pos.x(), pos.y());
                int at = tab >= 0 ? pcWindows->WinIndexToPage(tab) : -1;
                if (at >= 0 && at != pcWindows->ActivePageIndex())
                    pcWindows->SetActivePageIndex(at);
                one->setEnabled(!keystone::shellState().gsCurFuncCode.empty());
                all->setEnabled(pcWindows->PageCount() > 1);
                popModuleWindows->exec(pcWindows->mapToGlobal(pos));
            });
}

void Tfrm_MainFrame::buildStatusBar()
{
    QStatusBar *sbar = statusBar();
    sbar->setObjectName(QStringLiteral("sbar"));
    sbar->setSizeGripEnabled(false);
    // Five panels. The date panel is centred, and the last panel takes the remaining width
    // (stretch 1).
    const int widths[5] = {350, 150, 150, 150, 50};
    const QString initial[5] = {QStringLiteral("当前企业："), QStringLiteral("操作员："),
                                QStringLiteral("当前日期："), QStringLiteral("网络连接状态："),
                                QStringLiteral(" ")};
    for (int i = 0; i < 5; ++i) {
        m_status[i] = new QLabel(initial[i], sbar);
        m_status[i]->setObjectName(QStringLiteral("sbarPanel%1").arg(i + 1));
        m_status[i]->setMinimumWidth(widths[i]);
        m_status[i]->setContentsMargins(3, 1, 3, 1);
        m_status[i]->setAlignment((i == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        sbar->addWidget(m_status[i], i == 4 ? 1 : 0);
    }
}

// The banner links and the bulletin window follow the window's size.
void Tfrm_MainFrame::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    placeBannerLinks();
    if (m_bulletin)
        m_bulletin->replace();
}

void Tfrm_MainFrame::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (m_bulletin)
        m_bulletin->replace();
}

// ---- the window as the shell's frame host ----

void Tfrm_MainFrame::setCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void Tfrm_MainFrame::showFrame()
{
    show();
}

void Tfrm_MainFrame::closeFrame()
{
    close();
}

void Tfrm_MainFrame::setFirstStart(bool firstStart)
{
    m_firstStart = firstStart;
}

// The given interval replaces the one set in the constructor.
void Tfrm_MainFrame::startLoadDefault(int milliseconds)
{
    tm_LoadDefault.start(milliseconds);
}

void Tfrm_MainFrame::setLoadDefaultHandler(std::function<void()> handler)
{
    m_onLoadDefault = std::move(handler);
}

void Tfrm_MainFrame::setCleanUpHandler(std::function<void()> handler)
{
    m_onCleanUp = std::move(handler);
}

void Tfrm_MainFrame::setSwitchHandler(std::function<void(bool operatorSwitch)> handler)
{
    m_onSwitch = std::move(handler);
}

void Tfrm_MainFrame::setOpenGroupHandler(OpenGroupHandler handler)
{
    m_onOpenGroup = std::move(handler);
}

// ---- group bar ----

QMenuBar *Tfrm_MainFrame::mainMenuBar()
{
    if (!tbMainMenu) {
        tbMainMenu = new QMenuBar(pnl_Menu);
        tbMainMenu->setObjectName(QStringLiteral("tbMainMenu"));
        tbMainMenu->addMenu(mu_Main);
        pnl_Menu->layout()->addWidget(tbMainMenu);
        tbMainMenu->show();
        XPMenu->SetActive(true); // draws the main menu and the tab strip's pop-up menu
        XPMenu->Refresh();
        // Around its item the bar shows the caption strip's colour.
        QPalette bp = tbMainMenu->palette();
        const QColor strip = pnlAppCaption->palette().color(QPalette::Window);
        bp.setColor(QPalette::Window, strip);
        bp.setColor(QPalette::Button, strip);
        tbMainMenu->setPalette(bp);
        tbMainMenu->setAutoFillBackground(true);
        placeBannerLinks();
    }
    return tbMainMenu;
}

bool Tfrm_MainFrame::menuPainterActive() const
{
    return XPMenu && XPMenu->Active();
}

void Tfrm_MainFrame::clearGroups()
{
    ls_ListBox->DeleteAll();
}

// The group's Data holds the record pointer, and groupInfo casts it back. The code is copied into
// the lambdas, so they do not read the record later.
void Tfrm_MainFrame::addGroup(TSubAppInfo *info)
{
    framewell::TVornTreeGroup *group = ls_ListBox->AddTreeGroup();
    group->setObjectName(QStringLiteral("group%1").arg(QString::fromStdString(info->SUBAPPCODE)));
    group->Data = info;
    group->SetCaption(QString::fromStdString(info->SUBAPPNAME));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(14);
    f.setBold(true);
    group->TreeCaption()->setFont(f);
    group->TreeCaption()->SetFontColor(0x00995B13);
    group->SetActive(info->ENABLE);
    group->setEnabled(info->ENABLE);
    framewell::TVirtualStringTree *tree = group->VirtualStringTree();
    tree->setObjectName(QStringLiteral("vtGroup%1").arg(QString::fromStdString(info->SUBAPPCODE)));
    tree->SetColor(QColor(243, 249, 254));
    // The first column takes the tree's width.
    tree->header()->setStretchLastSection(true);
    const std::string code = info->SUBAPPCODE;
    // Opening is allowed by default, the handler may forbid it, and an error in the handler keeps
    // the group closed.
    group->OnCanOpen = [this, code](framewell::TVornTreeGroup *, bool &canOpen) {
        canOpen = true;
        if (!guarded(
                "Tfrm_MainFrame open group",
                [&] {
                    if (m_onOpenGroup)
                        m_onOpenGroup(code, canOpen);
                },
                NoticeKind::Logged))
            canOpen = false;
    };
    // Clicking the caption of the open group does not close it; another group's opening does.
    group->OnCanClose = [this](framewell::TVornTreeGroup *g, bool &canClose) {
        // Only a click on this group's own caption is refused; an close caused by any other group
        // is allowed.
        canClose = ls_ListBox->ClickedGroupIndex() != g->TreeGroupIndex();
    };
}

int Tfrm_MainFrame::groupCount() const
{
    return ls_ListBox->GetTreeGroupCount();
}

// Returns the first open group, or -1 when none is open.
int Tfrm_MainFrame::openGroup() const
{
    for (int i = 0; i < ls_ListBox->GetTreeGroupCount(); ++i) {
        if (ls_ListBox->GetTreeGroup(i)->Opened())
            return i;
    }
    return -1;
}

// A simulated caption click goes through OnCanOpen and OnCanClose just like the operator's click.
// An index out of range is ignored.
void Tfrm_MainFrame::clickGroupCaption(int index)
{
    if (index >= 0 && index < ls_ListBox->GetTreeGroupCount())
        ls_ListBox->GetTreeGroup(index)->TreeCaption()->ClickAtOrigin();
}

TSubAppInfo *Tfrm_MainFrame::groupInfo(int index) const
{
    if (index < 0 || index >= ls_ListBox->GetTreeGroupCount())
        return nullptr;
    return static_cast<TSubAppInfo *>(ls_ListBox->GetTreeGroup(index)->Data);
}

bool Tfrm_MainFrame::groupEnabled(int index) const
{
    return index >= 0 && index < ls_ListBox->GetTreeGroupCount() &&
           ls_ListBox->GetTreeGroup(index)->isEnabled();
}

// Returns the tree of the first group whose record has this code, or null.
framewell::TVirtualStringTree *Tfrm_MainFrame::groupTree(const std::string &code) const
{
    for (int i = 0; i < ls_ListBox->GetTreeGroupCount(); ++i) {
        TSubAppInfo *info = groupInfo(i);
        if (info && info->SUBAPPCODE == code)
            return ls_ListBox->GetTreeGroup(i)->VirtualStringTree();
    }
    return nullptr;
}

void Tfrm_MainFrame::setGroupBarEnabled(bool enabled)
{
    ls_ListBox->setEnabled(enabled);
}

// Groups follow their records' ENABLE flags, and the bar then lays them out again.
void Tfrm_MainFrame::refreshGroupStates()
{
    for (int i = 0; i < ls_ListBox->GetTreeGroupCount(); ++i) {
        if (TSubAppInfo *info = groupInfo(i)) {
            ls_ListBox->GetTreeGroup(i)->SetActive(info->ENABLE);
            ls_ListBox->GetTreeGroup(i)->setEnabled(info->ENABLE);
        }
    }
    ls_ListBox->ReAdjustGroups();
}

// Only the latest code is kept, and each call restarts the wait.
void Tfrm_MainFrame::OpenAppLater(const std::string &code)
{
    m_openAppCode = code;
    tmOpenApp.start(200);
}

// An unknown code does nothing. The loop of 101 one-millisecond sleeps with event processing,
// about a tenth of a second, lets group 0 finish opening. The target is clicked only if group 0
// really opened. When the target is group 0 itself, the second click is refused by OnCanClose, so
// the group stays open.
void Tfrm_MainFrame::runOpenApp()
{
    tmOpenApp.stop();
    int found = -1;
    for (int i = 0; i < groupCount(); ++i) {
        TSubAppInfo *info = groupInfo(i);
        if (info && info->SUBAPPCODE == m_openAppCode) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;
    // Group 0 first, then the found group, as the operator's two clicks would.
    clickGroupCaption(0);
    for (int i = 0; i < 101; ++i) {
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
    if (groupCount() > 0 && ls_ListBox->GetTreeGroup(0)->Opened())
        clickGroupCaption(found);
}

void Tfrm_MainFrame::readjustGroups()
{
    ls_ListBox->ReAdjustGroups();
}

// ---- tabs ----

void Tfrm_MainFrame::ResetTabsToView(QWidget *viewForm)
{
    // The view form is shown and raised, and the help bar is reset to having no help.
    m_tabs->ResetTabsToView(viewForm);
    if (viewForm) {
        viewForm->show();
        viewForm->raise();
    }
    applyHelpState(false, {});
}

int Tfrm_MainFrame::tabCount() const
{
    return pcWindows->PageCount();
}

// One page left counts as nothing to close. Deferred deletions are flushed so that pages closed
// through deleteLater are gone before the count is checked again.
bool Tfrm_MainFrame::closePages()
{
    if (m_tabs->count() <= 1)
        return true;
    const bool closed = m_tabs->closeAllUnlessKept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return closed && m_tabs->count() <= 1;
}

// Names are joined with "、". The log entry lists the pages closed without saving and the pages
// still open. The count starts at 1 because index 0 is the page these closings leave.
void Tfrm_MainFrame::closePagesWithoutAsking()
{
    std::string closed;
    for (const std::string &name : m_tabs->closeAllWithoutAsking())
        closed += (closed.empty() ? "" : "、") + name;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::string entry = "主窗口不经询问关闭";
    if (!closed.empty())
        entry += "，业务窗口未保存即关闭：" + closed;
    std::string kept;
    for (int i = 1; i < m_tabs->count(); ++i)
        kept += (kept.empty() ? "" : "、") + m_tabs->nameAt(i);
    if (!kept.empty())
        entry += "；未能关闭：" + kept;
    WriteShellLog(entry);
}

// ---- status bar, skin ----

void Tfrm_MainFrame::RefreshStatusBar()
{
    // Each panel is its configured prompt followed by values, ids in brackets before names. A
    // missing VO gives empty values.
    auto sys = [](const auto &key) { return QString::fromStdString(keystone::ConfigValue(key)); };
    auto bag = [](TDataVO *vo, const char *name) {
        return QString::fromStdString(vo ? vo->getStringParameter(name, "") : std::string());
    };
    TDataVO *company = state::companyInfoVO();
    TDataVO *user = state::userInfoVO();
    const auto &gp = keystone::globalParam();
    m_status[0]->setText(sys(config::StatusBar::CompanyStatusPromt) + "[" + bag(company, "QYSBH") +
                         "]" + bag(company, "QYMC"));
    m_status[1]->setText(sys(config::StatusBar::OperatorStatusPromt) + "[" + bag(user, "CZY_DM") +
                         "]" + bag(user, "CZY_MC"));
    m_status[2]->setText(sys(config::StatusBar::TodayStatusPromt) +
                         QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    m_status[3]->setText(sys(config::StatusBar::NetStatusPromt) +
                         (gp.gbNetConnect ? QStringLiteral("已连通") : QStringLiteral("未连通")));
    m_status[4]->setText(gp.gbAgencyVerExist ? QString::fromStdString(gp.gsAgencyInfo)
                                             : sys(config::StatusBar::ExtraStatusPromt));
}

// Panels are numbered 1 to 5; any other number gives empty text.
QString Tfrm_MainFrame::statusText(int panel) const
{
    return panel >= 1 && panel <= 5 ? m_status[panel - 1]->text() : QString();
}

// Every colour comes from the global parameters through tcolor.
void Tfrm_MainFrame::ApplySkin()
{
    const auto &gp = keystone::globalParam();
    const auto fill = [](QWidget *w, std::uint32_t colour) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, tcolor(colour));
        w->setPalette(p);
        w->setAutoFillBackground(true);
    };
    // The scheme's font and its colour for the window and everything that takes the window's.
    setFont(veltra::schemeFont(font(), QString::fromStdString(gp.gsSysFont), gp.giSysFontSize,
                               gp.giSysFontCharSet));
    QPalette p = palette();
    p.setColor(QPalette::Window, tcolor(gp.gclFrameBackColor));
    p.setColor(QPalette::WindowText, tcolor(gp.gclSysFontColor));
    setPalette(p);
    // A style sheet is replaced as a whole, so the border is written again together with the new
    // background.
    pnlAppEdge->setStyleSheet(QStringLiteral("#pnlAppEdge { border: 1px solid rgb(88, 88, 88); "
                                             "background: %1; }")
                                  .arg(tcolor(gp.gclFrameBackColor).name()));
    fill(pnl_Client, gp.gclFrameBackColor);
    message::SetSkinSchemeCtrls(this);
    // The caption strip with the main menu takes the menu bar's colours.
    QPalette mp = pnlAppCaption->palette();
    mp.setColor(QPalette::Window, tcolor(gp.gclFrameMenuBarColor));
    mp.setColor(QPalette::WindowText, tcolor(gp.gclFrameMenuFontColor));
    mp.setColor(QPalette::ButtonText, tcolor(gp.gclFrameMenuFontColor));
    pnlAppCaption->setPalette(mp);
    // Beside the tabs: the page background of the tab strip, and the strip's border colour for
    // the line under the close button.
    fill(pnl_Tabctrl, gp.gclPCBackGroudColor);
    fill(shpTabctrlLine, gp.gclPCBorderColor);
    // The help bar, its title and its toggle.
    for (QWidget *w : {HelpSplitter, static_cast<QWidget *>(pnlHelpTitle),
                       static_cast<QWidget *>(tbtnHelp)})
        fill(w, gp.gclFrameBarColor);
    // The status bar in the window's colour and font; its panels framed in the frame border
    // colour.
    QStatusBar *sbar = statusBar();
    fill(sbar, gp.gclFrameBackColor);
    sbar->setFont(font());
    const QString frame = QStringLiteral("border: 1px solid %1; color: %2;")
                              .arg(tcolor(gp.gcFrameBoderColor).name(),
                                   tcolor(gp.gclSysFontColor).name());
    for (QLabel *panel : m_status) {
        panel->setFont(font());
        panel->setStyleSheet(frame);
    }
    sbar->update();
    // The MultiTab setting only shows the tab strip; this function never hides it again.
    if (keystone::ConfigValue(config::SysCofig::MultiTab)) {
        pnlTools->setVisible(true);
        pnlTools->setEnabled(true);
        pnlTools->setFixedHeight(26);
    }
    // The right banner image is scaled to the banner's width at the time of this call.
    if (gp.gsSysSkinScheme == "SkinScheme_Tradition") {
        const std::string root = state::appPath();
        QString left = QString::fromStdString(root + "Image/Tradition/MainBanner.jpg");
        QString right = QString::fromStdString(root + "Image/Tradition/MainBannerR.jpg");
        if (QFileInfo::exists(left))
            imgLBanner->setPixmap(QPixmap(left));
        if (QFileInfo::exists(right)) {
            QPalette bp = pnlAppBanner->palette();
            bp.setBrush(QPalette::Window, QBrush(QPixmap(right).scaled(pnlAppBanner->width(), 77)));
            pnlAppBanner->setPalette(bp);
        }
    }
}

// ---- bulletin window, default entry ----

Tfrm_bulletin *Tfrm_MainFrame::bulletinWindow(bool create)
{
    if (!m_bulletin && create)
        m_bulletin = new Tfrm_bulletin(this, pnl_Client);
    return m_bulletin;
}

// Deleting through a null QPointer does nothing, and the pointer clears itself once the window is
// gone.
void Tfrm_MainFrame::freeBulletinWindow()
{
    delete m_bulletin.data();
}

void Tfrm_MainFrame::HideMaximizedBulletin()
{
    if (m_bulletin && m_bulletin->state() == Tfrm_bulletin::Maximized)
        m_bulletin->hideWindow();
}

// An installed handler replaces the container's default entry. Without one, the StartDefaultApp
// setting picks between the container's choice and the base application. An error in the entry is
// logged and does not stop the steps after it.
void Tfrm_MainFrame::runLoadDefault()
{
    tm_LoadDefault.stop();
    // Whatever the entering did, the window is activated and the bulletins are fetched.
    if (m_onLoadDefault) {
        guarded("Tfrm_MainFrame::tm_LoadDefault (entry)", m_onLoadDefault, NoticeKind::Logged);
    } else if (TAppContainer *c = container()) {
        std::string code = keystone::ConfigValue(config::SysCofig::StartDefaultApp)
                               ? c->ChooseDefaultSubApp()
                               : baseAppCode();
        guarded(
            "Tfrm_MainFrame::tm_LoadDefault (entry)", [&] { c->StartDefaultSubApp(code); },
            NoticeKind::Logged);
    }
    activateWindow();
    if (m_indicator)
        showIndicator(false);
    bulletinWindow()->startupPopupRule(m_firstStart);
}

// ---- closing, edges ----

void Tfrm_MainFrame::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (!state::mainCloseEnabled()) {
        event->ignore();
        return;
    }
    // Closing the pages and processing events can ask for another close; that one is refused.
    if (m_closing) { // a close asked for while this one runs
        event->ignore();
        return;
    }
    // Closed quietly (a switch that failed half-way), nothing is asked.
    const bool quietly = !keystone::globalParam().gsMainCloseQuery;
    if (!quietly && fnd::InforMsg(101001, {}) == message::maCancel) {
        event->ignore();
        return;
    }
    // The business pages close first, all asked about what they hold unsaved before any
    // closes; one kept open keeps every page and the program running. Closed quietly, each is
    // told to close without asking and the window closes whatever stays.
    if (m_tabs->count() > 1) {
        // In the quiet case closed stays true, so the window goes on closing whatever pages
        // remain.
        m_closing = true;
        bool closed = true;
        if (quietly)
            closePagesWithoutAsking();
        else
            closed = closePages();
        m_closing = false;
        if (!closed) {
            event->ignore();
            return;
        }
    }
    m_closing = true;
    // Pending events are processed before the network tests are stopped.
    QCoreApplication::processEvents();
    net::stopRunningTests();
    // The menu painter goes first; when it cannot be switched off, the clean-up and the closed
    // flag are left to the end of the program.
    if (guarded(
            "Tfrm_MainFrame::closeEvent (menu painter)",
            [this] {
                if (XPMenu)
                    XPMenu->SetActive(false);
            },
            NoticeKind::Logged)) {
        if (m_onCleanUp)
            guarded("Tfrm_MainFrame::closeEvent (clean-up)", m_onCleanUp, NoticeKind::Logged);
        // When switching off the menu painter throws, clean-up is skipped and m_closed stays
        // false, but the event is still accepted.
        m_closed = true;
    }
    m_closing = false;
    event->accept();
}

// A point outside the size gives no edges. When the size is narrower than two bands, left wins
// over right and top over bottom. For example, with a size of 1000 by 700 and a band of 4, the
// point (2, 698) gives the left and bottom edges.
Qt::Edges sizingEdgesAt(QSize size, QPoint pos, int band)
{
    Qt::Edges edges;
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height())
        return edges;
    if (pos.x() < band)
        edges |= Qt::LeftEdge;
    else if (pos.x() >= size.width() - band)
        edges |= Qt::RightEdge;
    if (pos.y() < band)
        edges |= Qt::TopEdge;
    else if (pos.y() >= size.height() - band)
        edges |= Qt::BottomEdge;
    return edges;
}

// Banner resizes place the links again. Banner and caption events that bannerEvent consumes stop
// here, help-bar events are passed on after helpBarEvent sees them, and an edge press that starts
// a resize is consumed.
bool Tfrm_MainFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlAppBanner && event->type() == QEvent::Resize)
        placeBannerLinks();
    if ((watched == pnlAppBanner || watched == pnlAppCaption) && bannerEvent(event))
        return true;
    if (watched == HelpSplitter)
        helpBarEvent(event);
    if (watched == pnlAppEdge && edgeEvent(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// Sizing by the edges, only in the normal state; true when a press started a resize.
bool Tfrm_MainFrame::edgeEvent(QEvent *event)
{
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress)
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    // In the maximized or full-screen state no edge applies, so the cursor stays an arrow and
    // presses pass through.
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    Qt::Edges edges = normal ? sizingEdgesAt(pnlAppEdge->size(), me->position().toPoint())
                             : Qt::Edges();
    if (event->type() == QEvent::MouseMove) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        // Corners are tested before single edges, so a corner shows a diagonal cursor.
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            shape = Qt::SizeFDiagCursor;
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            shape = Qt::SizeBDiagCursor;
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            shape = Qt::SizeHorCursor;
        else if (edges & (Qt::TopEdge | Qt::BottomEdge))
            shape = Qt::SizeVerCursor;
        pnlAppEdge->setCursor(shape);
        return false;
    }
    if (me->button() == Qt::LeftButton && edges && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        return true;
    }
    return false;
}

// The base class handles the event first. The menu is then built through a queued call, which a
// QPointer guards against the window's deletion and which is skipped once the window has closed.
bool Tfrm_MainFrame::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // The main menu follows the window's first paint (a menu bar loads its extension button's
    // icon, which the first paint need not wait for).
    if (event->type() == QEvent::Paint && m_menuAfterPaint) {
        m_menuAfterPaint = false;
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<Tfrm_MainFrame>(this)] {
                if (self && !self->m_closed)
                    self->mainMenuBar();
            },
            Qt::QueuedConnection);
    }
    return handled;
}

void Tfrm_MainFrame::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    maximizeIfNormal();
    // The deferred menu is only needed while the menu bar does not exist yet.
    if (!tbMainMenu)
        m_menuAfterPaint = true;
}

void Tfrm_MainFrame::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Activated in the normal state, the window maximizes itself.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        maximizeIfNormal();
    if (event->type() == QEvent::WindowStateChange)
        updateCaptionButtons();
}

// The normal geometry is remembered only when it differs from the screen's available area, so a
// window already covering the area keeps the earlier saved rectangle.
void Tfrm_MainFrame::maximizeIfNormal()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    // Without a window manager the state alone does not size the window. The geometry goes
    // first: setting one on a maximized window would end its maximized state.
    if (QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        if (geometry() != area)
            m_normalGeometry = geometry();
        setGeometry(area);
    }
    setWindowState(windowState() | Qt::WindowMaximized);
}

// The window is placed again only when it still covers the available area. When the saved
// rectangle is invalid, equals the area, or lies outside it, a centred rectangle four fifths of
// the area is used: an area of 1920 by 1040 gives 1536 by 832.
void Tfrm_MainFrame::restoreFromMaximized()
{
    setWindowState(windowState() & ~Qt::WindowMaximized);
    // Without a window manager the window keeps the whole screen: it goes back to where it was
    // before, or to the middle of the screen.
    if (QScreen *screen = this->screen(); screen && geometry() == screen->availableGeometry()) {
        const QRect area = screen->availableGeometry();
        QRect normal = m_normalGeometry;
        if (!normal.isValid() || normal == area || !area.contains(normal)) {
            normal = QRect(0, 0, area.width() * 4 / 5, area.height() * 4 / 5);
            normal.moveCenter(area.center());
        }
        setGeometry(normal);
    }
}

} // namespace qelv::shell
