#include "qelv/pitcore/pitcore.h"

#include "qelv/core/gbk.h"
#include "qelv/pitcore/formulas.h"

#include <gtest/gtest.h>

using namespace qelv::pitcore;

namespace {

std::string document(const std::string &formulas)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PZXX><LxID>1002</LxID>" + formulas +
           "</PZXX>";
}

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
    const std::string gbk = qelv::text::toGbk(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><PZXX><JSGS SDXM=\"0101\" MC=\"工资、薪金所得\" "
        "JSFF=\"monthly\" KCE=\"5000\"><JS XX=\"0\" SX=\"\" SL=\"0.03\" SSKCS=\"0\"/></JSGS>"
        "</PZXX>");
    ASSERT_TRUE(Get_Xml_Jsgs_Pchar_Ready(gbk.c_str()));
    EXPECT_EQ(FormulaXml(), gbk);
    EXPECT_EQ(FormulaRoot(), "PZXX");
    ASSERT_EQ(Formulas().size(), 1u);
    EXPECT_EQ(Formulas()[0].name, "工资、薪金所得");
    EXPECT_EQ(Formulas()[0].method, TaxMethod::Monthly);

    const std::string unknown = document(formula("SDXM=\"0103\" JSFF=\"cumulative\" KCE=\"0\""));
    for (const char *bad : {static_cast<const char *>(nullptr), "", "<PZXX><JSGS></PZXX>",
                            "not xml at all", unknown.c_str()}) {
        SCOPED_TRACE(bad ? bad : "(null)");
        EXPECT_FALSE(Get_Xml_Jsgs_Pchar_Ready(bad));
        EXPECT_EQ(FormulaXml(), gbk);
        EXPECT_EQ(Formulas().size(), 1u);
    }
}

// Each formula names its method, or none; a formula that does not read refuses the document with
// the reason.
TEST(PitCore, ReadsTheMethodOfEachItemAndRefusesWhatItCannotRead)
{
    std::vector<TaxFormula> read;
    std::string reason;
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
    for (TaxMethod m : {TaxMethod::Monthly, TaxMethod::AnnualBonus, TaxMethod::AnnualBonusShortfall,
                        TaxMethod::AnnualByMonth, TaxMethod::Severance, TaxMethod::StockOption})
        EXPECT_EQ(MethodByName(MethodName(m)), m);

    struct Case
    {
        std::string formulas;
        std::string reason;
    };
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
         "所得项目[0101]的计算公式有不是数字的税率级次。"},
        {formula("SDXM=\"0101\" JSFF=\"monthly\" KCE=\"5000\"", ""),
         "所得项目[0101]的计算公式没有税率级次。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formulas);
        EXPECT_FALSE(ReadFormulas(document(formula("SDXM=\"0101\" JSFF=\"monthly\" KCE=\"5000\"") +
                                           c.formulas),
                                  read, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(read.empty());
    }
}

// A formula without a method computes nothing, whatever the figures.
TEST(PitCore, NoMethodNoTax)
{
    TaxFormula f;
    f.deduction = qelv::Currency::fromInt(5000);
    f.brackets = {{qelv::Currency(), std::nullopt, qelv::Currency::parseOr("0.03", {}), {}}};
    const TaxResult r = ComputeTax(f, {.income = qelv::Currency::fromInt(9000)});
    EXPECT_EQ(r.tax, qelv::Currency());
    EXPECT_EQ(r.taxable, qelv::Currency());
    f.method = TaxMethod::Severance; // its years are not given
    EXPECT_EQ(ComputeTax(f, {.income = qelv::Currency::fromInt(90000)}).tax, qelv::Currency());
}
