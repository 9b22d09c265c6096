#pragma once

// The report object model and the band engine.
//
// A TRvProject holds reports, parameters (name to text), data views and the dataset connections
// they read. A Report has pages; a Page owns its components. Regions sit at absolute places on a
// page; the bands of a region stack top down. A data band prints one row per record of its data
// view. Bands controlled by a data band print around it: body headers before the first row and,
// with the new-page occurrence, again at the top of each further page; body footers once after
// the last row. Bands without a controller print on the first page and, with the new-page
// occurrence, on every further page. A page ends when the next band does not fit its region.
//
// Texts are placed with Top as the top of the text and Left/Width as its box; FontJustify 0
// centres, 1 aligns left, 2 right. A text with Truncate that is wider than its box still prints
// whole: in a font just small enough, on its own font's base line; a figure (digits with their
// signs and separators) in whatever size that takes, other text down to a legible size (6.5
// points) and below that in lines broken at whole characters, at the largest size whose lines fit
// the band about the text's own line, else at the legible size with the band growing to hold them.
// A band that grows takes along its rules that run its full height or lie on its bottom edge.
// Expressions of data texts are
// operands joined by "+": a literal in single quotes, Param.<name>, Report.CurrentPage,
// Report.TotalPages, or a field name (optionally DataViewName.FieldName); nothing else.

#include "qelv/core/currency.h"
#include "qelv/pressa/component.h"
#include "qelv/pressa/data.h"
#include "qelv/pressa/fonts.h"
#include "qelv/pressa/formatcodes.h"
#include "qelv/pressa/global.h"
#include "qelv/pressa/memobuf.h"
#include "qelv/pressa/pagestream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QIODevice;

namespace qelv::pressa {

class TRvProject;
class Report;
class Page;
class TRaveDataBand;

// Print locations and occurrences of a band.
constexpr unsigned kPrintBodyHeader = 0x01;
constexpr unsigned kPrintBodyFooter = 0x80;
constexpr unsigned kOccurFirst = 0x01;
constexpr unsigned kOccurNewPage = 0x02;

// Calculations of a calc text.
enum CalcType : int { kCalcCount = 0, kCalcSum = 1, kCalcMin = 2, kCalcMax = 3, kCalcAverage = 4 };

class QELV_PRESSA_EXPORT TRaveRegion : public Component
{
public:
    using Component::Component;
};

struct BandStyle
{
    unsigned PrintLoc = 0;
    unsigned PrintOcc = kOccurFirst | kOccurNewPage;
};

class QELV_PRESSA_EXPORT TRaveBand : public Component
{
public:
    using Component::Component;
    BandStyle Style;
    TRaveBand *ControllerBand = nullptr;
    void SetControllerBand(TRaveBand *band) { ControllerBand = band; }
};

class TRaveDataView;

class QELV_PRESSA_EXPORT TRaveDataBand : public TRaveBand
{
public:
    using TRaveBand::TRaveBand;
    TRaveDataView *View = nullptr;
};

class QELV_PRESSA_EXPORT TRaveCustomText : public Component
{
public:
    using Component::Component;
    FontSpec Font;
    int FontJustify = codes::kLeft;
    bool Truncate = false;
    std::uint32_t Color = 0x1FFFFFFF;      // no background
    TRaveCustomText *FontMirror = nullptr; // prints with this component's font when set

    const FontSpec &EffectiveFont() const { return FontMirror ? FontMirror->Font : Font; }
};

class QELV_PRESSA_EXPORT TRaveText : public TRaveCustomText
{
public:
    using TRaveCustomText::TRaveCustomText;
    std::string Text;
};

class QELV_PRESSA_EXPORT TRaveDataText : public TRaveCustomText
{
public:
    using TRaveCustomText::TRaveCustomText;
    std::string DataField; // expression
    TRaveDataView *View = nullptr;
};

class QELV_PRESSA_EXPORT TRaveCalcText : public TRaveCustomText
{
public:
    using TRaveCustomText::TRaveCustomText;
    TRaveDataBand *Controller = nullptr;
    TRaveDataView *View = nullptr;
    std::string DataField;
    std::string DisplayFormat;
    int CalcType = kCalcSum;

    void BeforeReport(ReportRun &run) override;
    // Adds the value of the current row.
    void Accumulate(const Variant &value);
    // The result as text, through DisplayFormat.
    std::string ResultText() const;
    long long Count() const { return m_count; }

private:
    long long m_count = 0;
    bool m_double = false; // a value had no exact decimal form: sums run in double
    Currency m_sum;
    double m_sumDouble = 0.0;
    bool m_hasExtreme = false;
    double m_min = 0.0;
    double m_max = 0.0;
    Variant m_minValue;
    Variant m_maxValue;
};

class QELV_PRESSA_EXPORT TRaveHLine : public Component
{
public:
    using Component::Component;
    double LineWidth = 0.007; // inches
    std::uint32_t Color = kBlack;
    int LineStyle = kPenSolid;
};

class QELV_PRESSA_EXPORT TRaveVLine : public TRaveHLine
{
public:
    using TRaveHLine::TRaveHLine;
};

class QELV_PRESSA_EXPORT Page : public Component
{
public:
    explicit Page(std::string name = "Page1");
    ~Page() override;
    double PageWidth = 8.5; // inches
    double PageHeight = 11.0;
    int Orientation = 0; // 0 portrait, 1 landscape

    // Creates a component owned by this page inside parent (nullptr: the page itself).
    template<class T>
    T *Add(Component *parent, const std::string &name)
    {
        auto c = std::make_unique<T>(name);
        T *raw = c.get();
        adopt(std::move(c), parent);
        return raw;
    }
    // Removes every component the page owns.
    void Clear();
    const std::vector<std::unique_ptr<Component>> &Owned() const { return m_owned; }
    Component *FindComponent(std::string_view name) const;

private:
    void adopt(std::unique_ptr<Component> c, Component *parent);
    std::vector<std::unique_ptr<Component>> m_owned;
};

class QELV_PRESSA_EXPORT Report : public Component
{
public:
    explicit Report(std::string name);
    ~Report() override;
    Page *FirstPage() const { return m_pages.empty() ? nullptr : m_pages.front().get(); }
    Page *AddPage(const std::string &name);
    const std::vector<std::unique_ptr<Page>> &Pages() const { return m_pages; }

private:
    std::vector<std::unique_ptr<Page>> m_pages;
};

class QELV_PRESSA_EXPORT TRvProject
{
public:
    TRvProject();
    ~TRvProject();
    TRvProject(const TRvProject &) = delete;
    TRvProject &operator=(const TRvProject &) = delete;

    std::string ProjectFile;
    void Open();
    // Drops the reports and data views made while open, and the parameters.
    void Close();
    bool IsOpen() const { return m_open; }

    // A new report ("Report1", "Report2", ...) with one page; the project must be open.
    Report *NewReport();
    // A new data object (data view) named name.
    TRaveDataView *NewDataObject(const std::string &name);
    Report *FindReport(std::string_view name) const;
    bool SelectReport(std::string_view name);
    Report *SelectedReport() const { return m_selected; }
    // A component of any report page, or a data view or one of its fields, by name.
    Component *FindComponent(std::string_view name) const;
    const std::vector<std::unique_ptr<TRaveDataView>> &DataObjects() const { return m_views; }

    // Parameters, names compared without ASCII case, kept in the order they were first set.
    void SetParam(const std::string &name, const std::string &value);
    std::string GetParam(std::string_view name) const;
    bool HasParam(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>> &Params() const { return m_params; }

    // Datasets by connection name (not owned).
    void SetConnection(const std::string &name, DataSource *dataSet);
    DataSource *Connection(std::string_view name) const;

    // Runs the selected report into the writer, which writes to out (seekable, open for
    // writing). Throws ReportError.
    void Execute(TRvNDRWriter &writer, QIODevice &out);

private:
    bool m_open = false;
    int m_reportCounter = 0;
    std::vector<std::unique_ptr<Report>> m_reports;
    std::vector<std::unique_ptr<TRaveDataView>> m_views;
    Report *m_selected = nullptr;
    std::vector<std::pair<std::string, std::string>> m_params;
    std::vector<TRvDataSetConnection> m_connections;
};

// What an expression is evaluated against.
struct EvalContext
{
    const TRvProject *project = nullptr;
    const TRaveDataView *view = nullptr; // for bare field names
    int currentPage = 0;
    int totalPages = 0; // 0: not known yet, written as the page-count macro
};

// Evaluates a "+"-joined expression to text; throws ReportError for a name it cannot resolve.
QELV_PRESSA_EXPORT std::string Evaluate(std::string_view expression, const EvalContext &context);

// The report object memos measure and print with: text widths from the shared font measurer,
// output through the page-stream writer (none: measuring only). Positions are page inches;
// device units are FontMeasurer::kMeasureDpi per inch.
class QELV_PRESSA_EXPORT ReportCursor : public TBaseReport
{
public:
    explicit ReportCursor(TRvNDRWriter *writer = nullptr);

    TRvNDRWriter *Writer;
    FontSpec Font;
    double LineTop = 0.0;     // top of the current line
    int LineHeightMethod = 0; // 1: a coded line is as high as its fonts
    double OriginX = 0.0;     // page position of the band being printed
    double OriginY = 0.0;
    double MemoHeight = 0.0; // height a memo may print in (0: its own Height)

    double xu2d(double x) override;
    double xu2i(double x) override;
    double xdpi() override;
    void selectCodeFont() override;
    void selectCanvasFont() override;
    codes::FormatState baseState() override;
    double simpleTextWidth(std::string_view text) override;
    double codedTextWidth(std::string_view text) override;
    double codedTextHeight(std::string_view line) override;
    double lineHeight() override;
    int lineHeightMethod() override;
    void newLine() override;
    void softLine() override;
    void setFontHeight(double height) override;
    void adjustLine() override;
    void printJustify(std::string_view text, double x, int justify, double margin,
                      double width) override;
    void print(std::string_view text) override;
    int tabStops() override;
    double lineStartPos() override;
    double leftSection() override;

private:
    double m_fontHeight = 0.0; // set by setFontHeight for the next line
};

// One run of a report: pages, the current page number, the page count when known.
class QELV_PRESSA_EXPORT ReportRun
{
public:
    ReportRun(TRvProject &project, Report &report, TRvNDRWriter *writer);
    ~ReportRun();

    TRvProject &project() const { return m_project; }
    Report &report() const { return m_report; }
    TRvNDRWriter *writer() const { return m_writer; }
    ReportCursor &cursor() { return m_cursor; }
    int currentPage() const { return m_page; }
    int totalPages() const { return m_total; }
    EvalContext context(const TRaveDataView *view) const;

    // Lays out every page; returns the number of pages. The writer, when given, must be begun.
    int Execute(int knownTotalPages);

private:
    struct Flow;
    struct RegionState;
    void beginPage(const Page &page);
    void endPage();
    bool layoutRegion(RegionState &rs);
    bool flowData(RegionState &rs, Flow &flow, double &y);
    void placed(RegionState &rs);
    // Prints a band at y of its region; false when it does not fit and force is off, or when a
    // memo has more to print (then it continues on the next page).
    bool printBand(RegionState &rs, TRaveBand &band, double &y, bool force, bool &overflow);
    struct TextFit;
    // The height a band takes with its expanded memos and wrapped texts; the fits of its texts
    // with Truncate go to fits when given.
    double bandHeight(TRaveBand &band, std::vector<TextFit> *fits = nullptr);
    // The data view a band's fields are read from.
    const TRaveDataView *bandView(const TRaveBand &band) const;
    // The text a text component prints; false for other components.
    bool textOf(const Component &c, std::string &text) const;
    TextFit fitText(const TRaveCustomText &c, std::string text) const;
    void printComponent(Component &c);
    void printText(const TextFit &fit);

    TRvProject &m_project;
    Report &m_report;
    TRvNDRWriter *m_writer;
    ReportCursor m_cursor;
    int m_page = 0;
    int m_total = 0;
    const Page *m_currentPage = nullptr;
    const TRaveDataView *m_bandView = nullptr;
    // The band being printed and how much taller than designed it is.
    const TRaveBand *m_grownBand = nullptr;
    double m_growth = 0.0;
    long long m_placed = 0; // bands placed, to see that a page made progress
};

} // namespace qelv::pressa
