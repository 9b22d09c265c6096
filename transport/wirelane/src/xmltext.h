#pragma once

// Element lookup over views of the searched text, for the envelope's FILE elements, which can
// hold tens of megabytes of Base64 that the core scanner would copy: the same rules as
// qelv::GetFirstElementNode (an element starts at "<" + name followed by a blank or ">", nested
// elements of the same name are balanced, it ends at the matching "</" + name + ">" and is not
// found without it), without copying.

#include <optional>
#include <string>
#include <string_view>

namespace qelv::wirelane::xml {

struct Element
{
    std::string_view whole; // with its tags
    std::string_view inner; // between the tags
    std::size_t end = 0;    // offset just behind the element in the searched text
};

std::optional<Element> findElement(std::string_view text, std::string_view name,
                                   std::size_t from = 0);

// Decoded inner text of the first element of the name (core scanner), empty when there is none.
std::string firstValue(std::string_view text, std::string_view name);

} // namespace qelv::wirelane::xml
