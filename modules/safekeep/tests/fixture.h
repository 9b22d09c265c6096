/*
 * Builds a throwaway application folder for each test and points the shell's one shared state at
 * it. AppFolder's constructor first frees leftover connections and resets that state. It then
 * registers the three entries, creates the folders and SQLite files, writes the encrypted
 * connection configs, opens the connections of "01" and "03" and hooks the message dialog. Its
 * destructor undoes these steps in reverse. Because both ends reset the same global state, two
 * AppFolders alive at once would overwrite each other. The free helpers read the source tree and
 * whole files for byte comparisons.
 */
#pragma once

// An application folder as the page sees it: the shell's entry "01" with MainAppCon (which
// also holds the log), the withholding sub-application "03" with two SQLite connections (one
// name with an underscore) and a sub-application "05" whose connection is a MySQL server. The
// connections of "01" and "03" are registered and open, the message catalogue is the shipped
// one, and the message dialog is a recorder that answers from a queue.

#include "qelv/conduit/registry.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/datavo.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/message/msgboxes.h"
#include "qelv/message/msgcatalogue.h"
#include "qelv/testsupport/dbconfig.h"
#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qelv::safekeep::test {

namespace fs = std::filesystem;

// The schema and the message catalogue are read relative to QELV_SOURCE_DIR. Without that variable
// the current directory is used, so tests run elsewhere need it set.
inline std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : ".";
}

// The whole file as a string, for byte-for-byte comparisons of databases and backups.
inline std::string bytesOf(const fs::path &file)
{
    std::string bytes;
    testsupport::readFile(file, bytes);
    return bytes;
}

// What the operator was shown, and the answers given (1 when the queue runs dry).
struct Shown
{
    message::TMsgType kind;
    std::string text;
};

class AppFolder
{
public:
    AppFolder()
    {
        // The key directory is set to this test's fresh temporary folder before writeConfig
        // encrypts anything, so encryption and InitADOCon's decryption use the same keys. The 1
        // overwrites any earlier value.
        setenv("QELV_LOCKBOX_KEY_DIR", keys.path().toUtf8().constData(), 1);
        std::string err;
        // Connections left registered by an earlier test are freed before the shell state is reset
        // and the entries are added again.
        conduit::FreeADOCon(err);
        auto &s = keystone::shellState();
        s = keystone::ShellState();
        // The application path ends in a slash, and every other path in the fixture is built by
        // appending to it.
        app = dir.path().toStdString() + "/";
        s.gsAppPath = app;
        s.gsSysConfigVO = &sysConfig;
        s.gsUserInfoVO = &user;
        user.setStringParameter("CZY_DM", "001");
        // The entries are added in this order and "01" is first, so it becomes the main frame's
        // entry below.
        addEntry("01", "系统管理", "", "AppComs/Main/DBConfig01.xml");
        addEntry("03", "代扣代缴申报", "ZEDOV/", "DBConfig03.xml");
        addEntry("05", "地税申报", "DSSB/", "DBConfig05.xml");
        s.gsMainFrameInfo = s.gsSubAppInfoList.front().get();

        for (const char *folder : {"AppComs/Main", "Data", "ZEDOV/Data", "DSSB", "Temp"})
            fs::create_directories(app + folder);
        // Main.db gets the XT_LOG table from the schema catalogue, which log() later reads.
        const auto catalogue = conduit::Catalogue::load(sourceDir() + "/data/schema");
        makeDb(app + "Data/Main.db",
               [&](conduit::Connection &c) { catalogue.create(c, {"XT_LOG"}); });
        // Each withholding database gets T_PAYEE with one row of ID 1 and an empty T_MONTH.
        // Distinct names make it visible which file a connection reads.
        makeDb(app + "ZEDOV/Data/ZEDOV.db", [](conduit::Connection &c) { payees(c, "张伟"); });
        makeDb(app + "ZEDOV/Data/BJ.db", [](conduit::Connection &c) { payees(c, "王芳"); });
        using testsupport::DbEntry;
        // The data paths in the configs are relative. InitADOCon resolves them against the folder
        // it is given: the application folder for "01" and ZEDOV/ for "03".
        writeConfig("AppComs/Main/DBConfig01.xml",
                    {DbEntry{"MainAppCon", "主系统数据库", "MSACCESS",
                             testsupport::accessDetails("Data/Main.db")}});
        writeConfig("ZEDOV/DBConfig03.xml",
                    {DbEntry{"ZEDOVMainCon", "代扣代缴数据库", "MSACCESS",
                             testsupport::accessDetails("Data/ZEDOV.db")},
                     DbEntry{"ZEDOV_BJMainCon", "北京地区代扣代缴数据库", "SQLITE",
                             testsupport::accessDetails("Data/BJ.db")}});
        // The config for "05" is written but never passed to InitADOCon, so DSSBMainCon stays
        // unopened.
        writeConfig("DSSB/DBConfig05.xml",
                    {DbEntry{"DSSBMainCon",
                             "地税申报数据库",
                             "MYSQL",
                             {{"PROVIDER", "MySQLProv"},
                              {"DATASOURCE", "Server=127.0.0.1;Port=1;Database=x;Uid=u;Pwd=p"},
                              {"PERSIST_SECURITY_INFO", "False"}}}});
        EXPECT_TRUE(conduit::InitADOCon(app + "AppComs/Main/DBConfig01.xml", "01", app, err))
            << err;
        EXPECT_TRUE(conduit::InitADOCon(app + "ZEDOV/DBConfig03.xml", "03", app + "ZEDOV/", err))
            << err;
        // "03" is made the current sub-application, so a restore of its databases concerns the
        // current one.
        s.gsCurSubAppCode = "03";
        s.gsCurSubAppPath = app + "ZEDOV/";
        s.gsCurSubAppInfo = keystone::GetpSubAppInfo("03");
        // Log entries are saved to the database from level INFO up, which is what lets log() and
        // the tests' logged() see them.
        keystone::SetSysConfigParam("LogConfig", "SaveMode", "db");
        keystone::SetSysConfigParam("LogConfig", "DBThreshold", "INFO");

        message::FreeMsgList();
        EXPECT_TRUE(message::InitMsgList(sourceDir() + "/data/ErrorMsg.erm", err)) << err;
        // The recorder stores every dialog and returns the next queued answer, or 1 when the queue
        // is empty. A test that wants "no" queues 2 beforehand.
        message::setMsgDialog(
            [this](message::TMsgType kind, const std::string &text, const std::string &) {
                shown.push_back({kind, text});
                if (answers.empty())
                    return 1;
                const int a = answers.front();
                answers.pop_front();
                return a;
            });
    }

    // The dialog is unhooked first because its lambda captures this. Then the connections are
    // freed and the shell state is reset for the next test.
    ~AppFolder()
    {
        message::setMsgDialog({});
        std::string err;
        conduit::FreeADOCon(err);
        keystone::shellState() = keystone::ShellState();
    }

    // The registered connection of that name; the error text is discarded.
    std::shared_ptr<conduit::Connection> con(const std::string &name)
    {
        std::string err;
        return conduit::GetADOCon(name, err);
    }

    // The payee names of a withholding database.
    static std::vector<std::string> names(conduit::Connection &c)
    {
        std::vector<std::string> out;
        auto q = c.query("SELECT XM FROM T_PAYEE ORDER BY ID");
        for (; !q.eof(); q.next())
            out.push_back(q.field("XM").toString());
        return out;
    }

    // The log entries (level, message) written so far.
    std::vector<std::pair<std::string, std::string>> log()
    {
        std::vector<std::pair<std::string, std::string>> out;
        // Rows come from MainAppCon's XT_LOG. Each level is written as "LOGLEVEL/LOGTYPE", for
        // example "3/0" for a refusal.
        auto q = con("MainAppCon")->query("SELECT LOGLEVEL, LOGTYPE, MESSAGE FROM XT_LOG");
        for (; !q.eof(); q.next())
            out.emplace_back(q.field("LOGLEVEL").toString() + "/" + q.field("LOGTYPE").toString(),
                             q.field("MESSAGE").toString());
        return out;
    }

    // The catalogue text of a message as the dialog shows it.
    static std::string text(int code, const std::string &params = {})
    {
        return message::GetMsg(code, params);
    }

    QTemporaryDir keys, dir;
    std::string app;
    TDataVO sysConfig, user;
    std::vector<Shown> shown;
    std::deque<int> answers;

private:
    static void payees(conduit::Connection &c, const char *name)
    {
        c.execute("CREATE TABLE T_PAYEE (ID INTEGER PRIMARY KEY, XM VARCHAR(40))");
        c.execute("CREATE TABLE T_MONTH (SDYF VARCHAR(6))");
        c.execute("INSERT INTO T_PAYEE (ID, XM) VALUES (1, ?)", {Variant(std::string(name))});
    }

    // Opening a SQLite path creates the file. The connection is closed after filling, so
    // InitADOCon later opens the file on its own connection.
    template<class F>
    static void makeDb(const std::string &file, F fill)
    {
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = file;
        auto c = conduit::Connection::open(p);
        fill(*c);
        c->close();
    }

    // The code and the info are appended to the two shell lists in step, so position i in
    // gsSubInfoIndexs names the entry at position i in gsSubAppInfoList.
    void addEntry(const char *code, const char *name, const char *root, const char *dbConfig)
    {
        auto info = std::make_unique<keystone::TSubAppInfo>();
        info->SUBAPPCODE = code;
        info->SUBAPPNAME = name;
        info->ROOTPATH = root;
        info->DBCONFIG = dbConfig;
        info->ENABLE = info->VISIBLE = true;
        keystone::shellState().gsSubInfoIndexs.push_back(code);
        keystone::shellState().gsSubAppInfoList.push_back(std::move(info));
    }

    // The config XML is encrypted into the file under the application folder with the keys set up
    // in the constructor. A failure is reported but does not stop the constructor.
    void writeConfig(const std::string &file, const std::vector<testsupport::DbEntry> &entries)
    {
        std::string err;
        EXPECT_TRUE(conduit::FileEncrypt(app + file, testsupport::dbConfigXml(entries), err))
            << err;
    }
};

} // namespace qelv::safekeep::test
