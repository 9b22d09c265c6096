#pragma once

// One agent's withholding database on SQLite or MariaDB, the main page's model over it, the
// business books' services and codes, the wage formula, and what a test compares before and
// after: tables as sorted row texts without their ids, and the taxpayers each month sees.

#include "qelv/conduit/database.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/pitcore/pitcore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tally/pages.h"
#include "qelv/testsupport/schemadb.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/wisterly/mainpagemodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace business {

using qelv::testsupport::Db;
namespace ps = qelv::paramstore;
namespace tally = qelv::tally;

constexpr const char *kAgent = "110108000000001";
constexpr const char *kMonth = "202605";   // the accounting month
constexpr const char *kCurrent = "202606"; // the calendar month (gsDQYF)

inline const char *kFormulas = R"(<?xml version="1.0" encoding="UTF-8"?>
<PZXX><JSGS SDXM="0101" MC="工资、薪金所得" JSFF="monthly" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="12000" SL="0.1" SSKCS="210"/>
<JS XX="12000" SX="" SL="0.2" SSKCS="1410"/></JSGS></PZXX>)";

using Rows = std::vector<std::string>;
using Snapshot = std::map<std::string, Rows>;

class MonthWork : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        qelv::tolvar::test::app();
        if (GetParam() == Db::Maria) {
            QELV_REQUIRE_MARIADB(*db.maria);
        }
        con = db.con;
        qelv::tabula::setConnection(con);
        ps::gdtLocalDBType = con->dialect();
        ps::gsCurrentEnterpriseId = kAgent;
        ps::gsAccountantYM = kMonth;
        ps::gsDQYF = kCurrent;
        setWork(kMonth, 0, 0);
        ASSERT_TRUE(qelv::pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));

        qelv::wisterly::PageServices page;
        page.info = [this](const std::string &text) { told.push_back(text); };
        page.confirm = [](const std::string &) { return true; };
        page.execFunc = [](const std::string &, std::string &) { return true; };
        page.reloadUpdateStatus = [] {};
        page.currentYM = [] { return std::string(kCurrent); };
        page.connection = [c = con] { return c; };
        mainPage = std::make_unique<qelv::wisterly::MainPageModel>(page);
        mainPage->RefreshPage();

        services.connection = [c = con] { return c; };
        // What RefreshDQYNSE does on the main page.
        services.declarationChanged = [this] { mainPage->FollowSave(); };
        services.taxpayersChanged = [this] { mainPage->FollowSave(); };
        codes.idTypes = {"10", "99"};
        codes.idTypeNames = {"身份证", "外籍人编码"};
        codes.residentIdType = "10";
        codes.countries = {"156", "840"};
        codes.countryNames = {"中国", "美国"};
    }
    void TearDown() override { qelv::tabula::setConnection(nullptr); }

    // The operator's choice as the main page publishes it.
    static void setWork(const std::string &sdyf, int sblx, int cbbz)
    {
        ps::gsSDYF = sdyf;
        ps::giSBLX = sblx;
        ps::gsCBBZ = cbbz;
    }
    static tally::WorkMonth work() { return tally::WorkMonth::fromGlobals(); }

    tally::TaxpayerBook taxpayers() { return tally::TaxpayerBook(services, work(), codes); }
    tally::ReportBook report(const std::string &funcName)
    {
        return tally::ReportBook(*tally::FindReportKind(funcName), services, work(),
                                 tally::FormulaBook::current());
    }

    qelv::Currency taxDue() const { return mainPage->current().at(0).taxDue; }

    // A table's rows of the agent as sorted texts, without their ids.
    Rows rowsOf(const std::string &table) const
    {
        Rows out;
        for (qelv::conduit::Query q =
                 con->query("SELECT * FROM " + table + " WHERE kjywrbm = ?", {kAgent});
             !q.eof(); q.next())
            out.push_back(rowText(q, {"id"}));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The active rows of a taxpayer table valid in each month from first to last, without their
    // version columns.
    Snapshot validRows(const std::string &table, const std::string &first,
                       const std::string &last) const
    {
        Snapshot out;
        for (std::string m = first; m <= last; m = nextMonth(m)) {
            Rows &rows = out[table + " " + m];
            for (qelv::conduit::Query q =
                     con->query("SELECT * FROM " + table +
                                    " WHERE kjywrbm = ? AND sdyf <= ? AND bdyf >= ? AND nsrzt = 0 AND "
                                    "scbz = 0 AND drbz = 1",
                                {kAgent, m, m});
                 !q.eof(); q.next())
                rows.push_back(rowText(q, {"id", "sdyf", "bdyf", "dqyf"}));
            std::sort(rows.begin(), rows.end());
        }
        return out;
    }
    // Every table a month's work writes (the taxpayers' rows with their first and end months),
    // and the taxpayers of each month of the year.
    Snapshot everything() const
    {
        Snapshot s;
        for (const char *t : {"sbzb", "sbcb", "sbfb", "fkb", "kjywrxxb", "cztfyjseb", "kjsdsbgb",
                              "zcgzxjmxb", "wjryxjmxb", "wjrybzjepjb", "qnycxsr", "wzsgrsyjjb",
                              "tshygzxjb", "ntbcb", "jchtbcb", "gpqqxqsrmxb", "fgzxjb",
                              "nsrjcxxzb", "wjryjcxxb"})
            s[t] = rowsOf(t);
        for (const char *t : {"nsrjcxxzb", "wjryjcxxb"})
            for (auto &[key, rows] : validRows(t, "202601", "202612"))
                s[key] = std::move(rows);
        return s;
    }

    qelv::testsupport::CatalogueDb db{GetParam(), "business"};
    std::shared_ptr<qelv::conduit::Connection> con;
    std::unique_ptr<qelv::wisterly::MainPageModel> mainPage;
    std::vector<std::string> told; // the main page's information boxes
    tally::BusinessServices services;
    tally::TaxpayerCodes codes;

private:
    static std::string rowText(const qelv::conduit::Query &q, std::vector<std::string> skip)
    {
        std::string r;
        for (int i = 0; i < q.fieldCount(); ++i) {
            std::string name = q.fieldName(i);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (std::find(skip.begin(), skip.end(), name) == skip.end())
                r += name + "=" + q.field(i).toString() + "|";
        }
        return r;
    }
    static std::string nextMonth(const std::string &m)
    {
        const int y = std::stoi(m.substr(0, 4)), mm = std::stoi(m.substr(4, 2));
        const int n = mm == 12 ? (y + 1) * 100 + 1 : y * 100 + mm + 1;
        return std::to_string(n);
    }
};

inline tally::Taxpayer person(const std::string &name, const std::string &number,
                              const std::string &gj = "156")
{
    tally::Taxpayer t;
    t.xm = name;
    t.zzlx = gj == "156" ? "10" : "99";
    t.zzhm = number;
    t.gj = gj;
    if (gj != "156") {
        t.xmyw = name;
        t.sfyzs = false;
    }
    return t;
}

// Compares two snapshots table by table, naming the first one that differs.
inline void expectSame(const Snapshot &before, const Snapshot &after)
{
    for (const auto &[name, rows] : before) {
        const auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name;
        EXPECT_EQ(it->second, rows) << name;
    }
}

} // namespace business
