#include "scan.h"

#include "qelv/core/xmltext.h"

namespace qelv::tolvar::scan {

Node first(std::string_view xml, std::string_view tag)
{
    const TXmlNode n = GetFirstElementNode(xml, tag);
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

} // namespace qelv::tolvar::scan
