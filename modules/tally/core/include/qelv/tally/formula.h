#pragma once

// The tax formulas of the formula document the bureau's update list delivers (configuration
// table "1002", kept by the income-tax core): per income item (SDXM) a deduction (KCE) and the
// brackets of the progressive rate (XX < taxable <= SX, an empty SX open above; SL the rate as a
// fraction; SSKCS the quick deduction). Nothing here is built in: an item the document does not
// name has no formula, and its tax is entered by hand.

#include "qelv/core/currency.h"
#include "qelv/tally/global.h"

#include <optional>
#include <string>
#include <vector>

namespace qelv::tally {

struct QELV_TALLYCORE_EXPORT TaxBracket
{
    Currency lower;
    std::optional<Currency> upper;
    Currency rate; // fraction: 0.03 for 3 %
    Currency quickDeduction;
};

struct QELV_TALLYCORE_EXPORT TaxResult
{
    Currency taxable;     // ynssde: never below 0
    Currency ratePercent; // sl as the tables hold it: 3 for 3 %
    Currency quickDeduction;
    Currency tax; // ynse, rounded to cents, never below 0
};

struct QELV_TALLYCORE_EXPORT TaxFormula
{
    std::string item; // SDXM
    std::string name; // MC
    Currency deduction;
    std::vector<TaxBracket> brackets;

    // The tax of an income after its exempt items (income minus the deduction gives the
    // taxable amount).
    TaxResult apply(Currency incomeAfterExemptions) const;
};

class QELV_TALLYCORE_EXPORT FormulaBook
{
public:
    // Reads the document (GBK or UTF-8, as stored); a document that cannot be read, or a
    // formula without brackets or with a bracket that is not a number, is left out.
    static FormulaBook parse(const std::string &xml);
    // The document the income-tax core keeps now.
    static FormulaBook current();

    const TaxFormula *find(const std::string &item) const;
    bool empty() const { return m_formulas.empty(); }

private:
    std::vector<TaxFormula> m_formulas;
};

} // namespace qelv::tally
