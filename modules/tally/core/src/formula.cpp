#include "qelv/tally/formula.h"

#include "qelv/pitcore/pitcore.h"

#include <QByteArray>
#include <QXmlStreamReader>

namespace qelv::tally {

namespace {

bool parseAmount(const QString &text, Currency &out)
{
    return Currency::tryParse(text.trimmed().toStdString(), out);
}

} // namespace

TaxResult TaxFormula::apply(Currency incomeAfterExemptions) const
{
    TaxResult r;
    r.taxable = incomeAfterExemptions - deduction;
    if (r.taxable < Currency())
        r.taxable = Currency();
    if (r.taxable == Currency())
        return r;
    for (const TaxBracket &b : brackets) {
        if (r.taxable > b.lower && (!b.upper || r.taxable <= *b.upper)) {
            r.ratePercent = b.rate * Currency::fromInt(100);
            r.quickDeduction = b.quickDeduction;
            r.tax = (r.taxable * b.rate - b.quickDeduction).rounded(2);
            if (r.tax < Currency())
                r.tax = Currency();
            break;
        }
    }
    return r;
}

FormulaBook FormulaBook::parse(const std::string &xml)
{
    FormulaBook book;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    TaxFormula current;
    bool inFormula = false, usable = true;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"JSGS") {
            current = {};
            inFormula = true;
            const auto a = reader.attributes();
            current.item = a.value("SDXM").trimmed().toString().toStdString();
            current.name = a.value("MC").toString().toStdString();
            usable = !current.item.empty() && parseAmount(a.value("KCE").toString(), current.deduction);
        } else if (inFormula && reader.isStartElement() && reader.name() == u"JS") {
            const auto a = reader.attributes();
            TaxBracket b;
            usable = usable && parseAmount(a.value("XX").toString(), b.lower) &&
                     parseAmount(a.value("SL").toString(), b.rate) &&
                     parseAmount(a.value("SSKCS").toString(), b.quickDeduction);
            const QString upper = a.value("SX").trimmed().toString();
            if (!upper.isEmpty()) {
                Currency u;
                usable = usable && parseAmount(upper, u);
                b.upper = u;
            }
            current.brackets.push_back(b);
        } else if (inFormula && reader.isEndElement() && reader.name() == u"JSGS") {
            inFormula = false;
            if (usable && !current.brackets.empty() && !book.find(current.item))
                book.m_formulas.push_back(current);
        }
    }
    if (reader.hasError())
        return {};
    return book;
}

FormulaBook FormulaBook::current()
{
    return parse(pitcore::FormulaXml());
}

const TaxFormula *FormulaBook::find(const std::string &item) const
{
    for (const TaxFormula &f : m_formulas)
        if (f.item == item)
            return &f;
    return nullptr;
}

} // namespace qelv::tally
