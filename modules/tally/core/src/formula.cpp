/*
 * Builds a FormulaBook from formula XML or from pitcore's current formulas, and looks a formula up
 * by its item code, giving the first match or null.
 */
#include "qelv/tally/formula.h"

namespace qelv::tally {

FormulaBook FormulaBook::parse(const std::string &xml)
{
    FormulaBook book;
    std::string reason;
    pitcore::ReadFormulas(xml, book.m_formulas, reason);
    return book;
}

FormulaBook FormulaBook::current()
{
    FormulaBook book;
    book.m_formulas = pitcore::Formulas();
    return book;
}

const TaxFormula *FormulaBook::find(const std::string &item) const
{
    for (const TaxFormula &f : m_formulas)
        if (f.item == item)
            return &f;
    return nullptr;
}

} // namespace qelv::tally
