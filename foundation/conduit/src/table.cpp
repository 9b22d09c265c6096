// Tables opened for locate/edit/append/post, emulated with SELECT and keyed INSERT/UPDATE.

#include "backend.h"

#include "qelv/core/gbk.h"

#include <algorithm>

namespace qelv::conduit {

// The connection is required up front because every later step quotes names, queries and executes
// through it.
Table::Table(std::shared_ptr<Connection> con, std::string tableName)
    : m_con(std::move(con))
    , m_table(std::move(tableName))
{
    if (!m_con)
        throw DbError(-1, "table without connection");
}

void Table::open(std::string_view where, const Params &params)
{
    std::string sql = "SELECT * FROM " + m_con->quoteName(m_table);
    // A blank or whitespace-only condition selects the whole table; any other text is pasted in as
    // written, with its placeholders filled from params.
    if (!text::trim(where).empty())
        sql += " WHERE " + std::string(where);
    m_query = m_con->query(sql, params);
    // When the query reports no fields, the column names come from the table itself and the value
    // store is reset to that width, so append and setField still find every column by name.
    if (m_query.fieldCount() == 0) {
        m_query.m_names = m_con->columns(m_table);
        m_query.m_values.reset(m_query.m_names.size());
    }
    // The key is read on each open and later decides which columns identify the current row in
    // UPDATE and DELETE.
    m_key = m_con->primaryKey(m_table);
    m_state = State::Browse;
}

void Table::close()
{
    m_query.close();
    m_buffer.clear();
    m_changed.clear();
    m_state = State::Closed;
}

bool Table::locate(const std::vector<std::string> &fields, const Params &values)
{
    // Fields and values pair by position, so lists of different lengths find nothing rather than
    // throwing.
    if (m_state != State::Browse || fields.size() != values.size())
        return false;
    std::vector<int> idx;
    for (const auto &f : fields) {
        idx.push_back(m_query.fieldIndex(f));
        // An unknown field name throws instead of matching nothing, before any row is scanned.
        if (idx.back() < 0)
            throw DbError(-1, "field " + f + " not found");
    }
    for (int r = 0; r < m_query.recordCount(); ++r) {
        const Query::Row row = m_query.rows()[static_cast<std::size_t>(r)];
        bool match = true;
        for (std::size_t i = 0; match && i < idx.size(); ++i) {
            const Variant &v = row[static_cast<std::size_t>(idx[i])];
            // A field matches when the null test agrees, an empty search value counting as null,
            // and the text forms are equal. For example, an integer 1 matches the search value
            // "1", and a null field matches "".
            match = v.isNull() == values[i].isNullOrEmpty() && v.toString() == values[i].toString();
        }
        if (match)
            return m_query.moveTo(r);
    }
    return false;
}

const Variant &Table::field(std::string_view name) const
{
    // While a record is being edited or appended, reads return the pending buffer, not the fetched
    // row.
    if (m_state == State::Edit || m_state == State::Insert) {
        const int i = m_query.fieldIndex(name);
        if (i < 0)
            throw DbError(-1, "field " + std::string(name) + " not found");
        return m_buffer[static_cast<std::size_t>(i)];
    }
    return m_query.field(name);
}

void Table::edit()
{
    if (m_state != State::Browse || m_query.eof())
        throw DbError(-1, "no record to edit");
    const Query::Row row = m_query.rows()[static_cast<std::size_t>(m_query.recNo())];
    // The buffer starts as a copy of the current row with no field marked changed, so post writes
    // only what setField touched.
    m_buffer.assign(row.begin(), row.end());
    m_changed.assign(m_buffer.size(), false);
    m_state = State::Edit;
}

void Table::append()
{
    if (m_state != State::Browse)
        throw DbError(-1, "table is not open for browsing");
    // A new record starts with every field null; the fields never set are left out of the INSERT.
    m_buffer.assign(static_cast<std::size_t>(m_query.fieldCount()), Variant::null());
    m_changed.assign(m_buffer.size(), false);
    m_state = State::Insert;
}

void Table::setField(std::string_view name, const Variant &value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw DbError(-1, "table is not in edit or insert state");
    const int i = m_query.fieldIndex(name);
    if (i < 0)
        throw DbError(-1, "field " + std::string(name) + " not found");
    m_buffer[static_cast<std::size_t>(i)] = value;
    m_changed[static_cast<std::size_t>(i)] = true;
}

std::string Table::whereForCurrent(Params &params) const
{
    // The conditions are built from the cached row, which still holds the values the database has,
    // so this must run before post copies the buffer over that row.
    const Query::Row row = m_query.rows()[static_cast<std::size_t>(m_query.recNo())];
    std::vector<int> cols;
    for (const auto &k : m_key)
        cols.push_back(m_query.fieldIndex(k));
    // Without a primary key, or when a key column is missing from the result, every column of the
    // row is compared instead.
    if (cols.empty() || std::find(cols.begin(), cols.end(), -1) != cols.end()) {
        cols.clear();
        for (int i = 0; i < m_query.fieldCount(); ++i)
            cols.push_back(i);
    }
    std::string where;
    for (int c : cols) {
        if (!where.empty())
            where += " AND ";
        const Variant &v = row[static_cast<std::size_t>(c)];
        const std::string name = m_con->quoteName(m_query.fieldName(c));
        // A null is matched with IS NULL and adds no parameter, so the parameters stay paired one
        // to one with the "?" marks.
        if (v.isNull()) {
            where += name + " IS NULL";
        } else {
            where += name + "=?";
            params.push_back(v);
        }
    }
    return where;
}

void Table::post()
{
    if (m_state == State::Insert) {
        std::string cols, marks;
        Params params;
        for (int i = 0; i < m_query.fieldCount(); ++i) {
            // Only fields set through setField are inserted; columns left out take whatever the
            // table gives them.
            if (!m_changed[static_cast<std::size_t>(i)])
                continue;
            if (!cols.empty()) {
                cols += ",";
                marks += ",";
            }
            cols += m_con->quoteName(m_query.fieldName(i));
            marks += "?";
            params.push_back(m_buffer[static_cast<std::size_t>(i)]);
        }
        if (params.empty())
            throw DbError(-1, "no field was set");
        m_con->execute("INSERT INTO " + m_con->quoteName(m_table) + " (" + cols + ") VALUES (" +
                           marks + ")",
                       params);
        // The inserted values are appended to the cached result and the cursor moves onto the new
        // last row without querying again.
        std::vector<Variant> &block = m_query.m_values.addRow();
        block.insert(block.end(), m_buffer.begin(), m_buffer.end());
        m_query.moveTo(m_query.recordCount() - 1);
    } else if (m_state == State::Edit) {
        std::string set;
        Params params;
        for (int i = 0; i < m_query.fieldCount(); ++i) {
            if (!m_changed[static_cast<std::size_t>(i)])
                continue;
            if (!set.empty())
                set += ",";
            set += m_con->quoteName(m_query.fieldName(i)) + "=?";
            params.push_back(m_buffer[static_cast<std::size_t>(i)]);
        }
        // With nothing changed no UPDATE is sent, yet the table still returns to browsing.
        if (!params.empty()) {
            // The WHERE parameters are appended after the SET ones, matching the order of the "?"
            // marks in the statement.
            const std::string where = whereForCurrent(params);
            m_con->execute("UPDATE " + m_con->quoteName(m_table) + " SET " + set + " WHERE " + where,
                           params);
            // The cached row takes the posted values so later reads show the edit.
            std::copy(m_buffer.begin(), m_buffer.end(),
                      m_query.m_values.row(static_cast<std::size_t>(m_query.recNo())));
        }
    } else {
        throw DbError(-1, "table is not in edit or insert state");
    }
    m_state = State::Browse;
    m_buffer.clear();
    m_changed.clear();
}

void Table::cancel()
{
    // Outside editing or inserting, the state is kept and only the pending values are dropped.
    if (m_state == State::Edit || m_state == State::Insert)
        m_state = State::Browse;
    m_buffer.clear();
    m_changed.clear();
}

void Table::remove()
{
    if (m_state != State::Browse || m_query.eof())
        throw DbError(-1, "no record to delete");
    Params params;
    const std::string where = whereForCurrent(params);
    m_con->execute("DELETE FROM " + m_con->quoteName(m_table) + " WHERE " + where, params);
    // The cached row is removed only after the DELETE has succeeded.
    m_query.m_values.removeRow(static_cast<std::size_t>(m_query.recNo()));
}

} // namespace qelv::conduit
