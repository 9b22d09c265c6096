#include "xmltext.h"

namespace qelv::wirelane::xml {

namespace {

// Offset of the next start tag of the name at or after from, npos when none.
std::size_t findStart(std::string_view text, std::string_view name, std::size_t from)
{
    while (from < text.size()) {
        const std::size_t lt = text.find('<', from);
        if (lt == std::string_view::npos)
            return lt;
        const std::size_t after = lt + 1 + name.size();
        if (text.compare(lt + 1, name.size(), name) == 0 && after < text.size()
            && (text[after] == ' ' || text[after] == '>'))
            return lt;
        from = lt + 1;
    }
    return std::string_view::npos;
}

void replaceAll(std::string &s, std::string_view what, std::string_view with)
{
    std::size_t pos = 0;
    while ((pos = s.find(what, pos)) != std::string::npos) {
        s.replace(pos, what.size(), with);
        pos += with.size();
    }
}

} // namespace

std::optional<Element> findElement(std::string_view text, std::string_view name, std::size_t from)
{
    const std::size_t start = findStart(text, name, from);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t open = text.find('>', start);
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::string endTag = "</" + std::string(name) + ">";
    std::size_t depth = 1;
    std::size_t pos = open + 1;
    for (;;) {
        const std::size_t close = text.find(endTag, pos);
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::size_t nested = findStart(text, name, pos);
        if (nested != std::string_view::npos && nested < close) {
            ++depth;
            pos = nested + 1;
            continue;
        }
        if (--depth == 0) {
            Element e;
            e.end = close + endTag.size();
            e.whole = text.substr(start, e.end - start);
            e.inner = text.substr(open + 1, close - open - 1);
            return e;
        }
        pos = close + endTag.size();
    }
}

std::string decode(std::string_view text)
{
    std::string s(text);
    if (s.find('&') == std::string::npos)
        return s;
    replaceAll(s, "&amp;", "&");
    replaceAll(s, "&lt;", "<");
    replaceAll(s, "&gt;", ">");
    replaceAll(s, "&quot;", "\"");
    replaceAll(s, "&apos;", "'");
    return s;
}

void encodeAppend(std::string &out, std::string_view text)
{
    for (const char c : text) {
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

std::string encode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    encodeAppend(out, text);
    return out;
}

std::string firstValue(std::string_view text, std::string_view name)
{
    const auto e = findElement(text, name);
    return e ? decode(e->inner) : std::string();
}

} // namespace qelv::wirelane::xml
