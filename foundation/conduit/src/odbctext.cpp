// The connection texts the ODBC back-end hands the drivers: texts travel as UTF-8 on every type.

#include "qelv/conduit/database.h"
#include "qelv/core/gbk.h"

#include <cstdlib>
#include <vector>

namespace qelv::conduit {
namespace {

struct Item
{
    std::string key;  // upper case, trimmed
    std::string text; // as written, without its ";"
};

// The items of a connection text; a ";" inside braces belongs to the value.
std::vector<Item> items(const std::string &text)
{
    std::vector<Item> out;
    std::size_t start = 0;
    bool braced = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size()) {
            if (text[i] == '{' && !braced)
                braced = true;
            else if (text[i] == '}' && braced)
                braced = i + 1 < text.size() && text[i + 1] == '}' ? (++i, true) : false;
            if (text[i] != ';' || braced)
                continue;
        }
        std::string item = text.substr(start, i - start);
        start = i + 1;
        if (text::trim(item).empty())
            continue;
        const auto eq = item.find('=');
        out.push_back({text::upperAscii(text::trim(item.substr(0, eq))), std::move(item)});
    }
    return out;
}

bool names(const std::vector<Item> &list, std::string_view key)
{
    for (const auto &i : list)
        if (i.key == key)
            return true;
    return false;
}

} // namespace

std::string odbcValue(std::string_view value)
{
    if (value.find_first_of(";{}= ") == std::string_view::npos)
        return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

std::string odbcConnectionText(const ConnectParams &params, int dialect)
{
    const std::vector<Item> list = items(params.odbc);
    std::string out;
    if (dialect == kDialectMySql) {
        // MariaDB's driver: UTF-8 whatever the text says, the rows a statement matched counted
        // as the MariaDB client counts them, and forward-only results read from the server as
        // the cursor moves instead of whole before the first row.
        constexpr long kFoundRows = 2, kNoCache = 1048576;
        long option = 0;
        for (const auto &i : list) {
            if (i.key == "CHARSET")
                continue;
            if (i.key == "OPTION" || i.key == "OPTIONS") {
                option |= std::strtol(i.text.c_str() + i.text.find('=') + 1, nullptr, 10);
                continue;
            }
            out += i.text + ";";
        }
        out += "CHARSET=utf8mb4;OPTION=" + std::to_string(option | kFoundRows | kNoCache) + ";";
        if (!names(list, "READ_TIMEOUT"))
            out += "READ_TIMEOUT=" + std::to_string(params.readTimeoutSec) + ";";
        if (!names(list, "WRITE_TIMEOUT"))
            out += "WRITE_TIMEOUT=" + std::to_string(params.writeTimeoutSec) + ";";
    } else {
        for (const auto &i : list)
            out += i.text + ";";
        // FreeTDS converts to and from the client character set it is told.
        if ((dialect == kDialectMsde || dialect == kDialectSqlServer) &&
            !names(list, "CLIENTCHARSET"))
            out += "ClientCharset=UTF-8;";
    }
    if (!params.user.empty())
        out += "UID=" + odbcValue(params.user) + ";";
    if (!params.password.empty())
        out += "PWD=" + odbcValue(params.password) + ";";
    return out;
}

std::string oracleClientLanguage(std::string_view current)
{
    const std::string now = text::trim(current);
    const std::size_t dot = now.find('.');
    const std::string place = dot == std::string::npos ? now : now.substr(0, dot);
    return (place.empty() ? std::string("AMERICAN_AMERICA") : place) + ".AL32UTF8";
}

} // namespace qelv::conduit
