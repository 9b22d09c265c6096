#pragma once

// The tax formulas of the formula document the bureau's update list delivers (configuration
// table "1002"), as the income-tax core reads them: per income item (SDXM) its method, its
// deduction and its brackets (qelv/pitcore/formulas.h). Nothing here is built in: an item the
// document gives no method has its tax entered by hand.

#include "qelv/pitcore/formulas.h"
#include "qelv/tally/global.h"

#include <string>
#include <vector>

namespace qelv::tally {

using pitcore::TaxFigures;
using pitcore::TaxFormula;
using pitcore::TaxMethod;
using pitcore::TaxResult;

class QELV_TALLYCORE_EXPORT FormulaBook
{
public:
    // Reads a document as the income-tax core does; one it refuses gives an empty book.
    static FormulaBook parse(const std::string &xml);
    // The formulas of the document the income-tax core keeps now.
    static FormulaBook current();

    const TaxFormula *find(const std::string &item) const;
    bool empty() const { return m_formulas.empty(); }

private:
    std::vector<TaxFormula> m_formulas;
};

} // namespace qelv::tally
