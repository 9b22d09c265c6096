/*
 * Wraps the string-based XML scanner and its encode, decode and build functions in the scan
 * namespace. Each scanner node is repackaged as a Node holding whether it was found, its whole
 * element text and its inner text. Two helpers build on first and decode to read an element's text
 * and a whole number from an answer.
 */
#include "scan.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/xmltext.h"

namespace qelv::tolvar::scan {

Node first(std::string_view xml, std::string_view tag)
{
    const TXmlNode n = GetFirstElementNode(xml, tag);
    // The scanner reports a missing element with index 0.
    return Node{n.index != 0, n.element, n.inner};
}

std::vector<Node> all(std::string_view xml, std::string_view tag)
{
    std::vector<Node> out;
    for (const auto &n : GetElementNodeList(xml, tag))
        out.push_back(Node{true, n.element, n.inner});
    return out;
}

std::string decode(std::string_view s)
{
    return DecodeXMLText(s);
}

std::string encode(std::string_view s)
{
    return EncodeXMLText(s);
}

std::string buildNode(std::string_view tag, std::string_view value)
{
    return BuildXMLNode(tag, value);
}

std::string elementText(std::string_view xml, std::string_view tag)
{
    const Node n = first(xml, tag);
    return n.found ? decode(n.inner) : std::string();
}

int intOf(const std::string &s, int fallback)
{
    long long v = 0;
    // The text is trimmed first, so " 7 " gives 7, while "abc" or "" gives fallback.
    return num::tryParseInt(text::trim(s), v) ? static_cast<int>(v) : fallback;
}

} // namespace qelv::tolvar::scan
