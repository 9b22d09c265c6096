/*
 * Finds XML elements by name as views into the searched text, balancing nested elements of the
 * same name. findStart locates each candidate start tag, and findElement counts depth over start
 * and end tags until the first one is closed. firstValue goes through the core scanner and decodes
 * the inner text.
 */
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
        // A name at the very end of the text, with no following character, is not a match. Neither
        // are "<name/>", a tab after the name, or a longer name such as "<names>".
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
    constexpr std::size_t npos = std::string_view::npos;
    // For "<a><a></a></a>", the inner start tag raises depth to 2, the first "</a>" lowers it to
    // 1, and the second ends the element, with inner "<a></a>" and end 14.
    std::size_t depth = 1;
    std::size_t pos = open + 1;
    // The next end and start tags are searched for again only once passed, so deep nesting is
    // walked in one pass.
    std::size_t close = text.find(endTag, pos);
    std::size_t nested = findStart(text, name, pos);
    for (;;) {
        if (close != npos && close < pos)
            close = text.find(endTag, pos);
        // A start tag with no matching end tag makes the element count as not found.
        if (close == npos)
            return std::nullopt;
        if (nested != npos && nested < pos)
            nested = findStart(text, name, pos);
        if (nested != npos && nested < close) {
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
    // A missing element and an empty one both give an empty string.
    return node.index ? DecodeXMLText(node.inner) : std::string();
}

} // namespace qelv::wirelane::xml
