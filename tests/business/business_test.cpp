// A month's work as the pages do it: taxpayers kept, wages entered through the report page's
// grid model, the main page's tax due following the saved rows, and a declared month refusing
// every change. On SQLite and MariaDB.

#include "qelv/conduit/database.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/pitcore/pitcore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tally/pages.h"
#include "qelv/testsupport/schemadb.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/wisterly/mainpagemodel.h"

#include <gtest/gtest.h>


using namespace qelv;
using testsupport::Db;
namespace ps = qelv::paramstore;

namespace {

constexpr const char *kAgent = "110108000000001";
constexpr const char *kMonth = "202605";

const char *kFormulas = R"(<?xml version="1.0" encoding="UTF-8"?>
<PZXX><JSGS SDXM="0101" MC="工资、薪金所得" JSFF="monthly" KCE="5000">
<JS XX="0" SX="3000" SL="0.03" SSKCS="0"/><JS XX="3000" SX="12000" SL="0.1" SSKCS="210"/>
<JS XX="12000" SX="" SL="0.2" SSKCS="1410"/></JSGS></PZXX>)";

class MonthWork : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        tolvar::test::app();
        if (GetParam() == Db::Maria) {
            QELV_REQUIRE_MARIADB(*db.maria);
        }
        con = db.con;
        tabula::setConnection(con);
        ps::gsCurrentEnterpriseId = kAgent;
        ps::gsAccountantYM = kMonth;
        ps::gsSDYF = kMonth;
        ps::gsDQYF = "202606";
        ps::gsCBBZ = 0;
        ps::giSBLX = 0;
        ASSERT_TRUE(pitcore::Get_Xml_Jsgs_Pchar_Ready(kFormulas));

        wisterly::PageServices page;
        page.info = [](const std::string &) {};
        page.confirm = [](const std::string &) { return true; };
        page.execFunc = [](const std::string &, std::string &) { return true; };
        page.reloadUpdateStatus = [] {};
        page.currentYM = [] { return std::string("202606"); };
        page.connection = [c = con] { return c; };
        mainPage = std::make_unique<wisterly::MainPageModel>(page);
        mainPage->RefreshPage();

        services.connection = [c = con] { return c; };
        // What RefreshDQYNSE does on the main page.
        services.declarationChanged = [this] { mainPage->CurrentTaxDue(); };
        services.taxpayersChanged = [] {};
        codes.idTypes = {"10", "99"};
        codes.idTypeNames = {"身份证", "外籍人编码"};
        codes.residentIdType = "10";
        codes.countries = {"156"};
        codes.countryNames = {"中国"};
    }
    void TearDown() override { tabula::setConnection(nullptr); }

    Currency taxDue() const { return mainPage->current().at(0).taxDue; }

    testsupport::CatalogueDb db{GetParam(), "business"};
    std::shared_ptr<conduit::Connection> con;
    std::unique_ptr<wisterly::MainPageModel> mainPage;
    tally::BusinessServices services;
    tally::TaxpayerCodes codes;
};

tally::Taxpayer person(const std::string &name, const std::string &number)
{
    tally::Taxpayer t;
    t.xm = name;
    t.zzlx = "10";
    t.zzhm = number;
    t.gj = "156";
    return t;
}

} // namespace

TEST_P(MonthWork, TaxpayersAndWagesReachTheMainPage)
{
    ASSERT_EQ(mainPage->current().size(), 1u);
    EXPECT_EQ(mainPage->current()[0].month, kMonth);
    EXPECT_EQ(taxDue(), Currency());

    // Two taxpayers; a wrong identity number and a duplicate are refused with their field.
    tally::TaxpayerBook taxpayers(services, tally::WorkMonth::fromGlobals(), codes);
    ASSERT_TRUE(taxpayers.load());
    std::vector<tally::FieldError> errors;
    const std::string hostile = "D'Arcy'; DELETE FROM nsrjcxxzb; --";
    tally::Taxpayer first = person(hostile, "110101198001010010");
    ASSERT_TRUE(taxpayers.add(first, errors)) << taxpayers.lastError();
    tally::Taxpayer wrong = person("王芳", "110101198502020023");
    EXPECT_FALSE(taxpayers.add(wrong, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].field, "zzhm");
    tally::Taxpayer again = person("王芳", "110101198001010010");
    EXPECT_FALSE(taxpayers.add(again, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].field, "zzhm");
    tally::Taxpayer second = person("王芳", "110101198502020022");
    ASSERT_TRUE(taxpayers.add(second, errors)) << taxpayers.lastError();

    // Their wages through the report page's grid.
    tally::ReportPage page(nullptr, *tally::FindReportKind("WageReport"), services,
                           tally::WorkMonth::fromGlobals(), tally::FormulaBook::current());
    for (const tally::Taxpayer &t : page.book().candidates())
        ASSERT_GE(page.book().addRow(t), 0) << page.book().lastError();
    tally::ReportTableModel *m = page.model();
    m->reset();
    ASSERT_EQ(m->rowCount(), 3);
    int wage = -1, tax = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->columnName(c) == "yfgz")
            wage = c;
        if (m->columnName(c) == "sjynse")
            tax = c;
    }
    ASSERT_TRUE(m->setData(m->index(0, wage), "12000", Qt::EditRole));
    ASSERT_TRUE(m->setData(m->index(1, wage), "20000", Qt::EditRole));
    EXPECT_EQ(m->data(m->index(0, tax), Qt::DisplayRole).toString(), "490.00");
    EXPECT_EQ(m->data(m->index(1, tax), Qt::DisplayRole).toString(), "1590.00");
    EXPECT_EQ(m->data(m->index(2, tax), Qt::DisplayRole).toString(), "2080.00");
    EXPECT_EQ(taxDue(), Currency()); // nothing saved yet
    ASSERT_TRUE(page.book().save()) << page.book().lastError();
    EXPECT_EQ(taxDue(), Currency::fromInt(2080));
    EXPECT_EQ(con->query("SELECT count(*) FROM zcgzxjmxb WHERE xm = ?", {hostile}).field(0).toInt(),
              1);
    EXPECT_EQ(con->query("SELECT count(*) FROM nsrjcxxzb").field(0).toInt(), 2);

    // Once the month is declared, nothing changes any more.
    con->execute("UPDATE sbzb SET sbbz = 1 WHERE kjywrbm = ? AND sbyf = ?", {kAgent, kMonth});
    tally::ReportBook later(*tally::FindReportKind("WageReport"), services,
                            tally::WorkMonth::fromGlobals(), tally::FormulaBook::current());
    ASSERT_TRUE(later.load());
    EXPECT_TRUE(later.readOnly());
    EXPECT_FALSE(later.setValue(0, "yfgz", "1"));
    EXPECT_FALSE(later.removeRow(0));
    EXPECT_FALSE(later.save());
    tally::Taxpayer third = person("李娜", "110101199003030036");
    EXPECT_FALSE(taxpayers.add(third, errors));
    EXPECT_EQ(taxpayers.lastError(), tally::SentMonthText(kMonth));
    EXPECT_EQ(con->query("SELECT sum(sjynse) FROM zcgzxjmxb").field(0).toCurrency(),
              Currency::fromInt(2080));
}

INSTANTIATE_TEST_SUITE_P(Databases, MonthWork, ::testing::Values(Db::Sqlite, Db::Maria),
                         testsupport::dbName);
