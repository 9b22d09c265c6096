#include "rowcopy.h"

#include "qelv/conduit/database.h"

#include <algorithm>
#include <cctype>

namespace qelv::tally {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Table and column names come from this library, never from input; refuse anything else.
const std::string &plain(const std::string &name)
{
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") !=
                            std::string::npos)
        throw conduit::DbError(0, "invalid name: " + name);
    return name;
}

} // namespace

std::int64_t insertRow(conduit::Connection &con, const std::string &table, const RowValues &values)
{
    std::string cols, marks;
    conduit::Params params;
    for (const auto &[name, value] : values) {
        cols += (cols.empty() ? "" : ", ") + plain(name);
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(value);
    }
    con.execute("INSERT INTO " + plain(table) + " (" + cols + ") VALUES (" + marks + ")", params);
    return con.lastInsertId();
}

void updateRow(conduit::Connection &con, const std::string &table, std::int64_t id,
               const RowValues &values)
{
    std::string sets;
    conduit::Params params;
    params.reserve(values.size() + 1);
    for (const auto &[name, value] : values) {
        sets += (sets.empty() ? "" : ", ") + plain(name) + " = ?";
        params.push_back(value);
    }
    params.emplace_back(id);
    con.execute("UPDATE " + plain(table) + " SET " + sets + " WHERE id = ?", params);
}

std::int64_t copyRow(conduit::Connection &con, const std::string &table, std::int64_t id,
                     const RowValues &replaced)
{
    std::string cols, picks;
    conduit::Params params;
    params.reserve(replaced.size() + 1);
    for (const std::string &column : con.columns(plain(table))) {
        const std::string c = lower(column);
        if (c == "id")
            continue;
        cols += (cols.empty() ? "" : ", ") + plain(c);
        const auto it = std::find_if(replaced.begin(), replaced.end(),
                                     [&](const auto &v) { return v.first == c; });
        if (it == replaced.end()) {
            picks += (picks.empty() ? "" : ", ") + c;
        } else {
            picks += picks.empty() ? "?" : ", ?";
            params.push_back(it->second);
        }
    }
    params.emplace_back(id);
    con.execute("INSERT INTO " + table + " (" + cols + ") SELECT " + picks + " FROM " + table +
                    " WHERE id = ?",
                params);
    return con.lastInsertId();
}

VersionEdit::Row VersionEdit::read(conduit::Connection &con, const std::string &table,
                                   std::int64_t id) const
{
    const conduit::Query q = con.query("SELECT id, sdyf, bdyf, dqyf, cbbz FROM " + plain(table) +
                                           " WHERE id = ?",
                                       {id});
    if (q.eof())
        throw conduit::DbError(0, "row " + std::to_string(id) + " of " + table + " is gone");
    return rowOf(q);
}

VersionEdit::Row VersionEdit::rowOf(const conduit::Query &q)
{
    return {q.field("id").toInt(), q.field("sdyf").toString(), q.field("bdyf").toString(),
            q.field("dqyf").toString(), static_cast<int>(q.field("cbbz").toInt())};
}

bool VersionEdit::madeHere(const Row &row) const
{
    if (row.sdyf != work.sdyf)
        return false;
    // Ordinary work keeps no earlier state of its month; a correction or a self-check owns
    // only the rows it created itself.
    return !work.cancellable() || (row.dqyf == work.rowMark() && row.cbbz == work.cbbz);
}

std::int64_t VersionEdit::replace(conduit::Connection &con, const std::string &table,
                                  std::int64_t id, const RowValues &values) const
{
    const Row row = read(con, table, id);
    if (madeHere(row)) {
        RowValues v = values;
        v.push_back({"wysbh", wysbh});
        updateRow(con, table, id, v);
        return id;
    }
    const std::int64_t kept = supersede(con, table, row, work.sdyf);
    RowValues v = values;
    append(v, {{"yid", kept},
               {"sdyf", work.sdyf},
               {"bdyf", until},
               {"ybdyf", std::string()},
               {"dqyf", work.rowMark()},
               {"cbbz", work.cbbz},
               {"wysbh", wysbh},
               {"nsrzt", 0},
               {"scbz", 0},
               {"drbz", 1}});
    return copyRow(con, table, id, v);
}

void VersionEdit::end(conduit::Connection &con, const std::string &table, std::int64_t id,
                      const std::string &month) const
{
    end(con, table, read(con, table, id), month);
}

void VersionEdit::end(conduit::Connection &con, const std::string &table, const Row &row,
                      const std::string &month) const
{
    // A row this correction or self-check made has nothing to keep.
    if (work.cancellable() && madeHere(row))
        con.execute("DELETE FROM " + plain(table) + " WHERE id = ?", {row.id});
    else
        supersede(con, table, row, month);
}

std::int64_t VersionEdit::supersede(conduit::Connection &con, const std::string &table,
                                    const Row &row, const std::string &month) const
{
    if (!work.cancellable()) {
        // Nothing takes ordinary work back: a row that would be valid in no month goes.
        if (row.sdyf < month)
            updateRow(con, table, row.id, {{"bdyf", PriorMonth(month)}});
        else
            con.execute("DELETE FROM " + plain(table) + " WHERE id = ?", {row.id});
        return 0;
    }
    // The part from month on is kept as a row from month marked superseded, with its own end
    // month and the work's mark: the cancel gives it that end month back and joins it to the
    // part before month, which stays as it is meanwhile.
    const RowValues kept = {
        {"bdyf", kSuperseded}, {"ybdyf", row.bdyf}, {"dqyf", work.rowMark()}};
    std::int64_t keptId = row.id;
    if (row.sdyf < month) {
        RowValues copy = kept;
        copy.push_back({"sdyf", month});
        keptId = copyRow(con, table, row.id, copy);
        updateRow(con, table, row.id, {{"bdyf", PriorMonth(month)}});
    } else {
        updateRow(con, table, row.id, kept);
    }
    // A self-check changes its month alone: the months after it keep the row as it was, in a
    // copy with the work's mark, which its cancel joins back.
    if (work.selfCheck() && row.bdyf > month)
        copyRow(con, table, row.id,
                {{"sdyf", FollowingMonth(month)},
                 {"bdyf", row.bdyf},
                 {"ybdyf", std::string()},
                 {"dqyf", work.rowMark()},
                 {"cbbz", row.cbbz}});
    return keptId;
}

std::vector<DeclarationRow> readDeclarationRows(conduit::Query q)
{
    std::vector<DeclarationRow> out;
    for (; !q.eof(); q.next())
        out.push_back({q.field("wysbh").toString(), q.field("sbyf").toString(),
                       static_cast<int>(q.field("sbbz").toInt()),
                       static_cast<int>(q.field("sbfk").toInt()),
                       static_cast<int>(q.field("kkfk").toInt())});
    return out;
}

} // namespace qelv::tally
