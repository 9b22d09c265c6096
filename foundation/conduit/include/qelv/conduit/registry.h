#pragma once

// The process-wide registry of named database connections, filled from each sub-application's
// enciphered database-configuration file; the connection builders per database type; the file
// cipher calls and their texts.
//
// Operations report failures through Err, which they write only when they fail. The registry
// is guarded by a mutex, so workers may look up connections while the GUI thread registers.

#include "qelv/conduit/database.h"

#include <QDomElement>

#include <memory>
#include <string>
#include <vector>

namespace qelv::conduit {

// One registered connection.
struct TCon
{
    std::string SubAppCode;
    std::string Name;
    std::string DBType;
    std::string ConType;
    std::shared_ptr<qelv::conduit::Connection> Connection; // none for a non-ADO entry
};

QELV_CONDUIT_EXPORT bool InitADOCon(const std::string &ConfigFile, const std::string &SubAppCode,
                                    const std::string &SubAppFolder, std::string &Err);
QELV_CONDUIT_EXPORT bool FreeADOCon(std::string &Err);
QELV_CONDUIT_EXPORT bool FreeADOConSubApp(const std::string &SubAppCode, std::string &Err);
QELV_CONDUIT_EXPORT std::shared_ptr<Connection> GetADOCon(const std::string &Name, std::string &Err);
QELV_CONDUIT_EXPORT std::string GetDBType(const std::string &Name, std::string &Err);

// Snapshot of the registry lists (index-aligned); false when the registry is absent.
QELV_CONDUIT_EXPORT bool GetADORegistry(std::vector<std::string> *names,
                                        std::vector<std::string> *displays,
                                        std::vector<TCon> *entries = nullptr);

QELV_CONDUIT_EXPORT bool AnalyzeADODETAILS(const std::string &ConfigFile,
                                           const QDomElement &database, TCon &con,
                                           const std::string &SubAppFolder, std::string &Err);

// The builders fill connection parameters from a DETAILS element. MSACCESS: DATASOURCE is the
// SQLite file (absolute when it exists, else relative to the sub-application folder); MODE
// "Read" opens it read-only. MYSQL: DATASOURCE is "Server=host;Port=n;Database=name;Uid=user;
// Pwd=secret" (keys in any letter case; host, port, db, database, user, password also accepted),
// or, with a DSN or DRIVER item, an ODBC connection text (user and password taken out of it);
// READ_TIMEOUT and WRITE_TIMEOUT set the seconds a statement waits on the server (both forms,
// kServerTimeoutSec without them).
// MSSQLSERVER, ORACLE: DATASOURCE is an ODBC connection text when it holds "=", else the server
// (SQL Server through FreeTDS, texts in UTF-8; server and catalogue braced where the text would
// read them) or the data source name (Oracle). ODBC texts go both ways as UTF-8
// (odbcConnectionText).
QELV_CONDUIT_EXPORT bool Build_ADO_MSACCESS(const std::string &ConfigFile,
                                            const QDomElement &details,
                                            const std::string &SubAppFolder, ConnectParams &params,
                                            std::string &Err);
QELV_CONDUIT_EXPORT bool Build_ADO_MYSQL(const std::string &ConfigFile, const QDomElement &details,
                                         ConnectParams &params, std::string &Err);
QELV_CONDUIT_EXPORT bool Build_ADO_MSSQLSERVER(const std::string &ConfigFile,
                                               const QDomElement &details, ConnectParams &params,
                                               std::string &Err);
QELV_CONDUIT_EXPORT bool Build_ADO_ORACLE(const std::string &ConfigFile, const QDomElement &details,
                                          ConnectParams &params, std::string &Err);
// Builds the parameters for a DBTYPE (any letter case); an unknown type leaves them unset.
QELV_CONDUIT_EXPORT bool BuildConnectParams(const std::string &ConfigFile,
                                            const std::string &DBType, const QDomElement &details,
                                            const std::string &SubAppFolder, ConnectParams &params,
                                            std::string &Err);

// Opens a connection; none with Err = kCreateConnection followed by the database's code and
// text.
QELV_CONDUIT_EXPORT std::shared_ptr<Connection> AssignADOCon(const ConnectParams &params,
                                                             std::string &Err);

// Deciphers a configuration file into memory / enciphers text into it (no plain file anywhere).
QELV_CONDUIT_EXPORT bool FileDecrypt(const std::string &FileName, std::string &Text,
                                     std::string &Err);
QELV_CONDUIT_EXPORT bool FileEncrypt(const std::string &FileName, const std::string &Text,
                                     std::string &Err);
// Text of a cipher return code; codes outside the table give "".
QELV_CONDUIT_EXPORT std::string GetEncryptDecryptRetMsg(int Code);

// Truth value of ENABLE: a non-zero whole number or "True" in any letter case.
QELV_CONDUIT_EXPORT bool ConfigTruth(const std::string &text);

// The texts of the registry's failures ("%s" filled in order).
namespace msg {
inline constexpr const char *kLoadFile = "装载子系统配置文件%s时出错，请检查！";
inline constexpr const char *kParseFile = "解析子系统配置文件%s时出错，请检查！";
inline constexpr const char *kMissingNode = "子系统配置文件%s中缺少%s结点，请检查！";
inline constexpr const char *kCreateConnection = "创建连接实例时出错，请检查！";
inline constexpr const char *kNotRegistered = "连接%s不存在或没有初始化，请检查！";
inline constexpr const char *kGetConnection = "获取数据库连接时出错，请检查！";
inline constexpr const char *kGetDbType = "获取数据库类型时出错，请检查！";
inline constexpr const char *kFreeConnection = "释放连接对象时出错，请检查！";
inline constexpr const char *kNoSubApp = "您所指定的子系统编号%s不存在，请检查！";
inline constexpr const char *kCipherFailed = "配置文件加解密失败，返回码%s。";
} // namespace msg

// Fills each "%s" in order.
QELV_CONDUIT_EXPORT std::string FormatMsg(std::string_view pattern,
                                          std::initializer_list<std::string_view> args);

} // namespace qelv::conduit
