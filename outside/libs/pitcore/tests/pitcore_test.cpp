/*
 * Tests the formula document's path from text to kept state. They check that a readable document
 * is stored with its formulas, and that empty, malformed or unreadable ones are refused with their
 * reason while the kept one stays. They also check that each bracket-table rule refuses the whole
 * document with a reason naming the item and bracket, and that method names are read, trimmed and
 * round-tripped. Two further checks: a formula without a method, or without the months its method
 * needs, computes nothing, and the wage shortfall clamps at 0. The tests share the library's
 * process-wide record, so each expectation on RefusalReason follows the call it checks.
 */
#include "qelv/pitcore/pitcore.h"

#include "qelv/core/gbk.h"
#include "qelv/pitcore/formulas.h"

#include <gtest/gtest.h>

using namespace qelv::pitcore;

namespace {

// Wraps formulas in a UTF-8 document with root PZXX. The LxID element is neither JSGS nor JS, so
// the reader skips it.
std::string document(const std::string &formulas)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PZXX><LxID>1002</LxID>" + formulas +
           "</PZXX>";
}

// The default bracket is one open bracket from 0 at 3%, which on its own makes a sound tax table.
std::string formula(const std::string &attributes,
                    const std::string &brackets = "<JS XX=\"0\" SX=\"\" SL=\"0.03\" SSKCS=\"0\"/>")
{
    return "<JSGS " + attributes + ">" + brackets + "</JSGS>";
}

} // namespace

// A document whose formulas read (GBK with its declaration, as stored) is kept with its formulas;
// an empty or malformed one, or one with a formula that does not read, is refused and the kept
// document stays.
TEST(PitCore, KeepsAReadableFormulaDocumentAndRefusesOthers)
{
    // Converted to GBK bytes so the document is handed over as stored, with a GBK declaration.
    const std::string gbk = qelv::text::toGbk(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><PZXX><JSGS SDXM=\"0101\" MC=\"工资、薪金所得\" "
        "JSFF=\"monthly\" KCE=\"5000\"><JS XX=\"0\" SX=\"\" SL=\"0.03\" SSKCS=\"0\"/></JSGS>"
        "</PZXX>");
    ASSERT_TRUE(Get_Xml_Jsgs_Pchar_Ready(gbk.c_str()));
    // The kept text equals the GBK bytes given, so nothing was converted.
    EXPECT_EQ(FormulaXml(), gbk);
    EXPECT_EQ(FormulaRoot(), "PZXX");
    ASSERT_EQ(Formulas().size(), 1u);
    EXPECT_EQ(Formulas()[0].name, "工资、薪金所得");
    EXPECT_EQ(Formulas()[0].method, TaxMethod::Monthly);

    EXPECT_EQ(RefusalReason(), "");

    // A method name this core does not know is refused, even in an otherwise well-formed document.
    const std::string unknown = document(formula("SDXM=\"0103\" JSFF=\"cumulative\" KCE=\"0\""));
    struct Bad
    {
        const char *xml;
        std::string reason;
    };
    // Each refusal leaves the kept document and its one formula in place, whatever the reason.
    for (const Bad &bad :
         {Bad{nullptr, "计算公式文件是空的。"}, Bad{"", "计算公式文件是空的。"},
          Bad{"<PZXX><JSGS></PZXX>", "计算公式没有所得项目（SDXM）。"},
          Bad{"not xml at all", "计算公式文件格式有误：Start tag expected."},
          Bad{unknown.c_str(), "所得项目[0103]的计算公式的计算方法[cumulative]无法识别。"}}) {
        SCOPED_TRACE(bad.xml ? bad.xml : "(null)");
        EXPECT_FALSE(Get_Xml_Jsgs_Pchar_Ready(bad.xml));
        EXPECT_EQ(RefusalReason(), bad.reason);
        EXPECT_EQ(FormulaXml(), gbk);
        EXPECT_EQ(Formulas().size(), 1u);
    }
    // Taking a document again clears the reason left by the last refusal.
    ASSERT_TRUE(Get_Xml_Jsgs_Pchar_Ready(gbk.c_str()));
    EXPECT_EQ(RefusalReason(), "");
}

// Brackets that cannot be a tax table or hold a figure that is not a number, a negative deduction
// and an item given twice refuse the whole document, the reason naming the item and the bracket;
// a sound table reads.
TEST(PitCore, RefusesBracketsThatAreNotATaxTable)
{
    const auto brackets = [](std::initializer_list<const char *> rows) {
        std::string out;
        for (const char *r : rows)
            out += std::string("<JS ") + r + "/>";
        return out;
    };
    const char *const low = "XX=\"0\" SX=\"3000\" SL=\"0.03\" SSKCS=\"0\"";
    const char *const top = "XX=\"3000\" SX=\"\" SL=\"0.1\" SSKCS=\"210\"";
    struct Case
    {
        const char *name;
        std::string formulas;
        std::string reason; // empty: the document reads
    };
    const std::string wages = "SDXM=\"0101\" JSFF=\"monthly\" KCE=\"5000\"";
    // Each case also goes through Get_Xml_Jsgs_Pchar_Ready, so a sound case replaces the kept
    // document and a refused case sets RefusalReason, case by case in this order.
    const Case cases[] = {
        {"a sound table", formula(wages, brackets({low, top})), ""},
        {"a rate of 0 and of 1, a quick deduction of 0",
         formula(wages, brackets({"XX=\"0\" SX=\"1\" SL=\"0\" SSKCS=\"0\"",
                                  "XX=\"1\" SX=\"\" SL=\"1\" SSKCS=\"0\""})),
         ""},
        {"the first lower bound above 0",
         formula(wages, brackets({"XX=\"0.01\" SX=\"3000\" SL=\"0.03\" SSKCS=\"0\"", top})),
         "所得项目[0101]的计算公式第1级税率级次的下限[0.01]不是0。"},
        {"a gap between brackets",
         formula(wages, brackets({low, "XX=\"3000.01\" SX=\"\" SL=\"0.1\" SSKCS=\"210\""})),
         "所得项目[0101]的计算公式第2级税率级次的下限[3000.01]与第1级的上限[3000]不相接。"},
        {"brackets overlapping",
         formula(wages, brackets({low, "XX=\"2999.99\" SX=\"\" SL=\"0.1\" SSKCS=\"210\""})),
         "所得项目[0101]的计算公式第2级税率级次的下限[2999.99]与第1级的上限[3000]不相接。"},
        {"an open bracket below the top",
         formula(wages, brackets({"XX=\"0\" SX=\"\" SL=\"0.03\" SSKCS=\"0\"", top})),
         "所得项目[0101]的计算公式第1级税率级次没有上限，只有最高一级可以没有上限。"},
        {"a closed top bracket",
         formula(wages, brackets({low, "XX=\"3000\" SX=\"12000\" SL=\"0.1\" SSKCS=\"210\""})),
         "所得项目[0101]的计算公式第2级税率级次是最高一级，不能有上限[12000]。"},
        {"a lower bound equal to the upper",
         formula(wages, brackets({"XX=\"0\" SX=\"0\" SL=\"0.03\" SSKCS=\"0\"",
                                  "XX=\"0\" SX=\"\" SL=\"0.1\" SSKCS=\"0\""})),
         "所得项目[0101]的计算公式第1级税率级次的下限[0]不小于上限[0]。"},
        {"a rate written as a percentage",
         formula(wages, brackets({"XX=\"0\" SX=\"3000\" SL=\"3\" SSKCS=\"0\"", top})),
         "所得项目[0101]的计算公式第1级税率级次的税率[3]不在0到1之间（3%写作0.03）。"},
        {"a rate just above 1",
         formula(wages, brackets({low, "XX=\"3000\" SX=\"\" SL=\"1.0001\" SSKCS=\"0\""})),
         "所得项目[0101]的计算公式第2级税率级次的税率[1.0001]不在0到1之间（3%写作0.03）。"},
        {"a negative rate",
         formula(wages, brackets({"XX=\"0\" SX=\"3000\" SL=\"-0.03\" SSKCS=\"0\"", top})),
         "所得项目[0101]的计算公式第1级税率级次的税率[-0.03]不在0到1之间（3%写作0.03）。"},
        {"a negative quick deduction",
         formula(wages, brackets({low, "XX=\"3000\" SX=\"\" SL=\"0.1\" SSKCS=\"-210\""})),
         "所得项目[0101]的计算公式第2级税率级次的速算扣除数[-210]是负数。"},
        {"a rate that is not a number",
         formula(wages, brackets({low, "XX=\"3000\" SX=\"\" SL=\"10%\" SSKCS=\"210\""})),
         "所得项目[0101]的计算公式第2级税率级次的税率（SL）[10%]不是数字。"},
        {"an upper bound that is not a number",
         formula(wages, brackets({"XX=\"0\" SX=\"3,000\" SL=\"0.03\" SSKCS=\"0\"", top})),
         "所得项目[0101]的计算公式第1级税率级次的上限（SX）[3,000]不是数字。"},
        {"a lower bound missing",
         formula(wages, brackets({low, "SX=\"\" SL=\"0.1\" SSKCS=\"210\""})),
         "所得项目[0101]的计算公式第2级税率级次的下限（XX）[]不是数字。"},
        {"a quick deduction missing",
         formula(wages, brackets({low, "XX=\"3000\" SX=\"\" SL=\"0.1\""})),
         "所得项目[0101]的计算公式第2级税率级次的速算扣除数（SSKCS）[]不是数字。"},
        {"a negative deduction",
         formula("SDXM=\"0101\" JSFF=\"monthly\" KCE=\"-5000\"", brackets({low, top})),
         "所得项目[0101]的计算公式的费用扣除标准（KCE）[-5000]是负数。"},
        {"an item given twice",
         formula(wages, brackets({low, top})) +
             formula("SDXM=\"0101\" JSFF=\"annual-bonus\" KCE=\"0\"", brackets({low, top})),
         "计算公式文件中所得项目[0101]的计算公式不止一个。"},
        {"a fault in a later formula",
         formula(wages, brackets({low, top})) +
             formula("SDXM=\"0400\" JSFF=\"per-payment\" KCE=\"800\"",
                     brackets({"XX=\"0\" SX=\"20000\" SL=\"0.2\" SSKCS=\"0\"",
                               "XX=\"20000\" SX=\"50000\" SL=\"0.3\" SSKCS=\"2000\"",
                               "XX=\"5000\" SX=\"\" SL=\"0.4\" SSKCS=\"7000\""})),
         "所得项目[0400]的计算公式第3级税率级次的下限[5000]与第2级的上限[50000]不相接。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TaxFormula> read;
        std::string reason;
        EXPECT_EQ(ReadFormulas(document(c.formulas), read, reason), c.reason.empty());
        EXPECT_EQ(reason, c.reason);
        // On a refusal, read is cleared; on success it holds the formulas.
        EXPECT_EQ(read.empty(), !c.reason.empty());
        EXPECT_EQ(Get_Xml_Jsgs_Pchar_Ready(document(c.formulas).c_str()), c.reason.empty());
        EXPECT_EQ(RefusalReason(), c.reason);
    }
}

// Each formula names its method, or none; a formula that does not read refuses the document with
// the reason.
TEST(PitCore, ReadsTheMethodOfEachItemAndRefusesWhatItCannotRead)
{
    std::vector<TaxFormula> read;
    std::string reason;
    // The four formulas show a known method, a method missing (None), and a name padded with
    // spaces that is trimmed before lookup.
    ASSERT_TRUE(
        ReadFormulas(document(formula("SDXM=\"0101\" JSFF=\"monthly\" KCE=\"5000\"") +
                              formula("SDXM=\"0103\" JSFF=\"annual-bonus-shortfall\" KCE=\"5000\"") +
                              formula("SDXM=\"0104\" KCE=\"0\"") +
                              formula("SDXM=\"0109\" JSFF=\" stock-option \" "
                                      "KCE=\"0\"")),
                     read, reason))
        << reason;
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].method, TaxMethod::Monthly);
    EXPECT_EQ(read[1].method, TaxMethod::AnnualBonusShortfall);
    EXPECT_EQ(read[2].method, TaxMethod::None); // no method named: nothing computes it
    EXPECT_EQ(read[3].method, TaxMethod::StockOption);
    // Each method's name maps back to the same method, so the table has no name given twice.
    for (TaxMethod m : {TaxMethod::Monthly, TaxMethod::AnnualBonus, TaxMethod::AnnualBonusShortfall,
                        TaxMethod::AnnualByMonth, TaxMethod::Severance, TaxMethod::StockOption,
                        TaxMethod::PerPayment, TaxMethod::Royalties, TaxMethod::Rental,
                        TaxMethod::Transfer, TaxMethod::WholeAmount})
        EXPECT_EQ(MethodByName(MethodName(m)), m);

    struct Case
    {
        std::string formulas;
        std::string reason;
    };
    // Each case follows a sound 0108 formula, showing that an earlier good formula is dropped when
    // a later one is refused.
    const Case cases[] = {
        {formula("SDXM=\"0103\" JSFF=\"cumulative\" KCE=\"0\""),
         "所得项目[0103]的计算公式的计算方法[cumulative]无法识别。"},
        {formula("SDXM=\"0103\" JSFF=\"Monthly\" KCE=\"0\""),
         "所得项目[0103]的计算公式的计算方法[Monthly]无法识别。"},
        {formula("JSFF=\"monthly\" KCE=\"0\""), "计算公式没有所得项目（SDXM）。"},
        {formula("SDXM=\"0101\" JSFF=\"monthly\" KCE=\"\""),
         "所得项目[0101]的计算公式的费用扣除标准（KCE）不是数字。"},
        {formula("SDXM=\"0101\" JSFF=\"monthly\" KCE=\"5000\"",
                 "<JS XX=\"0\" SX=\"\" SL=\"zero\" SSKCS=\"0\"/>"),
         "所得项目[0101]的计算公式第1级税率级次的税率（SL）[zero]不是数字。"},
        {formula("SDXM=\"0101\" JSFF=\"monthly\" KCE=\"5000\"", ""),
         "所得项目[0101]的计算公式没有税率级次。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formulas);
        EXPECT_FALSE(ReadFormulas(document(formula("SDXM=\"0108\" JSFF=\"monthly\" KCE=\"5000\"") +
                                           c.formulas),
                                  read, reason));
        EXPECT_EQ(reason, c.reason);
        // read still held four formulas from above, so this checks that ReadFormulas empties it on
        // a refusal.
        EXPECT_TRUE(read.empty());
    }
}

// A formula without a method computes nothing, whatever the figures.
TEST(PitCore, NoMethodNoTax)
{
    // A default TaxFormula has method None, so ComputeTax returns the zero result despite its
    // deduction and bracket.
    TaxFormula f;
    f.deduction = qelv::Currency::fromInt(5000);
    f.brackets = {{qelv::Currency(), std::nullopt, qelv::Currency::parseOr("0.03", {}), {}}};
    const TaxResult r = ComputeTax(f, {.income = qelv::Currency::fromInt(9000)});
    EXPECT_EQ(r.tax, qelv::Currency());
    EXPECT_EQ(r.taxable, qelv::Currency());
    // No months are given, so the months guard returns the zero result before any bracket is
    // found.
    f.method = TaxMethod::Severance; // its years are not given
    EXPECT_EQ(ComputeTax(f, {.income = qelv::Currency::fromInt(90000)}).tax, qelv::Currency());
}

// The wage shortfall the bonus method takes off: the deduction less the wage net of its exempt
// items, never below 0, also where the exempt items exceed the wage.
TEST(PitCore, WageShortfallIsTheDeductionLessTheNetWage)
{
    using qelv::Currency;
    // Worked rows: 5000 − (4000 − 500) = 1500. For wage 300 with exempt 500, the net wage clamps
    // to 0, so the shortfall is the whole 5000, or 0 when the deduction is 0.
    struct Case
    {
        int deduction, wage, exempt, shortfall;
    } cases[] = {
        {5000, 4000, 0, 1000}, {5000, 4000, 500, 1500}, {5000, 5000, 0, 0},
        {5000, 6000, 500, 0},  {5000, 300, 500, 5000},  {0, 300, 500, 0},
    };
    for (const Case &c : cases) {
        TaxFormula f;
        f.method = TaxMethod::AnnualBonusShortfall;
        f.deduction = Currency::fromInt(c.deduction);
        const TaxFigures x{.exempt = Currency::fromInt(c.exempt), .wage = Currency::fromInt(c.wage)};
        EXPECT_EQ(WageShortfall(f, x), Currency::fromInt(c.shortfall))
            << c.deduction << " " << c.wage << " " << c.exempt;
    }
}
