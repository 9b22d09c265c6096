// A module for every module TYPE whose answers the tests choose through the environment:
// SHELLTEST_<export> = "" or unset (true), "false" (false without reason), "false:<reason>",
// "throw", "set:<parameter string>" (true, answer written to the buffer), "replace:<parameter string>"
// (true, answer in a new buffer that replaces the shell's), or "after1:<rule>". Each call appends
// "<export>|<input>" to the file named by SHELLTEST_LOG.

#include "qelv/core/funcparams.h"
#include "qelv/platform/moduleabi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace {

void record(const char *name, const char *input)
{
    const char *log = std::getenv("SHELLTEST_LOG");
    if (!log || !*log)
        return;
    if (FILE *f = std::fopen(log, "a")) {
        std::fprintf(f, "%s|%s\n", name, input ? input : "");
        std::fclose(f);
    }
}

void put(char **buffer, const std::string &text, size_t size)
{
    if (!buffer || !*buffer)
        return;
    std::string t = text.substr(0, size - 1);
    std::memcpy(*buffer, t.c_str(), t.size() + 1);
}

int answer(const char *name, char **buffer, size_t size)
{
    record(name, buffer && *buffer ? *buffer : "");
    std::string key = std::string("SHELLTEST_") + name;
    const char *v = std::getenv(key.c_str());
    std::string rule = v ? v : "";
    // "after1:<rule>": the first call succeeds, later ones follow the rule.
    static std::map<std::string, int> counts;
    if (rule.rfind("after1:", 0) == 0) {
        if (counts[name]++ == 0)
            return 1;
        rule = rule.substr(7);
    }
    if (rule.empty())
        return 1;
    if (rule == "throw")
        throw std::runtime_error(std::string(name) + " failed inside");
    if (rule == "false")
        return 0;
    if (rule.rfind("false:", 0) == 0) {
        put(buffer, "ResultMsgStr=" + rule.substr(6), size);
        return 0;
    }
    if (rule.rfind("set:", 0) == 0) {
        put(buffer, rule.substr(4), size);
        return 1;
    }
    if (rule.rfind("replace:", 0) == 0) {
        // Releases the shell's buffer and answers in a buffer of its own.
        qelv::VornFreeMem(*buffer);
        char *own = nullptr;
        qelv::VornGetMem(own, std::int32_t(size));
        qelv::WriteParamBuffer(own, rule.substr(8));
        *buffer = own;
        return 1;
    }
    if (rule == "overrun") {
        // Fills the whole buffer without a terminating NUL.
        if (buffer && *buffer)
            std::memset(*buffer, 'x', size);
        return 1;
    }
    return 1;
}

} // namespace

#define TEST_EXPORT(name, size) \
    QELV_MODULE_EXPORT int name(void *, char **buffer) \
    { \
        return answer(#name, buffer, size); \
    }
#define TEST_WIDGET_EXPORT(name, size) \
    QELV_MODULE_EXPORT int name(void *, void *, char **buffer) \
    { \
        return answer(#name, buffer, size); \
    }

TEST_EXPORT(InitSubModelParameter, 255)
TEST_EXPORT(UpdateZeqData, 255)
TEST_EXPORT(LoadCommunications, 255)
TEST_EXPORT(LoadLoginForm, 500)
TEST_EXPORT(InitGlobalUserInfo, 500)
TEST_EXPORT(FilterUserAuthrz, 500)
TEST_EXPORT(LoadSelectCompanyForm, 500)
TEST_EXPORT(InitGlobalCompanyInfo, 500)
TEST_EXPORT(LoadUpdateProc, 255)
TEST_EXPORT(LoadInitProc, 255)
TEST_EXPORT(FreeDLLProc, 500)
TEST_WIDGET_EXPORT(ReceiveNewBulletin, 255)
TEST_WIDGET_EXPORT(ImportBulletinMeaage, 255)
TEST_WIDGET_EXPORT(PopupBulletin, 255)
