// Pages that follow the operator, on the demo folder: each tab closes its own page, a function
// run again brings its one page forward, a page brought forward shows the month now in work, a
// page with an unsaved row asks before any close, a report is previewed and printed to a PDF
// file without a printer queue, a restore asks first; exported back-entry months say what comes
// next; and the demo's second company registers, keeps a taxpayer, a wage and a declaration of
// its own and leaves the first company's data as they were.

#include "month_fixture.h"

#include "formtabs.h"
#include "mainframe.h"

#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/pressa/device.h"
#include "qelv/pressa/rvformpreview.h"
#include "qelv/testsupport/printserver.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include <optional>
#include <utility>

using namespace journey;
using qelv::veltra::TModalSpeedButton;

namespace {

constexpr const char *kTaxpayers = "03012-01-05-00-00";

// The function codes of the open tabs after the view's, in tab order.
std::vector<std::string> tabCodes(const Desk &desk)
{
    std::vector<std::string> codes;
    qelv::shell::FormTabs *tabs = desk.mainFrame()->tabs();
    for (int i = 1; i < tabs->count(); ++i)
        codes.push_back(tabs->codeAt(i));
    return codes;
}

// The hosted pages in the client panel besides the view, visible or not.
int pagesInClient(const Desk &desk)
{
    int n = 0;
    for (QObject *child : desk.mainFrame()->clientPanel()->children())
        if (auto *w = qobject_cast<QWidget *>(child);
            w && w->property(qelv::keystone::kHostedFormProperty).toBool() &&
            w != desk.mainFrame()->tabs()->formAt(0))
            ++n;
    return n;
}

// Every row of the agent in the tables of taxpayers, reports and declarations, as text.
std::string agentRows(qelv::conduit::Connection &db, const std::string &agent)
{
    std::string out;
    for (const char *table : {"nsrjcxxzb", "zcgzxjmxb", "sbzb", "sbfb", "sbcb", "kjsdsbgb"}) {
        auto q = db.query(std::string("SELECT * FROM ") + table + " WHERE kjywrbm = ?", {agent});
        std::vector<std::string> rows;
        for (; !q.eof(); q.next()) {
            std::string row;
            for (int c = 0; c < q.fieldCount(); ++c)
                row += q.field(c).toString() + "|";
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        out += std::string(table) + ":";
        for (const auto &r : rows)
            out += "\n" + r;
        out += "\n";
    }
    return out;
}

class PagesJourney : public WithholdingJourney
{
protected:
    // The strip's close button: closes the active page.
    QToolButton *closeButton() const
    {
        return desk->mainFrame()->findChild<QToolButton *>("sBtnCloseBusinWindow");
    }
    qelv::veltra::TVeltraPageControl *strip() const
    {
        return desk->mainFrame()->findChild<qelv::veltra::TVeltraPageControl *>("pcWindows");
    }
    // Clicks the strip's tab of that page.
    void clickTab(int index) const
    {
        QTabBar *bar = strip()->TabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->tabRect(strip()->PageIndexToWin(index)).center());
    }
    // The strip's tabs with that caption.
    int tabsNamed(const QString &caption) const
    {
        int n = 0;
        for (int i = 0; i < strip()->PageCount(); ++i)
            n += strip()->Pages(i)->Caption() == caption;
        return n;
    }
    // The widget on top of the client panel.
    QWidget *inFront() const
    {
        const QObjectList &children = desk->mainFrame()->clientPanel()->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (auto *w = qobject_cast<QWidget *>(*it); w && w->isVisible())
                return w;
        return nullptr;
    }
};

// No printer queue, whatever the machine: the print service is one that is not there, with the
// process's printer made for it. The environment, and a printer for it, come back afterwards.
class PagesWithoutAPrinterQueue : public PagesJourney
{
protected:
    void SetUp() override
    {
        noQueue.emplace("/nonexistent/cups.sock");
        qelv::pressa::SetRPDevFactory(nullptr);
        qelv::pressa::ResetRPDev();
        PagesJourney::SetUp();
    }
    void TearDown() override
    {
        noQueue.reset();
        qelv::pressa::ResetRPDev();
    }

    std::optional<qelv::testsupport::CupsServerScope> noQueue;
};

} // namespace

// 纳税人信息 active, then a report from the tree: each tab has its own page's code; the
// report's 关闭 closes the report's tab and the strip's close button the taxpayer page, and no
// page is left without its tab.
TEST_F(PagesJourney, EachTabClosesItsOwnPage)
{
    desk->clickTree(kTaxpayers);
    QPointer<QWidget> taxpayers = desk->page("frm_Taxpayers");
    ASSERT_TRUE(taxpayers) << desk->log();
    desk->clickTree(kWages);
    QPointer<QWidget> wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_TRUE(wages) << desk->log();
    EXPECT_EQ(tabCodes(*desk), (std::vector<std::string>{kTaxpayers, kWages}));
    click(button(wages, "sbtnClose"));
    ASSERT_TRUE(waitFor([&] { return !wages; }));
    EXPECT_EQ(tabCodes(*desk), std::vector<std::string>{kTaxpayers});
    ASSERT_TRUE(taxpayers);
    EXPECT_TRUE(taxpayers->isVisible());
    ASSERT_NE(closeButton(), nullptr);
    closeButton()->click();
    ASSERT_TRUE(waitFor([&] { return !taxpayers; }));
    EXPECT_TRUE(tabCodes(*desk).empty());
    EXPECT_EQ(pagesInClient(*desk), 0);
}

// One page per function: 数据备份与恢复 run again from the tree, at once and after the operator
// went to 快速向导, brings its one page forward as the current tab; so does every other function
// of the tree that opens a page.
TEST_F(PagesJourney, RunningAFunctionAgainBringsItsOnePageForward)
{
    qelv::shell::FormTabs *tabs = desk->mainFrame()->tabs();
    auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    auto expectCurrent = [&](const std::string &code, QWidget *page) {
        const int active = strip()->ActivePageIndex();
        EXPECT_EQ(tabs->codeAt(active), code);
        EXPECT_EQ(tabs->formAt(active), page);
        EXPECT_EQ(inFront(), page);
        EXPECT_TRUE(page && page->isVisible());
    };
    desk->clickTree(kBackup);
    QPointer<QWidget> backup = desk->page("frm_DbBackupRestoreInner");
    ASSERT_TRUE(backup) << desk->log();
    desk->clickTree(kBackup);
    settle();
    EXPECT_EQ(tabsNamed("数据备份与恢复"), 1);
    expectCurrent(kBackup, backup);
    clickTab(0); // 快速向导
    ASSERT_EQ(strip()->ActivePageIndex(), 0);
    ASSERT_NE(inFront(), backup.data());
    desk->clickTree(kBackup);
    settle();
    EXPECT_EQ(tabsNamed("数据备份与恢复"), 1);
    EXPECT_EQ(tabCodes(*desk), std::vector<std::string>{kBackup});
    EXPECT_EQ(pagesInClient(*desk), 1);
    expectCurrent(kBackup, backup);

    std::vector<std::string> open{kBackup};
    for (const auto &fn : qelv::keystone::GetpSubAppInfo("03")->Functions) {
        if (!fn->ISFORM || fn->CODE == kBackup)
            continue;
        SCOPED_TRACE(fn->CODE);
        desk->clickTree(fn->CODE);
        settle();
        QPointer<QWidget> page = tabs->formAt(strip()->ActivePageIndex());
        ASSERT_TRUE(page) << desk->log();
        open.push_back(fn->CODE);
        clickTab(0);
        desk->clickTree(fn->CODE);
        settle();
        EXPECT_EQ(tabsNamed(QString::fromStdString(fn->DISPLAY)), 1);
        EXPECT_EQ(tabCodes(*desk), open);
        EXPECT_EQ(pagesInClient(*desk), int(open.size()));
        expectCurrent(fn->CODE, page);
    }
    EXPECT_GE(open.size(), 15u); // the taxpayers, ten reports, three payment lists, the backup

    // The main page's 纳税人信息 runs its function through the module services: the same.
    clickTab(0);
    QPointer<QWidget> taxpayers = desk->page("frm_Taxpayers");
    ASSERT_TRUE(taxpayers);
    click(button(mainPage, "sbtnNsrxx"));
    settle();
    EXPECT_EQ(tabCodes(*desk), open);
    expectCurrent(kTaxpayers, taxpayers);
}

// An unsaved row and the tab's close button: asked; 取消 keeps the page, 保存 saves.
TEST_F(PagesJourney, AnUnsavedRowIsAskedAboutWhenItsTabCloses)
{
    desk->clickTree(kWages);
    QPointer<QWidget> wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_TRUE(wages) << desk->log();
    auto *grid = wages->findChild<QTableView *>("tblReport");
    typeInto(grid, 0, column(grid, "收入额"), "12500");
    answers->declines = 1;
    answers->beforeAnswer = [this](QDialog *) { desk->shot("pages-close-question"); };
    closeButton()->click(); // asks, and is answered, before it returns
    answers->beforeAnswer = nullptr;
    EXPECT_EQ(answers->take(),
              std::vector<std::string>{"[正常工资薪金收入]的数据已经修改，是否保存？"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(wages);
    EXPECT_TRUE(wages->isVisible());
    EXPECT_EQ(tabCodes(*desk), std::vector<std::string>{kWages});
    closeButton()->click(); // 保存, then the saved note
    ASSERT_TRUE(waitFor([&] { return !wages; })) << desk->log();
    EXPECT_EQ(answers->take().size(), 2u);
    auto db = desk->database();
    EXPECT_EQ(db->query("SELECT yfgz FROM zcgzxjmxb WHERE xm = ? AND zcyf = ?",
                        {std::string("张伟"), ym})
                  .field(0)
                  .toCurrency(),
              qelv::Currency::fromInt(12500));
}

// On a screen of 1280 x 800, a wage page of 20,000 more rows whose relief passes their tax: the
// note names three of them and counts the rest, the main window keeps to the screen with its
// status bar, and the totals row shows whole above the horizontal scroll bar, wherever the rows
// scroll.
TEST_F(PagesJourney, ANoteOnTwentyThousandRowsKeepsTheWindowOnTheScreen)
{
    constexpr int kRows = 20000;
    {
        auto db = desk->database();
        qelv::conduit::TransactionScope tx(*db);
        for (int i = 0; i < kRows; ++i) {
            const std::string number =
                QStringLiteral("210101199001%1X").arg(i, 5, 10, QChar('0')).toStdString();
            const std::string gh = std::to_string(10000 + i), name = "职工" + std::to_string(i);
            db->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, "
                        "drbz, sdyf, bdyf, cbbz) VALUES (?, ?, ?, '10', ?, '156', 0, 0, 1, "
                        "'200001', '999999', 0)",
                        {kAgent, gh, name, number});
            db->execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, zcyf, "
                        "cbbz, yfgz, jmse, gxcs) VALUES (?, ?, ?, '10', ?, '0101', ?, ?, 0, 0, "
                        "100, 1)",
                        {kAgent, gh, name, number, ym, ym});
        }
        tx.commit();
    }
    desk->clickTree(kWages);
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr) << desk->log();
    auto *grid = wages->findChild<QTableView *>("tblReport");
    ASSERT_TRUE(waitFor([&] { return grid->model()->rowCount() > kRows; }));
    auto *note = wages->findChild<QLabel *>("lblNote");
    ASSERT_TRUE(waitFor([&] { return note->isVisible(); }));
    const std::string said = note->text().left(300).toStdString();
    EXPECT_TRUE(note->text().startsWith("减免税额超过应纳税额（多缴）：")) << said;
    EXPECT_TRUE(note->text().endsWith("等20,000人，其应扣缴税额为0.00。")) << said;
    EXPECT_LT(note->text().size(), 120) << said;
    QCoreApplication::processEvents();
    QWidget *frame = desk->mainFrame();
    ASSERT_EQ(frame->screen()->size(), QSize(1280, 800));
    const QRect screen = frame->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(frame->frameGeometry()))
        << frame->frameGeometry().width() << " x " << frame->frameGeometry().height();
    QWidget *status = frame->findChild<QStatusBar *>();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_LE(status->mapTo(frame, QPoint(0, status->height())).y(), frame->height());
    // The grid keeps its room: the note does not push it off the page.
    EXPECT_GT(grid->viewport()->height(), 10 * grid->verticalHeader()->defaultSectionSize());

    // The totals row: in sight and whole under the rows, above the horizontal scroll bar,
    // wherever the rows scroll; the rows' last row whole above it.
    auto *totals = wages->findChild<QTableView *>("tblTotals");
    ASSERT_NE(totals, nullptr);
    const int last = grid->model()->rowCount() - 2;
    for (int row : {0, last}) {
        grid->setCurrentIndex(grid->model()->index(row, 0));
        grid->scrollTo(grid->currentIndex());
        QCoreApplication::processEvents();
        ASSERT_TRUE(totals->isVisible());
        const QRect shown = totals->visualRect(totals->model()->index(0, 0));
        EXPECT_TRUE(totals->viewport()->rect().contains(shown)) << row;
        EXPECT_EQ(totals->model()->index(0, 0).data().toString(), "合计");
        EXPECT_EQ(totals->model()->index(0, column(grid, "收入额")).data(),
                  grid->model()->index(last + 1, column(grid, "收入额")).data());
        QScrollBar *across = totals->horizontalScrollBar();
        ASSERT_TRUE(across->isVisible()); // the wage grid is wider than the page
        EXPECT_LE(totals->viewport()->mapTo(wages, shown.bottomLeft()).y(),
                  across->mapTo(wages, QPoint(0, 0)).y());
        EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())))
            << row;
    }
    desk->shot("pages-many-rows");
    // Scrolled across, the totals stay under their columns.
    totals->horizontalScrollBar()->setValue(totals->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int income = column(grid, "收入额");
    EXPECT_EQ(grid->columnViewportPosition(income), totals->columnViewportPosition(income));
}

// A person of thirty characters' name below the rows the page measured when it was read: the
// figures typed into his row move no column, his name shows whole in its tooltip, and a double
// click on the name heading's edge fits the column to it, the totals following.
TEST_F(PagesJourney, TypedFiguresMoveNoColumn)
{
    constexpr int kRows = 1100; // more than the grid measures
    const QString longName = QStringLiteral(
        "欧阳诸葛司马上官慕容东方皇甫令狐宇文长孙端木公孙轩辕尉迟澹台");
    {
        auto db = desk->database();
        qelv::conduit::TransactionScope tx(*db);
        for (int i = 0; i <= kRows; ++i) {
            const std::string number =
                QStringLiteral("210101199001%1X").arg(i, 5, 10, QChar('0')).toStdString();
            const std::string gh = std::to_string(10000 + i);
            const std::string name = i == kRows ? longName.toStdString()
                                                : "职工" + std::to_string(i);
            db->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, "
                        "drbz, sdyf, bdyf, cbbz) VALUES (?, ?, ?, '10', ?, '156', 0, 0, 1, "
                        "'200001', '999999', 0)",
                        {kAgent, gh, name, number});
            db->execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, zcyf, "
                        "cbbz, yfgz, gxcs) VALUES (?, ?, ?, '10', ?, '0101', ?, ?, 0, 0, 1)",
                        {kAgent, gh, name, number, ym, ym});
        }
        tx.commit();
    }
    desk->clickTree(kWages);
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr) << desk->log();
    auto *grid = wages->findChild<QTableView *>("tblReport");
    auto *totals = wages->findChild<QTableView *>("tblTotals");
    ASSERT_TRUE(waitFor([&] { return grid->model()->rowCount() > kRows; }));
    const int name = column(grid, "姓名");
    int row = -1;
    for (int r = 0; r < grid->model()->rowCount() && row < 0; ++r)
        if (grid->model()->index(r, name).data().toString() == longName)
            row = r;
    ASSERT_GE(row, 0);
    QHeaderView *header = grid->horizontalHeader();
    const auto layout = [&] {
        QStringList out;
        for (int c = 0; c < header->count(); ++c)
            out << QStringLiteral("%1+%2")
                       .arg(header->sectionPosition(c))
                       .arg(header->sectionSize(c));
        return out.join(' ').toStdString();
    };
    const std::string read = layout();
    const int nameWidth = grid->sizeHintForIndex(grid->model()->index(row, name)).width();
    ASSERT_GT(nameWidth, grid->columnWidth(name)); // measured without him

    for (const auto &[caption, figure] :
         {std::pair{"收入额", "2000"}, std::pair{"基本养老保险费", "160"},
          std::pair{"基本医疗保险费", "40"}}) {
        typeInto(grid, row, column(grid, caption), figure);
        EXPECT_EQ(layout(), read) << caption;
    }
    EXPECT_EQ(grid->model()->index(row, column(grid, "收入额")).data().toString(), "2000.00");
    EXPECT_EQ(grid->model()->index(row, column(grid, "基本养老保险费")).data().toString(), "160.00");

    // His name whole in the tooltip of its cell.
    grid->scrollTo(grid->model()->index(row, name));
    QCoreApplication::processEvents();
    const QRect cell = grid->visualRect(grid->model()->index(row, name));
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(grid->viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), longName);
    QToolTip::hideText();

    // Asked for, the column fits him; the totals strip keeps to the rows' columns.
    const int edge = header->sectionViewportPosition(name) + header->sectionSize(name) - 1;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(edge, header->height() / 2));
    EXPECT_GE(grid->columnWidth(name), nameWidth);
    for (int c = 0; c < header->count(); ++c)
        EXPECT_EQ(totals->columnWidth(c), grid->columnWidth(c)) << c;
    desk->shot("pages-long-name");
}

// The month changes on the main page (a self-check of the month before is started and
// chosen); the report brought forward shows it.
TEST_F(PagesJourney, AReportBroughtForwardShowsTheMonthNowInWork)
{
    desk->clickTree(kWages);
    QPointer<QWidget> wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_TRUE(wages) << desk->log();
    auto *title = wages->findChild<QLabel *>("lblTitle");
    EXPECT_TRUE(title->text().contains(monthText(ym))) << title->text().toStdString();
    desk->mainFrame()->tabs()->activateTab(""); // the view's tab: the main page
    const std::string earlier = prior(ym);
    auto *past = mainPage->findChild<QTreeWidget *>("tlWY");
    for (int i = 0; i < past->topLevelItemCount(); ++i)
        if (past->topLevelItem(i)->text(1) == monthText(earlier))
            click(past, i, 1);
    ASSERT_TRUE(button(mainPage, "sbtnQDZC")->isEnabled());
    click(button(mainPage, "sbtnQDZC"));
    ASSERT_TRUE(waitFor([&] { return answers->texts.size() >= 2; }));
    EXPECT_EQ(answers->take().back(), "启动自查成功！");
    auto *current = mainPage->findChild<QTreeWidget *>("tlDQ");
    ASSERT_EQ(current->topLevelItemCount(), 2);
    click(current, 1, 1); // the self-check month
    EXPECT_EQ(qelv::paramstore::gsSDYF.get(), earlier);
    desk->clickTree(kWages); // brought forward
    ASSERT_TRUE(waitFor([&] { return title->text().contains(monthText(earlier)); }))
        << title->text().toStdString();
    EXPECT_TRUE(title->text().endsWith("自查")) << title->text().toStdString();
    EXPECT_EQ(tabCodes(*desk), std::vector<std::string>{kWages});
}

// The month's report previewed and printed to a PDF file, with no printer queue: the file is
// asked for in Qt's own (Chinese) save dialog, under the report's name, and nothing says that
// no printer is installed.
TEST_F(PagesWithoutAPrinterQueue, TheMonthReportIsPreviewedAndPrintedToAPdfFile)
{
    const QString pdf = QDir(QString::fromStdString(desk->appFolder())).filePath("报告表.pdf");
    QString saveCaption, suggested;
    bool previewed = false;
    QTimer preview;
    QObject::connect(&preview, &QTimer::timeout, [&] {
        auto *form = dynamic_cast<qelv::pressa::TRsPreviewForm *>(QApplication::activeModalWidget());
        if (!form || previewed)
            return;
        previewed = true;
        onDialog("dlgPdfFile", [&](QDialog *dlg) {
            desk->shot("pages-file-dialog");
            auto *box = dlg->findChild<QDialogButtonBox *>();
            for (QAbstractButton *b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    saveCaption = b->text();
            suggested = static_cast<QFileDialog *>(dlg)->selectedFiles().value(0);
            dlg->findChild<QLineEdit *>("fileNameEdit")->setText(pdf); // typed by the operator
            QMetaObject::invokeMethod(dlg, "accept");
        });
        form->actnFile_Print->trigger();
        form->actnFile_Exit->trigger();
    });
    preview.start(20);
    click(button(mainPage, "sbtnTxbb"));
    auto *menu = mainPage->findChild<QMenu *>("PopupMenu1");
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    menu->findChild<QAction *>("NPrint")->trigger();
    menu->close();
    ASSERT_TRUE(waitFor([&] { return previewed && QFile::exists(pdf); })) << desk->log();
    preview.stop();
    EXPECT_TRUE(saveCaption.contains("保存")) << saveCaption.toStdString(); // Qt's own text, in Chinese
    EXPECT_TRUE(suggested.endsWith("扣缴个人所得税报告表.pdf")) << suggested.toStdString();
    EXPECT_TRUE(answers->take().empty()); // no "当前系统没有安装打印机!"
    EXPECT_NE(pdfText(pdf).find("北京示例科技有限公司"), std::string::npos) << pdfText(pdf);
}

// A restore asks first, naming the backup's time; "no" keeps the data entered since.
TEST(RestoreJourney, ARestoreAsksFirstAndNoKeepsTheData)
{
    Desk desk(1);
    MessageAnswers answers;
    desk.logIn();
    ASSERT_NE(desk.enterWithholding(), nullptr) << desk.log();
    answers.take();
    auto db = desk.database();
    desk.clickTree(kBackup);
    QWidget *backup = desk.page("frm_DbBackupRestoreInner");
    ASSERT_NE(backup, nullptr) << desk.log();
    auto *systems = backup->findChild<QComboBox *>("cbSystemName");
    systems->setCurrentIndex(systems->findText("代扣代缴申报"));
    emit systems->activated(systems->currentIndex());
    auto *ok = backup->findChild<QAction *>("tBtnOK");
    ok->trigger();
    ASSERT_TRUE(waitFor([&] { return !answers.texts.empty(); }));
    answers.take();
    const QStringList made = QDir(QString::fromStdString(desk.appFolder() + "/DataBackup"))
                                 .entryList({"Backup_03_*.mdb"}, QDir::Files);
    ASSERT_EQ(made.size(), 1);
    db->execute("UPDATE nsrjcxxzb SET dh = '010-1' WHERE xm = ?", {std::string("张伟")});
    auto *pages = backup->findChild<qelv::veltra::TVeltraPageControl *>("pcMain");
    pages->SetActivePage(backup->findChild<qelv::veltra::TVeltraTabSheet *>("tsRestore"));
    backup->findChild<QLineEdit *>("edtRestoreFile")
        ->setText(QString::fromStdString(desk.appFolder() + "/DataBackup/") + made.front());
    answers.declines = 1;
    ok->trigger();
    ASSERT_TRUE(waitFor([&] { return !answers.texts.empty(); }));
    const auto asked = answers.take();
    ASSERT_EQ(asked.size(), 1u);
    const std::string time = made.front().mid(made.front().lastIndexOf('_') + 1, 14).toStdString();
    EXPECT_NE(asked[0].find("备份时间为[" + time.substr(0, 4) + "-" + time.substr(4, 2)),
              std::string::npos)
        << asked[0];
    EXPECT_NE(asked[0].find("当前数据"), std::string::npos) << asked[0];
    EXPECT_EQ(db->query("SELECT dh FROM nsrjcxxzb WHERE xm = ?", {std::string("张伟")})
                  .field(0)
                  .toString(),
              "010-1");
}

// 网络申报 with an unsaved row on the open wage page asks about it first, as closing the page
// does: 取消 sends nothing and keeps the row on the page, 不保存 drops it, 保存 saves it and the
// month goes out with it.
TEST_P(MonthJourney, DeclaringAsksAboutUnsavedRowsFirst)
{
    const auto wageSum = [&] {
        return db->query("SELECT sum(yfgz) FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = ?",
                         {std::string(kAgent), ym})
            .field(0)
            .toCurrency();
    };
    const qelv::Currency saved = wageSum();
    choose(mainPage, "sbtnTxbb", "PopupMenu1", "N11");
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr) << desk->log();
    auto *grid = wages->findChild<QTableView *>("tblReport");
    const int income = column(grid, "收入额");
    const auto shown = [&] {
        const QString text = grid->model()->index(0, income).data().toString().remove(',');
        return qelv::Currency::parseOr(text.toStdString(), qelv::Currency::fromInt(-1));
    };
    const qelv::Currency first = shown();
    ASSERT_NE(first, qelv::Currency::fromInt(13000));
    const std::string question = "[正常工资薪金收入]的数据已经修改，申报前是否保存？";
    const std::string confirm = "确定要申报" + monthText(ym).toStdString() + "的代扣代缴数据吗？";
    const int posts = bureau.postCount();

    // 取消: nothing is sent, the row stays typed.
    typeInto(grid, 0, income, "13000");
    answers->declines = 1;
    desk->clickTree("03031-02-01-00-00");
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); })) << desk->log();
    EXPECT_EQ(answers->take(), std::vector<std::string>{question});
    EXPECT_EQ(bureau.postCount(), posts);
    EXPECT_EQ(state(ym), "0 0 0 0 1");
    EXPECT_EQ(shown(), qelv::Currency::fromInt(13000));
    EXPECT_EQ(wageSum(), saved);

    // 不保存: the row is dropped (the declaration is then declined).
    answers->centres = 1;
    answers->beforeAnswer = [&](QDialog *) {
        if (answers->texts.back() == confirm)
            answers->declines = 1;
    };
    desk->clickTree("03031-02-01-00-00");
    ASSERT_TRUE(waitFor([&] { return answers->texts.size() >= 2; })) << desk->log();
    answers->beforeAnswer = nullptr;
    EXPECT_EQ(answers->take(), (std::vector<std::string>{question, confirm}));
    EXPECT_EQ(bureau.postCount(), posts);
    EXPECT_EQ(shown(), first);
    EXPECT_EQ(wageSum(), saved);

    // 保存: saved, then declared with it.
    typeInto(grid, 0, income, "13000");
    desk->clickTree("03031-02-01-00-00");
    const std::string result = answers->nextResult();
    EXPECT_NE(result.find("“申报数据”操作完成"), std::string::npos) << result;
    EXPECT_EQ(answers->take(), (std::vector<std::string>{question, "保存成功！", confirm}));
    EXPECT_EQ(state(ym), "1 1 0 0 1");
    EXPECT_EQ(wageSum(), saved - first + qelv::Currency::fromInt(13000));
    EXPECT_EQ(db->query("SELECT sum(sre) FROM kjsdsbgb WHERE kjywrbm = ? AND ffyf = ?",
                        {std::string(kAgent), ym})
                  .field(0)
                  .toCurrency(),
              wageSum());
}

// Back-entry months exported as packages: the result says what comes next, 网络反馈 says their
// audit comes as a file and asks the bureau nothing; 获取申报反馈 of the tree refuses in
// back-entry mode as 网络申报 does.
TEST_P(MonthJourney, ExportedMonthsTellWhatComesNext)
{
    const std::string end = prior(prior(prior(prior(ym)))), start = prior(end);
    QWidget *blgj = buildBackEntry(start, end);
    ASSERT_NE(blgj, nullptr);
    desk->clickTree("03031-02-02-00-00");
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    EXPECT_EQ(answers->take(), std::vector<std::string>{"补录月份的申报反馈请在补录页面获取！"});

    QTemporaryDir out;
    onDialog("dlgExportFolder", [&](QDialog *dlg) {
        dlg->findChild<QLineEdit *>("fileNameEdit")->setText(out.path());
        QMetaObject::invokeMethod(dlg, "accept");
    });
    choose(blgj, "sBtnSend", "PopupMenu2", "sBtnMediumDeclare");
    const std::string result = answers->nextResult();
    EXPECT_NE(result.find("已标记为“已导出”"), std::string::npos) << result;
    EXPECT_NE(result.find("用“导入审核文件”导入审核结果"), std::string::npos) << result;
    EXPECT_EQ(state(start), "1 0 0 0 1");

    const int posts = bureau.postCount();
    choose(blgj, "sBtnFeedBack", "PopupMenu3", "sBtnNetFeedBack");
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    const auto told = answers->take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind(monthText(start).toStdString() + "、" + monthText(end).toStdString() +
                                "的数据是导出的数据包",
                            0),
              0u)
        << told[0];
    EXPECT_NE(told[0].find("导入审核文件"), std::string::npos) << told[0];
    EXPECT_EQ(bureau.postCount(), posts);
    EXPECT_EQ(state(start), "1 0 0 0 1");
}

// The second company of the demo: registered with what the company manager knows of it, it
// enters, keeps a taxpayer and a wage and declares them to the bureau test server; the first
// company's taxpayers, reports and declarations are as they were.
class SecondCompany : public MonthJourney
{
protected:
    void SetUp() override { startDesk(); } // the login chooses the company
};

TEST_P(SecondCompany, RegistersEntersDeclaresAndKeepsItsDataApart)
{
    db = desk->database();
    const std::string first = agentRows(*db, kAgent);
    answers = std::make_unique<MessageAnswers>();
    QStringList registered;
    onDialog("Tfrm_RegisterAgent", [&](QDialog *dlg) {
        for (const char *field : {"edtKJYWRBM", "edtKJYWRMC", "edtNSRSBH"})
            registered << dlg->findChild<QLineEdit *>(field)->text();
        desk->shot("company2-register");
        dlg->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    desk->logIn(1);
    mainPage = desk->enterWithholding();
    ASSERT_NE(mainPage, nullptr) << desk->log();
    EXPECT_EQ(registered, (QStringList{kSecondAgent, "上海示例贸易有限公司", "91310104MA0000002Y"}));
    for (const std::string &told : answers->take())
        EXPECT_EQ(told.find("计算公式"), std::string::npos) << told;
    EXPECT_EQ(qelv::paramstore::gsCurrentEnterpriseId.get(), kSecondAgent);
    desk->shot("company2-main");

    // A taxpayer of its own.
    desk->clickTree(kTaxpayers);
    QWidget *taxpayers = desk->page("frm_Taxpayers");
    ASSERT_NE(taxpayers, nullptr) << desk->log();
    auto *list = taxpayers->findChild<QTableWidget *>("tblTaxpayers");
    EXPECT_EQ(list->rowCount(), 0);
    onDialog("frm_TaxpayerEdit", [](QDialog *dlg) {
        dlg->findChild<QLineEdit *>("edtGh")->setText("1");
        dlg->findChild<QLineEdit *>("edtXm")->setText("刘洋");
        dlg->findChild<QLineEdit *>("edtZzhm")->setText("110101199005050022");
        click(dlg->findChild<TModalSpeedButton *>("sBtnSave"));
    });
    click(button(taxpayers, "sbtnAdd"));
    ASSERT_TRUE(waitFor([&] { return list->rowCount() == 1; })) << desk->log();
    EXPECT_EQ(list->item(0, 5)->text(), "女"); // from the identity number

    // A wage, saved, and the month declared.
    desk->clickTree(kWages);
    QWidget *wages = desk->page("frm_Report_zcgzxjmxb");
    ASSERT_NE(wages, nullptr);
    auto *grid = wages->findChild<QTableView *>("tblReport");
    ASSERT_EQ(grid->model()->rowCount(), 1); // the totals only
    onDialog("frm_PickTaxpayers", [](QDialog *dlg) {
        click(dlg->findChild<TModalSpeedButton *>("sBtnOk"));
    });
    click(button(wages, "sbtnAdd"));
    ASSERT_TRUE(waitFor([&] { return grid->model()->rowCount() == 2; }));
    typeInto(grid, 0, column(grid, "收入额"), "15000");
    EXPECT_EQ(grid->model()->index(0, column(grid, "应扣缴税额")).data().toString(), "790.00");
    click(button(wages, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    EXPECT_EQ(answers->take()[0].rfind("保存成功！", 0), 0u);
    desk->clickTree("03031-02-01-00-00");
    const std::string result = answers->nextResult();
    EXPECT_NE(result.find("“申报数据”操作完成"), std::string::npos) << result;
    auto sent = db->query("SELECT sbbz, sbfk FROM sbzb WHERE kjywrbm = ? AND sbyf = ?",
                          {std::string(kSecondAgent), ym});
    ASSERT_FALSE(sent.eof());
    EXPECT_EQ(sent.field("sbbz").toInt(), 1);
    EXPECT_EQ(sent.field("sbfk").toInt(), 1);
    EXPECT_EQ(db->query("SELECT sum(sjynse) FROM kjsdsbgb WHERE kjywrbm = ?",
                        {std::string(kSecondAgent)})
                  .field(0)
                  .toCurrency(),
              qelv::Currency::fromInt(790));

    // The first company's rows are as they were.
    EXPECT_EQ(agentRows(*db, kAgent), first);
}

INSTANTIATE_TEST_SUITE_P(Databases, SecondCompany,
                         ::testing::Values(qelv::testsupport::Db::Sqlite,
                                           qelv::testsupport::Db::Maria),
                         [](const auto &info) {
                             return info.param == qelv::testsupport::Db::Sqlite ? "Sqlite"
                                                                                : "MariaDb";
                         });
