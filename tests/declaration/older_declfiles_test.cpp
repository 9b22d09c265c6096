// The older declaration files (one per income detail table, older agent, taxpayer and
// withholding-report files): bytes against golden files, empty tables, failures; on SQLite and
// MariaDB.

#include "decl_fixture.h"
#include "golden.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace qelv;
using namespace qelv::decltest;
using qelv::tolvar::TComBuisin;

namespace {

using Builder = bool (TComBuisin::*)(const std::string &, std::string &);

// Each older builder with its file-name code and golden file.
struct OlderFile
{
    // Short label printed with each failing assertion, so the builder that broke is named.
    const char *name;
    Builder build; // null: the agent file, which takes no declaration
    // Expected start of the generated file name; rfind at position 0 makes the check a starts-with
    // test.
    const char *prefix;
    // File name under the older/ golden folder that the built bytes are compared against.
    const char *golden;
};

// Order matters: the builders run in this order on one exchanger, so the send list grows in this
// order. EmptyTables relies on the taxpayer file (Nsrxxb) coming before the report (Kjsdsbgb),
// because with no detail rows those two are the only files made.
const OlderFile kFiles[] = {
    {"Zcgzxj", &TComBuisin::BuildSBWJ_Zcgzxj, "SB_0604_", "zcgzxj.xml"},
    {"Wjrygx", &TComBuisin::BuildSBWJ_Wjrygx, "SB_0605_", "wjrygx.xml"},
    {"Wzsgrsyjj", &TComBuisin::BuildSBWJ_Wzsgrsyjj, "SB_0606_", "wzsgrsyjj.xml"},
    {"Qnycxjj", &TComBuisin::BuildSBWJ_Qnycxjj, "SB_0607_", "qnycxjj.xml"},
    {"Bfgz", &TComBuisin::BuildSBWJ_Bfgz, "SB_0608_", "bfgz.xml"},
    {"Ntycxbc", &TComBuisin::BuildSBWJ_Ntycxbc, "SB_0609_", "ntycxbc.xml"},
    {"Jcldhtycxbc", &TComBuisin::BuildSBWJ_Jcldhtycxbc, "SB_0610_", "jcldhtycxbc.xml"},
    {"Tshyxj", &TComBuisin::BuildSBWJ_Tshyxj, "SB_0611_", "tshyxj.xml"},
    {"Fgzxjsd", &TComBuisin::BuildSBWJ_Fgzxjsd, "SB_0612_", "fgzxjsd.xml"},
    {"Gpqqxqsr", &TComBuisin::BuildSBWJ_Gpqqxqsr, "SB_0615_", "gpqqxqsr.xml"},
    {"Kjywrxxb", nullptr, "SB_0601_", "kjywrxxb.xml"},
    {"Nsrxxb", &TComBuisin::BuildSBWJ_Nsrxxb, "SB_0602_", "nsrxxb.xml"},
    {"Kjsdsbgb", &TComBuisin::BuildSBWJ_Kjsdsbgb, "SB_0603_", "kjsdsbgb.xml"},
};

// Hides the one builder with a different signature, so the loops can treat all thirteen entries
// alike.
bool build(TComBuisin &ex, const OlderFile &f, std::string &msg)
{
    // A null member pointer selects the agent builder, which takes only the message; every other
    // entry is called through its pointer-to-member with the fixture declaration number.
    return f.build ? (ex.*f.build)(kWysbh, msg) : ex.BuildSBWJ_Kjywrxxb(msg);
}

// One row per detail table for the fixture declaration (rates 20 and 2.5, empty amounts, four
// decimals, dates), rows of another declaration and agent that stay out, and the older
// shareholder and taxpayer tables.
void insertOlderRows(conduit::Connection &c)
{
    // Period start and end shared by every detail row, so the dates written out are fixed and
    // comparable with the golden bytes.
    const Variant qsrq = date(2026, 11, 1);
    const Variant zzrq = date(2026, 11, 30);
    // Null parameter bound to amount columns, so the golden files show how an empty amount is
    // written.
    const Variant none = Variant::null();
    // Four main-salary rows. 001 and 002 belong to the fixture agent and declaration, 003 to a
    // declaration number with a trailing 9, and 004 to another agent, so the golden bytes show
    // which rows the builder picks. Row 002 binds null to ylobx while the others bind 200.25. The
    // name 张三&< carries characters that are special in XML.
    for (const auto &[agent, wysbh, gh] : {std::tuple{kAgent, kWysbh, "001"},
                                           {kAgent, kWysbh, "002"},
                                           {kAgent, kWysbh + "9", "003"},
                                           {std::string("990000000000009"), kWysbh, "004"}})
        c.execute(
            "INSERT INTO zcgzxjmxb (kjywrbm, wysbh, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, yfgz, "
            "ylbx, ylobx, sybx, zfgjj, qtmssd, msxmhj, bzssd, fykcbz, sjjze, zykcjze, ynssde, sl, sskcs, "
            "ynse, jmse, ysbsre, cbynse, cbbz, sjynse) VALUES (?,?,?,'张三&<','01','110101198001010011',"
            "'0101',?,?,'202611',12345.5,800,?,50,1000,0,2050,3500,0,6795.5,0,6795.5,20,555,804.1,0,"
            "12345.5,804.1,0,804.1)",
            {agent, wysbh, gh, qsrq, zzrq, gh == std::string("002") ? none : money("200.25")});
    // The foreign-person row binds null to the second currency's amount and rate (je2, pj2), while
    // pj1 carries four decimals, 6.8123.
    c.execute(
        "INSERT INTO wjryxjmxb (kjywrbm, wysbh, gh, xm, zzlx, zzhm, gj, sygs, sdxm, qsrq, zzrq, ffyf, "
        "gzxjze, dyts, jnts, rmb1, bz1, je1, pj1, bz2, je2, pj2, jwts, rmb2, msxmhj, fykcbz, sjjze, "
        "zykcjze, ynssde, sl, sskcs, ynse, jmse, ysbsre, cbynse, cbbz, sjynse) VALUES (?,?,'101',"
        "'John Smith','02','P1234567','840','1','0101',?,?,'202611',30000,30,20,20000,'USD',3000,"
        "6.8123,'EUR',?,?,10,10000,0,4800,25200,0,25200,25,1375,4925,0,30000,4925,0,4925)",
        {kAgent, kWysbh, qsrq, zzrq, none, none});
    c.execute("INSERT INTO wzsgrsyjjb (kjywrbm, wysbh, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, "
              "jnts, jje, ynssde, sl, sskcs, ysbsre, cbynse, cbbz, sjynse) VALUES (?,?,'102',"
              "'John Smith','02','P1234567','0103',?,?,'202611',90,60000,60000,30,3375,0,0,1,14625)",
              {kAgent, kWysbh, qsrq, zzrq});
    c.execute("INSERT INTO qnycxsr (kjywrbm, wysbh, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, yfgz, "
              "ylbx, ylobx, sybx, zfgjj, qtmssd, msxmhj, bzssd, fykcbz, jje, ynssde, sl, sskcs, ynse, "
              "jmse, ysbsre, cbynse, cbbz, sjynse) VALUES (?,?,'001','张三&<','01',"
              "'110101198001010011','0102',?,?,'202611',3000,0,0,0,0,0,0,0,3500,24000,23500,10,105,"
              "2245,0,0,0,0,2245)",
              {kAgent, kWysbh, qsrq, zzrq});
    c.execute("INSERT INTO bfgzb (kjywrbm, wysbh, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, yfgz, "
              "ylbx, ylobx, sybx, zfgjj, qtmssd, msxmhj, bzssd, fykcbz, bfe, gzhj, zykcjze, ynssde, "
              "sl, sskcs, ynse, jmse, yjse, ysbsre, cbynse, cbbz, sjynse) VALUES (?,?,'001','张三&<',"
              "'01','110101198001010011','0101',?,?,'202611',5000,0,0,0,0,0,0,0,3500,1200,6200,0,"
              "2700,10,105,165,0,45,0,0,0,120)",
              {kAgent, kWysbh, qsrq, zzrq});
    c.execute("INSERT INTO ntbcb (kjywrbm, wysbh, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, yfgz, "
              "ylbx, ylobx, sybx, zfgjj, qtmssd, msxmhj, bzssd, fykcbz, yynssde, bce, ftyfs, yjbce, "
              "ynssde, sl, sskcs, ynse, yjse, ysbsre, cbynse, cbbz, sjynse) VALUES (?,?,'001',"
              "'张三&<','01','110101198001010011','0101',?,?,'202611',4000,0,0,0,0,0,0,0,3500,500,"
              "24000,24,1000,1500,3,0,45,20,0,0,0,25)",
              {kAgent, kWysbh, qsrq, zzrq});
    c.execute("INSERT INTO jchtbcb (kjywrbm, wysbh, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, bce, "
              "mze, gznx, ylbx, ylobx, sybx, zfgjj, qtmssd, msxmhj, bzssd, fykcbz, ynssde, sl, sskcs, "
              "ysbsre, cbynse, cbbz, sjynse) VALUES (?,?,'001','张三&<','01','110101198001010011',"
              "'0101',?,?,'202611',150000,120000,12,0,0,0,0,0,0,0,3500,26500,25,1005,0,0,0,5620)",
              {kAgent, kWysbh, qsrq, zzrq});
    c.execute("INSERT INTO tshygzxjb (kjywrbm, wysbh, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, "
              "yfgzze, ylbx, ylobx, sybx, zfgjj, qtmssd, msxmhj, bzssd, fykcbz, zykcjze, yynssde, sl, "
              "sskcs, nynse, jmse, yjse, ysbsre, cbynse, cbbz, sjynse) VALUES (?,?,'001','张三&<',"
              "'01','110101198001010011','0101',?,?,'202611',96000,0,0,0,0,0,0,0,42000,54000,4500,"
              "10,105,5400,0,5000,0,0,0,400)",
              {kAgent, kWysbh, qsrq, zzrq});
    // The non-salary row has no gh column, a name with double quotes, a 2.5 rate and a null yxkcsf
    // amount.
    c.execute(
        "INSERT INTO fgzxjb (kjywrbm, wysbh, xm, zzlx, zzhm, gzdw, sdxm, qsrq, zzrq, ffyf, sre, yxkcsf, "
        "fykcbz, sjjze, zykcjze, ynssde, sl, sskcs, ynse, jmse, ysbsre, cbynse, cbbz, sjynse, xdsl) "
        "VALUES (?,?,'李四\"股东\"','01','110101197502020022','某单位','0401',?,?,'202611',4000,?,800,"
        "3200,0,3200,2.5,0,80,0,0,0,0,80,'1')",
        {kAgent, kWysbh, qsrq, zzrq, none});
    c.execute("INSERT INTO gpqqxqsrmxb (kjywrbm, wysbh, gh, xm, zzlx, zzhm, sdxm, qsrq, zzrq, ffyf, "
              "xqsr, gdyfs, ynssde, sl, sskcs, ynse, jmse, ysbsre, cbynse, cbbz, sjynse) VALUES "
              "(?,?,'001','张三&<','01','110101198001010011','0107',?,?,'202611',120000,12,10000,"
              "20,375,25500,0,0,0,0,25500)",
              {kAgent, kWysbh, qsrq, zzrq});
    // Shareholder row with grgbze bound to null.
    c.execute("INSERT INTO gdtzzxxb (kjywrbm, wysbh, xm, zzlx, zzhm, gj, xb, zz, dh, yzbm, dzyj, "
              "gsgbze, grgbze, hjszd, nsrzt) VALUES (?,?,'李四\"股东\"','01','110101197502020022',"
              "'156','1','北京','010-1','100020','x@y.cn',10000,?,'110000','0')",
              {kAgent, kWysbh, none});
    // Taxpayer base row with a birth date bound as a date parameter and fractional insurance
    // amounts 200.5 and 0.5.
    c.execute("INSERT INTO nsrjcxxb (kjywrbm, wysbh, gh, xm, csrq, xb, xl, zy, zw, zzlx, zzhm, dzyj, "
              "lxdh, yzbm, zz, ylbx, ylobx, sybx, zfgjj, hjszd, sfgy, sfyzs, gzdw, nsrzt) VALUES "
              "(?,?,'001','张三&<',?,'1','10','20','0','01','110101198001010011','x@y.cn','010-1',"
              "'100020','北京',200.5,50,10000,0.5,'110000','1','1','测试扣缴单位','0')",
              {kAgent, kWysbh, date(1980, 1, 1)});
}

// Each test runs once per database value listed in the instantiation at the end of the file.
class OlderDeclarationFiles : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        // A fresh database for each test, so rows inserted or tables dropped by one test do not
        // reach another.
        db = std::make_unique<TestDb>(GetParam());
        // Agent globals are set only on a database that opened; each test body starts with
        // QELV_REQUIRE_MARIADB before it uses the connection.
        if (db->ok())
            setAgentGlobals();
    }

    // Declared before db, so it is constructed before it and destroyed after it.
    tolvar::test::AppFolder app;
    std::unique_ptr<TestDb> db;
};

TEST_P(OlderDeclarationFiles, MatchGoldenBytes)
{
    QELV_REQUIRE_MARIADB(*db);
    insertMonth(*db->con);
    insertOlderRows(*db->con);
    // One exchanger for all thirteen builders, so its send list accumulates and back() is always
    // the file the latest builder added.
    TComBuisin ex(6012, kWysbh);
    // A non-zero error id means construction failed, and nothing after it would be meaningful.
    ASSERT_EQ(ex.errorId(), 0);
    for (const auto &f : kFiles) {
        std::string msg;
        ASSERT_TRUE(build(ex, f, msg)) << f.name << ": " << msg;
        ASSERT_FALSE(ex.sendList().empty()) << f.name;
        const std::string &name = ex.sendList().back();
        EXPECT_EQ(name.rfind(f.prefix, 0), 0u) << f.name << ": " << name;
        // Reads the built file from the exchanger's temporary folder and compares its bytes with
        // the golden file in older/.
        expectGolden(ex.tempDir() + name, f.golden, "older/");
    }
    // Each builder added exactly one file, thirteen in all.
    EXPECT_EQ(ex.sendList().size(), std::size(kFiles));
    // The older report initialised the declaration's type and count.
    EXPECT_EQ(db->value("SELECT sbcs FROM sbzb").toInt(-1), 1);
}

// Nothing to declare: no detail or agent file; the taxpayer file keeps its three sections and
// the report its RECORD.
TEST_P(OlderDeclarationFiles, EmptyTables)
{
    QELV_REQUIRE_MARIADB(*db);
    // Only the declaration header row exists, with sblx 1 and sbcs 2: no month setup and no
    // detail, shareholder or taxpayer rows. These two values reappear as SBLX and SBCS in the
    // report header checked below.
    db->con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sblx, sbcs) VALUES (?, ?, ?, 1, 2)",
                     {kAgent, kWysbh, kMonth});
    TComBuisin ex(6012, kWysbh);
    ASSERT_EQ(ex.errorId(), 0);
    for (const auto &f : kFiles) {
        std::string msg;
        // EXPECT rather than ASSERT, so every builder runs and reports even after one fails.
        EXPECT_TRUE(build(ex, f, msg)) << f.name << ": " << msg;
    }
    // Builders with nothing to write succeed without adding a file, leaving the taxpayer file and
    // the report in kFiles order.
    ASSERT_EQ(ex.sendList().size(), 2u);
    const std::string taxpayers = tolvar::test::readFile(ex.tempDir() + ex.sendList()[0]);
    // The three empty sections close one after another, so no rows reached the taxpayer file.
    EXPECT_NE(taxpayers.find("/><GDTZZ/><WJRY/><PTNSR/></NSRJCXX></DZSBB>"), std::string::npos)
        << taxpayers;
    const std::string report = tolvar::test::readFile(ex.tempDir() + ex.sendList()[1]);
    EXPECT_NE(report.find(" CZYTFSE=\"0\" WJLX=\"3\" FILEVERSION=\"1.02\" "
                          "CLIENTVERSION=\"v1.2.000\" SBLX=\"1\" SBCS=\"2\""),
              std::string::npos)
        << report;
    // With no rows the report still carries one empty RECORD element.
    EXPECT_NE(report.find("<RECORD/></SB_KJGRSDSBGB></DZSBB>"), std::string::npos) << report;
}

// A failing builder saves nothing and leaves the send list as it was.
TEST_P(OlderDeclarationFiles, FailuresSaveNothing)
{
    QELV_REQUIRE_MARIADB(*db);
    insertMonth(*db->con);
    insertOlderRows(*db->con);
    // Case holds a label, SQL that breaks the data, the builder to run, its exact expected
    // message, and whether the case can only be set up on SQLite.
    struct Case
    {
        const char *name;
        std::vector<std::string> change; // statements run before the builder
        Builder build;
        std::string expected;
        bool sqliteOnly;
    };
    const Case cases[] = {
        {"report line without taxpayer",
         {"DELETE FROM nsrjcxxzb WHERE zzhm = '110101197502020022'"},
         &TComBuisin::BuildSBWJ_Kjsdsbgb,
         "纳税人信息总表中没有扣缴所得税报告表中对应的纳税人信息！",
         false},
        {"report without declaration",
         {"DELETE FROM sbzb"},
         &TComBuisin::BuildSBWJ_Kjsdsbgb,
         "系统尚未生成申报数据！",
         false},
        // MariaDB commits a DROP at once: each case drops a table no later case reads.
        {"detail table unreadable",
         {"DROP TABLE zcgzxjmxb"},
         &TComBuisin::BuildSBWJ_Zcgzxj,
         "查询正常工资薪金收入明细出错！",
         false},
        {"shareholders unreadable",
         {"DROP TABLE gdtzzxxb"},
         &TComBuisin::BuildSBWJ_Nsrxxb,
         "查询股东投资者信息出错！",
         false},
        {"stock options unreadable",
         {"DROP TABLE gpqqxqsrmxb"},
         &TComBuisin::BuildSBWJ_Gpqqxqsr,
         "查询股票期权行权收入明细出错！",
         false},
        // Only SQLite keeps text in a date or amount column.
        {"date column holding text",
         {"UPDATE qnycxsr SET zzrq = 'abc'"},
         &TComBuisin::BuildSBWJ_Qnycxjj,
         "表qnycxsr中ZZRQ列的值“abc”不能转换为日期！",
         true},
        {"amount column holding text",
         {"UPDATE bfgzb SET bfe = '12x'"},
         &TComBuisin::BuildSBWJ_Bfgz,
         "表bfgzb中bfe列的值“12x”不能转换为数值！",
         true},
    };
    for (const auto &c : cases) {
        // MariaDB will not hold text in those columns, so the SQLite-only cases are skipped there.
        if (c.sqliteOnly && GetParam() != Db::Sqlite)
            continue;
        // Each case's changes run inside a transaction that is rolled back at the end, so later
        // cases see the original rows; DROP on MariaDB is the exception, hence the case order
        // noted above.
        db->con->begin();
        for (const auto &sql : c.change)
            db->con->execute(sql);
        TComBuisin ex(6012, kWysbh);
        // A name placed in the list beforehand: a failing builder must neither append to the list
        // nor clear it.
        ex.sendList().push_back("earlier.XML");
        std::string msg;
        EXPECT_FALSE((ex.*c.build)(kWysbh, msg)) << c.name;
        EXPECT_EQ(msg, c.expected) << c.name;
        EXPECT_EQ(ex.sendList(), std::vector<std::string>{"earlier.XML"}) << c.name;
        // The failing builder left no partial file in the temporary folder.
        EXPECT_TRUE(fs::is_empty(ex.tempDir())) << c.name;
        db->con->rollback();
    }
}

// The name generator turns each Db value into the suffix of the test name, using dbName.
INSTANTIATE_TEST_SUITE_P(Db, OlderDeclarationFiles, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

} // namespace
