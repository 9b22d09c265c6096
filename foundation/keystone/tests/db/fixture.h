/*
 * Sets up the shared environment for the keystone database tests. ShellFixture frees any
 * registered connections, resets shellState() and puts in the shell's entry "01", whose config
 * file DBConfig.xml lives in a temporary app folder. DbFixture then writes that file encrypted
 * with one "MainAppCon" entry, runs InitADOCon, keeps the resulting connection in `con`, and
 * rebuilds XT_LOG from the schema catalogue plus a fresh T_ITEM. The order matters: the config
 * must exist before InitADOCon reads it, and tables can only be made once the connection is
 * fetched. The destructor frees connections and resets the state again.
 */
#pragma once

// A registry with "MainAppCon" on SQLite or on the test MariaDB server, the shell's own entry
// "01" in the shared state, and the log table made from the schema catalogue.

#include "qelv/conduit/registry.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/datavo.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/subappinfo.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/dbconfig.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace qelv::keystone::testing {

// A function-local static, so the MariaDB server is created on first use and shared by every test
// in the process. SQLite runs never touch it.
inline testsupport::TempMariaDb &mariaDb()
{
    static testsupport::TempMariaDb db("keystone");
    return db;
}

class ShellFixture
{
public:
    ShellFixture()
    {
        setenv("QELV_LOCKBOX_KEY_DIR", keys.path().toUtf8().constData(), 1);
        std::string ignored;
        // Connections left registered by an earlier test are freed before the state is reset. The
        // error text is not needed.
        conduit::FreeADOCon(ignored);
        shellState() = ShellState();
        // `folder` keeps its trailing '/', so configFile() and "main.mdb" are appended to it
        // directly.
        folder = app.path().toStdString() + "/";
        shellState().gsAppPath = folder;
        auto info = std::make_unique<TSubAppInfo>();
        info->SUBAPPCODE = "01";
        info->SUBAPPNAME = "主程序";
        info->DBCONFIG = "DBConfig.xml";
        // The raw pointer is taken before the move. Moving the unique_ptr into the list does not
        // move the object, so the pointer stays valid while the list owns it.
        shellState().gsMainFrameInfo = info.get();
        shellState().gsSubAppInfoList.push_back(std::move(info));
        shellState().gsSubInfoIndexs.push_back("01");
        // The shared state holds raw pointers to these members. They stay valid only for the
        // fixture's lifetime, which is why the destructor resets the state.
        shellState().gsSysConfigVO = &sysConfig;
        shellState().gsUserInfoVO = &user;
    }

    ~ShellFixture()
    {
        std::string ignored;
        // The destructor body runs before the QTemporaryDir members remove their folders, so
        // connections are freed while their files still exist.
        conduit::FreeADOCon(ignored);
        shellState() = ShellState();
    }

    std::string configFile() const { return folder + "DBConfig.xml"; }

    void writeConfig(const std::string &xml)
    {
        std::string err;
        ASSERT_TRUE(conduit::FileEncrypt(configFile(), xml, err)) << err;
    }

    // Each QTemporaryDir deletes its folder when destroyed, giving every fixture fresh keys and a
    // fresh app folder.
    QTemporaryDir keys, app;
    std::string folder;
    TDataVO sysConfig, user;
};

// "MainAppCon" registered and XT_LOG plus T_ITEM (CODE key, NAME) present and empty.
class DbFixture
    : public ::testing::TestWithParam<conduit::DbKind>
    , public ShellFixture
{
protected:
    void SetUp() override
    {
        testsupport::DbEntry main;
        if (GetParam() == conduit::DbKind::MariaDb) {
            QELV_REQUIRE_MARIADB(mariaDb());
            main = testsupport::DbEntry{"MainAppCon", "主数据库", "MYSQL",
                                        testsupport::mysqlDetails(mariaDb())};
        } else {
            conduit::ConnectParams p;
            p.dbType = "SQLITE";
            // The SQLite file is opened at the app folder before the registry entry is written.
            // The entry declares the type MSACCESS with the relative name "main.mdb", and the
            // returned connection is not kept.
            p.path = folder + "main.mdb";
            conduit::Connection::open(p);
            main = testsupport::DbEntry{"MainAppCon", "主数据库", "MSACCESS",
                                        testsupport::accessDetails("main.mdb")};
        }
        writeConfig(testsupport::dbConfigXml({main}));
        std::string err;
        // Reads the encrypted config for entry "01", with `folder` as the base for relative paths.
        ASSERT_TRUE(conduit::InitADOCon(configFile(), "01", folder, err)) << err;
        con = conduit::GetADOCon("MainAppCon", err);
        ASSERT_NE(con, nullptr);
        if (GetParam() == conduit::DbKind::MariaDb) {
            // Checks that the MYSQL entry really opened the expected MariaDB kind.
            ASSERT_EQ(con->kind(), testsupport::mariaDbKind());
        }
        // The MariaDB server is shared across tests, so tables an earlier test left behind are
        // dropped to start each test empty.
        for (const char *t : {"XT_LOG", "T_ITEM"})
            if (con->hasTable(t))
                con->execute(std::string("DROP TABLE ") + t);
        // Requires QELV_SOURCE_DIR to be set. Only XT_LOG is created from the catalogue.
        conduit::Catalogue::load(std::string(std::getenv("QELV_SOURCE_DIR")) + "/data/schema")
            .create(*con, {"XT_LOG"});
        con->execute(
            "CREATE TABLE T_ITEM (CODE VARCHAR(10) NOT NULL PRIMARY KEY, NAME VARCHAR(50))");
    }

    int count(const std::string &table)
    {
        // COUNT(*) is aliased to N so the same field name works on both kinds.
        return static_cast<int>(con->query("SELECT COUNT(*) AS N FROM " + table).field("N").toInt());
    }

    std::shared_ptr<conduit::Connection> con;
};

inline std::string kindName(const ::testing::TestParamInfo<conduit::DbKind> &info)
{
    return info.param == conduit::DbKind::Sqlite ? "Sqlite" : "MariaDb";
}

} // namespace qelv::keystone::testing
