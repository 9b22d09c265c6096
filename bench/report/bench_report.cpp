// A five-column list report of 10,000 rows (heading, column titles, ruled rows, totals, page
// footer "第 n/m页") through the report engine, the page stream and the PDF renderer, against
// QPdfWriter drawing the same texts and lines at the same places directly, in the same run with
// the two alternating. Prints the ratio engine/direct of the medians (goal: under 2) and the
// peak memory of a whole run at 10,000 and at 100,000 rows, each measured in a fresh process of
// this program (goal: the same at both row counts).

#include "qelv/core/numfmt.h"
#include "qelv/pressa/device.h"
#include "qelv/pressa/render.h"
#include "qelv/pressa/report.h"

#include <benchmark/benchmark.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace qelv;
using namespace qelv::pressa;

namespace {

// Builds one paginated five-column list two ways and times them against each other. EngineReport
// describes regions, bands and controls in the report object model, executes it into a temporary
// page stream and replays that stream through PdfDevice. runDirect works out the same pagination
// itself and draws the texts and lines on QPdfWriter. Both read their cells from Rows::value, so
// the data match without storing any row. main registers three engine/direct pairs of one
// iteration each, then takes the median times from Collector, and finally re-runs this program
// with --peak to read each side's peak memory.
constexpr int kRows = 10000;
constexpr int kResolution = 600;

// Page geometry shared by both sides.
constexpr double kPageWidth = 8.27;
constexpr double kPageHeight = 11.69;
constexpr double kLeft = 0.3;
constexpr double kTop = 0.4;
constexpr double kWidth = 7.67;
// 11.69 - 0.4 - 0.5 = 10.79 in, so the body ends at kTop + 10.79 = 11.19 in, which is where the
// footer region starts.
constexpr double kRegionHeight = kPageHeight - 0.4 - 0.5;
constexpr double kHeaderHeight = 0.5;
constexpr double kTitleHeight = 0.3;
constexpr double kRowHeight = 0.25;
constexpr double kLineWidth = 0.007;
// The widths sum to 7.67, which equals kWidth, so the closing vertical line falls on the right
// edge of the region.
const double kWidths[] = {1.4, 2.2, 1.5, 1.2, 1.37};
// kTitles and kFields are indexed together with kWidths; indices 2 and 4 hold the currency
// columns, which are right-aligned and summed on both sides.
const char *const kTitles[] = {"姓名", "身份证照号码", "收入额", "发放日期", "应纳税额"};
const char *const kFields[] = {"xm", "zzhm", "sre", "ffrq", "ynse"};
const char *const kHeading = "扣缴个人所得税报告表";

// Rows computed from their number: the same data for both sides, no memory per row.
class Rows : public DataSource
{
public:
    explicit Rows(int count)
        : m_count(count)
    {}
    void First() override { m_row = 0; }
    void Next() override { ++m_row; }
    bool Eof() const override { return m_row >= m_count; }
    int FieldIndex(std::string_view name) const override
    {
        // The bound of 5 matches the kFields entries; any other name gives -1.
        for (int i = 0; i < 5; ++i)
            if (name == kFields[i])
                return i;
        return -1;
    }
    Variant Value(int index) const override { return value(m_row, index); }

    // Cells are numbered from 1 through i = row + 1. For example, row 0 gives "纳税人1",
    // "110101198010000001", raw currency 50012345, "2026-11-11" and raw 1500100. The day part
    // stays within 10 to 28.
    static Variant value(int row, int index)
    {
        const int i = row + 1;
        switch (index) {
        case 0: return Variant("纳税人" + std::to_string(i));
        case 1: return Variant("1101011980" + std::to_string(10000000 + i));
        case 2: return Variant(Currency::fromRaw(50000000 + static_cast<std::int64_t>(i) * 12345));
        case 3: return Variant("2026-11-" + std::to_string(10 + i % 19));
        default:
            return Variant(Currency::fromRaw(1500000 + static_cast<std::int64_t>(i % 997) * 100));
        }
    }

private:
    int m_count;
    int m_row = 0;
};

FontSpec bodyFont()
{
    return FontSpec{};
}

FontSpec headingFont()
{
    FontSpec f;
    f.name = "宋体";
    f.size = 16;
    f.bold = true;
    return f;
}

FontSpec footerFont()
{
    FontSpec f;
    f.size = 11;
    return f;
}

// The report through the object model.
struct EngineReport
{
    // SetConnection hands the project a pointer to rows, so the two live together in this object.
    TRvProject project;
    Rows rows;

    explicit EngineReport(int count)
        : rows(count)
    {
        project.Open();
        Report *report = project.NewReport();
        Page *page = report->FirstPage();
        page->PageWidth = kPageWidth;
        page->PageHeight = kPageHeight;
        TRaveDataView *view = project.NewDataObject("DataView1");
        view->ConnectionName = "Rows";
        view->AddField<TRaveStringField>("f1", "xm");
        view->AddField<TRaveStringField>("f2", "zzhm");
        view->AddField<TRaveBCDField>("f3", "sre")->DisplayFormat = "#,##0.00";
        view->AddField<TRaveStringField>("f4", "ffrq");
        view->AddField<TRaveBCDField>("f5", "ynse")->DisplayFormat = "#,##0.00";
        project.SetConnection("Rows", &rows);
        project.SetParam("P1", "第 ");
        project.SetParam("P2", "/");
        project.SetParam("P3", "页");

        auto *region = page->Add<TRaveRegion>(page, "Region1");
        region->Top = kTop;
        region->Left = kLeft;
        region->Width = kWidth;
        region->Height = kRegionHeight;
        auto *header = page->Add<TRaveBand>(region, "BandHeader");
        auto *titles = page->Add<TRaveBand>(region, "BandTitle");
        auto *data = page->Add<TRaveDataBand>(region, "BandData");
        auto *totals = page->Add<TRaveBand>(region, "BandTotal");
        header->Height = kHeaderHeight;
        // The heading and column titles repeat on the first page and on each new page of the data
        // band. The totals band is a body footer printed once, after the data runs out.
        header->Style = {kPrintBodyHeader, kOccurFirst | kOccurNewPage};
        header->SetControllerBand(data);
        titles->Height = kTitleHeight;
        titles->Style = {kPrintBodyHeader, kOccurFirst | kOccurNewPage};
        titles->SetControllerBand(data);
        data->Height = kRowHeight;
        data->View = view;
        totals->Height = kRowHeight;
        totals->Style = {kPrintBodyFooter, kOccurFirst};
        totals->SetControllerBand(data);

        auto *heading = page->Add<TRaveText>(header, "Text1");
        heading->Text = kHeading;
        heading->Font = headingFont();
        heading->FontJustify = codes::kCenter;
        heading->Width = kWidth;
        heading->Top = 0.1;
        // x is region-relative and advances by each column width. Data text is inset 0.02 on both
        // sides, and each band gets a vertical line at the left of every column.
        double x = 0;
        for (int i = 0; i < 5; ++i) {
            auto *t = page->Add<TRaveText>(titles, "Title");
            t->Text = kTitles[i];
            t->FontJustify = codes::kCenter;
            t->Left = x;
            t->Width = kWidths[i];
            t->Top = 0.07;
            auto *d = page->Add<TRaveDataText>(data, "DataField");
            d->DataField = kFields[i];
            d->Left = x + 0.02;
            d->Width = kWidths[i] - 0.04;
            d->Top = 0.05;
            d->Truncate = true;
            d->FontJustify = i == 2 || i == 4 ? codes::kRight : codes::kLeft;
            for (TRaveBand *band :
                 {static_cast<TRaveBand *>(titles), static_cast<TRaveBand *>(data)}) {
                auto *v = page->Add<TRaveVLine>(band, "VLine");
                v->Left = x;
                v->Height = band->Height;
                v->LineWidth = kLineWidth;
            }
            x += kWidths[i];
        }
        // After the loop x equals kWidth, so this adds the right-hand closing line and a bottom
        // rule to both bands. The rule above the titles follows separately.
        for (TRaveBand *band : {static_cast<TRaveBand *>(titles), static_cast<TRaveBand *>(data)}) {
            auto *v = page->Add<TRaveVLine>(band, "VLine");
            v->Left = x;
            v->Height = band->Height;
            v->LineWidth = kLineWidth;
            auto *h = page->Add<TRaveHLine>(band, "HLine");
            h->Top = band->Height;
            h->Width = kWidth;
            h->LineWidth = kLineWidth;
        }
        auto *topLine = page->Add<TRaveHLine>(titles, "HLine");
        topLine->Width = kWidth;
        topLine->LineWidth = kLineWidth;
        auto *label = page->Add<TRaveText>(totals, "Total");
        label->Text = "合计";
        label->Left = 0.02;
        label->Top = 0.05;
        // cx tracks each column's left edge. Column 2 starts at 3.6, so its sum ends at 3.6 + 1.5
        // - 0.02 = 5.08, the same place as kLeft + 5.1 - 0.02 on the direct side.
        double cx = 0;
        for (int i = 0; i < 5; ++i) {
            if (i == 2 || i == 4) {
                auto *sum = page->Add<TRaveCalcText>(totals, "Sum");
                sum->Controller = data;
                sum->DataField = kFields[i];
                sum->DisplayFormat = "#,##0.00";
                sum->FontJustify = codes::kRight;
                sum->Left = cx + 0.02;
                sum->Width = kWidths[i] - 0.04;
                sum->Top = 0.05;
            }
            cx += kWidths[i];
        }
        auto *footerRegion = page->Add<TRaveRegion>(page, "RegionFooter");
        footerRegion->Top = kTop + kRegionHeight;
        footerRegion->Left = kLeft;
        footerRegion->Width = kWidth;
        footerRegion->Height = 0.2;
        auto *footerBand = page->Add<TRaveBand>(footerRegion, "BandFooter");
        footerBand->Height = 0.2;
        auto *pageNo = page->Add<TRaveDataText>(footerBand, "PageNo");
        // The expression concatenates the three params with the page numbers. At 10,000 rows this
        // gives "第 1/257页" on the first page.
        pageNo->DataField = "Param.P1 + Report.CurrentPage + Param.P2 + Report.TotalPages + Param.P3";
        pageNo->Font = footerFont();
        pageNo->FontJustify = codes::kRight;
        pageNo->Width = kWidth;
        project.SelectReport(report->Name);
    }

    // Engine into a page stream on disk, replayed to PDF; the number of pages.
    int run(const QString &pdf)
    {
        // The page stream lives only for this call; the temporary file goes away when stream is
        // destroyed.
        QTemporaryFile stream;
        if (!stream.open())
            throw std::runtime_error("no temporary file");
        TRvNDRWriter writer;
        // Execute must finish writing the whole stream before Render replays it into the PDF
        // device. The page count comes from the device's started pages.
        project.Execute(writer, stream);
        PdfDevice device(pdf.toStdString(), kResolution);
        TRvPrinter printer(&device);
        printer.Render(&stream);
        return device.pagesStarted();
    }
};

// The same pages drawn straight on QPdfWriter; the number of pages.
int runDirect(int count, const QString &pdf)
{
    QPdfWriter writer(pdf);
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Inch,
                                               QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter p(&writer);
    // Converts inches to device units at 600 dpi, rounding to whole units. For example, 0.25
    // becomes 150 and kLineWidth 0.007 becomes 4.
    const auto dev = [](double inches) {
        return static_cast<int>(std::lround(inches * kResolution));
    };
    // Converts a point size to device pixels: 16 pt becomes 16 / 72 * 600 = 133.3, rounded to 133.
    const auto px = [&](const FontSpec &f) { return dev(f.size / 72.0); };
    FontMeasurer &m = FontMeasurer::instance();
    const FontSpec body = bodyFont();
    const FontSpec head = headingFont();
    const FontSpec foot = footerFont();
    const QFont bodyQ = FontMeasurer::makeFont(body, px(body));
    const QFont headQ = FontMeasurer::makeFont(head, px(head));
    const QFont footQ = FontMeasurer::makeFont(foot, px(foot));
    const QFontMetricsF bodyM(bodyQ, &writer);
    const QFontMetricsF headM(headQ, &writer);
    const QFontMetricsF footM(footQ, &writer);
    const QPen pen(Qt::black, dev(kLineWidth), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);

    // Rows per page = (10.79 - 0.5 - 0.3) / 0.25 = 39.96, truncated to 39. The 1e-6 keeps an exact
    // multiple from dropping to one row fewer through floating error.
    const int perPage = static_cast<int>((kRegionHeight - kHeaderHeight - kTitleHeight + 1e-6) /
                                         kRowHeight);
    // For 10,000 rows, 10000 % 39 = 16 rows land on the last page. A remainder of 0 means the last
    // page is full.
    const int lastRows = count % perPage == 0 ? perPage : count % perPage;
    // When the last page is full, the totals need a page of their own. With 39 rows, for example,
    // pages = 1 + 1 = 2. With 10,000 rows, pages = 257.
    const bool totalsAlone = lastRows == perPage;
    const int pages = (count + perPage - 1) / perPage + (totalsAlone ? 1 : 0);
    Currency sums[2];
    int row = 0;
    // align is 0 for left, 1 for centred on x and 2 for right-ending at x. x and baseline are in
    // inches.
    const auto text = [&](const QFont &font, const QFontMetricsF &metrics, const std::string &s,
                          double x, double baseline, int align) {
        const QString t = QString::fromStdString(s);
        double dx = dev(x);
        if (align != 0)
            dx -= align == 1 ? metrics.horizontalAdvance(t) / 2 : metrics.horizontalAdvance(t);
        p.setFont(font);
        p.drawText(QPointF(dx, dev(baseline)), t);
    };
    // Each line uses the ruled pen and then restores a plain black pen, so text drawing does not
    // inherit the line width.
    const auto line = [&](double x1, double y1, double x2, double y2) {
        p.setPen(pen);
        p.drawLine(QPoint(dev(x1), dev(y1)), QPoint(dev(x2), dev(y2)));
        p.setPen(Qt::black);
    };
    // Every page redraws the heading, the title rules and the titles before continuing the shared
    // row counter.
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        double y = kTop;
        // Baseline = band top + the control's Top offset + font ascent, the same offsets the
        // engine side gives Text1 and the titles.
        text(headQ, headM, kHeading, kLeft + kWidth / 2, y + 0.1 + m.ascent(head), 1);
        y += kHeaderHeight;
        double x = kLeft;
        line(kLeft, y, kLeft + kWidth, y);
        for (int i = 0; i < 5; ++i) {
            text(bodyQ, bodyM, kTitles[i], x + kWidths[i] / 2, y + 0.07 + m.ascent(body), 1);
            line(x, y, x, y + kTitleHeight);
            x += kWidths[i];
        }
        line(x, y, x, y + kTitleHeight);
        line(kLeft, y + kTitleHeight, kLeft + kWidth, y + kTitleHeight);
        y += kTitleHeight;
        // row persists across pages, so each page takes at most perPage rows and the last page
        // stops at count.
        for (int n = 0; n < perPage && row < count; ++n, ++row) {
            x = kLeft;
            for (int i = 0; i < 5; ++i) {
                const Variant v = Rows::value(row, i);
                std::string s = v.toString();
                if (i == 2 || i == 4) {
                    // i / 2 - 1 maps column 2 to sums[0] and column 4 to sums[1].
                    sums[i / 2 - 1] += v.toCurrency();
                    s = num::formatFloat("#,##0.00", v.toCurrency());
                    text(bodyQ, bodyM, s, x + kWidths[i] - 0.02, y + 0.05 + m.ascent(body), 2);
                } else {
                    text(bodyQ, bodyM, s, x + 0.02, y + 0.05 + m.ascent(body), 0);
                }
                line(x, y, x, y + kRowHeight);
                x += kWidths[i];
            }
            line(x, y, x, y + kRowHeight);
            line(kLeft, y + kRowHeight, kLeft + kWidth, y + kRowHeight);
            y += kRowHeight;
        }
        // On a totals-only page, row already equals count, so the totals row sits directly under
        // the titles.
        if (page == pages) {
            text(bodyQ, bodyM, "合计", kLeft + 0.02, y + 0.05 + m.ascent(body), 0);
            text(bodyQ, bodyM, num::formatFloat("#,##0.00", sums[0]), kLeft + 5.1 - 0.02,
                 y + 0.05 + m.ascent(body), 2);
            text(bodyQ, bodyM, num::formatFloat("#,##0.00", sums[1]), kLeft + kWidth - 0.02,
                 y + 0.05 + m.ascent(body), 2);
        }
        // The footer baseline sits at 11.19 in plus the font ascent, right-aligned to the region's
        // right edge.
        text(footQ, footM, "第 " + std::to_string(page) + "/" + std::to_string(pages) + "页",
             kLeft + kWidth, kTop + kRegionHeight + m.ascent(foot), 2);
    }
    return pages;
}

// A function-local static, created on first use and removed at program exit. Every run writes its
// PDF under it.
QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// These hold the page counts from the last iteration of each side, and main compares them.
int g_enginePages = 0;
int g_directPages = 0;

void BM_Engine(benchmark::State &state)
{
    const QString pdf = tempDir().path() + "/engine.pdf";
    for (auto _ : state) {
        // Building the object model sits inside the timed loop, so it counts toward the engine
        // time.
        EngineReport report(kRows);
        g_enginePages = report.run(pdf);
    }
    state.counters["pages"] = g_enginePages;
}

void BM_Direct(benchmark::State &state)
{
    const QString pdf = tempDir().path() + "/direct.pdf";
    for (auto _ : state)
        g_directPages = runDirect(kRows, pdf);
    state.counters["pages"] = g_directPages;
}

class Collector : public benchmark::ConsoleReporter
{
public:
    // Each pair has its own numbered name, so every run keeps a separate entry. Runs that failed
    // are left out of the medians.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs)
            if (!r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

// ru_maxrss is the process's lifetime peak resident size, in kilobytes on Linux.
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs this program again to measure one whole run in a fresh process; the peak in kB.
long childPeak(const char *self, const char *what, int rows)
{
    // A failed start, a wait failure or a nonzero exit gives -1. Otherwise the child's printed
    // number is the result.
    QProcess child;
    child.start(QString::fromLocal8Bit(self),
                {QStringLiteral("--peak"), QString::fromLatin1(what), QString::number(rows)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return -1;
    return std::atol(child.readAllStandardOutput().constData());
}

double median(std::vector<double> v)
{
    // For an even count this takes the upper middle element, and for an empty vector it returns 0.
    // With three runs it takes index 1.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // The last argument 0 keeps any QT_QPA_PLATFORM already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    // In child mode the program does exactly one whole run, prints its peak and exits before any
    // benchmark is set up.
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) {
        const int rows = std::atoi(argv[3]);
        const QString pdf = tempDir().path() + "/peak.pdf";
        if (std::strcmp(argv[2], "engine") == 0) {
            EngineReport report(rows);
            report.run(pdf);
        } else {
            runDirect(rows, pdf);
        }
        std::printf("%ld\n", peakKb());
        return 0;
    }
    constexpr int kPairs = 3;
    // Registration order puts engine before direct in each pair, so the two alternate when run.
    for (int i = 1; i <= kPairs; ++i) {
        benchmark::RegisterBenchmark(("report/engine/" + std::to_string(i)).c_str(), BM_Engine)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("report/direct/" + std::to_string(i)).c_str(), BM_Direct)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<double> engine;
    std::vector<double> direct;
    // Names without the engine prefix count as direct.
    for (const auto &[name, t] : reporter.times)
        (name.rfind("report/engine/", 0) == 0 ? engine : direct).push_back(t);
    const double e = median(engine);
    const double d = median(direct);
    if (g_enginePages != g_directPages)
        std::printf("\npage counts differ: engine %d, direct %d\n", g_enginePages, g_directPages);
    if (e > 0 && d > 0)
        std::printf("\nratio engine/direct %.2f (goal under 2.0) %s\n", e / d,
                    e / d < 2.0 ? "ok" : "ABOVE GOAL");
    const long e10 = childPeak(argv[0], "engine", 10000);
    const long e100 = childPeak(argv[0], "engine", 100000);
    const long d10 = childPeak(argv[0], "direct", 10000);
    const long d100 = childPeak(argv[0], "direct", 100000);
    std::printf("peak memory engine: %.1f MB at 10,000 rows, %.1f MB at 100,000 rows\n",
                e10 / 1024.0, e100 / 1024.0);
    std::printf("peak memory direct: %.1f MB at 10,000 rows, %.1f MB at 100,000 rows\n",
                d10 / 1024.0, d100 / 1024.0);
    // The allowance is 5% plus 4096 kB. For example, e10 = 40000 allows e100 up to 40000 + 2000 +
    // 4096 = 46096. A failed child (-1) fails the check.
    const bool flat = e10 > 0 && e100 > 0 && e100 <= e10 + e10 / 20 + 4096;
    std::printf("engine peak independent of the row count (within 5%% + 4 MB): %s\n",
                flat ? "ok" : "NO");
    benchmark::Shutdown();
    return 0;
}
