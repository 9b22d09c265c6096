/*
 * Tests how the container enters, leaves and re-enters sub-applications, using an on-disk fixture
 * with three registered entries: the shell's own 01 and sub-applications 02 and 03. Each entry has
 * a copied test view library, an enciphered database configuration and an empty database file.
 * SetUp loads the registry, makes 01 the frame's record, records every message the shell would
 * show into shown, and builds the group bar. The tests then drive EnterSubApp or OpenSubAppGroup
 * and check the current state, the view library's logged calls, the open connection names and the
 * frame. TearDown destroys the container before the frame and frees the remaining connections
 * last.
 */
#include "appfixture.h"
#include "bulletin.h"
#include "container.h"
#include "mainframe.h"
#include "registry.h"
#include "subappview.h"

#include "qelv/keystone/sysconfig.h"
#include "qelv/testsupport/dbconfig.h"

#include <QLabel>

using namespace qelv::shell;
using shelltest::AppFolder;
using shelltest::ModuleRules;
using shelltest::moduleXml;
using shelltest::SubAppSpec;

namespace {

// Builds a one-entry configuration whose connection is named code + "DB" on the file
// Data<code>.db. For "02" that gives connection "02DB" on Data02.db, which is the name
// connections() later reports.
std::string dbXml(const std::string &code)
{
    using namespace qelv::testsupport;
    return dbConfigXml({DbEntry{code + "DB", "数据库", "MSACCESS",
                                accessDetails("Data" + code + ".db"), "1", "ADO", ""}});
}

// The shell's entry and two sub-applications, each with its own copy of the test view library
// and a database-configuration file.
class EnteringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Entry 01 has an empty folder, so its files sit at the fixture root, while 02 and 03 live
        // in A/ and B/. The module is declared as View<code>.dll, and the failure messages below
        // name libView<code>.so, the file copied here.
        for (auto [code, name, folder] :
             {std::tuple{"01", "容器", ""}, {"02", "甲系统", "A/"}, {"03", "乙系统", "B/"}}) {
            SubAppSpec s{code, std::string("P") + code, name, folder,
                         moduleXml("VIEW", std::string("View") + code + ".dll")};
            s.dbconfig = "DB.xml";
            app.addSubApp(s);
            // The configuration is written enciphered under the same name that s.dbconfig gives,
            // inside the entry's folder.
            app.encipher(std::string(folder) + "DB.xml", dbXml(code));
            shelltest::writeFile(app.path() + folder + "Data" + code + ".db", "");
            std::filesystem::create_directories(app.path() + folder);
            std::filesystem::copy_file(shelltest::binDir() + "/libShellTestView.so",
                                       app.path() + folder + "libView" + code + ".so");
        }
        // Library calls are logged to calls.log, and calls() reads that file back one line per
        // call.
        rules.log(app.path() + "calls.log");
        std::string message;
        // The registry must load before findSubApp can return records.
        ASSERT_TRUE(LoadSubAppRegistry(message)) << message;
        state::setMainFrameInfo(state::findSubApp("01"));
        // Messages are captured instead of displayed, and the observer hands answer back as the
        // operator's reply.
        fnd::setMessageObserver([this](const std::string &text) {
            shown.push_back(text);
            return answer;
        });
        frame = new Tfrm_MainFrame;
        ASSERT_TRUE(c->BuildSubAppGroupBar(frame, true, message));
    }
    void TearDown() override
    {
        // The container goes first, so its views and libraries are released while the frame they
        // were docked into still exists.
        c.reset();
        delete frame;
        fnd::setMessageObserver({});
        // The shell's own entry keeps its databases until the program ends: they go here, as in
        // the shell's exit sequence.
        std::string ignored;
        fnd::FreeADOCon(ignored);
    }
    std::vector<std::string> calls() const
    {
        return shelltest::readLines(app.path() + "calls.log");
    }
    std::vector<std::string> connections() const { return fnd::openConnectionNames(); }

    AppFolder app;
    ModuleRules rules;
    std::unique_ptr<TAppContainer> c = std::make_unique<TAppContainer>();
    Tfrm_MainFrame *frame = nullptr;
    std::vector<std::string> shown;
    int answer = 1;
};

} // namespace

TEST_F(EnteringTest, EnteringOpensDatabasesLoadsTheViewAndDocksItsForm)
{
    std::string message;
    // Entering opens only 02's connection and calls InitSubApp, then ShowFrmView. The form holds a
    // module handle and the library's TestMainPage and becomes the parent form. The title carries
    // the entry's name, and the code is stored as PrevDefaultAppCode.
    ASSERT_TRUE(c->EnterSubApp("02", false, message)) << message;
    EXPECT_EQ(state::current().code, "02");
    EXPECT_EQ(state::current().path, app.path() + "A/");
    EXPECT_EQ(calls(), (std::vector<std::string>{"view:InitSubApp", "view:ShowFrmView"}));
    EXPECT_EQ(connections(), (std::vector<std::string>{"02DB"}));
    TSubAppView *view = c->FindSubAppView("02");
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->viewForm()->moduleHandle, nullptr);
    EXPECT_NE(view->viewForm()->findChild<QWidget *>("TestMainPage"), nullptr);
    EXPECT_EQ(state::current().parentForm, view->viewForm());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Orvex － [甲系统]"));
    EXPECT_EQ(qelv::keystone::GetUserConfigParam("SysCofig", "PrevDefaultAppCode", ""), "02");
    // The same code again does nothing.
    ASSERT_TRUE(c->EnterSubApp("02", false, message));
    // Still two logged calls: the library was neither initialised nor shown a second time.
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(EnteringTest, LeavingFreesTheLibraryStateAndReenteringReusesIt)
{
    std::string message;
    ASSERT_TRUE(c->EnterSubApp("02", false, message)) << message;
    auto handle02 = c->FindSubAppView("02")->viewForm()->moduleHandle;
    ASSERT_TRUE(c->EnterSubApp("03", false, message)) << message;
    // 03 was opened and loaded, then 02 was left: its FreeDLLProc ran and its database closed.
    auto log = calls();
    // The five lines are 02's InitSubApp and ShowFrmView, 03's pair, and then 02's FreeDLLProc
    // last.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4], "view:FreeDLLProc");
    EXPECT_EQ(connections(), (std::vector<std::string>{"03DB"}));
    // Both views stay cached even though only 03 is current.
    EXPECT_EQ(c->viewCount(), 2);
    // Back to 02: the cached library is called again, not loaded again.
    ASSERT_TRUE(c->EnterSubApp("02", false, message)) << message;
    EXPECT_EQ(c->FindSubAppView("02")->viewForm()->moduleHandle, handle02);
    EXPECT_EQ(connections(), (std::vector<std::string>{"02DB"}));
    EXPECT_EQ(state::current().code, "02");
    // Destroying the container calls FreeDLLProc of both libraries before unloading them.
    c.reset();
    auto after = calls();
    // Four FreeDLLProc lines: 02 when 03 was entered, 03 when 02 was re-entered, and one for each
    // library at destruction.
    EXPECT_EQ(std::count(after.begin(), after.end(), "view:FreeDLLProc"), 4);
}

TEST_F(EnteringTest, DestroyingTheContainerFreesTheBulletinWindowBeforeTheModules)
{
    // A form the bulletin module docked must not outlive the module's library.
    QWidget *bulletin = frame->bulletinWindow();
    // A QPointer becomes null when its widget is deleted, so the check below shows that the
    // container's destruction deleted this child of the bulletin window.
    QPointer<QWidget> form = new QWidget(bulletin);
    form->setProperty("qelvForm", true);
    c.reset();
    EXPECT_EQ(frame->bulletinWindow(false), nullptr);
    EXPECT_TRUE(form.isNull());
}

TEST_F(EnteringTest, AFailedEntryLeavesThePreviousStateWhole)
{
    // Each case breaks the entry of 03 in one way and names the single message the operator must
    // see.
    struct Case
    {
        const char *name;
        std::function<void(ModuleRules &, AppFolder &)> setup;
        std::function<std::string(const AppFolder &)> expected;
    };
    const Case cases[] = {
        {"InitSubApp refuses",
         [](ModuleRules &r, AppFolder &) {
             // InitSubApp's own reason is shown as it stands; the other cases expect text built by
             // GetMsg with the library path, the configuration path or the module's reason.
             r.set("InitSubApp", "false:no company data", "SHELLTEST_VIEW_");
         },
         [](const AppFolder &) { return std::string("no company data"); }},
        {"ShowFrmView refuses",
         [](ModuleRules &r, AppFolder &) { r.set("ShowFrmView", "false:busy", "SHELLTEST_VIEW_"); },
         [](const AppFolder &) {
             return fnd::GetMsg(101033, {"70017032", "busy"});
         }},
        {"InitSubApp throws",
         [](ModuleRules &r, AppFolder &) { r.set("InitSubApp", "throw", "SHELLTEST_VIEW_"); },
         [](const AppFolder &a) {
             return fnd::GetMsg(101034, {"70017019", a.path() + "B/libView03.so"});
         }},
        {"view library missing",
         [](ModuleRules &, AppFolder &a) { std::filesystem::remove(a.path() + "B/libView03.so"); },
         [](const AppFolder &a) {
             return fnd::GetMsg(101032, {"70017031", a.path() + "B/libView03.so"});
         }},
        {"database file missing",
         [](ModuleRules &, AppFolder &a) { std::filesystem::remove(a.path() + "B/DB.xml"); },
         [](const AppFolder &a) {
             return fnd::GetMsg(101037, {"70017035", a.path() + "B/DB.xml"});
         }},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.name);
        std::string message;
        {
            ModuleRules local;
            // 02 is entered before the breakage is set up, so only the attempt on 03 is affected.
            ASSERT_TRUE(c->EnterSubApp("02", false, message)) << message;
            QWidget *page02 = c->FindSubAppView("02")->viewForm()->findChild<QWidget *>(
                "TestMainPage");
            cs.setup(local, app);
            bool allow = true;
            shown.clear();
            // OpenSubAppGroup reports refusal through allow, not through a return value.
            c->OpenSubAppGroup("03", allow, true);
            EXPECT_FALSE(allow);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], cs.expected(app));
            // 02 is still current, with its view, library and database as they were.
            EXPECT_EQ(state::current().code, "02");
            EXPECT_EQ(c->currentView(), c->FindSubAppView("02"));
            // A first entry that fails leaves no cached view behind for 03.
            EXPECT_EQ(c->FindSubAppView("03"), nullptr);
            auto open = connections();
            EXPECT_EQ(std::count(open.begin(), open.end(), "02DB"), 1);
            EXPECT_EQ(std::count(open.begin(), open.end(), "03DB"), 0);
            EXPECT_EQ(c->FindSubAppView("02")->viewForm()->findChild<QWidget *>("TestMainPage"),
                      page02);
            // The main window's close stays enabled after the failed attempt.
            EXPECT_TRUE(state::mainCloseEnabled());
        }
        // Reset for the next case: the shell's entry, then 02 again.
        ASSERT_TRUE(c->EnterSubApp("01", false, message)) << message;
        std::filesystem::copy_file(shelltest::binDir() + "/libShellTestView.so",
                                   app.path() + "B/libView03.so",
                                   std::filesystem::copy_options::overwrite_existing);
        app.encipher("B/DB.xml", dbXml("03"));
    }
}

TEST_F(EnteringTest, AFailedReentryKeepsTheCachedViewAndClosesItsDatabaseAgain)
{
    std::string message;
    // 03 was entered before, so its view is cached. A refused re-entry keeps that view but closes
    // 03DB, leaving only 02DB open, and the reason reaches the operator exactly once.
    ASSERT_TRUE(c->EnterSubApp("03", false, message)) << message;
    ASSERT_TRUE(c->EnterSubApp("02", false, message)) << message;
    ModuleRules local;
    local.set("InitSubApp", "false:locked", "SHELLTEST_VIEW_");
    bool allow = true;
    c->OpenSubAppGroup("03", allow, true);
    EXPECT_FALSE(allow);
    EXPECT_EQ(shown, (std::vector<std::string>{"locked"}));
    EXPECT_EQ(state::current().code, "02");
    EXPECT_EQ(c->currentView(), c->FindSubAppView("02"));
    EXPECT_NE(c->FindSubAppView("03"), nullptr);
    auto open = connections();
    EXPECT_EQ(std::count(open.begin(), open.end(), "02DB"), 1);
    EXPECT_EQ(std::count(open.begin(), open.end(), "03DB"), 0);
}

// A reason the module showed the operator itself (ResultMsgShown) is not shown a second time;
// the failed entry is still logged with it.
TEST_F(EnteringTest, AReasonTheModuleShowedIsNotShownAgain)
{
    ModuleRules local;
    // The reason and ResultMsgShown=1 travel together in one rule, separated by a semicolon.
    local.set("InitSubApp", "false:加载个人所得税计算公式出错！;ResultMsgShown=1",
              "SHELLTEST_VIEW_");
    bool allow = true;
    shown.clear();
    c->OpenSubAppGroup("03", allow, true);
    EXPECT_FALSE(allow);
    EXPECT_TRUE(shown.empty()) << testing::PrintToString(shown);
}

TEST_F(EnteringTest, FrameVersionIsComparedAsText)
{
    struct Case
    {
        const char *shell;
        const char *low;
        bool ok;
    };
    // Compared as text, "10.0" sorts before "2.0", so a shell at 10.0 fails a minimum of 2.0 while
    // 9.0 meets a minimum of 10.0. An empty minimum passes.
    const Case cases[] = {{"10.0", "2.0", false},
                          {"2.0", "2.0", true},
                          {"9.0", "10.0", true},
                          {"1.0", "", true}};
    for (const auto &cs : cases) {
        // 01's VERSION is the shell's version, and 02's FRAMELOWVERSION is the minimum 02 needs.
        state::findSubApp("01")->VERSION = cs.shell;
        state::findSubApp("02")->FRAMELOWVERSION = cs.low;
        std::string v, s, l;
        EXPECT_EQ(TAppContainer::CheckFrameVersion("02", v, s, l), cs.ok)
            << cs.shell << " vs " << cs.low;
    }
    std::string v, s, l;
    // A code missing from the registry fails the check.
    EXPECT_FALSE(TAppContainer::CheckFrameVersion("99", v, s, l));
}

TEST_F(EnteringTest, DefaultSubApplicationChoice)
{
    // Two usable sub-applications: the remembered one when it is still usable.
    qelv::keystone::SetUserConfigParam("SysCofig", "PrevDefaultAppCode", "03");
    EXPECT_EQ(c->ChooseDefaultSubApp(), "03");
    state::findSubApp("03")->ENABLE = false;
    // Now only 02 is usable: it is chosen whatever was remembered.
    EXPECT_EQ(c->ChooseDefaultSubApp(), "02");
    state::findSubApp("02")->VISIBLE = false;
    // With no usable sub-application the choice is empty, and the remembered code is cleared as
    // well.
    EXPECT_EQ(c->ChooseDefaultSubApp(), "");
    EXPECT_EQ(qelv::keystone::GetUserConfigParam("SysCofig", "PrevDefaultAppCode", ""), "");
    // An empty code starts the shell's own entry.
    c->StartDefaultSubApp("");
    EXPECT_EQ(state::current().code, "01");
}

TEST_F(EnteringTest, GroupBarListsVisibleSubApplicationsInCodeOrder)
{
    std::string message;
    state::findSubApp("02")->VISIBLE = false;
    state::findSubApp("03")->ENABLE = false;
    // Hidden 02 is left out, and disabled 03 is listed but greyed, giving two groups in code
    // order.
    ASSERT_TRUE(c->BuildSubAppGroupBar(frame, false, message));
    ASSERT_EQ(frame->groupCount(), 2);
    EXPECT_EQ(frame->groupInfo(0)->SUBAPPCODE, "01");
    EXPECT_EQ(frame->groupInfo(1)->SUBAPPCODE, "03");
    EXPECT_FALSE(frame->groupEnabled(1));
    // Enabling all also makes the hidden entry visible again.
    TAppContainer::SetAllSubAppsEnabled(true);
    EXPECT_TRUE(state::findSubApp("02")->VISIBLE);
}
