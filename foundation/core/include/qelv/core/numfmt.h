#pragma once

// Number display: FormatFloat patterns, FloatToStr, decimal rounding. Doubles are taken at their
// 15-significant-digit decimal value, so 0.025 is 0.025, not 0.02499999...

#include "qelv/core/currency.h"
#include "qelv/core/global.h"

#include <string>
#include <string_view>

namespace qelv::num {

// FormatFloat: sections "positive;negative;zero", digit placeholders '0' and '#', one '.',
// ',' for thousands grouping, quoted literals; halves round away from zero.
QELV_CORE_EXPORT std::string formatFloat(std::string_view pattern, double value);
QELV_CORE_EXPORT std::string formatFloat(std::string_view pattern, Currency value);

// FloatToStr: up to 15 significant digits, no trailing zeros; scientific form ("1E20",
// "1E-7") for exponents below -5 or at least 15.
QELV_CORE_EXPORT std::string floatToStr(double value);

// Fixed decimals, halves away from zero ("%.2f" without the binary surprises).
QELV_CORE_EXPORT std::string toFixed(double value, int decimals);

// Rounds at a number of decimals (negative: to tens, hundreds, ...).
QELV_CORE_EXPORT double roundTo(double value, int decimals,
                                RoundMode mode = RoundMode::HalfAwayFromZero);

// Strict number parsing: optional sign, digits, optional fraction, optional exponent; spaces
// around are allowed. False for anything else.
QELV_CORE_EXPORT bool tryParseDouble(std::string_view text, double &out);
QELV_CORE_EXPORT bool tryParseInt(std::string_view text, long long &out);

} // namespace qelv::num
