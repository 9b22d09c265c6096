#pragma once

// A withholding database (SQLite, every table of the schema catalogue) that Tabula works on,
// the current agent in ParamStore, and configuration documents stored from the fixture files.

#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/variant.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace qelv::codedict::test {

inline constexpr const char *kAgent = "110108000000001";

inline std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : ".";
}

inline std::string fixture(const std::string &name)
{
    std::ifstream in(sourceDir() + "/modules/codedict/tests/fixtures/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DictDb : public ::testing::Test
{
public:
    void SetUp() override
    {
        // A new file for every run of SetUp.
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = dir.filePath(QString("ZEDOV%1.db").arg(++runs)).toStdString();
        con = conduit::Connection::open(p);
        conduit::Catalogue::load(sourceDir() + "/data/schema").create(*con);
        tabula::setConnection(con);
        paramstore::gsCurrentEnterpriseId = kAgent;
        paramstore::gsSDYF = "202606";
    }
    void TearDown() override
    {
        tabula::setConnection(nullptr);
        con.reset();
    }

    // Stores a configuration document of the current agent from a fixture file.
    void config(const char *typeId, const std::string &file, const char *agent = kAgent)
    {
        con->execute("INSERT INTO pzb (lxid, kjywrbm, gxsj, xmlwj) VALUES (?, ?, ?, ?)",
                     {std::string(typeId), std::string(agent), std::string("2026-06-01 08:00:00"),
                      Bytes{fixture(file)}});
    }

    QTemporaryDir dir;
    int runs = 0;
    std::shared_ptr<conduit::Connection> con;
};

} // namespace qelv::codedict::test
