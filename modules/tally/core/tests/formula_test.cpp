/*
 * Checks that the XML tax formula document parses into per-item formulas whose brackets yield
 * taxable amount, rate, quick deduction and tax. It also checks that items the document lacks or
 * garbles produce nothing, and that resident identity numbers are validated. Each test parses its
 * own FormulaBook, looks an item up by code with find and feeds it to pitcore::ComputeTax.
 */
#include "qelv/tally/formula.h"
#include "qelv/tally/taxpayers.h"

#include <gtest/gtest.h>

using namespace qelv;
using namespace qelv::tally;

namespace {

// Wages get three brackets by lower and upper bound (XX, SX), rate and quick deduction, and an
// empty SX leaves the top bracket open; the 0400 item names no JSFF method.
const char *kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<PZXX><LxID>1002</LxID>
<JSGS SDXM="0101" MC="工资、薪金所得" JSFF="monthly" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/>
<JS XX="3000" SX="12000" SL="0.1" SSKCS="210"/>
<JS XX="12000" SX="" SL="0.2" SSKCS="1410"/>
</JSGS>
<JSGS SDXM="0400" MC="劳务报酬" KCE="800"><JS XX="0" SX="" SL="0.2" SSKCS="0"/></JSGS>
</PZXX>)";

Currency amountOf(const char *text)
{
    return Currency::parseOr(text, {});
}

} // namespace

TEST(TaxFormula, BracketsOfTheDocumentGiveTheTax)
{
    const FormulaBook book = FormulaBook::parse(kDocument);
    const TaxFormula *wages = book.find("0101");
    ASSERT_NE(wages, nullptr);
    EXPECT_EQ(wages->deduction, amountOf("5000"));
    struct Case
    {
        const char *income, *taxable, *rate, *quick, *tax;
    };
    // Taxable is income less the 5000 deduction, held at zero below it, and tax is taxable times
    // rate less the quick deduction. For example, 17000 gives 12000 × 10% − 210 = 990, and 5123.45
    // gives 123.45 × 3% = 3.7035, kept as 3.70; at 8000.01 the 210 offsets the jump to 10%, so the
    // tax stays 90.
    for (const Case &c : {Case{"4000", "0", "0", "0", "0"},      // below the deduction
                          Case{"8000", "3000", "3", "0", "90"},  // the upper bound belongs below
                          Case{"8000.01", "3000.01", "10", "210", "90"},
                          Case{"17000", "12000", "10", "210", "990"},
                          Case{"20000", "15000", "20", "1410", "1590"}, // open above
                          Case{"5123.45", "123.45", "3", "0", "3.70"}}) {
        SCOPED_TRACE(c.income);
        const TaxResult r = pitcore::ComputeTax(*wages, {.income = amountOf(c.income)});
        EXPECT_EQ(r.taxable, amountOf(c.taxable));
        EXPECT_EQ(r.ratePercent, amountOf(c.rate));
        EXPECT_EQ(r.quickDeduction, amountOf(c.quick));
        EXPECT_EQ(r.tax, amountOf(c.tax));
    }
}

TEST(TaxFormula, NothingIsInventedForItemsTheDocumentLacksOrGarbles)
{
    const FormulaBook book = FormulaBook::parse(kDocument);
    EXPECT_EQ(book.find("0103"), nullptr); // not in the document
    ASSERT_NE(book.find("0400"), nullptr);
    EXPECT_EQ(book.find("0400")->method, TaxMethod::None); // no method named
    EXPECT_TRUE(FormulaBook::parse("").empty());
    EXPECT_TRUE(FormulaBook::parse("<PZXX><JSGS SDXM=\"0101\" KCE=\"5000\">").empty());
    std::string garbled = kDocument;
    // The 8 characters replaced are exactly SL="0.2", first found in the wages' open top bracket,
    // so one bad rate must empty the whole book.
    garbled.replace(garbled.find("SL=\"0.2\""), 8, "SL=\"zero\"");
    EXPECT_TRUE(FormulaBook::parse(garbled).empty()); // refused whole, as the core refuses it
}

TEST(ResidentId, ChecksLengthBirthDateAndCheckCharacter)
{
    struct Case
    {
        const char *number;
        bool valid;
    };
    // Eighteen-character numbers need a real date and check character, with lowercase x accepted;
    // fifteen-character ones have no check character but a letter fails them; seventeen characters
    // and empty fail.
    for (const Case &c : {Case{"110101198001010010", true}, Case{"31010419750505123X", true},
                          Case{"31010419750505123x", true}, Case{"110101198001010011", false},
                          Case{"110101198013010018", false}, // month 13, right check character
                          Case{"110105200002290013", true},  // 29 February of a leap year
                          Case{"11010119800101001", false}, Case{"110101800101001", true},
                          Case{"11010180013100A", false}, Case{"", false}}) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(ValidResidentId(c.number), c.valid);
    }
}
