// The SOCI session of an SQLite connection and its native handle. Kept apart because SOCI wraps
// sqlite3.h in its own namespace.

#include "sqlite_session.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

namespace qelv::conduit {

std::unique_ptr<soci::session> openSqliteSession(const std::string &connect, void **handle)
{
    auto session = std::make_unique<soci::session>(soci::sqlite3, connect);
    auto *backend = static_cast<soci::sqlite3_session_backend *>(session->get_backend());
    *handle = backend->conn_;
    return session;
}

} // namespace qelv::conduit
