/*
 * Checks the two module-side differences. AppPath follows the shell state's current
 * sub-application path and ignores gsAppPath. Each INI writer leaves a missing file uncreated and
 * returns false, writes into an existing file so the value reads back as text, and keeps the
 * file's other lines. The tests change the process-wide shellState directly.
 */
#include "qelv/toolshed/toolshed.h"

#include "qelv/core/inifile.h"
#include "qelv/keystone/frameinterface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using namespace qelv;

TEST(Toolshed, AppPathIsTheCurrentSubApplicationFolder)
{
    // shellState is shared by the whole process; gsAppPath gets a value so the first check proves
    // AppPath does not fall back to it.
    auto &state = keystone::shellState();
    state.gsAppPath = "/opt/app/";
    state.gsCurSubAppPath.clear();
    EXPECT_EQ(toolshed::AppPath(), "");
    state.gsCurSubAppPath = "/opt/app/ZEDOV";
    EXPECT_EQ(toolshed::AppPath(), "/opt/app/ZEDOV/");
    state.gsCurSubAppPath = "/opt/app/ZEDOV/";
    EXPECT_EQ(toolshed::AppPath(), "/opt/app/ZEDOV/");
    // Cleared so later tests in the same process do not inherit an entered sub-application.
    state.gsCurSubAppPath.clear();
}

TEST(Toolshed, IniWritersWriteOnlyIntoAFileThatExists)
{
    char tmpl[] = "/tmp/qelv_toolshed_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why the template is a writable char array and
    // not a literal.
    const fs::path dir = ::mkdtemp(tmpl);
    const std::string existing = (dir / "Exists.ini").string();
    const std::string missing = (dir / "Missing.ini").string();
    // The leading comment line lets the final check prove that the writers keep lines they do not
    // touch.
    std::ofstream(existing) << "; kept\n[SysConfig]\n";
    const DateTime day = DateTime::fromDate(2026, 5, 31);

    struct Writer
    {
        const char *key;
        std::function<bool(const std::string &)> write;
        const char *value;
    };
    // Each entry pairs a writer call with the text ReadIniValueStr must give back: true reads as
    // "1" and the date as "2026-05-31".
    const std::vector<Writer> writers = {
        {"S", [](auto &f) { return toolshed::WriteIniValueString(f, "SysConfig", "S", "一"); },
         "一"},
        {"I", [](auto &f) { return toolshed::WriteIniValueInt(f, "SysConfig", "I", 42); }, "42"},
        {"B", [](auto &f) { return toolshed::WriteIniValueBool(f, "SysConfig", "B", true); }, "1"},
        {"D", [&](auto &f) { return toolshed::WriteIniValueDate(f, "SysConfig", "D", day); },
         "2026-05-31"},
        {"F", [](auto &f) { return toolshed::WriteIniValueFloat(f, "SysConfig", "F", 1.5); }, "1.5"},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.key);
        // The missing file is tried first, so the check below shows the refused call created
        // nothing before the same writer succeeds on the existing file.
        EXPECT_FALSE(w.write(missing));
        EXPECT_FALSE(fs::exists(missing));
        ASSERT_TRUE(w.write(existing));
        std::string value;
        ASSERT_TRUE(ReadIniValueStr(existing, "SysConfig", w.key, value, ""));
        EXPECT_EQ(value, w.value);
    }
    // Read after all five writers have run, so the first line must have survived every rewrite.
    std::ifstream in(existing);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "; kept");
    fs::remove_all(dir);
}
