// A month's declaration sent to the bureau test server and its feedback applied, through
// Tolvar's entry and the transport component, on SQLite and MariaDB.

#include "exchange_fixture.h"
#include "golden.h"

#include "qelv/bureau/server.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/notifier.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>

using namespace qelv;
using namespace qelv::decltest;
using qelv::tolvar::wirelane;

namespace {

const std::string kUploadQqid = "SL2026120100001";

// A declaration feedback file (GBK bytes).
std::string feedback(const std::string &body, const std::string &wjlx = "21",
                     const std::string &wysbh = kWysbh)
{
    return text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><SBFKXX><BTXX KJYWRBM=\"" +
                       kAgent + "\" FFYF=\"202611\" WJLX=\"" + wjlx +
                       "\" FILEVERSION=\"1.02\"/><WYSBH>" + wysbh + "</WYSBH>" + body +
                       "<FKXX>反馈</FKXX></SBFKXX></DZSBB>");
}

struct State
{
    long long sbbz, sbfk, kkfk, sblx, sbcs;
    std::string slxh;
    std::vector<long long> sbzt;
    std::vector<std::string> fkb;
    friend bool operator==(const State &, const State &) = default;
};

std::ostream &operator<<(std::ostream &o, const State &s)
{
    o << "sbbz " << s.sbbz << " sbfk " << s.sbfk << " kkfk " << s.kkfk << " sblx " << s.sblx
      << " sbcs " << s.sbcs << " slxh " << s.slxh << " sbzt";
    for (auto v : s.sbzt)
        o << " " << v;
    o << " fkb";
    for (const auto &v : s.fkb)
        o << " [" << v << "]";
    return o;
}

class DeclarationExchange : public ExchangeTest
{
protected:
    DeclarationExchange()
        : ExchangeTest("[6012]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n"
                       "[6022]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n",
                       true)
    {}

    State state() const
    {
        State s;
        const conduit::Query q = db->con->query(
            "SELECT sbbz, sbfk, kkfk, sblx, sbcs, slxh FROM sbzb WHERE kjywrbm = ? AND wysbh = ?",
            {kAgent, kWysbh});
        s.sbbz = q.field("sbbz").toInt(-1);
        s.sbfk = q.field("sbfk").toInt(-1);
        s.kkfk = q.field("kkfk").toInt(-1);
        s.sblx = q.field("sblx").toInt(-1);
        s.sbcs = q.field("sbcs").toInt(-1);
        s.slxh = q.field("slxh").toString();
        for (conduit::Query f =
                 db->con->query("SELECT sbzt FROM sbfb WHERE wysbh = ? ORDER BY sdyf", {kWysbh});
             !f.eof(); f.next())
            s.sbzt.push_back(f.field(0).toInt(-1));
        for (conduit::Query f = db->con->query(
                 "SELECT mid, wysbh, fklb, xmlmc, ffyf, fkclbz, jsr FROM fkb ORDER BY wysbh, fklb");
             !f.eof(); f.next()) {
            std::string row;
            for (int i = 0; i < f.fieldCount(); ++i)
                row += f.field(i).toString() + "|";
            s.fkb.push_back(row);
        }
        return s;
    }

    void setState(int sbbz, int sbfk, int sblx = 0, int sbcs = 1)
    {
        db->con->execute("UPDATE sbzb SET sbbz = ?, sbfk = ?, kkfk = 0, sblx = ?, sbcs = ?, slxh = ?",
                         {sbbz, sbfk, sblx, sbcs, kUploadQqid});
    }
};

TEST_P(DeclarationExchange, MonthIsSentAcceptedAndItsFeedbackApplied)
{
    QELV_REQUIRE_MARIADB(*db);
    std::string msg;
    ASSERT_TRUE(run(6012, msg)) << msg;
    EXPECT_EQ(msg.rfind("“申报数据”操作完成。\r\n", 0), 0u) << msg;
    EXPECT_EQ(msg.substr(msg.size() - 66), kStars);
    // The files that reached the bureau.
    const bureau::Received got = server.lastReceived();
    EXPECT_EQ(got.problem, "");
    EXPECT_EQ(got.field("ACTION_CODE"), "6012");
    std::map<std::string, std::string> sent;
    for (const auto &[name, bytes] : got.files)
        sent[name.substr(0, 8)] = bytes;
    ASSERT_EQ(sent.size(), 4u);
    const std::pair<const char *, const char *> golden[] = {{"SB_0601_", "agent.xml"},
                                                            {"SB_0602_", "taxpayers.xml"},
                                                            {"SB_0603_", "report.xml"},
                                                            {"SB_0620_", "foreign.xml"}};
    for (const auto &[prefix, file] : golden)
        EXPECT_EQ(withPlaceholders(sent[prefix]),
                  tolvar::test::readFile(sourceDir() + "/tests/declaration/golden/" + file))
            << prefix;
    State s = state();
    EXPECT_EQ(s.sbbz, 1);
    EXPECT_EQ(s.sbfk, 1);
    EXPECT_EQ(s.slxh, kUploadQqid);
    EXPECT_EQ(s.sbzt, (std::vector<long long>{1, 1}));
    EXPECT_EQ(db->value("SELECT sbfs FROM sbzb").toInt(-1), 0);
    EXPECT_FALSE(db->value("SELECT sbsj FROM sbzb").isNullOrEmpty());
    // Sent: it cannot be sent twice.
    EXPECT_FALSE(run(6012, msg));
    EXPECT_NE(msg.find("没有需要申报的数据"), std::string::npos) << msg;

    ASSERT_TRUE(run(6022, msg)) << msg;
    EXPECT_EQ(
        msg.rfind("“获取申报反馈”操作完成。\r\n" + std::string(66, '-') +
                      "\r\n申报反馈信息如下：\r\n"
                      "申报月份：2026年11月\r\n申报反馈结果：申报成功！\r\n"
                      "申报反馈信息：申报数据已受理，审核通过。\r\n反馈处理结果：反馈信息已保存。",
                  0),
        0u)
        << msg;
    const std::string request = text::fromGbk(server.lastReceived().files.at(0).second);
    EXPECT_NE(request.find("<QQID>" + kWysbh + "</QQID><SLID>" + kUploadQqid +
                           "</SLID><SBLX>0</SBLX><SBCS>1</SBCS>"),
              std::string::npos)
        << request;
    s = state();
    EXPECT_EQ(s.sbbz, 1);
    EXPECT_EQ(s.sbfk, 3);
    EXPECT_EQ(s.slxh, kFetchQqid);
    EXPECT_EQ(s.sbzt, (std::vector<long long>{2, 2}));
    ASSERT_EQ(s.fkb.size(), 1u);
    EXPECT_EQ(s.fkb[0], "1|" + kWysbh + "|0|SBFK_" + kWysbh + ".xml|202611|1|op01|");
    EXPECT_EQ(db->value("SELECT xmlwj FROM fkb").toBytes(),
              fixture("6022", "SBFK_" + kWysbh + ".xml"));
    EXPECT_EQ(db->value("SELECT yhm FROM sbzb").toString(), "op01");
}

// Each result code of a declaration feedback file and the state it leaves.
TEST_P(DeclarationExchange, FeedbackResultCodes)
{
    QELV_REQUIRE_MARIADB(*db);
    db->con->execute(
        "INSERT INTO pzb (lxid, kjywrbm, xmlwj) VALUES ('1017', ?, ?)",
        {kAgent,
         Bytes{"<?xml version=\"1.0\" encoding=\"GBK\"?><YWCS><XZCFSBJG>0</XZCFSBJG></YWCS>"}});
    struct Case
    {
        const char *name, *body;
        long long sbbz, sbfk, kkfk, sblx, sbcs, sbzt;
        bool newSlxh;
    };
    const Case cases[] = {
        {"failed", "<SFCG>0</SFCG>", 0, 4, 0, 0, 1, 0, true},
        {"accepted", "<SFCG>1</SFCG><SBLX>0</SBLX><SBCS>1</SBCS>", 1, 3, 0, 0, 1, 2, true},
        {"count differs", "<SFCG>1</SFCG><SBLX>0</SBLX><SBCS>2</SBCS>", 0, 4, 0, 0, 1, 0, true},
        {"type missing", "<SFCG>1</SFCG><SBCS>1</SBCS>", 0, 4, 0, 0, 1, 0, true},
        {"penalty", "<SFCG>1</SFCG><SFCF>1</SFCF><SBLX>0</SBLX><SBCS>1</SBCS>", 1, 7, 0, 0, 1, 1,
         true},
        {"processing", "<SFCG>2</SFCG>", 1, 5, 0, 0, 1, 1, false},
        {"no deduction", "<SFCG>3</SFCG>", 1, 3, 3, 0, 1, 2, true},
        {"correction", "<SFCG>6</SFCG><SBLX>1</SBLX>", 0, 6, 0, 1, 2, 0, true},
        {"no result code", "", 0, 4, 0, 0, 1, 0, true},
    };
    for (const auto &c : cases) {
        setState(1, 1);
        server.setAnswerFiles("6022",
                              {{"SB_HEAD.xml", head(kFetchQqid)}, {"fk.xml", feedback(c.body)}});
        std::string msg;
        ASSERT_TRUE(run(6022, msg)) << c.name << ": " << msg;
        const State s = state();
        EXPECT_EQ(std::vector<long long>({s.sbbz, s.sbfk, s.kkfk, s.sblx, s.sbcs}),
                  std::vector<long long>({c.sbbz, c.sbfk, c.kkfk, c.sblx, c.sbcs}))
            << c.name;
        EXPECT_EQ(s.sbzt, std::vector<long long>(2, c.sbzt)) << c.name;
        EXPECT_EQ(s.slxh, c.newSlxh ? kFetchQqid : kUploadQqid) << c.name;
        // One feedback row per declaration, its month kept, its mark the result code.
        ASSERT_EQ(s.fkb.size(), 1u) << c.name;
        EXPECT_EQ(db->value("SELECT ffyf FROM fkb").toString(), "202611");
    }
}

// Bad answers leave the declaration state and the feedback table as they were.
TEST_P(DeclarationExchange, BadFeedbackChangesNothing)
{
    QELV_REQUIRE_MARIADB(*db);
    // An earlier feedback row of this declaration, and one of a declaration whose number begins
    // with this one's.
    db->con->execute(
        "INSERT INTO fkb (mid, wysbh, kjywrbm, fklb, xmlmc, ffyf, fkclbz) VALUES (1, ?, ?, 0, 'old.xml', '202611', 2)",
        {kWysbh, kAgent});
    db->con->execute(
        "INSERT INTO fkb (mid, wysbh, kjywrbm, fklb, xmlmc, ffyf, fkclbz) VALUES (2, ?, ?, 0, 'other.xml', '202611', 9)",
        {kWysbh + "9", kAgent});
    setState(1, 1);
    const State before = state();
    struct Case
    {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        bureau::Mode mode;
        std::string expected;
    };
    const std::string ok = feedback("<SFCG>1</SFCG><SBLX>0</SBLX><SBCS>1</SBCS>");
    const Case cases[] = {
        {"malformed file",
         {{"SB_HEAD.xml", head(kFetchQqid)}, {"fk.xml", ok}, {"bad.xml", "<DZSBB><SBFKXX>"}},
         bureau::Mode::Normal,
         "反馈文件bad.xml不是合法的XML文档！"},
        {"other declaration",
         {{"SB_HEAD.xml", head(kFetchQqid)},
          {"fk.xml", feedback("<SFCG>1</SFCG>", "21", kWysbh + "9")}},
         bureau::Mode::Normal,
         "反馈文件的唯一申报号与本次申报不一致！"},
        {"deduction of another declaration",
         {{"SB_HEAD.xml", head(kFetchQqid)},
          {"fk.xml", ok},
          {"kk.xml", feedback("<SFCG>1</SFCG>", "22", kWysbh + "9")}},
         bureau::Mode::Normal,
         "反馈文件的唯一申报号与本次申报不一致！"},
        {"other agent",
         {{"SB_HEAD.xml", head(kFetchQqid)}, {"fk.xml", ok}},
         bureau::Mode::HostileSender,
         "局端反馈信息的发送方与请求方不一致！"},
        {"unknown file kind",
         {{"SB_HEAD.xml", head(kFetchQqid)},
          {"fk.xml", ok},
          {"x.xml", feedback("<SFCG>1</SFCG>", "99")}},
         bureau::Mode::Normal,
         "无法识别的反馈文件类型！"},
        {"unknown result code",
         {{"SB_HEAD.xml", head(kFetchQqid)}, {"fk.xml", feedback("<SFCG>5</SFCG>")}},
         bureau::Mode::Normal,
         "更新申报反馈标志出错！"},
        {"no head element",
         {{"SB_HEAD.xml", head(kFetchQqid)},
          {"fk.xml", text::toGbk("<?xml version=\"1.0\"?><DZSBB/>")}},
         bureau::Mode::Normal,
         "反馈文件格式不合法，缺少文件类型节点或BTXX节点！"},
        {"missing answer head",
         {{"fk.xml", ok}},
         bureau::Mode::Normal,
         "局端反馈信息中缺少反馈头文件SB_HEAD.xml！"},
        {"no answer file",
         {{"SB_HEAD.xml", head(kFetchQqid)}},
         bureau::Mode::Normal,
         "局端反馈信息中没有反馈文件！"},
    };
    for (const auto &c : cases) {
        server.setMode(c.mode);
        server.setAnswerFiles("6022", c.files);
        std::string msg;
        EXPECT_FALSE(run(6022, msg)) << c.name;
        EXPECT_EQ(msg.rfind("“获取申报反馈信息”操作出错。\r\n", 0), 0u) << c.name << ": " << msg;
        EXPECT_NE(msg.find(c.expected), std::string::npos) << c.name << ": " << msg;
        EXPECT_EQ(state(), before) << c.name;
    }
    // A good answer afterwards updates this declaration's row only, found by its whole key.
    server.setMode(bureau::Mode::Normal);
    server.setAnswerFiles("6022", {{"SB_HEAD.xml", head(kFetchQqid)}, {"fk.xml", ok}});
    std::string msg;
    ASSERT_TRUE(run(6022, msg)) << msg;
    const State after = state();
    ASSERT_EQ(after.fkb.size(), 2u);
    EXPECT_EQ(after.fkb[0], "1|" + kWysbh + "|0|fk.xml|202611|1|op01|");
    EXPECT_EQ(after.fkb[1], before.fkb[1]);
}

// Upload failures: the declaration is unsent afterwards and can be sent again.
TEST_P(DeclarationExchange, FailedUploadLeavesTheDeclarationUnsent)
{
    QELV_REQUIRE_MARIADB(*db);
    const State fresh = state();
    server.setMode(bureau::Mode::Status500);
    std::string msg;
    EXPECT_FALSE(run(6012, msg));
    EXPECT_EQ(msg.rfind("“申报数据”操作出错。\r\n", 0), 0u) << msg;
    State s = state();
    EXPECT_EQ(s.sbbz, 0);
    EXPECT_EQ(s.sbfk, 0);
    EXPECT_EQ(s.slxh, "");
    EXPECT_EQ(s.sbzt, (std::vector<long long>{0, 0}));

    // The bureau refuses the declaration with its own result: unsent again, in multi-month mode
    // too.
    server.setMode(bureau::Mode::Normal);
    server.setAnswerFiles("6012",
                          {{".action_code", "9001"},
                           {"SB_HEAD.xml",
                            head(kUploadQqid,
                                 "<GGCW><GGCWDM>9001</GGCWDM><GGCWXX>数据错误</GGCWXX></GGCW>")}});
    for (const bool multiMonth : {false, true}) {
        paramstore::gbSFBL = multiMonth;
        EXPECT_FALSE(run(6012, msg)) << msg;
        paramstore::gbSFBL = false;
        EXPECT_NE(msg.find("局端服务器处理结果如下：\r\n[9001]数据错误"), std::string::npos) << msg;
        s = state();
        EXPECT_EQ(std::vector<long long>({s.sbbz, s.sbfk}), std::vector<long long>({0, 0}))
            << multiMonth;
        EXPECT_EQ(s.slxh, "") << multiMonth;
        EXPECT_EQ(s.sbzt, (std::vector<long long>{0, 0})) << multiMonth;
    }

    // An answer without its head (also under one of the bureau's error codes, which says
    // nothing without the head) and one for another sender: the declaration is unsent again
    // (the operator told why) and is sent again below.
    const std::string unread = "局端的反馈不能读取，申报数据没有发送成功，可以重新发送。";
    struct Unsent
    {
        const char *name;
        bureau::Mode mode;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;
    };
    const Unsent unsent[] = {
        {"no head",
         bureau::Mode::Normal,
         {{".action_code", "7001"}},
         "“申报数据”操作出错。\r\n" + paramstore::GetLastErrMsg(1004072) + "\r\n" + unread},
        {"an error code, no head",
         bureau::Mode::Normal,
         {{".action_code", "9001"}},
         "“申报数据”操作出错。\r\n" + paramstore::GetLastErrMsg(1004072) + "\r\n" + unread},
        {"an error code, a head that is not XML",
         bureau::Mode::Normal,
         {{".action_code", "8001"}, {"SB_HEAD.xml", "<SB_HEAD><QQID>"}},
         "“申报数据”操作出错。\r\n" + paramstore::GetLastErrMsg(1004074) + "\r\n" + unread},
        {"another sender",
         bureau::Mode::HostileSender,
         {{".action_code", "7001"}, {"SB_HEAD.xml", head(kUploadQqid)}},
         "“申报数据”操作出错。\r\n" + paramstore::GetLastErrMsg(1004024) + "\r\n" + unread},
    };
    for (const Unsent &c : unsent) {
        SCOPED_TRACE(c.name);
        db->con->execute("UPDATE sbzb SET sbsj = NULL");
        server.setMode(c.mode);
        server.setAnswerFiles("6012", c.files);
        EXPECT_FALSE(run(6012, msg));
        EXPECT_EQ(msg.rfind(c.expected, 0), 0u) << msg;
        s = state();
        EXPECT_EQ(std::vector<long long>({s.sbbz, s.sbfk}), std::vector<long long>({0, 0}));
        EXPECT_EQ(s.slxh, "");
        EXPECT_EQ(s.sbzt, (std::vector<long long>{0, 0}));
        EXPECT_FALSE(db->value("SELECT sbsj FROM sbzb").isNullOrEmpty());
        EXPECT_FALSE(db->con->inTransaction());
    }
    server.setMode(bureau::Mode::Normal);

    // A report line whose taxpayer has no valid master row stops the upload before anything is
    // marked or posted.
    const int posts = server.postCount();
    db->con->execute("UPDATE nsrjcxxzb SET bdyf = '202601' WHERE zzhm = '110101197502020022'");
    EXPECT_FALSE(run(6012, msg));
    EXPECT_NE(msg.find("纳税人信息总表中没有扣缴所得税报告表中对应的纳税人信息！（李四\"股东\""),
              std::string::npos)
        << msg;
    EXPECT_EQ(server.postCount(), posts);
    EXPECT_EQ(state().sbbz, 0);

    // Sent again once the data is right.
    db->con->execute("UPDATE nsrjcxxzb SET bdyf = '999999'");
    server.setAnswerFiles("6012", {{".action_code", "7001"}, {"SB_HEAD.xml", head(kUploadQqid)}});
    ASSERT_TRUE(run(6012, msg)) << msg;
    s = state();
    EXPECT_EQ(std::vector<long long>({s.sbbz, s.sbfk}), std::vector<long long>({1, 1}));
    EXPECT_EQ(s.sbzt, (std::vector<long long>{1, 1}));
}

// The bureau refusing the declaration with one of its error codes, with its result or with the
// code alone: the result's first line says the operation failed and the declaration was not
// accepted, the bureau's text follows; the month is unsent and keeps the time of the last send
// the bureau took.
TEST_P(DeclarationExchange, ARefusedUploadReadsAsAFailureAndKeepsTheLastSendingTime)
{
    QELV_REQUIRE_MARIADB(*db);
    const std::string notAccepted = "“申报数据”操作出错，局端没有受理申报数据。\r\n";
    db->con->execute("UPDATE sbzb SET sbfs = 0, sbsj = ?", {DateTime::fromDate(2026, 10, 15)});
    const std::string lastSent = db->value("SELECT sbsj FROM sbzb").toString();
    for (const std::string code : {"8001", "9001", "9002", "9999"})
        for (const bool result : {true, false}) {
            SCOPED_TRACE(code + (result ? " with the bureau's result" : " alone"));
            server.setAnswerFiles("6012",
                                  {{".action_code", code},
                                   {"SB_HEAD.xml",
                                    head(kUploadQqid,
                                         result ? "<GGCW><GGCWDM>" + code +
                                                      "</GGCWDM><GGCWXX>数据错误</GGCWXX></GGCW>"
                                                : "")}});
            std::string msg;
            EXPECT_FALSE(run(6012, msg));
            EXPECT_EQ(msg, notAccepted +
                               (result ? "局端服务器处理结果如下：\r\n[" + code + "]数据错误"
                                       : "局端服务器返回错误，响应代码为[" + code + "]。") +
                               "\r\n" + kStars);
            const State s = state();
            EXPECT_EQ(std::vector<long long>({s.sbbz, s.sbfk}), std::vector<long long>({0, 0}));
            EXPECT_EQ(s.slxh, "");
            EXPECT_EQ(s.sbzt, (std::vector<long long>{0, 0}));
            EXPECT_EQ(db->value("SELECT sbsj FROM sbzb").toString(), lastSent);
            EXPECT_FALSE(db->con->inTransaction());
        }
}

// The program ended while the bureau held the upload's answer, which was never applied: the month
// stays as it was then, sent and waiting, until the feedback fetched later accepts it. It shows
// the time it was sent all along.
TEST_P(DeclarationExchange, AMonthAcceptedThroughALaterFetchShowsWhenItWasSent)
{
    QELV_REQUIRE_MARIADB(*db);
    State held;
    Variant sentAt;
    server.setAnswerGate([&] {
        held = state();
        sentAt = db->value("SELECT sbsj FROM sbzb");
    });
    std::string msg;
    ASSERT_TRUE(run(6012, msg)) << msg;
    server.setAnswerGate({});
    EXPECT_EQ(std::vector<long long>({held.sbbz, held.sbfk}), std::vector<long long>({1, 0}));
    ASSERT_FALSE(sentAt.isNullOrEmpty());

    // What the program left when it ended there.
    db->con->execute("UPDATE sbzb SET sbbz = ?, sbfk = ?, slxh = ?, sbsj = ?",
                     {held.sbbz, held.sbfk, held.slxh, sentAt});
    server.setAnswerFiles(
        "6022", {{"SB_HEAD.xml", head(kFetchQqid)},
                 {"fk.xml", feedback("<SFCG>1</SFCG><SBLX>0</SBLX><SBCS>1</SBCS>")}});
    ASSERT_TRUE(run(6022, msg)) << msg;
    EXPECT_EQ(std::vector<long long>({state().sbbz, state().sbfk}), std::vector<long long>({1, 3}));
    EXPECT_EQ(db->value("SELECT sbsj FROM sbzb").toString(), sentAt.toString());
}

// An upload answer whose head was read but of which nothing applies never leaves the month sent
// without the bureau's receipt number: with feedback files, or with the bureau's text under a
// code that is no refusal, the bureau has the declaration, so the month stays sent under the
// head's request id and its feedback is fetched; without any (or without a request id) it is
// unsent and is sent again. What the answer applied is undone, the sending time stays.
TEST_P(DeclarationExchange, AnUploadAnswerNotAppliedLeavesTheMonthSendableOrFetchable)
{
    QELV_REQUIRE_MARIADB(*db);
    const std::string notApplied = "局端的反馈不能处理，申报数据没有发送成功，可以重新发送。";
    const std::string received = "申报数据已由局端接收（受理号为[" + kUploadQqid +
                                 "]），可以获取申报反馈。";
    const std::string kept = "局端的反馈不能处理，" + received;
    const std::string accepted = feedback("<SFCG>1</SFCG><SBLX>0</SBLX><SBCS>1</SBCS>");
    const std::string ggcw = "<GGCW><GGCWDM>7000</GGCWDM><GGCWXX>已接收</GGCWXX></GGCW>";
    struct Case
    {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        bool ok;              // the operation's result
        std::string reason;   // the message holds it
        std::string note;     // the message's last line
        long long sbbz, sbfk; // the month afterwards
    };
    const Case cases[] = {
        {"readable head, no acceptance, no files",
         {{".action_code", "7000"}, {"SB_HEAD.xml", head(kUploadQqid)}},
         false,
         "局端反馈信息中没有反馈文件！",
         notApplied,
         0,
         0},
        {"bureau result that is neither acceptance nor refusal",
         {{".action_code", "7000"}, {"SB_HEAD.xml", head(kUploadQqid, ggcw)}},
         true,
         "“申报数据”操作完成。\r\n局端服务器处理结果如下：\r\n[7000]已接收\r\n" + received,
         received,
         1,
         0},
        {"feedback file of another declaration",
         {{"SB_HEAD.xml", head(kUploadQqid)},
          {"fk.xml", feedback("<SFCG>1</SFCG>", "21", kWysbh + "9")}},
         false,
         "反馈文件的唯一申报号与本次申报不一致！",
         kept,
         1,
         0},
        {"a feedback applied, then a file that is not XML",
         {{"SB_HEAD.xml", head(kUploadQqid)}, {"fk.xml", accepted}, {"bad.xml", "<DZSBB>"}},
         false,
         "反馈文件bad.xml不是合法的XML文档！",
         kept,
         1,
         0},
        {"blank request id and a file that fails",
         {{"SB_HEAD.xml", head("  ")}, {"bad.xml", "<DZSBB>"}},
         false,
         paramstore::GetLastErrMsg(1004075),
         "局端的反馈不能读取，申报数据没有发送成功，可以重新发送。",
         0,
         0},
        {"acceptance with a bureau result",
         {{".action_code", "7001"}, {"SB_HEAD.xml", head(kUploadQqid, ggcw)}},
         true,
         "局端服务器处理结果如下：\r\n[7000]已接收",
         "局端服务器处理结果如下：\r\n[7000]已接收",
         1,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->con->execute("UPDATE sbzb SET sbbz = 0, sbfk = 0, kkfk = 0, slxh = '', sbsj = NULL");
        db->con->execute("UPDATE sbfb SET sbzt = 0");
        db->con->execute("DELETE FROM fkb");
        server.setAnswerFiles("6012", c.files);
        std::string msg;
        EXPECT_EQ(run(6012, msg), c.ok) << msg;
        EXPECT_EQ(msg.rfind(c.ok ? "“申报数据”操作完成。\r\n" : "“申报数据”操作出错。\r\n", 0), 0u)
            << msg;
        EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
        EXPECT_EQ(msg.substr(msg.size() - std::min(msg.size(), c.note.size() + 68)),
                  c.note + "\r\n" + kStars);
        const State s = state();
        EXPECT_EQ(std::vector<long long>({s.sbbz, s.sbfk}),
                  std::vector<long long>({c.sbbz, c.sbfk}));
        EXPECT_EQ(s.slxh, c.sbbz ? kUploadQqid : "");
        EXPECT_EQ(s.sbzt, std::vector<long long>(2, c.sbbz));
        EXPECT_TRUE(s.fkb.empty());
        EXPECT_FALSE(db->value("SELECT sbsj FROM sbzb").isNullOrEmpty());
        EXPECT_FALSE(db->con->inTransaction());

        if (c.sbbz == 0) {
            // Unsent: it goes again and is accepted.
            server.setAnswerFiles("6012",
                                  {{".action_code", "7001"}, {"SB_HEAD.xml", head(kUploadQqid)}});
            ASSERT_TRUE(run(6012, msg)) << msg;
            EXPECT_EQ(state().sbfk, 1);
        }
        // Sent under the receipt number: its feedback is fetched by it and applied.
        server.setAnswerFiles("6022", {{"SB_HEAD.xml", head(kFetchQqid)}, {"fk.xml", accepted}});
        ASSERT_TRUE(run(6022, msg)) << msg;
        const std::string request = text::fromGbk(server.lastReceived().files.at(0).second);
        EXPECT_NE(request.find("<SLID>" + kUploadQqid + "</SLID>"), std::string::npos) << request;
        EXPECT_EQ(std::vector<long long>({state().sbbz, state().sbfk}),
                  std::vector<long long>({1, 3}));
    }
}

// Whatever a step of the answer throws, the answer is rolled back, the operation fails with its
// own texts and the connection is left without an open transaction: the fetch (in the frame's
// transaction) and the upload (whose answer opens its own).
TEST_P(DeclarationExchange, AThrowingAnswerStepLeavesNoTransactionOpen)
{
    QELV_REQUIRE_MARIADB(*db);
    // The deduction file's amount that is not a number is logged; here the log throws something
    // that is no std::exception.
    const std::string deduction = feedback("<SFCG>1</SFCG><YKKHJ XXFFYF=\"202610\">x</YKKHJ>", "22");
    struct Restore
    {
        NoticeHandler previous;
        ~Restore() { setNoticeHandler(std::move(previous)); }
    } restore{setNoticeHandler([](NoticeKind kind, const std::string &) {
        if (kind == NoticeKind::Logged)
            throw 1;
    })};
    struct Case
    {
        int code;
        int sbbz, sbfk; // the state before the exchange
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;
    };
    const Case cases[] = {
        {6022,
         1,
         1,
         {{"SB_HEAD.xml", head(kFetchQqid)},
          {"fk.xml", feedback("<SFCG>1</SFCG><SBLX>0</SBLX><SBCS>1</SBCS>")},
          {"kk.xml", deduction}},
         "“获取申报反馈信息”操作出错。\r\n处理反馈信息时出现异常！\r\n"},
        {6012,
         0,
         0,
         {{"SB_HEAD.xml", head(kUploadQqid)}, {"kk.xml", deduction}},
         "“申报数据”操作出错。\r\n处理申报反馈信息时出现异常！\r\n局端的反馈不能处理，申报数据已由局端接收（受理号为[" +
             kUploadQqid + "]），可以获取申报反馈。\r\n"},
    };
    for (const auto &c : cases) {
        setState(c.sbbz, c.sbfk);
        State expected = state();
        if (c.code == 6012) {
            // The answer's own changes go; the declaration stays sent under the answer's
            // receipt number.
            expected.sbbz = 1;
            expected.slxh = kUploadQqid;
            expected.sbzt = {1, 1};
        }
        server.setAnswerFiles(std::to_string(c.code), c.files);
        std::string msg;
        EXPECT_FALSE(run(c.code, msg)) << c.code;
        EXPECT_EQ(msg, c.expected + kStars) << c.code;
        EXPECT_FALSE(db->con->inTransaction()) << c.code;
        EXPECT_EQ(state(), expected) << c.code;
    }
}

// The database refuses the commit of the accepted upload's answer. SQLite: the answer's changes
// break a deferred constraint, checked at the commit. MariaDB: the answer is held until another
// session blocks commits, and the upload's session waits one second for them. The upload fails
// with the database's text, nothing of the answer stays and no transaction is open.
TEST_P(DeclarationExchange, ARefusedCommitFailsTheUploadWithNothingWritten)
{
    QELV_REQUIRE_MARIADB(*db);
    setState(0, 0);
    State expected = state();
    expected.sbbz = 1; // marked sent before the post, as every failed answer leaves it
    expected.slxh = "";
    expected.sbzt = {1, 1};
    std::shared_ptr<conduit::Connection> gateCon;
    std::atomic<bool> blocked{false};
    std::string refusal;
    // The sending time the declaration went out with, while the bureau holds the answer.
    Variant sentAt;
    server.setAnswerGate([&] {
        sentAt = db->value("SELECT sbsj FROM sbzb");
        if (gateCon) {
            gateCon->execute("BACKUP STAGE START");
            gateCon->execute("BACKUP STAGE BLOCK_COMMIT");
            blocked = true;
        }
    });
    if (GetParam() == Db::Sqlite) {
        db->con->execute("PRAGMA foreign_keys = ON");
        db->con->execute("CREATE TABLE guard_parent (id INTEGER PRIMARY KEY)");
        db->con->execute("CREATE TABLE guard (wysbh VARCHAR(40) REFERENCES guard_parent (id) "
                         "DEFERRABLE INITIALLY DEFERRED)");
        db->con->execute("CREATE TRIGGER guarded AFTER UPDATE OF slxh ON sbzb WHEN NEW.slxh <> '' "
                         "BEGIN INSERT INTO guard VALUES (NEW.wysbh); END");
        refusal = "FOREIGN KEY constraint failed";
    } else {
        conduit::ConnectParams p;
        p.dbType = "MYSQL";
        p.host = testsupport::envOr("QELV_TEST_MYSQL_HOST");
        p.port = std::atoi(testsupport::envOr("QELV_TEST_MYSQL_PORT", "0").c_str());
        p.user = testsupport::envOr("QELV_TEST_MYSQL_USER");
        p.password = testsupport::envOr("QELV_TEST_MYSQL_PASSWORD");
        gateCon = conduit::Connection::open(p);
        db->con->execute("SET SESSION lock_wait_timeout = 1");
        refusal = "Lock wait timeout exceeded";
    }
    std::string msg;
    EXPECT_FALSE(run(6012, msg));
    server.setAnswerGate({});
    if (gateCon) {
        EXPECT_TRUE(blocked);
        gateCon->execute("BACKUP STAGE END");
    }
    EXPECT_EQ(msg.rfind("“申报数据”操作出错。\r\n提交数据库事务出错：", 0), 0u) << msg;
    EXPECT_NE(msg.find(refusal), std::string::npos) << msg;
    EXPECT_EQ(db->con->transactionDepth(), 0);
    EXPECT_EQ(state(), expected);
    EXPECT_EQ(db->value("SELECT sbsj FROM sbzb").toString(), sentAt.toString());
}

// The file types the declaration lists decide what is built; the withholding report always
// goes; with SBMXB "0" only the four current file types remain.
TEST_P(DeclarationExchange, WhatTheDeclarationSends)
{
    QELV_REQUIRE_MARIADB(*db);
    const auto sentPrefixes = [&] {
        std::vector<std::string> out;
        for (const auto &f : server.lastReceived().files)
            out.push_back(f.first.substr(0, 8));
        std::sort(out.begin(), out.end());
        return out;
    };
    std::string msg;
    db->con->execute("DELETE FROM sbcb WHERE lbid <> 2");
    ASSERT_TRUE(run(6012, msg)) << msg;
    EXPECT_EQ(sentPrefixes(), (std::vector<std::string>{"SB_0602_", "SB_0603_"}));

    setState(0, 0);
    db->con->execute("INSERT INTO sbcb (kjywrbm, wysbh, lbid) VALUES (?, ?, 7)", {kAgent, kWysbh});
    db->con->execute("INSERT INTO pzb (lxid, kjywrbm, xmlwj) VALUES ('1016', ?, ?)",
                     {kAgent,
                      Bytes{
                          "<?xml version=\"1.0\" encoding=\"GBK\"?><ZHCS><SBMXB>0</SBMXB></ZHCS>"}});
    ASSERT_TRUE(run(6012, msg)) << msg;
    EXPECT_EQ(sentPrefixes(), (std::vector<std::string>{"SB_0602_", "SB_0603_"}));

    // A configuration document that is not XML stops the declaration with a message.
    setState(0, 0);
    db->con->execute("UPDATE pzb SET xmlwj = ?", {Bytes{"<ZHCS>"}});
    EXPECT_FALSE(run(6012, msg));
    EXPECT_NE(msg.find("综合参数配置文件格式有误！"), std::string::npos) << msg;
    EXPECT_EQ(state().sbbz, 0);

    // An unreachable receive server: nothing is marked or posted.
    db->con->execute("DELETE FROM pzb");
    const int posts = server.postCount();
    app.setServer({"127.0.0.1", server.port(), "nowhere"});
    EXPECT_FALSE(run(6012, msg));
    EXPECT_EQ(msg, "准备“申报数据请求”时出错。\r\n连接税务局受理服务器失败！\r\n" + kStars);
    EXPECT_EQ(server.postCount(), posts);
    EXPECT_EQ(state().sbbz, 0);
}

INSTANTIATE_TEST_SUITE_P(Db, DeclarationExchange, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

} // namespace
