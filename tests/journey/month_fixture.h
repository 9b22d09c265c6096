#pragma once

// The withholding work area entered on a demo folder whose bureau is the test server with its
// demo answers (a stalled answer is given up after four seconds), the demo database, and the
// operator's helpers of the month's journey.

#include "journey.h"

#include "qelv/bureau/server.h"
#include "qelv/conduit/database.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/inifile.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"
#include "qelv/testsupport/schemadb.h"
#include "qelv/veltra/veltradtpicker.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTableView>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>

namespace journey {

constexpr const char *kAgent = "110108000000001";
constexpr const char *kSecondAgent = "310104000000002";
// The function code of the wage report (正常工资薪金收入).
constexpr const char *kWages = "03021-02-01-00-00";
// The function code of the backup and restore page (数据备份与恢复).
constexpr const char *kBackup = "03091-09-01-00-00";

// The month before "yyyymm".
inline std::string prior(const std::string &ym)
{
    return qelv::GetAccountantYM(qelv::GetFirstDay(ym));
}

// On the demo's SQLite file, or with the withholding database on a MariaDB server.
class MonthJourney : public ::testing::TestWithParam<qelv::testsupport::Db>
{
protected:
    void SetUp() override
    {
        startDesk();
        if (IsSkipped() || HasFatalFailure())
            return;
        answers = std::make_unique<MessageAnswers>();
        desk->logIn();
        mainPage = desk->enterWithholding();
        ASSERT_NE(mainPage, nullptr) << desk->log();
        answers->take();
        answers->takeResults();
        db = desk->database();
    }

    // The bureau test server with the demo's answers and a demo folder for it, before the login.
    void startDesk()
    {
        std::unique_ptr<qelv::conduit::ConnectParams> server;
        if (GetParam() == qelv::testsupport::Db::Maria) {
            maria = std::make_unique<qelv::testsupport::TempMariaDb>("journey");
            QELV_REQUIRE_MARIADB(*maria);
            server = std::make_unique<qelv::conduit::ConnectParams>(
                qelv::testsupport::mariaDbParams(*maria));
        }
        std::string error;
        ASSERT_TRUE(bureau.loadAnswers(std::string(std::getenv("QELV_SOURCE_DIR")) +
                                           "/tests/bureau/demo",
                                       &error))
            << error;
        ASSERT_TRUE(bureau.start(&error)) << error;
        desk = std::make_unique<Desk>(bureau.port(), server.get());
        // A stalled answer is given up after a few seconds here.
        qelv::IniFile com;
        com.load(desk->appFolder() + "/ZEDOV/ComConfig03.ini");
        com.writeString("GRSDSFSJSCOMMUNICATION", "TimeOut", "4");
        com.save(desk->appFolder() + "/ZEDOV/ComConfig03.ini");
    }

    // The month's current declaration: sbbz, sbfk, kkfk, sblx, sbcs.
    std::string state(const std::string &month)
    {
        auto q = db->query("SELECT sbbz, sbfk, kkfk, sblx, sbcs FROM sbzb WHERE kjywrbm = ? AND "
                           "sbyf = ? ORDER BY wysbh DESC",
                           {std::string(kAgent), month});
        if (q.eof())
            return "none";
        std::string s;
        for (const char *c : {"sbbz", "sbfk", "kkfk", "sblx", "sbcs"})
            s += (s.empty() ? "" : " ") + q.field(c).toString();
        return s;
    }
    QTreeWidget *list(const char *name) { return mainPage->findChild<QTreeWidget *>(name); }
    // Opens back-entry from the tree for the months from start to the month before the first
    // declared one (the range dialog's end), confirming the range; the back-entry page.
    QWidget *enterBackEntry(const std::string &start, const std::string &end)
    {
        onDialog("frm_SetBlyf", [&](QDialog *dlg) {
            EXPECT_EQ(dlg->findChild<QLineEdit *>("edtBLZZYF")->text(), monthText(end));
            dlg->findChild<qelv::veltra::TVeltraDTPicker *>("dtpBLQSYF")
                ->setDate(QDate(std::stoi(start.substr(0, 4)), std::stoi(start.substr(4, 2)), 1));
            click(button(dlg, "sBtnClose"));
        });
        desk->clickTree("03071-07-01-00-00");
        QWidget *blgj = nullptr;
        waitFor([&] {
            blgj = mainPage->findChild<QWidget *>("frm_Blgj");
            return blgj && blgj->isVisible();
        });
        EXPECT_EQ(answers->take(), std::vector<std::string>{"确定保存补录起止月份吗？"});
        return blgj;
    }
    // Opens back-entry for start..end and builds its months; nullptr (a failure recorded) when
    // the page did not open or the build gave no answer.
    QWidget *buildBackEntry(const std::string &start, const std::string &end)
    {
        QWidget *blgj = enterBackEntry(start, end);
        if (!blgj) {
            ADD_FAILURE() << "the back-entry page did not open\n" << desk->log();
            return nullptr;
        }
        click(button(blgj, "sBtnBuildData"));
        if (!waitFor([&] { return !answers->texts.empty(); })) {
            ADD_FAILURE() << "building the back-entry months gave no answer";
            return nullptr;
        }
        answers->take();
        return blgj;
    }
    // Chooses an entry of the menu a page's button pops up.
    static void choose(QWidget *page, const char *buttonName, const char *menuName,
                       const char *entry)
    {
        click(button(page, buttonName));
        auto *menu = page->findChild<QMenu *>(menuName);
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
        menu->findChild<QAction *>(entry)->trigger();
        menu->close();
    }
    // Adds rows to a report page for its first count taxpayers (those alone ticked in the
    // picker); the page's grid once it shows them and the totals row.
    static QTableView *addRows(QWidget *report, int count)
    {
        onDialog("frm_PickTaxpayers", [count](QDialog *dlg) {
            QAbstractItemModel *people = dlg->findChild<QListView *>("lstPeople")->model();
            for (int i = 0; i < people->rowCount(); ++i)
                people->setData(people->index(i, 0), i < count ? Qt::Checked : Qt::Unchecked,
                                Qt::CheckStateRole);
            click(button(dlg, "sBtnOk"));
        });
        click(button(report, "sbtnAdd"));
        auto *grid = report->findChild<QTableView *>("tblReport");
        EXPECT_TRUE(waitFor([&] { return grid->model()->rowCount() == count + 1; }));
        return grid;
    }
    // Ticks the month's row (the accounting month's by default) of the past-months list and
    // clicks the button, which must be enabled; the texts the operator was told and asked.
    std::vector<std::string> onPastMonth(const char *buttonName, std::size_t texts,
                                         const std::string &month = {})
    {
        auto *past = list("tlWY");
        for (int i = 0; i < past->topLevelItemCount(); ++i)
            if (past->topLevelItem(i)->text(1) == monthText(month.empty() ? ym : month)) {
                click(past, i, 1);
                break;
            }
        EXPECT_TRUE(button(mainPage, buttonName)->isEnabled()) << buttonName;
        click(button(mainPage, buttonName));
        EXPECT_TRUE(waitFor([&] { return answers->texts.size() >= texts; }));
        return answers->take();
    }
    // The month declared (网络申报) and its feedback fetched: accepted.
    void declaredAndAccepted()
    {
        desk->clickTree("03031-02-01-00-00");
        answers->nextResult();
        answers->take();
        desk->clickTree("03031-02-02-00-00");
        answers->nextResult();
        ASSERT_EQ(state(ym), "1 3 0 0 1");
    }
    // The wage rows of a grid as it shows them (name and income), and those of a month's own
    // work in the wage table, in the same form.
    static QStringList shownWages(QTableView *grid)
    {
        QStringList rows;
        for (int r = 0; r + 1 < grid->model()->rowCount(); ++r)
            rows << grid->model()->index(r, column(grid, "姓名")).data().toString() + "|" +
                        grid->model()->index(r, column(grid, "收入额")).data().toString();
        return rows;
    }
    QStringList storedWages(const std::string &month)
    {
        QStringList rows;
        for (auto q = db->query("SELECT xm, yfgz FROM zcgzxjmxb WHERE kjywrbm = ? AND ffyf = ? "
                                "AND zcyf = ? AND cbbz = 0 ORDER BY id",
                                {std::string(kAgent), month, month});
             !q.eof(); q.next())
            rows << QString::fromStdString(q.field(0).toString() + "|" +
                                           q.field(1).toCurrency().toString(2));
        return rows;
    }
    // The past-months row of a month: its texts after the tick.
    QString pastRow(const std::string &month)
    {
        for (const QString &r : rowTexts(list("tlWY")))
            if (r.startsWith(monthText(month)))
                return r;
        return {};
    }

    std::unique_ptr<qelv::testsupport::TempMariaDb> maria;
    qelv::bureau::Server bureau;
    // The answers outlive the desk: a page left with unsaved rows asks as it goes.
    std::unique_ptr<MessageAnswers> answers;
    std::unique_ptr<Desk> desk;
    QWidget *mainPage = nullptr;
    std::shared_ptr<qelv::conduit::Connection> db;
    const std::string ym = qelv::GetCurrentAccountantYM();
};


} // namespace journey
