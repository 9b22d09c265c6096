/*
 * Holds a number as a sign, a digit string and pointPos, the count of digits before the point, so
 * the value is 0.digits × 10^pointPos. Values are built from doubles or scaled integers. normalise
 * strips leading and trailing zeros. round cuts to a given number of decimals in the chosen mode,
 * carrying into a new leading digit when needed.
 */
#include "decimal.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace qelv::detail {

Decimal Decimal::fromDouble(double v, int significant)
{
    Decimal d;
    if (!std::isfinite(v) || v == 0.0) {
        d.digits = "0";
        return d;
    }
    d.negative = v < 0;
    // d.ddddde[+-]xx, whatever the process locale writes for a decimal point.
    char buf[64];
    // A precision of significant-1 after the point gives significant digits in total.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v),
                                   std::chars_format::scientific, significant - 1);
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = s.find('e');
    const std::string_view expText = s.substr(e + 1);
    int exp = 0;
    // from_chars does not accept a leading '+', so it is skipped.
    std::from_chars(expText.data() + (expText.front() == '+' ? 1 : 0),
                    expText.data() + expText.size(), exp);
    for (std::size_t i = 0; i < e; ++i) {
        if (s[i] != '.')
            d.digits.push_back(s[i]);
    }
    // Scientific form has one digit before the point, so 1.5e+02 gives digits "15" and pointPos 3.
    d.pointPos = exp + 1;
    d.normalise();
    return d;
}

Decimal Decimal::fromRaw(std::int64_t value, int scale)
{
    Decimal d;
    d.negative = value < 0;
    // The magnitude is negated in unsigned arithmetic, so INT64_MIN does not overflow.
    const unsigned long long mag = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    d.digits = std::to_string(mag);
    // Example: 12500 at scale 4 gives digits "12500" and pointPos 1, which normalises to "125",
    // that is 1.25.
    d.pointPos = static_cast<int>(d.digits.size()) - scale;
    d.normalise();
    return d;
}

bool Decimal::isZero() const
{
    return digits.find_first_not_of('0') == std::string::npos;
}

// Returns the digit k places after the point, with negative k before it. Positions outside the
// stored digits read as 0.
int Decimal::digitAt(int k) const
{
    const int idx = pointPos + k;
    if (idx < 0 || idx >= static_cast<int>(digits.size()))
        return 0;
    return digits[static_cast<std::size_t>(idx)] - '0';
}

void Decimal::normalise()
{
    std::size_t lead = 0;
    // lead+1 keeps at least one digit.
    while (lead + 1 < digits.size() && digits[lead] == '0')
        ++lead;
    if (lead) {
        digits.erase(0, lead);
        pointPos -= static_cast<int>(lead);
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (isZero()) {
        digits = "0";
        pointPos = 1;
        negative = false;
    }
}

void Decimal::round(int decimals, RoundMode mode)
{
    // keep is how many stored digits survive; if that covers all of them there is nothing to
    // round.
    int keep = pointPos + decimals;
    if (keep >= static_cast<int>(digits.size()))
        return;
    if (keep <= 0) {
        // Pads with zeros so one digit survives. For example, 0.00005 (digits "5", pointPos -4)
        // rounded to four places becomes "05" with pointPos -3.
        digits.insert(0, static_cast<std::size_t>(1 - keep), '0');
        pointPos += 1 - keep;
        keep = 1;
    }
    const std::size_t k = static_cast<std::size_t>(keep);
    bool up = false;
    if (mode != RoundMode::Truncate) {
        const int first = digits[k] - '0';
        const bool restNonZero = digits.find_first_not_of('0', k + 1) != std::string::npos;
        if (first > 5 || (first == 5 && restNonZero))
            up = true;
        else if (first == 5) {
            // On an exact half, away-from-zero always rounds up, while half-even rounds up only
            // when the last kept digit is odd.
            up = mode == RoundMode::HalfAwayFromZero || ((digits[k - 1] - '0') % 2 == 1);
        }
    }
    digits.resize(k);
    if (up) {
        int i = static_cast<int>(k) - 1;
        while (i >= 0) {
            if (digits[static_cast<std::size_t>(i)] == '9') {
                digits[static_cast<std::size_t>(i)] = '0';
                --i;
            } else {
                ++digits[static_cast<std::size_t>(i)];
                break;
            }
        }
        // The carry ran past every digit, so "99" becomes "00", then "100", with pointPos one
        // higher.
        if (i < 0) {
            digits.insert(digits.begin(), '1');
            ++pointPos;
        }
    }
    const bool neg = negative;
    normalise();
    if (!isZero())
        negative = neg;
}

} // namespace qelv::detail
