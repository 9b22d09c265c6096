// The log in database mode on SQLite and MariaDB, and in file mode.

#include "qelv/keystone/log.h"

#include "fixture.h"

#include "qelv/core/gbk.h"
#include "qelv/keystone/logexports.h"
#include "qelv/testsupport/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fstream>

#include <dlfcn.h>

using namespace qelv;
using namespace qelv::keystone;
using namespace qelv::keystone::testing;

namespace {

// Runs each log test on both kinds, with MainAppCon and an empty XT_LOG from DbFixture.
class LogDbTest : public DbFixture
{};

TEST_P(LogDbTest, ThresholdSelectsTheLevelsWritten)
{
    // The MODULENAME column is filled from gsCurFuncCode.
    shellState().gsCurFuncCode = "03031-03-02-00-00";
    // An operator code with quotes and a statement in it. It is read back verbatim later, and the
    // rows are still counted, so it is stored as data.
    user.setStringParameter("CZY_DM", "op'); DELETE FROM XT_LOG; --");
    struct Case
    {
        const char *saveMode;
        const char *threshold;
        bool fatal, error, warn, info, debug;
    };
    // The threshold names are matched exactly: "warn" in lower case lets only Fatal through. "DB"
    // in upper case and "none" write nothing and answer false.
    const Case cases[] = {
        {"", "", true, true, true, false, false}, // defaults: db, WARN
        {"db", "WARN", true, true, true, false, false},
        {"db", "DEBUG", true, true, true, true, true},
        {"db", "ERROR", true, true, false, false, false},
        {"db", "warn", true, false, false, false, false},
        {"DB", "DEBUG", false, false, false, false, false},
        {"none", "DEBUG", false, false, false, false, false},
    };
    // A true answer means one row was written. The wanted rows add up to 3+3+5+2+1+0+0 = 14.
    int rows = 0;
    for (const auto &c : cases) {
        SetSysConfigParam("LogConfig", "SaveMode", c.saveMode);
        SetSysConfigParam("LogConfig", "DBThreshold", c.threshold);
        const bool got[5] = {Fatal("0", "f"), Error("0", "e"), Warn("1", "w"), Info("1", "i"),
                             Debug("0", "d")};
        const bool want[5] = {c.fatal, c.error, c.warn, c.info, c.debug};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(got[i], want[i]) << c.saveMode << "/" << c.threshold << " level " << i;
            rows += want[i] ? 1 : 0;
        }
    }
    EXPECT_EQ(count("XT_LOG"), rows);

    con->execute("DELETE FROM XT_LOG");
    SetSysConfigParam("LogConfig", "SaveMode", "db");
    SetSysConfigParam("LogConfig", "DBThreshold", "INFO");
    const DateTime before = DateTime::now();
    // Info is level 6. ZXTMC holds the shell entry's SUBAPPNAME, and a single quote in the message
    // is stored as a double quote.
    ASSERT_TRUE(Info("1", "it's 扣缴 done"));
    auto q = con->query("SELECT * FROM XT_LOG");
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("LOGTYPE").toString(), "1");
    EXPECT_EQ(q.field("LOGLEVEL").toString(), "6");
    EXPECT_EQ(q.field("ZXTMC").toString(), "主程序");
    EXPECT_EQ(q.field("MODULENAME").toString(), "03031-03-02-00-00");
    EXPECT_EQ(q.field("CZY").toString(), "op'); DELETE FROM XT_LOG; --");
    EXPECT_EQ(q.field("MESSAGE").toString(), "it\"s 扣缴 done");
    const DateTime at = q.field("LOGTIME").toDateTime();
    // Allows five seconds between the stored time and the time taken just before the call.
    EXPECT_LE(std::abs(at.days() - before.days()) * 86400, 5.0);
}

// A module reaches the log through the C exports it finds in the Keystone library.
TEST_P(LogDbTest, ModulesWriteThroughTheCExports)
{
    // RTLD_NOLOAD only gives a handle if libKeystone.so is already loaded by this test binary. It
    // never loads another copy.
    void *keystone = dlopen("libKeystone.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(keystone, nullptr) << dlerror();
    struct Export
    {
        const char *name;
        const char *level;
    };
    const Export exports[] = {{"Fatal", "0"},
                              {"Error", "3"},
                              {"Warn", "4"},
                              {"Info", "6"},
                              {"Debug", "7"}};
    SetSysConfigParam("LogConfig", "SaveMode", "db");
    // DEBUG lets all five exports write, so each must add exactly one row.
    SetSysConfigParam("LogConfig", "DBThreshold", "DEBUG");
    for (const Export &e : exports) {
        auto fn = reinterpret_cast<QelvLogFn>(dlsym(keystone, e.name));
        ASSERT_NE(fn, nullptr) << e.name;
        con->execute("DELETE FROM XT_LOG");
        EXPECT_TRUE(fn("1", "模块的'记录")) << e.name;
        auto q = con->query("SELECT * FROM XT_LOG");
        ASSERT_EQ(q.recordCount(), 1) << e.name;
        EXPECT_EQ(q.field("LOGLEVEL").toString(), e.level);
        EXPECT_EQ(q.field("LOGTYPE").toString(), "1");
        EXPECT_EQ(q.field("MESSAGE").toString(), "模块的\"记录");
        // Null texts count as empty; a level above the threshold writes nothing.
        con->execute("DELETE FROM XT_LOG");
        // Null type and message count as empty: the call succeeds and stores an empty MESSAGE.
        EXPECT_TRUE(fn(nullptr, nullptr)) << e.name;
        EXPECT_EQ(con->query("SELECT MESSAGE FROM XT_LOG").field("MESSAGE").toString(), "");
    }
    SetSysConfigParam("LogConfig", "DBThreshold", "ERROR");
    auto warn = reinterpret_cast<QelvLogFn>(dlsym(keystone, "Warn"));
    // Under ERROR, Warn writes nothing and answers false.
    EXPECT_FALSE(warn("0", "below the threshold"));
    // A failing write answers false; nothing is thrown across the export.
    con->execute("DROP TABLE XT_LOG");
    auto error = reinterpret_cast<QelvLogFn>(dlsym(keystone, "Error"));
    EXPECT_FALSE(error("0", "lost"));
    // Balances the reference taken by the dlopen call above.
    dlclose(keystone);
}

TEST_P(LogDbTest, MissingTableOrConnectionGivesFalse)
{
    con->execute("DROP TABLE XT_LOG");
    EXPECT_FALSE(Error("0", "lost"));
    std::string err;
    conduit::FreeADOCon(err);
    EXPECT_FALSE(Fatal("0", "no connection"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LogDbTest,
                         ::testing::Values(conduit::DbKind::Sqlite, conduit::DbKind::MariaDb),
                         kindName);

// Decodes the records of a log file: six fields each, GBK converted to UTF-8.
std::vector<std::vector<std::string>> records(const std::string &path)
{
    const std::string data = testsupport::readFile(path);
    std::vector<std::vector<std::string>> out;
    // Each record is 126 bytes made of six slots of 20+6+11+9+13+67 bytes. Each slot starts with a
    // length byte, followed by up to slot-1 GBK bytes. A trailing partial record is ignored by the
    // loop bound.
    const int sizes[6] = {20, 6, 11, 9, 13, 67};
    for (std::size_t at = 0; at + 126 <= data.size(); at += 126) {
        std::vector<std::string> rec;
        std::size_t f = at;
        for (int s : sizes) {
            const auto len = static_cast<unsigned char>(data[f]);
            rec.push_back(text::fromGbk(data.substr(f + 1, len)));
            f += static_cast<std::size_t>(s);
        }
        out.push_back(rec);
    }
    return out;
}

class LogFileTest
    : public ::testing::Test
    , public ShellFixture
{
protected:
    void SetUp() override
    {
        file = folder + "QelvApp.log";
        SetSysConfigParam("LogConfig", "SaveMode", "file");
        SetSysConfigParam("LogConfig", "File", file);
        // The FATAL threshold is set here, yet every level still writes to the file, so the
        // threshold does not filter file mode.
        SetSysConfigParam("LogConfig", "DBThreshold", "FATAL");
        user.setStringParameter("CZY_DM", "001");
    }
    std::string file;
};

TEST_F(LogFileTest, EveryLevelAddsTwoRecords)
{
    EXPECT_TRUE(Debug("0", "first"));
    // 252 bytes is two records: each call writes a dash separator record and then its own entry.
    EXPECT_EQ(QFileInfo(QString::fromStdString(file)).size(), 252);
    EXPECT_TRUE(Info("1", "second"));
    EXPECT_TRUE(Warn("9", "third"));
    EXPECT_TRUE(Error("0", "fourth"));
    EXPECT_TRUE(Fatal("0", "fifth"));
    EXPECT_EQ(QFileInfo(QString::fromStdString(file)).size(), 5 * 252);

    const auto recs = records(file);
    ASSERT_EQ(recs.size(), 10u);
    // The separator fills each slot to its capacity (19, 5, 10, 8, 12 bytes) except the message
    // slot, which holds 38 dashes.
    EXPECT_EQ(recs[0], (std::vector<std::string>{"-------------------", "-----", "----------",
                                                 "--------", "------------", std::string(38, '-')}));
    EXPECT_EQ(recs[1][1], "Debug");
    EXPECT_EQ(recs[1][2], "001");
    EXPECT_EQ(recs[1][3], "系统日志");
    EXPECT_EQ(recs[1][4], "主程序");
    EXPECT_EQ(recs[1][5], "first");
    DateTime dt;
    EXPECT_TRUE(DateTime::tryParse(recs[1][0], dt));
    // Log type "0" and "1" give two different labels in the fourth field, while type "9" leaves it
    // empty.
    EXPECT_EQ(recs[3][3], "操作日志");
    EXPECT_EQ(recs[5][3], "");
    EXPECT_EQ(recs[9][1], "Fatal");
}

TEST_F(LogFileTest, FieldsAreCutOnCharactersAndCommasShift)
{
    const std::string longText = std::string(60, 'a') + "扣缴义务人"; // 60 + 10 GBK bytes
    // The message slot holds at most 66 bytes. Of the 70 bytes, 60 + 3 characters × 2 = 66 fit,
    // and the cut stays on a character boundary.
    ASSERT_TRUE(Info("0", longText));
    ASSERT_TRUE(Info("0", "before, after"));
    user.setStringParameter("CZY_DM", "a,b");
    ASSERT_TRUE(Info("0", "m"));
    const auto recs = records(file);
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[1][5], std::string(60, 'a') + "扣缴义"); // 66 bytes, no half character
    // A comma moves the following text into the next field, and text beyond the sixth field is
    // lost. "before, after" keeps only "before", and operator "a,b" pushes the type label and the
    // sub-application name one field right.
    EXPECT_EQ(recs[3][5], "before");
    EXPECT_EQ(recs[5][2], "a");
    EXPECT_EQ(recs[5][3], "b");
    EXPECT_EQ(recs[5][4], "系统日志");
    EXPECT_EQ(recs[5][5], "主程序");
}

TEST_F(LogFileTest, FullFileIsSetAsideUnderTheFirstFreeName)
{
    SetSysConfigParam("LogConfig", "MaxFileSize", "0.0001"); // about 105 bytes
    ASSERT_TRUE(Info("0", "one"));
    // After "one" the file is 252 bytes, more than about 105, so the next write sets it aside.
    // "1.bak" is already taken, so it goes to "2.bak".
    std::ofstream(file + "1.bak") << "taken";
    ASSERT_TRUE(Info("0", "two"));
    EXPECT_EQ(QFileInfo(QString::fromStdString(file)).size(), 252);
    EXPECT_EQ(records(file)[1][5], "two");
    EXPECT_EQ(records(file + "2.bak")[1][5], "one");

    SetSysConfigParam("LogConfig", "MaxFileSize", "abc");
    // A non-numeric size limit and a directory that does not exist each make the write answer
    // false.
    EXPECT_FALSE(Info("0", "three"));
    SetSysConfigParam("LogConfig", "File", folder + "no/such/dir/x.log");
    SetSysConfigParam("LogConfig", "MaxFileSize", "50");
    EXPECT_FALSE(Info("0", "four"));
}

} // namespace
