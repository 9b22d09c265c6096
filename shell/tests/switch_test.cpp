#include "appfixture.h"
#include "bulletin.h"
#include "container.h"
#include "hostedform.h"
#include "indicator.h"
#include "mainframe.h"
#include "registry.h"
#include "subappview.h"
#include "switcher.h"

#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/loginform/session.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QPointer>

#include <optional>

using namespace qelv;
using namespace qelv::shell;
using shelltest::AppFolder;
using shelltest::ModuleRules;
using shelltest::moduleXml;
using shelltest::SubAppSpec;

namespace {

// The shell's entry with the login, company and bulletin test module, a sub-application with the
// test view library, a running main window and the sub-application entered.
class SwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string mods = moduleXml("LOGINFORM", "ShellTestMod.dll") +
                           moduleXml("SELECTCOMPANY", "ShellTestMod.dll") +
                           moduleXml("BULLETIN", "ShellTestMod.dll") +
                           moduleXml("VIEW", "View01.dll");
        app.addSubApp(SubAppSpec{"01", "P01", "容器", "", mods});
        app.addSubApp(SubAppSpec{"02", "P02", "甲系统", "A/", moduleXml("VIEW", "View02.dll")});
        shelltest::copyModule("ShellTestMod", app.path());
        std::filesystem::create_directories(app.path() + "A");
        std::filesystem::copy_file(shelltest::binDir() + "/libShellTestView.so",
                                   app.path() + "libView01.so");
        std::filesystem::copy_file(shelltest::binDir() + "/libShellTestView.so",
                                   app.path() + "A/libView02.so");
        rules.log(app.path() + "calls.log");
        std::string message;
        ASSERT_TRUE(LoadSubAppRegistry(message)) << message;
        state::setMainFrameInfo(state::findSubApp("01"));
        fnd::setMessageObserver([this](const std::string &text) {
            shown.push_back(text);
            return answer;
        });
        state::companyInfoVO()->setStringParameter("QYID", "A");
        state::userInfoVO()->setStringParameter("CZY_DM", "001");
        state::mainFrameDataVO()->setStringParameter("DLCS_NSRSBH", "123");
        keystone::globalParam().gsMainCloseQuery = true;
        frame = new Tfrm_MainFrame;
        ASSERT_TRUE(c->BuildSubAppGroupBar(frame, true, message)) << message;
        ASSERT_TRUE(c->EnterSubApp("02", false, message)) << message;
        state::setMainCloseEnabled(true);
        std::filesystem::remove(app.path() + "calls.log");
    }
    void TearDown() override
    {
        c.reset();
        delete frame.data();
        fnd::setMessageObserver({});
        // A quiet close leaves the close query off; the program would end there.
        keystone::globalParam().gsMainCloseQuery = true;
    }
    std::vector<std::string> calls() const
    {
        return shelltest::readLines(app.path() + "calls.log");
    }

    AppFolder app;
    ModuleRules rules;
    std::unique_ptr<TAppContainer> c = std::make_unique<TAppContainer>();
    QPointer<Tfrm_MainFrame> frame;
    std::vector<std::string> shown;
    int answer = 1;
};

} // namespace

TEST_F(SwitchTest, DecliningOrChoosingTheSameCompanyChangesNothing)
{
    answer = 3;
    EXPECT_FALSE(SwitchOperatorOrCompany(frame, true, ""));
    EXPECT_FALSE(SwitchOperatorOrCompany(frame, false, ""));
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_TRUE(calls().empty());
    answer = 1;
    rules.set("LoadSelectCompanyForm", "set:QYID=A");
    EXPECT_FALSE(SwitchOperatorOrCompany(frame, false, ""));
    rules.set("LoadSelectCompanyForm", "false:不选了");
    EXPECT_FALSE(SwitchOperatorOrCompany(frame, false, ""));
    EXPECT_NE(shown.back().find("不选了"), std::string::npos);
    // The running state is as it was and still works.
    EXPECT_EQ(c->viewCount(), 1);
    EXPECT_EQ(state::current().code, "02");
    EXPECT_EQ(state::mainFrameDataVO()->getStringParameter("DLCS_NSRSBH", ""), "123");
    EXPECT_FALSE(frame->isClosed());
    std::string message;
    EXPECT_TRUE(c->EnterSubApp("01", false, message)) << message;
}

// Right after its question, before any module is called, a switch closes the business pages as
// quitting does; a page kept open (the operator kept its unsaved rows) stops the switch where it
// stands.
TEST_F(SwitchTest, ThePagesCloseBeforeAnyModuleIsCalledAndAKeptOneStopsTheSwitch)
{
    rules.set("LoadLoginForm", "false");              // the log-out ends at the login
    rules.set("LoadSelectCompanyForm", "set:QYID=A"); // the same company chosen again
    struct Case
    {
        bool operatorSwitch;
        bool kept;
        const char *firstCall; // once the page has gone
    } const cases[] = {
        {true, true, ""},
        {false, true, ""},
        {true, false, "LoadLoginForm|"},
        {false, false, "LoadSelectCompanyForm|CZY_DM=001;CZY_LB="},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.operatorSwitch ? "log-out" : "company") +
                     (k.kept ? ", page kept" : ", page closes"));
        shown.clear();
        std::filesystem::remove(app.path() + "calls.log");
        QPointer<shelltest::HostedForm> page =
            new shelltest::HostedForm(frame->clientPanel(), "P", k.kept);
        page->registerTab();
        ASSERT_EQ(frame->tabCount(), 2);
        std::optional<size_t> callsWhenClosed;
        QObject::connect(page, &QObject::destroyed, [&] { callsWhenClosed = calls().size(); });
        EXPECT_FALSE(SwitchOperatorOrCompany(frame, k.operatorSwitch, ""));
        EXPECT_EQ(shown.size(), 1u); // the switch's question only
        if (k.kept) {
            EXPECT_TRUE(calls().empty());
            EXPECT_TRUE(page);
            EXPECT_EQ(frame->tabCount(), 2);
            delete page.data();
        } else {
            EXPECT_FALSE(page);
            EXPECT_EQ(callsWhenClosed, std::optional<size_t>(0));
            ASSERT_FALSE(calls().empty());
            EXPECT_EQ(calls().front(), k.firstCall);
        }
        EXPECT_EQ(frame->tabCount(), 1);
        EXPECT_EQ(state::current().code, "02");
        EXPECT_EQ(c->viewCount(), 1);
        EXPECT_FALSE(frame->isClosed());
    }
}

namespace {

struct TestSession : loginform::TPSession
{
    int answer = 0;
    bool raise = false;
    void DefaultEntered() override {}
    int CompanySwitchBlocked() override
    {
        if (raise)
            throw std::runtime_error("session failed");
        return answer;
    }
};

} // namespace

TEST_F(SwitchTest, TheSessionMayRefuseTheCompanySwitch)
{
    auto *session = new TestSession;
    state::userInfoVO()->setObjectParameter("TPSession", session);
    session->answer = 1;
    EXPECT_FALSE(SwitchOperatorOrCompany(frame, false, ""));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], fnd::GetMsg(101039, {}));
    EXPECT_TRUE(calls().empty());
    // An error in the session's answer is ignored: the switch goes on to its question.
    session->raise = true;
    answer = 3;
    EXPECT_FALSE(SwitchOperatorOrCompany(frame, false, ""));
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1], shown[0]);
}

TEST_F(SwitchTest, CompanySwitchRebuildsTheContainer)
{
    QPointer<TFrmView> oldView = c->FindSubAppView("02")->viewForm();
    rules.set("LoadSelectCompanyForm", "set:QYID=B");
    ASSERT_TRUE(SwitchOperatorOrCompany(frame, false, ""));
    auto log = calls();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "LoadSelectCompanyForm|CZY_DM=001;CZY_LB=");
    EXPECT_EQ(log[1], "InitGlobalCompanyInfo|QYID=B");
    EXPECT_EQ(log.back().rfind("FilterUserAuthrz|", 0), 0u);
    // The views are freed (their libraries told), the command-line items dropped, nothing current.
    EXPECT_EQ(c->viewCount(), 0);
    EXPECT_TRUE(oldView.isNull());
    EXPECT_EQ(state::current().info, nullptr);
    EXPECT_EQ(state::current().path, app.path());
    EXPECT_EQ(state::mainFrameDataVO()->getStringParameter("DLCS_NSRSBH", ""), "");
    EXPECT_NE(state::mainFrameDataVO()->getObjectParameter("SysConfig", nullptr), nullptr);
    EXPECT_EQ(frame->groupCount(), 2);
    EXPECT_FALSE(frame->firstStart());
    EXPECT_TRUE(frame->loadDefaultPending());
    // The default entry runs on the rebuilt container.
    frame->runLoadDefault();
    EXPECT_EQ(state::current().code, "01");
    ASSERT_NE(c->currentView(), nullptr);
    std::string message;
    EXPECT_TRUE(c->EnterSubApp("02", false, message)) << message;
    EXPECT_NE(c->FindSubAppView("02")->viewForm(), nullptr);
}

TEST_F(SwitchTest, AFailureAfterTheDataWasReplacedClosesTheWindowQuietly)
{
    rules.set("LoadLoginForm", "set:CZY_DM=002");
    rules.set("FilterUserAuthrz", "false:没有权限");
    EXPECT_FALSE(SwitchOperatorOrCompany(frame, true, ""));
    // The logout question and the module's message; no close question.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find("没有权限"), std::string::npos);
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(frame->isClosed());
}

// Logging off, the window goes out of sight before the login form shows; a cancelled login
// brings it back as it was.
TEST_F(SwitchTest, LogOffHidesTheWindowWhileTheLoginRuns)
{
    frame->show();
    std::vector<std::string> seen; // the window's hide and show, with the module calls before
    struct Watch : QObject
    {
        std::function<void(QEvent::Type)> onEvent;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Hide || e->type() == QEvent::Show)
                onEvent(e->type());
            return false;
        }
    } watch;
    watch.onEvent = [&](QEvent::Type t) {
        seen.push_back(std::string(t == QEvent::Hide ? "hide" : "show") + " after " +
                       std::to_string(calls().size()) + " calls");
    };
    frame->installEventFilter(&watch);
    rules.set("LoadLoginForm", "false");
    EXPECT_FALSE(SwitchOperatorOrCompany(frame, true, ""));
    frame->removeEventFilter(&watch);
    EXPECT_EQ(seen, (std::vector<std::string>{"hide after 0 calls", "show after 1 calls"}));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->isClosed());
    EXPECT_EQ(calls().front(), "LoadLoginForm|");
}

TEST_F(SwitchTest, SwitchCompanyByMessage)
{
    auto &bus = platform::MessageBus::instance();
    bus.sendCopyData(frame->handle(),
                     platform::CopyData::fromText(keystone::FM_SWITCHCOMPANY, "ZXTDM=02;"));
    EXPECT_TRUE(calls().empty());
    bus.sendCopyData(frame->handle(),
                     platform::CopyData::fromText(keystone::FM_SWITCHCOMPANY, "QYID=C;ZXTDM=02;"));
    auto log = calls();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "InitGlobalCompanyInfo|QYID=C");
    EXPECT_EQ(log[1].rfind("FilterUserAuthrz|", 0), 0u);
    EXPECT_TRUE(frame->openAppPending());
    // The views stay; the timer opens the group through the bar's captions.
    EXPECT_EQ(c->viewCount(), 2 - 1);
    frame->runOpenApp();
    EXPECT_EQ(frame->openGroup(), 1);
    EXPECT_EQ(state::current().code, "02");
}

TEST_F(SwitchTest, NewBulletinsStartTheIndicatorAndPopUpByConfiguration)
{
    auto &bus = platform::MessageBus::instance();
    rules.set("ImportBulletinMeaage", "false");
    bus.sendCopyData(frame->handle(), platform::CopyData::fromText(keystone::FM_NEWBULLETIN, ""));
    EXPECT_EQ(frame->indicator(), nullptr);

    rules.set("ImportBulletinMeaage", "");
    bus.sendCopyData(frame->handle(), platform::CopyData::fromText(keystone::FM_NEWBULLETIN, ""));
    ASSERT_NE(frame->indicator(), nullptr);
    EXPECT_TRUE(frame->indicator()->isVisibleTo(frame));
    EXPECT_TRUE(frame->indicator()->Animate());
    EXPECT_FALSE(frame->bulletinWindow()->isVisible());

    keystone::SetUserConfigParam("RunParameter", "AffichePopupNewRec", "1");
    bus.sendCopyData(frame->handle(), platform::CopyData::fromText(keystone::FM_NEWBULLETIN, ""));
    EXPECT_TRUE(frame->bulletinWindow()->isVisible());
    EXPECT_EQ(calls().back(), "PopupBulletin|RecNew=1");
    // The banner link pops up and stops the indicator.
    frame->PopupBulletin();
    EXPECT_FALSE(frame->indicator()->Animate());
    EXPECT_FALSE(frame->indicator()->isVisibleTo(frame));
}

TEST_F(SwitchTest, StartupPopupRule)
{
    struct Case
    {
        const char *setting;
        bool firstStart;
        bool popsUp;
    } cases[] = {{"", true, true}, {"1", true, true}, {"0", true, false}, {"", false, false}};
    for (const auto &k : cases) {
        keystone::SetUserConfigParam("RunParameter", "AffichePopupStartup", k.setting);
        frame->bulletinWindow()->hideWindow();
        std::filesystem::remove(app.path() + "calls.log");
        frame->bulletinWindow()->startupPopupRule(k.firstStart);
        EXPECT_EQ(frame->bulletinWindow()->isVisible(), k.popsUp) << k.setting << k.firstStart;
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls().front(), "ReceiveNewBulletin|");
    }
}

// Without a bulletin module in the shell's record there is nothing to show: the start-up pop-up
// opens no window, and the bulletin link says so instead of showing an empty one.
TEST_F(SwitchTest, WithoutABulletinModuleNoEmptyWindowShows)
{
    for (auto &m : state::findSubApp("01")->Modules)
        if (m->TYPE == "BULLETIN")
            m->ENABLE = false;
    keystone::SetUserConfigParam("RunParameter", "AffichePopupStartup", "");
    frame->bulletinWindow()->startupPopupRule(true);
    EXPECT_FALSE(frame->bulletinWindow()->isVisible());
    EXPECT_TRUE(shown.empty());
    frame->PopupBulletin();
    EXPECT_FALSE(frame->bulletinWindow()->isVisible());
    EXPECT_EQ(shown, std::vector<std::string>{kNoBulletins});
    EXPECT_TRUE(calls().empty());
}

// The bulletin window takes the skin as the main window does: the scheme's font and font colour,
// the frame colour, its buttons' panel and lines in the tab strip's colours, the border lines in
// the frame border colour.
TEST_F(SwitchTest, TheBulletinWindowTakesTheSkin)
{
    auto &gp = keystone::globalParam();
    struct Restore
    {
        keystone::GlobalParam saved = keystone::globalParam();
        ~Restore() { keystone::globalParam() = saved; }
    } restore;
    gp.gsSysFont = "DejaVu Serif";
    gp.giSysFontSize = 11;
    gp.gclSysFontColor = 0x00102030;
    gp.gclFrameBackColor = 0x00E0F0F8;
    gp.gclPCBackGroudColor = 0x00C0D0E0;
    gp.gclPCBorderColor = 0x00405060;
    gp.gcFrameBoderColor = 0x00708090;
    Tfrm_bulletin *b = frame->bulletinWindow();
    b->ApplySkin();
    EXPECT_EQ(b->font().family(), "DejaVu Serif");
    EXPECT_EQ(b->font().pointSize(), 11);
    const auto colour = [](const QWidget *w, QPalette::ColorRole role = QPalette::Window) {
        return w->palette().color(role);
    };
    EXPECT_EQ(colour(b), veltra::toQColor(gp.gclFrameBackColor));
    EXPECT_EQ(colour(b, QPalette::WindowText), veltra::toQColor(gp.gclSysFontColor));
    EXPECT_EQ(colour(b->findChild<QWidget *>("pnl_resize")),
              veltra::toQColor(gp.gclPCBackGroudColor));
    for (const char *line : {"Shape5", "Shape1"})
        EXPECT_EQ(colour(b->findChild<QWidget *>(line)), veltra::toQColor(gp.gclPCBorderColor))
            << line;
    EXPECT_TRUE(b->styleSheet().contains(veltra::toQColor(gp.gcFrameBoderColor).name()))
        << b->styleSheet().toStdString();
}

TEST_F(SwitchTest, BulletinWindowPlacement)
{
    frame->setGeometry(100, 100, 1000, 700);
    frame->show();
    Tfrm_bulletin *b = frame->bulletinWindow();
    b->maximizeOverClient(); // only from floating
    EXPECT_EQ(b->state(), Tfrm_bulletin::Normal);
    b->popup();
    EXPECT_EQ(b->state(), Tfrm_bulletin::Floating);
    // Its buttons sit in the tab row, inside the framed tab area and the window's frame.
    auto *tabs = b->findChild<QWidget *>("tab_bulletin");
    const QRect tabArea(tabs->mapTo(b, QPoint(0, 0)), tabs->size());
    for (const char *name : {"sp_bulletinMax", "sp_bulletinClose"}) {
        auto *button = b->findChild<QWidget *>(name);
        const QRect r(button->mapTo(b, QPoint(0, 0)), button->size());
        EXPECT_TRUE(tabArea.contains(r)) << name;
        EXPECT_TRUE(b->rect().adjusted(1, 1, -1, -1).contains(r)) << name;
        EXPECT_LT(r.top(), b->findChild<QWidget *>("ts_bulletin")->mapTo(b, QPoint(0, 0)).y());
    }
    b->maximizeOverClient();
    EXPECT_EQ(b->state(), Tfrm_bulletin::Maximized);
    QWidget *client = frame->clientPanel();
    EXPECT_EQ(b->geometry(), QRect(client->mapToGlobal(QPoint(0, 0)), client->size()));
    EXPECT_FALSE(b->findChild<QWidget *>("sp_bulletinMax")->isVisibleTo(b));
    EXPECT_TRUE(b->findChild<QWidget *>("sp_bulletinForm")->isVisibleTo(b));
    b->restoreFloating();
    EXPECT_EQ(b->geometry().size(), QSize(645, 463));
    EXPECT_EQ(b->geometry().left(),
              frame->geometry().left() + (frame->geometry().width() - 645) / 2);
    // Floating, it stays where it is when the main window moves; the close command only hides.
    QRect floating = b->geometry();
    frame->move(150, 120);
    EXPECT_EQ(b->geometry(), floating);
    b->maximizeOverClient();
    EXPECT_FALSE(b->close());
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(b->state(), Tfrm_bulletin::Maximized);
    // A registered tab hides a maximized bulletin window.
    b->show();
    frame->HideMaximizedBulletin();
    EXPECT_FALSE(b->isVisible());
}
