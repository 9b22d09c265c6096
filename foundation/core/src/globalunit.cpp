/*
 * General helpers used across the application: delimited columns, padding and thousands
 * separators, amounts in Chinese capital numerals, text-to-value conversions, Variant access, date
 * texts, folders, whole-file access, host address lookup and keyboard lock LEDs. FillStr measures
 * width in GBK bytes through the text routines, while FillStrW counts code points. The only shared
 * state is the application folder, read and written under one mutex. The one-argument
 * DeleteDirFull uses that folder as the boundary no deletion may leave, so it refuses everything
 * until SetAppPath has stored a folder.
 */
#include "qelv/core/globalunit.h"

#include "fileio.h"

#include "qelv/core/fdio.h"
#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"
#include "qelv/core/notifier.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/paths.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv {

namespace fs = std::filesystem;

namespace {

// UTF-8 code points of s.
std::vector<std::string> characters(std::string_view s)
{
    // Splits by lead byte only, without validation: a stray continuation byte counts as one
    // character, and a sequence cut off by the end of s is kept short.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 1;
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        n = std::min(n, s.size() - i);
        out.emplace_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// The absolute value of n in decimal, padded with "0" on the left to width or cut to its
// first width characters.
std::string padDigits(long long n, std::size_t width)
{
    // Negating in unsigned arithmetic keeps LLONG_MIN from overflowing; padDigits(-42, 6) gives
    // "000042" and padDigits(1234567, 4) gives "1234".
    const unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n)
                                       : static_cast<unsigned long long>(n);
    std::string s = std::to_string(a);
    if (s.size() < width)
        s.insert(0, width - s.size(), '0');
    return s.substr(0, width);
}

std::mutex &appPathLock()
{
    static std::mutex m;
    return m;
}

std::string &appPathValue()
{
    static std::string s;
    return s;
}

} // namespace

// ---- Columns --------------------------------------------------------------------------------

int GetColCount(std::string_view s, char sep)
{
    // Counts separators, not fields: "a,b,c" with ',' gives 2.
    return static_cast<int>(std::count(s.begin(), s.end(), sep));
}

std::string GetCol(std::string_view s, int index, char sep)
{
    if (index < 0)
        return {};
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const std::size_t k = s.find(sep, start);
        if (k == std::string_view::npos)
            return {};
        start = k + 1;
    }
    const std::size_t end = s.find(sep, start);
    // The last field runs to the end of s, and an index past the last separator gives an empty
    // string: GetCol("a,b,c", 1, ',') is "b", and index 5 gives "".
    return std::string(s.substr(start, end == std::string_view::npos ? s.npos : end - start));
}

std::string SetCol(std::string_view s, std::string_view value, int index, char sep)
{
    std::string out;
    // Every field is written back followed by a separator, and empty fields are added until index
    // is reached: SetCol("a,b", "x", 3, ',') gives "a,b,,x,".
    for (int i = 0; i <= index || !s.empty(); ++i) {
        const std::size_t k = s.find(sep);
        const std::string_view field = k == std::string_view::npos ? s : s.substr(0, k);
        out += i == index ? value : field;
        out += sep;
        s = k == std::string_view::npos ? std::string_view() : s.substr(k + 1);
    }
    return out;
}

// ---- Text and numbers -----------------------------------------------------------------------

std::string FillStr(std::string_view s, std::string_view fill, int len, TStrAlign align)
{
    const std::size_t want = len < 0 ? 0 : static_cast<std::size_t>(len);
    // Text wider than len GBK bytes is cut at a whole character. Shorter text gets the whole fill
    // string repeated, so a fill wider than one byte can take the result past len.
    if (text::gbkLength(s) > want)
        return text::gbkLeft(s, want);
    const std::string f = fill.empty() ? std::string(" ") : std::string(fill);
    std::string out(s);
    std::size_t n = text::gbkLength(out);
    const std::size_t step = text::gbkLength(f);
    while (n < want) {
        // saLeft puts the fill in front, pushing the text to the right.
        out = align == saLeft ? f + out : out + f;
        n += step;
    }
    return out;
}

std::string FillStrW(std::string_view s, std::string_view fill, int len, TStrAlign align)
{
    const std::size_t want = len < 0 ? 0 : static_cast<std::size_t>(len);
    const std::vector<std::string> chars = characters(s);
    // Counts in code points via characters(), so a multi-byte character is one unit here, unlike
    // in FillStr.
    if (chars.size() > want) {
        std::string out;
        for (std::size_t i = 0; i < want; ++i)
            out += chars[i];
        return out;
    }
    const std::string f = fill.empty() ? std::string(" ") : std::string(fill);
    const std::size_t step = std::max<std::size_t>(1, characters(f).size());
    std::string out(s);
    for (std::size_t n = chars.size(); n < want; n += step)
        out = align == saLeft ? f + out : out + f;
    return out;
}

std::string ReplaceStr(std::string_view s, std::string_view oldText, std::string_view newText)
{
    if (oldText.empty())
        return std::string(s);
    // Matching ignores ASCII case only. upperAscii keeps every byte in place, so positions found
    // in hay index s directly, and the original text between matches is copied unchanged.
    const std::string hay = text::upperAscii(s);
    const std::string needle = text::upperAscii(oldText);
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t k = hay.find(needle, start);
        if (k == std::string::npos)
            break;
        out.append(s.substr(start, k - start));
        out.append(newText);
        // The search resumes after each match, so matches never overlap and inserted text is never
        // searched.
        start = k + needle.size();
    }
    out.append(s.substr(start));
    return out;
}

std::string StrAsComma(std::string_view s)
{
    const std::vector<std::string> chars = characters(s);
    std::string out;
    const std::size_t n = chars.size();
    for (std::size_t i = 0; i < n; ++i) {
        out += chars[i];
        const std::size_t fromRight = n - 1 - i; // characters still to come
        // A comma goes before every group of three characters counted from the right: "1234567"
        // gives "1,234,567".
        if (fromRight > 0 && fromRight % 3 == 0)
            out += ',';
    }
    return out;
}

std::string FloatAsComma(Currency value, bool threeDecimals)
{
    // The absolute value is formatted and '-' is added afterwards, which keeps the sign out of the
    // digit grouping.
    const Currency a = value.raw() < 0 ? -value : value;
    const std::string fixed = a.toString(threeDecimals ? 3 : 2);
    const std::size_t dot = fixed.find('.');
    std::string out = StrAsComma(fixed.substr(0, dot)) + fixed.substr(dot);
    return value.raw() < 0 ? "-" + out : out;
}

std::string FloatAsComma(double value, bool threeDecimals)
{
    const double a = std::fabs(value);
    const std::string fixed = num::toFixed(a, threeDecimals ? 3 : 2);
    const std::size_t dot = fixed.find('.');
    // This double version also accepts fixed text with no '.', keeping just the grouped digits.
    std::string out = StrAsComma(fixed.substr(0, dot)) +
                      (dot == std::string::npos ? std::string() : fixed.substr(dot));
    return value < 0 ? "-" + out : out;
}

std::string SFloatAsComma(std::string_view s, bool threeDecimals)
{
    double v = 0;
    // Unparsable text formats as zero.
    if (!num::tryParseDouble(s, v))
        v = 0;
    return FloatAsComma(v, threeDecimals);
}

std::string IntAsComma(double value)
{
    // Only the integer part of the four-decimal text is kept, so -1234.5 gives "-1,234".
    const std::string fixed = num::toFixed(std::fabs(value), 4);
    const std::string out = StrAsComma(fixed.substr(0, fixed.find('.')));
    return value < 0 ? "-" + out : out;
}

std::string CommaTrim(std::string_view s)
{
    std::string out;
    for (char c : s) {
        if (c != ',')
            out += c;
    }
    return out;
}

std::string FloatToCCurrency(double value)
{
    const double a = std::fabs(value);
    // Amounts above 1e11 fall back to grouped digits with two decimals, and amounts below 0.01
    // give the zero numeral.
    if (a > 100000000000.0)
        return FloatAsComma(a, false);
    if (a < 0.01)
        return "零";
    static const char *const kDigits[] = {"零", "壹", "贰", "叁", "肆",
                                          "伍", "陆", "柒", "捌", "玖"};
    static const char *const kUnits[] = {"万", "仟", "佰", "拾", "亿", "仟", "佰", "拾",
                                         "万", "仟", "佰", "拾", "元", "角", "分"};
    // The amount in fen, halves away from zero.
    const std::string d = num::toFixed(a * 100.0, 0);
    const int n = static_cast<int>(d.size());
    std::string out = value < 0 ? "负" : "";
    bool w = true;
    // kUnits has fifteen positions ending in yuan (12), jiao (13) and fen (14), and first aligns d
    // so that its last digit lands on 14. For 1.5, d is "150" and first is 12, so the loop emits
    // 壹元 and 伍角; the final '0' adds 整, giving "壹元伍角整".
    const int first = 15 - n;
    auto digitAt = [&](int p) { return d[static_cast<std::size_t>(p - first)] - '0'; };
    for (int p = first; p <= 14; ++p) {
        const int digit = digitAt(p);
        if (digit != 0) {
            out += kDigits[digit];
            out += kUnits[p];
            continue;
        }
        // When positions 5, 6 and 7 are all zero, w turns off, so a zero at position 8 omits its
        // wan unit; positions 12 and 4 keep their units even at zero.
        if (p == 5 && digitAt(6) == 0 && digitAt(7) == 0)
            w = false;
        if (p == 12 || p == 4 || (p == 8 && w))
            out += kUnits[p];
        // A zero writes the zero numeral only when the next position is non-zero, so a run of
        // zeros gives at most one.
        if (p < 14 && digitAt(p + 1) != 0)
            out += "零";
    }
    if (d.back() == '0')
        out += "整";
    return out;
}

std::string FloatToCCurrency(Currency value)
{
    return FloatToCCurrency(value.toDouble());
}

double DoubleMax(double a, double b)
{
    return a > b ? a : b;
}
int IntMax(int a, int b)
{
    return a > b ? a : b;
}

void ResizeStrLength(std::string &s)
{
    // Cuts the string at its first NUL byte; without one it stays as it is.
    const std::size_t k = s.find('\0');
    if (k != std::string::npos)
        s.resize(k);
}

std::string FetchHeadstrTrim(bool cut, std::string_view sep, std::string &s)
{
    // An empty sep counts as not found, so the whole text is the head. With s = "a ; b" and sep
    // ";", the head is "a", and cut leaves " b" untrimmed.
    const std::size_t k = sep.empty() ? std::string::npos : s.find(sep);
    if (k == std::string::npos) {
        std::string head = text::trim(s);
        if (cut)
            s.clear();
        return head;
    }
    std::string head = text::trim(std::string_view(s).substr(0, k));
    if (cut)
        s.erase(0, k + sep.size());
    return head;
}

// ---- Conversions ----------------------------------------------------------------------------

bool IntStrToBool(std::string_view s)
{
    const std::string t = text::upperAscii(text::trim(s));
    // Ignores case after trimming; any other text, including "yes" or "2", gives false.
    return t == "TRUE" || t == "1";
}

int IntStrToInt(std::string_view s)
{
    long long v = 0;
    if (!parseIniInt(s, v))
        return 0;
    // A parsed value between INT_MAX and UINT_MAX keeps its 32 bits, so 4294967295 becomes -1;
    // larger values and unparsable text give 0.
    if (v >= INT_MIN && v <= INT_MAX)
        return static_cast<int>(v);
    // Hexadecimal texts of 32 bits ("$FFFFFFFF") keep their bits.
    if (v > INT_MAX && v <= static_cast<long long>(UINT_MAX))
        return static_cast<int>(static_cast<std::uint32_t>(v));
    return 0;
}

double IntStrToFloat(std::string_view s)
{
    double v = 0;
    return num::tryParseDouble(text::trim(s), v) ? v : 0.0;
}

std::uint32_t IntStrToColor(std::string_view s)
{
    // Reinterprets the int's bits, so texts for -1 and for 4294967295 give the same colour value.
    return static_cast<std::uint32_t>(IntStrToInt(s));
}

int IntStrToAlignment(std::string_view s)
{
    // Matched without regard to case, but not trimmed; unknown names give 0.
    const std::string t = text::upperAscii(s);
    if (t == "TARIGHTJUSTIFY")
        return 1;
    if (t == "TACENTER")
        return 2;
    return 0;
}

std::string BoolToStrFormat(bool b, bool asNumber)
{
    if (asNumber)
        return b ? "1" : "0";
    return b ? "True" : "False";
}

bool StrToBoolFormat(std::string_view s)
{
    // Case-sensitive: accepts exactly the two texts BoolToStrFormat writes for true, so "true" or
    // "TRUE" read as false.
    return s == "1" || s == "True";
}

// ---- Variants -------------------------------------------------------------------------------

bool OleVarIsStr(const Variant &v)
{
    return !v.isNullOrEmpty();
}

bool OleVarIsNum(const Variant &v)
{
    if (v.isNullOrEmpty())
        return false;
    const std::string t = text::trim(v.toString());
    if (t.empty())
        return false;
    // Accepts digits, at most one '.', and '-' only as the first character; '+', exponents and
    // thousands separators make the text non-numeric.
    int dots = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c == '.' && ++dots <= 1)
            continue;
        if (c == '-' && i == 0)
            continue;
        return false;
    }
    return true;
}

double OleVarToNum(const Variant &v)
{
    if (!OleVarIsNum(v))
        return 0.0;
    double d = 0;
    // Text that passes the check but still fails to parse gives 0.
    return num::tryParseDouble(text::trim(v.toString()), d) ? d : 0.0;
}

std::int64_t OleVarToInt(const Variant &v)
{
    // Truncates toward zero: -2.7 gives -2.
    return static_cast<std::int64_t>(std::trunc(OleVarToNum(v)));
}

std::string OleVarToStr(const Variant &v)
{
    return OleVarIsStr(v) ? v.toString() : std::string();
}

void VariantToStream(const Variant &v, std::string &stream)
{
    stream = v.toBytes();
}

void StreamToVariant(const std::string &stream, Variant &v)
{
    v = Variant(Bytes{stream});
}

// ---- Dates ----------------------------------------------------------------------------------

std::string IntToDate(long long n)
{
    const std::string s = padDigits(n, 8);
    // Eight digits are split 4/2/2 with the sign in front; padDigits cuts a longer number to its
    // first eight digits.
    return (n < 0 ? "-" : "") + s.substr(0, 4) + "/" + s.substr(4, 2) + "/" + s.substr(6, 2);
}

std::string IntToCDate(long long n)
{
    const std::string s = padDigits(n, 8);
    return (n < 0 ? "-" : "") + s.substr(0, 4) + "年" + s.substr(4, 2) + "月" + s.substr(6, 2) +
           "日";
}

std::string IntToTime(long long n)
{
    const std::string s = padDigits(n, 6);
    // Six digits are split 2/2/2, so 5 gives "00:00:05"; the sign is not written.
    return s.substr(0, 2) + ":" + s.substr(2, 2) + ":" + s.substr(4, 2);
}

std::string IntToCYM(long long n)
{
    const std::string s = padDigits(n, 6);
    return s.substr(0, 4) + "年" + s.substr(4, 2) + "月";
}

std::string DateToFormatStr(DateTime d)
{
    return d.format("yyyy-mm-dd");
}
std::string DateTimeToFormatStr(DateTime d)
{
    return d.format("yyyy-mm-dd hh:nn:ss");
}
std::string TimeToFormatStr(DateTime d)
{
    return d.format("hh:nn:ss");
}
std::string GetDate(DateTime d)
{
    return d.format("yyyymmdd");
}
std::string GetTime(DateTime d)
{
    return d.format("hhnnss");
}
std::string GetCurrentDate()
{
    return GetDate(DateTime::now());
}
std::string GetCurrentTime()
{
    return GetTime(DateTime::now());
}
int GetYear(DateTime d)
{
    return d.year();
}
int GetMonth(DateTime d)
{
    return d.month();
}
int GetDay(DateTime d)
{
    return d.day();
}

bool ValidDate(long long n)
{
    if (n < 0 || n > 99991231)
        return false;
    // n is read as yyyymmdd: the year is n/10000, the month the next two digits and the day the
    // last two; negative values and anything past 99991231 are rejected first.
    return DateTime::isValidDate(static_cast<int>(n / 10000), static_cast<int>(n / 100 % 100),
                                 static_cast<int>(n % 100));
}

std::string GetYM(DateTime d)
{
    // Year times 100 plus month, so the month always takes two digits.
    return std::to_string(d.year() * 100 + d.month());
}

std::string GetCurrentYM()
{
    return GetYM(DateTime::now());
}

void PreMonthOfADay(DateTime d, int &year, int &month)
{
    year = d.year();
    month = d.month() - 1;
    // January rolls back to December of the year before.
    if (month == 0) {
        month = 12;
        --year;
    }
}

std::string GetAccountantYM(DateTime d)
{
    int y = 0, m = 0;
    PreMonthOfADay(d, y, m);
    return std::to_string(y * 100 + m);
}

std::string GetCurrentAccountantYM()
{
    return GetAccountantYM(DateTime::now());
}
std::string GetCDate(DateTime d)
{
    return d.format("yyyy\"年\"mm\"月\"dd\"日\"");
}
std::string GetCurrentCDate()
{
    return GetCDate(DateTime::now());
}
std::string GetCYM(DateTime d)
{
    return d.format("yyyy\"年\"mm\"月\"");
}
std::string GetCurrentCYM()
{
    return GetCYM(DateTime::now());
}

std::string GetAccountantCYM(DateTime d)
{
    int y = 0, m = 0;
    PreMonthOfADay(d, y, m);
    return GetCYM(DateTime::fromDate(y, m, 1));
}

std::string GetCurrentAccountantCYM()
{
    return GetAccountantCYM(DateTime::now());
}

namespace {

void parseYM(std::string_view ym, int &year, int &month)
{
    long long y = 0, m = 0;
    // Only the first six characters are read, and anything after them is ignored; a month outside
    // 1 to 12 or a year below 1 throws.
    if (ym.size() < 6 || !num::tryParseInt(ym.substr(0, 4), y) ||
        !num::tryParseInt(ym.substr(4, 2), m) || m < 1 || m > 12 || y < 1)
        throw std::invalid_argument("not a month \"yyyymm\": " + std::string(ym));
    year = static_cast<int>(y);
    month = static_cast<int>(m);
}

} // namespace

DateTime GetFirstDay(std::string_view ym)
{
    int y = 0, m = 0;
    parseYM(ym, y, m);
    return DateTime::fromDate(y, m, 1);
}

DateTime GetLastDay(std::string_view ym)
{
    int y = 0, m = 0;
    parseYM(ym, y, m);
    // Builds the month's last millisecond, 23:59:59.999 on its last day, so no moment in that
    // month compares above it.
    DateParts p;
    p.year = y;
    p.month = m;
    p.day = daysInMonth(y, m);
    p.hour = 23;
    p.minute = 59;
    p.second = 59;
    p.msec = 999;
    return DateTime::fromParts(p);
}

DateTime StartOfThePreMonth(DateTime d)
{
    int y = 0, m = 0;
    PreMonthOfADay(d, y, m);
    return DateTime::fromDate(y, m, 1);
}

DateTime EndOfThePreMonth(DateTime d)
{
    int y = 0, m = 0;
    PreMonthOfADay(d, y, m);
    // Goes through the yyyymm text, so the month check and end-of-month time of GetLastDay apply
    // here too.
    return GetLastDay(std::to_string(y * 100 + m));
}

// ---- Folders and paths ----------------------------------------------------------------------

std::string AppPath()
{
    std::lock_guard g(appPathLock());
    return appPathValue();
}

void SetAppPath(std::string_view folder)
{
    std::lock_guard g(appPathLock());
    // The folder is stored with a trailing slash; an empty folder clears it, after which the
    // one-argument DeleteDirFull refuses.
    appPathValue() = folder.empty() ? std::string() : path::withSlash(folder);
}

std::string PutPathEnd(std::string_view s)
{
    std::string t = text::trim(s);
    // Either slash counts as a path end; an empty or all-blank input stays empty.
    if (!t.empty() && t.back() != '/' && t.back() != '\\')
        t += '/';
    return t;
}

std::string ValidatePathName(std::string_view p)
{
    const std::string t = text::trim(p);
    std::error_code ec;
    // Anything of one character or less is rejected, and a two-character folder name gets '/'
    // appended. The untrimmed argument is what is returned.
    if (t.size() <= 1)
        return {};
    if (t.size() == 2)
        return fs::is_directory(t, ec) ? std::string(p) + "/" : std::string();
    return fs::is_directory(t, ec) ? std::string(p) : std::string();
}

bool ValidateFileName(std::string_view name)
{
    return name.find_first_of("\\:/*?\"<>|") == std::string_view::npos;
}

void ReadFileToList(std::string_view p, std::vector<std::string> &list)
{
    const std::string t = text::trim(p);
    std::error_code ec;
    // A text that is not a folder is added as it stands. A folder adds its direct non-folder
    // entries in directory order, without recursion. The list is appended to, never cleared.
    if (t.empty() || !fs::is_directory(t, ec)) {
        list.push_back(t);
        return;
    }
    const std::string folder = path::withSlash(t);
    for (fs::directory_iterator it(t, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2))
            continue;
        list.push_back(folder + it->path().filename().string());
    }
}

int DeleteDirFull(std::string_view dir)
{
    const std::string root = AppPath();
    // Without an application folder there is no boundary to check against, so the deletion is
    // refused.
    if (root.empty())
        return kDeleteRefused;
    return DeleteDirFull(dir, root);
}

int DeleteDirFull(std::string_view dir, std::string_view root)
{
    const std::string d = text::trim(dir);
    // Only absolute paths are accepted.
    if (d.empty() || root.empty() || d.front() != '/')
        return kDeleteRefused;
    std::error_code ec;
    const fs::path target = fs::path(path::normalise(d));
    // Resolve the folder holding the target, so a linked parent cannot lead outside the root.
    const fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
    if (ec)
        return kDeleteRefused;
    const fs::path realRoot = fs::weakly_canonical(fs::path(std::string(root)), ec);
    if (ec)
        return kDeleteRefused;
    // The last component is left unresolved, so a link given as the target is caught by
    // symlink_status below instead of being followed.
    const fs::path real = parent / target.filename();
    const std::string realStr = real.string();
    const std::string rootStr = path::withoutSlash(realRoot.string());
    // Refused: the filesystem root, a root that resolved to "/", a target with an empty final
    // component, the root folder itself, and anything outside it.
    if (realStr == "/" || rootStr == "/" || target.filename().empty() ||
        path::withoutSlash(realStr) == rootStr || !path::isInside(rootStr, realStr))
        return kDeleteRefused;
    const fs::file_status st = fs::symlink_status(real, ec);
    // An error reading the target's status returns that error's code; every refusal returns
    // kDeleteRefused instead.
    if (ec)
        return ec.value() ? ec.value() : ENOENT;
    if (fs::is_symlink(st) || !fs::is_directory(st))
        return kDeleteRefused;
    // remove_all removes links themselves, never what they point to.
    fs::remove_all(real, ec);
    // Returns 0 on success, otherwise the error code from remove_all.
    return ec ? ec.value() : 0;
}

std::int64_t MDiskFree(std::string_view p)
{
    std::error_code ec;
    const fs::space_info s = fs::space(std::string(p), ec);
    // Gives -1 on error; otherwise the bytes available to an unprivileged user, while MDiskSize
    // reports total capacity.
    return ec ? -1 : static_cast<std::int64_t>(s.available);
}

std::int64_t MDiskSize(std::string_view p)
{
    std::error_code ec;
    const fs::space_info s = fs::space(std::string(p), ec);
    return ec ? -1 : static_cast<std::int64_t>(s.capacity);
}

// ---- Whole files ----------------------------------------------------------------------------

bool WriteStrToFile(std::string_view bytes, const std::string &file)
{
    // Appends rather than replaces, and creates a missing file with mode 0644 as reduced by the
    // umask.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = fdio::writeFull(fd, bytes.data(), bytes.size());
    // close is always called, and a failed close also makes the result false.
    return ::close(fd) == 0 && ok;
}

bool WriteTextFile(std::string_view textUtf8, const std::string &file)
{
    std::string name = file;
    // The ".txt" check is case-sensitive, so "a.TXT" becomes "a.TXT.txt".
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0)
        name += ".txt";
    // The text is written in GBK.
    return WriteStrToFile(textUtf8.empty() ? std::string() : text::toGbk(textUtf8), name);
}

bool ReadFileToStr(const std::string &file, std::string &s)
{
    // s is cleared first, so it is empty after any failure; a missing file also posts a warning
    // notice, while other failures stay silent.
    s.clear();
    std::string data;
    switch (fileio::readAll(file, data)) {
    case fileio::ReadResult::Ok: s = std::move(data); return true;
    case fileio::ReadResult::Missing: notify(NoticeKind::Warning, "文件不存在！"); return false;
    case fileio::ReadResult::Failed: break;
    }
    return false;
}

bool SaveStrToFile(const std::string &file, std::string_view bytes)
{
    if (bytes.empty())
        return false;
    std::error_code ec;
    const fs::path p(file);
    // Missing parent folders are created; if that fails, the failure shows up as replaceFile
    // returning false.
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    struct stat st
    {};
    // replaceFile refuses an existing file that is not writable, so a read-only regular file first
    // gets its owner write bit; the new content then keeps that mode.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(file.c_str(), (st.st_mode & 07777) | S_IWUSR);
    return fileio::replaceFile(file, std::string(bytes));
}

bool LoadFileToStr(const std::string &file, std::string &s)
{
    std::string data;
    // Unlike ReadFileToStr, this leaves s untouched on failure and reports nothing.
    if (fileio::readAll(file, data) != fileio::ReadResult::Ok)
        return false;
    s = std::move(data);
    return true;
}

// ---- Host addresses -------------------------------------------------------------------------

std::string GetWIPByHosName(std::string_view name)
{
    // Only the text before any NUL byte is used as the host name.
    const std::string host(name.substr(0, name.find('\0')));
    if (host.empty())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return {};
    std::string last;
    // Keeps the last IPv4 address in the resolver's list, not the first.
    for (addrinfo *a = res; a; a = a->ai_next) {
        char buf[INET_ADDRSTRLEN] = {};
        const auto *sin = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
        if (::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf))
            last = buf;
    }
    ::freeaddrinfo(res);
    return last;
}

std::string LocalIP()
{
    char host[256] = {};
    // One byte is held back and the buffer starts zeroed, so the name stays NUL-terminated even if
    // gethostname truncates it.
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    return GetWIPByHosName(host);
}

// ---- Lock keys ------------------------------------------------------------------------------

bool LockLedStatus(std::string_view led, const std::string &ledsDir)
{
    const std::string suffix = "::" + std::string(led);
    std::error_code ec;
    for (fs::directory_iterator it(ledsDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Matches entries whose name ends in "::" plus the LED name and has something before that,
        // so every entry of that kind is checked.
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string brightness;
        if (fileio::readAll((it->path() / "brightness").string(), brightness) !=
            fileio::ReadResult::Ok)
            continue;
        long long level = 0;
        // Any readable brightness above zero means the lock is on. Unreadable entries are skipped,
        // and no match gives false.
        if (num::tryParseInt(text::trim(brightness), level) && level > 0)
            return true;
    }
    return false;
}

bool CapsLockStatus()
{
    return LockLedStatus("capslock");
}
bool NumLockStatus()
{
    return LockLedStatus("numlock");
}
bool ScrollLockStatus()
{
    return LockLedStatus("scrolllock");
}

} // namespace qelv
