#pragma once

// Rows shared by the books: inserts from named values, copies of a row with some columns
// replaced, the versions of a taxpayer row (see taxpayers.h), and declaration rows read.

#include "qelv/core/variant.h"
#include "qelv/tally/declaring.h"
#include "qelv/tally/workmonth.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qelv::conduit {
class Connection;
class Query;
}

namespace qelv::tally {

using RowValues = std::vector<std::pair<std::string, Variant>>;

inline void append(RowValues &to, const RowValues &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// INSERT of the named values; the new row's id. Throws DbError.
std::int64_t insertRow(conduit::Connection &con, const std::string &table, const RowValues &values);
// UPDATE of the named values of row id. Throws DbError.
void updateRow(conduit::Connection &con, const std::string &table, std::int64_t id,
               const RowValues &values);
// A copy of row id with the named columns replaced; the copy's id. Throws DbError.
std::int64_t copyRow(conduit::Connection &con, const std::string &table, std::int64_t id,
                     const RowValues &replaced);

// Versions of a taxpayer row (nsrjcxxzb, wjryjcxxb) in the work month W. Ordinary work ends
// the row valid in W before W and starts the new version in W. A correction or a self-check
// also keeps the replaced part as a row from W marked superseded (bdyf "000000", its own end
// month in ybdyf), and marks it and the rows it creates with W (dqyf, WorkMonth::rowMark); a new
// version names the superseded row it replaced (yid; 0 in ordinary work), by which the cancel
// finds the person as he was. The engine's cancel deletes the marked rows it created, gives each
// superseded row its own end month back and joins it to the part before W it was cut from. A
// self-check changes W alone: the part after W is a marked copy, which its cancel joins back too.
struct VersionEdit
{
    WorkMonth work;
    std::string until; // last month of a new version
    std::string wysbh;

    // Replaces the row valid in the work month by a version carrying values from the work month
    // to until; the new version's id (the row itself when this work made it for this month).
    std::int64_t replace(conduit::Connection &con, const std::string &table, std::int64_t id,
                         const RowValues &values) const;
    // Ends the row's validity before month (in a correction or a self-check, month is the
    // work month).
    void end(conduit::Connection &con, const std::string &table, std::int64_t id,
             const std::string &month) const;

    // A row's version columns.
    struct Row
    {
        std::int64_t id;
        std::string sdyf, bdyf, dqyf;
        int cbbz;
    };
    // Those of the current row of q, which selects id, sdyf, bdyf, dqyf and cbbz.
    static Row rowOf(const conduit::Query &q);
    // end() of a row as read in this transaction.
    void end(conduit::Connection &con, const std::string &table, const Row &row,
             const std::string &month) const;

private:
    Row read(conduit::Connection &con, const std::string &table, std::int64_t id) const;
    // Whether this work made the row for its month (it is then edited in place).
    bool madeHere(const Row &row) const;
    // Ends the row before month, keeping the part from month on where a cancel needs it; the
    // kept part's id (0 in ordinary work, which keeps none).
    std::int64_t supersede(conduit::Connection &con, const std::string &table, const Row &row,
                   const std::string &month) const;
};

// The declarations of a query selecting wysbh, sbyf, sbbz, sbfk and kkfk.
std::vector<DeclarationRow> readDeclarationRows(conduit::Query q);

} // namespace qelv::tally
