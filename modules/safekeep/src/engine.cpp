/*
 * Backs up and restores embedded database files by connection name. Backup files are named
 * Backup_<system code>_<connection>_<14-digit stamp>.mdb, and the name helpers build, parse, list
 * and match them so the page can show per-connection records. CopyDbToBackup snapshots the
 * database through its open connection when there is one, else from the file. RestoreDbFromBackup
 * runs in a fixed order: check the backup's tables, close the connection, keep a byte copy of the
 * live file in Temp, swap the backup in, then reopen and quick_check. A failed check puts the Temp
 * copy back. The free-space and connection-opening steps can be replaced through the two Set
 * functions.
 */
#include "qelv/safekeep/engine.h"

#include "qelv/conduit/database.h"
#include "qelv/conduit/registry.h"
#include "qelv/core/gbk.h"
#include "qelv/core/paths.h"
#include "qelv/core/safefile.h"
#include "qelv/keystone/log.h"
#include "qelv/switchyard/switchyard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include <sys/stat.h>

namespace qelv::safekeep {

namespace fs = std::filesystem;
namespace sy = qelv::switchyard;

namespace {

// Created on first use and empty until SetFreeSpaceFunc installs a function; while empty,
// freeBytes falls back to MDiskFree.
FreeSpaceFunc &freeSpaceFunc()
{
    static FreeSpaceFunc f;
    return f;
}

OpenConFunc &openConFunc()
{
    static OpenConFunc f;
    return f;
}

// Asks the installed free-space function when there is one, else MDiskFree, so a replaced function
// governs the disk-space check in CopyDbToBackup.
std::int64_t freeBytes(const std::string &folder)
{
    return freeSpaceFunc() ? freeSpaceFunc()(folder) : sy::MDiskFree(folder);
}

// Opens through the installed function when set, else OpenADOCon; err receives the reason on
// failure, and restore's reopen paths ignore it.
bool openCon(const std::string &name, std::string &err)
{
    return openConFunc() ? openConFunc()(name, err) : sy::OpenADOCon(name, err);
}

// Reports a failure: Err gets the shown text, the log the text without line breaks (and the
// detail, when there is one, in a second entry).
bool failed(std::string &Err, const char *shown, const std::string &detail = {})
{
    Err = shown;
    keystone::Error("0", LogText(shown));
    if (!detail.empty())
        keystone::Error("0", detail);
    return false;
}

// The text of s between the n-th and the (n+1)-th sep (n from 1); empty when either is missing.
std::string between(std::string_view s, int n, char sep)
{
    // Example with s "A_B_C_D" and sep '_': n 1 skips one separator and returns "B"; n 3 starts at
    // "D", finds no fourth '_', and returns empty; n 0 returns "A".
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos)
            return {};
        start = at + 1;
    }
    const std::size_t end = s.find(sep, start);
    if (end == std::string_view::npos)
        return {};
    return std::string(s.substr(start, end - start));
}

bool allDigits(std::string_view s)
{
    // True for an empty view as well, so callers check the length first.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string cut255(std::string s)
{
    // Every text field of a backup record passes through here so it fits the 255 limit the records
    // keep.
    return text::gbkLeft(s, 255);
}

// The permission bits the database file keeps, with the owner's write bit (a read-only file
// cannot be written once restored).
mode_t databaseMode(const std::string &dbFile)
{
    struct stat st
    {};
    // A file that cannot be stat'ed is restored as owner read-write only.
    if (::stat(dbFile.c_str(), &st) != 0)
        return 0600;
    // 07777 keeps the permission, setuid, setgid and sticky bits; for example 0444 becomes 0644.
    return (st.st_mode & 07777) | S_IRUSR | S_IWUSR;
}

// Puts the file copy in place of dbFile with one rename: copied beside it first (the core's
// safefile). The side files of the previous database (its log, its journal) go, so they are
// never applied to the new one.
bool replaceWith(const std::string &copy, const std::string &dbFile, std::string &detail)
{
    // The writer stages next to dbFile with the old file's mode, so the swapped-in copy keeps its
    // permissions.
    safefile::Writer stage(dbFile, databaseMode(dbFile));
    // The copy must be complete and finished before anything of the old database is removed.
    if (!stage.copyFrom(copy) || !stage.finish()) {
        detail = stage.error();
        return false;
    }
    std::error_code ec;
    // Removal errors land in ec and are ignored; an absent side file is the usual case.
    for (const char *side : {"-wal", "-shm", "-journal"})
        fs::remove(dbFile + side, ec);
    // The rename happens only here, after the side files are gone, so the old log cannot be
    // replayed onto the new file.
    if (!stage.commit()) {
        detail = stage.error();
        return false;
    }
    return true;
}

bool hasAll(const std::vector<std::string> &tables, const std::vector<std::string> &required,
            std::string &missing)
{
    // Comparison is ASCII case-insensitive; the first absent name goes into missing, and an empty
    // required list always passes.
    for (const auto &r : required) {
        const bool found = std::any_of(tables.begin(), tables.end(), [&](const std::string &t) {
            return text::sameTextAscii(t, r);
        });
        if (!found) {
            missing = r;
            return false;
        }
    }
    return true;
}

// The registered connection of that name when it is open, else null.
std::shared_ptr<conduit::Connection> openConnection(const std::string &conName)
{
    // Only registered names are looked up; an unregistered name never opens anything here.
    if (!sy::ExistADOCon(conName))
        return nullptr;
    std::string err;
    auto con = conduit::GetADOCon(conName, err);
    // A registered but closed connection counts as absent, so callers take the file path instead.
    return con && con->isOpen() ? con : nullptr;
}

} // namespace

std::string LogText(std::string_view shown)
{
    std::string out;
    // Only CR and LF are dropped: "a\r\nb" becomes "ab".
    for (char c : shown)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

bool IsEmbeddedType(std::string_view dbType)
{
    // Surrounding blanks and case are ignored, so " sqlite " is accepted.
    const std::string t = text::upperAscii(text::trim(dbType));
    return t == "MSACCESS" || t == "ACCESS" || t == "SQLITE";
}

std::string BackupFileName(std::string_view sysCode, std::string_view conName, const DateTime &at)
{
    // Example: sysCode "S1", conName "MainAppCon" gives Backup_S1_MainAppCon_ followed by the
    // 14-digit stamp and ".mdb", the stamp BackupTimeOf reads back.
    return "Backup_" + std::string(sysCode) + "_" + std::string(conName) + "_" +
           at.format("yyyymmddhhnnss") + ".mdb";
}

TBackupName ParseBackupName(std::string_view fileName)
{
    TBackupName n;
    // A connection name may hold one '_': for Backup_S1_ZEDOV_BJMainCon_<stamp>.mdb, ConnPiece is
    // "ZEDOV" and JoinedName is "ZEDOV_BJMainCon"; for Backup_S1_MainAppCon_<stamp>.mdb there is
    // no fourth '_', so JoinedName stays empty.
    n.SysCode = between(fileName, 1, '_');
    n.ConnPiece = between(fileName, 2, '_');
    const std::string rest = between(fileName, 3, '_');
    if (!rest.empty())
        n.JoinedName = n.ConnPiece + "_" + rest;
    return n;
}

std::string BackupTimeOf(std::string_view name)
{
    const std::string base = path::baseName(name);
    const std::size_t dot = base.find('.');
    // The stamp is the 14 characters just before the first dot; the dot < 14 test keeps dot - 14
    // from wrapping.
    if (dot == std::string::npos || dot < 14)
        return {};
    const std::string t = base.substr(dot - 14, 14);
    if (!allDigits(t))
        return {};
    const std::string text = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " +
                             t.substr(8, 2) + ":" + t.substr(10, 2) + ":" + t.substr(12, 2);
    // stoi cannot throw here because all 14 characters were checked to be digits.
    const int hour = std::stoi(t.substr(8, 2)), minute = std::stoi(t.substr(10, 2)),
              second = std::stoi(t.substr(12, 2));
    DateTime dt;
    // Hour, minute and second are bounded before tryParse; any rejected stamp yields an empty
    // text, which the page shows as no time.
    if (hour > 23 || minute > 59 || second > 59 || !DateTime::tryParse(text, dt))
        return {};
    return text;
}

std::string SystemNameOf(std::string_view sysCode)
{
    // The shell has its own name; any other code is looked up among the sub-applications and gives
    // empty when unknown.
    if (sysCode == kShellCode)
        return kShellSystemName;
    const keystone::TSubAppInfo *info = sy::GetpSubAppInfo(sysCode);
    return info ? info->SUBAPPNAME : std::string();
}

std::string ConnectionDisplay(std::string_view conName)
{
    static const std::pair<const char *, const char *> table[] = {
        {"MainAppCon", "容器数据库"},
        {"DSSBMainCon", "地税申报数据库"},
        {"ZEDOVMainCon", "代扣代缴数据库"},
        {"ZEDOV_BJMainCon", "北京地区代扣代缴数据库"},
    };
    // Exact, case-sensitive match against the fixed table; an unlisted connection gets an empty
    // display.
    for (const auto &[name, display] : table)
        if (conName == name)
            return display;
    return {};
}

TBackupRecord MakeBackupRecord(std::string_view fileName)
{
    const TBackupName n = ParseBackupName(fileName);
    TBackupRecord r;
    r.SystemName = cut255(SystemNameOf(n.SysCode));
    r.ConnPiece = cut255(n.ConnPiece);
    // Not trimmed like the other fields: the time is either empty or 19 characters.
    r.BackupTime = BackupTimeOf(fileName);
    r.FileName = cut255(std::string(fileName));
    return r;
}

std::vector<TBackupRecord> ListBackupRecords(const std::string &folder, std::string_view conName)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder, or any iteration error, ends the loop quietly with the names
    // found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && text::sameTextAscii(path::fileExt(name), ".mdb"))
            names.push_back(name);
    }
    // Sorting by name orders one connection's files by system code, then by stamp.
    std::sort(names.begin(), names.end());
    std::vector<TBackupRecord> out;
    for (const auto &name : names) {
        const TBackupName n = ParseBackupName(name);
        // Only the connection is matched, not the system code, so records of every system for that
        // connection appear.
        if (n.ConnPiece == conName || n.JoinedName == conName)
            out.push_back(MakeBackupRecord(name));
    }
    return out;
}

bool BackupNameFits(std::string_view fileName, std::string_view sysCode, std::string_view conName)
{
    const std::string base = path::baseName(fileName);
    const TBackupName n = ParseBackupName(base);
    // The system code and the connection (plain or joined) must both match, and the extension must
    // be .mdb in any case.
    if (n.SysCode != sysCode)
        return false;
    if (n.ConnPiece != conName && n.JoinedName != conName)
        return false;
    return text::upperAscii(path::fileExt(base)) == ".MDB";
}

bool CopyDbToBackup(const std::string &conName, const std::string &dbFile,
                    const std::string &backupFile, std::string &Err)
{
    std::error_code ec;
    if (!fs::is_regular_file(dbFile, ec))
        return failed(Err, msg::kNoSourceFile);
    // What the copy needs at most: the file and its log.
    std::int64_t size = static_cast<std::int64_t>(fs::file_size(dbFile, ec));
    if (const auto wal = fs::file_size(dbFile + "-wal", ec); !ec)
        size += static_cast<std::int64_t>(wal);
    const std::string folder = path::filePath(path::fromConfig(backupFile));
    // Free space must be strictly larger than that bound; a backup path without a folder is
    // measured in the working directory.
    if (!(freeBytes(folder.empty() ? "." : folder) > size))
        return failed(Err, msg::kNoDiskSpace);
    try {
        // An open connection copies its own consistent snapshot; otherwise the closed file is
        // copied directly. Either way a thrown error becomes kCopyFailed, with its text logged.
        if (auto con = openConnection(conName))
            con->backupTo(backupFile);
        else
            conduit::backupSqliteFile(dbFile, backupFile);
    } catch (const std::exception &e) {
        return failed(Err, msg::kCopyFailed, e.what());
    }
    return true;
}

bool RestoreDbFromBackup(const std::string &appPath, const std::string &conName,
                         const std::string &dbFile, const std::string &backupFile, std::string &Err)
{
    std::error_code ec;
    if (!fs::is_regular_file(dbFile, ec))
        return failed(Err, msg::kNoDatabase);
    if (!fs::is_regular_file(backupFile, ec))
        return failed(Err, msg::kNoBackupFile);

    // The backup must be a sound database with the live database's tables.
    std::vector<std::string> tables, required;
    std::string detail;
    // tables receives the backup's table names; a backup that fails the check is refused before
    // the live database is touched.
    if (!conduit::checkSqliteFile(backupFile, &tables, detail))
        return failed(Err, msg::kBackupUnfit, backupFile + ": " + detail);
    auto live = openConnection(conName);
    try {
        // Required tables come from the open connection, or from the closed file once
        // settleSqliteFile succeeds; if neither works, required stays empty and any sound backup
        // passes.
        if (live)
            required = live->tables();
        else if (std::string ignored; conduit::settleSqliteFile(dbFile, ignored))
            conduit::checkSqliteFile(dbFile, &required, ignored);
    } catch (const std::exception &) {
        required.clear(); // a live database that cannot be read asks for no table
    }
    std::string missing;
    if (!hasAll(tables, required, missing))
        return failed(Err, msg::kBackupUnfit, backupFile + ": no table " + missing);

    // Close the connection; the file must then be free of every other connection.
    const bool registered = sy::ExistADOCon(conName);
    auto reopen = [&] {
        std::string ignored;
        if (registered)
            openCon(conName, ignored);
    };
    // Each early exit after this point reopens the connection, so a failed restore leaves the
    // application connected to the untouched file.
    if (registered && !sy::CloseADOCon(conName, detail)) {
        reopen();
        return failed(Err, msg::kCloseFailed, detail);
    }
    if (!conduit::settleSqliteFile(dbFile, detail)) {
        reopen();
        return failed(Err, msg::kCloseFailed, detail);
    }

    // The previous file, byte for byte, in the application's Temp folder.
    const std::string temp = path::withSlash(appPath) + "Temp/";
    fs::create_directories(temp, ec);
    // The stamp has second resolution, so two restores in one second share it; the loop below
    // tries stamp.mdb, then stamp_1.mdb up to stamp_99.mdb.
    const std::string stamp = temp + "Tmp" + DateTime::now().format("yyyymmddhhnnss");
    std::string tempCopy = stamp + ".mdb";
    // A copy another restore left in the same second is not overwritten.
    safefile::Created copied = safefile::Created::Existed;
    for (int n = 0; n < 100 && copied == safefile::Created::Existed; ++n) {
        if (n > 0)
            tempCopy = stamp + "_" + std::to_string(n) + ".mdb";
        if (fs::exists(tempCopy, ec))
            continue;
        safefile::Writer copy(tempCopy, 0600);
        // commitNew reports Existed when the name appeared meanwhile, which sends the loop on to
        // the next suffix.
        copied = copy.copyFrom(dbFile) ? copy.commitNew() : safefile::Created::Failed;
        if (copied == safefile::Created::Failed)
            detail = copy.error();
    }
    // Existed after the loop means all 100 names were taken; this is reported as EEXIST on the
    // last name tried.
    if (copied != safefile::Created::New) {
        if (copied == safefile::Created::Existed)
            detail = tempCopy + ": " + std::strerror(EEXIST);
        reopen();
        return failed(Err, msg::kTempCopyFailed, detail);
    }

    if (!replaceWith(backupFile, dbFile, detail)) {
        fs::remove(tempCopy, ec);
        reopen();
        return failed(Err, msg::kCopyFailed, detail);
    }

    // The connection must come back on the restored file and read it; otherwise the previous
    // file goes back.
    const char *fault = nullptr;
    // An unregistered connection is neither reopened nor checked; the swapped file stands as it
    // is.
    if (registered) {
        if (!openCon(conName, detail)) {
            fault = msg::kOpenFailed;
        } else {
            try {
                std::string err;
                auto con = conduit::GetADOCon(conName, err);
                if (!con || con->query("PRAGMA quick_check").field(0).toString() != "ok")
                    throw std::runtime_error("quick_check of the restored database failed");
            } catch (const std::exception &e) {
                detail = e.what();
                fault = msg::kBackupUnfit;
            }
        }
    }
    if (fault) {
        std::string back;
        if (registered)
            sy::CloseADOCon(conName, back);
        // Rollback swaps the Temp copy back and reopens. If that swap fails, the Temp copy is kept
        // and its path is logged.
        if (replaceWith(tempCopy, dbFile, back)) {
            fs::remove(tempCopy, ec);
            reopen();
        } else {
            // The copy in Temp is the only one left: it stays, and the log says where.
            keystone::Error("0", "数据恢复失败，原数据库文件保存在" + tempCopy + "：" + back);
        }
        return failed(Err, fault, detail);
    }
    // Only a verified restore discards the previous file's copy.
    fs::remove(tempCopy, ec);
    return true;
}

FreeSpaceFunc SetFreeSpaceFunc(FreeSpaceFunc f)
{
    // The previous function is returned so a caller can put it back; passing an empty function
    // restores the MDiskFree default.
    FreeSpaceFunc previous = std::move(freeSpaceFunc());
    freeSpaceFunc() = std::move(f);
    return previous;
}

OpenConFunc SetOpenConFunc(OpenConFunc f)
{
    // Same contract as SetFreeSpaceFunc: an empty function makes openCon use OpenADOCon again.
    OpenConFunc previous = std::move(openConFunc());
    openConFunc() = std::move(f);
    return previous;
}

} // namespace qelv::safekeep
