// ODBC connections: the session is SOCI's, statements run on its native connection handle
// through the ODBC API; results are read with the column types the driver reports. Texts go both
// ways as UTF-8: the connection text sets each driver's client character set
// (odbcConnectionText), the Oracle client gets it through NLS_LANG. SQL Server (and MSDE) and
// Oracle open here, and MariaDB reached through an ODBC data source (dialect 4), which is how
// the tests run this module.
// Built as the module libConduitOdbc.so, loaded by Conduit on the first ODBC connection.

#include "backend.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"

#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

namespace qelv::conduit {
namespace {

// ---- errors ---------------------------------------------------------------------------------

// A failure the driver reported, with the SQLSTATE of its first diagnostic record.
class OdbcError : public DbError
{
public:
    // state is the SQLSTATE of the first diagnostic record; it is empty when the driver gave no
    // record or the error came from SOCI without one.
    OdbcError(int code, const std::string &text, std::string state)
        : DbError(code, text)
        , m_state(std::move(state))
    {}
    // Read by connectionLost, which treats any state of class "08" as a lost connection.
    const std::string &state() const { return m_state; }

private:
    std::string m_state;
};

// The driver's diagnostics of the handle: the first record's native code and SQLSTATE, every
// record's text.
[[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const char *what)
{
    // The code stays -1 when there is no record or the first record's native code is 0, so callers
    // can tell "no native code" from a real one.
    int code = -1;
    std::string firstState;
    std::string text;
    // Records are numbered from 1; SQLGetDiagRec stops succeeding (SQL_NO_DATA) after the last
    // one, which ends the loop.
    for (SQLSMALLINT rec = 1;; ++rec) {
        // Five SQLSTATE characters plus the terminator; a message longer than the buffer comes
        // back truncated by the driver.
        SQLCHAR state[6] = {};
        SQLCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRec(type, handle, rec, state, &native, message,
                                          static_cast<SQLSMALLINT>(sizeof message), &length);
        if (!SQL_SUCCEEDED(r))
            break;
        if (rec == 1 && native != 0)
            code = static_cast<int>(native);
        if (rec == 1)
            firstState = reinterpret_cast<char *>(state);
        // Records with states A and B give "A: first message; B: second message".
        text += (text.empty() ? "" : "; ") + std::string(reinterpret_cast<char *>(state)) + ": " +
                reinterpret_cast<char *>(message);
    }
    // With no record at all the text names the call instead, for example "SQLExecute failed", and
    // the state is empty.
    throw OdbcError(code, text.empty() ? std::string(what) + " failed" : text, firstState);
}

// SQL_NO_DATA counts as success: a searched UPDATE or DELETE that changed no row.
void check(SQLRETURN r, SQLSMALLINT type, SQLHANDLE handle, const char *what)
{
    // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so warnings are passed over without
    // reading their diagnostics.
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA)
        fail(type, handle, what);
}

// ---- statement handles and values -----------------------------------------------------------

class Handle
{
public:
    // Allocates a statement handle on the connection; a failure is read from the connection
    // handle, as there is no statement handle yet. The qualified call is needed because the member
    // check hides the free function.
    explicit Handle(SQLHDBC dbc)
    {
        conduit::check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_h), SQL_HANDLE_DBC, dbc,
                       "SQLAllocHandle");
    }
    // Not copyable, so each statement handle is freed exactly once.
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    SQLHSTMT get() const { return m_h; }
    // Safe to call repeatedly: the handle is nulled after freeing.
    void reset()
    {
        if (m_h != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, m_h);
        m_h = SQL_NULL_HSTMT;
    }
    // Diagnostics of a failure are read from this statement handle.
    void check(SQLRETURN r, const char *what) const
    {
        conduit::check(r, SQL_HANDLE_STMT, m_h, what);
    }

private:
    SQLHSTMT m_h = SQL_NULL_HSTMT;
};

// One bound value; the buffers stay in place until the statement has run.
struct Bound
{
    // The defaults describe a null VARCHAR; each kind of value overwrites what it needs.
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    // Column size passed to SQLBindParameter: precision for decimals, characters for timestamps,
    // bytes for texts.
    SQLULEN size = 1;
    SQLSMALLINT digits = 0;
    // Only the member matching cType is used; the others stay unused.
    std::int64_t i = 0;
    double d = 0;
    SQL_TIMESTAMP_STRUCT ts{};
    std::string s;
    // Length of the bound data in bytes, or SQL_NULL_DATA; the driver reads it at execute time, so
    // its address must stay valid too.
    SQLLEN ind = 0;
};

// Binds params as input parameters 1, 2, … in order. bound is a deque because emplace_back leaves
// earlier elements in place, so the data and indicator pointers handed to the driver stay valid; a
// vector could move them on growth. The caller keeps bound alive until the statement has run and
// resets the statement's parameters first.
void bindValues(const Handle &st, const Params &params, std::deque<Bound> &bound)
{
    bound.clear();
    SQLUSMALLINT n = 0;
    for (const Variant &v : params) {
        Bound &b = bound.emplace_back();
        SQLPOINTER data = nullptr;
        SQLLEN bytes = 0;
        switch (v.type()) {
        // Empty and null both bind as a null VARCHAR with no data pointer.
        case Variant::Type::Empty:
        case Variant::Type::Null:
            b.cType = SQL_C_CHAR;
            b.sqlType = SQL_VARCHAR;
            b.ind = SQL_NULL_DATA;
            break;
        // A Bool goes to the server as the integer 0 or 1.
        case Variant::Type::Int:
        case Variant::Type::Bool:
            b.cType = SQL_C_SBIGINT;
            b.sqlType = SQL_BIGINT;
            b.i = v.type() == Variant::Type::Bool ? (*v.get<bool>() ? 1 : 0)
                                                  : *v.get<std::int64_t>();
            data = &b.i;
            break;
        case Variant::Type::Double:
            b.cType = SQL_C_DOUBLE;
            b.sqlType = SQL_DOUBLE;
            b.d = *v.get<double>();
            data = &b.d;
            break;
        // Amounts travel as decimal text with kAmountDecimals places, precision 19, so no double
        // rounding is involved.
        case Variant::Type::Currency:
            b.cType = SQL_C_CHAR;
            b.sqlType = SQL_DECIMAL;
            b.s = v.get<Currency>()->toString(kAmountDecimals);
            b.size = 19;
            b.digits = kAmountDecimals;
            b.ind = static_cast<SQLLEN>(b.s.size());
            data = b.s.data();
            bytes = b.ind;
            break;
        // The driver expects nanoseconds in fraction: 250 ms becomes 250000000.
        case Variant::Type::DateTime: {
            const DateParts p = v.get<DateTime>()->parts();
            b.cType = SQL_C_TYPE_TIMESTAMP;
            b.sqlType = SQL_TYPE_TIMESTAMP;
            b.ts.year = static_cast<SQLSMALLINT>(p.year);
            b.ts.month = static_cast<SQLUSMALLINT>(p.month);
            b.ts.day = static_cast<SQLUSMALLINT>(p.day);
            b.ts.hour = static_cast<SQLUSMALLINT>(p.hour);
            b.ts.minute = static_cast<SQLUSMALLINT>(p.minute);
            b.ts.second = static_cast<SQLUSMALLINT>(p.second);
            b.ts.fraction = static_cast<SQLUINTEGER>(p.msec) * 1000000u; // nanoseconds
            // Column size 23 with 3 fractional digits keeps milliseconds.
            b.size = 23; // "yyyy-mm-dd hh:nn:ss.zzz"
            b.digits = 3;
            data = &b.ts;
            break;
        }
        // Texts over 4000 bytes bind as LONGVARCHAR and bytes over 8000 as LONGVARBINARY. A
        // 5000-byte text gets SQL_LONGVARCHAR with size 5000. An empty value still gets column
        // size 1, while its length 0 sends an empty value rather than null.
        case Variant::Type::Text:
        case Variant::Type::Bytes: {
            const bool text = v.type() == Variant::Type::Text;
            b.s = text ? *v.get<std::string>() : v.get<Bytes>()->data;
            b.cType = text ? SQL_C_CHAR : SQL_C_BINARY;
            if (text)
                b.sqlType = b.s.size() > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
            else
                b.sqlType = b.s.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
            b.size = std::max<SQLULEN>(1, b.s.size());
            b.ind = static_cast<SQLLEN>(b.s.size());
            data = b.s.data();
            bytes = b.ind;
            break;
        }
        }
        // n is incremented before use, so parameter numbers start at 1; bytes is the buffer
        // length, left 0 for fixed-size C types.
        st.check(SQLBindParameter(st.get(), ++n, SQL_PARAM_INPUT, b.cType, b.sqlType, b.size,
                                  b.digits, data, bytes, &b.ind),
                 "SQLBindParameter");
    }
}

// A result column as SQLDescribeCol reports it; digits (the scale) decides whether a decimal reads
// as a Currency.
struct Column
{
    std::string name;
    SQLSMALLINT type = 0;
    SQLSMALLINT digits = 0;
};

// A statement without a result set (an UPDATE) has 0 columns and gives an empty vector; a negative
// count is treated as 0.
std::vector<Column> describe(const Handle &st)
{
    SQLSMALLINT count = 0;
    st.check(SQLNumResultCols(st.get(), &count), "SQLNumResultCols");
    std::vector<Column> out(static_cast<std::size_t>(std::max<SQLSMALLINT>(count, 0)));
    for (SQLUSMALLINT i = 0; i < out.size(); ++i) {
        // Names longer than 255 bytes come back truncated.
        SQLCHAR name[256] = {};
        SQLSMALLINT length = 0, nullable = 0;
        SQLULEN size = 0;
        st.check(SQLDescribeCol(st.get(), i + 1, name, static_cast<SQLSMALLINT>(sizeof name),
                                &length, &out[i].type, &size, &out[i].digits, &nullable),
                 "SQLDescribeCol");
        out[i].name = reinterpret_cast<char *>(name);
    }
    return out;
}

// A long value read in pieces: text (each piece ends with the driver's terminator) or bytes.
// Null when the column is null.
std::optional<std::string> readPieces(const Handle &st, SQLUSMALLINT col, SQLSMALLINT cType)
{
    // SQLGetData returns SQL_SUCCESS_WITH_INFO while data remains and SQL_SUCCESS on the last
    // piece. A text piece gives up one byte to the terminator, so a 10000-byte text arrives as
    // 4095, 4095 and 1810 bytes (ind 10000, 5905, 1810). Bytes have no terminator and come in
    // 4096-byte pieces.
    std::string out;
    char buf[4096];
    constexpr SQLLEN room = sizeof buf;
    const SQLLEN terminator = cType == SQL_C_BINARY ? 0 : 1;
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN r = SQLGetData(st.get(), col, cType, buf, room, &ind);
        // SQL_NO_DATA ends the value; on the first call it yields an empty string.
        if (r == SQL_NO_DATA)
            break;
        st.check(r, "SQLGetData");
        if (ind == SQL_NULL_DATA)
            return std::nullopt;
        // While more data remains, ind is the remaining total or SQL_NO_TOTAL, and the buffer is
        // full; on the last piece ind is the exact length.
        const SQLLEN got = (ind == SQL_NO_TOTAL || ind > room - terminator) ? room - terminator
                                                                            : ind;
        out.append(buf, static_cast<std::size_t>(got));
        if (r == SQL_SUCCESS)
            break;
    }
    return out;
}

// Reads a fixed-size value in one SQLGetData call into a buffer of sizeof(T) bytes.
template<typename T>
std::optional<T> readFixed(const Handle &st, SQLUSMALLINT col, SQLSMALLINT cType)
{
    T value{};
    SQLLEN ind = 0;
    st.check(SQLGetData(st.get(), col, cType, &value, sizeof value, &ind), "SQLGetData");
    if (ind == SQL_NULL_DATA)
        return std::nullopt;
    return value;
}

Variant readValue(const Handle &st, SQLUSMALLINT col, const Column &c)
{
    // Chooses the Variant by the SQL type the driver reported, not by the statement.
    switch (c.type) {
    // BIT and every integer width are read as 64-bit signed integers.
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        const auto v = readFixed<std::int64_t>(st, col, SQL_C_SBIGINT);
        return v ? Variant(static_cast<long long>(*v)) : Variant::null();
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        const auto v = readFixed<double>(st, col, SQL_C_DOUBLE);
        return v ? Variant(*v) : Variant::null();
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
        // As the server's text: amounts never pass through a double.
        const auto v = readPieces(st, col, SQL_C_CHAR);
        if (!v)
            return Variant::null();
        // Only a scale of at most kAmountDecimals that parses becomes a Currency; wider scales, or
        // text the parser refuses, become a double, and text no parser takes becomes 0.0.
        Currency amount;
        if (c.digits <= kAmountDecimals && Currency::tryParse(*v, amount))
            return Variant(amount);
        double d = 0;
        return Variant(num::tryParseDouble(*v, d) ? d : 0.0);
    }
    // A DATE is also read into the timestamp structure, with its time fields at zero.
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP: {
        // A date no calendar has ("0000-00-00") reads as no date.
        const auto v = readFixed<SQL_TIMESTAMP_STRUCT>(st, col, SQL_C_TYPE_TIMESTAMP);
        if (!v || !DateTime::isValidDate(v->year, v->month, v->day))
            return Variant::null();
        DateParts p;
        p.year = v->year;
        p.month = v->month;
        p.day = v->day;
        p.hour = v->hour;
        p.minute = v->minute;
        p.second = v->second;
        // Nanoseconds back to milliseconds: 123456789 becomes 123.
        p.msec = static_cast<int>(v->fraction / 1000000u);
        return Variant(DateTime::fromParts(p));
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        const auto v = readPieces(st, col, SQL_C_BINARY);
        return v ? Variant(Bytes{*v}) : Variant::null();
    }
    // Character types and any type not listed are read as text.
    default: {
        const auto v = readPieces(st, col, SQL_C_CHAR);
        return v ? Variant(*v) : Variant::null();
    }
    }
}

// Appends the current row's values to out.
void readRow(const Handle &st, const std::vector<Column> &columns, std::vector<Variant> &out)
{
    // Columns are read in ascending order, which drivers that cannot use SQLGetData in any order
    // require.
    for (std::size_t i = 0; i < columns.size(); ++i)
        out.push_back(readValue(st, static_cast<SQLUSMALLINT>(i + 1), columns[i]));
}

// Reads the first result's rows when asked, skips any further results and returns the rows
// changed.
std::int64_t finish(const Handle &st, RowData *rows)
{
    // The row count is taken before any fetch; drivers may give -1 for a SELECT, which ends up as
    // 0.
    SQLLEN changed = 0;
    st.check(SQLRowCount(st.get(), &changed), "SQLRowCount");
    // Columns are described after execution, so rows->names matches the actual first result.
    const std::vector<Column> columns = describe(st);
    if (rows) {
        rows->names.clear();
        rows->values.reset(columns.size());
        for (const auto &c : columns)
            rows->names.push_back(c.name);
    }
    if (!columns.empty()) {
        for (;;) {
            const SQLRETURN r = SQLFetch(st.get());
            if (r == SQL_NO_DATA)
                break;
            st.check(r, "SQLFetch");
            // Without rows the result is still fetched to its end, so later results can be
            // reached.
            if (!rows)
                continue;
            readRow(st, columns, rows->values.addRow());
        }
    }
    // The results of later statements: an error the driver reports with one fails the text.
    for (;;) {
        const SQLRETURN r = SQLMoreResults(st.get());
        if (r == SQL_NO_DATA)
            break;
        st.check(r, "SQLMoreResults");
    }
    // Closes the cursor so the same handle can be executed again.
    SQLFreeStmt(st.get(), SQL_CLOSE);
    // Only the first result's count is returned, never negative.
    return changed > 0 ? changed : 0;
}

// The ODBC API takes statement texts as unsigned characters it does not change.
SQLCHAR *sqlText(const std::string &sql)
{
    // The pointer is valid only while sql lives and is unchanged.
    return reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.data()));
}

// Number of "?" values of a statement (outside quotes and comments).
int valueCount(const std::string &sql)
{
    // The count returned by rewritePlaceholders is used; its rewritten text is discarded.
    std::string ignored;
    return rewritePlaceholders(sql, ignored);
}

class OdbcStatement final : public StatementBackend
{
public:
    // The number of "?" values is counted once, when the statement is created.
    OdbcStatement(SQLHDBC dbc, const std::string &sql)
        : m_dbc(dbc)
        , m_sql(sql)
        , m_count(valueCount(sql))
    {}

    std::int64_t run(const Params &params, RowData *rows) override
    {
        // The parameter count is checked before anything reaches the driver.
        expectValues(static_cast<std::size_t>(m_count), params.size());
        // Prepared on first use and again after release; later runs reuse the prepared handle.
        if (!m_st) {
            auto st = std::make_unique<Handle>(m_dbc);
            st->check(SQLPrepare(st->get(), sqlText(m_sql), static_cast<SQLINTEGER>(m_sql.size())),
                      "SQLPrepare");
            m_st = std::move(st);
        }
        // A previous run's open cursor and bindings are dropped before the new buffers are bound.
        SQLFreeStmt(m_st->get(), SQL_CLOSE);
        SQLFreeStmt(m_st->get(), SQL_RESET_PARAMS);
        // Local buffers suffice: they live until finish has read every result.
        std::deque<Bound> bound;
        bindValues(*m_st, params, bound);
        try {
            m_st->check(SQLExecute(m_st->get()), "SQLExecute");
            return finish(*m_st, rows);
        } catch (...) {
            SQLFreeStmt(m_st->get(), SQL_CLOSE);
            throw;
        }
    }

    // Frees the handle; the next run prepares the text again.
    void release() override { m_st.reset(); }

private:
    SQLHDBC m_dbc;
    std::string m_sql;
    int m_count;
    std::unique_ptr<Handle> m_st;
};

// A result read one row at a time; each row is read whole when the cursor moves onto it. Another
// statement on the connection first detaches the cursor where the driver holds the connection
// while it streams.
class OdbcCursor final : public CursorBackend
{
public:
    // The query runs in the constructor; rows are then fetched by step.
    OdbcCursor(SQLHDBC dbc, const std::string &sql, const Params &params)
        : m_st(std::make_unique<Handle>(dbc))
    {
        expectValues(static_cast<std::size_t>(valueCount(sql)), params.size());
        // Forward only, which drivers that can stream a result (MariaDB's) stream; a driver that
        // knows no other kind may refuse to be told.
        SQLSetStmtAttr(m_st->get(), SQL_ATTR_CURSOR_TYPE,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY)),
                       0);
        // Without values the text is executed directly; with values it is prepared and bound, and
        // the buffers go into m_bound, since they must outlive execution here.
        if (params.empty()) {
            m_st->check(SQLExecDirect(m_st->get(), sqlText(sql),
                                      static_cast<SQLINTEGER>(sql.size())),
                        "SQLExecDirect");
        } else {
            m_st->check(SQLPrepare(m_st->get(), sqlText(sql), static_cast<SQLINTEGER>(sql.size())),
                        "SQLPrepare");
            bindValues(*m_st, params, m_bound);
            m_st->check(SQLExecute(m_st->get()), "SQLExecute");
        }
        // Columns are described once; names() and readRow use them for every row.
        m_columns = describe(*m_st);
    }

    bool step() override
    {
        // Open fetches from the driver, Detached serves rows buffered by detach, Done always
        // answers false, and Released throws.
        switch (m_state) {
        case State::Released: throw DbError(-1, "connection is closed");
        case State::Done: return false;
        case State::Detached:
            if (m_rest.empty()) {
                finish();
                return false;
            }
            m_row = std::move(m_rest.front());
            m_rest.pop_front();
            return true;
        case State::Open: break;
        }
        // A statement with no result columns counts as having no rows.
        const SQLRETURN r = m_columns.empty() ? SQL_NO_DATA : SQLFetch(m_st->get());
        if (r == SQL_NO_DATA) {
            finish();
            return false;
        }
        m_st->check(r, "SQLFetch");
        // Each step replaces the current row.
        m_row.clear();
        readRow(*m_st, m_columns, m_row);
        return true;
    }

    std::vector<std::string> names() override
    {
        std::vector<std::string> out;
        for (const auto &c : m_columns)
            out.push_back(c.name);
        return out;
    }

    // Valid after step has returned true; the index is checked against the row read.
    Variant value(int i) override
    {
        if (m_state == State::Released || i < 0 || static_cast<std::size_t>(i) >= m_row.size())
            throw DbError(-1, "no current record");
        return m_row[static_cast<std::size_t>(i)];
    }

    // finish sets Done, and the state is then overwritten with Released, so later steps throw.
    void release() override
    {
        finish();
        m_rest.clear();
        m_row.clear();
        m_state = State::Released;
    }

    // Reads every remaining row into memory and frees the statement handle, freeing the connection
    // for another statement. The current row stays, and further rows come from m_rest. Only an
    // open cursor does anything.
    void detach() override
    {
        if (m_state != State::Open)
            return;
        for (;;) {
            const SQLRETURN r = m_columns.empty() ? SQL_NO_DATA : SQLFetch(m_st->get());
            if (r == SQL_NO_DATA)
                break;
            m_st->check(r, "SQLFetch");
            readRow(*m_st, m_columns, m_rest.emplace_back());
        }
        m_st.reset();
        m_bound.clear();
        m_state = State::Detached;
    }

private:
    enum class State { Open, Detached, Done, Released };

    // Frees the handle and the bound buffers; a released cursor stays released.
    void finish()
    {
        m_st.reset();
        m_bound.clear();
        if (m_state != State::Released)
            m_state = State::Done;
    }

    std::unique_ptr<Handle> m_st;
    std::deque<Bound> m_bound;
    std::vector<Column> m_columns;
    std::vector<Variant> m_row;
    std::deque<std::vector<Variant>> m_rest;
    State m_state = State::Open;
};

// The Oracle client reads its character set from NLS_LANG when its first connection opens.
void useUtf8OracleClient()
{
    // Done once per process: later Oracle connections find NLS_LANG already set.
    // oracleClientLanguage gets the current value or an empty text, and the result overwrites it.
    static std::once_flag once;
    std::call_once(once, [] {
        const char *now = std::getenv("NLS_LANG");
        ::setenv("NLS_LANG", oracleClientLanguage(now ? now : "").c_str(), 1);
    });
}

class OdbcConnection final : public ConnectionBackend
{
public:
    // For Oracle, NLS_LANG must be in place before the session opens the client's first
    // connection.
    OdbcConnection(const ConnectParams &p, int dialect)
        : m_dialect(dialect)
    {
        if (dialect == kDialectOracle)
            useUtf8OracleClient();
        const std::string c = odbcConnectionText(p, dialect);
        wrap([&] { m_session = std::make_unique<soci::session>(soci::odbc, c); });
        // Statements and cursors use SOCI's connection handle; it belongs to m_session and is
        // valid only while the session lives.
        m_dbc = static_cast<soci::odbc_session_backend *>(m_session->get_backend())->hdbc_;
    }

    std::unique_ptr<StatementBackend> prepare(const std::string &sql) override
    {
        return std::make_unique<OdbcStatement>(m_dbc, sql);
    }

    std::unique_ptr<CursorBackend> openCursor(const std::string &sql, const Params &params) override
    {
        return std::make_unique<OdbcCursor>(m_dbc, sql, params);
    }
    // SQL Server keeps one open result per connection, and so does MariaDB's driver while it
    // streams a forward-only result (odbcConnectionText asks it to, where it can).
    bool cursorHoldsConnection() const override
    {
        // True for SQL Server, MSDE and the MariaDB dialect; Oracle cursors leave the connection
        // free.
        return m_dialect == kDialectMsde || m_dialect == kDialectSqlServer ||
               m_dialect == kDialectMySql;
    }

    // Runs the text without values; the handle is freed on return or on an error.
    std::int64_t execText(const std::string &sql, RowData *rows) override
    {
        Handle st(m_dbc);
        st.check(SQLExecDirect(st.get(), sqlText(sql), static_cast<SQLINTEGER>(sql.size())),
                 "SQLExecDirect");
        return finish(st, rows);
    }

    // Reads the id through a query: LAST_INSERT_ID() for MariaDB, @@IDENTITY for the SQL Server
    // dialects. at(0) throws std::out_of_range if no row came back.
    std::int64_t lastInsertId() override
    {
        if (m_dialect == kDialectOracle)
            throw DbError(-1, "Oracle gives no last inserted id");
        return firstColumn(m_dialect == kDialectMySql ? "SELECT LAST_INSERT_ID()"
                                                      : "SELECT @@IDENTITY",
                           {})
            .at(0)
            .toInt();
    }

    std::vector<std::string> tables() override
    {
        return texts(m_dialect == kDialectOracle
                         ? "SELECT TABLE_NAME FROM USER_TABLES ORDER BY TABLE_NAME"
                         : "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE "
                           "TABLE_TYPE='BASE TABLE'" +
                               schemaCondition() + " ORDER BY TABLE_NAME",
                     {});
    }

    std::vector<std::string> columns(const std::string &table) override
    {
        // Oracle's dictionary keeps unquoted names in upper case, so the name is upper-cased to
        // match.
        if (m_dialect == kDialectOracle)
            return texts("SELECT COLUMN_NAME FROM USER_TAB_COLUMNS WHERE TABLE_NAME=? ORDER BY "
                         "COLUMN_ID",
                         {Variant(text::upperAscii(table))});
        return texts("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME=?" +
                         schemaCondition() + " ORDER BY ORDINAL_POSITION",
                     {Variant(table)});
    }

    std::vector<std::string> primaryKey(const std::string &table) override
    {
        if (m_dialect == kDialectOracle)
            return texts("SELECT c.COLUMN_NAME FROM USER_CONS_COLUMNS c JOIN USER_CONSTRAINTS k "
                         "ON k.CONSTRAINT_NAME = c.CONSTRAINT_NAME WHERE k.CONSTRAINT_TYPE = 'P' "
                         "AND k.TABLE_NAME = ? ORDER BY c.POSITION",
                         {Variant(text::upperAscii(table))});
        // The join also matches schema and table, as constraint names repeat between tables (every
        // MariaDB primary key is named PRIMARY).
        return texts("SELECT u.COLUMN_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE u JOIN "
                     "INFORMATION_SCHEMA.TABLE_CONSTRAINTS k ON k.CONSTRAINT_NAME = "
                     "u.CONSTRAINT_NAME AND k.TABLE_SCHEMA = u.TABLE_SCHEMA AND k.TABLE_NAME = "
                     "u.TABLE_NAME WHERE k.CONSTRAINT_TYPE = 'PRIMARY KEY' AND u.TABLE_NAME = ?" +
                         schemaCondition("u.") + " ORDER BY u.ORDINAL_POSITION",
                     {Variant(table)});
    }

    // Transactions are SOCI's, with its errors turned into this module's.
    void begin() override
    {
        wrap([&] { m_session->begin(); });
    }
    void commit() override
    {
        wrap([&] { m_session->commit(); });
    }
    void rollback() override
    {
        wrap([&] { m_session->rollback(); });
    }
    // SQLSTATE class 08 is a connection failure, the driver's code tells MariaDB's.
    bool connectionLost(const std::exception &e) const override
    {
        // Only errors carrying a SQLSTATE are judged; any other exception is not a lost
        // connection.
        const auto *d = dynamic_cast<const OdbcError *>(&e);
        if (!d)
            return false;
        return d->state().starts_with("08") ||
               (m_dialect == kDialectMySql && mariaDbConnectionLost(d->code()));
    }
    // An error may have ended the transaction (a deadlock victim): ask the server.
    int nativeInTransactionAfterError() override
    {
        // Returns 1 or 0 from the server, or -1 when the dialect has no such query (Oracle) or the
        // query itself fails; such a failure is swallowed.
        try {
            if (m_dialect == kDialectMySql)
                return firstColumn("SELECT @@in_transaction", {}).at(0).toInt() > 0 ? 1 : 0;
            if (m_dialect == kDialectMsde || m_dialect == kDialectSqlServer)
                return firstColumn("SELECT @@TRANCOUNT", {}).at(0).toInt() > 0 ? 1 : 0;
        } catch (const std::exception &) {
        }
        return -1;
    }

private:
    // A SOCI ODBC error keeps its native code and SQLSTATE as an OdbcError; any other SOCI error
    // becomes a DbError with code -1.
    template<typename F>
    static void wrap(F f)
    {
        try {
            f();
        } catch (const soci::odbc_soci_error &e) {
            throw OdbcError(static_cast<int>(e.native_error_code()), e.get_error_message(),
                            reinterpret_cast<const char *>(e.odbc_error_code()));
        } catch (const soci::soci_error &e) {
            throw DbError(-1, e.get_error_message());
        }
    }

    // MariaDB lists the tables of every database: only the connection's own.
    std::string schemaCondition(const char *prefix = "") const
    {
        // With prefix "u." it gives " AND u.TABLE_SCHEMA=DATABASE()"; other dialects get no
        // condition.
        return m_dialect == kDialectMySql
                   ? std::string(" AND ") + prefix + "TABLE_SCHEMA=DATABASE()"
                   : std::string();
    }

    // Prepares a one-off statement, freed on return, and keeps column 0 of each row.
    std::vector<Variant> firstColumn(const std::string &sql, const Params &params)
    {
        RowData r;
        OdbcStatement(m_dbc, sql).run(params, &r);
        std::vector<Variant> out;
        for (std::size_t k = 0; k < r.values.count(); ++k)
            out.push_back(r.values.row(k)[0]);
        return out;
    }

    // Same rows as firstColumn, each value turned into text.
    std::vector<std::string> texts(const std::string &sql, const Params &params)
    {
        std::vector<std::string> out;
        for (const auto &v : firstColumn(sql, params))
            out.push_back(v.toString());
        return out;
    }

    // m_dbc is borrowed from m_session and is not freed here.
    int m_dialect;
    std::unique_ptr<soci::session> m_session;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
};

} // namespace
} // namespace qelv::conduit

// Opens the connection, or throws if it fails; the caller owns the returned object.
qelv::conduit::ConnectionBackend *qelvConduitOpenOdbc(const qelv::conduit::ConnectParams &params,
                                                      int dialect)
{
    return new qelv::conduit::OdbcConnection(params, dialect);
}
