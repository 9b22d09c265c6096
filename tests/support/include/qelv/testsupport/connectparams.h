#pragma once

// Connection parameters of the database layer for a test's private MariaDB database.

#include "qelv/conduit/database.h"
#include "qelv/testsupport/mariadb.h"

namespace qelv::testsupport {

inline conduit::ConnectParams mariaDbParams(const TempMariaDb &db)
{
    conduit::ConnectParams p;
    p.dbType = "MYSQL";
    p.host = db.host;
    p.port = db.port;
    p.user = db.user;
    p.password = db.password;
    p.database = db.name;
    return p;
}

} // namespace qelv::testsupport
