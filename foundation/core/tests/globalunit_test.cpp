/*
 * Tests the general helper library with GoogleTest: column and padding helpers, comma and
 * Chinese-capital amount formatting, configuration text and variant conversions, accounting dates,
 * path and whole-file helpers, a guarded recursive delete, process launching, lock-key LEDs and
 * the per-user registry store. Each test builds its files under its own TestDir. Tests that change
 * process-wide state, such as the application path, environment variables or file modes, set it
 * back before they end so later tests start clean. The registry tests take the store location from
 * QELV_CONFIG_HOME or HOME, so they set those variables themselves.
 */
#include "qelv/core/globalunit.h"

#include "testdir.h"

#include "qelv/core/gbk.h"
#include "qelv/core/notifier.h"
#include "qelv/core/process.h"
#include "qelv/core/registry.h"
#include "qelv/core/userfolders.h"
#include "qelv/testsupport/environment.h"
#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qelv;
namespace fs = std::filesystem;

// GetColCount("a,b,c") is 2, so by these checks it counts separators, not fields, and "" gives 0.
// GetCol counts from 0 and gives "" past the last field; it also splits GBK text ("代码|名称" field 1
// is "名称"). SetCol always ends the result with a separator and pads missing fields: field 2 of ""
// becomes ",,X,".
TEST(Columns, CountReadAndReplaceFields)
{
    EXPECT_EQ(GetColCount("a,b,c", ','), 2);
    EXPECT_EQ(GetColCount("", ','), 0);
    EXPECT_EQ(GetCol("a,b,c", 1, ','), "b");
    EXPECT_EQ(GetCol("a,b,c", 2, ','), "c");
    EXPECT_EQ(GetCol("a,b,c", 3, ','), "");
    EXPECT_EQ(GetCol("代码|名称", 1, '|'), "名称");
    EXPECT_EQ(SetCol("a,b,c", "X", 1, ','), "a,X,c,");
    EXPECT_EQ(SetCol("", "X", 2, ','), ",,X,");
    EXPECT_EQ(SetCol("a", "X", 0, ','), "X,");
}

// FillStr measures in bytes: longer text is cut to the width, and shorter text is padded with the
// fill, or a blank when the fill is empty. saLeft pads in front, saRight behind. The fill is added
// whole, so "ab" to width 4 gives "7abab". FillStrW counts characters instead: "税务" is 2 wide, so
// two "*" reach width 4.
TEST(TextNumbers, PaddingSeparatorsAndReplacing)
{
    EXPECT_EQ(FillStr("12345", "", 3, saRight), "123");
    EXPECT_EQ(FillStr("7", "0", 3, saLeft), "007");
    EXPECT_EQ(FillStr("7", "", 3, saRight), "7  ");
    EXPECT_EQ(FillStr("7", "ab", 4, saRight), "7abab"); // a long fill may overshoot
    EXPECT_EQ(FillStr("税务", "", 3, saRight), "税");   // GBK bytes, never half a character
    EXPECT_EQ(FillStrW("税务", "*", 4, saLeft), "**税务");
    // ReplaceStr ignores case, so both "X" and "x" are replaced.
    EXPECT_EQ(ReplaceStr("aXbxc", "x", "-"), "a-b-c");
    EXPECT_EQ(StrAsComma("123"), "123");
    EXPECT_EQ(StrAsComma("123456"), "123,456");
    EXPECT_EQ(StrAsComma("1234567"), "1,234,567");
    // FloatAsComma rounds to two decimals, or to three when the flag is true (1234567.0125 gives
    // ".013"), and keeps the sign of a value that rounds to zero: -0.001 gives "-0.00".
    EXPECT_EQ(FloatAsComma(-1234.5, false), "-1,234.50");
    EXPECT_EQ(FloatAsComma(1234567.0125, true), "1,234,567.013");
    EXPECT_EQ(FloatAsComma(-0.001, false), "-0.00");
    EXPECT_EQ(FloatAsComma(Currency::fromDouble(-1234.5), false), "-1,234.50");
    // Text that is not a number formats as zero.
    EXPECT_EQ(SFloatAsComma("abc", false), "0.00");
    // IntAsComma drops the fraction toward zero: -1234567.9 gives -1,234,567, not -1,234,568.
    EXPECT_EQ(IntAsComma(-1234567.9), "-1,234,567");
    EXPECT_EQ(CommaTrim("1,234,567.00"), "1234567.00");
    // ResizeStrLength cuts the string at its first NUL byte.
    std::string z("abc\0def", 7);
    ResizeStrLength(z);
    EXPECT_EQ(z, "abc");
    // With true, FetchHeadstrTrim returns the trimmed text before the first separator and removes
    // it and the separator from s. With false, s is left alone. Without a separator the whole
    // trimmed text is the head, and s becomes "" when removal is asked.
    std::string s = " head |rest|x";
    EXPECT_EQ(FetchHeadstrTrim(true, "|", s), "head");
    EXPECT_EQ(s, "rest|x");
    s = " all ";
    EXPECT_EQ(FetchHeadstrTrim(false, "|", s), "all");
    EXPECT_EQ(s, " all ");
    EXPECT_EQ(FetchHeadstrTrim(true, "|", s), "all");
    EXPECT_EQ(s, "");
}

TEST(TextNumbers, AmountInChineseCapitals)
{
    struct Case
    {
        double value;
        const char *out;
    };
    // Zero digits between groups collapse to one 零 (1001 gives 壹仟零壹元整). An amount with a 分 digit
    // has no closing 整, while one ending at 元 or 角 gets it. Less than half a 分 gives just 零.
    // 100000000001 is past the range and comes back as comma text with two decimals.
    const Case cases[] = {
        {1001, "壹仟零壹元整"},
        {1.05, "壹元零伍分"},
        {10.5, "壹拾元零伍角整"},
        {100000000, "壹亿元整"},
        {102300000, "壹亿零贰佰叁拾万元整"},
        {-25.3, "负贰拾伍元叁角整"},
        {0.005, "零"},
        {100200000, "壹亿零贰拾万元整"},
        {110000000, "壹亿壹仟万元整"},
        {100000, "壹拾万元整"},
        {100010000, "壹亿零壹万元整"},
        {0.01, "壹分"},
        {0.5, "伍角整"},
        {1000000000, "壹拾亿元整"},
        {12345678901.23, "壹佰贰拾叁亿肆仟伍佰陆拾柒万捌仟玖佰零壹元贰角叁分"},
        {100000000001.0, "100,000,000,001.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FloatToCCurrency(c.value), c.out) << c.value;
    // The Currency overload gives the same text as the double for the same amount.
    EXPECT_EQ(FloatToCCurrency(Currency::fromDouble(1.05)), "壹元零伍分");
}

TEST(Conversions, ConfigurationTextsAndVariants)
{
    // IntStrToBool trims blanks and takes "true" or "1"; "yes" is false.
    EXPECT_TRUE(IntStrToBool(" true "));
    EXPECT_TRUE(IntStrToBool("1"));
    EXPECT_FALSE(IntStrToBool("yes"));
    // A leading "$" marks hex: "$1F" is 31. Text that cannot be read gives 0.
    EXPECT_EQ(IntStrToInt("$1F"), 31);
    EXPECT_EQ(IntStrToInt("-12"), -12);
    EXPECT_EQ(IntStrToInt("abc"), 0);
    // IntStrToColor keeps all 32 bits unsigned, so "$FFFFFFFF" does not turn negative.
    EXPECT_EQ(IntStrToColor("$00E6EEEE"), 0x00E6EEEEu);
    EXPECT_EQ(IntStrToColor("$FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(IntStrToFloat("2.5"), 2.5);
    EXPECT_EQ(IntStrToFloat("x"), 0.0);
    // Alignment names match ignoring case: taCenter is 2, taRightJustify 1, and anything else,
    // "left" included, 0.
    EXPECT_EQ(IntStrToAlignment("taCenter"), 2);
    EXPECT_EQ(IntStrToAlignment("TARIGHTJUSTIFY"), 1);
    EXPECT_EQ(IntStrToAlignment("left"), 0);
    // The second argument picks "1"/"0" over "True"/"False". StrToBoolFormat accepts only the
    // exact text "True".
    EXPECT_EQ(BoolToStrFormat(true, true), "1");
    EXPECT_EQ(BoolToStrFormat(false, false), "False");
    EXPECT_TRUE(StrToBoolFormat("True"));
    EXPECT_FALSE(StrToBoolFormat("true"));
    EXPECT_FALSE(StrToBoolFormat("0"));

    // A number here is an optional leading minus, digits and at most one point, with blanks around
    // it. Exponents, a plus sign and empty or blank text are refused.
    for (const char *num : {"-12.5", "-", "12", " 3.0 "})
        EXPECT_TRUE(OleVarIsNum(Variant(num))) << num;
    for (const char *bad : {"1e5", "+1", "1.2.3", "1-2", "", "  "})
        EXPECT_FALSE(OleVarIsNum(Variant(bad))) << bad;
    EXPECT_FALSE(OleVarIsNum(Variant::null()));
    EXPECT_TRUE(OleVarIsNum(Variant(42)));
    EXPECT_EQ(OleVarToNum(Variant("-12.5")), -12.5);
    EXPECT_EQ(OleVarToNum(Variant("-")), 0.0); // passes the check but does not convert
    // OleVarToInt drops the fraction toward zero: -12.5 gives -12.
    EXPECT_EQ(OleVarToInt(Variant("-12.5")), -12);
    EXPECT_EQ(OleVarToStr(Variant()), "");
    EXPECT_EQ(OleVarToStr(Variant("x")), "x");
    EXPECT_FALSE(OleVarIsStr(Variant::null()));

    Variant v;
    // A variant built from bytes gives back the same bytes, NUL and 0xff included.
    StreamToVariant(std::string("\x00\x01\xff", 3), v);
    std::string back;
    VariantToStream(v, back);
    EXPECT_EQ(back, std::string("\x00\x01\xff", 3));
}

TEST(Dates, AccountingMonthAndFormats)
{
    const DateTime jan15 = DateTime::fromDate(2024, 1, 15);
    // The accounting month is the month before the date's month, crossing the year: 2024-01-15
    // gives 202312 and 2024-03-31 gives 202402.
    EXPECT_EQ(GetAccountantYM(jan15), "202312");
    EXPECT_EQ(GetAccountantYM(DateTime::fromDate(2024, 3, 31)), "202402");
    EXPECT_EQ(GetAccountantCYM(jan15), "2023年12月");
    EXPECT_EQ(GetYM(jan15), "202401");
    EXPECT_EQ(GetCDate(jan15), "2024年01月15日");
    EXPECT_EQ(GetCYM(jan15), "2024年01月");
    // IntToDate splits yyyymmdd, keeps a minus sign and pads the year with zeros: 123 gives
    // "0000/01/23".
    EXPECT_EQ(IntToDate(20240131), "2024/01/31");
    EXPECT_EQ(IntToDate(-20240131), "-2024/01/31");
    EXPECT_EQ(IntToDate(123), "0000/01/23");
    EXPECT_EQ(IntToCDate(20240131), "2024年01月31日");
    EXPECT_EQ(IntToCYM(202401), "2024年01月");
    EXPECT_EQ(IntToTime(83005), "08:30:05");
    // ValidDate follows leap years: 2024-02-29 exists and 2023-02-29 does not. Negative values are
    // invalid.
    EXPECT_TRUE(ValidDate(20240229));
    EXPECT_FALSE(ValidDate(20230229));
    EXPECT_FALSE(ValidDate(-1));

    DateParts p;
    p.year = 2024;
    p.month = 2;
    p.day = 9;
    p.hour = 7;
    p.minute = 5;
    p.second = 3;
    const DateTime d = DateTime::fromParts(p);
    EXPECT_EQ(DateToFormatStr(d), "2024-02-09");
    EXPECT_EQ(DateTimeToFormatStr(d), "2024-02-09 07:05:03");
    EXPECT_EQ(TimeToFormatStr(d), "07:05:03");
    EXPECT_EQ(GetDate(d), "20240209");
    EXPECT_EQ(GetTime(d), "070503");
    EXPECT_EQ(GetYear(d) * 10000 + GetMonth(d) * 100 + GetDay(d), 20240209);
    // The current date is eight characters, in the yyyymmdd form GetDate writes.
    EXPECT_EQ(GetCurrentDate().size(), 8u);
    EXPECT_EQ(GetCurrentAccountantYM(), GetAccountantYM(DateTime::now()));

    // Both take "yyyymm". The last day ends at 23:59:59.999, and 2024 being a leap year gives the
    // 29th. Unreadable or empty text throws std::invalid_argument.
    EXPECT_EQ(DateTimeToFormatStr(GetFirstDay("202402")), "2024-02-01 00:00:00");
    EXPECT_EQ(GetLastDay("202402").format("yyyy-mm-dd hh:nn:ss.zzz"), "2024-02-29 23:59:59.999");
    EXPECT_THROW(GetFirstDay("2024xx"), std::invalid_argument);
    EXPECT_THROW(GetLastDay(""), std::invalid_argument);
    int y = 0, m = 0;
    // PreMonthOfADay returns the previous month's year and month through its reference arguments.
    PreMonthOfADay(jan15, y, m);
    EXPECT_EQ(y * 100 + m, 202312);
    EXPECT_EQ(DateToFormatStr(StartOfThePreMonth(jan15)), "2023-12-01");
    EXPECT_EQ(EndOfThePreMonth(jan15).format("yyyy-mm-dd hh:nn:ss.zzz"), "2023-12-31 23:59:59.999");
}

TEST(Folders, PathHelpersAndFileLists)
{
    TestDir dir;
    // PutPathEnd trims blanks and adds "/" unless the path already ends in "/" or "\\". Blank-only
    // text gives "".
    EXPECT_EQ(PutPathEnd(" /a/b "), "/a/b/");
    EXPECT_EQ(PutPathEnd("/a/b/"), "/a/b/");
    EXPECT_EQ(PutPathEnd("C:\\x\\"), "C:\\x\\");
    EXPECT_EQ(PutPathEnd("   "), "");
    // ValidatePathName returns an existing folder unchanged. It gives "" for a missing one and for
    // "/".
    EXPECT_EQ(ValidatePathName(dir.path()), dir.path());
    EXPECT_EQ(ValidatePathName(dir.file("none")), "");
    EXPECT_EQ(ValidatePathName("/"), "");
    EXPECT_TRUE(ValidateFileName("申报表.xml"));
    for (const char *bad : {"a\\b", "a:b", "a/b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"})
        EXPECT_FALSE(ValidateFileName(bad)) << bad;

    testsupport::writeFile(dir.file("a.txt"), "x");
    fs::create_directory(dir.file("sub"));
    ::chmod(dir.file("sub").c_str(), 0555);
    std::vector<std::string> list;
    // The path is trimmed first. The listing holds only the regular file, not the read-only
    // subfolder.
    ReadFileToList(" " + dir.path() + " ", list);
    EXPECT_EQ(list, std::vector<std::string>{dir.file("a.txt")});
    ::chmod(dir.file("sub").c_str(), 0755);
    list.clear();
    // Given a file rather than a folder, the list holds just that file.
    ReadFileToList(dir.file("a.txt"), list);
    EXPECT_EQ(list, std::vector<std::string>{dir.file("a.txt")});

    EXPECT_GT(MDiskSize(dir.path()), 0);
    EXPECT_GE(MDiskFree(dir.path()), 0);
    // MDiskFree gives -1 for a path that does not exist.
    EXPECT_EQ(MDiskFree(dir.file("none")), -1);
}

TEST(Folders, RecursiveDeleteStaysInsideTheApplicationFolder)
{
    TestDir app, outside;
    fs::create_directories(app.file("Temp/deep/er"));
    testsupport::writeFile(app.file("Temp/deep/er/f.txt"), "x");
    testsupport::writeFile(outside.file("keep.txt"), "keep");
    fs::create_directory_symlink(outside.path(), app.file("Temp/link"));
    fs::create_directory_symlink(outside.path(), app.file("linkdir"));

    // With an explicit application folder, each of these is refused: empty text, "/", the
    // application folder itself, a folder outside it, a relative path, and a symlink or a path
    // through one.
    EXPECT_EQ(DeleteDirFull("", app.path()), kDeleteRefused);
    EXPECT_EQ(DeleteDirFull("/", app.path()), kDeleteRefused);
    EXPECT_EQ(DeleteDirFull(app.path(), app.path()), kDeleteRefused);
    EXPECT_EQ(DeleteDirFull(outside.path(), app.path()), kDeleteRefused);
    // The text starts inside the application folder, but its ".." parts lead to the outside
    // folder. It is refused, so ".." is resolved before the inside check.
    EXPECT_EQ(DeleteDirFull(app.file("Temp/../../") + fs::path(outside.path()).filename().string(),
                            app.path()),
              kDeleteRefused);
    EXPECT_EQ(DeleteDirFull(app.file("linkdir"), app.path()), kDeleteRefused);
    EXPECT_EQ(DeleteDirFull(app.file("linkdir/x"), app.path()), kDeleteRefused);
    EXPECT_EQ(DeleteDirFull("Temp", app.path()), kDeleteRefused); // relative
    EXPECT_TRUE(fs::exists(outside.file("keep.txt")));

    // The one-argument form uses the folder set by SetAppPath, and it refuses when none is set.
    SetAppPath("");
    EXPECT_EQ(DeleteDirFull(app.file("Temp")), kDeleteRefused); // no application folder yet
    SetAppPath(app.path());
    EXPECT_EQ(AppPath(), app.path() + "/");
    // Success is 0. The whole tree goes, including the symlink inside Temp.
    EXPECT_EQ(DeleteDirFull(app.file("Temp")), 0);
    EXPECT_FALSE(fs::exists(app.file("Temp")));
    EXPECT_EQ(testsupport::readFile(outside.file("keep.txt")),
              "keep"); // the link inside was not followed
    // Deleting a folder that no longer exists gives a nonzero result.
    EXPECT_NE(DeleteDirFull(app.file("Temp")), 0);
    // Clears the application path so later tests do not inherit it.
    SetAppPath("");
}

TEST(WholeFiles, AppendSaveAndLoad)
{
    TestDir dir;
    const std::string f = dir.file("out.dat");
    // WriteStrToFile appends rather than replaces, so two writes give "abcd".
    EXPECT_TRUE(WriteStrToFile("ab", f));
    EXPECT_TRUE(WriteStrToFile("cd", f));
    EXPECT_EQ(testsupport::readFile(f), "abcd");

    // WriteTextFile writes GBK bytes and adds ".txt" unless the name already ends in lower-case
    // ".txt". "note.TXT" therefore becomes "note.TXT.txt".
    EXPECT_TRUE(WriteTextFile("税", dir.file("note.TXT")));
    EXPECT_EQ(testsupport::readFile(dir.file("note.TXT.txt")), text::toGbk("税"));
    EXPECT_TRUE(WriteTextFile("x", dir.file("plain.txt")));
    EXPECT_EQ(testsupport::readFile(dir.file("plain.txt")), "x");

    std::string s = "old";
    EXPECT_TRUE(ReadFileToStr(f, s));
    EXPECT_EQ(s, "abcd");
    // On failure ReadFileToStr clears its output and posts the "文件不存在！" notice.
    EXPECT_FALSE(ReadFileToStr(dir.file("none"), s));
    EXPECT_EQ(s, "");
    EXPECT_EQ(lastNotice(), "文件不存在！");

    // SaveStrToFile refuses empty content and leaves the file as it was. It still replaces a
    // read-only file and creates missing parent folders.
    EXPECT_FALSE(SaveStrToFile(f, ""));
    EXPECT_EQ(testsupport::readFile(f), "abcd");
    ::chmod(f.c_str(), 0444);
    EXPECT_TRUE(SaveStrToFile(f, "new"));
    EXPECT_EQ(testsupport::readFile(f), "new");
    EXPECT_TRUE(SaveStrToFile(dir.file("a/b/c.txt"), "deep"));
    EXPECT_EQ(testsupport::readFile(dir.file("a/b/c.txt")), "deep");

    s = "kept";
    // Unlike ReadFileToStr, LoadFileToStr leaves its output untouched when the file is missing.
    EXPECT_FALSE(LoadFileToStr(dir.file("none"), s));
    EXPECT_EQ(s, "kept");
    EXPECT_TRUE(LoadFileToStr(dir.file("a/b/c.txt"), s));
    EXPECT_EQ(s, "deep");
}

TEST(System, HostAddressesAndProcesses)
{
    // Names resolve to IPv4 text. Empty or unresolvable names give "".
    EXPECT_EQ(GetWIPByHosName("localhost"), "127.0.0.1");
    EXPECT_EQ(GetWIPByHosName(""), "");
    EXPECT_EQ(GetWIPByHosName("no-such-host.invalid"), "");

    // The child's exit status is returned. A program that cannot start, or an empty argument list,
    // gives -1.
    EXPECT_EQ(WinExecAndWait32({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(WinExecAndWait32({"/nonexistent/program"}), -1);
    EXPECT_EQ(WinExecAndWait32({}), -1);
    // Arguments are handed over as they are, never read by a shell.
    TestDir dir;
    const std::string marker = dir.file("marker");
    // ls exits with 2 because it looked for a file literally named "x; touch …", so the touch
    // never ran.
    EXPECT_EQ(WinExecAndWait32({"ls", "x; touch " + marker}), 2);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(System, LockKeysFollowTheKeyboardLeds)
{
    TestDir leds;
    // Each entry is a folder named like a kernel LED, optionally holding a brightness file.
    const auto led = [&](const std::string &name, const char *brightness) {
        std::filesystem::create_directories(leds.file(name));
        if (brightness)
            testsupport::writeFile(leds.file(name + "/brightness"), brightness);
    };
    led("input3::capslock", "0\n");
    led("input7::capslock", "1\n"); // a second keyboard with the LED lit
    led("input3::numlock", "0\n");
    led("input3::scrolllock", nullptr);
    led("phy0-led::scrolllock-x", "1\n");
    struct Case
    {
        const char *led;
        bool lit;
    };
    // capslock is lit because one of its two keyboards is lit. scrolllock stays unlit: input3 has
    // no brightness file, and "scrolllock-x" does not match the name exactly. An LED with no
    // folder at all, like kana, is unlit.
    for (const Case &c : {Case{"capslock", true}, Case{"numlock", false}, Case{"scrolllock", false},
                          Case{"kana", false}})
        EXPECT_EQ(LockLedStatus(c.led, leds.path()), c.lit) << c.led;
    // A missing LED folder reads as unlit.
    EXPECT_FALSE(LockLedStatus("capslock", leds.file("missing")));
}

TEST(Registry, TypedValuesInThePerUserStore)
{
    TestDir dir;
    ::setenv("QELV_CONFIG_HOME", dir.file("cfg").c_str(), 1);
    EXPECT_EQ(RegistryFile(), dir.file("cfg/registry.ini"));
    // QELV_CONFIG_HOME moves the store to registry.ini inside it. Until a value is written, reads
    // give the default.
    EXPECT_EQ(ReadRegValueInt("Software\\Qelv\\", "Main", "Count", 7), 7);

    EXPECT_TRUE(WriteRegValueInt("Software\\Qelv\\", "Main", "Count", -5));
    EXPECT_TRUE(WriteRegValueString("Software\\Qelv\\", "Main", "Name", " 扣缴 \"x\" "));
    EXPECT_TRUE(WriteRegValueBool("Software\\Qelv\\", "Main", "On", true));
    const unsigned char bin[] = {0x00, 0x7f, 0xff};
    EXPECT_TRUE(WriteRegValueBin("Software\\Qelv\\", "Main", "Blob", bin, 3));
    // A string holding a line break is refused and nothing is stored.
    EXPECT_FALSE(WriteRegValueString("Software\\Qelv\\", "Main", "Bad", "a\nb"));

    // Value names match ignoring case, so "count" finds "Count".
    EXPECT_EQ(ReadRegValueInt("Software\\Qelv\\", "Main", "count", 0), -5);
    EXPECT_EQ(ReadRegValueStr("Software\\Qelv\\", "Main", "Name", ""), " 扣缴 \"x\" ");
    EXPECT_TRUE(ReadRegValueBool("Software\\Qelv\\", "Main", "On", false));
    EXPECT_EQ(ReadRegValueStr("Software\\Qelv\\", "Main", "Count", "d"), "d"); // other type
    EXPECT_EQ(ReadRegValueInt("Software\\Qelv\\", "Other", "Count", 9), 9);

    unsigned char buf[3] = {};
    // ReadRegValueBin returns the number of bytes copied. It throws std::runtime_error when the
    // buffer is too small or the value is not binary, and gives 0 for a missing value.
    EXPECT_EQ(ReadRegValueBin("Software\\Qelv\\", "Main", "Blob", buf, 3), 3);
    EXPECT_TRUE(std::equal(buf, buf + 3, bin));
    unsigned char small[2] = {};
    EXPECT_THROW(ReadRegValueBin("Software\\Qelv\\", "Main", "Blob", small, 2), std::runtime_error);
    EXPECT_THROW(ReadRegValueBin("Software\\Qelv\\", "Main", "Name", buf, 3), std::runtime_error);
    EXPECT_EQ(ReadRegValueBin("Software\\Qelv\\", "Main", "None", buf, 3), 0);

    struct stat st
    {};
    ASSERT_EQ(::stat(RegistryFile().c_str(), &st), 0);
    // The store file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::unsetenv("QELV_CONFIG_HOME");
}

// Without HOME (or with one that is not an absolute path) the store is under the home folder the
// password database gives, never a shared or the current folder. A store that others may write
// to, or whose folder they may, is not used: readers give their defaults, writers fail.
TEST(Registry, TheStoreIsTheUsersOwn)
{
    // The expected home comes from the password database, which is where the store must land when
    // HOME is unusable.
    const passwd *pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const std::string home = pw->pw_dir;
    // HOME unset, empty and relative each fall back to the same home folder.
    for (const char *value : {static_cast<const char *>(nullptr), "", "relative/home"}) {
        testsupport::ScopedEnv env;
        env.unset("QELV_CONFIG_HOME");
        env.unset("XDG_CONFIG_HOME");
        if (value)
            env.set("HOME", value);
        else
            env.unset("HOME");
        EXPECT_EQ(user::homeFolder(), home);
        EXPECT_EQ(RegistryFile(), home + "/.config/qelv/registry.ini");
    }

    TestDir dir;
    testsupport::ScopedEnv env;
    env.set("QELV_CONFIG_HOME", dir.file("cfg"));
    ASSERT_TRUE(WriteRegValueInt("Software\\Qelv\\", "Main", "Count", 3));
    // A store file open to all (0666) or a store folder open to all (0777) makes reads give the
    // default and writes fail. Putting the old mode back brings 3 back, so the stored value was
    // never touched.
    for (const auto &[path, mode] : {std::pair{RegistryFile(), 0666}, {dir.file("cfg"), 0777}}) {
        SCOPED_TRACE(path);
        struct stat st
        {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
        EXPECT_EQ(ReadRegValueInt("Software\\Qelv\\", "Main", "Count", 7), 7);
        EXPECT_FALSE(WriteRegValueInt("Software\\Qelv\\", "Main", "Count", 4));
        ASSERT_EQ(::chmod(path.c_str(), st.st_mode & 07777), 0);
        EXPECT_EQ(ReadRegValueInt("Software\\Qelv\\", "Main", "Count", 7), 3);
    }

    // Nor is a registry file made in a folder that others can write to.
    ASSERT_EQ(::mkdir(dir.file("open").c_str(), 0700), 0);
    // The mode is set with chmod after mkdir because the umask could clear bits that mkdir was
    // given.
    ASSERT_EQ(::chmod(dir.file("open").c_str(), 0777), 0);
    env.set("QELV_CONFIG_HOME", dir.file("open"));
    EXPECT_FALSE(WriteRegValueInt("Software\\Qelv\\", "Main", "Count", 4));
    // The refused write left no registry file behind.
    EXPECT_NE(::access(RegistryFile().c_str(), F_OK), 0);
}
