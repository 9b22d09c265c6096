/*
 * Finds elements by plain text search. findOpen locates an opening tag, findElement follows nested
 * same-named tags by depth to the matching close, and parseAttributes splits the opening tag's
 * text into name=value lines. GetFirstElementNode takes the first match, and GetElementNodeList
 * searches again from each match's end and numbers the results.
 */
#pragma once

// The element search as first written (rescanning the rest of the text at every nested tag): the
// reference the linear scanner is compared with in the tests and the fuzz target. Slow on long
// nested input; feed it small texts only.

#include "qelv/core/gbk.h"
#include "qelv/core/xmltext.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::reference {

namespace detail {

constexpr std::size_t npos = std::string_view::npos;

// An opening tag counts only when followed by a space or '>'. So "<ROWS" is not "<ROW", "<A/>" and
// "<A\n" are skipped, and a match at the very end of the text is not taken.
inline std::size_t findOpen(std::string_view xml, std::string_view open, std::size_t from)
{
    std::size_t k = xml.find(open, from);
    while (k != npos) {
        const std::size_t after = k + open.size();
        if (after < xml.size() && (xml[after] == ' ' || xml[after] == '>'))
            return k;
        k = xml.find(open, k + 1);
    }
    return npos;
}

inline std::optional<std::vector<std::string>> parseAttributes(std::string_view raw)
{
    // Empty attribute text gives no list at all, while text without '=' gives an empty list.
    std::string t = text::trim(raw);
    if (t.empty())
        return std::nullopt;
    std::vector<std::string> lines;
    while (true) {
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos)
            break;
        const std::string name = t.substr(0, eq);
        std::string rest = text::trim(std::string_view(t).substr(eq + 1));
        if (!rest.empty())
            rest.erase(0, 1);
        const std::size_t q = rest.find('"');
        if (q == std::string::npos) {
            lines.push_back(name + "=" + rest);
            break;
        }
        lines.push_back(name + "=" + rest.substr(0, q));
        t = text::trim(std::string_view(rest).substr(q + 1));
    }
    return lines;
}

inline bool findElement(std::string_view xml, std::string_view tag, std::size_t from,
                        TXmlNode &node, std::size_t &end)
{
    node = TXmlNode();
    if (tag.empty())
        return false;
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t start = findOpen(xml, open, from);
    // Without a closing tag anywhere after from, there is nothing to find.
    if (start == npos || xml.find(close, from) == npos)
        return false;
    std::size_t r = start + open.size();
    const std::size_t gt = xml.find('>', r);
    if (gt == npos)
        return false;
    const std::string_view attrText = xml.substr(r, gt - r);
    const std::size_t innerStart = gt + 1;
    // depth counts same-named opening tags met before their closes; the close met at depth 0 ends
    // the element.
    int depth = 0;
    while (true) {
        const std::size_t c = xml.find(close, r);
        if (c == npos)
            return false;
        const std::size_t o = findOpen(xml, open, r);
        if (o != npos && o < c) {
            ++depth;
            r = o + open.size();
        } else if (depth > 0) {
            --depth;
            r = c + close.size();
        } else {
            end = c + close.size();
            node.index = 1;
            node.element = std::string(xml.substr(start, end - start));
            // In "<A </A>" the '>' found is the one of the close, beyond the close's start, so
            // innerStart passes c and the inner text is empty.
            node.inner = innerStart <= c ? std::string(xml.substr(innerStart, c - innerStart))
                                         : std::string();
            node.attributes = parseAttributes(attrText);
            return true;
        }
    }
}

} // namespace detail

inline TXmlNode GetFirstElementNode(std::string_view xml, std::string_view tag)
{
    TXmlNode node;
    std::size_t end = 0;
    detail::findElement(xml, tag, 0, node, end);
    return node;
}

inline std::vector<TXmlNode> GetElementNodeList(std::string_view xml, std::string_view tag)
{
    std::vector<TXmlNode> out;
    std::size_t from = 0;
    TXmlNode node;
    std::size_t end = 0;
    while (detail::findElement(xml, tag, from, node, end)) {
        // The search resumes after the whole element, so same-named elements nested inside it are
        // not listed separately.
        node.index = static_cast<int>(out.size() + 1);
        out.push_back(std::move(node));
        from = end;
    }
    return out;
}

} // namespace qelv::reference
