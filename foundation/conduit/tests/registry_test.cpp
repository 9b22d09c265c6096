// The registry of named connections, loading enciphered configuration files, on SQLite and MariaDB.

#include "qelv/conduit/registry.h"

#include "qelv/conduit/schema.h"
#include "qelv/lockbox/lockbox.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/dbconfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qelv;
using namespace qelv::conduit;
using namespace qelv::testsupport;

namespace {

// One scratch MariaDB database shared by every test in the file. The function-local static builds
// it on the first call only, so a run that never asks for it never makes it.
TempMariaDb &registryDb()
{
    static TempMariaDb db("registry");
    return db;
}

// Each case runs once per DbKind. Every run gets fresh temporary key and application folders.
class RegistryTest : public ::testing::TestWithParam<DbKind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keys.isValid() && app.isValid());
        // The last argument 1 overwrites any earlier value, so the lockbox enciphers and deciphers
        // with this run's own key folder.
        setenv("QELV_LOCKBOX_KEY_DIR", keys.path().toUtf8().constData(), 1);
        std::string ignored;
        // The registry outlives a test, so it is emptied before each one. The result is ignored
        // because an empty registry makes FreeADOCon return false.
        FreeADOCon(ignored);
        if (GetParam() == DbKind::MariaDb)
            QELV_REQUIRE_MARIADB(registryDb());
        // The trailing slash lets file names be appended directly. The same string is the base
        // folder given to InitADOCon.
        folder = app.path().toStdString() + "/";
        // An SQLite database file for entries that point at one.
        ConnectParams p;
        p.dbType = "SQLITE";
        p.path = folder + "main.db";
        // The file must exist before InitADOCon, because a missing database file makes the load
        // fail rather than be created.
        Connection::open(p)->execute("CREATE TABLE IF NOT EXISTS T (ID INTEGER)");
    }

    void TearDown() override
    {
        std::string ignored;
        FreeADOCon(ignored);
    }

    // On MariaDB the entry points at the shared database. Otherwise it is an "msaccess" entry
    // whose relative path main.db resolves against folder; that connection reports the Sqlite
    // kind.
    DbEntry entry(const std::string &name) const
    {
        if (GetParam() == DbKind::MariaDb)
            return DbEntry{name, "显示" + name, "MYSQL", mysqlDetails(registryDb())};
        return DbEntry{name, "显示" + name, "msaccess", accessDetails("main.db")};
    }

    // Enciphers xml into folder + fileName and returns the path for InitADOCon. A failed write is
    // recorded but does not stop the test.
    std::string write(const std::string &xml, const std::string &fileName = "DBConfig.xml")
    {
        const std::string path = folder + fileName;
        std::string err;
        EXPECT_TRUE(FileEncrypt(path, xml, err)) << err;
        return path;
    }

    QTemporaryDir keys, app;
    std::string folder;
};

// Names are kept in file order and compared regardless of case, so MAINAPPCON is dropped after
// MainAppCon. Off is disabled and is never checked. Bde registers but hands out no connection.
TEST_P(RegistryTest, RegistersEnabledEntriesOnceByName)
{
    DbEntry skipped{"Off", "off", "", {}, "0"}; // disabled: its missing parts do not matter
    DbEntry bde = entry("Bde");
    bde.conType = "BDE";
    DbEntry again = entry("MAINAPPCON"); // same name in other letter case: skipped
    again.display = "second";
    const std::string file = write(dbConfigXml({entry("MainAppCon"), skipped, bde, again}));

    std::string err;
    // "01" is the sub-application code stored on every entry this file registers.
    ASSERT_TRUE(InitADOCon(file, "01", folder, err)) << err;
    EXPECT_TRUE(err.empty());
    std::vector<std::string> names, displays;
    ASSERT_TRUE(GetADORegistry(&names, &displays));
    EXPECT_EQ(names, (std::vector<std::string>{"MainAppCon", "Bde"}));
    EXPECT_EQ(displays, (std::vector<std::string>{"显示MainAppCon", "显示Bde"}));

    // The lookup ignores letter case: "mainappcon" finds MainAppCon.
    auto con = GetADOCon("mainappcon", err);
    ASSERT_NE(con, nullptr) << err;
    // On MariaDB the expected kind is whatever testsupport::mariaDbKind reports, not
    // DbKind::MariaDb itself.
    EXPECT_EQ(con->kind(), GetParam() == DbKind::MariaDb ? testsupport::mariaDbKind() : GetParam());
    con->execute("CREATE TABLE IF NOT EXISTS T (ID INTEGER)");
    con->execute("INSERT INTO T (ID) VALUES (?)", {5});
    // GetDBType returns the DBTYPE text as written in the entry, not the connection kind.
    EXPECT_EQ(GetDBType("MainAppCon", err), GetParam() == DbKind::MariaDb ? "MYSQL" : "msaccess");

    err = "kept";
    EXPECT_EQ(GetADOCon("Bde", err), nullptr);
    EXPECT_EQ(err, "kept");
    EXPECT_EQ(GetADOCon("Nope", err), nullptr);
    EXPECT_EQ(err, "连接Nope不存在或没有初始化，请检查！");

    // A second sub-application with the same name is skipped; its own entry registers.
    const std::string file2 = write(dbConfigXml({entry("MainAppCon"), entry("SubCon")}), "Sub.xml");
    // MainAppCon is already held by "01", so only SubCon is added. That gives three entries:
    // MainAppCon and Bde under 01, SubCon under 02.
    ASSERT_TRUE(InitADOCon(file2, "02", folder, err)) << err;
    std::vector<TCon> entries;
    // Any output pointer may be null; only the ones given are filled.
    GetADORegistry(&names, nullptr, &entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].SubAppCode, "01");
    EXPECT_EQ(entries[2].SubAppCode, "02");

    // An unknown sub-application code fails with a message. Freeing "02" removes only SubCon,
    // leaving two names.
    EXPECT_FALSE(FreeADOConSubApp("09", err));
    EXPECT_EQ(err, "您所指定的子系统编号09不存在，请检查！");
    EXPECT_TRUE(FreeADOConSubApp("02", err));
    GetADORegistry(&names, nullptr);
    EXPECT_EQ(names.size(), 2u);
    // Freeing closes connections already handed out: the test still holds con, but it is shut.
    // Afterwards the registry reports nothing, a second free fails and lookups give the general
    // error.
    EXPECT_TRUE(FreeADOCon(err));
    EXPECT_FALSE(con->isOpen());
    EXPECT_FALSE(GetADORegistry(&names, nullptr));
    EXPECT_FALSE(FreeADOCon(err));
    EXPECT_EQ(GetADOCon("MainAppCon", err), nullptr);
    EXPECT_EQ(err, "获取数据库连接时出错，请检查！");
}

// The load stops at the first entry it cannot open, here an unsupported DB2 type. Entries before
// it stay registered and usable; Fourth and Fifth are never read.
TEST_P(RegistryTest, FirstFailingEntryStopsTheLoad)
{
    DbEntry bad = entry("Third");
    bad.dbType = "DB2";
    const std::string file = write(
        dbConfigXml({entry("First"), entry("Second"), bad, entry("Fourth"), entry("Fifth")}));
    std::string err;
    EXPECT_FALSE(InitADOCon(file, "01", folder, err));
    // rfind(..., 0) == 0 checks a prefix, because a detail follows the message.
    EXPECT_EQ(err.rfind("创建连接实例时出错，请检查！", 0), 0u) << err;
    std::vector<std::string> names;
    GetADORegistry(&names, nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second"}));
    EXPECT_NE(GetADOCon("Second", err), nullptr);
}

// The lambda names each instance Sqlite or MariaDb in test names.
INSTANTIATE_TEST_SUITE_P(Kinds, RegistryTest, ::testing::Values(DbKind::Sqlite, DbKind::MariaDb),
                         [](const auto &info) {
                             return info.param == DbKind::Sqlite ? "Sqlite" : "MariaDb";
                         });

// Unparameterised tests for file handling. No database file is made in SetUp, so tests that need
// one create it themselves.
class RegistryFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QELV_LOCKBOX_KEY_DIR", keys.path().toUtf8().constData(), 1);
        std::string ignored;
        FreeADOCon(ignored);
        folder = app.path().toStdString() + "/";
    }
    void TearDown() override
    {
        std::string ignored;
        FreeADOCon(ignored);
    }
    std::string write(const std::string &xml, const std::string &name = "c.xml")
    {
        std::string err;
        EXPECT_TRUE(FileEncrypt(folder + name, xml, err)) << err;
        return folder + name;
    }
    QTemporaryDir keys, app;
    std::string folder;
};

TEST_F(RegistryFileTest, MissingNodesAreNamed)
{
    Details noPassword = accessDetails("main.db");
    noPassword.erase(noPassword.begin() + 4); // PASSWORD: required although unused
    // Each pair holds a file and the node its error must name. A lower-case root is reported as a
    // missing DBCONFIG. Inside an entry, ENABLE is checked before DISPLAY, and DETAILS is missing
    // even when type and connection type are present.
    const std::pair<std::string, std::string> cases[] = {
        {"<dbconfig><DATABASES/></dbconfig>", "DBCONFIG"},
        {"<DBCONFIG><OTHER/></DBCONFIG>", "DATABASES"},
        {"<DBCONFIG><DATABASES><DATABASE><NAME>A</NAME></DATABASE></DATABASES></DBCONFIG>",
         "ENABLE"},
        {"<DBCONFIG><DATABASES><DATABASE><ENABLE>1</ENABLE><NAME>A</NAME></DATABASE></DATABASES></DBCONFIG>",
         "DISPLAY"},
        {dbConfigXml({DbEntry{"A", "a", "MSACCESS", noPassword}}), "PASSWORD"},
        {"<DBCONFIG><DATABASES><DATABASE><ENABLE>1</ENABLE><DISPLAY>a</DISPLAY><NAME>A</"
         "NAME><DBTYPE>MSACCESS</DBTYPE>"
         "<CONTYPE>ADO</CONTYPE></DATABASE></DATABASES></DBCONFIG>",
         "DETAILS"},
    };
    for (const auto &[xml, node] : cases) {
        // Every case overwrites the same c.xml.
        const std::string file = write(xml);
        std::string err;
        EXPECT_FALSE(InitADOCon(file, "01", folder, err)) << node;
        EXPECT_EQ(err, "子系统配置文件" + file + "中缺少" + node + "结点，请检查！");
    }
    // Nothing but an empty list: true, nothing registered.
    std::string err;
    EXPECT_TRUE(InitADOCon(write("<DBCONFIG><DATABASES/></DBCONFIG>"), "01", folder, err));
    // Presetting "x" shows the output vector is cleared, not appended to. An empty list still
    // counts as loaded, so the call returns true, unlike after FreeADOCon.
    std::vector<std::string> names{"x"};
    EXPECT_TRUE(GetADORegistry(&names, nullptr));
    EXPECT_TRUE(names.empty());
}

TEST_F(RegistryFileTest, EnableTruthValues)
{
    // True cases: integers other than zero, and "true" in any letter case with surrounding spaces.
    // False cases: zero, "false", empty, non-integer text such as "1.5", and other words such as
    // "yes".
    for (const char *t : {"1", "-1", "TRUE", "True", " true ", "7"})
        EXPECT_TRUE(ConfigTruth(t)) << t;
    for (const char *t : {"0", "false", "abc", "", "1.5", "yes"})
        EXPECT_FALSE(ConfigTruth(t)) << t;
}

TEST_F(RegistryFileTest, UnreadableFilesGiveTheCipherTexts)
{
    const std::string good = write(dbConfigXml({}));
    std::string err;
    // A missing file gives the load message with its path.
    EXPECT_FALSE(InitADOCon(folder + "missing.xml", "01", folder, err));
    EXPECT_EQ(err, "装载子系统配置文件" + folder + "missing.xml时出错，请检查！");

    QFile f(QString::fromStdString(good));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    QFile cut(QString::fromStdString(folder + "cut.xml"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Cutting the last 5 bytes gives the checksum message, not a decryption failure.
    cut.write(bytes.left(bytes.size() - 5));
    cut.close();
    EXPECT_FALSE(InitADOCon(folder + "cut.xml", "01", folder, err));
    EXPECT_EQ(err, "解密源文件时校验码检查不一致。");

    QFile plain(QString::fromStdString(folder + "plain.xml"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("<DBCONFIG><DATABASES/></DBCONFIG>");
    plain.close();
    // A file never enciphered fails decryption outright.
    EXPECT_FALSE(InitADOCon(folder + "plain.xml", "01", folder, err));
    EXPECT_EQ(err, "解密源文件时失败。");

    QTemporaryDir otherKeys;
    setenv("QELV_LOCKBOX_KEY_DIR", otherKeys.path().toUtf8().constData(), 1);
    std::string reason;
    // A system key is made in the new folder, so the good file is deciphered with a wrong key
    // rather than with no key. That gives the same checksum message as a truncated file.
    ASSERT_TRUE(lockbox::ensureKey(lockbox::kSystemKeyName, reason));
    EXPECT_FALSE(InitADOCon(good, "01", folder, err));
    EXPECT_EQ(err, "解密源文件时校验码检查不一致。");

    const std::string notXml = write("this is not xml <");
    // The original keys come back, so bad.xml deciphers and fails only when parsed as XML, with
    // the path in the message.
    setenv("QELV_LOCKBOX_KEY_DIR", keys.path().toUtf8().constData(), 1);
    EXPECT_FALSE(InitADOCon(write("this is not xml <", "bad.xml"), "01", folder, err));
    EXPECT_EQ(err, "解析子系统配置文件" + folder + "bad.xml时出错，请检查！");

    // Return codes map to texts: 7 gives an empty string, -11 the encryption failure text.
    EXPECT_EQ(GetEncryptDecryptRetMsg(7), "");
    EXPECT_EQ(GetEncryptDecryptRetMsg(-11), "加密源文件过程中出现错误。");
    // Only the enciphered files are in the folder: no plain copy anywhere.
    for (const QString &name : QDir(app.path()).entryList(QDir::Files)) {
        QFile g(app.filePath(name));
        ASSERT_TRUE(g.open(QIODevice::ReadOnly));
        // plain.xml is skipped because the test wrote it in clear itself.
        if (name != "plain.xml") {
            EXPECT_FALSE(g.readAll().contains("DBCONFIG")) << name.toStdString();
        }
    }
}

TEST_F(RegistryFileTest, AccessPathsResolveAgainstTheFolder)
{
    // The "mdb" file is an SQLite database. Both the MSACCESS and ACCESS type names open it.
    QDir(app.path()).mkpath("Data");
    ConnectParams p;
    p.dbType = "SQLITE";
    p.path = folder + "Data/main.mdb";
    Connection::open(p)->execute("CREATE TABLE T (ID INTEGER)");
    const std::string absolute = folder + "abs.db";
    p.path = absolute;
    Connection::open(p)->execute("CREATE TABLE A (ID INTEGER)");

    // The relative path uses backslashes and still resolves under folder/Data. The absolute path
    // is used as given.
    const std::string file = write(
        dbConfigXml({DbEntry{"Rel", "r", "MSACCESS", accessDetails("Data\\main.mdb")},
                     DbEntry{"Abs", "a", "ACCESS", accessDetails(absolute)}}));
    std::string err;
    ASSERT_TRUE(InitADOCon(file, "01", folder, err)) << err;
    EXPECT_TRUE(GetADOCon("Rel", err)->hasTable("T"));
    EXPECT_TRUE(GetADOCon("Abs", err)->hasTable("A"));

    // A missing database file is not created behind the operator's back.
    const std::string file2 = write(dbConfigXml({DbEntry{"Gone", "g", "MSACCESS",
                                                         accessDetails("Data\\gone.mdb")}}),
                                    "g.xml");
    EXPECT_FALSE(InitADOCon(file2, "02", folder, err));
    EXPECT_EQ(err.rfind("创建连接实例时出错，请检查！", 0), 0u);
    // The failed load leaves no file behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "Data/gone.mdb")));
}

TEST_F(RegistryFileTest, RefusingServerGivesItsCodeWithoutThePassword)
{
    TempMariaDb &db = registryDb();
    QELV_REQUIRE_MARIADB(db);
    // The first details give the client's can't-connect codes 2002 or 2003, the second the
    // server's access-denied 1045. Neither message may contain the password.
    DbEntry e{"Srv", "s", "MYSQL", mysqlDetails(db, 1, "Pw-Not-Shown-42")};
    std::string err;
    EXPECT_FALSE(InitADOCon(write(dbConfigXml({e})), "01", folder, err));
    EXPECT_EQ(err.rfind("创建连接实例时出错，请检查！", 0), 0u);
    EXPECT_TRUE(err.find("2002") != std::string::npos || err.find("2003") != std::string::npos)
        << err;
    EXPECT_EQ(err.find("Pw-Not-Shown-42"), std::string::npos);

    DbEntry wrong{"Srv", "s", "MYSQL", mysqlDetails(db, 0, "Pw-Not-Shown-42")};
    EXPECT_FALSE(InitADOCon(write(dbConfigXml({wrong})), "01", folder, err));
    EXPECT_NE(err.find("1045"), std::string::npos) << err;
    EXPECT_EQ(err.find("Pw-Not-Shown-42"), std::string::npos);
}

} // namespace
