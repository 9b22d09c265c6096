#pragma once

// Element lookup by plain text search, over views of the searched text (the envelope can hold
// tens of megabytes of Base64, so nothing is copied): an element starts at "<" + name followed
// by a blank or ">", nested elements of the same name are balanced, and it ends at the
// matching "</" + name + ">"; without that end tag it is not found.

#include <optional>
#include <string>
#include <string_view>

namespace qelv::wirelane::xml {

struct Element
{
    std::string_view whole;  // with its tags
    std::string_view inner;  // between the tags
    std::size_t end = 0;     // offset just behind the element in the searched text
};

std::optional<Element> findElement(std::string_view text, std::string_view name,
                                   std::size_t from = 0);

// "&amp;" first, then "&lt;", "&gt;", "&quot;", "&apos;".
std::string decode(std::string_view text);
// "&" first, then "<", ">", '"', "'".
std::string encode(std::string_view text);
void encodeAppend(std::string &out, std::string_view text);

// Decoded inner text of the first element of the name, empty when there is none.
std::string firstValue(std::string_view text, std::string_view name);

} // namespace qelv::wirelane::xml
