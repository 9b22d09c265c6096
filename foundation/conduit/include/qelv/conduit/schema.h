#pragma once

// The schema catalogue (data/schema/*.table, format in data/schema/README.md), the DDL made from
// it for SQLite and MariaDB (and, as text, for SQL Server, MSDE and Oracle), and the upgrade of
// a database made from an older catalogue.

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
    // Indexes an older catalogue made that the table no longer has (RETIRED lines).
    std::vector<std::string> retired;
};

// A unique index that rows of its table keep from being made: each value of its columns that
// several rows share (in the index's column order), with the number of those rows.
struct RefusedIndex
{
    struct Duplicate
    {
        std::vector<Variant> key;
        long long rows = 0;
    };
    std::string table;
    IndexDef index;
    std::vector<Duplicate> duplicates;
};

// What Catalogue::upgrade changed, and the unique indexes it left out.
struct SchemaUpgrade
{
    std::vector<std::string> statements; // run, in order
    std::vector<RefusedIndex> refused;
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

    // CREATE TABLE (IF NOT EXISTS) and CREATE INDEX statements for the kind of database
    // (MariaDB's indexes stand in its CREATE TABLE).
    static std::vector<std::string> ddl(const TableDef &table, DbKind kind);
    // The kind whose statements a connection takes: MariaDB's for its dialect, through ODBC too.
    static DbKind ddlKind(const Connection &con);
    // Creates the named tables (all when empty) that the database lacks.
    void create(Connection &con, const std::vector<std::string> &names = {}) const;

    // The statements in the forms of a dialect (Dialect; kDialectAccess is SQLite's), each column
    // typed as the catalogue's type table says. SQLite and MariaDB write IF NOT EXISTS; SQL
    // Server, MSDE and Oracle do not, so the caller asks first.
    // The table with its indexes; on Oracle also the sequence SEQ_<table> that numbers an
    // AUTOINC column.
    static std::vector<std::string> ddl(const TableDef &table, int dialect);
    // A column added to a table: the rows it has get the column's default (SQL Server: WITH
    // VALUES). A NOT NULL column without a default cannot be added to a table with rows.
    static std::string addColumnDdl(const std::string &table, const ColumnDef &column,
                                    int dialect);
    static std::string indexDdl(const std::string &table, const IndexDef &index, int dialect);
    // The statement that drops an index: SQLite and MariaDB say IF EXISTS, MSDE names the index
    // as table.index, SQL Server and MariaDB name the table after ON.
    static std::string dropIndexDdl(const std::string &table, const std::string &index,
                                    int dialect);
    // The values of a unique index's columns that several rows share, each with the number of
    // those rows, compared as the dialect's unique index compares them: on SQLite and MariaDB a
    // row with an empty (NULL) column clashes with none, SQL Server and MSDE take empty values
    // as equal, Oracle leaves out only rows whose columns are all empty.
    static std::string duplicateKeysQuery(const std::string &table, const IndexDef &index,
                                          int dialect);
    // The dialect whose forms a connection takes.
    static int ddlDialect(const Connection &con);

    // Brings a database made from an older catalogue up to this one: makes the tables it lacks,
    // adds the columns its tables lack (their rows get each column's default), makes the
    // indexes they lack and then drops the retired indexes they still have (so that a statement
    // naming an index never meets a database with neither). Rows are never changed: a unique
    // index that rows of its table already break is left out and reported with the values they
    // share, and made by a later call once those rows are gone. On SQLite, SQL Server and MSDE
    // everything runs in one transaction (inside the caller's, as a savepoint), so a failure
    // leaves the database as it was. MariaDB and Oracle commit each schema change as it is made:
    // every step asks first (and MariaDB's statements say IF NOT EXISTS or IF EXISTS), so after
    // a failure, or beside another program upgrading the same database, a later call does what
    // is still to do; there it refuses to run inside a transaction, which a schema change would
    // end. A call on an upgraded database changes nothing. Throws DbError naming the statement
    // that failed.
    SchemaUpgrade upgrade(Connection &con) const;
    // Has the connection keep the statistics its database's planner weighs for every table of
    // the catalogue, from now on (Connection::keepStatistics); outside a transaction.
    void keepStatistics(Connection &con) const;

private:
    std::vector<TableDef> m_tables;
};

} // namespace qelv::conduit
