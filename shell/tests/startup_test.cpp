/*
 * Tests the shell's start-up chain against a temporary application folder that the fixture builds
 * before each test. Each test runs StartUp with options naming that folder, a runtime folder and a
 * program folder. It then checks the failed step, the texts caught by the message observer, the
 * system log, the module calls written to calls.log, and what clean-up and exitSequence leave
 * behind. Failures are forced either by removing files from the folder or by setting environment
 * rules for the test module through ModuleRules. Some tests also start a second DeskMain process
 * or a SingleInstance on the same runtime folder to check the one-instance rule.
 */
#include "startup.h"

#include "appfixture.h"
#include "container.h"
#include "mainframe.h"

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/gbk.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/message/msgcatalogue.h"
#include "qelv/platform/singleinstance.h"
#include "qelv/testsupport/dbconfig.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>


#include <sys/inotify.h>
#include <unistd.h>

using namespace qelv::shell;
using shelltest::AppFolder;
using shelltest::ModuleRules;
using shelltest::moduleXml;
using shelltest::SubAppSpec;

namespace {

// Sees a program started from a file: starting it opens the file, and the start has happened
// once QProcess has said it started (it waits for the program to be running).
class StartWatch
{
public:
    // The descriptor is non-blocking and close-on-exec, and it watches the file only for IN_OPEN
    // events.
    explicit StartWatch(const std::string &file)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Valid only when both inotify calls succeed. Reads on a failed descriptor return an
        // error, so opened() then reports false.
        m_valid = m_fd >= 0 && ::inotify_add_watch(m_fd, file.c_str(), IN_OPEN) >= 0;
    }
    ~StartWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool valid() const { return m_valid; }
    // Whether the file was opened since the last call.
    bool opened() const
    {
        // The buffer is aligned for inotify_event because the kernel writes event records into it,
        // and 4096 bytes hold several events.
        alignas(inotify_event) char events[4096];
        bool any = false;
        // Drains every queued event. On the non-blocking descriptor an empty queue makes read
        // return -1 at once instead of waiting. Each call consumes what it saw, so a second call
        // is false unless the file was opened again.
        while (::read(m_fd, events, sizeof events) > 0)
            any = true;
        return any;
    }

private:
    int m_fd;
    bool m_valid = false;
};

// An application folder with every module TYPE served by the test module, the main database, a
// sub-application with its own message file, and a ZeqTake that records its argument.
class StartUpTest : public ::testing::Test
{
protected:
    // Also run once per case by the failing-step test, so every step here must work on a fresh
    // AppFolder.
    void SetUp() override
    {
        const std::string p = app->path();
        // The folder's own copy of the main message file; one LoadBaseEnvironment case removes it
        // to make that step fail.
        std::filesystem::copy_file(shelltest::sourceDir() + "/data/ErrorMsg.erm",
                                   p + "ErrorMsg.erm");
        // BaseAppCode=01 names the sub-application added below as the base. Later tests write
        // Orvex.bat into the folder and check whether it runs.
        shelltest::writeFile(p + "AppComs/Main/SysConfig.ini",
                             "[NameConfig]\nBaseAppCode=01\n[SysCofig]\nFrameDisplay=Orvex\n");
        shelltest::writeFile(p + "AppComs/Main/UserConfig.ini", "[SysCofig]\nPrevDefaultAppCode=\n");
        std::string modules;
        // All five module types resolve to the one test library. The login module gets a name of
        // its own so that a case can remove just that library.
        for (const char *type : {"APPOPTION", "COMMUNIT", "SELECTCOMPANY", "UPDATEPROC", "INITPROC"})
            modules += moduleXml(type, "ShellTestMod.dll");
        modules += moduleXml("LOGINFORM", "LoginMod.dll");
        SubAppSpec base{"01", "P01", "容器", "Modules/", modules};
        base.dbconfig = "Main.xml";
        app->addSubApp(base);
        using namespace qelv::testsupport;
        // The enciphered database configuration holds the single entry MainAppCon, the one
        // connection the chain test later expects to stay open.
        app->encipher("Modules/Main.xml",
                      dbConfigXml({DbEntry{"MainAppCon", "主库", "MSACCESS",
                                           accessDetails("Main.db"), "1", "ADO", ""}}));
        {
            // Creates Main.db with the XT_LOG table so that logged() can query it. The braces end
            // this connection's lifetime before any start-up opens the same file.
            qelv::conduit::ConnectParams db;
            db.dbType = "SQLITE";
            db.path = p + "Modules/Main.db";
            auto con = qelv::conduit::Connection::open(db);
            qelv::conduit::Catalogue::load(shelltest::sourceDir() + "/data/schema")
                .create(*con, {"XT_LOG"});
        }
        shelltest::copyModule("ShellTestMod", p + "Modules");
        // Both module names load the same test code.
        std::filesystem::copy_file(p + "Modules/libShellTestMod.so", p + "Modules/libLoginMod.so");
        // Sub-application 02 brings its own message file under A/, which the LoadSubAppMessages
        // case removes.
        SubAppSpec sub{"02", "P02", "甲系统", "A/", moduleXml("VIEW", "View.dll")};
        sub.extra = "<MESSAGECONFIG>Msg.erm</MESSAGECONFIG>";
        app->addSubApp(sub);
        shelltest::writeFile(p + "A/Msg.erm",
                             "<?xml version=\"1.0\"?><ERRORMSG><ERROR><CODE>2001</CODE><TYPE>1</TYPE>"
                             "<MSG>sub</MSG></ERROR></ERRORMSG>");
        // The script writes its arguments to zeqtake.txt, where zeqTakeArgument() reads them after
        // exitSequence.
        shelltest::writeFile(program.path().toStdString() + "/ZeqTake",
                             "#!/bin/sh\necho \"$@\" > \"" + program.path().toStdString() +
                                 "/zeqtake.txt\"\n");
        // owner_all makes the script executable for its owner.
        std::filesystem::permissions(program.path().toStdString() + "/ZeqTake",
                                     std::filesystem::perms::owner_all);
        // The test module appends one line per call to calls.log, which the tests read back.
        rules.log(p + "calls.log");
        // Records every shown text and answers 1 to every question; the close test relies on this
        // answer to confirm the close.
        fnd::setMessageObserver([this](const std::string &text) {
            shown.push_back(text);
            return 1;
        });
        // With the close query on, closing the main window asks a question, so the close test
        // expects exactly one shown text.
        qelv::keystone::globalParam().gsMainCloseQuery = true;
    }
    void TearDown() override
    {
        // Cleared so that no later message reaches this finished fixture's vector.
        fnd::setMessageObserver({});
        // A start-up that failed frees the process's message catalogue; the next test has it.
        reloadCatalogue();
    }

    StartOptions options(std::vector<std::string> args = {})
    {
        // The runtime folder holds the instance lock, and the program folder is where ZeqTake
        // lives.
        return StartOptions{app->path(), std::move(args), runtime.path(),
                            program.path().toStdString()};
    }
    // In the system log (table XT_LOG of the main database) or the shell's log file.
    bool logged(const std::string &text) const
    {
        qelv::conduit::ConnectParams db;
        db.dbType = "SQLITE";
        db.path = app->path() + "Modules/Main.db";
        auto con = qelv::conduit::Connection::open(db);
        for (auto q = con->query("SELECT MESSAGE FROM XT_LOG"); !q.eof(); q.next()) {
            if (q["MESSAGE"].toString() == text)
                return true;
        }
        std::string log = qelv::text::fromGbk(shelltest::readFile(app->path() + "DeskMain.log"));
        // The file is GBK-encoded and entries stand on their own line indented by two spaces. For
        // text "abc", the log must contain "\n  abc\n".
        std::string entry = "\n  " + text + "\n";
        return log.find(entry) != std::string::npos;
    }
    static void reloadCatalogue()
    {
        std::string err;
        // Loads from the source data rather than the folder, so it works even after a case removed
        // the folder's copy.
        qelv::message::FreeMsgList();
        ASSERT_TRUE(qelv::message::InitMsgList(shelltest::sourceDir() + "/data/ErrorMsg.erm", err))
            << err;
    }
    std::string zeqTakeArgument() const
    {
        std::string file = program.path().toStdString() + "/zeqtake.txt";
        // ZeqTake runs in another process, so the file appears some time after exitSequence. The
        // wait gives up after 20 s and then returns an empty string.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shelltest::readFile(file).empty(); }, 20000));
        return shelltest::readFile(file);
    }

    // Held by pointer so that the failing-step test can swap in a fresh folder for each case.
    std::unique_ptr<AppFolder> app = std::make_unique<AppFolder>();
    QTemporaryDir runtime;
    QTemporaryDir program;
    ModuleRules rules;
    std::vector<std::string> shown;
};

} // namespace

TEST_F(StartUpTest, AnUnusableRuntimeFolderStopsWithAMessageInsteadOfEndingQuietly)
{
    // A folder others may write to cannot hold the instance lock; no other instance runs.
    std::filesystem::permissions(runtime.path().toStdString(), std::filesystem::perms::all);
    StartUp s(options({"CZY_DM=001;PWD=x"}));
    EXPECT_FALSE(s.RunStartUp());
    EXPECT_EQ(s.failedStep(), "InitProcessSettings");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("程序不能启动"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find(runtime.path().toStdString()), std::string::npos) << shown[0];
    EXPECT_EQ(container(), nullptr);
}

TEST_F(StartUpTest, AFailingStepStopsWithItsMessageAndCleansUp)
{
    // An empty message means nothing is shown. logged=false also skips the log check. With an
    // empty message and logged=true, the text is filled in at the LoadLoginForm special case
    // below.
    struct Case
    {
        const char *step;
        std::function<void(AppFolder &, ModuleRules &)> setup;
        std::function<std::string(const std::string &app)> message; // "" when nothing is shown
        bool logged = true;
    };
    // The text the shell substitutes when a module fails without giving a reason. The cases whose
    // rule is a bare "false" expect it inside their message.
    const std::string labelFiller = "模块返回空错误信息";
    const Case cases[] = {
        {"LoadBaseEnvironment",
         [](AppFolder &a, ModuleRules &) { std::filesystem::remove(a.path() + "ErrorMsg.erm"); },
         [](const std::string &p) {
             return "系统错误：\n[70017022]没有找到主系统提示信息文件[" + p + "ErrorMsg.erm]！";
         }},
        {"LoadBaseEnvironment",
         [](AppFolder &a, ModuleRules &) {
             std::filesystem::remove(a.path() + "AppComs/Main/SysConfig.ini");
         },
         [](const std::string &p) {
             return fnd::GetMsg(101018, {"70017010", p + "AppComs/Main/SysConfig.ini"});
         }},
        {"LoadBaseEnvironment",
         [](AppFolder &a, ModuleRules &) {
             std::filesystem::remove(a.path() + "AppComs/Main/UserConfig.ini");
         },
         [](const std::string &p) {
             return fnd::GetMsg(101020, {"70017012", p + "AppComs/Main/UserConfig.ini"});
         }},
        {"LoadBaseEnvironment",
         [](AppFolder &a, ModuleRules &) {
             // Removing the base sub-application's 01.app record fails LoadBaseEnvironment with
             // its own message code.
             std::filesystem::remove(a.path() + "AppComs/Main/01.app");
         },
         [](const std::string &) { return fnd::GetMsg(101007, {"70017023"}); }},
        {"InitSubModelParameter",
         [](AppFolder &, ModuleRules &r) { r.set("InitSubModelParameter", "false:no option"); },
         [](const std::string &) {
             return fnd::GetMsg(101009, {"70017002", "初始化参数", "no option"});
         }},
        {"OpenMainDatabase",
         [](AppFolder &a, ModuleRules &) { std::filesystem::remove(a.path() + "Modules/Main.xml"); },
         [](const std::string &p) {
             return fnd::GetMsg(101012, {"70017006", p + "Modules/Main.xml"});
         }},
        {"LoadCommunications",
         [](AppFolder &, ModuleRules &r) { r.set("LoadCommunications", "false:offline"); },
         [](const std::string &) {
             return fnd::GetMsg(101009, {"70017002", "初始化通讯", "offline"});
         }},
        {"LoadSubAppMessages",
         [](AppFolder &a, ModuleRules &) { std::filesystem::remove(a.path() + "A/Msg.erm"); },
         [](const std::string &) {
             // Kept literally, including the \r\n the sub-application message carries.
             return std::string(
                 "[70017009]装载错误信息时出错，返回：[子系统编号：02 : 错误代码：[0000001]\r\n初始化系统错误信息列表出错！错误信息文件不存在！]");
         }},
        {"LoadLoginForm", [](AppFolder &, ModuleRules &r) { r.set("LoadLoginForm", "false"); },
         [](const std::string &) { return std::string(); }, false},
        {"LoadLoginForm",
         [](AppFolder &, ModuleRules &r) { r.set("LoadLoginForm", "false:wrong password"); },
         [](const std::string &) {
             return fnd::GetMsg(101010, {"70017002", "用户登录向导", "wrong password"});
         }},
        {"LoadLoginForm",
         [](AppFolder &a, ModuleRules &) {
             // With the login library gone, logged=true selects the missing-module message built
             // below instead of an empty one.
             std::filesystem::remove(a.path() + "Modules/libLoginMod.so");
         },
         [](const std::string &) { return std::string(); }, true},
        {"InitGlobalUserInfo",
         [](AppFolder &, ModuleRules &r) { r.set("InitGlobalUserInfo", "false"); },
         [&](const std::string &) {
             return fnd::GetMsg(101010, {"70017002", "用户信息设置", labelFiller});
         }},
        {"LoadInitProc", [](AppFolder &, ModuleRules &r) { r.set("LoadInitProc", "false"); },
         [](const std::string &) { return std::string(); }, false},
        {"SelectCompanyLoop",
         [](AppFolder &, ModuleRules &r) {
             // With the company form declining, the chain ends in SelectCompanyLoop with nothing
             // shown and nothing logged.
             r.set("LoadSelectCompanyForm", "false");
             r.set("LoadLoginForm", "after1:false");
         },
         [](const std::string &) { return std::string(); }, false},
        {"InitGlobalCompanyInfo",
         [](AppFolder &, ModuleRules &r) { r.set("InitGlobalCompanyInfo", "throw"); },
         [](const std::string &p) {
             // A thrown error is shown with the library path only; the exception text appears in
             // the log entry checked further down.
             return fnd::GetMsg(101010,
                                {"70017003", "设置企业信息", p + "Modules/libShellTestMod.so"});
         }},
        {"FilterUserAuthrz", [](AppFolder &, ModuleRules &r) { r.set("FilterUserAuthrz", "false"); },
         [&](const std::string &) {
             return fnd::GetMsg(101010, {"70017002", "用户权限设置", labelFiller});
         }},
        {"LoadUpdateProc", [](AppFolder &, ModuleRules &r) { r.set("LoadUpdateProc", "false:old"); },
         [](const std::string &) {
             return fnd::GetMsg(101010, {"70017002", "升级管理", "old"});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        // The old folder is deleted before the new one is made, so each case starts from files
        // written by SetUp alone.
        app.reset(); // a fresh folder for each case
        app = std::make_unique<AppFolder>();
        SetUp();
        // Scoped to the iteration, so a case's rules are unset before the next case runs, while
        // the fixture's LOG rule stays.
        ModuleRules local;
        c.setup(*app, local);
        shown.clear();
        StartUp s(options());
        EXPECT_FALSE(s.RunStartUp());
        EXPECT_EQ(s.failedStep(), c.step);
        // Clean-up ran whatever failed.
        EXPECT_EQ(container(), nullptr);
        EXPECT_EQ(qelv::message::glsErrorMsg(), nullptr);
        EXPECT_TRUE(fnd::openConnectionNames().empty());
        EXPECT_EQ(startStatusWindow(), nullptr);
        // Must come before c.message, because GetMsg needs the catalogue that the failed start-up
        // freed.
        reloadCatalogue();
        std::string expected = c.message(app->path());
        if (std::string(c.step) == "LoadLoginForm" && expected.empty() && c.logged) {
            // The login module named but missing: a clear message, not a start without login.
            expected = fnd::GetMsg(101008, {"70017001", "用户登录向导",
                                            app->path() + "Modules/libLoginMod.so"});
        }
        if (expected.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], expected);
            // Every expected message carries a trace code beginning with 7001.
            EXPECT_NE(expected.find("7001"), std::string::npos); // the trace code is in the text
            // For this step the log entry differs from the shown text: it adds the exception's own
            // message on a second line.
            if (std::string(c.step) == "InitGlobalCompanyInfo") {
                EXPECT_TRUE(
                    logged("[70017003]系统启动调用业务组件时不成功：[" + app->path() +
                           "Modules/libShellTestMod.so]\n[InitGlobalCompanyInfo failed inside]"));
            } else if (c.logged) {
                EXPECT_TRUE(logged(expected)) << shelltest::readFile(app->path() + "DeskMain.log");
            }
        }
        // exitSequence starts ZeqTake with this process's id. Removing the file makes the next
        // case wait for a fresh write rather than read this one.
        s.exitSequence();
        EXPECT_EQ(zeqTakeArgument(), std::to_string(s.processId()) + "\n");
        std::filesystem::remove(program.path().toStdString() + "/zeqtake.txt");
    }
}

TEST_F(StartUpTest, TheChainReachesTheMainWindowAndKeepsNoPassword)
{
    // A failing UpdateZeqData is expected to leave the chain running.
    rules.set("UpdateZeqData", "false:schema"); // does not stop the chain
    rules.set("LoadLoginForm", "set:CZY_DM=007;CZY_LB=1");
    rules.set("LoadSelectCompanyForm", "set:CZY_DM=007;QYID=Q1");
    // The start file runs as a program of the application folder, without a shell.
    shelltest::writeFile(app->path() + "Orvex.bat",
                         "#!/bin/sh\ntouch \"" + app->path() + "started\"\n");
    std::filesystem::permissions(app->path() + "Orvex.bat", std::filesystem::perms::owner_all);
    // Two argument strings. The first carries NSRSBH=9100 and the operator 007. The second carries
    // a different password, X=1 and an item with no '='.
    StartUp s(options({"CZY_DM=007;PWD=s3cret;NSRSBH=9100", "PWD=other;X=1;noequals"}));
    ASSERT_TRUE(s.RunStartUp()) << s.failedStep() << ": " << s.failedMessage();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::filesystem::exists(app->path() + "started"); }, 20000));
    EXPECT_TRUE(shown.empty());
    ASSERT_NE(s.mainFrame(), nullptr);
    EXPECT_TRUE(s.mainFrame()->firstStart());
    EXPECT_TRUE(s.mainFrame()->loadDefaultPending());
    // The login parameters end as the string the company form set, the later of the two set rules.
    EXPECT_EQ(s.loginParams(), "CZY_DM=007;QYID=Q1");
    // The login module got the operator of the last argument only, and the password.
    auto calls = shelltest::readLines(app->path() + "calls.log");
    // Four is a lower bound on module calls; the check below only looks for the login line.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "LoadLoginForm|pamCZY_DM=;pamPWD=other"),
              calls.end());
    // Items from both arguments land in the main frame's data prefixed with DLCS_: NSRSBH=9100
    // from the first and X=1 from the second. The password appears under no such name.
    qelv::TDataVO *bag = state::mainFrameDataVO();
    EXPECT_EQ(bag->getStringParameter("DLCS_NSRSBH", ""), "9100");
    EXPECT_EQ(bag->getStringParameter("DLCS_CZY_DM", ""), "007");
    EXPECT_EQ(bag->getStringParameter("DLCS_X", ""), "1");
    EXPECT_EQ(bag->getParamByName("DLCS_PWD"), nullptr);
    // The password never reaches a log.
    EXPECT_EQ(shelltest::readFile(app->path() + "DeskMain.log").find("s3cret"), std::string::npos);
    EXPECT_EQ(shelltest::readFile(app->path() + "DeskMain.log").find("other"), std::string::npos);
    // Only the main connection from Main.xml stays open once the chain has run.
    EXPECT_EQ(fnd::openConnectionNames(), (std::vector<std::string>{"MainAppCon"}));
    // The container is cleaned first, then the frame deleted, then exitSequence run, the same
    // order as in the other passing tests.
    s.CleanUpContainer();
    delete s.mainFrame();
    s.exitSequence();
}

TEST_F(StartUpTest, WithoutALoginModuleTheChainRunsWithoutLogin)
{
    // Writes the base sub-application again with only these three types, so no LOGINFORM, INITPROC
    // or UPDATEPROC module is named.
    std::string modules;
    for (const char *type : {"APPOPTION", "COMMUNIT", "SELECTCOMPANY"})
        modules += moduleXml(type, "ShellTestMod.dll");
    SubAppSpec base{"01", "P01", "容器", "Modules/", modules};
    base.dbconfig = "Main.xml";
    app->addSubApp(base);
    // A start file that others may change is not run.
    shelltest::writeFile(app->path() + "Orvex.bat",
                         "#!/bin/sh\ntouch \"" + app->path() + "started\"\n");
    // group_write makes the start file writable by the group, and the test expects such a file not
    // to be run.
    std::filesystem::permissions(app->path() + "Orvex.bat", std::filesystem::perms::owner_all |
                                                                std::filesystem::perms::group_write);
    // Set up before the start-up so that any open of the file during RunStartUp is caught.
    const StartWatch watch(app->path() + "Orvex.bat");
    ASSERT_TRUE(watch.valid());
    StartUp s(options({"CZY_DM=5;PWD=x"}));
    ASSERT_TRUE(s.RunStartUp()) << s.failedMessage();
    EXPECT_FALSE(watch.opened());
    // The watch sees a start of the file.
    ASSERT_TRUE(QProcess::startDetached(QString::fromStdString(app->path() + "Orvex.bat")));
    EXPECT_TRUE(watch.opened());
    auto calls = shelltest::readLines(app->path() + "calls.log");
    // The calls log must hold no call naming Login.
    for (const auto &line : calls)
        EXPECT_EQ(line.find("Login"), std::string::npos) << line;
    s.CleanUpContainer();
    delete s.mainFrame();
    s.exitSequence();
}

// The confirmed close of the main window runs the container's clean-up itself, while the
// window is still there, not after the message loop.
TEST_F(StartUpTest, ClosingTheMainWindowCleansUpTheContainer)
{
    StartUp s(options());
    ASSERT_TRUE(s.RunStartUp()) << s.failedMessage();
    // QPointer turns null once the frame is deleted, which the check after the deferred deletes
    // relies on.
    QPointer<Tfrm_MainFrame> frame = s.mainFrame();
    // Stops the default entry, so that only the close runs here.
    frame->stopLoadDefault();
    ASSERT_NE(s.appContainer(), nullptr);
    bool frameAliveDuringCleanUp = false;
    // True only if the container is already gone when the frame is destroyed, meaning the clean-up
    // ran first.
    QObject::connect(frame, &QObject::destroyed,
                     [&] { frameAliveDuringCleanUp = !s.appContainer(); });
    state::setMainCloseEnabled(true);
    shown.clear();
    EXPECT_TRUE(frame->close()); // the close question answered 1
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(frame->isClosed());
    EXPECT_EQ(s.appContainer(), nullptr);
    EXPECT_TRUE(fnd::openConnectionNames().empty());
    // Flushes deferred deletions so that the closed frame is actually destroyed before the pointer
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(frameAliveDuringCleanUp);
    s.exitSequence();
}

TEST_F(StartUpTest, ASecondDeskMainExitsAndActivatesTheFirst)
{
    StartUp first(options());
    ASSERT_TRUE(first.RunStartUp()) << first.failedMessage();
    int activations = 0;
    QObject::connect(first.mainFrame(), &Tfrm_MainFrame::activated, [&] { ++activations; });

    size_t callsBefore = shelltest::readLines(app->path() + "calls.log").size();
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The second process shares the runtime folder, so it finds the first one's lock; offscreen
    // lets it run without a display.
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QString::fromStdString(shelltest::binDir() + "/DeskMain"),
                 {QString::fromStdString("--app-folder=" + app->path())});
    ASSERT_TRUE(second.waitForStarted());
    QElapsedTimer t;
    t.start();
    // Polls in 20 ms steps for up to 20 s. qWait keeps this process's event loop running so the
    // first window can receive the activation meanwhile.
    while (second.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        QTest::qWait(20);
        second.waitForFinished(20);
    }
    ASSERT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError().toStdString(),
              "DeskMain is already running; its window was brought to the front.\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations > 0; }, 20000));
    EXPECT_EQ(activations, 1);
    // The second copy showed nothing and loaded no module.
    EXPECT_EQ(shelltest::readLines(app->path() + "calls.log").size(), callsBefore);
    first.CleanUpContainer();
    delete first.mainFrame();
    first.exitSequence();
}

namespace {

class EventCounter : public QObject
{
public:
    EventCounter(QEvent::Type type, int *count)
        : m_type(type)
        , m_count(count)
    {}
    // Only counts: returning false lets every event continue to the watched object.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int *m_count;
};

} // namespace

TEST_F(StartUpTest, ASecondStartDuringTheLoginRaisesTheLoginForm)
{
    StartUp first(options());
    // After this check the first StartUp holds the instance lock, which is why the second acquire
    // below fails.
    ASSERT_FALSE(first.CheckSingleInstance());
    QDialog login;
    // A modal dialog under this object name stands in for the login form, which activation is
    // expected to raise.
    login.setObjectName("Tfrm_Login");
    login.setWindowModality(Qt::ApplicationModal);
    login.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &login);
    int raised = 0;
    EventCounter filter(QEvent::ZOrderChange, &raised);
    login.installEventFilter(&filter);

    // The key must match the one the shell uses, since the test expects acquire to fail against
    // the first holder.
    qelv::platform::SingleInstance second("{1379EA3E-B288-48B6-9DC8-05AD2AD6A628}", runtime.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(second.activateRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised > 0; }, 20000));
    // Activation raises the form exactly once.
    EXPECT_EQ(raised, 1);
    first.exitSequence();
}
