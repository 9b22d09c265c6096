// Administrative penalty documents (with the declaration feedback, and fetched decisions whose
// fines become payment details), through Tolvar's entry, the transport component
// and the bureau test server, on SQLite and MariaDB.

#include "decl_fixture.h"
#include "exchange_fixture.h"

#include "qelv/bureau/server.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace qelv;
using namespace qelv::decltest;
using qelv::tolvar::wirelane;

namespace {

const std::string kStars(66, '*');
const std::string kOtherWysbh = "110105000000001202610000001";
const std::string kOtherAgent = "990000000000009";
const std::string kCrLf = "\r\n";

std::string fixture(const std::string &code, const std::string &name)
{
    return tolvar::test::readFile(sourceDir() + "/tests/bureau/fixtures/" + code + "/" + name);
}

std::string head(const std::string &ggcw = {})
{
    return text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><SB_HEAD><QQID>Q1</QQID>" + ggcw +
                       "</SB_HEAD>");
}

// An answer file: type element, head with its file type, then body (GBK bytes).
std::string answerFile(const std::string &type, const std::string &wjlx, const std::string &body,
                       const std::string &agent = kAgent)
{
    return text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><" + type +
                       "><BTXX KJYWRBM=\"" + agent + "\" FFYF=\"202611\" WJLX=\"" + wjlx +
                       "\" FILEVERSION=\"1.02\"/>" + body + "</" + type + "></DZSBB>");
}

// One penalty document record.
std::string document(const std::string &nbbh, const std::string &extra,
                     const std::string &agent = kAgent, const std::string &wysbh = kWysbh)
{
    return "<ROW NBBH=\"" + nbbh + "\" WYSBH=\"" + wysbh + "\" KJYWRBM=\"" + agent +
           "\" SWJG_MC=\"朝阳区税务局\" SBBH=\"SB0001\" " + extra + "/>";
}

// A value as text: amounts in their shortest form whatever the database hands back.
std::string cell(const Variant &v)
{
    if (v.type() == Variant::Type::Double || v.type() == Variant::Type::Currency)
        return v.toCurrency().toString();
    return v.toString();
}

class PenaltyExchange : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        std::ofstream(app.dir + "Action.ini", std::ios::app)
            << "[6022]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n"
               "[6025]\nActionType=1\nHasBody=0\nIsCompress=0\nIsCrypt=0\nIsBSDownLoad=0\n"
               "[6026]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n";
        server.setKeepFiles(true);
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        app.setServer({"127.0.0.1", server.port(), "bureau"});
        db = std::make_unique<TestDb>(GetParam());
        if (!db->ok())
            return;
        setAgentGlobals();
        insertMonth(*db->con);
        db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 1, sblx = 0, sbcs = 1, slxh = 'SL1'");
    }
    void TearDown() override
    {
        db.reset();
        server.stop();
    }

    bool run(int code, std::string &msg) { return wirelane(code, msg, kWysbh); }

    // The rows of a statement, each as its values joined by "|".
    std::vector<std::string> rows(const std::string &sql) const
    {
        std::vector<std::string> out;
        for (conduit::Query q = db->con->query(sql); !q.eof(); q.next()) {
            std::string row;
            for (int i = 0; i < q.fieldCount(); ++i)
                row += (i ? "|" : "") + cell(q.field(i));
            out.push_back(row);
        }
        return out;
    }

    // Everything the penalty and late-fee operations write.
    std::vector<std::string> snapshot() const
    {
        std::vector<std::string> all;
        for (const char *sql :
             {"SELECT * FROM ZLXQGZTZS ORDER BY KJYWRBM, WYSBH",
              "SELECT * FROM SWXZCFGZS ORDER BY KJYWRBM, WYSBH",
              "SELECT * FROM SWXZCFJDS ORDER BY KJYWRBM, WYSBH",
              "SELECT * FROM YQMXXX ORDER BY KJYWRBM, WYSBH, ZSPM_DM",
              "SELECT * FROM JKMXXX ORDER BY KJYWRBM, WYSBH, ZSPM_DM, SKSSQ_S",
              "SELECT sbbz, sbfk, slxh FROM sbzb", "SELECT wysbh, fklb, xmlmc FROM fkb"}) {
            all.push_back(std::string("-- ") + sql);
            for (auto &r : rows(sql))
                all.push_back(std::move(r));
        }
        return all;
    }

    void insertPayment(const std::string &wysbh, const std::string &sbbh, const std::string &zspm,
                       const std::string &start, const std::string &end, const char *sksx, int jkzt,
                       int znts, const std::string &agent = kAgent)
    {
        db->con->execute("INSERT INTO JKMXXX (WYSBH, SBBH, ZSXM_DM, ZSPM_DM, SKSSQ_S, SKSSQ_Z, SDYF, "
                         "KJYWRBM, SJYNSE, BCJNJE, SKSX, JKZT, ZNTS) "
                         "VALUES (?, ?, '06', ?, ?, ?, '202611', ?, 100.5, 90.25, ?, ?, ?)",
                         {wysbh, sbbh, zspm, start, end, agent, sksx, jkzt, znts});
    }

    tolvar::test::AppFolder app;
    bureau::Server server;
    std::unique_ptr<TestDb> db;
};

// The fetched feedback carries a penalty file: its three sections are stored with the feedback,
// a later file for the same declaration overwrites them and marks them unsettled again.
TEST_P(PenaltyExchange, PenaltyFileStoredWithTheFeedback)
{
    DECL_REQUIRE_DB(*db);
    std::string msg;
    ASSERT_TRUE(run(6022, msg)) << msg;
    EXPECT_EQ(db->value("SELECT sbfk FROM sbzb").toInt(-1), 3);
    EXPECT_EQ(rows("SELECT NBBH, WYSBH, SWJG_MC, KJYWRBM, WSBH_GZTZS, WFQK, FLYJ, GZQX, "
                   "FSRQ_GZTZS, FWM, SBBH, CLZT FROM ZLXQGZTZS"),
              std::vector<std::string>{
                  "GZ0001|" + kWysbh + "|北京市朝阳区税务局|" + kAgent +
                  "|朝税限改〔2026〕1号|O'Neil 未按期申报|《税收征收管理法》第六十二条|"
                  "20261215|20261201|FW0001|SB0001|0"});
    EXPECT_EQ(rows("SELECT NBBH, WYSBH, KJYWRBM, WSBH_CFGZS, CFLX, FJ, FJ_CN, FSRQ_CFGZS, FWM, SBBH, "
                   "CLZT FROM SWXZCFGZS"),
              std::vector<std::string>{"GZS0001|" + kWysbh + "|" + kAgent +
                                       "|朝税罚告〔2026〕3号|1|500.5|伍佰元伍角|20261203|FW0003|"
                                       "SB0001|0"});
    EXPECT_EQ(rows("SELECT NBBH, ZSXM_DM, ZSPM_DM, WYSBH, KJYWRBM, SKSSQ_S, SKSSQ_Z, YQTS "
                   "FROM YQMXXX"),
              std::vector<std::string>{"YQ0001|06|0101|" + kWysbh + "|" + kAgent +
                                       "|20261101|20261130|15"});

    // Settled, then a later file for the same declaration: overwritten, unsettled, one row each;
    // a fine or day count that is not a number counts as 0; a file without sections changes
    // nothing.
    db->con->execute("UPDATE ZLXQGZTZS SET CLZT = 2");
    db->con->execute("UPDATE SWXZCFGZS SET CLZT = 2");
    const std::string later = answerFile("XZCFXX", "30",
                                         "<ZLXQGZTZS>" + document("GZ0002", "GZQX=\"20261230\"") +
                                             "</ZLXQGZTZS><SWXZCFGZS>" +
                                             document("GZS0002", "FJ=\"abc\" CFLX=\"2\"") +
                                             "</SWXZCFGZS><YQMXXX><YQ NBBH=\"YQ0002\" "
                                             "ZSPM_DM=\"0101\" WYSBH=\"" +
                                             kWysbh + "\" YQTS=\"x\"/></YQMXXX>");
    server.setAnswerFiles("6022", {{"SB_HEAD.xml", head()}, {"cf.xml", later}});
    ASSERT_TRUE(run(6022, msg)) << msg;
    EXPECT_EQ(rows("SELECT NBBH, GZQX, WFQK, CLZT FROM ZLXQGZTZS"),
              std::vector<std::string>{"GZ0002|20261230||0"});
    EXPECT_EQ(rows("SELECT NBBH, CFLX, FJ, CLZT FROM SWXZCFGZS"),
              std::vector<std::string>{"GZS0002|2|0|0"});
    EXPECT_EQ(rows("SELECT NBBH, SKSSQ_S, YQTS FROM YQMXXX"), std::vector<std::string>{"YQ0002||0"});
    const auto before = snapshot();
    server.setAnswerFiles("6022",
                          {{"SB_HEAD.xml", head()}, {"cf.xml", answerFile("XZCFXX", "30", "")}});
    ASSERT_TRUE(run(6022, msg)) << msg;
    EXPECT_EQ(snapshot(), before);
}

// A penalty file that is not the agent's, or is malformed, fails the whole feedback answer.
TEST_P(PenaltyExchange, BadPenaltyFileChangesNothing)
{
    DECL_REQUIRE_DB(*db);
    const auto before = snapshot();
    const std::string order = "<ZLXQGZTZS>" + document("GZ1", "") + "</ZLXQGZTZS>";
    struct Case
    {
        const char *name;
        std::string file, expected;
    };
    const Case cases[] = {
        {"head of another agent", answerFile("XZCFXX", "30", order, kOtherAgent),
         "行政处罚信息下发文件不属于当前企业！"},
        {"order of another agent",
         answerFile("XZCFXX", "30",
                    "<ZLXQGZTZS>" + document("GZ1", "") + document("GZ2", "", kOtherAgent) +
                        "</ZLXQGZTZS>"),
         "行政处罚信息下发文件不属于当前企业！"},
        {"notification of another agent",
         answerFile("XZCFXX", "30",
                    order + "<SWXZCFGZS>" + document("GZS1", "FJ=\"1\"") +
                        document("GZS2", "FJ=\"1\"", kOtherAgent, kOtherWysbh) + "</SWXZCFGZS>"),
         "行政处罚信息下发文件不属于当前企业！"},
        {"no penalty element", answerFile("CFXX", "30", order), "行政处罚信息下发文件有错！"},
    };
    for (const auto &c : cases) {
        server.setAnswerFiles("6022", {{"SB_HEAD.xml", head()},
                                       {"SBFK.xml", fixture("6022", "SBFK_" + kWysbh + ".xml")},
                                       {"XZCF.xml", c.file}});
        std::string msg;
        EXPECT_FALSE(run(6022, msg)) << c.name;
        EXPECT_EQ(msg.rfind("“获取申报反馈信息”操作出错。\r\n", 0), 0u) << c.name << ": " << msg;
        EXPECT_NE(msg.find(c.expected), std::string::npos) << c.name << ": " << msg;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

// 6025: the decisions are stored; those of this declaration become one fine payment row over
// the months of its wage rows, and its documents are settled.
TEST_P(PenaltyExchange, DecisionsBecomeFinesAndSettleTheDocuments)
{
    DECL_REQUIRE_DB(*db);
    for (const auto &[wysbh, ffyf] : {std::pair{kWysbh, "202611"},
                                      {kWysbh, "202609"},
                                      {kWysbh, "202610"},
                                      {kOtherWysbh, "202601"}})
        db->con->execute("INSERT INTO zcgzxjmxb (kjywrbm, wysbh, xm, ffyf) VALUES (?, ?, 'x', ?)",
                         {kAgent, wysbh, ffyf});
    db->con->execute("INSERT INTO zcgzxjmxb (kjywrbm, wysbh, xm, ffyf) VALUES (?, ?, 'x', '202501')",
                     {kOtherAgent, kWysbh});
    for (const auto &w : {kWysbh, kOtherWysbh}) {
        db->con->execute("INSERT INTO ZLXQGZTZS (NBBH, WYSBH, KJYWRBM) VALUES ('GZ', ?, ?)",
                         {w, kAgent});
        db->con->execute("INSERT INTO SWXZCFGZS (NBBH, WYSBH, KJYWRBM, FJ) VALUES ('GZS', ?, ?, 1)",
                         {w, kAgent});
    }
    std::string msg;
    ASSERT_TRUE(run(6025, msg)) << msg;
    EXPECT_EQ(msg, "“获取行政处罚决定书”操作完成。\r\n\r\n" + kStars);
    EXPECT_EQ(paramstore::giPCurrentPos.load(), 100);
    const bureau::Received got = server.lastReceived();
    EXPECT_EQ(got.field("ACTION_CODE"), "6025");
    EXPECT_EQ(got.field("WYSBH"), kWysbh);
    EXPECT_TRUE(got.files.empty());

    EXPECT_EQ(rows("SELECT NBBH, WYSBH, SBBH, SWJG_MC, KJYWRBM, WSBH_CFJDS, WFQK, FLYJ, CFLX, FJ, "
                   "FSRQ_CFJDS, FWM, CLZT, BZ FROM SWXZCFJDS ORDER BY WYSBH"),
              (std::vector<std::string>{
                  "JDS0002|" + kOtherWysbh + "|SB0002|北京市朝阳区税务局|" + kAgent +
                      "|朝税罚〔2026〕8号|逾期申报|第六十二条|1|200|20261210|FW0008|0|",
                  "JDS0001|" + kWysbh + "|SB0001|北京市朝阳区税务局|" + kAgent +
                      "|朝税罚〔2026〕7号|逾期申报|第六十二条|1|500.5|20261210|FW0007|2|"}));
    const std::string fineColumns =
        "SELECT WYSBH, SBBH, ZSXM_DM, ZSPM_DM, SKSSQ_S, SKSSQ_Z, SDYF, KJYWRBM, SWJG_MC, SJYNSE, "
        "SJYJSE, DQJKJE, BCJNJE, SKSX, JKZT FROM JKMXXX ORDER BY SKSSQ_S";
    const std::string fine = kWysbh + "|SB0001|06|9901|20260901|20261130|202611|" + kAgent +
                             "|北京市朝阳区税务局|500.5|0|0|500.5|30|0";
    EXPECT_EQ(rows(fineColumns), std::vector<std::string>{fine});
    for (const char *table : {"ZLXQGZTZS", "SWXZCFGZS"})
        EXPECT_EQ(rows(std::string("SELECT WYSBH, CLZT FROM ") + table + " ORDER BY WYSBH"),
                  (std::vector<std::string>{kOtherWysbh + "|0", kWysbh + "|2"}))
            << table;

    // Fetched again after payment: the same fine row is due again, no second one.
    db->con->execute("UPDATE JKMXXX SET JKZT = 3, SJYJSE = 7");
    ASSERT_TRUE(run(6025, msg)) << msg;
    EXPECT_EQ(rows(fineColumns), std::vector<std::string>{fine});

    // A declaration without wage rows takes the accounting month's period.
    db->con->execute("DELETE FROM zcgzxjmxb WHERE kjywrbm = ?", {kAgent});
    db->con->execute("DELETE FROM JKMXXX");
    ASSERT_TRUE(run(6025, msg)) << msg;
    EXPECT_EQ(rows("SELECT SKSSQ_S, SKSSQ_Z FROM JKMXXX"),
              std::vector<std::string>{"20261101|20261130"});
}

// 6025 answers that apply nothing: a wrong file type, a decision of another agent, the bureau's
// own result, no file, a file without head.
TEST_P(PenaltyExchange, BadDecisionAnswersApplyNothing)
{
    DECL_REQUIRE_DB(*db);
    db->con->execute("INSERT INTO ZLXQGZTZS (NBBH, WYSBH, KJYWRBM) VALUES ('GZ', ?, ?)",
                     {kWysbh, kAgent});
    const auto before = snapshot();
    const std::string decision = document("JDS1", "FJ=\"10\"");
    const std::string failed = "“获取行政处罚决定书”操作出错。\r\n";
    const std::string done = "“获取行政处罚决定书”操作完成。\r\n";
    struct Case
    {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected, progress;
    };
    const Case cases[] = {
        {"penalty information file",
         {{"SB_HEAD.xml", head()},
          {"cf.xml", answerFile("XZCFXX", "30", "<SWXZCFJDS>" + decision + "</SWXZCFJDS>")}},
         failed + "文件类型错误！",
         "处理“行政处罚决定书”信息时出错！"},
        {"decision of another agent",
         {{"SB_HEAD.xml", head()},
          {"cf.xml", answerFile("SWXZCFJDSXX", "31",
                                "<SWXZCFJDS>" + decision + document("JDS2", "", kOtherAgent) +
                                    "</SWXZCFJDS>")}},
         failed + "行政处罚信息下发文件不属于当前企业！",
         "处理“行政处罚决定书”信息时出错！"},
        {"bureau result",
         {{".action_code", "9001"},
          {"SB_HEAD.xml", head("<GGCW><GGCWDM>9001</GGCWDM><GGCWXX>无处罚决定</GGCWXX></GGCW>")}},
         done + "局端服务器处理结果如下：\r\n[9001]无处罚决定",
         "“获取行政处罚决定书”操作完成！"},
        {"no answer file",
         {{"SB_HEAD.xml", head()}},
         failed + "局端反馈信息中没有反馈文件！",
         "处理“行政处罚决定书”信息时出错！"},
        {"file without head",
         {{"SB_HEAD.xml", head()},
          {"cf.xml", text::toGbk("<?xml version=\"1.0\"?><DZSBB><SWXZCFJDSXX/></DZSBB>")}},
         failed + "反馈文件格式不合法，缺少文件类型节点或BTXX节点！",
         "处理“行政处罚决定书”信息时出错！"},
    };
    for (const auto &c : cases) {
        server.setAnswerFiles("6025", c.files);
        std::string msg;
        EXPECT_FALSE(run(6025, msg)) << c.name;
        EXPECT_EQ(msg, c.expected + kCrLf + kStars) << c.name;
        EXPECT_EQ(paramstore::giPCurrentPos.load(), 100) << c.name;
        EXPECT_EQ(paramstore::gsPCurrentMsg.get(), c.progress) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Db, PenaltyExchange, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

} // namespace
