#pragma once

// The value type that crosses the database layer, the property bag and late-bound component
// calls: unassigned, null, integer, double, Boolean, date-time, amount, text (UTF-8), bytes.

#include "qelv/core/currency.h"
#include "qelv/core/datetime.h"
#include "qelv/core/global.h"

#include <cstdint>
#include <string>
#include <variant>

namespace qelv {

struct Null
{
    friend constexpr bool operator==(Null, Null) { return true; }
};

struct Bytes
{
    std::string data;
    friend bool operator==(const Bytes &, const Bytes &) = default;
};

class QELV_CORE_EXPORT Variant
{
public:
    enum class Type { Empty, Null, Int, Double, Bool, DateTime, Currency, Text, Bytes };

    Variant() = default;
    Variant(Null)
        : m_v(qelv::Null{})
    {}
    Variant(int v)
        : m_v(static_cast<std::int64_t>(v))
    {}
    Variant(long v)
        : m_v(static_cast<std::int64_t>(v))
    {}
    Variant(long long v)
        : m_v(static_cast<std::int64_t>(v))
    {}
    Variant(unsigned v)
        : m_v(static_cast<std::int64_t>(v))
    {}
    Variant(double v)
        : m_v(v)
    {}
    Variant(bool v)
        : m_v(v)
    {}
    Variant(qelv::DateTime v)
        : m_v(v)
    {}
    Variant(qelv::Currency v)
        : m_v(v)
    {}
    Variant(std::string v)
        : m_v(std::move(v))
    {}
    Variant(std::string_view v)
        : m_v(std::string(v))
    {}
    Variant(const char *v)
        : m_v(std::string(v ? v : ""))
    {}
    Variant(qelv::Bytes v)
        : m_v(std::move(v))
    {}

    static Variant null() { return Variant(qelv::Null{}); }

    Type type() const { return static_cast<Type>(m_v.index()); }
    bool isEmpty() const { return type() == Type::Empty; }
    bool isNull() const { return type() == Type::Null; }
    // Empty or null: no value.
    bool isNullOrEmpty() const { return isEmpty() || isNull(); }
    bool isNumeric() const;

    // Conversions between the kinds: doubles print through FloatToStr, booleans as "True" /
    // "False" (as integers -1 / 0), date-times as "yyyy-mm-dd" with " hh:nn:ss" when there is
    // a time; toInt rounds doubles and amounts half to even; text converts when it parses. A
    // value that cannot convert gives the fallback; empty and null give "" / 0 / false.
    std::string toString() const;
    std::int64_t toInt(std::int64_t fallback = 0) const;
    double toDouble(double fallback = 0.0) const;
    bool toBool(bool fallback = false) const;
    qelv::DateTime toDateTime(qelv::DateTime fallback = qelv::DateTime()) const;
    qelv::Currency toCurrency(qelv::Currency fallback = qelv::Currency()) const;
    std::string toBytes() const;

    // Strict conversions: false when the value has no such reading.
    bool tryInt(std::int64_t &out) const;
    bool tryDouble(double &out) const;

    template<typename T>
    const T *get() const
    {
        return std::get_if<T>(&m_v);
    }

    friend bool operator==(const Variant &, const Variant &) = default;

private:
    std::variant<std::monostate, qelv::Null, std::int64_t, double, bool, qelv::DateTime,
                 qelv::Currency, std::string, qelv::Bytes>
        m_v;
};

} // namespace qelv
