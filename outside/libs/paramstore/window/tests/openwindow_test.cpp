/*
 * Drives the real registration dialog from a timer because exec() blocks the test thread. Each
 * test gets a fresh SQLite file in a temporary directory, holding kjywrxxb and one agent already
 * registered, and that connection is handed to tabula. The enterprise globals are reset so that
 * the code and name start empty and the tax number is fixed. script queues steps that run while
 * the dialog is the active modal window, and fill and press act on its fields and buttons by
 * object name. The tests then check what OpenWindow returned, what the globals hold and which rows
 * the database contains.
 */
#include "qelv/paramstore/openwindow.h"

#include "qelv/conduit/database.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace qelv;
namespace ps = qelv::paramstore;

// The QApplication must exist before any widget is built, so it comes ahead of the Google Test
// setup.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// Runs each step on the registration window in turn, as soon as it shows.
void script(std::vector<std::function<void(QDialog *)>> steps)
{
    // Deliberately left without a parent; it removes itself with deleteLater after the last step.
    // If the dialog never shows, it keeps ticking.
    auto *timer = new QTimer;
    // Shared so that the copied timer lambda and its later calls all work on one list.
    auto pending = std::make_shared<std::vector<std::function<void(QDialog *)>>>(std::move(steps));
    QObject::connect(timer, &QTimer::timeout, [timer, pending] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Ticks before the dialog opens, or while another window is modal, do nothing.
        if (!dlg || dlg->objectName() != "Tfrm_RegisterAgent")
            return;
        // Copied before erase, which destroys the stored element. A step is taken on each tick, so
        // several steps run on consecutive ticks of the same showing.
        auto step = pending->front();
        pending->erase(pending->begin());
        // Stopped once the list is empty, so no later tick calls front() on an empty vector.
        if (pending->empty()) {
            timer->stop();
            timer->deleteLater();
        }
        step(dlg);
    });
    timer->start(10);
}

void fill(QDialog *dlg, const char *field, const QString &text)
{
    auto *e = dlg->findChild<QLineEdit *>(QStringLiteral("edt") + field);
    // A failed ASSERT returns from this helper only, so the calling step goes on.
    ASSERT_NE(e, nullptr) << field;
    e->setText(text);
}

void press(QDialog *dlg, QDialogButtonBox::StandardButton which)
{
    // click() emits synchronously, so OK runs confirm before press returns.
    dlg->findChild<QDialogButtonBox *>()->button(which)->click();
}

class OpenWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = dir.filePath("agent.db").toStdString();
        con = conduit::Connection::open(p);
        // kjywrbm is the primary key. The row inserted next provides the code that the duplicate
        // check must refuse.
        con->execute("CREATE TABLE kjywrxxb (kjywrbm VARCHAR(30) PRIMARY KEY, kjywrmc "
                     "VARCHAR(200), nsrsbh VARCHAR(30), zgswjgmc VARCHAR(200), dz VARCHAR(200), "
                     "yzbm VARCHAR(10), dh VARCHAR(50), sfss VARCHAR(2), gxbz INTEGER)");
        con->execute("INSERT INTO kjywrxxb (kjywrbm, kjywrmc, nsrsbh) VALUES ('110108000000001', "
                     "'北京示例科技有限公司', '91110108MA0000001X')");
        tabula::setConnection(con);
        // An empty code and name, with a tax number set, make the number field read-only in each
        // test's dialog.
        ps::gsCurrentEnterpriseId = "";
        ps::gsCurrentEnterpriseName = "";
        ps::gsCurrentEnterpriseSwdjzh = "91310104MA0000002Y";
    }
    void TearDown() override { tabula::setConnection(nullptr); }

    // Counts the stored rows for one code, used to prove that nothing was inserted.
    int rows(const std::string &code)
    {
        return static_cast<int>(
            con->query("SELECT kjywrbm FROM kjywrxxb WHERE kjywrbm = ?", {code}).recordCount());
    }

    // Member of the fixture, so each test gets its own directory, which is deleted along with the
    // fixture.
    QTemporaryDir dir;
    std::shared_ptr<conduit::Connection> con;
};

} // namespace

// One step runs the whole dialog session: the missing code, the taken code and then a free code
// that lets the form close.
TEST_F(OpenWindowTest, RegistersTheAgentAfterRefusingAnIncompleteOrTakenCode)
{
    QString shownError;
    script({
        [&](QDialog *dlg) {
            // The number comes from the company and cannot be changed.
            auto *number = dlg->findChild<QLineEdit *>("edtNSRSBH");
            EXPECT_EQ(number->text(), "91310104MA0000002Y");
            EXPECT_TRUE(number->isReadOnly());
            fill(dlg, "KJYWRMC", QStringLiteral("上海示例贸易有限公司"));
            press(dlg, QDialogButtonBox::Ok); // no code
            EXPECT_EQ(dlg->findChild<QLabel *>("lblError")->text(),
                      QStringLiteral("请输入扣缴义务人编码！"));
            fill(dlg, "KJYWRBM", "110108000000001");
            press(dlg, QDialogButtonBox::Ok); // taken
            // Kept for checking after OpenWindow returns, because the step runs inside exec().
            shownError = dlg->findChild<QLabel *>("lblError")->text();
            EXPECT_TRUE(dlg->isVisible());
            fill(dlg, "KJYWRBM", "310104000000002");
            fill(dlg, "DZ", QStringLiteral("上海市徐汇区示例路1号"));
            press(dlg, QDialogButtonBox::Ok);
        },
    });
    std::string msg;
    ASSERT_TRUE(ps::OpenWindow(msg));
    EXPECT_EQ(shownError, QStringLiteral("扣缴义务人编码[110108000000001]已经登记！"));
    EXPECT_EQ(ps::gsCurrentEnterpriseId.get(), "310104000000002");
    EXPECT_EQ(ps::gsCurrentEnterpriseName.get(), "上海示例贸易有限公司");
    // The stored number comes from the global because the field was read-only, and sfss holds the
    // constant set by confirm.
    auto row = con->query("SELECT kjywrmc, nsrsbh, dz, sfss FROM kjywrxxb WHERE kjywrbm = ?",
                          {std::string("310104000000002")});
    ASSERT_EQ(row.recordCount(), 1);
    EXPECT_EQ(row["nsrsbh"].toString(), "91310104MA0000002Y");
    EXPECT_EQ(row["dz"].toString(), "上海市徐汇区示例路1号");
    EXPECT_EQ(row["sfss"].toString(), "1");
}

TEST_F(OpenWindowTest, CancelledOrWithoutADatabaseNothingIsRegistered)
{
    script({[](QDialog *dlg) {
        fill(dlg, "KJYWRBM", "310104000000002");
        fill(dlg, "KJYWRMC", QStringLiteral("上海示例贸易有限公司"));
        press(dlg, QDialogButtonBox::Cancel);
    }});
    std::string msg;
    // Cancel gives false and leaves Msg empty, with no row added and the globals unchanged.
    EXPECT_FALSE(ps::OpenWindow(msg));
    EXPECT_EQ(msg, "");
    EXPECT_EQ(rows("310104000000002"), 0);
    EXPECT_EQ(ps::gsCurrentEnterpriseId.get(), "");

    // Without a connection the probe fails, so no script is queued for this call.
    tabula::setConnection(nullptr);
    EXPECT_FALSE(ps::OpenWindow(msg)); // no window shows
    EXPECT_NE(msg, "");
}

// Every field says what to enter; each wrong field is named in the message, framed and given the
// focus, and nothing is stored until every field is right.
TEST_F(OpenWindowTest, EveryFieldHintsAndEachWrongFieldIsNamed)
{
    // An empty number leaves the field editable, so its format is checked.
    ps::gsCurrentEnterpriseSwdjzh = ""; // the number is typed
    const std::vector<std::pair<const char *, QString>> good = {
        {"KJYWRBM", "310104000000002"}, {"KJYWRMC", QStringLiteral("上海示例贸易有限公司")},
        {"NSRSBH", "91310104MA0000002Y"}, {"YZBM", "200030"}, {"DH", "021-64000000"}};
    struct Case
    {
        const char *field;
        QString value;
        QString message;
    };
    const std::vector<Case> cases = {
        {"KJYWRBM", "", QStringLiteral("请输入扣缴义务人编码！")},
        {"KJYWRBM", "3101-04", QStringLiteral("扣缴义务人编码只能由数字和字母组成！")},
        {"KJYWRMC", " ", QStringLiteral("请输入扣缴义务人名称！")},
        {"NSRSBH", "", QStringLiteral("请输入纳税人识别号！")},
        {"NSRSBH", "9131010", QStringLiteral("纳税人识别号应为15、18或20位数字或大写字母！")},
        {"NSRSBH", "91310104ma0000002y", QStringLiteral("纳税人识别号应为15、18或20位数字或大写字母！")},
        {"YZBM", "2000", QStringLiteral("邮政编码应为6位数字！")},
        {"DH", QStringLiteral("021-6400 转8"),
         QStringLiteral("联系电话只能包含数字、空格、“-”、“+”和括号！")},
    };
    script({[&](QDialog *dlg) {
        for (auto *edit : dlg->findChildren<QLineEdit *>())
            EXPECT_FALSE(edit->placeholderText().isEmpty()) << edit->objectName().toStdString();
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.field) + " " + c.value.toStdString());
            // All fields are refilled with good values before one is spoiled, so the first failing
            // check is always the spoiled field.
            for (const auto &[field, value] : good)
                fill(dlg, field, value);
            fill(dlg, c.field, c.value);
            press(dlg, QDialogButtonBox::Ok);
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(dlg->findChild<QLabel *>("lblError")->text(), c.message);
            auto *wrong = dlg->findChild<QLineEdit *>(QStringLiteral("edt") + c.field);
            EXPECT_EQ(dlg->focusWidget(), wrong);
            EXPECT_FALSE(wrong->styleSheet().isEmpty());
            // A refused confirm must not insert anything.
            EXPECT_EQ(rows("310104000000002"), 0);
        }
        for (const auto &[field, value] : good)
            fill(dlg, field, value);
        press(dlg, QDialogButtonBox::Ok);
    }});
    std::string msg;
    ASSERT_TRUE(ps::OpenWindow(msg));
    EXPECT_EQ(rows("310104000000002"), 1);
    // The typed number is copied to the global after the insert.
    EXPECT_EQ(ps::gsCurrentEnterpriseSwdjzh.get(), "91310104MA0000002Y");
}
