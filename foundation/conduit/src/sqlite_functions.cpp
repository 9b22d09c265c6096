// Functions of the Access dialect that statements use, registered on every SQLite connection
// under the same names: Format, Now, Date, IIf, Len, Mid, Left, Right, Trim, LTrim, RTrim, UCase,
// LCase, Val, CStr, CInt, CLng, CDbl, Int, Nz, InStr, Year, Month, Day.

#include "backend.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"

#include <sqlite3.h>

#include <cmath>

namespace qelv::conduit {
namespace {

// Calls sqlite3_value_text before sqlite3_value_bytes so the byte count is that of the UTF-8 form,
// numbers included. NULL comes back as an empty string.
std::string argText(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

bool isNull(sqlite3_value *v)
{
    return sqlite3_value_type(v) == SQLITE_NULL;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, since s is usually a temporary that dies before
// the statement reads the result.
void resultText(sqlite3_context *ctx, const std::string &s)
{
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Byte offsets of UTF-8 characters: offsets[i] is where character i starts; the last entry is
// the size.
std::vector<std::size_t> charStarts(const std::string &s)
{
    // Counts every byte that is not a continuation byte (10xxxxxx). Example: "aéb" is 61 C3 A9 62,
    // so starts is {0,1,3,4}.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            out.push_back(i);
    out.push_back(s.size());
    return out;
}

// start is a 0-based character index and is clamped up to 0. A start past the last character, or a
// count of zero or less, gives empty text. Example: "aéb", start 1, count 5 gives n=3 and end=3,
// so bytes 1..4, which is "éb".
std::string substrChars(const std::string &s, long long start, long long count)
{
    const auto starts = charStarts(s);
    const long long n = static_cast<long long>(starts.size()) - 1;
    if (start < 0)
        start = 0;
    if (start >= n || count <= 0)
        return {};
    const long long end = std::min(n, start + count);
    return s.substr(starts[static_cast<std::size_t>(start)],
                    starts[static_cast<std::size_t>(end)] - starts[static_cast<std::size_t>(start)]);
}

// Only TEXT values are parsed, so a stored number is never taken for a date.
bool valueDateTime(sqlite3_value *v, DateTime &out)
{
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return false;
    return parseDateTimeText(argText(v), out);
}

// Checks run in a fixed order: NULL gives NULL, date text goes through the date pattern, numbers
// through the number pattern, and other text is parsed as a number only when a pattern is given;
// anything left is returned as its text.
void fnFormat(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    // The one-argument registration leaves the pattern empty, which selects the plain text forms
    // below.
    const std::string pattern = argc > 1 ? argText(argv[1]) : std::string();
    DateTime dt;
    if (valueDateTime(argv[0], dt)) {
        resultText(ctx, pattern.empty() ? dateTimeText(dt) : dt.format(pattern));
        return;
    }
    const int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
        const double d = sqlite3_value_double(argv[0]);
        resultText(ctx, pattern.empty() ? num::floatToStr(d) : num::formatFloat(pattern, d));
        return;
    }
    double d = 0;
    if (!pattern.empty() && num::tryParseDouble(argText(argv[0]), d)) {
        resultText(ctx, num::formatFloat(pattern, d));
        return;
    }
    resultText(ctx, argText(argv[0]));
}

// Registered without SQLITE_DETERMINISTIC, so SQLite calls it again each time instead of reusing a
// value; the same holds for fnDate.
void fnNow(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultText(ctx, dateTimeText(DateTime::now()));
}

void fnDate(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultText(ctx, dateTimeText(DateTime::today()));
}

// Text is trimmed and upper-cased. Numeric text counts by its value, and other text is true only
// as "TRUE". Examples: " 0.0 " is false, "true" is true, "yes" is false.
bool truthy(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return false;
    case SQLITE_INTEGER: return sqlite3_value_int64(v) != 0;
    case SQLITE_FLOAT: return sqlite3_value_double(v) != 0.0;
    default: {
        const std::string s = text::upperAscii(text::trim(argText(v)));
        double d = 0;
        if (num::tryParseDouble(s, d))
            return d != 0.0;
        return s == "TRUE";
    }
    }
}

void fnIIf(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // sqlite3_result_value copies the chosen argument with its own type. Both branches have
    // already been evaluated by SQLite before the call.
    sqlite3_result_value(ctx, truthy(argv[0]) ? argv[1] : argv[2]);
}

void fnLen(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    // Counts characters, not bytes: "é" gives 1.
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(text::utf8Length(argText(argv[0]))));
}

void fnMid(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    // Mid's start is 1-based, hence the -1. A start of 0 or below is clamped to the first
    // character. The 2^40 default count stands for the rest of the text.
    const long long start = sqlite3_value_int64(argv[1]);
    const long long count = argc > 2 ? sqlite3_value_int64(argv[2]) : (1LL << 40);
    resultText(ctx, substrChars(argText(argv[0]), start - 1, count));
}

void fnLeft(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    // A negative count reaches substrChars as count <= 0 and gives empty text.
    resultText(ctx, substrChars(argText(argv[0]), 0, sqlite3_value_int64(argv[1])));
}

void fnRight(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    // k is clamped to 0..n. Example: "abcd" with 2 gives substrChars(s, 2, 2), which is "cd".
    const std::string s = argText(argv[0]);
    const long long n = static_cast<long long>(text::utf8Length(s));
    const long long k = std::min(n, std::max(0LL,
                                             static_cast<long long>(sqlite3_value_int64(argv[1]))));
    resultText(ctx, substrChars(s, n - k, k));
}

// F is fixed at compile time, so each table entry gets its own plain function pointer for SQLite.
template<std::string (*F)(std::string_view)>
void fnText(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, F(argText(argv[0])));
}

// Only the space character is stripped; tabs and other blanks stay.
std::string trimSpaces(std::string_view s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return {};
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}
std::string trimSpacesLeft(std::string_view s)
{
    const auto b = s.find_first_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}
std::string trimSpacesRight(std::string_view s)
{
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// Val: the leading number of a text, 0 when there is none.
void fnVal(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // Takes an optional sign, then digits with at most one dot, and stops at the first other
    // character. "12.5kg" parses "12.5". "1e3" gives 1, and "-.x" has no digits and gives 0. NULL
    // reads as empty text, so it also gives 0.
    const std::string s = text::trim(argText(argv[0]));
    std::size_t n = 0;
    bool digits = false, dot = false;
    if (n < s.size() && (s[n] == '-' || s[n] == '+'))
        ++n;
    for (; n < s.size(); ++n) {
        if (s[n] >= '0' && s[n] <= '9')
            digits = true;
        else if (s[n] == '.' && !dot)
            dot = true;
        else
            break;
    }
    double d = 0;
    if (digits)
        num::tryParseDouble(s.substr(0, n), d);
    sqlite3_result_double(ctx, d);
}

void fnCStr(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // Only floats are formatted through floatToStr; integers and text pass through SQLite's own
    // text form, and NULL becomes empty text.
    const int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_FLOAT)
        resultText(ctx, num::floatToStr(sqlite3_value_double(argv[0])));
    else
        resultText(ctx, argText(argv[0]));
}

double numberOf(sqlite3_value *v)
{
    // Text is trimmed and parsed, and unparsable text leaves 0. Every other type goes through
    // SQLite's numeric conversion.
    if (sqlite3_value_type(v) == SQLITE_TEXT) {
        double d = 0;
        num::tryParseDouble(text::trim(argText(v)), d);
        return d;
    }
    return sqlite3_value_double(v);
}

// CInt/CLng round halves to even, as Access does.
void fnCInt(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    // nearbyint follows the current floating-point rounding mode; under the default to-nearest
    // mode 2.5 gives 2 and 3.5 gives 4.
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(std::nearbyint(numberOf(argv[0]))));
}

void fnCDbl(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_double(ctx, numberOf(argv[0]));
}

void fnInt(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    // floor rounds toward minus infinity, so -2.5 gives -3.
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(std::floor(numberOf(argv[0]))));
}

void fnNz(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // A NULL with no replacement gives empty text rather than NULL.
    if (!isNull(argv[0]))
        sqlite3_result_value(ctx, argv[0]);
    else if (argc > 1)
        sqlite3_result_value(ctx, argv[1]);
    else
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
}

// InStr([start,] text, sought): 1-based character position, 0 when absent.
void fnInStr(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    long long start = 1;
    int a = 0;
    // With three arguments the first is the start, and a shifts the text and sought indices by
    // one.
    if (argc == 3) {
        start = sqlite3_value_int64(argv[0]);
        a = 1;
    }
    if (isNull(argv[a]) || isNull(argv[a + 1])) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string s = argText(argv[a]);
    const std::string sought = argText(argv[a + 1]);
    const auto starts = charStarts(s);
    // start may be one past the last character; that maps to starts' last entry, the byte size,
    // and searches from the end.
    if (start < 1 || start > static_cast<long long>(starts.size())) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    // The search is by bytes from a character boundary, and lower_bound turns the byte offset back
    // into a character index. Example: "aéb" seeking "b" gives byte 3, which is index 2 in
    // {0,1,3,4}, so 3 is returned.
    const std::size_t at = s.find(sought, starts[static_cast<std::size_t>(start - 1)]);
    if (at == std::string::npos) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto pos = std::lower_bound(starts.begin(), starts.end(), at) - starts.begin();
    sqlite3_result_int64(ctx, pos + 1);
}

// Part 0, 1 and 2 pick year, month and day. A non-text or unparsable value gives NULL.
template<int Part>
void fnDatePart(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    DateTime dt;
    if (!valueDateTime(argv[0], dt)) {
        sqlite3_result_null(ctx);
        return;
    }
    const DateParts p = dt.parts();
    sqlite3_result_int(ctx, Part == 0 ? p.year : Part == 1 ? p.month : p.day);
}

// args is the exact argument count; one name entered with several counts lets SQLite choose the
// entry by how many arguments a call passes.
struct Fn
{
    const char *name;
    int args;
    void (*fn)(sqlite3_context *, int, sqlite3_value **);
    bool deterministic;
};

const Fn kFunctions[] = {
    {"Format", 1, fnFormat, true},
    {"Format", 2, fnFormat, true},
    {"Now", 0, fnNow, false},
    {"Date", 0, fnDate, false},
    {"IIf", 3, fnIIf, true},
    {"Len", 1, fnLen, true},
    {"Mid", 2, fnMid, true},
    {"Mid", 3, fnMid, true},
    {"Left", 2, fnLeft, true},
    {"Right", 2, fnRight, true},
    {"Trim", 1, fnText<trimSpaces>, true},
    {"LTrim", 1, fnText<trimSpacesLeft>, true},
    {"RTrim", 1, fnText<trimSpacesRight>, true},
    {"UCase", 1, fnText<text::upperAscii>, true},
    {"LCase", 1, fnText<text::lowerAscii>, true},
    {"Val", 1, fnVal, true},
    {"CStr", 1, fnCStr, true},
    {"CInt", 1, fnCInt, true},
    {"CLng", 1, fnCInt, true},
    {"CDbl", 1, fnCDbl, true},
    {"Int", 1, fnInt, true},
    {"Nz", 1, fnNz, true},
    {"Nz", 2, fnNz, true},
    {"InStr", 2, fnInStr, true},
    {"InStr", 3, fnInStr, true},
    {"Year", 1, fnDatePart<0>, true},
    {"Month", 1, fnDatePart<1>, true},
    {"Day", 1, fnDatePart<2>, true},
};

} // namespace

// Registration stops at the first failure and throws; functions registered before it stay on the
// connection. No user data or destructor is attached.
void registerAccessFunctions(void *handle)
{
    auto *db = static_cast<sqlite3 *>(handle);
    for (const Fn &f : kFunctions) {
        // SQLITE_DETERMINISTIC lets SQLite evaluate a call once for constant arguments and allows
        // use in indexes. Now and Date are left unflagged.
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        if (sqlite3_create_function_v2(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr,
                                       nullptr) != SQLITE_OK)
            throw DbError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    }
}

} // namespace qelv::conduit
