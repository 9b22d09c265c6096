/*
 * Memo components for report pages. TRaveMemo holds text and builds a TMemoBuf from it on first
 * use in a run, converting rich text and replacing mail-merge tokens. It then prints band by band,
 * and because the buffer keeps its read position between calls, a long memo continues on later
 * pages. HeightToPrint and GetDonePrinting report what is left. In the designer, Paint lays the
 * text out through PaintTarget, a TBaseReport that only measures, and caches the stripped lines
 * until the text or size changes. TRaveDataMemo takes its text from a data field while a run is
 * active.
 */
#include "qelv/pressa/memo.h"

#include "qelv/pressa/rtf.h"

#include <QPainter>

#include <cmath>

namespace qelv::pressa {

namespace {

// Measures at a painter's resolution for the design view.
class PaintTarget : public TBaseReport
{
public:
    // Layout target for the designer: inch values are converted to pixels at the painter's dpi,
    // and every output call does nothing because only line breaking is used.
    PaintTarget(const FontSpec &font, double dpi)
        : m_font(font)
        , m_dpi(dpi)
    {}
    // Rounds to whole device pixels, matching the rounding printing applies to widths.
    double xu2d(double x) override { return std::nearbyint(x * m_dpi); }
    double xu2i(double x) override { return x; }
    double xdpi() override { return m_dpi; }
    void selectCodeFont() override {}
    void selectCanvasFont() override {}
    codes::FormatState baseState() override
    {
        codes::FormatState s;
        s.font = m_font;
        return s;
    }
    double simpleTextWidth(std::string_view text) override
    {
        // FontMeasurer returns inches, so widths are scaled by m_dpi into the same pixels as xu2d.
        return FontMeasurer::instance().textWidth(m_font, text) * m_dpi;
    }
    double codedTextWidth(std::string_view text) override
    {
        // Starts from the memo's own font, applies each code group to a running state, and sums
        // the widths of the plain runs in the font in effect for each.
        codes::FormatState state = baseState();
        double w = 0;
        std::size_t pos = 0;
        codes::Piece piece;
        while (codes::nextPiece(text, pos, piece)) {
            codes::apply(state, piece.codes);
            w += FontMeasurer::instance().textWidth(state.font, piece.text);
        }
        return w * m_dpi;
    }
    // Every line is given the memo font's height; codes do not change it here.
    double codedTextHeight(std::string_view) override { return lineHeight(); }
    double lineHeight() override { return FontMeasurer::instance().lineHeight(m_font); }
    int lineHeightMethod() override { return 0; }
    void newLine() override {}
    void softLine() override {}
    void setFontHeight(double) override {}
    void adjustLine() override {}
    void printJustify(std::string_view, double, int, double, double) override {}
    void print(std::string_view) override {}
    int tabStops() override { return 0; }
    double lineStartPos() override { return 0; }
    double leftSection() override { return 0; }

private:
    FontSpec m_font;
    double m_dpi;
};

} // namespace

// Appends a default item and returns it for the caller to fill in.
TRaveMailMergeItem &TRaveMailMergeList::Add()
{
    emplace_back();
    return back();
}

// Design-view hook deciding whether Paint draws the memo outline; when null, no outline is drawn.
bool (*TRaveMemo::DesignerQuery)(const TRaveMemo &) = nullptr;

TRaveMemo::TRaveMemo(std::string name)
    : TRaveCustomText(std::move(name))
{
    Width = 3.0;
    Height = 2.0;
    Truncate = false;
}

TRaveMemo::~TRaveMemo() = default;

void TRaveMemo::SetText(const std::string &text)
{
    m_text = text;
    // Drops the cached design lines so the next Paint lays out the new text.
    m_lines.clear();
}

std::string TRaveMemo::GetText() const
{
    return m_text;
}

void TRaveMemo::SetMailMergeItems(const std::vector<TRaveMailMergeItem> &items)
{
    MailMergeItems.clear();
    for (const TRaveMailMergeItem &item : items)
        MailMergeItems.Add() = item;
}

void TRaveMemo::InitMemoBuf(ReportCursor &report)
{
    // Builds the buffer only once per run; later calls keep it so printing resumes where it
    // stopped.
    if (m_initialised && m_buf)
        return;
    m_buf = std::make_unique<TMemoBuf>();
    m_buf->BaseReport = &report;
    m_buf->PrintStart = report.OriginX + Left;
    m_buf->PrintEnd = report.OriginX + Left + Width;
    m_buf->Justify = FontJustify;
    report.Font = EffectiveFont();
    const std::string text = GetText();
    // Rich text is recognised by the ContainsRTF flag or by its content.
    if (ContainsRTF || looksLikeRtf(text))
        m_buf->SetRTFText(text);
    else
        m_buf->SetText(text);
    for (const TRaveMailMergeItem &item : MailMergeItems) {
        // Replacement strings are evaluated as expressions while a run is attached and used
        // literally otherwise.
        const std::string value = m_run ? Evaluate(item.ReplaceString, m_run->context(nullptr))
                                        : item.ReplaceString;
        m_buf->ReplaceAll(item.SearchToken, value, item.CaseMatters);
    }
    m_initialised = true;
}

void TRaveMemo::InitData(ReportCursor &report)
{
    InitMemoBuf(report);
}

void TRaveMemo::Print(ReportCursor &report)
{
    if (!Visible)
        return;
    // Each call prints what fits in the band's memo height, or in the component height when none
    // is set. Because the buffer survives between calls, the next call continues from where this
    // one stopped.
    InitMemoBuf(report);
    report.Font = EffectiveFont();
    report.LineTop = report.OriginY + Top;
    m_buf->BaseReport = &report;
    m_buf->PrintStart = report.OriginX + Left;
    m_buf->PrintEnd = report.OriginX + Left + Width;
    const double height = report.MemoHeight > 0 ? report.MemoHeight : Height;
    m_buf->PrintHeight(false, height);
    // A truncated memo never continues; an empty one is done.
    if (m_buf->Empty() || Truncate) {
        m_buf.reset();
        m_initialised = false;
    }
}

double TRaveMemo::HeightToPrint(ReportCursor &report)
{
    // Returns 0 before InitMemoBuf has built the buffer.
    if (!m_buf)
        return 0.0;
    report.Font = EffectiveFont();
    report.selectCanvasFont();
    // The band may have moved since the last call, so the report and print range are refreshed
    // before measuring.
    m_buf->BaseReport = &report;
    m_buf->PrintStart = report.OriginX + Left;
    m_buf->PrintEnd = report.OriginX + Left + Width;
    return ExpandParent ? m_buf->MemoHeightLeft() : Height;
}

bool TRaveMemo::GetDonePrinting() const
{
    return !m_buf || m_buf->Empty();
}

void TRaveMemo::BeforeReport(ReportRun &run)
{
    // Starting a run drops any buffer left from before, so InitMemoBuf rebuilds it with this run's
    // context.
    m_run = &run;
    m_initialised = false;
    m_buf.reset();
    // Saved here and restored in AfterReport, so the stretch anchor holds only for the run.
    m_savedAnchor = Anchor;
    if (ExpandParent)
        Anchor = (Anchor & 0x0F) + 48; // vertical anchor 3: stretch with the band
    TRaveCustomText::BeforeReport(run);
}

void TRaveMemo::AfterReport(ReportRun &run)
{
    Anchor = m_savedAnchor;
    m_buf.reset();
    m_initialised = false;
    m_run = nullptr;
    TRaveCustomText::AfterReport(run);
}

void TRaveMemo::Resize()
{
    m_lines.clear();
}

void TRaveMemo::Paint(QPainter &canvas, double dpi)
{
    const FontSpec font = Font;
    // Layout runs only when m_lines is empty, which SetText and Resize ensure after a change.
    if (m_lines.empty()) {
        PaintTarget target(font, dpi);
        TMemoBuf buf;
        buf.BaseReport = &target;
        buf.PrintStart = 0.0;
        buf.PrintEnd = Width;
        buf.SetText(GetText());
        bool endOfPara = false;
        std::string line;
        while (!buf.Empty()) {
            const int before = buf.ReadPos;
            buf.GetNextLine(endOfPara, line);
            m_lines.push_back(codes::strip(line));
            // Stops if a line fails to advance the read position, so layout cannot loop forever.
            if (buf.ReadPos == before)
                break;
        }
    }
    const QRectF box(Left * dpi, Top * dpi, Width * dpi, Height * dpi);
    canvas.save();
    if (DesignerQuery && DesignerQuery(*this)) {
        canvas.setPen(QPen(QColor(192, 192, 192), 1, Qt::SolidLine));
        canvas.setBrush(Qt::NoBrush);
        canvas.drawRect(box);
    }
    canvas.setClipRect(box);
    // Pixel size is the point size over 72 times dpi; 12 pt at 96 dpi gives 16 px.
    const int px = static_cast<int>(std::lround(std::fabs(font.size) / 72.0 * dpi));
    canvas.setFont(FontMeasurer::makeFont(font, px));
    canvas.setPen(Qt::black);
    const double lineHeight = FontMeasurer::instance().lineHeight(font) * dpi;
    const double ascent = FontMeasurer::instance().ascent(font) * dpi;
    // Lines start one ascent below the top of the box, so the first baseline sits inside it, and
    // each following line is one line height lower.
    double y = box.top() + ascent;
    for (const std::string &line : m_lines) {
        canvas.drawText(QPointF(box.left(), y), QString::fromStdString(line));
        y += lineHeight;
    }
    canvas.restore();
}

void TRaveDataMemo::SetDataField(const std::string &name)
{
    DataField = name;
    DropDisplayLines();
}

void TRaveDataMemo::Changing(Component *oldComponent, Component *newComponent)
{
    // Follows a replacement only when the old component was the bound view; a replacement that is
    // not a data view leaves DataView null.
    if (DataView && DataView == oldComponent)
        DataView = dynamic_cast<pressa::TRaveDataView *>(newComponent);
}

std::string TRaveDataMemo::GetText() const
{
    // Outside a run, shows a bracketed placeholder with the field name, or the component name when
    // no field is set.
    if (ReportRun *r = run())
        return Evaluate(DataField, r->context(DataView));
    return "[" + (DataField.empty() ? Name : DataField) + "]";
}

} // namespace qelv::pressa
