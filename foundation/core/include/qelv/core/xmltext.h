#pragma once

// Finds elements in XML held as plain text, without a parser: meant for the flat,
// machine-written XML of the exchange. An opening tag is "<" + tag followed by a blank or ">"
// (so neither a tag followed by a line break nor an empty-element tag "<tag/>" is found);
// comparisons are exact. Nested elements of the same name are skipped as a whole. Works on
// UTF-8 and GBK text alike; never reads past the end of its input.

#include "qelv/core/global.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelv {

struct TXmlNode
{
    int index = 0;       // 0 not found, 1 found; list results count from 1
    std::string element; // from the opening "<" to the end of the closing tag
    std::string inner;   // between the opening and the closing tag
    // Lines "name=value" of the opening tag's attributes; absent when the tag has no attribute
    // text or the element was not found.
    std::optional<std::vector<std::string>> attributes;
};

QELV_CORE_EXPORT void GetFirstElementNode(std::string_view xml, std::string_view tag,
                                          TXmlNode &node);
QELV_CORE_EXPORT TXmlNode GetFirstElementNode(std::string_view xml, std::string_view tag);
// Every element named tag in document order, numbered from 1; the text is searched again
// after each found element, so identical elements each appear.
QELV_CORE_EXPORT std::vector<TXmlNode> GetElementNodeList(std::string_view xml,
                                                          std::string_view tag);
// Value of the attribute named name (ASCII case ignored); empty when absent.
QELV_CORE_EXPORT std::string GetAttribute(const TXmlNode &node, std::string_view name);

// "<tag>" + value + "</tag>"; value goes in as given (already XML). Text from outside must be
// passed through EncodeXMLText first, or use BuildXMLTextNode.
QELV_CORE_EXPORT std::string BuildXMLNode(std::string_view tag, std::string_view value);
QELV_CORE_EXPORT std::string BuildXMLTextNode(std::string_view tag, std::string_view text);
// The five predefined entities; "&" first when encoding, "&amp;" last (and entity names in any
// letter case) when decoding, so decoding undoes encoding exactly.
QELV_CORE_EXPORT std::string EncodeXMLText(std::string_view s);
// EncodeXMLText's result appended to out, without a copy in between.
QELV_CORE_EXPORT void AppendXMLText(std::string &out, std::string_view s);
QELV_CORE_EXPORT std::string DecodeXMLText(std::string_view s);

} // namespace qelv
