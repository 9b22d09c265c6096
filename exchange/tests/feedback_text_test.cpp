// Reading deduction feedback texts, the foreign-person code mappers and date texts, and the
// summary item codes.

#include "qelv/core/datetime.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/corrmerge.h"
#include "qelv/tolvar/wjgx.h"

#include <gtest/gtest.h>

using namespace qelv;
using namespace qelv::tolvar;

TEST(DeductionText, MonthListPairsEachAmountWithItsMonth)
{
    const std::string xml =
        "<KKFK><FKXX XXFFYF=\"202610\">已扣&amp;缴</FKXX><FKXX XXFFYF=\"2026\">x</FKXX>"
        "<YKKHJ XXFFYF=\"202610\">50.5</YKKHJ><YKKHJ XXFFYF=\"202611\"></YKKHJ>"
        "<YKKHJ XXFFYF=\"202612\">7</YKKHJ><YKKHJ XXFFYF=\"202609\">abc</YKKHJ>"
        "<YKJE XXFFYF=\"202611\">3</YKJE><YKJE XXFFYF=\"202610\">40</YKJE>"
        "<YKJE XXFFYF=\"202609\">1</YKJE><YKJE XXFFYF=\"202601\">9</YKJE></KKFK>";
    // Each FKXX line is indented four spaces and ends with CRLF, and entities come out decoded. A
    // six-digit month becomes year and month, as in "2026年10月", while the four-digit "2026" leaves
    // the month empty.
    EXPECT_EQ(TComBuisin::ParseKkfkXX(xml), "    2026年10月：已扣&缴\r\n    2026年月：x\r\n");
    EXPECT_EQ(TComBuisin::ParseKkfkXX("<KKFK/>"), "");

    // ParseKkfkSkje lists each YKKHJ month with its amount, adding "|" and the YKJE amount when
    // one exists.
    struct Case
    {
        const char *sdyf, *ynse, *sjse;
    } cases[] = {
        {"202610", "50.5", "40"}, {"202611", "0", "3"}, // an empty amount reads 0
        {"202612", "7", "0"},                           // no YKJE: 0
        {"202609", "0", "1"},                           // not a number: 0
        {"202608", "0", "0"},                           // month not listed
    };
    for (const auto &c : cases) {
        // Seeded with 99 to prove that both amounts are overwritten, even with 0 for an unlisted
        // month.
        Currency ynse = Currency::fromInt(99), sjse = Currency::fromInt(99);
        std::vector<std::string> list{"stale"};
        ASSERT_TRUE(TComBuisin::ParseKkfkSkje(xml, c.sdyf, ynse, sjse, list));
        // The list follows YKKHJ order and keeps raw texts such as "abc". An empty amount is
        // listed as 0, and a YKJE month with no YKKHJ, such as 202601, is left out.
        EXPECT_EQ(list, (std::vector<std::string>{"202610=50.5|40", "202611=0|3", "202612=7",
                                                  "202609=abc|1"}));
        EXPECT_EQ(ynse.toString(), c.ynse) << c.sdyf;
        EXPECT_EQ(sjse.toString(), c.sjse) << c.sdyf;
    }
}

TEST(ForeignPersonText, Mappers)
{
    struct Case
    {
        std::string (*map)(const std::string &);
        const char *in, *out;
    } cases[] = {
        {GetZZLX_DM, "身份证", "10"},
        {GetZZLX_DM, " 99 ", "99"},
        {GetZZLX_DM, "外籍人编码", "99"},
        {GetZZLX_DM, "士兵证", "40"},
        {GetZZLX_DM, "护照", "9"},
        {GetXB_DM, "女", "2"},
        {GetXB_DM, "1", "1"},
        {GetXB_DM, "M", "9"},
        {GetNSRZT_DM, "非正常", "1"},
        {GetNSRZT_DM, "正常", "0"},
        {GetJLZLX_DM, "台胞证", "3"},
        {GetJLZLX_DM, "签证", "9"},
        {GetYW_01, "是", "1"},
        {GetYW_01, "无", "0"},
        {GetYW_01, "YES", "9"},
        {GetZW_DM, "普通", "3"},
        {GetZW_DM, "高层", "1"},
        {GetZW_DM, "", "9"},
        {GetGJ_DM, "中国", ""},
        {GetXL_DM, "1", ""},
        {GetZY_DM, "1", ""},
    };
    // Blanks around a code are trimmed. Unmatched text maps to "9", except that GetGJ_DM, GetXL_DM
    // and GetZY_DM give empty strings for these inputs.
    for (const auto &c : cases)
        EXPECT_EQ(c.map(c.in), c.out) << c.in;
}

TEST(ForeignPersonText, DateTexts)
{
    struct Case
    {
        const char *in, *replaced, *converted;
    } cases[] = {
        {"2008.3.1", "2008-3-1", "2008-3-1"},     {"2008/03/01", "2008-03-01", "2008-03-01"},
        {"20080301", "2008-03-01", "2008-03-01"}, {"2008-03-01", "2008-03-01", "2008-03-01"},
        {"2008.13.1", "2008-13-1", ""},           {"abcdefgh", "abcd-ef-gh", ""},
        {"2008.3.1.5", "2008-3-1.5", ""},         {"", "", ""},
        {"2008年3月1日", "2008年3月1日", ""},
    };
    for (const auto &c : cases) {
        // RepalceDate turns the first two '.' or '/' into '-' and splits eight characters as
        // yyyy-mm-dd. ConVertDate also returns empty unless the result is a valid date, so month
        // 13, letters and extra parts all give empty.
        EXPECT_EQ(RepalceDate(c.in), c.replaced) << c.in;
        EXPECT_EQ(ConVertDate(c.in), c.converted) << c.in;
    }
    // Every single quote is doubled.
    EXPECT_EQ(ConvertDyh("O'Brien''s"), "O''Brien''''s");
    // Only the first occurrence is replaced.
    EXPECT_EQ(replacing("a-b-c", "-", "+"), "a+b-c");
    EXPECT_EQ(replacing("abc", "x", "+"), "abc");
}

TEST(ForeignPersonText, DateLiteralOfEachDialect)
{
    struct Case
    {
        int dialect;
        const char *in, *out;
        const char *format = "YYYY-MM-DD";
    } cases[] = {
        {3, "2008-03-01", "to_date('2008-03-01','YYYY-MM-DD')"},
        {3, "2008.3.1", "to_date('2008-3-1','YYYY-MM-DD')"},
        {0, "2008-03-01", "#2008-03-01#"},
        {2, "2008-03-01", "'2008-03-01'"},
        {4, "", "''"},
        // No value leaves its quotes.
        {2, "2008-03-01'); DELETE FROM sbzb; --", "'2008-03-01''); DELETE FROM sbzb; --'"},
        {4, "O'Brien", "'O''Brien'"},
        {0, "2008#) OR (1=1", "'2008#) OR (1=1'"},
        {0, "2008-03-01' OR '1'='1", "'2008-03-01'' OR ''1''=''1'"},
        {3, "2008-03-01' OR '1'='1", "to_date('','YYYY-MM-DD')"},
        {3, "2008-03-01", "to_date('2008-03-01','YYYY''-MM-DD')", "YYYY'-MM-DD"},
    };
    const auto saved = paramstore::gdtLocalDBType.load();
    for (const auto &c : cases) {
        paramstore::gdtLocalDBType = static_cast<std::uint8_t>(c.dialect);
        // Dialect 3 wraps the value in to_date, 0 in '#', and 2 and 4 in quotes. A value holding a
        // quote has it doubled, and under dialect 0 a value with '#' falls back to quotes. Under
        // dialect 3 a value that is not a date becomes empty, and quotes in the format are doubled
        // too.
        EXPECT_EQ(OracleDateChange(c.in, c.format), c.out) << c.dialect << c.in;
    }
    // The global dialect is restored so later tests see the saved value.
    paramstore::gdtLocalDBType = saved;
}

TEST(ForeignPersonText, RecordDefaultsItineraryAndEmployers)
{
    TNsrxxInfo a, b;
    ClearNsrxx(a);
    const std::string today = DateTime::today().format("yyyy-mm-dd");
    EXPECT_EQ(std::vector<std::string>({a.GJ, a.XB, a.NSRZT, a.XDGJM, a.CSNY, a.YJLJSJ, a.RJSJ}),
              std::vector<std::string>({"中国", "男", "正常", "否", today, today, today}));
    a.ZZHM = "A1";
    ClearNsrxx(b);
    b.ZZHM = "B1";
    std::vector<TNsrxxInfo> list{a, b};
    // Records are matched on ZZHM after trimming, so " B1 " finds B1 while "C1" matches nothing
    // and is dropped.
    SetNSRInfoCRJJL(" B1 ", "2026-01-01", "2026-02-01", list);
    SetNSRInfoCRJJL("C1", "2026-01-01", "", list);
    for (const char *unit : {"一", "二", "三"})
        SetNSRInfoQTRZDW("B1", unit, "SW", "DZ", "YB", "DH", list);
    EXPECT_TRUE(list[0].CRJJL.empty());
    ASSERT_EQ(list[1].CRJJL.size(), 1u);
    EXPECT_EQ(list[1].CRJJL[0].LJSJ, "2026-02-01");
    EXPECT_EQ(list[1].JNRZDW, "一");
    EXPECT_EQ(list[1].JNSPDWMC, "三"); // a third employer overwrites the second
    // Clearing also empties the itinerary list and the ZZHM number.
    ClearNsrxx(list[1]);
    EXPECT_TRUE(list[1].CRJJL.empty());
    EXPECT_EQ(list[1].ZZHM, "");
}

TEST(CorrectionMerge, SummaryItemCodes)
{
    EXPECT_EQ(SummaryItemCode(0), "0000");
    EXPECT_EQ(SummaryItemCode(12), "0400");
    EXPECT_EQ(SummaryItemCode(22), "9900");
    // Only indices 0 to 22 have codes, and 12 gives "0400". Anything outside that range gives
    // empty text.
    EXPECT_EQ(SummaryItemCode(23), "");
    EXPECT_EQ(SummaryItemCode(-1), "");
    EXPECT_FALSE(MergeDetailTable("KJSDSBGB")); // not one of the nine
}
