/*
 * Converts RTF text into plain UTF-8 text with embedded formatting commands from codes, starting
 * from a caller-given base format. Reader walks the input one character at a time and keeps a
 * stack of group states for braces. It follows font-table, colour-table and skipped destinations,
 * and collects bytes that are not ASCII into a buffer that is decoded as GBK or Latin-1. Each
 * piece of text is preceded only by the formatting commands that differ from the last state
 * written out. Input and output lengths and group depth are capped.
 */
#include "qelv/pressa/rtf.h"

#include "qelv/core/gbk.h"

#include <QChar>
#include <QString>

#include <cctype>
#include <cstdint>
#include <map>
#include <vector>

namespace qelv::pressa {

// Leading spaces, tabs and line breaks are skipped, then the next five characters are compared
// case-insensitively with "{\rtf". For example, "  {\RTF1..." qualifies, and text shorter than
// five characters after the whitespace never does.
bool looksLikeRtf(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    const std::string_view head = text.substr(i, 5);
    if (head.size() < 5)
        return false;
    const char *want = "{\\rtf";
    for (int k = 0; k < 5; ++k)
        if (std::tolower(static_cast<unsigned char>(head[k])) != want[k])
            return false;
    return true;
}

namespace {

// Where the text of the current group goes: into the output, into the font or colour table, or
// nowhere.
enum class Dest { Text, FontTable, ColourTable, Skip };

struct Group
{
    codes::FormatState state;
    Dest dest = Dest::Text;
    int skipAfterUnicode = 1;
};

class Reader
{
public:
    // Input beyond kRtfMaxInput is ignored. Starting m_emitted at the base means the output only
    // carries commands for differences from the base format.
    Reader(std::string_view in, const codes::FormatState &base)
        : m_in(in.substr(0, kRtfMaxInput))
        , m_base(base)
        , m_emitted(base)
    {
        m_group.state = base;
    }

    // Dispatches braces, control sequences and plain characters. Bare line breaks are ignored, as
    // RTF uses \par for paragraphs. The loop stops once the output reaches kRtfMaxOutput, but the
    // last put may overshoot, so the result is trimmed after the final flush.
    std::string run()
    {
        while (m_pos < m_in.size() && m_out.size() < kRtfMaxOutput) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                open();
            } else if (c == '}') {
                ++m_pos;
                close();
            } else if (c == '\\') {
                ++m_pos;
                control();
            } else if (c == '\r' || c == '\n') {
                ++m_pos;
            } else {
                ++m_pos;
                byte(static_cast<unsigned char>(c));
            }
        }
        flushBytes();
        if (m_out.size() > kRtfMaxOutput)
            m_out.resize(cutPoint(m_out, kRtfMaxOutput));
        return m_out;
    }

private:
    // Where a text may be cut at or before n bytes without splitting a character or a code.
    static std::size_t cutPoint(const std::string &s, std::size_t n)
    {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on the lead byte of
        // a character. It then moves the cut to the last command start at or before that point
        // when that command has no end before the cut.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
        const std::size_t open = s.rfind(codes::kStart, n);
        if (open != std::string::npos && s.find(codes::kEnd, open) >= n)
            n = open;
        return n;
    }

    // Every brace counts towards m_depth, but only groups within kRtfMaxDepth are pushed. Deeper
    // groups are tracked by count alone and their content is dropped.
    void open()
    {
        ++m_depth;
        if (m_depth > kRtfMaxDepth)
            return;
        m_stack.push_back(m_group);
    }

    // A '}' with no open group is ignored. Closing finishes any pending font entry and flushes
    // buffered bytes under the inner group's format before the outer group's state and destination
    // are restored.
    void close()
    {
        if (m_depth > kRtfMaxDepth) {
            --m_depth;
            return;
        }
        if (m_depth <= 0)
            return;
        --m_depth;
        if (m_group.dest == Dest::FontTable)
            endFontEntry();
        flushBytes();
        m_group = m_stack.back();
        m_stack.pop_back();
    }

    bool dropping() const { return m_depth > kRtfMaxDepth || m_group.dest == Dest::Skip; }

    // A letter starts a control word of at most 32 kept letters, with extra letters consumed and
    // discarded. An optional '-' and digits follow, with only the first 10 digits counted. One
    // space after the word is its delimiter and is consumed. For example, "\fs24 x" yields word
    // "fs", parameter 24, then text "x".
    void control()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            symbol(c);
            return;
        }
        std::string word;
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos])) &&
               word.size() < 32)
            word += m_in[m_pos++];
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos])))
            ++m_pos;
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        if (m_pos < m_in.size() && m_in[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos]))) {
            if (digits < 10)
                param = param * 10 + (m_in[m_pos] - '0');
            ++digits;
            ++m_pos;
            hasParam = true;
        }
        if (negative)
            param = -param;
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        word_(word, hasParam, param);
    }

    // Handles a backslash followed by a non-letter: escaped braces and backslash become literal
    // text, \* marks the group as skipped, and \'hh gives one raw byte. A backslash before a line
    // break starts a paragraph, and unknown symbols are ignored.
    void symbol(char c)
    {
        switch (c) {
        case '\\':
        case '{':
        case '}': byte(static_cast<unsigned char>(c)); break;
        case '~': text("\xC2\xA0"); break;
        case '_': byte('-'); break;
        case '*':
            if (m_depth <= kRtfMaxDepth)
                m_group.dest = Dest::Skip;
            break;
        case '\'': {
            // A \' with fewer than two characters left ends the input. Two characters that are not
            // both hex digits are consumed and produce nothing.
            if (m_pos + 2 <= m_in.size()) {
                const int hi = hex(m_in[m_pos]);
                const int lo = hex(m_in[m_pos + 1]);
                m_pos += 2;
                if (hi >= 0 && lo >= 0)
                    rawByte(static_cast<unsigned char>(hi * 16 + lo));
            } else {
                m_pos = m_in.size();
            }
            break;
        }
        case '\r':
        case '\n': paragraph(); break;
        default: break;
        }
    }

    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Destination and encoding words are handled before the dropping() check, so they take effect
    // even inside skipped groups. Formatting words after that check change only the current
    // group's state.
    void word_(const std::string &w, bool hasParam, long long p)
    {
        if (m_depth > kRtfMaxDepth)
            return;
        codes::FormatState &s = m_group.state;
        // A word without a parameter or with a nonzero one turns a flag on: \b and \b1 set bold,
        // \b0 clears it.
        const bool flag = !hasParam || p != 0;
        const double twips = static_cast<double>(p) / 1440.0;
        if (w == "fonttbl") {
            m_group.dest = Dest::FontTable;
        } else if (w == "colortbl") {
            m_group.dest = Dest::ColourTable;
            m_colours.clear();
            m_colour = 0;
            m_colourSet = false;
        } else if (w == "stylesheet" || w == "info" || w == "pict" || w == "header" ||
                   w == "footer" || w == "headerl" || w == "headerr" || w == "footerl" ||
                   w == "footerr" || w == "object" || w == "field" || w == "fldinst" ||
                   w == "listtable" || w == "listoverridetable" || w == "xmlnstbl" ||
                   w == "themedata" || w == "colorschememapping" || w == "latentstyles" ||
                   w == "datastore" || w == "generator") {
            m_group.dest = Dest::Skip;
        } else if (m_group.dest == Dest::ColourTable) {
            // Components are packed with red in the low byte, green shifted 8 and blue shifted 16.
            // For example, \red255\green128\blue0 gives 0x0080FF, which is stored when the ';'
            // arrives.
            if (w == "red")
                m_colour = (m_colour & 0xFFFF00) | (static_cast<std::uint32_t>(p) & 0xFF);
            else if (w == "green")
                m_colour = (m_colour & 0xFF00FF) | ((static_cast<std::uint32_t>(p) & 0xFF) << 8);
            else if (w == "blue")
                m_colour = (m_colour & 0x00FFFF) | ((static_cast<std::uint32_t>(p) & 0xFF) << 16);
            m_colourSet = true;
        } else if (m_group.dest == Dest::FontTable) {
            if (w == "f" && hasParam) {
                endFontEntry();
                m_fontIndex = p;
                m_fontName.clear();
                m_inFont = true;
            }
        } else if (w == "ansicpg" && hasParam) {
            // Only code page 936 keeps GBK decoding. Any other \ansicpg value switches byte
            // decoding to Latin-1.
            m_gbk = p == 936;
        } else if (w == "uc" && hasParam) {
            // The fallback count is clamped to 0..8 and belongs to the current group, so it
            // reverts when the group closes.
            m_group.skipAfterUnicode = p < 0 ? 0 : p > 8 ? 8 : static_cast<int>(p);
        } else if (w == "u" && hasParam) {
            flushBytes();
            unicode(p < 0 ? p + 65536 : p);
            skipFallback();
        } else if (dropping()) {
            return;
        } else if (w == "par" || w == "line" || w == "sect" || w == "page") {
            paragraph();
        } else if (w == "tab") {
            byte('\t');
        } else if (w == "b") {
            s.font.bold = flag;
        } else if (w == "i") {
            s.font.italic = flag;
        } else if (w == "ul") {
            s.font.underline = flag;
        } else if (w == "ulnone") {
            s.font.underline = false;
        } else if (w == "strike") {
            s.font.strikeOut = flag;
        } else if (w == "super") {
            s.superscript = flag;
            s.subscript = false;
        } else if (w == "sub") {
            s.subscript = flag;
            s.superscript = false;
        } else if (w == "nosupersub") {
            s.superscript = s.subscript = false;
        } else if (w == "fs" && hasParam && p > 0 && p < 4000) {
            // The size is in half points, so \fs24 gives 12.0. Only values from 1 to 3999 are
            // accepted.
            s.font.size = static_cast<double>(p) / 2.0;
        } else if (w == "f" && hasParam) {
            auto it = m_fonts.find(p);
            if (it != m_fonts.end() && !it->second.empty())
                s.font.name = it->second;
        } else if (w == "cf" && hasParam) {
            // Index 0, or any index past the colour table, falls back to the base colour.
            if (p > 0 && static_cast<std::size_t>(p) < m_colours.size())
                s.font.colour = m_colours[static_cast<std::size_t>(p)];
            else
                s.font.colour = m_base.font.colour;
        } else if (w == "plain") {
            s.font = m_base.font;
            s.superscript = s.subscript = false;
        } else if (w == "pard") {
            s.justify = m_base.justify;
            s.leftIndent = s.firstIndent = s.rightIndent = 0.0;
        } else if (w == "ql") {
            s.justify = codes::kLeft;
        } else if (w == "qc") {
            s.justify = codes::kCenter;
        } else if (w == "qr") {
            s.justify = codes::kRight;
        } else if (w == "qj") {
            s.justify = codes::kBlock;
        } else if (w == "li" && hasParam) {
            // Twips are divided by 1440, so \li720 gives an indent of 0.5.
            s.leftIndent = twips;
        } else if (w == "ri" && hasParam) {
            s.rightIndent = twips;
        } else if (w == "fi" && hasParam) {
            s.firstIndent = twips;
        }
    }

    // Skips the fallback characters after \uN: plain characters, \'xx pairs, one control each.
    void skipFallback()
    {
        for (int n = m_group.skipAfterUnicode; n > 0 && m_pos < m_in.size(); --n) {
            const char c = m_in[m_pos];
            if (c == '{' || c == '}')
                return;
            if (c == '\\') {
                if (m_pos + 1 < m_in.size() && m_in[m_pos + 1] == '\'') {
                    m_pos = std::min(m_in.size(), m_pos + 4);
                    continue;
                }
                return;
            }
            ++m_pos;
        }
    }

    // The name is decoded with the current encoding and trailing ';' and spaces are removed. Once
    // 256 fonts are stored, further entries are discarded, including replacements for existing
    // indices.
    void endFontEntry()
    {
        if (!m_inFont)
            return;
        std::string name = m_gbk ? text::fromGbk(m_fontName) : latin1(m_fontName);
        while (!name.empty() && (name.back() == ';' || name.back() == ' '))
            name.pop_back();
        if (m_fonts.size() < 256)
            m_fonts[m_fontIndex] = name;
        m_inFont = false;
    }

    static std::string latin1(const std::string &bytes)
    {
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
            .toUtf8()
            .toStdString();
    }

    // Bytes from \'hh go straight into the decode buffer, even ASCII ones, so multibyte characters
    // split into escapes decode together. In the font table they extend the current name up to 64
    // bytes.
    void rawByte(unsigned char b)
    {
        if (m_group.dest == Dest::FontTable) {
            if (m_inFont && m_fontName.size() < 64)
                m_fontName += static_cast<char>(b);
            return;
        }
        if (dropping() || m_group.dest != Dest::Text)
            return;
        m_bytes += static_cast<char>(b);
    }

    // Handles a literal character. Inside a colour table, ';' closes an entry and stores the base
    // colour when no component was given. In text, bytes of 0x80 and above wait for decoding,
    // while an ASCII byte first flushes that buffer so order is kept. Control characters other
    // than tab are dropped.
    void byte(unsigned char b)
    {
        if (m_group.dest == Dest::FontTable) {
            if (b == ';')
                endFontEntry();
            else if (m_inFont && m_fontName.size() < 64)
                m_fontName += static_cast<char>(b);
            return;
        }
        if (m_group.dest == Dest::ColourTable) {
            if (b == ';') {
                m_colours.push_back(m_colourSet ? m_colour : m_base.font.colour);
                m_colour = 0;
                m_colourSet = false;
            }
            return;
        }
        if (dropping())
            return;
        if (b >= 0x80) {
            m_bytes += static_cast<char>(b);
            return;
        }
        flushBytes();
        if (b < 0x20 && b != '\t')
            return;
        put(std::string(1, static_cast<char>(b)));
    }

    void unicode(long long cp)
    {
        if (dropping() || m_group.dest != Dest::Text)
            return;
        // Code points that are zero, negative, above 0xFFFF, surrogates, or below 0x20 are
        // dropped.
        if (cp <= 0 || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp < 0x20)
            return;
        put(QString(QChar(static_cast<char16_t>(cp))).toUtf8().toStdString());
    }

    void text(const char *utf8)
    {
        if (dropping() || m_group.dest != Dest::Text)
            return;
        flushBytes();
        put(utf8);
    }

    // Decodes the buffered bytes as one run, then removes control characters other than tab that
    // the decoding produced.
    void flushBytes()
    {
        if (m_bytes.empty())
            return;
        std::string t = m_gbk ? text::fromGbk(m_bytes) : latin1(m_bytes);
        m_bytes.clear();
        std::string clean;
        for (char c : t)
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                clean += c;
        put(clean);
    }

    void paragraph()
    {
        if (dropping() || m_group.dest != Dest::Text)
            return;
        flushBytes();
        put("\r\n");
    }

    // Formatting commands are written only just before text, so format changes with no text after
    // them produce no output. Several changes between two pieces of text merge into one command
    // block.
    void put(const std::string &plain)
    {
        if (plain.empty())
            return;
        const codes::FormatState &s = m_group.state;
        if (!(s == m_emitted)) {
            m_out += changes(m_emitted, s);
            m_emitted = s;
        }
        m_out += plain;
    }

    // Compares each format field and emits one command per field that changed, in a fixed order. A
    // state that differs only in colour yields a single 'C' command with the colour as a decimal
    // number.
    static std::string changes(const codes::FormatState &from, const codes::FormatState &to)
    {
        std::vector<codes::Command> c;
        const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
        if (from.font.name != to.font.name)
            c.push_back({'N', to.font.name});
        if (from.font.size != to.font.size)
            c.push_back({'Z', codes::number(to.font.size)});
        if (from.font.bold != to.font.bold)
            c.push_back({'B', flag(to.font.bold)});
        if (from.font.italic != to.font.italic)
            c.push_back({'I', flag(to.font.italic)});
        if (from.font.underline != to.font.underline)
            c.push_back({'U', flag(to.font.underline)});
        if (from.font.strikeOut != to.font.strikeOut)
            c.push_back({'K', flag(to.font.strikeOut)});
        if (from.superscript != to.superscript)
            c.push_back({'P', flag(to.superscript)});
        if (from.subscript != to.subscript)
            c.push_back({'S', flag(to.subscript)});
        if (from.font.colour != to.font.colour)
            c.push_back({'C', std::to_string(to.font.colour)});
        if (from.justify != to.justify)
            c.push_back({'J', std::to_string(to.justify)});
        if (from.leftIndent != to.leftIndent)
            c.push_back({'L', codes::number(to.leftIndent)});
        if (from.firstIndent != to.firstIndent)
            c.push_back({'F', codes::number(to.firstIndent)});
        if (from.rightIndent != to.rightIndent)
            c.push_back({'E', codes::number(to.rightIndent)});
        return codes::make(c);
    }

    std::string_view m_in;
    std::size_t m_pos = 0;
    codes::FormatState m_base;
    codes::FormatState m_emitted;
    Group m_group;
    // Holds the enclosing groups' states, one per open brace within kRtfMaxDepth. m_depth counts
    // all open braces, including deeper ones.
    std::vector<Group> m_stack;
    int m_depth = 0;
    // GBK is the default until an \ansicpg word says otherwise.
    bool m_gbk = true;
    // Font index to decoded name, filled by the font table and read by \fN in text.
    std::map<long long, std::string> m_fonts;
    long long m_fontIndex = 0;
    std::string m_fontName;
    bool m_inFont = false;
    std::vector<std::uint32_t> m_colours;
    std::uint32_t m_colour = 0;
    bool m_colourSet = false;
    // Bytes of 0x80 and above waiting to be decoded together into one run of text.
    std::string m_bytes;
    std::string m_out;
};

} // namespace

// Each call uses a fresh Reader, so no font, colour or encoding state carries over between calls.
std::string rtfToCodes(std::string_view rtf, const codes::FormatState &base)
{
    return Reader(rtf, base).run();
}

} // namespace qelv::pressa
