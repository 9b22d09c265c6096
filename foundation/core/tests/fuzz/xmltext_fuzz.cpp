// Fuzz target: the XML text scanner. The input's first line is the tag, the rest the text. The
// first element and the element list must be what the first (quadratic) search finds; the
// entity codec must undo its own encoding.

#include "../xmltext_reference.h"

#include "qelv/core/xmltext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool sameNode(const qelv::TXmlNode &a, const qelv::TXmlNode &b)
{
    return a.index == b.index && a.element == b.element && a.inner == b.inner &&
           a.attributes == b.attributes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t nl = input.find('\n');
    if (nl == std::string_view::npos || nl > 16)
        return 0;
    const std::string_view tag = input.substr(0, nl);
    const std::string_view xml = input.substr(nl + 1);

    if (!sameNode(qelv::GetFirstElementNode(xml, tag),
                  qelv::reference::GetFirstElementNode(xml, tag)))
        std::abort();
    const auto list = qelv::GetElementNodeList(xml, tag);
    const auto want = qelv::reference::GetElementNodeList(xml, tag);
    if (list.size() != want.size())
        std::abort();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!sameNode(list[i], want[i]) || list[i].index != static_cast<int>(i + 1))
            std::abort();
        for (const char *name : {"a", "code", "NAME"})
            (void) qelv::GetAttribute(list[i], name);
    }
    if (qelv::DecodeXMLText(qelv::EncodeXMLText(xml)) != xml)
        std::abort();
    (void) qelv::DecodeXMLText(xml);
    return 0;
}
