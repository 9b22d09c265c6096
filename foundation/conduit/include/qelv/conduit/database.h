#pragma once

// The database layer: connections usable from any thread (one mutex per connection), statements
// with bound parameters ("?" placeholders), queries read into memory and navigated or streamed
// through a forward-only cursor, tables edited and appended through keyed INSERT/UPDATE,
// transactions with nested savepoints, schema listing.
//
// SQLite (types "MSACCESS", "ACCESS", "SQLITE"; dialect 0) and MariaDB ("MYSQL"; dialect 4) are
// the tested kinds; "MSDE", "MSSQLSERVER" and "ORACLE" open through ODBC, and so does "MYSQL"
// given an ODBC connection text (it keeps dialect 4).

#include "qelv/conduit/global.h"
#include "qelv/core/variant.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::conduit {

enum class DbKind { Sqlite, MariaDb, Odbc };

// Dialect numbers of the configured database types.
enum Dialect : int {
    kDialectAccess = 0,
    kDialectMsde = 1,
    kDialectSqlServer = 2,
    kDialectOracle = 3,
    kDialectMySql = 4
};

// The hint that makes MariaDB read a table through the indexes named (a list separated by commas),
// placed after the table's name (and alias); empty in other dialects. Its planner weighs an index
// by estimates that change as the rows grow (a freshly filled table has none) and, past some
// share, reads every row instead.
inline std::string indexHint(int dialect, const std::string &indexes)
{
    return dialect == kDialectMySql ? " FORCE INDEX (" + indexes + ")" : std::string();
}

// Maps a configured type name (any letter case, blanks trimmed) to its kind and dialect.
// False for a type this layer cannot open.
QELV_CONDUIT_EXPORT bool classifyDbType(std::string_view dbType, DbKind &kind, int &dialect);

// The statements of one nested transaction level (a savepoint) in a dialect's own words: opening
// it, releasing it (empty where the dialect releases nothing: SQL Server and MSDE, Oracle) and
// rolling back to it.
struct SavepointStatements
{
    std::string open;
    std::string release;
    std::string rollback;
};
QELV_CONDUIT_EXPORT SavepointStatements savepointStatements(int dialect, std::string_view name);

// The query for the names of a table's indexes in a dialect; its one value is the table's name
// (upper case for Oracle).
QELV_CONDUIT_EXPORT std::string indexNamesQuery(int dialect);

// Failure of a database operation: the database's own error number (-1 when there is none)
// and its text. Texts never carry the connection's password.
class QELV_CONDUIT_EXPORT DbError : public std::runtime_error
{
public:
    DbError(int code, const std::string &text);
    int code() const { return m_code; }

private:
    int m_code;
};

// Whether e, thrown by a statement on a database of the dialect, is a unique index or primary
// key refusing a row that would duplicate a stored one: SQLite's unique and primary key
// constraints, MariaDB's duplicate entry, SQL Server's (and MSDE's) duplicate key and unique
// index violations, Oracle's ORA-00001. Codes of other failures, which the dialects share in
// part, answer false.
QELV_CONDUIT_EXPORT bool isDuplicateKey(int dialect, const DbError &e);

// The read and write time-out of a server connection unless its configuration names one
// (READ_TIMEOUT, WRITE_TIMEOUT): longer than any statement of the system runs.
inline constexpr int kServerTimeoutSec = 300;

struct ConnectParams
{
    std::string dbType; // as configured: "SQLITE", "MSACCESS", "MYSQL", "MSSQLSERVER", ...
    std::string path;   // SQLite: the database file
    std::string host;   // MariaDB
    int port = 0;
    std::string database;
    std::string user;
    std::string password;
    std::string odbc; // ODBC: connection text without user and password ("MYSQL" too when set)
    bool readOnly = false;
    bool mustExist = false;     // SQLite: refuse to create a missing file
    int busyTimeoutMs = 15000;  // SQLite: how long a locked database is waited for
    int connectTimeoutSec = 10; // MariaDB
    // MariaDB (native and ODBC): how long a statement waits for the server to answer or take
    // what is sent before it fails, so that a stalled server cannot hold the program.
    int readTimeoutSec = kServerTimeoutSec;
    int writeTimeoutSec = kServerTimeoutSec;
};

using Params = std::vector<Variant>;

// ODBC connection texts: texts travel as UTF-8 on every type.
// A value of a connection text, braced (a "}" doubled) when it holds ";", "{", "}", "=" or " ".
QELV_CONDUIT_EXPORT std::string odbcValue(std::string_view value);
// The text handed the driver for params (its odbc text, user and password) in a dialect:
// SQL Server and MSDE get FreeTDS's client character set UTF-8 unless the text names one;
// MariaDB's driver talks utf8mb4 whatever the text says, counts matched rows, streams
// forward-only results and gets the read and write time-outs unless the text names them.
QELV_CONDUIT_EXPORT std::string odbcConnectionText(const ConnectParams &params, int dialect);
// NLS_LANG for an Oracle client whose environment holds current: its language and territory
// (AMERICAN_AMERICA when it names none) with the character set AL32UTF8.
QELV_CONDUIT_EXPORT std::string oracleClientLanguage(std::string_view current);

class Connection;
struct RowData;
class StatementBackend;
class CursorBackend;

// The values of a result's rows, in blocks of whole rows: a long result is read without moving
// the values already read.
class RowValues
{
public:
    // Drops every row; the rows to come have width values each.
    void reset(std::size_t width)
    {
        m_blocks.clear();
        m_width = width;
        m_count = 0;
        m_shift = 0;
        while ((std::size_t{2} << m_shift) * std::max<std::size_t>(width, 1) <= kBlockValues)
            ++m_shift;
    }
    std::size_t width() const { return m_width; }
    std::size_t count() const { return m_count; }

    // The first value of row r (below count()).
    const Variant *row(std::size_t r) const
    {
        return m_blocks[r >> m_shift].data() + (r & rowMask()) * m_width;
    }
    Variant *row(std::size_t r)
    {
        return m_blocks[r >> m_shift].data() + (r & rowMask()) * m_width;
    }

    // Starts a row after the last: the caller appends its width() values to the block returned.
    std::vector<Variant> &addRow()
    {
        if ((m_count & rowMask()) == 0) {
            // The first block grows as rows come, so that a short result stays small.
            m_blocks.emplace_back();
            if (m_count > 0)
                m_blocks.back().reserve((rowMask() + 1) * m_width);
        }
        ++m_count;
        return m_blocks.back();
    }

    // Removes row r; the rows after it move up.
    void removeRow(std::size_t r)
    {
        for (; r + 1 < m_count; ++r)
            std::move(row(r + 1), row(r + 1) + m_width, row(r));
        std::vector<Variant> &last = m_blocks.back();
        last.erase(last.end() - static_cast<std::ptrdiff_t>(m_width), last.end());
        if (last.empty())
            m_blocks.pop_back();
        --m_count;
    }

private:
    // Values in a block, at most (unless one row holds more).
    static constexpr std::size_t kBlockValues = 1024;

    std::size_t rowMask() const { return (std::size_t{1} << m_shift) - 1; }

    std::vector<std::vector<Variant>> m_blocks; // 2^m_shift rows each
    std::size_t m_width = 0;
    std::size_t m_count = 0;
    unsigned m_shift = 0;
};

// The rows of one result, read whole.
class QELV_CONDUIT_EXPORT Query
{
public:
    // The values of one row, fieldCount() of them, valid while the query's rows are unchanged.
    using Row = std::span<const Variant>;

    // The rows of a query in order, each a Row.
    class Rows
    {
    public:
        class iterator
        {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Row;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = Row;

            iterator() = default;
            iterator(const RowValues *values, std::size_t row)
                : m_values(values)
                , m_row(row)
            {}
            Row operator*() const { return Row(m_values->row(m_row), m_values->width()); }
            iterator &operator++()
            {
                ++m_row;
                return *this;
            }
            iterator operator++(int)
            {
                iterator before = *this;
                ++m_row;
                return before;
            }
            friend bool operator==(const iterator &a, const iterator &b)
            {
                return a.m_row == b.m_row;
            }

        private:
            const RowValues *m_values = nullptr;
            std::size_t m_row = 0;
        };

        explicit Rows(const RowValues &values)
            : m_values(&values)
        {}
        std::size_t size() const { return m_values->count(); }
        bool empty() const { return size() == 0; }
        Row operator[](std::size_t row) const { return Row(m_values->row(row), m_values->width()); }
        iterator begin() const { return iterator(m_values, 0); }
        iterator end() const { return iterator(m_values, size()); }

    private:
        const RowValues *m_values;
    };

    Query() = default;

    bool isOpen() const { return m_open; }
    void close();

    int recordCount() const { return static_cast<int>(m_values.count()); }
    int fieldCount() const { return static_cast<int>(m_names.size()); }
    const std::string &fieldName(int index) const { return m_names.at(index); }
    // Index of a field by name (ASCII case ignored), -1 when absent.
    int fieldIndex(std::string_view name) const;
    bool hasField(std::string_view name) const { return fieldIndex(name) >= 0; }

    // Navigation: the cursor starts on the first row; eof() after moving past the last.
    bool eof() const { return m_pos >= recordCount(); }
    bool bof() const { return m_bof; }
    void first();
    void next();
    void prior();
    void last();
    int recNo() const { return m_pos; } // 0-based
    bool moveTo(int row);

    // Values of the current row; a missing field or no current row throws DbError.
    const Variant &field(std::string_view name) const;
    const Variant &field(int index) const;
    const Variant &operator[](std::string_view name) const { return field(name); }

    Rows rows() const { return Rows(m_values); }
    const std::vector<std::string> &names() const { return m_names; }

private:
    friend class Connection;
    friend class Statement;
    friend class Table;
    std::vector<std::string> m_names;
    RowValues m_values;
    int m_pos = 0;
    bool m_bof = true;
    bool m_open = false;
};

// The rows of one result read from the open statement one at a time, forward only: only the
// current row is held, so memory does not grow with the result. Look field positions up once
// (fieldIndex, requireField) and read values by position; they are the values Query gives. An
// open cursor stands on its first row (eof() at once for an empty result) and keeps its
// statement until it passes the last row, is closed or is destroyed.
// MariaDB streams one result per connection: another statement on the same connection first
// reads the rest of an open cursor's rows into memory. Closing a MariaDB cursor early still
// reads (and drops) the rows the server has not sent yet.
class QELV_CONDUIT_EXPORT Cursor
{
public:
    Cursor();
    ~Cursor();
    Cursor(Cursor &&) noexcept;
    Cursor &operator=(Cursor &&) noexcept;

    // True while the statement is held: on a row, before the end.
    bool isOpen() const { return m_backend != nullptr; }
    // Releases the statement; rows not read are dropped.
    void close();

    bool eof() const { return m_eof; }
    // Moves to the next row (nothing at the end). A failure while reading, for example a
    // connection lost mid-read, closes the cursor and throws DbError.
    void next();
    // 0-based number of the current row.
    long long recNo() const { return m_recNo; }

    int fieldCount() const { return static_cast<int>(m_names.size()); }
    const std::string &fieldName(int index) const { return m_names.at(index); }
    // Position of a field by name (ASCII case ignored), -1 when absent.
    int fieldIndex(std::string_view name) const;
    // The same; a missing field throws DbError.
    int requireField(std::string_view name) const;

    // A value of the current row, valid until next(). No current row or an index out of range
    // throws DbError. By name, the name is looked up on every call.
    const Variant &field(int index) const;
    const Variant &field(std::string_view name) const { return field(requireField(name)); }

private:
    friend class Connection;
    void finish();

    std::shared_ptr<Connection> m_con;
    std::shared_ptr<CursorBackend> m_backend;
    std::vector<std::string> m_names;
    mutable std::vector<Variant> m_row;
    mutable std::vector<unsigned char> m_have;   // read for the current row
    mutable std::vector<unsigned char> m_wanted; // read on some row: read with each next()
    long long m_recNo = 0;
    bool m_eof = true;
};

// A statement prepared once and run many times with new values; a query's too.
class QELV_CONDUIT_EXPORT Statement
{
public:
    Statement();
    ~Statement();
    Statement(Statement &&) noexcept;
    Statement &operator=(Statement &&) noexcept;

    std::int64_t execute(const Params &params = {});
    Query query(const Params &params = {});

private:
    friend class Connection;
    // Runs the statement prepared once; collects its rows when rows is given.
    std::int64_t run(const Params &params, RowData *rows);

    std::shared_ptr<Connection> m_con;
    std::string m_sql;
    std::shared_ptr<StatementBackend> m_backend;
    unsigned m_generation = 0;
};

// The statements of a writer in batches: the one of a full batch, prepared once, and the one of
// the last, shorter batch, prepared again when its size changes. text(rows) gives the SQL.
class BatchStatements
{
public:
    template <class Text>
    Statement &forRows(Connection &con, std::size_t rows, std::size_t fullRows, Text text);

private:
    Statement m_full;
    bool m_haveFull = false;
    Statement m_partial;
    std::size_t m_partialRows = 0;
};

// Rows added to one table, written in statements of many rows each where every row would cost
// a round trip to a server (MariaDB): held until a batch (kRows, fewer for a wide table) is
// there or flush() is called.
// Other kinds write each row as it comes, through one prepared statement. A row holds one value
// per column, in their order. Flush before reading the table or ending the transaction; rows
// still held when the writer is destroyed are not written.
// Given the name of the table's AUTOINC column, the writer reads back the id the database gave
// each row: a batch returns them (INSERT ... RETURNING), a row written alone asks for it.
// A batch the database refuses is written again one row at a time (unless the server was lost),
// so that a failure is the first failing row's own: the rows before it are written, and
// written() counts them. A batch whose ids do not all come back was stored: it is never written
// again; the open transaction is ended and rolled back whole (see Connection) and DbError thrown.
class QELV_CONDUIT_EXPORT RowWriter
{
public:
    RowWriter(Connection &con, std::string table, std::vector<std::string> columns,
              std::string idColumn = {});
    ~RowWriter();
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;

    // Takes a row; may write it and those held before it. A failure throws DbError.
    void add(const Params &row);
    // Writes the rows held.
    void flush();
    // Rows written so far.
    std::int64_t written() const { return m_written; }
    // The ids of the rows written so far, in their order (with an id column).
    const std::vector<std::int64_t> &ids() const { return m_ids; }

    static constexpr std::size_t kRows = 500;

private:
    Statement &statementFor(std::size_t rows);
    // Writes rows rows of values with one statement.
    void write(std::size_t rows, const Params &values);

    Connection &m_con;
    std::string m_head; // "INSERT INTO t (c1, c2)"
    std::string m_marks; // "(?, ?)"
    std::string m_returning; // " RETURNING id" on a batch
    std::size_t m_width;
    bool m_batched;
    bool m_readIds;
    std::size_t m_batchRows;
    Params m_held;
    std::size_t m_rows = 0;
    BatchStatements m_batches;
    Statement m_single; // one row, for a refused batch
    bool m_haveSingle = false;
    std::int64_t m_written = 0;
    std::vector<std::int64_t> m_ids;
};

// Which rows of a table a RowChanger changes: the row whose key column (the table's primary
// key) has the row's key, meets the condition where (the same for every row; its "?" take
// whereValues; empty for none) and is still as read: the expression check over its columns
// (its version) still has the row's value.
struct RowMatch
{
    std::string table;
    std::string key;
    std::string check;
    std::string where;
    Params whereValues;
};

// Rows of one table updated or deleted by key, each only while it is as read. Where every row
// would cost a round trip to a server (MariaDB), rows are held and changed in statements of many
// rows each (the table joined with the rows' values), each inside a savepoint: a batch in which
// a row was not matched, or that the database refused, is undone and done again a row at a time,
// so that the outcome is that of a statement per row. Other kinds change each row as it comes,
// through one prepared statement:
//   UPDATE table SET c1 = ?, ..., <also> WHERE key = ? AND <where> AND <check> = ?
//   DELETE FROM table WHERE key = ? AND <where> AND <check> = ?
// The joined rows' columns are named n_*: where, check and also name the table's columns
// without qualifying them.
class QELV_CONDUIT_EXPORT RowChanger
{
public:
    // Deletes the rows.
    RowChanger(Connection &con, RowMatch match);
    // Updates the rows: each sets columns to its values, then makes the assignments also (the
    // same for every row, without values: "flag = 1, version = version + 1"; may be empty).
    RowChanger(Connection &con, RowMatch match, std::vector<std::string> columns, std::string also);
    ~RowChanger();
    RowChanger(const RowChanger &) = delete;
    RowChanger &operator=(const RowChanger &) = delete;

    // Takes a row: its values of the columns (none to delete), its key and the value of check
    // it was read with; may change it and those held before it. False when a row was not
    // matched (not there, or no longer as read): the rows before it are changed, changed()
    // counts them, and the changer takes no more rows. A failure throws DbError.
    bool add(const Params &row);
    // Changes the rows held; false as add().
    bool flush();
    // Rows changed so far.
    std::int64_t changed() const { return m_changed; }

    static constexpr std::size_t kRows = 500;

private:
    void prepareText(std::vector<std::string> columns, std::string also);
    // Changes the rows held one at a time; false at the first not matched.
    bool changeOneByOne(const Params &held, std::size_t rows);
    Statement &batchFor(std::size_t rows);

    Connection &m_con;
    RowMatch m_match;
    std::size_t m_width; // values of a row: the columns', its key and check value
    bool m_batched;
    std::size_t m_batchRows;
    std::string m_single;    // the statement of one row
    std::string m_batchHead; // "UPDATE t FORCE INDEX (PRIMARY) JOIN ("
    std::string m_batchTail; // ") n ON ... SET ... WHERE ..."
    std::string m_select;    // the first row's SELECT, naming the columns
    std::string m_marks;     // a further row's SELECT
    Params m_held;
    std::size_t m_rows = 0;
    Statement m_one;
    bool m_haveOne = false;
    Params m_oneValues;
    BatchStatements m_batches;
    std::int64_t m_changed = 0;
    bool m_failed = false;
};

class ConnectionBackend;

class QELV_CONDUIT_EXPORT Connection : public std::enable_shared_from_this<Connection>
{
public:
    // Opens a connection; throws DbError (type not known, server refusing, file not openable).
    static std::shared_ptr<Connection> open(const ConnectParams &params);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    DbKind kind() const { return m_kind; }
    int dialect() const { return m_dialect; }
    const std::string &dbType() const { return m_params.dbType; }

    bool isOpen() const;
    void close();
    // Opens again with the same parameters when closed (not while the levels of a transaction
    // that a lost connection ended are still open).
    void reopen();

    // Runs SQL; every value goes in as a bound "?" parameter. Without parameters the text is sent
    // as written (several statements separated by ";" are allowed for SQLite).
    std::int64_t execute(std::string_view sql, const Params &params = {});
    Query query(std::string_view sql, const Params &params = {});
    // Opens a cursor on the rows of one statement (see Cursor).
    Cursor cursor(std::string_view sql, const Params &params = {});
    Statement prepare(std::string sql);
    std::int64_t lastInsertId();

    // Transactions: begin() opens one, or a savepoint inside an open one; commit()/rollback()
    // end the innermost. Any thread may end what another began. Each commit() and rollback()
    // ends its level whatever the database answers, so every caller leaves the depth it found:
    // a commit the database refuses rolls the transaction back and throws its text.
    // A transaction the database ended stays ended for its callers: after a failed statement
    // that made the database end it (a deadlock, a lock wait time-out where the server rolls the
    // transaction back, SQLite rolling back for a trigger, a full disk or an I/O error), a
    // savepoint step it refused (the whole transaction is rolled back then) or a lost server
    // connection, every statement and begin() throws the failure that ended it, every commit()
    // throws that it was not committed, and rollback() ends its level quietly. When the last
    // level ends, the session is rolled back of whatever is left (an ODBC driver leaves manual
    // commit) and the connection works again; a lost connection connects again only then. A
    // top-level rollback the database refuses closes the connection, which discards the
    // transaction, and the next call connects again.
    void begin();
    void commit();
    void rollback();
    int transactionDepth() const;
    bool inTransaction() const { return transactionDepth() > 0; }

    // User tables, a table's columns and the names of its indexes, in the database's spelling.
    std::vector<std::string> tables();
    std::vector<std::string> columns(std::string_view table);
    std::vector<std::string> primaryKey(std::string_view table);
    std::vector<std::string> indexes(std::string_view table);
    bool hasTable(std::string_view table);
    bool hasColumn(std::string_view table, std::string_view column);

    // SQLite: copies the database into file as one consistent snapshot through SQLite's online
    // backup, while the connection stays open and other connections go on writing. The copy is
    // made beside file and renamed over it once complete and synced, so file holds either what
    // it held before or the whole copy; the copy stands alone (no write-ahead log). Throws
    // DbError for another kind of database, a closed connection or a failed copy.
    void backupTo(const std::string &file);

    // MariaDB plans a statement by the statistics InnoDB keeps of each table's indexes, which the
    // server recounts on its own only now and then (never, when it is set so): counts taken while
    // a table was nearly empty make it read every row where an index would read one month's.
    // From this call on the connection keeps the named tables' statistics itself: it gathers them
    // now (ANALYZE TABLE), and gathers a table's again once its own statements have changed a
    // tenth of the rows the table had then (at least kStatisticsRows), as soon as no transaction
    // is open. A failure to gather is not reported: the plans stay as they were. Other kinds keep
    // nothing (SQLite plans without statistics, as none are gathered).
    void keepStatistics(const std::vector<std::string> &tables);
    static constexpr std::int64_t kStatisticsRows = 200;

    // A date-time literal of this connection's dialect for text written in the form the
    // database accepts ("yyyy-mm-dd hh:nn:ss").
    std::string dateLiteral(std::string_view dateText) const;
    // Quotes a column or table name for this dialect.
    std::string quoteName(std::string_view name) const;
    // Whether e, thrown by a statement here, is a duplicate key (see isDuplicateKey).
    bool isDuplicateKey(const DbError &e) const { return conduit::isDuplicateKey(m_dialect, e); }

private:
    explicit Connection(const ConnectParams &params, DbKind kind, int dialect);
    friend class Statement;
    friend class Cursor;
    friend class RowWriter;
    void openBackend();
    // Throws e as DbError with the password scrubbed; first marks the transaction ended when
    // the failure ended it, and drops a session the server lost (caller holds the mutex).
    [[noreturn]] void rethrow(const std::exception &e);
    // The open backend (caller holds the mutex); after a lost server connection, connects again
    // when no transaction is open.
    ConnectionBackend &backend();
    // Throws the failure that ended the open transaction, if one did (caller holds the mutex).
    void refuseIfEnded() const;
    // Runs f(backend) under the connection's mutex, refused while the open transaction is
    // ended; errors come out scrubbed.
    template<class F>
    auto withBackend(F &&f);
    std::string scrub(std::string text) const;
    // The refusal of a commit of the ended transaction (caller holds the mutex).
    DbError notCommitted() const;
    // Rolls back the whole transaction on the session; closes the session when that fails
    // (caller holds the mutex).
    void rollBackWhole();
    // A nested level the database refused to end: the transaction is ended by cause and rolled
    // back whole; the outer levels only end (caller holds the mutex).
    void abandonTransaction(const std::exception &cause);
    // Rows were stored but the caller cannot know which of them (their ids did not come back):
    // the open transaction, if any, is ended by e and rolled back whole, so that none of its
    // work is committed.
    void abandonWrite(const DbError &e);
    // Closes the session so that the database drops the open transaction; the next call at
    // depth 0 connects again (caller holds the mutex).
    void discardTransaction();
    // The last level of an ended transaction has ended: the session is rolled back of whatever
    // is left of it (caller holds the mutex).
    void closeEndedTransaction();
    // Counts the rows a statement changed in the table it writes, when its statistics are kept;
    // outside a transaction gathers what is due (caller holds the mutex).
    void noteWritten(std::string_view sql, std::int64_t rows);
    // Gathers the statistics of the kept tables whose rows changed enough (caller holds the
    // mutex, no transaction open).
    void gatherDue();
    void gatherStatistics(const std::vector<std::string> &tables);

    ConnectParams m_params;
    DbKind m_kind;
    int m_dialect;
    struct State;
    std::unique_ptr<State> m_state;
};

// Opens a transaction (or savepoint) and rolls it back unless committed.
class QELV_CONDUIT_EXPORT TransactionScope
{
public:
    explicit TransactionScope(Connection &con);
    ~TransactionScope();
    void commit();

private:
    Connection &m_con;
    bool m_done = false;
};

// A table opened for locate, edit, append and post, emulated with SELECT and keyed
// INSERT/UPDATE. Rows are matched by the primary key, or by all columns without one.
class QELV_CONDUIT_EXPORT Table
{
public:
    enum class State { Closed, Browse, Edit, Insert };

    Table(std::shared_ptr<Connection> con, std::string tableName);

    // Reads the table (optionally with a WHERE clause using "?" values).
    void open(std::string_view where = {}, const Params &params = {});
    void close();
    State state() const { return m_state; }
    const std::string &tableName() const { return m_table; }

    Query &rows() { return m_query; }
    const Query &rows() const { return m_query; }
    bool eof() const { return m_query.eof(); }
    void first() { m_query.first(); }
    void next() { m_query.next(); }
    int recordCount() const { return m_query.recordCount(); }

    // Moves to the first row whose fields equal the values (text compared exactly).
    bool locate(const std::vector<std::string> &fields, const Params &values);

    const Variant &field(std::string_view name) const;
    void edit();
    void append();
    void setField(std::string_view name, const Variant &value);
    void post();
    void cancel();
    void remove();

private:
    std::string whereForCurrent(Params &params) const;

    std::shared_ptr<Connection> m_con;
    std::string m_table;
    std::vector<std::string> m_key;
    Query m_query;
    std::vector<Variant> m_buffer;
    std::vector<bool> m_changed;
    State m_state = State::Closed;
};

// SQLite database files that no connection of this process holds.

// Checks the file without changing it: opened read-only, it must be an SQLite database whose
// PRAGMA quick_check answers "ok". tables, when given, receives its user tables. False with the
// reason otherwise.
QELV_CONDUIT_EXPORT bool checkSqliteFile(const std::string &path, std::vector<std::string> *tables,
                                         std::string &err);
// Copies the database file source into file as Connection::backupTo does. Throws DbError.
QELV_CONDUIT_EXPORT void backupSqliteFile(const std::string &source, const std::string &file);
// Brings the file's write-ahead log into it and closes it, so that the file alone is the whole
// database: true when nothing is left beside it. False with the reason when the file cannot be
// opened or another connection still holds it (its log then stays).
QELV_CONDUIT_EXPORT bool settleSqliteFile(const std::string &path, std::string &err);

// The work of one statement a MariaDB connection ran: the rows and index entries its session
// examined (the Handler_read_* counters, and the entries a condition pushed into the index
// turned away there: Handler_icp_attempts less Handler_icp_match), its joins that scanned a
// table for each row before it (Select_full_join), and the values it ran with.
struct MariaStatementWork
{
    std::string sql;
    std::uint64_t examined = 0;
    std::uint64_t fullJoins = 0;
    Params values;
};
using MariaStatementWatcher = std::function<void(const MariaStatementWork &)>;

// For tests that count each statement's work: while a watcher is set, every MariaDB connection
// reads its session's counters before and after each statement (two more round trips) and hands
// the difference to the watcher, on the connection's thread. An empty watcher stops it.
QELV_CONDUIT_EXPORT void watchMariaStatements(MariaStatementWatcher watcher);
// For the MariaDB module: whether a watcher is set, and the report of a statement's work.
QELV_CONDUIT_EXPORT bool mariaStatementsWatched();
QELV_CONDUIT_EXPORT void reportMariaStatement(const MariaStatementWork &work);

template <class Text>
Statement &BatchStatements::forRows(Connection &con, std::size_t rows, std::size_t fullRows,
                                    Text text)
{
    if (rows == fullRows) {
        if (!m_haveFull) {
            m_full = con.prepare(text(rows));
            m_haveFull = true;
        }
        return m_full;
    }
    if (m_partialRows != rows) {
        m_partial = con.prepare(text(rows));
        m_partialRows = rows;
    }
    return m_partial;
}

} // namespace qelv::conduit
