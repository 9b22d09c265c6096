/*
 * Plays back a binary report stream through a renderer: Generate wraps the device in the private
 * Reader, reads the header, then walks page records and hands each drawing, text, font, pen and
 * brush record to TRPRender. Reader caches a 64 KiB window and throws ReportError on any read past
 * the end, and lengths and offsets taken from the file are checked against the stream before use.
 * Font, pen, brush, current-point and variable state persist across records and pages within one
 * Generate call. Text passes through processString, which expands macros and stored variables, and
 * coded texts are split into pieces whose embedded commands change FontData as they print.
 */
#include "qelv/pressa/converter.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/pressa/error.h"
#include "qelv/pressa/formatcodes.h"
#include "qelv/pressa/render.h"

#include <QDateTime>
#include <QIODevice>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qelv::pressa {

// Messages thrown as ReportError; the %d forms are filled by fail and the %s form by failText.
const char *const kErrStreamRead = "Stream read error";
const char *const kErrHeaderCode = "Unexpected header code [%d] found in report file.";
const char *const kErrPageCode = "Unexpected code found in report file.";
const char *const kErrRecordCode = "Unexpected code [%d] found in report file.";
const char *const kErrPageCycle = "Page links in report file form a cycle.";
const char *const kErrVariableLoop = "Variable [%s] in report file refers to itself.";
const char *const kErrGraphicKind = "Unexpected graphic kind [%d] found in report file.";

namespace {

// Output over this many bytes in one processString pass, or more passes than kMaxExpansionRounds,
// throws kErrVariableLoop, which stops values that expand into themselves.
constexpr std::size_t kMaxExpanded = 1u << 20; // longest text after expansion
constexpr int kMaxExpansionRounds = 16;
// Largest stored byte count n of a variable entry that readVariableValue accepts.
constexpr int kMaxVariableBytes = 128;

// Formats one integer into the message and throws; the value is cast to int, and messages longer
// than 159 characters are cut by snprintf.
[[noreturn]] void fail(const char *format, long long value)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, format, static_cast<int>(value));
    throw ReportError(buf);
}

// Puts value in place of the first %s of format, with no length limit, and throws.
[[noreturn]] void failText(const char *format, const std::string &value)
{
    std::string text = format;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    throw ReportError(text);
}

[[noreturn]] void readError()
{
    throw ReportError(kErrStreamRead);
}

// Rounds to int with NaN and infinities giving 0 and magnitudes clamped to 1e9, so lround and the
// cast never see a value outside int range.
int roundInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (v > 1e9)
        return 1000000000;
    if (v < -1e9)
        return -1000000000;
    return static_cast<int>(std::lround(v));
}

// Sanitises values read from the file: non-finite values become 0 and the rest are clamped to
// ±1e6.
double finite(double v)
{
    if (!std::isfinite(v))
        return 0.0;
    if (v > 1e6)
        return 1e6;
    if (v < -1e6)
        return -1e6;
    return v;
}

std::string upperKey(std::string_view s)
{
    return text::upperAscii(s);
}

// Cuts UTF-8 text to at most n bytes at a character boundary.
std::string cutText(std::string s, std::size_t n)
{
    if (s.size() <= n)
        return s;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so a multi-byte character is never
    // split: for "aé" (61 C3 A9) and n = 2, s[2] is A9, so n drops to 1 and the result is "a".
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
    return s;
}

} // namespace

// Height is in inches, so 72 times it is the point size: Height 0.125 gives size 9.
FontSpec TFontData::fontSpec() const
{
    FontSpec f;
    f.name = Name;
    f.size = Height * 72.0;
    f.bold = Bold;
    f.italic = Italic;
    f.underline = Underline;
    f.strikeOut = StrikeOut;
    f.colour = Colour;
    f.pitch = Pitch;
    f.rotation = Rotation;
    return f;
}

// Buffered, bounds-checked reading of the stream.
class TRpConverter::Reader
{
public:
    // Rejects sequential or unreadable devices because reading seeks freely (page links, shared
    // graphic bodies, indirect variables); the size is taken once, here.
    explicit Reader(QIODevice &device)
        : m_dev(device)
        , m_size(device.size())
    {
        if (device.isSequential() || !device.isReadable())
            readError();
    }

    qint64 size() const { return m_size; }
    qint64 pos() const { return m_pos; }
    qint64 remaining() const { return m_size - m_pos; }

    // Only moves the logical position; the device is sought on the next read that falls outside
    // the cached window.
    void seek(qint64 p)
    {
        if (p < 0 || p > m_size)
            readError();
        m_pos = p;
    }

    // Copies n bytes, refilling the window from the current position whenever that position lies
    // outside it. A request longer than what remains throws before copying; a device read that
    // returns nothing throws too.
    void read(char *out, qint64 n)
    {
        if (n < 0 || n > remaining())
            readError();
        while (n > 0) {
            if (m_pos < m_bufStart || m_pos >= m_bufStart + m_buf.size()) {
                if (!m_dev.seek(m_pos))
                    readError();
                m_buf = m_dev.read(kWindow);
                m_bufStart = m_pos;
                if (m_buf.isEmpty())
                    readError();
            }
            const qint64 offset = m_pos - m_bufStart;
            const qint64 take = std::min<qint64>(n, m_buf.size() - offset);
            std::memcpy(out, m_buf.constData() + offset, static_cast<std::size_t>(take));
            out += take;
            n -= take;
            m_pos += take;
        }
    }

    // Checks n before allocating, so a corrupt length cannot ask for a buffer larger than the rest
    // of the stream.
    QByteArray bytes(qint64 n)
    {
        if (n < 0 || n > remaining())
            readError();
        QByteArray b(static_cast<qsizetype>(n), Qt::Uninitialized);
        read(b.data(), n);
        return b;
    }

    // Advances without touching the device.
    void skip(qint64 n)
    {
        if (n < 0 || n > remaining())
            readError();
        m_pos += n;
    }

    std::uint8_t byte()
    {
        char c = 0;
        read(&c, 1);
        return static_cast<std::uint8_t>(c);
    }

    // Little-endian signed 16 bits: bytes FE FF give -2.
    int smallint()
    {
        unsigned char b[2];
        read(reinterpret_cast<char *>(b), 2);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
    }

    // Little-endian signed 32 bits.
    std::int32_t longint()
    {
        unsigned char b[4];
        read(reinterpret_cast<char *>(b), 4);
        const std::uint32_t u = static_cast<std::uint32_t>(b[0]) |
                                (static_cast<std::uint32_t>(b[1]) << 8) |
                                (static_cast<std::uint32_t>(b[2]) << 16) |
                                (static_cast<std::uint32_t>(b[3]) << 24);
        return static_cast<std::int32_t>(u);
    }

    // Little-endian IEEE single widened to double; NaN and infinities pass through, so callers
    // clamp with finite where needed.
    double single()
    {
        unsigned char b[4];
        read(reinterpret_cast<char *>(b), 4);
        const std::uint32_t u = static_cast<std::uint32_t>(b[0]) |
                                (static_cast<std::uint32_t>(b[1]) << 8) |
                                (static_cast<std::uint32_t>(b[2]) << 16) |
                                (static_cast<std::uint32_t>(b[3]) << 24);
        float f = 0;
        std::memcpy(&f, &u, 4);
        return static_cast<double>(f);
    }

private:
    // Size of each chunk fetched from the device.
    static constexpr qint64 kWindow = 64 * 1024;
    QIODevice &m_dev;
    qint64 m_size;
    qint64 m_pos = 0; // the header is at position 0
    QByteArray m_buf;
    qint64 m_bufStart = 0;
};

// m_in stays null outside Generate, and every reading helper dereferences it, so they may only run
// during Generate.
TRpConverter::TRpConverter(QIODevice &stream, TRPRender &renderer)
    : m_stream(stream)
    , m_render(renderer)
    , m_in(nullptr)
{}

TRpConverter::~TRpConverter() = default;

// Fixed names returned by macros 13, 14 and 15.
std::string TRpConverter::GetDeviceName() const
{
    return "Render";
}

std::string TRpConverter::GetDriverName() const
{
    return "Render";
}

std::string TRpConverter::GetPort() const
{
    return "Render";
}

// A graphic with only its kind set; LoadGraphic fills its image.
TRpGraphic TRpConverter::CreateGraphic(int kind)
{
    TRpGraphic g;
    g.Kind = kind;
    return g;
}

// Kind 1 decodes as BMP and kind 3 as ICO; bad data leaves QImage::fromData's null image rather
// than throwing.
void TRpConverter::LoadGraphic(TRpGraphic &graphic, const QByteArray &body)
{
    // Metafiles have no reader here; they are read over and not drawn.
    if (graphic.Kind == 1)
        graphic.Image = QImage::fromData(body, "BMP");
    else if (graphic.Kind == 3)
        graphic.Image = QImage::fromData(body, "ICO");
}

// Names are stored upper-cased, so lookup ignores ASCII case; an unknown name gives an empty
// string.
std::string TRpConverter::variable(std::string_view name) const
{
    auto it = m_variables.find(upperKey(name));
    return it == m_variables.end() ? std::string() : it->second;
}

// page > 0 plays only that page, and nothing when it is past PageCount; otherwise the renderer's
// FirstPage/LastPage range is played. The bool argument is unused.
void TRpConverter::Generate(int page, bool)
{
    // The Reader lives on this frame; m_in points at it only until End clears it.
    Reader in(m_stream);
    m_in = &in;
    m_render.Converter = this;
    // Date and time macros all use this one instant, so every page of a run shows the same time.
    RenderStart = QDateTime::currentMSecsSinceEpoch();
    m_variables.clear();
    // Runs on every exit, including a ReportError from readHeader or from a record, so m_in is
    // cleared and DocEnd is called even when the header failed before DocBegin; exceptions from
    // DocEnd are swallowed so they cannot replace the one already in flight.
    struct End
    {
        TRpConverter *c;
        ~End()
        {
            c->m_in = nullptr;
            try {
                c->m_render.DocEnd();
            } catch (...) {
            }
        }
    };
    {
        End end{this};
        readHeader();
        // The first page header follows the file header directly; gotoPage starts its walk from
        // CurrentPagePos.
        m_firstPagePos = in.pos();
        CurrentPagePos = m_firstPagePos;
        m_render.DocBegin();
        if (page > 0) {
            if (page <= PageCount) {
                gotoPage(page);
                processPage();
            }
        } else {
            // A LastPage of 0 or 9999 means up to the last page.
            int first = m_render.FirstPage < 1 ? 1 : m_render.FirstPage;
            int last = m_render.LastPage;
            if (last == 9999 || last == 0)
                last = PageCount;
            // Whole document: pages are read in stream order, each processPage leaving the
            // position at the next page header, until the page number read reaches PageCount.
            if (first == 1 && last >= PageCount) {
                in.seek(m_firstPagePos);
                do
                    processPage();
                while (PageNumber < PageCount);
            } else {
                // The clamped last page is written back to the renderer. Example: FirstPage 3,
                // LastPage 20, PageCount 10 plays pages 3 to 10 and sets LastPage to 10; FirstPage
                // 12 then plays nothing.
                if (last > PageCount) {
                    last = PageCount;
                    m_render.LastPage = last;
                }
                if (first <= last) {
                    gotoPage(first);
                    processPage();
                    // After the first page, the following pages are read in stream order until
                    // PageNumber reaches last.
                    while (PageNumber < last)
                        processPage();
                }
            }
        }
    }
}

// A code byte comes first: 'Q' and 'Y' fix the version, 'Z' is followed by a 16-bit version. Later
// fields depend on it: the title from 2010, and bin, collate and duplex from 2000.
void TRpConverter::readHeader()
{
    Reader &in = *m_in;
    const int code = in.byte();
    if (code == 'Q')
        FileVersion = kVersionQ;
    else if (code == 'Y')
        FileVersion = kVersionY;
    else if (code == 'Z')
        FileVersion = in.smallint();
    else
        fail(kErrHeaderCode, code);
    // Reset so that a second Generate does not keep fields this file lacks.
    Header = StreamHeader();
    Title.clear();
    if (FileVersion >= 2010)
        Title = readString();
    Header.title = Title;
    PageCount = in.smallint();
    FirstPage = in.smallint();
    LastPage = in.smallint();
    // Page size is stored unclamped and copied to the renderer; only the waste margins pass
    // through finite.
    Header.pageWidth = in.single();
    Header.pageHeight = in.single();
    Header.wasteLeft = finite(in.single());
    Header.wasteRight = finite(in.single());
    Header.wasteTop = finite(in.single());
    Header.wasteBottom = finite(in.single());
    Header.orientation = in.byte();
    if (FileVersion >= 2000) {
        Header.bin = in.smallint();
        // The bin reaches the renderer as soon as it is read.
        m_render.SelectBin(Header.bin);
        Header.collate = in.byte();
        Header.duplex = in.byte();
    }
    Header.copies = in.smallint();
    Header.paperSize = in.smallint();
    Header.paperWidth = in.smallint();
    Header.paperLength = in.smallint();
    Header.outputName = readString();
    m_render.PageWidth = Header.pageWidth;
    m_render.PageHeight = Header.pageHeight;
}

// Follows the prev/next links of page headers from CurrentPagePos toward page and leaves the
// position at the start of the header it stops on, so processPage rereads it. It stops on an exact
// match or when the link in the needed direction is 0, so a number past the chain stops at the
// last reachable page.
void TRpConverter::gotoPage(int page)
{
    Reader &in = *m_in;
    in.seek(CurrentPagePos);
    // At most PageCount + 1 hops (at least 2); a chain needs fewer, so more means the links loop.
    // Example: PageCount 10 allows 11 hops.
    const long long limit = static_cast<long long>(PageCount < 1 ? 1 : PageCount) + 1;
    for (long long hops = 0;; ++hops) {
        if (hops > limit)
            throw ReportError(kErrPageCycle);
        const qint64 at = in.pos();
        if (in.byte() != rec::PageHeader)
            throw ReportError(kErrPageCode);
        const qint64 prev = in.longint();
        const qint64 next = in.longint();
        const int number = in.smallint();
        if (page < number && prev > 0) {
            in.seek(prev);
        } else if (page > number && next > 0) {
            in.seek(next);
        } else {
            in.seek(at);
            return;
        }
    }
}

// One page: its header, then records until EndPage, between PageBegin and PageEnd. CurrentPagePos
// is set first so that a later gotoPage starts its walk here.
void TRpConverter::processPage()
{
    Reader &in = *m_in;
    CurrentPagePos = in.pos();
    if (in.byte() != rec::PageHeader)
        throw ReportError(kErrPageCode);
    PrevPagePos = in.longint();
    NextPagePos = in.longint();
    PageNumber = in.smallint();
    // Before version 2000 a page carries its orientation; from 2000 it carries its own page size,
    // which replaces the header's.
    if (FileVersion < 2000) {
        Header.orientation = in.byte();
    } else {
        m_render.PageWidth = in.single();
        m_render.PageHeight = in.single();
    }
    m_render.PageBegin();
    for (;;) {
        const std::uint8_t code = in.byte();
        if (code == rec::EndPage)
            break;
        processRecord(code);
    }
    m_render.PageEnd();
}

bool TRpConverter::outputValid() const
{
    return !m_render.GetOutputInvalid();
}

// Converts inch coordinates to device units; 1 is taken off the far corner because QRect(QPoint,
// QPoint) includes it, so device x 10 to 20 gives width 10.
QRect TRpConverter::readRect()
{
    Reader &in = *m_in;
    const double x1 = in.single();
    const double y1 = in.single();
    const double x2 = in.single();
    const double y2 = in.single();
    return QRect(QPoint(m_render.XI2D(x1), m_render.YI2D(y1)),
                 QPoint(m_render.XI2D(x2) - 1, m_render.YI2D(y2) - 1));
}

// The stored count n means n + 1 points of two singles (8 bytes) each, so points is never empty;
// the length is checked before reserve so a corrupt count cannot allocate beyond the stream.
void TRpConverter::readPoints(std::vector<QPointF> &points)
{
    Reader &in = *m_in;
    const int n = in.smallint();
    if (n < 0 || static_cast<qint64>(n + 1) * 8 > in.remaining())
        readError();
    points.clear();
    points.reserve(static_cast<std::size_t>(n + 1));
    for (int i = 0; i <= n; ++i) {
        const double x = in.single();
        const double y = in.single();
        points.emplace_back(finite(x), finite(y));
    }
}

// A 32-bit byte count followed by that many bytes.
QByteArray TRpConverter::readGraphicBody()
{
    Reader &in = *m_in;
    const std::int32_t size = in.longint();
    if (size < 0 || size > in.remaining())
        readError();
    return in.bytes(size);
}

// A kind byte above 128 means the body is stored elsewhere: a 32-bit offset follows, the body is
// read there, and the position returns to just after the offset. The kind is the low 7 bits of
// that byte. recordCode is unused.
TRpGraphic TRpConverter::readGraphic(int recordCode, bool brushBitmap)
{
    (void) recordCode;
    Reader &in = *m_in;
    const int kindByte = in.byte();
    QByteArray body;
    if (kindByte > 128) {
        const std::int32_t at = in.longint();
        const qint64 back = in.pos();
        if (at < 0 || at >= in.size())
            readError();
        in.seek(at);
        body = readGraphicBody();
        in.seek(back);
    } else {
        body = readGraphicBody();
    }
    // Brush bitmaps are always decoded as BMP and skip the kind check.
    if (brushBitmap) {
        TRpGraphic g;
        g.Kind = 1;
        g.Image = QImage::fromData(body, "BMP");
        return g;
    }
    const int kind = kindByte & 0x7F;
    if (kind < 1 || kind > 3)
        fail(kErrGraphicKind, kind);
    TRpGraphic g = CreateGraphic(kind);
    LoadGraphic(g, body);
    return g;
}

// A variable entry is a byte count n (at most 128), a byte k and n bytes. k below 254 gives the
// first k bytes as text: n 5, k 3, bytes "abcxx" gives "abc". k of 254 or more makes the first 4
// bytes a little-endian offset, sign dropped, to another entry, which must be direct; the position
// then returns to just after the first entry.
std::string TRpConverter::readVariableValue()
{
    Reader &in = *m_in;
    const auto direct = [&](bool allowIndirect, bool &indirect, qint64 &target) {
        const int n = in.byte();
        const int k = in.byte();
        if (n > kMaxVariableBytes)
            fail(kErrRecordCode, rec::Variable);
        const QByteArray bytes = in.bytes(n);
        indirect = false;
        if (k < 254) {
            if (k > n)
                fail(kErrRecordCode, rec::Variable);
            return std::string(bytes.constData(), static_cast<std::size_t>(k));
        }
        if (!allowIndirect || n < 4)
            fail(kErrRecordCode, rec::Variable);
        const std::uint32_t u = static_cast<std::uint8_t>(bytes[0]) |
                                (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[1]))
                                 << 8) |
                                (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2]))
                                 << 16) |
                                (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[3]))
                                 << 24);
        const long long v = static_cast<std::int32_t>(u);
        target = v < 0 ? -v : v;
        indirect = true;
        return std::string();
    };
    bool indirect = false;
    qint64 target = 0;
    std::string value = direct(true, indirect, target);
    if (indirect) {
        const qint64 back = in.pos();
        // The sign was already dropped, so only an offset at or past the end needs rejecting here.
        if (target >= in.size())
            readError();
        in.seek(target);
        bool again = false;
        qint64 unused = 0;
        value = direct(false, again, unused);
        in.seek(back);
    }
    return value;
}

// A length byte, widened from version 2016: a first byte of 192 or more starts a two-byte length,
// so C1 10 gives (193 - 192) * 256 + 16 = 272 bytes, and at most 16383. The text then goes through
// processString.
std::string TRpConverter::readString()
{
    Reader &in = *m_in;
    int n = in.byte();
    if (FileVersion >= 2016 && n >= 192)
        n = (n - 192) * 256 + in.byte();
    const QByteArray bytes = in.bytes(n);
    return processString(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// 0 to 7 format RenderStart, Unix milliseconds turned into days plus 25569; 7 repeats 4. The page
// macros compare against the kMacro constants, 13 to 15 give the fixed device names, and 16 to 35
// index ExtraMacroTexts (16 is index 0). Anything else, including -1 from malformed digits, gives
// empty text.
std::string TRpConverter::convertMacro(int number) const
{
    if (number >= 0 && number <= 7) {
        const DateTime t(25569.0 + static_cast<double>(RenderStart) / 86400000.0);
        const DateParts p = t.parts();
        switch (number) {
        case 0: return t.format("yyyy-mm-dd");
        case 1: return t.format("yyyy年m月d日");
        case 2: return t.format("mm/dd/yy");
        case 3: return t.format("dd/mm/yy");
        case 4: return t.format("hh:nn");
        case 5: return t.format("hh:nn:ss");
        case 6: {
            // 12-hour clock: hour 0 shows 12 and hour 13 shows 1, followed by the Chinese morning
            // or afternoon mark.
            const int h = p.hour % 12 == 0 ? 12 : p.hour % 12;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%02d:%02d %s", h, p.minute,
                          p.hour < 12 ? "上午" : "下午");
            return buf;
        }
        default: return t.format("hh:nn");
        }
    }
    switch (number) {
    case kMacroFirstPage: return std::to_string(FirstPage);
    case kMacroLastPage: return std::to_string(LastPage);
    case kMacroPageCount: return std::to_string(PageCount);
    case kMacroCurrentPage: return std::to_string(PageNumber);
    case 13: return GetDeviceName();
    case 14: return GetDriverName();
    case 15: return GetPort();
    default: break;
    }
    if (number >= 16 && number <= 35) {
        const std::size_t i = static_cast<std::size_t>(number - 16);
        return i < m_render.ExtraMacroTexts.size() ? m_render.ExtraMacroTexts[i] : std::string();
    }
    return {};
}

// Replaces kMarker followed by "$RPCM" and two digits with a macro, or by "$RPCV" and a bracketed
// name with a variable's value. Values may contain markers, so whole passes repeat until none is
// left, up to 16 passes and 1 MiB of output; beyond that it throws, naming the last variable seen.
std::string TRpConverter::processString(std::string s)
{
    static const std::string kMacro = "$RPCM";
    static const std::string kVariable = "$RPCV";
    // The name reported when looping happens before any variable is met.
    std::string lastName = "$RPCM";
    for (int round = 0; s.find(kMarker) != std::string::npos; ++round) {
        if (round >= kMaxExpansionRounds)
            failText(kErrVariableLoop, lastName);
        std::string out;
        out.reserve(s.size());
        std::size_t i = 0;
        while (i < s.size()) {
            const std::size_t at = s.find(kMarker, i);
            if (at == std::string::npos) {
                out.append(s, i, std::string::npos);
                break;
            }
            out.append(s, i, at - i);
            const std::string_view rest(s.data() + at + 1, s.size() - at - 1);
            // A macro takes 8 bytes: the marker, five letters and two digits, so "<marker>$RPCM05"
            // gives macro 5 and scanning resumes 8 bytes on. Non-digits give number -1, which
            // expands to nothing.
            if (rest.substr(0, 5) == kMacro && rest.size() >= 7) {
                const char d1 = rest[5];
                const char d2 = rest[6];
                const int number = (d1 >= '0' && d1 <= '9' && d2 >= '0' && d2 <= '9')
                                       ? (d1 - '0') * 10 + (d2 - '0')
                                       : -1;
                out += convertMacro(number);
                i = at + 8;
            } else if (rest.substr(0, 5) == kVariable) {
                const std::size_t open = at + 6;
                if (open < s.size() && s[open] == kVariableOpen) {
                    const std::size_t close = s.find(kVariableClose, open + 1);
                    // An unclosed name drops the rest of the text in this pass.
                    if (close == std::string::npos) {
                        i = s.size();
                    } else {
                        lastName = s.substr(open + 1, close - open - 1);
                        out += variable(lastName);
                        i = close + 1;
                    }
                } else {
                    // No opening bracket: the marker, the tag and the next byte are dropped.
                    i = std::min(s.size(), open + 1);
                }
            } else {
                i = at + 1; // a stray marker byte
            }
            if (out.size() > kMaxExpanded)
                failText(kErrVariableLoop, lastName);
        }
        s = std::move(out);
    }
    return s;
}

// Hands the current FontData to the renderer; each font change meant to affect drawing calls it.
void TRpConverter::fontChanged()
{
    m_render.FontChanged(FontData);
}

// Applies embedded commands to FontData in order. Style flags are on only when the parameter is
// exactly "1". Z takes a number under 10000 in magnitude and rounds it: "10.6" gives Size 11 and
// Height 11/72 inch; other values are ignored. H maps F to 2, V to 1 and anything else to 0. R
// resets name and size, then shares r's reset of the other attributes.
void TRpConverter::applyCodes(std::string_view text)
{
    for (const codes::Command &c : codes::commands(text)) {
        TFontData &f = FontData;
        const bool on = c.param == "1";
        switch (c.letter) {
        case 'B': f.Bold = on; break;
        case 'I': f.Italic = on; break;
        case 'U': f.Underline = on; break;
        case 'K': f.StrikeOut = on; break;
        case 'P': f.Superscript = on; break;
        case 'S': f.Subscript = on; break;
        case 'N': f.Name = cutText(c.param, 60); break;
        case 'Z': {
            double v = 0;
            if (num::tryParseDouble(c.param, v) && std::isfinite(v) && std::fabs(v) < 10000) {
                f.Size = static_cast<int>(std::lround(v));
                f.Height = std::abs(f.Size) / 72.0;
            }
            break;
        }
        case 'C': {
            long long v = 0;
            if (num::tryParseInt(c.param, v))
                f.Colour = static_cast<std::uint32_t>(v);
            break;
        }
        case 'H':
            f.Pitch = c.param.empty() ? 0 : c.param[0] == 'F' ? 2 : c.param[0] == 'V' ? 1 : 0;
            break;
        case 'R':
            f.Name = "Arial";
            f.Size = 12;
            f.Height = 12.0 / 72.0;
            [[fallthrough]];
        case 'r':
            f.Bold = f.Underline = f.Italic = f.StrikeOut = false;
            f.Colour = kBlack;
            f.Pitch = 0;
            f.Charset = 1;
            f.Superscript = f.Subscript = false;
            f.Rotation = 0;
            f.Align = 0;
            break;
        default: break;
        }
    }
}

// Measures a coded text piece by piece with the fonts its codes select, then restores FontData, so
// measuring changes no state.
double TRpConverter::RPTFTextWidth(std::string_view text)
{
    const TFontData saved = FontData;
    double width = 0.0;
    std::size_t pos = 0;
    codes::Piece piece;
    while (codes::nextPiece(text, pos, piece)) {
        applyCodes(piece.codes);
        width += FontMeasurer::instance().textWidth(FontData.fontSpec(), piece.text);
    }
    FontData = saved;
    return width;
}

// C and R move the start left by half or all of the measured width; the pieces then print
// left-aligned one after another. The font the codes set stays in FontData afterwards.
void TRpConverter::printCoded(std::string_view text, double x, double y, char align)
{
    if (align == 'C')
        x -= RPTFTextWidth(text) / 2.0;
    else if (align == 'R')
        x -= RPTFTextWidth(text);
    std::size_t pos = 0;
    codes::Piece piece;
    while (codes::nextPiece(text, pos, piece)) {
        applyCodes(piece.codes);
        fontChanged();
        const std::string run(piece.text);
        m_render.LeftText(run, x, y);
        x += FontMeasurer::instance().textWidth(FontData.fontSpec(), run);
    }
}

// Spreads the gap between width and the natural text width evenly over all blanks: width 5, text
// width 4 and 4 blanks give 0.25 extra per blank.
void TRpConverter::printCodedBlock(std::string_view text, double x, double y, double width)
{
    int spaces = 0;
    {
        std::size_t pos = 0;
        codes::Piece piece;
        while (codes::nextPiece(text, pos, piece))
            for (char c : piece.text)
                if (c == ' ')
                    ++spaces;
    }
    // Without blanks there is nothing to spread: the text prints from the left.
    if (spaces == 0) {
        printCoded(text, x, y, 'L');
        return;
    }
    // Negative when the text is wider than width, which pulls the words together.
    const double extra = (width - RPTFTextWidth(text)) / spaces;
    std::size_t pos = 0;
    codes::Piece piece;
    while (codes::nextPiece(text, pos, piece)) {
        applyCodes(piece.codes);
        fontChanged();
        std::string rest(piece.text);
        std::string word;
        // Each piece prints its first word from x. Each later run of blanks plus the word after it
        // then advances x past that word, widened by extra per blank, and the word prints
        // right-aligned at that point.
        m_render.GetFirstWord(rest, word);
        const FontSpec face = FontData.fontSpec();
        m_render.LeftText(word, x, y);
        m_render.AdjustXY(x, y, FontMeasurer::instance().textWidth(face, word));
        while (!rest.empty()) {
            std::string blanks;
            m_render.GetSpaces(rest, blanks);
            std::string next;
            m_render.GetFirstWord(rest, next);
            const double w = FontMeasurer::instance().textWidth(face, blanks + next) +
                             extra * static_cast<double>(blanks.size());
            m_render.AdjustXY(x, y, w);
            if (!next.empty())
                m_render.RightText(next, x, y);
        }
    }
}

// Reads one record and acts on it. Each case reads all its fields before checking outputValid, so
// records that are not drawn still leave the position at the next record code. An unknown code
// throws with that code.
void TRpConverter::processRecord(std::uint8_t code)
{
    Reader &in = *m_in;
    TRPRender &r = m_render;
    // Every coordinate and size read through s is clamped by finite.
    const auto s = [&]() { return finite(in.single()); };
    // A record that switches one font style on or off.
    const auto fontFlag = [&](bool &flag) {
        flag = in.byte() != 0;
        fontChanged();
    };
    switch (code) {
    case rec::Arc:
    case rec::Chord:
    case rec::Pie: {
        double v[8];
        for (double &d : v)
            d = s();
        if (outputValid()) {
            if (code == rec::Arc)
                r.Arc(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            else if (code == rec::Chord)
                r.Chord(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            else
                r.Pie(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        }
        break;
    }
    case rec::BrushCopy: {
        const TRpGraphic g = readGraphic(code, false);
        const QRect dest = readRect();
        const QRect src = readRect();
        const std::uint32_t colour = static_cast<std::uint32_t>(in.longint());
        if (outputValid())
            r.BrushCopy(dest, g.Image, src, colour);
        break;
    }
    case rec::CopyRect: {
        // The canvas reference names a canvas of the writing process: read and ignored.
        readRect();
        in.longint();
        readRect();
        break;
    }
    case rec::Draw: {
        const TRpGraphic g = readGraphic(code, false);
        const double x = s();
        const double y = s();
        if (outputValid())
            r.Draw(x, y, g.Image);
        break;
    }
    case rec::FocusRect: {
        const QRect rc = readRect();
        if (outputValid())
            r.DrawFocusRect(rc);
        break;
    }
    case rec::Ellipse:
    case rec::Rectangle:
    case rec::Rectangle2: {
        const double x1 = s(), y1 = s(), x2 = s(), y2 = s();
        if (outputValid()) {
            if (code == rec::Ellipse)
                r.Ellipse(x1, y1, x2, y2);
            else
                r.Rectangle(x1, y1, x2, y2);
        }
        break;
    }
    case rec::FillRect:
    case rec::FrameRect: {
        const QRect rc = readRect();
        if (outputValid()) {
            if (code == rec::FillRect)
                r.FillRect(rc);
            else
                r.FrameRect(rc);
        }
        break;
    }
    case rec::FloodFill: {
        const double x = s(), y = s();
        const std::uint32_t colour = static_cast<std::uint32_t>(in.longint());
        const int style = in.longint();
        if (outputValid())
            r.FloodFill(x, y, colour, style);
        break;
    }
    // The current point moves even when nothing is drawn, so later lines start from the right
    // place.
    case rec::LineTo: {
        const double x = s(), y = s();
        if (outputValid()) {
            r.MoveTo(CurrentX, CurrentY);
            r.LineTo(x, y);
        }
        CurrentX = x;
        CurrentY = y;
        break;
    }
    case rec::MoveTo:
        CurrentX = s();
        CurrentY = s();
        break;
    case rec::Polygon:
    case rec::PolyLine: {
        std::vector<QPointF> points;
        readPoints(points);
        if (outputValid()) {
            // readPoints always yields at least one point, so front is valid.
            r.MoveTo(points.front().x(), points.front().y());
            if (code == rec::Polygon)
                r.Polygon(points);
            else
                r.PolyLine(points);
        }
        break;
    }
    case rec::Bitmap: {
        const TRpGraphic g = readGraphic(code, false);
        const double x = s(), y = s(), sx = s(), sy = s();
        if (outputValid())
            r.PrintBitmap(x, y, sx, sy, g.Image);
        break;
    }
    case rec::BitmapRect: {
        const TRpGraphic g = readGraphic(code, false);
        const double x1 = s(), y1 = s(), x2 = s(), y2 = s();
        if (outputValid())
            r.PrintBitmapRect(x1, y1, x2, y2, g.Image);
        break;
    }
    case rec::RoundRect: {
        const double x1 = s(), y1 = s(), x2 = s(), y2 = s(), cw = s(), ch = s();
        if (outputValid())
            r.RoundRect(x1, y1, x2, y2, cw, ch);
        break;
    }
    case rec::StretchDraw: {
        const TRpGraphic g = readGraphic(code, false);
        const QRect rc = readRect();
        if (outputValid())
            r.StretchDraw(rc, g.Image);
        break;
    }
    case rec::TextRect: {
        const QRect rc = readRect();
        const double x = s(), y = s();
        const std::string text = readString();
        if (outputValid())
            r.TextRect(rc, x, y, text);
        break;
    }
    case rec::CenterText:
    case rec::LeftText:
    case rec::RightText: {
        const double y = s();
        const std::string text = readString();
        const double x = s();
        if (outputValid()) {
            const char align = code == rec::CenterText ? 'C' : code == rec::LeftText ? 'L' : 'R';
            // Text with embedded codes prints piece by piece; plain text goes straight to the
            // renderer's aligned output.
            if (codes::contains(text))
                printCoded(text, x, y, align);
            else if (align == 'C')
                r.CenterText(text, x, y);
            else if (align == 'L')
                r.LeftText(text, x, y);
            else
                r.RightText(text, x, y);
        }
        break;
    }
    case rec::TextBkMode: r.TextBkMode = in.byte(); break;
    case rec::BkColor: r.SetBKColor(static_cast<std::uint32_t>(in.longint())); break;
    case rec::ScaleX:
    case rec::ScaleY: in.single(); break;
    case rec::RawData: {
        // Raw printer data is read and dropped.
        int n = in.byte();
        // The same widened length as readString.
        if (FileVersion >= 2016 && n >= 192)
            n = (n - 192) * 256 + in.byte();
        in.skip(n);
        break;
    }
    case rec::RawDataBlock: {
        const std::int32_t size = in.longint();
        if (size < 0 || size > in.remaining())
            readError();
        in.skip(size);
        break;
    }
    case rec::Justified:
    case rec::Justified2: {
        const double y = s();
        const std::string text = readString();
        const double x = s();
        const double width = s();
        if (outputValid()) {
            if (codes::contains(text))
                printCodedBlock(text, x, y, width);
            else
                r.PrintSpaces(text, x, y, width);
        }
        break;
    }
    case rec::TransparentBitmaps: r.TransparentBitmaps = in.byte() != 0; break;
    case rec::FrameMode: r.FrameMode = in.byte(); break;
    case rec::Image: {
        const std::int32_t size = in.longint();
        if (size < 0 || size > in.remaining())
            readError();
        const QByteArray bytes = in.bytes(size);
        const std::string type = readString();
        const double x1 = s(), y1 = s(), x2 = s(), y2 = s();
        if (outputValid())
            r.PrintImageRect(x1, y1, x2, y2, bytes, type);
        break;
    }
    case rec::Variable: {
        const std::string name = readString();
        std::string value = readVariableValue();
        // Up to 4096 distinct names are kept; past that new names are dropped, but known ones are
        // still updated.
        if (m_variables.size() < 4096 || m_variables.count(upperKey(name)))
            m_variables[upperKey(name)] = std::move(value);
        break;
    }
    // A flag byte says whether a brush bitmap follows.
    case rec::Brush: {
        Brush.Colour = static_cast<std::uint32_t>(in.longint());
        Brush.Style = in.byte();
        if (in.byte() != 0)
            Brush.Bitmap = readGraphic(code, true).Image;
        r.BrushChanged(Brush);
        break;
    }
    case rec::BrushColor:
        // A plain colour clears any brush bitmap.
        Brush.Bitmap = QImage();
        Brush.Colour = static_cast<std::uint32_t>(in.longint());
        r.BrushChanged(Brush);
        break;
    case rec::BrushStyle:
        Brush.Style = in.byte();
        r.BrushChanged(Brush);
        break;
    case rec::BrushBitmap:
        if (in.byte() != 0)
            Brush.Bitmap = readGraphic(code, true).Image;
        r.BrushChanged(Brush);
        break;
    case rec::Font: {
        TFontData &f = FontData;
        f.Name = cutText(readString(), 60);
        f.Colour = static_cast<std::uint32_t>(in.longint());
        f.Pitch = in.byte();
        // Charset is stored only from version 2018; older files get 1.
        f.Charset = FileVersion >= 2018 ? in.byte() : 1;
        f.Height = std::fabs(finite(in.single()));
        // Point size from the height at 72 points per inch, for every renderer.
        f.Size = roundInt(f.Height * 72.0);
        // These bytes only switch flags on; a zero byte leaves the current flag as it was, and the
        // byte after strike-out is read and unused.
        if (in.byte())
            f.Bold = true;
        if (in.byte())
            f.Italic = true;
        if (in.byte())
            f.StrikeOut = true;
        in.byte();
        f.Rotation = FileVersion >= 2000 ? in.smallint() : 0;
        fontChanged();
        break;
    }
    case rec::FontName:
        FontData.Name = cutText(readString(), 60);
        fontChanged();
        break;
    case rec::FontColor:
        FontData.Colour = static_cast<std::uint32_t>(in.longint());
        fontChanged();
        break;
    case rec::FontPitch:
        FontData.Pitch = in.byte();
        fontChanged();
        break;
    case rec::FontHeight:
        // Example: height 0.125 inch gives Size 9. From version 2000 a second single follows and
        // is skipped.
        FontData.Height = std::fabs(finite(in.single()));
        FontData.Size = roundInt(FontData.Height * 72.0);
        if (FileVersion >= 2000)
            in.single();
        fontChanged();
        break;
    case rec::FontBold: fontFlag(FontData.Bold); break;
    case rec::FontUnderline: fontFlag(FontData.Underline); break;
    case rec::FontItalic: fontFlag(FontData.Italic); break;
    case rec::FontStrikeOut: fontFlag(FontData.StrikeOut); break;
    case rec::FontSuperscript: fontFlag(FontData.Superscript); break;
    case rec::FontSubscript: fontFlag(FontData.Subscript); break;
    case rec::FontRotation:
        FontData.Rotation = in.smallint();
        fontChanged();
        break;
    case rec::FontAlign: FontData.Align = in.byte(); break;
    case rec::FontCharset:
        FontData.Charset = in.byte();
        fontChanged();
        break;
    case rec::Pen: {
        Pen.Colour = static_cast<std::uint32_t>(in.longint());
        Pen.Mode = in.byte();
        Pen.Style = in.byte();
        // The stored value is divided by 10000 and rounded: 20000 gives width 2.
        Pen.Width = roundInt(finite(in.single()) / 10000.0);
        r.PenChanged(Pen);
        break;
    }
    case rec::PenColor:
        Pen.Colour = static_cast<std::uint32_t>(in.longint());
        r.PenChanged(Pen);
        break;
    case rec::PenMode:
        Pen.Mode = in.byte();
        r.PenChanged(Pen);
        break;
    case rec::PenStyle:
        Pen.Style = in.byte();
        r.PenChanged(Pen);
        break;
    case rec::PenWidth:
        r.PenWidth = std::fabs(finite(in.single()));
        r.PenChanged(Pen);
        break;
    case rec::LineMetrics:
        FontData.Ascent = s();
        FontData.Descent = s();
        FontData.LineHeight = s();
        break;
    case rec::AllowPreviewOnly: r.AllowPreviewOnly(); break;
    case rec::AllowPrinterOnly: r.AllowPrinterOnly(); break;
    case rec::AllowAll: r.AllowAll(); break;
    case rec::Orientation: Header.orientation = in.byte(); break;
    case rec::Bin: r.SelectBin(readString()); break;
    default: fail(kErrRecordCode, code);
    }
}

} // namespace qelv::pressa
