/*
 * Handles name=value lines held in a TStringList. The name is the text before the first '=' and
 * the value is everything after it. Lookups compare names with ASCII case folding and use the
 * first matching line. setValue replaces that line in place, appends a new line, or removes the
 * line when the value is empty.
 */
#include "qelv/core/object.h"

#include "qelv/core/gbk.h"

namespace qelv {

TObject::~TObject() = default;

std::string TStringList::nameOf(std::string_view line)
{
    // For "a=b=c" the name is "a" and the value is "b=c"; a line with no '=' is all name and has
    // an empty value.
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string(line) : std::string(line.substr(0, eq));
}

std::string TStringList::valueOf(std::string_view line)
{
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
}

int TStringList::indexOfName(std::string_view name) const
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        const std::size_t eq = l.find('=');
        // Lines without '=' never match, even when their whole text equals name.
        if (eq != std::string::npos && text::sameTextAscii(std::string_view(l).substr(0, eq), name))
            return static_cast<int>(i);
    }
    return -1;
}

std::string TStringList::value(std::string_view name) const
{
    const int i = indexOfName(name);
    return i < 0 ? std::string() : valueOf(lines[static_cast<std::size_t>(i)]);
}

void TStringList::setValue(std::string_view name, std::string_view value)
{
    const int i = indexOfName(name);
    // An empty value deletes the entry instead of storing "name=", so value() returns an empty
    // string in both cases.
    if (value.empty()) {
        if (i >= 0)
            lines.erase(lines.begin() + i);
        return;
    }
    std::string line = std::string(name) + "=" + std::string(value);
    if (i >= 0)
        lines[static_cast<std::size_t>(i)] = std::move(line);
    else
        lines.push_back(std::move(line));
}

} // namespace qelv
