#pragma once

// Readers of the direct child elements of an XML document node. The child is found by exact
// name; a null node, an empty name or a missing child gives the default, and so does a value
// that does not convert (an empty element among them).

#include "qelv/core/global.h"

#include <QDomNode>

#include <cstdint>
#include <string>
#include <string_view>

namespace qelv {

// The child's text, trimmed.
QELV_CORE_EXPORT std::string GetStringNode(const QDomNode &node, std::string_view name,
                                           std::string_view def);
// "True"/"False" in any letter case, or a number where 0 is false.
QELV_CORE_EXPORT bool GetBooleanNode(const QDomNode &node, std::string_view name, bool def);
// Decimal, or hexadecimal after "$" or "0x".
QELV_CORE_EXPORT std::int32_t GetIntNode(const QDomNode &node, std::string_view name,
                                         std::int32_t def);
QELV_CORE_EXPORT double GetFloatNode(const QDomNode &node, std::string_view name, double def);

} // namespace qelv
