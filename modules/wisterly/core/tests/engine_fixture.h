/*
 * Gives the engine tests a database built from the schema catalogue, either a SQLite file in a
 * temporary directory or a temporary MariaDB database, plus the table lists the tests watch.
 * EngineDb fills the columns a caller leaves out with values derived from a seed. It reads tables
 * back as sorted lines of column texts without the id, so snapshots taken before and after an
 * engine call compare regardless of row order and assigned ids. EngineTest makes one EngineDb per
 * test parameter, sets the engine's globals, and only then builds the TZcxz engine on the same
 * connection, collecting its notices.
 */
#pragma once

// A declaration database for the engine tests: a fresh SQLite file or a private MariaDB database
// with every table of the schema catalogue, rows filled column by column from the catalogue,
// and snapshots of tables as sorted row texts without their ids.

#include "qelv/conduit/database.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"
#include "qelv/testsupport/schemadb.h"
#include "qelv/wisterly/zcxz.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qelv::wisterly::test {

using testsupport::Db;
using testsupport::dbName;
using testsupport::schemaCatalogue;
using testsupport::sourceDir;

using Values = std::map<std::string, Variant>; // column (any case) -> value
using Rows = std::vector<std::string>;
using Snapshot = std::map<std::string, Rows>;

// The tables a correction saves (the month table last), their backups and the payer tables.
inline const std::vector<std::string> &savedTables()
{
    static const std::vector<std::string> t = {"sbzb",       "sbcb",        "fkb",
                                               "kjywrxxb",   "cztfyjseb",   "zcgzxjmxb",
                                               "wjryxjmxb",  "wjrybzjepjb", "qnycxsr",
                                               "wzsgrsyjjb", "tshygzxjb",   "ntbcb",
                                               "jchtbcb",    "gpqqxqsrmxb", "fgzxjb",
                                               "kjsdsbgb",   "sbfb"};
    return t;
}

inline std::vector<std::string> detailTables()
{
    // Indices 5 to 14 of savedTables, zcgzxjmxb through fgzxjb, ten tables. Reordering savedTables
    // changes this slice.
    return {savedTables().begin() + 5, savedTables().begin() + 15};
}

inline std::vector<std::string> watchedTables()
{
    // 17 saved tables, their 17 "bg" backups and the two payee tables: 36 names.
    std::vector<std::string> all = savedTables();
    for (const auto &t : savedTables())
        all.push_back(t + "bg");
    for (const char *t : {"nsrjcxxzb", "wjryjcxxb"})
        all.push_back(t);
    return all;
}

class EngineDb
{
public:
    explicit EngineDb(Db db)
    {
        conduit::ConnectParams p;
        if (db == Db::Sqlite) {
            p.dbType = "SQLITE";
            // The file lives in m_dir, so it goes away with the fixture.
            p.path = m_dir.filePath("local.db").toStdString();
        } else {
            m_maria = std::make_unique<testsupport::TempMariaDb>("wisterly");
            // On failure con stays null, so ok() reports false and error() gives the MariaDB
            // message.
            if (!m_maria->ok())
                return;
            p = testsupport::mariaDbParams(*m_maria);
        }
        params = p;
        con = conduit::Connection::open(p);
        if (db == Db::Maria) {
            EXPECT_EQ(con->kind(), testsupport::mariaDbKind());
        }
        // Every catalogue table is created, so each test starts from empty tables.
        schemaCatalogue().create(*con);
    }

    bool ok() const { return con != nullptr; }
    std::string error() const { return m_maria ? m_maria->error : std::string("no database"); }

    // A row with every column filled from seed unless given in values.
    void insert(const std::string &table, int seed, const Values &values = {})
    {
        const conduit::TableDef *def = schemaCatalogue().table(text::upperAscii(table));
        // ASSERT_NE returns from insert on failure, so an unknown table inserts nothing.
        ASSERT_NE(def, nullptr) << table;
        std::map<std::string, Variant> given;
        for (const auto &[k, v] : values)
            given[text::upperAscii(k)] = v;
        std::string cols, marks;
        conduit::Params params;
        int index = 0;
        for (const auto &c : def->columns) {
            // index counts every column, skipped ones included, so a filler value depends only on
            // seed and position. With seed 101, the third column gets sample(c, 3740).
            ++index;
            const auto g = given.find(c.name);
            // An auto-increment column that is not given is left out, so the database assigns it.
            if (g == given.end() && c.type == "AUTOINC")
                continue;
            cols += (cols.empty() ? "" : ", ") + c.name;
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(g != given.end() ? g->second : sample(c, seed * 37 + index));
        }
        con->execute("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", params);
    }

    // The rows of a table as texts of all columns but the id, sorted.
    Rows rows(const std::string &table, const std::string &where = {},
              const conduit::Params &params = {}) const
    {
        const conduit::Query q = con->query("SELECT * FROM " + table +
                                                (where.empty() ? "" : " WHERE " + where),
                                            params);
        Rows out;
        for (const auto &row : q.rows()) {
            std::string line;
            for (int i = 0; i < q.fieldCount(); ++i) {
                // Skipping id in any case lets a table and its backup, or a table before and after
                // a copy, compare equal.
                if (text::sameTextAscii(q.fieldName(i), "id"))
                    continue;
                // Each field ends in '|' so neighbouring values cannot run together; NULL becomes
                // "<null>".
                line += row[i].isNull() ? std::string("<null>") : row[i].toString();
                line += '|';
            }
            out.push_back(line);
        }
        // Sorting makes the result independent of insertion order and of the database's row order.
        std::sort(out.begin(), out.end());
        return out;
    }

    Snapshot snapshot(const std::vector<std::string> &tables = watchedTables()) const
    {
        Snapshot s;
        for (const auto &t : tables)
            s[t] = rows(t);
        return s;
    }

    long long count(const std::string &sql, const conduit::Params &params = {}) const
    {
        return con->query(sql, params).field(0).toInt(-1);
    }
    Variant value(const std::string &sql, const conduit::Params &params = {}) const
    {
        const conduit::Query q = con->query(sql, params);
        // No row gives a null Variant.
        return q.eof() ? Variant() : q.field(0);
    }

    std::shared_ptr<conduit::Connection> con;
    conduit::ConnectParams params; // another connection's to the same database

private:
    static Variant sample(const conduit::ColumnDef &c, int n)
    {
        if (c.type == "TEXT" || c.type == "MEMO") {
            std::string s = std::to_string(n);
            // A longer text keeps its last size characters: n = 3740 in a column of size 2 gives
            // "40".
            if (c.size > 0 && s.size() > static_cast<std::size_t>(c.size))
                s = s.substr(s.size() - c.size);
            return s;
        }
        if (c.type == "DECIMAL")
            return Currency::fromRaw(static_cast<std::int64_t>(n % 100000) * 100);
        if (c.type == "DOUBLE")
            return n * 0.5;
        // The day stays within 1 to 28, so every month gives a valid date: n = 3740 gives
        // 2000-09-17.
        if (c.type == "DATETIME")
            return DateTime::fromDate(2000 + n % 20, 1 + n % 12, 1 + n % 28);
        if (c.type == "BLOB")
            return Bytes{"<x>" + std::to_string(n) + "</x>"};
        if (c.type == "BOOL")
            return n % 2;
        return n % 1000;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::TempMariaDb> m_maria;
};

// A test on both databases with the engine's globals set: blocks of 3 rows.
class EngineTest : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<EngineDb>(GetParam());
        QELV_REQUIRE_MARIADB(*db);
        // The globals are set before the engine is made. giBlock = 3 is the block size the test
        // data's row counts are built around.
        paramstore::giBlock = 3;
        paramstore::giSBLX = 0;
        // Each notice the engine reports is appended to notices for the test to check.
        engine = std::make_unique<TZcxz>(db->con,
                                         [this](const std::string &t) { notices.push_back(t); });
    }

    std::unique_ptr<EngineDb> db;
    std::unique_ptr<TZcxz> engine;
    std::vector<std::string> notices;
};

} // namespace qelv::wisterly::test
