#include "qelv/wisterly/module.h"

#include "page_fixture.h"

#include "qelv/conduit/registry.h"
#include "qelv/core/funcparams.h"
#include "qelv/core/globalunit.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/testsupport/dbconfig.h"
#include "qelv/tolvar/host.h"
#include "qelv/wisterly/blgj.h"
#include "qelv/wisterly/funccode.h"
#include "qelv/wisterly/mainpage.h"
#include "qelv/wisterly/startupservices.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;
namespace fs = std::filesystem;
namespace ps = qelv::paramstore;
using platform::MessageBus;

namespace {

constexpr const char *kNumber = "91110108MA0000001X";

// The shell's main window as far as notices go.
struct FakeShell
{
    FakeShell()
    {
        handle = MessageBus::instance()
                     .registerReceiver(keystone::kMainFrameClass,
                                       [this](platform::WindowHandle,
                                              const platform::WindowMessage &m) {
                                           if (m.id == platform::kWmCopyData)
                                               notices.emplace_back(std::uint32_t(m.copyData->code),
                                                                    m.copyData->text());
                                           return std::int64_t(0);
                                       });
    }
    ~FakeShell() { MessageBus::instance().unregisterReceiver(handle); }
    std::vector<std::string> of(std::uint32_t code) const
    {
        std::vector<std::string> out;
        for (const auto &[c, t] : notices)
            if (c == code)
                out.push_back(t);
        return out;
    }
    platform::WindowHandle handle;
    std::vector<std::pair<std::uint32_t, std::string>> notices;
};

// A 500-byte cross-module buffer holding text.
struct Buffer
{
    explicit Buffer(const std::string &text = {})
    {
        VornGetMem(p, kParamBufferLong);
        WriteParamBuffer(p, text);
    }
    ~Buffer() { VornFreeMem(p); }
    std::string reason() const { return GetFuncParamsValue(ReadParamBuffer(p), "ResultMsgStr"); }
    char *p = nullptr;
};

// An application folder with the withholding sub-application entered as the shell enters it:
// its folder, its registered database connection and the chosen company.
class ModuleTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        const std::string root = tmp.path().toStdString();
        fs::create_directories(root + "/keys");
        setenv("QELV_LOCKBOX_KEY_DIR", (root + "/keys").c_str(), 1);
        app = root + "/app/";
        sub = app + "ZEDOV/";
        con.reset();
        fs::remove_all(app);
        fs::create_directories(sub + "Data");
        fs::create_directories(sub + "Temp/old");
        std::ofstream(sub + "Temp/old/left.txt") << "x";
        std::ofstream(sub + "ZazErozorav.Ini") << "[SysConfig]\nBlock=5000\n";
        // The first use confirmed, the agent's tax formulas downloaded, the dialogs recorded.
        std::ofstream(sub + "UserConfig.ini") << "[SysConfig]\nFirstYM=" << GetCurrentYM() << "\n";
        StartUpServices fakes;
        fakes.info = fakes.error = [this](const std::string &t) { shown.push_back(t); };
        fakes.confirm = [this](const std::string &t) {
            shown.push_back(t);
            return confirmAnswer;
        };
        realServices = setStartUpServices(fakes);

        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = sub + "Data/ZEDOV.db";
        con = conduit::Connection::open(p);
        schemaCatalogue().create(*con);
        con->execute("INSERT INTO kjywrxxb (kjywrbm, kjywrmc, nsrsbh) VALUES (?, ?, ?)",
                     {std::string(kAgent), std::string("北京示例科技有限公司"),
                      std::string(kNumber)});
        con->execute("INSERT INTO pzb (lxid, kjywrbm, xmlwj) VALUES ('1002', ?, ?)",
                     {std::string(kAgent), Bytes{"<PZXX><LxID>1002</LxID></PZXX>"}});
        using namespace qelv::testsupport;
        std::string err;
        ASSERT_TRUE(
            conduit::FileEncrypt(sub + "DBConfig03.xml",
                                 dbConfigXml({DbEntry{"ZEDOVMainCon", "代扣代缴数据库", "MSACCESS",
                                                      accessDetails("Data/ZEDOV.db")}}),
                                 err))
            << err;
        ASSERT_TRUE(conduit::InitADOCon(sub + "DBConfig03.xml", "03", sub, err)) << err;

        auto &s = keystone::shellState();
        s.gsAppPath = app;
        s.gsCurSubAppPath = sub;
        s.gsCurSubAppCode = "03";
        company.delParameter("QYDSXX");
        company.delParameter("QYJCXX");
        company.setStringParameter("QYID", kAgent);
        company.setStringParameter("QYSBH", kNumber);
        company.setStringParameter("QYMC", "北京示例科技有限公司");
        s.gsCompanyInfoVO = &company;
        // SetUp runs again in one test: the view keeps its first layout.
        if (!view.layout())
            view.setLayout(new QVBoxLayout);
    }
    void TearDown() override
    {
        setStartUpServices(realServices);
        shown.clear();
        confirmAnswer = true;
        FreeDLLProc(nullptr, nullptr);
        std::string err;
        conduit::FreeADOConSubApp("03", err);
        auto &s = keystone::shellState();
        s.gsCurSubAppPath.clear();
        s.gsCurSubAppCode.clear();
        s.gsCompanyInfoVO = nullptr;
    }

    void declaration(const char *wysbh, const char *sbyf)
    {
        con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk, sblx) "
                     "VALUES (?, ?, ?, 1, 3, 1, 0)",
                     {std::string(kAgent), std::string(wysbh), std::string(sbyf)});
    }

    std::vector<std::string> pastMonths()
    {
        std::vector<std::string> out;
        for (const auto &r : MainPage()->model().past())
            out.push_back(r.month);
        return out;
    }

    QTemporaryDir tmp;
    std::string app, sub;
    std::shared_ptr<conduit::Connection> con;
    TDataVO company;
    QWidget view;
    StartUpServices realServices;
    std::vector<std::string> shown;
    bool confirmAnswer = true;
};

} // namespace

// The first entry of a load lasts until its first page, and before a page the refresh exports do
// nothing. The module's state lives as long as the library is loaded, so this runs in a process
// of its own, where the library is loaded afresh whatever the tests before it did.
TEST_F(ModuleTest, TheFirstEntryOfALoadLastsUntilItsFirstPage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RefreshSBFKCG(0, 0, 0);
            RefreshDQYNSE(0, 0, 0);
            ShowMainPage(0, 0, 0);
            bool ok = MainPage() == nullptr && FirstEntry();
            Buffer init;
            Buffer show;
            ok = ok && InitSubApp(nullptr, &init.p) == 1;
            ok = ok && FirstEntry() && ShowFrmView(nullptr, &view, &show.p) == 1;
            ok = ok && MainPage() != nullptr && !FirstEntry();
            std::fprintf(stderr, "%s\n", ok ? "as expected" : init.reason().c_str());
            TearDown();
            tmp.remove();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "as expected");
}

// Entering, leaving (FreeDLLProc without unloading) and entering again reuse the page; a page
// the shell freed meanwhile is made anew; nothing points at released state in between.
TEST_F(ModuleTest, EnteringLeavingAndEnteringAgain)
{
    // Without a page the refresh exports do nothing.
    RefreshSBFKCG(0, 0, 0);
    RefreshDQYNSE(0, 0, 0);
    ShowMainPage(0, 0, 0);
    EXPECT_EQ(MainPage(), nullptr);

    FakeShell shell;
    const std::string ym = GetCurrentAccountantYM();
    declaration("W1", ym.c_str());
    Buffer init;
    ASSERT_EQ(InitSubApp(nullptr, &init.p), 1) << init.reason();
    EXPECT_EQ(init.reason(), "");
    EXPECT_EQ(ps::gsCurrentEnterpriseId.get(), kAgent);
    EXPECT_EQ(ps::gsAccountantYM.get(), ym);
    EXPECT_EQ(ps::gsAppPath.get(), sub);
    EXPECT_NE(ps::gpSBBUpdate.load(), nullptr);
    EXPECT_EQ(tolvar::curSubAppPath(), sub);
    EXPECT_NE(tabula::currentConnection(), nullptr);

    Buffer show;
    ASSERT_EQ(ShowFrmView(nullptr, &view, &show.p), 1);
    QPointer<Tfrm_MainFrame> page = MainPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->parentWidget(), &view);
    EXPECT_FALSE(FirstEntry());
    EXPECT_TRUE(shell.of(keystone::FM_ADDFORMTAB).empty());
    EXPECT_EQ(pastMonths(), std::vector<std::string>{ym});

    // Leaving.
    Buffer leave;
    EXPECT_EQ(FreeDLLProc(nullptr, &leave.p), 1);
    EXPECT_EQ(ps::gpSBBUpdate.load(), nullptr);
    EXPECT_EQ(tabula::currentConnection(), nullptr);
    EXPECT_FALSE(tolvar::hostServices().curSubAppPath);
    EXPECT_TRUE(fs::is_directory(sub + "Temp"));
    EXPECT_TRUE(fs::is_empty(sub + "Temp"));
    ASSERT_TRUE(page); // the page is the shell's to free

    // Entering again, with a tab notice asked for.
    const std::string before = GetCurrentAccountantYM();
    declaration("W0", "200001");
    Buffer again;
    ASSERT_EQ(InitSubApp(nullptr, &again.p), 1) << again.reason();
    Buffer showAgain("ModalFormMsg=!00!|03000-00-00-00-00|代扣代缴;");
    ASSERT_EQ(ShowFrmView(nullptr, &view, &showAgain.p), 1);
    EXPECT_EQ(MainPage(), page.data());
    EXPECT_FALSE(FirstEntry());
    EXPECT_EQ(pastMonths(), (std::vector<std::string>{before, "200001"}));
    EXPECT_EQ(shell.of(keystone::FM_ADDFORMTAB),
              std::vector<std::string>{"!00!|03000-00-00-00-00|代扣代缴|" +
                                       std::to_string(page->handle()) + "|0"});

    // A second initialisation without a release keeps the one record.
    ps::TSBBUpdate *record = ps::gpSBBUpdate.load();
    Buffer twice;
    ASSERT_EQ(InitSubApp(nullptr, &twice.p), 1);
    EXPECT_EQ(ps::gpSBBUpdate.load(), record);

    // The refresh exports act on the page; ShowMainPage frees the back-entry page first.
    declaration("W2", "200002");
    RefreshSBFKCG(0, 0, 0);
    EXPECT_EQ(pastMonths().size(), 3u);
    QPointer<QWidget> backEntry = new QWidget(page->pnlBLData);
    page->pnlBLData->show();
    page->pnlMain->hide();
    ShowMainPage(0, 0, 0);
    // Off the panel at once, freed from the event loop.
    EXPECT_TRUE(backEntry && backEntry->parentWidget() != page->pnlBLData);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(backEntry);
    EXPECT_TRUE(page->pnlBLData->isHidden());
    EXPECT_FALSE(page->pnlMain->isHidden());
    EXPECT_EQ(shell.of(keystone::FM_CLOSEOTHERTABS), std::vector<std::string>{""});

    // The shell frees the page with its view form; the next entry makes a new one.
    FreeDLLProc(nullptr, nullptr);
    delete page.data();
    EXPECT_EQ(MainPage(), nullptr);
    ASSERT_EQ(InitSubApp(nullptr, &again.p), 1);
    ASSERT_EQ(ShowFrmView(nullptr, &view, &show.p), 1);
    ASSERT_NE(MainPage(), nullptr);
    EXPECT_EQ(MainPage()->parentWidget(), &view);
    EXPECT_FALSE(FirstEntry());
    EXPECT_EQ(shell.of(keystone::FM_FORMCLOSED).size(), 1u);
}

// A restore re-enters the sub-application (InitSubApp, then ShowFrmView) with the back-entry page
// open: the page goes first, giving back the month chosen before back-entry, and the refill then
// chooses; the list's ticked row is the month and kind the business pages open.
TEST_F(ModuleTest, ARestoreWithTheBackEntryPageOpenShowsWhatThePagesOpen)
{
    FakeShell shell;
    const std::string ym = GetCurrentAccountantYM();
    declaration("W1", "202401");
    con->execute("INSERT INTO blxxb (kjywrbm, blqsyf, blzzyf, sfky) VALUES (?, ?, ?, '1')",
                 {std::string(kAgent), std::string("202311"), std::string("202312")});
    // The accounting month with an earlier month's self-check filed with it.
    con->execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt, ynse, sjse) VALUES "
                 "(?, '', ?, '202402', 0, 0, 0)",
                 {std::string(kAgent), ym});
    Buffer init, show;
    ASSERT_EQ(InitSubApp(nullptr, &init.p), 1) << init.reason();
    ASSERT_EQ(ShowFrmView(nullptr, &view, &show.p), 1);
    MainPageModel &model = MainPage()->model();
    ASSERT_EQ(model.current().size(), 2u);
    model.clickCurrent(1);
    ASSERT_EQ(ps::gsSDYF.get(), "202402");
    ASSERT_EQ(ps::gsCBBZ.load(), 2);
    ShowBlgjOn(*MainPage());
    ASSERT_NE(BlgjPage(), nullptr);
    ASSERT_TRUE(ps::gbSFBL.load());
    ASSERT_EQ(ps::gsSDYF.get(), "202311");

    Buffer again, showAgain;
    ASSERT_EQ(InitSubApp(nullptr, &again.p), 1) << again.reason();
    ASSERT_EQ(ShowFrmView(nullptr, &view, &showAgain.p), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(BlgjPage(), nullptr);
    EXPECT_FALSE(ps::gbSFBL.load());
    EXPECT_EQ(ps::gsAccountantYM.get(), ym);
    ASSERT_EQ(model.current().size(), 2u);
    EXPECT_TRUE(model.current()[0].checked);
    EXPECT_FALSE(model.current()[1].checked);
    EXPECT_EQ(ps::gsSDYF.get(), ym);
    EXPECT_EQ(ps::gsCBBZ.load(), 0);
    EXPECT_EQ(ps::giSBLX.load(), 0);
}

// A start-up that fails answers false with its reason under ResultMsgStr.
TEST_F(ModuleTest, AFailedStartUpHandsTheShellItsReason)
{
    struct Case
    {
        const char *name;
        std::function<void(ModuleTest &)> arrange;
        std::function<std::string()> reason;
    };
    const std::vector<Case> cases = {
        {"no exchange configuration file",
         [](ModuleTest &t) { fs::remove(t.sub + "ZazErozorav.Ini"); },
         [] { return ps::GetLastErrMsg(1004001); }},
        {"no database connection",
         [](ModuleTest &) {
             std::string err;
             conduit::FreeADOConSubApp("03", err);
         },
         [] {
             std::string err;
             conduit::GetADOCon("ZEDOVMainCon", err);
             return err;
         }},
        {"the operator does not confirm the first use",
         [](ModuleTest &t) {
             std::ofstream(t.sub + "UserConfig.ini") << "[SysConfig]\nFirstYM=\n";
             t.confirmAnswer = false;
         },
         [] { return std::string("没有确认本地系统时间，不能使用本系统！"); }},
        {"a start-up sequence that fails",
         [](ModuleTest &) {
             setStartUpSequence([](std::string &reason) {
                 reason = "区域差异文件不存在；无法启动！";
                 return false;
             });
         },
         [] { return std::string("区域差异文件不存在；无法启动！"); }},
        {"the company's agent is not registered",
         [](ModuleTest &t) {
             t.company.setStringParameter("QYSBH", "91310104MA0000002Y");
             // The registration window opens after the status window: cancel it once it shows.
             auto *timer = new QTimer(&t.view);
             QObject::connect(timer, &QTimer::timeout, [timer] {
                 if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                     d->reject();
                     timer->deleteLater();
                 }
             });
             timer->start(20);
         },
         [] { return std::string("没有登记当前企业的扣缴义务人信息，不能进入本系统。"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        Buffer buffer;
        EXPECT_EQ(InitSubApp(nullptr, &buffer.p), 0);
        EXPECT_EQ(buffer.reason(), c.reason());
        EXPECT_FALSE(buffer.reason().empty());
        setStartUpSequence({});
    }
}

// A function runs through the module services with a 500-byte buffer: the runner's reason comes
// back in it, and a parameter text too long for it is cut on a character boundary.
TEST(ExecFuncCode, TheReasonComesBackAndParametersAreCutToTheBuffer)
{
    std::string answer;
    EXPECT_FALSE(ExecFuncCode(nullptr, "03021-02-01-00-00", answer));
    EXPECT_EQ(GetFuncParamsValue(answer, "ExecuteMsg"), "功能[03021-02-01-00-00]不可用。");

    std::string params = "Note=" + std::string(300, 'x');
    for (int i = 0; i < 100; ++i)
        params += "月";
    answer = params;
    EXPECT_FALSE(ExecFuncCode(nullptr, "03021-02-01-00-00", answer));
    const std::string note = GetFuncParamsValue(answer, "Note");
    EXPECT_LT(note.size(), params.size());
    EXPECT_GT(note.size(), 400u);
    EXPECT_EQ(note.substr(0, 300), std::string(300, 'x'));
    EXPECT_EQ((note.size() - 300) % 3, 0u); // whole characters only
}
