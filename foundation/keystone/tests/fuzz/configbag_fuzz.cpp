// Fuzz target: a configuration file loaded into a configuration bag. Every entry of the bag is
// a section's line list whose keys read through the configuration lookup; a key set in a
// section the file does not have is saved and reads back after a new load.

#include "qelv/core/datavo.h"
#include "qelv/core/gbk.h"
#include "qelv/core/object.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/testsupport/files.h"
#include "qelv/testsupport/fuzzfolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qelv;
    using namespace qelv::keystone;
    ShellState &state = shellState();
    state.gsAppPath = testsupport::fuzzFolder() + "/";
    const std::string file = ConfigFilePath(kSysConfigFile);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    testsupport::writeFile(file, std::string_view(reinterpret_cast<const char *>(data), size));

    TDataVO bag;
    if (!LoadIniToDataVO(file, &bag))
        std::abort();
    state.gsSysConfigVO = &bag;
    for (int i = 0; i < bag.getCount(); ++i) {
        const std::string section = bag.GetParamName(i);
        const auto *lines = bag.getObject<TStringList>(section);
        if (!lines)
            std::abort();
        for (const std::string &line : lines->lines) {
            const std::string key = TStringList::nameOf(line);
            if (GetSysConfigParam(section, key, "\x01") != lines->value(key))
                std::abort();
        }
    }
    const std::string section = "FuzzCheck";
    const bool fileHasIt = text::lowerAscii(
                               std::string_view(reinterpret_cast<const char *>(data), size))
                               .find("fuzzcheck") != std::string::npos;
    SetSysConfigParam(section, "Key", "value");
    SetSysConfigParam("SysCofig", "FrameDisplay", "");
    (void) SaveSysConfigFile();
    TDataVO again;
    if (!LoadIniToDataVO(file, &again))
        std::abort();
    state.gsSysConfigVO = &again;
    if (GetSysConfigParam(section, "Key", "") != "value" && !fileHasIt)
        std::abort();
    state.gsSysConfigVO = nullptr;
    return 0;
}
