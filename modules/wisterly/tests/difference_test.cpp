#include "qelv/wisterly/difference.h"

#include "qelv/core/datavo.h"
#include "qelv/core/inifile.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/wisterly/folders.h"
#include "qelv/wisterly/startupservices.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qelv;
using namespace qelv::wisterly;
namespace fs = std::filesystem;

namespace {

std::string readText(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeText(const std::string &file, const std::string &text)
{
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string parameter(const char *name, const char *type, const char *value)
{
    return std::string("<DIFF-PARAMETER><NAME>") + name + "</NAME><TYPE>" + type +
           "</TYPE><VALUE>" + value + "</VALUE></DIFF-PARAMETER>";
}

std::string file(const std::string &name, const char *type, const std::string &target)
{
    return "<DIFF-FILE><NAME>" + name + "</NAME><TYPE>" + type + "</TYPE><TARGETDIR>" + target +
           "</TARGETDIR></DIFF-FILE>";
}

std::string document(const char *zcode, const std::string &parameters, const std::string &files = {})
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DIFF ZCODE=\"") + zcode +
           "\"><DIFF-PARAMETERS>" + parameters + "</DIFF-PARAMETERS><DIFF-FILES>" + files +
           "</DIFF-FILES></DIFF>";
}

// A sub-application folder with its difference folder, registered as the current one.
class Differences : public ::testing::Test
{
public:
    void SetUp() override
    {
        sub = tmp.path().toStdString() + "/ZEDOV/";
        diff = sub + "AppComs/difference/";
        fs::create_directories(diff);
        info.VERSION = "1.0";
        auto &s = keystone::shellState();
        s.gsCurSubAppPath = sub;
        s.gsCurSubAppInfo = &info;
        s.gsCurSubAppVo = &bag;
        StartUpServices fakes;
        fakes.log = [this](const std::string &t) { logs.push_back(t); };
        previous = setStartUpServices(fakes);
    }
    void TearDown() override
    {
        setStartUpServices(previous);
        auto &s = keystone::shellState();
        s.gsCurSubAppPath.clear();
        s.gsCurSubAppInfo = nullptr;
        s.gsCurSubAppVo = nullptr;
    }
    std::string cookie(const char *key) const
    {
        IniFile f;
        f.load(sub + "cookie.ini");
        return f.readString("Difference", key, "<missing>");
    }

    QTemporaryDir tmp;
    std::string sub, diff;
    keystone::TSubAppInfo info;
    TDataVO bag;
    std::vector<std::string> logs;
    StartUpServices previous;
};

} // namespace

// The common file, then the region folders that prefix the code, shortest prefix first (among
// equal lengths in name order): the longest prefix's value wins; a file whose ZCODE is not its
// folder's is skipped without failure; typed values.
TEST_F(Differences, TheLongestMatchingRegionWins)
{
    writeText(diff + "SysDifference.xml",
              document("", parameter("Level", "string", "common") +
                               parameter("OnlyCommon", "string", "  blanks kept  ") +
                               parameter("Escaped", "string", "a&amp;amp;lt;b")));
    writeText(diff + "44/SysDifference.xml",
              document("44",
                       parameter("Level", "string", "44") + parameter("Count", "INTEGER", "12") +
                           parameter("BadCount", "integer", "12x") +
                           parameter("Rate", "float", "0.25") + parameter("BadRate", "Float", "x") +
                           parameter("On", "boolean", "TRUE") +
                           parameter("OnNumber", "boolean", "2") + parameter("Off", "boolean", "0") +
                           parameter("Neither", "boolean", "maybe")));
    writeText(diff + "44-b/SysDifference.xml", document("44", parameter("Order", "string", "44-b")));
    writeText(diff + "44-a/SysDifference.xml", document("44", parameter("Order", "string", "44-a")));
    writeText(diff + "4403-city/SysDifference.xml",
              document("4403", parameter("Level", "string", "4403-city")));
    writeText(diff + "440-wrong/SysDifference.xml",
              document("4404", parameter("Level", "string", "wrong zone")));
    writeText(diff + "4404/SysDifference.xml",
              document("4404", parameter("Level", "string", "4404")));
    writeText(diff + "-x/SysDifference.xml", document("", parameter("Level", "string", "-x")));
    writeText(diff + "44-notes.txt", "a plain file");

    std::vector<std::string> folders;
    CollectRegionFolders("440305", folders);
    EXPECT_EQ(folders, (std::vector<std::string>{"44=44", "44=44-a", "44=44-b", "44=44-notes.txt",
                                                 "440=440-wrong", "4403=4403-city"}));
    std::vector<std::string> sorted = {"4403=a", "44=b", "440=c", "44=d"};
    SortByPrefixLength(sorted);
    EXPECT_EQ(sorted, (std::vector<std::string>{"44=b", "44=d", "440=c", "4403=a"}));

    EXPECT_EQ(ApplyRegionalDifferences("440305", true), 0) << testing::PrintToString(logs);
    EXPECT_EQ(bag.getStringParameter("Level", ""), "4403-city");
    EXPECT_EQ(bag.getStringParameter("Order", ""), "44-b");
    EXPECT_EQ(bag.getStringParameter("OnlyCommon", ""), "  blanks kept  ");
    EXPECT_EQ(bag.getStringParameter("Escaped", ""), "a&lt;b");
    EXPECT_EQ(bag.getIntParameter("Count", -1), 12);
    EXPECT_EQ(bag.getIntParameter("BadCount", -1), 0);
    EXPECT_DOUBLE_EQ(bag.getDoubleParameter("Rate", -1), 0.25);
    EXPECT_DOUBLE_EQ(bag.getDoubleParameter("BadRate", -1), 0);
    EXPECT_TRUE(bag.getBoolParameter("On", false));
    EXPECT_TRUE(bag.getBoolParameter("OnNumber", false));
    EXPECT_FALSE(bag.getBoolParameter("Off", true));
    EXPECT_FALSE(bag.getBoolParameter("Neither", true));
    EXPECT_TRUE(logs.empty());
    EXPECT_EQ(cookie("lastRevenueCode"), "440305");
    EXPECT_EQ(cookie("lastVersion"), "1.0");

    // Without the whole code the first character is dropped: "40305" matches no folder.
    TDataVO other;
    EXPECT_EQ(ApplyRegionalDifferences("440305", false, &other), 0);
    EXPECT_EQ(other.getStringParameter("Level", ""), "common");

    // A broken file and an entry without its NAME count as failures; the others still apply.
    writeText(diff + "44-a/SysDifference.xml", "<DIFF ZCODE=\"44\"><DIFF-PARAMETERS>");
    writeText(diff + "44/SysDifference.xml",
              document("44", "<DIFF-PARAMETER><TYPE>string</TYPE><VALUE>x</VALUE>"
                             "</DIFF-PARAMETER>" +
                                 parameter("Level", "string", "44")));
    TDataVO third;
    EXPECT_EQ(ApplyRegionalDifferences("440305", true, &third), 1);
    EXPECT_EQ(third.getStringParameter("Level", ""), "4403-city");
    EXPECT_EQ(logs,
              (std::vector<std::string>{"解析系统差异化配置文件发生错误：目标位置DIFF-PARAMETER!",
                                        "差异化配置文件有错误!"}));
}

// Files are copied only when the version or the region changed since the last application that
// copied everything. A missing source is logged and makes the result 1 (the other entries and the
// parameters are still applied); a file a folder copy skips is logged and passed over. Either
// leaves cookie.ini as it was, and the next start tries again.
TEST_F(Differences, FilesAreCopiedWhenVersionOrRegionChanged)
{
    writeText(diff + "SysDifference.xml",
              document("", "", file("Notice.txt", "0", "") + file("forms", "1", "Forms")));
    writeText(diff + "Notice.txt", "common notice");
    writeText(diff + "forms/a.xml", "<a/>");
    writeText(diff + "forms/empty/.keep", "");
    fs::remove(diff + "forms/empty/.keep");
    writeText(diff + "11/SysDifference.xml", document("11", "", file("Notice.txt", "0", "Doc\\")));
    writeText(diff + "11/Notice.txt", "regional notice");
    fs::create_directories(sub + "Doc");

    EXPECT_EQ(ApplyRegionalDifferences("110108", true), 0) << testing::PrintToString(logs);
    EXPECT_EQ(readText(sub + "Notice.txt"), "common notice");
    EXPECT_EQ(readText(sub + "Doc/Notice.txt"), "regional notice");
    EXPECT_EQ(readText(sub + "Forms/a.xml"), "<a/>");
    EXPECT_TRUE(fs::is_directory(sub + "Forms/empty"));

    // Same version and region: nothing is copied again.
    writeText(diff + "Notice.txt", "new common notice");
    EXPECT_EQ(ApplyRegionalDifferences("110108", true), 0);
    EXPECT_EQ(readText(sub + "Notice.txt"), "common notice");

    // A new version copies again.
    info.VERSION = "1.1";
    EXPECT_EQ(ApplyRegionalDifferences("110108", true), 0);
    EXPECT_EQ(readText(sub + "Notice.txt"), "new common notice");
    EXPECT_EQ(cookie("lastVersion"), "1.1");

    // Another region with a missing source: logged with the path, the next entry and the
    // parameters still applied, the result 1, cookie unchanged.
    writeText(diff + "12/SysDifference.xml",
              document("12", parameter("Region", "string", "12"),
                       file("Gone.txt", "0", "") + file("Notice.txt", "0", "Doc")));
    writeText(diff + "12/Notice.txt", "notice of 12");
    TDataVO twelve;
    EXPECT_EQ(ApplyRegionalDifferences("120101", true, &twelve), 1);
    EXPECT_EQ(logs, std::vector<std::string>{"找不到差异化文件" + diff + "12/Gone.txt"});
    EXPECT_EQ(twelve.getStringParameter("Region", ""), "12");
    EXPECT_EQ(readText(sub + "Doc/Notice.txt"), "notice of 12");
    EXPECT_EQ(cookie("lastRevenueCode"), "110108");
    // The next start tries again and succeeds once the file is there.
    writeText(diff + "12/Gone.txt", "here now");
    EXPECT_EQ(ApplyRegionalDifferences("120101", true), 0);
    EXPECT_EQ(readText(sub + "Gone.txt"), "here now");
    EXPECT_EQ(cookie("lastRevenueCode"), "120101");

    // A region whose folder copy skips a file it cannot write: logged, passed over (the result
    // 0), cookie unchanged; copied and recorded at the next start once it can be.
    writeText(diff + "13/SysDifference.xml", document("13", "", file("forms", "1", "Forms")));
    writeText(diff + "13/forms/b.xml", "<b/>");
    fs::create_directories(sub + "Forms/b.xml");
    logs.clear();
    EXPECT_EQ(ApplyRegionalDifferences("130101", true), 0);
    EXPECT_EQ(logs, std::vector<std::string>{"拷贝差异化文件" + diff + "13/forms/b.xml失败"});
    EXPECT_EQ(cookie("lastRevenueCode"), "120101");
    fs::remove(sub + "Forms/b.xml");
    EXPECT_EQ(ApplyRegionalDifferences("130101", true), 0);
    EXPECT_EQ(readText(sub + "Forms/b.xml"), "<b/>");
    EXPECT_EQ(cookie("lastRevenueCode"), "130101");
}

// A file entry copies only from inside its difference folder into the sub-application folder;
// a refused entry is logged and makes the result 1, and the entries after it are still copied.
TEST_F(Differences, EntriesThatLeaveTheirFoldersAreRefused)
{
    const std::string outside = tmp.path().toStdString() + "/outside/";
    writeText(outside + "secret.txt", "secret");
    writeText(diff + "ok.txt", "ok");
    fs::create_symlink(outside, diff + "link");
    struct Case
    {
        const char *name;
        std::string entry;
    };
    const Case cases[] = {
        {"TARGETDIR climbing out", file("ok.txt", "0", "../x")},
        {"absolute TARGETDIR", file("ok.txt", "0", outside)},
        {"drive-letter TARGETDIR", file("ok.txt", "0", "C:\\x")},
        {"NAME climbing out", file("../../outside/secret.txt", "0", "")},
        {"absolute NAME", file(outside + "secret.txt", "0", "")},
        {"NAME through a link", file("link/secret.txt", "0", "")},
        {"folder climbing out", file("..", "1", "")},
        {"TARGETDIR of a folder copy climbing out", file("link", "1", "..\\..\\outside\\y")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        fs::remove(sub + "cookie.ini");
        fs::remove(sub + "ok.txt");
        writeText(diff + "SysDifference.xml",
                  document("", "", c.entry + file("ok.txt", "0", "")));
        EXPECT_EQ(ApplyRegionalDifferences("110108", true), 1);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs[0].find("拒绝拷贝"), std::string::npos) << logs[0];
        EXPECT_EQ(readText(sub + "ok.txt"), "ok");
        EXPECT_FALSE(fs::exists(sub + "cookie.ini"));
        EXPECT_FALSE(fs::exists(sub + "secret.txt"));
        EXPECT_FALSE(fs::exists(tmp.path().toStdString() + "/x"));
        EXPECT_FALSE(fs::exists(outside + "y"));
    }
}

// The folder copy: recursive below a destination without a trailing separator, overwriting or
// keeping existing files, empty folders, links left alone, a file that cannot be copied skipped.
TEST(FolderCopy, CopiesEverythingOrSaysItDidNot)
{
    QTemporaryDir tmp;
    const std::string from = tmp.path().toStdString() + "/from";
    const std::string to = tmp.path().toStdString() + "/to/deep";
    writeText(from + "/a.txt", "a");
    writeText(from + "/sub/b.txt", "b");
    fs::create_directories(from + "/emptysub");
    writeText(tmp.path().toStdString() + "/elsewhere.txt", "x");
    fs::create_symlink(tmp.path().toStdString() + "/elsewhere.txt", from + "/link.txt");

    ASSERT_TRUE(CopyFolder(from, to, false));
    EXPECT_EQ(readText(to + "/a.txt"), "a");
    EXPECT_EQ(readText(to + "/sub/b.txt"), "b");
    EXPECT_TRUE(fs::is_directory(to + "/emptysub"));
    EXPECT_FALSE(fs::exists(to + "/link.txt"));

    writeText(from + "/a.txt", "a2");
    writeText(from + "/sub/b.txt", "b2");
    ASSERT_TRUE(CopyFolder(from, to, true));
    EXPECT_EQ(readText(to + "/a.txt"), "a");      // kept
    EXPECT_EQ(readText(to + "/sub/b.txt"), "b2"); // sub-folders always overwrite
    ASSERT_TRUE(CopyDir(from, to, false));
    EXPECT_EQ(readText(to + "/a.txt"), "a2");

    fs::create_directories(tmp.path().toStdString() + "/empty");
    EXPECT_TRUE(CopyFolder(tmp.path().toStdString() + "/empty", to + "2", false));
    EXPECT_TRUE(fs::is_directory(to + "2"));
    EXPECT_FALSE(CopyFolder(tmp.path().toStdString() + "/missing", to, false));
    EXPECT_FALSE(CopyDir("", to, false));

    // A file that cannot be written is skipped and named; the others are copied.
    fs::create_directories(to + "/blocked.txt");
    writeText(from + "/blocked.txt", "c");
    writeText(from + "/a.txt", "a3");
    std::vector<std::string> skipped;
    EXPECT_TRUE(CopyFolder(from, to, false, &skipped));
    EXPECT_EQ(skipped, std::vector<std::string>{from + "/blocked.txt"});
    EXPECT_EQ(readText(to + "/a.txt"), "a3");
}

TEST(FolderHelpers, PathsAndUnescape)
{
    const std::pair<std::string, std::string> unescape[] = {
        {"&amp;lt;", "&lt;"},   {"a&lt;b&gt;c", "a<b>c"}, {"&quot;x&apos;", "\"x'"},
        {"&amp;amp;", "&amp;"}, {"plain", "plain"},
    };
    for (const auto &[in, out] : unescape)
        EXPECT_EQ(XmlUnescape(in), out) << in;
    EXPECT_EQ(AddTrailingBackslash("   "), "");
    EXPECT_EQ(AddTrailingBackslash(" /a/b "), "/a/b/");
    EXPECT_EQ(AddTrailingBackslash("/a/b/"), "/a/b/");

    QTemporaryDir tmp;
    const std::string nested = tmp.path().toStdString() + "/x/y/z/";
    MakeFolderPath(nested);
    EXPECT_TRUE(FolderExists(nested));
    EXPECT_FALSE(FolderExists(nested + "none"));
    EXPECT_FALSE(FolderExists(""));
    MakeFolderPath("/");
    EXPECT_TRUE(FolderExists("/"));
}
