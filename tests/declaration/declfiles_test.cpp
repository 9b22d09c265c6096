// Declaration files: names, heads and the four builders' bytes against golden files, on SQLite
// and MariaDB.

#include "decl_fixture.h"
#include "golden.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qelv;
using namespace qelv::decltest;
using qelv::tolvar::TComBuisin;
using qelv::tolvar::XmlElement;

namespace {

TEST(DeclarationFileName, CodeAndUniqueMoment)
{
    tolvar::test::AppFolder app;
    setAgentGlobals();
    TComBuisin ex(6012, kWysbh);
    ASSERT_EQ(ex.errorId(), 0);
    const std::pair<int, const char *> cases[] = {{1, "SB_0601_"},
                                                  {3, "SB_0603_"},
                                                  {15, "SB_0615_"},
                                                  {20, "SB_0620_"},
                                                  {12, "SB_0612_"}};
    const std::regex form(R"(SB_06\d\d_110105000000001_\d{17}\.XML)");
    std::set<std::string> names;
    for (int round = 0; round < 20; ++round)
        for (const auto &[type, prefix] : cases) {
            const std::string n = ex.SBFileName(type);
            EXPECT_EQ(n.rfind(prefix, 0), 0u) << n;
            EXPECT_TRUE(std::regex_match(n, form)) << n;
            EXPECT_TRUE(names.insert(n.substr(n.size() - 21)).second) << "moment used twice: " << n;
        }
}

// Milliseconds from 1970 to the moment in a file name (yyyymmddhhnnsszzz before ".XML").
long long momentOf(const std::string &name)
{
    using namespace std::chrono;
    const std::string stamp = name.substr(name.size() - 21, 17);
    const auto number = [&](std::size_t at, std::size_t width) {
        return std::stoi(stamp.substr(at, width));
    };
    const sys_days day = year(number(0, 4)) / month(unsigned(number(4, 2))) /
                         std::chrono::day(unsigned(number(6, 2)));
    return duration_cast<milliseconds>(day.time_since_epoch()).count() +
           ((number(8, 2) * 60LL + number(10, 2)) * 60 + number(12, 2)) * 1000 + number(14, 3);
}

// Local time set back ten hours (as at the end of summer time): the next names take the
// milliseconds after the last one at once (two where the rounding of a moment skips one), rather
// than waiting for the clock to catch up.
TEST(DeclarationFileName, ClockSetBack)
{
    tolvar::test::AppFolder app;
    setAgentGlobals();
    TComBuisin ex(6012, kWysbh);
    const char *saved = std::getenv("TZ");
    const std::string savedTz = saved ? saved : "";
    ::setenv("TZ", "UTC-10", 1);
    ::tzset();
    const std::string before = ex.SBFileName(3);
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    std::vector<std::string> after;
    for (int i = 0; i < 3; ++i)
        after.push_back(ex.SBFileName(3));
    if (saved)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    std::string last = before;
    for (const std::string &name : after) {
        const long long step = momentOf(name) - momentOf(last);
        EXPECT_TRUE(step == 1 || step == 2) << last << " " << name;
        last = name;
    }
}

TEST(DeclarationFileHead, AttributesInOrder)
{
    tolvar::test::AppFolder app;
    setAgentGlobals();
    TComBuisin ex(6012, kWysbh);
    ASSERT_EQ(ex.errorId(), 0);
    const DateTime now = DateTime::now();
    XmlElement node("BTXX");
    ex.BuildSBWJHead("1", node);
    std::vector<std::pair<std::string, std::string>> expected =
        {{"KJYWRBM", kAgent},     {"KJYWRMC", "测试&\"扣缴<单位"},    {"SWDJZH", "110105000000001"},
         {"FFYF", kMonth},        {"SBRQ", now.format("yyyy-mm-dd")}, {"WJLX", "1"},
         {"FILEVERSION", "1.02"}, {"TBRQ", now.format("yyyymmdd")}};
    EXPECT_EQ(node.attrs, expected);
    XmlElement full("BTXX");
    ex.BuildSBWJHead("3", full, "W1", "12.5", "v9", "0", "1");
    std::vector<std::string> names;
    for (const auto &a : full.attrs)
        names.push_back(a.first);
    EXPECT_EQ(names, (std::vector<std::string>{"KJYWRBM", "KJYWRMC", "SWDJZH", "FFYF", "SBRQ",
                                               "WYSBH", "CZYTFSE", "WJLX", "FILEVERSION",
                                               "CLIENTVERSION", "SBLX", "SBCS", "TBRQ"}));
}

class DeclarationFiles : public ::testing::TestWithParam<Db>
{};

TEST_P(DeclarationFiles, MatchGoldenBytes)
{
    tolvar::test::AppFolder app;
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    setAgentGlobals();
    insertMonth(*db.con);
    TComBuisin ex(6012, kWysbh);
    ASSERT_EQ(ex.errorId(), 0);
    std::string msg;
    ASSERT_TRUE(ex.BuildSBWJ_Kjywrxxb_New(msg)) << msg;
    ASSERT_TRUE(ex.BuildSBWJ_Nsrxxb_New(kWysbh, msg)) << msg;
    ASSERT_TRUE(ex.BuildSBWJ_Kjsdsbgb_New(kWysbh, msg)) << msg;
    ASSERT_TRUE(ex.BuildSBWJ_Wjryjbxx_New(kWysbh, msg)) << msg;
    const auto &sent = ex.sendList();
    ASSERT_EQ(sent.size(), 4u);
    const char *golden[] = {"agent.xml", "taxpayers.xml", "report.xml", "foreign.xml"};
    const char *prefix[] = {"SB_0601_", "SB_0602_", "SB_0603_", "SB_0620_"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].rfind(prefix[i], 0), 0u) << sent[i];
        expectGolden(ex.tempDir() + sent[i], golden[i]);
    }
    // The streamed files hold one line break, after the declaration.
    for (std::size_t i : {1u, 2u}) {
        const std::string bytes = tolvar::test::readFile(ex.tempDir() + sent[i]);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1);
    }
    // Type and count were empty: the report initialised them.
    EXPECT_EQ(db.value("SELECT sblx FROM sbzb").toInt(-1), 0);
    EXPECT_EQ(db.value("SELECT sbcs FROM sbzb").toInt(-1), 1);
}

// The taxpayer files of a month list its entered people with income or without, each in the
// sections of his kind, and beside them the people the lines of other months need, each once: by
// his row of the month, or, without one, by a row of a month of his lines.
TEST_P(DeclarationFiles, TheTaxpayerFilesListTheMonthsPeopleAndThoseItsLinesNeed)
{
    tolvar::test::AppFolder app;
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    setAgentGlobals();
    insertMonth(*db.con);
    insertPeopleWithoutIncome(*db.con);
    const char *taxpayer = "INSERT INTO nsrjcxxzb (kjywrbm, zzlx, zzhm, xm, gj, sfgd, sfyzs, scbz, "
                           "drbz, sdyf, bdyf) VALUES (?, ?, ?, ?, ?, 0, ?, 0, 1, ?, ?)";
    const char *line = "INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, ffyf, bs) VALUES "
                       "(?, ?, ?, ?, ?, ?, 2)";
    // Self-checked February and March: a person valid in those months only, changed from March,
    // with a line of each.
    const std::string zhou = "110101198606060061";
    for (const auto &[xm, first, last] :
         {std::tuple{"周九二月", "202602", "202602"}, std::tuple{"周九", "202603", "202603"}}) {
        db.con->execute(taxpayer, {kAgent, "01", zhou, xm, "156", 1, first, last});
        db.con->execute(line, {kAgent, kWysbh, xm, "01", zhou, first});
    }
    // Self-checked October: a taxpayer and a foreign person changed from November on.
    const std::string zhangWei = "110101198707070071", tom = "P2222222";
    for (const auto &[xm, first, last] :
         {std::tuple{"张伟十月", "200001", "202610"}, std::tuple{"张伟", "202611", "999999"}})
        db.con->execute(taxpayer, {kAgent, "01", zhangWei, xm, "156", 1, first, last});
    db.con->execute(line, {kAgent, kWysbh, "张伟十月", "01", zhangWei, "202610"});
    for (const auto &[xm, first, last] :
         {std::tuple{"Tom October", "200001", "202610"}, std::tuple{"Tom", "202611", "999999"}})
        db.con->execute("INSERT INTO wjryjcxxb (kjywrbm, xmyw, zzlx, zzhm, gj, scbz, drbz, sdyf, "
                        "bdyf) VALUES (?, ?, '02', ?, '840', 0, 1, ?, ?)",
                        {kAgent, xm, tom, first, last});
    db.con->execute(line, {kAgent, kWysbh, "Tom October", "02", tom, "202610"});
    // Self-checked September and October: a foreign person who left after October, a row of each
    // month and, added last, one ending before them.
    const std::string ann = "P3333333";
    for (const auto &[xm, first, last] : {std::tuple{"Ann September", "202609", "202609"},
                                          std::tuple{"Ann October", "202610", "202610"},
                                          std::tuple{"Ann Early", "200001", "202608"}})
        db.con->execute("INSERT INTO wjryjcxxb (kjywrbm, xmyw, zzlx, zzhm, gj, scbz, drbz, sdyf, "
                        "bdyf) VALUES (?, ?, '02', ?, '840', 0, 1, ?, ?)",
                        {kAgent, xm, ann, first, last});
    for (const char *month : {"202609", "202610"})
        db.con->execute(line, {kAgent, kWysbh, "Ann", "02", ann, month});
    TComBuisin ex(6012, kWysbh);
    std::string msg;
    ASSERT_TRUE(ex.BuildSBWJ_Nsrxxb_New(kWysbh, msg)) << msg;
    ASSERT_TRUE(ex.BuildSBWJ_Wjryjbxx_New(kWysbh, msg)) << msg;
    ASSERT_EQ(ex.sendList().size(), 2u);
    const auto file = [&](std::size_t i) {
        return text::fromGbk(tolvar::test::readFile(ex.tempDir() + ex.sendList()[i]));
    };
    using Numbers = std::vector<std::string>;
    const std::string zhang = "110101198001010011", li = "110101197502020022";
    const auto taxpayers = sectionNumbers(file(0), {"PTNSR", "GDTZZ"});
    // Each section by identity type and number.
    EXPECT_EQ(taxpayers.at("PTNSR"),
              (Numbers{kEmployee, kShareholder, li, zhang, zhou, zhangWei}));
    EXPECT_EQ(taxpayers.at("GDTZZ"), (Numbers{kShareholder, li, kForeignShareholder, "P1234567"}));
    EXPECT_EQ(file(0).find("张伟十月"), std::string::npos) << file(0);
    const auto foreign = sectionNumbers(file(1), {"JBXX", "CRJJL"});
    EXPECT_EQ(foreign.at("JBXX"),
              (Numbers{kForeignShareholder, kForeigner, "P1234567", tom, ann, "P7654321"}));
    EXPECT_EQ(file(1).find("Tom October"), std::string::npos) << file(1);
    EXPECT_NE(file(1).find("Ann October"), std::string::npos) << file(1);
    EXPECT_EQ(foreign.at("CRJJL"), (Numbers{kForeigner, kForeigner, "P1234567", "P7654321"}));
    EXPECT_NE(file(1).find("<ROW ZZLX=\"02\" ZZHM=\"P0000001\" RJSJ=\"20260901\" LJSJ=\"\"/>"),
              std::string::npos)
        << file(1);
}

// Rows the declaration does not list leave its files as they are without them.
TEST_P(DeclarationFiles, TheTaxpayerFilesLeaveOutWhomTheDeclarationDoesNotName)
{
    const char *taxpayer = "INSERT INTO nsrjcxxzb (kjywrbm, wysbh, zzlx, zzhm, xm, gj, sfgd, "
                           "sfyzs, scbz, drbz, sdyf, bdyf) VALUES (?, ?, '01', ?, ?, '156', 0, 1, "
                           "?, ?, ?, ?)";
    const char *line = "INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, ffyf, bs) VALUES "
                       "(?, ?, ?, '01', ?, ?, 0)";
    const char *foreigner = "INSERT INTO wjryjcxxb (kjywrbm, wysbh, xmzw, xmyw, zzlx, zzhm, gj, "
                            "sdyf, bdyf, scbz, drbz) VALUES (?, ?, '玛丽', 'Mary Major', '02', "
                            "'P0000001', '840', ?, '999999', 0, ?)";
    struct Case
    {
        const char *name;
        std::function<void(conduit::Connection &)> add;
    };
    const Case cases[] = {
        {"a row of a person with lines, valid in none of their months",
         [&](conduit::Connection &c) {
             c.execute(taxpayer,
                       {kAgent, kWysbh, "110101198001010011", "张三早", 0, 1, "199001", "199912"});
         }},
        {"a taxpayer not entered (drbz 0), without a line",
         [&](conduit::Connection &c) {
             c.execute(taxpayer,
                       {kAgent, kWysbh, "110101196001010010", "赵六", 0, 0, "200001", "999999"});
         }},
        {"a deleted taxpayer (scbz 1), without a line",
         [&](conduit::Connection &c) {
             c.execute(taxpayer,
                       {kAgent, kWysbh, "110101196001010010", "赵六", 1, 1, "200001", "999999"});
         }},
        {"a taxpayer of earlier months only, with a line of another declaration",
         [&](conduit::Connection &c) {
             c.execute(taxpayer,
                       {kAgent, kWysbh, "110101196001010010", "赵六", 0, 1, "200001", "202609"});
             c.execute(line, {kAgent, "OTHER", "赵六", "110101196001010010", "202609"});
         }},
        {"another agent's taxpayer with a line of the same number",
         [&](conduit::Connection &c) {
             c.execute(taxpayer,
                       {kOther, kWysbh, "110101196001010010", "赵六", 0, 1, "200001", "999999"});
             c.execute(line, {kOther, kWysbh, "赵六", "110101196001010010", kMonth});
         }},
        {"a foreign person from the next month on, with an entry record",
         [&](conduit::Connection &c) {
             c.execute(foreigner, {kAgent, kWysbh, "202612", 1});
             c.execute("INSERT INTO wjryrcxxb (kjywrbm, zzlx, zzhm, rjsj) VALUES (?, '02', "
                       "'P0000001', ?)",
                       {kAgent, date(2026, 2, 1)});
         }},
        {"a foreign person not entered (drbz 0), without a line",
         [&](conduit::Connection &c) {
             c.execute(foreigner, {kAgent, kWysbh, "200001", 0});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tolvar::test::AppFolder app;
        TestDb db(GetParam());
        QELV_REQUIRE_MARIADB(db);
        setAgentGlobals();
        insertMonth(*db.con);
        c.add(*db.con);
        TComBuisin ex(6012, kWysbh);
        std::string msg;
        ASSERT_TRUE(ex.BuildSBWJ_Nsrxxb_New(kWysbh, msg)) << msg;
        ASSERT_TRUE(ex.BuildSBWJ_Wjryjbxx_New(kWysbh, msg)) << msg;
        ASSERT_EQ(ex.sendList().size(), 2u);
        expectGolden(ex.tempDir() + ex.sendList()[0], "taxpayers.xml");
        expectGolden(ex.tempDir() + ex.sendList()[1], "foreign.xml");
    }
}

// Nothing to declare: no file, no name in the send list, no error.
TEST_P(DeclarationFiles, EmptyTablesGiveNoFile)
{
    tolvar::test::AppFolder app;
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    setAgentGlobals();
    db.con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz) VALUES (?, ?, ?, 0)",
                    {kAgent, kWysbh, kMonth});
    TComBuisin ex(6012, kWysbh);
    ASSERT_EQ(ex.errorId(), 0);
    std::string msg;
    EXPECT_TRUE(ex.BuildSBWJ_Kjywrxxb_New(msg)) << msg;
    EXPECT_TRUE(ex.BuildSBWJ_Nsrxxb_New(kWysbh, msg)) << msg;
    EXPECT_TRUE(ex.BuildSBWJ_Wjryjbxx_New(kWysbh, msg)) << msg;
    EXPECT_TRUE(ex.sendList().empty());
    // The withholding report is always sent, with an empty RECORDS.
    ASSERT_TRUE(ex.BuildSBWJ_Kjsdsbgb_New(kWysbh, msg)) << msg;
    ASSERT_EQ(ex.sendList().size(), 1u);
    const std::string bytes = tolvar::test::readFile(ex.tempDir() + ex.sendList()[0]);
    EXPECT_NE(bytes.find("<RECORDS></RECORDS></SB_KJGRSDSBGB></DZSBB>"), std::string::npos);
}

// Report lines whose taxpayer has no master row valid in their month are reported; a second
// valid master row does not double the line.
TEST_P(DeclarationFiles, ReportLinesNeedOneValidTaxpayer)
{
    tolvar::test::AppFolder app;
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    setAgentGlobals();
    insertMonth(*db.con);
    db.con
        ->execute("INSERT INTO nsrjcxxzb (kjywrbm, zzlx, zzhm, xm, gj, zw, sdyf, bdyf, scbz) "
                  "VALUES (?, '01', '110101198001010011', '张三', '156', '0', '202601', '999999', 0)",
                  {kAgent});
    {
        TComBuisin ex(6012, kWysbh);
        std::string msg;
        ASSERT_TRUE(ex.BuildSBWJ_Kjsdsbgb_New(kWysbh, msg)) << msg;
        const std::string bytes = text::fromGbk(
            tolvar::test::readFile(ex.tempDir() + ex.sendList()[0]));
        std::size_t rows = 0;
        for (auto p = bytes.find("<ROW "); p != std::string::npos; p = bytes.find("<ROW ", p + 1))
            ++rows;
        EXPECT_EQ(rows, 5u) << bytes;
    }
    db.con->execute("DELETE FROM nsrjcxxzb WHERE zzhm = '110101198001010011'");
    // Also when a line after it fails for another reason (a post that is not a number).
    for (const bool laterFails : {false, true}) {
        SCOPED_TRACE(laterFails ? "a later line fails too" : "alone");
        if (laterFails)
            db.con->execute("UPDATE nsrjcxxzb SET zw = 'x' WHERE zzhm = 'P7654321'");
        TComBuisin ex(6012, kWysbh);
        std::string msg;
        EXPECT_FALSE(ex.BuildSBWJ_Kjsdsbgb_New(kWysbh, msg));
        EXPECT_EQ(msg, "纳税人信息总表中没有扣缴所得税报告表中对应的纳税人信息！（张三&<，01，"
                       "110101198001010011，202611）");
        EXPECT_TRUE(ex.sendList().empty());
        EXPECT_TRUE(fs::is_empty(ex.tempDir()));
    }
}

// A line with several valid master rows takes its nationality, occupation and post from the one
// starting latest (a row without a start month starts before any), of those starting in the same
// month from the one added last.
TEST_P(DeclarationFiles, ReportLinesTakeTheLatestValidTaxpayer)
{
    struct Case
    {
        const char *name;
        Variant sdyf; // of a master row added after the month's: zy 30, zw 5
        std::vector<std::string> expected; // ZY/ZW of the lines of 202611 and 202610
    };
    const Case cases[] = {
        {"starting later, valid in the later month", Variant("202611"), {"30/5", "20/"}},
        {"starting in the same month, added last", Variant("200001"), {"30/5", "30/5"}},
        {"starting earlier", Variant("199912"), {"20/", "20/"}},
        {"without a start month", Variant::null(), {"20/", "20/"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tolvar::test::AppFolder app;
        TestDb db(GetParam());
        QELV_REQUIRE_MARIADB(db);
        setAgentGlobals();
        insertMonth(*db.con);
        db.con->execute("INSERT INTO nsrjcxxzb (kjywrbm, zzlx, zzhm, xm, gj, zy, zw, sdyf, bdyf, "
                        "scbz) VALUES (?, '01', '110101198001010011', '张三', '156', '30', '5', ?, "
                        "'999999', 0)",
                        {kAgent, c.sdyf});
        TComBuisin ex(6012, kWysbh);
        std::string msg;
        ASSERT_TRUE(ex.BuildSBWJ_Kjsdsbgb_New(kWysbh, msg)) << msg;
        const std::string bytes =
            text::fromGbk(tolvar::test::readFile(ex.tempDir() + ex.sendList()[0]));
        const std::regex row(R"re(<ROW [^>]*ZZHM="110101198001010011"[^>]* ZY="([^"]*)" ZW="([^"]*)")re");
        std::vector<std::string> got;
        for (auto m = std::sregex_iterator(bytes.begin(), bytes.end(), row);
             m != std::sregex_iterator(); ++m)
            got.push_back((*m)[1].str() + "/" + (*m)[2].str());
        EXPECT_EQ(got, c.expected) << bytes;
    }
}

// Rows that cannot be read fail the builder with its message and leave no file behind.
TEST_P(DeclarationFiles, UnreadableRowsGiveNoFile)
{
    tolvar::test::AppFolder app;
    TestDb db(GetParam());
    QELV_REQUIRE_MARIADB(db);
    setAgentGlobals();
    insertMonth(*db.con);
    db.con->execute("DROP TABLE nsrjcxxzb");
    db.con->execute("DROP TABLE wjryrcxxb");
    TComBuisin ex(6012, kWysbh);
    ASSERT_EQ(ex.errorId(), 0);
    std::string msg;
    EXPECT_FALSE(ex.BuildSBWJ_Nsrxxb_New(kWysbh, msg));
    EXPECT_EQ(msg, "查询纳税人信息出错，或没有需要申报的纳税人信息！");
    EXPECT_FALSE(ex.BuildSBWJ_Kjsdsbgb_New(kWysbh, msg));
    EXPECT_EQ(msg, "查询申报数据出错！");
    EXPECT_FALSE(ex.BuildSBWJ_Wjryjbxx_New(kWysbh, msg));
    EXPECT_EQ(msg, "查询申报数据出错！");
    EXPECT_TRUE(ex.sendList().empty());
    EXPECT_TRUE(fs::is_empty(ex.tempDir()));
}

INSTANTIATE_TEST_SUITE_P(Db, DeclarationFiles, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

// More shareholders than the builder keeps in memory: all follow the ordinary taxpayers, in row
// order, and a Chinese shareholder who is an ordinary taxpayer is in both sections.
TEST(DeclarationFileTaxpayers, ManyShareholdersFollowTheTaxpayers)
{
    tolvar::test::AppFolder app;
    TestDb db(Db::Sqlite);
    setAgentGlobals();
    insertMonth(*db.con);
    constexpr int kShareholders = 2000;
    db.con->begin();
    auto st = db.con->prepare("INSERT INTO nsrjcxxzb (kjywrbm, wysbh, zzlx, zzhm, xm, gj, sfgd, "
                              "sfyzs, scbz, sdyf, bdyf) VALUES (?, ?, '01', ?, ?, ?, 1, ?, 0, "
                              "'200001', '999999')");
    auto line = db.con->prepare("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, ffyf, "
                                "bs) VALUES (?, ?, ?, '01', ?, ?, 0)");
    for (int i = 0; i < kShareholders; ++i) {
        const std::string number = "S" + std::to_string(100000 + i);
        const std::string name = "股东" + std::to_string(i) + "&" + std::string(150, 'x');
        st.execute({kAgent, kWysbh, number, name, i % 2 ? "156" : "840", i % 2});
        line.execute({kAgent, kWysbh, name, number, kMonth});
    }
    db.con->commit();
    TComBuisin ex(6012, kWysbh);
    std::string msg;
    ASSERT_TRUE(ex.BuildSBWJ_Nsrxxb_New(kWysbh, msg)) << msg;
    ASSERT_EQ(ex.sendList().size(), 1u);
    const std::string file = text::fromGbk(tolvar::test::readFile(ex.tempDir() + ex.sendList()[0]));
    const std::size_t ptnsr = file.find("<PTNSR>");
    const std::size_t gdtzz = file.find("</PTNSR><GDTZZ>");
    ASSERT_NE(ptnsr, std::string::npos);
    ASSERT_NE(gdtzz, std::string::npos);
    EXPECT_TRUE(file.ends_with("</GDTZZ></NSRJCXX></DZSBB>"));
    const auto rows = [&](std::size_t from, std::size_t to) {
        std::size_t n = 0;
        for (auto p = file.find("<ROW ", from); p < to; p = file.find("<ROW ", p + 1))
            ++n;
        return n;
    };
    // The fixture's two ordinary taxpayers and two shareholders, then the added rows.
    EXPECT_EQ(rows(ptnsr, gdtzz), 2u + kShareholders / 2);
    EXPECT_EQ(rows(gdtzz, file.size()), 2u + kShareholders);
    std::size_t at = gdtzz;
    for (int i = 0; i < kShareholders; ++i) {
        const std::size_t next = file.find("XM=\"股东" + std::to_string(i) + "&amp;" +
                                               std::string(150, 'x') + "\"",
                                           at);
        ASSERT_NE(next, std::string::npos) << "shareholder " << i;
        at = next;
    }
}

} // namespace
