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
//
// A report with a column of the month's wage (the annual bonus) takes the wage and its exempt
// items of a person with wage rows in the income month (normal wages, foreign persons' wages)
// from those rows: shown in his row, not entered, and followed when they change; a save of the
// wage rows brings the work month's bonus rows up to date in its transaction. Only for a person
// without a wage row are they entered.
//
// A self-check row of a person and item the income month declared holds what is added: its
// income is the income added, its other entered figures are those of the declared row, and its
// taxable amount, rate, quick deduction and tax are those of the whole row (the declared income
// and the added income taxed together), so that the merge of the accepted self-check, which adds
// the incomes and the taxes to withhold and takes the self-check's other figures, leaves the row
// the person would have had with his whole income. Its tax to withhold is the whole row's less
// what the declared row withholds; ysbsre holds the declared income, cbynse the tax added. A
// self-check row of an item the person had not declared is taxed on its own.
//
// Several operators may work on one month: a save writes only the rows the operator changed,
// added or removed, each changed or removed row only while it is as the book read it (its save
// count gxcs), and the database keeps one row per person, income month, declaration month, kind
// and income item. A row changed meanwhile or a person added meanwhile refuses the whole save.

#include "qelv/core/currency.h"
#include "qelv/tally/formula.h"
#include "qelv/tally/global.h"
#include "qelv/tally/personindex.h"
#include "qelv/tally/taxpayers.h"
#include "qelv/tally/workmonth.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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
    // An amount of the row's tax bracket (the quick deduction): the totals leave it out, as
    // they leave out rates and counts.
    bool bracket = false;

    // Whether the totals row sums the column: amounts other than a bracket's.
    bool summed() const { return type == ColumnType::Amount && !bracket; }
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
    std::string feesColumn;      // taxes and fees, or cost and fees, taken off first, if it has one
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
// The nine kinds of a detail income table (every kind but the fiscal payroll's month), in menu
// order: one row per person and item, with its income, taxable amount and tax columns.
QELV_TALLYCORE_EXPORT const std::vector<const ReportKind *> &IncomeKinds();
// A condition: the person of the row under the alias d has wage rows of the row's agent and
// income month, the rows a report with a column of the month's wage takes it from
// (ReportBook::monthWage). Each wage table is looked up by the person's index, row by row.
QELV_TALLYCORE_EXPORT std::string HasWageRows();
// How a note or a message names the people it speaks of: up to kNamedPeople of them joined
// with "、", and beyond that the first few with the count of all: "张伟、王芳、李娜等19,999人".
constexpr std::size_t kNamedPeople = 3;
QELV_TALLYCORE_EXPORT std::string PeopleText(const std::vector<std::string> &names);
// The index of a detail table's rows by agent and the declaration month they are filed with
// (KJYWRBM, ZCYF, ID, FFYF, CBBZ, SJYNSE), whose entries of a month stand in the order of their
// ids and hold what a month's tax sums read. MariaDB's planner reads a month of a year's rows
// through it only when it is named: its costs weigh a scan of the year against a twelfth of the
// rows fetched by index, and take the scan.
QELV_TALLYCORE_EXPORT std::string MonthIndex(const ReportKind &kind);
// The index of a detail table's rows by agent, income month, row kind and declaration month
// (KJYWRBM, FFYF, CBBZ, ZCYF, SDXM): the few rows of one kind of an income month, a self-check's,
// without the entries of the month's other rows.
QELV_TALLYCORE_EXPORT std::string IncomeMonthIndex(const ReportKind &kind);
// The staff number of a row of the kind's table under the alias t: its own gh, or for a table
// without one the person's from his taxpayer row valid in the row's income month ('' for none).
QELV_TALLYCORE_EXPORT std::string StaffNumberOf(const ReportKind &kind);

// The amounts of a row by column name, held in one small block: a sheet holds tens of
// thousands of rows of some twenty amounts each.
class QELV_TALLYCORE_EXPORT ColumnValues
{
public:
    // The amount of the column, a zero one added when the row has none yet.
    Currency &operator[](std::string_view column);
    // The amount of the column, zero when the row has none.
    Currency value(std::string_view column) const;
    void reserve(std::size_t n) { m_short.reserve(n); }

private:
    // A name of up to eight bytes packed in one word, the others as they are.
    struct Short
    {
        std::uint64_t name;
        Currency amount;
    };
    std::vector<Short> m_short;
    std::vector<std::pair<std::string, Currency>> m_long;
};

struct QELV_TALLYCORE_EXPORT ReportRow
{
    std::int64_t id = 0;      // 0: not saved yet
    std::int64_t version = 0; // gxcs as read or last saved
    std::string gh, xm, zzlx, zzhm, gj, sdxm;
    ColumnValues values; // by column name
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
    // Another work month (the operator's choice changed); load() reads it. Unsaved rows go.
    void setWork(WorkMonth work);
    // Whether the book shows that work month as it stands now: the same month and kind, its
    // declaration as sent or unsent as when the book read it, and no change of the month's rows
    // noted since then (rowsChanged).
    bool shows(const WorkMonth &work) const;
    // Whether a change of the month's rows was noted since the book read them, a save of the
    // work month's wage rows included where the book takes the month's wage from them.
    bool rowsChanged() const;
    // Whether, of those, the work month's wage rows were saved since the book read them.
    bool wagesChanged() const;
    // Whether a change the book follows was noted after count (RowsChangeCount()).
    bool changedSince(std::uint64_t count) const;

    // Reads the month's rows, in the order they were entered. False with lastError() when a
    // query fails.
    bool load();
    // A book of the same kind, work month, services and formulas with nothing read yet: read off
    // the window's thread while the grid still shows this one, it takes this one's place.
    ReportBook unread() const;
    const std::vector<ReportRow> &rows() const { return m_rows; }
    bool readOnly() const { return m_readOnly; }
    const std::string &readOnlyText() const { return m_readOnlyText; }
    bool dirty() const { return m_dirty; }

    // The taxpayers valid in the income month without a row yet; where the item is entered per
    // row, those without a row whose item is not entered yet (a person has a row per item). In
    // the order of staff numbers (staffnumber.h), in which the picker adds them.
    std::vector<Taxpayer> candidates();
    // Adds a row for a taxpayer; its index, -1 with lastError(). The fiscal payroll's month
    // takes a row without a taxpayer. Refused for a person with a row already, or, where the
    // item is entered per row, with a row whose item is not entered yet.
    int addRow(const Taxpayer &person);
    // Sets a column from the operator's text and recomputes the row. False with lastError()
    // for a column that is not entered (a formula's column of a computed row, the month's wage
    // of a person with wage rows), a read-only month, a value that is not an amount, a rate
    // from 0 to 100 or a whole number of at least 0 as the column asks, or an income item the
    // row's person has another row of.
    bool setValue(int row, const std::string &column, const std::string &text);
    bool removeRow(int row);

    // The formula of a row's item when the document names its method (null: entered by hand).
    const TaxFormula *formulaFor(const ReportRow &row) const;
    // True when the row's method works out its tax; false when it is entered by hand.
    bool computed(const ReportRow &row) const;
    // What is entered by hand and why, for the page: the item the document gives no method, or
    // the rows whose method lacks a figure, by name. Empty when every row is computed.
    std::string handEntryText() const;
    // The amount relief and tax already paid exceed the row's tax by (0 when they do not); the
    // tax to withhold is 0 then.
    Currency overpaid(const ReportRow &row) const;
    // Whether the row's bonus had a shortfall of the month's wage taken off by its method while
    // its person has no wage row in the income month (monthWage): a forgotten wage row
    // under-withholds.
    bool shortfallWithoutWage(const ReportRow &row) const;
    // The month's wage of the row's person by the report's columns (the wage and each exempt
    // item): his wage rows of the income month as the book read them, each kind of wage row as
    // the merge of a self-check makes it (the wages of the declared and the self-check rows add
    // up, the exempt items are the self-check row's), the kinds summed; null for a person without
    // one, whose row's own figures are entered. Null where the report has no column of the
    // month's wage.
    const ColumnValues *monthWage(const ReportRow &row) const;
    // The figures of the declared row a self-check row adds to (the row of its person and item
    // in the income month, cbbz 0), by column name, sjynse among them; null outside a
    // self-check and for an item the person had not declared.
    const ColumnValues *declaredRow(const ReportRow &row) const;
    // The page's note: what is entered by hand, the bonuses computed with a shortfall for people
    // without a wage row, and the rows that paid more than their tax, by name, one line each; in
    // a self-check what to type and, for each row adding to a declared row, the declared row's
    // figures and those after the merge. Empty when there is nothing to say.
    std::string noteText() const;
    bool editable(int row, const std::string &column) const;
    // The value as the grid shows it: amounts with two decimals, rates and counts as numbers.
    std::string text(int row, const std::string &column) const;
    // Sums over the rows of every column the totals row sums (ReportColumn::summed).
    std::map<std::string, Currency> totals() const { return m_summary.totals; }

    // Writes the rows in one transaction. False with lastError() (a read-only month, a row
    // without an income item, another operator's change, a failing statement: nothing is
    // written then).
    bool save();
    // Whether the last save was refused because another operator saved rows of the sheet since
    // the book read them: the page offers to load() again.
    bool conflict() const { return m_conflict; }

    const std::string &lastError() const { return m_error; }

private:
    bool fail(std::string text);
    void recompute(ReportRow &row) const;
    // The sum of the row's exempt columns.
    Currency exemptOf(const ReportRow &row) const;
    // The figures of a row its formula's method works on.
    TaxFigures figuresOf(const ReportRow &row) const;
    // Reads the rows of the work month and indexes their people. Throws DbError.
    void readRows(conduit::Connection &con);
    // Reads the month's wage of the people with wage rows in the income month, where the report
    // has a column of the month's wage. Throws DbError.
    void readMonthWages(conduit::Connection &con);
    // Whether the column is one of the month's wage (the wage and its exempt items).
    bool monthWageColumn(const std::string &name) const;
    // Reads the declared rows of the income month a self-check's rows add to. Throws DbError.
    void readDeclaredRows(conduit::Connection &con);
    // Whether a self-check row with a declared row takes the column from it: the figures
    // entered on a row, other than the income.
    bool fromDeclaredRow(const ReportColumn &column) const;
    // The self-check's lines of the note (noteText).
    void selfCheckLines(std::vector<std::string> &lines) const;
    // Sets the month's wage columns of the rows to monthWage, and to 0 on the rows of the people
    // in `gone` (their wage rows were removed) that have none now; each row that changes is
    // recomputed and to be saved.
    void followMonthWages(const std::set<std::pair<std::string, std::string>> &gone = {});
    // After the wage rows of the work month were written: the work month's rows of the reports
    // that take the month's wage from them follow, in the same transaction. False with
    // lastError() when one cannot be written.
    bool followWageRows(conduit::Connection &con, const std::string &wysbh);
    // The formula of an item when the document names its method.
    const TaxFormula *methodFor(const std::string &item) const;
    // The figure a method needs that the report has no column for; empty when none.
    std::string lackingColumn(const TaxFormula &formula) const;
    // The caption of a figure the row's method needs that the row lacks; empty when none.
    std::string missingFigure(const ReportRow &row, const TaxFormula &formula) const;
    const ReportColumn *column(const std::string &name) const;
    // Why the book of that month is read-only; empty when it is not.
    std::string lockText(const WorkMonth &work) const;
    void readLock();
    std::string rowFilter() const;
    bool refuse(std::string text);
    bool writeRows(conduit::Connection &con, const std::string &wysbh,
                   std::vector<ReportRow *> &inserted, std::vector<ReportRow *> &updated);
    bool writeMonthRow(conduit::Connection &con, std::vector<ReportRow *> &inserted,
                       std::vector<ReportRow *> &updated);

    // A row's person in the index: document type and number, and the row's item where the
    // report's item is entered per row (the non-wage report). The key views the row's text.
    PersonIndex::Key personOf(const ReportRow &row) const;
    // Whether the sheet holds a row of the person that a new row of his would clash with: any
    // row of him on a report of one item; where the item is entered per row, his row whose item
    // is not entered yet (he may have one per item).
    bool hasOpenRow(const std::string &zzlx, const std::string &zzhm) const;
    void indexPerson(const ReportRow &row);
    void unindexPerson(const ReportRow &row);

    // The totals and the note's view of the rows, kept as they change: an edit of a row costs
    // the same however many rows the sheet holds. Each row counts in them as its figures stand;
    // a row leaves them before it changes (unsummarize) and comes back after (summarize).
    struct Summary
    {
        std::map<std::string, Currency> totals;
        // The rows the note names, by what it says of them, each set in row order.
        std::set<int> noWage;   // shortfallWithoutWage
        std::set<int> overpaid; // overpaid() above 0
        std::set<int> declared; // declaredRow: the self-check's lines
        // Where the item is entered per row: the rows of an item whose method cannot work
        // them out, by item, and the rows whose method lacks a figure, by the figure.
        std::map<std::string, std::set<int>> byItem;
        std::map<std::string, std::set<int>> lacking;
    };
    // Counts every row afresh.
    void summarizeAll();
    void summarize(int row);
    void unsummarize(int row);
    // Why no row of an item is computed; empty when its method works out its rows.
    std::string itemHandText(const std::string &item) const;
    // Whether the item's method works out its rows (itemHandText is empty).
    bool itemComputable(const std::string &item) const;
    // PeopleText of the rows: the first few by name (or as `name` gives them), the rest counted.
    std::string namedRows(const std::set<int> &rows,
                          const std::function<std::string(const ReportRow &)> &name = {}) const;

    // A row removed from the sheet, deleted by the next save.
    struct Removed
    {
        std::int64_t id;
        std::int64_t version;
        std::string xm, zzlx, zzhm;
    };

    ReportKind m_kind;
    BusinessServices m_services;
    WorkMonth m_work;
    FormulaBook m_formulas;
    std::vector<ReportRow> m_rows;
    PersonIndex m_people;
    // The month's wage by document type and number (monthWage).
    std::map<std::pair<std::string, std::string>, ColumnValues> m_monthWages;
    // The declared rows of a self-check's income month by document type, number and item
    // (declaredRow).
    std::map<std::tuple<std::string, std::string, std::string>, ColumnValues> m_declared;
    std::vector<Removed> m_removed;
    Summary m_summary;
    bool m_readOnly = false;
    bool m_dirty = false;
    bool m_conflict = false;
    std::string m_readOnlyText;
    std::string m_error;
    std::uint64_t m_readAt = 0; // RowsChangeCount() when the rows were read
};

} // namespace qelv::tally
