// The bureau test server's demo answers (tests/bureau/demo): posted to as the exchange posts, for
// an agent and declarations the answers do not name, and the declaration flow through Tolvar's
// entry against them on SQLite and MariaDB.

#include "exchange_fixture.h"

#include "qelv/bureau/server.h"
#include "qelv/core/gbk.h"
#include "qelv/core/xmltext.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/combuisin.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>

#include <map>

using namespace qelv;
using namespace qelv::decltest;
namespace ps = qelv::paramstore;

namespace {

const std::string kDemo = "/tests/bureau/demo";
const std::string kAny = "320102000000088"; // an agent the answers do not name

std::string actionsOf(std::initializer_list<int> codes)
{
    std::string s;
    for (int code : codes)
        s += "[" + std::to_string(code) + "]\nActionType=1\nHasBody=" + (code == 6025 ? "0" : "1") +
             "\nIsCompress=" + (code == 6025 ? "0" : "1") + "\nIsCrypt=0\nIsBSDownLoad=0\n";
    return s;
}

struct Reply
{
    int actionCode = 0;
    std::string qqid;
    std::string text;                         // the bureau's result, when it sent one
    std::map<std::string, std::string> files; // name: UTF-8 text
};

// One post through an exchange object and the transport component, the answer read as the
// exchange reads it.
Reply post(int code, const std::string &wysbh,
           const std::vector<std::pair<std::string, std::string>> &requestFiles = {})
{
    tolvar::TComBuisin ex(code, wysbh);
    Reply reply;
    EXPECT_EQ(ex.errorId(), 0);
    for (const auto &[name, utf8] : requestFiles) {
        tolvar::test::writeFile(ex.tempDir() + name, text::toGbk(utf8));
        ex.addSendFile(name);
    }
    ex.BuildHttpRequest();
    int transport = 0;
    if (!ex.postRequest(transport)) {
        ADD_FAILURE() << code << " not posted: " << transport;
        return reply;
    }
    bool bureauResult = false;
    ex.PhraseHttpResponse(bureauResult, reply.text, false);
    reply.actionCode = ex.answerActionCode();
    reply.qqid = ex.qqid();
    for (const auto &name : ex.receivedList()) {
        bool read = false;
        reply.files[name] = text::fromGbk(ex.readTempFile(name, read));
    }
    return reply;
}

// A withholding report as the exchange builds it: the declaration's month with its type and
// count, an earlier month (type 2), and the tax of their lines.
std::string report(const std::string &wysbh, const std::string &sblx, const std::string &sbcs)
{
    return "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><SB_KJGRSDSBGB><BTXX KJYWRBM=\"" + kAny +
           "\" WYSBH=\"" + wysbh +
           "\" WJLX=\"3\" FILEVERSION=\"1.02\"/><RECORDS>"
           "<RECORD FFYF=\"202609\" SBLX=\"" +
           sblx + "\" CZYTFSE=\"0\" SBCS=\"" + sbcs +
           "\"><ROW XM=\"张三\" SJYNSE=\"100.5\"/><ROW XM=\"李四\" SJYNSE=\"20\"/></RECORD>"
           "<RECORD FFYF=\"202608\" SBLX=\"2\" CZYTFSE=\"0\" SBCS=\"" +
           sbcs + "\"><ROW XM=\"张三\" SJYNSE=\"7\"/></RECORD></RECORDS></SB_KJGRSDSBGB></DZSBB>";
}

// The feedback request of 6022: the accounting month and the declaration's type and count.
std::string fetchRequest(const std::string &wysbh, const std::string &sblx = "0",
                         const std::string &sbcs = "1")
{
    return "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><QQIDFK><BTXX KJYWRBM=\"" + kAny +
           "\" FFYF=\"202611\" WJLX=\"20\" FILEVERSION=\"1.02\"/><QQID>" + wysbh +
           "</QQID><SLID>SL1</SLID><SBLX>" + sblx + "</SBLX><SBCS>" + sbcs +
           "</SBCS></QQIDFK></DZSBB>";
}

class DemoBureau : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::ofstream(app.dir + "Action.ini", std::ios::app)
            << actionsOf({6012, 6013, 6021, 6022, 6024, 6025, 6026, 6027});
        std::string error;
        ASSERT_TRUE(server.loadAnswers(sourceDir() + kDemo, &error)) << error;
        ASSERT_TRUE(server.start(&error)) << error;
        app.setServer({"127.0.0.1", server.port(), "bureau"});
        ps::gsCurrentEnterpriseId = kAny;
    }

    // The one answer file of a reply whose name begins with prefix.
    static std::string file(const Reply &r, const std::string &prefix)
    {
        EXPECT_EQ(r.files.size(), 1u);
        for (const auto &[name, text] : r.files)
            if (name.rfind(prefix, 0) == 0)
                return name + "\n" + text;
        ADD_FAILURE() << "no file " << prefix;
        return {};
    }

    tolvar::test::AppFolder app;
    bureau::Server server;
};

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// Uploads are accepted with ids of their own; the fetches of a declaration answer its feedback,
// then its deduction, with what its upload said; a correction starts again.
TEST_F(DemoBureau, DeclarationFeedbackFollowsTheUploadsOfEachDeclaration)
{
    const std::string w1 = kAny + "202609000003", w2 = kAny + "202610000007";
    const Reply up1 = post(6012, w1, {{"SB_0603_a.XML", report(w1, "0", "1")}});
    const Reply up2 = post(6012, w2, {{"SB_0603_b.XML", report(w2, "0", "1")}});
    for (const Reply &r : {up1, up2}) {
        EXPECT_EQ(r.actionCode, 7001);
        EXPECT_EQ(r.qqid.size(), 19u) << r.qqid;
        EXPECT_EQ(r.qqid.rfind("SL", 0), 0u) << r.qqid;
        EXPECT_TRUE(r.files.empty());
    }
    EXPECT_NE(up1.qqid, up2.qqid);

    // First fetch: the declaration feedback, of the uploaded month (not the request's), with the
    // upload's type and count.
    std::string f = file(post(6022, w1, {{"q.XML", fetchRequest(w1, "5", "5")}}), "SBFK_" + w1);
    for (const std::string &part :
         {"<BTXX KJYWRBM=\"" + kAny + "\" FFYF=\"202609\" WJLX=\"21\"", "<WYSBH>" + w1 + "</WYSBH>",
          std::string("<SFCG>1</SFCG><SFCF>0</SFCF><SBLX>0</SBLX><SBCS>1</SBCS>"),
          std::string("<JKQX>20261015</JKQX>")})
        EXPECT_TRUE(has(f, part)) << part << "\n" << f;
    // Then the deduction, of the report's tax month by month, with one payment row of the whole
    // tax deducted in full (nothing left to pay); again on every later fetch.
    for (int fetch = 0; fetch < 2; ++fetch) {
        f = file(post(6022, w1, {{"q.XML", fetchRequest(w1)}}), "KKFK_" + w1);
        for (const std::string &part :
             {std::string("FFYF=\"202609\" WJLX=\"22\""), std::string("<SFCG>1</SFCG>"),
              std::string("<YKKHJ XXFFYF=\"202609\">120.50</YKKHJ><YKJE XXFFYF=\"202609\">120.50"
                          "</YKJE><YKKHJ XXFFYF=\"202608\">7.00</YKKHJ><YKJE XXFFYF=\"202608\">"
                          "7.00</YKJE><JKMX XXFFYF=\"202609\"><ROW WYSBH=\"") +
                  w1,
              std::string("SKSSQ_S=\"20260901\" SKSSQ_Z=\"20260930\" SJYNSE=\"127.50\" "
                          "SJYJSE=\"0\" DQJKJE=\"127.50\" SKSX=\"10\"/></JKMX>")})
            EXPECT_TRUE(has(f, part)) << part << "\n" << f;
    }
    // The other declaration is at its own first fetch.
    EXPECT_TRUE(
        has(file(post(6022, w2, {{"q.XML", fetchRequest(w2)}}), "SBFK_" + w2), "WJLX=\"21\""));

    // A correction uploaded: its feedback again first, with the corrected type and count.
    post(6012, w1, {{"SB_0603_c.XML", report(w1, "1", "2")}});
    f = file(post(6022, w1, {{"q.XML", fetchRequest(w1, "1", "2")}}), "SBFK_" + w1);
    EXPECT_TRUE(has(f, "<SBLX>1</SBLX><SBCS>2</SBCS>")) << f;

    // A declaration the server never saw uploaded: month, type and count of the request.
    const std::string w3 = kAny + "202611000001";
    f = file(post(6022, w3, {{"q.XML", fetchRequest(w3)}}), "SBFK_" + w3);
    EXPECT_TRUE(has(f, "FFYF=\"202611\" WJLX=\"21\"")) << f;
    EXPECT_TRUE(has(f, "<SBLX>0</SBLX><SBCS>1</SBCS>")) << f;
    EXPECT_TRUE(has(f, "<JKQX>20261215</JKQX>")) << f;
}

// An upload's files are read for what the answers use whichever comes first: a taxpayer file
// before the report leaves the report's month, type, count and tax to the feedback, and an answer
// that lists the posted rows gets those of every file, in order.
TEST_F(DemoBureau, AnUploadsFilesReachTheAnswersThatUseThem)
{
    const std::string w = kAny + "202609000003";
    const std::vector<std::pair<std::string, std::string>> files =
        {{"SB_0602_a.XML",
          "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><NSRJCXX><BTXX KJYWRBM=\"" + kAny +
              "\" FFYF=\"202608\" WJLX=\"2\"/><PTNSR><ROW XM=\"王五\"/><ROW "
              "XM=\"赵六\"/></PTNSR></NSRJCXX></DZSBB>"},
         {"SB_0603_a.XML", report(w, "0", "1")}};
    EXPECT_EQ(post(6012, w, files).actionCode, 7001);
    std::string f = file(post(6022, w, {{"q.XML", fetchRequest(w, "5", "5")}}), "SBFK_" + w);
    EXPECT_TRUE(has(f, "FFYF=\"202609\" WJLX=\"21\"")) << f;
    EXPECT_TRUE(has(f, "<SBLX>0</SBLX><SBCS>1</SBCS>")) << f;
    f = file(post(6022, w, {{"q.XML", fetchRequest(w)}}), "KKFK_" + w);
    EXPECT_TRUE(has(f, "SJYNSE=\"127.50\"")) << f;

    // Under the upload's own action code, so that the client reads the answer's files.
    server.setAnswerFiles("6012",
                          {{"SB_HEAD.xml",
                            "<?xml version=\"1.0\" encoding=\"GBK\"?><SB_HEAD><QQID>SL{{ID}}"
                            "</QQID></SB_HEAD>"},
                           {"ROWS.xml",
                            text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><R>{{#ROWS}}<P "
                                        "XM=\"{{XM}}\"/>{{/ROWS}}</R>")}});
    f = file(post(6012, w, files), "ROWS");
    EXPECT_TRUE(has(f, "<R><P XM=\"王五\"/><P XM=\"赵六\"/><P XM=\"张三\"/><P XM=\"李四\"/><P "
                       "XM=\"张三\"/></R>"))
        << f;
}

// Back-entry months, penalties, late fees and payment for any agent.
TEST_F(DemoBureau, BackEntryPenaltiesLateFeesAndPayment)
{
    const std::string summary =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><BLGJ_HJXX><BTXX KJYWRBM=\"" + kAny +
        "\"/><RECORDS><ROW FFYF=\"202602\" NSRS=\"3\" SRE=\"1.00\" SJYNSE=\"0.00\"/>"
        "<ROW FFYF=\"202601\" NSRS=\"3\" SRE=\"1.00\" SJYNSE=\"0.00\"/></RECORDS></BLGJ_HJXX>";
    std::string f = file(post(6013, kAny + "202601000001\r\n" + kAny + "202602000001",
                              {{"BLGJ_HJXX.XML", summary}}),
                         "BLFK_" + kAny);
    EXPECT_TRUE(
        has(f, "<BTXX KJYWRBM=\"" + kAny +
                   "\" WJLX=\"02\"/><RECORDS><ROW SFCG=\"12\" "
                   "FFYF=\"202602\" MES=\"补录数据正在审核。\"/><ROW SFCG=\"12\" FFYF=\"202601\""))
        << f;
    f = file(post(6024, "", {{"q.XML", fetchRequest("")}}), "BLFK_" + kAny);
    EXPECT_TRUE(has(f, "<RECORDS><ROW SFCG=\"10\" FFYF=\"202601\" MES=\"补录数据审核成功。\"/><ROW "
                       "SFCG=\"10\" FFYF=\"202602\" MES=\"补录数据审核成功。\"/></RECORDS>"))
        << f;
    // Another agent sent no months.
    ps::gsCurrentEnterpriseId = kAgent;
    EXPECT_TRUE(has(file(post(6024, "", {{"q.XML", fetchRequest("")}}), "BLFK_" + kAgent),
                    "<RECORDS></RECORDS>"));
    ps::gsCurrentEnterpriseId = kAny;

    const std::string w = kAny + "202609000003";
    f = file(post(6025, w), "CFJDS_" + w);
    for (const std::string &part : {std::string("WJLX=\"31\""), " WYSBH=\"" + w + "\"",
                                    " KJYWRBM=\"" + kAny + "\"", std::string(" FJ=\"50\"")})
        EXPECT_TRUE(has(f, part)) << part << "\n" << f;

    const std::string lateFeeRequest =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><ZNJQQXX><BTXX KJYWRBM=\"" + kAny +
        "\" FFYF=\"202611\" WJLX=\"33\"/><ZNJMX>"
        "<ROW WYSBH=\"" +
        w +
        "\" SBBH=\"SB1\" SJYNSE=\"127.5\" BCJSZE=\"127.5\" ZSXM_DM=\"05\" "
        "ZSPM_DM=\"0101\" SKSSQ_S=\"20260901\" SKSSQ_Z=\"20260930\"/>"
        "<ROW WYSBH=\"" +
        w +
        "\" SBBH=\"SB2\" SJYNSE=\"50\" BCJSZE=\"50\" ZSXM_DM=\"06\" "
        "ZSPM_DM=\"9901\" SKSSQ_S=\"20260901\" SKSSQ_Z=\"20260930\"/></ZNJMX></ZNJQQXX></DZSBB>";
    f = file(post(6026, "", {{"KK_0701_q.XML", lateFeeRequest}}), "ZNJ_" + kAny);
    EXPECT_TRUE(has(f, "WJLX=\"34\"")) << f;
    for (const char *row : {"SBBH=\"SB1\" ZNJ=\"1.5\" ZNTS=\"3\"", "ZSXM_DM=\"05\" ZSPM_DM=\"0101\"",
                            "SBBH=\"SB2\" ZNJ=\"1.5\"", "ZSXM_DM=\"06\" ZSPM_DM=\"9901\""})
        EXPECT_TRUE(has(f, row)) << row << "\n" << f;

    const Reply paid = post(6027, "", {{"KK_0703_q.XML", "<?xml version=\"1.0\"?><DZSBB/>"}});
    EXPECT_EQ(paid.actionCode, 7001);
    EXPECT_TRUE(paid.files.empty());
}

// The update list delivers the demo's formula document as the demo folder holds it, under its
// own digest, with the other configuration documents.
TEST_F(DemoBureau, TheUpdateListDeliversTheDemoFormulaDocument)
{
    const std::string request = "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><QQGXLBXX><BTXX "
                                "KJYWRBM=\"" +
                                kAny +
                                "\" WJLX=\"29\"/><RECORD><ROWS "
                                "LXID=\"1002\" GXSJ=\"\" MD5BM=\"\"/></RECORD></QQGXLBXX></DZSBB>";
    const Reply r = post(6021, "", {{"q.XML", request}});
    EXPECT_EQ(r.actionCode, 6021);
    std::vector<std::string> names;
    for (const auto &[name, text] : r.files)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"pz1001.xml", "pz1002.xml", "pz1007.xml",
                                               "pz1008.xml", "pz1011.xml", "pz1012.xml",
                                               "pz1016.xml", "ywgzfk.xml"}));
    const std::string demo = testsupport::readFile(sourceDir() + "/data/pzb/1002.xml");
    ASSERT_FALSE(demo.empty());
    EXPECT_EQ(r.files.at("pz1002.xml"), text::fromGbk(demo));
    const std::string digest = QCryptographicHash::hash(QByteArray::fromStdString(demo),
                                                        QCryptographicHash::Md5)
                                   .toHex()
                                   .toStdString();
    EXPECT_TRUE(has(r.files.at("ywgzfk.xml"), "<ROWS LXID=\"1002\" GXSJ=\"2026-02-01 08:00:00\" "
                                              "MD5BM=\"" +
                                                  digest + "\"/>"))
        << r.files.at("ywgzfk.xml");
}

// Refusals in place of an answer, and a stalled answer: none of them moves a declaration's
// fetches on.
TEST_F(DemoBureau, RefusalsAndStalledAnswersLeaveTheStepsAlone)
{
    const std::string w = kAny + "202609000003";
    post(6012, w, {{"SB_0603_a.XML", report(w, "0", "1")}});
    server.setRefusal("6022", bureau::Server::Refusal::Result, "9001", "数据有误");
    Reply r = post(6022, w, {{"q.XML", fetchRequest(w)}});
    EXPECT_EQ(r.actionCode, 9001);
    EXPECT_EQ(r.text, "局端服务器处理结果如下：\r\n[9001]数据有误");
    EXPECT_TRUE(r.files.empty());
    server.setRefusal("6022", bureau::Server::Refusal::Code, "8001");
    r = post(6022, w, {{"q.XML", fetchRequest(w)}});
    EXPECT_EQ(r.actionCode, 8001);
    EXPECT_EQ(r.text, "局端服务器返回错误，响应代码为[8001]。");
    server.setRefusal("6022", bureau::Server::Refusal::None);
    server.setMode(bureau::Mode::Stall);
    server.setStallSeconds(1);
    EXPECT_TRUE(has(file(post(6022, w, {{"q.XML", fetchRequest(w)}}), "SBFK_"), "WJLX=\"21\""));
    server.setMode(bureau::Mode::Normal);
    EXPECT_TRUE(has(file(post(6022, w, {{"q.XML", fetchRequest(w)}}), "SBFK_"), "WJLX=\"21\""));
    EXPECT_TRUE(has(file(post(6022, w, {{"q.XML", fetchRequest(w)}}), "KKFK_"), "WJLX=\"22\""));
}

// The exchange's own declaration flow against the demo answers: a declaration number new to the
// server is accepted, its feedback and then its deduction applied; a correction goes the same way.
class DemoDeclaration : public ExchangeTest
{
protected:
    DemoDeclaration()
        : ExchangeTest(actionsOf({6002, 6012, 6021, 6022}), true)
    {}
};

// The update list and the agent's data answer any agent: the demo folder's configuration
// documents (data/pzb, the tax formulas among them) with their digests, stored once however
// often they come, and the agent's code, name and tax number as its request named them.
TEST_P(DemoDeclaration, TheUpdateListAndTheAgentDataServeAnyAgent)
{
    QELV_REQUIRE_MARIADB(*db);
    std::string error;
    ASSERT_TRUE(server.loadAnswers(sourceDir() + kDemo, &error)) << error;
    const std::string formulas = testsupport::readFile(sourceDir() + "/data/pzb/1002.xml");
    const std::string digest =
        QCryptographicHash::hash(QByteArray::fromStdString(formulas), QCryptographicHash::Md5)
            .toHex()
            .toStdString();
    std::string msg;
    for (int fetch = 0; fetch < 2; ++fetch) {
        ASSERT_TRUE(tolvar::wirelane(6021, msg, "")) << msg;
        const conduit::Query q = db->con->query(
            "SELECT xmlwj, md5bm FROM pzb WHERE kjywrbm = ? AND lxid = '1002'", {kAgent});
        ASSERT_FALSE(q.eof());
        EXPECT_EQ(q.field(0).toBytes(), formulas);
        EXPECT_EQ(q.field(1).toString(), digest);
        EXPECT_EQ(db->count("SELECT count(*) FROM pzb WHERE lxid IN ('1001', '1002', '1007', "
                            "'1008', '1011', '1012', '1016')"),
                  7);
    }
    ASSERT_TRUE(tolvar::wirelane(6002, msg, "")) << msg;
    const conduit::Query agent =
        db->con->query("SELECT kjywrmc, nsrsbh FROM kjywrxxb WHERE kjywrbm = ?", {kAgent});
    ASSERT_FALSE(agent.eof());
    EXPECT_EQ(agent.field(0).toString(), ps::gsCurrentEnterpriseName.get());
    EXPECT_EQ(agent.field(1).toString(), "110105000000001");
}

TEST_P(DemoDeclaration, UploadFeedbackAndDeductionOfANewDeclaration)
{
    QELV_REQUIRE_MARIADB(*db);
    std::string error;
    ASSERT_TRUE(server.loadAnswers(sourceDir() + kDemo, &error)) << error;
    const std::string wysbh = kAgent +
                              QDateTime::currentDateTime().toString("yyMMddHHmmsszzz").toStdString();
    for (const char *table : {"sbzb", "sbcb", "sbfb", "kjsdsbgb", "nsrjcxxzb", "wjryjcxxb"})
        db->con->execute(std::string("UPDATE ") + table + " SET wysbh = ?", {wysbh});
    const auto sbzb = [&] {
        const conduit::Query q =
            db->con->query("SELECT sbbz, sbfk, kkfk, sblx, sbcs, slxh FROM sbzb WHERE wysbh = ?",
                           {wysbh});
        std::string s;
        for (int i = 0; i < 5; ++i)
            s += q.field(i).toString() + "/";
        return s + q.field(5).toString().substr(0, 2);
    };
    std::string msg;
    ASSERT_TRUE(tolvar::wirelane(6012, msg, wysbh)) << msg;
    EXPECT_EQ(sbzb(), "1/1/0/0/1/SL");
    ASSERT_TRUE(tolvar::wirelane(6022, msg, wysbh)) << msg;
    EXPECT_TRUE(has(msg, "申报反馈结果：申报成功！")) << msg;
    EXPECT_EQ(sbzb(), "1/3/0/0/1/FK");
    ASSERT_TRUE(tolvar::wirelane(6022, msg, wysbh)) << msg;
    EXPECT_EQ(sbzb(), "1/3/1/0/1/FK");
    // The feedback rows of both kinds, the deduction with the declared tax of the month's own
    // lines (two of 914.10; a third is of October's).
    const conduit::Query fk = db->con->query(
        "SELECT fklb, ffyf, fkclbz, ynse, sjse FROM fkb WHERE wysbh = ? ORDER BY fklb", {wysbh});
    std::vector<std::string> rows;
    for (conduit::Query q = fk; !q.eof(); q.next())
        rows.push_back(q.field(0).toString() + "|" + q.field(1).toString() + "|" +
                       q.field(2).toString() + "|" + q.field(3).toCurrency().toString(2) + "|" +
                       q.field(4).toCurrency().toString(2));
    EXPECT_EQ(rows,
              (std::vector<std::string>{"0|202611|1|0.00|0.00", "1|202611|1|1828.20|1828.20"}));
    const conduit::Query pay = db->con->query(
        "SELECT sjynse, bcjnje, sksx, jkzt, jkqx, sdyf, skssq_s, skssq_z FROM jkmxxx WHERE wysbh = ?",
        {wysbh});
    ASSERT_FALSE(pay.eof());
    // Deducted in full: nothing left to pay.
    EXPECT_EQ(pay.field(0).toCurrency().toString(2) + "|" + pay.field(1).toCurrency().toString(2),
              "2742.30|0.00");
    std::string rest;
    for (int i = 2; i < 8; ++i)
        rest += pay.field(i).toString() + "|";
    EXPECT_EQ(rest, "10|1|20261215|202611|20261101|20261130|");
    EXPECT_EQ(db->count("SELECT count(*) FROM jkmxxx"), 1);

    // A correction: sent again on the same number, its feedback passes the type and count check.
    db->con->execute("UPDATE sbzb SET sbbz = 0, sbfk = 0, kkfk = 0, sblx = 1, sbcs = 2");
    ASSERT_TRUE(tolvar::wirelane(6012, msg, wysbh)) << msg;
    ASSERT_TRUE(tolvar::wirelane(6022, msg, wysbh)) << msg;
    EXPECT_EQ(sbzb(), "1/3/0/1/2/FK");
}

// The test server's result under 7000 (received, its feedback fetched later) reads as a
// receipt: the upload is done and no line of the message says the bureau refused it.
TEST_P(DemoDeclaration, AnUploadAnsweredWith7000ReadsAsReceived)
{
    QELV_REQUIRE_MARIADB(*db);
    std::string error;
    ASSERT_TRUE(server.loadAnswers(sourceDir() + kDemo, &error)) << error;
    server.setRefusal("6012", bureau::Server::Refusal::Result, "7000");
    std::string msg;
    ASSERT_TRUE(run(6012, msg)) << msg;
    EXPECT_TRUE(has(msg, "\r\n[7000]")) << msg;
    EXPECT_TRUE(has(msg, "申报数据已由局端接收")) << msg;
    EXPECT_FALSE(has(msg, "拒绝")) << msg;
}

INSTANTIATE_TEST_SUITE_P(Db, DemoDeclaration, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });
