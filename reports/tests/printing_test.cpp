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
    ~PdfPrinterScope() { SetRPDevFactory(nullptr); }
    static QtPrinterDevice &device() { return dynamic_cast<QtPrinterDevice &>(RPDev()); }
};

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The size of each page of a PDF file in whole points, as "842 x 595".
std::vector<std::string> pageSizes(const QString &pdf)
{
    std::vector<std::string> out;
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
    std::shared_ptr<bool> stop;
};

// Answers the next message box, keeping what it showed.
std::shared_ptr<Shown> answerMessage()
{
    auto shown = std::make_shared<Shown>();
    shown->stop = onModalOf<QMessageBox>([shown](QMessageBox &box) {
        shown->caption = box.windowTitle();
        shown->text = box.text();
        box.accept();
    });
    return shown;
}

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
    GetSetupConfig(demo.setup, demo.config, pc, err);
    pc.Paper = "A4";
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
    EXPECT_EQ(pageSizes(pdf), std::vector<std::string>{"568 x 340"});
    ASSERT_TRUE(demo.print(err)) << err;
    EXPECT_EQ(pageSizes(pdf), std::vector<std::string>{"595 x 842"});
    EXPECT_NE(pdfText(pdf).find("实缴税额"), std::string::npos);
}

TEST(OnPaper, PdfFileChosenAsThePrinterIsSetUpAndWritten)
{
    Fixture fx;
    const QString pdf = fx.dir.path() + "/chosen.pdf";
    PdfPrinterScope printer(pdf);
    EXPECT_TRUE(CheckPrinterExists());
    std::string msg;
    EXPECT_TRUE(CheckPrinterStatus(RPDev().deviceName(), msg)) << msg;

    bool shown = false;
    onModalOf<TRsSetupForm>([&](TRsSetupForm &form) {
        EXPECT_EQ(form.lbl_DriverName->text(), "PDF on " + pdf);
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
        form.grab().save(QString::fromStdString(binaryDir()) + "/pressa-setup.png");
        shown = true;
        form.Btn_OK->click();
    });
    std::string err;
    ASSERT_TRUE(PrintReport(fx.project, fx.custom, fx.setup, false, true, nullptr,
                            fx.rowsSource.get(), &kParams, err))
        << err;
    EXPECT_TRUE(shown);
    EXPECT_EQ(pageSizes(pdf).size(), 2u);
    const std::string text = pdfText(pdf);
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
        form.NDRPreview->SetZoom(100);
        form.NDRPreview->RenderPage(1);
        shown = form.NDRPreview->PageImage().copy();
        pages = form.NDRPreview->Pages;
        form.actnFile_PrintExecute();
        form.actnFile_Exit->trigger();
    });
    std::string err;
    ASSERT_TRUE(PrintReport(fx.project, fx.custom, fx.setup, true, false, nullptr,
                            fx.rowsSource.get(), &kParams, err))
        << err;
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(pageSizes(pdf), std::vector<std::string>(3, "595 x 842"));
    // The preview draws at 96 dots per inch; the printed page is read back at the same.
    const QImage printed = firstPage(pdf, 96);
    ASSERT_FALSE(printed.isNull());
    ASSERT_FALSE(shown.isNull());
    const QRect onScreen = inkBox(shown);
    const QRect onPaper = inkBox(printed);
    const double mm = 96 / 25.4;
    EXPECT_LE(std::abs(onScreen.left() - onPaper.left()), mm)
        << onScreen.left() << " " << onPaper.left();
    EXPECT_LE(std::abs(onScreen.top() - onPaper.top()), mm)
        << onScreen.top() << " " << onPaper.top();
    EXPECT_LE(std::abs(onScreen.right() - onPaper.right()), mm);
    EXPECT_LE(std::abs(onScreen.bottom() - onPaper.bottom()), mm);
}

TEST(PreviewPrint, FailuresAreShownToTheUser)
{
    struct Case
    {
        const char *name;
        bool keepSetupFile;
        std::function<void(TRsPreviewForm &)> act;
        const char *message;
    } cases[] = {
        {"a printer that cannot start", true,
         [](TRsPreviewForm &form) {
             PdfPrinterScope::device().printer().setOutputFileName("/nonexistent/folder/x.pdf");
             form.actnFile_PrintExecute();
         },
         "报表打印时出错!"},
        {"a page setup that cannot be saved", false,
         [](TRsPreviewForm &form) {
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
            shown = answerMessage();
            c.act(form);
            form.actnFile_Exit->trigger();
        });
        std::string err;
        ASSERT_TRUE(PrintReport(fx.project, fx.custom, c.keepSetupFile ? fx.setup : "", true, false,
                                nullptr, fx.rowsSource.get(), &kParams, err))
            << err;
        ASSERT_TRUE(shown);
        *shown->stop = true;
        EXPECT_EQ(shown->caption.toStdString(), "提示") << c.name;
        EXPECT_TRUE(shown->text.startsWith(QString::fromUtf8(c.message)))
            << c.name << ": " << shown->text.toStdString();
    }
}

TEST(PreviewWindow, SpeaksChineseAndOpensOnAWholePageWidth)
{
    Fixture fx(100);
    bool checked = false;
    onModalOf<TRsPreviewForm>([&](TRsPreviewForm &form) {
        EXPECT_LE(form.PageView->width(), form.ScrollBox1->viewport()->width());
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)"));
        int buttons = 0;
        for (QAction *a : form.ToolBar->actions()) {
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
        const QString zoom = QString::number(std::lround(form.NDRPreview->ZoomFactor));
        EXPECT_NE(zoom, "100");
        EXPECT_EQ(form.cmb_zoom->text(), zoom);
        EXPECT_TRUE(form.sbarMain->currentMessage().contains("当前缩放: " + zoom + "%"))
            << form.sbarMain->currentMessage().toStdString();
        // On a 1280 x 800 screen the page's width shows at its natural size.
        form.resize(1280, 760);
        form.NDRPreview->SetZoom(100);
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

} // namespace
} // namespace qelv::pressa
