// Printing as on paper: through the Qt printer device into PDF files (landscape pages, a printer
// with unprintable edges, a PDF file chosen as the printer, each job's own paper), printing from
// the preview and the failures it shows, the texts of the preview and the page setup, designed
// reports, row tables and title text rows.

#include "configured_fixture.h"

#include "qelv/pressa/device.h"
#include "qelv/pressa/memo.h"
#include "qelv/pressa/reportsafecall.h"
#include "qelv/pressa/rvformpreview.h"
#include "qelv/pressa/rvformsetup.h"
#include "qelv/pressa/rvreport.h"
#include "qelv/pressa/rvrptglobal.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace qelv::pressa {
namespace {

using namespace test;

// The process-wide device becomes the Qt printer writing a PDF file, as the print dialog's
// "print to file" leaves it; margins (mm) stand for a printer's unprintable edges.
class PdfPrinterScope
{
public:
    // The factory captures the file and margins by value because it runs later, whenever the
    // device is built; null margins leave the printer's own.
    explicit PdfPrinterScope(const QString &file, const QMarginsF &marginsMm = {})
    {
        SetRPDevFactory([file, marginsMm] {
            auto d = std::make_unique<QtPrinterDevice>();
            d->printer().setOutputFileName(file);
            if (!marginsMm.isNull())
                d->printer().setPageMargins(marginsMm, QPageLayout::Millimeter);
            return d;
        });
    }
    // Clearing the factory when the scope ends keeps this PDF device from outliving the test.
    ~PdfPrinterScope() { SetRPDevFactory(nullptr); }
    // dynamic_cast on a reference throws std::bad_cast if the current device is some other kind.
    static QtPrinterDevice &device() { return dynamic_cast<QtPrinterDevice &>(RPDev()); }
};

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // Waits at most 60 seconds and returns only standard output, so a tool that fails to start
    // yields an empty string and no pages.
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The size of each page of a PDF file in whole points, as "842 x 595".
std::vector<std::string> pageSizes(const QString &pdf)
{
    std::vector<std::string> out;
    // With a page range, pdfinfo prints one size line per page. Sizes such as 841.89 round to 842,
    // so A4 portrait reads "595 x 842".
    static const QRegularExpression size(QStringLiteral("size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    auto it = size.globalMatch(run(QStringLiteral("pdfinfo"), {"-f", "1", "-l", "999", pdf}));
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back(std::to_string(std::lround(m.captured(1).toDouble())) + " x " +
                      std::to_string(std::lround(m.captured(2).toDouble())));
    }
    return out;
}

// Page 1 of a PDF file as a picture at the resolution.
QImage firstPage(const QString &pdf, int dpi)
{
    const QString prefix = pdf + "-page";
    // -singlefile makes pdftoppm write prefix.png with no page number, which the next line loads;
    // a null image means the tool produced nothing.
    run(QStringLiteral("pdftoppm"),
        {"-r", QString::number(dpi), "-f", "1", "-l", "1", "-png", "-singlefile", pdf, prefix});
    return QImage(prefix + ".png");
}

// The smallest rectangle holding every dark pixel.
QRect inkBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The caption and text of a message box shown while it is awaited.
struct Shown
{
    QString caption;
    QString text;
    // The handle returned by onModalOf; tests set it to true once the awaited box has shown, so no
    // later box is answered.
    std::shared_ptr<bool> stop;
};

// Answers the next message box, keeping what it showed.
std::shared_ptr<Shown> answerMessage()
{
    auto shown = std::make_shared<Shown>();
    // The handler shares the Shown with the caller through the shared pointer, records the caption
    // and text, then accepts the box so the code that raised it goes on.
    shown->stop = onModalOf<QMessageBox>([shown](QMessageBox &box) {
        shown->caption = box.windowTitle();
        shown->text = box.text();
        box.accept();
    });
    return shown;
}

// Report parameters as name=value pairs, given to every PrintReport call here that takes
// parameters.
const ParamList kParams{"kjywr=演示科技有限公司", "ssq=2026年11月", "xm=张三", "bz=已缴清"};

// ---- on paper ----

TEST(OnPaper, LandscapeSetupGivesLandscapePagesWithEveryColumnAndTheFooter)
{
    DemoReport demo;
    ASSERT_TRUE(demo.copied);
    const QString pdf = demo.dir.path() + "/landscape.pdf";
    PdfPrinterScope printer(pdf);
    TPrintConfig pc;
    std::string err;
    // The current setup is read first, so only paper and orientation change when it is written
    // back.
    GetSetupConfig(demo.setup, demo.config, pc, err);
    pc.Paper = "A4";
    // Orient 1 turns the A4 page, which the sizes below read as 842 x 595 points.
    pc.Orient = 1;
    ASSERT_TRUE(WriteSetupConfig(demo.setup, demo.config, pc, err)) << err;
    ASSERT_TRUE(demo.print(err)) << err;
    EXPECT_EQ(pageSizes(pdf), std::vector<std::string>{"842 x 595"});
    const std::string text = pdfText(pdf);
    for (const char *want :
         {"工号", "应纳税额", "实缴税额", "345.00", "465.00", "填表日期", "第 1/1页"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

TEST(OnPaper, TwoJobsInOneProcessEachGetTheirOwnPaper)
{
    Fixture fx(10);
    DemoReport demo;
    ASSERT_TRUE(demo.copied);
    const QString pdf = fx.dir.path() + "/job.pdf";
    PdfPrinterScope printer(pdf);
    std::string err;
    // A form on a paper of its own size, then a list whose setup names no paper: the printer's.
    ASSERT_TRUE(PrintReport(fx.project, fx.position, fx.setup, false, false, nullptr, nullptr,
                            &kParams, err))
        << err;
    // The form prints on its own paper size.
    EXPECT_EQ(pageSizes(pdf), std::vector<std::string>{"568 x 340"});
    // The second job overwrites the same file; its A4 portrait size shows the first job's paper
    // did not carry over.
    ASSERT_TRUE(demo.print(err)) << err;
    EXPECT_EQ(pageSizes(pdf), std::vector<std::string>{"595 x 842"});
    EXPECT_NE(pdfText(pdf).find("实缴税额"), std::string::npos);
}

TEST(OnPaper, PdfFileChosenAsThePrinterIsSetUpAndWritten)
{
    Fixture fx;
    const QString pdf = fx.dir.path() + "/chosen.pdf";
    PdfPrinterScope printer(pdf);
    // The PDF device counts as an installed printer and reports a ready status.
    EXPECT_TRUE(CheckPrinterExists());
    std::string msg;
    EXPECT_TRUE(CheckPrinterStatus(RPDev().deviceName(), msg)) << msg;

    bool shown = false;
    onModalOf<TRsSetupForm>([&](TRsSetupForm &form) {
        // The setup form names the PDF printer together with its output file.
        EXPECT_EQ(form.lbl_DriverName->text(),
                  QString::fromUtf8(QtPrinterDevice::kPdfPrinter) + " on " + pdf);
        EXPECT_GT(form.cmb_papers->count(), 5);
        EXPECT_EQ(form.cmb_papers->currentText(), "A4");
        // Every label and button of the general page shows its whole text.
        for (QWidget *w : form.pgGeneral->findChildren<QWidget *>()) {
            if (!w->isVisible() ||
                !(qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)))
                continue;
            const QString what = qobject_cast<QLabel *>(w)
                                     ? qobject_cast<QLabel *>(w)->text()
                                     : qobject_cast<QAbstractButton *>(w)->text();
            EXPECT_GE(w->width(), w->sizeHint().width()) << what.toStdString();
            EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << what.toStdString();
        }
        // A picture of the form is saved in the binary directory.
        form.grab().save(QString::fromStdString(binaryDir()) + "/pressa-setup.png");
        shown = true;
        // Confirming the setup lets the print go on.
        form.Btn_OK->click();
    });
    std::string err;
    ASSERT_TRUE(PrintReport(fx.project, fx.custom, fx.setup, false, true, nullptr,
                            fx.rowsSource.get(), &kParams, err))
        << err;
    EXPECT_TRUE(shown);
    EXPECT_EQ(pageSizes(pdf).size(), 2u);
    const std::string text = pdfText(pdf);
    // The trailing space keeps "职工1" from matching "职工10" through "职工19".
    for (const char *want : {"职工1 ", "职工60", "第 2/2页"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

// ---- printing from the preview ----

TEST(PreviewPrint, PrintsThePreviewedPagesWhereThePreviewShowsThem)
{
    Fixture fx(100);
    const QString pdf = fx.dir.path() + "/printed.pdf";
    // Unprintable: 12 mm on the left, 16 mm at the top, 6 mm at the right and the bottom.
    PdfPrinterScope printer(pdf, QMarginsF(12, 16, 6, 6));
    QImage shown;
    int pages = 0;
    onModalOf<TRsPreviewForm>([&](TRsPreviewForm &form) {
        // The first page is rendered at zoom 100 and copied before printing, as the on-screen side
        // of the comparison.
        form.NDRPreview->SetZoom(100);
        form.NDRPreview->RenderPage(1);
        shown = form.NDRPreview->PageImage().copy();
        pages = form.NDRPreview->Pages;
        // Printing runs inside the preview, and Exit then closes it so PrintReport can return.
        form.actnFile_PrintExecute();
        form.actnFile_Exit->trigger();
    });
    std::string err;
    ASSERT_TRUE(PrintReport(fx.project, fx.custom, fx.setup, true, false, nullptr,
                            fx.rowsSource.get(), &kParams, err))
        << err;
    // The preview counted three pages, and the file holds three A4 portrait pages.
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(pageSizes(pdf), std::vector<std::string>(3, "595 x 842"));
    // The preview draws at 96 dots per inch; the printed page is read back at the same.
    const QImage printed = firstPage(pdf, 96);
    ASSERT_FALSE(printed.isNull());
    ASSERT_FALSE(shown.isNull());
    const QRect onScreen = inkBox(shown);
    const QRect onPaper = inkBox(printed);
    // One millimetre at 96 dots per inch is about 3.78 pixels, the tolerance for each edge of the
    // ink box, so the unprintable edges must not shift what is printed.
    const double mm = 96 / 25.4;
    EXPECT_LE(std::abs(onScreen.left() - onPaper.left()), mm)
        << onScreen.left() << " " << onPaper.left();
    EXPECT_LE(std::abs(onScreen.top() - onPaper.top()), mm)
        << onScreen.top() << " " << onPaper.top();
    EXPECT_LE(std::abs(onScreen.right() - onPaper.right()), mm);
    EXPECT_LE(std::abs(onScreen.bottom() - onPaper.bottom()), mm);
}

// A printer's unprintable edges are those of the page it is given: a form on a landscape paper,
// whose setup names no orientation, is measured in landscape and printed where the preview
// shows it.
// Printing a report of several pages: at each page the wait cursor and the status window, the
// only window taking input, are up and name the page printed before it, and a window asked to
// repaint has repainted by the next page. Afterwards both are gone.
TEST(PreviewPrint, EachPageShowsTheWaitAndTheWindowsRepaintInBetween)
{
    Fixture fx(100);
    struct Page
    {
        int cursor = -1;
        QString status, text;
        bool modal = false;
        int paints = 0;
    };
    // Counts paint events reaching its window; returning false lets every event through.
    struct Watch : QObject
    {
        QWidget window;
        int paints = 0;
        std::vector<Page> pages;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    };
    // Shared between the test and the device, which the factory builds later.
    auto watch = std::make_shared<Watch>();
    watch->window.resize(200, 100);
    watch->window.show();
    // Waiting for exposure lets later update() calls lead to paint events.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&watch->window));
    watch->window.installEventFilter(watch.get());
    class WatchedPdf : public PdfDevice
    {
    public:
        WatchedPdf(const QString &file, std::shared_ptr<Watch> watch)
            : PdfDevice(file.toStdString())
            , m_watch(std::move(watch))
        {}
        // Before each page starts, the device records the cursor, the status window and the paint
        // count, then asks the window to repaint. The next page's count shows whether events ran
        // in between.
        void beginPage(double w, double h) override
        {
            Page p;
            const QCursor *c = QApplication::overrideCursor();
            // -1 stands for no override cursor.
            p.cursor = c ? c->shape() : -1;
            if (RvStatusForm && RvStatusForm->isVisible()) {
                p.status = RvStatusForm->windowTitle();
                p.text = RvStatusForm->StatusLabel->text();
                p.modal = QApplication::activeModalWidget() == RvStatusForm;
            }
            p.paints = m_watch->paints;
            m_watch->pages.push_back(p);
            m_watch->window.update();
            PdfDevice::beginPage(w, h);
        }

    private:
        std::shared_ptr<Watch> m_watch;
    };
    const QString pdf = fx.dir.path() + "/watched.pdf";
    // The factory captures by reference, so it is cleared right after printing, before any
    // assertion can leave the test, and never outlives pdf or watch.
    SetRPDevFactory([&] { return std::make_unique<WatchedPdf>(pdf, watch); });
    std::string err;
    const bool printed = PrintReport(fx.project, fx.custom, fx.setup, false, false, nullptr,
                                     fx.rowsSource.get(), &kParams, err);
    SetRPDevFactory(nullptr);
    ASSERT_TRUE(printed) << err;
    ASSERT_EQ(watch->pages.size(), 3u);
    for (std::size_t i = 0; i < watch->pages.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const Page &p = watch->pages[i];
        EXPECT_EQ(p.cursor, Qt::WaitCursor);
        EXPECT_EQ(p.status, "正在打印报表");
        EXPECT_TRUE(p.modal);
        if (i > 0) {
            // Page i + 1 sees the status of the page before it: at the second page the text reads
            // 1/3.
            EXPECT_EQ(p.text, QStringLiteral("正在打印第 %1/3 页").arg(i));
            // A higher count than at the previous page means the window repainted between the two.
            EXPECT_GT(p.paints, watch->pages[i - 1].paints);
        }
    }
    // Both the wait cursor and the status window are gone once printing returns.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(RvStatusForm, nullptr);
    EXPECT_EQ(pageSizes(pdf).size(), 3u);
}

TEST(PreviewPrint, ALandscapeFormIsMeasuredInItsOwnOrientation)
{
    Fixture fx(5);
    // The fake printer gets the same unprintable edges as the portrait test above.
    FakePrinterScope printer(fx.dir.path());
    printer.script->marginsMm = QMarginsF(12, 16, 6, 6);
    QImage shown;
    onModalOf<TRsPreviewForm>([&](TRsPreviewForm &form) {
        form.NDRPreview->SetZoom(100);
        form.NDRPreview->RenderPage(1);
        shown = form.NDRPreview->PageImage().copy();
        form.actnFile_PrintExecute();
        form.actnFile_Exit->trigger();
    });
    std::string err;
    ASSERT_TRUE(PrintReport(fx.project, fx.position, fx.setup, true, false, nullptr, nullptr,
                            &kParams, err))
        << err;
    // The fake printer's first document is doc1.pdf in the fixture's folder.
    const QString pdf = fx.dir.path() + "/doc1.pdf";
    // One page, of the form's own landscape size.
    ASSERT_EQ(pageSizes(pdf), std::vector<std::string>{"568 x 340"});
    EXPECT_EQ(RPDev().orientation(), kOrientLandscape); // the printed document turned it
    const QImage printed = firstPage(pdf, 96);
    ASSERT_FALSE(printed.isNull());
    ASSERT_FALSE(shown.isNull());
    const QRect onScreen = inkBox(shown);
    const QRect onPaper = inkBox(printed);
    ASSERT_FALSE(onScreen.isEmpty());
    const double mm = 96 / 25.4;
    // Only the left and top edges are compared here.
    EXPECT_LE(std::abs(onScreen.left() - onPaper.left()), mm)
        << onScreen.left() << " " << onPaper.left();
    EXPECT_LE(std::abs(onScreen.top() - onPaper.top()), mm)
        << onScreen.top() << " " << onPaper.top();
}

TEST(PreviewPrint, FailuresAreShownToTheUser)
{
    struct Case
    {
        const char *name;
        // false passes an empty setup path, so saving the page setup fails.
        bool keepSetupFile;
        std::function<void(TRsPreviewForm &)> act;
        const char *message;
    } cases[] = {
        {"a printer that cannot start", true,
         [](TRsPreviewForm &form) {
             // A folder that does not exist keeps the printer from starting.
             PdfPrinterScope::device().printer().setOutputFileName("/nonexistent/folder/x.pdf");
             form.actnFile_PrintExecute();
         },
         "报表打印时出错!"},
        {"a page setup that cannot be saved", false,
         [](TRsPreviewForm &form) {
             // Registered before the options action opens the setup form, so OK is clicked as soon
             // as the form shows.
             onModalOf<TRsSetupForm>([](TRsSetupForm &setup) { setup.Btn_OK->click(); });
             form.actnFile_OptionsExecute();
         },
         "打印机配置文件路径为空!"},
    };
    for (const auto &c : cases) {
        Fixture fx(5);
        PdfPrinterScope printer(fx.dir.path() + "/preview.pdf");
        std::shared_ptr<Shown> shown;
        onModalOf<TRsPreviewForm>([&](TRsPreviewForm &form) {
            // Registered from inside the preview, so only a box raised while the preview is open
            // is answered.
            shown = answerMessage();
            c.act(form);
            form.actnFile_Exit->trigger();
        });
        std::string err;
        ASSERT_TRUE(PrintReport(fx.project, fx.custom, c.keepSetupFile ? fx.setup : "", true, false,
                                nullptr, fx.rowsSource.get(), &kParams, err))
            << err;
        // shown is set only if the preview opened.
        ASSERT_TRUE(shown);
        *shown->stop = true;
        EXPECT_EQ(shown->caption.toStdString(), "提示") << c.name;
        // startsWith allows the message to carry more detail after the expected text.
        EXPECT_TRUE(shown->text.startsWith(QString::fromUtf8(c.message)))
            << c.name << ": " << shown->text.toStdString();
    }
}

TEST(PreviewWindow, SpeaksChineseAndOpensOnAWholePageWidth)
{
    Fixture fx(100);
    bool checked = false;
    onModalOf<TRsPreviewForm>([&](TRsPreviewForm &form) {
        // At the opening zoom the page view fits the viewport's width.
        EXPECT_LE(form.PageView->width(), form.ScrollBox1->viewport()->width());
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        // Accelerator marks such as "(&P)" are removed before looking for Latin letters.
        static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)"));
        int buttons = 0;
        for (QAction *a : form.ToolBar->actions()) {
            // Separators and embedded widgets are skipped; every other action counts as a toolbar
            // button.
            if (a->isSeparator() || qobject_cast<QWidgetAction *>(a))
                continue;
            ++buttons;
            const QString caption = QString(a->text()).remove(accelerator);
            EXPECT_FALSE(caption.isEmpty() || caption.contains(latin)) << caption.toStdString();
            EXPECT_FALSE(a->toolTip().isEmpty() || a->toolTip().contains(latin))
                << a->toolTip().toStdString();
        }
        EXPECT_EQ(buttons, 12);
        // The zoom shown follows fitting the page.
        form.actnZoom_Page->trigger();
        // The zoom after fitting the page, rounded to a whole percent; the zoom box and the status
        // bar must both show it.
        const QString zoom = QString::number(std::lround(form.NDRPreview->ZoomFactor));
        EXPECT_NE(zoom, "100");
        EXPECT_EQ(form.cmb_zoom->text(), zoom);
        EXPECT_TRUE(form.sbarMain->currentMessage().contains("当前缩放: " + zoom + "%"))
            << form.sbarMain->currentMessage().toStdString();
        // On a 1280 x 800 screen the page's width shows at its natural size.
        form.resize(1280, 760);
        form.NDRPreview->SetZoom(100);
        // At zoom 100 the page's width still fits the 1280-wide window.
        EXPECT_LE(form.PageView->width(), form.ScrollBox1->viewport()->width());
        form.grab().save(QString::fromStdString(binaryDir()) + "/pressa-preview.png");
        checked = true;
        form.actnFile_Exit->trigger();
    });
    std::string err;
    ASSERT_TRUE(PrintReport(fx.project, fx.custom, fx.setup, true, false, nullptr,
                            fx.rowsSource.get(), &kParams, err))
        << err;
    EXPECT_TRUE(checked);
}

// ---- designed reports ----

TEST(DesignedReport, RunsFromTheProjectWithTheCallersRows)
{
    Fixture fx;
    const QString project = fx.dir.path() + "/designed.rav";
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The project has a header band with the title, the unit and page numbers, a data band of name
    // and amount, and a band totalling the amounts.
    f.write(R"(<RaveProject>
  <Param Name="Unit">元</Param>
  <DataView Name="Rows" Connection="Elsewhere">
    <Field Kind="String" Name="RowsXm" FieldName="xm"/>
    <Field Kind="BCD" Name="RowsSre" FieldName="sre" DisplayFormat="#,##0.00"/>
  </DataView>
  <Report Name="Designed">
    <Page Name="Page1" Width="8.27" Height="11.69">
      <Region Name="Region1" Left="0.5" Top="0.5" Width="7" Height="10">
        <Band Name="Head" Height="0.6" PrintLoc="1" PrintOcc="3" Controller="Body">
          <DataText Name="Caption" Width="7" Height="0.3" Justify="Center"
                    DataField="Param.ReportTitle + '（' + Param.Unit + '）'"/>
          <DataText Name="PageNo" Top="0.3" Width="7" Height="0.2" Justify="Right"
                    DataField="'第 ' + Report.CurrentPage + '/' + Report.TotalPages + '页'"/>
        </Band>
        <DataBand Name="Body" Height="0.25" DataView="Rows">
          <DataText Name="Name" Width="2" Height="0.2" DataField="xm"/>
          <DataText Name="Amount" Left="2" Width="2" Height="0.2" DataField="sre" Justify="Right"/>
        </DataBand>
        <Band Name="Sum" Height="0.3" PrintLoc="128" PrintOcc="1" Controller="Body">
          <Text Name="SumLabel" Width="2" Height="0.2">合计</Text>
          <CalcText Name="Total" Left="2" Width="2" Height="0.2" DataField="sre"
                    DisplayFormat="#,##0.00" Controller="Body" CalcType="1" Justify="Right"/>
        </Band>
      </Region>
    </Page>
  </Report>
</RaveProject>
)");
    f.close();
    struct Case
    {
        // Added to the configuration's Report element; the blanks around ' Designed ' are trimmed
        // before the report is looked up, so that case succeeds.
        const char *attributes;
        bool ok;
        const char *err;
    } cases[] = {
        {"Name=' Designed ' DataView='Rows'", true, ""},
        // The designed view reads the caller's rows only when the configuration binds it.
        {"Name='Designed'", false, "报表打印控件调用出错!"},
        {"Name='Designed' DataView='Body'", false, "打印过程中出现错误!"},
        {"Name='Nothing'", false, "没有找到名称为:[Nothing]的报表!"},
    };
    for (const auto &c : cases) {
        const QString cfg = writeConfig(fx.dir.path(),
                                        QStringLiteral(
                                            "<Report Title='设计的报表' Type='RvModel' %1/>")
                                            .arg(c.attributes));
        // Cleared so nothing from an earlier case remains in it.
        fx.printer.script->copiesPerDoc.clear();
        std::string err;
        EXPECT_EQ(PrintReport(project.toStdString(), cfg.toStdString(), fx.setup, false, false,
                              nullptr, fx.rowsSource.get(), nullptr, err),
                  c.ok)
            << c.attributes;
        EXPECT_EQ(err, c.err) << c.attributes;
        // Failing cases end once their message has been checked.
        if (!c.ok)
            continue;
        const std::string text = pdfText(fx.dir.path() + "/doc1.pdf");
        // Both pages carry the header, and 481,830.00 is the total of the amounts over all rows.
        for (const char *want : {"设计的报表（元）", "第 1/2页", "第 2/2页", "职工1 ", "8,001.00",
                                 "职工60", "合计", "481,830.00"})
            EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    }
}

// ---- row tables and title text rows ----

// What a built band holds, rounded to thousandths of an inch: texts as (kind, text, top, left,
// width) and rules as (kind, top, left, length).
struct BandContents
{
    // Multisets make the comparison ignore order while still counting duplicates.
    std::multiset<std::tuple<std::string, std::string, double, double, double>> texts;
    std::multiset<std::tuple<std::string, double, double, double>> rules;
};

// What the first band whose name starts with the prefix holds, of those in the report's region.
BandContents contentsOf(const TRvReport &job, const std::string &bandPrefix)
{
    // Only the first page of the report is searched.
    const Page &page = *job.Project->FindReport(job.ReportName)->FirstPage();
    const Component *band = nullptr;
    for (const auto &c : page.Owned())
        if (!band && c->Parent() == job.Region && c->Name.rfind(bandPrefix, 0) == 0)
            band = c.get();
    BandContents out;
    for (const auto &c : page.Owned()) {
        if (!band || c->Parent() != band)
            continue;
        // Vertical rules are measured by their height, horizontal rules by their width.
        if (auto *v = dynamic_cast<TRaveVLine *>(c.get()))
            out.rules.emplace("V", r3(v->Top), r3(v->Left), r3(v->Height));
        else if (auto *h = dynamic_cast<TRaveHLine *>(c.get()))
            out.rules.emplace("H", r3(h->Top), r3(h->Left), r3(h->Width));
        else if (auto *m = dynamic_cast<TRaveMemo *>(c.get()))
            out.texts.emplace("memo", m->Text(), r3(m->Top), r3(m->Left), r3(m->Width));
        else if (auto *d = dynamic_cast<TRaveDataText *>(c.get()))
            out.texts.emplace("data", d->DataField, r3(d->Top), r3(d->Left), r3(d->Width));
    }
    return out;
}

TEST(CustomLayout, RowTablesCutTheLastCellAndRuleAllButEmptyCells)
{
    Fixture fx;
    // In the first row 50% + 30% + 25% + 10% exceeds 100%, so C is cut to the remaining 20% and D
    // gets no room. The second row holds a two-line cell and an RvNull cell.
    const QString cfg = QStringLiteral(
        "<Report Type='RvCustom'><Band Type='Header'>"
        "<Row Height='10'><T Type='RvText'>标题</T></Row>"
        "<RowTable Height='20'>"
        "<Row Height='10'><A Type='RvText' LengthBase='50%'>甲</A>"
        "<B Type='RvParam' LengthBase='30%'>'乙'</B>"
        "<C Type='RvText' LengthBase='25%'>丙</C><D Type='RvText' LengthBase='10%'>丁</D></Row>"
        "<Row Height='10'><L Type='RvLines' LengthBase='40%'><L1 Type='RvText' Height='4'>上</L1>"
        "<L2 Type='RvParam'>'下'</L2></L><N Type='RvNull' LengthBase='60%'>空</N></Row>"
        "</RowTable></Band><Band Type='DataView'>"
        "<DataField Field='xm' Type='RvString' Visible='1' Length='30'/></Band></Report>");
    TRvReport job;
    job.SetProjectFile(fx.project);
    job.ConfigFile = writeConfig(fx.dir.path(), cfg).toStdString();
    std::string err;
    ASSERT_TRUE(job.InitReport(err)) << err;
    const BandContents got = contentsOf(job, "BandHeader");

    const double W = job.ReportWidth;
    const double mm = 1 / 25.4;
    // The table starts below the 10 mm title row, which begins 0.01 inch down.
    const double top = 0.01 + 10 * mm; // below the text row
    const double second = top + 10 * mm;
    const double fh = GetInchFontHeight("Arial", 10);
    // One line of text in a cell of height h at its top t: lines fitted by the memo rule.
    auto memoTop = [fh](double t, double h) { return h - fh < 0 ? t : t + (h - fh) / 2; };
    // Each text is inset 0.02 inch on both sides, so its width is 0.04 less than its cell's. The
    // RvNull cell from 0.4 W gets no text and no bottom or right rule.
    const BandContents
        want{{{"memo", "甲", r3(memoTop(top, 10 * mm)), r3(0.02), r3(0.5 * W - 0.04)},
              {"data", "Param.MyParamPm89881", r3((10 * mm - fh) / 2 + top), r3(0.5 * W + 0.02),
               r3(0.3 * W - 0.04)},
              {"memo", "丙", r3(memoTop(top, 10 * mm)), r3(0.8 * W + 0.02), r3(0.2 * W - 0.04)},
              {"memo", "上", r3(memoTop(second, 4 * mm)), r3(0.02), r3(0.4 * W - 0.04)},
              {"data", "Param.MyParamPm89882", r3((10 * mm - fh) / 2 + second + 4 * mm), r3(0.02),
               r3(0.4 * W - 0.04)}},
             {{"H", r3(top), 0, r3(W)},
              {"V", r3(top), 0, r3(20 * mm)},
              {"V", r3(top), r3(0.5 * W), r3(10 * mm)},
              {"H", r3(second), 0, r3(0.5 * W)},
              {"V", r3(top), r3(0.8 * W), r3(10 * mm)},
              {"H", r3(second), r3(0.5 * W), r3(0.3 * W)},
              {"V", r3(top), r3(W), r3(10 * mm)},
              {"H", r3(second), r3(0.8 * W), r3(0.2 * W)},
              {"V", r3(second), r3(0.4 * W), r3(10 * mm)},
              {"H", r3(second + 10 * mm), 0, r3(0.4 * W)}}};
    EXPECT_EQ(got.texts, want.texts);
    EXPECT_EQ(got.rules, want.rules);
}

TEST(CustomLayout, TitleTextRowsShareTheirRuleAndSpanTheTable)
{
    Fixture fx;
    struct Case
    {
        const char *length; // of each of the two columns, mm
        bool stretched;     // the columns fill the page width
    } cases[] = {{"30", true}, {"150", false}};
    for (const auto &c : cases) {
        const QString cfg =
            QStringLiteral("<Report Type='RvCustom'><Band Type='DataTitle'>"
                           "<Row Type='RvTitleText' Height='8'><A Type='RvText' LengthBase='60%'>"
                           "单位</A><B Type='RvParam' LengthBase='50%'>'期间'</B></Row>"
                           "<Row Type='RvTitleText' Height='6'><C Type='RvText' "
                           "LengthBase='100%'>说明</C></Row>"
                           "</Band><Band Type='DataView'>"
                           "<DataField Field='a' Type='RvString' Visible='1' Length='%1'/>"
                           "<DataField Field='b' Type='RvString' Visible='1' Length='%1'/>"
                           "</Band></Report>")
                .arg(QString::fromUtf8(c.length));
        TRvReport job;
        job.SetProjectFile(fx.project);
        job.ConfigFile = writeConfig(fx.dir.path(), cfg).toStdString();
        std::string err;
        ASSERT_TRUE(job.InitReport(err)) << err;
        EXPECT_EQ(job.Scale() == 100, c.stretched) << c.length;
        // Unstretched, the table is as wide as its columns: 300 / 25.4 ≈ 11.81 inches.
        const double W = c.stretched ? job.ReportWidth : 2 * std::atof(c.length) / 25.4;
        EXPECT_EQ(r3(job.ColumnsWidth), r3(W)) << c.length;
        const BandContents got = contentsOf(job, "BandTitle");
        const double mm = 1 / 25.4;
        const double fh = GetInchFontHeight("Arial", 10);
        const double h1 = 8 * mm, h2 = 6 * mm;
        // Each text is centred in its own row, so the second row's text sits below the first row's
        // 8 mm.
        const BandContents
            want{{{"memo", "单位", r3((h1 - fh) / 2), r3(0.02), r3(0.6 * W - 0.04)},
                  {"data", "Param.MyParamPm89881", r3((h1 - fh) / 2), r3(0.6 * W + 0.02),
                   r3(0.4 * W - 0.04)},
                  {"memo", "说明", r3(h1 + (h2 - fh) / 2), r3(0.02), r3(W - 0.04)}},
                 // The band's own left and bottom edges, then the rows: the second text row draws no
                 // top rule of its own.
                 {{"V", 0, 0, r3(h1 + h2)},
                  {"H", r3(h1 + h2), 0, r3(W)},
                  {"H", 0, 0, r3(W)},
                  {"H", r3(h1), 0, r3(W)},
                  {"H", r3(h1 + h2), 0, r3(W)},
                  {"V", 0, r3(0.6 * W), r3(h1)},
                  {"V", 0, r3(W), r3(h1)},
                  {"V", r3(h1), r3(W), r3(h2)}}};
        EXPECT_EQ(got.texts, want.texts) << c.length;
        EXPECT_EQ(got.rules, want.rules) << c.length;
    }
}

} // namespace
} // namespace qelv::pressa
