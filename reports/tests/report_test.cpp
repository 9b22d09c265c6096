// A data report built through the object model over an SQLite query: run by the engine into a
// page stream, replayed on a recording renderer, printed to PDF (checked with the poppler tools)
// and to a PNG of page 1 in the build folder.

#include "qelv/pressa/report.h"

#include "pressa_testsupport.h"

#include "qelv/conduit/database.h"
#include "qelv/pressa/device.h"
#include "qelv/pressa/memo.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace qelv::pressa {
namespace {

using test::RecordingRender;

// Heading text that each page and the PDF text output are searched for.
const char *const kHeading = "扣缴个人所得税报告表";

// 90 withholding rows: 39 to an A4 page, so three pages with the totals on the last.
class TaxReport
{
public:
    // Rows are inserted inside one transaction and read back ordered by rowid, so row i is the
    // i-th row printed. The page-boundary checks rely on that order.
    explicit TaxReport(int rows = 90)
    {
        test::app();
        conduit::ConnectParams cp;
        cp.dbType = "SQLITE";
        cp.path = (dir.path() + "/rows.db").toStdString();
        con = conduit::Connection::open(cp);
        con->execute("CREATE TABLE kj (xm TEXT, zzhm TEXT, sre NUMERIC, ffrq TEXT, ynse NUMERIC)");
        con->begin();
        auto ins = con->prepare("INSERT INTO kj VALUES (?, ?, ?, ?, ?)");
        for (int i = 1; i <= rows; ++i)
            ins.execute(
                {"纳税人" + std::to_string(i), "11010119800101" + std::to_string(1000 + i),
                 Currency::fromRaw(50000000 + i * 12345),
                 "2026-11-" + std::string(i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1),
                 Currency::fromRaw(1500000 + i * 100)});
        con->commit();
        query = con->query("SELECT xm, zzhm, sre, ffrq, ynse FROM kj ORDER BY rowid");
        source = std::make_unique<QueryDataSource>(query);
        build();
    }

    void build()
    {
        project.Open();
        Report *report = project.NewReport();
        Page *page = report->FirstPage();
        // An A4 page in inches. The body region is 11.69 − 0.4 − 0.5 = 10.79 tall. Header and
        // titles take 0.8, leaving 9.99 / 0.25 = 39.96, so 39 data rows fit on a page.
        page->PageWidth = 8.27;
        page->PageHeight = 11.69;
        TRaveDataView *view = project.NewDataObject("DataView1");
        view->ConnectionName = "Rows";
        // Each view field is named after its connection and column and reads the column given as
        // the second argument.
        view->AddField<TRaveStringField>("Rows1xm", "xm");
        view->AddField<TRaveStringField>("Rows2zzhm", "zzhm");
        view->AddField<TRaveBCDField>("Rows3sre", "sre")->DisplayFormat = "#,##0.00";
        view->AddField<TRaveStringField>("Rows4ffrq", "ffrq");
        view->AddField<TRaveBCDField>("Rows5ynse", "ynse")->DisplayFormat = "0.00";
        // The project keeps source.get(), so source must outlive the project. The member order
        // guarantees this.
        project.SetConnection("Rows", source.get());
        project.SetParam("P1", "第 ");
        project.SetParam("P2", "/");
        project.SetParam("P3", "页");

        const double width = 7.67;
        auto *region = page->Add<TRaveRegion>(page, "Region1");
        region->Top = 0.4;
        region->Left = 0.3;
        region->Width = width;
        region->Height = page->PageHeight - 0.4 - 0.5;

        auto *data = page->Add<TRaveDataBand>(region, "BandData");
        auto *header = page->Add<TRaveBand>(region, "BandHeader");
        auto *titles = page->Add<TRaveBand>(region, "BandTitle");
        // Bands stack in the order of the region's children: header, titles, data, totals.
        data->SetParent(nullptr);
        // BandData was added before the header and title bands. Detaching and reattaching it moves
        // it behind them among the region's children.
        data->SetParent(region);
        auto *totals = page->Add<TRaveBand>(region, "BandTotal");
        header->Height = 0.5;
        header->Style = {kPrintBodyHeader, kOccurFirst | kOccurNewPage};
        // Header, titles and totals are all tied to the data band: the first two repeat on every
        // new page, and the totals come once after the data.
        header->SetControllerBand(data);
        titles->Height = 0.3;
        titles->Style = {kPrintBodyHeader, kOccurFirst | kOccurNewPage};
        titles->SetControllerBand(data);
        data->Height = 0.25;
        data->View = view;
        totals->Height = 0.25;
        totals->Style = {kPrintBodyFooter, kOccurFirst};
        totals->SetControllerBand(data);

        auto *heading = page->Add<TRaveText>(header, "Text1");
        heading->Text = kHeading;
        heading->Font.name = "宋体";
        heading->Font.size = 16;
        heading->Font.bold = true;
        heading->FontJustify = codes::kCenter;
        heading->Width = width;
        heading->Top = 0.1;

        const char *fields[] = {"xm", "zzhm", "sre", "ffrq", "ynse"};
        const char *titlesText[] = {"姓名", "身份证照号码", "收入额", "发放日期", "应纳税额"};
        // The widths add up to 7.67, the region width. The loop's running x gives column left
        // edges of 0, 1.4, 3.6, 5.1 and 6.3.
        const double widths[] = {1.4, 2.2, 1.5, 1.2, 1.37};
        double x = 0;
        for (int i = 0; i < 5; ++i) {
            auto *t = page->Add<TRaveText>(titles, "Text" + std::to_string(i + 2));
            t->Text = titlesText[i];
            t->FontJustify = codes::kCenter;
            t->Left = x;
            t->Width = widths[i];
            t->Top = 0.07;
            auto *d = page->Add<TRaveDataText>(data, "DataField" + std::to_string(i + 1));
            d->DataField = fields[i];
            // Data texts are inset 0.02 from each column edge. The two amount columns (indexes 2
            // and 4) are right-aligned.
            d->Left = x + 0.02;
            d->Width = widths[i] - 0.04;
            d->Top = 0.05;
            d->Truncate = true;
            d->FontJustify = i == 2 || i == 4 ? codes::kRight : codes::kLeft;
            for (TRaveBand *band :
                 {static_cast<TRaveBand *>(titles), static_cast<TRaveBand *>(data)}) {
                auto *v = page->Add<TRaveVLine>(band, "VLine");
                v->Left = x;
                v->Height = band->Height;
            }
            x += widths[i];
        }
        // After the loop x is 7.67. This adds the right-hand border and a bottom rule to both
        // bands, and topLine closes the top of the title row.
        for (TRaveBand *band : {static_cast<TRaveBand *>(titles), static_cast<TRaveBand *>(data)}) {
            auto *v = page->Add<TRaveVLine>(band, "VLine");
            v->Left = x;
            v->Height = band->Height;
            auto *h = page->Add<TRaveHLine>(band, "HLine");
            h->Top = band->Height;
            h->Width = width;
        }
        auto *topLine = page->Add<TRaveHLine>(titles, "HLine");
        topLine->Width = width;

        auto *label = page->Add<TRaveText>(totals, "DataField6");
        label->Text = "合计";
        label->Left = 0.02;
        label->Top = 0.05;
        for (int i : {2, 4}) {
            auto *sum = page->Add<TRaveCalcText>(totals, "DataCalcText");
            sum->Controller = data;
            sum->View = view;
            sum->DataField = fields[i];
            sum->DisplayFormat = "#,##0.00";
            sum->CalcType = kCalcSum;
            sum->FontJustify = codes::kRight;
            // 3.6 and 6.3 are the left edges of the income and tax columns, with the same 0.02
            // inset as the data texts.
            sum->Left = (i == 2 ? 3.6 : 6.3) + 0.02;
            sum->Width = widths[i] - 0.04;
            sum->Top = 0.05;
        }
        auto *count = page->Add<TRaveCalcText>(totals, "DataCalcText");
        count->Controller = data;
        count->DataField = "xm";
        count->CalcType = kCalcCount;
        // Placed in the second column (1.4 + 0.02). It counts the xm values the data band prints.
        count->Left = 1.42;
        count->Width = 2.0;
        count->Top = 0.05;

        auto *footerRegion = page->Add<TRaveRegion>(page, "RegionFooter");
        // Starts where the body region ends: 0.4 + 10.79 = 11.19.
        footerRegion->Top = region->Top + region->Height;
        footerRegion->Left = 0.3;
        footerRegion->Width = width;
        footerRegion->Height = 0.2;
        auto *footerBand = page->Add<TRaveBand>(footerRegion, "BandHeader");
        footerBand->Height = 0.2;
        footerBand->Style = {kPrintBodyHeader, kOccurFirst | kOccurNewPage};
        auto *pageNo = page->Add<TRaveDataText>(footerBand, "RvDataText");
        // The parameters and page counters are concatenated, giving for example "第 2/3页".
        pageNo->DataField = "Param.P1 + Report.CurrentPage + Param.P2 + Report.TotalPages + Param.P3";
        pageNo->Font.size = 11;
        pageNo->FontJustify = codes::kRight;
        pageNo->Width = width;
        pageNo->Truncate = true;

        project.SelectReport(report->Name);
    }

    QByteArray run()
    {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::ReadWrite);
        TRvNDRWriter writer;
        writer.header.title = "扣缴报告";
        writer.statusFormat = "正在生成第 %p 页";
        // "%p" in the status format is replaced by the page number, as the expected statuses show.
        writer.onStatus = [this](const std::string &s) { statuses.push_back(s); };
        project.Execute(writer, out);
        return bytes;
    }

    // Members are destroyed in reverse order: the project goes first, then source, query and
    // connection, and the temporary directory holding rows.db goes last.
    QTemporaryDir dir;
    std::shared_ptr<conduit::Connection> con;
    conduit::Query query;
    std::unique_ptr<QueryDataSource> source;
    TRvProject project;
    std::vector<std::string> statuses;
};

// Waits up to 60 seconds. A timeout or non-zero exit returns a "FAILED:" string with the program's
// stderr, so the caller's text checks fail and print it.
std::string tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return "FAILED: " + program.toStdString() + " " + p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

TEST(DataReport, HeadingsOnEveryPageTotalsOnceAndPageFooterWithTheCount)
{
    TaxReport report;
    QByteArray stream = report.run();
    QBuffer in(&stream);
    in.open(QIODevice::ReadOnly);
    RecordingRender render;
    render.Render(&in);

    ASSERT_EQ(render.pages(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(render.docBegins, 1);
    EXPECT_EQ(render.docEnds, 1);
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(render.count(p, kHeading), 1);
        EXPECT_EQ(render.count(p, "身份证照号码"), 1);
        EXPECT_EQ(render.count(p, "第 " + std::to_string(p) + "/3页"), 1);
        EXPECT_EQ(render.count(p, "合计"), p == 3 ? 1 : 0);
    }
    // At 39 rows a page: rows 1–39 on page 1, 40–78 on page 2 and 79–90 on page 3.
    EXPECT_EQ(render.count(1, "纳税人1"), 1);
    EXPECT_EQ(render.count(1, "纳税人39"), 1);
    EXPECT_EQ(render.count(2, "纳税人40"), 1);
    EXPECT_EQ(render.count(2, "纳税人78"), 1);
    EXPECT_EQ(render.count(3, "纳税人79"), 1);
    EXPECT_EQ(render.count(3, "纳税人90"), 1);
    // Totals over all 90 rows: sum of 5000 + i * 1.2345 (455,055.2775) and the row count.
    EXPECT_EQ(render.count(3, "455,055.28"), 1);
    EXPECT_EQ(render.count(3, "90"), 1);
    EXPECT_EQ(report.statuses,
              (std::vector<std::string>{"正在生成第 1 页", "正在生成第 2 页", "正在生成第 3 页"}));
}

TEST(DataReport, PrintsToPdfAndPng)
{
    TaxReport report;
    QByteArray stream = report.run();
    QBuffer in(&stream);
    in.open(QIODevice::ReadOnly);

    const QString pdf = report.dir.path() + "/report.pdf";
    {
        // Scoped so that the device and the printer are gone before the external tools read the
        // PDF.
        PdfDevice device(pdf.toStdString());
        TRvPrinter printer(&device);
        printer.Render(&in);
    }
    const std::string info = tool("pdfinfo", {pdf});
    EXPECT_TRUE(QString::fromStdString(info).contains(QRegularExpression("Pages:\\s+3\\n")))
        << info;
    const std::string text = tool("pdftotext", {"-layout", pdf, "-"});
    EXPECT_NE(text.find(kHeading), std::string::npos) << text;
    EXPECT_NE(text.find("第 3/3页"), std::string::npos) << text;
    EXPECT_NE(text.find("纳税人90"), std::string::npos);

    ImageDevice images(150);
    TRvPrinter printer(&images);
    // FirstPage and LastPage limit the replay to page 1, so one 150-dpi image results. The buffer
    // already read for the PDF is used again.
    printer.FirstPage = 1;
    printer.LastPage = 1;
    printer.Render(&in);
    ASSERT_EQ(images.pages().size(), 1u);
    // Saved in the build folder rather than the temporary directory, so the image remains after
    // the test.
    const QString png = QString::fromStdString(test::binaryDir()) + "/pressa-report-page1.png";
    EXPECT_TRUE(images.pages().front().save(png));
    EXPECT_TRUE(QFile::exists(png));
}

} // namespace
} // namespace qelv::pressa
