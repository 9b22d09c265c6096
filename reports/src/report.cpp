/*
 * Lays out a report's pages, regions and bands into a page writer, and works out the text each
 * component prints. TRvProject holds reports, data views, parameters and dataset connections.
 * Execute binds every view to its dataset. Where only some pages are wanted, it first runs a
 * ReportRun with no writer just to count the pages, then runs a second one that writes. ReportRun
 * walks each page of the report: it prints the components that sit outside regions, then lays out
 * each region's bands, and repeats the page while any region still has bands left. A data band
 * drives a flow of headers, rows and footers, and its calc texts accumulate one value per row.
 * Text that is too wide shrinks or wraps through fitText, bands grow to hold wrapped text and
 * expanded memos, and rules follow that growth. Evaluate expands the '+'-joined expressions that
 * data texts use.
 */
#include "qelv/pressa/report.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/pressa/error.h"
#include "qelv/pressa/memo.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qelv::pressa {

namespace {

// Tolerance for comparing widths and heights with the room they must fit, so a size rounded a hair
// above its limit still counts as fitting.
constexpr double kEps = 1e-6;

std::string trimmed(std::string_view s)
{
    return text::trim(s);
}

// Whether a text is a figure: digits with the signs, separators and marks amounts, dates and
// times are written with, an identity number's closing check letter X included.
bool isFigure(std::string_view text)
{
    bool digit = false;
    // Example: "12,345.00", "01/02" and "110105X" are figures. "X1" is not, because an X only
    // counts after a digit and as the last character. "" and "--" are not figures either, since
    // they contain no digit.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch >= '0' && ch <= '9')
            digit = true;
        else if ((ch == 'X' || ch == 'x') && digit && i + 1 == text.size())
            break;
        else if (std::string_view(" ,.+-()%/:").find(ch) == std::string_view::npos)
            return false;
    }
    return digit;
}

// What a screen may add to a font's size where it rounds the height up by half a pixel (at 96 dpi).
constexpr double kScreenSlack = 72.0 / 96.0 / 2.0; // points

// A text wider than its box prints in a smaller font down to this size; below it, it wraps.
constexpr double kLegiblePoints = 6.5;
// Clear space above and below the lines of a wrapped text in its band, inches.
constexpr double kWrapGap = 0.01;

// The font, in tenths of a point, in which text is no wider than width, even where a screen
// rounds its height up.
FontSpec shrunkToFit(FontMeasurer &m, const FontSpec &font, std::string_view text, double width)
{
    FontSpec f = font;
    // First guess: scale the size by the ratio of the box to the text, take off the screen slack,
    // and floor to tenths. Example: a 10 pt text 120 wide in a box 100 wide gives 10*100/120 -
    // 0.375 = 7.958, which floors to 7.9. Callers pass only texts wider than a positive box, so
    // the width divided by here is non-zero.
    f.size = std::max(
        0.1,
        std::floor((font.size * width / m.textWidth(font, text) - kScreenSlack) * 10.0) / 10.0);
    // Checks the guess at its screen-rounded size and steps down a tenth at a time until the text
    // fits, stopping at 0.1. Rounding size*10 - 1 keeps each step exact instead of adding up the
    // error of repeated subtraction of 0.1.
    for (FontSpec probe = f; f.size > 0.1; f.size = std::round(f.size * 10.0 - 1.0) / 10.0) {
        probe.size = f.size + kScreenSlack;
        if (m.textWidth(probe, text) <= width + kEps)
            break;
    }
    return f;
}

std::size_t charLength(unsigned char lead)
{
    // Byte length of a UTF-8 sequence from its lead byte. Continuation bytes (0x80 to 0xBF) count
    // as 1, so a stray one still moves the scan forward.
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Text broken into lines no wider than width, at whole characters: after the last blank of a line
// where it has one inside, else at the character that does not fit. Blanks at a break are dropped.
std::vector<std::string> breakLines(FontMeasurer &m, const FontSpec &font, std::string_view text,
                                    double width)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Leading blanks never start a line. A text of blanks only, or an empty text, yields no lines
    // at all.
    while (start < text.size() && text[start] == ' ')
        ++start;
    while (start < text.size()) {
        std::size_t end = start;
        std::size_t afterBlank = 0; // where the line may end after a blank
        while (end < text.size()) {
            const std::size_t len = std::min(charLength(static_cast<unsigned char>(text[end])),
                                             text.size() - end);
            // The first character of a line is always taken, even when it alone is wider than
            // width, so every pass of the outer loop moves forward.
            if (end > start &&
                m.textWidth(font, text.substr(start, end + len - start)) > width + kEps)
                break;
            if (text[end] == ' ' && end > start)
                afterBlank = end + 1;
            end += len;
        }
        // Example: "ab cd" where only "ab c" fits stops at 'd'. The blank at 2 set afterBlank to
        // 3, so the line becomes "ab" and the next one starts at "cd". A break that falls on a
        // blank keeps end where it stopped.
        if (end < text.size() && text[end] != ' ' && afterBlank > start)
            end = afterBlank;
        std::size_t last = end;
        while (last > start && text[last - 1] == ' ')
            --last;
        lines.emplace_back(text.substr(start, last - start));
        start = end;
        while (start < text.size() && text[start] == ' ')
            ++start;
    }
    return lines;
}

} // namespace

// ---- calc text ----

void TRaveCalcText::BeforeReport(ReportRun &)
{
    // Resets every total at the start of each run, so the counting run and the writing run each
    // add up the rows from zero.
    m_count = 0;
    m_double = false;
    m_sum = Currency();
    m_sumDouble = 0.0;
    m_hasExtreme = false;
    m_min = m_max = 0.0;
    m_minValue = m_maxValue = Variant();
}

void TRaveCalcText::Accumulate(const Variant &value)
{
    // Null or empty values are not counted, so Count gives the number of rows that have a value.
    if (value.isNullOrEmpty())
        return;
    ++m_count;
    if (CalcType == kCalcCount)
        return;
    Currency exact;
    bool isExact = false;
    if (const auto *c = value.get<Currency>()) {
        exact = *c;
        isExact = true;
    } else if (const auto *i = value.get<std::int64_t>()) {
        exact = Currency::fromInt(*i);
        isExact = true;
    } else if (const auto *t = value.get<std::string>()) {
        isExact = Currency::tryParse(*t, exact);
    }
    const double d = isExact ? exact.toDouble() : value.toDouble();
    if (!isExact)
        m_double = true;
    m_sum += isExact ? exact : Currency::fromDouble(d);
    m_sumDouble += d;
    // Min and max keep the original Variant as well as its double, so the result can print in the
    // value's own type. On a tie, the first value seen is kept.
    if (!m_hasExtreme || d < m_min) {
        m_min = d;
        m_minValue = value;
    }
    if (!m_hasExtreme || d > m_max) {
        m_max = d;
        m_maxValue = value;
    }
    m_hasExtreme = true;
}

std::string TRaveCalcText::ResultText() const
{
    const std::string fmt = DisplayFormat;
    const auto show = [&](Currency exact, double d, bool useDouble) {
        // With no display format, a value prints in its plain form. Otherwise formatFloat applies
        // the format to either the double or the exact Currency.
        if (fmt.empty())
            return useDouble ? num::floatToStr(d) : exact.toString();
        return useDouble ? num::formatFloat(fmt, d) : num::formatFloat(fmt, exact);
    };
    switch (CalcType) {
    case kCalcCount:
        return fmt.empty() ? std::to_string(m_count)
                           : num::formatFloat(fmt, static_cast<double>(m_count));
    case kCalcSum: return show(m_sum, m_sumDouble, m_double);
    case kCalcAverage:
        if (m_count == 0)
            return show(Currency(), 0.0, m_double);
        return show(m_sum / Currency::fromInt(m_count), m_sumDouble / static_cast<double>(m_count),
                    m_double);
    case kCalcMin:
    case kCalcMax: {
        if (!m_hasExtreme)
            return {};
        const Variant &v = CalcType == kCalcMin ? m_minValue : m_maxValue;
        const double d = CalcType == kCalcMin ? m_min : m_max;
        Currency exact;
        // A Currency or integer extreme prints exactly. Anything else, including a string that
        // parsed as currency, prints from its double.
        if (const auto *c = v.get<Currency>())
            return show(*c, d, false);
        if (const auto *i = v.get<std::int64_t>())
            return show(Currency::fromInt(*i), d, false);
        return show(exact, d, true);
    }
    default: return {};
    }
}

// ---- page, report, project ----

Page::Page(std::string name)
    : Component(std::move(name))
{}

Page::~Page()
{
    Clear();
}

void Page::adopt(std::unique_ptr<Component> c, Component *parent)
{
    // The page owns every component it adopts, in order of adoption. A parent passed here must
    // already have been adopted earlier, so that Clear, which releases from the back, drops the
    // child first.
    c->Owner = this;
    c->SetParent(parent ? parent : this);
    m_owned.push_back(std::move(c));
}

void Page::Clear()
{
    // Children before parents: release in reverse order of creation.
    while (!m_owned.empty())
        m_owned.pop_back();
}

Component *Page::FindComponent(std::string_view name) const
{
    // Names match case-insensitively in ASCII. With duplicate names, the first adopted wins.
    for (const auto &c : m_owned)
        if (text::sameTextAscii(c->Name, name))
            return c.get();
    return nullptr;
}

Report::Report(std::string name)
    : Component(std::move(name))
{}

Report::~Report() = default;

Page *Report::AddPage(const std::string &name)
{
    auto p = std::make_unique<Page>(name);
    // The report owns its pages. The pointer returned stays valid as long as the report lives.
    p->Owner = this;
    p->SetParent(this);
    m_pages.push_back(std::move(p));
    return m_pages.back().get();
}

TRvProject::TRvProject() = default;

TRvProject::~TRvProject()
{
    Close();
}

void TRvProject::Open()
{
    m_open = true;
}

void TRvProject::Close()
{
    // The selection is cleared before the reports are destroyed, so it never points at a freed
    // report. Connections are not cleared here.
    m_selected = nullptr;
    m_reports.clear();
    m_views.clear();
    m_params.clear();
    m_reportCounter = 0;
    m_open = false;
}

Report *TRvProject::NewReport()
{
    if (!m_open)
        throw ReportError("The report project is not open.");
    // Names run Report1, Report2 and so on. The counter restarts at Close. Each new report starts
    // with one page, Page1.
    auto r = std::make_unique<Report>("Report" + std::to_string(++m_reportCounter));
    r->AddPage("Page1");
    m_reports.push_back(std::move(r));
    return m_reports.back().get();
}

TRaveDataView *TRvProject::NewDataObject(const std::string &name)
{
    if (!m_open)
        throw ReportError("The report project is not open.");
    m_views.push_back(std::make_unique<TRaveDataView>(name));
    return m_views.back().get();
}

Report *TRvProject::FindReport(std::string_view name) const
{
    for (const auto &r : m_reports)
        if (text::sameTextAscii(r->Name, name))
            return r.get();
    return nullptr;
}

bool TRvProject::SelectReport(std::string_view name)
{
    Report *r = FindReport(name);
    if (!r)
        return false;
    m_selected = r;
    return true;
}

Component *TRvProject::FindComponent(std::string_view name) const
{
    // Search order: components on the report pages first, then data views, then their fields. The
    // first case-insensitive match is returned.
    for (const auto &r : m_reports)
        for (const auto &p : r->Pages())
            if (Component *c = p->FindComponent(name))
                return c;
    for (const auto &v : m_views) {
        if (text::sameTextAscii(v->Name, name))
            return v.get();
        for (const auto &f : v->Fields())
            if (text::sameTextAscii(f->Name, name))
                return f.get();
    }
    return nullptr;
}

void TRvProject::SetParam(const std::string &name, const std::string &value)
{
    // Updates a parameter in place when the name matches case-insensitively, keeping the spelling
    // it was first set with. Otherwise it appends a new one.
    for (auto &[n, v] : m_params)
        if (text::sameTextAscii(n, name)) {
            v = value;
            return;
        }
    m_params.emplace_back(name, value);
}

std::string TRvProject::GetParam(std::string_view name) const
{
    // A missing parameter reads as an empty string, the same as one set to empty. HasParam tells
    // the two cases apart.
    for (const auto &[n, v] : m_params)
        if (text::sameTextAscii(n, name))
            return v;
    return {};
}

bool TRvProject::HasParam(std::string_view name) const
{
    for (const auto &p : m_params)
        if (text::sameTextAscii(p.first, name))
            return true;
    return false;
}

void TRvProject::SetConnection(const std::string &name, DataSource *dataSet)
{
    for (auto &c : m_connections)
        if (text::sameTextAscii(c.Name, name)) {
            // A null dataset may be stored. A view naming this connection then makes Execute
            // throw, exactly as if the connection were absent.
            c.DataSet = dataSet;
            return;
        }
    m_connections.push_back(TRvDataSetConnection{name, dataSet});
}

DataSource *TRvProject::Connection(std::string_view name) const
{
    for (const auto &c : m_connections)
        if (text::sameTextAscii(c.Name, name))
            return c.DataSet;
    return nullptr;
}

void TRvProject::Execute(TRvNDRWriter &writer, QIODevice &out)
{
    if (!m_selected)
        throw ReportError("No report is selected.");
    Report &report = *m_selected;
    // A data view reads the dataset its connection names; without a name it has no rows.
    for (const auto &v : m_views) {
        DataSource *s = Connection(v->ConnectionName);
        if (!s && !v->ConnectionName.empty())
            throw ReportError("Data view [" + v->Name + "] has no dataset connection [" +
                              v->ConnectionName + "].");
        // Views are bound once per Execute. Both the counting run and the writing run then read
        // the same datasets, and each flow rewinds its view with First before its rows.
        v->Bind(s);
    }
    if (Page *first = report.FirstPage()) {
        // The stream header takes its size and orientation from the first page only.
        writer.header.pageWidth = first->PageWidth;
        writer.header.pageHeight = first->PageHeight;
        writer.header.orientation = first->Orientation;
    }
    int known = 0;
    // When known stays 0, Report.TotalPages evaluates to the page-count macro text instead of a
    // number.
    const bool partial = writer.firstPage > 1 || (writer.lastPage > 0 && writer.lastPage < 9999);
    if (partial) {
        // The page count is printed before it is known: count the pages in a first pass.
        ReportRun counting(*this, report, nullptr);
        known = counting.Execute(0);
    }
    writer.begin(out);
    ReportRun run(*this, report, &writer);
    run.Execute(known);
    writer.end();
}

// ---- expressions ----

std::string Evaluate(std::string_view expression, const EvalContext &context)
{
    std::string out;
    std::size_t i = 0;
    const std::size_t n = expression.size();
    while (i < n) {
        // Grammar: operands joined by '+', each either a quoted literal or a name, with blanks and
        // tabs around them ignored. Example: "'Page ' + Report.CurrentPage + ' of ' +
        // Report.TotalPages" gives "Page 3 of 12".
        while (i < n && (expression[i] == ' ' || expression[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string operand;
        if (expression[i] == '\'') {
            // A literal; two quotes inside stand for one.
            ++i;
            // An unterminated literal runs to the end of the expression. After a literal, a
            // following operand with no '+' between is simply appended.
            while (i < n) {
                if (expression[i] == '\'') {
                    if (i + 1 < n && expression[i + 1] == '\'') {
                        operand += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                operand += expression[i++];
            }
            out += operand;
        } else {
            // A name runs up to the next '+', so a name cannot contain '+'. Only the first dot
            // splits it into a head and a tail.
            while (i < n && expression[i] != '+')
                operand += expression[i++];
            const std::string name = trimmed(operand);
            const auto dot = name.find('.');
            const std::string head = dot == std::string::npos ? std::string() : name.substr(0, dot);
            const std::string tail = dot == std::string::npos ? name : name.substr(dot + 1);
            if (text::sameTextAscii(head, "Param")) {
                out += context.project ? context.project->GetParam(tail) : std::string();
            } else if (text::sameTextAscii(name, "Report.CurrentPage")) {
                out += std::to_string(context.currentPage);
            } else if (text::sameTextAscii(name, "Report.TotalPages")) {
                out += context.totalPages > 0 ? std::to_string(context.totalPages)
                                              : macroText(kMacroPageCount);
            } else {
                const TRaveDataView *view = context.view;
                std::string field = name;
                // A head naming a data object picks that view and uses the tail as the field. The
                // loop does not stop at a match, so the last matching view wins. With no match,
                // the whole dotted name is looked up in the context view.
                if (!head.empty() && context.project) {
                    for (const auto &v : context.project->DataObjects())
                        if (text::sameTextAscii(v->Name, head)) {
                            view = v.get();
                            field = tail;
                        }
                }
                if (!view || !view->HasField(field))
                    throw ReportError("Unknown name [" + name + "] in expression [" +
                                      std::string(expression) + "].");
                out += view->DisplayValue(field);
            }
        }
        while (i < n && (expression[i] == ' ' || expression[i] == '\t'))
            ++i;
        if (i < n && expression[i] == '+')
            ++i;
    }
    return out;
}

// ---- report cursor ----

ReportCursor::ReportCursor(TRvNDRWriter *writer)
    : Writer(writer)
{}

double ReportCursor::xu2d(double x)
{
    // Converts inches to device units at the measuring resolution, rounded to a whole unit. xu2i
    // returns its value unchanged because positions here are already in inches.
    return std::nearbyint(x * FontMeasurer::kMeasureDpi);
}

double ReportCursor::xu2i(double x)
{
    return x;
}

double ReportCursor::xdpi()
{
    return FontMeasurer::kMeasureDpi;
}

// Font selection, line adjustment, plain print and the tab and section queries do nothing or
// return zero on this cursor. Its output goes through printJustify.
void ReportCursor::selectCodeFont() {}

void ReportCursor::selectCanvasFont() {}

codes::FormatState ReportCursor::baseState()
{
    codes::FormatState s;
    s.font = Font;
    return s;
}

double ReportCursor::simpleTextWidth(std::string_view text)
{
    // Scaled by kMeasureDpi to the same units that xu2d gives.
    return FontMeasurer::instance().textWidth(Font, text) * FontMeasurer::kMeasureDpi;
}

double ReportCursor::codedTextWidth(std::string_view text)
{
    codes::FormatState state = baseState();
    double w = 0.0;
    std::size_t pos = 0;
    codes::Piece piece;
    // Each piece's codes change the running font before that piece is measured, so width follows
    // the font changes across the text.
    while (codes::nextPiece(text, pos, piece)) {
        codes::apply(state, piece.codes);
        w += FontMeasurer::instance().textWidth(state.font, piece.text);
    }
    return w * FontMeasurer::kMeasureDpi;
}

double ReportCursor::codedTextHeight(std::string_view line)
{
    codes::FormatState state = baseState();
    double h = 0.0;
    std::size_t pos = 0;
    codes::Piece piece;
    bool any = false;
    while (codes::nextPiece(line, pos, piece)) {
        codes::apply(state, piece.codes);
        h = std::max(h, FontMeasurer::instance().lineHeight(state.font));
        any = true;
    }
    // A line with no pieces still has the base font's height, so blank lines still advance.
    if (!any)
        h = FontMeasurer::instance().lineHeight(state.font);
    return h;
}

double ReportCursor::lineHeight()
{
    return FontMeasurer::instance().lineHeight(Font);
}

int ReportCursor::lineHeightMethod()
{
    return LineHeightMethod;
}

void ReportCursor::newLine()
{
    // A height set by setFontHeight applies to the next line only, then falls back to the font's
    // own line height.
    LineTop += m_fontHeight > 0 ? m_fontHeight : lineHeight();
    m_fontHeight = 0.0;
}

void ReportCursor::softLine()
{
    newLine();
}

void ReportCursor::setFontHeight(double height)
{
    m_fontHeight = height;
}

void ReportCursor::adjustLine() {}

void ReportCursor::printJustify(std::string_view text, double x, int justify, double, double width)
{
    // Does nothing in the counting run, where there is no writer or it is not writing.
    if (!Writer || !Writer->writing() || text.empty())
        return;
    const FontSpec font = Font;
    double ascent = FontMeasurer::instance().ascent(font);
    // The baseline drops to the tallest ascent of any font the codes switch to, so no piece rises
    // above LineTop. The writer is handed the base font and the text with its codes intact.
    if (codes::contains(text)) {
        codes::FormatState state = baseState();
        std::size_t pos = 0;
        codes::Piece piece;
        while (codes::nextPiece(text, pos, piece)) {
            codes::apply(state, piece.codes);
            ascent = std::max(ascent, FontMeasurer::instance().ascent(state.font));
        }
    }
    Writer->setFont(font);
    const double baseline = LineTop + ascent;
    switch (justify) {
    case codes::kCenter: Writer->centerText(x + width / 2.0, baseline, text); break;
    case codes::kRight: Writer->rightText(x + width, baseline, text); break;
    case codes::kBlock: Writer->justifiedText(x, baseline, width, text); break;
    default: Writer->leftText(x, baseline, text); break;
    }
}

void ReportCursor::print(std::string_view) {}

int ReportCursor::tabStops()
{
    return 0;
}

double ReportCursor::lineStartPos()
{
    return 0.0;
}

double ReportCursor::leftSection()
{
    return 0.0;
}

// ---- the run ----

struct ReportRun::Flow
{
    // The master data band this flow prints. Flows exist only for data bands with no controller.
    TRaveDataBand *band = nullptr;
    // Moves NotStarted, then Rows, then Footers, then Done, and can stop in any state at a page
    // end and resume there on the next page.
    enum State { NotStarted, Rows, Footers, Done } state = NotStarted;
    std::vector<TRaveBand *> headers;
    std::vector<TRaveBand *> footers;
    std::vector<TRaveCalcText *> calcs;
    // Next footer to print, so footers cut off by a page end resume where they stopped.
    std::size_t footerIndex = 0;
    int lastPage = 0; // page the flow last printed on
};

struct ReportRun::RegionState
{
    TRaveRegion *region = nullptr;
    std::vector<TRaveBand *> bands;
    // Index of the next band of the region to lay out. Bands before it are finished, except those
    // that repeat on each new page.
    std::size_t resume = 0;
    bool started = false;
    bool fresh = true; // nothing but bands repeated for the new page placed on this page
    std::vector<Flow> flows;
    bool done() const { return resume >= bands.size(); }
    Flow *flowOf(const TRaveBand *b)
    {
        for (Flow &f : flows)
            if (f.band == b)
                return &f;
        return nullptr;
    }
};

ReportRun::ReportRun(TRvProject &project, Report &report, TRvNDRWriter *writer)
    : m_project(project)
    , m_report(report)
    , m_writer(writer)
    , m_cursor(writer)
{}

ReportRun::~ReportRun() = default;

EvalContext ReportRun::context(const TRaveDataView *view) const
{
    EvalContext c;
    c.project = &m_project;
    // Without an explicit view, expressions read from the view of the band being printed.
    c.view = view ? view : m_bandView;
    c.currentPage = m_page;
    c.totalPages = m_total;
    return c;
}

void ReportRun::beginPage(const Page &page)
{
    // Page numbers must fit a signed 16-bit value.
    if (m_page >= std::numeric_limits<std::int16_t>::max())
        throw ReportError("The report has more pages than a page stream can hold.");
    ++m_page;
    m_currentPage = &page;
    if (m_writer)
        m_writer->beginPage(m_page, page.PageWidth, page.PageHeight);
}

void ReportRun::endPage()
{
    if (m_writer)
        m_writer->endPage();
}

int ReportRun::Execute(int knownTotalPages)
{
    m_total = knownTotalPages;
    m_page = 0;
    std::vector<Component *> all;
    // Every component owned by any page gets BeforeReport and AfterReport, wherever it sits in the
    // tree. Views get BeforeReport first, so they are reset before the components that read them.
    for (const auto &page : m_report.Pages())
        for (const auto &c : page->Owned())
            all.push_back(c.get());
    for (const auto &v : m_project.DataObjects())
        v->BeforeReport(*this);
    for (Component *c : all)
        c->BeforeReport(*this);
    struct After
    {
        ReportRun &run;
        std::vector<Component *> &all;
        // Runs as the run is left, even when an exception ends the layout, so every component sees
        // AfterReport.
        ~After()
        {
            for (Component *c : all)
                c->AfterReport(run);
        }
    } after{*this, all};

    for (const auto &pagePtr : m_report.Pages()) {
        Page &page = *pagePtr;
        std::vector<RegionState> regions;
        std::vector<Component *> loose;
        for (Component *c : page.Children()) {
            // Direct children of the page split into regions, which break across pages, and loose
            // components, which print again on every copy of this page.
            if (auto *region = dynamic_cast<TRaveRegion *>(c)) {
                RegionState rs;
                rs.region = region;
                for (Component *b : region->Children())
                    if (auto *band = dynamic_cast<TRaveBand *>(b))
                        rs.bands.push_back(band);
                for (TRaveBand *b : rs.bands) {
                    auto *db = dynamic_cast<TRaveDataBand *>(b);
                    if (!db || db->ControllerBand)
                        continue;
                    Flow f;
                    f.band = db;
                    // Detail bands of a flow are those controlled by its band. A band with both
                    // the footer and header bits set counts as a footer.
                    for (TRaveBand *other : rs.bands) {
                        if (other->ControllerBand != db || other == db)
                            continue;
                        if (other->Style.PrintLoc & kPrintBodyFooter)
                            f.footers.push_back(other);
                        else if (other->Style.PrintLoc & kPrintBodyHeader)
                            f.headers.push_back(other);
                    }
                    // Calc texts anywhere on the page join the flow whose band they name as
                    // controller.
                    for (const auto &owned : page.Owned())
                        if (auto *calc = dynamic_cast<TRaveCalcText *>(owned.get()))
                            if (calc->Controller == db)
                                f.calcs.push_back(calc);
                    rs.flows.push_back(std::move(f));
                }
                regions.push_back(std::move(rs));
            } else {
                loose.push_back(c);
            }
        }
        // One page at least; more while a region has bands left.
        bool first = true;
        while (first || std::any_of(regions.begin(), regions.end(),
                                    [](const RegionState &r) { return !r.done(); })) {
            first = false;
            beginPage(page);
            m_cursor.OriginX = 0.0;
            m_cursor.OriginY = 0.0;
            m_bandView = nullptr;
            for (Component *c : loose)
                printComponent(*c);
            // Progress is measured by m_placed. A page on which no region placed anything, while
            // some still have bands left, would repeat forever, so the regions are marked
            // finished.
            const long long placedBefore = m_placed;
            for (RegionState &rs : regions)
                layoutRegion(rs);
            const bool progress = m_placed != placedBefore;
            endPage();
            if (!progress && std::any_of(regions.begin(), regions.end(),
                                         [](const RegionState &r) { return !r.done(); })) {
                // Nothing could be placed on an empty page: give up rather than loop.
                for (RegionState &rs : regions)
                    rs.resume = rs.bands.size();
            }
        }
    }
    return m_page;
}

bool ReportRun::layoutRegion(RegionState &rs)
{
    // Each page starts the region from its top. On later pages, bands already passed that occur on
    // every new page are printed again first, without calling placed, so the page still counts as
    // fresh.
    double y = 0.0;
    const bool again = rs.started;
    rs.started = true;
    rs.fresh = true;
    if (again) {
        // Bands already passed that print on every new page.
        for (std::size_t i = 0; i < rs.resume && i < rs.bands.size(); ++i) {
            TRaveBand *b = rs.bands[i];
            if (b->ControllerBand || dynamic_cast<TRaveDataBand *>(b) || !b->Visible)
                continue;
            if (b->Style.PrintOcc & kOccurNewPage) {
                bool overflow = false;
                printBand(rs, *b, y, true, overflow);
            }
        }
    }
    for (; rs.resume < rs.bands.size(); ++rs.resume) {
        TRaveBand *b = rs.bands[rs.resume];
        if (auto *db = dynamic_cast<TRaveDataBand *>(b); db && !db->ControllerBand) {
            Flow *flow = rs.flowOf(db);
            // A flow that runs out of room leaves resume on its band, so the next page continues
            // the same flow.
            if (flow && !flowData(rs, *flow, y))
                return false;
            continue;
        }
        if (b->ControllerBand || !b->Visible)
            continue;
        // A band whose occurrence flags are set but lack kOccurFirst does not print in the normal
        // run. A band with no flags prints once here.
        if (b->Style.PrintOcc != 0 && !(b->Style.PrintOcc & kOccurFirst))
            continue;
        bool overflow = false;
        // Only the first real band of a page is forced when it is too tall. Later ones wait for
        // the next page, so every page places at least one band.
        if (!printBand(rs, *b, y, rs.fresh, overflow))
            return false;
        placed(rs);
    }
    return true;
}

void ReportRun::placed(RegionState &rs)
{
    rs.fresh = false;
    ++m_placed;
}

bool ReportRun::flowData(RegionState &rs, Flow &flow, double &y)
{
    TRaveDataBand &band = *flow.band;
    // Computed before lastPage is updated below, so it is true only on the first call of this flow
    // on a page.
    const bool newPageForFlow = flow.lastPage != m_page;
    if (flow.state == Flow::NotStarted) {
        // Headers before the first row; when they do not fit, the flow starts on the next page.
        double total = 0.0;
        for (TRaveBand *h : flow.headers)
            if (h->Visible && (h->Style.PrintOcc & kOccurFirst))
                total += bandHeight(*h);
        // Example: with 0.3 in of headers and 0.2 in left under other bands, the flow waits for
        // the next page, still NotStarted. On a fresh page, the headers print even when too tall.
        if (!rs.fresh && y + total > rs.region->Height + kEps)
            return false;
        if (band.View)
            band.View->First();
        flow.state = Flow::Rows;
        for (TRaveBand *h : flow.headers) {
            if (!h->Visible || !(h->Style.PrintOcc & kOccurFirst))
                continue;
            bool overflow = false;
            printBand(rs, *h, y, true, overflow);
            ++m_placed; // the rows may still be forced under their own headers
        }
    } else if (newPageForFlow) {
        for (TRaveBand *h : flow.headers) {
            if (!h->Visible || !(h->Style.PrintOcc & kOccurNewPage))
                continue;
            bool overflow = false;
            printBand(rs, *h, y, true, overflow);
        }
    }
    flow.lastPage = m_page;
    // The view only advances after a row has printed in full. A row that did not fit, or whose
    // memo overflowed, prints again on the next page, the memo continuing from its buffer
    // position.
    while (flow.state == Flow::Rows) {
        if (!band.View || band.View->Eof()) {
            flow.state = Flow::Footers;
            break;
        }
        bool overflow = false;
        m_bandView = band.View;
        const bool printed = band.Visible ? printBand(rs, band, y, rs.fresh, overflow) : true;
        if (!printed && !overflow)
            return false; // the row goes to the next page
        placed(rs);
        if (overflow)
            return false; // a memo of the row continues on the next page
        // Calcs add the row only once it is complete, so a row split across pages is counted once.
        // Hidden row bands still count their rows.
        for (TRaveCalcText *calc : flow.calcs) {
            const TRaveDataView *view = calc->View ? calc->View : band.View;
            if (view)
                calc->Accumulate(view->Value(trimmed(calc->DataField)));
        }
        band.View->Next();
    }
    if (flow.state == Flow::Footers) {
        for (; flow.footerIndex < flow.footers.size(); ++flow.footerIndex) {
            TRaveBand *f = flow.footers[flow.footerIndex];
            if (!f->Visible)
                continue;
            bool overflow = false;
            if (!printBand(rs, *f, y, rs.fresh, overflow) && !overflow)
                return false;
            placed(rs);
            if (overflow)
                return false;
        }
        flow.state = Flow::Done;
    }
    return true;
}

// A text as it prints: its font and its lines, more than one only where it wraps; wrapped lines
// start at top, from the top of the text's band (or page), one step apart.
struct ReportRun::TextFit
{
    const TRaveCustomText *text = nullptr;
    FontSpec font;
    std::vector<std::string> lines;
    double top = 0.0;
    double ascent = 0.0;
    double step = 0.0;
    // One step per line below top, so a single-line text ends one line height below it.
    double bottom() const { return top + step * static_cast<double>(lines.size()); }
};

const TRaveDataView *ReportRun::bandView(const TRaveBand &band) const
{
    // A data band reads its own view, and a detail band reads its controller's view. Any other
    // band keeps the view currently in use.
    if (auto *db = dynamic_cast<const TRaveDataBand *>(&band))
        return db->View;
    if (auto *controller = dynamic_cast<const TRaveDataBand *>(band.ControllerBand))
        return controller->View;
    return m_bandView;
}

bool ReportRun::textOf(const Component &c, std::string &text) const
{
    // Memos are checked first and yield no text, since they print through their own buffer.
    if (dynamic_cast<const TRaveMemo *>(&c))
        return false;
    if (auto *t = dynamic_cast<const TRaveText *>(&c)) {
        text = t->Text;
        return true;
    }
    if (auto *d = dynamic_cast<const TRaveDataText *>(&c)) {
        text = Evaluate(d->DataField, context(d->View ? d->View : m_bandView));
        return true;
    }
    if (auto *calc = dynamic_cast<const TRaveCalcText *>(&c)) {
        text = calc->ResultText();
        return true;
    }
    return false;
}

ReportRun::TextFit ReportRun::fitText(const TRaveCustomText &c, std::string text) const
{
    FontMeasurer &m = FontMeasurer::instance();
    TextFit fit;
    fit.text = &c;
    fit.font = c.EffectiveFont();
    const FontSpec &own = c.EffectiveFont();
    // Texts carrying kMarker or format codes are never fitted. Only those with Truncate set and
    // wider than a positive box are.
    const bool over = c.Truncate && text.find(kMarker) == std::string::npos &&
                      !codes::contains(text) && c.Width > 0 &&
                      m.textWidth(own, text) > c.Width + kEps;
    if (over)
        fit.font = shrunkToFit(m, own, text, c.Width);
    // A figure prints in whatever font it fits; other text down to a legible size, then wraps.
    const double legible = std::min(own.size, kLegiblePoints);
    if (!over || isFigure(text) || fit.font.size >= legible - kEps) {
        fit.top = c.Top;
        // The line height also comes from the own font, so a shrunk text keeps the height and
        // baseline it had.
        fit.ascent = m.ascent(own); // on its own font's base line, whatever size it prints in
        fit.step = m.lineHeight(own);
        fit.lines.push_back(std::move(text));
        return fit;
    }
    // The largest size whose lines fit the band about the text's own line; else the legible
    // size, the band growing to hold them.
    const auto *band = dynamic_cast<const TRaveBand *>(c.Parent());
    // Wrapped lines centre on the middle of the text's own line. They get twice the smaller
    // distance from that middle to the band's top or bottom, less the gaps. A text outside a band
    // gets its own height.
    const double middle = c.Top + (m.ascent(own) + m.descent(own)) / 2.0;
    const double room =
        band ? 2.0 * std::min(middle, band->Height - middle) - 2.0 * kWrapGap : c.Height;
    FontSpec face = own;
    FontSpec probe = own; // widths as a screen may draw it
    for (;;) {
        probe.size = face.size + kScreenSlack;
        fit.lines = breakLines(m, probe, text, c.Width);
        fit.step = m.lineHeight(face);
        if (fit.step * static_cast<double>(fit.lines.size()) <= room + kEps ||
            face.size <= legible + kEps)
            break;
        // Steps down to the next lower half point, never below legible. Examples: 10 becomes 9.5,
        // 9.7 becomes 9.5, 9.5 becomes 9.
        face.size = std::max(legible, std::ceil(face.size * 2.0 - 1.0 - kEps) / 2.0);
    }
    fit.font = face;
    fit.ascent = m.ascent(face);
    const double height = fit.step * static_cast<double>(fit.lines.size());
    // The block centres on the middle but stays at least kWrapGap below the band's top. When it is
    // taller than its room, it grows the band downward.
    fit.top = band ? std::max(kWrapGap, middle - height / 2.0) : c.Top;
    return fit;
}

double ReportRun::bandHeight(TRaveBand &band, std::vector<TextFit> *fits)
{
    double h = band.Height;
    const TRaveDataView *savedView = m_bandView;
    // Sets the band's own view while measuring, so data texts evaluate against its current row,
    // then restores the caller's view.
    m_bandView = bandView(band);
    for (Component *c : band.Children()) {
        if (!c->Visible)
            continue;
        if (auto *memo = dynamic_cast<TRaveMemo *>(c)) {
            // Only a memo that expands its parent grows the band, to its top plus the height of
            // what it has left to print.
            if (!memo->ExpandParent)
                continue;
            memo->InitData(m_cursor);
            h = std::max(h, memo->Top + memo->HeightToPrint(m_cursor));
            continue;
        }
        auto *t = dynamic_cast<TRaveCustomText *>(c);
        std::string text;
        if (!t || !t->Truncate || !textOf(*t, text))
            continue;
        TextFit fit = fitText(*t, std::move(text));
        // A text that fits on one line never grows the band. The fits are handed back so printBand
        // prints each text exactly as it was measured here.
        if (fit.lines.size() > 1)
            h = std::max(h, fit.bottom() + kWrapGap);
        if (fits)
            fits->push_back(std::move(fit));
    }
    m_bandView = savedView;
    return h;
}

bool ReportRun::printBand(RegionState &rs, TRaveBand &band, double &y, bool force, bool &overflow)
{
    overflow = false;
    const TRaveDataView *savedView = m_bandView;
    const double available = rs.region->Height - y;
    std::vector<TextFit> fits;
    const double h = bandHeight(band, &fits);
    // A band that does not fit and is not forced prints nothing and leaves y as it was.
    if (h > available + kEps && !force)
        return false;
    m_bandView = bandView(band);
    m_cursor.OriginX = rs.region->Left + band.Left;
    m_cursor.OriginY = rs.region->Top + y;
    // Rules along a band's full height and on its bottom edge follow it as it grows.
    m_grownBand = &band;
    // Growth is capped at the room left, or at the band's own height when that is larger. Example:
    // a band 0.3 tall that measures 0.8 with 0.5 left grows rules by 0.2.
    m_growth = std::max(0.0, std::min(h, std::max(available, band.Height)) - band.Height);
    for (Component *c : band.Children()) {
        auto *memo = dynamic_cast<TRaveMemo *>(c);
        const auto fit = std::find_if(fits.begin(), fits.end(),
                                      [c](const TextFit &f) { return f.text == c; });
        if (memo && memo->ExpandParent) {
            // An expanded memo prints in what its band has below it on this page.
            m_cursor.MemoHeight = std::max(0.0, std::min(h, available) - memo->Top);
            // Comparing the read position before and after tells whether any line printed. A
            // forced memo that printed nothing is skipped to its end, so the page loop cannot
            // stall on it.
            const int before = memo->Buffer() ? memo->Buffer()->ReadPos : -1;
            printComponent(*c);
            m_cursor.MemoHeight = 0.0;
            if (!memo->GetDonePrinting()) {
                const int after = memo->Buffer() ? memo->Buffer()->ReadPos : -1;
                if (after == before && force)
                    memo->Buffer()->SetPos(memo->Buffer()->TextLen); // no room for one line
                else
                    overflow = true;
            }
        } else if (fit != fits.end()) {
            printText(*fit);
        } else {
            printComponent(*c);
        }
    }
    m_grownBand = nullptr;
    m_growth = 0.0;
    // y advances by the full measured height even when a forced band runs past the region.
    y += h;
    m_bandView = savedView;
    return !overflow;
}

void ReportRun::printText(const TextFit &fit)
{
    if (!m_writer || !m_writer->writing() || !fit.text)
        return;
    const TRaveCustomText &c = *fit.text;
    const double x = m_cursor.OriginX + c.Left;
    double baseline = m_cursor.OriginY + fit.top + fit.ascent;
    // Empty lines print nothing but still take their step. Justifications other than center and
    // right, block included, print left-aligned.
    for (const std::string &line : fit.lines) {
        if (!line.empty()) {
            m_writer->setFont(fit.font);
            switch (c.FontJustify) {
            case codes::kCenter: m_writer->centerText(x + c.Width / 2.0, baseline, line); break;
            case codes::kRight: m_writer->rightText(x + c.Width, baseline, line); break;
            default: m_writer->leftText(x, baseline, line); break;
            }
        }
        baseline += fit.step;
    }
}

void ReportRun::printComponent(Component &c)
{
    if (!c.Visible)
        return;
    if (auto *memo = dynamic_cast<TRaveMemo *>(&c)) {
        // Memos print even without a writer, so their read position moves in the counting run
        // exactly as in the writing run.
        memo->Print(m_cursor);
        return;
    }
    if (auto *t = dynamic_cast<TRaveCustomText *>(&c)) {
        std::string text;
        if (m_writer && m_writer->writing() && textOf(*t, text))
            printText(fitText(*t, std::move(text)));
        return;
    }
    if (auto *line = dynamic_cast<TRaveHLine *>(&c)) {
        if (!m_writer || !m_writer->writing())
            return;
        const bool vertical = dynamic_cast<TRaveVLine *>(line) != nullptr;
        double top = line->Top;
        double height = line->Height;
        // While a band grows, a vertical rule spanning its full design height lengthens with it,
        // and a horizontal rule on or below its bottom edge moves down. This only applies to rules
        // that are direct children of that band.
        if (m_growth > 0 && line->Parent() == m_grownBand) {
            const double bottom = m_grownBand->Height;
            if (vertical && top <= kEps && top + height >= bottom - kEps)
                height += m_growth;
            else if (!vertical && top >= bottom - kEps)
                top += m_growth;
        }
        const double x = m_cursor.OriginX + line->Left;
        const double y = m_cursor.OriginY + top;
        m_writer->setPen(line->Color, line->LineWidth, line->LineStyle);
        if (vertical)
            m_writer->line(x, y, x, y + height);
        else
            m_writer->line(x, y, x + line->Width, y);
        return;
    }
}

} // namespace qelv::pressa
