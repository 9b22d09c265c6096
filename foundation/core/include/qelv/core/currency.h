#pragma once

// Fixed-point amounts: signed 64-bit ten-thousandths, exact for money in sums and comparisons
// where a double would drift.

#include "qelv/core/global.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelv {

enum class RoundMode {
    HalfEven,         // banker's rounding: a half goes to the even neighbour
    HalfAwayFromZero, // commercial rounding: a half goes away from zero
    Truncate,         // drop the rest
};

class QELV_CORE_EXPORT Currency
{
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromRaw(std::int64_t tenThousandths)
    {
        Currency c;
        c.m_raw = tenThousandths;
        return c;
    }
    static constexpr Currency fromInt(std::int64_t units) { return fromRaw(units * kScale); }
    // The decimal value the double prints as with 15 significant digits, rounded half to even
    // to four decimals.
    static Currency fromDouble(double v);
    // "[+-]digits[.digits][e[+-]digits]"; spaces around are allowed; more than four decimals are
    // rounded half to even. False for anything else or for a value out of range.
    static bool tryParse(std::string_view text, Currency &out);
    static Currency parseOr(std::string_view text, Currency fallback);

    constexpr std::int64_t raw() const { return m_raw; }
    double toDouble() const { return static_cast<double>(m_raw) / kScale; }
    // Fixed number of decimals (0 to 4), rounded half away from zero.
    std::string toString(int decimals) const;
    // Shortest form: trailing zeros of the fraction and a bare point dropped ("12.5", "3").
    std::string toString() const;

    Currency rounded(int decimals, RoundMode mode = RoundMode::HalfAwayFromZero) const;

    Currency operator-() const { return fromRaw(-m_raw); }
    Currency &operator+=(Currency o)
    {
        m_raw += o.m_raw;
        return *this;
    }
    Currency &operator-=(Currency o)
    {
        m_raw -= o.m_raw;
        return *this;
    }
    friend Currency operator+(Currency a, Currency b) { return a += b; }
    friend Currency operator-(Currency a, Currency b) { return a -= b; }
    // Products and quotients keep four decimals, rounded half to even.
    friend QELV_CORE_EXPORT Currency operator*(Currency a, Currency b);
    friend QELV_CORE_EXPORT Currency operator/(Currency a, Currency b);
    friend Currency operator*(Currency a, std::int64_t n) { return fromRaw(a.m_raw * n); }

    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr auto operator<=>(Currency a, Currency b) = default;

private:
    std::int64_t m_raw = 0;
};

} // namespace qelv
