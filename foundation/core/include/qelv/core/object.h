#pragma once

// Root of the objects a property bag may own, and the string list the configuration bags keep
// per INI section.

#include "qelv/core/global.h"

#include <string>
#include <string_view>
#include <vector>

namespace qelv {

// Objects owned by a TDataVO are destroyed through this virtual destructor, so the code of the
// library that made the object's class runs.
class QELV_CORE_EXPORT TObject
{
public:
    TObject() = default;
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;
    virtual ~TObject();
};

// Lines of text; lines of the form "name=value" are read by name. Names compare without regard
// to ASCII letter case; a value is everything after the first "=".
class QELV_CORE_EXPORT TStringList : public TObject
{
public:
    TStringList() = default;
    explicit TStringList(std::vector<std::string> lines)
        : lines(std::move(lines))
    {}

    std::vector<std::string> lines;

    int count() const { return static_cast<int>(lines.size()); }
    // Index of the first line whose name matches, -1 when none.
    int indexOfName(std::string_view name) const;
    // Value of the first line with that name; empty when none.
    std::string value(std::string_view name) const;
    // Replaces the value of the first line with that name or appends "name=value"; an empty
    // value removes the line.
    void setValue(std::string_view name, std::string_view value);

    static std::string nameOf(std::string_view line);
    static std::string valueOf(std::string_view line);
};

} // namespace qelv
