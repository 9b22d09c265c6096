#include "qelv/conduit/schema.h"

#include "qelv/core/gbk.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qelv::conduit {
namespace {

[[noreturn]] void bad(const std::string &origin, int line, const std::string &what)
{
    throw std::runtime_error(origin + ":" + std::to_string(line) + ": " + what);
}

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
        out.push_back(text::upperAscii(item));
    }
    return out;
}

bool validLiteral(const std::string &s)
{
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
        for (std::size_t i = 1; i + 1 < s.size(); ++i)
            if (s[i] == '\'' && !(i + 2 < s.size() && s[i + 1] == '\'' && ++i))
                return false;
        return true;
    }
    double d;
    std::istringstream in(s);
    return static_cast<bool>(in >> d) && in.eof();
}

std::string columnType(const ColumnDef &c, DbKind kind)
{
    const bool maria = kind == DbKind::MariaDb;
    if (c.type == "INTEGER")
        return maria ? "INT" : "INTEGER";
    if (c.type == "BIGINT")
        return maria ? "BIGINT" : "INTEGER";
    if (c.type == "AUTOINC")
        return maria ? "INT AUTO_INCREMENT PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
    if (c.type == "DOUBLE")
        return maria ? "DOUBLE" : "REAL";
    if (c.type == "DECIMAL")
        return "DECIMAL(" + std::to_string(c.size) + "," + std::to_string(c.scale) + ")";
    if (c.type == "TEXT")
        return "VARCHAR(" + std::to_string(c.size) + ")";
    if (c.type == "MEMO")
        return maria ? "LONGTEXT" : "TEXT";
    if (c.type == "DATETIME")
        return "DATETIME";
    if (c.type == "BLOB")
        return maria ? "LONGBLOB" : "BLOB";
    return maria ? "TINYINT(1)" : "INTEGER"; // BOOL
}

} // namespace

Catalogue Catalogue::load(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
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
        if (!in)
            throw std::runtime_error(f.string() + ": cannot read");
        cat.addText(ss.str(), f.string());
    }
    return cat;
}

void Catalogue::addText(const std::string &textIn, const std::string &origin)
{
    std::istringstream in(textIn);
    std::string raw;
    int lineNo = 0;
    TableDef *cur = nullptr;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = text::trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        const std::string head = text::upperAscii(first);
        const bool indented = raw[0] == ' ' || raw[0] == '\t';
        if (head == "TABLE" && !indented) {
            std::string name;
            words >> name;
            name = text::upperAscii(name);
            if (!validName(name))
                bad(origin, lineNo, "bad table name");
            if (table(name))
                bad(origin, lineNo, "table " + name + " defined twice");
            m_tables.push_back(TableDef{name, {}, {}, {}});
            cur = &m_tables.back();
            continue;
        }
        if (!cur)
            bad(origin, lineNo, "TABLE line expected");
        if (!indented && head == "KEY") {
            cur->key = nameList(line, origin, lineNo);
        } else if (!indented && (head == "INDEX" || head == "UNIQUE")) {
            IndexDef ix;
            words >> ix.name;
            ix.name = text::upperAscii(ix.name);
            if (!validName(ix.name))
                bad(origin, lineNo, "bad index name");
            ix.columns = nameList(line, origin, lineNo);
            ix.unique = head == "UNIQUE";
            cur->indexes.push_back(ix);
        } else if (indented) {
            ColumnDef c;
            c.name = text::upperAscii(first);
            if (!validName(c.name))
                bad(origin, lineNo, "bad column name");
            std::string type;
            words >> type;
            type = text::upperAscii(type);
            const auto paren = type.find('(');
            c.type = type.substr(0, paren);
            if (paren != std::string::npos) {
                const std::string args = type.substr(paren + 1, type.size() - paren - 2);
                if (type.back() != ')' || std::sscanf(args.c_str(), "%d,%d", &c.size, &c.scale) < 1)
                    bad(origin, lineNo, "bad type size");
            }
            static const char *known[] = {"INTEGER", "BIGINT", "AUTOINC",  "DOUBLE", "DECIMAL",
                                          "TEXT",    "MEMO",   "DATETIME", "BLOB",   "BOOL"};
            if (std::find_if(std::begin(known), std::end(known),
                             [&](const char *k) { return c.type == k; }) == std::end(known))
                bad(origin, lineNo, "unknown type " + c.type);
            if ((c.type == "TEXT" || c.type == "DECIMAL") && c.size <= 0)
                bad(origin, lineNo, c.type + " needs a size");
            std::string word;
            while (words >> word) {
                const std::string up = text::upperAscii(word);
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
    for (const auto &t : m_tables) {
        if (t.columns.empty())
            throw std::runtime_error(origin + ": table " + t.name + " has no columns");
        for (const auto &k : t.key)
            if (std::none_of(t.columns.begin(), t.columns.end(),
                             [&](const ColumnDef &c) { return c.name == k; }))
                throw std::runtime_error(origin + ": key column " + k + " of " + t.name +
                                         " is not a column");
    }
}

const TableDef *Catalogue::table(std::string_view name) const
{
    for (const auto &t : m_tables)
        if (text::sameTextAscii(t.name, name))
            return &t;
    return nullptr;
}

std::vector<std::string> Catalogue::ddl(const TableDef &t, DbKind kind)
{
    std::string sql = "CREATE TABLE IF NOT EXISTS " + t.name + " (";
    bool firstCol = true;
    for (const auto &c : t.columns) {
        if (!firstCol)
            sql += ", ";
        firstCol = false;
        sql += c.name + " " + columnType(c, kind);
        if (c.notNull)
            sql += " NOT NULL";
        if (!c.defaultValue.empty())
            sql += " DEFAULT " + c.defaultValue;
    }
    if (!t.key.empty()) {
        sql += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < t.key.size(); ++i)
            sql += (i ? ", " : "") + t.key[i];
        sql += ")";
    }
    sql += ")";
    if (kind == DbKind::MariaDb)
        sql += " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
    std::vector<std::string> out{sql};
    for (const auto &ix : t.indexes) {
        std::string s = std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") +
                        "INDEX IF NOT EXISTS " + ix.name + " ON " + t.name + " (";
        for (std::size_t i = 0; i < ix.columns.size(); ++i)
            s += (i ? ", " : "") + ix.columns[i];
        out.push_back(s + ")");
    }
    return out;
}

DbKind Catalogue::ddlKind(const Connection &con)
{
    return con.dialect() == kDialectMySql ? DbKind::MariaDb : con.kind();
}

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

} // namespace qelv::conduit
