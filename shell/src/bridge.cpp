#include "bridge.h"

#include "qelv/core/funcparams.h"

namespace qelv::shell::fnd {

char* getMem(int size)
{
    char* p = nullptr;
    if (!VornGetMem(p, size))
        return nullptr;
    return p;
}

void freeMem(char* p)
{
    VornFreeMem(p);
}

std::string getParam(std::string_view params, std::string_view name)
{
    return GetFuncParamsValue(params, name);
}

std::string setParam(std::string_view params, std::string_view name, std::string_view value)
{
    return SetFuncParamsValue(params, name, value);
}

// Interim until the message catalogue and the log are merged.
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

#include <fstream>
#include <sstream>

namespace qelv::shell::fnd {

bool decipherFile(const std::string& path, std::string& plain, std::string& reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "file cannot be read";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    plain = ss.str();
    return true;
}

bool encipherFile(const std::string& path, const std::string& plain, std::string& reason)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << plain;
    if (!out) {
        reason = "file cannot be written";
        return false;
    }
    return true;
}

} // namespace qelv::shell::fnd
