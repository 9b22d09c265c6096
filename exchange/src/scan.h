#pragma once

// The exchange's use of the XML text scanner on envelopes and answers.

#include <string>
#include <string_view>
#include <vector>

namespace qelv::tolvar::scan {

struct Node
{
    bool found = false;
    std::string element;
    std::string inner;
};

Node first(std::string_view xml, std::string_view tag);
std::vector<Node> all(std::string_view xml, std::string_view tag);
std::string decode(std::string_view s);
std::string encode(std::string_view s);
std::string buildNode(std::string_view tag, std::string_view value);

// The decoded text of the first element of that name anywhere in the text ("" when absent).
std::string elementText(std::string_view xml, std::string_view tag);
// A whole number written in an answer (blanks around it allowed); fallback when it is none.
int intOf(const std::string &s, int fallback);

} // namespace qelv::tolvar::scan
