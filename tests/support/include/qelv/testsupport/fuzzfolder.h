#pragma once

// A private folder for fuzz targets that work on files: under /dev/shm when it can be used (no
// disk writes and syncs at every input), else the temporary folder; made on first use and
// removed when the process ends.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace qelv::testsupport {

inline const std::string &fuzzFolder()
{
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        const fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                              : fs::temp_directory_path();
        std::string tmpl = (base / "qelv_fuzz_XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        static std::string made;
        made = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return tmpl;
    }();
    return folder;
}

} // namespace qelv::testsupport
