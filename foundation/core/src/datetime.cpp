/*
 * Represents a moment as a double count of days since 1899-12-30, with the integer part as the
 * date and the fraction as the time of day. For negative values the time is stored as a
 * subtraction. Conversions go through DateParts and proleptic Gregorian day-count formulas.
 * tryParse accepts an ISO-like date with an optional time, or a bare time. format expands a letter
 * pattern in which 'm' right after an hour field means minutes.
 */
#include "qelv/core/datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace qelv {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // January and February count as the last months of the previous year, so the leap day falls at
    // the end of the counted year.
    y -= m <= 2;
    // Floor division for negative years, so every 400-year era starts on a multiple of 400.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of year counted from March 1. For example, March 1 gives 0 and January 1 gives
    // (153*10+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant shifts the count so that 1970-01-01 comes out as 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int &y, int &m, int &d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Recovers the year within the era by removing leap days every 4, 100 and 400 years.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Gives -25569, so subtracting it from a 1970-based count turns 1970-01-01 into day 25569.
const long long kEpochOffset = daysFromCivil(1899, 12, 30); // days 1970 -> 1899-12-30

bool readInt(std::string_view s, std::size_t &pos, std::size_t digits, int &out)
{
    if (pos + digits > s.size())
        return false;
    int v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    pos += digits;
    out = v;
    return true;
}

// Reads 1 or 2 digits.
bool readSmall(std::string_view s, std::size_t &pos, int &out)
{
    if (pos >= s.size() || s[pos] < '0' || s[pos] > '9')
        return false;
    int v = s[pos++] - '0';
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
        v = v * 10 + (s[pos++] - '0');
    out = v;
    return true;
}

bool parseTime(std::string_view s, std::size_t &pos, DateParts &p)
{
    if (!readSmall(s, pos, p.hour) || pos >= s.size() || s[pos] != ':')
        return false;
    ++pos;
    if (!readSmall(s, pos, p.minute))
        return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!readSmall(s, pos, p.second))
            return false;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            std::size_t start = pos;
            int ms = 0;
            // Keeps at most three fraction digits and pads short ones. For example, ".5" gives 500
            // ms, and ".12345" gives 123 with the remaining digits skipped.
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 3)
                ms = ms * 10 + (s[pos++] - '0');
            for (std::size_t k = pos - start; k < 3; ++k)
                ms *= 10;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
                ++pos;
            p.msec = ms;
        }
    }
    // Hour 24, minute 60 and second 60 are rejected.
    return p.hour < 24 && p.minute < 60 && p.second < 60;
}

} // namespace

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1..12 gives 0 days, so isValidDate then rejects any day.
    if (month < 1 || month > 12)
        return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool DateTime::isValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

DateTime DateTime::fromParts(const DateParts &p)
{
    const double date = static_cast<double>(
        daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) -
        kEpochOffset);
    const double time = (p.hour * 3600000.0 + p.minute * 60000.0 + p.second * 1000.0 + p.msec) /
                        86400000.0;
    // Before the epoch the time is subtracted. For example, 1899-12-29 06:00 is -1.25, so both
    // parts move away from zero.
    return DateTime(date >= 0 ? date + time : date - time);
}

DateTime DateTime::fromDate(int year, int month, int day)
{
    DateParts p;
    p.year = year;
    p.month = month;
    p.day = day;
    return fromParts(p);
}

DateTime DateTime::now()
{
    using namespace std::chrono;
    const auto tp = system_clock::now();
    const std::time_t t = system_clock::to_time_t(tp);
    std::tm local{};
    localtime_r(&t, &local);
    DateParts p;
    p.year = local.tm_year + 1900;
    p.month = local.tm_mon + 1;
    p.day = local.tm_mday;
    p.hour = local.tm_hour;
    p.minute = local.tm_min;
    p.second = local.tm_sec;
    p.msec = static_cast<int>(duration_cast<milliseconds>(tp.time_since_epoch()).count() % 1000);
    return fromParts(p);
}

DateTime DateTime::today()
{
    return now().datePart();
}

DateParts DateTime::parts() const
{
    DateParts p;
    const double whole = std::trunc(m_days);
    // The time comes from the fraction's magnitude in whole milliseconds. Rounding up to a full
    // day rolls over away from zero, so 0.9999999999 becomes day 1 at 00:00.
    long long ms = std::llround(std::fabs(m_days - whole) * 86400000.0);
    long long day = static_cast<long long>(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        day += m_days >= 0 ? 1 : -1;
    }
    civilFromDays(day + kEpochOffset, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.msec = static_cast<int>(ms % 1000);
    return p;
}

DateTime DateTime::datePart() const
{
    const DateParts p = parts();
    return fromDate(p.year, p.month, p.day);
}

DateTime DateTime::addMonths(int n) const
{
    DateParts p = parts();
    // Months are counted from year 0 so the carry works. For example, 2024-01-31 plus 1 gives
    // total 24289, which is year 2024, month 2, with the day clamped to 29.
    int total = p.year * 12 + (p.month - 1) + n;
    p.year = total / 12;
    p.month = total % 12 + 1;
    p.day = std::min(p.day, daysInMonth(p.year, p.month));
    return fromParts(p);
}

bool DateTime::tryParse(std::string_view text, DateTime &out)
{
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    DateParts p;
    std::size_t pos = 0;
    // A colon in the second or third position marks a bare time such as "9:30" or "09:30".
    const bool timeOnly = s.size() >= 3 && (s[1] == ':' || s[2] == ':');
    if (!timeOnly) {
        if (!readInt(s, pos, 4, p.year))
            return false;
        if (pos < s.size() && (s[pos] == '-' || s[pos] == '/' || s[pos] == '.')) {
            const char sep = s[pos++];
            if (!readSmall(s, pos, p.month) || pos >= s.size() || s[pos] != sep)
                return false;
            ++pos;
            if (!readSmall(s, pos, p.day))
                return false;
        } else {
            // Without a separator the compact form is read as exactly four, two and two digits, as
            // in "20240131".
            if (!readInt(s, pos, 2, p.month) || !readInt(s, pos, 2, p.day))
                return false;
        }
        if (!isValidDate(p.year, p.month, p.day))
            return false;
        if (pos < s.size()) {
            // A date may be followed by any run of spaces or 'T' and then a time.
            if (s[pos] != ' ' && s[pos] != 'T')
                return false;
            while (pos < s.size() && (s[pos] == ' ' || s[pos] == 'T'))
                ++pos;
            if (!parseTime(s, pos, p))
                return false;
        }
    } else if (!parseTime(s, pos, p)) {
        return false;
    }
    if (pos != s.size())
        return false;
    out = fromParts(p);
    return true;
}

std::string DateTime::format(std::string_view pat) const
{
    const DateParts p = parts();
    std::string out;
    char buf[16];
    bool afterHour = false;
    std::size_t i = 0;
    // Counts a run of one letter in either case, so "yyyy" and "YyYy" both give 4.
    auto count = [&](char c) {
        std::size_t n = 0;
        while (i + n < pat.size() && (pat[i + n] == c || pat[i + n] == c - 'a' + 'A'))
            ++n;
        return n;
    };
    while (i < pat.size()) {
        const char raw = pat[i];
        const char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
        if (c == '"' || c == '\'') {
            // Text in single or double quotes is copied literally, and an unclosed quote copies to
            // the end.
            const std::size_t end = pat.find(raw, i + 1);
            const std::size_t stop = end == std::string_view::npos ? pat.size() : end;
            out.append(pat.substr(i + 1, stop - i - 1));
            i = stop == pat.size() ? stop : stop + 1;
            continue;
        }
        switch (c) {
        case 'y': {
            const std::size_t n = count('y');
            // Up to two y's write a two-digit year; three or more write four digits.
            if (n <= 2)
                std::snprintf(buf, sizeof buf, "%02d", p.year % 100);
            else
                std::snprintf(buf, sizeof buf, "%04d", p.year);
            out += buf;
            i += n;
            afterHour = false;
            break;
        }
        case 'm': {
            const std::size_t n = count('m');
            // Literal characters leave afterHour alone, so "hh:mm" gives minutes while "yyyy-mm"
            // gives the month.
            const int v = afterHour ? p.minute : p.month;
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", v);
            out += buf;
            i += n;
            afterHour = false;
            break;
        }
        case 'd': {
            const std::size_t n = count('d');
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", p.day);
            out += buf;
            i += n;
            afterHour = false;
            break;
        }
        case 'h': {
            const std::size_t n = count('h');
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", p.hour);
            out += buf;
            i += n;
            afterHour = true;
            break;
        }
        case 'n': {
            const std::size_t n = count('n');
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", p.minute);
            out += buf;
            i += n;
            afterHour = false;
            break;
        }
        case 's': {
            const std::size_t n = count('s');
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", p.second);
            out += buf;
            i += n;
            afterHour = false;
            break;
        }
        case 'z': {
            const std::size_t n = count('z');
            std::snprintf(buf, sizeof buf, n >= 3 ? "%03d" : "%d", p.msec);
            out += buf;
            i += n;
            break;
        }
        default:
            out.push_back(raw);
            ++i;
            break;
        }
    }
    return out;
}

} // namespace qelv
