#include "mainframe.h"

#include "bridge.h"
#include "bulletin.h"
#include "container.h"
#include "formtabs.h"
#include "functree.h"
#include "indicator.h"
#include "nettest.h"
#include "shellhelpers.h"
#include "shellstate.h"
#include "subappview.h"
#include "switcher.h"
#include "indicator.h"

#include "qelv/core/gbk.h"
#include "qelv/core/paths.h"
#include "qelv/framewell/virtualtree.h"
#include "qelv/framewell/vorntreegroupbar.h"
#include "qelv/veltra/imagelist.h"
#include "qelv/veltra/veltrapagecontrol.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/message/skinctrls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <QVBoxLayout>

#include <charconv>

namespace qelv::shell {

namespace {

QColor tcolor(std::uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// pnl_Client: every child widget that is not a window fills the panel.
class ClientPanel : public QWidget
{
public:
    explicit ClientPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void childEvent(QChildEvent* event) override
    {
        QWidget::childEvent(event);
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            if (auto* w = qobject_cast<QWidget*>(event->child()); w && !w->isWindow())
                w->setGeometry(rect());
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        for (QObject* o : children()) {
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
                w->setGeometry(rect());
        }
    }
};

// A banner link: white text, blue while the mouse is over it, hand cursor.
class LinkLabel : public QLabel
{
public:
    LinkLabel(const QString& text, QWidget* parent, std::function<void()> action)
        : QLabel(text, parent), m_action(std::move(action))
    {
        QFont f(QStringLiteral("宋体"));
        f.setPixelSize(14);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
        setColor(Qt::white);
        adjustSize();
    }

protected:
    void enterEvent(QEnterEvent*) override { setColor(QColor(0, 136, 224)); }
    void leaveEvent(QEvent*) override { setColor(Qt::white); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && m_action && rect().contains(e->position().toPoint())) {
            try {
                m_action();
            } catch (const std::exception& ex) {
                fnd::logError(ex.what());
            } catch (...) {
            }
        }
    }

private:
    void setColor(const QColor& c)
    {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, c);
        setPalette(p);
    }
    std::function<void()> m_action;
};

// The default pictures of the banner and of the indicator, painted.
QPixmap paintedBanner(QSize size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(36, 104, 184));
    g.setColorAt(1, QColor(16, 64, 140));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(24, 0, size.width() - 24, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Orvex  扣缴客户端"));
    return pm;
}

} // namespace

MainFrame::MainFrame(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Tfrm_MainFrame"));
    setWindowTitle(QStringLiteral("Orvex"));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);

    setWindowFlag(Qt::FramelessWindowHint);
    auto* edge = new QWidget(this);
    m_edge = edge;
    edge->setObjectName(QStringLiteral("pnlAppEdge"));
    edge->setAttribute(Qt::WA_StyledBackground);
    edge->setStyleSheet(QStringLiteral("#pnlAppEdge { border: 1px solid rgb(88, 88, 88); }"));
    edge->setMouseTracking(true);
    edge->installEventFilter(this);
    auto* edgeLayout = new QVBoxLayout(edge);
    edgeLayout->setContentsMargins(3, 3, 3, 3);
    edgeLayout->setSpacing(0);

    m_banner = new QWidget(edge);
    m_banner->setObjectName(QStringLiteral("pnlAppBanner"));
    m_banner->setFixedHeight(77);
    buildBanner(m_banner);
    m_banner->installEventFilter(this);
    edgeLayout->addWidget(m_banner);

    auto* menuBar = new QMenuBar(edge);
    menuBar->setObjectName(QStringLiteral("tbMainMenu"));
    QMenu* sys = menuBar->addMenu(QStringLiteral("系统管理(&S)"));
    sys->addAction(QStringLiteral("退出系统"), this, [this] { close(); });
    menuBar->hide();

    m_appSplitter = new QSplitter(Qt::Horizontal, edge);
    m_appSplitter->setObjectName(QStringLiteral("AppSplitter"));
    m_appSplitter->setHandleWidth(8);
    m_bar = new framewell::TVornTreeGroupBar(m_appSplitter);
    m_bar->setObjectName(QStringLiteral("ls_ListBox"));
    m_bar->setMinimumWidth(50);
    m_bar->SetAllowOpenMulti(false);
    m_bar->SetColor(0x00FEF9F3);

    auto* right = new QWidget(m_appSplitter);
    right->setObjectName(QStringLiteral("pnlGuide"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    m_tools = new QWidget(right);
    m_tools->setObjectName(QStringLiteral("pnlTools"));
    auto* toolsLayout = new QHBoxLayout(m_tools);
    toolsLayout->setContentsMargins(0, 0, 0, 0);
    m_strip = new veltra::TVeltraPageControl(m_tools);
    m_strip->setObjectName(QStringLiteral("pcWindows"));
    m_strip->SetHotTrack(true);
    m_strip->SetTabTextAlignment(veltra::TAlignment::taCenter);
    m_strip->SetBorderColor(0x008E8E8E);
    m_strip->SetPageBackGroudColor(0x00EFEFEF);
    m_strip->setContextMenuPolicy(Qt::CustomContextMenu);
    toolsLayout->addWidget(m_strip, 1);
    m_closeButton = new QToolButton(m_tools);
    m_closeButton->setObjectName(QStringLiteral("sBtnCloseBusinWindow"));
    m_closeButton->setText(QStringLiteral("×"));
    m_closeButton->setFixedSize(25, 25);
    m_closeButton->setAutoRaise(true);
    toolsLayout->addWidget(m_closeButton);
    m_tools->setFixedHeight(26);
    m_tools->hide();
    m_tools->setEnabled(false);
    rightLayout->addWidget(m_tools);
    m_client = new ClientPanel(right);
    m_client->setObjectName(QStringLiteral("pnl_Client"));
    m_client->setAutoFillBackground(true);
    rightLayout->addWidget(m_client, 1);

    m_helpBar = new QWidget(right);
    m_helpBar->setObjectName(QStringLiteral("HelpSplitter"));
    m_helpBar->setFixedHeight(23);
    m_helpBar->setAutoFillBackground(true);
    QPalette hp = m_helpBar->palette();
    hp.setColor(QPalette::Window, QColor(202, 220, 241));
    m_helpBar->setPalette(hp);
    auto* helpBarLayout = new QHBoxLayout(m_helpBar);
    helpBarLayout->setContentsMargins(4, 0, 4, 0);
    m_helpToggle = new QToolButton(m_helpBar);
    m_helpToggle->setObjectName(QStringLiteral("tbtnHelp"));
    m_helpToggle->setAutoRaise(true);
    m_helpToggle->setText(QStringLiteral("▼"));
    helpBarLayout->addWidget(m_helpToggle);
    auto* helpTitle = new QLabel(QStringLiteral("帮助信息"), m_helpBar);
    helpTitle->setObjectName(QStringLiteral("pnlHelpTitle"));
    helpBarLayout->addWidget(helpTitle, 1);
    m_helpBar->hide();
    m_helpBar->installEventFilter(this);
    rightLayout->addWidget(m_helpBar);
    m_helpPane = new QWidget(right);
    m_helpPane->setObjectName(QStringLiteral("pnlHelpInfo"));
    m_helpPane->setFixedHeight(172);
    auto* helpLayout = new QVBoxLayout(m_helpPane);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    m_helpBrowser = new QTextBrowser(m_helpPane);
    m_helpBrowser->setObjectName(QStringLiteral("wbHelp"));
    m_helpBrowser->setOpenLinks(false);
    helpLayout->addWidget(m_helpBrowser);
    m_helpPane->hide();
    rightLayout->addWidget(m_helpPane);

    m_appSplitter->setStretchFactor(1, 1);
    m_appSplitter->setSizes({180, 1000});
    m_appSplitter->setCollapsible(0, false);
    edgeLayout->addWidget(m_appSplitter, 1);
    setCentralWidget(edge);

    QStatusBar* sbar = statusBar();
    sbar->setObjectName(QStringLiteral("sbar"));
    sbar->setSizeGripEnabled(false);
    const int widths[5] = {350, 150, 150, 150, 50};
    const QString initial[5] = {QStringLiteral("当前企业："), QStringLiteral("操作员："), QStringLiteral("当前日期："),
                                QStringLiteral("网络连接状态："), QStringLiteral(" ")};
    for (int i = 0; i < 5; ++i) {
        m_status[i] = new QLabel(initial[i], sbar);
        m_status[i]->setObjectName(QStringLiteral("sbarPanel%1").arg(i + 1));
        m_status[i]->setMinimumWidth(widths[i]);
        m_status[i]->setContentsMargins(3, 1, 3, 1);
        m_status[i]->setAlignment((i == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        m_status[i]->setStyleSheet(QStringLiteral("border: 1px solid rgb(142,142,142);"));
        sbar->addWidget(m_status[i], i == 4 ? 1 : 0);
    }

    m_tabs = std::make_unique<FormTabs>(m_strip, m_client);
    m_tabs->onHelpState = [this](bool hasHelp, const std::string& page) { applyHelpState(hasHelp, page); };
    m_tabs->onCloseState = [this](bool canClose, bool) {
        m_closeButton->setEnabled(canClose);
        m_closeButton->setToolTip(canClose ? QStringLiteral("关闭当前业务窗体") : QString());
    };
    m_tabs->onRegistered = [this] {
        if (m_tabs->count() > 0) {
            const auto& list = keystone::shellState().gsFormTabsList;
            const TFuncTabInfo* e = list.back().get();
            if (e->HasHelp) {
                std::string show = text::lowerAscii(fnd::userConfigParam("RunParameter", "ShowHelpInfo", "0"));
                m_helpPane->setVisible(show == "1" || show == "true");
                m_helpToggle->setText(m_helpPane->isVisible() ? QStringLiteral("▼") : QStringLiteral("▲"));
            }
        }
        hideMaximizedBulletin();
    };
    m_tabs->changed();
    connect(m_closeButton, &QToolButton::clicked, this, [this] { m_tabs->closeActive(); });
    connect(m_helpToggle, &QToolButton::clicked, this, &MainFrame::toggleHelp);
    connect(m_strip, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        int tab = m_strip->IndexOfTabAt(pos.x(), pos.y());
        int at = tab >= 0 ? m_strip->WinIndexToPage(tab) : -1;
        if (at >= 0 && at != m_strip->ActivePageIndex())
            m_strip->SetActivePageIndex(at);
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("popModuleWindows"));
        QAction* one = menu.addAction(QStringLiteral("关闭"), this, [this] { m_tabs->closeActive(); });
        one->setObjectName(QStringLiteral("pmuiCloseModuleForm"));
        one->setEnabled(!keystone::shellState().gsCurFuncCode.empty());
        menu.addSeparator();
        QAction* all = menu.addAction(QStringLiteral("关闭所有窗口"), this, [this] { m_tabs->closeAll(); });
        all->setObjectName(QStringLiteral("pmuiCloseAllModuleForm"));
        all->setEnabled(m_strip->PageCount() > 1);
        menu.addAction(QStringLiteral("关闭所有其他窗口"), this, [this] { m_tabs->closeAllOthers(); })
            ->setObjectName(QStringLiteral("pmuiCloseOthers"));
        menu.exec(m_strip->mapToGlobal(pos));
    });
    connect(m_appSplitter, &QSplitter::splitterMoved, this, [this] {
        if (m_bulletin)
            m_bulletin->replace();
    });

    tmLoadDefault.setSingleShot(true);
    tmLoadDefault.setInterval(100);
    connect(&tmLoadDefault, &QTimer::timeout, this, [this] {
        try {
            runLoadDefault();
        } catch (const std::exception& e) {
            fnd::logError(e.what());
        } catch (...) {
        }
    });
    tmOpenApp.setSingleShot(true);
    tmOpenApp.setInterval(200);
    connect(&tmOpenApp, &QTimer::timeout, this, [this] {
        try {
            runOpenApp();
        } catch (...) {
        }
    });

    m_handle = platform::MessageBus::instance().registerReceiver(
        keystone::kMainFrameClass, [this](platform::WindowHandle, const platform::WindowMessage& msg) -> std::int64_t {
            try {
                return dispatch(msg);
            } catch (const std::exception& e) {
                fnd::logError(std::string("[Tfrm_MainFrame]") + e.what());
            } catch (...) {
            }
            return 0;
        });
    keystone::shellState().gsMainFrameHandle = m_handle;
    state::setMainCloseEnabled(false);
    resize(1024, 700);
    applySkin();
}

MainFrame::~MainFrame()
{
    platform::MessageBus::instance().unregisterReceiver(m_handle);
    if (keystone::shellState().gsMainFrameHandle == m_handle)
        keystone::shellState().gsMainFrameHandle = 0;
    delete m_bulletin.data();
    m_tabs.reset();
}

void MainFrame::buildBanner(QWidget* banner)
{
    m_bannerLeft = new QLabel(banner);
    m_bannerLeft->setObjectName(QStringLiteral("imgLBanner"));
    m_bannerLeft->setScaledContents(true);
    m_bannerLeft->setGeometry(0, 0, 849, 77);
    banner->setAutoFillBackground(true);
    QPalette p = banner->palette();
    p.setColor(QPalette::Window, QColor(16, 64, 140));
    banner->setPalette(p);
    m_bannerLeft->setPixmap(paintedBanner(QSize(849, 77)));
    auto link = [&](const char* name, const QString& text, std::function<void()> action) {
        auto* l = new LinkLabel(text, banner, std::move(action));
        l->setObjectName(QString::fromLatin1(name));
        m_links.push_back(l);
        return l;
    };
    // From right to left.
    link("lblExit", QStringLiteral("退出"), [this] { close(); });
    link("lblSeparate", QStringLiteral("|"), nullptr)->setCursor(Qt::ArrowCursor);
    link("lblLongOut", QStringLiteral("注销"), [this] { command("AppLogout"); });
    link("lblAbout", QStringLiteral("关于"), [this] { runAbout(); });
    link("lblHelp", QStringLiteral("帮助"), [this] { runHelp(); });
    link("lblDeveloperURL", QStringLiteral("连线软件开发商"), [this] { openDeveloperUrl(); });
    m_lblPopupAffiche = link("lblPopupAffiche", QStringLiteral("通知公告"), [this] { popupBulletin(); });
}

void MainFrame::placeBannerLinks()
{
    int right = m_banner->width() - 28;
    int top = m_banner->height() - 22;
    for (size_t i = 0; i < m_links.size(); ++i) {
        QLabel* l = m_links[i];
        int gap = i == 0 ? 0 : (i <= 2 ? 3 : 28);
        right -= gap;
        l->move(right - l->width(), top);
        right -= l->width();
    }
    if (m_indicator && m_indicator->isVisible())
        m_indicator->move(m_lblPopupAffiche->x() - m_indicator->width() - 3, m_lblPopupAffiche->y());
}

void MainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeBannerLinks();
    if (m_bulletin)
        m_bulletin->replace();
}

void MainFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (m_bulletin)
        m_bulletin->replace();
}

// ---- group bar ----

void MainFrame::clearGroups()
{
    m_bar->DeleteAll();
}

void MainFrame::addGroup(TSubAppInfo* info)
{
    framewell::TVornTreeGroup* group = m_bar->AddTreeGroup();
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
    framewell::TVirtualStringTree* tree = group->VirtualStringTree();
    tree->setObjectName(QStringLiteral("vtGroup%1").arg(QString::fromStdString(info->SUBAPPCODE)));
    tree->SetColor(QColor(243, 249, 254));
    // The first column takes the tree's width.
    tree->header()->setStretchLastSection(true);
    const std::string code = info->SUBAPPCODE;
    group->OnCanOpen = [this, code](framewell::TVornTreeGroup*, bool& canOpen) {
        canOpen = true;
        try {
            if (onOpenGroup)
                onOpenGroup(code, canOpen);
        } catch (...) {
            canOpen = false;
        }
    };
    // Clicking the caption of the open group does not close it; another group's opening does.
    group->OnCanClose = [this](framewell::TVornTreeGroup* g, bool& canClose) {
        canClose = m_bar->ClickedGroupIndex() != g->TreeGroupIndex();
    };
}

int MainFrame::groupCount() const
{
    return m_bar->GetTreeGroupCount();
}

int MainFrame::openGroup() const
{
    for (int i = 0; i < m_bar->GetTreeGroupCount(); ++i) {
        if (m_bar->GetTreeGroup(i)->Opened())
            return i;
    }
    return -1;
}

void MainFrame::clickGroupCaption(int index)
{
    if (index >= 0 && index < m_bar->GetTreeGroupCount())
        m_bar->GetTreeGroup(index)->TreeCaption()->ClickAtOrigin();
}

TSubAppInfo* MainFrame::groupInfo(int index) const
{
    if (index < 0 || index >= m_bar->GetTreeGroupCount())
        return nullptr;
    return static_cast<TSubAppInfo*>(m_bar->GetTreeGroup(index)->Data);
}

bool MainFrame::groupEnabled(int index) const
{
    return index >= 0 && index < m_bar->GetTreeGroupCount() && m_bar->GetTreeGroup(index)->isEnabled();
}

framewell::TVirtualStringTree* MainFrame::groupTree(const std::string& code) const
{
    for (int i = 0; i < m_bar->GetTreeGroupCount(); ++i) {
        TSubAppInfo* info = groupInfo(i);
        if (info && info->SUBAPPCODE == code)
            return m_bar->GetTreeGroup(i)->VirtualStringTree();
    }
    return nullptr;
}

void MainFrame::setGroupBarEnabled(bool enabled)
{
    m_bar->setEnabled(enabled);
}

void MainFrame::refreshGroupStates()
{
    for (int i = 0; i < m_bar->GetTreeGroupCount(); ++i) {
        if (TSubAppInfo* info = groupInfo(i)) {
            m_bar->GetTreeGroup(i)->SetActive(info->ENABLE);
            m_bar->GetTreeGroup(i)->setEnabled(info->ENABLE);
        }
    }
    m_bar->ReAdjustGroups();
}

void MainFrame::openAppLater(const std::string& code)
{
    m_openAppCode = code;
    tmOpenApp.start(200);
}

void MainFrame::runOpenApp()
{
    tmOpenApp.stop();
    int found = -1;
    for (int i = 0; i < groupCount(); ++i) {
        TSubAppInfo* info = groupInfo(i);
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
    if (groupCount() > 0 && m_bar->GetTreeGroup(0)->Opened())
        clickGroupCaption(found);
}

// ---- tabs ----

void MainFrame::resetTabsToView(QWidget* viewForm)
{
    m_tabs->resetTabsToView(viewForm);
    if (viewForm) {
        viewForm->show();
        viewForm->raise();
    }
    applyHelpState(false, {});
}

int MainFrame::tabCount() const
{
    return m_strip->PageCount();
}

void MainFrame::closeAllWindows()
{
    m_tabs->closeAll();
}

// ---- status bar, skin ----

void MainFrame::refreshStatusBar()
{
    auto sys = [](const char* key) { return QString::fromStdString(fnd::sysConfigParam("StatusBar", key, "")); };
    auto bag = [](TDataVO* vo, const char* name) {
        return QString::fromStdString(vo ? vo->getStringParameter(name, "") : std::string());
    };
    TDataVO* company = state::companyInfoVO();
    TDataVO* user = state::userInfoVO();
    const auto& gp = keystone::globalParam();
    m_status[0]->setText(sys("CompanyStatusPromt") + "[" + bag(company, "QYSBH") + "]" + bag(company, "QYMC"));
    m_status[1]->setText(sys("OperatorStatusPromt") + "[" + bag(user, "CZY_DM") + "]" + bag(user, "CZY_MC"));
    m_status[2]->setText(sys("TodayStatusPromt") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    m_status[3]->setText(sys("NetStatusPromt") + (gp.gbNetConnect ? QStringLiteral("已连通") : QStringLiteral("未连通")));
    m_status[4]->setText(gp.gbAgencyVerExist ? QString::fromStdString(gp.gsAgencyInfo) : sys("ExtraStatusPromt"));
}

QString MainFrame::statusText(int panel) const
{
    return panel >= 1 && panel <= 5 ? m_status[panel - 1]->text() : QString();
}

void MainFrame::applySkin()
{
    const auto& gp = keystone::globalParam();
    QPalette p = palette();
    p.setColor(QPalette::Window, tcolor(gp.gclFrameBackColor));
    setPalette(p);
    QPalette cp = m_client->palette();
    cp.setColor(QPalette::Window, tcolor(gp.gclFrameBackColor));
    m_client->setPalette(cp);
    QPalette hb = m_helpBar->palette();
    hb.setColor(QPalette::Window, tcolor(gp.gclFrameBarColor));
    m_helpBar->setPalette(hb);
    message::SetSkinSchemeCtrls(this);
    if (fnd::sysConfigParam("SysCofig", "MultiTab", "0") == "1") {
        m_tools->setVisible(true);
        m_tools->setEnabled(true);
        m_tools->setFixedHeight(26);
    }
    if (gp.gsSysSkinScheme == "SkinScheme_Tradition") {
        const std::string root = state::appPath();
        QString left = QString::fromStdString(root + "Image/Tradition/MainBanner.jpg");
        QString right = QString::fromStdString(root + "Image/Tradition/MainBannerR.jpg");
        if (QFileInfo::exists(left))
            m_bannerLeft->setPixmap(QPixmap(left));
        if (QFileInfo::exists(right)) {
            QPalette bp = m_banner->palette();
            bp.setBrush(QPalette::Window, QBrush(QPixmap(right).scaled(m_banner->width(), 77)));
            m_banner->setPalette(bp);
        }
    }
}

// ---- help pane ----

bool MainFrame::helpPaneVisible() const
{
    return !m_helpPane->isHidden();
}

int MainFrame::helpPaneHeight() const
{
    return m_helpPane->maximumHeight();
}

bool MainFrame::helpBarVisible() const
{
    return !m_helpBar->isHidden();
}

QString MainFrame::helpSource() const
{
    return m_helpBrowser->source().toLocalFile();
}

void MainFrame::applyHelpState(bool hasHelp, const std::string& page)
{
    const bool barWasVisible = helpBarVisible();
    if (hasHelp && barWasVisible && !page.empty() && path::isSafeBaseName("help_" + page)) {
        auto cur = state::current();
        std::string folder = !keystone::shellState().gsCurSubAppCode.empty() ? keystone::shellState().gsCurSubAppPath
                                                                             : state::appPath();
        (void)cur;
        QString file = QString::fromStdString(folder + "help/help_" + page);
        if (QFileInfo::exists(file))
            m_helpBrowser->setSource(QUrl::fromLocalFile(file));
        else
            m_helpBrowser->clear();
    }
    if (!hasHelp || !barWasVisible) {
        m_helpPane->setVisible(hasHelp);
        m_helpToggle->setText(QStringLiteral("▼"));
    }
    m_helpBar->setVisible(hasHelp);
}

void MainFrame::toggleHelp()
{
    m_helpPane->setVisible(m_helpPane->isHidden());
    const bool shown = helpPaneVisible();
    m_helpToggle->setText(shown ? QStringLiteral("▼") : QStringLiteral("▲"));
    m_helpToggle->setToolTip(shown ? QStringLiteral("隐藏帮助信息") : QStringLiteral("显示帮助信息"));
    m_helpBar->setCursor(shown ? Qt::SplitVCursor : Qt::ArrowCursor);
    if (shown) {
        int i = m_tabs->activeIndex();
        if (QWidget* form = m_tabs->formAt(i)) {
            std::int64_t h = form->property(kFormHandleProperty).toLongLong();
            if (h != 0)
                platform::MessageBus::instance().sendMessage(h, keystone::FM_TOGGLEHELP);
        }
    }
}

// ---- functions and links ----

void MainFrame::runFunctionCode(const std::string& code)
{
    if (code.empty())
        return;
    std::string message;
    if (!executeFunction(nullptr, code, message, 255))
        fnd::infoMsgBox(message);
}

void MainFrame::runHelp()
{
    runFunctionCode(fnd::sysConfigParam("NameConfig", "FuncAppHelpCode", ""));
}

void MainFrame::runAbout()
{
    runFunctionCode(fnd::sysConfigParam("NameConfig", "FuncAppAboutCode", ""));
}

void MainFrame::openDeveloperUrl()
{
    std::string first = fnd::sysConfigParam("ForeignWordBook", "SoftwareDevelopersURL", "——");
    std::string second = fnd::sysConfigParam("ForeignWordBook", "SoftwareDevelopersURL2", "——");
    std::string chosen = net::fasterAddress(first, second);
    if (chosen.empty() || chosen == "——" || chosen == "--")
        return;
    // Only web addresses are opened.
    QUrl url(QString::fromStdString(chosen));
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("http://") + QString::fromStdString(chosen));
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

void MainFrame::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        runHelp();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- bulletin and indicator ----

BulletinWindow* MainFrame::bulletinWindow(bool create)
{
    if (!m_bulletin && create)
        m_bulletin = new BulletinWindow(this, m_client);
    return m_bulletin;
}

void MainFrame::freeBulletinWindow()
{
    delete m_bulletin.data();
}

void MainFrame::hideMaximizedBulletin()
{
    if (m_bulletin && m_bulletin->state() == BulletinWindow::Maximized)
        m_bulletin->hideWindow();
}

void MainFrame::showIndicator(bool show)
{
    if (!m_indicator) {
        if (!m_affImages) {
            m_affImages = new veltra::TCustomImageList(16, 16, this);
            for (int i = 0; i < 4; ++i) {
                QPixmap pm(16, 16);
                pm.fill(Qt::transparent);
                QPainter p(&pm);
                p.setRenderHint(QPainter::Antialiasing);
                p.setBrush(QColor(255, 200 - i * 40, 0));
                p.setPen(Qt::NoPen);
                p.drawEllipse(QRectF(8 - 2 - i, 8 - 2 - i, 4 + 2 * i, 4 + 2 * i));
                p.end();
                m_affImages->Add(pm);
            }
        }
        m_indicator = new VornAnimator(m_banner);
        m_indicator->setObjectName(QStringLiteral("VornAnimator"));
        m_indicator->hide();
        m_indicator->setAnimate(false);
        m_indicator->setImageList(m_affImages);
        m_indicator->setTransparent(true);
    }
    m_indicator->setVisible(show);
    if (show)
        m_indicator->move(m_lblPopupAffiche->x() - m_indicator->width() - 3, m_lblPopupAffiche->y());
    m_indicator->setAnimate(show);
}

void MainFrame::popupBulletin()
{
    bulletinWindow()->popup();
    if (m_indicator)
        showIndicator(false);
}

void MainFrame::newBulletins()
{
    std::string message;
    if (!bulletinWindow()->import(message))
        return;
    showIndicator(true);
    if (fnd::userConfigParam("RunParameter", "AffichePopupNewRec", "") == "1")
        bulletinWindow()->popup();
}

void MainFrame::runLoadDefault()
{
    tmLoadDefault.stop();
    if (onLoadDefault) {
        try {
            onLoadDefault();
        } catch (...) {
        }
    } else if (AppContainer* c = container()) {
        std::string code = fnd::sysConfigParam("SysCofig", "StartDefaultApp", "0") == "1" ? c->chooseDefaultSubApp()
                                                                                            : baseAppCode();
        try {
            c->startDefaultSubApp(code);
        } catch (...) {
        }
    }
    activateWindow();
    if (m_indicator)
        showIndicator(false);
    bulletinWindow()->startupPopupRule(firstStart);
}

// ---- messages ----

void MainFrame::command(const std::string& name)
{
    std::string cmd = text::trim(name);
    if (cmd == "AppExit") {
        close();
    } else if (cmd == "AppLogout" || cmd == "AppChangeCompany") {
        bool op = cmd == "AppLogout";
        if (onSwitch)
            onSwitch(op);
        else
            switchOperatorOrCompany(this, op, "");
    }
}

std::int64_t MainFrame::dispatch(const platform::WindowMessage& msg)
{
    using namespace keystone;
    if (m_closed)
        return 0;
    if (msg.id == platform::kWmCopyData && msg.copyData) {
        const std::uint64_t code = msg.copyData->code;
        const std::string text = msg.copyData->text();
        if (text.empty() && code != FM_NEWBULLETIN && code != FM_CLOSEOTHERTABS)
            return 0;
        switch (code) {
        case FM_ADDFORMTAB: m_tabs->registerTab(text); break;
        case FM_ACTIVATETAB: m_tabs->activateTab(text); break;
        case FM_FORMCLOSED: m_tabs->removeTab(text); break;
        case FM_CLOSETAB: m_tabs->closeTab(text); break;
        case FM_CLOSEOTHERTABS: m_tabs->closeOtherTabs(text); break;
        case FM_STATUSTEXT: {
            auto bar = text.find('|');
            std::string head = text::trim(text.substr(0, bar));
            int n = 0;
            auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), n);
            bool ok = !head.empty() && ec == std::errc() && end == head.data() + head.size();
            if (ok && n >= 1 && n <= 5)
                m_status[n - 1]->setText(bar == std::string::npos ? QString()
                                                                  : QString::fromStdString(text.substr(bar + 1)));
            break;
        }
        case FM_MENUVISIBLE: {
            std::string t = text::trim(text);
            if (!t.empty()) {
                if (AppContainer* c = container(); c && c->currentView() && c->currentView()->treeMenu())
                    c->currentView()->treeMenu()->visibilityUpdate(t);
                refreshGroupStates();
            }
            break;
        }
        case FM_NEWBULLETIN: newBulletins(); break;
        case FM_SWITCHCOMPANY: switchCompanyByMessage(this, text); break;
        default: break;
        }
        return 0;
    }
    switch (msg.id) {
    case FM_CLOSEFRAME: close(); break;
    case FM_SHOWHELPPAGE: applyHelpState(true, keystone::globalParam().gsHelpHtml); break;
    case FM_TOGGLEHELP:
        if (helpPaneVisible())
            toggleHelp();
        break;
    case FM_RUNHELP: runHelp(); break;
    case FM_SKINCHANGE: {
        applySkin();
        if (m_bulletin)
            m_bulletin->applySkin();
        for (int i = 0; i < m_tabs->count(); ++i) {
            if (QWidget* form = m_tabs->formAt(i)) {
                std::int64_t h = form->property(kFormHandleProperty).toLongLong();
                if (h != 0)
                    platform::MessageBus::instance().sendMessage(h, FM_SKINCHANGE);
            }
        }
        break;
    }
    case FM_APPEXIT: command("AppExit"); break;
    case FM_APPLOGOUT: command("AppLogout"); break;
    case FM_APPCHANGECOMPANY: command("AppChangeCompany"); break;
    case keystone::FM_ACTIVATEINSTANCE: activateInstance(); break;
    default: break;
    }
    return 0;
}

void MainFrame::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (!state::mainCloseEnabled()) {
        event->ignore();
        return;
    }
    if (keystone::globalParam().gsMainCloseQuery && fnd::inforMsg(101001, {}) == 3) {
        event->ignore();
        return;
    }
    QCoreApplication::processEvents();
    m_closed = true;
    net::stopRunningTests();
    try {
        if (onCleanUp)
            onCleanUp();
    } catch (...) {
    }
    event->accept();
}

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

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_banner && event->type() == QEvent::Resize)
        placeBannerLinks();
    // Dragging the help bar sizes the pane, below 173 pixels only.
    if (watched == m_helpBar && helpPaneVisible()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) {
                m_helpDragY = me->globalPosition().toPoint().y();
                m_helpDragHeight = m_helpPane->maximumHeight();
            }
        } else if (event->type() == QEvent::MouseMove && m_helpDragY >= 0) {
            auto* me = static_cast<QMouseEvent*>(event);
            int height = m_helpDragHeight - (me->globalPosition().toPoint().y() - m_helpDragY);
            if (height >= 0 && height < 173)
                m_helpPane->setFixedHeight(height);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_helpDragY = -1;
        }
    }
    // Sizing by the edges, only in the normal state.
    if (watched == m_edge && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)) {
        auto* me = static_cast<QMouseEvent*>(event);
        const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
        Qt::Edges edges = normal ? sizingEdgesAt(m_edge->size(), me->position().toPoint()) : Qt::Edges();
        if (event->type() == QEvent::MouseMove) {
            Qt::CursorShape shape = Qt::ArrowCursor;
            if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
                shape = Qt::SizeFDiagCursor;
            else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
                shape = Qt::SizeBDiagCursor;
            else if (edges & (Qt::LeftEdge | Qt::RightEdge))
                shape = Qt::SizeHorCursor;
            else if (edges & (Qt::TopEdge | Qt::BottomEdge))
                shape = Qt::SizeVerCursor;
            m_edge->setCursor(shape);
        } else if (me->button() == Qt::LeftButton && edges && windowHandle()) {
            windowHandle()->startSystemResize(edges);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    maximizeIfNormal();
}

void MainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Activated in the normal state, the window maximizes itself.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        maximizeIfNormal();
}

void MainFrame::maximizeIfNormal()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    setWindowState(windowState() | Qt::WindowMaximized);
    // Without a window manager the state alone does not size the window.
    if (QScreen* screen = this->screen())
        setGeometry(screen->availableGeometry());
}

void MainFrame::activateInstance()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    emit activated();
}

} // namespace qelv::shell

namespace qelv::shell {

VornAnimator* MainFrame::indicator() const
{
    return m_indicator;
}

} // namespace qelv::shell
