#pragma once

// The income reports of a month: one detail table per kind of income, one row per taxpayer of
// the work month (the fiscal payroll's tax paid is one amount per month), read and written for
// the income month gsSDYF, the declaration month and the row kind gsCBBZ. Amounts are Currency.
//
// Where the formula document names a method for the row's income item, the taxable amount,
// rate, quick deduction and tax follow from the row's figures by that method; where it names
// none, or the method needs a figure the row lacks (the years of service, the months given),
// the operator enters them. The tax to withhold always follows: the tax less relief and tax
// already paid. A month whose declaration is sent is read-only. Saving runs in one transaction
// and marks the month's withholding report as changed.

#include "qelv/core/currency.h"
#include "qelv/tally/formula.h"
#include "qelv/tally/global.h"
#include "qelv/tally/taxpayers.h"
#include "qelv/tally/workmonth.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qelv::tally {

enum class ColumnRole {
    Input,    // always entered
    Exempt,   // entered; part of the exempt total
    Total,    // the sum of the exempt columns
    Formula,  // from the item's method, else entered
    Withheld, // the tax less relief and tax already paid
};

enum class ColumnType { Amount, Rate, Count, Item };

struct QELV_TALLYCORE_EXPORT ReportColumn
{
    std::string name; // column of the table, lower case
    std::string caption;
    ColumnType type = ColumnType::Amount;
    ColumnRole role = ColumnRole::Input;
};

struct QELV_TALLYCORE_EXPORT ReportKind
{
    std::string code;     // function code
    std::string funcName; // FUNC_NAME of the function file
    std::string caption;
    std::string table;
    std::string item; // SDXM of its rows; empty: entered per row
    std::string incomeColumn;
    std::string deductionColumn; // the formula's deduction (fykcbz), when the table has one
    std::string donationColumn;  // deducted from the taxable amount, when the table has one
    std::string wageColumn;      // the month's wage, when the table has one (the annual bonus)
    std::string spreadColumn;    // months or years the income is spread over, when it has one
    std::string taxableColumn;
    std::string taxColumn;
    std::string reliefColumn; // subtracted from the tax
    std::string paidColumn;   // subtracted from the tax
    std::vector<ReportColumn> columns;
    bool foreignPersons = false; // persons of wjryjcxxb
    bool staffNumber = true;     // the table has gh
    bool nationality = false;    // the table has gj
    bool perMonth = false;       // one amount of the month (cztfyjseb)
};

// The ten kinds in menu order.
QELV_TALLYCORE_EXPORT const std::vector<ReportKind> &ReportKinds();
QELV_TALLYCORE_EXPORT const ReportKind *FindReportKind(const std::string &codeOrFuncName);

struct QELV_TALLYCORE_EXPORT ReportRow
{
    std::int64_t id = 0; // 0: not saved yet
    std::string gh, xm, zzlx, zzhm, gj, sdxm;
    std::map<std::string, Currency> values; // by column name
    bool changed = false;

    Currency value(const std::string &column) const;
};

class QELV_TALLYCORE_EXPORT ReportBook
{
public:
    ReportBook(const ReportKind &kind, BusinessServices services, WorkMonth work,
               FormulaBook formulas);

    const ReportKind &kind() const { return m_kind; }
    const WorkMonth &work() const { return m_work; }

    // Reads the month's rows. False with lastError() when a query fails.
    bool load();
    const std::vector<ReportRow> &rows() const { return m_rows; }
    bool readOnly() const { return m_readOnly; }
    const std::string &readOnlyText() const { return m_readOnlyText; }
    bool dirty() const { return m_dirty; }

    // The taxpayers valid in the income month without a row yet.
    std::vector<Taxpayer> candidates();
    // Adds a row for a taxpayer; its index, -1 with lastError(). The fiscal payroll's month
    // takes a row without a taxpayer.
    int addRow(const Taxpayer &person);
    // Sets a column from the operator's text and recomputes the row. False with lastError()
    // for a column that is not entered, a read-only month, or a value that is not an amount,
    // a rate from 0 to 100 or a whole number of at least 0 as the column asks.
    bool setValue(int row, const std::string &column, const std::string &text);
    bool removeRow(int row);

    // The formula of a row's item when the document names its method (null: entered by hand).
    const TaxFormula *formulaFor(const ReportRow &row) const;
    // True when the row's method works out its tax; false when it is entered by hand.
    bool computed(const ReportRow &row) const;
    // What is entered by hand and why, for the page: the item the document gives no method, or
    // the rows whose method lacks a figure, by name. Empty when every row is computed.
    std::string handEntryText() const;
    bool editable(int row, const std::string &column) const;
    // The value as the grid shows it: amounts with two decimals, rates and counts as numbers.
    std::string text(int row, const std::string &column) const;
    // Sums of every column over the rows.
    std::map<std::string, Currency> totals() const;

    // Writes the rows in one transaction. False with lastError() (a read-only month, a row
    // without an income item, a failing statement: nothing is written then).
    bool save();

    const std::string &lastError() const { return m_error; }

private:
    bool fail(std::string text);
    void recompute(ReportRow &row) const;
    // The formula of an item when the document names its method.
    const TaxFormula *methodFor(const std::string &item) const;
    // The figure a method needs that the report has no column for; empty when none.
    std::string lackingColumn(const TaxFormula &formula) const;
    // The caption of a figure the row's method needs that the row lacks; empty when none.
    std::string missingFigure(const ReportRow &row, const TaxFormula &formula) const;
    const ReportColumn *column(const std::string &name) const;
    void readLock();
    std::string rowFilter() const;

    ReportKind m_kind;
    BusinessServices m_services;
    WorkMonth m_work;
    FormulaBook m_formulas;
    std::vector<ReportRow> m_rows;
    std::vector<std::int64_t> m_removed;
    bool m_readOnly = false;
    bool m_dirty = false;
    std::string m_readOnlyText;
    std::string m_error;
};

} // namespace qelv::tally
