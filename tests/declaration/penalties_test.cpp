// Administrative penalty documents (with the declaration feedback, and fetched decisions whose
// fines become payment details) and late fees, through Tolvar's entry, the transport component
// and the bureau test server, on SQLite and MariaDB.

#include "exchange_fixture.h"

#include "qelv/bureau/server.h"
#include "qelv/core/gbk.h"
#include "qelv/core/notifier.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace qelv;
using namespace qelv::decltest;
using qelv::tolvar::wirelane;

namespace {

// A second declaration of the same agent; the tests expect its documents to stay unsettled when
// kWysbh's decision is applied, and its late fees to get their own row.
const std::string kOtherWysbh = "110105000000001202610000001";
// An agent code other than kAgent; a head or record carrying it makes the penalty and decision
// answers fail with the "不属于当前企业" message.
const std::string kOtherAgent = "990000000000009";
// Goes between an operation's message text and kStars in every exact message comparison below.
const std::string kCrLf = "\r\n";

// An answer file: type element, head with its file type, then body (GBK bytes).
std::string answerFile(const std::string &type, const std::string &wjlx, const std::string &body,
                       const std::string &agent = kAgent)
{
    // The whole document is built as text and converted to GBK only at the end, so callers pass
    // the body as ordinary strings. FFYF is fixed at 202611, the month the stored fines and late
    // fees are expected under. For example, answerFile("XZCFXX", "30", "") is a valid head with no
    // sections, which the first test expects to change nothing.
    return text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><" + type +
                       "><BTXX KJYWRBM=\"" + agent + "\" FFYF=\"202611\" WJLX=\"" + wjlx +
                       "\" FILEVERSION=\"1.02\"/>" + body + "</" + type + "></DZSBB>");
}

// One penalty document record.
std::string document(const std::string &nbbh, const std::string &extra,
                     const std::string &agent = kAgent, const std::string &wysbh = kWysbh)
{
    // SWJG_MC and SBBH are fixed, and extra is spliced in unescaped as further attributes. Callers
    // use it to add fields such as FJ, CFLX or GZQX, or pass "" for a record with only the
    // identifying fields.
    return "<ROW NBBH=\"" + nbbh + "\" WYSBH=\"" + wysbh + "\" KJYWRBM=\"" + agent +
           "\" SWJG_MC=\"朝阳区税务局\" SBBH=\"SB0001\" " + extra + "/>";
}

// One late-fee item.
std::string item(const std::string &wysbh, const std::string &znj, const std::string &znts,
                 const std::string &zspm, const std::string &start, const std::string &end,
                 const std::string &sbbh = "SB0001", const std::string &jgzt = "2")
{
    // JZRQ is fixed at 20261225, which the late-fee rows are expected to carry as JKQX. ZSXM_DM is
    // always 06. A caller passing "" for jgzt sends an empty result code, and the cases show what
    // that is stored as.
    return "<ROW WYSBH=\"" + wysbh + "\" SBBH=\"" + sbbh + "\" ZNJ=\"" + znj + "\" ZNTS=\"" + znts +
           "\" JZRQ=\"20261225\" ZSXM_DM=\"06\" ZSPM_DM=\"" + zspm + "\" SKSSQ_S=\"" + start +
           "\" SKSSQ_Z=\"" + end + "\" JGZT=\"" + jgzt + "\"/>";
}

// A value as text: amounts in their shortest form whatever the database hands back.
std::string cell(const Variant &v)
{
    // Double and Currency both pass through toCurrency, so the same amount compares equal
    // whichever of the two types the backend returns for a column. Everything else is compared as
    // its plain string.
    if (v.type() == Variant::Type::Double || v.type() == Variant::Type::Currency)
        return v.toCurrency().toString();
    return v.toString();
}

// Fixture for the penalty, decision, late-fee and payment exchanges, run once per database backend
// by the instantiation at the end.
class PenaltyExchange : public ExchangeTest
{
protected:
    // Supplies one settings section per action code used here. 6025 is the only one with
    // HasBody=0, which matches the decision test's check that its request carries no files.
    PenaltyExchange()
        : ExchangeTest("[6022]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n"
                       "[6025]\nActionType=1\nHasBody=0\nIsCompress=0\nIsCrypt=0\nIsBSDownLoad=0\n"
                       "[6026]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n"
                       "[6027]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n",
                       false)
    {}

    // Runs before every test, after the base fixture has created the database.
    void SetUp() override
    {
        ExchangeTest::SetUp();
        // If the base fixture did not get ready, no statements are run against the database.
        if (!ready())
            return;
        // Puts every sbzb row into one known state. The feedback test expects sbfk to move from
        // this value to 3, and snapshot reads sbbz, sbfk and slxh back to prove that failed
        // answers leave them alone.
        db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 1, sblx = 0, sbcs = 1, slxh = 'SL1'");
    }
    // The rows of a statement, each as its values joined by "|".
    std::vector<std::string> rows(const std::string &sql) const
    {
        // Compares whole rows as strings, so the expected vectors depend on the statement's column
        // list and its ORDER BY.
        std::vector<std::string> out;
        // Walks the cursor until eof. A statement with no rows gives an empty vector, which
        // several expectations rely on.
        for (conduit::Query q = db->con->query(sql); !q.eof(); q.next()) {
            std::string row;
            // A bar goes only between fields, so an empty value shows as two adjacent bars, for
            // example "GZ0002|20261230||0" where WFQK is empty.
            for (int i = 0; i < q.fieldCount(); ++i)
                row += (i ? "|" : "") + cell(q.field(i));
            out.push_back(row);
        }
        return out;
    }

    // Everything the penalty and late-fee operations write.
    std::vector<std::string> snapshot() const
    {
        // Comparing two snapshots catches any row added, removed or changed in the five penalty
        // and payment tables, in sbzb's flags, or in fkb.
        std::vector<std::string> all;
        // Each statement has a fixed ORDER BY, so two snapshots of unchanged tables list their
        // rows in the same order.
        for (const char *sql :
             {"SELECT * FROM ZLXQGZTZS ORDER BY KJYWRBM, WYSBH",
              "SELECT * FROM SWXZCFGZS ORDER BY KJYWRBM, WYSBH",
              "SELECT * FROM SWXZCFJDS ORDER BY KJYWRBM, WYSBH",
              "SELECT * FROM YQMXXX ORDER BY KJYWRBM, WYSBH, ZSPM_DM",
              "SELECT * FROM JKMXXX ORDER BY KJYWRBM, WYSBH, ZSPM_DM, SKSSQ_S",
              "SELECT sbbz, sbfk, slxh FROM sbzb", "SELECT wysbh, fklb, xmlmc FROM fkb"}) {
            // A header line before each statement's rows stops a row lost from one table and a row
            // gained by the next from cancelling out in the comparison.
            all.push_back(std::string("-- ") + sql);
            for (auto &r : rows(sql))
                all.push_back(std::move(r));
        }
        return all;
    }

    // Every detail gets ZSXM_DM 06, SDYF 202611, SJYNSE 100.5 and BCJNJE 90.25. The 6026 request
    // test expects those two figures back as SJYNSE and BCJSZE. Only period, SKSX, JKZT, ZNTS and
    // agent vary per call.
    void insertPayment(const std::string &wysbh, const std::string &sbbh, const std::string &zspm,
                       const std::string &start, const std::string &end, const char *sksx, int jkzt,
                       int znts, const std::string &agent = kAgent)
    {
        // The values are bound in placeholder order; SKSX, JKZT and ZNTS are the last three.
        db->con->execute("INSERT INTO JKMXXX (WYSBH, SBBH, ZSXM_DM, ZSPM_DM, SKSSQ_S, SKSSQ_Z, SDYF, "
                         "KJYWRBM, SJYNSE, BCJNJE, SKSX, JKZT, ZNTS) "
                         "VALUES (?, ?, '06', ?, ?, ?, '202611', ?, 100.5, 90.25, ?, ?, ?)",
                         {wysbh, sbbh, zspm, start, end, agent, sksx, jkzt, znts});
    }
};

// The fetched feedback carries a penalty file: its three sections are stored with the feedback,
// a later file for the same declaration overwrites them and marks them unsettled again.
TEST_P(PenaltyExchange, PenaltyFileStoredWithTheFeedback)
{
    QELV_REQUIRE_MARIADB(*db);
    std::string msg;
    // The default 6022 answer is expected to store one record in each of the three sections, each
    // with CLZT 0.
    ASSERT_TRUE(run(6022, msg)) << msg;
    // The feedback itself is applied as well: sbfk moves from the 1 set in SetUp to 3.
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
    // Both document tables are now settled, so the next run must show that a later file sets CLZT
    // back to 0.
    db->con->execute("UPDATE SWXZCFGZS SET CLZT = 2");
    // GZ0002 has no WFQK, FJ is "abc", YQTS is "x" and the YQ record has no SKSSQ_S. The expected
    // rows show the old record replaced, not merged: WFQK comes back empty, FJ and YQTS come back
    // 0, and SKSSQ_S is empty.
    const std::string later = answerFile("XZCFXX", "30",
                                         "<ZLXQGZTZS>" + document("GZ0002", "GZQX=\"20261230\"") +
                                             "</ZLXQGZTZS><SWXZCFGZS>" +
                                             document("GZS0002", "FJ=\"abc\" CFLX=\"2\"") +
                                             "</SWXZCFGZS><YQMXXX><YQ NBBH=\"YQ0002\" "
                                             "ZSPM_DM=\"0101\" WYSBH=\"" +
                                             kWysbh + "\" YQTS=\"x\"/></YQMXXX>");
    // This answer has only the head and the penalty file, with no feedback file.
    server.setAnswerFiles("6022", {{"SB_HEAD.xml", head("Q1")}, {"cf.xml", later}});
    ASSERT_TRUE(run(6022, msg)) << msg;
    EXPECT_EQ(rows("SELECT NBBH, GZQX, WFQK, CLZT FROM ZLXQGZTZS"),
              std::vector<std::string>{"GZ0002|20261230||0"});
    EXPECT_EQ(rows("SELECT NBBH, CFLX, FJ, CLZT FROM SWXZCFGZS"),
              std::vector<std::string>{"GZS0002|2|0|0"});
    EXPECT_EQ(rows("SELECT NBBH, SKSSQ_S, YQTS FROM YQMXXX"), std::vector<std::string>{"YQ0002||0"});
    // Taken after the overwrite. The next answer's penalty file has a head but an empty body, and
    // it must leave every table and flag exactly as they are.
    const auto before = snapshot();
    server.setAnswerFiles("6022",
                          {{"SB_HEAD.xml", head("Q1")}, {"cf.xml", answerFile("XZCFXX", "30", "")}});
    ASSERT_TRUE(run(6022, msg)) << msg;
    EXPECT_EQ(snapshot(), before);
}

// A penalty file that is not the agent's, or is malformed, fails the whole feedback answer.
TEST_P(PenaltyExchange, BadPenaltyFileChangesNothing)
{
    QELV_REQUIRE_MARIADB(*db);
    // Taken before any run, so every failing case below is compared against the untouched
    // database.
    const auto before = snapshot();
    // A valid section of one kAgent record. Each case adds one fault to it, or changes the type
    // element around it.
    const std::string order = "<ZLXQGZTZS>" + document("GZ1", "") + "</ZLXQGZTZS>";
    struct Case
    {
        const char *name;
        std::string file, expected;
    };
    // Three cases place kOtherAgent in the head, in the second of two orders, or in the second
    // notification with kOtherWysbh. The last case keeps the agent but uses CFXX as the type
    // element, which gives the "有错" message instead.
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
        // Each answer also carries a valid feedback file. The unchanged snapshot, sbfk included,
        // shows that a bad penalty file discards the feedback too.
        server.setAnswerFiles("6022", {{"SB_HEAD.xml", head("Q1")},
                                       {"SBFK.xml", fixture("6022", "SBFK_" + kWysbh + ".xml")},
                                       {"XZCF.xml", c.file}});
        std::string msg;
        EXPECT_FALSE(run(6022, msg)) << c.name;
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the failure line.
        EXPECT_EQ(msg.rfind("“获取申报反馈信息”操作出错。\r\n", 0), 0u) << c.name << ": " << msg;
        EXPECT_NE(msg.find(c.expected), std::string::npos) << c.name << ": " << msg;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

// 6025: the decisions are stored; those of this declaration become one fine payment row over
// the months of its wage rows, and its documents are settled.
TEST_P(PenaltyExchange, DecisionsBecomeFinesAndSettleTheDocuments)
{
    QELV_REQUIRE_MARIADB(*db);
    // Three wage months for kWysbh, 202609 to 202611, entered out of order. The fine's period is
    // expected to run from the first day of the earliest to the last day of the latest: 20260901
    // to 20261130.
    for (const auto &[wysbh, ffyf] : {std::pair{kWysbh, "202611"},
                                      {kWysbh, "202609"},
                                      {kWysbh, "202610"},
                                      {kOtherWysbh, "202601"}})
        db->con->execute("INSERT INTO zcgzxjmxb (kjywrbm, wysbh, xm, ffyf) VALUES (?, ?, 'x', ?)",
                         {kAgent, wysbh, ffyf});
    // Another agent's wage row for the same declaration, in an earlier month. The expected period
    // start of 20260901 shows it is not counted.
    db->con->execute("INSERT INTO zcgzxjmxb (kjywrbm, wysbh, xm, ffyf) VALUES (?, ?, 'x', '202501')",
                     {kOtherAgent, kWysbh});
    // A document of each kind for both declarations. Only kWysbh's are expected to be settled
    // (CLZT 2); kOtherWysbh's stay at 0.
    for (const auto &w : {kWysbh, kOtherWysbh}) {
        db->con->execute("INSERT INTO ZLXQGZTZS (NBBH, WYSBH, KJYWRBM) VALUES ('GZ', ?, ?)",
                         {w, kAgent});
        db->con->execute("INSERT INTO SWXZCFGZS (NBBH, WYSBH, KJYWRBM, FJ) VALUES ('GZS', ?, ?, 1)",
                         {w, kAgent});
    }
    std::string msg;
    ASSERT_TRUE(run(6025, msg)) << msg;
    EXPECT_EQ(msg, "“获取行政处罚决定书”操作完成。\r\n\r\n" + kStars);
    // The shared progress position ends at 100 after the operation.
    EXPECT_EQ(paramstore::giPCurrentPos.load(), 100);
    const bureau::Received got = server.lastReceived();
    EXPECT_EQ(got.field("ACTION_CODE"), "6025");
    EXPECT_EQ(got.field("WYSBH"), kWysbh);
    // The 6025 request carries no file, matching HasBody=0 in the settings.
    EXPECT_TRUE(got.files.empty());

    // The decisions of both declarations are stored, but only JDS0001, which belongs to kWysbh,
    // gets CLZT 2.
    EXPECT_EQ(rows("SELECT NBBH, WYSBH, SBBH, SWJG_MC, KJYWRBM, WSBH_CFJDS, WFQK, FLYJ, CFLX, FJ, "
                   "FSRQ_CFJDS, FWM, CLZT, BZ FROM SWXZCFJDS ORDER BY WYSBH"),
              (std::vector<std::string>{
                  "JDS0002|" + kOtherWysbh + "|SB0002|北京市朝阳区税务局|" + kAgent +
                      "|朝税罚〔2026〕8号|逾期申报|第六十二条|1|200|20261210|FW0008|0|",
                  "JDS0001|" + kWysbh + "|SB0001|北京市朝阳区税务局|" + kAgent +
                      "|朝税罚〔2026〕7号|逾期申报|第六十二条|1|500.5|20261210|FW0007|2|"}));
    // Ordered by period start, so if a second fine row appeared it would make the list longer
    // instead of hiding.
    const std::string fineColumns =
        "SELECT WYSBH, SBBH, ZSXM_DM, ZSPM_DM, SKSSQ_S, SKSSQ_Z, SDYF, KJYWRBM, SWJG_MC, SJYNSE, "
        "SJYJSE, DQJKJE, BCJNJE, SKSX, JKZT FROM JKMXXX ORDER BY SKSSQ_S";
    // Worked from JDS0001: FJ 500.5 becomes both SJYNSE and BCJNJE; SJYJSE and DQJKJE are 0; the
    // levy item is 9901; SKSX is 30; SDYF is 202611; JKZT is 0 (open).
    const std::string fine = kWysbh + "|SB0001|06|9901|20260901|20261130|202611|" + kAgent +
                             "|北京市朝阳区税务局|500.5|0|0|500.5|30|0";
    EXPECT_EQ(rows(fineColumns), std::vector<std::string>{fine});
    for (const char *table : {"ZLXQGZTZS", "SWXZCFGZS"})
        EXPECT_EQ(rows(std::string("SELECT WYSBH, CLZT FROM ") + table + " ORDER BY WYSBH"),
                  (std::vector<std::string>{kOtherWysbh + "|0", kWysbh + "|2"}))
            << table;

    // Fetched again while open, the row takes the decision's figures, no second one. Once paid
    // it stays paid, and the next payment has nothing to pay.
    db->con->execute("UPDATE JKMXXX SET SJYJSE = 7, BCJNJE = 1");
    // The row was changed by the statement before this; fetching again while JKZT is 0 restores 0
    // and 500.5 in the same single row.
    ASSERT_TRUE(run(6025, msg)) << msg;
    EXPECT_EQ(rows(fineColumns), std::vector<std::string>{fine});
    // 6027 is run against the open fine row.
    ASSERT_TRUE(run(6027, msg)) << msg;
    // The paid row is the fine row with its last field, JKZT, changed from 0 to 3.
    const std::string paid = fine.substr(0, fine.size() - 1) + "3";
    EXPECT_EQ(rows(fineColumns), std::vector<std::string>{paid});
    // A decision fetched after payment does not reopen the row or reset its figures.
    ASSERT_TRUE(run(6025, msg)) << msg;
    EXPECT_EQ(rows(fineColumns), std::vector<std::string>{paid});
    ASSERT_TRUE(run(6027, msg)) << msg;
    // With the only detail paid, the next payment request still goes out, holding an empty JKXX
    // element.
    const std::string request = text::fromGbk(server.lastReceived().files.at(0).second);
    EXPECT_NE(request.find("<JKXX/>"), std::string::npos) << request;

    // A declaration without wage rows takes the accounting month's period.
    db->con->execute("DELETE FROM zcgzxjmxb WHERE kjywrbm = ?", {kAgent});
    db->con->execute("DELETE FROM JKMXXX");
    ASSERT_TRUE(run(6025, msg)) << msg;
    EXPECT_EQ(rows("SELECT SKSSQ_S, SKSSQ_Z FROM JKMXXX"),
              std::vector<std::string>{"20261101|20261130"});

    // Wage rows that cannot be read: the operator is told through the notifier (no dialog on
    // the worker thread) and the accounting month's period is taken.
    db->con->execute("DELETE FROM JKMXXX");
    // Dropping the table makes the period query fail. The run still succeeds, and the failure
    // reaches the operator only as the recorded notice.
    db->con->execute("DROP TABLE zcgzxjmxb");
    ASSERT_TRUE(run(6025, msg)) << msg;
    EXPECT_EQ(lastNotice(), "查询税款属期时出错！");
    EXPECT_EQ(rows("SELECT SKSSQ_S, SKSSQ_Z FROM JKMXXX"),
              std::vector<std::string>{"20261101|20261130"});
}

// 6025 answers that apply nothing: a wrong file type, a decision of another agent, the bureau's
// own result (done) or its refusal, no file, a file without head.
TEST_P(PenaltyExchange, BadDecisionAnswersApplyNothing)
{
    QELV_REQUIRE_MARIADB(*db);
    // A document that must not be settled by any of the failing answers below; the snapshot would
    // show a CLZT change.
    db->con->execute("INSERT INTO ZLXQGZTZS (NBBH, WYSBH, KJYWRBM) VALUES ('GZ', ?, ?)",
                     {kWysbh, kAgent});
    const auto before = snapshot();
    // A well-formed kAgent decision with FJ 10, used in the file-based cases.
    const std::string decision = document("JDS1", "FJ=\"10\"");
    const std::string failed = "“获取行政处罚决定书”操作出错。\r\n";
    const std::string done = "“获取行政处罚决定书”操作完成。\r\n";
    struct Case
    {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected, progress;
    };
    // Each case gives both the exact message and the progress text. The bureau-result case is the
    // only one whose message says the operation completed and whose progress text reports
    // completion.
    const Case cases[] = {
        {"penalty information file",
         {{"SB_HEAD.xml", head("Q1")},
          {"cf.xml", answerFile("XZCFXX", "30", "<SWXZCFJDS>" + decision + "</SWXZCFJDS>")}},
         failed + "文件类型错误！",
         "处理“行政处罚决定书”信息时出错！"},
        {"decision of another agent",
         {{"SB_HEAD.xml", head("Q1")},
          {"cf.xml", answerFile("SWXZCFJDSXX", "31",
                                "<SWXZCFJDS>" + decision + document("JDS2", "", kOtherAgent) +
                                    "</SWXZCFJDS>")}},
         failed + "行政处罚信息下发文件不属于当前企业！",
         "处理“行政处罚决定书”信息时出错！"},
        {"bureau result",
         {{".action_code", "3001"},
          {"SB_HEAD.xml", head("Q1", "<GGCW><GGCWDM>3001</GGCWDM><GGCWXX>无处罚决定</GGCWXX></GGCW>")}},
         done + "局端服务器处理结果如下：\r\n[3001]无处罚决定",
         "“获取行政处罚决定书”操作完成！"},
        {"bureau refusal",
         {{".action_code", "9001"},
          {"SB_HEAD.xml", head("Q1", "<GGCW><GGCWDM>9001</GGCWDM><GGCWXX>拒绝受理</GGCWXX></GGCW>")}},
         failed + "局端服务器处理结果如下：\r\n[9001]拒绝受理",
         "处理“行政处罚决定书”信息时出错！"},
        {"no answer file",
         {{"SB_HEAD.xml", head("Q1")}},
         failed + "局端反馈信息中没有反馈文件！",
         "处理“行政处罚决定书”信息时出错！"},
        {"file without head",
         {{"SB_HEAD.xml", head("Q1")},
          {"cf.xml", text::toGbk("<?xml version=\"1.0\"?><DZSBB><SWXZCFJDSXX/></DZSBB>")}},
         failed + "反馈文件格式不合法，缺少文件类型节点或BTXX节点！",
         "处理“行政处罚决定书”信息时出错！"},
    };
    for (const auto &c : cases) {
        server.setAnswerFiles("6025", c.files);
        std::string msg;
        // run returns false in every case, including the bureau result that is reported as done.
        EXPECT_FALSE(run(6025, msg)) << c.name;
        // The whole message is compared, so the trailing CRLF and kStars are part of each
        // expectation.
        EXPECT_EQ(msg, c.expected + kCrLf + kStars) << c.name;
        EXPECT_EQ(paramstore::giPCurrentPos.load(), 100) << c.name;
        // The progress text is checked after each case, since it is what tells the reported-done
        // case apart from the failures.
        EXPECT_EQ(paramstore::gsPCurrentMsg.get(), c.progress) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

// 6026's request lists the agent's open payment details of levy kinds 10 and 30, by
// declaration, levy item and period whatever order they were entered in, and is sent also when
// there is none.
TEST_P(PenaltyExchange, LateFeeRequestListsOpenDetails)
{
    QELV_REQUIRE_MARIADB(*db);
    // Open details: SKSX 30 with JKZT 0, and SKSX 10 with JKZT 2. The rest are excluded by SKSX
    // 40, by JKZT 3, by JKZT 1, or by belonging to kOtherAgent.
    insertPayment(kWysbh, "SB1", "9901", "20260901", "20261130", "30", 0, 0);
    insertPayment(kWysbh, "SB1", "0101", "20261101", "20261130", "10", 2, 0);
    insertPayment(kWysbh, "SB1", "9900", "20261101", "20261130", "40", 0, 0); // late fee
    insertPayment(kWysbh, "SB1", "0102", "20261101", "20261130", "10", 3, 0); // paid
    insertPayment(kWysbh, "SB1", "0103", "20261101", "20261130", "10", 1, 0); // nothing to pay
    insertPayment(kWysbh, "SB1", "0101", "20261101", "20261130", "10", 2, 0, kOtherAgent);
    // Fetches the last request, checks its single file's name prefix and its head, then returns
    // every ROW element in order, together with whether an empty ZNJMX element is present.
    const auto requestRows = [&] {
        const bureau::Received got = server.lastReceived();
        EXPECT_EQ(got.files.size(), 1u);
        EXPECT_EQ(got.files.at(0).first.rfind("KK_0701_6026_" + kAgent + "_", 0), 0u);
        std::string request = text::fromGbk(got.files.at(0).second);
        // The agent name must come out XML-escaped (&amp;, &quot;, &lt;), with SBRQ empty and WJLX
        // 33.
        const std::string head = "<DZSBB><ZNJQQXX><BTXX KJYWRBM=\"" + kAgent +
                                 "\" KJYWRMC=\"测试&amp;&quot;扣缴&lt;单位\" SWDJZH=\"" + kAgent +
                                 "\" FFYF=\"202611\" SBRQ=\"\" WJLX=\"33\" FILEVERSION=\"1.02\"/>";
        EXPECT_NE(request.find(head), std::string::npos) << request;
        std::vector<std::string> out;
        // Each ROW is cut from "<ROW " up to and including the next "/>", so the attributes are
        // compared in their exact order.
        for (auto p = request.find("<ROW "); p != std::string::npos;
             p = request.find("<ROW ", p + 1))
            out.push_back(request.substr(p, request.find("/>", p) + 2 - p));
        return std::make_pair(out, request.find("<ZNJMX/>") != std::string::npos);
    };
    std::string msg;
    ASSERT_TRUE(run(6026, msg)) << msg;
    const auto [listed, empty] = requestRows();
    // The 0101 detail is listed before 9901 although it was inserted after it, showing the request
    // is ordered by levy item, not by entry order.
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "<ROW WYSBH=\"" + kWysbh +
                              "\" SBBH=\"SB1\" SJYNSE=\"100.5\" BCJSZE=\"90.25\" ZSXM_DM=\"06\" "
                              "ZSPM_DM=\"0101\" SKSSQ_S=\"20261101\" SKSSQ_Z=\"20261130\"/>",
                          "<ROW WYSBH=\"" + kWysbh +
                              "\" SBBH=\"SB1\" SJYNSE=\"100.5\" BCJSZE=\"90.25\" ZSXM_DM=\"06\" "
                              "ZSPM_DM=\"9901\" SKSSQ_S=\"20260901\" SKSSQ_Z=\"20261130\"/>"}));
    EXPECT_FALSE(empty);

    // With every detail marked 3, none is open, but the request must still be sent.
    db->con->execute("UPDATE JKMXXX SET JKZT = 3");
    ASSERT_TRUE(run(6026, msg)) << msg;
    const auto [none, emptyList] = requestRows();
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(emptyList);
}

// 6026 answers: late-fee days only raised, levy item codes normalised, one late-fee row per
// declaration carrying the total of its items.
TEST_P(PenaltyExchange, LateFeeAnswers)
{
    QELV_REQUIRE_MARIADB(*db);
    // The two-element arrays are start and end dates of a tax period.
    const std::string nov[] = {"20261101", "20261130"};
    const std::string fine[] = {"20260901", "20261130"};
    const std::string oct[] = {"20261001", "20261031"};
    // Appended to the total message whenever late fees were produced.
    const std::string note =
        "\r\n您逾期申报的代扣代缴税款将计算加收滞纳金。如有异议，请在缴款前向主管税务机关申明。";
    // Late-fee rows are picked out by levy item 9900 and ordered by declaration.
    const std::string lateFeeSql =
        "SELECT WYSBH, SBBH, ZSXM_DM, SKSSQ_S, SKSSQ_Z, SJYNSE, BCJNJE, SKSX, SDYF, JKQX, JKZT, JGZT "
        "FROM JKMXXX WHERE ZSPM_DM = '9900' ORDER BY WYSBH";
    // SKSSQ is always 20261101 to 20261130, even for the kOtherWysbh item whose period is October.
    // The amount fills both SJYNSE and BCJNJE; SKSX is 40; SDYF is 202611; JKQX is the item's
    // JZRQ; JKZT is 0.
    const auto lateFee = [&](const std::string &wysbh, const std::string &sbbh,
                             const std::string &amount, const std::string &jgzt) {
        return wysbh + "|" + sbbh + "|06|20261101|20261130|" + amount + "|" + amount +
               "|40|202611|20261225|0|" + jgzt;
    };
    struct Case
    {
        const char *name;
        std::string items;
        bool ok;
        std::string msg;
        std::vector<std::string> lateFees;
        std::vector<std::string> days; // levy item and days of the three details
    };
    // Case one: fees 5 and -2 total 3 for kWysbh, and the row takes SB0009 and JGZT 3 from the
    // second item. Item 0103 sets 10 days on the 0100 detail and 9901 gets 12. Case two totals 5 +
    // 7.25 = 12.25 in two rows and raises kOtherWysbh's 20 days to 25. Case three's 15 days stay
    // 20. In cases four to six nothing is stored, not even day counts.
    const Case cases[] = {
        {"items of one declaration",
         item(kWysbh, "5", "10", "0103", nov[0], nov[1], "SB0001", "") +
             item(kWysbh, "-2", "12", "9901", fine[0], fine[1], "SB0009", "3"),
         true,
         "本次共产生滞纳金3元" + note,
         {lateFee(kWysbh, "SB0009", "3", "3")},
         {"0100|10", "9901|12", "0100|20"}},
        {"items of two declarations",
         item(kWysbh, "5", "10", "0101", nov[0], nov[1]) +
             item(kOtherWysbh, "7.25", "25", "0101", oct[0], oct[1], "SB0002"),
         true,
         "本次共产生滞纳金12.25元" + note,
         {lateFee(kOtherWysbh, "SB0002", "7.25", "2"), lateFee(kWysbh, "SB0001", "5", "2")},
         {"0100|10", "9901|0", "0100|25"}},
        {"lower day count",
         item(kOtherWysbh, "4", "15", "0100", oct[0], oct[1], "SB0002", ""),
         true,
         "本次共产生滞纳金4元" + note,
         {lateFee(kOtherWysbh, "SB0002", "4", "1")},
         {"0100|0", "9901|0", "0100|20"}},
        {"all zero",
         item(kWysbh, "0", "10", "0101", nov[0], nov[1]) +
             item(kWysbh, "x", "10", "9901", fine[0], fine[1]),
         true,
         "当前没有产生滞纳金！",
         {},
         {"0100|0", "9901|0", "0100|20"}},
        {"day count not a number",
         item(kWysbh, "5", "10", "0101", nov[0], nov[1]) +
             item(kOtherWysbh, "3", "1x", "0101", oct[0], oct[1]),
         false,
         "执行数据库操作失败！",
         {},
         {"0100|0", "9901|0", "0100|20"}},
        {"result code not a number",
         item(kWysbh, "5", "10", "0101", nov[0], nov[1], "SB0001", "A"),
         false,
         "保存滞纳金信息失败！",
         {},
         {"0100|0", "9901|0", "0100|20"}},
    };
    // Each case starts from the same three details. Only kOtherWysbh's starts with 20 days, so
    // raises and non-raises can be seen.
    for (const auto &c : cases) {
        db->con->execute("DELETE FROM JKMXXX");
        insertPayment(kWysbh, "SB0001", "0100", nov[0], nov[1], "10", 2, 0);
        insertPayment(kWysbh, "SB0001", "9901", fine[0], fine[1], "30", 0, 0);
        insertPayment(kOtherWysbh, "SB0002", "0100", oct[0], oct[1], "10", 2, 20);
        server.setAnswerFiles("6026", {{"SB_HEAD.xml", head("Q1")},
                                       {"znj.xml", answerFile("ZNJXX", "34",
                                                              "<ZNJMX>" + c.items + "</ZNJMX>")}});
        std::string msg;
        EXPECT_EQ(run(6026, msg), c.ok) << c.name << ": " << msg;
        // The first line depends only on whether the run succeeded.
        EXPECT_EQ(msg, (c.ok ? "“获取滞纳金”操作完成。\r\n" : "“获取滞纳金”操作出错。\r\n") +
                           c.msg + kCrLf + kStars)
            << c.name;
        EXPECT_EQ(rows(lateFeeSql), c.lateFees) << c.name;
        // The three day counts, listed as kWysbh's 0100, kWysbh's 9901, then kOtherWysbh's 0100.
        EXPECT_EQ(rows("SELECT ZSPM_DM, ZNTS FROM JKMXXX WHERE ZSPM_DM <> '9900' "
                       "ORDER BY WYSBH DESC, ZSPM_DM"),
                  c.days)
            << c.name;
    }

    // The fixture answer twice in the month: the late-fee row is refreshed and due again.
    db->con->execute("DELETE FROM JKMXXX");
    server.setAnswerFiles("6026", {{"SB_HEAD.xml", fixture("6026", "SB_HEAD.xml")},
                                   {"znj.xml", fixture("6026", "ZNJ_" + kAgent + ".xml")}});
    std::string msg;
    ASSERT_TRUE(run(6026, msg)) << msg;
    // The late-fee row is marked paid with an earlier deadline; the next fetch in the same month
    // must restore JKZT 0 and JKQX 20261225.
    db->con->execute("UPDATE JKMXXX SET JKZT = 3, JKQX = '20261201'");
    ASSERT_TRUE(run(6026, msg)) << msg;
    EXPECT_EQ(rows(lateFeeSql), std::vector<std::string>{lateFee(kWysbh, "SB0001", "3", "1")});

    // Answers that apply nothing: the bureau's own result (done) or its refusal, a wrong file
    // type, a file without head (passed over: done, with its text).
    const auto before = snapshot();
    struct Bad
    {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        bool ok;
        std::string expected;
    };
    // Unlike 6025, a bureau result here makes run return true. A file without a head is passed
    // over and the run still succeeds, with that text in the message. WJLX 33 instead of 34 is a
    // failure.
    const Bad bad[] = {
        {"bureau result",
         {{".action_code", "3001"},
          {"SB_HEAD.xml", head("Q1", "<GGCW><GGCWDM>3001</GGCWDM><GGCWXX>稍后再试</GGCWXX></GGCW>")}},
         true,
         "“获取滞纳金”操作完成。\r\n局端服务器处理结果如下：\r\n[3001]稍后再试"},
        {"bureau refusal",
         {{".action_code", "9001"},
          {"SB_HEAD.xml", head("Q1", "<GGCW><GGCWDM>9001</GGCWDM><GGCWXX>拒绝受理</GGCWXX></GGCW>")}},
         false,
         "“获取滞纳金”操作出错。\r\n局端服务器处理结果如下：\r\n[9001]拒绝受理"},
        {"wrong file type",
         {{"SB_HEAD.xml", head("Q1")},
          {"znj.xml",
           answerFile("ZNJXX", "33",
                      "<ZNJMX>" + item(kWysbh, "5", "1", "0101", nov[0], nov[1]) + "</ZNJMX>")}},
         false,
         "“获取滞纳金”操作出错。\r\n文件类型有错！"},
        {"file without head",
         {{"SB_HEAD.xml", head("Q1")},
          {"znj.xml", text::toGbk("<?xml version=\"1.0\"?><DZSBB><ZNJXX/></DZSBB>")}},
         true,
         "“获取滞纳金”操作完成。\r\n反馈文件格式不合法，缺少文件类型节点或BTXX节点！"},
    };
    for (const auto &c : bad) {
        server.setAnswerFiles("6026", c.files);
        EXPECT_EQ(run(6026, msg), c.ok) << c.name;
        EXPECT_EQ(msg, c.expected + kCrLf + kStars) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }

    // A file that cannot be read does not keep the next one from storing its late fee.
    db->con->execute("DELETE FROM JKMXXX");
    insertPayment(kWysbh, "SB0001", "0100", nov[0], nov[1], "10", 2, 0);
    // a.xml is cut off mid-element. b.xml after it must still be applied, giving one 5-yuan late
    // fee, and the notice must name a.xml.
    server.setAnswerFiles("6026",
                          {{"SB_HEAD.xml", head("Q1")},
                           {"a.xml", text::toGbk("<DZSBB><ZNJXX>")},
                           {"b.xml",
                            answerFile("ZNJXX", "34",
                                       "<ZNJMX>" + item(kWysbh, "5", "10", "0101", nov[0], nov[1]) +
                                           "</ZNJMX>")}});
    ASSERT_TRUE(run(6026, msg)) << msg;
    EXPECT_EQ(msg, "“获取滞纳金”操作完成。\r\n本次共产生滞纳金5元" + note + kCrLf + kStars);
    EXPECT_EQ(rows(lateFeeSql), std::vector<std::string>{lateFee(kWysbh, "SB0001", "5", "2")});
    EXPECT_NE(lastNotice().find("a.xml"), std::string::npos) << lastNotice();
}

// Each test runs once on SQLite and once on MariaDB, and the generated test name is the backend's
// name.
INSTANTIATE_TEST_SUITE_P(Db, PenaltyExchange, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

} // namespace
