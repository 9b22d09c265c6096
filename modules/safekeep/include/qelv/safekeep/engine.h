#pragma once

// The work of the backup and restore page without its widgets: the names of backup files and
// the records read back from them, the copy of a database into a backup file and the restore
// of a backup file over a database.
//
// Only the embedded database (types "MSACCESS", "ACCESS" and "SQLITE") is copied. A backup is
// the online copy of the live connection, or of the file when no connection of this process
// holds it: one consistent snapshot even while others write. A restore checks the chosen file
// (a sound SQLite database holding every table of the live one) before anything changes,
// replaces the database file with one rename and, when the connection does not come back on
// the restored file, puts the previous file back. Every failure returns the text shown to the
// operator (the code, a line break, the reason) and logs it with Error "0" without the line
// break. Main thread.

#include "qelv/core/datetime.h"
#include "qelv/safekeep/global.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::safekeep {

// The default folder under the application folder and the shell's own system code.
inline constexpr const char *kBackupFolder = "DataBackup";
inline constexpr const char *kShellCode = "01";
inline constexpr const char *kShellSystemName = "主框架";
// What the time labels show for a name without a time.
inline constexpr const char *kNoTime = " ——";

namespace msg {
inline constexpr const char *kNoSourceFile = "[70021001]\r\n数据源文件不存在！";
inline constexpr const char *kNoDiskSpace = "[70021002]\r\n目标磁盘空间不足！";
inline constexpr const char *kCopyFailed = "[70021003]\r\n文件复制出错！";
inline constexpr const char *kCloseFailed = "[70021004]\r\n关闭数据库连接失败！";
inline constexpr const char *kNoDatabase = "[70021005]\r\n您所需恢复的数据库连接不存在！";
inline constexpr const char *kNoBackupFile = "[70021006]\r\n您选择的数据源文件不存在！";
inline constexpr const char *kTempCopyFailed = "[70021007]\r\n临时文件复制出错！";
inline constexpr const char *kOpenFailed = "[70021009]\r\n打开数据库连接失败！";
inline constexpr const char *kTypeRefused = "该数据库类型不支持备份。";
inline constexpr const char *kTypeRefusedLog = "[70021010]该数据库类型不支持备份。";
inline constexpr const char *kBackupUnfit =
    "[70021011]\r\n您选择的数据库备份文件不符合要求，不能进行恢复！";
} // namespace msg

// Text as logged: the line breaks of a shown text removed.
QELV_SAFEKEEP_EXPORT std::string LogText(std::string_view shown);

// True for the database types whose file is copied.
QELV_SAFEKEEP_EXPORT bool IsEmbeddedType(std::string_view dbType);

// "Backup_" + system code + "_" + connection name + "_" + the time as yyyymmddHHMMSS + ".mdb".
QELV_SAFEKEEP_EXPORT std::string BackupFileName(std::string_view sysCode, std::string_view conName,
                                                const DateTime &at);

// The pieces of a backup file name (the name alone): the system code between the first and
// second "_"; the connection piece between the second and third "_"; the joined connection
// name, the piece + "_" + the text after the third "_" up to the next "_" (empty when there
// is no further "_"), which names a connection holding one underscore. Missing pieces are
// empty.
struct TBackupName
{
    std::string SysCode;
    std::string ConnPiece;
    std::string JoinedName;
};
QELV_SAFEKEEP_EXPORT TBackupName ParseBackupName(std::string_view fileName);

// The 14 characters in front of the first "." of the name's last part (a path's folders are
// left out) as "yyyy-mm-dd hh:nn:ss"; empty when they are not a date-time.
QELV_SAFEKEEP_EXPORT std::string BackupTimeOf(std::string_view name);

// "主框架" for the shell's code, else the name of the sub-application with that code (empty
// for an unknown code).
QELV_SAFEKEEP_EXPORT std::string SystemNameOf(std::string_view sysCode);

// The restore chooser's display text of a connection name; empty for a name not in its table.
QELV_SAFEKEEP_EXPORT std::string ConnectionDisplay(std::string_view conName);

// One backup file as the restore chooser lists it; each text at most 255 bytes (GBK).
struct TBackupRecord
{
    std::string SystemName;
    std::string ConnPiece;
    std::string BackupTime; // "yyyy-mm-dd hh:nn:ss", empty when the name holds no time
    std::string FileName;   // without folder
};
QELV_SAFEKEEP_EXPORT TBackupRecord MakeBackupRecord(std::string_view fileName);

// The records of folder's "*.mdb" files whose connection piece or joined connection name is
// conName, in file-name order.
QELV_SAFEKEEP_EXPORT std::vector<TBackupRecord> ListBackupRecords(const std::string &folder,
                                                                  std::string_view conName);

// The name check before a restore: the name's system code is sysCode, its connection piece or
// joined connection name is conName, and its extension is ".mdb" in any letter case.
QELV_SAFEKEEP_EXPORT bool BackupNameFits(std::string_view fileName, std::string_view sysCode,
                                         std::string_view conName);

// Copies the database file of connection conName into backupFile (replacing it): the database
// file must exist (70021001) and the free bytes of backupFile's folder must exceed its size
// with its log (70021002); the copy failing gives 70021003.
QELV_SAFEKEEP_EXPORT bool CopyDbToBackup(const std::string &conName, const std::string &dbFile,
                                         const std::string &backupFile, std::string &Err);

// Restores backupFile over the database file of connection conName. appPath is the application
// folder (its "Temp" holds the copy of the previous file while the restore runs). Refusals
// before anything changes: the database file (70021005) or the backup file (70021006) missing,
// the backup not a sound database holding the live database's tables (70021011), the
// connection not closing or another connection still holding the file (70021004), the copy of
// the previous file failing (70021007). After the replacement, the connection not opening
// again (70021009) or not reading the restored file (70021011) puts the previous file back and
// opens the connection on it.
QELV_SAFEKEEP_EXPORT bool RestoreDbFromBackup(const std::string &appPath,
                                              const std::string &conName, const std::string &dbFile,
                                              const std::string &backupFile, std::string &Err);

// Seams for tests: the free bytes of a folder (the module services' MDiskFree) and opening a
// registered connection again (the module services' OpenADOCon). Setting an empty function
// restores the default; the previous one is returned.
using FreeSpaceFunc = std::function<std::int64_t(const std::string &folder)>;
using OpenConFunc = std::function<bool(const std::string &name, std::string &err)>;
QELV_SAFEKEEP_EXPORT FreeSpaceFunc SetFreeSpaceFunc(FreeSpaceFunc f);
QELV_SAFEKEEP_EXPORT OpenConFunc SetOpenConFunc(OpenConFunc f);

} // namespace qelv::safekeep
