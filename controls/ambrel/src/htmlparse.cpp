/*
 * Implements the byte-level HTML tokenizer and its helpers. LoadFromStream calls GetNextTag until
 * the stream ends. Each call gathers the text before a "<" into one heTEXT element and the tag
 * after it into another, reading bytes through GetNextChar, which pulls 8 KB blocks via ReadStream
 * and drops line breaks. Opening tags pass their attribute text to ScanAttributes, which splits it
 * into pairs that AddAttribute types and appends. Names resolve through 16-bit hashes precomputed
 * in the constructor and confirmed by a string compare, and the bound array grows in blocks and is
 * cut back when a load ends.
 */
#include "qelv/ambrel/htmlparse.h"

#include "qelv/core/notifier.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>

namespace qelv::ambrel {

// Index order is relied on: DecodeHTMLText replaces indices 0-1, then 2, then 3 onward, and
// replaceGroup's lookup maps each text to its index.
const TCTableEntry EntityTable[kEntityCount] = {
    {"&nbsp;", 32},    {"&quot;", 34},    {"&amp;", 38},     {"&lt;", 60},      {"&gt;", 62},
    {"&iexcl;", 161},  {"&cent;", 162},   {"&pound;", 163},  {"&curren;", 164}, {"&yen;", 165},
    {"&brvbar;", 166}, {"&sect;", 167},   {"&uml;", 168},    {"&copy;", 169},   {"&ordf;", 170},
    {"&laquo;", 171},  {"&not;", 172},    {"&shy;", 173},    {"&reg;", 174},    {"&macr;", 175},
    {"&deg;", 176},    {"&plusmn;", 177}, {"&sup2;", 178},   {"&sup3;", 179},   {"&acute;", 180},
    {"&micro;", 181},  {"&para;", 182},   {"&middot;", 183}, {"&cedil;", 184},  {"&sup1;", 185},
    {"&ordm;", 186},   {"&raquo;", 187},  {"&frac14;", 188}, {"&frac12;", 189}, {"&frac34;", 190},
    {"&iquest;", 191}, {"&Agrave;", 192}, {"&Aacute;", 193}, {"&Acirc;", 194},  {"&Atilde;", 195},
    {"&Auml;", 196},   {"&Aring;", 197},  {"&AElig;", 198},  {"&Ccedil;", 199}, {"&Egrave;", 200},
    {"&Eacute;", 201}, {"&Ecirc;", 202},  {"&Euml;", 203},   {"&Igrave;", 204}, {"&Iacute;", 205},
    {"&Icirc;", 206},  {"&Iuml;", 207},   {"&ETH;", 208},    {"&Ntilde;", 209}, {"&Ograve;", 210},
    {"&Oacute;", 211}, {"&Ocirc;", 212},  {"&Otilde;", 213}, {"&Ouml;", 214},   {"&times;", 215},
    {"&Oslash;", 216}, {"&Ugrave;", 217}, {"&Uacute;", 218}, {"&Ucirc;", 219},  {"&Uuml;", 220},
    {"&Yacute;", 221}, {"&THORN;", 222},  {"&szlig;", 223},  {"&agrave;", 224}, {"&aacute;", 225},
    {"&acirc;", 226},  {"&atilde;", 227}, {"&auml;", 228},   {"&aring;", 229},  {"&aelig;", 230},
    {"&ccedil;", 231}, {"&egrave;", 232}, {"&eacute;", 233}, {"&ecirc;", 234},  {"&euml;", 235},
    {"&igrave;", 236}, {"&iacute;", 237}, {"&icirc;", 238},  {"&iuml;", 239},   {"&eth;", 240},
    {"&ntilde;", 241}, {"&ograve;", 242}, {"&oacute;", 243}, {"&ocirc;", 244},  {"&otilde;", 245},
    {"&ouml;", 246},   {"&divide;", 247}, {"&oslash;", 248}, {"&ugrave;", 249}, {"&uacute;", 250},
    {"&ucirc;", 251},  {"&uuml;", 252},   {"&yacute;", 253}, {"&thorn;", 254},  {"&yuml;", 255},
};

namespace {

constexpr std::int32_t kBufferSize = 8192;
constexpr std::size_t kAttributeTextLimit = 1024;
// Slots added whenever the array is full; the unused tail is cut off at the end of LoadFromStream.
constexpr std::size_t kElementGrowth = 2000;

// Every control byte and the space count as blank; bytes 128 and up do not, being compared
// unsigned.
bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

std::string upperAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits of a hexadecimal number up to 32 bits; false when empty, not hexadecimal or too big.
bool parseHex(std::string_view s, std::uint32_t &out)
{
    if (s.empty())
        return false;
    std::uint64_t v = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        v = v * 16 + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
}

// A whole text as a signed 32-bit integer: leading blanks, an optional sign, then decimal
// digits, or "$" / "0x" and hexadecimal digits (taken as the 32-bit pattern).
bool strToInt(const std::string &text, std::int32_t &out)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view rest(text.data() + i, text.size() - i);
    std::int64_t v = 0;
    if (!rest.empty() &&
        (rest[0] == '$' || rest.substr(0, 2) == "0x" || rest.substr(0, 2) == "0X")) {
        std::uint32_t u = 0;
        if (!parseHex(rest.substr(rest[0] == '$' ? 1 : 2), u))
            return false;
        v = static_cast<std::int32_t>(u);
    } else {
        if (rest.empty())
            return false;
        for (char c : rest) {
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
            if (v > 2147483648LL)
                return false;
        }
    }
    if (negative)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// Any failure gives def, for example "12px" or an empty text.
std::int32_t strToIntDef(const std::string &text, std::int32_t def)
{
    std::int32_t v = 0;
    return strToInt(text, v) ? v : def;
}

// Entities from first to last of the table, each replaced left to right. No replacement byte
// is "&", ";" or a letter or digit, so entities of one group can neither overlap nor create one
// another; only "&amp;" makes new ampersands, which the entities after it see.
void replaceGroup(std::string &text, int first, int last)
{
    static const auto *lookup = [] {
        auto *m = new std::unordered_map<std::string_view, int>();
        for (int i = 0; i < kEntityCount; ++i)
            m->emplace(EntityTable[i].Text, i);
        return m;
    }();
    if (text.find('&') == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            const std::size_t semi = text.find(';', i + 1);
            // A candidate spans at most 10 bytes, more than the longest table entry, which has 8.
            if (semi != std::string::npos && semi - i < 10) {
                const auto it = lookup->find(std::string_view(text.data() + i, semi - i + 1));
                if (it != lookup->end() && it->second >= first && it->second <= last) {
                    out.push_back(static_cast<char>(EntityTable[it->second].Value));
                    i = semi + 1;
                    continue;
                }
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    text.swap(out);
}

struct NamedColor
{
    const char *name;
    std::uint32_t rgb; // 0xRRGGBB
};

constexpr NamedColor kColorNames[] = {
    {"white", 0xFFFFFF},  {"black", 0x000000},  {"red", 0xFF0000},     {"green", 0x008000},
    {"blue", 0x0000FF},   {"aqua", 0x00FFFF},   {"fuchsia", 0xFF00FF}, {"gray", 0x808080},
    {"lime", 0x00FF00},   {"maroon", 0x800000}, {"navy", 0x000080},    {"olive", 0x808000},
    {"purple", 0x800080}, {"silver", 0xC0C0C0}, {"teal", 0x008080},    {"yellow", 0xFFFF00},
};

// Moves red to the low byte and blue to the third: 0xFF8000 becomes 0x0080FF.
std::int32_t swapToBGR(std::uint32_t rgb)
{
    return static_cast<std::int32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

} // namespace

// Worked: "A" gives 0x0041; "AB" rotates that to 0x0820 and XORs 0x42 in, giving 0x0862.
std::uint16_t NameHash(const std::string &name)
{
    std::uint16_t h = 0;
    for (char c : name) {
        h = static_cast<std::uint16_t>((h << 5) | (h >> 11));
        h ^= static_cast<unsigned char>(c);
    }
    return h;
}

// A name must match the whole text. Otherwise the text, less one leading "#", is read as hex and
// its top byte dropped: "#FF0000" and "12FF0000" both give 0x0000FF, while "", "#" and "FFFFFFFF"
// give 0.
std::int32_t HTMLColorValue(const std::string &text)
{
    const std::string lower = lowerAscii(text);
    for (const NamedColor &c : kColorNames)
        if (lower == c.name)
            return swapToBGR(c.rgb);
    std::string_view digits(text);
    if (!digits.empty() && digits[0] == '#')
        digits.remove_prefix(1);
    std::uint32_t v = 0;
    if (!parseHex(digits, v) || v == 0xFFFFFFFFu)
        return 0;
    return swapToBGR(v & 0xFFFFFF);
}

// Because &nbsp; and &quot; run before &amp;, "&amp;quot;" ends as "&quot;".
void DecodeHTMLText(std::string &text)
{
    replaceGroup(text, 0, 1); // &nbsp; &quot;
    replaceGroup(text, 2, 2); // &amp;
    replaceGroup(text, 3, kEntityCount - 1);
}

// The read buffer is allocated once at full size, and the name hashes are computed here for every
// later lookup.
THTMLParser::THTMLParser(THTMLElementArray &elements)
    : m_buffer(kBufferSize)
    , m_elements(elements)
{
    CreateHash();
}

// Clear empties the caller's bound array, so loaded elements do not outlive the parser.
THTMLParser::~THTMLParser()
{
    m_buffer.clear();
    Clear();
}

void THTMLParser::CreateHash()
{
    for (int i = 0; i < kElementNameCount; ++i)
        m_elementHash[i] = NameHash(ElementNames[i]);
    for (int i = 0; i < kAttributeNameCount; ++i)
        m_attributeHash[i] = NameHash(AttributeNames[i]);
}

// Binary mode keeps carriage returns, which GetNextChar counts as lines; errno is read right after
// the failed open.
void THTMLParser::LoadFromFile(const std::string &fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    LoadFromStream(in);
}

// The buffer position and line count restart but m_count does not, so the elements of a second
// load follow the first. Any exception from the tag loop, such as ReadStream's read failure, ends
// the load and is reported with m_line.
void THTMLParser::LoadFromStream(std::istream &stream)
{
    m_stream = &stream;
    m_bufPos = m_bufLen = 0;
    m_line = 0;
    try {
        while (GetNextTag()) {
        }
    } catch (const std::exception &) {
        const std::string message = "HTML Error on line #" + std::to_string(m_line);
        if (OnError)
            OnError(message);
        else
            qelv::notify(qelv::NoticeKind::Error, message);
    }
    // Drops the unused slots NewElement added; after a failure the last kept element is the one
    // being read, still heUNKNOWN unless already set.
    m_elements.resize(std::min(m_count, m_elements.size()));
    m_stream = nullptr;
}

// A linear scan in read order, so among repeated attributes the first of string type wins.
bool THTMLParser::GetStrAttribute(const THTMLElement &element, TElementAttributeID attr,
                                  std::string &value) const
{
    for (const THTMLAttribute &a : element.Attributes)
        if (a.ID == attr && a.AttrType == atString) {
            value = a.StrValue;
            return true;
        }
    value.clear();
    return false;
}

const THTMLAttribute *THTMLParser::GetAttribute(const THTMLElement &element,
                                                TElementAttributeID attr) const
{
    for (const THTMLAttribute &a : element.Attributes)
        if (a.ID == attr)
            return &a;
    return nullptr;
}

void THTMLParser::Clear()
{
    for (THTMLElement &e : m_elements)
        e.Attributes.clear();
    m_elements.clear();
}

// The hash only filters; the string compare settles collisions, and the first matching table index
// is returned.
THTMLElementID THTMLParser::GetElementID(const std::string &name) const
{
    const std::string upper = upperAscii(name);
    const std::uint16_t hash = NameHash(upper);
    for (int i = 0; i < kElementNameCount; ++i)
        if (m_elementHash[i] == hash && upper == ElementNames[i])
            return static_cast<THTMLElementID>(i);
    return heUNKNOWN;
}

TElementAttributeID THTMLParser::GetAttributeID(const std::string &name) const
{
    const std::string upper = upperAscii(name);
    const std::uint16_t hash = NameHash(upper);
    for (int i = 0; i < kAttributeNameCount; ++i)
        if (m_attributeHash[i] == hash && upper == AttributeNames[i])
            return static_cast<TElementAttributeID>(i);
    return eaUnknown;
}

// Returns an index rather than a reference because the resize can move every element; a reused
// slot has its old attributes cleared.
std::size_t THTMLParser::NewElement(THTMLElementID id)
{
    if (m_elements.size() <= m_count)
        m_elements.resize(m_count + kElementGrowth);
    THTMLElement &e = m_elements[m_count];
    e.Attributes.clear();
    e.ID = id;
    return m_count++;
}

// True while unread bytes remain; a new block is read only once the buffer is drained. A read of
// zero bytes means end of stream unless bad() is set, so end of file returns false and a device
// failure throws.
bool THTMLParser::ReadStream()
{
    if (m_bufPos < m_bufLen)
        return true;
    if (!m_stream)
        return false;
    m_stream->read(m_buffer.data(), kBufferSize);
    m_bufLen = static_cast<std::int32_t>(m_stream->gcount());
    m_bufPos = 0;
    if (m_bufLen > 0)
        return true;
    // The bytes that came before a failure are used; the failure ends the reading.
    if (m_stream->bad())
        throw std::runtime_error("read failure");
    return false;
}

bool THTMLParser::GetNextChar(char &ch)
{
    for (;;) {
        if (!ReadStream())
            return false;
        const char c = m_buffer[static_cast<std::size_t>(m_bufPos++)];
        if (c != '\r' && c != '\n') {
            ch = c;
            return true;
        }
        if (c == '\r')
            ++m_line;
        // The indentation after a line break goes with it.
        while (ReadStream() && m_buffer[static_cast<std::size_t>(m_bufPos)] == ' ')
            ++m_bufPos;
    }
}

bool THTMLParser::GetNextTag()
{
    char ch = 0;
    // Reserved before reading, so even a tag that cannot be read leaves one heUNKNOWN entry.
    std::size_t e = NewElement(heUNKNOWN);

    std::string text;
    while (GetNextChar(ch) && ch != '<')
        text.push_back(ch);
    if (!text.empty()) {
        m_elements[e].ID = heTEXT;
        AddAttribute(e, eaText, std::move(text));
        e = NewElement(heUNKNOWN);
    }

    const bool r = GetNextChar(ch);
    // Only "<!-" enters DoComment, after which the element stays heUNKNOWN. After "<!" any other
    // byte stays in ch and, if it is a letter, is read below as a tag name, so "<!DOCTYPE html>"
    // becomes a tag looked up as "DOCTYPE".
    if (r && ch == '!') {
        if (GetNextChar(ch) && ch == '-')
            DoComment(ch);
    } else if (r && ch == '/') {
        std::string name;
        bool closed = false;
        // The end-tag name runs to ">" untrimmed, so "</TD >" looks up "TD ". The ID found is
        // shifted by 100, and a stream that ends first gives heEndUNKNOWN.
        while (GetNextChar(ch)) {
            if (ch == '>') {
                closed = true;
                break;
            }
            name.push_back(ch);
        }
        m_elements[e].ID = closed ? static_cast<THTMLElementID>(GetElementID(name) + 100)
                                  : heEndUNKNOWN;
        return true;
    }

    // After "<", a non-letter as in "<3" leaves the element heUNKNOWN, and the bytes after it
    // become the next call's text.
    if (isAsciiLetter(ch)) {
        std::string s(1, ch);
        bool closed = false;
        while (GetNextChar(ch)) {
            if (ch == '>') {
                closed = true;
                break;
            }
            s.push_back(ch);
        }
        // A tag cut off by the end of the stream stays heUNKNOWN; the next call then adds heEOF.
        if (closed) {
            // The name ends at the first space, and attributes get at most the 1024 bytes after
            // it.
            const std::size_t space = s.find(' ');
            std::string name = s.substr(0, space);
            if (space != std::string::npos)
                ScanAttributes(e, s.substr(space + 1, kAttributeTextLimit));
            m_elements[e].ID = GetElementID(name);
            if (m_elements[e].ID == heSCRIPT)
                DoScript();
        }
        return true;
    }

    // Also reached after a comment or a non-letter. Only a missing byte after "<", including the
    // end of stream after text, marks heEOF and stops the loop.
    if (!r) {
        m_elements[e].ID = heEOF;
        return false;
    }
    return true;
}

// ch holds the "-" after "<!", so the comment ends at the first "->": "<!->" closes at once and
// "<!-- a -->" at its end, while the end of the stream ends it silently.
void THTMLParser::DoComment(char &ch)
{
    char previous = ch;
    while (GetNextChar(ch)) {
        if (ch == '>' && previous == '-')
            return;
        previous = ch;
    }
}

// Skips the script body by matching "</script>" in any letter case from each "<". On a match it
// appends heEndSCRIPT; when the stream ends first, no end element is added. In "<</script>" the
// second "<" breaks the match and starts the next try.
void THTMLParser::DoScript()
{
    static constexpr std::string_view kEnd = "</script>";
    char ch = 0;
    bool pending = false; // ch already holds the next character to look at
    for (;;) {
        if (!pending) {
            do {
                if (!GetNextChar(ch))
                    return;
            } while (ch != '<');
        }
        pending = false;
        std::size_t matched = 1;
        while (matched < kEnd.size()) {
            if (!GetNextChar(ch))
                return;
            const char lower = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
            if (lower != kEnd[matched])
                break;
            ++matched;
        }
        if (matched == kEnd.size()) {
            NewElement(heEndSCRIPT);
            return;
        }
        // A "<" that broke the match may begin the end tag itself.
        pending = ch == '<';
    }
}

// Each round trims blanks at both ends and splits at the first "=", whose left part is the
// untrimmed name; the loop ends when no "=" remains. A quoted value runs to the next double quote,
// an unquoted one to the next space. "nowrap width=5" yields an attribute named "nowrap width"
// with an empty value, then width with "5".
void THTMLParser::ScanAttributes(std::size_t index, std::string text)
{
    std::string_view rest(text);
    for (;;) {
        while (!rest.empty() && isBlank(rest.front()))
            rest.remove_prefix(1);
        while (!rest.empty() && isBlank(rest.back()))
            rest.remove_suffix(1);
        const std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos)
            return;
        const TElementAttributeID id = GetAttributeID(std::string(rest.substr(0, eq)));
        std::string_view value;
        // Trace for a="x y" b=2: the value is "x y", and the rest " b=2" is trimmed in the next
        // round.
        if (eq + 1 < rest.size() && rest[eq + 1] == '"') {
            // Up to the next double quote, looking no further than the last character.
            const std::size_t start = eq + 2;
            std::size_t j = start;
            while (j + 1 < rest.size() && rest[j] != '"')
                ++j;
            if (j > start)
                value = rest.substr(start, j - start);
            rest = j + 1 < rest.size() ? rest.substr(j + 1, kAttributeTextLimit)
                                       : std::string_view();
        } else {
            const std::size_t space = rest.find(' ');
            if (space != std::string_view::npos) {
                if (space > eq)
                    value = rest.substr(eq + 1, space - eq - 1);
                rest = rest.substr(space + 1, kAttributeTextLimit);
            } else {
                value = rest.substr(eq + 1);
                rest = std::string_view();
            }
        }
        AddAttribute(index, id, std::string(value));
    }
}

// Only eaText is entity-decoded; string attributes keep their entities.
void THTMLParser::AddAttribute(std::size_t index, TElementAttributeID id, std::string value)
{
    if (id == eaText)
        DecodeHTMLText(value);
    THTMLAttribute a;
    a.ID = id;
    switch (id) {
    // "+2" reads as 2 and is stored as -100002; "-2" stays -2, and unreadable sizes give 0.
    case eaSize:
        a.AttrType = atNumber;
        a.IntValue = strToIntDef(value, 0);
        if (!value.empty() && value[0] == '+')
            a.IntValue = static_cast<std::int32_t>(-(100000 + std::int64_t(a.IntValue)));
        break;
    case eaAlign: {
        static constexpr std::pair<std::string_view, TAttrAlign> kAligns[] = {
            {"left", aaLeft}, {"center", aaCenter}, {"right", aaRight},   {"justify", aaJustify},
            {"char", aaChar}, {"top", aaTop},       {"middle", aaMiddle}, {"bottom", aaBottom},
        };
        a.AttrType = atAlign;
        // Values outside the list, compared in lower case, keep aaLeft.
        a.AlignValue = aaLeft;
        const std::string lower = lowerAscii(value);
        for (const auto &[name, align] : kAligns)
            if (lower == name)
                a.AlignValue = align;
        break;
    }
    case eaBgcolor:
    case eaColor:
        a.AttrType = atColor;
        a.IntValue = HTMLColorValue(value);
        break;
    case eaHeight:
    case eaWidth:
        // Any "%" makes it a percentage and the last character is dropped: "50%" gives 50, while
        // "%" and "50%x" give the default 100.
        if (value.find('%') != std::string::npos) {
            a.AttrType = atPercent;
            a.IntValue = strToIntDef(value.substr(0, value.size() - 1), 100);
        } else {
            a.AttrType = atNumber;
            a.IntValue = strToIntDef(value, 0);
        }
        break;
    default:
        a.AttrType = atString;
        a.StrValue = std::move(value);
        break;
    }
    m_elements[index].Attributes.push_back(std::move(a));
}

} // namespace qelv::ambrel
