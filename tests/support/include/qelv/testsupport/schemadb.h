#pragma once

// The schema catalogue of the source tree (QELV_SOURCE_DIR, else the working folder) for tests
// that make declaration databases, such a database, and the two kinds a test runs on:
//
//   INSTANTIATE_TEST_SUITE_P(Db, MyTest, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

namespace qelv::testsupport {

enum class Db { Sqlite, Maria };

inline std::string dbName(const ::testing::TestParamInfo<Db> &info)
{
    return info.param == Db::Sqlite ? "Sqlite" : "Maria";
}

inline std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : ".";
}

// Loaded once per program.
inline const conduit::Catalogue &schemaCatalogue()
{
    static const conduit::Catalogue cat = conduit::Catalogue::load(sourceDir() + "/data/schema");
    return cat;
}

// A database with every table of the catalogue for one test: an SQLite file in a private folder,
// or a private MariaDB database (named after prefix) on the test server. Without a server con
// stays null; QELV_REQUIRE_MARIADB(*maria) then fails in CI and skips elsewhere.
class CatalogueDb
{
public:
    CatalogueDb(Db kind, const std::string &prefix)
    {
        if (kind == Db::Maria) {
            maria = std::make_unique<TempMariaDb>(prefix);
            if (!maria->ok())
                return;
            con = conduit::Connection::open(mariaDbParams(*maria));
        } else {
            conduit::ConnectParams p;
            p.dbType = "SQLITE";
            p.path = dir.filePath("ZEDOV.db").toStdString();
            con = conduit::Connection::open(p);
        }
        schemaCatalogue().create(*con);
    }

    bool ok() const { return con != nullptr; }

    QTemporaryDir dir;
    std::unique_ptr<TempMariaDb> maria;
    std::shared_ptr<conduit::Connection> con;
};

} // namespace qelv::testsupport
