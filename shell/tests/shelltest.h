#pragma once

// Fixtures shared by the shell tests: a fresh application folder, the test modules copied into
// it and the environment rules of the test modules.

#include "qelv/testsupport/files.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace shelltest {

inline std::string binDir()
{
    const char *d = std::getenv("QELV_BIN_DIR");
    return d ? d : "";
}

inline std::string sourceDir()
{
    const char *d = std::getenv("QELV_SOURCE_DIR");
    return d ? d : "";
}

// Copies lib<stem>.so from the build folder to folder/lib<stem>.so.
inline void copyModule(const std::string &stem, const std::string &folder)
{
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(binDir() + "/lib" + stem + ".so", folder + "/lib" + stem + ".so",
                               std::filesystem::copy_options::overwrite_existing);
}

using qelv::testsupport::readFile;
using qelv::testsupport::writeFile;

inline std::vector<std::string> readLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Sets the environment rules of the test modules for one test and clears them afterwards.
class ModuleRules
{
public:
    ~ModuleRules()
    {
        for (const auto &k : m_keys)
            unsetenv(k.c_str());
    }
    void set(const std::string &exportName, const std::string &rule,
             const std::string &prefix = "SHELLTEST_")
    {
        std::string key = prefix + exportName;
        setenv(key.c_str(), rule.c_str(), 1);
        m_keys.push_back(key);
    }
    void log(const std::string &file) { set("LOG", file); }

private:
    std::vector<std::string> m_keys;
};

} // namespace shelltest
