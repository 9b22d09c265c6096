// Online copies of SQLite databases and the read-only check of database files.

#include "qelv/conduit/database.h"
#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

using namespace qelv;
using namespace qelv::conduit;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<Connection> openSqlite(const std::string &path)
{
    ConnectParams p;
    p.dbType = "SQLITE";
    p.path = path;
    return Connection::open(p);
}

// The names in folder; with skip, those not starting with it.
std::set<std::string> listing(const fs::path &folder, const std::string &skip = {})
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (skip.empty() || !name.starts_with(skip))
            names.insert(name);
    }
    return names;
}

std::string bytesOf(const fs::path &file)
{
    std::string bytes;
    testsupport::readFile(file, bytes);
    return bytes;
}

// Only the first field of the first row is read, as an integer.
std::int64_t scalar(Connection &con, const std::string &sql)
{
    return con.query(sql).field(0).toInt();
}

} // namespace

// The copy is taken while another connection keeps committing rows: it is one snapshot holding
// every row committed before it began, with no log beside it.
TEST(SqliteBackup, CopyIsOneConsistentSnapshotThatStandsAlone)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const std::string livePath = (folder / "live.db").string();
    auto live = openSqlite(livePath);
    live->execute("CREATE TABLE T (ID INTEGER PRIMARY KEY, V VARCHAR(200))");
    // Two hundred rows of 150 characters give the database several pages for the copy to walk.
    for (int i = 1; i <= 200; ++i)
        live->execute("INSERT INTO T (ID, V) VALUES (?, ?)",
                      {Variant(std::int64_t(i)), Variant(std::string(150, 'a'))});

    std::atomic<std::int64_t> committed{200};
    std::atomic<bool> stop{false};
    // The writer commits one row per transaction, and committed holds the last ID it committed, so
    // every ID up to that value is in the database.
    std::thread writer([&] {
        auto w = openSqlite(livePath);
        for (std::int64_t id = 201; !stop; ++id) {
            w->begin();
            w->execute("INSERT INTO T (ID, V) VALUES (?, ?)",
                       {Variant(id), Variant(std::string(150, 'b'))});
            w->commit();
            committed = id;
        }
    });
    // The copy starts only after at least 200 more commits, so it runs while the writer is still
    // committing.
    while (committed < 400)
        std::this_thread::yield();
    const std::int64_t before = committed;
    const fs::path copy = folder / "copy.mdb";
    live->backupTo(copy.string());
    stop = true;
    writer.join();

    std::vector<std::string> tables;
    std::string err;
    ASSERT_TRUE(checkSqliteFile(copy.string(), &tables, err)) << err;
    EXPECT_EQ(tables, std::vector<std::string>{"T"});
    // Bytes 18 and 19 of an SQLite header are the write and read format versions: 1 is the
    // rollback journal and 2 the write-ahead log, so 1 and 1 show that the copy needs no log file.
    const std::string header = bytesOf(copy).substr(18, 2);
    EXPECT_EQ(header, std::string("\x01\x01", 2)) << "the copy is marked for a write-ahead log";
    {
        auto c = openSqlite(copy.string());
        EXPECT_EQ(c->query("PRAGMA integrity_check").field(0).toString(), "ok");
        const std::int64_t rows = scalar(*c, "SELECT COUNT(*) FROM T");
        EXPECT_GE(rows, before);
        // IDs run from 1 without gaps, so a maximum equal to the count means no committed row is
        // missing from the snapshot.
        EXPECT_EQ(scalar(*c, "SELECT MAX(ID) FROM T"), rows) << "rows missing inside the copy";
    }
    // A second copy replaces the first whole.
    live->backupTo(copy.string());
    auto again = openSqlite(copy.string());
    // With the writer stopped, the second copy holds exactly the last committed ID's worth of
    // rows.
    EXPECT_EQ(scalar(*again, "SELECT COUNT(*) FROM T"), committed.load());
    again->close();
    // Besides the live database and its own side files, only the copy itself may be in the folder:
    // nothing is left beside the copy.
    for (const auto &name : listing(folder))
        EXPECT_TRUE(name.starts_with("live.db") || name == "copy.mdb") << name;
}

TEST(SqliteBackup, FailedCopyLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    auto live = openSqlite((folder / "live.db").string());
    live->execute("CREATE TABLE T (ID INTEGER)");
    const fs::path target = folder / "Backup.mdb";
    testsupport::writeFile(target, "the earlier backup");
    // The live database's own files are skipped because they can appear and disappear while it is
    // open; everything else must stay as it was.
    const auto before = listing(folder, "live.db");

    struct Case
    {
        const char *what;
        std::function<void()> copy;
    };
    // The cases run in order, and the first closes live, so the second opens a fresh connection to
    // copy from.
    const Case cases[] = {
        {"closed connection",
         [&] {
             live->close();
             live->backupTo(target.string());
         }},
        {"missing folder",
         [&] {
             openSqlite((folder / "live.db").string())->backupTo((folder / "no/x.mdb").string());
         }},
        {"missing source",
         [&] { backupSqliteFile((folder / "gone.db").string(), target.string()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.copy(), DbError);
        EXPECT_EQ(bytesOf(target), "the earlier backup");
        // Each failure must leave the earlier backup's bytes and the folder listing exactly as
        // they were.
        EXPECT_EQ(listing(folder, "live.db"), before);
    }
}

// The check reads a file as it is: nothing is written into it or created beside it.
TEST(SqliteFileCheck, TellsSoundDatabasesFromOtherFilesWithoutTouchingThem)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    auto live = openSqlite((folder / "live.db").string());
    live->execute("CREATE TABLE A (ID INTEGER); CREATE TABLE B (ID INTEGER)");
    for (int i = 0; i < 300; ++i)
        live->execute("INSERT INTO A (ID) VALUES (?)", {Variant(std::int64_t(i))});
    live->backupTo((folder / "good.mdb").string());
    testsupport::writeFile(folder / "text.mdb", std::string(3000, 'x'));
    testsupport::writeFile(folder / "empty.mdb", "");
    // cut.mdb keeps only the first 5000 bytes of a real database, a truncated file.
    testsupport::writeFile(folder / "cut.mdb", bytesOf(folder / "good.mdb").substr(0, 5000));
    // A live file read alone: its tables are still in the log beside it.
    auto fresh = openSqlite((folder / "fresh.db").string());
    fresh->execute("CREATE TABLE C (ID INTEGER)");

    struct Case
    {
        const char *file;
        bool sound;
        std::vector<std::string> tables;
    };
    // An empty file and the freshly written fresh.db count as sound with no tables; text,
    // truncated and missing files count as unsound.
    const Case cases[] = {
        {"good.mdb", true, {"A", "B"}}, {"fresh.db", true, {}}, {"empty.mdb", true, {}},
        {"text.mdb", false, {}},        {"cut.mdb", false, {}}, {"missing.mdb", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = folder / c.file;
        const auto names = listing(folder);
        const std::string bytes = bytesOf(file);
        // The list starts with a dummy entry, so the sound cases prove the check replaces its
        // contents rather than appending to them.
        std::vector<std::string> tables{"left"};
        std::string err;
        EXPECT_EQ(checkSqliteFile(file.string(), &tables, err), c.sound) << err;
        if (c.sound)
            EXPECT_EQ(tables, c.tables);
        else
            EXPECT_FALSE(err.empty());
        // The file's bytes and the folder listing are compared before and after each check to show
        // nothing was written or created.
        EXPECT_EQ(bytesOf(file), bytes);
        EXPECT_EQ(listing(folder), names);
    }

    // A database file nothing holds open is copied the same way.
    live->close();
    // The source is closed here, so this copies a file that no connection holds.
    backupSqliteFile((folder / "live.db").string(), (folder / "closed.mdb").string());
    auto c = openSqlite((folder / "closed.mdb").string());
    EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM A"), 300);
}

// Settling leaves the file alone as the whole database, or refuses while another connection
// holds it.
TEST(SqliteFileCheck, SettleRefusesAFileAnotherConnectionHolds)
{
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "live.db";
    auto live = openSqlite(file.string());
    live->execute("CREATE TABLE A (ID INTEGER)");
    live->execute("INSERT INTO A (ID) VALUES (7)");
    std::string err;
    // While live holds the file, settling fails with a message, and the data stays readable
    // through live.
    EXPECT_FALSE(settleSqliteFile(file.string(), err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(scalar(*live, "SELECT COUNT(*) FROM A"), 1);
    live->close();
    err.clear();
    EXPECT_TRUE(settleSqliteFile(file.string(), err)) << err;
    // After settling, only the main file is left, and the check finds table A in it, so the
    // settled file holds the whole database.
    EXPECT_EQ(listing(file.parent_path()), std::set<std::string>{"live.db"});
    std::vector<std::string> tables;
    EXPECT_TRUE(checkSqliteFile(file.string(), &tables, err)) << err;
    EXPECT_EQ(tables, std::vector<std::string>{"A"});
    // A file that does not exist cannot be settled.
    EXPECT_FALSE(settleSqliteFile((file.parent_path() / "gone.db").string(), err));
}
