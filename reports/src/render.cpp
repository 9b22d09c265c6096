/*
 * Provides output back ends that replay a parsed report through TRpConverter. Each one receives
 * drawing calls such as text, lines, shapes, images and page and document boundaries. TRPRender is
 * the base: its drawing hooks do nothing, and it keeps a global list of named renderers. It also
 * opens the input and sets Converter and Rendering while TRpConverter::Generate runs.
 * TRPRenderStream adds a file output stream. TRvRenderCanvas turns report coordinates into device
 * pixels with XI2D/YI2D and draws on whatever QPainter GetCanvas returns. It caches which pen or
 * font was last applied. TRvPrinter supplies that painter from a PrinterDevice, but only between
 * PageBegin and DocEnd.
 */
#include "qelv/pressa/render.h"

#include "qelv/pressa/device.h"
#include "qelv/pressa/error.h"
#include "qelv/pressa/formatcodes.h"

#include <QFile>
#include <QFontMetricsF>
#include <QIODevice>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>

namespace qelv::pressa {

namespace {

using Registry = std::vector<std::pair<std::string, TRPRender *>>;
// Created by the first RaveRegisterRender call and deleted again when RaveUnRegisterRender leaves
// it empty, so null means no renderer is registered.
Registry *g_registry = nullptr;

// Turns a device coordinate into an int: non-finite values become 0, values beyond ±1e8 are pinned
// to ±100000000, and anything else is rounded to the nearest integer.
int clampInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (v > 1e8)
        return 100000000;
    if (v < -1e8)
        return -100000000;
    return static_cast<int>(std::lround(v));
}

// The value 0x1FFFFFFF gives a transparent colour, and any other value with high-byte bits set is
// drawn black. Otherwise the low byte is red, the next byte green and the third byte blue, so
// 0x0000FF gives pure red.
QColor colourOf(std::uint32_t c)
{
    if (c == 0x1FFFFFFF)
        return QColor(Qt::transparent);
    if (c & 0xFF000000)
        return QColor(Qt::black); // a system colour: black on paper
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

// Maps report pen style codes to Qt styles; kPenClear draws nothing, and unknown codes, including
// inside-frame, draw solid.
Qt::PenStyle penStyleOf(int style)
{
    switch (style) {
    case kPenDash: return Qt::DashLine;
    case kPenDot: return Qt::DotLine;
    case kPenDashDot: return Qt::DashDotLine;
    case kPenDashDotDot: return Qt::DashDotDotLine;
    case kPenClear: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

// Unknown brush codes fall back to a solid fill, so only kBrushClear leaves shapes unfilled.
Qt::BrushStyle brushStyleOf(int style)
{
    switch (style) {
    case kBrushClear: return Qt::NoBrush;
    case kBrushHorizontal: return Qt::HorPattern;
    case kBrushVertical: return Qt::VerPattern;
    case kBrushFDiagonal: return Qt::FDiagPattern;
    case kBrushBDiagonal: return Qt::BDiagPattern;
    case kBrushCross: return Qt::CrossPattern;
    case kBrushDiagCross: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

// Only the ASCII space counts as a blank; tabs and other whitespace are treated as part of a word.
bool isBlank(char c)
{
    return c == ' ';
}

// Length of the UTF-8 character at pos.
std::size_t charLength(std::string_view s, std::size_t pos)
{
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    // The lead byte gives the expected length. Continuation bytes are then counted, so a truncated
    // or malformed sequence yields a shorter length. The result is never 0 and never runs past the
    // end of s.
    std::size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::size_t n = 1;
    while (n < len && pos + n < s.size() && (static_cast<unsigned char>(s[pos + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

QString qs(const std::string &s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// ---- registry ----

void RaveRegisterRender(const std::string &name, TRPRender *render)
{
    // Entries are appended without a duplicate check, so the same name and pointer can appear
    // twice.
    if (!g_registry)
        g_registry = new Registry;
    g_registry->emplace_back(name, render);
}

void RaveUnRegisterRender(const std::string &name, TRPRender *render)
{
    if (!g_registry)
        return;
    // Only the first entry matching both name and pointer is removed.
    auto it = std::find_if(g_registry->begin(), g_registry->end(),
                           [&](const auto &e) { return e.second == render && e.first == name; });
    if (it != g_registry->end())
        g_registry->erase(it);
    if (g_registry->empty()) {
        delete g_registry;
        g_registry = nullptr;
    }
}

void GetRenderList(std::vector<std::pair<std::string, TRPRender *>> &list)
{
    list.clear();
    if (!g_registry)
        return;
    // Renderers whose Active flag is false are left out, so a TRvPrinter, which clears Active,
    // never appears here.
    for (const auto &e : *g_registry)
        if (e.second->Active)
            list.push_back(e);
}

std::string GetRenderFilter()
{
    std::string out;
    if (!g_registry)
        return out;
    for (const auto &e : *g_registry) {
        if (!e.second->Active)
            continue;
        if (!out.empty())
            out += '|';
        // Produces alternating name and extension fields separated by '|', for example
        // "A|ext1|B|ext2" for two active renderers.
        out += e.first + "|" + e.second->FileExtension;
    }
    return out;
}

// ---- TRPRender ----

TRPRender::TRPRender()
{
    // Every renderer registers itself on construction under a default name.
    SetDisplayName("RPRender");
}

TRPRender::~TRPRender()
{
    // Uses the current display name, which must match the one used at registration for the entry
    // to be found.
    RaveUnRegisterRender(m_displayName, this);
}

void TRPRender::SetDisplayName(const std::string &name)
{
    // Renaming removes the old registry entry before adding the new one, so a renderer is listed
    // under one name at a time.
    if (m_registered)
        RaveUnRegisterRender(m_displayName, this);
    m_displayName = name;
    RaveRegisterRender(m_displayName, this);
    m_registered = true;
}

void TRPRender::SetBKColor(std::uint32_t) {}

void TRPRender::AllowPreviewOnly()
{
    // AllowedDestinations is a bit mask indexed by destination code; this clears the printer bit
    // and sets the preview bit.
    AllowedDestinations = (AllowedDestinations & ~(1u << kDestPrinter)) | (1u << kDestPreview);
}

void TRPRender::AllowPrinterOnly()
{
    AllowedDestinations = (AllowedDestinations & ~(1u << kDestPreview)) | (1u << kDestPrinter);
}

void TRPRender::AllowAll()
{
    AllowedDestinations |= (1u << kDestPrinter) | (1u << kDestPreview);
}

unsigned TRPRender::Destination() const
{
    // The base renderer always reports the printer destination.
    return kDestPrinter;
}

bool TRPRender::GetOutputInvalid() const
{
    const unsigned d = Destination();
    // Codes above 7 are rejected before shifting, and otherwise the output is invalid when the
    // destination's bit is not set in AllowedDestinations.
    return d > 7 || (AllowedDestinations & (1u << d)) == 0;
}

void TRPRender::Arc(double, double, double, double, double, double, double, double) {}
void TRPRender::BrushChanged(const TRpBrush &) {}
void TRPRender::Chord(double, double, double, double, double, double, double, double) {}
void TRPRender::CenterText(const std::string &, double, double) {}
void TRPRender::Ellipse(double, double, double, double) {}
void TRPRender::FontChanged(const TFontData &) {}
void TRPRender::LeftText(const std::string &, double, double) {}
void TRPRender::LineTo(double, double) {}
void TRPRender::MoveTo(double, double) {}
void TRPRender::Pie(double, double, double, double, double, double, double, double) {}
void TRPRender::PolyLine(const std::vector<QPointF> &) {}
void TRPRender::Polygon(const std::vector<QPointF> &) {}
void TRPRender::RightText(const std::string &, double, double) {}
void TRPRender::PenChanged(const TRpPen &) {}

void TRPRender::PrintImageRect(double x1, double y1, double x2, double y2, const QByteArray &bytes,
                               const std::string &imageType)
{
    // Without a decode callback, embedded images are skipped silently. A failed decode or a null
    // image is also skipped, without raising an error.
    if (!OnDecodeImage)
        return;
    QImage image;
    if (OnDecodeImage(bytes, imageType, image) && !image.isNull())
        PrintBitmapRect(x1, y1, x2, y2, image);
}

void TRPRender::PrintBitmapRect(double, double, double, double, const QImage &) {}
void TRPRender::PrintBitmap(double, double, double, double, const QImage &) {}
void TRPRender::StretchDraw(const QRect &, const QImage &) {}
void TRPRender::Draw(double, double, const QImage &) {}
void TRPRender::PrintSpaces(const std::string &, double, double, double) {}
void TRPRender::Rectangle(double, double, double, double) {}
void TRPRender::FillRect(const QRect &) {}
void TRPRender::TextRect(const QRect &, double, double, const std::string &) {}
void TRPRender::RoundRect(double, double, double, double, double, double) {}

int TRPRender::CountSpaces(std::string_view text) const
{
    // Leading and trailing blanks are excluded, so "  a b  c " counts 3 spaces, namely the one
    // between a and b and the two between b and c.
    std::size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin]))
        ++begin;
    std::size_t end = text.size();
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                       text.begin() + static_cast<std::ptrdiff_t>(end), ' '));
}

void TRPRender::GetFirstWord(std::string &text, std::string &word) const
{
    // The word returned keeps any blanks in front of it. For " ab cd", word becomes " ab" and text
    // becomes " cd". When no blank follows the word, the whole text moves into word and text is
    // emptied.
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // Steps by whole UTF-8 characters so a multibyte character is never split.
    while (i < text.size() && !isBlank(text[i]))
        i += charLength(text, i);
    if (i >= text.size()) {
        word = text;
        text.clear();
        return;
    }
    word = text.substr(0, i);
    text.erase(0, i);
}

void TRPRender::GetSpaces(std::string &text, std::string &spaces) const
{
    std::size_t i = 0;
    // Removes only the run of leading blanks, leaving text starting at the next word.
    while (i < text.size() && isBlank(text[i]))
        ++i;
    spaces = text.substr(0, i);
    text.erase(0, i);
}

void TRPRender::AdjustXY(double &x, double &y, double width) const
{
    // Rotation is in degrees and comes from the active converter's font. Without a converter it is
    // treated as 0.
    const int r = Converter ? Converter->FontData.Rotation : 0;
    if (r == 0) {
        x += width;
        return;
    }
    const double a = r * M_PI / 180.0;
    x += std::cos(a) * width;
    // Moves the point width units along the rotated baseline, with y decreasing because device y
    // grows downwards. At 90 degrees, x stays the same and y drops by width.
    y -= std::sin(a) * width;
}

void TRPRender::PrintRightWidth(double &x, double &y, double width, const std::string &text)
{
    // The point is first advanced by width, so the text is right-aligned at the end of that width,
    // and the caller's x and y stay at the new position for the next piece.
    AdjustXY(x, y, width);
    RightText(text, x, y);
}

void TRPRender::SelectBin(const std::string &) {}
void TRPRender::SelectBin(int) {}
void TRPRender::PrintData(const std::string &) {}
void TRPRender::PrintDataStream(QIODevice &, qint64) {}
void TRPRender::FrameRect(const QRect &) {}
void TRPRender::FloodFill(double, double, std::uint32_t, int) {}
void TRPRender::BrushCopy(const QRect &, const QImage &, const QRect &, std::uint32_t) {}
void TRPRender::CopyRect(const QRect &, const QRect &) {}
void TRPRender::DrawFocusRect(const QRect &) {}
void TRPRender::DocBegin() {}
void TRPRender::DocEnd() {}
void TRPRender::PageBegin() {}
void TRPRender::PageEnd() {}

double TRPRender::GetXDPI() const
{
    // The base resolution is 72 dots per unit in both directions; derived renderers override it.
    return 72.0;
}

double TRPRender::GetYDPI() const
{
    return 72.0;
}

void TRPRender::Render(QIODevice *stream)
{
    // A call made while a render is already running returns at once instead of starting a nested
    // render.
    if (Rendering)
        return;
    // Without a given stream, a stream set earlier is reused. Only when none exists is
    // InputFileName opened, and that file is owned by this object through m_ownedInput.
    if (stream)
        InputStream = stream;
    if (!InputStream) {
        auto file = std::make_unique<QFile>(QString::fromStdString(InputFileName));
        if (!file->open(QIODevice::ReadOnly))
            throw ReportError("Cannot open file \"" + InputFileName + "\". " +
                              file->errorString().toStdString());
        m_ownedInput = std::move(file);
        InputStream = m_ownedInput.get();
    }
    RenderPage(0);
}

void TRPRender::Render(const std::string &fileName)
{
    InputFileName = fileName;
    // Clears any earlier stream so the overload below is forced to open the named file.
    InputStream = nullptr;
    m_ownedInput.reset();
    Render(static_cast<QIODevice *>(nullptr));
}

void TRPRender::RenderPage(int page)
{
    if (!InputStream)
        return;
    // The converter exists only on this stack frame, so Converter points at it only while Generate
    // runs. It is cleared on both normal return and exception so that no dangling pointer remains.
    TRpConverter converter(*InputStream, *this);
    Converter = &converter;
    Rendering = true;
    try {
        converter.Generate(page);
    } catch (...) {
        Converter = nullptr;
        Rendering = false;
        throw;
    }
    Converter = nullptr;
    Rendering = false;
}

void TRPRender::PrintRender(QIODevice *stream, const std::string &outputFileName)
{
    OutputFileName = outputFileName;
    Render(stream);
}

int TRPRender::XI2D(double x) const
{
    const double waste = Converter ? Converter->Header.wasteLeft : 0.0;
    // Subtracts the left margin waste and then scales by the resolution. With 72 DPI, a waste of
    // 0.25 and an x of 1.25, the result is 72. Without a converter, the waste is 0.
    return clampInt(GetXDPI() * (x - waste));
}

int TRPRender::YI2D(double y) const
{
    const double waste = Converter ? Converter->Header.wasteTop : 0.0;
    return clampInt(GetYDPI() * (y - waste));
}

void TRPRender::freeOwnedInput()
{
    // InputStream is cleared only when it points at the owned file, so a stream supplied by the
    // caller is kept.
    if (m_ownedInput) {
        if (InputStream == m_ownedInput.get())
            InputStream = nullptr;
        m_ownedInput.reset();
    }
}

std::string TRPRender::StripRPTF(std::string_view text)
{
    return codes::strip(text);
}

// ---- TRPRenderStream ----

TRPRenderStream::TRPRenderStream() = default;

TRPRenderStream::~TRPRenderStream() = default;

void TRPRenderStream::InitFileStream(const std::string &name)
{
    auto file = std::make_unique<QFile>(QString::fromStdString(name));
    // The file is truncated when opened; a failure throws with Qt's error text and leaves
    // OutputStream unchanged.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ReportError("Cannot create file \"" + name + "\". " +
                          file->errorString().toStdString());
    m_file = std::move(file);
    OutputStream = m_file.get();
}

void TRPRenderStream::FreeFileStream()
{
    m_file.reset();
    OutputStream = nullptr;
    // Also releases the input file opened by Render, so this is the point where both files are
    // closed.
    freeOwnedInput();
}

void TRPRenderStream::Print(std::string_view text)
{
    // Writes nothing when no output stream is set, so printing before InitFileStream is ignored.
    if (OutputStream && !text.empty())
        OutputStream->write(text.data(), static_cast<qint64>(text.size()));
}

void TRPRenderStream::PrintLn(std::string_view text)
{
    Print(text);
    // Lines end with a carriage return followed by a line feed.
    Print("\r\n");
}

namespace {

std::string vformat(const char *format, va_list args)
{
    va_list copy;
    // The first vsnprintf call only measures the text and consumes its argument list, so it is
    // given a copy and the original stays usable for the real write.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty result or a formatting error both give an empty string.
    if (n <= 0)
        return {};
    // One extra byte gives vsnprintf room for its terminating null, which resize then drops.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace

void TRPRenderStream::PrintF(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string s = vformat(format, args);
    va_end(args);
    Print(s);
}

void TRPRenderStream::PrintLnF(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string s = vformat(format, args);
    va_end(args);
    PrintLn(s);
}

// ---- TRvRenderCanvas ----

struct WidthCache
{
    // Metrics for m_font on a particular paint device; the metrics are rebuilt when the font
    // changes or the painter's device differs from device.
    std::optional<QFontMetricsF> metrics;
    const QPaintDevice *device = nullptr;
};

QRect frameCorners(int x1, int y1, int x2, int y2, int penWidth, int penStyle, int frameMode)
{
    // Corners are sorted first, so the two points may be given in any order.
    const int left = std::min(x1, x2);
    const int right = std::max(x1, x2);
    const int top = std::min(y1, y2);
    const int bottom = std::max(y1, y2);
    int a = 0;
    int b = 0;
    // Each case picks a shift a inwards for the top-left corner and an amount b subtracted at the
    // bottom-right. For example, with frame mode 0 and pen width 5, a is 2 and b is 3, so left 10
    // and right 100 become 12 and 98.
    if (penStyle == kPenClear) {
        a = b = 0;
    } else if (penStyle == kPenInsideFrame || frameMode == 1) {
        a = 0;
        b = 1;
    } else if (frameMode == 0) {
        a = penWidth / 2;
        b = penWidth - a;
    } else {
        a = -(penWidth / 2);
        b = a - penWidth;
    }
    return QRect(QPoint(left + a, top + a), QPoint(right - b + 2 - 1, bottom - b + 2 - 1));
}

TRvRenderCanvas::TRvRenderCanvas()
    : m_widths(std::make_unique<WidthCache>())
{
    // A width of 0 gives Qt's cosmetic one-pixel pen until PenChanged sets a real width.
    m_pen = QPen(QColor(Qt::black), 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    m_brush = QBrush(Qt::white);
}

TRvRenderCanvas::~TRvRenderCanvas() = default;

bool TRvRenderCanvas::raster()
{
    QPainter *p = GetCanvas();
    // Raster operations and reading pixels back are only done when the painter uses Qt's raster
    // engine.
    return p && p->paintEngine() && p->paintEngine()->type() == QPaintEngine::Raster;
}

// Tracks what was last applied to the painter: 1 means shape pen and brush, 2 means text colour
// and font, and 0 means unknown. It returns the painter only when the state must change, and
// nullptr when the state is already in place or there is no canvas.
QPainter *TRvRenderCanvas::painterFor(int state)
{
    QPainter *p = GetCanvas();
    if (!p)
        return nullptr;
    // A different painter, for example on a new page, starts in the unknown state so that its
    // settings are applied again.
    if (m_painter != p) {
        m_painter = p;
        m_painterPen = 0;
    }
    if (m_painterPen == state)
        return nullptr;
    m_painterPen = state;
    return p;
}

void TRvRenderCanvas::usePen()
{
    if (QPainter *p = painterFor(1)) {
        p->setPen(m_pen);
        p->setBrush(m_brush);
    }
}

void TRvRenderCanvas::useTextPen()
{
    if (QPainter *p = painterFor(2)) {
        // Text is drawn with the pen colour from the font data; the brush is left as the shape
        // code last set it.
        p->setPen(colourOf(m_textColour));
        p->setFont(m_font);
    }
}

void TRvRenderCanvas::SetBKColor(std::uint32_t colour)
{
    m_bkColour = colour;
    // The colour is kept even without a canvas, so PageBegin can apply it to a later painter.
    if (QPainter *p = GetCanvas())
        p->setBackground(colourOf(colour));
}

void TRvRenderCanvas::FontChanged(const TFontData &font)
{
    double h = font.Height;
    // Superscript and subscript text is drawn smaller, at the height divided by 1.667.
    if (font.Superscript || font.Subscript)
        h /= 1.667;
    // The height is measured as a difference of two device rows so that the top waste cancels out.
    // The pixel size is kept between 1 and 100000.
    const int px = std::clamp(YI2D(h) - YI2D(0), 1, 100000);
    FontSpec face;
    face.name = font.Name;
    face.bold = font.Bold;
    face.italic = font.Italic;
    face.underline = font.Underline;
    face.strikeOut = font.StrikeOut;
    face.pitch = font.Pitch;
    const QFont f = FontMeasurer::makeFont(face, px);
    // Width metrics are dropped only when the font really changes. If text settings are currently
    // applied, they are marked stale so the next text call sets the new font.
    if (!m_fontValid || f != m_font) {
        m_font = f;
        m_fontValid = true;
        m_widths->metrics.reset();
        if (m_painterPen == 2)
            m_painterPen = 0;
    }
    // A colour change alone also forces the text pen to be set again.
    if (font.Colour != m_textColour && m_painterPen == 2)
        m_painterPen = 0;
    m_textColour = font.Colour;
    m_rotation = font.Rotation;
}

double TRvRenderCanvas::CanvasTextWidth(const std::string &text)
{
    QPainter *p = GetCanvas();
    const QPaintDevice *dev = p ? p->device() : nullptr;
    // Metrics depend on both the font and the device resolution. They are rebuilt after a font
    // change or when the painter's device changes, and a null device uses Qt's default.
    if (!m_widths->metrics || m_widths->device != dev) {
        m_widths->metrics.emplace(m_font, dev);
        m_widths->device = dev;
    }
    // The width is returned in report units by dividing the pixel advance by the horizontal
    // resolution.
    return m_widths->metrics->horizontalAdvance(qs(text)) / GetXDPI();
}

void TRvRenderCanvas::text(const std::string &s, double x, double y, int align)
{
    QPainter *p = GetCanvas();
    if (!p || s.empty())
        return;
    useTextPen();
    double px = XI2D(x);
    const double py = YI2D(y);
    const QString t = qs(s);
    // An align value of 0 anchors the text's left end at x, 1 centres it and 2 puts its right end
    // at x. The shift is computed in pixels from the measured width.
    if (align != 0) {
        const double w = CanvasTextWidth(s) * GetXDPI();
        px -= align == 1 ? w / 2.0 : w;
    }
    if (m_rotation == 0) {
        p->drawText(QPointF(px, py), t);
        return;
    }
    // Rotated text is drawn around its anchor point. The angle is negated because Qt rotates
    // clockwise for positive angles, while report rotation turns counter-clockwise, as in
    // AdjustXY.
    p->save();
    p->translate(px, py);
    p->rotate(-m_rotation);
    p->drawText(QPointF(0, 0), t);
    p->restore();
}

void TRvRenderCanvas::LeftText(const std::string &s, double x, double y)
{
    text(s, x, y, 0);
}

void TRvRenderCanvas::CenterText(const std::string &s, double x, double y)
{
    text(s, x, y, 1);
}

void TRvRenderCanvas::RightText(const std::string &s, double x, double y)
{
    text(s, x, y, 2);
}

void TRvRenderCanvas::PenChanged(const TRpPen &pen)
{
    m_penStyle = pen.Style;
    // The device pen width is a difference of two columns, so the left waste cancels out, and it
    // is kept within 0 to 10000 pixels.
    m_penWidth = std::clamp(XI2D(PenWidth) - XI2D(0), 0, 10000);
    m_pen = QPen(colourOf(pen.Colour), m_penWidth, penStyleOf(pen.Style), Qt::FlatCap,
                 Qt::MiterJoin);
    // Marks shape settings stale so the next drawing call applies the new pen.
    if (m_painterPen == 1)
        m_painterPen = 0;
}

void TRvRenderCanvas::BrushChanged(const TRpBrush &brush)
{
    m_brushStyle = brush.Style;
    // A pattern bitmap takes precedence over the brush colour and style.
    if (!brush.Bitmap.isNull())
        m_brush = QBrush(brush.Bitmap);
    else
        m_brush = QBrush(colourOf(brush.Colour), brushStyleOf(brush.Style));
    if (m_painterPen == 1)
        m_painterPen = 0;
}

void TRvRenderCanvas::MoveTo(double x, double y)
{
    // MoveTo only records the position in device pixels; nothing is drawn until LineTo.
    m_pos = QPoint(XI2D(x), YI2D(y));
}

void TRvRenderCanvas::LineTo(double x, double y)
{
    QPainter *p = GetCanvas();
    const QPoint to(XI2D(x), YI2D(y));
    if (p) {
        usePen();
        p->drawLine(m_pos, to);
    }
    // The current position moves even with no canvas, so later LineTo calls stay in step.
    m_pos = to;
}

QRectF TRvRenderCanvas::frameBox(double x1, double y1, double x2, double y2)
{
    // The corners are adjusted for pen width, pen style and FrameMode through frameCorners, so
    // outlines sit where the frame mode places them.
    const QRect r = frameCorners(XI2D(x1), YI2D(y1), XI2D(x2), YI2D(y2), m_penWidth, m_penStyle,
                                 FrameMode);
    return QRectF(QPointF(r.left(), r.top()), QPointF(r.right(), r.bottom()));
}

void TRvRenderCanvas::Rectangle(double x1, double y1, double x2, double y2)
{
    QPainter *p = GetCanvas();
    if (!p)
        return;
    usePen();
    p->drawRect(frameBox(x1, y1, x2, y2));
}

void TRvRenderCanvas::Ellipse(double x1, double y1, double x2, double y2)
{
    QPainter *p = GetCanvas();
    if (!p)
        return;
    usePen();
    p->drawEllipse(frameBox(x1, y1, x2, y2));
}

void TRvRenderCanvas::RoundRect(double x1, double y1, double x2, double y2, double cornerWidth,
                                double cornerHeight)
{
    QPainter *p = GetCanvas();
    if (!p)
        return;
    usePen();
    // Corner sizes are full widths and heights; Qt takes radii, hence the halving.
    const double cw = clampInt(GetXDPI() * cornerWidth);
    const double ch = clampInt(GetYDPI() * cornerHeight);
    p->drawRoundedRect(frameBox(x1, y1, x2, y2), cw / 2, ch / 2);
}

void TRvRenderCanvas::drawArc(int kind, double x1, double y1, double x2, double y2, double x3,
                              double y3, double x4, double y4)
{
    QPainter *p = GetCanvas();
    if (!p)
        return;
    usePen();
    // The bounding box is built from sorted device corners, so the corner order of the input does
    // not matter.
    const QRectF box(QPointF(std::min(XI2D(x1), XI2D(x2)), std::min(YI2D(y1), YI2D(y2))),
                     QPointF(std::max(XI2D(x1), XI2D(x2)), std::max(YI2D(y1), YI2D(y2))));
    const QPointF c = box.center();
    // Angles counter-clockwise from the start radial to the end radial (y grows downwards).
    const double a1 = std::atan2(c.y() - YI2D(y3), XI2D(x3) - c.x()) * 180.0 / M_PI;
    const double a2 = std::atan2(c.y() - YI2D(y4), XI2D(x4) - c.x()) * 180.0 / M_PI;
    double span = a2 - a1;
    // The arc always runs counter-clockwise from start to end. When the two points coincide, the
    // span becomes a full 360 degrees.
    if (span <= 0)
        span += 360.0;
    // Qt takes angles in sixteenths of a degree. A start at 0 degrees and an end at 90 degrees
    // give a start of 0 and a length of 1440.
    const int start = static_cast<int>(std::lround(a1 * 16));
    const int len = static_cast<int>(std::lround(span * 16));
    // A kind of 0 draws an open arc, 1 a chord and any other value a pie slice.
    if (kind == 0)
        p->drawArc(box, start, len);
    else if (kind == 1)
        p->drawChord(box, start, len);
    else
        p->drawPie(box, start, len);
}

void TRvRenderCanvas::Arc(double x1, double y1, double x2, double y2, double x3, double y3,
                          double x4, double y4)
{
    drawArc(0, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TRvRenderCanvas::Chord(double x1, double y1, double x2, double y2, double x3, double y3,
                            double x4, double y4)
{
    drawArc(1, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TRvRenderCanvas::Pie(double x1, double y1, double x2, double y2, double x3, double y3,
                          double x4, double y4)
{
    drawArc(2, x1, y1, x2, y2, x3, y3, x4, y4);
}

QPolygon TRvRenderCanvas::devicePolygon(const std::vector<QPointF> &points)
{
    QPolygon poly;
    for (const QPointF &pt : points)
        poly << QPoint(XI2D(pt.x()), YI2D(pt.y()));
    return poly;
}

void TRvRenderCanvas::PolyLine(const std::vector<QPointF> &points)
{
    QPainter *p = GetCanvas();
    if (!p)
        return;
    usePen();
    const QPolygon poly = devicePolygon(points);
    p->drawPolyline(poly);
    // The current position moves to the last point, as LineTo does, so a following LineTo
    // continues from there.
    if (!poly.isEmpty())
        m_pos = poly.last();
}

void TRvRenderCanvas::Polygon(const std::vector<QPointF> &points)
{
    QPainter *p = GetCanvas();
    if (!p)
        return;
    usePen();
    const QPolygon poly = devicePolygon(points);
    p->drawPolygon(poly);
}

void TRvRenderCanvas::FillRect(const QRect &rect)
{
    if (QPainter *p = GetCanvas())
        p->fillRect(rect.normalized(), m_brush);
}

void TRvRenderCanvas::FrameRect(const QRect &rect)
{
    QPainter *p = GetCanvas();
    if (!p)
        return;
    const QRect r = rect.normalized();
    // The frame is four one-pixel strips painted with the current brush, and black is used when
    // the brush is clear.
    const QBrush b = m_brush.style() == Qt::NoBrush ? QBrush(Qt::black) : m_brush;
    p->fillRect(QRect(r.left(), r.top(), r.width(), 1), b);
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), b);
    p->fillRect(QRect(r.left(), r.top(), 1, r.height()), b);
    p->fillRect(QRect(r.right(), r.top(), 1, r.height()), b);
}

void TRvRenderCanvas::DrawFocusRect(const QRect &rect)
{
    QPainter *p = GetCanvas();
    if (!p)
        return;
    p->save();
    // On raster devices the dotted outline is XORed with what lies below. On other engines it is
    // drawn plainly in white.
    if (raster())
        p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p->setPen(QPen(Qt::white, 1, Qt::DotLine));
    p->setBrush(Qt::NoBrush);
    p->drawRect(rect.normalized().adjusted(0, 0, -1, -1));
    p->restore();
    // Painter settings were changed directly here, so the cached state is reset and the next call
    // applies its own pen again.
    m_painterPen = 0;
}

void TRvRenderCanvas::TextRect(const QRect &rect, double x, double y, const std::string &s)
{
    QPainter *p = GetCanvas();
    if (!p)
        return;
    const QRect r = rect.normalized();
    p->save();
    // The box is filled with the background colour unless the brush is clear. The text is then
    // clipped to the box.
    if (m_brushStyle != kBrushClear)
        p->fillRect(r, colourOf(m_bkColour));
    p->setClipRect(r);
    p->setFont(m_font);
    p->setPen(colourOf(m_textColour));
    p->drawText(QPointF(XI2D(x), YI2D(y)), qs(s));
    p->restore();
    // Painter settings were changed directly here, so the cached state is reset and the next call
    // applies its own pen again.
    m_painterPen = 0;
}

void TRvRenderCanvas::PrintRightWidth(double &x, double &y, double width, const std::string &s)
{
    AdjustXY(x, y, width);
    RightText(s, x, y);
}

void TRvRenderCanvas::PrintSpaces(const std::string &source, double x, double y, double width)
{
    std::string s = source;
    // Only spaces between words are counted, so leading and trailing blanks receive no extra
    // width.
    int n = CountSpaces(s);
    // With no inner blanks the text is spread letter by letter: "abc" becomes "a b c", with n
    // equal to 2, and multibyte characters stay whole.
    if (n == 0) {
        // No blanks to widen: a blank between every two characters (never inside one).
        std::string spread;
        std::size_t i = 0;
        while (i < s.size()) {
            const std::size_t len = charLength(s, i);
            if (!spread.empty() && !isBlank(s[i]) && !isBlank(spread.back())) {
                spread += ' ';
                ++n;
            }
            spread.append(s, i, len);
            i += len;
        }
        s = spread;
    }
    // Text with no room to spread, such as a single character, is simply drawn from the left.
    if (n == 0) {
        LeftText(s, x, y);
        return;
    }
    // Each blank gets its normal width plus an equal share of the spare width. For example, if
    // width is 2.0, the text measures 1.6 and there are 4 blanks, each blank gets one space width
    // plus 0.1.
    const double perBlank = CanvasTextWidth(" ") + (width - CanvasTextWidth(s)) / n;
    std::string word;
    GetFirstWord(s, word);
    LeftText(word, x, y);
    // The first word is drawn from the left, and x then points at its end.
    x += CanvasTextWidth(word);
    while (!s.empty()) {
        std::string blanks;
        GetSpaces(s, blanks);
        // Trailing blanks end the loop without drawing, so the line's right end stays at the last
        // word.
        if (s.empty())
            break;
        GetFirstWord(s, word);
        // Each later word is right-aligned at the point reached after its blanks and its own
        // width, so the words together fill width.
        PrintRightWidth(x, y, CanvasTextWidth(word) + static_cast<double>(blanks.size()) * perBlank,
                        word);
    }
}

void TRvRenderCanvas::PrintBitmap(double x, double y, double scaleX, double scaleY,
                                  const QImage &bitmap)
{
    QPainter *p = GetCanvas();
    if (!p || bitmap.isNull())
        return;
    // The target size is the image's pixel size times the scale factors, placed at the device
    // position of x and y.
    const QRect target(XI2D(x), YI2D(y), clampInt(bitmap.width() * scaleX),
                       clampInt(bitmap.height() * scaleY));
    p->save();
    // With TransparentBitmaps on a raster device, the image is ANDed with the page so white pixels
    // leave what is below visible.
    if (TransparentBitmaps && raster())
        p->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p->drawImage(target, bitmap);
    p->restore();
}

void TRvRenderCanvas::PrintBitmapRect(double x1, double y1, double x2, double y2,
                                      const QImage &bitmap)
{
    QPainter *p = GetCanvas();
    if (!p || bitmap.isNull())
        return;
    // The image is stretched to the box between the two device corners, in either order.
    const QRect target = QRect(QPoint(XI2D(x1), YI2D(y1)), QPoint(XI2D(x2), YI2D(y2))).normalized();
    p->save();
    if (TransparentBitmaps && raster())
        p->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p->drawImage(target, bitmap);
    p->restore();
}

void TRvRenderCanvas::StretchDraw(const QRect &rect, const QImage &graphic)
{
    if (QPainter *p = GetCanvas(); p && !graphic.isNull())
        p->drawImage(rect.normalized(), graphic);
}

void TRvRenderCanvas::Draw(double x, double y, const QImage &graphic)
{
    if (QPainter *p = GetCanvas(); p && !graphic.isNull())
        p->drawImage(QPoint(XI2D(x), YI2D(y)), graphic);
}

void TRvRenderCanvas::FloodFill(double x, double y, std::uint32_t colour, int fillStyle)
{
    // Only a canvas of pixels can be filled by colour.
    QPainter *p = GetCanvas();
    // Pixels are read back from the painter's device, so filling only works when the canvas is a
    // QImage drawn by the raster engine.
    if (!p || !raster() || p->device()->devType() != QInternal::Image)
        return;
    const QImage &image = *static_cast<QImage *>(p->device());
    const QPoint seed(XI2D(x), YI2D(y));
    if (!image.rect().contains(seed))
        return;
    // Alpha is forced to opaque on both sides so the comparison looks only at RGB.
    const QRgb target = colourOf(colour).rgb() | 0xFF000000u;
    const bool surface = fillStyle == 1; // fill while the colour is the given one
    const auto inside = [&](int px, int py) {
        const QRgb c = image.pixel(px, py) | 0xFF000000u;
        // A fillStyle of 1 fills the region that has the given colour. Any other value fills
        // outward until the given colour is met, treating it as a border.
        return surface ? c == target : c != target;
    };
    if (!inside(seed.x(), seed.y()))
        return;
    // A scanline fill: each popped seed grows left and right while pixels stay inside and
    // unvisited. Its span is marked done, and the rows above and below are pushed.
    std::vector<bool> done(static_cast<std::size_t>(image.width()) * image.height(), false);
    std::vector<QPoint> stack{seed};
    std::vector<QRect> spans;
    while (!stack.empty()) {
        const QPoint s = stack.back();
        stack.pop_back();
        const std::size_t at = static_cast<std::size_t>(s.y()) * image.width() + s.x();
        if (done[at] || !inside(s.x(), s.y()))
            continue;
        int l = s.x();
        int r = s.x();
        // Here at minus the distance from seed to l, minus 1, is the buffer index of pixel l-1 on
        // the same row; the right-side test mirrors it.
        while (l > 0 && !done[at - (s.x() - l) - 1] && inside(l - 1, s.y()))
            --l;
        while (r + 1 < image.width() && !done[at + (r - s.x()) + 1] && inside(r + 1, s.y()))
            ++r;
        for (int i = l; i <= r; ++i) {
            done[static_cast<std::size_t>(s.y()) * image.width() + i] = true;
            if (s.y() > 0)
                stack.emplace_back(i, s.y() - 1);
            if (s.y() + 1 < image.height())
                stack.emplace_back(i, s.y() + 1);
        }
        spans.emplace_back(l, s.y(), r - l + 1, 1);
    }
    // Spans are painted only after the whole region is found, so reading pixels is not disturbed
    // by the fill itself.
    for (const QRect &span : spans)
        p->fillRect(span, m_brush);
}

void TRvRenderCanvas::BrushCopy(const QRect &dest, const QImage &bitmap, const QRect &source,
                                std::uint32_t colour)
{
    QPainter *p = GetCanvas();
    if (!p || bitmap.isNull())
        return;
    // The source part is copied and converted to 32-bit ARGB so its scan lines can be edited as
    // QRgb values.
    QImage part = bitmap.copy(source.normalized()).convertToFormat(QImage::Format_ARGB32);
    const QRgb from = colourOf(colour).rgb() | 0xFF000000u;
    const QRgb to = m_brush.color().rgba();
    for (int y = 0; y < part.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            if ((line[x] | 0xFF000000u) == from)
                line[x] = to;
    }
    p->drawImage(dest.normalized(), part);
}

void TRvRenderCanvas::CopyRect(const QRect &dest, const QRect &source)
{
    QPainter *p = GetCanvas();
    // Copying within the page needs an image canvas drawn by the raster engine; otherwise the call
    // does nothing.
    if (!p || !raster() || p->device()->devType() != QInternal::Image)
        return;
    const QImage &image = *static_cast<QImage *>(p->device());
    p->drawImage(dest.normalized(), image.copy(source.normalized()));
}

void TRvRenderCanvas::DocBegin()
{
    m_painterPen = 0;
    m_painter = nullptr;
}

void TRvRenderCanvas::DocEnd()
{
    // Forces the next FontChanged to build a new font and drops cached metrics, so nothing is
    // carried into the next document.
    m_fontValid = false;
    m_widths->metrics.reset();
    m_painter = nullptr;
    m_painterPen = 0;
}

void TRvRenderCanvas::PageBegin()
{
    m_painterPen = 0;
    if (QPainter *p = GetCanvas()) {
        // Text is drawn without filling its background, and the stored background colour is
        // applied to the new page's painter.
        p->setBackgroundMode(Qt::TransparentMode);
        p->setBackground(colourOf(m_bkColour));
    }
}

void TRvRenderCanvas::PageEnd() {}

void TRvRenderCanvas::PrintRender(QIODevice *, const std::string &) {}

// ---- TRvPrinter ----

TRvPrinter::TRvPrinter(PrinterDevice *device)
    : Device(device)
{
    // Printers are kept off the render list and out of the file filter.
    Active = false;
}

TRvPrinter::~TRvPrinter() = default;

PrinterDevice &TRvPrinter::device() const
{
    // Throws when no device is assigned, so document and page calls fail loudly instead of
    // printing nothing.
    if (!Device)
        throw ReportError("No printer device is assigned.");
    return *Device;
}

QPainter *TRvPrinter::GetCanvas()
{
    // There is no canvas outside an open page, which makes all drawing calls between pages do
    // nothing.
    return Device && m_pageOpen ? Device->canvas() : nullptr;
}

void TRvPrinter::DocBegin()
{
    PrinterDevice &d = device();
    d.setTitle(Converter ? Converter->Title : std::string());
    // A copy count below 1 is raised to 1.
    d.setCopies(Copies < 1 ? 1 : Copies);
    // A failed start throws a ReportError naming the device; in that case the page flag and cached
    // state are left untouched.
    if (!d.beginDoc(PageWidth, PageHeight))
        throw ReportError("打印机[" + d.deviceName() + "]不能开始打印!");
    m_pageOpen = false;
    TRvRenderCanvas::DocBegin();
}

void TRvPrinter::DocEnd()
{
    TRvRenderCanvas::DocEnd();
    m_pageOpen = false;
    // The device is closed only if one is assigned, so DocEnd does not throw when no device
    // exists.
    if (Device)
        Device->endDoc();
}

void TRvPrinter::PageBegin()
{
    device().beginPage(PageWidth, PageHeight);
    // The page is opened on the device before the base resets its state, because the base then
    // asks GetCanvas for the page painter.
    m_pageOpen = true;
    TRvRenderCanvas::PageBegin();
}

void TRvPrinter::PageEnd()
{
    TRvRenderCanvas::PageEnd();
    // The page callback runs only during a render, when the converter can supply the page number
    // and page count.
    if (OnPagePrinted && Converter)
        OnPagePrinted(Converter->PageNumber, Converter->PageCount);
}

void TRvPrinter::SelectBin(const std::string &name)
{
    if (Device)
        Device->selectBin(name);
}

void TRvPrinter::SelectBin(int number)
{
    if (!Device)
        return;
    // Every bin whose number matches is selected in turn, and a number with no match leaves the
    // current bin unchanged.
    for (const PaperBin &b : Device->bins())
        if (b.number == number)
            Device->selectBin(b.name);
}

void TRvPrinter::PrintData(const std::string &) {}

void TRvPrinter::PrintDataStream(QIODevice &, qint64) {}

double TRvPrinter::GetXDPI() const
{
    // Without a device, the base resolution of 72 is used.
    return Device ? Device->xdpi() : TRvRenderCanvas::GetXDPI();
}

double TRvPrinter::GetYDPI() const
{
    return Device ? Device->ydpi() : TRvRenderCanvas::GetYDPI();
}

int TRvPrinter::GetMaxCopies() const
{
    return Device ? Device->maxCopies() : 1;
}

int TRvPrinter::GetPages() const
{
    // During a render the converter's page count is returned; otherwise the stored Pages value is.
    return Rendering && Converter ? Converter->PageCount : Pages;
}

} // namespace qelv::pressa
