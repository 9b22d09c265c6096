/*
 * Gives each test its own empty database of the kind it runs with and makes it the connection
 * Tabula uses. The constructor does the setup, the destructor detaches Tabula, and count and value
 * read single results back. A test checks ok() before using the database, because a MariaDB that
 * cannot be set up leaves the connection null.
 */
#pragma once

// Databases for the declaration tests: a fresh SQLite file or a private MariaDB database with
// every table of the schema catalogue, made Tabula's connection with the matching dialect.

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

namespace qelv::decltest {

inline std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    // With QELV_SOURCE_DIR unset, the schema is looked up relative to the working directory.
    return s ? s : ".";
}

enum class Db { Sqlite, Maria };

inline const char *dbName(Db db)
{
    return db == Db::Sqlite ? "Sqlite" : "Maria";
}

class TestDb
{
public:
    explicit TestDb(Db db)
        : kind(db)
    {
        conduit::ConnectParams p;
        if (db == Db::Sqlite) {
            p.dbType = "SQLITE";
            p.path = m_dir.filePath("local.db").toStdString();
        } else {
            m_maria = std::make_unique<testsupport::TempMariaDb>("decl");
            // Returning here leaves con null, so ok() is false and error() carries the MariaDB
            // message.
            if (!m_maria->ok())
                return;
            p = testsupport::mariaDbParams(*m_maria);
        }
        params = p;
        con = conduit::Connection::open(p);
        // A MariaDB connection of an unexpected kind fails the test but, the check being
        // non-fatal, setup still goes on.
        if (db == Db::Maria) {
            EXPECT_EQ(con->kind(), testsupport::mariaDbKind());
        }
        conduit::Catalogue::load(sourceDir() + "/data/schema").create(*con);
        tabula::setConnection(con);
        paramstore::gdtLocalDBType = db == Db::Sqlite ? 0 : 4;
    }
    ~TestDb()
    {
        // Tabula is detached before the fixture's own handle is dropped.
        tabula::setConnection(nullptr);
        con.reset();
    }

    bool ok() const { return con != nullptr; }
    std::string error() const { return m_maria ? m_maria->error : std::string(); }

    int count(const std::string &sql, const conduit::Params &params = {}) const
    {
        const conduit::Query q = con->query(sql, params);
        // Reads the first column of the first row, which suits COUNT queries because they always
        // return exactly one row.
        return static_cast<int>(q.field(0).toInt());
    }
    Variant value(const std::string &sql, const conduit::Params &params = {}) const
    {
        const conduit::Query q = con->query(sql, params);
        return q.eof() ? Variant() : q.field(0);
    }

    Db kind;
    conduit::ConnectParams params; // another connection to the same database opens with these
    std::shared_ptr<conduit::Connection> con;

private:
    // Members are destroyed after the destructor body runs, so the SQLite file is closed before
    // this directory and its file are removed.
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::TempMariaDb> m_maria;
};

} // namespace qelv::decltest
