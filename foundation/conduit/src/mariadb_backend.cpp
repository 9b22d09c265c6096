// MariaDB connections: the session is SOCI's, statements run on its native client handle.
// Statements with values run as server-side prepared statements; a query with values sends
// them escaped by the client library; results are read with the column types the server
// reports.
// Built as the module libConduitMariaDb.so, loaded by Conduit on the first MariaDB connection.

#include "backend.h"

#include "qelv/core/gbk.h"

#include <soci/mysql/soci-mysql.h>
#include <soci/soci.h>

#include <cstring>
#include <deque>
#include <optional>

namespace qelv::conduit {
namespace {

constexpr unsigned kBinaryCharset = 63;

[[noreturn]] void fail(MYSQL *c)
{
    throw DbError(static_cast<int>(mysql_errno(c)), mysql_error(c));
}

[[noreturn]] void failStmt(MYSQL_STMT *st)
{
    throw DbError(static_cast<int>(mysql_stmt_errno(st)), mysql_stmt_error(st));
}

Variant fieldValue(const MYSQL_FIELD &f, const char *data, unsigned long len)
{
    if (!data)
        return Variant::null();
    const std::string_view s(data, len);
    switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR: return Variant(static_cast<long long>(std::strtoll(data, nullptr, 10)));
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: {
        Currency c;
        if (f.decimals <= kAmountDecimals && Currency::tryParse(s, c))
            return Variant(c);
        return Variant(std::strtod(data, nullptr));
    }
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: return Variant(std::strtod(data, nullptr));
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: {
        DateTime dt;
        if (parseDateTimeText(s, dt))
            return Variant(dt);
        return Variant(DateTime());
    }
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
        if (f.charsetnr == kBinaryCharset)
            return Variant(Bytes{std::string(s)});
        return Variant(std::string(s));
    default: return Variant(std::string(s));
    }
}

// Reads the stored result into rows.
void readResult(MYSQL_RES *res, RowData &out)
{
    const unsigned n = mysql_num_fields(res);
    const MYSQL_FIELD *fields = mysql_fetch_fields(res);
    out.names.clear();
    out.rows.clear();
    for (unsigned i = 0; i < n; ++i)
        out.names.emplace_back(fields[i].name, fields[i].name_length);
    out.rows.reserve(static_cast<std::size_t>(mysql_num_rows(res)));
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
        const unsigned long *len = mysql_fetch_lengths(res);
        std::vector<Variant> row;
        row.reserve(n);
        for (unsigned i = 0; i < n; ++i)
            row.push_back(fieldValue(fields[i], r[i], len[i]));
        out.rows.push_back(std::move(row));
    }
}

// Runs text; collects the first result's rows when asked and reads every further result.
std::int64_t runText(MYSQL *c, const std::string &sql, RowData *rows)
{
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
            changed = static_cast<std::int64_t>(mysql_affected_rows(c));
        }
        first = false;
        const int more = mysql_next_result(c);
        if (more > 0)
            fail(c);
        if (more < 0)
            break;
    }
    return changed;
}

std::string literal(MYSQL *c, const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Empty:
    case Variant::Type::Null: return "NULL";
    case Variant::Type::Int: return std::to_string(*v.get<std::int64_t>());
    case Variant::Type::Bool: return *v.get<bool>() ? "1" : "0";
    case Variant::Type::Double: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", *v.get<double>());
        return buf;
    }
    case Variant::Type::Currency: return v.get<Currency>()->toString(4);
    case Variant::Type::DateTime: return "'" + dateTimeText(*v.get<DateTime>()) + "'";
    case Variant::Type::Text:
    case Variant::Type::Bytes: {
        const std::string &s = v.type() == Variant::Type::Text ? *v.get<std::string>()
                                                               : v.get<Bytes>()->data;
        std::string out(s.size() * 2 + 3, '\0');
        out[0] = '\'';
        const unsigned long n = mysql_real_escape_string(c, out.data() + 1, s.data(), s.size());
        out.resize(n + 1);
        return out + "'";
    }
    }
    return "NULL";
}

// "?" outside quotes and comments replaced by the values' literals.
std::string substitute(MYSQL *c, const std::string &sql, const Params &params)
{
    std::string marked;
    const int n = rewritePlaceholders(sql, marked);
    expectValues(static_cast<std::size_t>(n), params.size());
    std::string out;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] == ':' && i + 2 < marked.size() && marked[i + 1] == 'p' &&
            std::isdigit(static_cast<unsigned char>(marked[i + 2]))) {
            std::size_t j = i + 2;
            int k = 0;
            while (j < marked.size() && std::isdigit(static_cast<unsigned char>(marked[j])))
                k = k * 10 + (marked[j++] - '0');
            out += literal(c, params[static_cast<std::size_t>(k - 1)]);
            i = j - 1;
        } else if (marked[i] == '\'' || marked[i] == '"' || marked[i] == '`') {
            const std::size_t end = marked.find(marked[i], i + 1);
            const std::size_t stop = end == std::string::npos ? marked.size() : end + 1;
            out.append(marked, i, stop - i);
            i = stop - 1;
        } else {
            out += marked[i];
        }
    }
    return out;
}

struct Bound
{
    long long i = 0;
    double d = 0;
    std::string s;
    MYSQL_TIME t{};
    unsigned long len = 0;
};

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
        if (rows) // a query: values escaped into the text, the result read with its types
            return runText(m_conn, params.empty() ? m_sql : substitute(m_conn, m_sql, params), rows);
        if (!m_st) {
            m_st = mysql_stmt_init(m_conn);
            if (!m_st)
                fail(m_conn);
            if (mysql_stmt_prepare(m_st, m_sql.data(), m_sql.size()) != 0) {
                const DbError e(static_cast<int>(mysql_stmt_errno(m_st)), mysql_stmt_error(m_st));
                release();
                throw e;
            }
            m_count = mysql_stmt_param_count(m_st);
            m_binds.assign(m_count, MYSQL_BIND{});
            m_values.assign(m_count, Bound{});
        }
        expectValues(m_count, params.size());
        for (std::size_t k = 0; k < m_count; ++k)
            bind(k, params[k]);
        if (mysql_stmt_bind_param(m_st, m_binds.data()) || mysql_stmt_execute(m_st))
            failStmt(m_st);
        const auto changed = static_cast<std::int64_t>(mysql_stmt_affected_rows(m_st));
        if (mysql_stmt_field_count(m_st) > 0)
            mysql_stmt_free_result(m_st);
        while (mysql_stmt_next_result(m_st) == 0) {
        }
        return changed;
    }

    void release() override
    {
        if (m_st) {
            mysql_stmt_close(m_st);
            m_st = nullptr;
        }
    }

private:
    void bind(std::size_t k, const Variant &v)
    {
        MYSQL_BIND &b = m_binds[k];
        Bound &x = m_values[k];
        b = MYSQL_BIND{};
        switch (v.type()) {
        case Variant::Type::Empty:
        case Variant::Type::Null: b.buffer_type = MYSQL_TYPE_NULL; break;
        case Variant::Type::Int:
        case Variant::Type::Bool:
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
            x.t.time_type = MYSQL_TIMESTAMP_DATETIME;
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &x.t;
            break;
        }
        case Variant::Type::Currency:
        case Variant::Type::Text:
        case Variant::Type::Bytes: {
            const bool bytes = v.type() == Variant::Type::Bytes;
            const std::string *s = v.type() == Variant::Type::Text ? v.get<std::string>()
                                   : bytes                         ? &v.get<Bytes>()->data
                                                                   : nullptr;
            if (!s) {
                x.s = v.get<Currency>()->toString(4);
                s = &x.s;
            }
            x.len = static_cast<unsigned long>(s->size());
            b.buffer_type = bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            b.buffer = const_cast<char *>(s->data());
            b.buffer_length = x.len;
            b.length = &x.len;
            break;
        }
        }
    }

    MYSQL *m_conn;
    std::string m_sql;
    MYSQL_STMT *m_st = nullptr;
    std::size_t m_count = 0;
    std::vector<MYSQL_BIND> m_binds;
    std::vector<Bound> m_values;
};

// A result read row by row from the server (mysql_use_result): the connection runs nothing else
// until the result is read to its end or freed, so another statement first detaches the cursor,
// which keeps the rest of its rows in memory.
class MariaCursor final : public CursorBackend
{
public:
    MariaCursor(MYSQL *c, const std::string &sql)
        : m_conn(c)
    {
        if (mysql_real_query(m_conn, sql.data(), sql.size()) != 0)
            fail(m_conn);
        m_res = mysql_use_result(m_conn);
        if (!m_res) {
            if (mysql_field_count(m_conn) != 0)
                fail(m_conn);
            endResults();
            m_state = State::Done;
            return;
        }
        const unsigned n = mysql_num_fields(m_res);
        const MYSQL_FIELD *fields = mysql_fetch_fields(m_res);
        for (unsigned i = 0; i < n; ++i) {
            m_names.emplace_back(fields[i].name, fields[i].name_length);
            m_fields.push_back(fields[i]);
        }
    }
    ~MariaCursor() override { release(); }

    bool step() override
    {
        switch (m_state) {
        case State::Streaming:
            m_row = mysql_fetch_row(m_res);
            if (m_row) {
                m_lengths = mysql_fetch_lengths(m_res);
                return true;
            }
            if (mysql_errno(m_conn) != 0) {
                const DbError e(static_cast<int>(mysql_errno(m_conn)), mysql_error(m_conn));
                release();
                throw e;
            }
            freeResult();
            m_state = State::Done;
            return false;
        case State::Detached:
            if (!m_rest.empty()) {
                m_current = std::move(m_rest.front());
                m_rest.pop_front();
                return true;
            }
            m_current.clear();
            m_state = State::Done;
            if (m_error) {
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

    std::vector<std::string> names() override { return m_names; }

    Variant value(int i) override
    {
        const auto k = static_cast<std::size_t>(i);
        if (m_state == State::Streaming && m_row)
            return fieldValue(m_fields[k], m_row[k], m_lengths[k]);
        if (m_state == State::Detached && k < m_current.size()) {
            const auto &v = m_current[k];
            return v ? fieldValue(m_fields[k], v->c_str(), v->size()) : Variant::null();
        }
        throw DbError(-1, "no current record");
    }

    void release() override
    {
        freeResult();
        m_rest.clear();
        m_current.clear();
        m_state = State::Released;
    }

    void detach() override
    {
        if (m_state != State::Streaming)
            return;
        if (m_row)
            m_current = copyRow(m_row, m_lengths);
        while (MYSQL_ROW r = mysql_fetch_row(m_res))
            m_rest.push_back(copyRow(r, mysql_fetch_lengths(m_res)));
        if (mysql_errno(m_conn) != 0)
            m_error.emplace(static_cast<int>(mysql_errno(m_conn)), mysql_error(m_conn));
        freeResult();
        m_state = State::Detached;
    }

private:
    enum class State { Streaming, Detached, Done, Released };
    using Row = std::vector<std::optional<std::string>>;

    Row copyRow(MYSQL_ROW r, const unsigned long *len) const
    {
        Row out(m_fields.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            if (r[i])
                out[i].emplace(r[i], len[i]);
        return out;
    }

    void freeResult()
    {
        if (m_res) {
            mysql_free_result(m_res); // reads and drops what the server still sends
            m_res = nullptr;
            endResults();
        }
        m_row = nullptr;
    }

    // Reads and drops the results of further statements, if any.
    void endResults()
    {
        while (mysql_more_results(m_conn) && mysql_next_result(m_conn) == 0)
            if (MYSQL_RES *more = mysql_use_result(m_conn))
                mysql_free_result(more);
    }

    MYSQL *m_conn;
    MYSQL_RES *m_res = nullptr;
    MYSQL_ROW m_row = nullptr;
    const unsigned long *m_lengths = nullptr;
    State m_state = State::Streaming;
    std::vector<std::string> m_names;
    std::vector<MYSQL_FIELD> m_fields;
    std::deque<Row> m_rest;
    Row m_current;
    std::optional<DbError> m_error;
};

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
        std::string c = "host=" + quoteConnectValue(p.host.empty() ? "127.0.0.1" : p.host);
        if (p.port > 0)
            c += " port=" + std::to_string(p.port);
        if (!p.database.empty())
            c += " db=" + quoteConnectValue(p.database);
        c += " user=" + quoteConnectValue(p.user);
        c += " password=" + quoteConnectValue(p.password);
        c += " charset=utf8mb4 connect_timeout=" + std::to_string(p.connectTimeoutSec);
        try {
            m_session = std::make_unique<soci::session>(soci::mysql, c);
        } catch (const soci::mysql_soci_error &e) {
            throw DbError(static_cast<int>(e.err_num_), e.get_error_message());
        } catch (const soci::soci_error &e) {
            throw DbError(-1, e.get_error_message());
        }
        m_conn = static_cast<soci::mysql_session_backend *>(m_session->get_backend())->conn_;
    }

    std::unique_ptr<StatementBackend> prepare(const std::string &sql) override
    {
        return std::make_unique<MariaStatement>(m_conn, sql);
    }

    std::unique_ptr<CursorBackend> openCursor(const std::string &sql, const Params &params) override
    {
        return std::make_unique<MariaCursor>(m_conn, params.empty()
                                                         ? sql
                                                         : substitute(m_conn, sql, params));
    }
    bool cursorHoldsConnection() const override { return true; }

    std::int64_t execText(const std::string &sql, RowData *rows) override
    {
        return runText(m_conn, sql, rows);
    }

    std::int64_t lastInsertId() override
    {
        return static_cast<std::int64_t>(mysql_insert_id(m_conn));
    }

    std::vector<std::string> tables() override
    {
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
        return (m_conn->server_status & SERVER_STATUS_IN_TRANS) ? 1 : 0;
    }
    // An error reply carries no status: ask the server.
    int nativeInTransactionAfterError() override
    {
        try {
            return firstColumn("SELECT @@in_transaction", {}).at(0) == "1" ? 1 : 0;
        } catch (const std::exception &) {
            return -1;
        }
    }

private:
    std::vector<std::string> firstColumn(const std::string &sql, const Params &params)
    {
        RowData r;
        runText(m_conn, params.empty() ? sql : substitute(m_conn, sql, params), &r);
        std::vector<std::string> out;
        for (auto &row : r.rows)
            out.push_back(row[0].toString());
        return out;
    }

    std::unique_ptr<soci::session> m_session;
    MYSQL *m_conn = nullptr;
};

} // namespace
} // namespace qelv::conduit

qelv::conduit::ConnectionBackend *qelvConduitOpenMariaDb(const qelv::conduit::ConnectParams &params)
{
    return new qelv::conduit::MariaConnection(params);
}
