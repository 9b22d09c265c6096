/*
 * Computes one income row's tax by its formula's method and reads the formula document into
 * TaxFormula values. ComputeTax turns a row's figures into an amount, a month count and a
 * quick-deduction multiplier, then hands them to spread, which finds the bracket and works out the
 * tax; the per-payment methods first go through perPayment, which takes off the larger of the two
 * deductions. ReadFormulas streams the XML once, builds each formula between its JSGS start and
 * end tags, and checks it with bracketFault before keeping it. Both MethodName and MethodByName
 * look up the same single table.
 */
#include "qelv/pitcore/formulas.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <utility>

namespace qelv::pitcore {

namespace {

// The only mapping between methods and their document names. None has no entry, so MethodName
// gives "" for it and no name maps to it. Names are compared exactly, so case matters ("Monthly"
// is refused).
constexpr std::array<std::pair<TaxMethod, const char *>, 11> kMethods = {{
    {TaxMethod::Monthly, "monthly"},
    {TaxMethod::AnnualBonus, "annual-bonus"},
    {TaxMethod::AnnualBonusShortfall, "annual-bonus-shortfall"},
    {TaxMethod::AnnualByMonth, "annual-by-month"},
    {TaxMethod::Severance, "severance"},
    {TaxMethod::StockOption, "stock-option"},
    {TaxMethod::PerPayment, "per-payment"},
    {TaxMethod::Royalties, "royalties"},
    {TaxMethod::Rental, "rental"},
    {TaxMethod::Transfer, "transfer"},
    {TaxMethod::WholeAmount, "whole-amount"},
}};

// The fixed rules of the per-payment methods: the deduction is at least a fifth (20 %) of the
// income, and royalties pay 70 % of the tax worked out on them (the tax reduced by 30 %).
constexpr Currency kLeastDeductionShare = Currency::fromRaw(Currency::kScale / 5);
constexpr Currency kRoyaltiesTaxShare = Currency::fromRaw(Currency::kScale * 7 / 10);
// The share of the tax a method without a reduction pays: all of it.
constexpr Currency kWholeTax = Currency::fromInt(1);

// Income spread over months: the bracket is the one of amount / months (lower < it <= upper,
// compared as amount against months x bound, so nothing is rounded), the tax amount x rate less
// the quick deduction taken `quickTimes` times, then times `share`. A taxable amount of 0 has
// no bracket and no tax.
TaxResult spread(const TaxFormula &f, Currency amount, std::int64_t months, std::int64_t quickTimes,
                 Currency share = kWholeTax)
{
    TaxResult r;
    // An amount at or below 0 returns the zero result, so the taxable amount is reported as 0,
    // never negative, and no rate or quick deduction is set.
    if (amount <= Currency())
        return r;
    r.taxable = amount;
    // For brackets that passed ReadFormulas (first lower bound 0, each joined to the next, the top
    // one open), every positive amount falls in exactly one bracket. Example: an annual bonus of
    // 36000 is in the 0–3000 bracket because 36000 <= 3000 x 12.
    for (const TaxBracket &b : f.brackets) {
        if (amount > b.lower * months && (!b.upper || amount <= *b.upper * months)) {
            // 0.03 becomes 3.
            r.ratePercent = b.rate * Currency::fromInt(100);
            r.quickDeduction = b.quickDeduction;
            // The quick deduction is multiplied before the share is applied. Example: monthly
            // taxable 4000, brackets 0–3000 at 0.03 and 3000+ at 0.1 with q 210, gives 400 − 210 =
            // 190. Annual-by-month 60000 gives 6000 − 210 x 12 = 3480, which equals (5000 x 0.1 −
            // 210) x 12.
            r.tax = std::max(((amount * b.rate - b.quickDeduction * quickTimes) * share).rounded(2),
                             Currency());
            break;
        }
    }
    return r;
}

// Income paid per payment: the deduction (D, or a fifth of the amount where that is more) and
// then the allowed donation come off the amount; the deduction and taxable amount to cents.
TaxResult perPayment(const TaxFormula &f, Currency amount, Currency donation,
                     Currency share = kWholeTax)
{
    // Example with D 800: income 10000 has a fifth of 2000, so 2000 comes off and 8000 is taxable.
    // Income 3000 has a fifth of 600, so 800 applies. Rental passes in income already net of its
    // fees, so the fifth is taken of that net amount.
    const Currency deduction = std::max(f.deduction, amount * kLeastDeductionShare);
    // A month count and quick multiplier of 1 reduce spread to taxable x rate − quick deduction.
    TaxResult r = spread(f, amount - deduction - donation, 1, 1, share);
    r.taxable = r.taxable.rounded(2);
    r.deduction = deduction.rounded(2);
    return r;
}

// One month's part of an amount spread over months, to cents.
Currency monthPart(Currency amount, int months)
{
    // Callers pass 12, or the count that ComputeTax has already checked is at least 1, so this
    // never divides by 0.
    return (amount / Currency::fromInt(months)).rounded(2);
}

bool readAmount(const QXmlStreamAttributes &a, const char *name, Currency &out)
{
    // A missing attribute reads as empty text, and tryParse rejects that, so a missing figure is
    // refused as "not a number" (the tests show "[]").
    return Currency::tryParse(a.value(name).trimmed().toString().toStdString(), out);
}

// The bracket of an item's formula a reason names: "所得项目[0101]的计算公式第2级税率级次".
std::string bracketName(const std::string &item, std::size_t index)
{
    // index counts from 0; the text counts from 1.
    return "所得项目[" + item + "]的计算公式第" + std::to_string(index + 1) + "级税率级次";
}

// Why the formula's brackets are not a tax table; empty when they are one.
std::string bracketFault(const TaxFormula &f)
{
    const Currency zero, one = Currency::fromInt(1);
    const std::size_t n = f.brackets.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TaxBracket &b = f.brackets[i];
        const std::string at = bracketName(f.item, i);
        if (i == 0 && b.lower != zero)
            return at + "的下限[" + b.lower.toString() + "]不是0。";
        // The previous bracket's upper bound is present here: if it had been open while not last,
        // the check below would already have refused it one iteration earlier. Because this is an
        // equality test, a gap and an overlap both get the "not joined" reason.
        if (i > 0 && b.lower != *f.brackets[i - 1].upper)
            return at + "的下限[" + b.lower.toString() + "]与第" + std::to_string(i) +
                   "级的上限[" + f.brackets[i - 1].upper->toString() + "]不相接。";
        // Together with the next check, this makes the last bracket, and only the last, open
        // above.
        if (!b.upper && i + 1 < n)
            return at + "没有上限，只有最高一级可以没有上限。";
        if (b.upper && i + 1 == n)
            return at + "是最高一级，不能有上限[" + b.upper->toString() + "]。";
        if (b.upper && !(b.lower < *b.upper))
            return at + "的下限[" + b.lower.toString() + "]不小于上限[" + b.upper->toString() +
                   "]。";
        // Rates are fractions, so a percentage written as 3 is refused.
        if (b.rate < zero || b.rate > one)
            return at + "的税率[" + b.rate.toString() + "]不在0到1之间（3%写作0.03）。";
        if (b.quickDeduction < zero)
            return at + "的速算扣除数[" + b.quickDeduction.toString() + "]是负数。";
    }
    return {};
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

bool UsesFees(TaxMethod method)
{
    return method == TaxMethod::Rental || method == TaxMethod::Transfer;
}

// Example: D 5000, wage 4000, exempt 500 gives a net wage of 3500 and a shortfall of 1500. If
// exempt items exceed the wage, the net wage clamps to 0 and the shortfall is the whole deduction.
Currency WageShortfall(const TaxFormula &f, const TaxFigures &x)
{
    const Currency zero;
    const Currency wage = std::max(x.wage - x.exempt, zero);
    return std::max(f.deduction - wage, zero);
}

TaxResult ComputeTax(const TaxFormula &f, const TaxFigures &x)
{
    // More than 12 months counts as 12. A method that needs months but gets 0 or fewer returns the
    // zero result before the switch. Every other method ignores months.
    const int months = std::min(x.months, 12);
    if (NeedsMonths(f.method) && months < 1)
        return {};
    const Currency zero;
    TaxResult r;
    switch (f.method) {
    case TaxMethod::None: return {};
    case TaxMethod::Monthly:
        // Example: income 9000 with D 5000 leaves 4000; with the brackets above, the tax is 190.
        r = spread(f, x.income - x.exempt - x.donation - f.deduction, 1, 1);
        r.deduction = f.deduction;
        return r;
    // No deduction is taken off the bonus. The quick deduction is taken once, though the bracket
    // is chosen by bonus / 12. A bonus of 36000 is taxed at 3%, giving 1080.
    case TaxMethod::AnnualBonus: return spread(f, x.income, 12, 1);
    case TaxMethod::AnnualBonusShortfall: {
        // The result reports D as its deduction, although only the shortfall was taken off.
        r = spread(f, x.income - WageShortfall(f, x), 12, 1);
        r.deduction = f.deduction;
        return r;
    }
    case TaxMethod::AnnualByMonth:
        // The year's deduction is D x 12, and the quick deduction is taken 12 times. Example:
        // income 120000 with D 5000 leaves 60000, which is bracketed by 5000 at 10%, giving a tax
        // of 3480; the reported taxable amount is the month's 5000.
        r = spread(f, x.income - x.exempt - x.donation - f.deduction * 12, 12, 12);
        r.taxable = monthPart(r.taxable, 12);
        r.deduction = f.deduction;
        return r;
    case TaxMethod::Severance:
        // Example: income 200000, exempt 100000, 5 years, D 5000. That leaves 100000 − 25000 =
        // 75000; 75000 / 5 = 15000 falls at 10%, so the tax is 7500 − 1050 = 6450. The reported
        // taxable amount is 15000.
        r = spread(f, x.income - x.exempt - f.deduction * months, months, months);
        r.taxable = monthPart(r.taxable, months);
        r.deduction = f.deduction;
        return r;
    case TaxMethod::StockOption: return spread(f, x.income, months, months);
    case TaxMethod::PerPayment: return perPayment(f, x.income, x.donation);
    case TaxMethod::Royalties: return perPayment(f, x.income, x.donation, kRoyaltiesTaxShare);
    case TaxMethod::Rental: return perPayment(f, x.income - x.fees, x.donation);
    // Fees above the income make the amount negative, which spread turns into a zero result.
    case TaxMethod::Transfer: return spread(f, x.income - x.fees - x.donation, 1, 1);
    case TaxMethod::WholeAmount: return spread(f, x.income - x.donation, 1, 1);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

bool ReadFormulas(const std::string &xml, std::vector<TaxFormula> &out, std::string &reason)
{
    // Formulas are gathered in a local vector and moved into out only at the end, so out is empty
    // after every refusal.
    out.clear();
    reason.clear();
    std::vector<TaxFormula> formulas;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    TaxFormula current;
    // JS elements outside a JSGS, and every other element, are skipped.
    bool inFormula = false;
    const auto refuse = [&](std::string why) {
        reason = std::move(why);
        return false;
    };
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"JSGS") {
            // Resetting current keeps brackets and the method of the previous formula from
            // carrying over.
            current = {};
            inFormula = true;
            const QXmlStreamAttributes a = reader.attributes();
            current.item = a.value("SDXM").trimmed().toString().toStdString();
            current.name = a.value("MC").toString().toStdString();
            if (current.item.empty())
                return refuse("计算公式没有所得项目（SDXM）。");
            const std::string where = "所得项目[" + current.item + "]的计算公式";
            // Duplicates are checked only against formulas already closed, since current joins
            // formulas at its end tag.
            if (std::any_of(formulas.begin(), formulas.end(),
                            [&](const TaxFormula &f) { return f.item == current.item; }))
                return refuse("计算公式文件中" + where + "不止一个。");
            // The name is trimmed, so " stock-option " reads. An empty or blank JSFF leaves the
            // method None.
            const std::string method = a.value("JSFF").trimmed().toString().toStdString();
            if (!method.empty()) {
                const std::optional<TaxMethod> m = MethodByName(method);
                if (!m)
                    return refuse(where + "的计算方法[" + method + "]无法识别。");
                current.method = *m;
            }
            if (!readAmount(a, "KCE", current.deduction))
                return refuse(where + "的费用扣除标准（KCE）不是数字。");
            if (current.deduction < Currency())
                return refuse(where + "的费用扣除标准（KCE）[" + current.deduction.toString() +
                              "]是负数。");
        } else if (inFormula && reader.isStartElement() && reader.name() == u"JS") {
            const QXmlStreamAttributes a = reader.attributes();
            TaxBracket b;
            Currency upper;
            // A blank SX makes the bracket open; its entry below gets a null target, so SX is not
            // parsed.
            const bool open = a.value("SX").trimmed().isEmpty();
            const struct
            {
                const char *name, *caption;
                Currency *out;
            } figures[] = {{"XX", "下限", &b.lower},
                           {"SX", "上限", open ? nullptr : &upper},
                           {"SL", "税率", &b.rate},
                           {"SSKCS", "速算扣除数", &b.quickDeduction}};
            // current.brackets.size() is still this bracket's index, because the push comes after
            // the checks.
            for (const auto &x : figures)
                if (x.out && !readAmount(a, x.name, *x.out))
                    return refuse(bracketName(current.item, current.brackets.size()) + "的" +
                                  x.caption + "（" + x.name + "）[" +
                                  a.value(x.name).toString().toStdString() + "]不是数字。");
            if (!open)
                b.upper = upper;
            current.brackets.push_back(b);
        } else if (inFormula && reader.isEndElement() && reader.name() == u"JSGS") {
            // The bracket checks wait for the end tag, when all of the formula's brackets are
            // known.
            inFormula = false;
            if (current.brackets.empty())
                return refuse("所得项目[" + current.item + "]的计算公式没有税率级次。");
            if (std::string why = bracketFault(current); !why.empty())
                return refuse(std::move(why));
            formulas.push_back(std::move(current));
        }
    }
    // Refusals met inside the loop return first, so the reader's own error is reported only when
    // no formula fault came before it.
    if (reader.hasError())
        return refuse("计算公式文件格式有误：" + reader.errorString().toStdString());
    out = std::move(formulas);
    return true;
}

} // namespace qelv::pitcore
