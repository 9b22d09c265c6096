// The pages through their widgets (offscreen) on an SQLite declaration database, and the
// function files of the demo: every function they name is served.

#include "qelv/codedict/bmzd.h"
#include "qelv/conduit/database.h"
#include "qelv/core/datetime.h"
#include "qelv/core/notifier.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/pitcore/pitcore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tally/module.h"
#include "qelv/tally/pages.h"
#include "qelv/testsupport/files.h"
#include "qelv/testsupport/longstep.h"
#include "qelv/testsupport/schemadb.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QFile>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

using namespace qelv;
using namespace qelv::tally;
using tolvar::test::msgDlg;
using tolvar::test::typeText;
using tolvar::test::Script;
using tolvar::test::window;

namespace {

constexpr const char *kAgent = "110108000000001";
constexpr const char *kMonth = "202605";

const char *kFormulas = R"(<?xml version="1.0" encoding="UTF-8"?>
<PZXX><JSGS SDXM="0101" MC="工资、薪金所得" JSFF="monthly" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="" SL="0.1" SSKCS="210"/>
</JSGS></PZXX>)";

// The heading and the cell texts of a grid's column that do not show whole, each measured in
// the font it is drawn in: the heading in the column's width, a cell in the rectangle the grid
// draws it in (its grid line off). Hidden rows show elsewhere, if at all.
QStringList cutTexts(QTableView *view, int column)
{
    QStringList cut;
    QHeaderView *header = view->horizontalHeader();
    const int width = view->columnWidth(column);
    const int headMargin =
        2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString heading = view->model()->headerData(column, Qt::Horizontal).toString();
    if (header->fontMetrics().horizontalAdvance(heading) + headMargin > width)
        cut << heading;
    const int cellMargin =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        if (view->isRowHidden(r))
            continue;
        const QModelIndex i = view->model()->index(r, column);
        const QVariant font = i.data(Qt::FontRole);
        const QFontMetricsF fm(font.isValid() ? font.value<QFont>().resolve(view->font())
                                              : view->font());
        if (fm.horizontalAdvance(i.data().toString()) + cellMargin > view->visualRect(i).width())
            cut << i.data().toString();
    }
    return cut;
}

// The skin's font size while it lives.
class SkinFontSize
{
public:
    explicit SkinFontSize(int size)
        : m_saved(keystone::globalParam())
    {
        keystone::globalParam().giSysFontSize = size;
    }
    ~SkinFontSize() { keystone::globalParam() = m_saved; }
    SkinFontSize(const SkinFontSize &) = delete;
    SkinFontSize &operator=(const SkinFontSize &) = delete;

private:
    const keystone::GlobalParam m_saved;
};

class PagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tolvar::test::app();
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = dir.filePath("ZEDOV.db").toStdString();
        con = conduit::Connection::open(p);
        testsupport::schemaCatalogue().create(*con);
        con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, "
                     "sdyf, bdyf, dqyf, cbbz) VALUES (?, '1', '张伟', '10', "
                     "'110101198001010010', '156', 0, 0, 1, '202601', '999999', '', 0)",
                     {kAgent});
        // The operator's choice as the main page publishes it; the pages read it.
        choose(kMonth);
        work = WorkMonth::fromGlobals();
        services.connection = [c = con] { return c; };
        services.declarationChanged = [this] { ++changes; };
        services.taxpayersChanged = [this] { ++changes; };
        codes.idTypes = {"10", "99"};
        codes.idTypeNames = {"身份证", "外籍人编码"};
        codes.residentIdType = "10";
        codes.countries = {"156", "840"};
        codes.countryNames = {"中国", "美国"};
    }

    static void choose(const std::string &month, int cbbz = 0, int sblx = 0)
    {
        namespace ps = qelv::paramstore;
        ps::gsCurrentEnterpriseId = kAgent;
        ps::gsOperatorID = "";
        ps::gsSDYF = month;
        ps::gsAccountantYM = month;
        ps::gsDQYF = "202606";
        ps::gsCBBZ = cbbz;
        ps::giSBLX = sblx;
        ps::gbSFBL = false;
    }
    // The column of a grid by its book column.
    static int col(ReportTableModel *m, const std::string &name)
    {
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->columnName(c) == name)
                return c;
        return -1;
    }
    // A wage page of the work month with one unsaved row of 张伟.
    std::unique_ptr<ReportPage> wagesWithUnsavedRow()
    {
        auto page = std::make_unique<ReportPage>(nullptr, *FindReportKind("WageReport"), services,
                                                 WorkMonth::fromGlobals(), FormulaBook::current());
        page->setAttribute(Qt::WA_DeleteOnClose, false);
        Script pick;
        pick.when([] { return window<TaxpayerPicker>() != nullptr; },
                  [] { tolvar::test::click(window<TaxpayerPicker>()->sBtnOk); });
        page->AddClick();
        EXPECT_TRUE(page->model()->setData(page->model()->index(0, col(page->model(), "yfgz")),
                                           "9000", Qt::EditRole));
        EXPECT_TRUE(page->book().dirty());
        return page;
    }
    // Answers the next message box with a button (1 left, 2 centre, 3 right), keeping its text.
    static void answer(Script &script, int button, std::string *text = nullptr)
    {
        script.when([] { return msgDlg("") != nullptr; },
                    [button, text] {
                        auto *dlg = msgDlg("");
                        if (text)
                            *text = dlg->lblMsg->text().trimmed().toStdString();
                        button == 1   ? dlg->sBtnLeftClick()
                        : button == 2 ? dlg->sBtnCenterClick()
                                      : dlg->sBtnRightClick();
                    });
    }
    std::int64_t savedWages(const std::string &month)
    {
        return con->query("SELECT count(*) FROM zcgzxjmxb WHERE zcyf = ?", {month}).field(0).toInt();
    }

    QTemporaryDir dir;
    std::shared_ptr<conduit::Connection> con;
    WorkMonth work;
    BusinessServices services;
    TaxpayerCodes codes;
    int changes = 0;
};

} // namespace

TEST_F(PagesTest, TheTaxpayerFormShowsEachWrongFieldAndSavesWhenRight)
{
    TaxpayerPage page(nullptr, services, work, codes);
    page.show();
    ASSERT_EQ(page.tblTaxpayers->rowCount(), 1);
    EXPECT_EQ(page.tblTaxpayers->item(0, 1)->text(), "张伟");
    EXPECT_EQ(page.tblTaxpayers->item(0, 4)->text(), "中国");

    std::vector<std::string> told;
    Script script;
    script
        .when([] { return window<TaxpayerDialog>() != nullptr; },
              [] {
                  auto *dlg = window<TaxpayerDialog>();
                  dlg->edtXm->setText("李四");
                  dlg->edtZzhm->setText("110101198001010011"); // wrong check character
                  dlg->edtCsny->setText("1980-13-01");
                  tolvar::test::click(dlg->sBtnSave);
              })
        .when([] { return msgDlg("身份证号码") != nullptr; },
              [&] {
                  told.push_back(msgDlg("")->lblMsg->text().toStdString());
                  auto *dlg = window<TaxpayerDialog>();
                  EXPECT_TRUE(dlg->errorLabel("zzhm")->isVisibleTo(dlg));
                  EXPECT_TRUE(dlg->errorLabel("csny")->isVisibleTo(dlg));
                  EXPECT_FALSE(dlg->errorLabel("xm")->isVisibleTo(dlg));
                  msgDlg("")->sBtnLeftClick();
                  dlg->edtZzhm->setText("110101198502020022");
                  dlg->edtCsny->clear();
                  tolvar::test::click(dlg->sBtnSave);
              });
    page.AddClick();
    EXPECT_TRUE(script.finished());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("出生日期"), std::string::npos);
    ASSERT_EQ(page.tblTaxpayers->rowCount(), 2);
    EXPECT_EQ(changes, 1);
    page.edtSearch->setText("李");
    tolvar::test::click(page.sbtnSearch);
    ASSERT_EQ(page.tblTaxpayers->rowCount(), 1);
    EXPECT_EQ(page.tblTaxpayers->item(0, 3)->text(), "110101198502020022");
}

TEST_F(PagesTest, TheWageGridComputesTotalsAndSaves)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    ReportPage page(nullptr, *FindReportKind("WageReport"), services, work,
                    FormulaBook::current());
    page.show();
    EXPECT_FALSE(page.lblNote->isVisibleTo(&page)); // the wages have a formula
    Script script;
    script.when([] { return window<TaxpayerPicker>() != nullptr; },
                [] {
                    auto *dlg = window<TaxpayerPicker>();
                    EXPECT_EQ(dlg->model()->rowCount(), 1);
                    tolvar::test::click(dlg->sBtnOk);
                });
    page.AddClick();
    ReportTableModel *m = page.model();
    ASSERT_EQ(m->rowCount(), 2); // the row and the totals
    const auto col = [&](const std::string &name) {
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->columnName(c) == name)
                return c;
        return -1;
    };
    EXPECT_FALSE(m->flags(m->index(0, col("sjynse"))) & Qt::ItemIsEditable);
    ASSERT_TRUE(m->setData(m->index(0, col("yfgz")), "9000", Qt::EditRole));
    EXPECT_EQ(m->data(m->index(0, col("sjynse")), Qt::DisplayRole).toString(), "190.00");
    EXPECT_EQ(m->data(m->index(1, 0), Qt::DisplayRole).toString(), "合计");
    EXPECT_EQ(m->data(m->index(1, col("yfgz")), Qt::DisplayRole).toString(), "9000.00");
    // Rates and quick deductions are not summed.
    for (const char *perRow : {"sl", "sskcs"})
        EXPECT_EQ(m->data(m->index(1, col(perRow)), Qt::DisplayRole).toString(), "") << perRow;

    // A refused entry tells why and keeps the value.
    Script refusal;
    std::string why;
    refusal.when([] { return msgDlg("") != nullptr; },
                 [&] {
                     why = msgDlg("")->lblMsg->text().toStdString();
                     msgDlg("")->sBtnLeftClick();
                 });
    EXPECT_FALSE(m->setData(m->index(0, col("yfgz")), "九千", Qt::EditRole));
    EXPECT_TRUE(QTest::qWaitFor([&] { return refusal.finished(); }, 20000));
    EXPECT_NE(why.find("不是数字"), std::string::npos) << why;
    EXPECT_EQ(m->data(m->index(0, col("yfgz")), Qt::DisplayRole).toString(), "9000.00");

    Script saved;
    saved.when([] { return msgDlg("保存成功") != nullptr; },
               [] { msgDlg("")->sBtnLeftClick(); });
    EXPECT_TRUE(page.SaveClick());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(con->query("SELECT sjynse FROM zcgzxjmxb").field(0).toCurrency(),
              Currency::fromInt(190));
}

// A self-check's wage page reads its rows and saves them off the window's thread, each in the
// progress window named after the step with the wait cursor up from its start; while the save
// runs the page repaints, and its grid, whose book is being written, paints nothing. Afterwards
// the rows are saved whole and the main page is told on the window's thread.
TEST_F(PagesTest, ASelfChecksPageReadsAndSavesWhileTheWindowRepaints)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    namespace ps = qelv::paramstore;
    // April's self-check, filed with May (the accounting month).
    ps::gsSDYF = "202604";
    ps::gsCBBZ = 2;
    con->execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt) VALUES (?, '', ?, ?, 0)",
                 {kAgent, kMonth, "202604"});
    testsupport::StepLook look;
    BusinessServices seamed = services;
    seamed.connection = [&look, c = con] {
        look.seam();
        return c;
    };
    std::thread::id toldOn;
    seamed.declarationChanged = [&] {
        toldOn = std::this_thread::get_id();
        ++changes;
    };
    const ReportKind &kind = *FindReportKind("WageReport");
    look.armed = true;
    ReportPage page(nullptr, kind, seamed, WorkMonth::fromGlobals(), FormulaBook::current());
    ASSERT_TRUE(look.seen);
    EXPECT_EQ(look.cursor, Qt::WaitCursor);
    EXPECT_EQ(look.progress.toStdString(), "读取" + kind.caption);
    EXPECT_TRUE(look.secondStepRefused);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    look.reset();

    page.resize(900, 500);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(page.lblTitle->text().endsWith("自查")) << page.lblTitle->text().toStdString();
    Script pick;
    // A self-check's picker starts with nobody ticked: everyone is ticked, as at 50,000.
    pick.when([] { return window<TaxpayerPicker>() != nullptr; }, [] {
        TaxpayerPicker *dlg = window<TaxpayerPicker>();
        QTest::mouseClick(dlg->chkAll, Qt::LeftButton);
        tolvar::test::click(dlg->sBtnOk);
    });
    page.AddClick();
    ASSERT_TRUE(pick.finished());
    ReportTableModel *m = page.model();
    ASSERT_TRUE(m->setData(m->index(0, col(m, "yfgz")), "9000", Qt::EditRole));

    look.watch(&page);
    bool gridPaintsNothing = false;
    look.more = [&] {
        gridPaintsNothing = !page.tblReport->updatesEnabled() && !page.tblTotals->updatesEnabled();
    };
    look.armed = true;
    Script saved;
    saved.when([] { return msgDlg("保存成功") != nullptr; }, [] { msgDlg("")->sBtnLeftClick(); });
    tolvar::test::click(page.sbtnSave);
    EXPECT_TRUE(saved.finished());
    ASSERT_TRUE(look.seen);
    EXPECT_EQ(look.cursor, Qt::WaitCursor);
    EXPECT_EQ(look.progress.toStdString(), "保存" + kind.caption);
    EXPECT_TRUE(look.secondStepRefused);
    EXPECT_TRUE(look.repainted);
    EXPECT_TRUE(gridPaintsNothing);
    EXPECT_TRUE(page.tblReport->updatesEnabled());
    EXPECT_TRUE(page.tblTotals->updatesEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(page.book().dirty());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(toldOn, std::this_thread::get_id());
    EXPECT_EQ(con->query("SELECT yfgz FROM zcgzxjmxb WHERE kjywrbm = ? AND ffyf = '202604' AND "
                         "zcyf = ? AND cbbz = 2",
                         {kAgent, kMonth})
                  .field(0)
                  .toCurrency(),
              Currency::fromInt(9000));
    EXPECT_EQ(m->index(0, col(m, "yfgz")).data().toString(), "9000.00");
}

// Thousands of people offered, all ticked: the box unticks them all, and the find box goes to
// the one a staff number, a name or an identity number finds (the one it is before those that
// begin with it or hold it); Enter ticks or unticks him. Only those ticked get rows.
TEST_F(PagesTest, ThePickerFindsOnePersonAmongThousands)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    constexpr int kPeople = 3000;
    {
        conduit::TransactionScope tx(*con);
        for (int i = 0; i < kPeople; ++i) {
            const std::string seq = QStringLiteral("%1").arg(i, 5, 10, QChar('0')).toStdString();
            con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, "
                         "drbz, sdyf, bdyf, cbbz) VALUES (?, ?, ?, '10', ?, '156', 0, 0, 1, "
                         "'202601', '999999', 0)",
                         {kAgent, std::to_string(100 + i), "职工" + std::to_string(i),
                          "110101199001" + seq + "X"});
        }
        tx.commit();
    }
    ReportPage page(nullptr, *FindReportKind("WageReport"), services, work,
                    FormulaBook::current());
    page.show();
    Script script;
    script.when([] { return window<TaxpayerPicker>() != nullptr; }, [] {
        TaxpayerPicker *dlg = window<TaxpayerPicker>();
        PickListModel *people = dlg->model();
        QListView *list = dlg->lstPeople;
        ASSERT_EQ(people->rowCount(), kPeople + 1); // and 张伟
        // By staff number: 1, 100, 101, ..., 999, 1000, ... (not 1, 100, 1000, 1001, ...).
        for (const int row : {0, 1, 2, 899, 900})
            EXPECT_EQ(people->person(row).gh, row ? std::to_string(99 + row) : "1") << row;
        EXPECT_EQ(people->tickedCount(), kPeople + 1);
        EXPECT_EQ(dlg->chkAll->checkState(), Qt::Checked);
        QTest::mouseClick(dlg->chkAll, Qt::LeftButton);
        EXPECT_EQ(people->tickedCount(), 0);
        EXPECT_EQ(dlg->chkAll->checkState(), Qt::Unchecked);
        // Typed and Enter: the person found shows, selected, and is ticked (or unticked).
        const auto find = [&](const QString &text) {
            typeText(dlg->edtFind, text);
            const QModelIndex at = list->currentIndex();
            EXPECT_TRUE(!at.isValid() ||
                        list->viewport()->rect().contains(list->visualRect(at)))
                << text.toStdString();
            QTest::keyClick(dlg->edtFind, Qt::Key_Return);
            return at.isValid() ? people->person(at.row()).xm : std::string("-");
        };
        // 2345 is a staff number and held by the identity number of 职工2345 (staff 2445).
        EXPECT_EQ(find("2345"), "职工2245");
        EXPECT_EQ(people->tickedCount(), 1);
        EXPECT_EQ(dlg->chkAll->checkState(), Qt::PartiallyChecked);
        EXPECT_EQ(find("11010119900101700x"), "职工1700");
        EXPECT_EQ(find("职工7"), "职工7");
        EXPECT_EQ(find("职工7"), "职工7"); // unticked again
        EXPECT_EQ(find("无此人"), "-");
        EXPECT_EQ(dlg->lblFound->text(), "没有找到");
        EXPECT_EQ(people->tickedCount(), 2);
        // The arrow keys go on to the next one found: 职工1 is, then 职工10 begins with it.
        typeText(dlg->edtFind, "职工1");
        QTest::keyClick(dlg->edtFind, Qt::Key_Down);
        EXPECT_EQ(people->person(list->currentIndex().row()).xm, "职工10");
        tolvar::test::click(dlg->sBtnOk);
    });
    page.AddClick();
    ASSERT_TRUE(script.finished());
    ASSERT_EQ(page.model()->rowCount(), 3); // and the totals
    std::set<std::string> added;
    for (const ReportRow &r : page.book().rows())
        added.insert(r.xm);
    EXPECT_EQ(added, (std::set<std::string>{"职工1700", "职工2245"}));
}

// A self-check adds to a few persons' declared rows: its picker starts with nobody ticked and
// the box ticks everyone; an ordinary month's and a correction's start with everyone ticked.
// Only those ticked get rows.
TEST_F(PagesTest, ASelfChecksPickerStartsWithNobodyTicked)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, "
                 "sdyf, bdyf, dqyf, cbbz) VALUES (?, '2', '李四', '10', "
                 "'110101198502020022', '156', 0, 0, 1, '202601', '999999', '', 0)",
                 {kAgent});
    const struct
    {
        const char *what;
        int cbbz, sblx;
        bool ticked;
    } cases[] = {
        {"an ordinary month", kCbbzNormal, kSblxNormal, true},
        {"a correction", kCbbzNormal, kSblxCorrection, true},
        {"a self-check", kCbbzSelfCheck, kSblxSelfCheck, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        choose(kMonth, c.cbbz, c.sblx);
        ReportPage page(nullptr, *FindReportKind("WageReport"), services, WorkMonth::fromGlobals(),
                        FormulaBook::current());
        page.show();
        const Qt::CheckState start = c.ticked ? Qt::Checked : Qt::Unchecked;
        Script script;
        script.when([] { return window<TaxpayerPicker>() != nullptr; },
                    [&] {
                        TaxpayerPicker *dlg = window<TaxpayerPicker>();
                        PickListModel *people = dlg->model();
                        ASSERT_EQ(people->rowCount(), 2);
                        EXPECT_EQ(people->tickedCount(), c.ticked ? 2 : 0);
                        EXPECT_EQ(people->index(1).data(Qt::CheckStateRole).toInt(), start);
                        EXPECT_EQ(dlg->chkAll->checkState(), start);
                        if (!c.ticked) {
                            QTest::mouseClick(dlg->chkAll, Qt::LeftButton);
                            EXPECT_EQ(people->tickedCount(), 2);
                            EXPECT_EQ(dlg->chkAll->checkState(), Qt::Checked);
                            QTest::mouseClick(dlg->chkAll, Qt::LeftButton);
                            EXPECT_EQ(people->tickedCount(), 0);
                            typeText(dlg->edtFind, "李四");
                            QTest::keyClick(dlg->edtFind, Qt::Key_Return);
                            EXPECT_EQ(people->tickedCount(), 1);
                        }
                        tolvar::test::click(dlg->sBtnOk);
                    });
        page.AddClick();
        ASSERT_TRUE(script.finished());
        std::set<std::string> added;
        for (const ReportRow &r : page.book().rows())
            added.insert(r.xm);
        const std::set<std::string> expected = c.ticked ? std::set<std::string>{"张伟", "李四"}
                                                        : std::set<std::string>{"李四"};
        EXPECT_EQ(added, expected);
    }
}

// Rows added through the dialogs over pages docked side by side as the shell docks them: the
// pages stay widgets of their window (no native windows, which the window system would stack
// apart from the widgets: a page drawn and clicked behind the one beside it), the window is
// active again once the dialog closes, and the new row is selected with the page's list taking
// the keys; on the wage grid the typing goes into the new row.
TEST_F(PagesTest, ARowAddedThroughADialogIsSelectedAndTakesTheTyping)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    QWidget view;
    view.resize(900, 600);
    auto *wages = new ReportPage(nullptr, *FindReportKind("WageReport"), services, work,
                                 FormulaBook::current());
    auto *taxpayers = new TaxpayerPage(nullptr, services, work, codes);
    for (QWidget *page : std::initializer_list<QWidget *>{wages, taxpayers})
        hostedforms::ShowHostedForm(&view, page, "", false, "", "");
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const auto nativeChildren = [&] {
        QStringList native;
        for (QWidget *w : view.findChildren<QWidget *>())
            if (!w->isWindow() && w->internalWinId())
                native << w->objectName();
        return native;
    };

    Script form;
    form.when([] { return window<TaxpayerDialog>() != nullptr; },
              [] {
                  auto *dlg = window<TaxpayerDialog>();
                  dlg->edtXm->setText("李四");
                  dlg->edtZzhm->setText("110101198502020022");
                  tolvar::test::click(dlg->sBtnSave);
              });
    tolvar::test::click(taxpayers->sbtnAdd);
    ASSERT_TRUE(form.finished());
    EXPECT_EQ(nativeChildren(), QStringList());
    EXPECT_EQ(QApplication::activeWindow(), &view);
    EXPECT_EQ(QApplication::focusWidget(), taxpayers->tblTaxpayers);
    const auto selected = taxpayers->tblTaxpayers->selectedItems();
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(taxpayers->tblTaxpayers->item(selected.front()->row(), 1)->text(), "李四");

    wages->raise();
    Script pick;
    pick.when([] { return window<TaxpayerPicker>() != nullptr; },
              [] { tolvar::test::click(window<TaxpayerPicker>()->sBtnOk); });
    tolvar::test::click(wages->sbtnAdd);
    ASSERT_TRUE(pick.finished());
    EXPECT_EQ(nativeChildren(), QStringList());
    EXPECT_EQ(QApplication::activeWindow(), &view);
    ASSERT_EQ(QApplication::focusWidget(), wages->tblReport);
    ReportTableModel *m = wages->model();
    const QModelIndex at = wages->tblReport->currentIndex();
    EXPECT_EQ(at.column(), col(m, "yfgz"));
    EXPECT_TRUE(wages->tblReport->selectionModel()->isRowSelected(at.row()));
    // Each key to whatever holds the focus, as the keyboard sends it: the first opens the editor.
    for (const QChar c : QStringLiteral("9000"))
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // committed from the event loop
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m->index(at.row(), col(m, "yfgz")).data().toString() == "9000.00"; }));
}

// Values typed down the wage grid as an operator types them: a value, Enter, Down, row after
// row, and entries the book refuses, after Enter and after Down. Each editor closes once: the
// view never hears of an editor it no longer holds (Qt warns of one), each value lands in its
// row, a refused one tells why and changes nothing, and the grid goes down a row each time.
TEST_F(PagesTest, EnterThenDownClosesEachEditorOnce)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    for (int i = 2; i <= 5; ++i)
        con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, "
                     "sdyf, bdyf, dqyf, cbbz) VALUES (?, ?, ?, '10', ?, '156', 0, 0, 1, "
                     "'202601', '999999', '', 0)",
                     {kAgent, std::to_string(i), "职工" + std::to_string(i),
                      "11010119800101003" + std::to_string(i)});
    static QStringList editorWarnings;
    editorWarnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtWarningMsg && msg.contains("editor"))
                editorWarnings << msg;
        });
    const std::shared_ptr<void> restore(nullptr, [previous](void *) {
        qInstallMessageHandler(previous);
    });

    ReportPage page(nullptr, *FindReportKind("WageReport"), services, work,
                    FormulaBook::current());
    page.resize(1280, 800);
    page.show();
    Script pick;
    pick.when([] { return window<TaxpayerPicker>() != nullptr; },
              [] { tolvar::test::click(window<TaxpayerPicker>()->sBtnOk); });
    page.AddClick();
    ReportTableModel *m = page.model();
    ASSERT_EQ(m->rowCount(), 6); // five rows and the totals
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    const int income = col(m, "yfgz");
    page.tblReport->setCurrentIndex(m->index(0, income));
    page.tblReport->setFocus();
    // The window system gives the page its window back once a refusal's message closes.
    const auto backFromMessage = [&] {
        page.activateWindow();
        return QTest::qWaitForWindowActive(&page);
    };

    const struct
    {
        const char *typed;
        Qt::Key commit; // Enter, then Down; or Down alone
        const char *shown;
        const char *refusal;
    } entries[] = {
        {"9000", Qt::Key_Return, "9000.00", nullptr},
        {"12000", Qt::Key_Enter, "12000.00", nullptr},
        {"12a", Qt::Key_Return, "0.00", "[收入额]的值[12a]不是数字！"},
        {"7x", Qt::Key_Down, "0.00", "[收入额]的值[7x]不是数字！"},
        {"8000", Qt::Key_Return, "8000.00", nullptr},
    };
    for (int row = 0; row < 5; ++row) {
        const auto &e = entries[row];
        SCOPED_TRACE(e.typed);
        ASSERT_EQ(page.tblReport->currentIndex(), m->index(row, income));
        std::string told;
        Script refusal;
        if (e.refusal)
            answer(refusal, 1, &told);
        for (const char *c = e.typed; *c; ++c) // each key to whatever holds the focus
            QTest::keyClick(QApplication::focusWidget(), *c);
        QWidget *editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && page.tblReport->viewport()->isAncestorOf(editor)); // it opened
        if (e.commit != Qt::Key_Down)
            QTest::keyClick(QApplication::focusWidget(), e.commit);
        ASSERT_TRUE(!e.refusal || e.commit == Qt::Key_Down || backFromMessage());
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        ASSERT_TRUE(!e.refusal || backFromMessage());
        QTest::qWait(0); // what the keys left for the event loop
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(editorWarnings.join("\n").toStdString(), "");
        EXPECT_EQ(page.tblReport->viewport()->findChildren<QLineEdit *>(), QList<QLineEdit *>());
        EXPECT_EQ(QApplication::focusWidget(), page.tblReport);
        EXPECT_EQ(m->index(row, income).data().toString(), e.shown);
        if (e.refusal) {
            EXPECT_TRUE(refusal.finished());
            EXPECT_EQ(told, e.refusal);
        }
    }
    EXPECT_EQ(m->index(5, income).data().toString(), "29000.00"); // the totals row
}

// The note above the grid says which rows are entered by hand, and follows the rows: a severance
// without its years is typed by hand until the years are there.
TEST_F(PagesTest, TheNoteNamesWhatIsEnteredByHand)
{
    const std::string demo = testsupport::readFile(testsupport::sourceDir() + "/data/pzb/1002.xml");
    ReportPage page(nullptr, *FindReportKind("SeveranceReport"), services, work,
                    FormulaBook::parse(demo));
    page.show();
    EXPECT_FALSE(page.lblNote->isVisibleTo(&page)); // the document names the method
    Script script;
    script.when([] { return window<TaxpayerPicker>() != nullptr; },
                [] { tolvar::test::click(window<TaxpayerPicker>()->sBtnOk); });
    page.AddClick();
    ReportTableModel *m = page.model();
    const auto col = [&](const std::string &name) {
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->columnName(c) == name)
                return c;
        return -1;
    };
    EXPECT_TRUE(page.lblNote->isVisibleTo(&page));
    EXPECT_EQ(page.lblNote->text(), "张伟没有填写[工作年限]，填写后自动计算税额，否则请手工填写"
                                    "应纳税所得额、税率、速算扣除数和应纳税额。");
    EXPECT_TRUE(m->flags(m->index(0, col("ynse"))) & Qt::ItemIsEditable);
    ASSERT_TRUE(m->setData(m->index(0, col("bce")), "96000", Qt::EditRole));
    ASSERT_TRUE(m->setData(m->index(0, col("gznx")), "12", Qt::EditRole));
    EXPECT_FALSE(page.lblNote->isVisibleTo(&page));
    EXPECT_FALSE(m->flags(m->index(0, col("ynse"))) & Qt::ItemIsEditable);
    EXPECT_EQ(m->data(m->index(0, col("sjynse")), Qt::DisplayRole).toString(), "1080.00");

    // A report whose item the document gives no method says so from the start.
    ReportPage bonus(nullptr, *FindReportKind("MonthsBonusReport"), services, work,
                     FormulaBook::parse(demo));
    EXPECT_EQ(bonus.lblNote->text(), "税务机关下发的计算公式中没有所得项目[0104]的计算方法，请手工"
                                     "填写应纳税所得额、税率、速算扣除数和应纳税额。");
}

// The note appearing or growing leaves the grid where it is: the row under the operator's
// pointer stays the row his next click lands on.
TEST_F(PagesTest, TheNoteLeavesTheGridWhereItIs)
{
    // Long names: the note names the first few of them, and grows.
    for (int i = 1; i <= 6; ++i)
        con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, "
                     "sdyf, bdyf, cbbz) VALUES (?, '2', ?, '10', ?, '156', 0, 0, 1, '202601', "
                     "'999999', 0)",
                     {kAgent, "阿卜杜热合曼·买买提" + std::to_string(i),
                      "11010119800101010" + std::to_string(i)});
    const std::string demo = testsupport::readFile(testsupport::sourceDir() + "/data/pzb/1002.xml");
    ReportPage page(nullptr, *FindReportKind("SeveranceReport"), services, work,
                    FormulaBook::parse(demo));
    page.resize(420, 500);
    page.show();
    QTableView *grid = page.tblReport;
    const auto gridTop = [&] {
        QCoreApplication::processEvents();
        return grid->mapTo(&page, QPoint(0, 0)).y();
    };
    // Each add picks the first n people offered; their severances lack the years, so the note
    // names them.
    const auto add = [&](int n) {
        Script script;
        script.when([] { return window<TaxpayerPicker>() != nullptr; },
                    [n] {
                        PickListModel *people = window<TaxpayerPicker>()->model();
                        for (int i = n; i < people->rowCount(); ++i)
                            people->setTicked(i, false);
                        tolvar::test::click(window<TaxpayerPicker>()->sBtnOk);
                    });
        page.AddClick();
        EXPECT_TRUE(script.finished());
    };
    const int top = gridTop();
    ASSERT_FALSE(page.lblNote->isVisibleTo(&page));
    add(1);
    ASSERT_TRUE(page.lblNote->isVisibleTo(&page));
    EXPECT_EQ(gridTop(), top);
    const int oneName = page.lblNote->height();
    const QPoint pointer =
        grid->viewport()->mapTo(&page, grid->visualRect(page.model()->index(0, 1)).center());
    add(6);
    EXPECT_EQ(gridTop(), top);
    EXPECT_GT(page.lblNote->height(), oneName); // it grew
    EXPECT_EQ(grid->indexAt(grid->viewport()->mapFrom(&page, pointer)).row(), 0);
}

// However long a note, the page asks no more room for it than a few lines: the window it docks
// in keeps to the screen, and the grid keeps its room.
TEST_F(PagesTest, ALongNoteKeepsThePageItsSize)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *page = new ReportPage(nullptr, *FindReportKind("WageReport"), services, work,
                                FormulaBook::current());
    layout->addWidget(page);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int least = window.minimumSizeHint().height();
    QStringList lines;
    for (int i = 0; i < 20000; ++i)
        lines << QStringLiteral("职工%1已申报：收入额12000.00、应纳税额345.00、应扣缴税额345.00。").arg(i);
    page->lblNote->setText(lines.join('\n'));
    page->lblNote->show();
    QCoreApplication::processEvents();
    const int line = page->lblNote->fontMetrics().lineSpacing();
    EXPECT_LE(window.minimumSizeHint().height(), least + 10 * line);
    EXPECT_LE(page->lblNote->height(), 10 * line);
    EXPECT_EQ(window.size(), QSize(1000, 700));
    EXPECT_GT(page->tblReport->height(), 300);
}

// On the non-wage page a person is offered again once his row has its item, a second row of an
// item he has is refused with the reason, and each item is computed by its method; the note
// says what relief beyond the tax overpaid. On the bonus page the note names a bonus whose
// shortfall method assumed no wage while its person has no wage row.
TEST_F(PagesTest, TheNonWagePageTakesARowPerItemAndTheNoteSaysWhatToCheck)
{
    const std::string demo = testsupport::readFile(testsupport::sourceDir() + "/data/pzb/1002.xml");
    ReportPage page(nullptr, *FindReportKind("NonWageReport"), services, work,
                    FormulaBook::parse(demo));
    page.show();
    ReportTableModel *m = page.model();
    int offered = -1;
    const auto add = [&] {
        Script script;
        script.when([] { return window<TaxpayerPicker>() != nullptr; },
                    [&] {
                        offered = window<TaxpayerPicker>()->model()->rowCount();
                        tolvar::test::click(window<TaxpayerPicker>()->sBtnOk);
                    });
        page.AddClick();
        EXPECT_TRUE(script.finished());
    };
    add();
    ASSERT_TRUE(m->setData(m->index(0, col(m, "sdxm")), "0400", Qt::EditRole));
    ASSERT_TRUE(m->setData(m->index(0, col(m, "sre")), "10000", Qt::EditRole));
    add();
    EXPECT_EQ(offered, 1); // 张伟 again
    ASSERT_EQ(m->rowCount(), 3);
    {
        Script refusal;
        std::string why;
        refusal.when([] { return msgDlg("") != nullptr; },
                     [&] {
                         why = msgDlg("")->lblMsg->text().trimmed().toStdString();
                         msgDlg("")->sBtnLeftClick();
                     });
        EXPECT_FALSE(m->setData(m->index(1, col(m, "sdxm")), "0400", Qt::EditRole));
        EXPECT_TRUE(QTest::qWaitFor([&] { return refusal.finished(); }, 20000));
        EXPECT_EQ(why, "纳税人[张伟]在本报表中已经有所得项目[0400]的一行！");
    }
    ASSERT_TRUE(m->setData(m->index(1, col(m, "sdxm")), "0500", Qt::EditRole));
    ASSERT_TRUE(m->setData(m->index(1, col(m, "sre")), "10000", Qt::EditRole));
    // Labour 10000 - 2000 at 20 %; royalties the same, less 30 %.
    EXPECT_EQ(m->data(m->index(0, col(m, "ynse")), Qt::DisplayRole).toString(), "1600.00");
    EXPECT_EQ(m->data(m->index(1, col(m, "ynse")), Qt::DisplayRole).toString(), "1120.00");
    EXPECT_FALSE(m->flags(m->index(1, col(m, "ynse"))) & Qt::ItemIsEditable);
    EXPECT_FALSE(page.lblNote->isVisibleTo(&page));
    ASSERT_TRUE(m->setData(m->index(1, col(m, "jmse")), "1200", Qt::EditRole));
    EXPECT_EQ(m->data(m->index(1, col(m, "sjynse")), Qt::DisplayRole).toString(), "0.00");
    EXPECT_TRUE(page.lblNote->isVisibleTo(&page));
    EXPECT_EQ(page.lblNote->text(), "减免税额超过应纳税额（多缴）：张伟多80.00元，其应扣缴税额为0.00。");

    // No wage row of 张伟 in the month: the bonus's tax took the whole deduction off.
    ReportPage bonus(nullptr, *FindReportKind("AnnualBonusReport"), services, work,
                     FormulaBook::parse(demo));
    bonus.show();
    Script pick;
    pick.when([] { return window<TaxpayerPicker>() != nullptr; },
              [] { tolvar::test::click(window<TaxpayerPicker>()->sBtnOk); });
    bonus.AddClick();
    ReportTableModel *b = bonus.model();
    ASSERT_TRUE(b->setData(b->index(0, col(b, "jje")), "40000", Qt::EditRole));
    // 35000 / 12 = 2916.67 at 3 %.
    EXPECT_EQ(b->data(b->index(0, col(b, "ynse")), Qt::DisplayRole).toString(), "1050.00");
    EXPECT_EQ(bonus.lblNote->text(), "张伟在本月没有工资薪金收入的行，全年一次性奖金收入的税额是按当月"
                                     "工资薪金低于费用扣除标准、从奖金中减除差额后计算的；如果漏填了"
                                     "当月的工资薪金，会少扣缴税款。");
    ASSERT_TRUE(b->setData(b->index(0, col(b, "yfgz")), "6000", Qt::EditRole));
    EXPECT_FALSE(bonus.lblNote->isVisibleTo(&bonus));
}

// The non-wage page shows the staff number as every other report does: its table has none, so
// each row shows its person's, as added and as read back once saved.
TEST_F(PagesTest, TheNonWagePageShowsTheStaffNumber)
{
    const std::string demo = testsupport::readFile(testsupport::sourceDir() + "/data/pzb/1002.xml");
    const auto page = [&] {
        return std::make_unique<ReportPage>(nullptr, *FindReportKind("NonWageReport"), services,
                                            work, FormulaBook::parse(demo));
    };
    auto nonWage = page();
    ReportTableModel *m = nonWage->model();
    ReportPage wages(nullptr, *FindReportKind("WageReport"), services, work, {});
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(m->headerData(c, Qt::Horizontal, Qt::DisplayRole),
                  wages.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole))
            << c;
    Script pick;
    pick.when([] { return window<TaxpayerPicker>() != nullptr; },
              [] { tolvar::test::click(window<TaxpayerPicker>()->sBtnOk); });
    nonWage->AddClick();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->index(0, 0).data().toString(), "1");
    EXPECT_EQ(m->index(0, 1).data().toString(), "张伟");
    ASSERT_TRUE(m->setData(m->index(0, col(m, "sdxm")), "0400", Qt::EditRole));
    ASSERT_TRUE(m->setData(m->index(0, col(m, "sre")), "10000", Qt::EditRole));
    Script saved;
    answer(saved, 1);
    ASSERT_TRUE(nonWage->SaveClick()) << nonWage->book().lastError();
    auto again = page();
    ASSERT_EQ(again->model()->rowCount(), 2);
    EXPECT_EQ(again->model()->index(0, 0).data().toString(), "1");
    EXPECT_EQ(again->model()->index(1, 0).data().toString(), "合计");
}

// The bonus page takes the wage and exempt items of a person with a wage row from the wage page's
// saved row: shown in his row, not typed, the tax worked out with them. Each save of the wage
// page is followed: brought forward, the bonus page reads again, and asks first, saying why,
// when it has unsaved rows.
TEST_F(PagesTest, TheBonusPageTakesTheMonthsWageFromTheWagePage)
{
    const std::string demo = testsupport::readFile(testsupport::sourceDir() + "/data/pzb/1002.xml");
    const auto open = [&](const char *report) {
        auto page = std::make_unique<ReportPage>(nullptr, *FindReportKind(report), services, work,
                                                 FormulaBook::parse(demo));
        page->setAttribute(Qt::WA_DeleteOnClose, false);
        page->show();
        Script pick;
        pick.when([] { return window<TaxpayerPicker>() != nullptr; },
                  [] { tolvar::test::click(window<TaxpayerPicker>()->sBtnOk); });
        page->AddClick();
        return page;
    };
    const auto save = [](ReportPage &page) {
        Script saved;
        saved.when([] { return msgDlg("保存成功") != nullptr; }, [] { msgDlg("")->sBtnLeftClick(); });
        EXPECT_TRUE(page.SaveClick());
        EXPECT_TRUE(saved.finished());
    };
    const auto enter = [](ReportPage &page, const char *column, const char *value) {
        ReportTableModel *m = page.model();
        ASSERT_TRUE(m->setData(m->index(0, col(m, column)), value, Qt::EditRole)) << column;
    };
    const auto bringForward = [](ReportPage &page, int button) {
        std::string question;
        Script script;
        answer(script, button, &question);
        page.BroughtForward();
        return question;
    };

    const std::unique_ptr<ReportPage> wages = open("WageReport");
    enter(*wages, "yfgz", "20000");
    enter(*wages, "ylbx", "1600");
    save(*wages);

    const std::unique_ptr<ReportPage> bonus = open("AnnualBonusReport");
    ReportTableModel *b = bonus->model();
    const auto cell = [&](const char *column) {
        return b->data(b->index(0, col(b, column)), Qt::DisplayRole).toString().toStdString();
    };
    enter(*bonus, "jje", "40000");
    EXPECT_EQ(cell("yfgz"), "20000.00");
    EXPECT_EQ(cell("msxmhj"), "1600.00");
    EXPECT_EQ(cell("ynse"), "3790.00"); // 40000 / 12 at 10 %: 4000 - 210
    for (const char *c : {"yfgz", "ylbx"})
        EXPECT_FALSE(b->flags(b->index(0, col(b, c))) & Qt::ItemIsEditable) << c;
    EXPECT_FALSE(bonus->lblNote->isVisibleTo(bonus.get()));
    save(*bonus);

    // The wage page saves 4000: the bonus page reads again without a question. 2400 after the
    // exempt items, 2600 short: 37400 / 12 at 10 %: 3740 - 210.
    enter(*wages, "yfgz", "4000");
    save(*wages);
    EXPECT_EQ(bringForward(*bonus, 3), "");
    EXPECT_FALSE(bonus->book().dirty());
    EXPECT_EQ(cell("yfgz"), "4000.00");
    EXPECT_EQ(cell("ynse"), "3530.00");

    // With an unsaved bonus row the next wage save is asked about; 不保存 reads again.
    enter(*bonus, "jmse", "30");
    enter(*wages, "yfgz", "8000");
    save(*wages);
    const std::string question = bringForward(*bonus, 2);
    EXPECT_NE(question.find("该月的工资薪金收入已经保存，本页的当月工资薪金随之改变"),
              std::string::npos)
        << question;
    EXPECT_EQ(cell("yfgz"), "8000.00");
    EXPECT_EQ(cell("jmse"), "0.00");
    EXPECT_EQ(cell("ynse"), "3790.00");
}

// The item column of the non-wage page shows each item's name beside its code and offers the
// item list to pick from; the row keeps the code. Every heading and figure of the grid shows
// whole in the skin's font.
TEST_F(PagesTest, TheItemColumnNamesItsItemAndPicksFromTheList)
{
    const SkinFontSize skin(12);
    const std::string demo = testsupport::readFile(testsupport::sourceDir() + "/data/pzb/1002.xml");
    ReportPage page(nullptr, *FindReportKind("NonWageReport"), services, work,
                    FormulaBook::parse(demo));
    page.SetIncomeItems({{"0400", "劳务报酬所得"}, {"0500", "稿酬所得"}, {"1000", "偶然所得"}});
    page.resize(900, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    Script pick;
    pick.when([] { return window<TaxpayerPicker>() != nullptr; },
              [] { tolvar::test::click(window<TaxpayerPicker>()->sBtnOk); });
    page.AddClick();
    ReportTableModel *m = page.model();
    const QModelIndex item = m->index(0, col(m, "sdxm"));
    ASSERT_TRUE(m->setData(item, "0400", Qt::EditRole));
    ASSERT_TRUE(m->setData(m->index(0, col(m, "sre")), "30000", Qt::EditRole));
    EXPECT_EQ(item.data().toString(), "0400 劳务报酬所得");
    EXPECT_EQ(item.data(Qt::EditRole).toString(), "0400");

    page.tblReport->setCurrentIndex(item);
    page.tblReport->edit(item);
    QPointer<QComboBox> box = page.tblReport->viewport()->findChild<QComboBox *>("cboSdxm");
    ASSERT_NE(box, nullptr);
    QStringList offered;
    for (int i = 0; i < box->count(); ++i)
        offered << box->itemText(i);
    EXPECT_EQ(offered, (QStringList{"0400 劳务报酬所得", "0500 稿酬所得", "1000 偶然所得"}));
    EXPECT_EQ(box->currentText(), "0400 劳务报酬所得");
    box->setCurrentIndex(1);
    emit box->activated(1);
    EXPECT_EQ(page.book().rows()[0].sdxm, "0500");
    EXPECT_EQ(item.data().toString(), "0500 稿酬所得");
    // Royalties by their own method: 30000 less 20 %, at 20 % less 30 %.
    EXPECT_EQ(m->index(0, col(m, "ynse")).data().toString(), "3360.00");
    EXPECT_TRUE(!box || !box->isVisible()); // the pick closed the editor
    // Every heading and figure shows whole, the totals too; the items offered fit.
    for (int c = 0; c < m->columnCount(); ++c)
        for (QTableView *grid : {page.tblReport, page.tblTotals})
            EXPECT_EQ(cutTexts(grid, c).join(" | ").toStdString(), "")
                << grid->objectName().toStdString() << " " << c;
    for (const QString &text : offered)
        EXPECT_GE(page.tblReport->columnWidth(item.column()),
                  page.tblReport->fontMetrics().horizontalAdvance(text))
            << text.toStdString();
}

// A month's payroll over a billion: every figure of the rows and of the totals under them shows
// whole when the page is read, after a save and when it reads the month again, the totals in
// their bold font, also while a typed figure lengthens them.
TEST_F(PagesTest, PayrollFiguresShowWholeInTheRowsAndTheTotals)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    const SkinFontSize skin(12);
    const std::tuple<const char *, const char *, const char *, const char *> people[] = {
        {"1", "张伟", "110101198001010010", "451967916.67"},
        {"2", "李娜", "110101198502020021", "451967916.67"},
        {"3", "王芳", "110101199003030040", "451967916.66"}};
    for (const auto &[gh, xm, zzhm, wage] : people) {
        if (std::string(gh) != "1") // 张伟 is a taxpayer already
            con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, "
                         "drbz, sdyf, bdyf, dqyf, cbbz) VALUES (?, ?, ?, '10', ?, '156', 0, 0, "
                         "1, '202601', '999999', '', 0)",
                         {kAgent, std::string(gh), std::string(xm), std::string(zzhm)});
        con->execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, "
                     "yfgz, ylbx, zfgjj, gxcs) VALUES (?, ?, ?, '10', ?, '0101', ?, ?, 0, ?, ?, "
                     "?, 1)",
                     {kAgent, std::string(gh), std::string(xm), std::string(zzhm), kMonth,
                      kMonth, Currency::parseOr(wage, {}), Currency::parseOr("36157433.33", {}),
                      Currency::parseOr("54236150.00", {})});
    }
    ReportPage page(nullptr, *FindReportKind("WageReport"), services, work,
                    FormulaBook::current());
    page.resize(1200, 500);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ReportTableModel *m = page.model();
    const int yfgz = col(m, "yfgz");
    const auto total = [&](int column) {
        return page.tblTotals->model()->index(0, column).data().toString().toStdString();
    };
    const auto cut = [&](std::initializer_list<QTableView *> grids) {
        QStringList out;
        for (int c = m->personColumns(); c < m->columnCount(); ++c)
            for (QTableView *grid : grids)
                out << cutTexts(grid, c);
        return out.join(" | ").toStdString();
    };
    ASSERT_EQ(total(yfgz), "1355903750.00");
    EXPECT_EQ(cut({page.tblReport, page.tblTotals}), "") << "read";

    // A typed figure adds a digit to totals, which widen their columns. Saved, every figure is
    // measured again.
    ASSERT_TRUE(m->setData(m->index(0, yfgz), "9451967916.67", Qt::EditRole));
    ASSERT_EQ(total(yfgz), "10355903750.00");
    EXPECT_EQ(cut({page.tblTotals}), "") << "typed";
    {
        Script saved;
        saved.when([] { return msgDlg("保存成功") != nullptr; },
                   [] { msgDlg("")->sBtnLeftClick(); });
        ASSERT_TRUE(page.SaveClick());
    }
    EXPECT_EQ(cut({page.tblReport, page.tblTotals}), "") << "saved";

    // The month's rows changed elsewhere: read again, with another digit.
    con->execute("UPDATE zcgzxjmxb SET yfgz = ? WHERE gh = '2'",
                 {Currency::parseOr("99451967916.67", {})});
    NoteRowsChanged(kMonth);
    page.BroughtForward();
    ASSERT_EQ(total(yfgz), "109355903750.00");
    EXPECT_EQ(cut({page.tblReport, page.tblTotals}), "") << "read again";
}

TEST_F(PagesTest, ASentMonthShowsWhyAndOffersNoChange)
{
    con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk) VALUES (?, 'W1', ?, 1, 0)",
                 {kAgent, kMonth});
    ReportPage report(nullptr, *FindReportKind("AnnualBonusReport"), services, work, {});
    EXPECT_TRUE(report.lblNote->text().contains("已经发送"));
    EXPECT_FALSE(report.sbtnAdd->isEnabled());
    EXPECT_FALSE(report.sbtnSave->isEnabled());
    TaxpayerPage taxpayers(nullptr, services, work, codes);
    EXPECT_FALSE(taxpayers.sbtnAdd->isEnabled());
    EXPECT_FALSE(taxpayers.lblNote->text().isEmpty());
}

// A page shows the month the operator works on now: brought forward after the choice changed,
// it reads the new month and its declaration state; with unsaved rows it asks first, and a
// declined change is asked about again only when the operator saves.
TEST_F(PagesTest, APageFollowsTheMonthInWork)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    TaxpayerPage taxpayers(nullptr, services, work, codes);
    auto wages = std::make_unique<ReportPage>(nullptr, *FindReportKind("WageReport"), services,
                                              work, FormulaBook::current());
    // Another month, then sent: each page follows, without a question.
    choose("202606");
    con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk) VALUES (?, 'W6', '202606', "
                 "1, 0)",
                 {kAgent});
    for (BusinessPage *page : {static_cast<BusinessPage *>(&taxpayers),
                               static_cast<BusinessPage *>(wages.get())}) {
        page->BroughtForward();
        EXPECT_TRUE(page->lblTitle->text().contains("2026年06月")) << page->objectName().toStdString();
        EXPECT_TRUE(page->lblNote->text().contains("已经发送"));
    }
    EXPECT_FALSE(wages->sbtnSave->isEnabled());
    EXPECT_FALSE(taxpayers.sbtnAdd->isEnabled());
    // A correction started: the kind follows.
    con->execute("UPDATE sbzb SET sbbz = 0, sblx = 1 WHERE wysbh = 'W6'");
    choose("202606", 0, 1);
    wages->FollowWork();
    EXPECT_TRUE(wages->lblTitle->text().endsWith("修正")) << wages->lblTitle->text().toStdString();
    EXPECT_TRUE(wages->sbtnSave->isEnabled());

    // Unsaved rows of 2026年05月, then the month changes: asked; 取消 keeps them.
    choose(kMonth);
    wages = wagesWithUnsavedRow();
    choose("202606", 0, 1);
    std::string question;
    {
        Script script;
        answer(script, 3, &question);
        wages->FollowWork();
        EXPECT_TRUE(script.finished());
    }
    EXPECT_NE(question.find("2026年06月"), std::string::npos) << question;
    EXPECT_TRUE(wages->book().dirty());
    EXPECT_EQ(wages->book().work().sdyf, kMonth);
    wages->BroughtForward(); // the same change is not asked about twice
    EXPECT_EQ(wages->book().work().sdyf, kMonth);
    // Saving asks again: 保存 writes the rows into their own month, then the page follows.
    {
        Script script;
        answer(script, 1);
        script.when([] { return msgDlg("保存成功") != nullptr; },
                    [] { msgDlg("")->sBtnLeftClick(); });
        EXPECT_TRUE(wages->SaveClick());
        EXPECT_TRUE(script.finished());
    }
    EXPECT_EQ(savedWages(kMonth), 1);
    EXPECT_EQ(savedWages("202606"), 0);
    EXPECT_EQ(wages->book().work().sdyf, "202606");
    EXPECT_FALSE(wages->book().dirty());
}

// Rows of the month changed elsewhere (a correction cancelled or started, an exchange): the
// month's pages read them again when they come forward, without a question while they hold
// nothing unsaved. With unsaved edits the report asks; 取消 keeps them until the month's rows
// change again.
TEST_F(PagesTest, APageReadsItsMonthAgainWhenItsRowsChangeElsewhere)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    con->execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, "
                 "yfgz, gxcs) VALUES (?, '1', '张伟', '10', '110101198001010010', '0101', ?, ?, "
                 "0, 8000, 1)",
                 {kAgent, kMonth, kMonth});
    ReportPage wages(nullptr, *FindReportKind("WageReport"), services, work,
                     FormulaBook::current());
    TaxpayerPage taxpayers(nullptr, services, work, codes);
    const auto wage = [&] {
        return wages.book().rows().empty() ? Currency()
                                            : wages.book().rows()[0].value("yfgz");
    };
    ASSERT_EQ(wage(), Currency::fromInt(8000));
    ASSERT_EQ(taxpayers.book().rows().size(), 1u);
    // Brought forward with a question answered 取消 (3) or 不保存 (2); the question asked.
    const auto bringForward = [&](BusinessPage &page, int button = 3) {
        std::string question;
        Script script;
        answer(script, button, &question);
        page.BroughtForward();
        return question;
    };

    // The rows as a cancel leaves them: another wage, another taxpayer.
    con->execute("UPDATE zcgzxjmxb SET yfgz = 9500");
    con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, "
                 "sdyf, bdyf, dqyf, cbbz) VALUES (?, '2', '李娜', '10', '110101198502020021', "
                 "'156', 0, 0, 1, '202601', '999999', '', 0)",
                 {kAgent});
    // Another month's change: the report stays; a taxpayer row spans months, the list reads.
    NoteRowsChanged("202604");
    EXPECT_EQ(bringForward(wages), "");
    EXPECT_EQ(wage(), Currency::fromInt(8000));
    EXPECT_EQ(bringForward(taxpayers), "");
    EXPECT_EQ(taxpayers.book().rows().size(), 2u);
    // The month's change: read again without a question.
    NoteRowsChanged(kMonth);
    EXPECT_EQ(bringForward(wages), "");
    EXPECT_EQ(wage(), Currency::fromInt(9500));
    EXPECT_FALSE(wages.book().dirty());

    // Unsaved edits and a change of the month: asked; 取消 keeps the edits.
    ASSERT_TRUE(wages.model()->setData(wages.model()->index(0, col(wages.model(), "yfgz")),
                                       "10000", Qt::EditRole));
    con->execute("UPDATE zcgzxjmxb SET yfgz = 7000");
    NoteRowsChanged({});
    const std::string question = bringForward(wages);
    EXPECT_NE(question.find("该月的数据已经被撤销、修正、自查或数据通讯改变"), std::string::npos)
        << question;
    EXPECT_TRUE(wages.book().dirty());
    EXPECT_EQ(wage(), Currency::fromInt(10000));
    EXPECT_TRUE(wages.lblNote->text().contains("保存时会再次询问"));
    EXPECT_EQ(bringForward(wages), ""); // the same change is not asked about twice
    // The next change of the month is asked about; 不保存 reads the month again.
    NoteRowsChanged(kMonth);
    EXPECT_FALSE(bringForward(wages, 2).empty());
    EXPECT_FALSE(wages.book().dirty());
    EXPECT_EQ(wage(), Currency::fromInt(7000));
}

// Every close of a page with unsaved rows asks 保存 / 不保存 / 取消; 取消 keeps it open. While no
// one can be asked the rows go unsaved and the log names the page.
TEST_F(PagesTest, ClosingAPageWithUnsavedRowsAsks)
{
    ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));
    struct Case
    {
        int button; // 0: unattended
        bool closed;
        std::int64_t saved;
    };
    for (const Case c : {Case{3, false, 0}, Case{2, true, 0}, Case{1, true, 1}, Case{0, true, 0}}) {
        SCOPED_TRACE(c.button);
        con->execute("DELETE FROM zcgzxjmxb");
        auto page = wagesWithUnsavedRow();
        page->show();
        std::string question;
        bool closed = false;
        {
            Script script;
            if (c.button) {
                answer(script, c.button, &question);
                if (c.button == 1)
                    script.when([] { return msgDlg("保存成功") != nullptr; },
                                [] { msgDlg("")->sBtnLeftClick(); });
                closed = page->close();
            } else {
                const hostedforms::UnattendedCloses unattended;
                closed = page->close();
            }
            EXPECT_TRUE(script.finished());
        }
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(savedWages(kMonth), c.saved);
        if (c.button)
            EXPECT_EQ(question, "[正常工资薪金收入]的数据已经修改，是否保存？");
        else
            EXPECT_NE(lastNotice().find("正常工资薪金收入"), std::string::npos) << lastNotice();
    }
}

// The taxpayer form fills the sex and birth date a resident identity number carries, as it is
// typed and, for a person stored without them, as the form opens; a field's red message goes as
// soon as the field is right.
TEST_F(PagesTest, TheTaxpayerFormFillsFromTheIdentityNumberAndClearsRightedMessages)
{
    TaxpayerPage page(nullptr, services, work, codes);
    Taxpayer t;
    t.zzlx = "10";
    t.gj = "156";
    Taxpayer stored = t;
    stored.xm = "张伟";
    stored.zzhm = "110101198001010010";
    auto *changing = new TaxpayerDialog(page.book(), stored, false, &page);
    EXPECT_EQ(changing->edtCsny->text(), "1980-01-01");
    EXPECT_EQ(changing->cboXb->currentText(), "男");
    delete changing;

    auto *dlg = new TaxpayerDialog(page.book(), t, true, &page);
    dlg->edtZzhm->setText("110101198502020022");
    EXPECT_EQ(dlg->edtCsny->text(), "1985-02-02");
    EXPECT_EQ(dlg->cboXb->currentText(), "女");
    dlg->edtZzhm->setText("11010119800101001X"); // not valid: nothing more is filled
    EXPECT_EQ(dlg->edtCsny->text(), "1985-02-02");

    dlg->edtCsny->setText("1980-13-01");
    Script script;
    answer(script, 1);
    dlg->SaveClick();
    EXPECT_TRUE(script.finished());
    QLabel *zzhm = dlg->errorLabel("zzhm");
    ASSERT_FALSE(zzhm->isHidden());
    EXPECT_TRUE(zzhm->wordWrap());
    EXPECT_FALSE(dlg->errorLabel("csny")->isHidden());
    EXPECT_TRUE(dlg->errorLabel("xm")->isHidden() == false); // the name is empty
    dlg->edtXm->setText("李四");
    EXPECT_TRUE(dlg->errorLabel("xm")->isHidden());
    EXPECT_FALSE(zzhm->isHidden()); // still wrong
    dlg->edtZzhm->setText("110101198001010037");
    EXPECT_TRUE(zzhm->isHidden());
    // The number entered gives the birth date in place of 1980-13-01.
    EXPECT_EQ(dlg->edtCsny->text(), "1980-01-01");
    EXPECT_TRUE(dlg->errorLabel("csny")->isHidden());
    delete dlg;
}

// A man's identity number changed to a woman's: the form takes her sex and birth date from it;
// a sex set back against the number is refused at the sex field and nothing is stored.
TEST_F(PagesTest, ANumberOfTheOtherSexChangesTheSexOrIsRefused)
{
    con->execute("UPDATE nsrjcxxzb SET xb = '1', csny = ?", {DateTime::fromDate(1980, 1, 1)});
    const std::string woman = "110101199303030628";
    TaxpayerPage page(nullptr, services, work, codes);
    std::string refusal;
    Script script;
    script
        .when([] { return window<TaxpayerDialog>() != nullptr; },
              [&] {
                  auto *dlg = window<TaxpayerDialog>();
                  EXPECT_EQ(dlg->cboXb->currentText(), "男");
                  dlg->edtZzhm->setText(QString::fromStdString(woman));
                  EXPECT_EQ(dlg->cboXb->currentText(), "女");
                  EXPECT_EQ(dlg->edtCsny->text(), "1993-03-03");
                  dlg->cboXb->setCurrentIndex(dlg->cboXb->findData("1"));
                  tolvar::test::click(dlg->sBtnSave);
              })
        .when([] { return msgDlg("") != nullptr; },
              [&] {
                  refusal = msgDlg("")->lblMsg->text().trimmed().toStdString();
                  msgDlg("")->sBtnLeftClick();
                  auto *dlg = window<TaxpayerDialog>();
                  EXPECT_FALSE(dlg->errorLabel("xb")->isHidden());
                  EXPECT_EQ(con->query("SELECT count(*) FROM nsrjcxxzb WHERE zzhm = ?", {woman})
                                .field(0)
                                .toInt(),
                            0);
                  dlg->cboXb->setCurrentIndex(dlg->cboXb->findData("2"));
                  EXPECT_TRUE(dlg->errorLabel("xb")->isHidden());
                  tolvar::test::click(dlg->sBtnSave);
              });
    page.EditClick();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(refusal, "性别与身份证号码不符！");
    const conduit::Query stored = con->query("SELECT xb, csny FROM nsrjcxxzb WHERE zzhm = ?",
                                             {woman});
    ASSERT_FALSE(stored.eof());
    EXPECT_EQ(stored.field("xb").toString(), "2");
    EXPECT_EQ(stored.field("csny").toDateTime().format("yyyy-mm-dd"), "1993-03-03");
    ASSERT_EQ(page.tblTaxpayers->rowCount(), 1);
    EXPECT_EQ(page.tblTaxpayers->item(0, 5)->text(), "女");
}

// The lists of payments, penalties and late fees show every heading and text whole in the font
// the skin gives them, also after the skin changes.
TEST_F(PagesTest, TheExchangeListsShowEveryHeadingAndTextWhole)
{
    tabula::setConnection(con);
    for (const auto &[sbbh, sksx, amount] :
         {std::tuple{"1", "10", "21967.00"}, std::tuple{"2", "30", "1234567.89"},
          std::tuple{"3", "40", "1.50"}})
        con->execute("INSERT INTO jkmxxx (wysbh, sbbh, zsxm_dm, zspm_dm, skssq_s, skssq_z, sdyf, "
                     "kjywrbm, sjynse, bcjnje, znts, jkqx, sksx, jkzt) VALUES "
                     "('11010800000000120260501', ?, '05', '0101', '20260501', '20260531', "
                     "'202605', ?, ?, ?, 3, '20260615', ?, 0)",
                     {std::string(sbbh), kAgent, Currency::parseOr(amount, {}),
                      Currency::parseOr(amount, {}), std::string(sksx)});
    con->execute("INSERT INTO swxzcfjds (nbbh, wysbh, kjywrbm, wsbh_cfjds, swjg_mc, wfqk, flyj, "
                 "fj, fsrq_cfjds) VALUES ('1', '11010800000000120260501', ?, "
                 "'演示税罚〔20260615〕1号', '演示税务局', '逾期申报', "
                 "'《税收征收管理法》第六十二条', 50, '20260615')",
                 {kAgent});
    const SkinFontSize skin(14);
    for (ExchangeListPage *(*make)(QWidget *) :
         {&NewTaxPaymentPage, &NewPenaltyPage, &NewLateFeePage}) {
        std::unique_ptr<ExchangeListPage> page(make(nullptr));
        page->setAttribute(Qt::WA_DeleteOnClose, false);
        page->resize(1600, 500);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        SCOPED_TRACE(page->objectName().toStdString());
        ASSERT_GT(page->tblRows->rowCount(), 0);
        // Another skin's font, and a font the table takes where the page is docked.
        const std::pair<const char *, std::function<void()>> changes[] = {
            {"skin", [&] {
                 keystone::globalParam().giSysFontSize = 18;
                 page->ApplySkin();
             }},
            {"docked", [&] {
                 QFont f = page->tblRows->font();
                 f.setPointSize(20);
                 page->tblRows->setFont(f);
             }}};
        for (const auto &[name, change] : changes) {
            change();
            // The last column takes the rest of the width.
            for (int c = 0; c + 1 < page->tblRows->columnCount(); ++c)
                EXPECT_EQ(cutTexts(page->tblRows, c).join(" | ").toStdString(), "") << name;
        }
    }
    tabula::setConnection(nullptr);
}

// The payment lists name each levy item beside its code (the fine's and the late fee's, and the
// item list's) and show months as people read them; brought forward after another page's
// payment, a list shows what the payment left.
TEST_F(PagesTest, ThePaymentListsNameItemsAndMonthsAndFollowAPayment)
{
    tabula::setConnection(con);
    con->execute("INSERT INTO pzb (lxid, kjywrbm, xmlwj) VALUES ('1001', ?, ?)",
                 {kAgent, Bytes{testsupport::readFile(testsupport::sourceDir() +
                                                      "/data/pzb/1001.xml")}});
    codedict::FreeCodeDictionaries(); // the item list of this database
    for (const auto &[zspm, sksx] : {std::pair{"0101", "10"}, {"9901", "30"}, {"9900", "40"}})
        con->execute("INSERT INTO jkmxxx (wysbh, sbbh, zsxm_dm, zspm_dm, skssq_s, skssq_z, sdyf, "
                     "kjywrbm, sjynse, bcjnje, znts, jkqx, sksx, jkzt) VALUES "
                     "('11010800000000120260501', '1', '05', ?, '20260501', '20260531', "
                     "'202605', ?, 10, 10, 3, '20260615', ?, 0)",
                     {std::string(zspm), kAgent, std::string(sksx)});
    std::unique_ptr<ExchangeListPage> payment(NewTaxPaymentPage(nullptr));
    std::unique_ptr<ExchangeListPage> fees(NewLateFeePage(nullptr));
    const auto cells = [](ExchangeListPage &page, int column) {
        QStringList out;
        for (int r = 0; r < page.tblRows->rowCount(); ++r)
            out << page.tblRows->item(r, column)->text();
        return out;
    };
    const auto column = [](ExchangeListPage &page, const QString &caption) {
        for (int c = 0; c < page.tblRows->columnCount(); ++c)
            if (page.tblRows->horizontalHeaderItem(c)->text() == caption)
                return c;
        return -1;
    };
    const int item = column(*payment, "征收品目"), month = column(*payment, "所得月份"),
              state = column(*payment, "状态");
    ASSERT_GE(std::min({item, month, state}), 0);
    QStringList items = cells(*payment, item);
    items.sort();
    EXPECT_EQ(items, (QStringList{"0101 正常工资薪金", "9900 滞纳金", "9901 罚款"}));
    EXPECT_EQ(cells(*payment, month), QStringList(3, "2026年05月"));
    EXPECT_EQ(cells(*fees, item), QStringList{"9900 滞纳金"});
    EXPECT_EQ(cells(*fees, state), QStringList{"未缴款"});

    // Paid on the payment page: the rows are paid and the late fee goes.
    con->execute("UPDATE jkmxxx SET jkzt = 3 WHERE kjywrbm = ? AND jkzt IN (0, 2)", {kAgent});
    con->execute("DELETE FROM jkmxxx WHERE kjywrbm = ? AND zspm_dm = '9900' AND sksx = '40'",
                 {kAgent});
    fees->BroughtForward();
    EXPECT_EQ(fees->tblRows->rowCount(), 0);
    payment->BroughtForward();
    EXPECT_EQ(payment->tblRows->rowCount(), 0);
    tabula::setConnection(nullptr);
    codedict::FreeCodeDictionaries();
}

TEST(FunctionFiles, EveryFunctionTheDemoNamesIsServed)
{
    const std::string data = testsupport::sourceDir() + "/data/ZEDOV/";
    const auto load = [](const std::string &path) {
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
        QDomDocument doc;
        EXPECT_TRUE(doc.setContent(&f)) << path;
        return doc;
    };
    std::set<std::string> codes;
    const QDomNodeList functions = load(data + "Func03.xml").elementsByTagName("FUNCTION");
    for (int i = 0; i < functions.size(); ++i) {
        const QDomElement f = functions.at(i).toElement();
        const std::string code = f.firstChildElement("CODE").text().toStdString();
        const std::string name = f.firstChildElement("FUNC_NAME").text().toStdString();
        SCOPED_TRACE(code);
        EXPECT_TRUE(Serves(name)) << name;
        EXPECT_EQ(f.firstChildElement("ENABLE").text(), "True");
        EXPECT_EQ(f.firstChildElement("VISIBLE").text(), "True");
        codes.insert(code);
    }
    // Every entry of the tree that runs something names a function.
    const QDomNodeList menus = load(data + "Menu03.xml").elementsByTagName("POSTTION");
    for (int i = 0; i < menus.size(); ++i) {
        const QDomElement m = menus.at(i).toElement();
        if (m.firstChildElement("EVENT").text() == "True") {
            EXPECT_TRUE(codes.count(m.firstChildElement("CODE").text().toStdString()))
                << m.firstChildElement("CODE").text().toStdString();
        }
    }
    // And every code the main page's and the back-entry page's buttons and menus carry.
    for (const ReportKind &k : ReportKinds())
        EXPECT_TRUE(codes.count(k.code)) << k.code;
    for (const char *code : {"03012-01-05-00-00", "03021-02-15-00-00", "03031-03-02-00-00",
                             "03031-03-03-00-00", "03031-03-04-00-00", "03031-03-05-00-00",
                             "03071-07-03-00-00", "03000-07-00-00-00"})
        EXPECT_TRUE(codes.count(code)) << code;
}
