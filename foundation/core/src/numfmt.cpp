/*
 * Formats numbers through pattern strings or a plain text form, and parses number text. A pattern
 * has up to three ';'-separated sections, for positive, negative and zero values. In each section,
 * '0' and '#' placeholders, '.' and ',' set the minimum integer digits, the fraction digit limits
 * and thousands grouping, and quoted text is copied literally. Values pass through
 * detail::Decimal, so rounding works on decimal digits.
 */
#include "qelv/core/numfmt.h"

#include "decimal.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace qelv::num {
namespace {

// Splits on ';' outside quotes. A pattern with no ';' gives one section, and "a;;b" gives an empty
// middle section, which formatDecimal then passes over.
std::vector<std::string_view> splitSections(std::string_view pattern)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(pattern.substr(start));
    return out;
}

bool isPlaceholder(char c)
{
    return c == '0' || c == '#';
}

// Formats the magnitude of d (sign handled by the caller) with one section.
std::string formatSection(std::string_view sec, detail::Decimal d, bool &roundedToZero)
{
    // Locate placeholders, point and grouping, outside quotes.
    int firstPh = -1, lastPh = -1, point = -1;
    bool grouping = false;
    char quote = 0;
    for (std::size_t i = 0; i < sec.size(); ++i) {
        const char c = sec[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (isPlaceholder(c)) {
            if (firstPh < 0)
                firstPh = static_cast<int>(i);
            lastPh = static_cast<int>(i);
        } else if (c == '.' && point < 0) {
            point = static_cast<int>(i);
        } else if (c == ',') {
            grouping = true;
        }
    }
    // Copies the text between two positions with quote marks removed and any unquoted ',' dropped,
    // so "'Total, '0" prints its comma while "#,##0" does not print one as text.
    auto literal = [&](std::size_t from, std::size_t to) {
        std::string out;
        char q = 0;
        for (std::size_t i = from; i < to; ++i) {
            const char c = sec[i];
            if (q) {
                if (c == q)
                    q = 0;
                else
                    out.push_back(c);
            } else if (c == '"' || c == '\'') {
                q = c;
            } else if (c != ',') {
                out.push_back(c);
            }
        }
        return out;
    };
    // A section with no placeholder prints only its literal text, such as "'none'", and the value
    // is not used.
    if (firstPh < 0) {
        roundedToZero = false;
        return literal(0, sec.size());
    }
    if (point >= 0 && (point < firstPh || point > lastPh)) {
        // A point outside the placeholders still separates integer and fraction.
        if (point > lastPh)
            lastPh = point;
        if (point < firstPh)
            firstPh = point;
    }
    // minInt counts the placeholders from the first '0' onward in the integer part, so "#,##0"
    // needs one digit and "00#" needs three.
    int minInt = 0, minFrac = 0, maxFrac = 0;
    bool seenZero = false;
    const int intEnd = point >= 0 ? point : lastPh + 1;
    for (int i = firstPh; i < intEnd; ++i) {
        if (sec[static_cast<std::size_t>(i)] == '0')
            seenZero = true;
        if (seenZero && isPlaceholder(sec[static_cast<std::size_t>(i)]))
            ++minInt;
    }
    // maxFrac counts every placeholder after the point, and minFrac stops at the last '0', so
    // "0.0#" allows two decimals and keeps at least one.
    if (point >= 0) {
        for (int i = point + 1; i <= lastPh; ++i) {
            const char c = sec[static_cast<std::size_t>(i)];
            if (c == '0') {
                ++maxFrac;
                minFrac = maxFrac;
            } else if (c == '#') {
                ++maxFrac;
            }
        }
    }
    // Rounding happens before anything is printed. roundedToZero lets the caller drop the minus
    // sign when -0.004 becomes 0 under "0.00".
    d.round(maxFrac, RoundMode::HalfAwayFromZero);
    roundedToZero = d.isZero();

    std::string intPart;
    // Integer digits run from digitAt(-pointPos) to digitAt(-1). For pointPos 0 or below this adds
    // nothing, and minInt supplies any leading zero.
    for (int k = -d.pointPos; k < 0; ++k)
        intPart.push_back(static_cast<char>('0' + d.digitAt(k)));
    if (static_cast<int>(intPart.size()) < minInt)
        intPart.insert(0, static_cast<std::size_t>(minInt) - intPart.size(), '0');
    // Example: "1234567" becomes "1,234,567", because a comma goes wherever the count of digits
    // still to its right is a nonzero multiple of three.
    if (grouping && intPart.size() > 3) {
        std::string g;
        const std::size_t n = intPart.size();
        for (std::size_t i = 0; i < n; ++i) {
            g.push_back(intPart[i]);
            const std::size_t left = n - i - 1;
            if (left > 0 && left % 3 == 0)
                g.push_back(',');
        }
        intPart = g;
    }
    std::string frac;
    for (int k = 0; k < maxFrac; ++k)
        frac.push_back(static_cast<char>('0' + d.digitAt(k)));
    // Trailing zeros beyond minFrac are dropped, so under "0.##" 2.5 prints "2.5" and 2 prints "2"
    // with no point.
    while (static_cast<int>(frac.size()) > minFrac && frac.back() == '0')
        frac.pop_back();

    std::string out = literal(0, static_cast<std::size_t>(firstPh));
    out += intPart;
    if (!frac.empty())
        out += "." + frac;
    // Text after the last placeholder, such as a unit, follows the number.
    out += literal(static_cast<std::size_t>(lastPh) + 1, sec.size());
    return out;
}

// Uses the third section for zero, the second for a negative value, and otherwise the first,
// falling back to the first when the chosen section is missing or empty. Only the first section
// gets a '-' added, so a negative section must spell out any sign itself. The zero test uses the
// unrounded value, so -0.004 under "0.00;(0.00);'zero'" prints "(0.00)".
std::string formatDecimal(std::string_view pattern, const detail::Decimal &value)
{
    if (pattern.empty())
        return {};
    const std::vector<std::string_view> secs = splitSections(pattern);
    const bool negative = value.negative && !value.isZero();
    detail::Decimal mag = value;
    mag.negative = false;
    if (value.isZero() && secs.size() >= 3 && !secs[2].empty()) {
        bool z = false;
        return formatSection(secs[2], mag, z);
    }
    if (negative && secs.size() >= 2 && !secs[1].empty()) {
        bool z = false;
        return formatSection(secs[1], mag, z);
    }
    bool zero = false;
    std::string s = formatSection(secs[0], mag, zero);
    if (negative && !zero)
        s.insert(0, "-");
    return s;
}

} // namespace

std::string formatFloat(std::string_view pattern, double value)
{
    // An empty pattern falls back to floatToStr, so it never prints nothing.
    if (pattern.empty())
        return floatToStr(value);
    return formatDecimal(pattern, detail::Decimal::fromDouble(value));
}

std::string formatFloat(std::string_view pattern, Currency value)
{
    if (pattern.empty())
        return value.toString();
    return formatDecimal(pattern, detail::Decimal::fromRaw(value.raw(), 4));
}

// exp is the power of ten of the first digit. Plain notation is used for exp from -5 to 14, and E
// notation otherwise, with no '+' in the exponent: digits "15" with exp 20 give "1.5E20".
std::string floatToStr(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    const detail::Decimal d = detail::Decimal::fromDouble(value);
    if (d.isZero())
        return "0";
    std::string out = d.negative ? "-" : "";
    const int exp = d.pointPos - 1;
    if (exp < -5 || exp >= 15) {
        out.push_back(d.digits[0]);
        if (d.digits.size() > 1)
            out += "." + d.digits.substr(1);
        out += "E" + std::to_string(exp);
        return out;
    }
    // A pointPos of 0 or below puts the first digit after the point, so digits "25" with pointPos
    // -1 give "0.025".
    if (d.pointPos <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-d.pointPos), '0') + d.digits;
        return out;
    }
    for (int k = -d.pointPos; k < 0; ++k)
        out.push_back(static_cast<char>('0' + d.digitAt(k)));
    // A fraction appears only when there are more digits than integer positions.
    if (static_cast<int>(d.digits.size()) > d.pointPos)
        out += "." + d.digits.substr(static_cast<std::size_t>(d.pointPos));
    return out;
}

// decimals 2 builds the pattern "0.00", and zero or negative decimals give "0", which rounds to a
// whole number.
std::string toFixed(double value, int decimals)
{
    std::string pattern = "0";
    if (decimals > 0)
        pattern += "." + std::string(static_cast<std::size_t>(decimals), '0');
    return formatFloat(pattern, value);
}

// Rebuilds the double from the rounded digits as the text "0.<digits>e<pointPos>" and parses it
// back, giving the double nearest the rounded decimal; digits "125" with pointPos 1 become
// "0.125e1", which is 1.25.
double roundTo(double value, int decimals, RoundMode mode)
{
    detail::Decimal d = detail::Decimal::fromDouble(value);
    d.round(decimals, mode);
    std::string s = d.negative ? "-0." : "0.";
    s += d.digits + "e" + std::to_string(d.pointPos);
    double out = 0;
    std::from_chars(s.data(), s.data() + s.size(), out);
    return out;
}

namespace {

// The number's text without surrounding spaces and a leading "+"; empty when nothing is left.
std::string_view numberBody(std::string_view text)
{
    std::size_t i = 0, n = text.size();
    // Only ' ' is stripped, so a tab or newline around the number makes the parse fail.
    while (i < n && text[i] == ' ')
        ++i;
    while (n > i && text[n - 1] == ' ')
        --n;
    std::string_view s = text.substr(i, n - i);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    return s;
}

} // namespace

bool tryParseDouble(std::string_view text, double &out)
{
    const std::string_view s = numberBody(text);
    if (s.empty())
        return false;
    // Reject forms from_chars would take but a person would not type ("inf", "nan", "0x").
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
            return false;
    }
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole body must be used, so "1.5x" and "1 2" fail, and from_chars also fails on
    // out-of-range text such as "1e999".
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return false;
    out = v;
    return true;
}

// Decimal only, after the same trimming: "$10" and "0x10" fail here, unlike in parseIniInt, and
// values outside long long fail too.
bool tryParseInt(std::string_view text, long long &out)
{
    const std::string_view s = numberBody(text);
    if (s.empty())
        return false;
    long long v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return false;
    out = v;
    return true;
}

} // namespace qelv::num
