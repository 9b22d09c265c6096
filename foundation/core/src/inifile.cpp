/*
 * Reads and edits profile files kept as a list of raw lines, each tagged as a section header, a
 * key line or other text. Saving writes comments, blanks and untouched lines back as loaded, using
 * the line ending found on the first line. Names match case-insensitively through
 * text::sameTextAscii, and the first match wins. Values come back trimmed, lose one pair of
 * matching quotes and pass through text::fromGbk, while writes go through text::toGbk. Each free
 * Ini* function loads the whole file into a new IniFile, does one read or one change, and saves
 * after a change, so no state is kept between calls.
 */
#include "qelv/core/inifile.h"

#include "fileio.h"

#include "qelv/core/gbk.h"
#include "qelv/core/notifier.h"
#include "qelv/core/numfmt.h"

#include <charconv>
#include <climits>

#include <sys/stat.h>

namespace qelv {

namespace {

// Every byte up to 0x20 counts as blank, control characters as well as space, while bytes of 0x80
// and above are kept, so the high bytes of multibyte text are never cut.
std::string_view trimView(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

// A value as the profile functions return it: trimmed, one pair of matching quotes dropped.
std::string profileValue(std::string_view rawValue)
{
    std::string_view v = trimView(rawValue);
    // Example: `  "a b"  ` gives `a b`, but `"abc'` keeps both marks because they differ, and a
    // lone `"` stays because at least two characters are needed.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return text::fromGbk(v);
}

// A section or key name: trimmed, decoded, and trimmed again, since a half character cut off
// the end by decoding can leave a blank there.
std::string nameOf(std::string_view raw)
{
    return std::string(trimView(text::fromGbk(trimView(raw))));
}

bool hasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool fileExists(const std::string &file)
{
    struct stat st
    {};
    // Only a regular file counts, so a directory of that name or a failed stat reads as missing.
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// Sets kind and name from the trimmed text and keeps raw untouched for saving. Blank lines and
// lines starting with ';' keep the kind of a default Line. A '[' line is a section even without
// ']', and then takes the rest of the line as its name. Any other line with '=' is a key named by
// the text before its first '='. Example: "  [Main] ; x" gives section "Main", and "a=b=c" gives
// key "a".
IniFile::Line IniFile::classify(std::string raw)
{
    Line line;
    line.raw = std::move(raw);
    const std::string_view t = trimView(line.raw);
    if (t.empty() || t.front() == ';')
        return line;
    if (t.front() == '[') {
        const std::size_t close = t.find(']');
        const std::string_view inner = close == std::string_view::npos ? t.substr(1)
                                                                       : t.substr(1, close - 1);
        line.kind = Line::Section;
        line.name = nameOf(inner);
        return line;
    }
    const std::size_t eq = t.find('=');
    if (eq != std::string_view::npos) {
        line.kind = Line::Key;
        line.name = nameOf(t.substr(0, eq));
    }
    return line;
}

// Resets to an empty file ending in "\n" first, so a missing or empty file loads as a success with
// no lines, which lets later writes create it.
bool IniFile::load(const std::string &path, std::string *error)
{
    m_lines.clear();
    m_eol = "\n";
    m_finalEol = true;
    std::string data;
    const fileio::ReadResult r = fileio::readAll(path, data, error);
    if (r == fileio::ReadResult::Failed)
        return false;
    if (r == fileio::ReadResult::Missing || data.empty())
        return true;
    // The line ending is judged from the first line only: if it ends in "\r\n", every line is
    // saved with "\r\n".
    const std::size_t firstNl = data.find('\n');
    if (firstNl != std::string::npos && firstNl > 0 && data[firstNl - 1] == '\r')
        m_eol = "\r\n";
    // Remembered so that save reproduces a file whose last line had no newline.
    m_finalEol = data.back() == '\n';
    std::size_t start = 0;
    // Example: "a\r\nb" gives lines "a" and "b", m_eol "\r\n" and m_finalEol false, while "x\n"
    // gives the single line "x" because the loop stops once start reaches the end.
    while (start < data.size()) {
        std::size_t nl = data.find('\n', start);
        const bool last = nl == std::string::npos;
        if (last)
            nl = data.size();
        std::size_t end = nl;
        if (end > start && data[end - 1] == '\r')
            --end;
        m_lines.push_back(classify(data.substr(start, end - start)));
        start = nl + 1;
    }
    return true;
}

// Joins the raw lines with m_eol and adds it after the last line only if the loaded file had one
// there. An unedited file therefore comes back byte for byte as long as every line used the first
// line's ending.
bool IniFile::save(const std::string &path, std::string *error, bool privateFile) const
{
    std::string data;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        data += m_lines[i].raw;
        if (i + 1 < m_lines.size() || m_finalEol)
            data += m_eol;
    }
    return fileio::replaceFile(path, data, error, privateFile);
}

// Returns the half-open body range of the first matching header, from the line after it to the
// next header or the end, or npos twice when none matches. Lines before the first header belong to
// no section, and later headers with the same name are never reached by any lookup or edit that
// goes through here.
std::pair<std::size_t, std::size_t> IniFile::findSection(std::string_view section) const
{
    const std::string_view want = trimView(section);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Section && text::sameTextAscii(m_lines[i].name, want)) {
            std::size_t end = i + 1;
            while (end < m_lines.size() && m_lines[end].kind != Line::Section)
                ++end;
            return {i + 1, end};
        }
    }
    return {std::string::npos, std::string::npos};
}

// Searches only [begin, end), so a key of the same name in another section is not found.
std::size_t IniFile::findKey(std::size_t begin, std::size_t end, std::string_view key) const
{
    const std::string_view want = trimView(key);
    for (std::size_t i = begin; i < end; ++i) {
        if (m_lines[i].kind == Line::Key && text::sameTextAscii(m_lines[i].name, want))
            return i;
    }
    return std::string::npos;
}

bool IniFile::sectionExists(std::string_view section) const
{
    return findSection(section).first != std::string::npos;
}

// Lists every header in file order, duplicates included, with names as decoded by nameOf.
std::vector<std::string> IniFile::sectionNames() const
{
    std::vector<std::string> out;
    for (const Line &l : m_lines) {
        if (l.kind == Line::Section)
            out.push_back(l.name);
    }
    return out;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const auto [begin, end] = findSection(section);
    if (begin == std::string::npos)
        return std::nullopt;
    const std::size_t k = findKey(begin, end, key);
    if (k == std::string::npos)
        return std::nullopt;
    const std::string &raw = m_lines[k].raw;
    // Everything after the first '=' is the value, so "url=a=b" yields "a=b". A key line always
    // contains '=', so find cannot return npos here.
    return profileValue(std::string_view(raw).substr(raw.find('=') + 1));
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const
{
    std::optional<std::string> v = value(section, key);
    // A key that is present with an empty value returns "", not def.
    return v ? *v : std::string(def);
}

std::vector<std::string> IniFile::sectionValues(std::string_view section) const
{
    std::vector<std::string> out;
    const auto [begin, end] = findSection(section);
    if (begin == std::string::npos)
        return out;
    for (std::size_t i = begin; i < end; ++i) {
        const Line &l = m_lines[i];
        if (l.kind != Line::Key)
            continue;
        // Each entry is rebuilt from the decoded name, '=' and the processed value, so the
        // original spacing and quotes are not kept.
        out.push_back(l.name + "=" +
                      profileValue(std::string_view(l.raw).substr(l.raw.find('=') + 1)));
    }
    return out;
}

// Refuses input that would not read back as written: empty names, any line break, a ']' in the
// section, or a key that contains '=' or starts with ';' or '['. A missing section is added at the
// end together with the key. An existing key gets only its value replaced. A new key goes after
// the section's last non-blank line. The caller must save to keep the change.
bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string_view sec = trimView(section);
    const std::string_view k = trimView(key);
    if (sec.empty() || k.empty() || hasLineBreak(section) || hasLineBreak(key) ||
        hasLineBreak(value) || sec.find(']') != std::string_view::npos ||
        k.find('=') != std::string_view::npos || k.front() == ';' || k.front() == '[')
        return false;
    const std::string newValue = text::toGbk(value);
    auto [begin, end] = findSection(sec);
    if (begin == std::string::npos) {
        // Save always puts m_eol between lines, so this only makes the appended key line end with
        // a newline too.
        if (!m_lines.empty() && !m_finalEol)
            m_finalEol = true;
        m_lines.push_back(classify("[" + text::toGbk(sec) + "]"));
        m_lines.push_back(classify(text::toGbk(k) + "=" + newValue));
        return true;
    }
    const std::size_t at = findKey(begin, end, k);
    if (at != std::string::npos) {
        std::string &raw = m_lines[at].raw;
        // Keeps the key as spelled in the file: writing key "port" over "  Port =80" gives
        // "Port=8080", and the spaces around the name and '=' are dropped.
        const std::string keyPart(trimView(std::string_view(raw).substr(0, raw.find('='))));
        m_lines[at] = classify(keyPart + "=" + newValue);
        return true;
    }
    // After the section's last non-blank line, so blank separator lines stay at its end.
    std::size_t insertAt = begin;
    // Example: a body of "a=1" then a blank line puts the new key between them; a body that is all
    // blank puts it right after the header.
    for (std::size_t i = begin; i < end; ++i) {
        if (!trimView(m_lines[i].raw).empty())
            insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                   classify(text::toGbk(k) + "=" + newValue));
    return true;
}

// Removes only the first matching key line in the first matching section; nothing is written until
// save.
bool IniFile::deleteKey(std::string_view section, std::string_view key)
{
    const auto [begin, end] = findSection(section);
    if (begin == std::string::npos)
        return false;
    const std::size_t k = findKey(begin, end, key);
    if (k == std::string::npos)
        return false;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(k));
    return true;
}

bool IniFile::eraseSection(std::string_view section)
{
    const auto [begin, end] = findSection(section);
    if (begin == std::string::npos)
        return false;
    // begin - 1 is the header itself, so the header and its whole body up to the next header go
    // together, comments included.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(begin - 1),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

// Accepts an optional sign followed by decimal digits, or by hex digits after "$", "0x" or "0X",
// and the whole trimmed text must be used. "-$1F" gives -31, while inner spaces or a second sign
// fail and leave out unchanged. A decimal value must fit long long, with one more allowed for
// negatives so that "-9223372036854775808" parses.
bool parseIniInt(std::string_view text, long long &out)
{
    std::string_view s = trimView(text);
    bool neg = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return false;
    unsigned long long v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return false;
    if (base == 10 && v > static_cast<unsigned long long>(LLONG_MAX) + (neg ? 1 : 0))
        return false;
    // Negating in unsigned arithmetic avoids a signed overflow when v is 9223372036854775808.
    out = neg ? static_cast<long long>(0ULL - v) : static_cast<long long>(v);
    return true;
}

namespace {

// Reads a key's text through one open-and-close of the file; false when the file is missing.
bool readRaw(const std::string &file, std::string_view section, std::string_view key,
             std::optional<std::string> &out)
{
    // Checked first because load treats a missing file as an empty success.
    if (!fileExists(file))
        return false;
    IniFile ini;
    if (!ini.load(file))
        return false;
    out = ini.value(section, key);
    return true;
}

bool writeRaw(const std::string &file, std::string_view section, std::string_view key,
              std::string_view value, IniWriteMode mode)
{
    // Without this check, load would see a missing file as empty and save would create it.
    if (mode == IniWriteMode::ExistingFileOnly && !fileExists(file))
        return false;
    IniFile ini;
    // A load failure stops here, so an unreadable file is never replaced by one holding only the
    // new key.
    if (!ini.load(file))
        return false;
    if (!ini.writeString(section, key, value))
        return false;
    return ini.save(file);
}

// value gets def before anything else, so it holds def when the file is missing, the key is absent
// or conv rejects the text. The return only tells whether the file could be read: "n=abc" with def
// 5 returns true and leaves 5.
template<typename T, typename Conv>
bool readConverted(const std::string &file, std::string_view section, std::string_view key,
                   T &value, T def, Conv conv)
{
    std::optional<std::string> raw;
    value = def;
    if (!readRaw(file, section, key, raw))
        return false;
    if (raw) {
        T v{};
        if (conv(*raw, v))
            value = v;
    }
    return true;
}

// Example: "$FF" gives 255, while "3000000000" exceeds INT_MAX and is refused, so the caller keeps
// its default.
bool toInt32(const std::string &s, int &v)
{
    long long n = 0;
    if (!parseIniInt(s, n) || n < INT_MIN || n > INT_MAX)
        return false;
    v = static_cast<int>(n);
    return true;
}

} // namespace

bool IniFileIsExist(const std::string &file)
{
    return fileExists(file);
}

bool IniSectionIsExist(const std::string &file, std::string_view section)
{
    // A missing file posts a Warning notice naming the file; a load failure simply returns false
    // here.
    if (!fileExists(file)) {
        notify(NoticeKind::Warning, file + "不存在！");
        return false;
    }
    IniFile ini;
    return ini.load(file) && ini.sectionExists(section);
}

void IniDeleteKey(const std::string &file, std::string_view section, std::string_view key)
{
    if (!fileExists(file)) {
        notify(NoticeKind::Warning, file + "不存在！");
        return;
    }
    IniFile ini;
    // Saved only when a key was removed, so an unchanged file is not rewritten.
    if (ini.load(file) && ini.deleteKey(section, key))
        ini.save(file);
}

bool ReadIniValueInt(const std::string &file, std::string_view section, std::string_view key,
                     int &value, int def)
{
    return readConverted(file, section, key, value, def, toInt32);
}

bool ReadIniValueStr(const std::string &file, std::string_view section, std::string_view key,
                     std::string &value, std::string_view def)
{
    std::optional<std::string> raw;
    value = std::string(def);
    if (!readRaw(file, section, key, raw))
        return false;
    // An empty value in the file replaces the default; only an absent key keeps it.
    if (raw)
        value = *raw;
    return true;
}

bool ReadIniValueBool(const std::string &file, std::string_view section, std::string_view key,
                      bool &value, bool def)
{
    return readConverted(file, section, key, value, def, [](const std::string &s, bool &v) {
        int n = 0;
        if (!toInt32(s, n))
            return false;
        // Any integer text counts: "0" is false, "2" or "$10" is true, and words such as "true"
        // fail and leave the default.
        v = n != 0;
        return true;
    });
}

bool ReadIniValueDateTime(const std::string &file, std::string_view section, std::string_view key,
                          DateTime &value, DateTime def)
{
    return readConverted(file, section, key, value, def, [](const std::string &s, DateTime &v) {
        return DateTime::tryParse(s, v);
    });
}

bool ReadIniValueDate(const std::string &file, std::string_view section, std::string_view key,
                      DateTime &value, DateTime def)
{
    // Uses the same parse as ReadIniValueDateTime; only the writers below differ, each in the
    // format it stores.
    return ReadIniValueDateTime(file, section, key, value, def);
}

bool ReadIniValueTime(const std::string &file, std::string_view section, std::string_view key,
                      DateTime &value, DateTime def)
{
    return ReadIniValueDateTime(file, section, key, value, def);
}

bool ReadIniValueFloat(const std::string &file, std::string_view section, std::string_view key,
                       double &value, double def)
{
    return readConverted(file, section, key, value, def,
                         [](const std::string &s, double &v) { return num::tryParseDouble(s, v); });
}

// Fills list with "name=value" entries for the section's keys. A missing section gives an empty
// list and still returns true.
bool ReadIniSectionValue(const std::string &file, std::string_view section,
                         std::vector<std::string> &list)
{
    if (!fileExists(file))
        return false;
    IniFile ini;
    if (!ini.load(file))
        return false;
    list = ini.sectionValues(section);
    return true;
}

bool WriteIniValueString(const std::string &file, std::string_view section, std::string_view key,
                         std::string_view value, IniWriteMode mode)
{
    return writeRaw(file, section, key, value, mode);
}

bool WriteIniValueInt(const std::string &file, std::string_view section, std::string_view key,
                      int value, IniWriteMode mode)
{
    return writeRaw(file, section, key, std::to_string(value), mode);
}

bool WriteIniValueBool(const std::string &file, std::string_view section, std::string_view key,
                       bool value, IniWriteMode mode)
{
    // Stored as "1" or "0", which ReadIniValueBool reads back through the integer parser.
    return writeRaw(file, section, key, value ? "1" : "0", mode);
}

bool WriteIniValueDateTime(const std::string &file, std::string_view section, std::string_view key,
                           DateTime value, IniWriteMode mode)
{
    return writeRaw(file, section, key, value.format("yyyy-mm-dd hh:nn:ss"), mode);
}

bool WriteIniValueDate(const std::string &file, std::string_view section, std::string_view key,
                       DateTime value, IniWriteMode mode)
{
    return writeRaw(file, section, key, value.format("yyyy-mm-dd"), mode);
}

bool WriteIniValueTime(const std::string &file, std::string_view section, std::string_view key,
                       DateTime value, IniWriteMode mode)
{
    return writeRaw(file, section, key, value.format("hh:nn:ss"), mode);
}

bool WriteIniValueFloat(const std::string &file, std::string_view section, std::string_view key,
                        double value, IniWriteMode mode)
{
    // Written as floatToStr text, which uses E notation for very large or very small magnitudes.
    return writeRaw(file, section, key, num::floatToStr(value), mode);
}

} // namespace qelv
