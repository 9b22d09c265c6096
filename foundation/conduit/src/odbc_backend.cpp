// ODBC connections (SQL Server, Oracle) through SOCI's statements; built, not tested here.
// Built as the module libConduitOdbc.so, loaded by Conduit on the first ODBC connection.

#include "backend.h"

#include "qelv/core/gbk.h"

#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include <ctime>
#include <deque>

namespace qelv::conduit {
namespace {

struct Holder
{
    enum Kind { Text, Int, Double, Time } kind = Text;
    std::string s;
    long long i = 0;
    double d = 0;
    std::tm t{};
    soci::indicator ind = soci::i_ok;
};

Holder::Kind kindOf(const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Int:
    case Variant::Type::Bool: return Holder::Int;
    case Variant::Type::Double: return Holder::Double;
    case Variant::Type::DateTime: return Holder::Time;
    default: return Holder::Text;
    }
}

void fill(Holder &h, const Variant &v)
{
    h.ind = v.isNullOrEmpty() ? soci::i_null : soci::i_ok;
    switch (h.kind) {
    case Holder::Int:
        h.i = v.type() == Variant::Type::Bool ? (*v.get<bool>() ? 1 : 0) : v.toInt();
        break;
    case Holder::Double: h.d = v.toDouble(); break;
    case Holder::Time: {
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
        if (v.type() == Variant::Type::Currency)
            h.s = v.get<Currency>()->toString(4);
        else
            h.s = v.toString();
        break;
    }
}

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

Variant rowValue(const soci::row &r, std::size_t i)
{
    if (r.get_indicator(i) == soci::i_null)
        return Variant::null();
    switch (r.get_properties(i).get_data_type()) {
    case soci::dt_string:
    case soci::dt_xml:
    case soci::dt_blob: return Variant(r.get<std::string>(i));
    case soci::dt_date: return Variant(fromTm(r.get<std::tm>(i)));
    case soci::dt_double: return Variant(r.get<double>(i));
    case soci::dt_integer: return Variant(r.get<int>(i));
    case soci::dt_long_long: return Variant(r.get<long long>(i));
    case soci::dt_unsigned_long_long:
        return Variant(static_cast<long long>(r.get<unsigned long long>(i)));
    }
    return Variant();
}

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

int nativeCode(const soci::soci_error &e)
{
    if (auto *o = dynamic_cast<const soci::odbc_soci_error *>(&e))
        return static_cast<int>(o->native_error_code());
    return -1;
}

// Binds the holders to the statement's placeholders in order.
void bindAll(soci::statement &st, std::deque<Holder> &holders)
{
    for (auto &h : holders) {
        switch (h.kind) {
        case Holder::Text: st.exchange(soci::use(h.s, h.ind)); break;
        case Holder::Int: st.exchange(soci::use(h.i, h.ind)); break;
        case Holder::Double: st.exchange(soci::use(h.d, h.ind)); break;
        case Holder::Time: st.exchange(soci::use(h.t, h.ind)); break;
        }
    }
}

class SociStatement final : public StatementBackend
{
public:
    SociStatement(soci::session &s, const std::string &sql)
        : m_session(s)
    {
        m_count = rewritePlaceholders(sql, m_sql);
    }

    std::int64_t run(const Params &params, RowData *rows) override
    {
        expectValues(static_cast<std::size_t>(m_count), params.size());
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
        for (std::size_t i = 0; i < params.size(); ++i)
            fill(m_holders[i], params[i]);
        try {
            if (rows) {
                soci::row r;
                soci::statement st(m_session);
                bindAll(st, m_holders);
                st.exchange(soci::into(r));
                st.alloc();
                st.prepare(m_sql);
                st.define_and_bind();
                st.execute(false);
                collect(st, r, *rows);
                return 0;
            }
            if (!m_st) {
                m_st = std::make_unique<soci::statement>(m_session);
                bindAll(*m_st, m_holders);
                m_st->alloc();
                m_st->prepare(m_sql);
                m_st->define_and_bind();
            }
            m_st->execute(true);
            return m_st->get_affected_rows();
        } catch (const soci::soci_error &e) {
            m_st.reset();
            throw DbError(nativeCode(e), e.get_error_message());
        }
    }

    void release() override { m_st.reset(); }

private:
    soci::session &m_session;
    std::string m_sql;
    int m_count = 0;
    std::deque<Holder> m_holders;
    std::unique_ptr<soci::statement> m_st;
};

// A statement fetched one row at a time for a cursor.
class SociCursor final : public CursorBackend
{
public:
    SociCursor(soci::session &session, const std::string &sql, const Params &params)
    {
        std::string text;
        const int count = rewritePlaceholders(sql, text);
        expectValues(static_cast<std::size_t>(count), params.size());
        for (const auto &v : params) {
            m_holders.emplace_back();
            m_holders.back().kind = kindOf(v);
            fill(m_holders.back(), v);
        }
        try {
            m_st = std::make_unique<soci::statement>(session);
            bindAll(*m_st, m_holders);
            m_st->exchange(soci::into(m_row));
            m_st->alloc();
            m_st->prepare(params.empty() ? sql : text);
            m_st->define_and_bind();
            m_st->execute(false);
        } catch (const soci::soci_error &e) {
            m_st.reset();
            throw DbError(nativeCode(e), e.get_error_message());
        }
    }

    bool step() override
    {
        if (!m_st)
            throw DbError(-1, "connection is closed");
        try {
            if (m_st->fetch()) {
                if (m_names.empty())
                    for (std::size_t i = 0; i < m_row.size(); ++i)
                        m_names.push_back(m_row.get_properties(i).get_name());
                return true;
            }
        } catch (const soci::soci_error &e) {
            m_st.reset();
            throw DbError(nativeCode(e), e.get_error_message());
        }
        m_st.reset();
        return false;
    }

    std::vector<std::string> names() override { return m_names; }

    Variant value(int i) override
    {
        if (!m_st)
            throw DbError(-1, "no current record");
        return rowValue(m_row, static_cast<std::size_t>(i));
    }

    void release() override { m_st.reset(); }

private:
    std::deque<Holder> m_holders;
    soci::row m_row;
    std::unique_ptr<soci::statement> m_st;
    std::vector<std::string> m_names;
};

class SociConnection final : public ConnectionBackend
{
public:
    SociConnection(const ConnectParams &p, int dialect)
        : m_oracle(dialect == kDialectOracle)
    {
        std::string c = p.odbc;
        if (!c.empty() && c.back() != ';')
            c += ';';
        if (!p.user.empty())
            c += "UID=" + p.user + ";";
        if (!p.password.empty())
            c += "PWD={" + p.password + "};";
        wrap([&] { m_session = std::make_unique<soci::session>(soci::odbc, c); });
    }

    std::unique_ptr<StatementBackend> prepare(const std::string &sql) override
    {
        return std::make_unique<SociStatement>(*m_session, sql);
    }

    std::unique_ptr<CursorBackend> openCursor(const std::string &sql, const Params &params) override
    {
        return std::make_unique<SociCursor>(*m_session, sql, params);
    }

    std::int64_t execText(const std::string &sql, RowData *rows) override
    {
        std::int64_t changed = 0;
        wrap([&] {
            if (rows) {
                soci::row r;
                soci::statement st = (m_session->prepare << sql, soci::into(r));
                st.execute(false);
                collect(st, r, *rows);
                return;
            }
            soci::statement st = (m_session->prepare << sql);
            st.execute(true);
            changed = st.get_affected_rows();
        });
        return changed;
    }

    std::int64_t lastInsertId() override
    {
        RowData r;
        execText("SELECT @@IDENTITY", &r);
        return r.rows.empty() ? 0 : r.rows[0][0].toInt();
    }

    std::vector<std::string> tables() override
    {
        return firstColumn(m_oracle ? "SELECT TABLE_NAME FROM USER_TABLES ORDER BY TABLE_NAME"
                                    : "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE "
                                      "TABLE_TYPE='BASE TABLE' ORDER BY TABLE_NAME",
                           {});
    }

    std::vector<std::string> columns(const std::string &table) override
    {
        return firstColumn(
            m_oracle
                ? "SELECT COLUMN_NAME FROM USER_TAB_COLUMNS WHERE TABLE_NAME=? ORDER BY COLUMN_ID"
                : "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME=? "
                  "ORDER BY ORDINAL_POSITION",
            {Variant(m_oracle ? text::upperAscii(table) : table)});
    }

    std::vector<std::string> primaryKey(const std::string &) override { return {}; }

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

private:
    template<typename F>
    static void wrap(F f)
    {
        try {
            f();
        } catch (const soci::soci_error &e) {
            throw DbError(nativeCode(e), e.get_error_message());
        }
    }

    std::vector<std::string> firstColumn(const std::string &sql, const Params &params)
    {
        RowData r;
        prepare(sql)->run(params, &r);
        std::vector<std::string> out;
        for (auto &row : r.rows)
            out.push_back(row[0].toString());
        return out;
    }

    bool m_oracle;
    std::unique_ptr<soci::session> m_session;
};

} // namespace
} // namespace qelv::conduit

qelv::conduit::ConnectionBackend *qelvConduitOpenOdbc(const qelv::conduit::ConnectParams &params,
                                                      int dialect)
{
    return new qelv::conduit::SociConnection(params, dialect);
}
