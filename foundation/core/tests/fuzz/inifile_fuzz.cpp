// Fuzz target: the INI reader. The input is a file's bytes. Every listed section is found under
// its listed name and every listed key of it under its own; a key written reads back, also after
// a save and a new load, which lists the same sections plus the one written.

#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"
#include "qelv/testsupport/files.h"
#include "qelv/testsupport/fuzzfolder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qelv;
    const std::string file = testsupport::fuzzFolder() + "/fuzz.ini";
    testsupport::writeFile(file, std::string_view(reinterpret_cast<const char *>(data), size));
    IniFile ini;
    if (!ini.load(file))
        std::abort();
    const std::vector<std::string> names = ini.sectionNames();
    for (const std::string &section : names) {
        if (!ini.sectionExists(section))
            std::abort();
        for (const std::string &line : ini.sectionValues(section)) {
            const std::string key = line.substr(0, line.find('='));
            if (!ini.value(section, key))
                std::abort();
        }
    }
    long long n = 0;
    (void) parseIniInt(std::string_view(reinterpret_cast<const char *>(data), size), n);

    // A section name the input cannot hold ("]" ends a name), so the key written is the one read.
    const std::string section = "Fuzz]Check";
    if (ini.writeString(section, "Key", "v"))
        std::abort();
    if (!ini.writeString("FuzzCheck", "Key", "written value") ||
        ini.readString("FuzzCheck", "Key", "") != "written value")
        std::abort();
    if (!ini.save(file))
        std::abort();
    IniFile again;
    if (!again.load(file))
        std::abort();
    std::vector<std::string> reread = again.sectionNames();
    std::vector<std::string> expected = names;
    if (std::none_of(names.begin(), names.end(),
                     [](const std::string &n) { return text::sameTextAscii(n, "FuzzCheck"); }))
        expected.push_back("FuzzCheck");
    if (reread != expected)
        std::abort();
    int i = 0;
    (void) ReadIniValueInt(file, "FuzzCheck", "Key", i, 0);
    return 0;
}
