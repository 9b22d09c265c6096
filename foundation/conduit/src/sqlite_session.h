#pragma once

#include <memory>
#include <string>

namespace soci {
class session;
}

namespace qelv::conduit {

// Opens an SQLite session through SOCI; *handle receives its sqlite3*.
std::unique_ptr<soci::session> openSqliteSession(const std::string &connect, void **handle);

} // namespace qelv::conduit
