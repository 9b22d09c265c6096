/*
 * Checks the text, number, date, variant and path helpers against fixed cases. The helpers cover
 * GBK encoding, decoding and byte-counted cuts, and ASCII-only case rules. They also cover
 * Currency parsing, rounding and arithmetic, pattern formatting and parsing of doubles, and
 * DateTime day counts, formats and month steps. The rest are Variant conversions and the reducing
 * and checking of outside file names. Each case pairs an input with the exact text expected, so
 * the expected values record the rules.
 */
#include "qelv/core/currency.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/paths.h"
#include "qelv/core/variant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qelv;

TEST(Gbk, RoundTripsChineseAndMeasuresBytes)
{
    const std::string utf8 = "扣缴义务人ABC";
    const std::string gbk = text::toGbk(utf8);
    // Five Chinese characters at two bytes each plus three ASCII bytes give 13.
    EXPECT_EQ(gbk.size(), 13u);
    EXPECT_EQ(text::gbkLength(utf8), 13u);
    EXPECT_EQ(text::fromGbk(gbk), utf8);
}

TEST(Gbk, CutsWithoutSplittingCharacters)
{
    // Each of these characters is two GBK bytes, so a 5-byte limit keeps two characters (4 bytes)
    // rather than splitting the third.
    EXPECT_EQ(text::gbkLeft("扣缴义", 5), "扣缴");
    // "a" plus the next character would need 3 bytes, over the limit of 2.
    EXPECT_EQ(text::gbkLeft("a扣缴", 2), "a");
    EXPECT_EQ(text::gbkLeft("abc", 10), "abc");
    // Character 2, counting from 0, is the second Chinese one; it starts after the 1-byte "a" and
    // a 2-byte character, at byte 3.
    EXPECT_EQ(text::gbkBytePos("a扣缴b", 2), 3u);
    const std::string gbk = text::toGbk("扣缴");
    // Three bytes would cut the second character in half, so only the first two bytes are kept.
    EXPECT_EQ(text::gbkBytesLeft(gbk, 3), gbk.substr(0, 2));
}

TEST(Gbk, ToleratesBrokenInputAndMissingCharacters)
{
    std::string gbk = text::toGbk("税");
    EXPECT_EQ(text::fromGbk(gbk + gbk.substr(0, 1)), "税");    // trailing half character dropped
    EXPECT_EQ(text::toGbk("😀"), "?");                          // not in GBK
    // Each invalid or unencodable character becomes a single "?", and the characters around it are
    // kept.
    EXPECT_EQ(text::toGbk(std::string("a\xff") + "b"), "a?b"); // invalid UTF-8
    EXPECT_FALSE(text::toGbk("😀").empty());
}

// A text mixing ASCII runs, characters GBK has and lacks, wide characters and invalid bytes
// encodes as its characters one by one do.
TEST(Gbk, EncodesMixedTextAsItsCharactersOneByOne)
{
    // The pieces include a lone lead byte and a cut three-byte sequence; encoded in one text,
    // these must not absorb the character that follows them.
    const std::vector<std::string> pieces = {"扣", "缴", "AB", "义", "한", "务", " ", "😀", "x",
                                             "\xff", "税", "\xe6", "q", "\xe2\x82", "人", "!"};
    std::string whole, oneByOne;
    for (const std::string &p : pieces) {
        whole += p;
        oneByOne += text::toGbk(p);
    }
    EXPECT_EQ(text::toGbk(whole), oneByOne);
    EXPECT_EQ(text::toGbk("A扣B缴C"), "A" + text::toGbk("扣") + "B" + text::toGbk("缴") + "C");
}

// Decoding piece by piece, cut at every place, gives the whole text's decoding, invalid and
// cut characters included.
TEST(Gbk, DecodesInPiecesAsAWhole)
{
    const std::string gbk = text::toGbk("扣缴A义务人") + "\x81 \xff" + text::toGbk("税") + "\x80";
    const std::string whole = text::fromGbk(gbk);
    // Every split point from 0 to the full size is tried, including splits inside a two-byte
    // character.
    for (std::size_t cut = 0; cut <= gbk.size(); ++cut) {
        std::string out;
        std::string rest = gbk.substr(0, cut);
        // appendFromGbk returns how many bytes it consumed. At most one byte, a lead byte awaiting
        // its second, is held back.
        rest.erase(0, text::appendFromGbk(out, rest));
        EXPECT_LE(rest.size(), 1u);
        rest += gbk.substr(cut);
        // With the rest appended, the second call consumes all of it.
        EXPECT_EQ(text::appendFromGbk(out, rest), rest.size());
        EXPECT_EQ(out, whole) << "cut at " << cut;
    }
}

TEST(Text, AsciiOnlyCaseRule)
{
    EXPECT_TRUE(text::sameTextAscii("KjYwrBm", "kjywrbm"));
    EXPECT_FALSE(text::sameTextAscii("ä", "Ä")); // non-ASCII letters do not fold
    EXPECT_LT(text::compareTextAscii("abc", "ABD"), 0);
    EXPECT_EQ(text::trim(" \t x y \r\n"), "x y");
}

TEST(Currency, ParsesRoundsAndPrints)
{
    struct Case
    {
        const char *in;
        const char *shortest;
        const char *two;
    };
    // Parsing keeps four decimals with ties to even: 1.00005 becomes 1.0000 and prints as "1",
    // while 1.00015 becomes 1.0002. Printing with two decimals rounds ties away from zero: 0.025
    // gives 0.03 and -0.025 gives -0.03.
    const Case cases[] = {
        {"0.2", "0.2", "0.20"},        {"0.025", "0.025", "0.03"},
        {"-0.025", "-0.025", "-0.03"}, {"12345.6789", "12345.6789", "12345.68"},
        {"1.00005", "1", "1.00"}, // half to even at 4
        {"1.00015", "1.0002", "1.00"}, {" 7 ", "7", "7.00"},
        {"1e3", "1000", "1000.00"},
    };
    for (const Case &c : cases) {
        Currency v;
        ASSERT_TRUE(Currency::tryParse(c.in, v)) << c.in;
        EXPECT_EQ(v.toString(), c.shortest) << c.in;
        EXPECT_EQ(v.toString(2), c.two) << c.in;
    }
    Currency v;
    // Empty text, a lone sign, two points, letters, a thousands separator and an over-long run of
    // digits are all refused.
    for (const char *bad : {"", "-", "1.2.3", "abc", "1,000", "99999999999999999"})
        EXPECT_FALSE(Currency::tryParse(bad, v)) << bad;
}

TEST(Currency, ArithmeticAndDoubles)
{
    // fromRaw counts ten-thousandths: 0.1 + 0.2 comes out as 0.3, raw 3000, with no binary error.
    EXPECT_EQ(Currency::fromDouble(0.1) + Currency::fromDouble(0.2), Currency::fromRaw(3000));
    // The double nearest 1.005 lies just below it, yet it prints as 1.01, because fromDouble first
    // takes four decimals (1.0050) and then rounds to two.
    EXPECT_EQ(Currency::fromDouble(1.005).toString(2), "1.01");
    EXPECT_EQ((Currency::fromInt(3) * Currency::fromDouble(0.2)).toString(), "0.6");
    // Division keeps four decimals: 1/3 is 0.3333.
    EXPECT_EQ((Currency::fromInt(1) / Currency::fromInt(3)).toString(), "0.3333");
    EXPECT_EQ(Currency::fromDouble(2.5).rounded(0, RoundMode::HalfEven).toString(), "2");
    EXPECT_EQ(Currency::fromDouble(2.5).rounded(0, RoundMode::HalfAwayFromZero).toString(), "3");
}

TEST(NumberFormat, FormatFloatPatterns)
{
    struct Case
    {
        const char *pattern;
        double value;
        const char *out;
    };
    // Sections split by ';' serve positive, negative and zero values, and quoted text is printed
    // as written. -0.001 rounds to zero and prints without a sign.
    const Case cases[] = {
        {"0.00", 0.025, "0.03"},
        {"0.00", 0, "0.00"},
        {"0.00", -1.5, "-1.50"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"0.##", 0.2, "0.2"},
        {"0.##", 3, "3"},
        {"0", 2.5, "3"},
        {"0.00", -0.001, "0.00"},
        {"0.0000", 0.025, "0.0250"},
        {"#0.00;(#0.00)", -2, "(2.00)"},
        {"0.00;-0.00;零", 0, "零"},
        {"\"¥\"0.00", 5, "¥5.00"},
        {"000", 7, "007"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(num::formatFloat(c.pattern, c.value), c.out) << c.pattern << " " << c.value;
    // Raw 250 is 0.025, formatted the same way as the double above.
    EXPECT_EQ(num::formatFloat("0.00", Currency::fromRaw(250)), "0.03");
}

TEST(NumberFormat, FloatToStrAndParsing)
{
    EXPECT_EQ(num::floatToStr(0.2), "0.2");
    EXPECT_EQ(num::floatToStr(0.025), "0.025");
    EXPECT_EQ(num::floatToStr(100), "100");
    EXPECT_EQ(num::floatToStr(-1.25), "-1.25");
    // Large values switch to exponent form with a capital E.
    EXPECT_EQ(num::floatToStr(1e20), "1E20");
    // 0.1 + 0.2 is not exactly 0.3 in binary but prints as 0.3, so fewer digits are printed than a
    // round trip would need.
    EXPECT_EQ(num::floatToStr(0.1 + 0.2), "0.3");
    // The stored 2.675 is just below 2.675, yet it still gives 2.68.
    EXPECT_EQ(num::toFixed(2.675, 2), "2.68");
    EXPECT_DOUBLE_EQ(num::roundTo(1.2345, 2), 1.23);
    double d = 0;
    EXPECT_TRUE(num::tryParseDouble(" 1.5e2 ", d));
    EXPECT_DOUBLE_EQ(d, 150);
    // Thousands separators, infinities, NaN, hex and trailing text are refused, while surrounding
    // spaces are accepted.
    for (const char *bad : {"", "abc", "1,5", "inf", "nan", "0x10", "1.5x"})
        EXPECT_FALSE(num::tryParseDouble(bad, d)) << bad;
}

TEST(DateTime, DayCountsFormatAndParse)
{
    // Day numbers count from day 0 of this scale, and the second date is 36526 days later.
    EXPECT_EQ(DateTime::fromDate(1899, 12, 30).days(), 0.0);
    EXPECT_EQ(DateTime::fromDate(2000, 1, 1).days(), 36526.0);
    DateTime dt;
    ASSERT_TRUE(DateTime::tryParse("2026-02-28 13:05:09", dt));
    EXPECT_EQ(dt.format("yyyymm"), "202602");
    EXPECT_EQ(dt.format("yyyy-mm-dd hh:nn:ss"), "2026-02-28 13:05:09");
    EXPECT_EQ(dt.format("hh:mm"), "13:05"); // mm after an hour means minutes
    EXPECT_EQ(dt.format("yyyy\"年\"m\"月\"d\"日\""), "2026年2月28日");
    // Stepping back a month from the 31st lands on the last day of the shorter month, 29 in a leap
    // year.
    EXPECT_EQ(dt.addMonths(-1).format("yyyy-mm-dd"), "2026-01-28");
    EXPECT_EQ(DateTime::fromDate(2024, 3, 31).addMonths(-1).format("yyyy-mm-dd"), "2024-02-29");
    ASSERT_TRUE(DateTime::tryParse("20240229", dt));
    // A 29th of February in a non-leap year, month 13, hour 25, text and empty input are all
    // rejected.
    for (const char *bad : {"2023-02-29", "2024-13-01", "abc", "2024-01-01 25:00", ""})
        EXPECT_FALSE(DateTime::tryParse(bad, dt)) << bad;
}

TEST(Variant, ConversionsKeepTheirReading)
{
    EXPECT_EQ(Variant("12").toInt(), 12);
    EXPECT_EQ(Variant("x").toInt(-1), -1);
    EXPECT_EQ(Variant().toString(), "");
    EXPECT_TRUE(Variant::null().isNull());
    EXPECT_EQ(Variant(0.2).toString(), "0.2");
    // Booleans print capitalised, and the text "true" reads as true.
    EXPECT_EQ(Variant(true).toString(), "True");
    EXPECT_TRUE(Variant("true").toBool());
    EXPECT_EQ(Variant("0.025").toCurrency().toString(), "0.025");
    EXPECT_EQ(Variant(DateTime::fromDate(2026, 1, 2)).toString(), "2026-01-02");
    EXPECT_EQ(Variant("2026-01-02").toDateTime(), DateTime::fromDate(2026, 1, 2));
}

TEST(Paths, NamesFromOutsideAreReducedAndChecked)
{
    // The drive letter is dropped and backslashes become slashes.
    EXPECT_EQ(path::fromConfig("C:\\App\\Data\\x.mdb"), "/App/Data/x.mdb");
    EXPECT_EQ(path::baseName("..\\..\\etc\\passwd"), "passwd");
    EXPECT_EQ(path::baseName("a/b/c.xml"), "c.xml");
    for (const char *bad : {"", ".", "..", "a/b", "a\\b"})
        EXPECT_FALSE(path::isSafeBaseName(bad)) << bad;
    EXPECT_TRUE(path::isSafeBaseName("SB_2026.xml"));
    EXPECT_TRUE(path::isInside("/app", "/app/Temp/x"));
    // A path that leaves through "..", and one whose name merely starts with the folder's name,
    // are both outside.
    EXPECT_FALSE(path::isInside("/app", "/app/../etc"));
    EXPECT_FALSE(path::isInside("/app", "/application"));
    // Joining does not double the slash.
    EXPECT_EQ(path::join("/a/", "/b"), "/a/b");
    EXPECT_EQ(path::changeExt("/a/b.zip", ".xml"), "/a/b.xml");
}
