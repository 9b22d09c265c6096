// Backup names and records, and the copy and restore of databases on real files.

#include "qelv/safekeep/engine.h"

#include "fixture.h"

#include "qelv/conduit/database.h"

#include <QApplication>

using namespace qelv;
using namespace qelv::safekeep;
using namespace qelv::safekeep::test;

// The QApplication is built before gtest parses the command line, so a Qt application object
// exists for every test that makes widgets or posts events.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// The names of every entry directly inside the folder, files and subfolders alike, collected in a
// std::set so they compare without regard to order; the throwing directory_iterator fails the test
// if the folder is missing.
std::set<std::string> listing(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

// The first expectation pins the built name: "Backup_", the system code, the connection name and
// the time as yyyyMMddhhmmss, joined by underscores and ending in ".mdb".
TEST(BackupNames, NameTimeAndPiecesFollowThePattern)
{
    EXPECT_EQ(BackupFileName("03", "ZEDOVMainCon", DateTime::fromParts({2026, 5, 4, 9, 8, 7})),
              "Backup_03_ZEDOVMainCon_20260504090807.mdb");

    struct Case
    {
        const char *name;
        const char *code, *piece, *joined, *time;
    };
    // Each row gives a name and what parsing should yield. When the connection itself holds an
    // underscore, ConnPiece keeps only the part before it ("ZEDOV") and JoinedName carries the
    // whole connection name. An impossible time (hour 24) or a non-digit leaves the time empty
    // while the code and piece still parse. A name without the Backup_ pattern yields nothing.
    const Case cases[] = {
        {"Backup_03_ZEDOVMainCon_20260504090807.mdb", "03", "ZEDOVMainCon", "",
         "2026-05-04 09:08:07"},
        {"Backup_03_ZEDOV_BJMainCon_20260504090807.mdb", "03", "ZEDOV", "ZEDOV_BJMainCon",
         "2026-05-04 09:08:07"},
        {"/home/u/.local/DataBackup/Backup_01_MainAppCon_20251231235959.MDB", "01", "MainAppCon",
         "", "2025-12-31 23:59:59"},
        {"Backup_01_MainAppCon_20251231246000.mdb", "01", "MainAppCon", "", ""}, // no such time
        {"Backup_01_MainAppCon_2025123123595x.mdb", "01", "MainAppCon", "", ""},
        {"Backup_01_MainAppCon.mdb", "01", "", "", ""},
        {"copy.mdb", "", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TBackupName n = ParseBackupName(c.name);
        EXPECT_EQ(n.SysCode, c.code);
        EXPECT_EQ(n.ConnPiece, c.piece);
        EXPECT_EQ(n.JoinedName, c.joined);
        EXPECT_EQ(BackupTimeOf(c.name), c.time);
    }
}

// A name fits only with the same system code, the whole connection name (underscore included) and
// a final extension of .mdb in either case. A leading folder does not matter, and ".mdb.bak" fails
// because the last extension counts.
TEST(BackupNames, RestoreAcceptsOnlyTheSystemsConnectionAndExtension)
{
    struct Case
    {
        const char *name;
        const char *code, *con;
        bool fits;
    };
    const Case cases[] = {
        {"Backup_03_ZEDOVMainCon_20260504090807.mdb", "03", "ZEDOVMainCon", true},
        {"Backup_03_ZEDOVMainCon_20260504090807.MDB", "03", "ZEDOVMainCon", true},
        {"/backups/Backup_03_ZEDOV_BJMainCon_20260504090807.mdb", "03", "ZEDOV_BJMainCon", true},
        {"Backup_01_ZEDOVMainCon_20260504090807.mdb", "03", "ZEDOVMainCon", false}, // system
        {"Backup_03_MainAppCon_20260504090807.mdb", "03", "ZEDOVMainCon", false},   // connection
        {"Backup_03_ZEDOVMainCon_20260504090807.bak", "03", "ZEDOVMainCon", false}, // extension
        {"Backup_03_ZEDOVMainCon_20260504090807.mdb.bak", "03", "ZEDOVMainCon", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BackupNameFits(c.name, c.code, c.con), c.fits) << c.name;
}

// The folder mixes backups of other connections and systems, a .bak file, a name without a time
// and a directory that is named like a backup, so the listing has to filter on all of these at
// once.
TEST(BackupNames, RecordsListTheChosenConnectionsBackupsOnly)
{
    AppFolder app;
    const std::string folder = app.app + kBackupFolder;
    fs::create_directories(folder);
    for (const char *name :
         {"Backup_03_ZEDOVMainCon_20260504090807.mdb", "Backup_01_ZEDOVMainCon_20260101080000.mdb",
          "Backup_03_ZEDOV_BJMainCon_20260504090807.mdb", "Backup_01_MainAppCon_20260504090807.mdb",
          "Backup_03_ZEDOVMainCon_20260505090807.bak", "Backup_03_ZEDOVMainCon_x.MDB"})
        testsupport::writeFile(fs::path(folder) / name, "x");
    // A directory named exactly like a valid backup must not appear as a record; only regular
    // files count.
    fs::create_directories(fs::path(folder) / "Backup_03_ZEDOVMainCon_20260506090807.mdb");

    // Flattens each record to one "system|piece|time|file" string, so a whole list compares in one
    // EXPECT_EQ.
    auto rows = [](const std::vector<TBackupRecord> &records) {
        std::vector<std::string> out;
        for (const auto &r : records)
            out.push_back(r.SystemName + "|" + r.ConnPiece + "|" + r.BackupTime + "|" + r.FileName);
        return out;
    };
    // Only the ZEDOVMainCon files come back, including the one whose time does not parse, which is
    // listed with an empty time. The expected order, 01 before 03 and the unparsable name last, is
    // also the files' name order.
    EXPECT_EQ(rows(ListBackupRecords(folder, "ZEDOVMainCon")),
              (std::vector<std::string>{
                  "主框架|ZEDOVMainCon|2026-01-01 08:00:00|Backup_01_ZEDOVMainCon_20260101080000.mdb",
                  "代扣代缴申报|ZEDOVMainCon|2026-05-04 09:08:07|"
                  "Backup_03_ZEDOVMainCon_20260504090807.mdb",
                  "代扣代缴申报|ZEDOVMainCon||Backup_03_ZEDOVMainCon_x.MDB"}));
    EXPECT_EQ(rows(ListBackupRecords(folder, "ZEDOV_BJMainCon")),
              (std::vector<std::string>{"代扣代缴申报|ZEDOV|2026-05-04 09:08:07|"
                                        "Backup_03_ZEDOV_BJMainCon_20260504090807.mdb"}));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(ListBackupRecords(folder + "/none", "ZEDOVMainCon").empty());
    EXPECT_EQ(ConnectionDisplay("ZEDOVMainCon"), "代扣代缴数据库");
    EXPECT_EQ(ConnectionDisplay("MainAppCon"), "容器数据库");
    EXPECT_EQ(ConnectionDisplay("Other"), "");
}

// The free bytes must exceed what the copy needs; the check runs on the backup's folder.
TEST(BackupCopy, RefusesWhenTheFolderHasTooLittleFreeSpace)
{
    AppFolder app;
    const std::string db = app.app + "ZEDOV/Data/ZEDOV.db";
    const std::string target = app.app + "Backup.mdb";
    std::int64_t free = 0;
    std::string asked;
    // The replacement records which folder was asked about and returns whatever free holds at that
    // moment, so each loop pass only has to set free before copying.
    SetFreeSpaceFunc([&](const std::string &folder) {
        asked = folder;
        return free;
    });
    std::error_code ec;
    // The need sums the sizes of the database and its -wal file. The error_code overload keeps a
    // missing -wal from throwing.
    const auto need = std::int64_t(fs::file_size(db) + fs::file_size(db + "-wal", ec));
    // The free space is tried at zero, at exactly the need and at one byte over. Only need + 1
    // passes, because the free space must exceed the need. In the two failing passes no target
    // file is left behind and err holds the no-space text.
    for (std::int64_t f : {std::int64_t(0), need, need + 1}) {
        SCOPED_TRACE(f);
        free = f;
        fs::remove(target);
        std::string err;
        const bool ok = CopyDbToBackup("ZEDOVMainCon", db, target, err);
        EXPECT_EQ(ok, f > need);
        EXPECT_EQ(fs::exists(target), ok);
        EXPECT_EQ(err, ok ? "" : msg::kNoDiskSpace);
        // The space check is made on the target's folder, here the application folder itself, not
        // on the source's folder.
        EXPECT_EQ(asked, app.app);
    }
    // The replacement is cleared before the missing-source case, so that case does not depend on
    // the lambda capturing this test's locals.
    SetFreeSpaceFunc({});
    // The refusal is logged at level 3/0 with its message code in brackets ahead of the text.
    EXPECT_EQ(app.log().front(),
              (std::pair<std::string, std::string>{"3/0", "[70021002]目标磁盘空间不足！"}));
    std::string err;
    EXPECT_FALSE(CopyDbToBackup("ZEDOVMainCon", app.app + "gone.db", target, err));
    EXPECT_EQ(err, msg::kNoSourceFile);
}

// A restore the connection does not come back from puts the previous file back, byte for byte,
// and opens the connection on it again.
TEST(BackupRestore, FailedReopenPutsThePreviousFileBack)
{
    AppFolder app;
    const std::string db = app.app + "ZEDOV/Data/ZEDOV.db";
    const std::string backup = app.app + "Backup_03_ZEDOVMainCon_20260504090807.mdb";
    std::string err;
    // The backup holds the connection's file before the update below, so a restore that stayed in
    // place would show a different name.
    ASSERT_TRUE(CopyDbToBackup("ZEDOVMainCon", db, backup, err)) << err;
    auto con = app.con("ZEDOVMainCon");
    con->execute("UPDATE T_PAYEE SET XM = '李娜'");
    // The file alone, as the restore finds it once the connection is closed.
    con->close();
    ASSERT_TRUE(conduit::settleSqliteFile(db, err)) << err;
    // These bytes are the reference: after each failed restore the database file must match them
    // exactly.
    const std::string before = bytesOf(db);
    con->reopen();

    struct Case
    {
        const char *what;
        OpenConFunc open;
        const char *text;
    };
    // Two ways the first reopen can fail. A refusal gives kOpenFailed. Answering true without
    // reopening leaves nothing readable, which the restore reports as kBackupUnfit.
    const Case cases[] = {
        {"refused", [](const std::string &, std::string &) { return false; }, msg::kOpenFailed},
        {"answers open but reads nothing", [](const std::string &, std::string &) { return true; },
         msg::kBackupUnfit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        // Only the first open goes to the case. Every later open reopens the real connection and
        // succeeds, which the putting-back of the previous file relies on.
        SetOpenConFunc([&](const std::string &name, std::string &e) {
            return ++calls == 1 ? c.open(name, e) : (app.con(name)->reopen(), true);
        });
        EXPECT_FALSE(RestoreDbFromBackup(app.app, "ZEDOVMainCon", db, backup, err));
        SetOpenConFunc({});
        EXPECT_EQ(err, c.text);
        // After a failure the file is unchanged, the connection is open again on the updated data,
        // and the Temp folder holds no leftovers.
        EXPECT_EQ(bytesOf(db), before);
        EXPECT_TRUE(con->isOpen());
        EXPECT_EQ(AppFolder::names(*con), std::vector<std::string>{"李娜"});
        EXPECT_TRUE(listing(app.app + "Temp").empty());
        // The connection is closed and settled again, so the next case starts from the same state
        // of the file that before was read from.
        con->close();
        ASSERT_TRUE(conduit::settleSqliteFile(db, err)) << err;
        con->reopen();
    }
    // Nothing stray is left beside the databases. Every entry in the data folder starts with one
    // of the two database names, which also admits their -wal and -shm companions.
    for (const auto &name : listing(app.app + "ZEDOV/Data"))
        EXPECT_TRUE(name.starts_with("ZEDOV.db") || name.starts_with("BJ.db")) << name;
}
