#include "xmltext.h"

#include <qelv/core/xmltext.h>

namespace qelv::wirelane::xml {

namespace {

// Offset of the next start tag of the name at or after from, npos when none.
std::size_t findStart(std::string_view text, std::string_view name, std::size_t from)
{
    while (from < text.size()) {
        const std::size_t lt = text.find('<', from);
        if (lt == std::string_view::npos)
            return lt;
        const std::size_t after = lt + 1 + name.size();
        if (text.compare(lt + 1, name.size(), name) == 0 && after < text.size() &&
            (text[after] == ' ' || text[after] == '>'))
            return lt;
        from = lt + 1;
    }
    return std::string_view::npos;
}

} // namespace

std::optional<Element> findElement(std::string_view text, std::string_view name, std::size_t from)
{
    const std::size_t start = findStart(text, name, from);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t open = text.find('>', start);
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::string endTag = "</" + std::string(name) + ">";
    std::size_t depth = 1;
    std::size_t pos = open + 1;
    for (;;) {
        const std::size_t close = text.find(endTag, pos);
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::size_t nested = findStart(text, name, pos);
        if (nested != std::string_view::npos && nested < close) {
            ++depth;
            pos = nested + 1;
            continue;
        }
        if (--depth == 0) {
            Element e;
            e.end = close + endTag.size();
            e.whole = text.substr(start, e.end - start);
            e.inner = text.substr(open + 1, close - open - 1);
            return e;
        }
        pos = close + endTag.size();
    }
}

std::string firstValue(std::string_view text, std::string_view name)
{
    const TXmlNode node = GetFirstElementNode(text, name);
    return node.index ? DecodeXMLText(node.inner) : std::string();
}

} // namespace qelv::wirelane::xml
