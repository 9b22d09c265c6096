#pragma once

// A declaration database for the page tests (an SQLite file or a private MariaDB database with
// every table of the schema catalogue, Tabula working on it), rows written column by column,
// and page services whose dialogs are scripted.

#include "qelv/conduit/database.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/mariadb.h"
#include "qelv/testsupport/schemadb.h"
#include "qelv/wisterly/mainpagemodel.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qelv::wisterly::test {

using testsupport::Db;
using testsupport::dbName;
using testsupport::schemaCatalogue;
using testsupport::sourceDir;

using Values = std::map<std::string, Variant>;

inline constexpr const char *kAgent = "110108000000001";
inline constexpr const char *kAccounting = "202605"; // the accounting month of the tests
inline constexpr const char *kCalendar = "202606";   // today's month of the tests

class PageDb : public testsupport::CatalogueDb
{
public:
    explicit PageDb(Db kind)
        : CatalogueDb(kind, "wisterly")
    {
        if (con)
            tabula::setConnection(con);
    }
    ~PageDb() { tabula::setConnection(nullptr); }

    void insert(const std::string &table, const Values &values)
    {
        std::string cols, marks;
        conduit::Params params;
        for (const auto &[k, v] : values) {
            cols += (cols.empty() ? "" : ", ") + k;
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(v);
        }
        con->execute("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", params);
    }

    // Empties the tables the page reads.
    void wipe()
    {
        for (const char *t :
             {"sbzb", "sbcb", "sbfb", "fkb", "kjsdsbgb", "blxxb", "zcgzxjmxb", "fgzxjb", "qnycxsr"})
            con->execute(std::string("DELETE FROM ") + t);
    }

    // A declaration of month sbyf.
    void declaration(const std::string &wysbh, const std::string &sbyf, int sbbz, int sbfk,
                     int kkfk, int sblx, const std::string &sbsj = {})
    {
        Values v = {{"kjywrbm", kAgent}, {"wysbh", wysbh}, {"sbyf", sbyf},
                    {"sbbz", sbbz},      {"sbfk", sbfk},   {"kkfk", kkfk},
                    {"sblx", sblx},      {"sbcs", 1},      {"sbfs", 0}};
        if (!sbsj.empty())
            v["sbsj"] = sbsj;
        insert("sbzb", v);
    }
    // An income month attached to declaration month sbyf.
    void month(const std::string &wysbh, const std::string &sbyf, const std::string &sdyf, int sbzt,
               const char *ynse = "0", const char *sjse = "0")
    {
        insert("sbfb", {{"kjywrbm", kAgent},
                        {"wysbh", wysbh},
                        {"sbyf", sbyf},
                        {"sdyf", sdyf},
                        {"sbzt", sbzt},
                        {"ynse", Currency::parseOr(ynse, {})},
                        {"sjse", Currency::parseOr(sjse, {})}});
    }
    // A wage row of income month ffyf filed with declaration month zcyf, in declaration wysbh
    // where one is given.
    void wages(const std::string &ffyf, const std::string &zcyf, const char *sjynse, int cbbz = 0,
               const std::string &wysbh = {})
    {
        Values v = {{"kjywrbm", kAgent},
                    {"gh", "1"},
                    {"xm", "张伟"},
                    {"ffyf", ffyf},
                    {"zcyf", zcyf},
                    {"cbbz", cbbz},
                    {"sjynse", Currency::parseOr(sjynse, {})}};
        if (!wysbh.empty())
            v["wysbh"] = wysbh;
        insert("zcgzxjmxb", v);
    }

};

// Page services that record what the operator is told and asked, answering from a queue (yes
// when it runs dry), and run functions through a table of results.
struct Operator
{
    std::vector<std::string> told;
    std::vector<std::string> asked;
    std::deque<bool> answers;
    std::vector<std::string> functions;
    std::map<std::string, std::string> refusals; // code -> ExecuteMsg
    int reloads = 0;

    PageServices services(std::shared_ptr<conduit::Connection> con)
    {
        PageServices s;
        s.info = [this](const std::string &t) { told.push_back(t); };
        s.confirm = [this](const std::string &t) {
            asked.push_back(t);
            if (answers.empty())
                return true;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        s.execFunc = [this](const std::string &code, std::string &params) {
            functions.push_back(code);
            const auto it = refusals.find(code);
            if (it == refusals.end())
                return true;
            params = "ExecuteMsg=" + it->second + ";";
            return false;
        };
        s.reloadUpdateStatus = [this] { ++reloads; };
        s.currentYM = [] { return std::string(kCalendar); };
        s.connection = [con] { return con; };
        return s;
    }
};

// The agent and months the page works on.
inline void setPageGlobals()
{
    namespace ps = qelv::paramstore;
    ps::gsCurrentEnterpriseId = kAgent;
    ps::gsAccountantYM = kAccounting;
    ps::gsDQYF = kCalendar;
    ps::giBlock = 5000;
}

} // namespace qelv::wisterly::test
