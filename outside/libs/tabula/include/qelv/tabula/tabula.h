#pragma once

// Tabula: the sub-application's local database as the exchange and the modules reach it. One
// connection, one transaction at a time, result sets owned by the caller. Every value goes in as
// a bound parameter ("?" in the statement).

#include "qelv/conduit/database.h"
#include "qelv/core/variant.h"
#include "qelv/tabula/global.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelv::tabula {

using Params = std::vector<qelv::Variant>;
using Values = std::vector<std::pair<std::string, qelv::Variant>>;

// The caller's query object: after an opening statement it holds the rows, positioned on the
// first (at end when there is none).
using Query = qelv::conduit::Query;

// Runs a statement on the local database: opens it into query (open true) or executes it.
// False on any failure (no exception reaches the caller); lastError() tells why.
TABULA_EXPORT bool ExecADOQuery(std::string_view sql, Query &query, bool open,
                                const Params &params = {}, bool flag = false,
                                std::string_view extra = {});

// Rows read one at a time from the open statement, forward only (see conduit::Cursor); for
// results that may be large.
using Cursor = qelv::conduit::Cursor;

// Opens cursor on the rows of a statement on the local database. False on any failure (no
// exception reaches the caller); lastError() tells why. Reading on may throw DbError (for example
// when the connection is lost mid-read).
TABULA_EXPORT bool OpenCursor(std::string_view sql, Cursor &cursor, const Params &params = {});

// A table of the same database for append, locate and edit: rows are written with bound values.
class TABULA_EXPORT Table
{
public:
    const std::string &name() const { return m_name; }
    bool append(const Values &row);
    // Updates the rows that match every key; false when the statement fails or nothing matched.
    bool update(const Values &keys, const Values &values);

private:
    friend bool ExecADOTable(std::string_view, Table &, std::string_view);
    std::string m_name;
};

// Opens the named table (it must exist). False when it does not or the database is not open.
TABULA_EXPORT bool ExecADOTable(std::string_view tableName, Table &table,
                                std::string_view extra = {});

TABULA_EXPORT bool DBBeginTran();
TABULA_EXPORT bool DBCommit();
TABULA_EXPORT bool DBRollback();

TABULA_EXPORT int GetTableMaxKeyID(std::string_view tableName, std::string_view kjywrbm);
TABULA_EXPORT bool TableIsExist(std::string_view tableName);
TABULA_EXPORT bool FieldIsExist(std::string_view tableName, std::string_view fieldName);
// The configuration document (pzb.xmlwj) of that type for the agent, as stored (GBK bytes);
// the newest row wins; empty when there is none.
TABULA_EXPORT std::string GetConfigXML(std::string_view typeId, std::string_view kjywrbm);

// The connection Tabula works on (the sub-application's main connection); until it is set every
// call fails.
TABULA_EXPORT void setConnection(std::shared_ptr<qelv::conduit::Connection> connection);
// The connection set last; null when none is.
TABULA_EXPORT std::shared_ptr<qelv::conduit::Connection> currentConnection();
TABULA_EXPORT std::string lastError();

} // namespace qelv::tabula
