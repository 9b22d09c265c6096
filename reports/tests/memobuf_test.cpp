// The memo buffer against a measuring fake: a Latin byte is 1 device unit wide, any other
// character 2; 10 device units to the inch.

#include "qelv/pressa/memobuf.h"

#include "qelv/pressa/error.h"
#include "qelv/pressa/rtf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qelv::pressa {
namespace {

class FakeTarget : public TBaseReport
{
public:
    struct Printed
    {
        std::string text;
        int justify;
        double lineTop;
    };
    // One entry per printJustify call, in call order; tests clear it between steps because the
    // target is reused.
    std::vector<Printed> printed;
    // Top of the current line in inches; it is never reset, so it keeps growing across every text
    // printed through one target.
    double lineTop = 0.0;
    double height = 0.1; // line height, inches
    // Returned by lineHeightMethod; the print test switches it to 1 for its coded text and back to
    // 0 afterwards.
    int method = 0;
    double codedHeight = 0.2;

    // Rounds to the nearest unit, ties to even under the default rounding mode, so 0.25 inch gives
    // 2 units, not 3.
    double xu2d(double x) override { return std::nearbyint(x * 10); }
    double xu2i(double x) override { return x; }
    double xdpi() override { return 10; }
    void selectCodeFont() override {}
    void selectCanvasFont() override {}
    codes::FormatState baseState() override { return {}; }
    double simpleTextWidth(std::string_view text) override { return width(text); }
    // Codes are stripped before measuring, so format commands take no width on a line.
    double codedTextWidth(std::string_view text) override { return width(codes::strip(text)); }
    // Every coded line is codedHeight tall, whatever its text.
    double codedTextHeight(std::string_view) override { return codedHeight; }
    double lineHeight() override { return height; }
    int lineHeightMethod() override { return method; }
    // New and soft breaks both advance by one line height, so with height 0.1 the third line is
    // printed at lineTop 0.2.
    void newLine() override { lineTop += height; }
    void softLine() override { lineTop += height; }
    void setFontHeight(double) override {}
    void adjustLine() override {}
    void printJustify(std::string_view text, double, int justify, double, double) override
    {
        // Takes lineTop as it stands when the line is printed, before the buffer's next break
        // moves it.
        printed.push_back({codes::strip(text), justify, lineTop});
    }
    void print(std::string_view) override {}
    int tabStops() override { return 0; }
    double lineStartPos() override { return 0; }
    double leftSection() override { return 0; }

    // ASCII bytes count 1, a UTF-8 lead byte 2 and continuation bytes (10xxxxxx) nothing, so "ab
    // 一" measures 5 and a lone lead byte at the end of a text still counts 2.
    static double width(std::string_view s)
    {
        double w = 0;
        for (unsigned char c : s)
            if (c < 0x80)
                w += 1;
            else if ((c & 0xC0) != 0x80)
                w += 2;
        return w;
    }
};

// One line-breaking case: the text, the width in device units, and the expected lines and
// end-of-paragraph flags, compared index by index.
struct BreakCase
{
    const char *name;
    std::string text;
    double width;
    std::vector<std::string> lines;
    std::vector<bool> endOfPara;
};

// Every line of the text at a width (device units).
void breakAll(TMemoBuf &buf, double width, std::vector<std::string> &lines, std::vector<bool> &eops)
{
    // The guard stops at 100 lines, so a buffer that stops advancing fails the comparison instead
    // of hanging the test.
    for (int guard = 0; !buf.Empty() && guard < 100; ++guard) {
        bool eop = false;
        std::string line;
        buf.GetLine(width, eop, line);
        lines.push_back(line);
        eops.push_back(eop);
    }
}

TEST(MemoBuf, BreaksLines)
{
    // Chinese characters are 2 units wide, so width 5 holds two of them (4) but not three (6).
    // Seven characters therefore split 2, 2, 2, 1, and only the last line ends the paragraph,
    // because the text ends there.
    const BreakCase cases[] = {
        {"a Chinese run fills lines by whole characters",
         "一二三四五六七",
         5,
         {"一二", "三四", "五六", "七"},
         {false, false, false, true}},
        {"a Latin word and a blank before a Chinese run break after the word",
         "ab 一二三四",
         6,
         {"ab", "一二三", "四"},
         {false, false, true}},
        {"CR, LF and CR LF each end a paragraph",
         "a\rb\nc\r\nd",
         20,
         {"a", "b", "c", "d"},
         {true, true, true, true}},
        {"an empty paragraph is an empty line", "a\r\n\r\nb", 20, {"a", "", "b"}, {true, true, true}},
        {"a wrapped line drops its leading blanks, the first keeps them",
         "  ab cd",
         5,
         {"  ab", "cd"},
         {false, true}},
        {"one space comes out empty; a character wider than the line still advances",
         " 一",
         1,
         {"", "一"},
         {false, false}},
        {"words fit exactly", "abc def", 7, {"abc def"}, {false}},
        {"a character cut short at the end of the text still advances",
         "ab\xe4",
         20,
         {"ab\xe4"},
         {true}},
    };
    // One target serves all cases; its lineTop keeps growing, which this test does not check.
    FakeTarget target;
    for (const BreakCase &c : cases) {
        SCOPED_TRACE(c.name);
        TMemoBuf buf;
        // The report must be set before lines are taken; without it GetNextLine throws, as a later
        // test shows.
        buf.BaseReport = &target;
        buf.SetText(c.text);
        std::vector<std::string> lines;
        std::vector<bool> eops;
        breakAll(buf, c.width, lines, eops);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(eops, c.endOfPara);
        // Every byte is consumed, the cut-short character of the last case included.
        EXPECT_EQ(buf.ReadPos, buf.TextLen);
    }
}

TEST(MemoBuf, PrintsLinesAndHeights)
{
    FakeTarget target;
    TMemoBuf buf;
    buf.BaseReport = &target;
    // A 2-inch area is 20 device units, wide enough for "abc" and for one 20-letter word of the
    // later text.
    buf.PrintStart = 0.0;
    buf.PrintEnd = 2.0;

    // A fixed count prints past the end as empty lines.
    buf.SetText("abc");
    // Three lines of 0.1 inch give 0.3 even though two of them are empty; the third is printed
    // after two breaks, at 0.2.
    EXPECT_DOUBLE_EQ(buf.PrintLines(3, false), 0.3);
    ASSERT_EQ(target.printed.size(), 3u);
    EXPECT_EQ(target.printed[0].text, "abc");
    EXPECT_EQ(target.printed[1].text, "");
    EXPECT_EQ(target.printed[2].text, "");
    EXPECT_DOUBLE_EQ(target.printed[2].lineTop, 0.2);

    // With codes and lines sized by their fonts, printing stops before the line whose 1.2-fold
    // height no longer fits: 0.5 takes two lines of 0.2.
    target.printed.clear();
    target.method = 1;
    // After the leading code, each 20-letter word fills a 20-unit line, so the text needs three
    // lines.
    buf.SetText("\x01"
                "B1\x04"
                "aaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbb cccccccccccccccccccc");
    EXPECT_NEAR(buf.PrintHeight(false, 0.5), 0.4, 1e-9);
    EXPECT_EQ(target.printed.size(), 2u);
    EXPECT_EQ(target.printed[1].text, "bbbbbbbbbbbbbbbbbbbb");
    EXPECT_FALSE(buf.Empty());
    // The one unread line measures 1.2 × codedHeight = 0.24.
    EXPECT_NEAR(buf.MemoHeightLeft(), 0.24, 1e-9);

    // Without codes a height below one line prints nothing (not the whole text).
    target.printed.clear();
    target.method = 0;
    buf.SetText("abc def");
    // A 0.05-inch height is half of one 0.1 line, so nothing fits.
    EXPECT_EQ(buf.PrintHeight(false, 0.05), 0.0);
    EXPECT_TRUE(target.printed.empty());
    // "abc def" is 7 units, one line of the 20-unit area.
    EXPECT_EQ(buf.MemoLinesLeft(), 1);
    EXPECT_DOUBLE_EQ(buf.ConstrainHeightLeft(0.05), 0.0);

    // The last line of a block-justified paragraph prints left.
    buf.SetText("aaaa bbbb cccc\r\n");
    buf.Justify = codes::kBlock;
    buf.PrintEnd = 0.9; // 10 units
    buf.PrintLines(0, false);
    // The height call above printed nothing, so printed holds only this text's two lines; "cccc"
    // does not fit after "aaaa bbbb" (9 units).
    ASSERT_EQ(target.printed.size(), 2u);
    EXPECT_EQ(target.printed[0].justify, codes::kBlock);
    EXPECT_EQ(target.printed[1].justify, codes::kLeft);
}

TEST(MemoBuf, ReportsMissingReportAndEmptyPrintArea)
{
    TMemoBuf buf;
    buf.SetText("abc");
    bool eop = false;
    std::string line;
    try {
        buf.GetNextLine(eop, line);
        // Reached only if GetNextLine returned normally.
        FAIL();
    } catch (const ReportError &e) {
        EXPECT_STREQ(e.what(), "TMemoBuf.BaseReport not assigned.");
    }
    FakeTarget target;
    buf.BaseReport = &target;
    // An empty print area, start equal to end, is rejected before any line is read.
    buf.PrintStart = buf.PrintEnd = 1.0;
    try {
        buf.PrintLines(0, false);
        FAIL();
    } catch (const ReportError &e) {
        EXPECT_STREQ(e.what(), "TMemoBuf.PrintEnd must be greater than TMemoBuf.PrintStart");
    }
    // Both failed calls leave the read position where it was.
    EXPECT_EQ(buf.ReadPos, 0);
}

TEST(MemoBuf, KeepsCodesApartAndShiftsThemWithEdits)
{
    TMemoBuf buf;
    // Codes framed by bytes 1 and 4 leave the plain text and go into CodeList at the plain-text
    // offset where they stood; two codes in a row share one entry.
    buf.SetText("\x01"
                "B1\x04"
                "ab\x01"
                "I1\x04\x01"
                "U1\x04"
                "cd\x01"
                "B0\x04");
    EXPECT_EQ(buf.GetText(), "abcd");
    // A short text gets the smallest capacity, 256.
    EXPECT_EQ(buf.Capacity, 256);
    const std::vector<TRPTFItem> placed = {{"\x01"
                                            "B1\x04",
                                            0},
                                           {"\x01"
                                            "I1\x04\x01"
                                            "U1\x04",
                                            2},
                                           {"\x01"
                                            "B0\x04",
                                            4}};
    EXPECT_EQ(buf.CodeList, placed);

    // Two codes at one offset become one, their commands separated by byte 2.
    buf.AddRPTFString("\x01"
                      "K1\x04",
                      0);
    // A code added at an offset that already holds one is merged into that entry rather than
    // stored as a second one.
    EXPECT_EQ(buf.CodeList[0].Code, "\x01"
                                    "B1\x02"
                                    "K1\x04");
    // Offset 3 lies after the code placed at 2; offset 1 lies before it.
    EXPECT_TRUE(buf.GetStateAtPos(3).font.italic);
    EXPECT_FALSE(buf.GetStateAtPos(1).font.italic);

    // Inserting 2 characters at 1 moves codes past offset 1 by 2, so 2 becomes 4, and leaves the
    // code at 0 in place.
    buf.Insert(1, "XY");
    EXPECT_EQ(buf.GetText(), "aXYbcd");
    EXPECT_EQ(buf.CodeList[1].Offset, 4);
    // Deleting 2 characters from 0 moves the code at 4 back to 2.
    buf.Delete(0, 2);
    EXPECT_EQ(buf.GetText(), "Ybcd");
    EXPECT_EQ(buf.CodeList.front().Offset, 2);
    EXPECT_EQ(buf.CodeList.size(), 2u); // the code at 0 was inside the deleted range

    TMemoBuf other;
    other.SetText("\x01"
                  "Z14\x04"
                  "zz");
    // The other buffer's text and its codes go in at offset 1, so its size setting starts there.
    buf.InsertMemoBuf(1, other);
    EXPECT_EQ(buf.GetText(), "Yzzbcd");
    EXPECT_EQ(buf.GetStateAtPos(1).font.size, 14);
    EXPECT_EQ(buf.GetStateAtPos(3).font.size, 10); // the text after keeps its formatting

    // Capacity grows in steps of 256: 3000 rounds up to 3072, which is 12 × 256.
    buf.SetSize(3000);
    EXPECT_EQ(buf.Capacity, 3072);
    // Shrinking to 2 cuts the text to its first two bytes and returns the capacity to 256.
    buf.SetMaxSize(2);
    EXPECT_EQ(buf.GetText(), "Yz");
    EXPECT_EQ(buf.Capacity, 256);
}

TEST(MemoBuf, SearchesAndReplaces)
{
    TMemoBuf buf;
    buf.SetText("Name: [NAME], again [name].");
    buf.SetPos(3);
    // A failed search leaves the read position where it was.
    EXPECT_FALSE(buf.SearchFirst("missing", false));
    EXPECT_EQ(buf.ReadPos, 3);
    // An empty pattern matches at 0.
    EXPECT_TRUE(buf.SearchFirst("", false));
    EXPECT_EQ(buf.ReadPos, 0);
    // With true the match is case-sensitive: "[NAME]" at 6 is passed over and the read position
    // lands on "[name]" at 20.
    EXPECT_TRUE(buf.SearchFirst("[name]", true));
    EXPECT_EQ(buf.ReadPos, 20);
    buf.SetPos(5);
    // With false both spellings are replaced, and the inserted "[name]" is not searched again, so
    // each occurrence is replaced once.
    buf.ReplaceAll("[name]", "张三 [name]", false);
    EXPECT_EQ(buf.GetText(), "Name: 张三 [name], again 张三 [name].");
    // Replacing leaves the read position at 5.
    EXPECT_EQ(buf.ReadPos, 5);
    // An empty pattern replaces nothing.
    buf.ReplaceAll("", "x", false);
    EXPECT_EQ(buf.GetText(), "Name: 张三 [name], again 张三 [name].");

    // SaveBuffer keeps a copy that RestoreBuffer puts back, undoing the delete in between.
    buf.SaveBuffer();
    buf.Delete(0, 6);
    buf.RestoreBuffer();
    EXPECT_EQ(buf.GetText().substr(0, 6), "Name: ");
}

TEST(MemoBuf, ReadsRichTextWithinLimits)
{
    struct Case
    {
        const char *name;
        std::string rtf;
        std::string plain;
    };
    const Case cases[] = {
        {"formatting and paragraphs", "{\\rtf1\\ansi{\\b bold} plain\\par next}",
         "bold plain\r\nnext"},
        {"GBK bytes and Unicode characters",
         "{\\rtf1\\ansi\\ansicpg936 \\'d6\\'d0\\u25991?\\uc0\\u22269}", "中文国"},
        {"tables and unknown words are passed over",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}{\\*\\generator "
         "x;}\\f0\\cf1\\foo12 text\\tab end}",
         "text\tend"},
        {"groups nested too deep are dropped",
         "{\\rtf1 a" + std::string(100, '{') + "deep" + std::string(100, '}') + "b}", "ab"},
        {"escaped braces and backslash", "{\\rtf1 \\{x\\}\\\\}", "{x}\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codes::strip(rtfToCodes(c.rtf)), c.plain);
    }
    // A group-scoped bold opens with an on code and closes with an off code where the group ends.
    const std::string bold = rtfToCodes("{\\rtf1 {\\b B}n}");
    EXPECT_EQ(bold, "\x01"
                    "B1\x04"
                    "B\x01"
                    "B0\x04"
                    "n");
    // Leading blanks and line breaks are allowed and the keyword's case does not matter; any other
    // character before the brace disqualifies the text.
    EXPECT_TRUE(looksLikeRtf("  \r\n{\\RTF1 x}"));
    EXPECT_FALSE(looksLikeRtf("x{\\rtf1"));
    // 3 MiB of text (3 << 20 bytes) comes out no longer than kRtfMaxOutput.
    EXPECT_LE(rtfToCodes("{\\rtf1 " + std::string(3u << 20, 'a') + "}").size(), kRtfMaxOutput);

    TMemoBuf buf;
    // SetRTFText converts the text and loads its codes, so italic covers offset 0 but not offset
    // 2, where the group has closed.
    buf.SetRTFText("{\\rtf1 {\\i it}\\par x}");
    EXPECT_EQ(buf.GetText(), "it\r\nx");
    EXPECT_TRUE(buf.GetStateAtPos(0).font.italic);
    EXPECT_FALSE(buf.GetStateAtPos(2).font.italic);
}

} // namespace
} // namespace qelv::pressa
