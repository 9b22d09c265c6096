/*
 * Fixed-point money kept as a signed 64-bit count of ten-thousandths. Parsing and conversion from
 * double go through a digit-string Decimal, which is rounded half to even to four places and then
 * packed into the raw integer. Multiplication and division widen to 128 bits and round the
 * quotient half to even, while display rounding uses half away from zero. Amounts that do not fit
 * make fromDouble throw and tryParse return false.
 */
#include "qelv/core/currency.h"

#include "decimal.h"

#include <limits>
#include <stdexcept>

namespace qelv {
namespace {

// Decimal (already rounded to at most four decimals) to ten-thousandths.
bool toRaw(const detail::Decimal &d, std::int64_t &out)
{
    if (d.isZero()) {
        out = 0;
        return true;
    }
    // Sixteen or more integer digits plus four decimals exceed 19 digits and cannot fit int64.
    // Smaller magnitudes are still range-checked below.
    if (d.pointPos > 15)
        return false;
    __int128 v = 0;
    // Reads from the first integer digit through the fourth decimal. For example, digits "12345"
    // with pointPos 2 (12.345) give 1,2,3,4,5,0, which is 123450.
    for (int k = -d.pointPos; k < 4; ++k)
        v = v * 10 + d.digitAt(k);
    if (d.negative)
        v = -v;
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
        return false;
    out = static_cast<std::int64_t>(v);
    return true;
}

std::int64_t roundDiv(__int128 num, __int128 den)
{
    // Half to even.
    const bool neg = (num < 0) != (den < 0);
    if (num < 0)
        num = -num;
    if (den < 0)
        den = -den;
    __int128 q = num / den;
    const __int128 r = num % den;
    // Example: 7/2 gives q 3 and r 1, an exact half with odd q, so the result is 4. 5/2 gives q 2,
    // which is even and stays 2.
    if (r * 2 > den || (r * 2 == den && (q & 1)))
        ++q;
    return static_cast<std::int64_t>(neg ? -q : q);
}

} // namespace

Currency Currency::fromDouble(double v)
{
    detail::Decimal d = detail::Decimal::fromDouble(v);
    d.round(4, RoundMode::HalfEven);
    std::int64_t raw = 0;
    if (!toRaw(d, raw))
        throw std::out_of_range("amount out of range");
    return fromRaw(raw);
}

bool Currency::tryParse(std::string_view text, Currency &out)
{
    std::size_t i = 0;
    std::size_t n = text.size();
    // Only spaces are trimmed, not tabs.
    while (i < n && text[i] == ' ')
        ++i;
    while (n > i && text[n - 1] == ' ')
        --n;
    detail::Decimal d;
    d.digits.clear();
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        d.negative = text[i] == '-';
        ++i;
    }
    int intDigits = 0;
    bool any = false;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        d.digits.push_back(text[i++]);
        ++intDigits;
        any = true;
    }
    // "5." and ".5" are accepted, but a lone "." leaves any false and fails.
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            d.digits.push_back(text[i++]);
            any = true;
        }
    }
    if (!any)
        return false;
    int exp = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNeg = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            expNeg = text[i++] == '-';
        // An 'e' with nothing after it, or with only a sign, is rejected.
        if (i >= n)
            return false;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            exp = exp * 10 + (text[i++] - '0');
            // Exponents above 400 are refused while accumulating, so exp cannot overflow.
            if (exp > 400)
                return false;
        }
        if (expNeg)
            exp = -exp;
    }
    if (i != n)
        return false;
    // pointPos counts digits before the point. For example, "1.5e2" has digits "15", intDigits 1
    // and exp 2, giving pointPos 3, which is 150.
    d.pointPos = intDigits + exp;
    const bool neg = d.negative;
    // normalise turns any zero into a non-negative zero, so "-0" parses as plain zero.
    d.normalise();
    if (!d.isZero())
        d.negative = neg;
    // Rounding before packing makes "0.00005" become 0 under half to even, while "0.00015" becomes
    // 0.0002.
    d.round(4, RoundMode::HalfEven);
    std::int64_t raw = 0;
    if (!toRaw(d, raw))
        return false;
    out = fromRaw(raw);
    return true;
}

Currency Currency::parseOr(std::string_view text, Currency fallback)
{
    Currency c;
    return tryParse(text, c) ? c : fallback;
}

std::string Currency::toString(int decimals) const
{
    // Raw values hold only four decimals, so the requested count is clamped to 0..4.
    if (decimals < 0)
        decimals = 0;
    if (decimals > 4)
        decimals = 4;
    detail::Decimal d = detail::Decimal::fromRaw(m_raw, 4);
    d.round(decimals, RoundMode::HalfAwayFromZero);
    std::string out = d.negative ? "-" : "";
    // pointPos <= 0 means there is no integer digit, so a single "0" is written before the point.
    if (d.pointPos <= 0) {
        out += "0";
    } else {
        for (int k = -d.pointPos; k < 0; ++k)
            out.push_back(static_cast<char>('0' + d.digitAt(k)));
    }
    if (decimals > 0) {
        out.push_back('.');
        for (int k = 0; k < decimals; ++k)
            out.push_back(static_cast<char>('0' + d.digitAt(k)));
    }
    return out;
}

// Shortest form: trailing fractional zeros and then a bare point are dropped. For example, raw
// 12500 gives "1.2500", which becomes "1.25", and 1000000 gives "100".
std::string Currency::toString() const
{
    std::string s = toString(4);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

Currency Currency::rounded(int decimals, RoundMode mode) const
{
    detail::Decimal d = detail::Decimal::fromRaw(m_raw, 4);
    d.round(decimals, mode);
    std::int64_t raw = 0;
    toRaw(d, raw);
    return fromRaw(raw);
}

Currency operator*(Currency a, Currency b)
{
    // The product of two raw values carries the scale twice, so dividing by kScale brings it back
    // to one scale.
    return Currency::fromRaw(roundDiv(static_cast<__int128>(a.m_raw) * b.m_raw, Currency::kScale));
}

Currency operator/(Currency a, Currency b)
{
    if (b.m_raw == 0)
        throw std::domain_error("division by zero");
    // The numerator is scaled up by kScale first so the quotient keeps its four decimals.
    return Currency::fromRaw(roundDiv(static_cast<__int128>(a.m_raw) * Currency::kScale, b.m_raw));
}

} // namespace qelv
