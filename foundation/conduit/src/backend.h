#pragma once

// Internal: what each kind of database offers the connection. Calls arrive under the
// connection's mutex.

#include "qelv/conduit/database.h"
#include "qelv/platform/moduleabi.h"

#include <memory>
#include <string>
#include <vector>

namespace qelv::conduit {

struct RowData
{
    std::vector<std::string> names;
    RowValues values; // names.size() of each row
};

class StatementBackend
{
public:
    virtual ~StatementBackend() = default;
    // Runs the statement with the values; collects rows when rows is given. Returns the number
    // of rows changed.
    virtual std::int64_t run(const Params &params, RowData *rows) = 0;
    // Frees native resources before the connection closes.
    virtual void release() = 0;
};

// The open statement of a Cursor.
class CursorBackend
{
public:
    virtual ~CursorBackend() = default;
    // Moves to the next row; false after the last, and the native statement is released then.
    virtual bool step() = 0;
    // Field names; known once step() has been called.
    virtual std::vector<std::string> names() = 0;
    // Field i of the current row.
    virtual Variant value(int i) = 0;
    // Frees the native statement or result; never throws.
    virtual void release() = 0;
    // Reads the rows not yet read into memory, so that the connection can run other statements.
    virtual void detach() {}
};

class ConnectionBackend
{
public:
    virtual ~ConnectionBackend() = default;
    virtual std::unique_ptr<StatementBackend> prepare(const std::string &sql) = 0;
    // Starts a statement whose rows are read one at a time; params empty runs the text as written.
    virtual std::unique_ptr<CursorBackend> openCursor(const std::string &sql,
                                                      const Params &params) = 0;
    // True when an open cursor keeps the connection from running anything else.
    virtual bool cursorHoldsConnection() const { return false; }
    // Runs text as written, without parameters.
    virtual std::int64_t execText(const std::string &sql, RowData *rows) = 0;
    virtual std::int64_t lastInsertId() = 0;
    virtual std::vector<std::string> tables() = 0;
    virtual std::vector<std::string> columns(const std::string &table) = 0;
    virtual std::vector<std::string> primaryKey(const std::string &table) = 0;
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // 1 in a transaction, 0 not, -1 unknown.
    virtual int nativeInTransaction() { return -1; }
    // The same, asked of the database after a failed statement (which may have ended it).
    virtual int nativeInTransactionAfterError() { return nativeInTransaction(); }
    // Whether the failure e, thrown by this backend, means the server dropped the session.
    virtual bool connectionLost(const std::exception &) const { return false; }
    // Copies the database into file (see Connection::backupTo). Defined here: a key function
    // would keep the class's type information out of the server database modules.
    virtual void backupTo(const std::string &)
    {
        throw DbError(-1, "only SQLite databases are copied by backup");
    }
};

std::unique_ptr<ConnectionBackend> openSqlite(const ConnectParams &params);
// MariaDB and ODBC connections come from modules of their own beside this library
// (libConduitMariaDb.so, libConduitOdbc.so), loaded on the first such connection so that
// programs opening only SQLite never load the client libraries. A missing module throws DbError.
std::unique_ptr<ConnectionBackend> openMariaDb(const ConnectParams &params);
std::unique_ptr<ConnectionBackend> openOdbc(const ConnectParams &params, int dialect);

// Registers the Access functions statements use on an SQLite handle (sqlite3*).
void registerAccessFunctions(void *db);

// Helpers below marked for export are used by the server database modules too.

// "?" placeholders outside quotes and comments become ":p1", ":p2", ...; returns their count.
QELV_CONDUIT_EXPORT int rewritePlaceholders(const std::string &sql, std::string &out);

// Throws when a statement with `expected` placeholders is given another number of values.
inline void expectValues(std::size_t expected, std::size_t given)
{
    if (given != expected)
        throw DbError(-1, "statement expects " + std::to_string(expected) + " values, " +
                              std::to_string(given) + " given");
}

// MariaDB's codes of a session the server dropped, from its client or its ODBC driver: the
// server gone or lost, the session killed, a write that failed.
inline bool mariaDbConnectionLost(int code)
{
    return code == 2006 || code == 2013 || code == 1927 || code == 5014;
}

// Text as an SQL string literal, quotes doubled.
std::string quoteText(std::string_view s);

// Decimal columns with at most kAmountDecimals decimals read as Currency (amounts never pass
// through double on MariaDB); values at or beyond kAmountLimit stay numbers.
inline constexpr int kAmountDecimals = 4;
inline constexpr double kAmountLimit = 9.0e14;
// Scale of a declared type "DECIMAL(p,s)" (upper case); 0 without one.
int declaredScale(std::string_view decl);

// Text of a date-time as stored in databases.
QELV_CONDUIT_EXPORT std::string dateTimeText(const DateTime &dt);
// Date-time from stored text; false when it is no date-time.
QELV_CONDUIT_EXPORT bool parseDateTimeText(std::string_view text, DateTime &out);

} // namespace qelv::conduit

// Entry points of the server database modules, looked up by name; the caller owns the result.
QELV_MODULE_EXPORT qelv::conduit::ConnectionBackend *qelvConduitOpenMariaDb(
    const qelv::conduit::ConnectParams &params);
QELV_MODULE_EXPORT qelv::conduit::ConnectionBackend *qelvConduitOpenOdbc(
    const qelv::conduit::ConnectParams &params, int dialect);
