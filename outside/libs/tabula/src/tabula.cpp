/*
 * Keeps one process-wide database connection and the last error text in a mutex-guarded singleton,
 * and runs every operation through guarded. guarded copies the connection under the lock and runs
 * the body on it. A missing connection or any exception becomes false, with an error text stored
 * for lastError. Until setConnection supplies a connection, every operation fails.
 */
#include "qelv/tabula/tabula.h"

#include <mutex>

namespace qelv::tabula {

namespace {

// The mutex guards only the pointer and the error text; the connection itself is used outside the
// lock.
struct State
{
    std::mutex mutex;
    std::shared_ptr<conduit::Connection> connection;
    std::string lastError;
};

State &state()
{
    static State s;
    return s;
}

std::shared_ptr<conduit::Connection> connection()
{
    std::lock_guard lock(state().mutex);
    // Hands out a shared_ptr copy, so a concurrent setConnection cannot destroy a connection that
    // a caller is still using.
    return state().connection;
}

void setError(std::string text)
{
    std::lock_guard lock(state().mutex);
    state().lastError = std::move(text);
}

template<typename F>
bool guarded(F &&f)
{
    // True only when the body finished. Success leaves lastError as it was, so it may still hold
    // an older failure.
    try {
        const auto con = connection();
        if (!con) {
            setError("本地数据库未连接！");
            return false;
        }
        f(*con);
        return true;
    } catch (const std::exception &e) {
        setError(e.what());
    } catch (...) {
        setError("数据库操作出错！");
    }
    return false;
}

// Table and column names come from the program, never from outside input.
std::string names(const Values &values, const char *sep, const char *suffix)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += sep;
        // Each name gets the suffix, and the names are joined by sep: names a and b with ", " and
        // " = ?" give "a = ?, b = ?".
        out += values[i].first + suffix;
    }
    return out;
}

} // namespace

bool ExecADOQuery(std::string_view sql, Query &query, bool open, const Params &params, bool,
                  std::string_view)
{
    return guarded([&](conduit::Connection &con) {
        // With open, the result set is returned in query; otherwise the statement only runs. The
        // last two parameters are ignored.
        if (open)
            query = con.query(sql, params);
        else
            con.execute(sql, params);
    });
}

bool OpenCursor(std::string_view sql, Cursor &cursor, const Params &params)
{
    cursor.close();
    return guarded([&](conduit::Connection &con) { cursor = con.cursor(sql, params); });
}

bool Table::append(const Values &row)
{
    std::string marks;
    Params params;
    for (const auto &[n, v] : row) {
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(v);
    }
    const std::string sql = "INSERT INTO " + m_name + " (" + names(row, ", ", "") + ") VALUES (" +
                            marks + ")";
    return guarded([&](conduit::Connection &con) { con.execute(sql, params); });
}

bool Table::update(const Values &keys, const Values &values)
{
    // Parameter order follows the placeholders: the SET values first, then the WHERE keys.
    Params params;
    for (const auto &[n, v] : values)
        params.push_back(v);
    for (const auto &[n, v] : keys)
        params.push_back(v);
    const std::string sql = "UPDATE " + m_name + " SET " + names(values, ", ", " = ?") + " WHERE " +
                            names(keys, " AND ", " = ?");
    std::int64_t changed = 0;
    const bool ok = guarded([&](conduit::Connection &con) { changed = con.execute(sql, params); });
    // Zero changed rows counts as failure, even though the statement ran without error.
    return ok && changed > 0;
}

bool ExecADOTable(std::string_view tableName, Table &table, std::string_view)
{
    bool exists = false;
    if (!guarded([&](conduit::Connection &con) { exists = con.hasTable(tableName); }))
        return false;
    if (!exists) {
        setError("数据表" + std::string(tableName) + "不存在！");
        return false;
    }
    // Only the name is kept; append and update build their SQL from it.
    table.m_name = std::string(tableName);
    return true;
}

bool DBBeginTran()
{
    return guarded([](conduit::Connection &con) { con.begin(); });
}

bool DBCommit()
{
    return guarded([](conduit::Connection &con) { con.commit(); });
}

bool DBRollback()
{
    return guarded([](conduit::Connection &con) { con.rollback(); });
}

int GetTableMaxKeyID(std::string_view tableName, std::string_view kjywrbm)
{
    // The result is 1 when the query fails or yields no row; otherwise it is one more than the
    // largest MID for that kjywrbm.
    int next = 1;
    guarded([&](conduit::Connection &con) {
        const Query q = con.query("SELECT MAX(MID) AS mid FROM " + std::string(tableName) +
                                      " WHERE kjywrbm = ?",
                                  {std::string(kjywrbm)});
        if (!q.eof())
            next = static_cast<int>(q.field("mid").toInt()) + 1;
    });
    return next;
}

bool TableIsExist(std::string_view tableName)
{
    bool exists = false;
    // A failed lookup reads as absent; the reason is only in lastError.
    guarded([&](conduit::Connection &con) { exists = con.hasTable(tableName); });
    return exists;
}

bool FieldIsExist(std::string_view tableName, std::string_view fieldName)
{
    bool exists = false;
    guarded([&](conduit::Connection &con) { exists = con.hasColumn(tableName, fieldName); });
    return exists;
}

std::string GetConfigXML(std::string_view typeId, std::string_view kjywrbm)
{
    std::string xml;
    guarded([&](conduit::Connection &con) {
        // Ordering by gxsj descending and taking the first row gives the newest match. The result
        // is empty when nothing matches or the query fails.
        const Query q = con.query("SELECT xmlwj FROM pzb WHERE lxid = ? AND kjywrbm = ? "
                                  "ORDER BY gxsj DESC",
                                  {std::string(typeId), std::string(kjywrbm)});
        if (!q.eof())
            xml = q.field("xmlwj").toBytes();
    });
    return xml;
}

void setConnection(std::shared_ptr<conduit::Connection> connection)
{
    std::lock_guard lock(state().mutex);
    state().connection = std::move(connection);
}

std::shared_ptr<conduit::Connection> currentConnection()
{
    return connection();
}

std::string lastError()
{
    std::lock_guard lock(state().mutex);
    return state().lastError;
}

} // namespace qelv::tabula
