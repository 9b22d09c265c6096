#pragma once

// Builds database-configuration files for tests: XML text of DATABASE entries for an SQLite file
// or the test MariaDB server, enciphered with the configuration cipher under a private key
// folder. Include from programs that link Conduit.

#include "qelv/testsupport/mariadb.h"

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qelv::testsupport {

using Details = std::vector<std::pair<std::string, std::string>>;

inline Details accessDetails(const std::string &dataSource, const std::string &mode = "ReadWrite")
{
    return {{"PROVIDER", "Microsoft.Jet.OLEDB.4.0"},
            {"DATASOURCE", dataSource},
            {"PERSIST_SECURITY_INFO", "False"},
            {"USERID", "admin"},
            {"PASSWORD", ""},
            {"JET_OLEDB_PASSWORD", ""},
            {"MODE", mode}};
}

// A MYSQL entry's details for the test server; in a suite's "odbc" run its data source names the
// ODBC data source of the server (and the port only when one is given).
inline Details mysqlDetails(const TempMariaDb &db, int port = 0, const std::string &password = {})
{
    const std::string server = mariaDbThroughOdbc()
                                   ? "DSN=" + odbcDataSource() +
                                         (port ? ";Port=" + std::to_string(port) : "")
                                   : "Server=" + db.host +
                                         ";Port=" + std::to_string(port ? port : db.port);
    return {{"PROVIDER", "MySQLProv"},
            {"DATASOURCE", server + ";Database=" + db.name + ";Uid=" + db.user +
                               ";Pwd=" + (password.empty() ? db.password : password)},
            {"PERSIST_SECURITY_INFO", "False"}};
}

inline std::string xmlEscape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

struct DbEntry
{
    DbEntry() = default;
    DbEntry(std::string name_, std::string display_, std::string dbType_, Details details_,
            std::string enable_ = "1", std::string conType_ = "ADO", std::string comment_ = {})
        : name(std::move(name_))
        , display(std::move(display_))
        , dbType(std::move(dbType_))
        , details(std::move(details_))
        , enable(std::move(enable_))
        , conType(std::move(conType_))
        , comment(std::move(comment_))
    {}

    std::string name;
    std::string display;
    std::string dbType;
    Details details;
    std::string enable = "1";
    std::string conType = "ADO";
    std::string comment;

    std::string xml() const
    {
        std::string s = "<DATABASE><NAME>" + xmlEscape(name) + "</NAME><DISPLAY>" +
                        xmlEscape(display) + "</DISPLAY><ENABLE>" + xmlEscape(enable) +
                        "</ENABLE><DBTYPE>" + xmlEscape(dbType) + "</DBTYPE><CONTYPE>" +
                        xmlEscape(conType) + "</CONTYPE><COMMENT>" + xmlEscape(comment) +
                        "</COMMENT><DETAILS>";
        for (const auto &[k, v] : details)
            s += "<" + k + ">" + xmlEscape(v) + "</" + k + ">";
        return s + "</DETAILS></DATABASE>";
    }
};

inline std::string dbConfigXml(const std::vector<DbEntry> &entries,
                               const std::string &backupPath = "Backup",
                               const std::string &backupLog = "backup.log")
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DBCONFIG><DATABASES>";
    for (const auto &e : entries)
        s += e.xml();
    return s + "</DATABASES><DATABACKUP_PATH>" + backupPath + "</DATABACKUP_PATH><DATABACKUP_LOG>" +
           backupLog + "</DATABACKUP_LOG></DBCONFIG>";
}

} // namespace qelv::testsupport
