#include "qelv/core/xmltext.h"

#include "qelv/core/gbk.h"

namespace qelv {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// First opening tag at or after from: the pattern followed by a blank or ">".
std::size_t findOpen(std::string_view xml, std::string_view open, std::size_t from)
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

std::string_view trimView(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// Attribute text to "name=value" lines: the name is the text before "=" as it stands, the value
// what follows the opening quote up to the next double quote. Works on views, so a tag with
// many attributes is read in one pass.
std::optional<std::vector<std::string>> parseAttributes(std::string_view raw)
{
    std::string_view t = trimView(raw);
    if (t.empty())
        return std::nullopt;
    std::vector<std::string> lines;
    while (true) {
        const std::size_t eq = t.find('=');
        if (eq == npos)
            break;
        const std::string_view name = t.substr(0, eq);
        std::string_view rest = trimView(t.substr(eq + 1));
        if (!rest.empty())
            rest.remove_prefix(1); // the opening quote
        const std::size_t q = rest.find('"');
        std::string line(name);
        line += '=';
        if (q == npos) {
            line += rest;
            lines.push_back(std::move(line));
            break;
        }
        line += rest.substr(0, q);
        lines.push_back(std::move(line));
        t = trimView(rest.substr(q + 1));
    }
    return lines;
}

// Finds the first element at or after from; on success fills node and sets end to the
// position after its closing tag. The next opening and closing tags are searched for only when
// the walk has passed the last ones found, so every byte is looked at a bounded number of times
// however deep the nesting.
bool findElement(std::string_view xml, std::string_view tag, std::size_t from, TXmlNode &node,
                 std::size_t &end)
{
    node = TXmlNode();
    if (tag.empty())
        return false;
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t start = findOpen(xml, open, from);
    if (start == npos)
        return false;
    std::size_t c = xml.find(close, from);
    if (c == npos)
        return false;
    std::size_t r = start + open.size();
    const std::size_t gt = xml.find('>', r);
    if (gt == npos)
        return false;
    const std::string_view attrText = xml.substr(r, gt - r);
    const std::size_t innerStart = gt + 1;
    std::size_t o = findOpen(xml, open, r);
    int depth = 0;
    while (true) {
        // Each cached position is the first one at or after some earlier r; still the first
        // at or after r as long as it has not been passed.
        if (c != npos && c < r)
            c = xml.find(close, r);
        if (c == npos)
            return false;
        if (o != npos && o < r)
            o = findOpen(xml, open, r);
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
            node.inner = innerStart <= c ? std::string(xml.substr(innerStart, c - innerStart))
                                         : std::string();
            node.attributes = parseAttributes(attrText);
            return true;
        }
    }
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to,
                       bool ignoreCase)
{
    const std::string hay = ignoreCase ? text::lowerAscii(s) : std::string(s);
    const std::string needle = ignoreCase ? text::lowerAscii(from) : std::string(from);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t k = hay.find(needle, pos);
        if (k == std::string::npos)
            break;
        out.append(s.substr(pos, k - pos));
        out.append(to);
        pos = k + needle.size();
    }
    out.append(s.substr(pos));
    return out;
}

} // namespace

void GetFirstElementNode(std::string_view xml, std::string_view tag, TXmlNode &node)
{
    std::size_t end = 0;
    findElement(xml, tag, 0, node, end);
}

TXmlNode GetFirstElementNode(std::string_view xml, std::string_view tag)
{
    TXmlNode node;
    GetFirstElementNode(xml, tag, node);
    return node;
}

std::vector<TXmlNode> GetElementNodeList(std::string_view xml, std::string_view tag)
{
    std::vector<TXmlNode> out;
    std::size_t from = 0;
    TXmlNode node;
    std::size_t end = 0;
    // No opening tag lies before a found element, so searching on after it finds what a
    // search of the text with the element removed would find.
    while (findElement(xml, tag, from, node, end)) {
        node.index = static_cast<int>(out.size() + 1);
        out.push_back(std::move(node));
        from = end;
    }
    return out;
}

std::string GetAttribute(const TXmlNode &node, std::string_view name)
{
    if (!node.attributes)
        return {};
    for (const std::string &line : *node.attributes) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos &&
            text::sameTextAscii(std::string_view(line).substr(0, eq), name))
            return line.substr(eq + 1);
    }
    return {};
}

std::string BuildXMLNode(std::string_view tag, std::string_view value)
{
    const std::string t(tag);
    return "<" + t + ">" + std::string(value) + "</" + t + ">";
}

std::string BuildXMLTextNode(std::string_view tag, std::string_view textValue)
{
    return BuildXMLNode(tag, EncodeXMLText(textValue));
}

void AppendXMLText(std::string &out, std::string_view s)
{
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
}

std::string EncodeXMLText(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    AppendXMLText(out, s);
    return out;
}

std::string DecodeXMLText(std::string_view s)
{
    std::string out = replaceAll(s, "&lt;", "<", true);
    out = replaceAll(out, "&gt;", ">", true);
    out = replaceAll(out, "&quot;", "\"", true);
    out = replaceAll(out, "&apos;", "'", true);
    return replaceAll(out, "&amp;", "&", true);
}

} // namespace qelv
