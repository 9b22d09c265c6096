#pragma once

// Connection parameters of the database layer for a test's private MariaDB database: the MariaDB
// client, or in a suite's "odbc" run the ODBC data source of the same server.

#include "qelv/conduit/database.h"
#include "qelv/testsupport/mariadb.h"

namespace qelv::testsupport {

inline conduit::ConnectParams mariaDbParams(const TempMariaDb &db)
{
    conduit::ConnectParams p;
    p.dbType = "MYSQL";
    p.user = db.user;
    p.password = db.password;
    p.database = db.name;
    if (mariaDbThroughOdbc()) {
        p.odbc = "DSN=" + odbcDataSource() + ";DATABASE=" + db.name;
        return p;
    }
    p.host = db.host;
    p.port = db.port;
    return p;
}

// The back-end a MariaDB connection of the tests works through.
inline conduit::DbKind mariaDbKind()
{
    return mariaDbThroughOdbc() ? conduit::DbKind::Odbc : conduit::DbKind::MariaDb;
}

} // namespace qelv::testsupport
