/*
 * Reads a catalogue of tables from ".table" text: an unindented TABLE line opens a table, indented
 * lines add its columns with a type, NOT NULL and DEFAULT, and unindented KEY, INDEX, UNIQUE and
 * RETIRED lines add a primary key, indexes and indexes to drop. The parsed TableDefs are then
 * written out as SQL in each dialect's words: CREATE TABLE with its sequence and indexes, ALTER
 * TABLE ADD, and CREATE and DROP INDEX. create() runs the full DDL for chosen tables. upgrade()
 * compares the catalogue with the live database's tables, columns and indexes and runs only what
 * is missing. It also drops retired indexes and sets aside unique indexes that the present rows
 * would break. The catalogue must be loaded or fed text before the other calls use m_tables.
 */
#include "qelv/conduit/schema.h"

#include "qelv/core/gbk.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace qelv::conduit {
namespace {

// Every parse error goes through here, so each message reads "origin:line: what".
[[noreturn]] void bad(const std::string &origin, int line, const std::string &what)
{
    throw std::runtime_error(origin + ":" + std::to_string(line) + ": " + what);
}

// Only ASCII letters, digits and '_' are allowed, at least one of them, so an empty name is
// refused.
bool validName(const std::string &s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// "(A, B)" -> {"A","B"}
std::vector<std::string> nameList(const std::string &text, const std::string &origin, int line)
{
    // The list runs from the first '(' to the last ')'. "KEY (id, name)" gives "id, name", which
    // is split on commas, trimmed and upper-cased to {"ID","NAME"}. "()" gives an empty list, a
    // trailing comma in "(A,)" is ignored, and "(,A)" fails on the empty first name.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        bad(origin, line, "column list in parentheses expected");
    std::vector<std::string> out;
    std::stringstream ss(text.substr(open + 1, close - open - 1));
    std::string item;
    while (std::getline(ss, item, ',')) {
        item = text::trim(item);
        if (!validName(item))
            bad(origin, line, "bad column name \"" + item + "\"");
        // Names are kept upper-case, so the exact comparisons in addText's final checks match what
        // was written in any case.
        out.push_back(text::upperAscii(item));
    }
    return out;
}

// Accepts either a quoted text whose inner quotes are all doubled, or one number and nothing else.
// The text is pasted into the SQL as written.
bool validLiteral(const std::string &s)
{
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
        for (std::size_t i = 1; i + 1 < s.size(); ++i)
            if (s[i] == '\'' && !(i + 2 < s.size() && s[i + 1] == '\'' && ++i))
                return false;
        return true;
    }
    // The whole string must read as one double: "12" and "-1.5" leave the stream at eof, while
    // "12x" stops before 'x', and an empty string fails to read.
    double d;
    std::istringstream in(s);
    return static_cast<bool>(in >> d) && in.eof();
}

// MSDE and the later SQL Server share most of their words. columnType and dropIndexDdl tell them
// apart where they differ.
bool isSqlServer(int dialect)
{
    return dialect == kDialectMsde || dialect == kDialectSqlServer;
}

// The catalogue's types in a dialect's words (data/schema/README.md).
std::string columnType(const ColumnDef &c, int dialect)
{
    const bool maria = dialect == kDialectMySql;
    const bool mssql = isSqlServer(dialect);
    const bool oracle = dialect == kDialectOracle;
    // A dialect named in none of the three flags gets the last choice of each expression, the
    // SQLite words. BIGINT there becomes INTEGER.
    if (c.type == "INTEGER")
        return oracle ? "NUMBER(10)" : maria || mssql ? "INT" : "INTEGER";
    if (c.type == "BIGINT")
        return oracle ? "NUMBER(19)" : maria || mssql ? "BIGINT" : "INTEGER";
    if (c.type == "AUTOINC") {
        if (oracle)
            return "NUMBER(10) PRIMARY KEY"; // numbered from the table's sequence
        if (mssql)
            return "INT IDENTITY(1,1) PRIMARY KEY";
        return maria ? "INT AUTO_INCREMENT PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
    }
    if (c.type == "DOUBLE")
        return maria ? "DOUBLE" : mssql || oracle ? "FLOAT" : "REAL";
    // The size and scale come from the parsed type. "DECIMAL(10,2)" becomes "DECIMAL(10,2)", or
    // "NUMBER(10,2)" on Oracle, and "TEXT(40)" becomes "VARCHAR(40)" or "VARCHAR2(40)".
    if (c.type == "DECIMAL")
        return std::string(oracle ? "NUMBER(" : "DECIMAL(") + std::to_string(c.size) + "," +
               std::to_string(c.scale) + ")";
    if (c.type == "TEXT")
        return (oracle ? "VARCHAR2(" : "VARCHAR(") + std::to_string(c.size) + ")";
    // MSDE gets the older TEXT and IMAGE types, and the other SQL Server dialect gets VARCHAR(MAX)
    // and VARBINARY(MAX).
    if (c.type == "MEMO") {
        if (mssql)
            return dialect == kDialectMsde ? "TEXT" : "VARCHAR(MAX)";
        return oracle ? "CLOB" : maria ? "LONGTEXT" : "TEXT";
    }
    if (c.type == "DATETIME")
        return oracle ? "DATE" : "DATETIME";
    if (c.type == "BLOB") {
        if (mssql)
            return dialect == kDialectMsde ? "IMAGE" : "VARBINARY(MAX)";
        return maria ? "LONGBLOB" : "BLOB";
    }
    // BOOL
    return oracle ? "NUMBER(1)" : mssql ? "BIT" : maria ? "TINYINT(1)" : "INTEGER";
}

// A column as CREATE TABLE and ALTER TABLE write it; Oracle takes the default first.
std::string columnDefinition(const ColumnDef &c, int dialect)
{
    // "QTY INTEGER NOT NULL DEFAULT 0" comes out as "QTY INTEGER NOT NULL DEFAULT 0" on SQLite and
    // as "QTY NUMBER(10) DEFAULT 0 NOT NULL" on Oracle.
    std::string sql = c.name + " " + columnType(c, dialect);
    const std::string def = c.defaultValue.empty() ? "" : " DEFAULT " + c.defaultValue;
    if (dialect == kDialectOracle)
        sql += def;
    if (c.notNull)
        sql += " NOT NULL";
    if (dialect != kDialectOracle)
        sql += def;
    return sql;
}

// Where the dialect says IF NOT EXISTS.
bool checksItself(int dialect)
{
    // kDialectAccess is what ddlDialect gives for SQLite connections, so SQLite and MariaDB
    // receive IF [NOT] EXISTS guards.
    return dialect == kDialectAccess || dialect == kDialectMySql;
}

// Gives "A, B" for {"A","B"} and an empty string for an empty list. upgrade's duplicate query
// passes " AND " or " OR " instead.
std::string joined(const std::vector<std::string> &names, const char *separator = ", ")
{
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i ? separator : "") + names[i];
    return out;
}

// The match ignores ASCII case, so names the database reports in another case still find the
// upper-case catalogue names.
bool listed(const std::vector<std::string> &names, std::string_view name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string &n) { return text::sameTextAscii(n, name); });
}

} // namespace

// Takes the folder's regular ".table" files, sorted by path so tables are added in the same order
// whatever the directory listing returns. Each file is read whole and parsed with its path as
// origin. A table defined in two files is refused by addText.
Catalogue Catalogue::load(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overload does not throw: on failure the loop sees no entries, and ec is
    // checked afterwards.
    for (const auto &e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && e.path().extension() == ".table")
            files.push_back(e.path());
    if (ec)
        throw std::runtime_error(folder + ": " + ec.message());
    std::sort(files.begin(), files.end());
    Catalogue cat;
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        // A file that did not open leaves the stream failed, so the read is reported instead of
        // parsing nothing.
        if (!in)
            throw std::runtime_error(f.string() + ": cannot read");
        cat.addText(ss.str(), f.string());
    }
    return cat;
}

// Parses line by line, with cur pointing at the table the latest TABLE line opened. cur starts
// null on each call, so every text must open a table before its first other line. The checks at
// the end go over all tables, including those from earlier texts, but blame this origin.
void Catalogue::addText(const std::string &textIn, const std::string &origin)
{
    std::istringstream in(textIn);
    std::string raw;
    int lineNo = 0;
    TableDef *cur = nullptr;
    while (std::getline(in, raw)) {
        ++lineNo;
        // The trimmed line is read for words, while the untrimmed raw line still decides
        // indentation.
        const std::string line = text::trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        const std::string head = text::upperAscii(first);
        // raw is non-empty here because the trimmed line is. An indented line is always a column,
        // so an indented column may be named TABLE, KEY or INDEX.
        const bool indented = raw[0] == ' ' || raw[0] == '\t';
        if (head == "TABLE" && !indented) {
            std::string name;
            words >> name;
            name = text::upperAscii(name);
            if (!validName(name))
                bad(origin, lineNo, "bad table name");
            // table() ignores case and searches tables from every earlier text too.
            if (table(name))
                bad(origin, lineNo, "table " + name + " defined twice");
            m_tables.push_back(TableDef{name, {}, {}, {}, {}});
            cur = &m_tables.back();
            continue;
        }
        if (!cur)
            bad(origin, lineNo, "TABLE line expected");
        if (!indented && head == "KEY") {
            // A second KEY line replaces the first.
            cur->key = nameList(line, origin, lineNo);
        } else if (!indented && (head == "INDEX" || head == "UNIQUE")) {
            IndexDef ix;
            // The index name is the next word, so it needs a space before '('. "UNIQUE UX_CODE
            // (CODE)" works, while "INDEX IX(A)" reads the name "IX(A)" and fails.
            words >> ix.name;
            ix.name = text::upperAscii(ix.name);
            if (!validName(ix.name))
                bad(origin, lineNo, "bad index name");
            ix.columns = nameList(line, origin, lineNo);
            ix.unique = head == "UNIQUE";
            cur->indexes.push_back(ix);
        } else if (!indented && head == "RETIRED") {
            std::string name, rest;
            words >> name;
            name = text::upperAscii(name);
            // The extra read succeeds only if a second word follows, which is refused.
            if (!validName(name) || (words >> rest))
                bad(origin, lineNo, "RETIRED takes one index name");
            cur->retired.push_back(name);
        } else if (indented) {
            ColumnDef c;
            c.name = text::upperAscii(first);
            if (!validName(c.name))
                bad(origin, lineNo, "bad column name");
            std::string type;
            words >> type;
            type = text::upperAscii(type);
            // "TEXT(40)" gives type TEXT and size 40, and "DECIMAL(10,2)" gives size 10 and scale
            // 2. The type is a single word, so "DECIMAL(10, 2)" reads as "DECIMAL(10," and fails
            // on the missing ')'. sscanf must find at least the first number.
            const auto paren = type.find('(');
            c.type = type.substr(0, paren);
            if (paren != std::string::npos) {
                const std::string args = type.substr(paren + 1, type.size() - paren - 2);
                if (type.back() != ')' || std::sscanf(args.c_str(), "%d,%d", &c.size, &c.scale) < 1)
                    bad(origin, lineNo, "bad type size");
            }
            // These are the ten types columnType writes. BOOL reaches that function's final
            // return.
            static const char *known[] = {"INTEGER", "BIGINT", "AUTOINC",  "DOUBLE", "DECIMAL",
                                          "TEXT",    "MEMO",   "DATETIME", "BLOB",   "BOOL"};
            if (std::find_if(std::begin(known), std::end(known),
                             [&](const char *k) { return c.type == k; }) == std::end(known))
                bad(origin, lineNo, "unknown type " + c.type);
            // Only TEXT and DECIMAL need a size. A size on any other type is accepted and then
            // unused.
            if ((c.type == "TEXT" || c.type == "DECIMAL") && c.size <= 0)
                bad(origin, lineNo, c.type + " needs a size");
            std::string word;
            while (words >> word) {
                const std::string up = text::upperAscii(word);
                // If the line ends after NOT, word still holds "NOT" and the check fails.
                if (up == "NOT") {
                    words >> word;
                    if (text::upperAscii(word) != "NULL")
                        bad(origin, lineNo, "NOT NULL expected");
                    c.notNull = true;
                } else if (up == "DEFAULT") {
                    std::string rest;
                    std::getline(words, rest);
                    c.defaultValue = text::trim(rest);
                    if (!validLiteral(c.defaultValue))
                        bad(origin, lineNo, "DEFAULT takes a number or a quoted text");
                } else {
                    bad(origin, lineNo, "unexpected \"" + word + "\"");
                }
            }
            cur->columns.push_back(c);
        } else {
            bad(origin, lineNo, "unexpected \"" + first + "\"");
        }
    }
    // Each table needs a column, every key column must be a defined column, and no index may be
    // both made and retired.
    for (const auto &t : m_tables) {
        if (t.columns.empty())
            throw std::runtime_error(origin + ": table " + t.name + " has no columns");
        for (const auto &k : t.key)
            if (std::none_of(t.columns.begin(), t.columns.end(),
                             [&](const ColumnDef &c) { return c.name == k; }))
                throw std::runtime_error(origin + ": key column " + k + " of " + t.name +
                                         " is not a column");
        for (const auto &r : t.retired)
            if (std::any_of(t.indexes.begin(), t.indexes.end(),
                            [&](const IndexDef &ix) { return ix.name == r; }))
                throw std::runtime_error(origin + ": index " + r + " of " + t.name +
                                         " is both made and retired");
    }
}

// A linear search ignoring ASCII case, returning nullptr when no table has the name.
const TableDef *Catalogue::table(std::string_view name) const
{
    for (const auto &t : m_tables)
        if (text::sameTextAscii(t.name, name))
            return &t;
    return nullptr;
}

// MariaDb gets the MySQL words, and every other kind gets the SQLite/Access words.
std::vector<std::string> Catalogue::ddl(const TableDef &t, DbKind kind)
{
    return ddl(t, kind == DbKind::MariaDb ? kDialectMySql : kDialectAccess);
}

// Returns the statements in the order they must run: CREATE TABLE, then on Oracle the sequence,
// then the indexes, which MySQL instead takes inside CREATE TABLE.
std::vector<std::string> Catalogue::ddl(const TableDef &t, int dialect)
{
    std::string sql = std::string("CREATE TABLE ") + (checksItself(dialect) ? "IF NOT EXISTS " : "") +
                      t.name + " (";
    bool firstCol = true;
    for (const auto &c : t.columns) {
        if (!firstCol)
            sql += ", ";
        firstCol = false;
        sql += columnDefinition(c, dialect);
    }
    // A KEY line becomes a table constraint, which allows keys of several columns.
    if (!t.key.empty())
        sql += ", PRIMARY KEY (" + joined(t.key) + ")";
    // MariaDB takes the indexes in the table's own statement: one change of its data dictionary
    // instead of one per index, a third of the time a new database takes to make.
    if (dialect == kDialectMySql)
        for (const auto &ix : t.indexes)
            sql += std::string(", ") + (ix.unique ? "UNIQUE " : "") + "KEY " + ix.name + " (" +
                   joined(ix.columns) + ")";
    sql += ")";
    if (dialect == kDialectMySql)
        sql += " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
    std::vector<std::string> out{sql};
    // Oracle's AUTOINC is a plain NUMBER(10), so the table gets a sequence named SEQ_ followed by
    // the table name.
    if (dialect == kDialectOracle &&
        std::any_of(t.columns.begin(), t.columns.end(),
                    [](const ColumnDef &c) { return c.type == "AUTOINC"; }))
        out.push_back("CREATE SEQUENCE SEQ_" + t.name);
    if (dialect != kDialectMySql)
        for (const auto &ix : t.indexes)
            out.push_back(indexDdl(t.name, ix, dialect));
    return out;
}

// Oracle wraps the column in parentheses, and MySQL adds IF NOT EXISTS. SQL Server adds WITH
// VALUES only for a nullable column with a default, so rows already present get the default
// instead of NULL. "ALTER TABLE T ADD (QTY NUMBER(10) DEFAULT 0 NOT NULL)" is Oracle's form.
std::string Catalogue::addColumnDdl(const std::string &table, const ColumnDef &c, int dialect)
{
    const std::string column = columnDefinition(c, dialect);
    if (dialect == kDialectOracle)
        return "ALTER TABLE " + table + " ADD (" + column + ")";
    if (isSqlServer(dialect))
        return "ALTER TABLE " + table + " ADD " + column +
               (c.defaultValue.empty() || c.notNull ? "" : " WITH VALUES");
    return "ALTER TABLE " + table + " ADD COLUMN " +
           (dialect == kDialectMySql ? "IF NOT EXISTS " : "") + column;
}

// On SQLite this gives, for example, "CREATE UNIQUE INDEX IF NOT EXISTS UX_CODE ON ITEMS (CODE)".
std::string Catalogue::indexDdl(const std::string &table, const IndexDef &ix, int dialect)
{
    return std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " +
           (checksItself(dialect) ? "IF NOT EXISTS " : "") + ix.name + " ON " + table + " (" +
           joined(ix.columns) + ")";
}

// MSDE names the index as "table.index". MySQL and the later SQL Server add "ON table", while
// Oracle and SQLite name only the index. SQLite and MySQL add IF EXISTS.
std::string Catalogue::dropIndexDdl(const std::string &table, const std::string &index, int dialect)
{
    if (dialect == kDialectMsde)
        return "DROP INDEX " + table + "." + index;
    std::string sql = std::string("DROP INDEX ") + (checksItself(dialect) ? "IF EXISTS " : "") +
                      index;
    if (dialect == kDialectMySql || dialect == kDialectSqlServer)
        sql += " ON " + table;
    return sql;
}

// Lists each key value held by more than one row, with its count in the last column. SQL Server
// keeps rows with NULLs, Oracle drops only rows whose key columns are all NULL, and the others
// drop rows with any NULL key column. For {A,B} on SQLite: "SELECT A, B, COUNT(*) FROM T WHERE A
// IS NOT NULL AND B IS NOT NULL GROUP BY A, B HAVING COUNT(*) > 1 ORDER BY A, B".
std::string Catalogue::duplicateKeysQuery(const std::string &table, const IndexDef &ix,
                                          int dialect)
{
    const std::string columns = joined(ix.columns);
    std::string sql = "SELECT " + columns + ", COUNT(*) FROM " + table;
    if (!isSqlServer(dialect)) {
        std::vector<std::string> given;
        for (const auto &c : ix.columns)
            given.push_back(c + " IS NOT NULL");
        sql += dialect == kDialectOracle ? " WHERE (" + joined(given, " OR ") + ")"
                                         : " WHERE " + joined(given, " AND ");
    }
    return sql + " GROUP BY " + columns + " HAVING COUNT(*) > 1 ORDER BY " + columns;
}

// SQLite connections take the Access dialect's words, and every other connection takes its own
// dialect.
int Catalogue::ddlDialect(const Connection &con)
{
    return con.kind() == DbKind::Sqlite ? kDialectAccess : con.dialect();
}

// A MySQL-dialect connection maps to MariaDb. ddl(t, DbKind) then writes MySQL words for it and
// the SQLite/Access words for every other kind.
DbKind Catalogue::ddlKind(const Connection &con)
{
    return con.dialect() == kDialectMySql ? DbKind::MariaDb : con.kind();
}

// An empty list creates every table. Otherwise only the named ones are created, in catalogue
// order. Unknown names are reported only after the known tables' statements have run.
void Catalogue::create(Connection &con, const std::vector<std::string> &names) const
{
    for (const auto &t : m_tables) {
        if (!names.empty() && std::none_of(names.begin(), names.end(), [&](const std::string &n) {
                return text::sameTextAscii(n, t.name);
            }))
            continue;
        for (const auto &s : ddl(t, ddlKind(con)))
            con.execute(s);
    }
    for (const auto &n : names)
        if (!table(n))
            throw DbError(-1, "table " + n + " is not in the schema catalogue");
}

namespace {

// The rows that share values of a unique index's columns.
RefusedIndex duplicates(Connection &con, const TableDef &t, const IndexDef &ix, int dialect)
{
    // Column n of each result row is the COUNT(*), and columns 0 to n-1 are the key values.
    RefusedIndex r{t.name, ix, {}};
    const int n = static_cast<int>(ix.columns.size());
    for (Query q = con.query(Catalogue::duplicateKeysQuery(t.name, ix, dialect)); !q.eof();
         q.next()) {
        RefusedIndex::Duplicate &d = r.duplicates.emplace_back();
        for (int i = 0; i < n; ++i)
            d.key.push_back(q.field(i));
        d.rows = q.field(n).toInt();
    }
    return r;
}

} // namespace

// MySQL and Oracle commit on every schema change, so they run without a transaction and refuse to
// start inside one. All other dialects run the whole upgrade in one TransactionScope, committed
// only after every table.
SchemaUpgrade Catalogue::upgrade(Connection &con) const
{
    const int dialect = ddlDialect(con);
    const bool oneTransaction = dialect != kDialectMySql && dialect != kDialectOracle;
    if (!oneTransaction && con.inTransaction())
        throw DbError(-1, "the schema upgrade cannot run inside a transaction on this database: "
                          "each schema change would commit it");
    SchemaUpgrade done;
    std::optional<TransactionScope> tx;
    if (oneTransaction)
        tx.emplace(con);
    // Every statement's error is re-thrown with the SQL in front, and each statement that ran is
    // recorded in the result.
    const auto run = [&](const std::string &sql) {
        try {
            con.execute(sql);
        } catch (const DbError &e) {
            throw DbError(-1, sql + ": " + e.what());
        }
        done.statements.push_back(sql);
    };
    // The table list is read once. Tables created during this run are not in it, but each
    // catalogue table is visited only once.
    const std::vector<std::string> tables = con.tables();
    for (const TableDef &t : m_tables) {
        if (!listed(tables, t.name)) {
            for (const auto &sql : ddl(t, dialect))
                run(sql);
            continue;
        }
        const std::vector<std::string> columns = con.columns(t.name);
        for (const ColumnDef &c : t.columns)
            if (!listed(columns, c.name))
                run(addColumnDdl(t.name, c, dialect));
        // Index names are fetched only when the table has indexes to make or drop.
        if (t.indexes.empty() && t.retired.empty())
            continue;
        const std::vector<std::string> indexes = con.indexes(t.name);
        for (const IndexDef &ix : t.indexes) {
            if (listed(indexes, ix.name))
                continue;
            if (!ix.unique) {
                run(indexDdl(t.name, ix, dialect));
                continue;
            }
            // A unique index is made only when no duplicate keys are found. Otherwise the
            // duplicates go into the result and the upgrade continues without that index.
            RefusedIndex refused = duplicates(con, t, ix, dialect);
            if (refused.duplicates.empty()) {
                // If making the index fails, the duplicates are counted again. With none found,
                // the original error is re-thrown. With some, the index is recorded as refused.
                try {
                    run(indexDdl(t.name, ix, dialect));
                    continue;
                } catch (const DbError &) {
                    // Rows written meanwhile by another program may break it now.
                    refused = duplicates(con, t, ix, dialect);
                    if (refused.duplicates.empty())
                        throw;
                }
            }
            done.refused.push_back(std::move(refused));
        }
        // A retired index is dropped only if the list read before this table's indexes were made
        // holds it.
        for (const std::string &name : t.retired)
            if (listed(indexes, name))
                run(dropIndexDdl(t.name, name, dialect));
    }
    // tx exists only for the one-transaction dialects, and it is committed only when every
    // statement succeeded.
    if (tx)
        tx->commit();
    return done;
}

// Passes every catalogue table name, in catalogue order, to the connection.
void Catalogue::keepStatistics(Connection &con) const
{
    std::vector<std::string> names;
    names.reserve(m_tables.size());
    for (const TableDef &t : m_tables)
        names.push_back(t.name);
    con.keepStatistics(names);
}

} // namespace qelv::conduit
