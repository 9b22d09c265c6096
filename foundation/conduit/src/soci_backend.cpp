// ODBC connections (SQL Server, Oracle) through SOCI's statements; built, not tested here.

#include "backend.h"

#include "qelv/core/gbk.h"

#include <soci/mysql/soci-mysql.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include <ctime>
#include <deque>

namespace qelv::conduit {
namespace {

// Holds one bound parameter. kind chooses which of s, i, d or t is bound, and ind marks a NULL.
// SOCI binds the member's address, so a Holder must stay in place while its statement lives.
struct Holder
{
    enum Kind { Text, Int, Double, Time } kind = Text;
    std::string s;
    long long i = 0;
    double d = 0;
    std::tm t{};
    soci::indicator ind = soci::i_ok;
};

// Bool travels as Int, and Currency, text and any other type travel as Text.
Holder::Kind kindOf(const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Int:
    case Variant::Type::Bool:
        return Holder::Int;
    case Variant::Type::Double:
        return Holder::Double;
    case Variant::Type::DateTime:
        return Holder::Time;
    default:
        return Holder::Text;
    }
}

void fill(Holder &h, const Variant &v)
{
    // NULL and empty values are both sent as NULL through the indicator. The member is still
    // filled.
    h.ind = v.isNullOrEmpty() ? soci::i_null : soci::i_ok;
    switch (h.kind) {
    case Holder::Int:
        h.i = v.type() == Variant::Type::Bool ? (*v.get<bool>() ? 1 : 0) : v.toInt();
        break;
    case Holder::Double:
        h.d = v.toDouble();
        break;
    case Holder::Time: {
        // std::tm counts years from 1900 and months from 0, so month 12 is stored as 11.
        const DateParts p = v.get<DateTime>()->parts();
        h.t = std::tm{};
        h.t.tm_year = p.year - 1900;
        h.t.tm_mon = p.month - 1;
        h.t.tm_mday = p.day;
        h.t.tm_hour = p.hour;
        h.t.tm_min = p.minute;
        h.t.tm_sec = p.second;
        break;
    }
    case Holder::Text:
        // Currency goes as text with 4 decimals, so its value is not passed through a double.
        if (v.type() == Variant::Type::Currency)
            h.s = v.get<Currency>()->toString(4);
        else
            h.s = v.toString();
        break;
    }
}

// Undoes fill's offsets. A date that does not exist, such as day 0 or month 13, gives a default
// DateTime.
DateTime fromTm(const std::tm &t)
{
    DateParts p;
    p.year = t.tm_year + 1900;
    p.month = t.tm_mon + 1;
    p.day = t.tm_mday;
    p.hour = t.tm_hour;
    p.minute = t.tm_min;
    p.second = t.tm_sec;
    if (!DateTime::isValidDate(p.year, p.month, p.day))
        return DateTime();
    return DateTime::fromParts(p);
}

// The NULL indicator is checked before the type. XML and BLOB values are read as strings. A data
// type not listed gives an empty Variant.
Variant rowValue(const soci::row &r, std::size_t i)
{
    if (r.get_indicator(i) == soci::i_null)
        return Variant::null();
    switch (r.get_properties(i).get_data_type()) {
    case soci::dt_string:
    case soci::dt_xml:
    case soci::dt_blob:
        return Variant(r.get<std::string>(i));
    case soci::dt_date:
        return Variant(fromTm(r.get<std::tm>(i)));
    case soci::dt_double:
        return Variant(r.get<double>(i));
    case soci::dt_integer:
        return Variant(r.get<int>(i));
    case soci::dt_long_long:
        return Variant(r.get<long long>(i));
    case soci::dt_unsigned_long_long:
        return Variant(static_cast<long long>(r.get<unsigned long long>(i)));
    }
    return Variant();
}

// Column names are taken from the first fetched row, so an empty result leaves both names and rows
// empty.
void collect(soci::statement &st, soci::row &r, RowData &out)
{
    out.names.clear();
    out.rows.clear();
    bool first = true;
    while (st.fetch()) {
        if (first) {
            for (std::size_t i = 0; i < r.size(); ++i)
                out.names.push_back(r.get_properties(i).get_name());
            first = false;
        }
        std::vector<Variant> row;
        row.reserve(r.size());
        for (std::size_t i = 0; i < r.size(); ++i)
            row.push_back(rowValue(r, i));
        out.rows.push_back(std::move(row));
    }
}

// Results a CALL leaves behind after its first one; the next command fails until they are read.
void drainResults(soci::session &s)
{
    // Only the MySQL backend is drained, through SOCI's MySQL session and its raw connection. Each
    // further result is stored and freed.
    if (s.get_backend_name() != "mysql")
        return;
    auto *mysql = static_cast<soci::mysql_session_backend *>(s.get_backend());
    if (!mysql || !mysql->conn_)
        return;
    while (mysql_more_results(mysql->conn_) && mysql_next_result(mysql->conn_) == 0) {
        if (MYSQL_RES *r = mysql_store_result(mysql->conn_))
            mysql_free_result(r);
    }
}

class SociStatement final : public StatementBackend
{
public:
    SociStatement(soci::session &s, const std::string &sql) : m_session(s)
    {
        // m_count is the number of values that rewritePlaceholders reports, and every run must
        // supply exactly that many.
        m_count = rewritePlaceholders(sql, m_sql);
    }

    std::int64_t run(const Params &params, RowData *rows) override
    {
        if (static_cast<int>(params.size()) != m_count)
            throw DbError(-1, "statement expects " + std::to_string(m_count) + " values, " +
                                  std::to_string(params.size()) + " given");
        // The cached statement is reused only for a run without result rows whose values have the
        // same kinds as the bound holders. Any other run rebuilds the holders and drops the cached
        // statement first.
        bool sameKinds = m_st && !rows && m_holders.size() == params.size();
        for (std::size_t i = 0; sameKinds && i < params.size(); ++i)
            sameKinds = m_holders[i].kind == kindOf(params[i]);
        if (!sameKinds) {
            m_st.reset();
            m_holders.clear();
            for (const auto &v : params) {
                m_holders.emplace_back();
                m_holders.back().kind = kindOf(v);
            }
        }
        // Values are copied into the holders after their kinds are settled, so a reused statement
        // sees the new values through the addresses it bound.
        for (std::size_t i = 0; i < params.size(); ++i)
            fill(m_holders[i], params[i]);
        try {
            // Queries use a fresh statement bound to the same holders. execute(false) runs without
            // fetching, and collect then fetches each row.
            if (rows) {
                soci::row r;
                soci::statement st(m_session);
                bindAll(st);
                st.exchange(soci::into(r));
                st.alloc();
                st.prepare(m_sql);
                st.define_and_bind();
                st.execute(false);
                collect(st, r, *rows);
                st.clean_up();
                drainResults(m_session);
                return 0;
            }
            if (!m_st) {
                m_st = std::make_unique<soci::statement>(m_session);
                bindAll(*m_st);
                m_st->alloc();
                m_st->prepare(m_sql);
                m_st->define_and_bind();
            }
            m_st->execute(true);
            return m_st->get_affected_rows();
        } catch (const soci::soci_error &e) {
            // After any SOCI error the cached statement is dropped, so the next run prepares
            // again.
            m_st.reset();
            throw DbError(nativeCode(e), e.get_error_message());
        }
    }

    void release() override { m_st.reset(); }

    // Takes the MySQL error number or the ODBC native code, and -1 for any other SOCI error.
    static int nativeCode(const soci::soci_error &e)
    {
        if (auto *m = dynamic_cast<const soci::mysql_soci_error *>(&e))
            return static_cast<int>(m->err_num_);
        if (auto *o = dynamic_cast<const soci::odbc_soci_error *>(&e))
            return static_cast<int>(o->native_error_code());
        return -1;
    }

private:
    // Binds the holders in parameter order. m_holders is cleared only after m_st is reset, so no
    // bound address outlives its statement.
    void bindAll(soci::statement &st)
    {
        for (auto &h : m_holders) {
            switch (h.kind) {
            case Holder::Text: st.exchange(soci::use(h.s, h.ind)); break;
            case Holder::Int: st.exchange(soci::use(h.i, h.ind)); break;
            case Holder::Double: st.exchange(soci::use(h.d, h.ind)); break;
            case Holder::Time: st.exchange(soci::use(h.t, h.ind)); break;
            }
        }
    }

    soci::session &m_session;
    std::string m_sql;
    int m_count = 0;
    // A deque keeps earlier elements in place as emplace_back adds more.
    std::deque<Holder> m_holders;
    std::unique_ptr<soci::statement> m_st;
};

// Wraps the value in single quotes and puts a backslash before each quote or backslash: a'b
// becomes 'a\'b'.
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

class SociConnection final : public ConnectionBackend
{
public:
    SociConnection(const ConnectParams &p, DbKind kind) : m_kind(kind)
    {
        try {
            if (kind == DbKind::MariaDb) {
                std::string c = "host=" + quoteConnectValue(p.host.empty() ? "127.0.0.1" : p.host);
                if (p.port > 0)
                    c += " port=" + std::to_string(p.port);
                if (!p.database.empty())
                    c += " db=" + quoteConnectValue(p.database);
                c += " user=" + quoteConnectValue(p.user);
                c += " password=" + quoteConnectValue(p.password);
                c += " charset=utf8mb4 connect_timeout=" + std::to_string(p.connectTimeoutSec);
                m_session = std::make_unique<soci::session>(soci::mysql, c);
            } else {
                std::string c = p.odbc;
                if (!c.empty() && c.back() != ';')
                    c += ';';
                if (!p.user.empty())
                    c += "UID=" + p.user + ";";
                if (!p.password.empty())
                    c += "PWD={" + p.password + "};";
                m_session = std::make_unique<soci::session>(soci::odbc, c);
            }
        } catch (const soci::soci_error &e) {
            throw DbError(SociStatement::nativeCode(e), e.get_error_message());
        }
    }

    // Statements share this connection's session, so they must not outlive the connection.
    std::unique_ptr<StatementBackend> prepare(const std::string &sql) override
    {
        return std::make_unique<SociStatement>(*m_session, sql);
    }

    // Runs SQL without placeholders and drains MySQL's extra results on both paths. A query
    // returns 0, and any other statement returns its affected rows.
    std::int64_t execText(const std::string &sql, RowData *rows) override
    {
        try {
            if (rows) {
                soci::row r;
                soci::statement st = (m_session->prepare << sql, soci::into(r));
                st.execute(false);
                collect(st, r, *rows);
                st.clean_up();
                drainResults(*m_session);
                return 0;
            }
            soci::statement st = (m_session->prepare << sql);
            st.execute(true);
            const std::int64_t changed = st.get_affected_rows();
            st.clean_up();
            drainResults(*m_session);
            return changed;
        } catch (const soci::soci_error &e) {
            throw DbError(SociStatement::nativeCode(e), e.get_error_message());
        }
    }

    // Reads LAST_INSERT_ID() on MariaDB and @@IDENTITY elsewhere, giving 0 when no row comes back.
    std::int64_t lastInsertId() override
    {
        RowData r;
        execText(m_kind == DbKind::MariaDb ? "SELECT LAST_INSERT_ID()" : "SELECT @@IDENTITY", &r);
        return r.rows.empty() ? 0 : r.rows[0][0].toInt();
    }

    // On MariaDB only the current database's base tables are listed, sorted by name. Other kinds
    // list every base table the catalog views show.
    std::vector<std::string> tables() override
    {
        RowData r;
        execText(m_kind == DbKind::MariaDb
                     ? "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() "
                       "AND TABLE_TYPE='BASE TABLE' ORDER BY TABLE_NAME"
                     : "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE='BASE TABLE'",
                 &r);
        return firstColumn(r);
    }

    // Lists the columns in table order. On MariaDB they are limited to the current database.
    std::vector<std::string> columns(const std::string &table) override
    {
        auto st = prepare(std::string("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE ") +
                          (m_kind == DbKind::MariaDb ? "TABLE_SCHEMA=DATABASE() AND " : "") +
                          "TABLE_NAME=? ORDER BY ORDINAL_POSITION");
        RowData r;
        st->run({Variant(table)}, &r);
        return firstColumn(r);
    }

    // Only MariaDB answers this, and every other kind gets an empty list.
    std::vector<std::string> primaryKey(const std::string &table) override
    {
        if (m_kind != DbKind::MariaDb)
            return {};
        auto st = prepare("SELECT COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE WHERE "
                          "TABLE_SCHEMA=DATABASE() AND TABLE_NAME=? AND CONSTRAINT_NAME='PRIMARY' "
                          "ORDER BY ORDINAL_POSITION");
        RowData r;
        st->run({Variant(table)}, &r);
        return firstColumn(r);
    }

    // MariaDB starts its transaction with a text statement, and other kinds use the SOCI session's
    // begin.
    void begin() override
    {
        if (m_kind == DbKind::MariaDb)
            execText("START TRANSACTION", nullptr);
        else
            wrap([&] { m_session->begin(); });
    }
    void commit() override { wrap([&] { m_session->commit(); }); }
    void rollback() override { wrap([&] { m_session->rollback(); }); }

private:
    // Turns a SOCI error from f into a DbError carrying the native code.
    template<typename F>
    void wrap(F f)
    {
        try {
            f();
        } catch (const soci::soci_error &e) {
            throw DbError(SociStatement::nativeCode(e), e.get_error_message());
        }
    }

    // Takes each row's first value as text. The caller's query must return at least one column.
    static std::vector<std::string> firstColumn(const RowData &r)
    {
        std::vector<std::string> out;
        for (auto &row : r.rows)
            out.push_back(row[0].toString());
        return out;
    }

    DbKind m_kind;
    std::unique_ptr<soci::session> m_session;
};

} // namespace

std::unique_ptr<ConnectionBackend> openSoci(const ConnectParams &params, DbKind kind)
{
    return std::make_unique<SociConnection>(params, kind);
}

} // namespace qelv::conduit
