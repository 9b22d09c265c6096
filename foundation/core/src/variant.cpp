#include "qelv/core/variant.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"

#include <cmath>
#include <limits>

namespace qelv {

bool Variant::isNumeric() const
{
    // Bool, DateTime and Text are not numeric here, although tryDouble converts all three.
    switch (type()) {
    case Type::Int:
    case Type::Double:
    case Type::Currency: return true;
    default: return false;
    }
}

std::string Variant::toString() const
{
    switch (type()) {
    case Type::Empty:
    case Type::Null: return {};
    case Type::Int: return std::to_string(*get<std::int64_t>());
    case Type::Double: return num::floatToStr(*get<double>());
    // Booleans print capitalised, so the text matches the "true"/"false" test in toBool only
    // through its case-insensitive comparison.
    case Type::Bool: return *get<bool>() ? "True" : "False";
    case Type::DateTime: {
        const qelv::DateTime dt = *get<qelv::DateTime>();
        // A day count with no fraction prints as a date alone; one with any fraction, for example
        // half a day, also prints the time of day.
        if (dt.days() == std::trunc(dt.days()))
            return dt.format("yyyy-mm-dd");
        return dt.format("yyyy-mm-dd hh:nn:ss");
    }
    case Type::Currency: return get<qelv::Currency>()->toString();
    case Type::Text: return *get<std::string>();
    case Type::Bytes: return get<qelv::Bytes>()->data;
    }
    // Reached only when the tag is none of the listed kinds.
    return {};
}

bool Variant::tryInt(std::int64_t &out) const
{
    switch (type()) {
    case Type::Int: out = *get<std::int64_t>(); return true;
    // True becomes -1 and false 0; tryDouble and toCurrency follow the same rule.
    case Type::Bool: out = *get<bool>() ? -1 : 0; return true;
    case Type::Double: {
        const double d = *get<double>();
        // NaN, infinities and magnitudes above 9.2e18, which is just under the int64 limit, are
        // refused, so the cast below cannot overflow.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return false;
        // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and
        // 3.5 gives 4.
        out = static_cast<std::int64_t>(std::nearbyint(d));
        return true;
    }
    case Type::Currency: {
        // The amount is rounded to whole units half to even, and its raw count is then divided by
        // kScale.
        const qelv::Currency c = get<qelv::Currency>()->rounded(0, RoundMode::HalfEven);
        out = c.raw() / qelv::Currency::kScale;
        return true;
    }
    case Type::Text: {
        long long v = 0;
        // On a parse failure out is left unchanged and false is returned.
        if (num::tryParseInt(*get<std::string>(), v)) {
            out = v;
            return true;
        }
        return false;
    }
    default: return false;
    }
}

bool Variant::tryDouble(double &out) const
{
    switch (type()) {
    case Type::Int: out = static_cast<double>(*get<std::int64_t>()); return true;
    case Type::Double: out = *get<double>(); return true;
    case Type::Bool: out = *get<bool>() ? -1.0 : 0.0; return true;
    case Type::Currency: out = get<qelv::Currency>()->toDouble(); return true;
    // A date gives its day count, fraction included.
    case Type::DateTime: out = get<qelv::DateTime>()->days(); return true;
    case Type::Text: return num::tryParseDouble(*get<std::string>(), out);
    default: return false;
    }
}

std::int64_t Variant::toInt(std::int64_t fallback) const
{
    // Null and Empty give 0 rather than the fallback. The fallback is used only when tryInt fails,
    // for example for Text "abc" or for a DateTime, which tryInt does not handle.
    if (isNullOrEmpty())
        return 0;
    std::int64_t v = 0;
    return tryInt(v) ? v : fallback;
}

double Variant::toDouble(double fallback) const
{
    if (isNullOrEmpty())
        return 0.0;
    double v = 0;
    return tryDouble(v) ? v : fallback;
}

bool Variant::toBool(bool fallback) const
{
    switch (type()) {
    case Type::Empty:
    case Type::Null: return false;
    case Type::Bool: return *get<bool>();
    case Type::Text: {
        const std::string &s = *get<std::string>();
        // The match ignores ASCII case. Any other text falls through to the numeric parse: "2"
        // gives true, "0" gives false and "yes" gives the fallback.
        if (text::sameTextAscii(s, "true"))
            return true;
        if (text::sameTextAscii(s, "false"))
            return false;
        [[fallthrough]];
    }
    default: {
        double d = 0;
        // Covers every remaining kind; one that tryDouble refuses, such as Bytes, gives the
        // fallback.
        return tryDouble(d) ? d != 0.0 : fallback;
    }
    }
}

qelv::DateTime Variant::toDateTime(qelv::DateTime fallback) const
{
    switch (type()) {
    case Type::DateTime: return *get<qelv::DateTime>();
    case Type::Text: {
        qelv::DateTime dt;
        return qelv::DateTime::tryParse(*get<std::string>(), dt) ? dt : fallback;
    }
    case Type::Int:
    case Type::Double:
    // Numbers are taken as a day count. Bool is not listed, so it gives the fallback.
    case Type::Currency: return qelv::DateTime(toDouble());
    default: return fallback;
    }
}

qelv::Currency Variant::toCurrency(qelv::Currency fallback) const
{
    switch (type()) {
    case Type::Empty:
    case Type::Null: return {};
    case Type::Currency: return *get<qelv::Currency>();
    case Type::Int: return qelv::Currency::fromInt(*get<std::int64_t>());
    case Type::Double: return qelv::Currency::fromDouble(*get<double>());
    case Type::Text: return qelv::Currency::parseOr(*get<std::string>(), fallback);
    case Type::Bool: return qelv::Currency::fromInt(*get<bool>() ? -1 : 0);
    default: return fallback;
    }
}

std::string Variant::toBytes() const
{
    // Only a Bytes value yields a pointer here. Every other kind goes through toString, so Null
    // and Empty give an empty string.
    if (const auto *b = get<qelv::Bytes>())
        return b->data;
    return toString();
}

} // namespace qelv
