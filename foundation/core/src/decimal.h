#pragma once

// A non-negative decimal number as digits and the position of the point, for exact rounding
// and formatting. Internal to the core library.

#include "qelv/core/currency.h"

#include <string>

namespace qelv::detail {

struct Decimal
{
    bool negative = false;
    std::string digits; // no leading zeros except a lone "0"
    int pointPos = 1;   // digits before the point (may be <= 0 or > digits.size())

    static Decimal fromDouble(double v, int significant = 15);
    static Decimal fromRaw(std::int64_t value, int scale); // value / 10^scale
    bool isZero() const;
    // Rounds to `decimals` digits after the point.
    void round(int decimals, RoundMode mode);
    // Digit at position k relative to the point: k=0 is the first fraction digit, k=-1 units.
    int digitAt(int k) const;
    void normalise();
};

} // namespace qelv::detail
