#pragma once

// The database interface by connection name (and on a given connection, the "Ex" forms), and
// the operations over each sub-application's enciphered database-configuration file.
//
// Err is written only on failure. Statement failures carry the fixed text followed by the
// database's code and text, never a password.

#include "qelv/conduit/database.h"
#include "qelv/conduit/registry.h"
#include "qelv/core/datavo.h"
#include "qelv/keystone/global.h"

#include <memory>
#include <string>
#include <vector>

namespace qelv::keystone {

using ConPtr = std::shared_ptr<conduit::Connection>;

namespace dbmsg {
inline constexpr const char *kExecQuery = "执行数据库操作时出错，请检查！";
inline constexpr const char *kExecTable = "执行数据表操作时出错，请检查！";
inline constexpr const char *kExecProc = "执行存储过程时出错，请检查！";
inline constexpr const char *kTransOpen = "本连接的事务已经创建，不能重新创建一个新事务！";
inline constexpr const char *kNoTransCommit = "本连接的事务没有创建，不能提交事务！";
inline constexpr const char *kNoTransRollback = "本连接的事务没有创建，不能回滚事务！";
inline constexpr const char *kNoDataVO = "DataVO对象不存在，请检查！";
inline constexpr const char *kNoEntryVO = "没有找到连接名称为%s的DataVO对象，请检查！";
inline constexpr const char *kWriteFile = "写子系统配置文件%s时出错，请检查！";
} // namespace dbmsg

// ---- by connection name -------------------------------------------------------------------

// Runs SQL on the named connection. Open: read the rows into Query; else execute. UseTrans:
// when no transaction is open the call brackets the statement in one of its own, committed on
// success and rolled back on failure; a transaction some other part opened is joined and left
// for its owner to end. A text without values is sent as written (a colon stays a colon).
QELV_KEYSTONE_EXPORT bool ExecADOQueryMsg(const std::string &Name, const std::string &SQL,
                                          conduit::Query &Query, std::string &Err, bool Open,
                                          bool UseTrans);
// The same with "?" placeholders and their values.
QELV_KEYSTONE_EXPORT bool ExecADOQueryMsg(const std::string &Name, const std::string &SQL,
                                          const conduit::Params &Values, conduit::Query &Query,
                                          std::string &Err, bool Open, bool UseTrans);
QELV_KEYSTONE_EXPORT bool ExecADOTableMsg(const std::string &Name, const std::string &TableName,
                                          std::unique_ptr<conduit::Table> &Table, std::string &Err);
// CALL of a stored procedure (MariaDB); SQLite has none and fails with the procedure text.
QELV_KEYSTONE_EXPORT bool ExecADOStoredProcMsg(const std::string &Name, const std::string &ProcName,
                                               conduit::Query &Proc, std::string &Err, bool Open,
                                               bool UseTrans);
QELV_KEYSTONE_EXPORT bool DBBeginTrans(const std::string &Name, std::string &Err);
QELV_KEYSTONE_EXPORT bool DBCommitTrans(const std::string &Name, std::string &Err);
QELV_KEYSTONE_EXPORT bool DBRollbackTrans(const std::string &Name, std::string &Err);
QELV_KEYSTONE_EXPORT bool TableIsExist(const std::string &Name, const std::string &TableName);
QELV_KEYSTONE_EXPORT bool FieldIsExist(const std::string &Name, const std::string &TableName,
                                       const std::string &FieldName);
// DateText as a date literal of the connection's type: MSACCESS/ACCESS/SQLITE, MYSQL and
// MSSQLSERVER quoted text, ORACLE TO_DATE('...'), other types unchanged. Types compare in any
// letter case; quotes inside DateText are doubled.
QELV_KEYSTONE_EXPORT std::string GetSQLDataTime(const std::string &Name,
                                                const std::string &DateText);
QELV_KEYSTONE_EXPORT bool ExistADOCon(const std::string &Name);
QELV_KEYSTONE_EXPORT std::string GetADOConDisplay(const std::string &Name);
QELV_KEYSTONE_EXPORT bool OpenADOCon(const std::string &Name, std::string &Err);
QELV_KEYSTONE_EXPORT bool CloseADOCon(const std::string &Name, std::string &Err);

// ---- on a given connection ----------------------------------------------------------------

QELV_KEYSTONE_EXPORT bool ExecADOQueryMsgEx(const ConPtr &Con, const std::string &SQL,
                                            conduit::Query &Query, std::string &Err, bool Open,
                                            bool UseTrans);
QELV_KEYSTONE_EXPORT bool ExecADOQueryMsgEx(const ConPtr &Con, const std::string &SQL,
                                            const conduit::Params &Values, conduit::Query &Query,
                                            std::string &Err, bool Open, bool UseTrans);
QELV_KEYSTONE_EXPORT bool ExecADOTableMsgEx(const ConPtr &Con, const std::string &TableName,
                                            std::unique_ptr<conduit::Table> &Table,
                                            std::string &Err);
QELV_KEYSTONE_EXPORT bool ExecADOStoredProcMsgEx(const ConPtr &Con, const std::string &ProcName,
                                                 conduit::Query &Proc, std::string &Err, bool Open,
                                                 bool UseTrans);
QELV_KEYSTONE_EXPORT bool DBBeginTransEx(const ConPtr &Con, std::string &Err);
QELV_KEYSTONE_EXPORT bool DBCommitTransEx(const ConPtr &Con, std::string &Err);
QELV_KEYSTONE_EXPORT bool DBRollbackTransEx(const ConPtr &Con, std::string &Err);
QELV_KEYSTONE_EXPORT bool TableIsExistEx(const ConPtr &Con, const std::string &TableName);
QELV_KEYSTONE_EXPORT bool FieldIsExistEx(const ConPtr &Con, const std::string &TableName,
                                         const std::string &FieldName);
QELV_KEYSTONE_EXPORT std::string GetSQLDataTimeEx(const std::string &SubAppCode,
                                                  const std::string &ConName,
                                                  const std::string &DateText);
// The literal table of GetSQLDataTime for a type text.
QELV_KEYSTONE_EXPORT std::string SQLDateTimeFor(const std::string &DBType,
                                                const std::string &DateText);

// ---- database-configuration files ---------------------------------------------------------

// File path of a sub-application's configuration: its folder + DBCONFIG; empty when unknown.
QELV_KEYSTONE_EXPORT std::string DBConfigFileOf(const std::string &SubAppCode);

QELV_KEYSTONE_EXPORT bool LoadDBToVO(const std::string &FileName, TDataVO *VO, std::string &Err);
QELV_KEYSTONE_EXPORT bool SaveVOToDB(const std::string &FileName, TDataVO *VO, std::string &Err);
QELV_KEYSTONE_EXPORT std::string GetADODatabaseNode(const std::string &SubAppCode,
                                                    const std::string &ConName,
                                                    const std::string &NodeName);
QELV_KEYSTONE_EXPORT std::string GetADODetailsNode(const std::string &SubAppCode,
                                                   const std::string &ConName,
                                                   const std::string &NodeName);
QELV_KEYSTONE_EXPORT ConPtr BuildADOCon(const std::string &SubAppCode, const std::string &ConName,
                                        std::string &Err);
QELV_KEYSTONE_EXPORT bool GetADOConNamePath(const std::string &SubAppCode,
                                            std::vector<std::string> &Names,
                                            std::vector<std::string> &Displays,
                                            std::vector<std::string> &DBTypes,
                                            std::vector<std::string> &Paths, std::string &Err);

} // namespace qelv::keystone
