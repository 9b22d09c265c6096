// Feedback answers carrying deduction feedback and foreign-person changes, and the tax payment,
// through Tolvar's entry, the transport component and the bureau test server, on SQLite and
// MariaDB.

#include "exchange_fixture.h"

#include "qelv/bureau/server.h"
#include "qelv/core/gbk.h"
#include "qelv/core/notifier.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

using namespace qelv;
using namespace qelv::decltest;
using qelv::tolvar::wirelane;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// The fixture answer of a 6022 fetch whose files are of every kind but penalties: a declaration
// feedback, a deduction feedback and a foreign-person change file.
Files kindsAnswer()
{
    // Reads every file of the fixture folder as raw bytes, paired with its file name.
    Files files;
    for (const auto &e :
         std::filesystem::directory_iterator(sourceDir() + "/tests/bureau/fixtures/6022/kinds"))
        files.emplace_back(e.path().filename().string(), tolvar::test::readFile(e.path()));
    // Sorted by name, so the answer's file order does not depend on directory iteration order.
    std::sort(files.begin(), files.end());
    return files;
}

// Replaces text in the file of files whose name starts with prefix.
Files edited(Files files, const std::string &prefix, const std::string &from, const std::string &to)
{
    // Every file whose name starts with prefix is edited: its bytes are decoded from GBK, the
    // first occurrence of from is replaced, and the text is encoded back to GBK.
    for (auto &[name, bytes] : files)
        if (name.rfind(prefix, 0) == 0) {
            std::string s = text::fromGbk(bytes);
            const auto at = s.find(from);
            // A from that does not occur fails the test but leaves that file unchanged, so a stale
            // edit is reported instead of passing with the unedited answer.
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos)
                s.replace(at, from.size(), to);
            bytes = text::toGbk(s);
        }
    // Files is taken by value, so the caller's list stays as it was and each case edits its own
    // copy.
    return files;
}

// A deduction feedback file of the fixture declaration (GBK bytes).
std::string deduction(const std::string &body, const std::string &ffyf = "202611")
{
    // WJLX 22 marks the deduction feedback, carrying the fixture agent and declaration number.
    // ffyf defaults to 202611; the second-feedback test passes 202612 to check that the stored
    // month is kept.
    return text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><KKFK><BTXX KJYWRBM=\"" +
                       kAgent + "\" FFYF=\"" + ffyf +
                       "\" WJLX=\"22\" FILEVERSION=\"1.02\"/><WYSBH>" + kWysbh + "</WYSBH>" + body +
                       "</KKFK></DZSBB>");
}

// A payment row of a deduction file.
std::string jkmx(const std::string &month, const std::string &sbbh, const std::string &zspm,
                 const std::string &sjynse, const std::string &sjyjse, const std::string &dqjkje)
{
    // One JKMX holding one ROW, with period days 01 to 30 of month, levy item 05 and SKSX always
    // 10. An empty dqjkje becomes an empty attribute, which the tests expect to be read as 0, e.g.
    // 100-30-0=70.
    return "<JKMX XXFFYF=\"" + month + "\"><ROW WYSBH=\"" + kWysbh + "\" SBBH=\"" + sbbh +
           "\" ZSXM_DM=\"05\" ZSPM_DM=\"" + zspm + "\" SKSSQ_S=\"" + month + "01\" SKSSQ_Z=\"" +
           month + "30\" SJYNSE=\"" + sjynse + "\" SJYJSE=\"" + sjyjse + "\" DQJKJE=\"" + dqjkje +
           "\" SKSX=\"10\"/></JKMX>";
}

std::string money4(const Variant &v)
{
    // Null or empty becomes the word null, so a missing amount differs from zero; otherwise the
    // currency's own text, e.g. 900 or 914.1 as the expectations show.
    return v.isNullOrEmpty() ? std::string("null") : v.toCurrency().toString();
}

class PaymentFeedback : public ExchangeTest
{
protected:
    // Action settings for the feedback fetch 6022 and the tax payment 6027: both have a body and
    // compression, neither encryption nor download.
    PaymentFeedback()
        : ExchangeTest("[6022]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n"
                       "[6027]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n",
                       false)
    {}

    void SetUp() override
    {
        // The base fixture prepares database and server; when it is not ready the seed update is
        // skipped, and each test's first line decides whether to go on.
        ExchangeTest::SetUp();
        if (!ready())
            return;
        // Seeds the declaration as sent with feedback state 1, no deduction yet and a known
        // acceptance number; the tests then expect slxh to be replaced by kFetchQqid.
        db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 1, kkfk = 0, sblx = 0, sbcs = 1, "
                         "slxh = 'SL2026120100001'");
    }
    // The provisional foreign person the change file of the fixture answer renumbers.
    void addProvisionalPerson()
    {
        // LS0001, document type 99, in the three person tables and three 202611 detail tables; the
        // change file of the fixture answer replaces it, so afterwards none of these six tables
        // should hold LS0001.
        auto &c = *db->con;
        // The doubled apostrophe is SQL literal escaping for O'Brien.
        c.execute("INSERT INTO nsrjcxxzb (kjywrbm, zzlx, zzhm, xm, xmyw, gj, xb, csny, sdyf, bdyf) "
                  "VALUES (?, '99', 'LS0001', '奥布莱恩', 'Sean O''Brien', '826', '1', ?, "
                  "'200001', '999999')",
                  {kAgent, date(1970, 5, 6)});
        c.execute("INSERT INTO wjryjcxxb (kjywrbm, zzlx, zzhm, xmyw, gj, xb, csny) VALUES "
                  "(?, '99', 'LS0001', 'Sean O''Brien', '826', '1', ?)",
                  {kAgent, date(1970, 5, 6)});
        c.execute("INSERT INTO wjryrcxxb (kjywrbm, zzlx, zzhm, rjsj) VALUES (?, '99', 'LS0001', ?)",
                  {kAgent, date(2025, 1, 1)});
        for (const char *t : {"zcgzxjmxb", "kjsdsbgb", "wjryxjmxb"})
            c.execute("INSERT INTO " + std::string(t) +
                          " (kjywrbm, zzlx, zzhm, ffyf) VALUES (?, '99', 'LS0001', '202611')",
                      {kAgent});
    }

    int personRows(const std::string &zzhm) const
    {
        // Sums rows with the given identity number over the same six tables addProvisionalPerson
        // fills.
        int n = 0;
        for (const char *t :
             {"nsrjcxxzb", "wjryjcxxb", "wjryrcxxb", "zcgzxjmxb", "kjsdsbgb", "wjryxjmxb"})
            n += db->count("SELECT COUNT(*) FROM " + std::string(t) + " WHERE zzhm = ?", {zzhm});
        return n;
    }

    // Row count and a checksum of every row of the tables an answer may change.
    std::map<std::string, std::pair<int, std::size_t>> snapshot() const
    {
        // Per table: row count and a hash of all rows, each row its fields joined with "|". Rows
        // are sorted first, so a different row order from the database does not count as a change.
        std::map<std::string, std::pair<int, std::size_t>> out;
        for (const char *t : {"sbzb", "sbfb", "fkb", "jkmxxx", "nsrjcxxzb", "wjryjcxxb",
                              "wjryrcxxb", "zcgzxjmxb", "kjsdsbgb", "wjryxjmxb", "kjsbhzb"}) {
            std::vector<std::string> rows;
            for (conduit::Query q = db->con->query("SELECT * FROM " + std::string(t)); !q.eof();
                 q.next()) {
                std::string row;
                for (int i = 0; i < q.fieldCount(); ++i)
                    row += q.field(i).toString() + "|";
                rows.push_back(row);
            }
            std::sort(rows.begin(), rows.end());
            std::string all;
            for (const auto &r : rows)
                all += r + "\n";
            // Comparing two snapshots with == thus detects any added, removed or altered row in
            // these eleven tables.
            out[t] = {static_cast<int>(rows.size()), std::hash<std::string>{}(all)};
        }
        return out;
    }

    // sbfb months: "sdyf ynse/sjse".
    std::vector<std::string> months() const
    {
        // One entry per month row of the fixture declaration, ordered by month, e.g. "202611
        // 914.1/900" for ynse 914.1 and sjse 900.
        std::vector<std::string> out;
        for (conduit::Query q =
                 db->con->query("SELECT sdyf, ynse, sjse FROM sbfb WHERE wysbh = ? ORDER BY sdyf",
                                {kWysbh});
             !q.eof(); q.next())
            out.push_back(q.field(0).toString() + " " + money4(q.field(1)) + "/" +
                          money4(q.field(2)));
        return out;
    }

    // JKMXXX rows: "sbbh sdyf sjynse-sjyjse-dqjkje=bcjnje jkzt jkqx".
    std::vector<std::string> payments() const
    {
        // Example: "SB202611 202611 914.1-0-900=14.1 2 20261215 10" is sjynse 914.1 less sjyjse 0
        // less dqjkje 900, leaving bcjnje 14.1, with jkzt 2, deadline 20261215 and sksx 10. An
        // empty deadline shows as two spaces, and ordering by zspm_dm then sdyf keeps the list
        // stable.
        std::vector<std::string> out;
        for (conduit::Query q = db->con->query(
                 "SELECT sbbh, sdyf, sjynse, sjyjse, dqjkje, bcjnje, jkzt, jkqx, sksx FROM jkmxxx "
                 "WHERE kjywrbm = ? ORDER BY zspm_dm, sdyf",
                 {kAgent});
             !q.eof(); q.next())
            out.push_back(q.field(0).toString() + " " + q.field(1).toString() + " " +
                          money4(q.field(2)) + "-" + money4(q.field(3)) + "-" + money4(q.field(4)) +
                          "=" + money4(q.field(5)) + " " + q.field(6).toString() + " " +
                          q.field(7).toString() + " " + q.field(8).toString());
        return out;
    }
};

// One answer with a declaration feedback, a deduction feedback and a foreign-person change file
// applies all three in one transaction.
TEST_P(PaymentFeedback, OneAnswerAppliesEveryKind)
{
    QELV_REQUIRE_MARIADB(*db);
    addProvisionalPerson();
    server.setAnswerFiles("6022", kindsAnswer());
    std::string msg;
    // One fetch carries all three files; the expected lines come from the declaration part and
    // then the deduction part of the message.
    ASSERT_TRUE(run(6022, msg)) << msg;
    for (const char *line :
         {"申报反馈结果：申报成功！", "扣款反馈信息如下：\r\n申报月份：2026年11月\r\n"
                                      "扣款反馈结果：扣款成功！\r\n扣款反馈信息：\r\n"
                                      "    2026年10月：补缴税款已扣缴。\r\n"
                                      "    2026年11月：税款已部分扣缴。\r\n"
                                      "反馈处理结果：扣款反馈信息已保存。"})
        EXPECT_NE(msg.find(line), std::string::npos) << msg;

    // sbfk goes from 1 to 3, kkfk from 0 to 1, and slxh takes the fetch's request id.
    const conduit::Query zb = db->con->query("SELECT sbbz, sbfk, kkfk, slxh FROM sbzb");
    EXPECT_EQ(std::vector<std::string>({zb.field(0).toString(), zb.field(1).toString(),
                                        zb.field(2).toString(), zb.field(3).toString()}),
              std::vector<std::string>({"1", "3", "1", kFetchQqid}));
    // Both month rows of sbfb end with sbzt 2.
    EXPECT_EQ(db->count("SELECT COUNT(*) FROM sbfb WHERE sbzt = 2"), 2);
    EXPECT_EQ(months(), (std::vector<std::string>{"202610 50.5/50.5", "202611 914.1/900"}));
    std::vector<std::string> fkb;
    // fklb 0 is the declaration feedback row, without amounts; fklb 1 is the deduction row with
    // 914.1/900. Both end with fkclbz 1.
    for (conduit::Query q =
             db->con->query("SELECT fklb, xmlmc, ffyf, fkclbz, ynse, sjse FROM fkb ORDER BY fklb");
         !q.eof(); q.next())
        fkb.push_back(q.field(0).toString() + " " + q.field(1).toString() + " " +
                      q.field(2).toString() + " " + q.field(3).toString() + " " +
                      money4(q.field(4)) + "/" + money4(q.field(5)));
    EXPECT_EQ(fkb, (std::vector<std::string>{"0 FK21_" + kWysbh + ".xml 202611 1 null/null",
                                             "1 FK22_" + kWysbh + ".xml 202611 1 914.1/900"}));
    // The deadline comes from the declaration feedback stored by the same answer.
    EXPECT_EQ(payments(),
              (std::vector<std::string>{"SB202610 202610 50.5-0-50.5=0 1 20261215 10",
                                        "SB202611 202611 914.1-0-900=14.1 2 20261215 10"}));
    // The provisional number is gone from all six tables.
    EXPECT_EQ(personRows("LS0001"), 0);
    EXPECT_EQ(personRows("W8260000000001"), 2 + 2 + 3); // person rows, entries, details
    EXPECT_EQ(db->value("SELECT rjsj FROM wjryjcxxb WHERE zzhm = 'W8260000000001'").toDateTime(),
              DateTime::fromDate(2026, 3, 1));
}

// A failing step anywhere in the answer, a hostile amount included, changes nothing and names
// the step.
TEST_P(PaymentFeedback, AFailingStepRollsTheAnswerBack)
{
    QELV_REQUIRE_MARIADB(*db);
    addProvisionalPerson();
    // Text with a comma, an assignment and a comment marker: it must be refused as not a number
    // and must not end up in a statement.
    const std::string hostile = "1, sjse=0 --";
    struct Case
    {
        const char *name;
        Files files;
        std::string expected;
        std::function<void()> before;
    };
    // Each case gives the answer files, a text the message must contain and a step run before the
    // snapshot. The third case's DROP lasts for the rest of the test, so it comes last.
    const Case cases[] = {
        {"payment amount",
         edited(kindsAnswer(), "FK22_", "SJYNSE=\"914.1\"", "SJYNSE=\"" + hostile + "\""),
         "插入缴款明细信息表失败！（SJYNSE“" + hostile + "”不是数字）",
         {}},
        {"foreign persons of another agent",
         edited(kindsAnswer(), "WJRY_", "KJYWRBM=\"" + kAgent, "KJYWRBM=\"" + kOther),
         "导入结果如下：\r\n该文件不属于当前扣缴义务人！",
         {}},
        {"correction merge", kindsAnswer(), "合并更正申报明细数据出错！",
         [this] { db->con->execute("DROP TABLE jchtbcb"); }},
    };
    for (const auto &c : cases) {
        // The step runs before the snapshot, so the dropped table does not count as a change made
        // by the answer.
        if (c.before)
            c.before();
        const auto before = snapshot();
        server.setAnswerFiles("6022", c.files);
        std::string msg;
        EXPECT_FALSE(run(6022, msg)) << c.name;
        // The message starts with the operation's error header and then names the failing step.
        EXPECT_EQ(msg.rfind("“获取申报反馈信息”操作出错。\r\n", 0), 0u) << c.name << ": " << msg;
        EXPECT_NE(msg.find(c.expected), std::string::npos) << c.name << ": " << msg;
        // Every snapshot table is as before: steps that succeeded before the failure were undone
        // too.
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

// The deduction result codes and the deduction state they leave.
TEST_P(PaymentFeedback, DeductionResultCodes)
{
    QELV_REQUIRE_MARIADB(*db);
    struct Case
    {
        // The SFCG element, or empty for none; the kkfk value expected after the fetch; and the
        // result line, or null when none may appear.
        const char *body;
        int kkfk;
        const char *line;
    } cases[] = {
        {"<SFCG>0</SFCG>", 2, "扣款反馈结果：扣款失败，扣款未成功。\r\n"},
        {"<SFCG>1</SFCG>", 1, "扣款反馈结果：扣款成功！\r\n"},
        {"<SFCG>2</SFCG>", 4, "扣款反馈结果：扣款已发起！\r\n"},
        {"", 2, "扣款反馈结果：扣款失败，扣款未成功。\r\n"},
        {"<SFCG>5</SFCG>", 0, nullptr},
    };
    for (const auto &c : cases) {
        // Cases run one after another without a reset, so each fetch must overwrite the last
        // state; e.g. code 5 after code 2 must bring kkfk from 4 back to 0.
        server.setAnswerFiles("6022",
                              {{"SB_HEAD.xml", head(kFetchQqid)}, {"kk.xml", deduction(c.body)}});
        std::string msg;
        ASSERT_TRUE(run(6022, msg)) << c.body << ": " << msg;
        EXPECT_EQ(db->value("SELECT kkfk FROM sbzb").toInt(-1), c.kkfk) << c.body;
        // kkfk in sbzb and fkclbz of the deduction feedback row must carry the same value.
        EXPECT_EQ(db->value("SELECT fkclbz FROM fkb WHERE fklb = 1").toInt(-1), c.kkfk) << c.body;
        EXPECT_EQ(db->value("SELECT slxh FROM sbzb").toString(), kFetchQqid);
        if (c.line)
            EXPECT_NE(msg.find(std::string("申报月份：2026年11月\r\n") + c.line), std::string::npos)
                << msg;
        else
            EXPECT_EQ(msg.find("扣款反馈结果"), std::string::npos) << msg;
        // The declaration feedback's state is not the deduction's business.
        EXPECT_EQ(db->value("SELECT sbfk FROM sbzb").toInt(-1), 1);
    }
}

// Month amounts, the feedback row of kind 1 and payment rows, then a second deduction feedback
// for the same declaration.
TEST_P(PaymentFeedback, DeductionAmountsAndASecondFeedback)
{
    QELV_REQUIRE_MARIADB(*db);
    // 202610 gets only a due total, 202611 a due total and a paid amount. The two payment rows
    // share month and declaration but differ by levy item, and the second has an empty DQJKJE.
    server.setAnswerFiles("6022", {{"SB_HEAD.xml", head(kFetchQqid)},
                                   {"kk.xml",
                                    deduction("<SFCG>1</SFCG><YKKHJ XXFFYF=\"202610\">50.5</YKKHJ>"
                                              "<YKKHJ XXFFYF=\"202611\">914.1</YKKHJ>"
                                              "<YKJE XXFFYF=\"202611\">900</YKJE>" +
                                              jkmx("202611", "SB1", "0101", "100", "30", "70") +
                                              jkmx("202611", "SB1", "0102", "100", "30", ""))}});
    std::string msg;
    ASSERT_TRUE(run(6022, msg)) << msg;
    // A month without YKJE gets sjse 0, so 202610 ends as 50.5/0.
    EXPECT_EQ(months(), (std::vector<std::string>{"202610 50.5/0", "202611 914.1/900"}));
    EXPECT_EQ(money4(db->value("SELECT ynse FROM fkb WHERE fklb = 1")), "914.1");
    EXPECT_EQ(money4(db->value("SELECT sjse FROM fkb WHERE fklb = 1")), "900");
    // No stored declaration feedback: no deadline.
    EXPECT_EQ(payments(), (std::vector<std::string>{"SB1 202611 100-30-70=0 1  10",
                                                    "SB1 202611 100-30-0=70 2  10"}));

    // The file's own month is not listed: the feedback row's amounts are 0, its month stays.
    server.setAnswerFiles("6022",
                          {{"SB_HEAD.xml", head(kFetchQqid)},
                           {"kk2.xml", deduction("<SFCG>1</SFCG><YKJE XXFFYF=\"202610\">6</YKJE>"
                                                 "<YKKHJ XXFFYF=\"202610\">60</YKKHJ>" +
                                                     jkmx("202611", "SB2", "0101", "200", "", ""),
                                                 "202612")}});
    // The second file names only 202610 for amounts and one 0101 payment row for 202611, with the
    // file month 202612.
    ASSERT_TRUE(run(6022, msg)) << msg;
    // 202610 takes the new 60 and 6, even though YKJE comes before YKKHJ; 202611 keeps 914.1/900
    // because this file does not name it.
    EXPECT_EQ(months(), (std::vector<std::string>{"202610 60/6", "202611 914.1/900"}));
    // Still one fkb row: the second deduction feedback replaces the first and does not add a row.
    EXPECT_EQ(db->count("SELECT COUNT(*) FROM fkb"), 1);
    const conduit::Query f = db->con->query("SELECT xmlmc, ffyf, ynse, sjse FROM fkb");
    EXPECT_EQ(f.field("xmlmc").toString() + " " + f.field("ffyf").toString() + " " +
                  money4(f.field("ynse")) + "/" + money4(f.field("sjse")),
              "kk2.xml 202611 0/0");
    // The 0101 row of 202611 now carries SB2 with 200-0-0=200 in place of SB1's, while SB1's 0102
    // row stays; SB2 comes first because rows are ordered by levy item.
    EXPECT_EQ(payments(), (std::vector<std::string>{"SB2 202611 200-0-0=200 2  10",
                                                    "SB1 202611 100-30-0=70 2  10"}));
}

// A month whose amounts are not numbers keeps its amounts and is logged; the rest of the file
// applies, and fetching the same file again changes nothing but the feedback row's receive time.
TEST_P(PaymentFeedback, ABadMonthAmountIsSkippedAndTheRestApplied)
{
    QELV_REQUIRE_MARIADB(*db);
    // Shared by both cases: the 202611 amounts and one payment row with an empty DQJKJE, giving
    // 100-30-0=70 with jkzt 2.
    const std::string rest =
        "<YKKHJ XXFFYF=\"202611\">914.1</YKKHJ><YKJE XXFFYF=\"202611\">900</YKJE>" +
        jkmx("202611", "SB1", "0101", "100", "30", "");
    const std::string hostile = "1, sjse=0 --";
    struct Case
    {
        const char *name;
        // In the second case the first YKJE, 50.5, is kept and the later 7 is ignored, with
        // nothing logged.
        std::string month; // the amounts of 202610
        std::vector<std::string> months;
        // The logged text joins the month's two raw amounts with "|", e.g. the bad total and 50.5.
        std::string logged;
    } cases[] = {
        {"amount not a number",
         "<YKKHJ XXFFYF=\"202610\">" + hostile + "</YKKHJ><YKJE XXFFYF=\"202610\">50.5</YKJE>",
         {"202610 1/2", "202611 914.1/900"},
         "2026年10月的金额“" + hostile + "|50.5”不是数字"},
        {"month given twice",
         "<YKKHJ XXFFYF=\"202610\">60</YKKHJ><YKJE XXFFYF=\"202610\">50.5</YKJE>"
         "<YKJE XXFFYF=\"202610\">7</YKJE>",
         {"202610 60/50.5", "202611 914.1/900"},
         {}},
    };
    // jssj, the receive time, changes on each fetch, so it is cleared before each snapshot and the
    // rest is compared.
    const auto receivedAtNoTime = [&] { db->con->execute("UPDATE fkb SET jssj = NULL"); };
    for (const auto &c : cases) {
        // Per-case reset: no feedback or payment rows, month amounts 1 and 2 as a marker for "left
        // alone", and no deduction state.
        for (const char *t : {"fkb", "jkmxxx"})
            db->con->execute("DELETE FROM " + std::string(t));
        db->con->execute("UPDATE sbfb SET ynse = 1, sjse = 2");
        db->con->execute("UPDATE sbzb SET kkfk = 0");
        server.setAnswerFiles("6022", {{"SB_HEAD.xml", head(kFetchQqid)},
                                       {"kk.xml", deduction("<SFCG>1</SFCG>" + c.month + rest)}});
        std::string msg;
        ASSERT_TRUE(run(6022, msg)) << c.name << ": " << msg;
        EXPECT_NE(msg.find("反馈处理结果：扣款反馈信息已保存。"), std::string::npos) << msg;
        EXPECT_EQ(months(), c.months) << c.name;
        EXPECT_EQ(db->value("SELECT kkfk FROM sbzb").toInt(-1), 1) << c.name;
        EXPECT_EQ(money4(db->value("SELECT ynse FROM fkb WHERE fklb = 1")), "914.1") << c.name;
        EXPECT_EQ(payments(), std::vector<std::string>{"SB1 202611 100-30-0=70 2  10"}) << c.name;
        if (!c.logged.empty()) {
            EXPECT_NE(lastNotice().find(c.logged), std::string::npos) << lastNotice();
        }

        receivedAtNoTime();
        const auto before = snapshot();
        // Fetching the same file again must leave every snapshot table as it was.
        ASSERT_TRUE(run(6022, msg)) << c.name << ": " << msg;
        receivedAtNoTime();
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

// A correction feedback removes the declaration's payment details; for declaration type 0 its
// penalty documents too.
TEST_P(PaymentFeedback, CorrectionFeedbackRemovesPaymentDetails)
{
    QELV_REQUIRE_MARIADB(*db);
    struct Case
    {
        // The SBLX element, given or absent, and how many of the four penalty rows of the fixture
        // declaration remain: 0 with type 0, all 4 without it.
        const char *sblx;
        int penaltiesLeft;
    } cases[] = {{"<SBLX>0</SBLX>", 0}, {"", 4}};
    for (const auto &c : cases) {
        // The same rows for the fixture declaration and for one with a trailing 9, which must stay
        // untouched.
        for (const auto &wysbh : {kWysbh, kWysbh + "9"}) {
            db->con->execute("INSERT INTO jkmxxx (wysbh, sbbh, zsxm_dm, zspm_dm, skssq_s, "
                             "skssq_z, sdyf, kjywrbm, jkzt) VALUES (?, 'S', '05', '0101', "
                             "'20261101', '20261130', '202611', ?, 2)",
                             {wysbh, kAgent});
            for (const char *t : {"zlxqgztzs", "swxzcfgzs", "swxzcfjds"})
                db->con->execute("INSERT INTO " + std::string(t) +
                                     " (nbbh, wysbh, kjywrbm) VALUES ('N1', ?, ?)",
                                 {wysbh, kAgent});
            db->con->execute("INSERT INTO yqmxxx (nbbh, zsxm_dm, zspm_dm, wysbh, kjywrbm) "
                             "VALUES ('N1', '05', '0101', ?, ?)",
                             {wysbh, kAgent});
        }
        // A declaration feedback (WJLX 21) with SFCG 6, plus SBLX when the case gives one.
        server.setAnswerFiles("6022",
                              {{"SB_HEAD.xml", head(kFetchQqid)},
                               {"fk.xml",
                                text::toGbk(
                                    "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><SBFK><BTXX "
                                    "FFYF=\"202611\" WJLX=\"21\"/><WYSBH>" +
                                    kWysbh + "</WYSBH><SFCG>6</SFCG>" + c.sblx +
                                    "</SBFK></DZSBB>")}});
        std::string msg;
        ASSERT_TRUE(run(6022, msg)) << msg;
        EXPECT_EQ(db->count("SELECT COUNT(*) FROM jkmxxx WHERE wysbh = ?", {kWysbh}), 0) << c.sblx;
        int penalties = 0;
        for (const char *t : {"zlxqgztzs", "swxzcfgzs", "swxzcfjds", "yqmxxx"})
            penalties += db->count("SELECT COUNT(*) FROM " + std::string(t) + " WHERE wysbh = ?",
                                   {kWysbh});
        EXPECT_EQ(penalties, c.penaltiesLeft) << c.sblx;
        // Another declaration keeps everything.
        EXPECT_EQ(db->count("SELECT COUNT(*) FROM jkmxxx WHERE wysbh = ?", {kWysbh + "9"}), 1);
        EXPECT_EQ(db->count("SELECT COUNT(*) FROM yqmxxx WHERE wysbh = ?", {kWysbh + "9"}), 1);
        // Clears all five tables and restores the sbzb flags from SetUp, so the next case starts
        // from the same state.
        for (const char *t : {"jkmxxx", "zlxqgztzs", "swxzcfgzs", "swxzcfjds", "yqmxxx"})
            db->con->execute("DELETE FROM " + std::string(t));
        db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 1");
    }
}

// The tax payment sends the agent's open rows; an accepted answer marks them paid and drops the
// late fees; a refusal and an unknown code change nothing, the bureau's result text or not.
TEST_P(PaymentFeedback, TaxPayment)
{
    QELV_REQUIRE_MARIADB(*db);
    // Six payment rows of the fixture declaration. Only S1 (jkzt 2), S2 and S3 (jkzt 0) are open
    // rows of the agent. S4 and S5 have other states and S6 belongs to kOther, so none of those
    // three is sent.
    const auto reset = [&] {
        db->con->execute("DELETE FROM jkmxxx");
        struct Row
        {
            std::string agent;
            const char *sbbh, *zspm, *sksx;
            int jkzt;
            const char *bcjnje;
        };
        // Entered out of the order of their key.
        const Row rows[] = {
            {kAgent, "S3", "9900", "40", 0, "3"},    {kAgent, "S1", "0101", "10", 2, "14.1"},
            {kAgent, "S2", "9901", "30", 0, "500"},  {kAgent, "S4", "0102", "10", 1, "0"},
            {kAgent, "S5", "0103", "10", 3, "8"},    {kOther, "S6", "0101", "10", 2, "9"},
        };
        for (const auto &r : rows)
            db->con->execute("INSERT INTO jkmxxx (wysbh, sbbh, zsxm_dm, zspm_dm, skssq_s, skssq_z, "
                             "sdyf, kjywrbm, jkzt, sksx, bcjnje) VALUES (?, ?, '05', ?, "
                             "'20261101', '20261130', '202611', ?, ?, ?, ?)",
                             {kWysbh, r.sbbh, r.zspm, r.agent, r.jkzt, r.sksx, money(r.bcjnje)});
    };
    const auto states = [&] {
        std::vector<std::string> out;
        for (conduit::Query q = db->con->query("SELECT sbbh, jkzt FROM jkmxxx ORDER BY sbbh");
             !q.eof(); q.next())
            out.push_back(q.field(0).toString() + "=" + q.field(1).toString());
        return out;
    };
    // States ordered by sbbh, as states() returns them.
    const std::vector<std::string> unchanged{"S1=2", "S2=0", "S3=0", "S4=1", "S5=3", "S6=2"};
    // Accepted: S1 and S2 become 3, S3 is removed, and S4, S5 and S6 keep their states.
    const std::vector<std::string> paid{"S1=3", "S2=3", "S4=1", "S5=3", "S6=2"};
    const std::string refusal = "<GGCW><GGCWDM>1234</GGCWDM><GGCWXX>缴款账户余额不足</GGCWXX></GGCW>";
    const std::string note = "<GGCW><GGCWDM>0000</GGCWDM><GGCWXX>已受理</GGCWXX></GGCW>";
    struct Case
    {
        const char *name;
        std::optional<Files> files; // none: the fixture answer (7001)
        bool ok;
        std::vector<std::string> after;
        std::string text;
    } cases[] = {
        {"accepted", std::nullopt, true, paid, "“税款缴纳”操作完成。\r\n\r\n"},
        {"accepted with 7000", Files{{".action_code", "7000"}, {"SB_HEAD.xml", head("JK1")}}, true,
         paid, "“税款缴纳”操作完成。\r\n\r\n"},
        // The action code decides, with or without the bureau's result.
        {"accepted with a bureau result",
         Files{{".action_code", "7001"}, {"SB_HEAD.xml", head("JK1", note)}}, true, paid,
         "“税款缴纳”操作完成。\r\n局端服务器处理结果如下：\r\n[0000]已受理\r\n"},
        {"refused with a bureau result",
         Files{{".action_code", "8001"}, {"SB_HEAD.xml", head("JK1", refusal)}}, false, unchanged,
         "“税款缴纳”操作出错。\r\n局端服务器处理结果如下：\r\n[1234]缴款账户余额不足\r\n"},
        {"bureau result with an unknown code", Files{{"SB_HEAD.xml", head("JK1", refusal)}}, false,
         unchanged,
         "“税款缴纳”操作出错。\r\n局端服务器处理结果如下：\r\n[1234]缴款账户余额不足\r\n"},
        {"refused", Files{{".action_code", "8001"}, {"SB_HEAD.xml", head("JK1")}}, false, unchanged,
         "“税款缴纳”操作出错。\r\n局端服务器返回错误，响应代码为[8001]。\r\n"},
        {"unknown code", Files{{"SB_HEAD.xml", head("JK1")}}, false, unchanged,
         "“税款缴纳”操作出错。\r\n局端服务器返回了无法识别的响应代码[6027]！\r\n"},
    };
    for (const auto &c : cases) {
        // Each case starts from the same six rows, so the request and the states are compared
        // against the same baseline.
        reset();
        if (c.files)
            server.setAnswerFiles("6027", *c.files);
        std::string msg;
        EXPECT_EQ(run(6027, msg), c.ok) << c.name << ": " << msg;
        // Every message ends with a line of 66 asterisks after the case's text.
        EXPECT_EQ(msg, c.text + std::string(66, '*')) << c.name;
        EXPECT_EQ(states(), c.after) << c.name;
        // A failed answer leaves the progress short of the end (busy, as its processing left it).
        if (c.ok)
            EXPECT_EQ(paramstore::giPCurrentPos.load(), 100) << c.name;
        else
            EXPECT_LT(paramstore::giPCurrentPos.load(), 100) << c.name;
        EXPECT_EQ(paramstore::gsPCurrentMsg.get(),
                  c.ok ? "“税款缴纳”操作完成！" : "正在处理“税款缴纳”信息...")
            << c.name;

        // The request: the agent's open rows, by declaration, levy item and period on either
        // database.
        const bureau::Received got = server.lastReceived();
        // One file per request, named with the action 6027 and the agent code.
        ASSERT_EQ(got.files.size(), 1u) << c.name;
        EXPECT_EQ(got.files[0].first.rfind("KK_0703_6027_" + kAgent + "_", 0), 0u)
            << got.files[0].first;
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QString::fromStdString(text::fromGbk(got.files[0].second))));
        const QDomElement request = doc.documentElement().firstChildElement("JKQQXX");
        const QDomElement btxx = request.firstChildElement("BTXX");
        // WJLX 35, and an SBRQ attribute that is present but empty.
        EXPECT_EQ(btxx.attribute("WJLX"), "35");
        EXPECT_TRUE(btxx.hasAttribute("SBRQ"));
        EXPECT_EQ(btxx.attribute("SBRQ"), "");
        std::vector<std::string> rows;
        for (QDomElement r = request.firstChildElement("JKXX").firstChildElement("ROW");
             !r.isNull(); r = r.nextSiblingElement("ROW"))
            rows.push_back((r.attribute("SBBH") + "=" + r.attribute("BCKKJE")).toStdString());
        // The open rows of kAgent with their bcjnje amounts; the same in every case, because reset
        // restores them first.
        EXPECT_EQ(rows, (std::vector<std::string>{"S1=14.1", "S2=500", "S3=3"})) << c.name;
    }

    // Nothing open: the request still goes, with an empty list.
    db->con->execute("UPDATE jkmxxx SET jkzt = 3");
    std::string msg;
    // The run's result is not checked; only the request it sent matters here.
    run(6027, msg);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(
        QString::fromStdString(text::fromGbk(server.lastReceived().files.at(0).second))));
    const QDomElement jkxx = doc.documentElement().firstChildElement("JKQQXX").firstChildElement(
        "JKXX");
    EXPECT_FALSE(jkxx.isNull());
    // The JKXX element is still present, with no ROW children.
    EXPECT_TRUE(jkxx.firstChildElement().isNull());
}

// Runs every test on SQLite and MariaDB, with dbName supplying the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Db, PaymentFeedback, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

} // namespace
