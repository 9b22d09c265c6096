#pragma once

// Date-times as a day count: days since 1899-12-30, the time of day as the fraction, so dates
// compare and subtract as numbers. Formatting takes FormatDateTime patterns
// ("yyyy-mm-dd hh:nn:ss").

#include "qelv/core/global.h"

#include <string>
#include <string_view>

namespace qelv {

struct DateParts
{
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
};

class QELV_CORE_EXPORT DateTime
{
public:
    constexpr DateTime() = default;
    constexpr explicit DateTime(double days)
        : m_days(days)
    {}

    static DateTime fromParts(const DateParts &p);
    static DateTime fromDate(int year, int month, int day);
    static DateTime now();
    static DateTime today();
    static bool isValidDate(int year, int month, int day);

    // Accepts "yyyy-mm-dd", "yyyy/mm/dd", "yyyymmdd", each optionally followed by
    // " hh:nn", " hh:nn:ss" or " hh:nn:ss.zzz"; and a bare "hh:nn[:ss]".
    static bool tryParse(std::string_view text, DateTime &out);

    constexpr double days() const { return m_days; }
    DateParts parts() const;
    DateTime datePart() const;
    int year() const { return parts().year; }
    int month() const { return parts().month; }
    int day() const { return parts().day; }

    // Patterns: yyyy yy mm m dd d hh h nn n ss s zzz, "mm"/"m" right after an hour means
    // minutes, text in single or double quotes is literal, other characters are copied.
    std::string format(std::string_view pattern) const;
    std::string toIsoString() const { return format("yyyy-mm-dd hh:nn:ss"); }

    DateTime addDays(int n) const { return DateTime(m_days + n); }
    DateTime addMonths(int n) const;

    friend constexpr bool operator==(DateTime a, DateTime b) { return a.m_days == b.m_days; }
    friend constexpr auto operator<=>(DateTime a, DateTime b) { return a.m_days <=> b.m_days; }

private:
    double m_days = 0.0;
};

QELV_CORE_EXPORT int daysInMonth(int year, int month);

} // namespace qelv
