// Fuzz target: the archive reader. The input is a zip file, unpacked under small limits. On
// success every listed file exists in the folder and nothing else is there; on failure the folder
// is empty.

#include "qelv/testsupport/files.h"
#include "qelv/testsupport/fuzzfolder.h"
#include "qelv/tripwire/zipsvc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    namespace fs = std::filesystem;
    const std::string zip = qelv::testsupport::fuzzFolder() + "/fuzz.zip";
    const fs::path out = qelv::testsupport::fuzzFolder() + "/out";
    fs::remove_all(out);
    fs::create_directories(out);
    qelv::testsupport::writeFile(zip, std::string_view(reinterpret_cast<const char *>(data), size));

    qelv::tripwire::UnzipLimits limits;
    limits.maxEntries = 64;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    limits.ratioFreeBytes = 64 << 10;
    std::vector<std::string> files;
    std::string error;
    qelv::tripwire::UnzipError code = qelv::tripwire::UnzipError::None;
    const bool ok = qelv::tripwire::UnZipFileList(zip, out.string(), files, limits, &error, &code);
    std::set<std::string> listed(files.begin(), files.end());
    std::set<std::string> present;
    for (const auto &e : fs::directory_iterator(out))
        present.insert(e.path().string());
    if (ok != (code == qelv::tripwire::UnzipError::None) || (!ok && error.empty()))
        std::abort();
    if (ok ? present != listed : !present.empty() || !files.empty())
        std::abort();
    std::uintmax_t total = 0;
    for (const std::string &f : present)
        total += fs::file_size(f);
    if (total > limits.maxTotalBytes)
        std::abort();
    return 0;
}
