#include "bridge.h"

// Interim forms until the foundation packages are merged.
#include <cstdlib>
#include <cstring>

namespace qelv::shell::fnd {

char* getMem(int size)
{
    if (size <= 0)
        return nullptr;
    return static_cast<char*>(std::calloc(size_t(size), 1));
}

void freeMem(char* p)
{
    std::free(p);
}

std::string getParam(std::string_view params, std::string_view name)
{
    size_t start = 0;
    while (start <= params.size()) {
        size_t end = params.find(';', start);
        std::string_view item = params.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == name && eq + 1 < item.size())
            return std::string(item.substr(eq + 1));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return {};
}

std::string setParam(std::string_view params, std::string_view name, std::string_view value)
{
    std::string s(params);
    if (!s.empty() && s.back() != ';')
        s += ';';
    s += name;
    s += '=';
    s += value;
    return s;
}

std::string getMsg(int code, std::initializer_list<std::string_view> params)
{
    std::string s = "[" + std::to_string(code) + "]";
    for (auto p : params) {
        s += ' ';
        s += p;
    }
    return s;
}

void logError(std::string_view) {}
void logInfo(std::string_view) {}

} // namespace qelv::shell::fnd
