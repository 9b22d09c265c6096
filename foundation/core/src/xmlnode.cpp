/*
 * Reads typed values from the text of a named child element of a DOM node. Each reader finds the
 * first direct child element whose name matches exactly and trims its text. The caller's default
 * is returned when the node is null, the name is empty, no child matches or the text does not
 * convert.
 */
#include "qelv/core/xmlnode.h"

#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"
#include "qelv/core/numfmt.h"

#include <QDomElement>

#include <climits>
#include <optional>

namespace qelv {

namespace {

std::optional<std::string> childText(const QDomNode &node, std::string_view name)
{
    if (node.isNull() || name.empty())
        return std::nullopt;
    // The name is converted from UTF-8 so that it can be compared with the DOM's node names.
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (QDomNode n = node.firstChild(); !n.isNull(); n = n.nextSibling()) {
        // Only direct children are searched and the first match wins; text() includes the text of
        // the element's descendants.
        if (n.isElement() && n.nodeName() == wanted)
            return text::trim(n.toElement().text().toStdString());
    }
    return std::nullopt;
}

} // namespace

std::string GetStringNode(const QDomNode &node, std::string_view name, std::string_view def)
{
    const std::optional<std::string> v = childText(node, name);
    return v ? *v : std::string(def);
}

bool GetBooleanNode(const QDomNode &node, std::string_view name, bool def)
{
    const std::optional<std::string> v = childText(node, name);
    if (!v)
        return def;
    // "TRUE" and "FALSE" match in any case. Other text is read as a number, so "2" gives true, "0"
    // gives false and "yes" gives the default.
    const std::string upper = text::upperAscii(*v);
    if (upper == "TRUE")
        return true;
    if (upper == "FALSE")
        return false;
    double d = 0;
    return num::tryParseDouble(*v, d) ? d != 0 : def;
}

std::int32_t GetIntNode(const QDomNode &node, std::string_view name, std::int32_t def)
{
    const std::optional<std::string> v = childText(node, name);
    long long n = 0;
    // A value outside the int32 range, such as "3000000000", gives the default instead of
    // wrapping.
    if (!v || !parseIniInt(*v, n) || n < INT_MIN || n > INT_MAX)
        return def;
    return static_cast<std::int32_t>(n);
}

double GetFloatNode(const QDomNode &node, std::string_view name, double def)
{
    const std::optional<std::string> v = childText(node, name);
    double d = 0;
    return v && num::tryParseDouble(*v, d) ? d : def;
}

} // namespace qelv
