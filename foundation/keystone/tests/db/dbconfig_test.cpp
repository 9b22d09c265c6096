// The database-configuration file: load into bags, save back, single values, private
// connections and the list of database files.

#include "fixture.h"

#include "qelv/core/gbk.h"
#include "qelv/keystone/dbinterface.h"
#include "qelv/lockbox/lockbox.h"

#include <QDir>
#include <QFile>

using namespace qelv;
using namespace qelv::keystone;
using namespace qelv::keystone::testing;
using testsupport::DbEntry;
using testsupport::Details;

namespace {

class DbConfigTest
    : public ::testing::Test
    , public ShellFixture
{
protected:
    // Records a failed decryption as a non-fatal expectation and still returns whatever text it
    // produced.
    std::string plainText()
    {
        std::string text, err;
        EXPECT_TRUE(conduit::FileDecrypt(configFile(), text, err)) << err;
        return text;
    }

    // Gives null for an absent name; the tests dereference it directly only after a load has been
    // asserted.
    static TDataVO *entry(TDataVO &vo, const char *name) { return vo.getObject<TDataVO>(name); }
};

// Every kind of entry: Access, MySQL, SQL Server, Oracle, an unknown type, a non-ADO entry, a
// disabled one.
std::vector<DbEntry> allKinds()
{
    Details sqlServer{{"PROVIDER", "SQLOLEDB"},
                      {"DATASOURCE", "srv"},
                      {"PERSIST_SECURITY_INFO", "True"},
                      {"USERID", "sa"},
                      {"PASSWORD", "sql-pw"},
                      {"INITIAL_CATALOG", "kj"},
                      {"PORT", "1433"}};
    Details oracle{{"PROVIDER", "OraOLEDB"},
                   {"DATASOURCE", "orcl"},
                   {"PERSIST_SECURITY_INFO", "True"},
                   {"USERID", "scott"},
                   {"PASSWORD", "tiger"}};
    // An entry of a type the loader does not know; the round trip expects its user and password to
    // survive a save even though they are not read into the bag.
    Details unknown{{"PROVIDER", "X"},
                    {"DATASOURCE", "db2host"},
                    {"PERSIST_SECURITY_INFO", "False"},
                    {"USERID", "db2user"},
                    {"PASSWORD", "db2-secret"}};
    // Its credentials sit inside DATASOURCE, with no USERID key; the round trip expects the bag to
    // read USERID as empty.
    Details mysql{{"PROVIDER", "MySQLProv"},
                  {"DATASOURCE", "Server=h;Uid=u;Pwd=my-pw"},
                  {"PERSIST_SECURITY_INFO", "False"}};
    // The main display and path are padded with spaces so the test can show the loader trims them.
    // Off is the entry disabled with "0", and the later listing test leaves it out.
    return {DbEntry{"MainAppCon", " 主数据库 ", "MSACCESS",
                    testsupport::accessDetails(" Data\\main.mdb ")},
            DbEntry{"My", "m", "MYSQL", mysql},
            DbEntry{"Sql", "s", "MSSQLSERVER", sqlServer},
            DbEntry{"Ora", "o", "ORACLE", oracle},
            DbEntry{"Db2", "d", "DB2", unknown},
            DbEntry{"Bde",
                    "b",
                    "MSACCESS",
                    {{"DATASOURCE", "bde.db"}, {"ANYTHING", "kept"}},
                    "1",
                    "BDE",
                    "note"},
            DbEntry{"Off", "x", "MSACCESS", testsupport::accessDetails("off.mdb"), "0"}};
}

TEST_F(DbConfigTest, RoundTripKeepsEveryField)
{
    // The backup path is padded as well; its trimmed value is checked in ExtraVO.
    writeConfig(testsupport::dbConfigXml(allKinds(), " Backup ", "backup.log"));
    TDataVO vo;
    std::string err;
    ASSERT_TRUE(LoadDBToVO(configFile(), &vo, err)) << err;
    EXPECT_TRUE(err.empty());
    TDataVO *main = entry(vo, "MainAppCon");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getStringParameter("DISPLAY", "?"), "主数据库");
    EXPECT_EQ(main->getStringParameter("DATASOURCE", "?"), "Data\\main.mdb");
    EXPECT_EQ(main->getStringParameter("MODE", "?"), "ReadWrite");
    EXPECT_EQ(entry(vo, "Sql")->getStringParameter("PORT", "?"), "1433");
    // Its password is likewise absent from the bag, yet "Pwd=my-pw" is still found in the saved
    // text below.
    EXPECT_EQ(entry(vo, "My")->getStringParameter("USERID", "?"), ""); // not read for MYSQL
    // Empty in the bag, though the text check after saving still finds this password in the file.
    EXPECT_EQ(entry(vo, "Db2")->getStringParameter("PASSWORD", "?"), "");
    // An entry of another connection type does not get PROVIDER read, while its COMMENT is read.
    EXPECT_EQ(entry(vo, "Bde")->getStringParameter("PROVIDER", "?"), "");
    EXPECT_EQ(entry(vo, "Bde")->getStringParameter("COMMENT", "?"), "note");
    EXPECT_EQ(entry(vo, "Off")->getStringParameter("ENABLE", "?"), "0");
    // The backup settings are loaded into their own bag, named ExtraVO, rather than into a
    // connection entry.
    EXPECT_EQ(entry(vo, "ExtraVO")->getStringParameter("DATABACKUP_PATH", "?"), "Backup");

    // Change two values, save, load again.
    main->setStringParameter("DISPLAY", "新名称");
    entry(vo, "Sql")->setStringParameter("PASSWORD", "new-pw");
    ASSERT_TRUE(SaveVOToDB(configFile(), &vo, err)) << err;
    TDataVO again;
    ASSERT_TRUE(LoadDBToVO(configFile(), &again, err)) << err;
    // The two sides use different defaults, "?" and "!", so a key missing from either bag fails
    // instead of matching on defaults.
    for (const char *name : {"MainAppCon", "My", "Sql", "Ora", "Db2", "Bde", "Off"}) {
        for (const char *key : {"DISPLAY", "NAME", "ENABLE", "DBTYPE", "CONTYPE", "COMMENT",
                                "PROVIDER", "DATASOURCE", "PERSIST_SECURITY_INFO", "USERID",
                                "PASSWORD", "JET_OLEDB_PASSWORD", "MODE", "INITIAL_CATALOG", "PORT"})
            EXPECT_EQ(entry(again, name)->getStringParameter(key, "?"),
                      entry(vo, name)->getStringParameter(key, "!"))
                << name << "." << key;
    }
    const std::string text = plainText();
    // The unknown type keeps its user and password; the non-ADO entry its DETAILS.
    EXPECT_NE(text.find("db2user"), std::string::npos);
    EXPECT_NE(text.find("db2-secret"), std::string::npos);
    EXPECT_NE(text.find("<ANYTHING>kept</ANYTHING>"), std::string::npos);
    EXPECT_NE(text.find("Pwd=my-pw"), std::string::npos);
    EXPECT_NE(text.find("new-pw"), std::string::npos);
    // No password in clear on disk.
    for (const QString &name : QDir(app.path()).entryList(QDir::Files)) {
        QFile f(app.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains("new-pw") || bytes.contains("db2-secret"))
            << name.toStdString();
    }
}

TEST_F(DbConfigTest, GbkFileStaysGbk)
{
    // The file declares GBK and is written in GBK bytes; the display must come back as readable
    // text after loading.
    writeConfig(
        text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><DBCONFIG><DATABASES>" +
                    DbEntry{"A", "扣缴", "MSACCESS", testsupport::accessDetails("a.mdb")}.xml() +
                    "</DATABASES><DATABACKUP_PATH/><DATABACKUP_LOG/></DBCONFIG>"));
    TDataVO vo;
    std::string err;
    ASSERT_TRUE(LoadDBToVO(configFile(), &vo, err)) << err;
    EXPECT_EQ(entry(vo, "A")->getStringParameter("DISPLAY", ""), "扣缴");
    entry(vo, "A")->setStringParameter("DISPLAY", "义务人");
    ASSERT_TRUE(SaveVOToDB(configFile(), &vo, err)) << err;
    // The new name is searched for in its GBK form, which shows the save kept the file's encoding.
    EXPECT_NE(plainText().find(text::toGbk("义务人")), std::string::npos);
    TDataVO again;
    ASSERT_TRUE(LoadDBToVO(configFile(), &again, err));
    EXPECT_EQ(entry(again, "A")->getStringParameter("DISPLAY", ""), "义务人");
}

TEST_F(DbConfigTest, MissingPartsAndBadFiles)
{
    std::string err;
    TDataVO vo;
    // Lower-case root: loads here, fails where the name is compared exactly.
    writeConfig("<dbconfig><DATABASES/><DATABACKUP_PATH/></dbconfig>");
    ASSERT_TRUE(LoadDBToVO(configFile(), &vo, err));
    // The load still succeeds but reports the missing node, and no ExtraVO bag is created.
    EXPECT_EQ(err, "子系统配置文件" + configFile() + "中缺少DATABACKUP_LOG结点，请检查！");
    EXPECT_EQ(vo.getObject<TDataVO>("ExtraVO"), nullptr);
    err.clear();
    // The same file cannot be saved back.
    EXPECT_FALSE(SaveVOToDB(configFile(), &vo, err));
    EXPECT_EQ(err, "写子系统配置文件" + configFile() + "时出错，请检查！");
    std::vector<std::string> names, displays, types, paths;
    err.clear();
    EXPECT_FALSE(GetADOConNamePath("01", names, displays, types, paths, err));
    EXPECT_EQ(err, "子系统配置文件" + configFile() + "中缺少DBCONFIG结点，请检查！");

    // A missing DETAILS child for the type.
    Details noMode = testsupport::accessDetails("a.mdb");
    // Drops the last detail, the MODE node, as the error text below shows.
    noMode.pop_back();
    writeConfig(testsupport::dbConfigXml({DbEntry{"A", "a", "MSACCESS", noMode}}));
    TDataVO vo2;
    err.clear();
    EXPECT_FALSE(LoadDBToVO(configFile(), &vo2, err));
    EXPECT_EQ(err, "子系统配置文件" + configFile() + "中缺少MODE结点，请检查！");

    // Enciphered with another installation's key, or cut short: the cipher's texts, bag untouched.
    writeConfig(testsupport::dbConfigXml({}));
    QTemporaryDir other;
    // Points the key directory at an empty folder and creates a new system key there, so the file
    // enciphered under the fixture's key fails its checksum.
    setenv("QELV_LOCKBOX_KEY_DIR", other.path().toUtf8().constData(), 1);
    std::string reason;
    ASSERT_TRUE(lockbox::ensureKey(lockbox::kSystemKeyName, reason));
    TDataVO vo3;
    err.clear();
    EXPECT_FALSE(LoadDBToVO(configFile(), &vo3, err));
    EXPECT_EQ(err, "解密源文件时校验码检查不一致。");
    // A failed load adds nothing to the bag.
    EXPECT_EQ(vo3.getCount(), 0);
    EXPECT_FALSE(SaveVOToDB(configFile(), &vo, err));
    // Restores the fixture's key directory before the null-bag case, so only the missing bag can
    // cause that failure.
    setenv("QELV_LOCKBOX_KEY_DIR", keys.path().toUtf8().constData(), 1);
    EXPECT_FALSE(SaveVOToDB(configFile(), nullptr, err));
    EXPECT_EQ(err, "DataVO对象不存在，请检查！");
}

TEST_F(DbConfigTest, SingleValuesAndPrivateConnections)
{
    QDir(app.path()).mkpath("Data");
    conduit::ConnectParams p;
    p.dbType = "SQLITE";
    p.path = folder + "Data/main.mdb";
    // Creates a real database file with table T where the MSACCESS main entry points; hasTable
    // below confirms the built connection opened this file.
    conduit::Connection::open(p)->execute("CREATE TABLE T (ID INTEGER)");
    writeConfig(testsupport::dbConfigXml(allKinds()));

    // A disabled entry still answers DBTYPE, but its DATASOURCE detail comes back empty.
    EXPECT_EQ(GetADODatabaseNode("01", "Off", "DBTYPE"), "MSACCESS");
    EXPECT_EQ(GetADODetailsNode("01", "Off", "DATASOURCE"), "");
    EXPECT_EQ(GetADODetailsNode("01", "Sql", "INITIAL_CATALOG"), "kj");
    EXPECT_EQ(GetADODatabaseNode("01", "mainappcon", "DBTYPE"), ""); // names compare exactly
    // An unknown sub-application code gives empty text, not an error.
    EXPECT_EQ(GetADODatabaseNode("99", "MainAppCon", "DBTYPE"), "");
    // The Oracle entry wraps the date in TO_DATE.
    EXPECT_EQ(GetSQLDataTimeEx("01", "Ora", "2024-01-01"), "TO_DATE('2024-01-01')");

    std::string err;
    auto con = BuildADOCon("01", "MainAppCon", err);
    ASSERT_NE(con, nullptr) << err;
    EXPECT_TRUE(con->hasTable("T"));
    // The connection is private to the caller and is not registered under its name.
    EXPECT_FALSE(ExistADOCon("MainAppCon")); // not registered
    err.clear();
    // An unknown name gives null with no error text, unlike the Db2 entry, whose failure fills err
    // with the creation-error prefix.
    EXPECT_EQ(BuildADOCon("01", "Missing", err), nullptr);
    EXPECT_TRUE(err.empty());
    EXPECT_EQ(BuildADOCon("01", "Db2", err), nullptr);
    EXPECT_EQ(err.rfind("创建连接实例时出错，请检查！", 0), 0u);

    std::vector<std::string> names, displays, types, paths;
    ASSERT_TRUE(GetADOConNamePath("01", names, displays, types, paths, err)) << err;
    // The disabled Off entry is left out; the Bde entry is listed.
    EXPECT_EQ(names, (std::vector<std::string>{"MainAppCon", "My", "Sql", "Ora", "Db2", "Bde"}));
    EXPECT_EQ(paths[0], folder + "Data/main.mdb");
    EXPECT_EQ(paths[1], ""); // a server has no file
    EXPECT_EQ(types[2], "MSSQLSERVER");
}

// The paths are where the connections open the database files, so a backup copies the real
// file: relative to the sub-application folder, an absolute path as it is, no path for a server
// (whose DATASOURCE carries connection items, a password among them).
TEST_F(DbConfigTest, ListedPathsAreTheFilesTheConnectionsOpen)
{
    QDir(app.path()).mkpath("Data");
    QTemporaryDir elsewhere;
    const std::string outside = elsewhere.path().toStdString() + "/outside.mdb";
    // Creates an empty file so the absolute path exists.
    QFile(QString::fromStdString(outside)).open(QIODevice::WriteOnly);
    struct Case
    {
        const char *name;
        const char *type;
        std::string dataSource;
        std::string path;
    } cases[] = {
        {"Rel", "MSACCESS", " Data\\main.mdb ", folder + "Data/main.mdb"},
        {"Abs", "MSACCESS", "  " + outside + "  ", outside},
        {"Lite", "sqlite", "Data/lite.db", folder + "Data/lite.db"},
        {"My", "MYSQL", "Server=h;Port=3306;Database=kj;Uid=u;Pwd=my-pw", ""},
        {"Sql", "MSSQLSERVER", "srv", ""},
    };
    std::vector<DbEntry> entries;
    for (const Case &c : cases)
        entries.push_back(DbEntry{c.name, c.name, c.type, {{"DATASOURCE", c.dataSource}}});
    // A second entry of a listed name (letter case aside) is left out.
    entries.push_back(DbEntry{"rel", "again", "MSACCESS", {{"DATASOURCE", "other.mdb"}}});
    writeConfig(testsupport::dbConfigXml(entries));

    std::vector<std::string> names, displays, types, paths;
    std::string err;
    ASSERT_TRUE(GetADOConNamePath("01", names, displays, types, paths, err)) << err;
    // Six entries are written and five listed, since the duplicate is dropped.
    ASSERT_EQ(names.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(names[i], cases[i].name);
        EXPECT_EQ(types[i], cases[i].type);
        EXPECT_EQ(paths[i], cases[i].path) << cases[i].name;
    }
}

TEST_F(DbConfigTest, BuiltConnectionToMariaDb)
{
    // Skips the test when no MariaDB server is available.
    QELV_REQUIRE_MARIADB(mariaDb());
    writeConfig(testsupport::dbConfigXml(
        {DbEntry{"My", "m", "MYSQL", testsupport::mysqlDetails(mariaDb())}}));
    std::string err;
    auto con = BuildADOCon("01", "My", err);
    ASSERT_NE(con, nullptr) << err;
    // Confirms the connection reached the configured database, not just some server.
    EXPECT_EQ(con->query("SELECT DATABASE() AS D").field("D").toString(), mariaDb().name);
}

} // namespace
