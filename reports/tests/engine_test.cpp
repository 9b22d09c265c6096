// The object model and the band engine over SQLite data: expressions, display formats, totals,
// page ranges and scale of the writer, memos that grow their band and continue on the next page.

#include "pressa_testsupport.h"

#include "qelv/conduit/database.h"
#include "qelv/pressa/error.h"
#include "qelv/pressa/memo.h"
#include "qelv/pressa/report.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <cmath>
#include <map>

namespace qelv::pressa {
namespace {

using test::RecordingRender;

// Rows of (name TEXT, amount NUMERIC, note TEXT) in an SQLite file, read by a query.
struct Rows
{
    // Creates table t in an SQLite file under a fresh temporary directory, inserts the rows in
    // order and opens a query ordered by rowid, so the report reads them back as given; the tuple
    // fields map to name, amount and note.
    explicit Rows(const std::vector<std::tuple<std::string, Variant, std::string>> &rows)
    {
        conduit::ConnectParams cp;
        cp.dbType = "SQLITE";
        cp.path = (dir.path() + "/rows.db").toStdString();
        con = conduit::Connection::open(cp);
        con->execute("CREATE TABLE t (name TEXT, amount NUMERIC, note TEXT)");
        for (const auto &[name, amount, note] : rows)
            con->execute("INSERT INTO t VALUES (?, ?, ?)", {name, amount, note});
        query = con->query("SELECT name, amount, note FROM t ORDER BY rowid");
        // The data source reads through the query; Rows keeps ownership and ListReport only passes
        // the raw pointer on.
        source = std::make_unique<QueryDataSource>(query);
    }
    // Declared first, so it is destroyed last: members go in reverse order, so source, query and
    // connection are gone before the directory holding rows.db is removed.
    QTemporaryDir dir;
    std::shared_ptr<conduit::Connection> con;
    conduit::Query query;
    std::unique_ptr<QueryDataSource> source;
};

// A list report: a header band with the page number, a data band of name and amount, a totals
// band, all in one region of the given height.
struct ListReport
{
    TRvProject project;
    Page *page = nullptr;
    TRaveBand *header = nullptr;
    TRaveDataBand *data = nullptr;
    TRaveBand *totals = nullptr;
    TRaveDataView *view = nullptr;

    // Later tests depend on this layout: the region's top 0.5 plus the header's 0.3 is where the
    // first row starts, the data band's Name text is looked up by its component name, and Sum's
    // total shows on the totals band.
    ListReport(DataSource *rows, double regionHeight)
    {
        test::app();
        project.Open();
        Report *report = project.NewReport();
        page = report->FirstPage();
        view = project.NewDataObject("Rows");
        view->ConnectionName = "conn";
        view->AddField<TRaveStringField>("f1", "name");
        view->AddField<TRaveBCDField>("f2", "amount")->DisplayFormat = "0.00";
        // The connection is registered under the name the view asks for; a view naming any other
        // connection makes Execute fail, as ReportsWhatItCannotRun checks.
        project.SetConnection("conn", rows);
        auto *region = page->Add<TRaveRegion>(page, "Region1");
        region->Top = 0.5;
        region->Left = 0.5;
        region->Width = 7;
        region->Height = regionHeight;
        header = page->Add<TRaveBand>(region, "BandHeader");
        data = page->Add<TRaveDataBand>(region, "BandData");
        totals = page->Add<TRaveBand>(region, "BandTotal");
        header->Height = 0.3;
        // Printed at the body header on the first page and on every new page, controlled by the
        // data band, so each page starts with its p n/m line.
        header->Style = {kPrintBodyHeader, kOccurFirst | kOccurNewPage};
        header->SetControllerBand(data);
        auto *pageNo = page->Add<TRaveDataText>(header, "PageNo");
        // CurrentPage counts the report's pages, not the output's: with the writer limited to
        // pages 2 to 3 the first printed page still reads p2/5.
        pageNo->DataField = "'p' + Report.CurrentPage + '/' + Report.TotalPages";
        data->Height = 0.25;
        data->View = view;
        auto *name = page->Add<TRaveDataText>(data, "Name");
        name->DataField = "name";
        auto *amount = page->Add<TRaveDataText>(data, "Amount");
        amount->DataField = "amount";
        amount->Left = 3;
        totals->Height = 0.25;
        // The totals band occurs only once, at the body footer after the last row.
        totals->Style = {kPrintBodyFooter, kOccurFirst};
        totals->SetControllerBand(data);
        auto *sum = page->Add<TRaveCalcText>(totals, "Sum");
        sum->Controller = data;
        // Sum adds the amount of each row printed by the data band; for 1..40 it shows 820.00
        // through #,##0.00.
        sum->DataField = "amount";
        sum->DisplayFormat = "#,##0.00";
        // Execute runs the report selected here.
        project.SelectReport(report->Name);
    }

    // Runs into a stream and replays it on the renderer.
    void run(RecordingRender &render, TRvNDRWriter &writer)
    {
        // Writes the report into an in-memory buffer and replays those bytes on the recorder; the
        // writer carries the page range and scale.
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::ReadWrite);
        project.Execute(writer, out);
        // A fresh read-only buffer over the written bytes starts at position 0, which the writing
        // buffer has moved past.
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        render.Render(&in);
    }
    void run(RecordingRender &render)
    {
        TRvNDRWriter writer;
        run(render, writer);
    }
};

// Rows r1..rn with amounts 1..n and empty notes; the amounts sum to n(n+1)/2, 820 for 40 and 6 for
// 3.
std::vector<std::tuple<std::string, Variant, std::string>> numbered(int n)
{
    std::vector<std::tuple<std::string, Variant, std::string>> rows;
    for (int i = 1; i <= n; ++i)
        rows.emplace_back("r" + std::to_string(i), Variant(Currency::fromInt(i)), "");
    return rows;
}

TEST(Engine, EvaluatesExpressions)
{
    // fromRaw(12345) holds 1.2345, as the sums below show with raw 1 + raw 2 printing 0.0003; the
    // field's 0.00 format shows it as 1.23.
    Rows rows({{"张三", Variant(Currency::fromRaw(12345)), "x"}});
    ListReport r(rows.source.get(), 5);
    r.project.SetParam("Title", "报表");
    r.view->Bind(rows.source.get());
    r.view->First();
    // The context gives expressions the project for params, the view for fields and the page
    // counts; currentPage stays 2 while totalPages changes per case.
    EvalContext c;
    c.project = &r.project;
    c.view = r.view;
    c.currentPage = 2;
    struct Case
    {
        const char *expression;
        int totalPages;
        std::string result;
    };
    // With totalPages 0, Report.TotalPages gives the page-count macro text instead of a number;
    // param.title finds Title regardless of letter case, a bare name and Rows.amount both read the
    // view, a doubled quote is one quote, and a missing param is empty.
    const Case cases[] = {
        {"'第 '+Report.CurrentPage+'/'+Report.TotalPages+'页'", 3, "第 2/3页"},
        {"Report.TotalPages", 0, macroText(kMacroPageCount)},
        {"param.title + ' ' + name", 0, "报表 张三"},
        {"Rows.amount + ' ' + note", 0, "1.23 x"},
        {"'a+b' + 'it''s'", 0, "a+bit's"},
        {"Param.Missing", 0, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.expression);
        c.totalPages = k.totalPages;
        EXPECT_EQ(Evaluate(k.expression, c), k.result);
    }
    // FAIL runs only if Evaluate returns instead of throwing; the message names the unknown term
    // and the whole expression.
    try {
        Evaluate("name + Other.x", c);
        FAIL();
    } catch (const ReportError &e) {
        EXPECT_STREQ(e.what(), "Unknown name [Other.x] in expression [name + Other.x].");
    }
}

TEST(Engine, ShowsFieldsAndTotalsThroughDisplayFormats)
{
    struct Case
    {
        std::unique_ptr<DataField> field;
        std::string format;
        Variant value;
        std::string shown;
    };
    std::vector<Case> cases;
    // Each raw field pointer is handed to a unique_ptr in its case, so the vector owns and frees
    // them.
    const auto add = [&](DataField *f, const char *format, Variant v, const char *shown) {
        cases.push_back({std::unique_ptr<DataField>(f), format, std::move(v), shown});
    };
    add(new TRaveStringField, "", Variant("文本"), "文本");
    add(new TRaveDateTimeField, "yyyy年mm月dd日", Variant(DateTime::fromDate(2026, 1, 5)),
        "2026年01月05日");
    add(new TRaveDateTimeField, "", Variant(DateTime::fromDate(2026, 1, 5)), "2026-01-05");
    add(new TRaveIntegerField, "#,##0", Variant(1234567), "1,234,567");
    // 2.25 with one optional decimal rounds to 2.3.
    add(new TRaveFloatField, "0.#", Variant(2.25), "2.3");
    add(new TRaveFloatField, "", Variant(0.1), "0.1");
    // Raw -12345678 is -1234.5678; the negative section -#,##0.00 prints it as -1,234.57, and the
    // third section is not used for a non-zero value.
    add(new TRaveBCDField, "#,##0.00;-#,##0.00;零", Variant(Currency::fromRaw(-12345678)),
        "-1,234.57");
    // Raw 15000 is 1.5, shown without trailing zeros when there is no format.
    add(new TRaveBCDField, "", Variant(Currency::fromRaw(15000)), "1.5");
    // A null value shows empty even with a format.
    add(new TRaveBCDField, "0.00", Variant::null(), "");
    for (Case &c : cases) {
        SCOPED_TRACE(c.shown);
        c.field->DisplayFormat = c.format;
        EXPECT_EQ(c.field->Display(c.value), c.shown);
    }

    test::app();
    struct Calc
    {
        int type;
        std::vector<Variant> values;
        std::string shown;
    };
    // Currency keeps four decimals, so raw 1 + raw 2 is 0.0003; the double sum 0.1 + 0.2 shows
    // 0.3; Count skips the null and gives 2; Average of 1 and 2 is 1.5.
    const Calc calcs[] = {
        {kCalcSum, {Variant(Currency::fromRaw(1)), Variant(Currency::fromRaw(2))}, "0.0003"},
        {kCalcSum, {Variant(0.1), Variant(0.2)}, "0.3"},
        {kCalcCount, {Variant(1), Variant::null(), Variant(3)}, "2"},
        {kCalcAverage, {Variant(1), Variant(2)}, "1.5"},
        {kCalcMin, {Variant(5), Variant(-2), Variant(7)}, "-2"},
        {kCalcMax, {Variant(5), Variant(-2), Variant(7)}, "7"},
    };
    TRvProject project;
    Report report("r");
    // Each case calls BeforeReport with this run before any Accumulate, so every new calc starts
    // its result from there.
    ReportRun run(project, report, nullptr);
    for (const Calc &k : calcs) {
        SCOPED_TRACE(k.shown);
        TRaveCalcText calc;
        calc.CalcType = k.type;
        calc.BeforeReport(run);
        for (const Variant &v : k.values)
            calc.Accumulate(v);
        EXPECT_EQ(calc.ResultText(), k.shown);
    }
}

TEST(Engine, PageRangeAndScaleOfTheWriter)
{
    Rows rows(numbered(40));
    // TRaveRegion 3 in: header 0.3 and ten rows of 0.25 a page; 40 rows and the totals: 5 pages.
    ListReport r(rows.source.get(), 3.0);
    {
        RecordingRender all;
        r.run(all);
        ASSERT_EQ(all.pages(), (std::vector<int>{1, 2, 3, 4, 5}));
        // Page 1 holds r1..r10, so page 4 ends with r40 and page 5 has only the header and the
        // total 1 + … + 40 = 820.
        EXPECT_EQ(all.count(4, "r40"), 1);
        EXPECT_EQ(all.texts(5), (std::vector<std::string>{"p5/5", "820.00"}));
    }
    {
        // Pages 2 and 3 only, still numbered against the whole report.
        RecordingRender part;
        TRvNDRWriter writer;
        // Writer pages 2 to 3 become output pages 1 and 2, yet the header still says p2/5 and
        // p3/5; page 2 starts with r11, after page 1's ten rows.
        writer.firstPage = 2;
        writer.lastPage = 3;
        r.run(part, writer);
        ASSERT_EQ(part.pages(), (std::vector<int>{1, 2}));
        EXPECT_EQ(part.texts(1).front(), "p2/5");
        EXPECT_EQ(part.texts(2).front(), "p3/5");
        EXPECT_EQ(part.count(1, "r11"), 1);
    }
    {
        // At 50 % every position and font height is halved.
        RecordingRender full, half;
        r.run(full);
        TRvNDRWriter writer;
        writer.scale = 50;
        r.run(half, writer);
        // Returns an empty Call when no call prints the text, which then fails the comparisons.
        const auto find = [](const RecordingRender &rr, const std::string &text) {
            for (const auto &c : rr.calls)
                if (c.text == text)
                    return c;
            return RecordingRender::Call{};
        };
        EXPECT_NEAR(find(half, "r1").x, find(full, "r1").x / 2, 1e-5);
        EXPECT_NEAR(find(half, "r1").y, find(full, "r1").y / 2, 1e-5);
        EXPECT_NEAR(half.font.Height, full.font.Height / 2, 1e-6);
    }
}

TEST(Engine, MemosGrowTheirBandAndContinueOnTheNextPage)
{
    // Sixty numbered phrases joined by spaces, long enough for the memo to need more lines than
    // its page has room for.
    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "第" + std::to_string(i) + "行说明文字 ";
    Rows rows({{"a", Variant(Currency::fromInt(1)), "短"},
               {"b", Variant(Currency::fromInt(2)), longText},
               {"c", Variant(Currency::fromInt(3)), "{\\RTF1 {\\b bold} plain}"}});
    ListReport r(rows.source.get(), 2.0);
    // The memo sits 4 in from the band; with the region's 0.5 its lines start past x 4.4, which
    // the filter below uses.
    auto *memo = r.page->Add<TRaveDataMemo>(r.data, "DataMemo1");
    memo->DataField = "note";
    memo->Left = 4;
    memo->Width = 1.5;
    memo->Height = 0.2;
    memo->Top = 0.02;
    RecordingRender render;
    r.run(render);

    // Row b's memo takes more lines than its page has room for: it goes on on page 2, and
    // every line is printed once.
    std::string printed;
    std::map<std::string, int> yOf;
    int lines = 0;
    for (const auto &c : render.calls) {
        // Keeps memo lines only: those right of x 4.4, leaving out the rich text pieces and row
        // a's short note.
        if (c.what == "L" && c.x > 4.4 && c.text != "bold" && c.text != " plain" && c.text != "短") {
            printed += c.text;
            ++lines;
        }
        if (c.what == "L" && (c.text == "a" || c.text == "b" || c.text == "c"))
            yOf[c.text] = c.page * 100 + static_cast<int>(c.y * 10);
    }
    EXPECT_GT(lines, 10);
    std::string expected = longText;
    // Spaces are dropped from both sides, since line breaks may fall at spaces.
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    printed.erase(std::remove(printed.begin(), printed.end(), ' '), printed.end());
    EXPECT_EQ(printed, expected);
    // The memo spills over, so there are at least two pages.
    EXPECT_GE(render.pages().size(), 2u);
    // The row after the long memo starts below all of it.
    EXPECT_GT(yOf["c"] / 100, yOf["b"] / 100);
    // The rich text memo prints its pieces with their formatting.
    int last = render.pages().back();
    // Row c's note is rich text; its bold and plain pieces each print once on the last page.
    EXPECT_EQ(render.count(last, "bold"), 1);
    EXPECT_EQ(render.count(last, " plain"), 1);
}

TEST(Engine, ABandTallerThanItsRegionPrintsOnItsOwnPage)
{
    Rows rows(numbered(3));
    ListReport r(rows.source.get(), 2.0);
    // 5 in is taller than the 2 in region, so each row takes a page of its own: r1..r3 on pages 1
    // to 3 and the total 1 + 2 + 3 = 6.00 on page 4.
    r.data->Height = 5.0;
    RecordingRender render;
    r.run(render);
    EXPECT_EQ(render.pages(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(render.count(3, "r3"), 1);
    EXPECT_EQ(render.count(4, "6.00"), 1);

    // With no rows the report still prints one page with the header and a total of 0.00.
    Rows none({});
    ListReport empty(none.source.get(), 2.0);
    RecordingRender one;
    empty.run(one);
    EXPECT_EQ(one.pages(), (std::vector<int>{1}));
    EXPECT_EQ(one.texts(1), (std::vector<std::string>{"p1/1", "0.00"}));
}

TEST(Engine, ATruncatedTextPrintsWholeInASmallerFontOnItsBaseLine)
{
    Rows rows(numbered(1));
    ListReport r(rows.source.get(), 5.0);
    FontSpec nine;
    nine.size = 9;
    FontMeasurer &m = FontMeasurer::instance();
    struct Case
    {
        std::string text;
        int justify;
        double room; // the box width over the text's width at 9 points
    };
    // A room below 1 forces the text to shrink to fit its box and 1.2 leaves it at 9 points; in
    // every case the text must stay on one line.
    const Case cases[] = {
        {"430,724,030.00", codes::kRight, 0.9},
        {"-44,795,765.95", codes::kRight, 0.5}, // a figure shrinks below the legible size
        {"(1,234.57)", codes::kCenter, 0.8},
        {"2026-11-05", codes::kLeft, 0.7},
        {"12:30 25%", codes::kLeft, 0.7},
        {"11010119800101001X", codes::kLeft, 0.8},
        {"5,682,695.42", codes::kRight, 1.2}, // fits as it is
        {"工资、薪金所得", codes::kLeft, 0.8},
        {"No. 12345678", codes::kCenter, 0.8},
        {"X12345678", codes::kRight, 0.85},
    };
    // Side by side on the totals band, each in its box: left at 1 + 1.5 per case.
    std::vector<double> widths;
    // Each text gets its own box, 1.5 apart, as wide as its 9-point width times room, with
    // Truncate on.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto *t = r.page->Add<TRaveText>(r.totals, "Case" + std::to_string(i));
        t->Text = cases[i].text;
        t->Font = nine;
        t->FontJustify = cases[i].justify;
        t->Truncate = true;
        t->Left = 1 + 1.5 * static_cast<double>(i);
        t->Width = m.textWidth(nine, cases[i].text) * cases[i].room;
        widths.push_back(t->Width);
    }
    RecordingRender render;
    r.run(render);

    // The last call printing 1.00 is Sum's total, whose y is the reference for the base lines.
    const RecordingRender::Call *sum = nullptr;
    for (const auto &c : render.calls)
        if (c.text == "1.00")
            sum = &c;
    ASSERT_NE(sum, nullptr); // the band's own total, in the default font at the same top
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &k = cases[i];
        SCOPED_TRACE(k.text);
        // Absolute left of the box: the region's 0.5 plus the text's Left.
        const double left = 0.5 + 1 + 1.5 * static_cast<double>(i);
        std::vector<const RecordingRender::Call *> calls;
        for (const auto &c : render.calls)
            if ((c.what == "L" || c.what == "C" || c.what == "R") && c.x > left - 0.01 &&
                c.x < left + widths[i] + 0.01)
                calls.push_back(&c);
        // Exactly one L, C or R call inside the box means the text was not broken into lines.
        ASSERT_EQ(calls.size(), 1u); // one line
        const RecordingRender::Call &call = *calls.front();
        EXPECT_EQ(call.text, k.text);
        FontSpec printed = nine;
        // fontHeight is in inches; × 72 gives the printed point size, used to measure the width
        // again.
        printed.size = call.fontHeight * 72.0;
        const double w = m.textWidth(printed, call.text);
        EXPECT_LE(w, widths[i] + 1e-4);
        // A shrunk text stays above 90% of its box, so it is made no smaller than it needs.
        if (k.room < 1)
            EXPECT_GT(w, widths[i] * 0.9); // shrunk no more than it takes
        else
            EXPECT_NEAR(printed.size, 9.0, 1e-4);
        // On the base line of its 9 points, whatever size it prints in.
        EXPECT_NEAR(call.y - sum->y, m.ascent(nine) - m.ascent(FontSpec{}), 1e-4);
    }
}

TEST(Engine, TextTooWideForALegibleFontWrapsAndItsRowGrowsWithItsRules)
{
    const std::string thirty = "欧阳诸葛司马上官慕容东方皇甫令狐宇文长孙端木公孙轩辕尉迟澹台";
    const std::string ten = "阿卜杜勒·买买提艾力";
    const std::string latin = "Wolfgang Amadeus Mozart";
    struct Case
    {
        double rowHeight;
        std::string name;
        bool ownSize; // prints at its own 9 points
        bool wraps;   // in more than one line
        bool grows;   // its row taller than designed
    };
    const Case cases[] = {
        {0.25, "张三", true, false, false},
        {0.25, "欧阳诸葛司马上", false, false, false}, // a smaller font is enough
        {0.25, ten, false, true, false},               // two legible lines fit the row
        {0.50, ten, true, true, false},                // a taller row holds them at 9 points
        {0.25, thirty, false, true, true},
        {0.25, latin, false, true, false}, // broken between its words
    };
    FontMeasurer &m = FontMeasurer::instance();
    // Each row height gets its own report, with only that height's cases as rows, in table order.
    for (double rowHeight : {0.25, 0.5}) {
        SCOPED_TRACE(rowHeight);
        std::vector<std::tuple<std::string, Variant, std::string>> data;
        std::vector<const Case *> rowCases;
        for (const Case &k : cases)
            if (k.rowHeight == rowHeight) {
                data.emplace_back(k.name, Variant(Currency::fromInt(1)), "");
                rowCases.push_back(&k);
            }
        Rows rows(data);
        ListReport r(rows.source.get(), 9.0);
        r.data->Height = rowHeight;
        auto *name = dynamic_cast<TRaveDataText *>(r.page->FindComponent("Name"));
        ASSERT_NE(name, nullptr);
        // 宋体 at 9 points with Truncate on, 0.75 wide and 0.02 in from the band's left, so its
        // lines print at x 0.52.
        name->Font.name = "宋体";
        name->Font.size = 9;
        name->Truncate = true;
        name->Left = 0.02;
        name->Width = 0.75;
        name->Top = (rowHeight - 9.0 * 96 / 72 / 78) / 2; // centred as the layout places it
        // Rules at band x 0, 0.79 and 4.0 land at 0.5, 1.29 and 4.5 on the page, the x values
        // checked below.
        for (double x : {0.0, 0.79, 4.0}) {
            auto *v = r.page->Add<TRaveVLine>(r.data, "V" + std::to_string(x));
            v->Left = x;
            v->Height = rowHeight;
        }
        auto *bottom = r.page->Add<TRaveHLine>(r.data, "Bottom");
        bottom->Top = rowHeight;
        bottom->Width = 4.0;
        RecordingRender render;
        r.run(render);

        // Each row ends at its bottom rule; the first starts below the header band.
        struct Line
        {
            double x1, y1, x2, y2;
        };
        std::vector<Line> lines;
        // Lines are rebuilt from each MoveTo followed directly by LineTo.
        for (std::size_t i = 1; i < render.calls.size(); ++i)
            if (render.calls[i].what == "LineTo" && render.calls[i - 1].what == "MoveTo")
                lines.push_back({render.calls[i - 1].x, render.calls[i - 1].y, render.calls[i].x,
                                 render.calls[i].y});
        // The first row's top is the region's 0.5 plus the header's 0.3; each horizontal 4-wide
        // line adds the bottom of one row.
        std::vector<double> edges{0.5 + 0.3};
        for (const Line &l : lines)
            if (std::abs(l.y1 - l.y2) < 1e-6 && std::abs(l.x2 - l.x1 - 4.0) < 1e-4)
                edges.push_back(l.y1);
        // One bottom rule per row plus the first top.
        ASSERT_EQ(edges.size(), rowCases.size() + 1);
        for (std::size_t i = 0; i < rowCases.size(); ++i) {
            const Case &k = *rowCases[i];
            SCOPED_TRACE(k.name);
            const double top = edges[i];
            const double bottomEdge = edges[i + 1];
            // A row grows only when its text needs more than the designed height; the 0.05 margin
            // keeps rounding from counting as growth.
            if (k.grows)
                EXPECT_GT(bottomEdge - top, rowHeight + 0.05);
            else
                EXPECT_NEAR(bottomEdge - top, rowHeight, 1e-4);
            // The rules down the row's sides reach from its top to its bottom, however tall.
            for (double x : {0.5, 0.5 + 0.79, 0.5 + 4.0}) {
                // The vertical rules must span the whole, possibly grown row, not only its
                // designed height.
                const bool ruled = std::any_of(lines.begin(), lines.end(), [&](const Line &l) {
                    return std::abs(l.x1 - x) < 1e-4 && std::abs(l.x2 - x) < 1e-4 &&
                           std::abs(l.y1 - top) < 1e-4 && std::abs(l.y2 - bottomEdge) < 1e-4;
                });
                EXPECT_TRUE(ruled) << x;
            }
            // The name's lines: in order, within the row and the box, in one font, whole.
            std::vector<const RecordingRender::Call *> printed;
            // Name lines are those at x 0.52 whose base line lies strictly inside the row.
            for (const auto &c : render.calls)
                if (c.what == "L" && std::abs(c.x - 0.52) < 1e-4 && c.y > top && c.y < bottomEdge)
                    printed.push_back(&c);
            ASSERT_FALSE(printed.empty());
            EXPECT_EQ(printed.size() > 1, k.wraps);
            std::string whole;
            FontSpec face = name->Font;
            face.size = printed.front()->fontHeight * 72.0;
            for (std::size_t j = 0; j < printed.size(); ++j) {
                const RecordingRender::Call *c = printed[j];
                EXPECT_NEAR(c->fontHeight * 72.0, face.size, 1e-4);
                EXPECT_LE(m.textWidth(face, c->text), 0.75 + 1e-4) << c->text;
                // Ascent above and descent below each base line stay within the row's top and
                // bottom edges.
                EXPECT_GE(c->y - m.ascent(face), top) << c->text;
                EXPECT_LE(c->y + m.descent(face), bottomEdge) << c->text;
                if (j > 0) {
                    // Consecutive lines are one line height apart in the printed face.
                    EXPECT_NEAR(c->y - printed[j - 1]->y, m.lineHeight(face), 1e-4);
                }
                // Lines are rejoined with a space only for names that contain one, since the latin
                // name breaks between words and the Chinese names break with no separator.
                whole += (whole.empty() || k.name.find(' ') == std::string::npos ? "" : " ") +
                         c->text;
            }
            EXPECT_EQ(whole, k.name);
            if (k.ownSize)
                EXPECT_NEAR(face.size, 9.0, 1e-4);
            else
                EXPECT_LT(face.size, 9.0);
            // Whether it wraps or shrinks, the font never goes below 6.5 points.
            EXPECT_GE(face.size, 6.5 - 1e-4); // never below a legible size
        }
    }
}

TEST(Engine, ReportsWhatItCannotRun)
{
    Rows rows(numbered(2));
    // Returns the ReportError message from Execute, or an empty string when the run succeeds.
    const auto failure = [](ListReport &r) {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::ReadWrite);
        TRvNDRWriter writer;
        try {
            r.project.Execute(writer, out);
        } catch (const ReportError &e) {
            return std::string(e.what());
        }
        return std::string();
    };
    ListReport noConnection(rows.source.get(), 3.0);
    // The view asks for a connection the project does not have.
    noConnection.view->ConnectionName = "other";
    EXPECT_EQ(failure(noConnection), "Data view [Rows] has no dataset connection [other].");

    ListReport badField(rows.source.get(), 3.0);
    // A data text on a column the view lacks fails in expression evaluation, naming the column as
    // unknown.
    badField.page->Add<TRaveDataText>(badField.data, "Bad")->DataField = "missing";
    EXPECT_EQ(failure(badField), "Unknown name [missing] in expression [missing].");

    // A project never opened with Open and holding no report: both Execute and NewReport throw
    // ReportError.
    TRvProject empty;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::ReadWrite);
    TRvNDRWriter writer;
    EXPECT_THROW(empty.Execute(writer, out), ReportError);
    EXPECT_THROW(empty.NewReport(), ReportError);
}

} // namespace
} // namespace qelv::pressa
