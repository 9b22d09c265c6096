#include "bridge.h"
#include "bulletin.h"
#include "container.h"
#include "functree.h"
#include "mainframe.h"
#include "shellstate.h"
#include "shelltest.h"
#include "startup.h"
#include "subappview.h"

#include "qelv/conduit/registry.h"
#include "qelv/core/globalunit.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/loginform/session.h"
#include "qelv/message/msgcatalogue.h"
#include "qelv/message/msgdlg.h"
#include "qelv/platform/messagebus.h"
#include "qelv/platform/moduleloader.h"
#include "qelv/testsupport/uiscript.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <httplib.h>

#include <QAction>
#include <QMetaType>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <thread>

using namespace qelv::shell;
using qelv::tolvar::test::onDialog;

namespace {

class DemoFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        app = dir.path().toStdString() + "/app";
        // Port 1: no bureau server answers the withholding start-up here.
        makeFolder(app, 1);
        shown.clear();
        fnd::setMessageObserver([this](const std::string &t) {
            shown.push_back(t);
            return 1;
        });
    }
    void TearDown() override
    {
        fnd::setMessageObserver({});
        std::string err;
        qelv::message::FreeMsgList();
        qelv::message::InitMsgList(shelltest::sourceDir() + "/data/ErrorMsg.erm", err);
    }
    StartOptions options(std::vector<std::string> args)
    {
        return StartOptions{app, std::move(args), runtime.path(), dir.path().toStdString()};
    }
    // A demo folder made by the tool with the bureau server on the port.
    void makeFolder(const std::string &folder, int bureauPort)
    {
        QProcess tool;
        tool.start(QString::fromStdString(shelltest::binDir() + "/qelv-mkappfolder"),
                   {QString::fromStdString(folder),
                    QStringLiteral("--bureau-port=%1").arg(bureauPort)});
        ASSERT_TRUE(tool.waitForStarted());
        tool.write("demo-pass-1\n");
        tool.closeWriteChannel();
        ASSERT_TRUE(tool.waitForFinished(60000));
        output = tool.readAllStandardOutput().toStdString();
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }

    QTemporaryDir dir;
    QTemporaryDir runtime;
    std::string app;
    std::string output;
    std::vector<std::string> shown;
};

} // namespace

TEST_F(DemoFolderTest, TheCommandSaysHowToLogInAndStoresNoPassword)
{
    EXPECT_NE(output.find("--app-folder=" + app), std::string::npos);
    EXPECT_NE(output.find("operator 001"), std::string::npos);
    EXPECT_EQ(shelltest::readFile(app + "/Data/Main.db").find("demo-pass-1"), std::string::npos);
    // Definition files are enciphered.
    EXPECT_EQ(shelltest::readFile(app + "/AppComs/Main/DeskMain.app").find("SUBAPPCODE"),
              std::string::npos);
    // A second run refuses to overwrite the folder.
    QProcess again;
    again.start(QString::fromStdString(shelltest::binDir() + "/qelv-mkappfolder"),
                {QString::fromStdString(app)});
    again.write("other-pass\n");
    again.closeWriteChannel();
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_NE(again.exitCode(), 0);
}

TEST_F(DemoFolderTest, LoginWithTheCommandLineThenChooseACompanyAndEnterTheStartPage)
{
    std::string chosen;
    onDialog("Tfrm_SelectCompany", [&](QDialog *dlg) {
        auto *list = dlg->findChild<QTreeWidget *>("lvCompanies");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 2);
        list->setCurrentItem(list->topLevelItem(1));
        chosen = list->topLevelItem(1)->text(0).toStdString();
        dlg->accept();
    });
    StartUp s(options({"CZY_DM=001;PWD=demo-pass-1"}));
    ASSERT_TRUE(s.RunStartUp()) << s.failedStep() << ": " << s.failedMessage();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(chosen, "310104000000002");
    EXPECT_EQ(state::userInfoVO()->getStringParameter("CZY_MC", ""), "演示操作员");
    EXPECT_EQ(state::companyInfoVO()->getStringParameter("QYMC", ""), "上海示例贸易有限公司");
    EXPECT_EQ(state::mainFrameDataVO()->getParamByName("DLCS_PWD"), nullptr);
    // The default-entry timer enters the shell's own start page.
    EXPECT_TRUE(s.mainFrame()->loadDefaultPending());
    EXPECT_TRUE(QTest::qWaitFor([] { return !state::current().code.empty(); }, 30000));
    ASSERT_EQ(state::current().code, "01")
        << (shown.empty() ? "" : shown[0]) << shelltest::readFile(app + "/DeskMain.log");
    auto *page = container()->currentView()->viewForm()->findChild<QLabel *>("lblWelcome");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->text().contains(QStringLiteral("上海示例贸易有限公司")));
    // The login module left its session object, which the shell reaches across the module line.
    auto *session = state::userInfoVO()->getObject<qelv::loginform::TPSession>("TPSession");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->CompanySwitchBlocked(), 0);
    s.CleanUpContainer();
    delete s.mainFrame();
    s.exitSequence();
}

// The folder names the bureau server for the shell's network test too: with the server up, the
// status bar shows the network connected.
TEST_F(DemoFolderTest, TheNetworkStatusAsksTheBureauServerOfTheFolder)
{
    const std::string sysConfig = shelltest::readFile(app + "/AppComs/Main/SysConfig.ini");
    EXPECT_NE(sysConfig.find("NetTestUrl=127.0.0.1\r\nNetTestPort=1\r\n"), std::string::npos)
        << sysConfig;
    httplib::Server bureau;
    bureau.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("bureau is up", "text/plain");
    });
    const int port = bureau.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { bureau.listen_after_bind(); });
    while (!bureau.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app = dir.path().toStdString() + "/served";
    makeFolder(app, port);
    onDialog("Tfrm_SelectCompany", [](QDialog *dlg) { dlg->accept(); });
    StartUp s(options({"CZY_DM=001;PWD=demo-pass-1"}));
    const bool started = s.RunStartUp();
    bureau.stop();
    serving.join();
    ASSERT_TRUE(started) << s.failedStep() << ": " << s.failedMessage();
    EXPECT_TRUE(qelv::keystone::globalParam().gbNetConnect);
    EXPECT_TRUE(s.mainFrame()->statusText(4).endsWith(QStringLiteral("已连通")))
        << s.mainFrame()->statusText(4).toStdString();
    s.CleanUpContainer();
    delete s.mainFrame();
    s.exitSequence();
}

TEST_F(DemoFolderTest, AWrongPasswordOpensTheLoginFormWhichChecksAgain)
{
    // The login form shows the failed check; a wrong password keeps it open, the right one
    // passes. Cancelling the company form goes back to the login form, which the operator leaves.
    // The main window made during the login stays hidden, is not yet the shell's main window,
    // and is gone when the chain stops.
    auto mainFrames = [] {
        std::vector<Tfrm_MainFrame *> frames;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *f = qobject_cast<Tfrm_MainFrame *>(w))
                frames.push_back(f);
        }
        return frames;
    };
    int logins = 0;
    std::function<void(QDialog *)> login = [&](QDialog *dlg) {
        ++logins;
        const auto frames = mainFrames();
        EXPECT_EQ(frames.size(), 1u);
        for (Tfrm_MainFrame *f : frames)
            EXPECT_FALSE(f->isVisible());
        EXPECT_EQ(qelv::platform::MessageBus::instance().findWindow(qelv::keystone::kMainFrameClass),
                  0);
        if (logins <= 2) {
            auto *error = dlg->findChild<QLabel *>("lblError");
            ASSERT_NE(error, nullptr);
            EXPECT_FALSE(error->text().isEmpty());
            dlg->findChild<QLineEdit *>("edtPassword")
                ->setText(logins == 1 ? "still-wrong" : "demo-pass-1");
            dlg->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            if (logins == 1) {
                // Still open, now with the second failure shown.
                QTimer::singleShot(0, [dlg, &login] { login(dlg); });
                return;
            }
        } else {
            dlg->reject();
            return;
        }
        onDialog("Tfrm_Login", login);
    };
    onDialog("Tfrm_Login", login);
    onDialog("Tfrm_SelectCompany", [](QDialog *dlg) { dlg->reject(); });
    // Never hang: any dialog still open after 30 s is cancelled.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    guard.start(30000);
    StartUp s(options({"CZY_DM=001;PWD=wrong-pass"}));
    EXPECT_FALSE(s.RunStartUp());
    EXPECT_EQ(logins, 3);
    EXPECT_EQ(s.failedStep(), "SelectCompanyLoop");
    EXPECT_TRUE(shown.empty()); // a cancelled login ends without a message
    EXPECT_TRUE(mainFrames().empty());
    s.exitSequence();
}

namespace {

QStringList rowTexts(QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 1; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        rows << cells.join('|');
    }
    return rows;
}

// Answers every message dialog with its first button while the test runs, keeping the texts.
class MessageAnswers
{
public:
    MessageAnswers()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dlg = qobject_cast<qelv::message::Tfrm_MsgDlg *>(
                QApplication::activeModalWidget());
            if (dlg && dlg->isVisible()) {
                texts.push_back(dlg->lblMsg->text().toStdString());
                dlg->sBtnLeftClick();
            }
        });
        m_timer.start(20);
    }
    std::vector<std::string> texts;

private:
    QTimer m_timer;
};

QString monthText(const std::string &ym)
{
    return QString::fromStdString(ym.substr(0, 4) + "年" + ym.substr(4, 2) + "月");
}

} // namespace

// The withholding sub-application of the demo folder: its page docks into its view with both
// lists filled from its database; leaving and entering again shows the same page.
TEST_F(DemoFolderTest, EnteringTheWithholdingSubApplicationLeavingAndEnteringAgain)
{
    onDialog("Tfrm_SelectCompany", [](QDialog *dlg) { dlg->accept(); }); // the first agent
    MessageAnswers answers;
    StartUp s(options({"CZY_DM=001;PWD=demo-pass-1"}));
    ASSERT_TRUE(s.RunStartUp()) << s.failedStep() << ": " << s.failedMessage();
    EXPECT_TRUE(QTest::qWaitFor([] { return !state::current().code.empty(); }, 30000));
    ASSERT_EQ(state::current().code, "01");

    const std::string ym = qelv::GetCurrentAccountantYM();
    QPointer<QWidget> page;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string message;
        ASSERT_TRUE(container()->EnterSubApp("03", false, message))
            << message << shelltest::readFile(app + "/DeskMain.log");
        ASSERT_EQ(state::current().code, "03");
        QWidget *view = container()->currentView()->viewForm();
        auto *found = view->findChild<QWidget *>("frm_MainFrame");
        ASSERT_NE(found, nullptr);
        if (round == 0)
            page = found;
        EXPECT_EQ(found, page.data()); // made once, shown again
        EXPECT_TRUE(found->isVisible());
        auto *current = found->findChild<QTreeWidget *>("tlDQ");
        auto *months = found->findChild<QTreeWidget *>("tlWY");
        ASSERT_NE(current, nullptr);
        ASSERT_NE(months, nullptr);
        EXPECT_EQ(rowTexts(current), QStringList{monthText(ym) + "|正常|510.00"});
        ASSERT_EQ(months->topLevelItemCount(), 3);
        EXPECT_EQ(rowTexts(months)[0].section('|', 3), "申报成功|510.00|0.00");
        EXPECT_EQ(rowTexts(months)[2].section('|', 3), "扣款成功|510.00|510.00");

        ASSERT_TRUE(container()->EnterSubApp("01", false, message)) << message;
        EXPECT_FALSE(found->isVisible());
    }
    // The first use of the month was confirmed once; the region's notice was copied.
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0].rfind("请检查本地系统时间[", 0), 0u) << answers.texts[0];
    EXPECT_NE(shelltest::readFile(app + "/ZEDOV/RegionNotice.txt").size(), 0u);
    s.CleanUpContainer();
    EXPECT_FALSE(page);
    // The modules are unloaded now: every meta type registered while they ran must still be
    // readable, since Qt keeps the first registration of a type for the whole process.
    for (int id = QMetaType::User + 1; id < QMetaType::User + 4096; ++id) {
        QMetaType type(id);
        if (!type.isValid())
            break;
        Dl_info info{};
        EXPECT_NE(dladdr(type.iface(), &info), 0) << "meta type " << id;
    }
    delete s.mainFrame();
    s.exitSequence();
}

// A sub-application whose start-up fails is not entered; the shell's message names the reason.
TEST_F(DemoFolderTest, AWithholdingStartUpThatFailsIsReported)
{
    std::filesystem::remove(app + "/ZEDOV/ZazErozorav.Ini");
    onDialog("Tfrm_SelectCompany", [](QDialog *dlg) { dlg->accept(); });
    MessageAnswers answers;
    StartUp s(options({"CZY_DM=001;PWD=demo-pass-1"}));
    ASSERT_TRUE(s.RunStartUp()) << s.failedStep() << ": " << s.failedMessage();
    EXPECT_TRUE(QTest::qWaitFor([] { return !state::current().code.empty(); }, 30000));
    std::string message;
    EXPECT_FALSE(container()->EnterSubApp("03", false, message));
    EXPECT_EQ(message, "子应用配置文件ZazErozorav.Ini不存在！");
    EXPECT_EQ(container()->FindSubAppView("03"), nullptr);
    s.CleanUpContainer();
    delete s.mainFrame();
    s.exitSequence();
}

// The withholding function tree's backup and restore function: the runner hands it to the
// sub-application's function module, which shows the backup plug-in's page as a business tab.
TEST_F(DemoFolderTest, TheBackupFunctionOfTheTreeOpensItsPageAsATab)
{
    onDialog("Tfrm_SelectCompany", [](QDialog *dlg) { dlg->accept(); });
    MessageAnswers answers; // the first use of the month, confirmed
    StartUp s(options({"CZY_DM=001;PWD=demo-pass-1"}));
    ASSERT_TRUE(s.RunStartUp()) << s.failedStep() << ": " << s.failedMessage();
    EXPECT_TRUE(QTest::qWaitFor([] { return !state::current().code.empty(); }, 30000));
    std::string message;
    ASSERT_TRUE(container()->EnterSubApp("03", false, message)) << message;
    const std::string code = "03091-09-01-00-00";
    ASSERT_TRUE(runTreeFunction(container()->currentView()->viewForm(), "03", code, message))
        << message << shelltest::readFile(app + "/DeskMain.log");
    const auto &tabs = qelv::keystone::shellState().gsFormTabsList;
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[1]->FuncCode, code);
    QPointer<QWidget> page = tabs[1]->Form;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->objectName(), "frm_DbBackupRestoreInner");
    EXPECT_EQ(page->parentWidget(), s.mainFrame()->clientPanel());
    EXPECT_TRUE(page->isVisible());
    auto *systems = page->findChild<QComboBox *>("cbSystemName");
    ASSERT_NE(systems, nullptr);
    EXPECT_EQ(systems->findText(QStringLiteral("代扣代缴申报")), 2);
    s.CleanUpContainer();
    delete s.mainFrame();
    EXPECT_FALSE(page);
    // Leaving the sub-application unloads the plug-in with the function module that loaded it.
    const std::string plugIn =
        app + "/ZEDOV/Modules/" + qelv::platform::moduleFileName("Safekeep.dll");
    EXPECT_EQ(dlopen(plugIn.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << plugIn;
    s.exitSequence();
}

// The demo's help and about: the banner links, the tree's "关于" of the shell's own entry and F1
// in a page of the withholding sub-application reach the shell entry's function module, which
// shows the help file the shell's definition names and the program's name and version. No empty
// bulletin window opens at the start: the demo has no bulletin module.
TEST_F(DemoFolderTest, HelpAndAboutHaveTheirTargetsAndNoEmptyBulletinShows)
{
    onDialog("Tfrm_SelectCompany", [](QDialog *dlg) { dlg->accept(); });
    MessageAnswers answers; // the first use of the month, confirmed
    StartUp s(options({"CZY_DM=001;PWD=demo-pass-1"}));
    ASSERT_TRUE(s.RunStartUp()) << s.failedStep() << ": " << s.failedMessage();
    EXPECT_TRUE(QTest::qWaitFor([] { return !state::current().code.empty(); }, 30000));
    ASSERT_EQ(state::current().code, "01");
    Tfrm_bulletin *bulletins = s.mainFrame()->bulletinWindow(false);
    EXPECT_TRUE(!bulletins || !bulletins->isVisible());

    // "关于" of the banner and of the tree: the name and version.
    std::vector<QString> abouts;
    const auto readAbout = [&](QDialog *dlg) {
        abouts.push_back(dlg->findChild<QLabel *>("lblProgram")->text() + "|" +
                         dlg->findChild<QLabel *>("lblVersion")->text());
        dlg->accept();
    };
    onDialog("Tfrm_About", readAbout);
    s.mainFrame()->runAbout();
    std::string message;
    onDialog("Tfrm_About", readAbout);
    EXPECT_TRUE(runTreeFunction(container()->currentView()->viewForm(), "01",
                                "01002-00-00-00-00", message))
        << message;
    EXPECT_EQ(abouts, (std::vector<QString>{"Orvex|版本：1.0", "Orvex|版本：1.0"}));

    // F1 in the withholding page: the help file in its window.
    ASSERT_TRUE(container()->EnterSubApp("03", false, message)) << message;
    qelv::platform::MessageBus::instance().sendMessage(s.mainFrame()->handle(),
                                                       qelv::keystone::FM_RUNHELP);
    QDialog *help = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "Tfrm_Help" && w->isVisible())
            help = qobject_cast<QDialog *>(w);
    ASSERT_NE(help, nullptr) << (shown.empty() ? "" : shown.back());
    auto *page = help->findChild<QTextBrowser *>("wbHelpFile");
    EXPECT_EQ(page->source().toLocalFile().toStdString(), app + "/help/index.htm");
    EXPECT_TRUE(page->toPlainText().contains(QStringLiteral("增加未申报月份")));
    EXPECT_TRUE(shown.empty());
    help->close();
    s.CleanUpContainer();
    delete s.mainFrame();
    s.exitSequence();
}

// A restore of the withholding database from its backup page, as the operator does it: the page
// backs the database up, a month declared afterwards shows on the refreshed main page, and
// restoring the backup brings the main page back to the restored file through the
// sub-application's start-up, while the backup page stays open.
TEST_F(DemoFolderTest, AfterARestoreTheWithholdingPageShowsTheRestoredDatabase)
{
    onDialog("Tfrm_SelectCompany", [](QDialog *dlg) { dlg->accept(); });
    MessageAnswers answers; // the first use of the month, then each message of the page
    StartUp s(options({"CZY_DM=001;PWD=demo-pass-1"}));
    ASSERT_TRUE(s.RunStartUp()) << s.failedStep() << ": " << s.failedMessage();
    EXPECT_TRUE(QTest::qWaitFor([] { return !state::current().code.empty(); }, 30000));
    std::string message;
    ASSERT_TRUE(container()->EnterSubApp("03", false, message)) << message;
    QWidget *view = container()->currentView()->viewForm();
    auto *months = view->findChild<QTreeWidget *>("tlWY");
    ASSERT_NE(months, nullptr);
    const QStringList before = rowTexts(months);
    ASSERT_EQ(before.size(), 3);

    // The backup page, opened from the tree, backs the withholding database up.
    ASSERT_TRUE(runTreeFunction(view, "03", "03091-09-01-00-00", message)) << message;
    QPointer<QWidget> page = qelv::keystone::shellState().gsFormTabsList.back()->Form;
    ASSERT_TRUE(page);
    const auto choose = [&](const char *combo, int index) {
        auto *box = page->findChild<QComboBox *>(combo);
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    choose("cbSystemName", 2); // 代扣代缴申报
    choose("cbDBConnName", 1);
    page->findChild<QAction *>("tBtnOK")->trigger();
    const std::string backups = app + "/DataBackup/";
    std::string backup;
    for (const auto &e : std::filesystem::directory_iterator(backups))
        backup = e.path().string();
    ASSERT_FALSE(backup.empty());

    // A month declared after the backup; the refreshed page lists it.
    std::string err;
    auto con = qelv::conduit::GetADOCon("ZEDOVMainCon", err);
    ASSERT_TRUE(con) << err;
    con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk, sblx, sbcs, sbfs) "
                 "SELECT kjywrbm, 'LATER', '202001', 1, 3, 0, 0, 1, 0 FROM sbzb LIMIT 1");
    qelv::platform::ModuleHandle wisterly =
        qelv::platform::loadModule(app + "/ZEDOV/Modules/libWisterly.so", &err);
    ASSERT_TRUE(wisterly) << err;
    qelv::platform::findExportAs<void (*)(std::int32_t, std::int32_t, std::int32_t)>(
        wisterly, "RefreshSBFKCG")(0, 0, 0);
    qelv::platform::unloadModule(wisterly);
    ASSERT_EQ(rowTexts(months).size(), 4);

    // The restore: on its tab, from the backup file.
    auto *tabs = page->findChild<QTabBar *>();
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    page->findChild<QLineEdit *>("edtRestoreFile")->setText(QString::fromStdString(backup));
    page->findChild<QAction *>("tBtnOK")->trigger();
    EXPECT_EQ(rowTexts(view->findChild<QTreeWidget *>("tlWY")), before)
        << shelltest::readFile(app + "/DeskMain.log");
    EXPECT_TRUE(page);
    EXPECT_EQ(qelv::keystone::shellState().gsFormTabsList.size(), 2u);
    s.CleanUpContainer();
    delete s.mainFrame();
    s.exitSequence();
}
