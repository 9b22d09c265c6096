#include "mainframe.h"

#include "appfixture.h"
#include "bridge.h"
#include "formtabs.h"
#include "functree.h"
#include "hostedform.h"
#include "shellstate.h"
#include "startup.h"
#include "switcher.h"

#include "qelv/core/gbk.h"
#include "qelv/core/notifier.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <tuple>

using namespace qelv;
using namespace qelv::shell;
using shelltest::HostedForm;

namespace {

class MainFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state::reset();
        state::createBags();
        keystone::globalParam().gsMainCloseQuery = true;
        keystone::globalParam().gsHelpHtml.clear();
        fnd::setMessageObserver([this](const std::string &text) {
            shown.push_back(text);
            return answer;
        });
        frame = new Tfrm_MainFrame;
        frame->resize(1000, 700);
    }
    void TearDown() override
    {
        delete frame;
        setFunctionExecutor({});
        fnd::setMessageObserver({});
        state::freeBags();
        state::reset();
    }
    void sendText(std::uint32_t code, const std::string &text)
    {
        platform::MessageBus::instance().sendCopyData(frame->handle(),
                                                      platform::CopyData::fromText(code, text));
    }
    void send(std::uint32_t id)
    {
        platform::MessageBus::instance().sendMessage(frame->handle(), id);
    }
    HostedForm *form(const std::string &code, QWidget *parent = nullptr)
    {
        auto *f = new HostedForm(parent ? parent : frame->clientPanel(), code);
        f->registerTab();
        return f;
    }
    std::vector<std::string> tabCodes() const
    {
        std::vector<std::string> codes;
        for (auto &e : keystone::shellState().gsFormTabsList)
            codes.push_back(e->FuncCode);
        return codes;
    }
    // The pages of the tab strip.
    struct Strip
    {
        Tfrm_MainFrame *frame;
        int currentIndex() const { return frame->tabs()->activeIndex(); }
        int count() const { return frame->tabCount(); }
    };
    std::unique_ptr<Strip> strip() const { return std::make_unique<Strip>(Strip{frame}); }

    Tfrm_MainFrame *frame = nullptr;
    std::vector<std::string> shown;
    int answer = 1;
};

} // namespace

TEST_F(MainFrameTest, RegistrationTable)
{
    QWidget parentForm(frame->clientPanel());
    state::Current cur;
    cur.parentForm = &parentForm;
    state::setCurrent(cur);
    keystone::globalParam().gsHelpHtml = std::string(60, 'h');
    auto *inClient = new HostedForm(frame->clientPanel(), "F1");
    auto *inParent = new HostedForm(&parentForm, "F2");
    const std::string h1 = std::to_string(inClient->handle), h2 = std::to_string(inParent->handle);
    struct Case
    {
        std::string text;
        bool tab;
        bool help;
    } cases[] = {
        {"!00!|F1|甲|" + h1, true, false},
        {" !00! | F1 | 甲 | " + h1 + " |1", true, true},
        {"!00!|F1|甲|" + h1 + "|2", true, false},
        {"!00!|F1|甲|abc", false, false},
        {"!00!|F1|甲|0", false, false},
        {"!00!|F1|甲", false, false},
        {"X|F2|乙|" + h2, true, false},
        {"!00!|F2|乙|" + h2, false, false}, // not a child of the client panel
        {"X|F1|甲|" + h1, false, false},    // not a child of the parent form
    };
    for (const auto &c : cases) {
        frame->ResetTabsToView(nullptr);
        sendText(keystone::FM_ADDFORMTAB, c.text);
        ASSERT_EQ(frame->tabCount(), c.tab ? 2 : 1) << c.text;
        ASSERT_EQ(keystone::shellState().gsFormTabsList.size(), size_t(frame->tabCount()))
            << c.text;
        if (c.tab) {
            const TFuncTabInfo *e = keystone::shellState().gsFormTabsList[1].get();
            EXPECT_EQ(e->HasHelp, c.help) << c.text;
            EXPECT_EQ(e->HelpPage, c.help ? std::string(50, 'h') : std::string()) << c.text;
            EXPECT_EQ(strip()->currentIndex(), 1);
            EXPECT_EQ(state::curFuncCode(), e->FuncCode);
        }
    }
    frame->ResetTabsToView(nullptr);
    delete inClient;
    delete inParent;
}

TEST_F(MainFrameTest, TabsAreActivatedClosedAndRemovedByMessage)
{
    form("A");
    QPointer<HostedForm> b = form("B");
    form("C");
    ASSERT_EQ(tabCodes(), (std::vector<std::string>{"", "A", "B", "C"}));
    EXPECT_EQ(state::curFuncCode(), "C");

    sendText(keystone::FM_ACTIVATETAB, "A");
    EXPECT_EQ(strip()->currentIndex(), 1);
    EXPECT_EQ(state::curFuncCode(), "A");
    sendText(keystone::FM_ACTIVATETAB, "Z"); // no such tab
    EXPECT_EQ(strip()->currentIndex(), 1);

    // Removing a middle tab keeps the same index active.
    sendText(keystone::FM_ACTIVATETAB, "B");
    sendText(keystone::FM_CLOSETAB, " B ");
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{"", "A", "C"}));
    EXPECT_EQ(strip()->currentIndex(), 2);
    EXPECT_EQ(state::curFuncCode(), "C");
    // Removing the last tab makes the one before it active.
    sendText(keystone::FM_CLOSETAB, "C");
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{"", "A"}));
    EXPECT_EQ(strip()->currentIndex(), 1);

    // Removal messages for unknown codes, empty texts and the view change nothing.
    sendText(keystone::FM_FORMCLOSED, "Q");
    sendText(keystone::FM_FORMCLOSED, "");
    sendText(keystone::FM_CLOSETAB, "");
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{"", "A"}));
    EXPECT_EQ(strip()->count(), 2);
}

// A function whose page is open is not run again: its tab comes forward, from the view's tab
// too, and FM_ACTIVATETAB answers so. A page closed and not freed yet is not shown again: the
// function runs and makes a new one.
TEST_F(MainFrameTest, RunningAFunctionWhosePageIsOpenBringsItsTabForward)
{
    std::vector<std::string> ran;
    setFunctionExecutor([&](QWidget *, const std::string &code, std::string &) {
        ran.push_back(code);
        return true;
    });
    QPointer<HostedForm> a = form("A");
    form("B");
    ASSERT_TRUE(frame->tabs()->activateTab("")); // 快速向导
    std::string msg;
    EXPECT_TRUE(executeFunction(nullptr, "A", msg));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(strip()->currentIndex(), 1);
    EXPECT_EQ(state::curFuncCode(), "A");
    EXPECT_TRUE(executeFunction(nullptr, "B", msg));
    EXPECT_TRUE(executeFunction(nullptr, "C", msg)); // no page of its own
    EXPECT_EQ(ran, std::vector<std::string>{"C"});
    EXPECT_EQ(strip()->currentIndex(), 2);
    EXPECT_TRUE(keystone::BringBusinessFormForward("A"));
    EXPECT_FALSE(keystone::BringBusinessFormForward("Z"));
    EXPECT_FALSE(keystone::BringBusinessFormForward("")); // the view's entry is no function's
    EXPECT_EQ(strip()->currentIndex(), 1);

    a->hide(); // closed, its freeing waits for the event loop
    frame->tabs()->activateTab("B");
    EXPECT_FALSE(keystone::BringBusinessFormForward("A"));
    EXPECT_TRUE(a->isHidden());
    EXPECT_EQ(strip()->currentIndex(), 2);
    EXPECT_TRUE(executeFunction(nullptr, "A", msg));
    EXPECT_EQ(ran, (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{"", "A", "B"}));
}

// With a business form open over it, a click on the "快速向导" tab brings the view (and the page
// docked in it) back on top of the client panel; the form's own tab raises the form again.
TEST_F(MainFrameTest, TheViewsTabBringsTheViewBack)
{
    keystone::SetSysConfigParam("SysCofig", "MultiTab", "1");
    frame->ApplySkin();
    frame->show();
    auto *view = new QWidget(frame->clientPanel());
    view->setObjectName("view");
    auto *page = new HostedForm(view, "");
    page->setGeometry(0, 0, 400, 300);
    frame->ResetTabsToView(view);
    HostedForm *business = form("A");
    QCoreApplication::processEvents();
    auto *pcWindows = frame->findChild<veltra::TVeltraPageControl *>("pcWindows");
    const QPoint middle(20, 20);
    auto topmost = [&] { return frame->clientPanel()->childAt(middle); };
    auto clickTab = [&](int index) {
        QTabBar *bar = pcWindows->TabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->tabRect(pcWindows->PageIndexToWin(index)).center());
    };
    ASSERT_EQ(topmost(), business);
    clickTab(0);
    EXPECT_EQ(strip()->currentIndex(), 0);
    EXPECT_EQ(state::curFuncCode(), "");
    EXPECT_EQ(topmost(), page);
    clickTab(1);
    EXPECT_EQ(topmost(), business);
    frame->ResetTabsToView(nullptr);
    delete business;
}

TEST_F(MainFrameTest, CloseOtherTabsKeepsTheViewAndTheNamedCode)
{
    for (const char *keep : {"B", "", "unknown"}) {
        form("A");
        form("B");
        form("C");
        sendText(keystone::FM_CLOSEOTHERTABS, keep);
        std::vector<std::string> expected{""};
        if (std::string(keep) == "B")
            expected.push_back("B");
        EXPECT_EQ(tabCodes(), expected) << keep;
        EXPECT_EQ(strip()->count(), int(expected.size()));
        frame->tabs()->closeAll();
    }
}

TEST_F(MainFrameTest, CloseAllWithFormsReportingFromTheirDestructorLeavesOnlyTheView)
{
    std::vector<QPointer<HostedForm>> forms{form("A"), form("B"), form("C")};
    frame->tabs()->closeAll(); // "关闭所有窗口"
    for (auto &f : forms)
        EXPECT_TRUE(f.isNull());
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{""}));
    EXPECT_EQ(strip()->count(), 1);
    EXPECT_EQ(strip()->currentIndex(), 0);
    EXPECT_EQ(state::curFuncCode(), "");

    // A form that refuses to close keeps its tab.
    auto *stubborn = new HostedForm(frame->clientPanel(), "S", true);
    stubborn->registerTab();
    form("T");
    frame->tabs()->closeAll();
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{"", "S"}));
    stubborn->refuse = false;
    frame->tabs()->closeActive();
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{""}));
}

TEST_F(MainFrameTest, TwoTabsOfOneCodeNeverLeaveADanglingTab)
{
    // The later tab goes first when the shell closes by code.
    QPointer<HostedForm> first = form("D");
    QPointer<HostedForm> second = form("D");
    sendText(keystone::FM_CLOSETAB, "D");
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(second.isNull());
    ASSERT_EQ(frame->tabs()->count(), 2);
    EXPECT_EQ(frame->tabs()->formAt(1), first.data());

    // The earlier form ends by itself: its own tab goes, the later one stays with its live form.
    second = form("D");
    delete first.data();
    ASSERT_EQ(tabCodes(), (std::vector<std::string>{"", "D"}));
    EXPECT_EQ(frame->tabs()->formAt(1), second.data());
    EXPECT_EQ(keystone::shellState().gsFormTabsList[1]->Form, second.data());
    sendText(keystone::FM_ACTIVATETAB, "D");
    EXPECT_EQ(strip()->currentIndex(), 1);
    EXPECT_TRUE(second->isVisible() || !frame->isVisible());

    // The earlier tab closed from the strip (its "关闭" command): that form and its tab go.
    QPointer<HostedForm> third = form("D");
    frame->findChild<veltra::TVeltraPageControl *>("pcWindows")->SetActivePageIndex(1);
    ASSERT_EQ(frame->tabs()->formAt(1), second.data());
    frame->tabs()->closeActive();
    EXPECT_TRUE(second.isNull());
    ASSERT_EQ(tabCodes(), (std::vector<std::string>{"", "D"}));
    EXPECT_EQ(frame->tabs()->formAt(1), third.data());
    second = third;

    // A form that goes without reporting leaves no tab either.
    second->code = "other"; // its report names no tab
    delete second.data();
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{""}));
}

TEST_F(MainFrameTest, StatusTextTable)
{
    frame->RefreshStatusBar();
    const QString before3 = frame->statusText(3);
    struct Case
    {
        std::string text;
        int panel;
        QString expected;
    } cases[] = {
        {"2|a|b", 2, "a|b"}, {" 1 | t", 1, " t"},     {"5|", 5, ""},
        {"3", 3, ""},        {"004|lead", 4, "lead"},
    };
    for (const auto &c : cases) {
        sendText(keystone::FM_STATUSTEXT, c.text);
        EXPECT_EQ(frame->statusText(c.panel), c.expected) << c.text;
    }
    frame->RefreshStatusBar();
    const QString panels[5] = {frame->statusText(1), frame->statusText(2), frame->statusText(3),
                               frame->statusText(4), frame->statusText(5)};
    for (const char *bad : {"7|x", "x|y", "0|z", "|q", "-1|n", "99999999999|o"}) {
        sendText(keystone::FM_STATUSTEXT, bad);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(frame->statusText(i + 1), panels[i]) << bad;
    }
    EXPECT_EQ(before3, frame->statusText(3));
}

TEST_F(MainFrameTest, CodesOutsideTheTableChangeNothing)
{
    form("A");
    sendText(keystone::FM_STATUSTEXT, "1|before");
    const auto codes = tabCodes();
    // 0x525 is reserved with any text; text codes as plain messages and plain codes as text
    // carry nothing the shell reads.
    for (std::uint32_t code :
         {platform::kWmUser + 0x125, keystone::FM_STATUSTEXT, keystone::FM_CLOSEOTHERTABS})
        send(code);
    for (std::uint32_t code :
         {platform::kWmUser + 0x125, keystone::FM_APPEXIT, keystone::FM_CLOSEFRAME})
        sendText(code, "1|after");
    EXPECT_EQ(tabCodes(), codes);
    EXPECT_EQ(frame->statusText(1), QStringLiteral("before"));
    EXPECT_FALSE(frame->isClosed());
    EXPECT_TRUE(shown.empty());
    frame->tabs()->closeAll();
}

TEST_F(MainFrameTest, StatusBarShowsCompanyOperatorDateAndNetState)
{
    keystone::SetSysConfigParam("StatusBar", "CompanyStatusPromt", "当前企业：");
    keystone::SetSysConfigParam("StatusBar", "NetStatusPromt", "网络：");
    state::companyInfoVO()->setStringParameter("QYSBH", "91110000");
    state::companyInfoVO()->setStringParameter("QYMC", "甲公司");
    state::userInfoVO()->setStringParameter("CZY_DM", "001");
    keystone::globalParam().gbNetConnect = false;
    frame->RefreshStatusBar();
    EXPECT_EQ(frame->statusText(1), QStringLiteral("当前企业：[91110000]甲公司"));
    EXPECT_EQ(frame->statusText(2), QStringLiteral("[001]"));
    EXPECT_EQ(frame->statusText(3), QDate::currentDate().toString("yyyy-MM-dd"));
    EXPECT_EQ(frame->statusText(4), QStringLiteral("网络：未连通"));
    keystone::globalParam().gbNetConnect = true;
    keystone::globalParam().gbAgencyVerExist = true;
    keystone::globalParam().gsAgencyInfo = "代理";
    frame->RefreshStatusBar();
    EXPECT_EQ(frame->statusText(4), QStringLiteral("网络：已连通"));
    EXPECT_EQ(frame->statusText(5), QStringLiteral("代理"));
    keystone::globalParam().gbAgencyVerExist = false;
    keystone::globalParam().gbNetConnect = false;
}

TEST_F(MainFrameTest, CommandsAndTheCloseQuery)
{
    std::vector<bool> switches;
    frame->setSwitchHandler([&](bool op) { switches.push_back(op); });
    int cleanUps = 0;
    frame->setCleanUpHandler([&] { ++cleanUps; });
    frame->show();
    send(keystone::FM_APPLOGOUT);
    send(keystone::FM_APPCHANGECOMPANY);
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));

    // While a sub-application is being entered the window stays open without a question.
    state::setMainCloseEnabled(false);
    send(keystone::FM_APPEXIT);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(shown.empty());

    state::setMainCloseEnabled(true);
    answer = 3;
    send(keystone::FM_APPEXIT);
    EXPECT_TRUE(frame->isVisible());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(cleanUps, 0);

    answer = 1;
    send(keystone::FM_CLOSEFRAME);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(frame->isClosed());
    EXPECT_EQ(cleanUps, 1);

    // Closed: every message is dropped.
    QSignalSpy activated(frame, &Tfrm_MainFrame::activated);
    send(keystone::FM_ACTIVATEINSTANCE);
    sendText(keystone::FM_STATUSTEXT, "1|late");
    send(keystone::FM_APPLOGOUT);
    EXPECT_EQ(activated.count(), 0);
    EXPECT_NE(frame->statusText(1), QStringLiteral("late"));
    EXPECT_EQ(switches.size(), 2u);
    frame->close();
    EXPECT_EQ(cleanUps, 1);
}

// An exception caught at one of the window's edges (a message, a timer, the clean-up) is logged
// with where it happened by the running program's notice handler; the operator sees nothing and
// the window goes on.
TEST_F(MainFrameTest, ExceptionsAtTheWindowsEdgesAreLoggedWithWhereTheyHappened)
{
    shelltest::AppFolder app;
    installNoticeHandler(*QCoreApplication::instance());
    frame->setSwitchHandler([](bool) { throw std::runtime_error("切换失败"); });
    frame->setLoadDefaultHandler([] { throw std::runtime_error("入口失败"); });
    frame->setCleanUpHandler([] { throw 7; });
    frame->show();
    send(keystone::FM_APPLOGOUT);
    frame->runLoadDefault();
    state::setMainCloseEnabled(true);
    keystone::globalParam().gsMainCloseQuery = false;
    frame->close();
    QCoreApplication::processEvents();
    qelv::setNoticeHandler({});
    keystone::globalParam().gsMainCloseQuery = true;

    EXPECT_TRUE(frame->isClosed());
    EXPECT_TRUE(shown.empty());
    std::vector<std::string> entries;
    const auto log = app.shellLog();
    for (size_t i = 1; i < log.size(); i += 2)
        entries.push_back(text::fromGbk(log[i]));
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "  Tfrm_MainFrame::dispatch: 切换失败",
                           "  Tfrm_MainFrame::tm_LoadDefault (entry): 入口失败",
                           "  Tfrm_MainFrame::closeEvent (clean-up): unknown exception",
                       }));
}

TEST_F(MainFrameTest, MainMenuInTheBannerExitsThroughTheCloseQuery)
{
    int cleanUps = 0;
    frame->setCleanUpHandler([&] { ++cleanUps; });
    frame->show();
    EXPECT_FALSE(frame->menuPainterActive());
    // The menu comes after the window's first paint.
    QMenuBar *bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (bar = frame->findChild<QMenuBar *>(QStringLiteral("tbMainMenu"))); },
        20000));
    ASSERT_EQ(bar, frame->mainMenuBar());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(frame->menuPainterActive());
    // In the banner's caption strip, in its top right corner, left of the caption buttons.
    auto *banner = frame->findChild<QWidget *>(QStringLiteral("pnlAppBanner"));
    auto *strip = frame->findChild<QWidget *>(QStringLiteral("pnlAppCaption"));
    ASSERT_TRUE(banner && strip);
    EXPECT_EQ(strip->parentWidget(), banner);
    EXPECT_EQ(strip->geometry().topRight(), QPoint(banner->width() - 1, 0));
    const QRect barRect(bar->mapTo(strip, QPoint(0, 0)), bar->size());
    EXPECT_LT(barRect.right(),
              frame->findChild<QWidget *>(QStringLiteral("sp_FrameMin"))->geometry().left());
    EXPECT_GE(bar->width(), bar->actionGeometry(bar->actions()[0]).right());
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions()[0]->text(), QStringLiteral("系统管理(&S)"));
    QMenu *sys = bar->actions()[0]->menu();
    ASSERT_TRUE(sys);
    ASSERT_EQ(sys->actions().size(), 1);
    EXPECT_EQ(sys->actions()[0]->text(), QStringLiteral("退出系统"));
    state::setMainCloseEnabled(true);
    answer = 1;
    sys->actions()[0]->trigger();
    EXPECT_TRUE(frame->isClosed());
    EXPECT_EQ(cleanUps, 1);
}

// The frameless window's caption buttons in the banner: minimise, maximise or restore
// (whichever the state offers) and close, through the close query.
TEST_F(MainFrameTest, CaptionButtonsChangeTheWindowState)
{
    int cleanUps = 0;
    frame->setCleanUpHandler([&] { ++cleanUps; });
    frame->show();
    auto *minimize = frame->findChild<QToolButton *>(QStringLiteral("sp_FrameMin"));
    auto *maximize = frame->findChild<QToolButton *>(QStringLiteral("sp_FrameMax"));
    auto *restore = frame->findChild<QToolButton *>(QStringLiteral("sp_FrameRestore"));
    auto *exit = frame->findChild<QToolButton *>(QStringLiteral("sp_FrameExit"));
    ASSERT_TRUE(minimize && maximize && restore && exit);
    EXPECT_EQ(minimize->toolTip(), QStringLiteral("最小化系统"));
    EXPECT_EQ(exit->toolTip(), QStringLiteral("退出系统"));
    auto state = [&] {
        return std::tuple(bool(frame->windowState() & Qt::WindowMaximized), maximize->isVisible(),
                          restore->isVisible());
    };
    // Shown maximized: the restore button is offered.
    EXPECT_EQ(state(), std::tuple(true, false, true));
    QTest::mouseClick(restore, Qt::LeftButton);
    EXPECT_EQ(state(), std::tuple(false, true, false));
    EXPECT_TRUE(maximize->isEnabled());
    QTest::mouseClick(maximize, Qt::LeftButton);
    EXPECT_EQ(state(), std::tuple(true, false, true));
    // A double click on the banner restores and maximizes too.
    auto *banner = frame->findChild<QWidget *>(QStringLiteral("pnlAppBanner"));
    QTest::mouseDClick(banner, Qt::LeftButton, {}, QPoint(400, 40));
    EXPECT_EQ(state(), std::tuple(false, true, false));
    QTest::mouseDClick(banner, Qt::LeftButton, {}, QPoint(400, 40));
    EXPECT_EQ(state(), std::tuple(true, false, true));
    QTest::mouseClick(minimize, Qt::LeftButton);
    EXPECT_TRUE(frame->windowState() & Qt::WindowMinimized);
    frame->showMaximized();

    state::setMainCloseEnabled(true);
    answer = 3; // the close question declined
    QTest::mouseClick(exit, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(frame->isClosed());
    EXPECT_EQ(cleanUps, 0);
    answer = 1;
    QTest::mouseClick(exit, Qt::LeftButton);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_TRUE(frame->isClosed());
    EXPECT_EQ(cleanUps, 1);
}

// Closing, once confirmed: pending messages are handled, the menu painter is switched off, the
// clean-up runs and only then is the window marked closed.
TEST_F(MainFrameTest, CloseQueryRunsTheCleanUpInItsOrder)
{
    frame->show();
    frame->mainMenuBar();
    ASSERT_TRUE(frame->menuPainterActive());
    std::vector<std::string> order;
    frame->setCleanUpHandler([&] {
        order.push_back(std::string("clean-up, painter ") +
                        (frame->menuPainterActive() ? "on" : "off") +
                        (frame->isClosed() ? ", closed" : ", open"));
        // A message sent during the clean-up still reaches the window.
        sendText(keystone::FM_STATUSTEXT, "1|清理中");
    });
    QMetaObject::invokeMethod(
        frame, [&] { order.push_back("pending message"); }, Qt::QueuedConnection);
    state::setMainCloseEnabled(true);
    answer = 1;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(order, (std::vector<std::string>{"pending message", "clean-up, painter off, open"}));
    EXPECT_EQ(frame->statusText(1), QStringLiteral("清理中"));
    EXPECT_TRUE(frame->isClosed());
    EXPECT_EQ(shown.size(), 1u); // the one close question
}

// Quitting asks the business pages first, from the last, before any closes; the first kept
// (asked about unsaved edits) stops the questions and keeps the program and every page running.
TEST_F(MainFrameTest, QuittingAsksEveryPageBeforeAnyClosesAndStaysWhenOneIsKept)
{
    frame->show();
    state::setMainCloseEnabled(true);
    answer = 1;
    QPointer<HostedForm> first = form("A");
    auto *kept = new HostedForm(frame->clientPanel(), "K", true);
    kept->registerTab();
    QPointer<HostedForm> last = form("Z");
    EXPECT_FALSE(frame->close());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->asked, 1);
    EXPECT_EQ(first->asked, 0);
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{"", "A", "K", "Z"}));
    EXPECT_FALSE(frame->isClosed());
    kept->refuse = false;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{""}));
    EXPECT_TRUE(frame->isClosed());
}

// Closed quietly (a switch failed half-way), the window asks nothing and closes: each page is
// told to close without asking, so one that would keep its unsaved rows goes too, and the
// shell's log names the pages that went and the one that could not.
TEST_F(MainFrameTest, AQuietCloseAsksNothingAndNamesThePagesInTheLog)
{
    shelltest::AppFolder app;
    frame->show();
    state::setMainCloseEnabled(true);
    QPointer<HostedForm> plain = form("A");
    QPointer<HostedForm> kept = new HostedForm(frame->clientPanel(), "K", true);
    kept->registerTab();
    auto *stuck = new HostedForm(frame->clientPanel(), "S");
    stuck->stays = true;
    stuck->registerTab();
    CloseMainFrameQuietly(frame);
    EXPECT_TRUE(frame->isClosed());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(plain);
    EXPECT_FALSE(kept);
    EXPECT_EQ(tabCodes(), (std::vector<std::string>{"", "S"}));
    const auto log = app.shellLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(text::fromGbk(log[1]), "  主窗口不经询问关闭，业务窗口未保存即关闭：[K窗口]（K）、"
                                     "[A窗口]（A）；未能关闭：[S窗口]（S）");
}

TEST_F(MainFrameTest, ActivationBySecondInstance)
{
    QSignalSpy activated(frame, &Tfrm_MainFrame::activated);
    platform::MessageBus::instance().postMessage(frame->handle(), keystone::FM_ACTIVATEINSTANCE);
    QCoreApplication::processEvents();
    EXPECT_EQ(activated.count(), 1);
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(MainFrameTest, HelpFunctionRunsOnlyWithAConfiguredCode)
{
    std::vector<std::string> ran;
    setFunctionExecutor([&](QWidget *, const std::string &code, std::string &msg) {
        ran.push_back(code);
        msg = "帮助不可用";
        return false;
    });
    send(keystone::FM_RUNHELP);
    EXPECT_TRUE(ran.empty());
    keystone::SetSysConfigParam("NameConfig", "FuncAppHelpCode", "01-HELP");
    send(keystone::FM_RUNHELP);
    EXPECT_EQ(ran, (std::vector<std::string>{"01-HELP"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"帮助不可用"}));
    keystone::SetSysConfigParam("NameConfig", "FuncAppHelpCode", "");
}

TEST_F(MainFrameTest, HelpPaneFollowsTheTabsHelpFlag)
{
    QTemporaryDir dir;
    state::setAppPath(dir.path().toStdString() + "/");
    {
        QDir().mkpath(dir.path() + "/help");
        QFile f(dir.path() + "/help/help_page1.html");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body>第一页</body></html>");
    }
    keystone::SetUserConfigParam("RunParameter", "ShowHelpInfo", "TRUE");
    keystone::globalParam().gsHelpHtml = "page1.html";
    auto *f = new HostedForm(frame->clientPanel(), "H");
    f->registerTab("!00!", "1");
    EXPECT_TRUE(frame->helpBarVisible());
    EXPECT_TRUE(frame->helpPaneVisible());
    send(keystone::FM_SHOWHELPPAGE);
    EXPECT_EQ(frame->helpSource(), dir.path() + "/help/help_page1.html");
    // Dragging the help bar sizes the pane, but not to 173 pixels or more.
    frame->show();
    QWidget *bar = frame->findChild<QWidget *>("HelpSplitter");
    auto drag = [&](int dy) {
        QPointF from(20, 10), to(20, 10 + dy);
        // Each event made just before it is sent: events of one device share their point.
        {
            QMouseEvent press(QEvent::MouseButtonPress, from, bar->mapToGlobal(from),
                              Qt::LeftButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(bar, &press);
        }
        {
            QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton,
                             Qt::LeftButton, {});
            QCoreApplication::sendEvent(bar, &move);
        }
        {
            QMouseEvent release(QEvent::MouseButtonRelease, to, bar->mapToGlobal(to),
                                Qt::LeftButton, {}, {});
            QCoreApplication::sendEvent(bar, &release);
        }
        QCoreApplication::processEvents();
    };
    const int full = frame->helpPaneHeight();
    drag(40);
    EXPECT_EQ(frame->helpPaneHeight(), full - 40);
    drag(-60);
    EXPECT_EQ(frame->helpPaneHeight(), full - 40);
    drag(-39);
    EXPECT_EQ(frame->helpPaneHeight(), 171);
    send(keystone::FM_TOGGLEHELP);
    EXPECT_FALSE(frame->helpPaneVisible());
    frame->toggleHelp();
    EXPECT_TRUE(frame->helpPaneVisible());
    EXPECT_EQ(f->received, (std::vector<std::uint32_t>{keystone::FM_TOGGLEHELP}));
    // A page name that leaves the help folder is not opened.
    keystone::globalParam().gsHelpHtml = "../secret.html";
    send(keystone::FM_SHOWHELPPAGE);
    EXPECT_EQ(frame->helpSource(), dir.path() + "/help/help_page1.html");
    // The view's tab has no help.
    sendText(keystone::FM_ACTIVATETAB, "H");
    frame->ResetTabsToView(nullptr);
    EXPECT_FALSE(frame->helpBarVisible());
    EXPECT_FALSE(frame->helpPaneVisible());
    delete f;
    keystone::SetUserConfigParam("RunParameter", "ShowHelpInfo", "");
}

namespace {

// Rows of the image's area holding a pixel of exactly that colour.
int rowsWith(const QImage &image, const QRect &area, const QColor &colour)
{
    int rows = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

} // namespace

// The scheme's font and colours as the main window draws them: the status panels framed in the
// frame border colour, their text in the scheme's font colour and size, the client panel in the
// frame colour, the close button's panel in the tab strip's page colour over a line in the strip's
// border colour, the help bar in the bar colour.
TEST_F(MainFrameTest, SkinFontAndColoursAsDrawn)
{
    auto &gp = keystone::globalParam();
    const keystone::GlobalParam saved = gp;
    gp.gsSysFont = "DejaVu Serif";
    gp.giSysFontCharSet = 134;
    gp.gclSysFontColor = 0x000000C0;     // RGB(192, 0, 0)
    gp.gclFrameBackColor = 0x00E0F0D0;   // RGB(208, 240, 224)
    gp.gcFrameBoderColor = 0x00FF0000;   // RGB(0, 0, 255)
    gp.gclPCBackGroudColor = 0x0000C0C0; // RGB(192, 192, 0)
    gp.gclPCBorderColor = 0x00008000;    // RGB(0, 128, 0)
    gp.gclFrameBarColor = 0x00C080FF;    // RGB(255, 128, 192)
    keystone::SetSysConfigParam("SysCofig", "MultiTab", "1");
    keystone::SetUserConfigParam("RunParameter", "ShowHelpInfo", "1");
    for (int size : {9, 16}) {
        SCOPED_TRACE(size);
        gp.giSysFontSize = size;
        frame->ApplySkin();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        EXPECT_EQ(frame->font().families().value(0), "DejaVu Serif");
        EXPECT_EQ(frame->font().pointSize(), size);
        // A Chinese face follows, for the characters of the GB2312 set.
        ASSERT_GE(frame->font().families().size(), 2);
        EXPECT_TRUE(QFontDatabase::writingSystems(frame->font().families()[1])
                        .contains(QFontDatabase::SimplifiedChinese));
        HostedForm *withHelp = form("H");
        sendText(keystone::FM_ADDFORMTAB, "!00!|H|帮助页|" + std::to_string(withHelp->handle) + "|1");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QImage shot = frame->grab().toImage();
        const auto at = [&](const char *name) {
            auto *w = frame->findChild<QWidget *>(name);
            return QRect(w->mapTo(frame, QPoint(0, 0)), w->size());
        };
        const QRect panel = at("sbarPanel2");
        EXPECT_EQ(shot.pixelColor(panel.topLeft()), QColor(0, 0, 255));
        EXPECT_EQ(shot.pixelColor(panel.bottomRight()), QColor(0, 0, 255));
        // "操作员：" in the font colour, as tall as the size makes it.
        const int inkRows = rowsWith(shot, panel.adjusted(1, 1, -1, -1), QColor(192, 0, 0));
        EXPECT_GT(inkRows, 0);
        if (size == 9)
            EXPECT_LE(inkRows, 12);
        else
            EXPECT_GE(inkRows, 16);
        const QRect tabctrl = at("pnl_Tabctrl");
        EXPECT_EQ(shot.pixelColor(tabctrl.topLeft()), QColor(192, 192, 0));
        EXPECT_EQ(shot.pixelColor(at("shpTabctrlLine").center()), QColor(0, 128, 0));
        EXPECT_EQ(shot.pixelColor(at("HelpSplitter").bottomRight() - QPoint(1, 1)),
                  QColor(255, 128, 192));
        delete withHelp;
        QCoreApplication::processEvents();
        const QImage empty = frame->grab().toImage();
        EXPECT_EQ(empty.pixelColor(at("pnl_Client").center()), QColor(208, 240, 224));
    }
    gp = saved;
}

TEST_F(MainFrameTest, SkinChangeReachesEveryTabForm)
{
    auto *a = form("A");
    auto *b = form("B");
    send(keystone::FM_SKINCHANGE);
    EXPECT_EQ(a->received, (std::vector<std::uint32_t>{keystone::FM_SKINCHANGE}));
    EXPECT_EQ(b->received, (std::vector<std::uint32_t>{keystone::FM_SKINCHANGE}));
    keystone::SetSysConfigParam("SysCofig", "MultiTab", "1");
    EXPECT_FALSE(frame->findChild<QWidget *>("pnlTools")->isVisibleTo(frame));
    send(keystone::FM_SKINCHANGE);
    EXPECT_TRUE(frame->findChild<QWidget *>("pnlTools")->isVisibleTo(frame));
    keystone::SetSysConfigParam("SysCofig", "MultiTab", "");
    frame->tabs()->closeAll();
}

TEST(MainFrameEdges, SizingBandTable)
{
    const QSize size(100, 50);
    struct Case
    {
        QPoint at;
        Qt::Edges edges;
    } cases[] = {
        {{0, 0}, Qt::LeftEdge | Qt::TopEdge},
        {{99, 0}, Qt::RightEdge | Qt::TopEdge},
        {{0, 49}, Qt::LeftEdge | Qt::BottomEdge},
        {{99, 49}, Qt::RightEdge | Qt::BottomEdge},
        {{2, 20}, Qt::LeftEdge},
        {{97, 20}, Qt::RightEdge},
        {{50, 2}, Qt::TopEdge},
        {{50, 47}, Qt::BottomEdge},
        {{3, 3}, {}},
        {{50, 25}, {}},
        {{100, 25}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sizingEdgesAt(size, c.at), c.edges) << c.at.x() << "," << c.at.y();
}
