#pragma once

// The schema catalogue (data/schema/*.table, format in data/schema/README.md) and the DDL made
// from it for SQLite and MariaDB.

#include "qelv/conduit/database.h"

#include <string>
#include <vector>

namespace qelv::conduit {

struct ColumnDef
{
    std::string name;
    std::string type; // INTEGER BIGINT AUTOINC DOUBLE DECIMAL TEXT MEMO DATETIME BLOB BOOL
    int size = 0;     // TEXT(n), DECIMAL(p,s): p
    int scale = 0;    // DECIMAL(p,s): s
    bool notNull = false;
    std::string defaultValue; // literal as written, empty when none
};

struct IndexDef
{
    std::string name;
    std::vector<std::string> columns;
    bool unique = false;
};

struct TableDef
{
    std::string name;
    std::vector<ColumnDef> columns;
    std::vector<std::string> key;
    std::vector<IndexDef> indexes;
};

class QELV_CONDUIT_EXPORT Catalogue
{
public:
    // Reads every ".table" file of the folder; throws std::runtime_error naming file and line.
    static Catalogue load(const std::string &folder);
    // Reads one table text (for tests and tools).
    void addText(const std::string &text, const std::string &origin);

    const std::vector<TableDef> &tables() const { return m_tables; }
    const TableDef *table(std::string_view name) const;

    // CREATE TABLE (IF NOT EXISTS) and CREATE INDEX statements for the kind of database.
    static std::vector<std::string> ddl(const TableDef &table, DbKind kind);
    // The kind whose statements a connection takes: MariaDB's for its dialect, through ODBC too.
    static DbKind ddlKind(const Connection &con);
    // Creates the named tables (all when empty) that the database lacks.
    void create(Connection &con, const std::vector<std::string> &names = {}) const;

private:
    std::vector<TableDef> m_tables;
};

} // namespace qelv::conduit
