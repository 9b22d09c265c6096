/*
 * Tests the INI reader and writer on GBK files, through the profile-style free functions that open
 * the file on each call and through an IniFile object loaded once. By these checks, section and
 * key names match ignoring case and surrounding blanks. Values are trimmed unless quoted. A write
 * rewrites only the line it touches, or adds one, and keeps the rest of the file byte for byte,
 * CRLF endings included. Each test works on its own file in a TestDir.
 */
#include "qelv/core/inifile.h"

#include "testdir.h"

#include "qelv/core/gbk.h"
#include "qelv/core/notifier.h"
#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qelv;

namespace {

// A GBK file with CRLF line ends, comments, blank lines and Chinese names and values.
std::string fixture()
{
    // Blanks around the section name, the key and the value, a quoted value, an empty value and
    // the comments each back one of the checks below.
    return text::toGbk("; 系统配置\r\n"
                       "[ NameConfig ]\r\n"
                       "  BaseAppCode = 01 \r\n"
                       "单位名称=扣缴义务人\r\n"
                       "Quoted=\" spaced \"\r\n"
                       "Empty=\r\n"
                       "; trailing comment\r\n"
                       "\r\n"
                       "[RunParameter]\r\n"
                       "Count=$1F\r\n"
                       "Flag=2\r\n"
                       "When=2024-01-31 08:30:00\r\n"
                       "Rate=0.125\r\n"
                       "Bad=abc\r\n");
}

} // namespace

TEST(IniFile, ReadsLikeTheProfileFunctions)
{
    TestDir dir;
    const std::string f = dir.file("SysConfig.ini");
    testsupport::writeFile(f, fixture());

    std::string s;
    // The requested section name is also matched after trimming and ignoring case. " 01 " reads
    // back as "01".
    EXPECT_TRUE(ReadIniValueStr(f, "nameconfig", "BASEAPPCODE", s, "00"));
    EXPECT_EQ(s, "01");
    EXPECT_TRUE(ReadIniValueStr(f, " NameConfig", "单位名称", s, ""));
    EXPECT_EQ(s, "扣缴义务人");
    EXPECT_TRUE(ReadIniValueStr(f, "NameConfig", "Quoted", s, ""));
    // The quotes are stripped and the blanks inside them kept.
    EXPECT_EQ(s, " spaced ");
    EXPECT_TRUE(ReadIniValueStr(f, "NameConfig", "Empty", s, "def"));
    EXPECT_EQ(s, ""); // an empty value is not the default
    // True means the file was read, not that the key exists. A missing key or section still gives
    // true with the default.
    EXPECT_TRUE(ReadIniValueStr(f, "NameConfig", "Missing", s, "def"));
    EXPECT_EQ(s, "def");
    EXPECT_TRUE(ReadIniValueStr(f, "NoSection", "BaseAppCode", s, "def"));
    EXPECT_EQ(s, "def");

    int i = 0;
    // "$1F" reads as hex 31. "abc" cannot be read, so the default -1 is used.
    EXPECT_TRUE(ReadIniValueInt(f, "RunParameter", "Count", i, -1));
    EXPECT_EQ(i, 31);
    EXPECT_TRUE(ReadIniValueInt(f, "RunParameter", "Bad", i, -1));
    EXPECT_EQ(i, -1);
    bool b = false;
    // "2" reads as true. Unreadable text gives the default.
    EXPECT_TRUE(ReadIniValueBool(f, "RunParameter", "Flag", b, false));
    EXPECT_TRUE(b);
    EXPECT_TRUE(ReadIniValueBool(f, "RunParameter", "Bad", b, false));
    EXPECT_FALSE(b);
    DateTime d;
    EXPECT_TRUE(ReadIniValueDateTime(f, "RunParameter", "When", d, DateTime()));
    EXPECT_EQ(d.format("yyyy-mm-dd hh:nn:ss"), "2024-01-31 08:30:00");
    // An unreadable date gives the default exactly, here DateTime(5.0).
    EXPECT_TRUE(ReadIniValueDate(f, "RunParameter", "Bad", d, DateTime(5.0)));
    EXPECT_EQ(d, DateTime(5.0));
    double x = 0;
    EXPECT_TRUE(ReadIniValueFloat(f, "RunParameter", "Rate", x, 0));
    EXPECT_EQ(x, 0.125);

    std::vector<std::string> lines{"stale"};
    // The list is replaced, not appended to, so "stale" is gone. It holds "key=value" lines
    // trimmed and unquoted, with comments and blank lines dropped.
    EXPECT_TRUE(ReadIniSectionValue(f, "NAMECONFIG", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"BaseAppCode=01", "单位名称=扣缴义务人",
                                               "Quoted= spaced ", "Empty="}));
    EXPECT_TRUE(IniSectionIsExist(f, "runparameter"));
    EXPECT_FALSE(IniSectionIsExist(f, "Other"));
}

// A name cut inside a GBK character (a lone lead byte at its end, after a blank) loses the half
// character when decoded; what remains is trimmed again, so every listed section and key is
// found under the name it is listed with.
TEST(IniFile, EveryListedNameIsFoundUnderThatName)
{
    TestDir dir;
    const std::string f = dir.file("cut.ini");
    testsupport::writeFile(f, "[AB \x81]\nK1 \x81=1\n"
                              "[\x81]\nK2=2\n" +
                                  text::toGbk("[ 名称 ") + "\xB0]\n" + text::toGbk("键 ") +
                                  "\xB0 = 3\n");
    IniFile ini;
    ASSERT_TRUE(ini.load(f));
    const std::vector<std::string> names = ini.sectionNames();
    // "[AB \x81]" keeps "AB " once the half character goes, and is trimmed again to "AB". "[\x81]"
    // is left with the empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"AB", "", "名称"}));
    std::vector<std::string> values;
    for (const std::string &section : names) {
        EXPECT_TRUE(ini.sectionExists(section)) << section;
        for (const std::string &line : ini.sectionValues(section)) {
            // The key is the text before the first "=", as sectionValues writes it.
            const std::string key = line.substr(0, line.find('='));
            const std::optional<std::string> v = ini.value(section, key);
            EXPECT_TRUE(v) << section << " / " << key;
            values.push_back(key + "=" + v.value_or("?"));
        }
    }
    EXPECT_EQ(values, (std::vector<std::string>{"K1=1", "K2=2", "键=3"}));
}

TEST(IniFile, MissingFileGivesDefaultFalseAndNotice)
{
    TestDir dir;
    const std::string f = dir.file("none.ini");
    std::string s = "x";
    // With the file missing, every reader returns false and still fills in its default.
    EXPECT_FALSE(ReadIniValueStr(f, "a", "b", s, "def"));
    EXPECT_EQ(s, "def");
    int i = 1;
    EXPECT_FALSE(ReadIniValueInt(f, "a", "b", i, 7));
    EXPECT_EQ(i, 7);
    std::vector<std::string> lines;
    EXPECT_FALSE(ReadIniSectionValue(f, "a", lines));
    EXPECT_FALSE(IniFileIsExist(f));
    EXPECT_FALSE(IniSectionIsExist(f, "a"));
    // The notice is the path followed by "不存在！".
    EXPECT_EQ(lastNotice(), f + "不存在！");
}

TEST(IniFile, WritesInPlaceKeepingEverythingElse)
{
    TestDir dir;
    const std::string f = dir.file("SysConfig.ini");
    testsupport::writeFile(f, fixture());

    // Changing an existing key rewrites its line as plain "Key=value", dropping the old blanks.
    // The section header stays as written. A new key goes after the last non-blank line of its
    // section, including a trailing comment, and before the blank line. A new section is appended
    // at the end. Bools are written as 1 and dates as yyyy-mm-dd.
    EXPECT_TRUE(WriteIniValueString(f, "NAMECONFIG", "baseappcode", "02"));
    EXPECT_TRUE(WriteIniValueString(f, "NameConfig", "新键", "新值"));
    EXPECT_TRUE(WriteIniValueBool(f, "Added", "On", true));
    EXPECT_TRUE(WriteIniValueDate(f, "Added", "Day", DateTime::fromDate(2024, 3, 1)));
    IniDeleteKey(f, "runparameter", "BAD");

    const std::string expected = text::toGbk("; 系统配置\r\n"
                                             "[ NameConfig ]\r\n"
                                             "BaseAppCode=02\r\n"
                                             "单位名称=扣缴义务人\r\n"
                                             "Quoted=\" spaced \"\r\n"
                                             "Empty=\r\n"
                                             "; trailing comment\r\n"
                                             "新键=新值\r\n"
                                             "\r\n"
                                             "[RunParameter]\r\n"
                                             "Count=$1F\r\n"
                                             "Flag=2\r\n"
                                             "When=2024-01-31 08:30:00\r\n"
                                             "Rate=0.125\r\n"
                                             "[Added]\r\n"
                                             "On=1\r\n"
                                             "Day=2024-03-01\r\n");
    EXPECT_EQ(testsupport::readFile(f), expected);
}

TEST(IniFile, TypedWritersAndReadersRoundTrip)
{
    TestDir dir;
    const std::string f = dir.file("typed.ini");
    const DateTime when = DateTime::fromParts({2024, 1, 31, 8, 30, 15, 0});
    ASSERT_TRUE(WriteIniValueInt(f, "T", "Int", -7));
    ASSERT_TRUE(WriteIniValueBool(f, "T", "Yes", true));
    ASSERT_TRUE(WriteIniValueBool(f, "T", "No", false));
    ASSERT_TRUE(WriteIniValueDateTime(f, "T", "When", when));
    ASSERT_TRUE(WriteIniValueDate(f, "T", "Day", when));
    ASSERT_TRUE(WriteIniValueTime(f, "T", "Clock", when));
    ASSERT_TRUE(WriteIniValueFloat(f, "T", "Rate", -1234.0625));
    ASSERT_TRUE(WriteIniValueString(f, "T", "Text", "扣缴 = 申报"));

    int i = 0;
    EXPECT_TRUE(ReadIniValueInt(f, "T", "Int", i, 0));
    EXPECT_EQ(i, -7);
    bool yes = false, no = true;
    EXPECT_TRUE(ReadIniValueBool(f, "T", "Yes", yes, false));
    EXPECT_TRUE(ReadIniValueBool(f, "T", "No", no, true));
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    // none is the default and the starting value, so a reader that only kept its default would
    // show up as a wrong formatted result.
    const DateTime none(0.0);
    struct Case
    {
        const char *key;
        bool (*read)(const std::string &, std::string_view, std::string_view, DateTime &, DateTime);
        const char *format;
        const char *expected;
    };
    // All three date readers share one signature, so one loop checks each reader against the value
    // written by its matching writer.
    for (const Case &c :
         {Case{"When", ReadIniValueDateTime, "yyyy-mm-dd hh:nn:ss", "2024-01-31 08:30:15"},
          Case{"Day", ReadIniValueDate, "yyyy-mm-dd hh:nn:ss", "2024-01-31 00:00:00"},
          Case{"Clock", ReadIniValueTime, "hh:nn:ss", "08:30:15"}}) {
        DateTime d = none;
        EXPECT_TRUE(c.read(f, "T", c.key, d, none)) << c.key;
        EXPECT_EQ(d.format(c.format), c.expected) << c.key;
    }
    double rate = 0;
    EXPECT_TRUE(ReadIniValueFloat(f, "T", "Rate", rate, 0));
    // -1234.0625 is exact in binary, so an equality check is enough.
    EXPECT_EQ(rate, -1234.0625);
    std::string text;
    EXPECT_TRUE(ReadIniValueStr(f, "T", "Text", text, ""));
    // Only the first "=" separates key and value, so an "=" inside the value survives.
    EXPECT_EQ(text, "扣缴 = 申报");
}

TEST(IniFile, CreatesOrRefusesFilesAndBadText)
{
    TestDir dir;
    const std::string f = dir.file("new.ini");
    // ExistingFileOnly refuses to create the file. The default mode creates it with the section
    // header.
    EXPECT_FALSE(WriteIniValueString(f, "S", "K", "v", IniWriteMode::ExistingFileOnly));
    EXPECT_FALSE(IniFileIsExist(f));
    EXPECT_TRUE(WriteIniValueInt(f, "S", "K", 42));
    int i = 0;
    EXPECT_TRUE(ReadIniValueInt(f, "s", "k", i, 0));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(WriteIniValueFloat(f, "S", "F", 1.5, IniWriteMode::ExistingFileOnly));

    // Text that would add lines, keys or sections of its own is refused.
    EXPECT_FALSE(WriteIniValueString(f, "S", "K", "1\n[Evil]\nK=2"));
    EXPECT_FALSE(WriteIniValueString(f, "S", "K=2", "1"));
    EXPECT_FALSE(WriteIniValueString(f, "S]x", "K", "1"));
    EXPECT_FALSE(WriteIniValueString(f, "", "K", "1"));
    // A file the writer creates uses "\n" line ends, and none of the refused writes changed it.
    EXPECT_EQ(testsupport::readFile(f), "[S]\nK=42\nF=1.5\n");

    // A read-only file stays as it is.
    ::chmod(f.c_str(), 0444);
    if (::access(f.c_str(), W_OK) != 0) { // root may write anyway
        EXPECT_FALSE(WriteIniValueInt(f, "S", "K", 1));
        EXPECT_EQ(testsupport::readFile(f), "[S]\nK=42\nF=1.5\n");
    }
}
