/*
 * Converts raw configuration text into typed values such as text, flags, integers, colours,
 * alignment and bold, and reads a key's text through one of two reader callbacks chosen by the
 * key's store. Failed parses give zero or false instead of errors, so callers always get a usable
 * value.
 */
#include "qelv/core/configkeys.h"

#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"

#include <charconv>
#include <climits>

namespace qelv::config {

std::string asText(std::string_view t)
{
    return std::string(t);
}

std::string asLowerText(std::string_view t)
{
    return text::lowerAscii(t);
}

// Only "TRUE" in any case or "1", after trimming, counts as true, so "yes" or "2" give false.
bool asFlag(std::string_view t)
{
    const std::string v = text::upperAscii(text::trim(t));
    return v == "TRUE" || v == "1";
}

bool isOne(std::string_view t)
{
    return t == "1";
}

bool isNotZero(std::string_view t)
{
    return t != "0";
}

std::int32_t asInteger(std::string_view t)
{
    long long v = 0;
    if (!parseIniInt(t, v))
        return 0;
    // Values outside int32 are kept only when written in hex. For example, "$FFFFFFFF" parses to
    // 4294967295 and comes back as -1 with the same bits, while decimal "4294967295" gives 0.
    if (v >= INT32_MIN && v <= INT32_MAX)
        return static_cast<std::int32_t>(v);
    // Colours are written as hexadecimal $00BBGGRR; one up to $FFFFFFFF keeps its 32 bits.
    const std::string s = text::trim(t);
    const bool hex = s.find('$') != std::string::npos || s.find("0x") != std::string::npos ||
                     s.find("0X") != std::string::npos;
    return hex && v > 0 && v <= 0xFFFFFFFFLL
               ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v))
               : 0;
}

std::int32_t asDecimal(std::string_view t)
{
    const std::string s = text::trim(t);
    std::int32_t v = 0;
    // from_chars takes no leading '+' or spaces, and the end check rejects trailing text, so
    // "12px" gives 0.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return 0;
    return v;
}

std::uint32_t asColour(std::string_view t)
{
    return static_cast<std::uint32_t>(asInteger(t));
}

int asAlignment(std::string_view t)
{
    const std::string v = text::upperAscii(t);
    if (v == "TARIGHTJUSTIFY")
        return 1;
    if (v == "TACENTER")
        return 2;
    return 0;
}

bool isBold(std::string_view t)
{
    return text::upperAscii(text::trim(t)) == "FSBOLD";
}

std::string readText(const KeyInfo &key, const Reader &system, const Reader &user,
                     std::string_view schemeSection)
{
    // User keys use the user reader. System and Scheme keys both use the system reader, and Scheme
    // keys read the supplied section instead of their own.
    const Reader &reader = key.store == Store::User ? user : system;
    const std::string section(key.store == Store::Scheme ? schemeSection : key.section);
    const std::string def(key.def);
    // An empty reader falls back to the key's default without reading.
    std::string value = reader ? reader(section, std::string(key.name), def) : def;
    // With blankIsDefault set, a value that trims to nothing also yields the default.
    if (key.blankIsDefault && text::trim(value).empty())
        return def;
    return value;
}

} // namespace qelv::config
