// SQLite connections: the session is SOCI's, statements run on its native handle so that values
// keep their stored types and repeated statements stay prepared.

#include "backend.h"
#include "sqlite_session.h"

#include "qelv/core/gbk.h"

#include <soci/soci.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace qelv::conduit {
namespace {

// The page cache of a connection. A month's work at 50,000 taxpayers (a correction's cancel, a
// declaration's preparation) reads and writes some 200 MB of pages in one transaction; in
// SQLite's default 2 MB they are evicted and read again, and changed ones written into the log
// before the commit (spilled), over and over. The cache takes memory only for pages read, up to
// this, and keeps it until the connection closes; a transaction beyond it still spills, and
// sorts beyond it go to temporary files, as SQLite does by default.
constexpr int kCacheKiB = 256 * 1024;

[[noreturn]] void fail(sqlite3 *db)
{
    throw DbError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

enum class ColumnKind { Plain, DateTime, Amount };

ColumnKind kindOfDecl(const char *decl)
{
    if (!decl)
        return ColumnKind::Plain;
    const std::string up = text::upperAscii(decl);
    if (up.find("DATE") != std::string::npos || up.find("TIME") != std::string::npos)
        return ColumnKind::DateTime;
    if (up.starts_with("DECIMAL") || up.starts_with("NUMERIC"))
        return declaredScale(up) <= kAmountDecimals ? ColumnKind::Amount : ColumnKind::Plain;
    return ColumnKind::Plain;
}

// Text and bytes are bound in place unless copy is set (values that do not outlive the
// statement's steps).
void bindValue(sqlite3 *db, sqlite3_stmt *st, int index, const Variant &v, bool copy = false)
{
    const auto keep = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    int rc = SQLITE_OK;
    switch (v.type()) {
    case Variant::Type::Empty:
    case Variant::Type::Null: rc = sqlite3_bind_null(st, index); break;
    case Variant::Type::Int: rc = sqlite3_bind_int64(st, index, *v.get<std::int64_t>()); break;
    case Variant::Type::Bool: rc = sqlite3_bind_int(st, index, *v.get<bool>() ? 1 : 0); break;
    case Variant::Type::Double: rc = sqlite3_bind_double(st, index, *v.get<double>()); break;
    case Variant::Type::Currency:
        rc = sqlite3_bind_double(st, index, v.get<Currency>()->toDouble());
        break;
    case Variant::Type::DateTime: {
        const std::string t = dateTimeText(*v.get<DateTime>());
        rc = sqlite3_bind_text(st, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
    }
    case Variant::Type::Text: {
        const std::string &s = *v.get<std::string>();
        rc = sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), keep);
        break;
    }
    case Variant::Type::Bytes: {
        const std::string &s = v.get<Bytes>()->data;
        rc = sqlite3_bind_blob(st, index, s.data(), static_cast<int>(s.size()), keep);
        break;
    }
    }
    if (rc != SQLITE_OK)
        fail(db);
}

// An amount from a stored double. Where d * 10^4 comes out a whole number below 2^40 the double's
// exact value lies within 2^-13 of it, so rounding that value to four decimals gives the same
// number without the decimal expansion.
Currency amountOf(double d)
{
    const double scaled = d * 10000.0;
    if (std::fabs(scaled) < 1099511627776.0 && scaled == std::trunc(scaled))
        return Currency::fromRaw(static_cast<std::int64_t>(scaled));
    return Currency::fromDouble(d);
}

// Field i of the current row. The column's value is read through one sqlite3_value: the
// connection's mutex, held by every caller, keeps others off the statement meanwhile.
Variant columnValue(sqlite3_stmt *st, int i, ColumnKind kind)
{
    sqlite3_value *value = sqlite3_column_value(st, i);
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return Variant::null();
    case SQLITE_INTEGER: {
        const std::int64_t v = sqlite3_value_int64(value);
        if (kind == ColumnKind::Amount && v > -kAmountLimit && v < kAmountLimit)
            return Variant(Currency::fromInt(v));
        return Variant(static_cast<long long>(v));
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(value);
        if (kind == ColumnKind::Amount && std::isfinite(d) && std::fabs(d) < kAmountLimit)
            return Variant(amountOf(d));
        return Variant(d);
    }
    case SQLITE_BLOB: {
        const auto *p = static_cast<const char *>(sqlite3_value_blob(value));
        return Variant(
            Bytes{std::string(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(value)))});
    }
    default: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(value));
        std::string_view s(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
        if (kind == ColumnKind::DateTime) {
            DateTime dt;
            if (parseDateTimeText(s, dt))
                return Variant(dt);
        }
        Currency c;
        if (kind == ColumnKind::Amount && Currency::tryParse(s, c))
            return Variant(c);
        return Variant(std::string(s));
    }
    }
}

// Steps a statement to its end; collects rows when asked.
void stepAll(sqlite3 *db, sqlite3_stmt *st, RowData *rows, std::vector<ColumnKind> &kinds)
{
    const int n = sqlite3_column_count(st);
    if (rows && n > 0) {
        rows->names.clear();
        rows->values.reset(static_cast<std::size_t>(n));
        kinds.resize(n);
        for (int i = 0; i < n; ++i) {
            rows->names.emplace_back(sqlite3_column_name(st, i));
            kinds[i] = kindOfDecl(sqlite3_column_decltype(st, i));
        }
    }
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            sqlite3_reset(st);
            fail(db);
        }
        if (rows && n > 0) {
            std::vector<Variant> &out = rows->values.addRow();
            for (int i = 0; i < n; ++i)
                out.push_back(columnValue(st, i, kinds[i]));
        }
    }
}

class SqliteStatement final : public StatementBackend
{
public:
    SqliteStatement(sqlite3 *db, std::string sql)
        : m_db(db)
        , m_sql(std::move(sql))
    {}
    ~SqliteStatement() override { release(); }

    std::int64_t run(const Params &params, RowData *rows) override
    {
        if (!m_st) {
            const char *tail = nullptr;
            if (sqlite3_prepare_v2(m_db, m_sql.c_str(), static_cast<int>(m_sql.size()), &m_st,
                                   &tail) != SQLITE_OK) {
                m_st = nullptr;
                fail(m_db);
            }
            if (!m_st)
                throw DbError(-1, "empty statement");
        }
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
        const int expected = sqlite3_bind_parameter_count(m_st);
        expectValues(static_cast<std::size_t>(expected), params.size());
        for (int i = 0; i < expected; ++i)
            bindValue(m_db, m_st, i + 1, params[static_cast<std::size_t>(i)]);
        stepAll(m_db, m_st, rows, m_kinds);
        const std::int64_t changed = sqlite3_column_count(m_st) > 0 ? 0 : sqlite3_changes(m_db);
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
        return changed;
    }

    void release() override
    {
        if (m_st) {
            sqlite3_finalize(m_st);
            m_st = nullptr;
        }
    }

private:
    sqlite3 *m_db;
    std::string m_sql;
    sqlite3_stmt *m_st = nullptr;
    std::vector<ColumnKind> m_kinds;
};

// A statement stepped one row at a time for a cursor.
class SqliteCursor final : public CursorBackend
{
public:
    SqliteCursor(sqlite3 *db, const std::string &sql, const Params &params)
        : m_db(db)
    {
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &m_st, &tail) !=
            SQLITE_OK) {
            m_st = nullptr;
            fail(m_db);
        }
        if (!m_st)
            throw DbError(-1, "empty statement");
        try {
            // Only blanks, comments and semicolons may follow the statement.
            if (tail && *tail) {
                sqlite3_stmt *extra = nullptr;
                const int rc = sqlite3_prepare_v2(m_db, tail, -1, &extra, nullptr);
                sqlite3_finalize(extra);
                if (rc != SQLITE_OK || extra)
                    throw DbError(-1, "a cursor reads the rows of one statement");
            }
            const int expected = sqlite3_bind_parameter_count(m_st);
            expectValues(static_cast<std::size_t>(expected), params.size());
            for (int i = 0; i < expected; ++i)
                bindValue(m_db, m_st, i + 1, params[static_cast<std::size_t>(i)], true);
        } catch (...) {
            release();
            throw;
        }
        const int n = sqlite3_column_count(m_st);
        for (int i = 0; i < n; ++i) {
            m_names.emplace_back(sqlite3_column_name(m_st, i));
            m_kinds.push_back(kindOfDecl(sqlite3_column_decltype(m_st, i)));
        }
    }
    ~SqliteCursor() override { release(); }

    bool step() override
    {
        if (!m_st)
            throw DbError(-1, "connection is closed");
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE) {
            release();
            return false;
        }
        const DbError e(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
        release();
        throw e;
    }

    std::vector<std::string> names() override { return m_names; }

    Variant value(int i) override
    {
        if (!m_st)
            throw DbError(-1, "connection is closed");
        return columnValue(m_st, i, m_kinds[static_cast<std::size_t>(i)]);
    }

    void release() override
    {
        if (m_st) {
            sqlite3_finalize(m_st);
            m_st = nullptr;
        }
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_st = nullptr;
    std::vector<std::string> m_names;
    std::vector<ColumnKind> m_kinds;
};

// A handle that closes itself.
struct OwnedDb
{
    sqlite3 *db = nullptr;
    ~OwnedDb() { sqlite3_close_v2(db); }
};

// The rows of a statement without parameters as texts, first column only.
std::vector<std::string> firstColumn(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        fail(db);
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto *t = sqlite3_column_text(st, 0);
        out.emplace_back(t ? reinterpret_cast<const char *>(t) : "");
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        fail(db);
    return out;
}

void syncPath(const std::string &path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        throw DbError(-1, "cannot open " + path + " to sync it: " + std::strerror(errno));
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    if (rc != 0)
        throw DbError(-1, "cannot sync " + path + ": " + std::strerror(saved));
}

// The online backup of src into file: written into a new file beside it, switched to a rollback
// journal (the copy stands alone), synced, then renamed over file and the folder synced.
void backupHandle(sqlite3 *src, const std::string &file)
{
    namespace fs = std::filesystem;
    const fs::path target(file);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string part = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(part.data());
    if (fd < 0)
        throw DbError(-1,
                      "cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    ::close(fd);
    auto removePart = [&] {
        std::error_code ec;
        for (const char *side : {"", "-journal", "-wal", "-shm"})
            fs::remove(part + side, ec);
    };
    try {
        {
            OwnedDb dest;
            if (sqlite3_open_v2(part.c_str(), &dest.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
                fail(dest.db);
            sqlite3_extended_result_codes(dest.db, 1);
            sqlite3_backup *b = sqlite3_backup_init(dest.db, "main", src, "main");
            if (!b)
                fail(dest.db);
            // All pages in one step: one read transaction on the source, so the copy is one
            // snapshot. A lock held elsewhere is waited for a while.
            int rc = SQLITE_OK;
            for (int tries = 0; tries < 750; ++tries) {
                rc = sqlite3_backup_step(b, -1);
                if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                    break;
                sqlite3_sleep(20);
            }
            sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE)
                throw DbError(rc, std::string("backup failed: ") + sqlite3_errstr(rc));
            if (sqlite3_errcode(dest.db) != SQLITE_OK)
                fail(dest.db);
            const auto mode = firstColumn(dest.db, "PRAGMA journal_mode=DELETE");
            if (mode.empty() || text::upperAscii(mode.front()) != "DELETE")
                throw DbError(-1, "the copy keeps its write-ahead log");
            if (sqlite3_close_v2(dest.db) != SQLITE_OK)
                fail(dest.db);
            dest.db = nullptr;
        }
        syncPath(part, O_RDONLY);
        if (::rename(part.c_str(), file.c_str()) != 0)
            throw DbError(-1, "cannot rename the copy to " + file + ": " + std::strerror(errno));
        syncPath(folder.string(), O_RDONLY | O_DIRECTORY);
    } catch (...) {
        removePart();
        throw;
    }
}

// "file:" URI of a path, with the characters a URI gives a meaning escaped.
std::string fileUri(const std::string &path)
{
    std::string out = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

class SqliteConnection final : public ConnectionBackend
{
public:
    explicit SqliteConnection(const ConnectParams &p)
    {
        std::string connect = p.path;
        if (connect.find('=') != std::string::npos || connect.find('"') != std::string::npos)
            throw DbError(-1, "unsupported character in database file name");
        if (p.path.empty())
            throw DbError(SQLITE_CANTOPEN, "no database file given");
        if (p.mustExist && p.path != ":memory:" && !std::filesystem::is_regular_file(p.path))
            throw DbError(SQLITE_CANTOPEN, "database file not found: " + p.path);
        void *handle = nullptr;
        try {
            m_session = openSqliteSession(connect, &handle);
        } catch (const soci::soci_error &e) {
            throw DbError(SQLITE_CANTOPEN, e.what());
        }
        m_db = static_cast<sqlite3 *>(handle);
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, p.busyTimeoutMs);
        if (p.path != ":memory:" && !p.path.empty())
            execText("PRAGMA journal_mode=WAL", nullptr);
        execText("PRAGMA cache_size=-" + std::to_string(kCacheKiB), nullptr);
        if (p.readOnly)
            execText("PRAGMA query_only=1", nullptr);
        registerAccessFunctions(m_db);
    }

    ~SqliteConnection() override { m_session.reset(); }

    std::unique_ptr<StatementBackend> prepare(const std::string &sql) override
    {
        return std::make_unique<SqliteStatement>(m_db, sql);
    }

    std::unique_ptr<CursorBackend> openCursor(const std::string &sql, const Params &params) override
    {
        return std::make_unique<SqliteCursor>(m_db, sql, params);
    }

    std::int64_t execText(const std::string &sql, RowData *rows) override
    {
        const char *p = sql.c_str();
        const char *end = p + sql.size();
        std::int64_t changed = 0;
        std::vector<ColumnKind> kinds;
        while (p < end) {
            sqlite3_stmt *st = nullptr;
            const char *tail = nullptr;
            if (sqlite3_prepare_v2(m_db, p, static_cast<int>(end - p), &st, &tail) != SQLITE_OK)
                fail(m_db);
            p = tail ? tail : end;
            if (!st)
                continue; // blank or comment
            const bool hasRows = sqlite3_column_count(st) > 0;
            try {
                if (sqlite3_bind_parameter_count(st) > 0)
                    throw DbError(SQLITE_RANGE,
                                  "statement text holds parameters but no values were given");
                stepAll(m_db, st, hasRows ? rows : nullptr, kinds);
            } catch (...) {
                sqlite3_finalize(st);
                throw;
            }
            if (!hasRows)
                changed = sqlite3_changes(m_db);
            sqlite3_finalize(st);
        }
        return changed;
    }

    std::int64_t lastInsertId() override { return sqlite3_last_insert_rowid(m_db); }

    std::vector<std::string> tables() override
    {
        RowData r;
        execText(
            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
            &r);
        std::vector<std::string> out;
        for (std::size_t k = 0; k < r.values.count(); ++k)
            out.push_back(r.values.row(k)[0].toString());
        return out;
    }

    std::vector<std::string> columns(const std::string &table) override
    {
        RowData r;
        execText("PRAGMA table_info(" + quoteText(table) + ")", &r);
        std::vector<std::string> out;
        for (std::size_t k = 0; k < r.values.count(); ++k)
            out.push_back(r.values.row(k)[1].toString());
        return out;
    }

    std::vector<std::string> primaryKey(const std::string &table) override
    {
        RowData r;
        execText("PRAGMA table_info(" + quoteText(table) + ")", &r);
        std::vector<std::pair<std::int64_t, std::string>> keyed;
        for (std::size_t k = 0; k < r.values.count(); ++k)
            if (const Variant *row = r.values.row(k); row[5].toInt() > 0)
                keyed.emplace_back(row[5].toInt(), row[1].toString());
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::string> out;
        for (auto &k : keyed)
            out.push_back(k.second);
        return out;
    }

    // IMMEDIATE takes the write lock at once (waiting through the busy time-out), so two
    // connections never deadlock upgrading read locks.
    void begin() override { execText("BEGIN IMMEDIATE", nullptr); }
    void commit() override { execText("COMMIT", nullptr); }
    void rollback() override { execText("ROLLBACK", nullptr); }
    int nativeInTransaction() override { return sqlite3_get_autocommit(m_db) ? 0 : 1; }

    void backupTo(const std::string &file) override { backupHandle(m_db, file); }

private:
    std::unique_ptr<soci::session> m_session;
    sqlite3 *m_db = nullptr;
};

} // namespace

std::unique_ptr<ConnectionBackend> openSqlite(const ConnectParams &params)
{
    return std::make_unique<SqliteConnection>(params);
}

bool checkSqliteFile(const std::string &path, std::vector<std::string> *tables, std::string &err)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        err = "no such file: " + path;
        return false;
    }
    try {
        // Immutable: the file is read as it is, nothing is created beside it.
        OwnedDb db;
        if (sqlite3_open_v2((fileUri(path) + "?immutable=1").c_str(), &db.db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
            fail(db.db);
        sqlite3_extended_result_codes(db.db, 1);
        const auto check = firstColumn(db.db, "PRAGMA quick_check");
        if (check.size() != 1 || check.front() != "ok") {
            err = "quick_check: " + (check.empty() ? std::string("no answer") : check.front());
            return false;
        }
        const auto names = firstColumn(
            db.db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                   "ORDER BY name");
        if (tables)
            *tables = names;
        return true;
    } catch (const std::exception &e) {
        err = e.what();
        return false;
    }
}

void backupSqliteFile(const std::string &source, const std::string &file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec))
        throw DbError(SQLITE_CANTOPEN, "database file not found: " + source);
    OwnedDb src;
    // Read-write without create: a hot journal is rolled back and, in WAL mode, the last close
    // leaves no log files behind; nothing else is written.
    if (sqlite3_open_v2(source.c_str(), &src.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail(src.db);
    sqlite3_extended_result_codes(src.db, 1);
    sqlite3_busy_timeout(src.db, 15000);
    backupHandle(src.db, file);
}

bool settleSqliteFile(const std::string &path, std::string &err)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        err = "database file not found: " + path;
        return false;
    }
    try {
        OwnedDb db;
        if (sqlite3_open_v2(path.c_str(), &db.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail(db.db);
        sqlite3_extended_result_codes(db.db, 1);
        sqlite3_busy_timeout(db.db, 5000);
        // Reading the schema opens the log (and rolls back a hot journal).
        firstColumn(db.db, "SELECT COUNT(*) FROM sqlite_master");
        firstColumn(db.db, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (sqlite3_close_v2(db.db) != SQLITE_OK)
            fail(db.db);
        db.db = nullptr;
    } catch (const std::exception &e) {
        err = e.what();
        return false;
    }
    // The last connection to close removes the log; one left means another connection.
    for (const char *side : {"-wal", "-journal"}) {
        if (fs::exists(path + side, ec)) {
            err = "the database is still held by another connection: " + path;
            return false;
        }
    }
    return true;
}

} // namespace qelv::conduit
