#include "qelv/pitcore/formulas.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <utility>

namespace qelv::pitcore {

namespace {

constexpr std::array<std::pair<TaxMethod, const char *>, 6> kMethods = {{
    {TaxMethod::Monthly, "monthly"},
    {TaxMethod::AnnualBonus, "annual-bonus"},
    {TaxMethod::AnnualBonusShortfall, "annual-bonus-shortfall"},
    {TaxMethod::AnnualByMonth, "annual-by-month"},
    {TaxMethod::Severance, "severance"},
    {TaxMethod::StockOption, "stock-option"},
}};

// Income spread over months: the bracket is the one of amount / months (lower < it <= upper,
// compared as amount against months x bound, so nothing is rounded), the tax amount x rate less
// the quick deduction taken `quickTimes` times. A taxable amount of 0 has no bracket and no tax.
TaxResult spread(const TaxFormula &f, Currency amount, std::int64_t months, std::int64_t quickTimes)
{
    TaxResult r;
    if (amount <= Currency())
        return r;
    r.taxable = amount;
    for (const TaxBracket &b : f.brackets) {
        if (amount > b.lower * months && (!b.upper || amount <= *b.upper * months)) {
            r.ratePercent = b.rate * Currency::fromInt(100);
            r.quickDeduction = b.quickDeduction;
            r.tax = std::max((amount * b.rate - b.quickDeduction * quickTimes).rounded(2),
                             Currency());
            break;
        }
    }
    return r;
}

// One month's part of an amount spread over months, to cents.
Currency monthPart(Currency amount, int months)
{
    return (amount / Currency::fromInt(months)).rounded(2);
}

bool readAmount(const QXmlStreamAttributes &a, const char *name, Currency &out)
{
    return Currency::tryParse(a.value(name).trimmed().toString().toStdString(), out);
}

} // namespace

const char *MethodName(TaxMethod method)
{
    for (const auto &[m, name] : kMethods)
        if (m == method)
            return name;
    return "";
}

std::optional<TaxMethod> MethodByName(const std::string &name)
{
    for (const auto &[m, n] : kMethods)
        if (name == n)
            return m;
    return std::nullopt;
}

bool NeedsWage(TaxMethod method)
{
    return method == TaxMethod::AnnualBonusShortfall;
}

bool NeedsMonths(TaxMethod method)
{
    return method == TaxMethod::Severance || method == TaxMethod::StockOption;
}

TaxResult ComputeTax(const TaxFormula &f, const TaxFigures &x)
{
    const int months = std::min(x.months, 12);
    if (NeedsMonths(f.method) && months < 1)
        return {};
    const Currency zero;
    TaxResult r;
    switch (f.method) {
    case TaxMethod::None: return {};
    case TaxMethod::Monthly:
        r = spread(f, x.income - x.exempt - x.donation - f.deduction, 1, 1);
        r.deduction = f.deduction;
        return r;
    case TaxMethod::AnnualBonus: return spread(f, x.income, 12, 1);
    case TaxMethod::AnnualBonusShortfall: {
        const Currency wage = std::max(x.wage - x.exempt, zero);
        const Currency shortfall = std::max(f.deduction - wage, zero);
        r = spread(f, x.income - shortfall, 12, 1);
        r.deduction = f.deduction;
        return r;
    }
    case TaxMethod::AnnualByMonth:
        r = spread(f, x.income - x.exempt - x.donation - f.deduction * 12, 12, 12);
        r.taxable = monthPart(r.taxable, 12);
        r.deduction = f.deduction;
        return r;
    case TaxMethod::Severance:
        r = spread(f, x.income - x.exempt - f.deduction * months, months, months);
        r.taxable = monthPart(r.taxable, months);
        r.deduction = f.deduction;
        return r;
    case TaxMethod::StockOption: return spread(f, x.income, months, months);
    }
    return {};
}

bool ReadFormulas(const std::string &xml, std::vector<TaxFormula> &out, std::string &reason)
{
    out.clear();
    reason.clear();
    std::vector<TaxFormula> formulas;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    TaxFormula current;
    bool inFormula = false;
    const auto refuse = [&](std::string why) {
        reason = std::move(why);
        return false;
    };
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"JSGS") {
            current = {};
            inFormula = true;
            const QXmlStreamAttributes a = reader.attributes();
            current.item = a.value("SDXM").trimmed().toString().toStdString();
            current.name = a.value("MC").toString().toStdString();
            if (current.item.empty())
                return refuse("计算公式没有所得项目（SDXM）。");
            const std::string where = "所得项目[" + current.item + "]的计算公式";
            const std::string method = a.value("JSFF").trimmed().toString().toStdString();
            if (!method.empty()) {
                const std::optional<TaxMethod> m = MethodByName(method);
                if (!m)
                    return refuse(where + "的计算方法[" + method + "]无法识别。");
                current.method = *m;
            }
            if (!readAmount(a, "KCE", current.deduction))
                return refuse(where + "的费用扣除标准（KCE）不是数字。");
        } else if (inFormula && reader.isStartElement() && reader.name() == u"JS") {
            const QXmlStreamAttributes a = reader.attributes();
            TaxBracket b;
            bool read = readAmount(a, "XX", b.lower) && readAmount(a, "SL", b.rate) &&
                        readAmount(a, "SSKCS", b.quickDeduction);
            if (!a.value("SX").trimmed().isEmpty()) {
                Currency upper;
                read = read && readAmount(a, "SX", upper);
                b.upper = upper;
            }
            if (!read)
                return refuse("所得项目[" + current.item + "]的计算公式有不是数字的税率级次。");
            current.brackets.push_back(b);
        } else if (inFormula && reader.isEndElement() && reader.name() == u"JSGS") {
            inFormula = false;
            if (current.brackets.empty())
                return refuse("所得项目[" + current.item + "]的计算公式没有税率级次。");
            const bool known = std::any_of(formulas.begin(), formulas.end(),
                                           [&](const TaxFormula &f) {
                                               return f.item == current.item;
                                           });
            if (!known)
                formulas.push_back(std::move(current));
        }
    }
    if (reader.hasError())
        return refuse("计算公式文件格式有误：" + reader.errorString().toStdString());
    out = std::move(formulas);
    return true;
}

} // namespace qelv::pitcore
