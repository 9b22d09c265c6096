// Foreign-person change files imported into the local tables, on SQLite and MariaDB.

#include "exchange_fixture.h"

#include "qelv/core/gbk.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/lockwait.h"
#include "qelv/tolvar/wjgx.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

using namespace qelv;
using namespace qelv::decltest;

namespace {

const char *const kPersonTables[] = {"NSRJCXXZB",   "WJRYJCXXB", "WJRYRCXXB", "ZCGZXJMXB",
                                     "QNYCXSR",     "TSHYGZXJB", "NTBCB",     "JCHTBCB",
                                     "GPQQXQSRMXB", "FGZXJB",    "KJSDSBGB",  "WZSGRSYJJB",
                                     "WJRYXJMXB"};

std::string changeFile(const std::string &agent, const std::string &wjlx, const std::string &body)
{
    return text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><WJRYXX><BTXX KJYWRBM=\"" +
                       agent + "\" WJLX=\"" + wjlx + "\" FFYF=\"202611\"/>" + body +
                       "</WJRYXX></DZSBB>");
}

// A provisional person (identity type 99) of the agent with an entry record and rows in the
// given detail tables.
void addPerson(conduit::Connection &c, const char *zzhm, const char *xmyw, const char *gj,
               const char *xb, Variant csny, std::initializer_list<const char *> details,
               const std::string &agent = kAgent)
{
    c.execute("INSERT INTO nsrjcxxzb (kjywrbm, zzlx, zzhm, xm, xmyw, gj, xb, csny, sdyf, bdyf) "
              "VALUES (?, '99', ?, '旧名', ?, ?, ?, ?, '200001', '999999')",
              {agent, zzhm, xmyw, gj, xb, csny});
    c.execute("INSERT INTO wjryjcxxb (kjywrbm, zzlx, zzhm, xmzw, xmyw, gj, xb, csny, jlzlx) "
              "VALUES (?, '99', ?, '旧名', ?, ?, ?, ?, '2')",
              {agent, zzhm, xmyw, gj, xb, csny});
    c.execute("INSERT INTO wjryrcxxb (kjywrbm, zzlx, zzhm, rjsj) VALUES (?, '99', ?, ?)",
              {agent, zzhm, date(2025, 1, 1)});
    for (const char *t : details)
        c.execute("INSERT INTO " + std::string(t) +
                      " (kjywrbm, zzlx, zzhm, ffyf) VALUES (?, '99', ?, '202611')",
                  {agent, zzhm});
}

// The rows of q, each as the table's name and its values, added to out.
void addRows(std::vector<std::string> &out, const char *table, const conduit::Query &q)
{
    for (const conduit::Query::Row values : q.rows()) {
        std::string row = table;
        for (const Variant &v : values)
            row += "|" + v.toString();
        out.push_back(row);
    }
}

// Every row of the person in every table, as text.
std::vector<std::string> dump(const TestDb &db, const char *zzhm)
{
    std::vector<std::string> out;
    for (const char *t : kPersonTables)
        addRows(out, t,
                db.con->query("SELECT * FROM " + std::string(t) + " WHERE zzhm = ? ORDER BY id",
                              {zzhm}));
    return out;
}

class ForeignImport : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDb>(GetParam());
        if (!db->ok())
            return;
        setAgentGlobals();
    }

    void addPerson(const char *zzhm, const char *xmyw, const char *gj, const char *xb, Variant csny,
                   std::initializer_list<const char *> details)
    {
        ::addPerson(*db->con, zzhm, xmyw, gj, xb, std::move(csny), details);
    }

    int rowsOf(const char *zzhm) const
    {
        int n = 0;
        for (const char *t : kPersonTables)
            n += db->count("SELECT COUNT(*) FROM " + std::string(t) + " WHERE zzhm = ?", {zzhm});
        return n;
    }

    std::vector<std::string> dump(const char *zzhm) const { return ::dump(*db, zzhm); }

    std::string write(const std::string &bytes)
    {
        const std::string file = dir.filePath("WJRY.xml").toStdString();
        tolvar::test::writeFile(file, bytes);
        return file;
    }

    QTemporaryDir dir;
    std::unique_ptr<TestDb> db;
};

// Two persons: the first is renumbered everywhere and refreshed from the file; the second's
// renumbering of a detail table fails, so nothing of it changes and the summary says why.
TEST_P(ForeignImport, EachPersonIsImportedWholeOrNotAtAll)
{
    QELV_REQUIRE_MARIADB(*db);
    addPerson("LS0001", "Sean O'Brien", "826", "1", date(1970, 5, 6),
              {"ZCGZXJMXB", "FGZXJB", "KJSDSBGB", "WJRYXJMXB"});
    addPerson("LS0002", "Anna Berg", "752", "2", date(1980, 1, 2), {"ZCGZXJMXB", "KJSDSBGB"});
    // A report line already holding the second person's new number, under a unique index: its
    // renumbering fails after ZCGZXJMXB was renumbered.
    db->con->execute("INSERT INTO kjsdsbgb (kjywrbm, zzlx, zzhm) VALUES (?, '99', 'W752000002')",
                     {kAgent});
    db->con->execute("CREATE UNIQUE INDEX ux_kjsdsbgb_person ON kjsdsbgb (kjywrbm, zzlx, zzhm)");
    const auto second = dump("LS0002");

    const std::string file = write(changeFile(
        kAgent, "23",
        "<JBXX><ROW ZWXM=\"奥布莱恩\" YWXM=\"Sean O'Brien\" ZZHM=\"W826000001\" XB=\"男\" "
        "CSNY=\"1970.5.6\" GJ=\"826\" XDGJM=\"是\" JLZLX=\"居留证\" JNZW=\"高层\" JWZW=\"中层\" "
        "NSRZT=\"正常\" RZQX=\"3年\" YJLJSJ=\"20290114\"/>"
        "<ROW ZWXM=\"贝里\" YWXM=\"Anna Berg\" ZZHM=\"W752000002\" XB=\"女\" CSNY=\"19800102\" "
        "GJ=\"752\" JLZLX=\"护照\"/></JBXX>"
        "<CRJJL><ROW ZZHM=\"W826000001\" RJSJ=\"2026.1.15\" LJSJ=\"2026/2/20\"/>"
        "<ROW ZZHM=\" W826000001 \" RJSJ=\"20260301\" LJSJ=\"\"/>"
        "<ROW ZZHM=\"W826000001\" RJSJ=\"2026-02-01\" LJSJ=\"\"/></CRJJL>"
        "<QTRZDWXX><ROW ZZHM=\"W826000001\" DWMC=\"甲\" SWDJZH=\"S1\" DWDZ=\"D1\" YZBM=\"1\" "
        "DWDH=\"T1\"/><ROW ZZHM=\"W826000001\" DWMC=\"乙\"/><ROW ZZHM=\"W826000001\" "
        "DWMC=\"丙\" SWDJZH=\"S3\"/></QTRZDWXX>"));
    std::string msg;
    ASSERT_TRUE(tolvar::ImportWJNSR(file, msg)) << msg;
    EXPECT_EQ(msg, "导入结果如下：一共2条，成功导入1条。\r\n更新KJSDSBGB表的证照号码失败！\r\n");

    EXPECT_EQ(rowsOf("LS0001"), 0);
    EXPECT_EQ(rowsOf("W826000001"), 2 + 3 + 4); // two person rows, three entries, four details
    const conduit::Query p = db->con->query(
        "SELECT xm, xmyw, xb, csny, xdgjm, nsrzt, zw, gxsj FROM nsrjcxxzb WHERE zzhm = ?",
        {"W826000001"});
    EXPECT_EQ(p.field("xm").toString(), "奥布莱恩");
    EXPECT_EQ(p.field("xmyw").toString(), "Sean O'Brien");
    EXPECT_EQ(p.field("xb").toString(), "1");
    EXPECT_EQ(p.field("csny").toDateTime(), DateTime::fromDate(1970, 5, 6));
    EXPECT_EQ(p.field("xdgjm").toString(), "1");
    EXPECT_EQ(p.field("nsrzt").toInt(-1), 0);
    EXPECT_EQ(p.field("zw").toString(), "1");
    EXPECT_FALSE(p.field("gxsj").isNullOrEmpty());
    const conduit::Query w = db->con->query(
        "SELECT rjsj, yjljsj, jlzlx, jnzw, jwzw, rzqx, jnrzdw, jnrzdwswdjh, jnspdwmc, jnspdwswdjh, "
        "sfxz FROM wjryjcxxb WHERE zzhm = ?",
        {"W826000001"});
    EXPECT_EQ(w.field("rjsj").toDateTime(), DateTime::fromDate(2026, 3, 1)); // the latest entry
    EXPECT_EQ(w.field("yjljsj").toDateTime(), DateTime::fromDate(2029, 1, 14));
    EXPECT_EQ(std::vector<std::string>({w.field("jlzlx").toString(), w.field("jnzw").toString(),
                                        w.field("jwzw").toString(), w.field("rzqx").toString()}),
              std::vector<std::string>({"1", "1", "2", "3年"}));
    // The first employer, and the third one over the second.
    EXPECT_EQ(std::vector<std::string>(
                  {w.field("jnrzdw").toString(), w.field("jnrzdwswdjh").toString(),
                   w.field("jnspdwmc").toString(), w.field("jnspdwswdjh").toString()}),
              std::vector<std::string>({"甲", "S1", "丙", "S3"}));
    EXPECT_EQ(w.field("sfxz").toInt(-1), 0);
    std::vector<std::string> entries;
    for (conduit::Query e =
             db->con->query("SELECT rjsj, ljsj, gxsj FROM wjryrcxxb WHERE zzhm = ? ORDER BY rjsj",
                            {"W826000001"});
         !e.eof(); e.next()) {
        entries.push_back(e.field(0).toDateTime().format("yyyy-mm-dd") + "/" +
                          (e.field(1).isNullOrEmpty()
                               ? std::string("-")
                               : e.field(1).toDateTime().format("yyyy-mm-dd")));
        EXPECT_FALSE(e.field(2).isNullOrEmpty());
    }
    EXPECT_EQ(entries,
              (std::vector<std::string>{"2026-01-15/2026-02-20", "2026-02-01/-", "2026-03-01/-"}));

    EXPECT_EQ(dump("LS0002"), second);
    EXPECT_EQ(db->count("SELECT COUNT(*) FROM zcgzxjmxb WHERE zzhm = 'W752000002'"), 0);
}

// Files that cannot be imported import nothing; a person not found is counted as not imported.
TEST_P(ForeignImport, FilesThatImportNothing)
{
    QELV_REQUIRE_MARIADB(*db);
    addPerson("LS0001", "Sean O'Brien", "826", "1", date(1970, 5, 6), {"ZCGZXJMXB"});
    const auto before = dump("LS0001");
    const std::string person =
        "<JBXX><ROW YWXM=\"Sean O'Brien\" ZZHM=\"W826000001\" XB=\"1\" CSNY=\"1970-05-06\" "
        "GJ=\"826\"/></JBXX>";
    struct Case
    {
        const char *name;
        std::string bytes;
        bool ok;
        std::string msg;
    } cases[] = {
        {"another type", changeFile(kAgent, "22", person), false,
         "导入结果如下：\r\n文件类型不对！"},
        {"another agent", changeFile("990000000000001", "23", person), false,
         "导入结果如下：\r\n该文件不属于当前扣缴义务人！"},
        {"not XML", "<DZSBB><WJRYXX>", false, "导入结果如下：\r\n解析外籍更新文件出错！"},
        {"no person", changeFile(kAgent, "23", "<JBXX/>"), true,
         "导入结果如下：一共0条，成功导入0条。\r\n"},
        // Another birth date: not the provisional record.
        {"not found",
         changeFile(kAgent, "23",
                    "<JBXX><ROW YWXM=\"Sean O'Brien\" ZZHM=\"W826000001\" XB=\"1\" "
                    "CSNY=\"1970-05-07\" GJ=\"826\"/></JBXX>"),
         true, "导入结果如下：一共1条，成功导入0条。\r\n不存在该纳税人信息，无需更新！\r\n"},
        {"a birth date that is no date",
         changeFile(kAgent, "23",
                    "<JBXX><ROW YWXM=\"Sean O'Brien\" ZZHM=\"W826000001\" CSNY=\"1970-13-06\" "
                    "GJ=\"826\"/></JBXX>"),
         true, "导入结果如下：一共1条，成功导入0条。\r\n查询纳税人基础信息总表时出错！\r\n"},
    };
    for (const auto &c : cases) {
        std::string msg;
        EXPECT_EQ(tolvar::ImportWJNSR(write(c.bytes), msg), c.ok) << c.name;
        EXPECT_EQ(msg, c.msg) << c.name;
        EXPECT_EQ(dump("LS0001"), before) << c.name;
    }
    std::string msg;
    EXPECT_FALSE(tolvar::ImportWJNSR(dir.filePath("none.xml").toStdString(), msg));
    EXPECT_EQ(msg, "导入结果如下：\r\nXML文件不存在！");
}

// Every row of the agent's person tables as text, without what two imports of the same persons
// make differently (row ids, the agent, update times), in order.
std::vector<std::string> agentRows(const TestDb &db, const std::string &agent)
{
    std::vector<std::string> out;
    for (const char *t : kPersonTables) {
        const conduit::Query q = db.con->query("SELECT * FROM " + std::string(t) +
                                                   " WHERE kjywrbm = ?",
                                               {agent});
        std::vector<int> kept;
        for (int i = 0; i < q.fieldCount(); ++i)
            if (const std::string name = text::upperAscii(q.fieldName(i));
                name != "ID" && name != "KJYWRBM" && name != "GXSJ")
                kept.push_back(i);
        for (const conduit::Query::Row values : q.rows()) {
            std::string row = t;
            for (const int i : kept)
                row += "|" + values[i].toString();
            out.push_back(row);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Persons whose records and numbers meet, imported from one file, end as when each is imported
// alone in file order: one renumbered to the provisional number of a later one (also with a
// trailing blank, the same number to MariaDB), two file rows of one provisional record,
// provisional numbers that differ in case alone (one number to MariaDB), a person not found, a
// version row, itineraries, and a person whose renumbering fails among others (he alone is
// rolled back and reported).
TEST_P(ForeignImport, PersonsImportedTogetherEndAsEachImportedAlone)
{
    QELV_REQUIRE_MARIADB(*db);
    // The same persons under two agents: the first imports the file, the second each person.
    for (const std::string &agent : {kAgent, kOther}) {
        conduit::Connection &c = *db->con;
        const Variant born = date(1970, 5, 6);
        ::addPerson(c, "LS0001", "Person One", "826", "1", born,
                    {"ZCGZXJMXB", "KJSDSBGB", "FGZXJB"}, agent);
        ::addPerson(c, "LS0002", "Person Two", "826", "1", born, {"ZCGZXJMXB", "QNYCXSR"}, agent);
        ::addPerson(c, "LS0003", "Person Three", "826", "1", born, {"ZCGZXJMXB", "KJSDSBGB"}, agent);
        ::addPerson(c, "LS0004", "Twin", "826", "1", born, {"ZCGZXJMXB"}, agent);
        ::addPerson(c, "AB0006", "Person Six", "826", "1", born, {"ZCGZXJMXB"}, agent);
        ::addPerson(c, "ab0006", "Person Seven", "826", "1", born, {"WJRYXJMXB"}, agent);
        ::addPerson(c, "LS0009", "Person Nine", "826", "1", born, {"ZCGZXJMXB"}, agent);
        ::addPerson(c, "LS0010", "Person Ten", "826", "1", born, {"ZCGZXJMXB", "KJSDSBGB"}, agent);
        ::addPerson(c, "LS0011", "Person Eleven", "826", "1", born, {"ZCGZXJMXB", "KJSDSBGB"},
                    agent);
        ::addPerson(c, "LS0012", "Person Twelve", "826", "1", born, {"NTBCB"}, agent);
        ::addPerson(c, "LS0013", "Person Thirteen", "826", "1", born, {"ZCGZXJMXB"}, agent);
        ::addPerson(c, "LS0014", "Person Fourteen", "826", "1", born, {"ZCGZXJMXB"}, agent);
        ::addPerson(c, "LS0015", "Person Fifteen", "826", "1", born, {"ZCGZXJMXB"}, agent);
        c.execute("INSERT INTO nsrjcxxzb (kjywrbm, zzlx, zzhm, xm, xmyw, gj, xb, csny, sdyf, bdyf) "
                  "VALUES (?, '99', 'LS0013', '旧名', 'Person Thirteen', '826', '1', ?, '199001', "
                  "'199912')",
                  {agent, born});
        // A report line holding the new number of Person Ten already.
        c.execute("INSERT INTO kjsdsbgb (kjywrbm, zzlx, zzhm) VALUES (?, '99', 'W0010')", {agent});
    }
    db->con->execute("CREATE UNIQUE INDEX ux_kjsdsbgb_person ON kjsdsbgb (kjywrbm, zzlx, zzhm)");
    db->con->execute("INSERT INTO spellcode (vc_chinese, vc_spell_code) VALUES ('李', 'li'), "
                     "('王', 'wang')");
    const auto row = [](const char *zwxm, const char *xmyw, const char *zzhm) {
        return std::string("<ROW ZWXM=\"") + zwxm + "\" YWXM=\"" + xmyw + "\" ZZHM=\"" + zzhm +
               "\" XB=\"1\" CSNY=\"1970-05-06\" GJ=\"826\"/>";
    };
    const std::string body =
        "<JBXX>" + row("李四", "Person One", "W0001") + row("王五", "Person Eleven", "W0011") +
        row("王李赵", "Person Twelve", "W0012") + row("", "Person Thirteen", "W0013") +
        row("", "Person Nine", "LS0015 ") + row("", "Person Fifteen", "W0015") +
        row("二", "Person Two", "LS0003") + row("三", "Person Three", "W0003") +
        row("", "Twin", "W0004") + row("", "Twin", "W0005") + row("", "Person Six", "W0006") +
        row("", "Person Seven", "W0007") + row("", "Nobody", "W0008") +
        row("", "Person Ten", "W0010") + row("", "Person Fourteen", "W0014") +
        "</JBXX><CRJJL><ROW ZZHM=\"W0001\" RJSJ=\"2026.1.15\" LJSJ=\"2026/2/20\"/>"
        "<ROW ZZHM=\"W0001\" RJSJ=\"20260301\" LJSJ=\"\"/>"
        "<ROW ZZHM=\"W0011\" RJSJ=\"2026-02-01\" LJSJ=\"\"/></CRJJL>";

    std::string together;
    ASSERT_TRUE(tolvar::ImportWJNSR(write(changeFile(kAgent, "23", body)), together));

    paramstore::gsCurrentEnterpriseId = kOther;
    std::vector<tolvar::TNsrxxInfo> persons;
    std::string parsed;
    ASSERT_TRUE(tolvar::ParseWJChangeZZHM(write(changeFile(kOther, "23", body)), persons, parsed));
    ASSERT_EQ(persons.size(), 15u);
    int done = 0;
    std::string failures;
    for (tolvar::TNsrxxInfo &p : persons) {
        std::string msg;
        if (tolvar::ImportWJNSR_SBDR(p, msg))
            ++done;
        else
            failures += msg + "\r\n";
    }
    EXPECT_EQ(together,
              "导入结果如下：一共15条，成功导入" + std::to_string(done) + "条。\r\n" + failures);
    EXPECT_EQ(agentRows(*db, kAgent), agentRows(*db, kOther));

    // Person Ten kept his number; Fourteen, imported with him, has his new one.
    EXPECT_NE(together.find("更新KJSDSBGB表的证照号码失败！"), std::string::npos) << together;
    const auto rowsOf = [&](const char *zzhm) {
        return db->count("SELECT COUNT(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND zzhm = ?",
                         {kAgent, zzhm});
    };
    EXPECT_EQ(rowsOf("LS0010"), 1);
    EXPECT_EQ(rowsOf("W0014"), 1);
    EXPECT_EQ(db->value("SELECT pym FROM nsrjcxxzb WHERE kjywrbm = ? AND zzhm = 'W0012'", {kAgent})
                  .toString(),
              "wlz");
}

// Numbers that cross in one file: the first person's new number is the second's old one and the
// reverse, the third's new number the fourth's old one; each could join a batch with the one
// before. The persons whose numbers meet are never renumbered in one batch, where the taxpayer
// and foreign-person tables, renumbered person by person, would take the second person's rows
// with the first's while the detail tables, renumbered in one statement, would not: every
// table holds the same numbers afterwards, and the import ends as when each person is imported
// alone in file order (whose second renumbering takes the first person's rows too).
TEST_P(ForeignImport, NumbersThatCrossLeaveEveryTableAgreeing)
{
    QELV_REQUIRE_MARIADB(*db);
    const Variant born = date(1970, 5, 6);
    for (const std::string &agent : {kAgent, kOther}) {
        ::addPerson(*db->con, "LS0001", "Person One", "826", "1", born,
                    {"ZCGZXJMXB", "KJSDSBGB"}, agent);
        ::addPerson(*db->con, "LS0002", "Person Two", "826", "1", born, {"QNYCXSR", "ZCGZXJMXB"},
                    agent);
        ::addPerson(*db->con, "LS0003", "Person Three", "826", "1", born, {"NTBCB"}, agent);
        ::addPerson(*db->con, "LS0004", "Person Four", "826", "1", born, {"ZCGZXJMXB"}, agent);
    }
    const auto row = [](const char *zwxm, const char *xmyw, const char *zzhm) {
        return std::string("<ROW ZWXM=\"") + zwxm + "\" YWXM=\"" + xmyw + "\" ZZHM=\"" + zzhm +
               "\" XB=\"1\" CSNY=\"1970-05-06\" GJ=\"826\"/>";
    };
    const std::string body = "<JBXX>" + row("一", "Person One", "LS0002") +
                             row("二", "Person Two", "LS0001") +
                             row("三", "Person Three", "LS0004") +
                             row("四", "Person Four", "W0004") +
                             "</JBXX><CRJJL><ROW ZZHM=\"LS0002\" RJSJ=\"2026-01-15\" "
                             "LJSJ=\"\"/><ROW ZZHM=\"LS0001\" RJSJ=\"2026-02-15\" "
                             "LJSJ=\"\"/></CRJJL>";
    std::string together;
    ASSERT_TRUE(tolvar::ImportWJNSR(write(changeFile(kAgent, "23", body)), together));
    EXPECT_EQ(together, "导入结果如下：一共4条，成功导入4条。\r\n");

    paramstore::gsCurrentEnterpriseId = kOther;
    std::vector<tolvar::TNsrxxInfo> persons;
    std::string parsed;
    ASSERT_TRUE(tolvar::ParseWJChangeZZHM(write(changeFile(kOther, "23", body)), persons, parsed));
    for (tolvar::TNsrxxInfo &p : persons) {
        std::string msg;
        EXPECT_TRUE(tolvar::ImportWJNSR_SBDR(p, msg)) << msg;
    }
    EXPECT_EQ(agentRows(*db, kAgent), agentRows(*db, kOther));

    // The agent's numbers in a table.
    const auto numbers = [&](const char *table) {
        std::set<std::string> out;
        for (conduit::Query q = db->con->query("SELECT zzhm FROM " + std::string(table) +
                                                   " WHERE kjywrbm = ?",
                                               {kAgent});
             !q.eof(); q.next())
            out.insert(q.field(0).toString());
        return out;
    };
    const std::set<std::string> persons99 = numbers("NSRJCXXZB");
    for (const char *table : kPersonTables) {
        const std::set<std::string> held = numbers(table);
        EXPECT_TRUE(std::includes(persons99.begin(), persons99.end(), held.begin(), held.end()))
            << table << " holds a number no taxpayer row has";
        if (std::string(table) == "WJRYJCXXB") {
            EXPECT_EQ(held, persons99);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Db, ForeignImport, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

// A feedback (6022) whose answer brings a change file of three foreign persons and then the
// declaration's feedback file, through the bureau test server.
class ForeignImportFeedback : public ExchangeTest
{
protected:
    ForeignImportFeedback()
        : ExchangeTest("[6022]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\n"
                       "IsBSDownLoad=0\n",
                       true)
    {}
};

// The database ends the feedback's transaction while the second person is imported: SQLite
// rolls it back for a trigger; on MariaDB the feedback's session, waiting for a row another
// session holds, is that session's deadlock victim, or is killed. The import catches the failure
// and goes on, but nothing more is stored, not the third person nor the feedback file after it:
// the feedback fails and the database is as it was; the connection works again afterwards.
TEST_P(ForeignImportFeedback, NothingIsStoredAfterTheDatabaseEndedTheFeedbacksTransaction)
{
    QELV_REQUIRE_MARIADB(*db);
    db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 1, slxh = 'SL2026120100001'");
    const std::vector<const char *> numbers = {"LS0001", "LS0002", "LS0003"};
    std::string rows;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "Person " + std::to_string(i + 1);
        addPerson(*db->con, numbers[i], name.c_str(), "826", "1", date(1970 + i, 5, 6),
                  {"ZCGZXJMXB"});
        rows += "<ROW YWXM=\"" + name + "\" ZZHM=\"W82600000" + std::to_string(i + 1) +
                "\" XB=\"1\" CSNY=\"" + std::to_string(1970 + i) + "-05-06\" GJ=\"826\"/>";
    }
    server.setAnswerFiles("6022",
                          {{"SB_HEAD.xml", head("FK2026120100002")},
                           {"WJ.xml", changeFile(kAgent, "23", "<JBXX>" + rows + "</JBXX>")},
                           {"SBFK_" + kWysbh + ".xml", fixture("6022", "SBFK_" + kWysbh + ".xml")}});
    const auto everything = [&] {
        std::vector<std::string> out;
        for (const char *n : numbers)
            for (std::string &row : dump(*db, n))
                out.push_back(std::move(row));
        for (const char *t : {"sbzb", "sbfb", "fkb"})
            addRows(out, t, db->con->query(std::string("SELECT * FROM ") + t));
        return out;
    };
    const std::vector<std::string> before = everything();
    const auto rowId = [&](const char *zzhm) {
        return db->value("SELECT id FROM nsrjcxxzb WHERE zzhm = ?", {zzhm}).toInt();
    };
    const long long first = rowId("LS0001"), second = rowId("LS0002");

    enum class End { Trigger, Deadlock, Killed };
    const std::vector<End> ends = GetParam() == Db::Sqlite
                                      ? std::vector<End>{End::Trigger}
                                      : std::vector<End>{End::Deadlock, End::Killed};
    for (const End end : ends) {
        SCOPED_TRACE(static_cast<int>(end));
        std::shared_ptr<conduit::Connection> other, watch;
        std::thread watcher;
        std::atomic<bool> begun{false}, done{false};
        if (end == End::Trigger) {
            db->con->execute("CREATE TRIGGER refuse_second BEFORE UPDATE ON nsrjcxxzb WHEN "
                             "NEW.zzhm = 'W826000002' BEGIN SELECT RAISE(ROLLBACK, 'refused'); END");
        } else {
            // Another session holds the second person's row; it has written more than the
            // feedback will have, so that the feedback is the deadlock's victim.
            other = conduit::Connection::open(db->params);
            watch = conduit::Connection::open(db->params);
            other->begin();
            for (int i = 0; i < 50; ++i)
                other->execute("INSERT INTO kjsdsbgb (kjywrbm, zzlx, zzhm) VALUES (?, '99', ?)",
                               {kOther, "X" + std::to_string(i)});
            other->query("SELECT id FROM nsrjcxxzb WHERE id = ? FOR UPDATE", {second});
            const long long session = testsupport::sessionOf(*db->con);
            watcher = std::thread([&, end, session] {
                if (!testsupport::untilWaitingForALock(watch.get(), session, begun, done))
                    return;
                if (end == End::Killed)
                    watch->execute("KILL " + std::to_string(session));
                else
                    other->query("SELECT id FROM nsrjcxxzb WHERE id = ? FOR UPDATE", {first});
                other->rollback();
            });
        }
        begun = true;
        std::string msg;
        EXPECT_FALSE(tolvar::wirelane(6022, msg, kWysbh)) << msg;
        done = true;
        if (watcher.joinable())
            watcher.join();
        EXPECT_FALSE(db->con->inTransaction());
        EXPECT_EQ(everything(), before);
        if (end == End::Trigger)
            db->con->execute("DROP TRIGGER refuse_second");
    }
}

INSTANTIATE_TEST_SUITE_P(Db, ForeignImportFeedback, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

} // namespace
