#pragma once

// The formula document (configuration table "1002") as the income-tax core reads it, and the
// methods it names. Each formula (JSGS) belongs to one income item (SDXM) and names the method
// of its tax (JSFF), the deduction (KCE) and the brackets of the progressive rate (JS: XX <
// amount <= SX, an empty SX open above; SL the rate as a fraction; SSKCS the quick deduction):
//
//   <JSGS SDXM="0103" MC="全年一次性奖金收入" JSFF="annual-bonus" KCE="5000">
//     <JS XX="0" SX="3000" SL="0.03" SSKCS="0"/> ...
//   </JSGS>
//
// The methods (D the deduction, r and q the rate and quick deduction of the bracket found):
//   "monthly"      taxable = income - exempt items - allowed donation - D; the bracket by the
//                  taxable amount; tax = taxable x r - q.
//   "annual-bonus" the bracket by bonus / 12; tax = bonus x r - q.
//   "annual-bonus-shortfall"
//                  as "annual-bonus", after the shortfall of the month's wage (less its exempt
//                  items) below D has been taken off the bonus.
//   "annual-by-month"
//                  monthly taxable = (annual income - exempt items - allowed donation) / 12 - D;
//                  annual tax = (monthly taxable x r - q) x 12.
//   "severance"    one month's taxable = (income - exempt amount) / n - D, n the years of
//                  service, at most 12; tax = (that x r - q) x n.
//   "stock-option" the bracket by income / n, n the months given, at most 12;
//                  tax = (income / n x r - q) x n; no deduction.
// Income paid per payment (the items other than wages); the allowed donation comes off the
// taxable amount of each:
//   "per-payment"  the deduction is D (800 in the bureau's documents) or a fifth of the
//                  income where that is more (above 4000); taxable = income - deduction -
//                  allowed donation; tax = taxable x r - q. Labour remuneration (brackets of
//                  20 %, 30 % and 40 %), licence fees (20 %).
//   "royalties"    as "per-payment", the tax reduced by 30 %: (taxable x r - q) x 0.7.
//   "rental"       as "per-payment" on the income less the allowed taxes and fees (fees).
//   "transfer"     taxable = income - the property's cost and fees (fees) - allowed
//                  donation; no deduction; tax = taxable x r - q.
//   "whole-amount" taxable = income - allowed donation; tax = taxable x r - q. Interest,
//                  dividends and bonuses, incidental and other income.
// A formula without JSFF names no method: nothing computes its item's tax. Taxes are worked out
// from the unrounded amounts and rounded to cents; neither a taxable amount nor a tax is below 0.
//
// A document is read whole or refused: its brackets must make a tax table (the first lower
// bound 0, each lower bound the upper bound of the bracket before, lower below upper, the last
// bracket open above and only that one, rates from 0 to 1, quick deductions and the deduction
// not negative) and each item has one formula.

#include "qelv/core/currency.h"
#include "qelv/pitcore/global.h"

#include <optional>
#include <string>
#include <vector>

namespace qelv::pitcore {

enum class TaxMethod {
    None,
    Monthly,
    AnnualBonus,
    AnnualBonusShortfall,
    AnnualByMonth,
    Severance,
    StockOption,
    PerPayment,
    Royalties,
    Rental,
    Transfer,
    WholeAmount,
};

// The method's name in the document ("" for None).
QELV_PITCORE_EXPORT const char *MethodName(TaxMethod method);
// The method a name stands for; nullopt for a name this core does not know.
QELV_PITCORE_EXPORT std::optional<TaxMethod> MethodByName(const std::string &name);

struct QELV_PITCORE_EXPORT TaxBracket
{
    Currency lower;
    std::optional<Currency> upper;
    Currency rate; // fraction: 0.03 for 3 %
    Currency quickDeduction;
};

struct QELV_PITCORE_EXPORT TaxFormula
{
    std::string item; // SDXM
    std::string name; // MC
    TaxMethod method = TaxMethod::None;
    Currency deduction;
    std::vector<TaxBracket> brackets;
};

// What a method takes from one income row.
struct QELV_PITCORE_EXPORT TaxFigures
{
    Currency income{};
    Currency exempt{};   // exempt items of the income; of the month's wage for the annual bonus
    Currency donation{}; // allowed donation
    Currency wage{};     // the month's wage ("annual-bonus-shortfall")
    Currency fees{};     // allowed taxes and fees ("rental"), cost and fees ("transfer")
    int months = 0;    // months, or years of service, the income is spread over
};

// Figures a method needs beyond the income, exempt items and donation.
QELV_PITCORE_EXPORT bool NeedsWage(TaxMethod method);
QELV_PITCORE_EXPORT bool NeedsMonths(TaxMethod method); // at least 1
QELV_PITCORE_EXPORT bool UsesFees(TaxMethod method);

struct QELV_PITCORE_EXPORT TaxResult
{
    Currency deduction;   // the deduction the method applied (0 where it applies none)
    Currency taxable;     // the taxable amount; one month's for "annual-by-month" and "severance"
    Currency ratePercent; // as the tables hold it: 3 for 3 %
    Currency quickDeduction;
    Currency tax;
};

// What "annual-bonus-shortfall" takes off the bonus: the deduction less the month's wage (less
// its exempt items), not below 0.
QELV_PITCORE_EXPORT Currency WageShortfall(const TaxFormula &formula, const TaxFigures &figures);

// The tax of one row by its formula's method. Nothing (a zero result) for a formula without a
// method, or for a method that needs months when figures has none.
QELV_PITCORE_EXPORT TaxResult ComputeTax(const TaxFormula &formula, const TaxFigures &figures);

// Reads a formula document (GBK or UTF-8 with its declaration). False with the reason, and out
// empty, for a document that is not well-formed, a formula without SDXM or brackets, a deduction
// or bracket figure that is not a number, brackets that do not make a tax table, an item with
// two formulas, or a method this core does not know. The reason names the item and the bracket.
QELV_PITCORE_EXPORT bool ReadFormulas(const std::string &xml, std::vector<TaxFormula> &out,
                                      std::string &reason);

// The formulas of the kept document (see Get_Xml_Jsgs_Pchar_Ready); none before the first.
QELV_PITCORE_EXPORT std::vector<TaxFormula> Formulas();

} // namespace qelv::pitcore
