/*
 * Serialises report output into a binary page stream on a seekable QIODevice: begin writes a
 * header, each printed page becomes a page-header record followed by drawing records and an end
 * record, and end patches the page counts into the header. Record bytes collect in m_buffer in
 * little-endian form and reach the device through flush, which runs at the end of the header,
 * before each page header and at each page end. Only the back-patched page links and header counts
 * are written straight to the device. Pages are chained by absolute device offsets, so the writer
 * seeks back to fill each earlier page's forward link. Calls must run begin, then beginPage,
 * drawing and endPage per page, then end; drawing on pages outside firstPage..lastPage is dropped.
 */
#include "qelv/pressa/pagestream.h"

#include "qelv/pressa/error.h"

#include <QIODevice>

#include <cmath>
#include <cstring>
#include <limits>

namespace qelv::pressa {

// Builds the marker-prefixed macro token with the number as exactly two decimal digits, tens then
// units; 7 gives the digits 0 and 7.
std::string macroText(int number)
{
    std::string s(1, kMarker);
    s += "$RPCM";
    s += static_cast<char>('0' + (number / 10) % 10);
    s += static_cast<char>('0' + number % 10);
    return s;
}

// Wraps the name in kVariableOpen and kVariableClose after the marker and variable prefix; the
// name is copied as given, with no escaping.
std::string variableText(std::string_view name)
{
    std::string s(1, kMarker);
    s += "$RPCV";
    s += kVariableOpen;
    s += name;
    s += kVariableClose;
    return s;
}

TRvNDRWriter::TRvNDRWriter() = default;

TRvNDRWriter::~TRvNDRWriter() = default;

void TRvNDRWriter::code(std::uint8_t c)
{
    m_buffer.append(static_cast<char>(c));
}

void TRvNDRWriter::byte(std::uint8_t b)
{
    m_buffer.append(static_cast<char>(b));
}

// Truncates to 16 bits and writes the low byte first; 300 (0x012C) becomes 0x2C then 0x01, and -1
// becomes 0xFF 0xFF.
void TRvNDRWriter::smallint(int v)
{
    const std::int16_t s = static_cast<std::int16_t>(v);
    m_buffer.append(static_cast<char>(s & 0xFF));
    m_buffer.append(static_cast<char>((s >> 8) & 0xFF));
}

void TRvNDRWriter::longint(std::int32_t v)
{
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        m_buffer.append(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Narrows to an IEEE float and writes its bit pattern low byte first, so precision beyond float is
// lost here.
void TRvNDRWriter::single(double v)
{
    const float f = static_cast<float>(v);
    std::uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i)
        m_buffer.append(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void TRvNDRWriter::string(std::string_view s)
{
    // One length byte below 192; else two bytes carrying up to 16383. Longer texts are cut at a
    // character boundary.
    std::size_t n = s.size();
    if (n > 16383) {
        n = 16383;
        // Backs off while s[n] is a UTF-8 continuation byte, so the kept prefix ends just before a
        // character start and no multibyte sequence is split.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
    }
    if (n < 192) {
        byte(static_cast<std::uint8_t>(n));
    } else {
        // Two-byte form: the high part plus 192, then the low byte; 500 gives 193 and 244, and the
        // 16383 cap gives 255 and 255, which is why longer text is cut.
        byte(static_cast<std::uint8_t>(192 + n / 256));
        byte(static_cast<std::uint8_t>(n % 256));
    }
    m_buffer.append(s.data(), static_cast<qsizetype>(n));
}

// A no-op before begin or with an empty buffer; a short write throws and leaves the buffer as it
// was.
void TRvNDRWriter::flush()
{
    if (!m_device || m_buffer.isEmpty())
        return;
    if (m_device->write(m_buffer) != m_buffer.size())
        throw ReportError("Cannot write the page stream: " + m_device->errorString().toStdString());
    m_buffer.clear();
}

void TRvNDRWriter::begin(QIODevice &device)
{
    // A sequential device is refused because end and beginPage seek back to patch the counts and
    // page links.
    if (!device.isOpen() || device.isSequential())
        throw ReportError("The page stream needs a seekable device open for writing.");
    m_device = &device;
    m_base = device.pos();
    m_buffer.clear();
    m_pages = 0;
    m_lastPagePos = -1;
    m_inPage = false;
    m_writing = false;
    m_fontValid = m_penValid = m_brushValid = false;
    const StreamHeader &h = header;
    code('Z');
    smallint(kStreamVersion);
    string(h.title);
    // Absolute offset of the count placeholders: the device position at begin plus the header
    // bytes still buffered (code, version, title).
    m_countPos = m_base + m_buffer.size();
    smallint(0); // page count, first and last page: written at the end
    smallint(0);
    smallint(0);
    single(h.pageWidth);
    single(h.pageHeight);
    single(h.wasteLeft);
    single(h.wasteRight);
    single(h.wasteTop);
    single(h.wasteBottom);
    byte(static_cast<std::uint8_t>(h.orientation));
    smallint(h.bin);
    byte(static_cast<std::uint8_t>(h.collate));
    byte(static_cast<std::uint8_t>(h.duplex));
    smallint(h.copies);
    smallint(h.paperSize);
    smallint(h.paperWidth);
    smallint(h.paperLength);
    string(h.outputName);
    flush();
}

void TRvNDRWriter::beginPage(int reportPage, double width, double height)
{
    if (!m_device)
        throw ReportError("The page stream is not open.");
    // Only the first %p is replaced by the report page number, and status is reported even for
    // pages that are then skipped.
    if (onStatus && !statusFormat.empty()) {
        std::string s = statusFormat;
        const std::size_t at = s.find("%p");
        if (at != std::string::npos)
            s.replace(at, 2, std::to_string(reportPage));
        onStatus(s);
    }
    m_inPage = true;
    // Pages outside firstPage..lastPage still open a page so endPage balances, but every drawing
    // call on them is dropped.
    m_writing = reportPage >= firstPage && reportPage <= lastPage;
    if (!m_writing)
        return;
    // Page numbers are stored as 16-bit values, so at most 32767 pages are written.
    if (m_pages >= std::numeric_limits<std::int16_t>::max())
        throw ReportError("The report has more pages than a page stream can hold.");
    // Flushing first makes pos the true offset where this page header starts, not one lagging
    // behind the buffer.
    flush();
    const qint64 pos = m_device->pos();
    // Page links are 32-bit offsets, so the stream cannot grow past the int32 range.
    if (pos > std::numeric_limits<std::int32_t>::max())
        throw ReportError("The page stream is larger than 2 GB.");
    if (m_lastPagePos >= 0) {
        // The previous page's link to this one.
        QByteArray link(4, '\0');
        const std::uint32_t u = static_cast<std::uint32_t>(pos);
        for (int i = 0; i < 4; ++i)
            link[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
        // The forward link sits after the one-byte record code and the four-byte back link, hence
        // offset 5; the device is then returned to pos.
        m_device->seek(m_lastPagePos + 5);
        m_device->write(link);
        m_device->seek(pos);
    }
    ++m_pages;
    code(rec::PageHeader);
    // Back link to the previous page, 0 for the first; the forward link starts as 0 and is patched
    // when the next page begins, so the last page keeps 0.
    longint(m_lastPagePos >= 0 ? static_cast<std::int32_t>(m_lastPagePos) : 0);
    longint(0);
    smallint(m_pages);
    single(width);
    single(height);
    m_lastPagePos = pos;
    // Each page restates font, pen and brush, so replay never relies on state left from an earlier
    // page.
    m_fontValid = m_penValid = m_brushValid = false;
}

void TRvNDRWriter::endPage()
{
    // Skipped pages emit no end record since they emitted no header.
    if (m_writing) {
        code(rec::EndPage);
        flush();
    }
    m_inPage = false;
    m_writing = false;
}

void TRvNDRWriter::end()
{
    if (!m_device)
        return;
    // Closes a page left open so its end record is written before the counts are patched.
    if (m_inPage)
        endPage();
    flush();
    const qint64 endPos = m_device->pos();
    QByteArray counts;
    // Fills the three header placeholders with page count, first page 1 and last page; with no
    // pages written these are 0, 1 and 0.
    for (int v : {m_pages, 1, m_pages}) {
        const std::int16_t s = static_cast<std::int16_t>(v);
        counts.append(static_cast<char>(s & 0xFF));
        counts.append(static_cast<char>((s >> 8) & 0xFF));
    }
    m_device->seek(m_countPos);
    m_device->write(counts);
    // Returns to the stream end and detaches, so a second end call does nothing.
    m_device->seek(endPos);
    m_device = nullptr;
}

void TRvNDRWriter::setFont(const FontSpec &font)
{
    if (!m_writing)
        return;
    // Skips the record when the same font was already written on this page and no coded text
    // invalidated it.
    if (m_fontValid && font == m_font)
        return;
    // The full font record adds styles without clearing them: the style records follow.
    code(rec::Font);
    string(font.name);
    longint(static_cast<std::int32_t>(font.colour));
    byte(static_cast<std::uint8_t>(font.pitch));
    byte(1); // charset
    single(sx(font.heightInches()));
    byte(font.bold);
    byte(font.italic);
    byte(font.strikeOut);
    byte(0);
    smallint(font.rotation);
    // The style records follow so every style, underline included, is set from this font.
    code(rec::FontBold);
    byte(font.bold);
    code(rec::FontUnderline);
    byte(font.underline);
    code(rec::FontItalic);
    byte(font.italic);
    code(rec::FontStrikeOut);
    byte(font.strikeOut);
    m_font = font;
    m_fontValid = true;
}

void TRvNDRWriter::setPen(std::uint32_t colour, double widthInches, int style)
{
    if (!m_writing)
        return;
    // The pen is cached like the font; width is compared exactly as a double, so any change in
    // value emits a new record.
    if (m_penValid && colour == m_penColour && widthInches == m_penWidth && style == m_penStyle)
        return;
    // A pen record and then a separate width record; the float written after the style is always
    // 0.
    code(rec::Pen);
    longint(static_cast<std::int32_t>(colour));
    byte(0); // mode: copy
    byte(static_cast<std::uint8_t>(style));
    single(0.0);
    code(rec::PenWidth);
    single(sx(widthInches));
    m_penColour = colour;
    m_penWidth = widthInches;
    m_penStyle = style;
    m_penValid = true;
}

void TRvNDRWriter::setBrush(std::uint32_t colour, int style)
{
    if (!m_writing)
        return;
    // Brush records are cached in the same way as pen records.
    if (m_brushValid && colour == m_brushColour && style == m_brushStyle)
        return;
    code(rec::Brush);
    longint(static_cast<std::int32_t>(colour));
    byte(static_cast<std::uint8_t>(style));
    byte(0);
    m_brushColour = colour;
    m_brushStyle = style;
    m_brushValid = true;
}

void TRvNDRWriter::leftText(double x, double baseline, std::string_view text)
{
    if (!m_writing)
        return;
    // Record order is code, baseline, text, x: the baseline precedes x, and the other text records
    // keep this order.
    code(rec::LeftText);
    single(sx(baseline));
    string(text);
    single(sx(x));
    codedText(text);
}

void TRvNDRWriter::centerText(double x, double baseline, std::string_view text)
{
    if (!m_writing)
        return;
    code(rec::CenterText);
    single(sx(baseline));
    string(text);
    single(sx(x));
    codedText(text);
}

void TRvNDRWriter::rightText(double x, double baseline, std::string_view text)
{
    if (!m_writing)
        return;
    code(rec::RightText);
    single(sx(baseline));
    string(text);
    single(sx(x));
    codedText(text);
}

void TRvNDRWriter::justifiedText(double x, double baseline, double width, std::string_view text)
{
    if (!m_writing)
        return;
    code(rec::Justified);
    single(sx(baseline));
    string(text);
    single(sx(x));
    // Justified text adds the line width after x.
    single(sx(width));
    codedText(text);
}

void TRvNDRWriter::codedText(std::string_view text)
{
    // Formatting codes change the replay's font: the next text names its font again.
    if (text.find('\x01') != std::string_view::npos)
        m_fontValid = false;
}

void TRvNDRWriter::line(double x1, double y1, double x2, double y2)
{
    if (!m_writing)
        return;
    // A line is two records, MoveTo to the start and LineTo to the end.
    code(rec::MoveTo);
    single(sx(x1));
    single(sx(y1));
    code(rec::LineTo);
    single(sx(x2));
    single(sx(y2));
}

void TRvNDRWriter::rectangle(double x1, double y1, double x2, double y2)
{
    if (!m_writing)
        return;
    code(rec::Rectangle);
    single(sx(x1));
    single(sx(y1));
    single(sx(x2));
    single(sx(y2));
}

void TRvNDRWriter::fillRect(double x1, double y1, double x2, double y2)
{
    if (!m_writing)
        return;
    // Outline and filled rectangles share the corner layout and differ only in record code.
    code(rec::FillRect);
    single(sx(x1));
    single(sx(y1));
    single(sx(x2));
    single(sx(y2));
}

} // namespace qelv::pressa
