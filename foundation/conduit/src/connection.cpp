/*
 * Carries out the connection layer over the per-kind backends: it maps database type names to
 * kinds and dialects, builds dialect-specific statement text, and implements Query, Cursor,
 * Statement, Connection, the batching RowWriter and RowChanger, TransactionScope and the MariaDB
 * statement watcher. Each public call takes the state's recursive mutex and reaches the backend
 * through backend(), which reconnects a lost session at depth 0 and detaches a streaming cursor
 * first. Every failure passes through rethrow, which hides the password and marks the open
 * transaction ended when the database or server ended it. State shares the nesting depth, the
 * ended failure, a generation that makes Statements prepare again after a reconnect, and the
 * MariaDB statistics bookkeeping fed by noteWritten. Begin, commit and rollback nest through
 * savepoints, and once a transaction is ended every level must be closed before statements run
 * again.
 */
#include "backend.h"

#include "qelv/core/gbk.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

namespace qelv::conduit {

// ---- helpers -------------------------------------------------------------------------------

bool classifyDbType(std::string_view dbType, DbKind &kind, int &dialect)
{
    // Trimmed and upper-cased first, so " sqlite " matches; all three Access/SQLite names give the
    // SQLite kind with the Access dialect.
    const std::string t = text::upperAscii(text::trim(dbType));
    if (t == "MSACCESS" || t == "ACCESS" || t == "SQLITE") {
        kind = DbKind::Sqlite;
        dialect = kDialectAccess;
    } else if (t == "MYSQL") {
        kind = DbKind::MariaDb;
        dialect = kDialectMySql;
    } else if (t == "MSDE") {
        kind = DbKind::Odbc;
        dialect = kDialectMsde;
    } else if (t == "MSSQLSERVER") {
        kind = DbKind::Odbc;
        dialect = kDialectSqlServer;
    } else if (t == "ORACLE") {
        kind = DbKind::Odbc;
        dialect = kDialectOracle;
    } else {
        // An unknown name leaves kind and dialect unassigned, so the caller must check the result
        // before using them.
        return false;
    }
    return true;
}

// Returns the open, release and rollback texts; SQL Server, MSDE and Oracle have no release
// statement and get an empty one, which callers skip. For example MySQL and "qelv_sp1" give
// "SAVEPOINT qelv_sp1", "RELEASE SAVEPOINT qelv_sp1" and "ROLLBACK TO SAVEPOINT qelv_sp1".
SavepointStatements savepointStatements(int dialect, std::string_view name)
{
    const std::string n(name);
    switch (dialect) {
    case kDialectMsde:
    case kDialectSqlServer: return {"SAVE TRANSACTION " + n, {}, "ROLLBACK TRANSACTION " + n};
    case kDialectOracle: return {"SAVEPOINT " + n, {}, "ROLLBACK TO SAVEPOINT " + n};
    default: return {"SAVEPOINT " + n, "RELEASE SAVEPOINT " + n, "ROLLBACK TO SAVEPOINT " + n};
    }
}

std::string indexNamesQuery(int dialect)
{
    switch (dialect) {
    case kDialectMySql:
        return "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE "
               "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?";
    case kDialectMsde:
    case kDialectSqlServer:
        return "SELECT name FROM sysindexes WHERE id = OBJECT_ID(?) AND indid BETWEEN 1 AND 254";
    case kDialectOracle: return "SELECT INDEX_NAME FROM USER_INDEXES WHERE TABLE_NAME = ?";
    default: return "SELECT name FROM pragma_index_list(?)";
    }
}

bool isDuplicateKey(int dialect, const DbError &e)
{
    // A dialect not listed falls through to false, so its duplicate-key failures are never
    // recognised.
    switch (dialect) {
    case kDialectAccess:
        return e.code() == 1555 || e.code() == 2067; // SQLITE_CONSTRAINT_PRIMARYKEY, _UNIQUE
    case kDialectMySql:
        return e.code() == 1062 || e.code() == 1586; // ER_DUP_ENTRY, ..._WITH_KEY_NAME
    case kDialectMsde:
    case kDialectSqlServer: return e.code() == 2627 || e.code() == 2601; // key, unique index
    case kDialectOracle: return e.code() == 1; // ORA-00001
    }
    return false;
}

// Code -1 leaves the text bare; any other code is put in front as "[code] ", the exact prefix
// failureText strips back off.
DbError::DbError(int code, const std::string &text)
    : std::runtime_error(code == -1 ? text : "[" + std::to_string(code) + "] " + text)
    , m_code(code)
{}

// Copies quoted runs and -- comments as they are and numbers the remaining "?" marks. For example
// "a = ? AND b = '?'" becomes "a = :p1 AND b = '?'" and returns 1. A quote with no closing partner
// copies the rest of the text unchanged.
int rewritePlaceholders(const std::string &sql, std::string &out)
{
    out.clear();
    out.reserve(sql.size() + 16);
    int n = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            const std::size_t end = sql.find(c, i + 1);
            const std::size_t stop = end == std::string::npos ? sql.size() : end + 1;
            out.append(sql, i, stop - i);
            // Set to one before stop because the loop's ++i moves on to stop itself.
            i = stop - 1;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            const std::size_t stop = end == std::string::npos ? sql.size() : end;
            out.append(sql, i, stop - i);
            // The newline itself is left for the next pass, which copies it as a plain character.
            i = stop - 1;
        } else if (c == '?') {
            out += ":p" + std::to_string(++n);
        } else {
            out += c;
        }
    }
    return n;
}

// Doubles each single quote and wraps the result, so it's becomes 'it''s' and an empty view
// becomes ''.
std::string quoteText(std::string_view s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

// Looks for the comma only after the opening parenthesis: "DECIMAL(12,4)" gives 4, while
// "DECIMAL(12)" and "TEXT" give 0. Digits are capped at 1000, and any character other than a digit
// or a space before ")" returns 1000, far above kAmountDecimals.
int declaredScale(std::string_view decl)
{
    const std::size_t open = decl.find('(');
    const std::size_t comma = decl.find(',', open == std::string_view::npos ? decl.size() : open);
    if (open == std::string_view::npos || comma == std::string_view::npos)
        return 0;
    int scale = 0;
    for (std::size_t i = comma + 1; i < decl.size() && decl[i] != ')'; ++i) {
        if (decl[i] >= '0' && decl[i] <= '9')
            scale = std::min(scale * 10 + (decl[i] - '0'), 1000);
        else if (decl[i] != ' ')
            return 1000;
    }
    return scale;
}

std::string dateTimeText(const DateTime &dt)
{
    // Always a fixed 19-character form with a space between date and time.
    return dt.format("yyyy-mm-dd hh:nn:ss");
}

bool parseDateTimeText(std::string_view text, DateTime &out)
{
    // Texts shorter than 8 or longer than 26 characters are refused before parsing.
    if (text.size() < 8 || text.size() > 26)
        return false;
    std::string s(text);
    // An ISO "T" separator after the ten-character date is turned into a space so that tryParse
    // sees the stored form.
    if (s.size() > 10 && s[10] == 'T')
        s[10] = ' ';
    return DateTime::tryParse(s, out);
}

// ---- Query ---------------------------------------------------------------------------------

void Query::close()
{
    // Emptying the values leaves recordCount() at 0, and m_open false marks the query closed.
    m_names.clear();
    m_values.reset(0);
    m_pos = 0;
    m_bof = true;
    m_open = false;
}

int Query::fieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (text::sameTextAscii(m_names[i], name))
            return static_cast<int>(i);
    return -1;
}

void Query::first()
{
    m_pos = 0;
    m_bof = true;
}

// Stops at recordCount(), one past the last row, where field() throws "no current record".
void Query::next()
{
    if (m_pos < recordCount())
        ++m_pos;
    m_bof = false;
}

// At row 0 the position stays and only bof is set, so calling prior repeatedly is harmless.
void Query::prior()
{
    if (m_pos > 0) {
        --m_pos;
        m_bof = false;
    } else {
        m_bof = true;
    }
}

void Query::last()
{
    // On an empty query the position stays 0 and bof is true.
    m_pos = std::max(0, recordCount() - 1);
    m_bof = recordCount() == 0;
}

bool Query::moveTo(int row)
{
    // An out-of-range row leaves the position unchanged.
    if (row < 0 || row >= recordCount())
        return false;
    m_pos = row;
    m_bof = row == 0;
    return true;
}

const Variant &Query::field(std::string_view name) const
{
    // Names compare case-insensitively in ASCII; the first matching field wins.
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(-1, "field " + std::string(name) + " not found");
    return field(i);
}

const Variant &Query::field(int index) const
{
    if (eof())
        throw DbError(-1, "no current record");
    if (index < 0 || index >= fieldCount())
        throw DbError(-1, "field index out of range");
    return m_values.row(static_cast<std::size_t>(m_pos))[index];
}

// ---- Connection ----------------------------------------------------------------------------

namespace {

// The text of a failure without the "[code] " a DbError puts before it; code is its code (-1 for
// another exception).
std::string failureText(const std::exception &e, int &code)
{
    // Recovers the code and the bare text of a failure. For example a DbError with code 1062 reads
    // "[1062] Duplicate", and this returns "Duplicate" with code 1062. Any other exception keeps
    // its text and gets code -1.
    const auto *d = dynamic_cast<const DbError *>(&e);
    code = d ? d->code() : -1;
    std::string text = e.what();
    if (code != -1)
        text.erase(0, ("[" + std::to_string(code) + "] ").size());
    return text;
}

// A character of a plain table or column name.
bool isNameChar(char c)
{
    // Letters, digits, "_" and "$" only; anything else ends a word in leadingWords and
    // disqualifies a name in keepStatistics.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The words of a statement's text up to its first value, parenthesis or comma, in lower case,
// quotes and a database name before a "." left out.
std::vector<std::string> leadingWords(std::string_view sql, std::size_t most)
{
    // Runs one step past the end with a virtual space so that the last word is flushed. For
    // example "INSERT INTO `db`.`t` (a)" skips the backticks, drops "db" at the ".", and stops at
    // "(" with insert, into, t.
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i <= sql.size() && words.size() < most; ++i) {
        const char c = i < sql.size() ? sql[i] : ' ';
        if (isNameChar(c)) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == '`' || c == '"') {
            continue;
        } else if (c == '.') {
            word.clear();
        } else {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                break;
        }
    }
    return words;
}

// The table an INSERT, REPLACE, UPDATE or DELETE writes (its first, for one that joins several),
// in lower case; empty for other statements.
std::string writtenTable(std::string_view sql)
{
    // Words that may stand between the verb and the table; they are skipped only after INSERT,
    // REPLACE or UPDATE.
    static const char *const kModifiers[] = {"low_priority", "delayed", "high_priority",
                                             "ignore",       "quick",   "into"};
    const std::vector<std::string> w = leadingWords(sql, 8);
    if (w.empty())
        return {};
    const std::string &verb = w.front();
    std::size_t i = 1;
    // DELETE skips to the word after FROM: "DELETE QUICK FROM t WHERE" gives "t". Without a FROM,
    // i runs past the end and the result is empty.
    if (verb == "delete") {
        while (i < w.size() && w[i] != "from")
            ++i;
        ++i;
    } else if (verb == "insert" || verb == "replace" || verb == "update") {
        while (i < w.size() && std::find(std::begin(kModifiers), std::end(kModifiers), w[i]) !=
                                   std::end(kModifiers))
            ++i;
    } else {
        return {};
    }
    // "UPDATE LOW_PRIORITY t SET" gives "t"; a verb followed only by modifiers gives an empty
    // name.
    return i < w.size() ? w[i] : std::string();
}

} // namespace

struct Connection::State
{
    mutable std::recursive_mutex mutex;
    std::unique_ptr<ConnectionBackend> backend;
    // Only weak references, so that release() can free the native handles of Statements and
    // Cursors still alive when the session goes, without keeping them alive itself.
    std::vector<std::weak_ptr<StatementBackend>> statements;
    std::vector<std::weak_ptr<CursorBackend>> cursors;
    // The cursor whose result the connection is streaming, where that excludes other statements.
    std::weak_ptr<CursorBackend> streaming;
    // The number of begin calls not yet ended; 0 outside a transaction, and the depth of the outer
    // level is the native transaction.
    int depth = 0;
    // Bumped on each successful openBackend; a Statement prepared under an older value prepares
    // again.
    unsigned generation = 0;
    // The server dropped the connection: the next call at depth 0 connects again.
    bool lost = false;
    // The database ended the open transaction (or the server that held it is gone): its
    // statements are refused until the callers' levels have ended. ended holds the failure
    // that ended it, the text every refusal carries.
    bool aborted = false;
    DbError ended{-1, std::string()};
    // The tables whose statistics the connection keeps (lower case): the rows each had when its
    // statistics were last gathered, and the rows changed since.
    struct KeptTable
    {
        std::int64_t rows = 0;
        std::int64_t changed = 0;
    };
    // The transparent comparator lets find take the string returned by writtenTable directly.
    std::map<std::string, KeptTable, std::less<>> kept;

    // Marks the transaction ended by the failure (code, text); an earlier failure stays the one
    // reported.
    void endTransaction(int code, const std::string &text)
    {
        // Only the first failure is kept, so a refusal keeps naming the cause rather than a later
        // consequence.
        if (aborted)
            return;
        aborted = true;
        ended = DbError(code, text);
    }

    // Frees the session and what was prepared on it; the depth stays.
    void release()
    {
        // Statements and cursors are released before the backend is reset because their native
        // handles belong to the session.
        for (auto &w : statements)
            if (auto s = w.lock())
                s->release();
        statements.clear();
        for (auto &w : cursors)
            if (auto c = w.lock())
                c->release();
        cursors.clear();
        streaming.reset();
        backend.reset();
    }

    // Frees the session with no transaction left.
    void drop()
    {
        // Unlike release, the transaction levels are forgotten too, so the next call may reconnect
        // at once.
        release();
        depth = 0;
        aborted = false;
    }
};

// No backend is opened here; open() does that after construction.
Connection::Connection(const ConnectParams &params, DbKind kind, int dialect)
    : m_params(params)
    , m_kind(kind)
    , m_dialect(dialect)
    , m_state(std::make_unique<State>())
{}

Connection::~Connection()
{
    close();
}

std::shared_ptr<Connection> Connection::open(const ConnectParams &params)
{
    // Throws before any connection object exists when the type name is unknown.
    DbKind kind;
    int dialect;
    if (!classifyDbType(params.dbType, kind, dialect))
        throw DbError(-1, "unknown database type \"" + params.dbType + "\"");
    // MariaDB reached through an ODBC data source keeps its dialect.
    if (kind == DbKind::MariaDb && !params.odbc.empty())
        kind = DbKind::Odbc;
    // The connection is created in a shared_ptr so that Cursors and Statements can keep it alive
    // through shared_from_this.
    std::shared_ptr<Connection> con(new Connection(params, kind, dialect));
    con->openBackend();
    return con;
}

// Replaces each occurrence of the password with "***"; for example password "abc" turns "login abc
// failed" into "login *** failed". An empty password leaves the text unchanged.
std::string Connection::scrub(std::string text) const
{
    const std::string &pw = m_params.password;
    if (pw.size() < 1)
        return text;
    for (std::size_t at = text.find(pw); at != std::string::npos; at = text.find(pw, at + 3))
        text.replace(at, pw.size(), "***");
    return text;
}

// Always throws, turning any failure into a DbError with the password hidden.
void Connection::rethrow(const std::exception &e)
{
    int code = -1;
    const std::string text = scrub(failureText(e, code));
    State &st = *m_state;
    // A lost session inside a transaction keeps its depth, so the callers' commit and rollback
    // calls still count down, and backend() reconnects only once depth reaches 0.
    if (st.backend && st.backend->connectionLost(e)) {
        // The server is gone, and an open transaction with it. The callers' levels of it end
        // first; only then does a call connect again.
        if (st.depth > 0) {
            st.endTransaction(code, text);
            st.release();
        } else {
            st.drop();
        }
        st.lost = true;
    } else if (st.backend && st.depth > 0 && !st.aborted &&
               st.backend->nativeInTransactionAfterError() == 0) {
        // For example a deadlock victim, or SQLite rolling back for a trigger or a full disk.
        st.endTransaction(code, text);
    }
    throw DbError(code, text);
}

void Connection::openBackend()
{
    // A failed open goes through rethrow and leaves the state fields as they were; only success
    // resets them below.
    std::lock_guard lock(m_state->mutex);
    try {
        if (m_kind == DbKind::Sqlite)
            m_state->backend = openSqlite(m_params);
        else if (m_kind == DbKind::MariaDb)
            m_state->backend = openMariaDb(m_params);
        else
            m_state->backend = openOdbc(m_params, m_dialect);
    } catch (const std::exception &e) {
        rethrow(e);
    }
    m_state->depth = 0;
    m_state->aborted = false;
    m_state->lost = false;
    // Statements prepared on the earlier session see the new generation and prepare again on this
    // one.
    ++m_state->generation;
}

bool Connection::isOpen() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->backend != nullptr;
}

// Also clears lost, so backend() will not reconnect by itself; only reopen() or a new open does.
void Connection::close()
{
    std::lock_guard lock(m_state->mutex);
    m_state->drop();
    m_state->lost = false;
}

void Connection::reopen()
{
    std::lock_guard lock(m_state->mutex);
    // Does nothing while a session is open, or while transaction levels are still counted.
    if (!m_state->backend && m_state->depth == 0)
        openBackend();
}

// The caller holds the mutex. A session dropped for loss reconnects here at depth 0; one closed by
// close() throws instead.
ConnectionBackend &Connection::backend()
{
    if (!m_state->backend && m_state->lost && m_state->depth == 0)
        openBackend();
    if (!m_state->backend)
        throw DbError(-1, "connection is closed");
    // A cursor streaming its result has its remaining rows read into memory first, so that the
    // connection can run the new statement.
    if (auto c = m_state->streaming.lock()) {
        m_state->streaming.reset();
        c->detach();
    }
    return *m_state->backend;
}

void Connection::refuseIfEnded() const
{
    // Throws the stored failure itself, so every refusal carries the text of what ended the
    // transaction.
    if (m_state->depth > 0 && m_state->aborted)
        throw m_state->ended;
}

template<class F>
auto Connection::withBackend(F &&f)
{
    // The mutex is recursive, so callers that already hold it, such as execute and query, can call
    // this.
    std::lock_guard lock(m_state->mutex);
    refuseIfEnded();
    try {
        return f(backend());
    } catch (const std::exception &e) {
        // rethrow always throws, so control never leaves the function without a value.
        rethrow(e);
    }
}

std::int64_t Connection::execute(std::string_view sql, const Params &params)
{
    std::lock_guard lock(m_state->mutex);
    const std::int64_t rows = withBackend([&](ConnectionBackend &b) {
        // Without values the text runs as written; with values a backend statement is prepared for
        // this one call.
        if (params.empty())
            return b.execText(std::string(sql), nullptr);
        return b.prepare(std::string(sql))->run(params, nullptr);
    });
    // Counted only after success, for the statistics of a kept table.
    noteWritten(sql, rows);
    return rows;
}

Query Connection::query(std::string_view sql, const Params &params)
{
    std::lock_guard lock(m_state->mutex);
    // The rows are collected whole before the Query is built, so the Query never holds the
    // connection.
    RowData rows = withBackend([&](ConnectionBackend &b) {
        RowData r;
        if (params.empty())
            b.execText(std::string(sql), &r);
        else
            b.prepare(std::string(sql))->run(params, &r);
        return r;
    });
    Query q;
    q.m_names = std::move(rows.names);
    q.m_values = std::move(rows.values);
    q.m_open = true;
    // A statement that writes and returns its rows (RETURNING) changed as many.
    noteWritten(sql, q.recordCount());
    return q;
}

Cursor Connection::cursor(std::string_view sql, const Params &params)
{
    std::lock_guard lock(m_state->mutex);
    // Refused before anything is opened when the transaction is already ended.
    refuseIfEnded();
    Cursor c;
    c.m_con = shared_from_this();
    try {
        auto &b = backend();
        c.m_backend = std::shared_ptr<CursorBackend>(b.openCursor(std::string(sql), params));
        // Expired entries are pruned on each new cursor so the list stays short.
        std::erase_if(m_state->cursors, [](const auto &w) { return w.expired(); });
        m_state->cursors.push_back(c.m_backend);
        // Recorded so that the next backend() call detaches this cursor before another statement
        // runs.
        if (b.cursorHoldsConnection())
            m_state->streaming = c.m_backend;
        // The first step runs here because field names are known only after a step; a result with
        // no row is released at once.
        const bool row = c.m_backend->step();
        c.m_names = c.m_backend->names();
        c.m_row.resize(c.m_names.size());
        c.m_have.assign(c.m_names.size(), 0);
        c.m_wanted.assign(c.m_names.size(), 0);
        c.m_eof = !row;
        if (!row)
            c.finish();
    } catch (const std::exception &e) {
        // The native statement is freed before the failure is rethrown.
        c.finish();
        rethrow(e);
    }
    return c;
}

// Nothing is prepared on the backend here; Statement::run prepares on first use and after each
// reconnect.
Statement Connection::prepare(std::string sql)
{
    Statement s;
    s.m_con = shared_from_this();
    s.m_sql = std::move(sql);
    return s;
}

std::int64_t Connection::lastInsertId()
{
    return withBackend([](ConnectionBackend &b) { return b.lastInsertId(); });
}

namespace {

constexpr const char *kEndedByDatabase = "the database ended the transaction";
constexpr const char *kNotCommitted = "the transaction was ended by the database and not committed: ";

// The name follows the depth before the begin: the second begin, at depth 1, opens qelv_sp1, and
// the commit or rollback that brings depth back to 1 acts on qelv_sp1.
std::string savepointName(int level)
{
    return "qelv_sp" + std::to_string(level);
}

} // namespace

// Wraps the failure that ended the transaction with the "not committed" prefix, keeping its code.
DbError Connection::notCommitted() const
{
    int code = -1;
    const std::string text = failureText(m_state->ended, code);
    return DbError(code, kNotCommitted + text);
}

// Rolls back unless the backend reports no open transaction (0); an unknown answer (-1) still
// rolls back. A rollback that fails closes the session instead.
void Connection::rollBackWhole()
{
    try {
        if (m_state->backend && m_state->backend->nativeInTransaction() != 0)
            m_state->backend->rollback();
    } catch (const std::exception &) {
        discardTransaction();
    }
}

// Marks the transaction ended with the cause, password hidden, then undoes the whole native
// transaction.
void Connection::abandonTransaction(const std::exception &cause)
{
    int code = -1;
    const std::string text = failureText(cause, code);
    m_state->endTransaction(code, scrub(text));
    rollBackWhole();
}

void Connection::abandonWrite(const DbError &e)
{
    std::lock_guard lock(m_state->mutex);
    // Outside a transaction, or once it has already ended, there is nothing to abandon.
    if (m_state->depth > 0 && !m_state->aborted)
        abandonTransaction(e);
}

void Connection::discardTransaction()
{
    // Closing the session makes the database drop what the transaction wrote.
    m_state->release();
    // Marked lost so that the next call at depth 0 opens a new session.
    m_state->lost = true;
}

void Connection::closeEndedTransaction()
{
    // Called when the last level of an ended transaction closes, so the connection takes
    // statements again.
    m_state->aborted = false;
    m_state->ended = DbError(-1, std::string());
    // What is left of the transaction on the session: an ODBC driver, for one, stays in manual
    // commit until it is told to roll back.
    rollBackWhole();
}

void Connection::begin()
{
    std::lock_guard lock(m_state->mutex);
    try {
        // The outermost begin starts the native transaction. Nested begins open a savepoint: at
        // depth 1 this opens qelv_sp1, and depth becomes 2.
        if (m_state->depth == 0) {
            backend().begin();
        } else {
            refuseIfEnded(); // no savepoint inside a transaction that is gone
            auto &b = backend();
            // A definite 0 here means the transaction is gone; it is marked ended, and
            // refuseIfEnded then throws.
            if (b.nativeInTransaction() == 0) {
                // The database ended it without a failed statement (a statement text ending it).
                m_state->endTransaction(-1, kEndedByDatabase);
                refuseIfEnded();
            }
            b.execText(savepointStatements(m_dialect, savepointName(m_state->depth)).open, nullptr);
        }
        // Raised only after the native step succeeded, so a failed begin leaves the depth as it
        // was.
        ++m_state->depth;
    } catch (const std::exception &e) {
        rethrow(e);
    }
}

void Connection::commit()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->depth == 0)
        throw DbError(-1, "no transaction is open");
    // Each level of an ended transaction throws the "not committed" failure as it counts down; the
    // last one also clears the ended state.
    if (m_state->aborted) {
        const DbError refusal = notCommitted();
        if (--m_state->depth == 0)
            closeEndedTransaction();
        throw refusal;
    }
    try {
        auto &b = backend();
        if (m_state->depth == 1) {
            // Depth is set to 0 before committing, so a failed commit leaves no open level behind.
            m_state->depth = 0;
            try {
                if (b.nativeInTransaction() != 0)
                    b.commit();
            } catch (const std::exception &) {
                // Refused (a deferred constraint, a lock, a lost server): nothing of it stays.
                rollBackWhole();
                throw;
            }
            // Statistics held back during the transaction are gathered now that it has ended.
            gatherDue();
            return;
        }
        // An inner commit only releases its savepoint; its changes become part of the enclosing
        // level, and on SQL Server, MSDE and Oracle nothing is sent.
        --m_state->depth;
        const std::string release = savepointStatements(m_dialect, savepointName(m_state->depth))
                                        .release;
        if (release.empty())
            return;
        try {
            b.execText(release, nullptr);
        } catch (const std::exception &e) {
            // A failed release marks the whole transaction ended, so the outer levels cannot
            // commit a partial result.
            abandonTransaction(e);
            throw;
        }
    } catch (const std::exception &e) {
        rethrow(e);
    }
}

void Connection::rollback()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->depth == 0)
        throw DbError(-1, "no transaction is open");
    // Once the transaction is ended, rollback counts down without error, because the database
    // already undid everything.
    if (m_state->aborted) {
        // Undone already with the whole transaction.
        if (--m_state->depth == 0)
            closeEndedTransaction();
        return;
    }
    try {
        auto &b = backend();
        if (m_state->depth == 1) {
            // Depth is 0 before the rollback runs; if the rollback fails, the session is discarded
            // so that its writes are dropped with it.
            m_state->depth = 0;
            try {
                if (b.nativeInTransaction() != 0)
                    b.rollback();
            } catch (const std::exception &) {
                discardTransaction();
                throw;
            }
            return;
        }
        --m_state->depth;
        const SavepointStatements sp = savepointStatements(m_dialect, savepointName(m_state->depth));
        try {
            // Rolling back to a savepoint keeps the savepoint on dialects with a release
            // statement, so it is released afterwards to leave the outer level as before.
            b.execText(sp.rollback, nullptr);
            if (!sp.release.empty())
                b.execText(sp.release, nullptr);
        } catch (const std::exception &e) {
            abandonTransaction(e);
            throw;
        }
    } catch (const std::exception &e) {
        rethrow(e);
    }
}

void Connection::keepStatistics(const std::vector<std::string> &tables)
{
    // Only MySQL-dialect connections keep statistics; for every other dialect the call does
    // nothing.
    if (m_dialect != kDialectMySql)
        return;
    std::lock_guard lock(m_state->mutex);
    std::vector<std::string> names;
    for (const std::string &t : tables) {
        // Plain names only: they are written into the statements that gather and count.
        std::string name = text::lowerAscii(t);
        if (name.empty() || !std::all_of(name.begin(), name.end(), isNameChar))
            continue;
        // try_emplace keeps the counts of a table already kept.
        m_state->kept.try_emplace(name);
        names.push_back(std::move(name));
    }
    if (names.empty())
        return;
    // Outside a transaction the statistics are gathered now. Inside one, changed is set to
    // kStatisticsRows so that the commit's gatherDue picks up a newly kept table, whose counted
    // rows are 0.
    if (m_state->depth == 0)
        gatherStatistics(names);
    else
        for (const std::string &name : names)
            m_state->kept[name].changed = kStatisticsRows; // gathered once the transaction ends
}

void Connection::noteWritten(std::string_view sql, std::int64_t rows)
{
    // Nothing to record when no table is kept or the statement changed no rows.
    if (m_state->kept.empty() || rows <= 0)
        return;
    const auto it = m_state->kept.find(writtenTable(sql));
    if (it == m_state->kept.end())
        return;
    it->second.changed += rows;
    // Inside a transaction the changes only accumulate; the commit at depth 1 gathers what is due.
    if (m_state->depth == 0)
        gatherDue();
}

void Connection::gatherDue()
{
    std::vector<std::string> due;
    for (const auto &[name, t] : m_state->kept)
        if (t.changed > 0 && t.changed >= std::max(kStatisticsRows, t.rows / 10))
            due.push_back(name);
    if (!due.empty())
        gatherStatistics(due);
}

void Connection::gatherStatistics(const std::vector<std::string> &tables)
{
    std::string names, texts;
    for (const std::string &t : tables) {
        names += (names.empty() ? "" : ", ") + quoteName(t);
        texts += (texts.empty() ? "" : ", ") + quoteText(t);
        // The change counts are cleared before gathering, so a failed ANALYZE is not retried on
        // every following write.
        m_state->kept[t].changed = 0;
    }
    try {
        ConnectionBackend &b = backend();
        RowData answer;
        // The answer rows are collected and not read.
        b.execText("ANALYZE TABLE " + names, &answer);
        // The rows the statistics counted, which the next changes are weighed against.
        RowData counted;
        b.execText("SELECT table_name, table_rows FROM information_schema.tables WHERE "
                   "table_schema = DATABASE() AND table_name IN (" +
                       texts + ")",
                   &counted);
        for (std::size_t r = 0; r < counted.values.count(); ++r) {
            const Variant *row = counted.values.row(r);
            const auto it = m_state->kept.find(text::lowerAscii(row[0].toString()));
            if (it != m_state->kept.end())
                it->second.rows = row[1].toInt();
        }
    } catch (const std::exception &e) {
        // The plans stay on the statistics the server has; a lost session is dropped.
        try {
            // rethrow is used for its handling of a lost session or an ended transaction, and the
            // DbError it throws is then swallowed.
            rethrow(e);
        } catch (const DbError &) {
        }
    }
}

int Connection::transactionDepth() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->depth;
}

std::vector<std::string> Connection::tables()
{
    return withBackend([](ConnectionBackend &b) { return b.tables(); });
}

std::vector<std::string> Connection::columns(std::string_view table)
{
    return withBackend([&](ConnectionBackend &b) { return b.columns(std::string(table)); });
}

std::vector<std::string> Connection::primaryKey(std::string_view table)
{
    return withBackend([&](ConnectionBackend &b) { return b.primaryKey(std::string(table)); });
}

std::vector<std::string> Connection::indexes(std::string_view table)
{
    // Oracle keeps unquoted names in upper case, so the table name is upper-cased to match
    // USER_INDEXES.
    const std::string name =
        m_dialect == kDialectOracle ? text::upperAscii(table) : std::string(table);
    std::vector<std::string> out;
    for (Query q = query(indexNamesQuery(m_dialect), {name}); !q.eof(); q.next())
        out.push_back(q.field(0).toString());
    return out;
}

bool Connection::hasTable(std::string_view table)
{
    // Names compare case-insensitively in ASCII, since databases report the case they store.
    for (const auto &t : tables())
        if (text::sameTextAscii(t, table))
            return true;
    return false;
}

bool Connection::hasColumn(std::string_view table, std::string_view column)
{
    for (const auto &c : columns(table))
        if (text::sameTextAscii(c, column))
            return true;
    return false;
}

void Connection::backupTo(const std::string &file)
{
    withBackend([&](ConnectionBackend &b) { b.backupTo(file); });
}

// Dates are quoted text on every dialect except Oracle, which converts them with TO_DATE; an
// unknown dialect gets the text unquoted.
std::string Connection::dateLiteral(std::string_view dateText) const
{
    const std::string d(dateText);
    switch (m_dialect) {
    case kDialectAccess:
    case kDialectMySql:
    case kDialectMsde:
    case kDialectSqlServer: return quoteText(d);
    case kDialectOracle: return "TO_DATE('" + d + "','YYYY-MM-DD HH24:MI:SS')";
    }
    return d;
}

std::string Connection::quoteName(std::string_view name) const
{
    // MySQL quotes with backticks and every other dialect with double quotes; the quote character
    // is doubled inside, so on MySQL a`b becomes `a``b`.
    const char open = m_dialect == kDialectMySql ? '`' : '"';
    std::string out(1, open);
    for (char c : name) {
        if (c == open)
            out += c;
        out += c;
    }
    return out + open;
}

// ---- Cursor --------------------------------------------------------------------------------

Cursor::Cursor() = default;

Cursor::~Cursor()
{
    close();
}

// The source is marked at its end and loses its backend, so its destructor releases nothing.
Cursor::Cursor(Cursor &&other) noexcept
    : m_con(std::move(other.m_con))
    , m_backend(std::move(other.m_backend))
    , m_names(std::move(other.m_names))
    , m_row(std::move(other.m_row))
    , m_have(std::move(other.m_have))
    , m_wanted(std::move(other.m_wanted))
    , m_recNo(other.m_recNo)
    , m_eof(other.m_eof)
{
    other.m_eof = true;
}

Cursor &Cursor::operator=(Cursor &&other) noexcept
{
    if (this != &other) {
        // The current statement is released first, under its own connection's lock.
        close();
        m_con = std::move(other.m_con);
        m_backend = std::move(other.m_backend);
        m_names = std::move(other.m_names);
        m_row = std::move(other.m_row);
        m_have = std::move(other.m_have);
        m_wanted = std::move(other.m_wanted);
        m_recNo = other.m_recNo;
        m_eof = other.m_eof;
        other.m_eof = true;
    }
    return *this;
}

// Releases the statement; the caller holds the connection's mutex (or owns the only reference).
void Cursor::finish()
{
    if (m_backend) {
        m_backend->release();
        m_backend.reset();
    }
    m_eof = true;
}

void Cursor::close()
{
    // A cursor without a backend needs no lock, and a default-constructed one has no connection to
    // lock.
    if (!m_backend) {
        m_eof = true;
        return;
    }
    std::lock_guard lock(m_con->m_state->mutex);
    finish();
}

void Cursor::next()
{
    if (m_eof)
        return;
    std::lock_guard lock(m_con->m_state->mutex);
    // Values read for the previous row become stale, so they are forgotten before stepping.
    std::fill(m_have.begin(), m_have.end(), 0);
    try {
        if (!m_backend)
            throw DbError(-1, "connection is closed");
        if (m_backend->step()) {
            ++m_recNo;
            // The fields read on earlier rows are read now, under the same lock.
            for (std::size_t i = 0; i < m_wanted.size(); ++i)
                if (m_wanted[i]) {
                    m_row[i] = m_backend->value(static_cast<int>(i));
                    m_have[i] = 1;
                }
            return;
        }
    } catch (const std::exception &e) {
        finish();
        // The cursor is released before the failure goes through the connection's rethrow.
        m_con->rethrow(e);
    }
    // After the last row the native statement is released and the cursor stays at its end.
    finish();
}

int Cursor::fieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (text::sameTextAscii(m_names[i], name))
            return static_cast<int>(i);
    return -1;
}

int Cursor::requireField(std::string_view name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(-1, "field " + std::string(name) + " not found");
    return i;
}

const Variant &Cursor::field(int index) const
{
    if (m_eof)
        throw DbError(-1, "no current record");
    if (index < 0 || index >= fieldCount())
        throw DbError(-1, "field index out of range");
    const auto i = static_cast<std::size_t>(index);
    // A field not read yet for this row is read from the backend and marked as wanted, so next()
    // reads it on every following row.
    if (!m_have[i]) {
        std::lock_guard lock(m_con->m_state->mutex);
        if (!m_backend)
            throw DbError(-1, "connection is closed");
        m_row[i] = m_backend->value(index);
        m_have[i] = 1;
        m_wanted[i] = 1;
    }
    return m_row[i];
}

// ---- Statement -----------------------------------------------------------------------------

Statement::Statement() = default;
Statement::~Statement() = default;
Statement::Statement(Statement &&) noexcept = default;
Statement &Statement::operator=(Statement &&) noexcept = default;

std::int64_t Statement::run(const Params &params, RowData *rows)
{
    if (!m_con)
        throw DbError(-1, "statement has no connection");
    auto &st = *m_con->m_state;
    std::lock_guard lock(st.mutex);
    m_con->refuseIfEnded();
    std::int64_t changed = 0;
    try {
        auto &b = m_con->backend();
        // Prepares on first run, and again when the connection reopened since the last
        // preparation, because the old handle belonged to the earlier session.
        if (!m_backend || m_generation != st.generation) {
            m_backend = std::shared_ptr<StatementBackend>(b.prepare(m_sql));
            m_generation = st.generation;
            st.statements.push_back(m_backend);
            std::erase_if(st.statements, [](const auto &w) { return w.expired(); });
        }
        changed = m_backend->run(params, rows);
    } catch (const std::exception &e) {
        m_con->rethrow(e);
    }
    // A statement that writes and returns its rows (RETURNING) changed as many.
    m_con->noteWritten(m_sql, rows ? static_cast<std::int64_t>(rows->values.count()) : changed);
    return changed;
}

std::int64_t Statement::execute(const Params &params)
{
    return run(params, nullptr);
}

Query Statement::query(const Params &params)
{
    RowData rows;
    // Goes through run, so a written table's statistics are counted here as they are for execute.
    run(params, &rows);
    Query q;
    q.m_names = std::move(rows.names);
    q.m_values = std::move(rows.values);
    q.m_open = true;
    return q;
}

// ---- RowWriter -----------------------------------------------------------------------------

namespace {

// Values a server's prepared statement takes, at most (65,535), with room to spare.
constexpr std::size_t kStatementValues = 60000;

// Rows of rowValues values each that one statement of a batch takes.
std::size_t batchRows(std::size_t rowValues, std::size_t most)
{
    // Example: 5 values a row gives 60000 / 5 = 12000, then clamped to most. A width of 0 counts
    // as 1, and a width above 60000 still gives 1 row.
    return std::clamp<std::size_t>(kStatementValues / std::max<std::size_t>(rowValues, 1), 1, most);
}

// Whether a batch that failed with e may be tried again row by row: not when the server was
// lost, which may have kept what it was sent.
bool retriable(const DbError &e)
{
    // Any failure other than a lost MariaDB session is retried row by row.
    return !mariaDbConnectionLost(e.code());
}

// A batch the database stored without returning every row's id.
class IdsNotReturned : public DbError
{
public:
    using DbError::DbError;
};

} // namespace

RowWriter::RowWriter(Connection &con, std::string table, std::vector<std::string> columns,
                     std::string idColumn)
    : m_con(con)
    , m_width(columns.size())
    , m_batched(con.kind() == DbKind::MariaDb)
    , m_readIds(!idColumn.empty())
{
    if (columns.empty())
        throw DbError(-1, "no columns to write into " + table);
    // Table and column names are placed in the text as given.
    m_head = "INSERT INTO " + table + " (";
    m_marks = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        m_head += (i ? ", " : "") + columns[i];
        m_marks += i ? ", ?" : "?";
    }
    m_head += ") VALUES ";
    m_marks += ")";
    // Batched inserts read ids through RETURNING; unbatched ones read lastInsertId after each row.
    if (m_batched && m_readIds)
        m_returning = " RETURNING " + idColumn;
    m_batchRows = m_batched ? batchRows(m_width, kRows) : 1;
    if (m_batched)
        m_held.reserve(m_batchRows * m_width);
}

RowWriter::~RowWriter() = default;

Statement &RowWriter::statementFor(std::size_t rows)
{
    // Builds the INSERT for n rows: two columns a and b with n = 3 give "INSERT INTO t (a, b)
    // VALUES (?, ?), (?, ?), (?, ?)" followed by any RETURNING clause.
    const auto text = [&](std::size_t n) {
        std::string sql = m_head;
        sql.reserve(m_head.size() + n * (m_marks.size() + 2) + m_returning.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (i)
                sql += ", ";
            sql += m_marks;
        }
        return sql + m_returning;
    };
    // A one-row statement is kept apart when batches hold more than one row, for a final short
    // batch or the row-by-row retry.
    if (rows == 1 && rows != m_batchRows) {
        if (!m_haveSingle) {
            m_single = m_con.prepare(text(rows));
            m_haveSingle = true;
        }
        return m_single;
    }
    return m_batches.forRows(m_con, rows, m_batchRows, text);
}

void RowWriter::write(std::size_t rows, const Params &values)
{
    Statement &st = statementFor(rows);
    // Without an id column the rows are simply written; otherwise ids are collected in m_ids in
    // the order of the rows.
    if (!m_readIds) {
        st.execute(values);
    } else if (!m_returning.empty()) {
        // The server sends each row's id as it writes the row, in the order of the values.
        const Query q = st.query(values);
        if (q.recordCount() != static_cast<int>(rows)) {
            // The rows are stored, and which id is whose is not known: nothing of the
            // transaction may be committed.
            const IdsNotReturned e(-1, m_head + ": the database returned " +
                                           std::to_string(q.recordCount()) + " ids for " +
                                           std::to_string(rows) + " rows written");
            // The transaction is marked ended first, so a commit refuses what was stored without
            // its ids.
            m_con.abandonWrite(e);
            throw e;
        }
        for (const Query::Row row : q.rows())
            m_ids.push_back(row[0].toInt());
    } else {
        st.execute(values);
        m_ids.push_back(m_con.lastInsertId());
    }
    m_written += static_cast<std::int64_t>(rows);
}

void RowWriter::add(const Params &row)
{
    // A row of the wrong width is refused before anything is held or written.
    if (row.size() != m_width)
        throw DbError(-1, m_head + ": a row of " + std::to_string(row.size()) + " values for " +
                              std::to_string(m_width) + " columns");
    if (m_batchRows == 1) {
        write(1, row);
        return;
    }
    // Rows wait in m_held, row after row, until a batch is full or flush() is called.
    m_held.insert(m_held.end(), row.begin(), row.end());
    if (++m_rows == m_batchRows)
        flush();
}

void RowWriter::flush()
{
    if (m_rows == 0)
        return;
    const std::size_t rows = m_rows;
    // The count and the held values are taken out before writing, so a failure leaves the writer
    // empty rather than sending the same rows again.
    m_rows = 0;
    // A failed write drops the rows with it: the caller's transaction goes back.
    Params held;
    held.swap(m_held);
    try {
        write(rows, held);
    } catch (const IdsNotReturned &) {
        throw; // stored: never written again
    } catch (const DbError &e) {
        // The statement wrote none of its rows: one at a time, the failing row throws its own
        // failure after the rows before it.
        if (rows == 1 || !retriable(e))
            throw;
        Params one;
        for (std::size_t r = 0; r < rows; ++r) {
            const auto first = held.begin() + static_cast<std::ptrdiff_t>(r * m_width);
            one.assign(first, first + static_cast<std::ptrdiff_t>(m_width));
            // Row by row, the row that fails throws its own failure, after the rows before it are
            // written.
            write(1, one);
        }
    }
    held.clear();
    // The emptied vector is swapped back so its capacity serves the next batch.
    m_held.swap(held);
}

// ---- RowChanger ----------------------------------------------------------------------------

RowChanger::RowChanger(Connection &con, RowMatch match)
    : m_con(con)
    , m_match(std::move(match))
{
    prepareText({}, {});
}

RowChanger::RowChanger(Connection &con, RowMatch match, std::vector<std::string> columns,
                       std::string also)
    : m_con(con)
    , m_match(std::move(match))
{
    if (columns.empty() && also.empty())
        throw DbError(-1, "nothing to set in " + m_match.table);
    prepareText(std::move(columns), std::move(also));
}

RowChanger::~RowChanger() = default;

// Each row holds the column values, then the key, then the check value, so m_width is the column
// count plus 2. For example table t, key id, check ver and column a give "UPDATE t SET a = ? WHERE
// id = ? AND ver = ?", with any where text placed between the key and the check.
void RowChanger::prepareText(std::vector<std::string> columns, std::string also)
{
    const RowMatch &m = m_match;
    if (m.table.empty() || m.key.empty() || m.check.empty())
        throw DbError(-1, "a table, its key and a check are needed to change rows");
    // With no columns and no also text, the changer deletes the matched rows.
    const bool update = !columns.empty() || !also.empty();
    m_width = columns.size() + 2;
    m_batched = m_con.kind() == DbKind::MariaDb;
    m_batchRows = m_batched ? batchRows(m_width, kRows) : 1;
    const std::string where = m.where.empty() ? std::string() : " AND " + m.where;

    std::string sets, joinedSets;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sets += (i ? ", " : "") + columns[i] + " = ?";
        joinedSets += (i ? ", " : "") + columns[i] + " = n_" + std::to_string(i);
    }
    if (!also.empty()) {
        sets += (sets.empty() ? "" : ", ") + also;
        joinedSets += (joinedSets.empty() ? "" : ", ") + also;
    }
    const std::string matched = m.key + " = ?" + where + " AND " + m.check + " = ?";
    m_single = update ? "UPDATE " + m.table + " SET " + sets + " WHERE " + matched
                      : "DELETE FROM " + m.table + " WHERE " + matched;
    if (!m_batched)
        return;
    // The rows' values as a derived table: its first SELECT names the columns. The table is
    // read by its primary key for each of them, never scanned.
    m_select = "SELECT ? AS n_k, ? AS n_c";
    m_marks = " UNION ALL SELECT ?, ?";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        m_select += ", ? AS n_" + std::to_string(i);
        m_marks += ", ?";
    }
    const std::string joined = m.table + " FORCE INDEX (PRIMARY) JOIN (";
    m_batchHead = update ? "UPDATE " + joined : "DELETE " + m.table + " FROM " + joined;
    m_batchTail = ") n ON " + m.key + " = n.n_k" + (update ? " SET " + joinedSets : std::string()) +
                  " WHERE " + m.check + " = n.n_c" + where;
    m_held.reserve(m_batchRows * m_width);
}

Statement &RowChanger::batchFor(std::size_t rows)
{
    // The first row comes from m_select with the column names, and each further row adds one UNION
    // ALL part, so n rows give n - 1 copies of m_marks.
    const auto text = [&](std::size_t n) {
        std::string sql = m_batchHead + m_select;
        sql.reserve(m_batchHead.size() + m_select.size() + (n - 1) * m_marks.size() +
                    m_batchTail.size());
        for (std::size_t i = 1; i < n; ++i)
            sql += m_marks;
        return sql + m_batchTail;
    };
    return m_batches.forRows(m_con, rows, m_batchRows, text);
}

// Writes rows one at a time, ordering each row's values as the single statement expects: columns,
// key, where values, check. The first row that changes anything other than exactly one row sets
// m_failed and stops; the rows before it stay changed and are counted in m_changed.
bool RowChanger::changeOneByOne(const Params &held, std::size_t rows)
{
    if (!m_haveOne) {
        m_one = m_con.prepare(m_single);
        m_haveOne = true;
    }
    const std::size_t columns = m_width - 2;
    Params &v = m_oneValues;
    for (std::size_t r = 0; r < rows; ++r) {
        const auto row = held.begin() + static_cast<std::ptrdiff_t>(r * m_width);
        v.assign(row, row + static_cast<std::ptrdiff_t>(columns));
        v.push_back(row[static_cast<std::ptrdiff_t>(columns)]); // the key
        v.insert(v.end(), m_match.whereValues.begin(), m_match.whereValues.end());
        v.push_back(row[static_cast<std::ptrdiff_t>(columns + 1)]); // the check
        if (m_one.execute(v) != 1) {
            m_failed = true;
            return false;
        }
        ++m_changed;
    }
    return true;
}

bool RowChanger::add(const Params &row)
{
    if (row.size() != m_width)
        throw DbError(-1, m_single + ": a row of " + std::to_string(row.size()) + " values for " +
                              std::to_string(m_width));
    // After a failed row every further add is ignored and returns false.
    if (m_failed)
        return false;
    if (!m_batched)
        return changeOneByOne(row, 1);
    m_held.insert(m_held.end(), row.begin(), row.end());
    if (++m_rows == m_batchRows)
        return flush();
    return true;
}

// Sends the held rows as one joined statement inside a transaction level of its own. The values
// follow the derived table's column order (key, check, then columns) for each row, with the where
// values last for the trailing WHERE.
bool RowChanger::flush()
{
    if (m_failed)
        return false;
    if (m_rows == 0)
        return true;
    const std::size_t rows = m_rows;
    m_rows = 0;
    Params held;
    held.swap(m_held);
    // The batch's values: each row's key and check value, then its columns'.
    const std::size_t columns = m_width - 2;
    Params v;
    v.reserve(held.size() + m_match.whereValues.size());
    for (std::size_t r = 0; r < rows; ++r) {
        const auto row = held.begin() + static_cast<std::ptrdiff_t>(r * m_width);
        v.push_back(row[static_cast<std::ptrdiff_t>(columns)]);
        v.push_back(row[static_cast<std::ptrdiff_t>(columns + 1)]);
        v.insert(v.end(), row, row + static_cast<std::ptrdiff_t>(columns));
    }
    v.insert(v.end(), m_match.whereValues.begin(), m_match.whereValues.end());
    bool whole = false;
    m_con.begin();
    try {
        // The batch counts as whole only when it changed exactly as many rows as it holds.
        whole = batchFor(rows).execute(v) == static_cast<std::int64_t>(rows);
    } catch (const DbError &) {
        // Done again one by one below, where the failing row throws its own failure (or the
        // failure that ended the transaction).
    } catch (...) {
        m_con.rollback();
        throw;
    }
    if (whole) {
        m_con.commit();
        m_changed += static_cast<std::int64_t>(rows);
    } else {
        // A short count or a DbError undoes the batch, and the rows are replayed one by one to
        // find the first row that does not match.
        m_con.rollback();
        if (!changeOneByOne(held, rows))
            return false;
    }
    held.clear();
    m_held.swap(held);
    return true;
}

// ---- TransactionScope ----------------------------------------------------------------------

TransactionScope::TransactionScope(Connection &con)
    : m_con(con)
{
    // Each scope is one begin level, rolled back by the destructor unless commit() succeeded.
    m_con.begin();
}

TransactionScope::~TransactionScope()
{
    // Rollback errors are swallowed, since a destructor may not throw.
    if (!m_done) {
        try {
            m_con.rollback();
        } catch (...) {
        }
    }
}

void TransactionScope::commit()
{
    m_con.commit();
    // m_done is set only after a commit that succeeded, so a failed commit is followed by the
    // destructor's rollback.
    m_done = true;
}

} // namespace qelv::conduit

namespace qelv::conduit {

namespace {

struct MariaWatch
{
    std::mutex lock;
    MariaStatementWatcher watcher;
    // Mirrors whether a watcher is set, so mariaStatementsWatched can answer without taking the
    // lock.
    std::atomic<bool> on{false};
};

MariaWatch &mariaWatch()
{
    // A function-local static, created on first use.
    static MariaWatch w;
    return w;
}

} // namespace

void watchMariaStatements(MariaStatementWatcher watcher)
{
    MariaWatch &w = mariaWatch();
    const std::lock_guard<std::mutex> hold(w.lock);
    // An empty watcher turns watching off.
    w.on = static_cast<bool>(watcher);
    w.watcher = std::move(watcher);
}

bool mariaStatementsWatched()
{
    return mariaWatch().on.load();
}

void reportMariaStatement(const MariaStatementWork &work)
{
    MariaWatch &w = mariaWatch();
    MariaStatementWatcher watcher;
    {
        const std::lock_guard<std::mutex> hold(w.lock);
        // The watcher is copied under the lock and called outside it, so it can call
        // watchMariaStatements without deadlocking, and a replacement does not affect a call
        // already running.
        watcher = w.watcher;
    }
    if (watcher)
        watcher(work);
}

} // namespace qelv::conduit
