// Leaving the company with a page of unsaved rows, on the demo folder: changing the company,
// logging out and opening another sub-application ask about the rows first, as quitting does,
// while the company's database is still open, and 取消 keeps the operator where he was and every
// page open; a quiet close (a switch failed half-way) asks nothing, saves nothing and names the
// page in the shell's log.

#include "month_fixture.h"

#include "mainframe.h"
#include "shellstate.h"
#include "switcher.h"

#include "qelv/core/gbk.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/message/msgdlg.h"
#include "qelv/message/msgtype.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <optional>

using namespace journey;

namespace {

constexpr const char *kSaveQuestion = "[正常工资薪金收入]的数据已经修改，是否保存？";

// While it lives: the login and company windows that show are noted and refused.
class RefusedLogin
{
public:
    RefusedLogin()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (dlg && (dlg->objectName() == "Tfrm_Login" ||
                        dlg->objectName() == "Tfrm_SelectCompany")) {
                shown.push_back(dlg->objectName().toStdString());
                dlg->reject();
            }
        });
        m_timer.start(20);
    }
    std::vector<std::string> shown;

private:
    QTimer m_timer;
};

class LeavingJourney : public WithholdingJourney
{
protected:
    void SetUp() override
    {
        WithholdingJourney::SetUp();
        if (HasFatalFailure())
            return;
        db = desk->database();
    }
    void TearDown() override { qelv::keystone::globalParam().gsMainCloseQuery = true; }

    // The wage page with a wage typed into its first row and not saved.
    QWidget *typeAWage(const QString &wage)
    {
        desk->clickTree(kWages);
        QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
        if (!wages)
            return nullptr;
        auto *grid = wages->findChild<QTableView *>("tblReport");
        typeInto(grid, 0, column(grid, "收入额"), wage);
        return wages;
    }
    // The save question is answered with answer (保存, 不保存 or 取消), every other message box
    // with its left button.
    void answerSaveQuestion(qelv::message::TMsgAnswer answer)
    {
        answers->beforeAnswer = [this, answer](QDialog *dlg) {
            const auto *msg = static_cast<qelv::message::Tfrm_MsgDlg *>(dlg);
            if (msg->lblMsg->text().trimmed() != kSaveQuestion)
                return;
            answers->centres = answer == qelv::message::maNo ? 1 : 0;
            answers->declines = answer == qelv::message::maCancel ? 1 : 0;
        };
    }
    static QString shownWage(QWidget *wages)
    {
        auto *grid = wages->findChild<QTableView *>("tblReport");
        return grid->model()->index(0, column(grid, "收入额")).data().toString();
    }
    qelv::Currency storedWage() const
    {
        return db->query("SELECT yfgz FROM zcgzxjmxb WHERE xm = ? AND zcyf = ?",
                         {std::string("张伟"), ym})
            .field(0)
            .toCurrency();
    }
    static std::string company()
    {
        return qelv::shell::state::companyInfoVO()->getStringParameter("QYID", "");
    }
    static bool onStartPage()
    {
        return qelv::shell::state::current().code == "01";
    }

    std::shared_ptr<qelv::conduit::Connection> db;
};

} // namespace

// Each answer to the save question, for a company change (to the second company and back) and a
// log-out (in again to the same company): the question comes right after the switch's own, before
// the login or company window; 保存 saves the wage then, 不保存 leaves the stored one, and 取消
// keeps the page with its wage, the company and the operator, and saving still works.
TEST_F(LeavingJourney, ChangingTheCompanyOrLoggingOutAsksAboutUnsavedRowsFirst)
{
    using namespace qelv::message;
    struct Case
    {
        bool logOut;
        TMsgAnswer answer;
    } const cases[] = {
        {false, maCancel}, {true, maCancel}, {false, maYes},
        {false, maNo},     {true, maYes},    {true, maNo},
    };
    int wage = 13000;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.logOut ? "log-out" : "company change") + ", answer " +
                     std::to_string(c.answer));
        if (qelv::shell::state::current().code != "03") {
            ASSERT_NE(desk->enterWithholding(), nullptr) << desk->log();
        }
        const qelv::Currency before = storedWage();
        wage += 100;
        QPointer<QWidget> wages = typeAWage(QString::number(wage));
        ASSERT_TRUE(wages);
        answers->take();
        answerSaveQuestion(c.answer);
        // What the database holds when the login or company window shows.
        std::optional<qelv::Currency> storedWhenAsked;
        std::unique_ptr<RefusedLogin> refused;
        if (c.answer == maCancel) {
            refused = std::make_unique<RefusedLogin>();
        } else {
            const auto shown = [&] { storedWhenAsked = storedWage(); };
            if (c.logOut)
                Desk::answerLogin(0, shown);
            else
                Desk::answerCompany(1, shown);
        }
        if (c.logOut)
            click(desk->mainFrame()->findChild<QLabel *>("lblLongOut"));
        else
            qelv::platform::MessageBus::instance().sendMessage(
                desk->mainFrame()->handle(), qelv::keystone::FM_APPCHANGECOMPANY);
        answers->beforeAnswer = nullptr;

        const auto told = answers->take();
        ASSERT_GE(told.size(), 2u) << desk->log();
        EXPECT_NE(told[0].find(c.logOut ? "注销" : "切换企业"), std::string::npos) << told[0];
        EXPECT_EQ(told[1], kSaveQuestion);
        for (const std::string &t : told)
            EXPECT_EQ(t.find("数据库没有连接"), std::string::npos) << t;
        const qelv::Currency typed = qelv::Currency::fromInt(wage);
        if (c.answer == maCancel) {
            EXPECT_EQ(told.size(), 2u) << told.back();
            EXPECT_TRUE(refused->shown.empty());
            ASSERT_TRUE(wages);
            EXPECT_TRUE(wages->isVisible());
            EXPECT_EQ(shownWage(wages), QString::number(wage) + ".00");
            EXPECT_EQ(qelv::shell::state::current().code, "03");
            EXPECT_EQ(company(), kAgent);
            EXPECT_TRUE(desk->mainFrame()->isVisible());
            EXPECT_EQ(storedWage(), before);
            // The company's database is still there for the page.
            click(button(wages, "sbtnSave"));
            ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
            EXPECT_EQ(answers->take()[0].rfind("保存成功！", 0), 0u);
            EXPECT_EQ(storedWage(), typed);
            continue;
        }
        ASSERT_TRUE(storedWhenAsked.has_value()) << "no login or company window";
        EXPECT_EQ(*storedWhenAsked, c.answer == maYes ? typed : before);
        EXPECT_EQ(storedWage(), *storedWhenAsked);
        EXPECT_FALSE(wages);
        ASSERT_TRUE(waitFor(onStartPage)) << desk->log();
        EXPECT_EQ(company(), c.logOut ? kAgent : kSecondAgent);
        if (!c.logOut) { // back to the first company
            Desk::answerCompany(0);
            qelv::platform::MessageBus::instance().sendMessage(
                desk->mainFrame()->handle(), qelv::keystone::FM_APPCHANGECOMPANY);
            ASSERT_TRUE(waitFor([&] { return onStartPage() && company() == kAgent; }))
                << desk->log();
            answers->take();
        }
    }
}

// Opening another sub-application's group with the wage page (an unsaved row) and the backup
// page after it: after the switch's own question the wage page is asked before any page closes.
// 取消 keeps both pages and the withholding sub-application; 不保存 closes both and enters the
// other one, the stored wage unchanged.
TEST_F(LeavingJourney, SwitchingTheSubApplicationAsksAboutUnsavedRowsBeforeAnyPageCloses)
{
    using namespace qelv::message;
    const qelv::Currency before = storedWage();
    QPointer<QWidget> wages = typeAWage("13700");
    ASSERT_TRUE(wages);
    desk->clickTree(kBackup);
    QPointer<QWidget> backup = desk->page("frm_DbBackupRestoreInner");
    ASSERT_TRUE(backup) << desk->log();
    answers->take();
    for (const TMsgAnswer answer : {maCancel, maNo}) {
        SCOPED_TRACE(answer);
        answerSaveQuestion(answer);
        desk->clickGroup("01");
        answers->beforeAnswer = nullptr;
        const auto told = answers->take();
        ASSERT_EQ(told.size(), 2u) << desk->log();
        EXPECT_EQ(told[0], "切换子系统将关闭当前打开的所有业务窗口，是否继续？");
        EXPECT_EQ(told[1], kSaveQuestion);
        EXPECT_EQ(storedWage(), before);
        if (answer == maCancel) {
            EXPECT_TRUE(backup);
            ASSERT_TRUE(wages);
            EXPECT_EQ(shownWage(wages), "13700.00");
            EXPECT_EQ(desk->mainFrame()->tabCount(), 3);
            EXPECT_EQ(qelv::shell::state::current().code, "03");
            continue;
        }
        EXPECT_FALSE(wages);
        EXPECT_FALSE(backup);
        EXPECT_TRUE(waitFor(onStartPage)) << desk->log();
    }
}

// A quiet close, as after a switch that failed half-way, asks nothing about the unsaved wage,
// saves nothing, and the shell's log names the page it closed.
TEST_F(LeavingJourney, AQuietCloseAsksNothingSavesNothingAndLogsThePage)
{
    const qelv::Currency before = storedWage();
    QPointer<QWidget> wages = typeAWage("14500");
    ASSERT_TRUE(wages);
    answers->take();
    qelv::shell::CloseMainFrameQuietly(desk->mainFrame());
    EXPECT_TRUE(desk->mainFrame()->isClosed());
    EXPECT_TRUE(answers->take().empty());
    EXPECT_FALSE(wages);
    EXPECT_EQ(storedWage(), before);
    const std::string log = qelv::text::fromGbk(desk->log());
    EXPECT_NE(log.find("[正常工资薪金收入]（03021-02-01-00-00）"), std::string::npos) << log;
}

// A restore of the withholding database closes its pages: the wage page with an unsaved row asks
// first, as quitting does, right after the restore's own question. 取消 stops the restore before
// anything is touched (the page keeps its wage, the database what was entered after the backup);
// asked again, 不保存 lets the restore go on and the page goes.
TEST_F(LeavingJourney, ARestoreAsksAboutUnsavedRowsBeforeItClosesThePages)
{
    using namespace qelv::message;
    desk->clickTree(kBackup);
    QPointer<QWidget> backup = desk->page("frm_DbBackupRestoreInner");
    ASSERT_TRUE(backup) << desk->log();
    auto *systems = backup->findChild<QComboBox *>("cbSystemName");
    systems->setCurrentIndex(systems->findText("代扣代缴申报"));
    emit systems->activated(systems->currentIndex());
    auto *ok = backup->findChild<QAction *>("tBtnOK");
    ok->trigger();
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    answers->take();
    const QString folder = QString::fromStdString(desk->appFolder() + "/DataBackup/");
    const QStringList made = QDir(folder).entryList({"Backup_03_*.mdb"}, QDir::Files);
    ASSERT_EQ(made.size(), 1);
    auto *pages = backup->findChild<qelv::veltra::TVeltraPageControl *>("pcMain");
    pages->SetActivePage(backup->findChild<qelv::veltra::TVeltraTabSheet *>("tsRestore"));
    backup->findChild<QLineEdit *>("edtRestoreFile")->setText(folder + made.front());

    const auto phone = [&] {
        return db->query("SELECT dh FROM nsrjcxxzb WHERE xm = ?", {std::string("张伟")})
            .field(0)
            .toString();
    };
    const std::string backedUp = phone();
    db->execute("UPDATE nsrjcxxzb SET dh = '010-1' WHERE xm = ?", {std::string("张伟")});
    const qelv::Currency before = storedWage();
    QPointer<QWidget> wages = typeAWage("13600");
    ASSERT_TRUE(wages);
    answers->take();

    for (const TMsgAnswer answer : {maCancel, maNo}) {
        SCOPED_TRACE(answer);
        answerSaveQuestion(answer);
        db.reset(); // the restore needs the file free of other connections
        ok->trigger();
        db = desk->database();
        answers->beforeAnswer = nullptr;
        const auto told = answers->take();
        ASSERT_GE(told.size(), 2u) << desk->log();
        EXPECT_EQ(told[0].rfind("恢复将用", 0), 0u) << told[0];
        EXPECT_EQ(told[1], kSaveQuestion);
        ASSERT_TRUE(backup);
        if (answer == maCancel) {
            EXPECT_EQ(told.size(), 2u) << told.back();
            ASSERT_TRUE(wages);
            EXPECT_TRUE(wages->isVisible());
            EXPECT_EQ(shownWage(wages), "13600.00");
            EXPECT_EQ(phone(), "010-1");
            EXPECT_EQ(storedWage(), before);
            continue;
        }
        EXPECT_FALSE(wages);
        EXPECT_EQ(told.size(), 3u) << told.back();
        EXPECT_EQ(phone(), backedUp);
        EXPECT_EQ(storedWage(), before);
    }
}
