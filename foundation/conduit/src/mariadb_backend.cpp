// MariaDB connections: the session is SOCI's, statements run on its native client handle.
// Statements with values, queries and cursors alike, run as server-side prepared statements with
// their values bound and their results read through bound buffers; text without values runs as
// written. Results are read with the column types the server reports, numbers without the
// process locale.
// Built as the module libConduitMariaDb.so, loaded by Conduit on the first MariaDB connection.

#include "backend.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"

#include <soci/mysql/soci-mysql.h>
#include <soci/soci.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

namespace qelv::conduit {
namespace {

// The character-set number that kindOf compares with each string or blob field's charsetnr: a
// match reads as Bytes, anything else as Text.
constexpr unsigned kBinaryCharset = 63;

// Turns the connection's last error into a DbError with the server's error number and message; it
// never returns.
[[noreturn]] void fail(MYSQL *c)
{
    throw DbError(static_cast<int>(mysql_errno(c)), mysql_error(c));
}

// Uses the connection's error only when the statement reports errno 0, has a connection handle,
// and that connection's errno is nonzero; otherwise it throws the statement's own number and text.
[[noreturn]] void failStmt(MYSQL_STMT *st)
{
    // A failure while rows stream in is kept by the connection, not copied to the statement.
    if (mysql_stmt_errno(st) == 0 && st->mysql && mysql_errno(st->mysql) != 0)
        fail(st->mysql);
    throw DbError(static_cast<int>(mysql_stmt_errno(st)), mysql_stmt_error(st));
}

// The server's text of a number; 0 when it is none.
double textToDouble(std::string_view s)
{
    double v = 0;
    // A text that fails to parse reads as 0.0 rather than throwing, so a malformed number from the
    // server becomes zero.
    return num::tryParseDouble(s, v) ? v : 0.0;
}

// How the values of a column are read.
enum class Kind { Int, Double, Time, Decimal, Text, Bytes };

// Both the text path (fieldValue) and the bound-buffer path (BoundResult::bind) choose a column's
// reading through this mapping. Only the string and blob types look at the charset.
Kind kindOf(const MYSQL_FIELD &f)
{
    switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    // YEAR is read as a plain integer.
    case MYSQL_TYPE_YEAR: return Kind::Int;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: return Kind::Double;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: return Kind::Time;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return Kind::Decimal;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR: return f.charsetnr == kBinaryCharset ? Kind::Bytes : Kind::Text;
    default: return Kind::Text; // TIME, BIT, JSON ... as the server writes them
    }
}

// A decimal as the server writes it: an amount where it fits one, else a number.
Variant decimalValue(std::string_view s, unsigned decimals)
{
    // A value becomes a Currency only when the column's scale is at most kAmountDecimals and the
    // text parses. A column with more decimal places than that, or text Currency rejects, becomes
    // a double, so it loses exactness.
    Currency c;
    if (decimals <= kAmountDecimals && Currency::tryParse(s, c))
        return Variant(c);
    return Variant(textToDouble(s));
}

// Converts one field of a text-protocol row to a Variant. A null data pointer is SQL NULL. A
// non-null field of length 0 still converts by its kind, for example to an empty string.
Variant fieldValue(const MYSQL_FIELD &f, const char *data, unsigned long len)
{
    if (!data)
        return Variant::null();
    const std::string_view s(data, len);
    switch (kindOf(f)) {
    // strtoll reads the digits up to the field's terminator and does not use len.
    case Kind::Int: return Variant(static_cast<long long>(std::strtoll(data, nullptr, 10)));
    case Kind::Double: return Variant(textToDouble(s));
    case Kind::Decimal: return decimalValue(s, f.decimals);
    case Kind::Time: {
        // A date no calendar has ("0000-00-00") reads as no date.
        DateTime dt;
        if (parseDateTimeText(s, dt))
            return Variant(dt);
        return Variant::null();
    }
    case Kind::Bytes: return Variant(Bytes{std::string(s)});
    case Kind::Text: break;
    }
    return Variant(std::string(s));
}

// ---- watched statements (tests) -----------------------------------------------------------

struct SessionCounters
{
    // The sum of every Handler_read counter plus the index entries an index condition rejected, as
    // built in readCounters.
    std::uint64_t examined = 0;
    // The session's Select_full_join value.
    std::uint64_t fullJoins = 0;
};

// The session's rows and index entries examined so far (the rows its handlers read, and the
// index entries a pushed-down condition turned away inside the index, which no read counts) and
// its full joins; false when they cannot be read.
bool readCounters(MYSQL *c, SessionCounters &out)
{
    // Built once. One round trip fetches every Handler_read counter, the two index-condition
    // counters and Select_full_join.
    static const std::string kQuery =
        "SHOW SESSION STATUS WHERE Variable_name LIKE 'Handler_read%' OR Variable_name IN "
        "('Handler_icp_attempts', 'Handler_icp_match', 'Select_full_join')";
    if (mysql_real_query(c, kQuery.data(), kQuery.size()) != 0)
        return false;
    MYSQL_RES *res = mysql_store_result(c);
    if (!res)
        return false;
    // out is reset only once a result is in hand, so a failed read leaves out unchanged.
    out = {};
    std::uint64_t attempts = 0, matched = 0;
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
        // The value is parsed before the name is checked, and a null value counts as 0.
        const std::uint64_t v = r[1] ? std::strtoull(r[1], nullptr, 10) : 0;
        if (!r[0])
            continue;
        if (std::strcmp(r[0], "Select_full_join") == 0)
            out.fullJoins = v;
        else if (std::strcmp(r[0], "Handler_icp_attempts") == 0)
            attempts = v;
        else if (std::strcmp(r[0], "Handler_icp_match") == 0)
            matched = v;
        else
            out.examined += v;
    }
    mysql_free_result(res);
    // Rejected index entries are attempts minus matches, guarded so that more matches than
    // attempts adds nothing instead of wrapping. For example, 10 attempts and 7 matches add 3.
    out.examined += attempts > matched ? attempts - matched : 0;
    return true;
}

// The rows the reading of the counters itself adds to them, measured once.
std::uint64_t counterReads(MYSQL *c)
{
    // Shared by every connection in the process, with -1 meaning not yet measured. Two reads are
    // taken back to back, and their difference is what one read adds. For example, a examined 120
    // and b examined 126 gives 6.
    static std::atomic<std::int64_t> reads{-1};
    // If either read fails, the value stays -1, 0 is returned, and the next call measures again.
    if (reads < 0) {
        SessionCounters a, b;
        if (readCounters(c, a) && readCounters(c, b))
            reads = static_cast<std::int64_t>(b.examined - a.examined);
    }
    return reads < 0 ? 0 : static_cast<std::uint64_t>(reads.load());
}

// The counters around one statement, while a watcher is set (watchMariaStatements): start
// before it is sent (with its values, if any), finish once its results are read or dropped and
// the connection is free.
class StatementWatch
{
public:
    // Clears any earlier watch first, then does nothing unless watching is on. The text and values
    // are copied into the watch so the report does not depend on the caller's objects.
    void start(MYSQL *c, const std::string &sql, const Params *values = nullptr)
    {
        m_on = false;
        if (!mariaStatementsWatched())
            return;
        m_conn = c;
        m_sql = sql;
        m_values = values ? *values : Params();
        // counterReads is measured before the baseline is read, so its own first-time probe
        // queries fall outside the window.
        m_extra = counterReads(c);
        // m_on becomes true only when the baseline read succeeds; otherwise finish reports
        // nothing.
        m_on = readCounters(c, m_before);
    }
    void finish()
    {
        // m_on is cleared before the counters are read, so a second finish, such as close after
        // endResults, reports nothing more.
        if (!m_on)
            return;
        m_on = false;
        SessionCounters after;
        if (!readCounters(m_conn, after))
            return;
        // For example, 100 before, 130 after and m_extra 6 reports 24. A difference not above
        // m_extra reports 0.
        const std::uint64_t examined = after.examined - m_before.examined;
        reportMariaStatement({m_sql, examined > m_extra ? examined - m_extra : 0,
                              after.fullJoins - m_before.fullJoins, std::move(m_values)});
    }
    // Abandons the watch without touching the connection; used where the statement failed before
    // its results were read.
    void drop() { m_on = false; }

private:
    MYSQL *m_conn = nullptr;
    std::string m_sql;
    Params m_values;
    SessionCounters m_before;
    std::uint64_t m_extra = 0;
    bool m_on = false;
};

// Reads the stored result into rows.
void readResult(MYSQL_RES *res, RowData &out)
{
    // out.names and out.values are replaced and reset to n columns, so out ends up holding only
    // this result, each field converted through fieldValue with its stored length.
    const unsigned n = mysql_num_fields(res);
    const MYSQL_FIELD *fields = mysql_fetch_fields(res);
    out.names.clear();
    out.values.reset(n);
    for (unsigned i = 0; i < n; ++i)
        out.names.emplace_back(fields[i].name, fields[i].name_length);
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
        const unsigned long *len = mysql_fetch_lengths(res);
        std::vector<Variant> &row = out.values.addRow();
        for (unsigned i = 0; i < n; ++i)
            row.push_back(fieldValue(fields[i], r[i], len[i]));
    }
}

// Runs text; collects the first result's rows when asked and reads every further result.
std::int64_t runText(MYSQL *c, const std::string &sql, RowData *rows)
{
    StatementWatch watch;
    // The watch starts before the text is sent, so the counters bracket every statement the text
    // contains.
    watch.start(c, sql);
    if (mysql_real_query(c, sql.data(), sql.size()) != 0)
        fail(c);
    std::int64_t changed = 0;
    bool first = true;
    for (;;) {
        MYSQL_RES *res = mysql_store_result(c);
        if (res) {
            if (first && rows)
                readResult(res, *rows);
            mysql_free_result(res);
        } else if (mysql_field_count(c) != 0) {
            fail(c);
        } else if (first) {
            // Only the first statement's affected-row count is returned; later statements' counts
            // are dropped.
            changed = static_cast<std::int64_t>(mysql_affected_rows(c));
        }
        first = false;
        // mysql_next_result returns 0 when another result follows, -1 when none does, and above 0
        // on error. Every result has to be consumed before the connection takes another command.
        const int more = mysql_next_result(c);
        if (more > 0)
            fail(c);
        if (more < 0)
            break;
    }
    // Reached only on success; when a step throws, the watch is destroyed without a report.
    watch.finish();
    return changed;
}

// ---- prepared statements ----------------------------------------------------------------------

Variant timeValue(const MYSQL_TIME &t)
{
    // A date the server keeps but no calendar has ("0000-00-00") reads as no date.
    if (!DateTime::isValidDate(static_cast<int>(t.year), static_cast<int>(t.month),
                               static_cast<int>(t.day)))
        return Variant::null();
    DateParts p;
    p.year = static_cast<int>(t.year);
    p.month = static_cast<int>(t.month);
    p.day = static_cast<int>(t.day);
    p.hour = static_cast<int>(t.hour);
    p.minute = static_cast<int>(t.minute);
    p.second = static_cast<int>(t.second);
    // second_part is in microseconds, and dividing by 1000 truncates, so 123456 becomes 123 ms.
    p.msec = static_cast<int>(t.second_part / 1000);
    return Variant(DateTime::fromParts(p));
}

// Per-parameter storage that the MYSQL_BIND buffers point into. m_values is sized only in the
// Prepared constructor and never resized, so these addresses stay fixed between bind and execute.
struct Bound
{
    long long i = 0;
    double d = 0;
    std::string s;
    MYSQL_TIME t{};
    unsigned long len = 0;
};

// A statement prepared on the server with its values bound.
class Prepared
{
public:
    Prepared(MYSQL *c, const std::string &sql)
        : m_conn(c)
        , m_sql(sql)
    {
        m_st = mysql_stmt_init(c);
        if (!m_st)
            fail(c);
        // The error is captured before close() because closing frees the statement that holds the
        // message.
        if (mysql_stmt_prepare(m_st, sql.data(), sql.size()) != 0) {
            const DbError e(static_cast<int>(mysql_stmt_errno(m_st)), mysql_stmt_error(m_st));
            close();
            throw e;
        }
        // m_binds and m_values both take this placeholder count, and execute expects exactly that
        // many values.
        m_count = mysql_stmt_param_count(m_st);
        m_binds.assign(m_count, MYSQL_BIND{});
        m_values.assign(m_count, Bound{});
    }
    ~Prepared() { close(); }
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;

    // The raw handle for the result calls; this object keeps owning it.
    MYSQL_STMT *get() const { return m_st; }

    // The count is checked before anything is bound. Binding happens before the watch starts, and
    // a statement with no placeholders skips mysql_stmt_bind_param. Binds are rebuilt on every
    // call, so one Prepared can run again with new values.
    void execute(const Params &params)
    {
        expectValues(m_count, params.size());
        for (std::size_t k = 0; k < m_count; ++k)
            bind(k, params[k]);
        m_watch.start(m_conn, m_sql, &params);
        // On failure the watch is dropped, not finished, and the error is thrown; the statement
        // stays prepared.
        if ((m_count > 0 && mysql_stmt_bind_param(m_st, m_binds.data())) ||
            mysql_stmt_execute(m_st)) {
            m_watch.drop();
            failStmt(m_st);
        }
    }

    // Reads and drops the results after the first (a procedure's), failing on an error.
    void endResults()
    {
        // mysql_stmt_next_result returns -1 when no results remain, 0 when one follows, and above
        // 0 on error. A further result set is stored and then freed, while a status-only result
        // needs nothing.
        for (int more; (more = mysql_stmt_next_result(m_st)) != -1;) {
            if (more > 0)
                failStmt(m_st);
            if (mysql_stmt_field_count(m_st) > 0 &&
                (mysql_stmt_store_result(m_st) || mysql_stmt_free_result(m_st)))
                failStmt(m_st);
        }
        // Finished only once every result is consumed, so the counter query can use the
        // connection.
        m_watch.finish();
    }

    // Frees the statement; a result not read to its end is read and dropped first.
    void close()
    {
        // The watch finishes after mysql_stmt_close, once the connection is free of this
        // statement. A second call does nothing, since m_st is then null.
        if (m_st) {
            mysql_stmt_close(m_st);
            m_st = nullptr;
            m_watch.finish();
        }
    }

private:
    void bind(std::size_t k, const Variant &v)
    {
        MYSQL_BIND &b = m_binds[k];
        Bound &x = m_values[k];
        // The bind is cleared first, so no field set for an earlier value's type carries over.
        b = MYSQL_BIND{};
        switch (v.type()) {
        case Variant::Type::Empty:
        // Empty and Null both send SQL NULL and need no buffer.
        case Variant::Type::Null: b.buffer_type = MYSQL_TYPE_NULL; break;
        case Variant::Type::Int:
        case Variant::Type::Bool:
            // Bool is sent as the integer 1 or 0.
            x.i = v.type() == Variant::Type::Bool ? (*v.get<bool>() ? 1 : 0)
                                                  : *v.get<std::int64_t>();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &x.i;
            break;
        case Variant::Type::Double:
            x.d = *v.get<double>();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &x.d;
            break;
        case Variant::Type::DateTime: {
            const DateParts p = v.get<DateTime>()->parts();
            x.t = MYSQL_TIME{};
            x.t.year = static_cast<unsigned>(p.year);
            x.t.month = static_cast<unsigned>(p.month);
            x.t.day = static_cast<unsigned>(p.day);
            x.t.hour = static_cast<unsigned>(p.hour);
            x.t.minute = static_cast<unsigned>(p.minute);
            x.t.second = static_cast<unsigned>(p.second);
            // Milliseconds are converted back to the microseconds MYSQL_TIME holds.
            x.t.second_part = static_cast<unsigned long>(p.msec) * 1000;
            x.t.time_type = MYSQL_TIMESTAMP_DATETIME;
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &x.t;
            break;
        }
        case Variant::Type::Currency:
        case Variant::Type::Text:
        // Text and Bytes point straight at the Variant's own string, so the params have to outlive
        // execute. Only Currency is formatted, into x.s, which stays in place.
        case Variant::Type::Bytes: {
            const bool bytes = v.type() == Variant::Type::Bytes;
            const std::string *s = v.type() == Variant::Type::Text ? v.get<std::string>()
                                   : bytes                         ? &v.get<Bytes>()->data
                                                                   : nullptr;
            if (!s) {
                // A Currency is sent as its decimal text with kAmountDecimals places.
                x.s = v.get<Currency>()->toString(kAmountDecimals);
                s = &x.s;
            }
            x.len = static_cast<unsigned long>(s->size());
            b.buffer_type = bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            // MYSQL_BIND takes a non-const pointer; for a parameter the buffer is only read.
            b.buffer = const_cast<char *>(s->data());
            b.buffer_length = x.len;
            b.length = &x.len;
            break;
        }
        }
    }

    MYSQL *m_conn;
    std::string m_sql;
    StatementWatch m_watch;
    MYSQL_STMT *m_st = nullptr;
    std::size_t m_count = 0;
    std::vector<MYSQL_BIND> m_binds;
    std::vector<Bound> m_values;
};

// The result columns of a prepared statement bound to buffers of their types; a fetched row is
// read from them, a long value fetched whole when its buffer held only its start.
class BoundResult
{
public:
    // Binds the statement's result; false when the statement has none.
    bool bind(MYSQL_STMT *st)
    {
        // No metadata with errno 0 means the statement yields no result set, such as an UPDATE;
        // with an error it throws.
        MYSQL_RES *meta = mysql_stmt_result_metadata(st);
        if (!meta) {
            if (mysql_stmt_errno(st) != 0)
                failStmt(st);
            return false;
        }
        const unsigned n = mysql_num_fields(meta);
        const MYSQL_FIELD *fields = mysql_fetch_fields(meta);
        names.clear();
        // Both vectors are sized before any address is taken. The binds hold pointers into m_cols,
        // so neither may be resized after this.
        m_cols.assign(n, Column{});
        m_binds.assign(n, MYSQL_BIND{});
        for (unsigned i = 0; i < n; ++i) {
            const MYSQL_FIELD &f = fields[i];
            names.emplace_back(f.name, f.name_length);
            Column &c = m_cols[i];
            MYSQL_BIND &b = m_binds[i];
            c.kind = kindOf(f);
            switch (c.kind) {
            case Kind::Int:
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &c.i;
                // With the unsigned flag the client fills c.i with the raw 64-bit pattern, and
                // value() reinterprets it.
                b.is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
                break;
            case Kind::Double:
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &c.d;
                break;
            case Kind::Time:
                // DATE and TIMESTAMP columns are also fetched into a datetime buffer.
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &c.t;
                break;
            case Kind::Decimal:
            case Kind::Text:
            case Kind::Bytes:
                c.decimals = f.decimals;
                // The buffer is the reported length clamped to 16 through kTextRoom. For example,
                // 40 gives 40, 5 gives 16, and 100000 gives 4096. Longer values arrive cut short
                // and are fetched whole in value().
                c.text.resize(std::clamp<unsigned long>(f.length, 16, kTextRoom));
                b.buffer_type = c.kind == Kind::Bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
                b.buffer = c.text.data();
                b.buffer_length = static_cast<unsigned long>(c.text.size());
                break;
            }
            // length receives the value's full length even when it was cut short, and error marks
            // the truncation.
            b.length = &c.length;
            b.is_null = &c.null;
            b.error = &c.error;
        }
        mysql_free_result(meta);
        if (mysql_stmt_bind_result(st, m_binds.data()))
            failStmt(st);
        return true;
    }

    // Moves to the next row; false after the last.
    bool fetch(MYSQL_STMT *st)
    {
        const int r = mysql_stmt_fetch(st);
        if (r == MYSQL_NO_DATA)
            return false;
        // MYSQL_DATA_TRUNCATED still counts as a row. Cut-short Text and Bytes values are
        // completed in value(), while a Decimal is read only from its buffer.
        if (r != 0 && r != MYSQL_DATA_TRUNCATED)
            failStmt(st);
        return true;
    }

    // Column i of the current row.
    Variant value(MYSQL_STMT *st, unsigned i) const
    {
        const Column &c = m_cols[i];
        if (c.null)
            return Variant::null();
        switch (c.kind) {
        case Kind::Int:
            // An unsigned BIGINT above INT64_MAX cannot be a signed integer, so it is returned as
            // a double. For example, 18446744073709551615 becomes about 1.8e19.
            if (m_binds[i].is_unsigned &&
                static_cast<unsigned long long>(c.i) > static_cast<unsigned long long>(INT64_MAX))
                return Variant(static_cast<double>(static_cast<unsigned long long>(c.i)));
            return Variant(c.i);
        case Kind::Double: return Variant(c.d);
        case Kind::Time: return timeValue(c.t);
        case Kind::Decimal:
            return decimalValue(std::string_view(c.text.data(),
                                                 std::min<std::size_t>(c.length, c.text.size())),
                                c.decimals);
        case Kind::Text:
        case Kind::Bytes: {
            std::string s;
            // A value that fit is copied from the buffer. Otherwise the whole value is fetched
            // from offset 0 into a string sized to the full length, such as a 10000-byte text
            // behind a 4096-byte buffer.
            if (c.length <= c.text.size()) {
                s.assign(c.text.data(), c.length);
            } else {
                s.resize(c.length);
                MYSQL_BIND whole{};
                unsigned long got = 0;
                whole.buffer_type = m_binds[i].buffer_type;
                whole.buffer = s.data();
                whole.buffer_length = c.length;
                whole.length = &got;
                if (mysql_stmt_fetch_column(st, &whole, i, 0))
                    failStmt(st);
            }
            if (c.kind == Kind::Bytes)
                return Variant(Bytes{std::move(s)});
            return Variant(std::move(s));
        }
        }
        // Not reached, since the switch returns for every Kind.
        return Variant::null();
    }

    // Appends the current row's values to out.
    void appendRow(MYSQL_STMT *st, std::vector<Variant> &out) const
    {
        // Values are appended in column order, matching names.
        for (unsigned i = 0; i < m_cols.size(); ++i)
            out.push_back(value(st, i));
    }

    std::vector<std::string> names;

private:
    // Longer values are fetched whole when they come.
    static constexpr unsigned long kTextRoom = 4096;

    // Holds a buffer for every kind, though only the one its kind binds is used. It lives in
    // m_cols so the bind pointers into it stay fixed.
    struct Column
    {
        Kind kind = Kind::Text;
        unsigned decimals = 0;
        long long i = 0;
        double d = 0;
        MYSQL_TIME t{};
        std::vector<char> text;
        unsigned long length = 0;
        my_bool null = 0;
        my_bool error = 0;
    };

    std::vector<Column> m_cols;
    std::vector<MYSQL_BIND> m_binds;
};

// Prepares on the server at the first run and keeps that Prepared for later runs until release().
class MariaStatement final : public StatementBackend
{
public:
    MariaStatement(MYSQL *c, std::string sql)
        : m_conn(c)
        , m_sql(std::move(sql))
    {}
    ~MariaStatement() override { release(); }

    std::int64_t run(const Params &params, RowData *rows) override
    {
        if (!m_st)
            m_st = std::make_unique<Prepared>(m_conn, m_sql);
        MYSQL_STMT *st = m_st->get();
        m_st->execute(params);
        std::int64_t changed = 0;
        // A statement without result columns returns its affected-row count.
        if (mysql_stmt_field_count(st) == 0) {
            changed = static_cast<std::int64_t>(mysql_stmt_affected_rows(st));
        } else if (rows) {
            // Read as the server sends them: nothing is held twice.
            BoundResult result;
            result.bind(st);
            rows->names = result.names;
            rows->values.reset(result.names.size());
            while (result.fetch(st))
                result.appendRow(st, rows->values.addRow());
        } else if (mysql_stmt_store_result(st) || mysql_stmt_free_result(st)) {
            failStmt(st);
        }
        // Runs in every branch: it reads any further results, such as a procedure's status, and
        // finishes the watch.
        m_st->endResults();
        return changed;
    }

    // Frees the server-side statement, so the next run prepares it again.
    void release() override { m_st.reset(); }

private:
    MYSQL *m_conn;
    std::string m_sql;
    std::unique_ptr<Prepared> m_st;
};

// The rows of a result the server streams, read one at a time: the connection runs nothing else
// until they are read to their end or dropped, so another statement first detaches the cursor,
// which reads the rest of them into memory.
class StreamedCursor : public CursorBackend
{
public:
    bool step() final
    {
        // While streaming, each step fetches the next row from the server. After the last row, the
        // further results are read and the stream is freed. A failed fetch or endStream releases
        // the cursor before rethrowing.
        switch (m_state) {
        case State::Streaming:
            try {
                m_onRow = fetchRow();
                if (m_onRow)
                    return true;
                endStream();
            } catch (...) {
                release();
                throw;
            }
            // Reached only once endStream has succeeded.
            dropStream();
            m_state = State::Done;
            return false;
        // Rows read into memory by detach are handed out in order. An error met while detaching is
        // thrown only after every row read before it.
        case State::Detached:
            if (!m_rest.empty()) {
                m_current = std::move(m_rest.front());
                m_rest.pop_front();
                return true;
            }
            m_current.clear();
            m_state = State::Done;
            if (m_error) {
                // The error is copied and cleared, so it is thrown once; the state is already
                // Done, so later steps return false.
                const DbError e = *m_error;
                m_error.reset();
                throw e;
            }
            return false;
        case State::Done: return false;
        case State::Released: break;
        }
        throw DbError(-1, "connection is closed");
    }

    std::vector<std::string> names() final { return m_names; }

    Variant value(int i) final
    {
        const auto k = static_cast<std::size_t>(i);
        // A negative i becomes a huge index after the cast, so it throws like any other
        // out-of-range column.
        if (m_state == State::Streaming && m_onRow && k < m_names.size())
            return rowValue(k);
        if (m_state == State::Detached && k < m_current.size())
            return m_current[k];
        // Reached when there is no current row, the index is out of range, or the cursor is Done
        // or Released.
        throw DbError(-1, "no current record");
    }

    void release() final
    {
        // Frees the stream and any held rows; afterwards step throws.
        dropStream();
        m_rest.clear();
        m_current.clear();
        m_state = State::Released;
    }

    void detach() final
    {
        // Called when the connection is needed for another statement; a cursor that is not
        // streaming is left as it is.
        if (m_state != State::Streaming)
            return;
        try {
            // The current row is copied first, so value() keeps answering for it.
            if (m_onRow)
                m_current = rowValues();
            while (fetchRow())
                m_rest.push_back(rowValues());
            endStream();
        } catch (const DbError &e) {
            // A DbError is kept for step to throw after the rows read before it.
            m_error.emplace(e);
        }
        // The stream is freed whether or not the rest was read, so the connection becomes free.
        dropStream();
        m_state = State::Detached;
    }

protected:
    // Moves the stream to its next row; false after the last. Throws when reading fails.
    virtual bool fetchRow() = 0;
    // Field k of the row the stream stands on.
    virtual Variant rowValue(std::size_t k) = 0;
    // After the last row: reads the results of further statements. Throws on their error.
    virtual void endStream() = 0;
    // Frees what is left of the stream; never throws.
    virtual void dropStream() = 0;
    // A statement without rows: the cursor is at its end from the start.
    void noRows() { m_state = State::Done; }

    std::vector<std::string> m_names;

private:
    enum class State { Streaming, Detached, Done, Released };

    std::vector<Variant> rowValues()
    {
        std::vector<Variant> row;
        row.reserve(m_names.size());
        for (std::size_t k = 0; k < m_names.size(); ++k)
            row.push_back(rowValue(k));
        return row;
    }

    State m_state = State::Streaming;
    // True while the stream stands on a row: false before the first step and after the last.
    bool m_onRow = false;
    std::deque<std::vector<Variant>> m_rest;
    std::vector<Variant> m_current;
    std::optional<DbError> m_error;
};

// A prepared statement's rows, fetched into bound buffers.
class MariaStmtCursor final : public StreamedCursor
{
public:
    // Prepares and executes at once. A statement without a result set finishes its results
    // immediately and starts Done, with m_names left empty.
    MariaStmtCursor(MYSQL *c, const std::string &sql, const Params &params)
        : m_st(std::make_unique<Prepared>(c, sql))
    {
        m_st->execute(params);
        if (!m_result.bind(m_st->get())) {
            m_st->endResults();
            noRows();
        }
        m_names = m_result.names;
    }
    ~MariaStmtCursor() override { release(); }

protected:
    bool fetchRow() override { return m_result.fetch(m_st->get()); }
    Variant rowValue(std::size_t k) override
    {
        return m_result.value(m_st->get(), static_cast<unsigned>(k));
    }
    void endStream() override { m_st->endResults(); }
    // Resetting m_st closes the statement and finishes its watch.
    void dropStream() override { m_st.reset(); }

private:
    std::unique_ptr<Prepared> m_st;
    BoundResult m_result;
};

// The rows of a text without values, as the server sends them (mysql_use_result).
class MariaCursor final : public StreamedCursor
{
public:
    MariaCursor(MYSQL *c, const std::string &sql)
        : m_conn(c)
    {
        m_watch.start(m_conn, sql);
        // A failed send drops the watch without reading any counters.
        if (mysql_real_query(m_conn, sql.data(), sql.size()) != 0) {
            m_watch.drop();
            fail(m_conn);
        }
        m_res = mysql_use_result(m_conn);
        // No result: if the text has columns, reading it failed. Otherwise the further results are
        // drained, the watch is finished and the cursor starts Done.
        if (!m_res) {
            if (mysql_field_count(m_conn) != 0)
                fail(m_conn);
            endResults();
            m_watch.finish();
            noRows();
            return;
        }
        const unsigned n = mysql_num_fields(m_res);
        const MYSQL_FIELD *fields = mysql_fetch_fields(m_res);
        for (unsigned i = 0; i < n; ++i) {
            m_names.emplace_back(fields[i].name, fields[i].name_length);
            // Field descriptions are copied, because fieldValue needs each type and charset for
            // every row.
            m_fields.push_back(fields[i]);
        }
    }
    ~MariaCursor() override { release(); }

protected:
    bool fetchRow() override
    {
        // A null row means either the end of the rows or a read error; mysql_errno tells them
        // apart.
        m_row = mysql_fetch_row(m_res);
        if (m_row) {
            m_lengths = mysql_fetch_lengths(m_res);
            return true;
        }
        if (mysql_errno(m_conn) != 0)
            fail(m_conn);
        return false;
    }
    Variant rowValue(std::size_t k) override
    {
        // m_row and m_lengths stay valid only until the next fetch.
        return fieldValue(m_fields[k], m_row[k], m_lengths[k]);
    }
    void endStream() override { dropStream(); }
    void dropStream() override
    {
        if (m_res) {
            mysql_free_result(m_res); // reads and drops what the server still sends
            m_res = nullptr;
            // Further results can be taken only after the current one is freed.
            endResults();
            m_watch.finish();
        }
        m_row = nullptr;
    }

private:
    // Reads and drops the results of further statements, if any.
    void endResults()
    {
        // mysql_next_result returns 0 while another result follows; any other value ends the loop.
        while (mysql_more_results(m_conn) && mysql_next_result(m_conn) == 0)
            if (MYSQL_RES *more = mysql_use_result(m_conn))
                mysql_free_result(more);
    }

    MYSQL *m_conn;
    StatementWatch m_watch;
    MYSQL_RES *m_res = nullptr;
    MYSQL_ROW m_row = nullptr;
    const unsigned long *m_lengths = nullptr;
    std::vector<MYSQL_FIELD> m_fields;
};

// Wraps a value in single quotes for SOCI's connect string and puts a backslash before each quote
// and backslash, so it's becomes 'it\'s'.
std::string quoteConnectValue(const std::string &v)
{
    std::string out = "'";
    for (char c : v) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

class MariaConnection final : public ConnectionBackend
{
public:
    explicit MariaConnection(const ConnectParams &p)
    {
        // host defaults to 127.0.0.1. port and db are added only when set, while user and password
        // are always added and quoted.
        std::string c = "host=" + quoteConnectValue(p.host.empty() ? "127.0.0.1" : p.host);
        if (p.port > 0)
            c += " port=" + std::to_string(p.port);
        if (!p.database.empty())
            c += " db=" + quoteConnectValue(p.database);
        c += " user=" + quoteConnectValue(p.user);
        c += " password=" + quoteConnectValue(p.password);
        c += " charset=utf8mb4 connect_timeout=" + std::to_string(p.connectTimeoutSec);
        c += " read_timeout=" + std::to_string(p.readTimeoutSec);
        c += " write_timeout=" + std::to_string(p.writeTimeoutSec);
        try {
            // The MySQL-specific error is caught before the general SOCI one, so server errors
            // keep their number; other failures get -1.
            m_session = std::make_unique<soci::session>(soci::mysql, c);
        } catch (const soci::mysql_soci_error &e) {
            throw DbError(static_cast<int>(e.err_num_), e.get_error_message());
        } catch (const soci::soci_error &e) {
            throw DbError(-1, e.get_error_message());
        }
        // The native handle SOCI holds; the pointer is valid only while m_session exists.
        m_conn = static_cast<soci::mysql_session_backend *>(m_session->get_backend())->conn_;
    }

    std::unique_ptr<StatementBackend> prepare(const std::string &sql) override
    {
        return std::make_unique<MariaStatement>(m_conn, sql);
    }

    std::unique_ptr<CursorBackend> openCursor(const std::string &sql, const Params &params) override
    {
        // Text without values streams over the plain query protocol, while text with values goes
        // through a prepared statement.
        if (params.empty())
            return std::make_unique<MariaCursor>(m_conn, sql);
        return std::make_unique<MariaStmtCursor>(m_conn, sql, params);
    }
    // A cursor occupies the connection until it is read to its end or detached.
    bool cursorHoldsConnection() const override { return true; }

    std::int64_t execText(const std::string &sql, RowData *rows) override
    {
        return runText(m_conn, sql, rows);
    }

    std::int64_t lastInsertId() override
    {
        // The id generated by the last statement run on this connection.
        return static_cast<std::int64_t>(mysql_insert_id(m_conn));
    }

    std::vector<std::string> tables() override
    {
        // Only base tables of the current database, sorted by name.
        return firstColumn(
            "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() "
            "AND TABLE_TYPE='BASE TABLE' ORDER BY TABLE_NAME",
            {});
    }

    std::vector<std::string> columns(const std::string &table) override
    {
        return firstColumn(
            "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() "
            "AND TABLE_NAME=? ORDER BY ORDINAL_POSITION",
            {Variant(table)});
    }

    std::vector<std::string> primaryKey(const std::string &table) override
    {
        return firstColumn("SELECT COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE WHERE "
                           "TABLE_SCHEMA=DATABASE() AND TABLE_NAME=? AND CONSTRAINT_NAME='PRIMARY' "
                           "ORDER BY ORDINAL_POSITION",
                           {Variant(table)});
    }

    void begin() override { runText(m_conn, "START TRANSACTION", nullptr); }
    void commit() override { runText(m_conn, "COMMIT", nullptr); }
    void rollback() override { runText(m_conn, "ROLLBACK", nullptr); }
    int nativeInTransaction() override
    {
        // The client's status flag from the last reply that carried one.
        return (m_conn->server_status & SERVER_STATUS_IN_TRANS) ? 1 : 0;
    }
    bool connectionLost(const std::exception &e) const override
    {
        // Only DbError codes are checked, so any other exception counts as not lost.
        const auto *d = dynamic_cast<const DbError *>(&e);
        return d && mariaDbConnectionLost(d->code());
    }
    // An error reply carries no status: ask the server.
    int nativeInTransactionAfterError() override
    {
        try {
            // at(0) throws on an empty result, which maps to -1 like any other failure.
            return firstColumn("SELECT @@in_transaction", {}).at(0) == "1" ? 1 : 0;
        } catch (const std::exception &) {
            // -1 means the state could not be learned.
            return -1;
        }
    }

private:
    // Reads the first column of every row as text. With values, it builds a throwaway statement
    // that is freed at the end of that line.
    std::vector<std::string> firstColumn(const std::string &sql, const Params &params)
    {
        RowData r;
        if (params.empty())
            runText(m_conn, sql, &r);
        else
            MariaStatement(m_conn, sql).run(params, &r);
        std::vector<std::string> out;
        for (std::size_t k = 0; k < r.values.count(); ++k)
            out.push_back(r.values.row(k)[0].toString());
        return out;
    }

    std::unique_ptr<soci::session> m_session;
    MYSQL *m_conn = nullptr;
};

} // namespace
} // namespace qelv::conduit

// Returns a new heap object the caller owns; a failed connect throws a DbError out of this
// function.
qelv::conduit::ConnectionBackend *qelvConduitOpenMariaDb(const qelv::conduit::ConnectParams &params)
{
    return new qelv::conduit::MariaConnection(params);
}
