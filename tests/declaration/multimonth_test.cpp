// Back-entry months declared together (6013) and their audit fetched (6024) through Tolvar's
// entry, the transport component and the bureau test server, on SQLite and MariaDB.

#include "qelv/tolvar/multimonth.h"

#include "exchange_fixture.h"

#include "qelv/bureau/server.h"
#include "qelv/core/gbk.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/tolvar/businhelpers.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tripwire/tripwire.h"
#include "qelv/tripwire/zipsvc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

using namespace qelv;
using namespace qelv::decltest;
using qelv::tolvar::wirelane;
namespace fs = std::filesystem;
namespace ps = qelv::paramstore;

namespace {

// The back-entry months: their declarations and the file types each lists.
const std::string kMonths[] = {"202608", "202609", "202610"};
const std::vector<int> kTypes[] = {{2, 3}, {2, 3, 20}, {5}};
const char *const kSre[] = {"12000.5", "8000", "0"};
const char *const kTax[] = {"1025.25", "345", "0"};

std::string wysbhOf(const std::string &month)
{
    return kAgent + month + "000001";
}

std::string listText(const std::vector<std::string> &list)
{
    std::string s;
    for (const auto &w : list)
        s += w + "\r\n";
    return s;
}

// A multi-month feedback file: rows of SFCG, FFYF, MES.
std::string audit(const std::vector<std::array<const char *, 3>> &rows, const char *wjlx = "02")
{
    std::string s = "<?xml version=\"1.0\" encoding=\"GBK\"?><BLFK><BTXX WJLX=\"" +
                    std::string(wjlx) + "\"/><RECORDS><X/>";
    for (const auto &r : rows)
        s += std::string("<ROW SFCG=\"") + r[0] + "\" FFYF=\"" + r[1] + "\" MES=\"" + r[2] + "\"/>";
    return text::toGbk(s + "</RECORDS></BLFK>");
}

class MultiMonth : public ExchangeTest
{
protected:
    MultiMonth()
        : ExchangeTest("[6013]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n"
                       "[6024]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n",
                       true)
    {}

    void SetUp() override
    {
        ExchangeTest::SetUp();
        if (!ready())
            return;
        // The foreign persons take part in the months.
        db->con->execute("UPDATE wjryjcxxb SET drbz = 1");
        for (int i = 0; i < 3; ++i) {
            const std::string w = wysbhOf(kMonths[i]);
            db->con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, yhm) VALUES "
                             "(?, ?, ?, 0, 0, 'op01')",
                             {kAgent, w, kMonths[i]});
            for (int t : kTypes[i])
                db->con->execute("INSERT INTO sbcb (kjywrbm, wysbh, lbid, gxbz) VALUES (?, ?, ?, 1)",
                                 {kAgent, w, t});
            for (const auto &[xm, zzlx, zzhm] : {std::tuple{"张三&<", "01", "110101198001010011"},
                                                 std::tuple{"John Smith", "02", "P1234567"}})
                db->con->execute(
                    "INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, qsrq, "
                    "zzrq, sre, sjynse, bs) VALUES (?, ?, ?, ?, ?, '0101', ?, ?, ?, ?, ?, 0)",
                    {kAgent, w, xm, zzlx, zzhm, kMonths[i], date(2026, 8 + i, 1),
                     date(2026, 8 + i, 28), money(kSre[i]), money(kTax[i])});
            list.push_back(w);
        }
        ps::gsFirstSBYF = "202611";
        ps::gbSFBL = true;
    }
    void TearDown() override
    {
        ps::gbSFBL = false;
        ExchangeTest::TearDown();
    }

    // sbbz, sbfk and slxh of each back-entry declaration, then of the month being declared.
    std::vector<std::string> states() const
    {
        std::vector<std::string> out;
        for (const auto &w : std::vector<std::string>{list[0], list[1], list[2], kWysbh}) {
            const conduit::Query q =
                db->con->query("SELECT sbbz, sbfk, slxh FROM sbzb WHERE kjywrbm = ? AND wysbh = ?",
                               {kAgent, w});
            out.push_back(q.field(0).toString() + "/" + q.field(1).toString() + "/" +
                          q.field(2).toString());
        }
        return out;
    }

    // Each taxpayer row's declaration number, by table and id.
    std::vector<std::string> taxpayerNumbers() const
    {
        std::vector<std::string> out;
        for (const char *table : {"nsrjcxxzb", "wjryjcxxb"})
            for (conduit::Query q =
                     db->con->query(std::string("SELECT id, wysbh FROM ") + table + " ORDER BY id");
                 !q.eof(); q.next())
                out.push_back(std::string(table) + " " + q.field(0).toString() + " " +
                              q.field(1).toString());
        return out;
    }

    std::vector<std::string> list;
};

TEST_P(MultiMonth, MonthsArePackedInListOrderSentAndTheirAuditApplied)
{
    QELV_REQUIRE_MARIADB(*db);
    std::string msg;
    ASSERT_TRUE(wirelane(6013, msg, listText(list))) << msg;
    // The answer's report, without the line of stars.
    EXPECT_EQ(msg, "“数据”操作完成。\r\n");
    EXPECT_EQ(ps::giPCurrentPos.load(), 100);
    // The accounting month is what it was before the months were built.
    EXPECT_EQ(ps::gsAccountantYM.get(), kMonth);

    const bureau::Received got = server.lastReceived();
    ASSERT_EQ(got.problem, "");
    EXPECT_EQ(got.field("ACTION_CODE"), "6013");
    std::vector<std::string> names;
    for (const auto &f : got.files)
        names.push_back(f.first);
    std::vector<std::string> packs;
    for (const auto &w : list)
        packs.push_back("SB06_" + w + "4" +
                        std::to_string(tolvar::getVerfifyCode("SB06_" + w + ".zip", 1, false)) +
                        ".zip");
    std::vector<std::string> expected = packs;
    expected.push_back("BLGJ_HJXX.XML");
    EXPECT_EQ(names, expected);
    // The server opened every pack with the packet key: each holds its month's files.
    ASSERT_EQ(got.packs.size(), 3u);
    const std::vector<std::string> kinds[] = {{"SB_0602_", "SB_0603_"},
                                              {"SB_0602_", "SB_0603_", "SB_0620_"},
                                              {"SB_0603_"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.packs[i].name, packs[i]);
        std::vector<std::string> inner;
        for (const auto &[name, bytes] : got.packs[i].files) {
            inner.push_back(name.substr(0, 8));
            EXPECT_NE(text::fromGbk(bytes).find("FFYF=\"" + kMonths[i]), std::string::npos) << name;
        }
        EXPECT_EQ(inner, kinds[i]) << packs[i];
    }
    // The summary of the months: the month's taxpayers (the foreign person without shares, who
    // is in the foreign persons' file only, among them), income and tax of its report.
    const std::string summary = text::fromGbk(got.files.back().second);
    const std::string today = DateTime::now().format("yyyymmdd");
    EXPECT_NE(summary.find("<BTXX KJYWRBM=\"" + kAgent +
                           "\" KJYWRMC=\"测试&amp;&quot;扣缴&lt;单位\" DCRQ=\"" + today +
                           "\" FILEVERSION=\"1.00\"/>"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("<RECORDS><ROW FFYF=\"202608\" NSRS=\"4\" SRE=\"24001.00\" "
                           "SJYNSE=\"2050.50\"/><ROW FFYF=\"202609\" NSRS=\"4\" SRE=\"16000.00\" "
                           "SJYNSE=\"690.00\"/><ROW FFYF=\"202610\" NSRS=\"4\" SRE=\"0.00\" "
                           "SJYNSE=\"0.00\"/></RECORDS>"),
              std::string::npos)
        << summary;
    // Sent, then audited as in process by the answer; the month in work is not touched.
    EXPECT_EQ(states(), (std::vector<std::string>{"1/12/", "1/12/", "1/12/", "0/0/"}));
    EXPECT_EQ(db->count("SELECT count(*) FROM sbzb WHERE sbfs = 0 AND sbsj IS NOT NULL"), 3);
    // Nothing of the months stays in the temporary folder.
    EXPECT_TRUE(fs::is_empty(app.dir + "Temp"));

    // The audit fetched later: all three accepted.
    ps::gsAccountantYM = "202609";
    ASSERT_TRUE(wirelane(6024, msg, "")) << msg;
    EXPECT_EQ(msg, "“获取反馈”操作完成。\r\n");
    EXPECT_EQ(states(), (std::vector<std::string>{"1/10/", "1/10/", "1/10/", "0/0/"}));
    const std::string request = text::fromGbk(server.lastReceived().files.at(0).second);
    EXPECT_NE(request.find("FFYF=\"202609\""), std::string::npos) << request;
    EXPECT_NE(request.find("WJLX=\"20\" FILEVERSION=\"1.02\"/><QQID/><SLID/></QQIDFK>"),
              std::string::npos)
        << request;
}

// Each month's pack lists the month's people, with income or without, each in the sections of
// his kind, and its NSRS counts them all, the foreign persons without shares (in the foreign
// persons' file only) too; the taxpayer rows are left as they were.
TEST_P(MultiMonth, EachMonthsTaxpayerFilesListItsPeopleAndNsrsCountsThem)
{
    QELV_REQUIRE_MARIADB(*db);
    insertPeopleWithoutIncome(*db->con);
    const std::vector<std::string> numbers = taxpayerNumbers();
    std::string msg;
    ASSERT_TRUE(wirelane(6013, msg, listText(list))) << msg;
    const bureau::Received got = server.lastReceived();
    ASSERT_EQ(got.packs.size(), 3u);
    // September's pack: taxpayers and foreign persons.
    std::map<std::string, std::vector<std::string>> sections;
    for (const auto &file : got.packs[1].files)
        for (auto &[section, found] :
             sectionNumbers(text::fromGbk(file.second), {"PTNSR", "GDTZZ", "JBXX", "CRJJL"}))
            sections[section].insert(sections[section].end(), found.begin(), found.end());
    using Numbers = std::vector<std::string>;
    const std::string zhang = "110101198001010011", li = "110101197502020022";
    // Each section by identity type and number.
    EXPECT_EQ(sections["PTNSR"], (Numbers{kEmployee, kShareholder, li, zhang}));
    EXPECT_EQ(sections["GDTZZ"], (Numbers{kShareholder, li, kForeignShareholder, "P1234567"}));
    EXPECT_EQ(sections["JBXX"], (Numbers{kForeignShareholder, kForeigner, "P1234567", "P7654321"}));
    EXPECT_EQ(sections["CRJJL"], (Numbers{kForeigner, kForeigner, "P1234567", "P7654321"}));
    const std::string summary = text::fromGbk(got.files.back().second);
    for (const std::string &month : kMonths)
        EXPECT_NE(summary.find("<ROW FFYF=\"" + month + "\" NSRS=\"8\""), std::string::npos)
            << summary;
    EXPECT_EQ(taxpayerNumbers(), numbers);
}

TEST_P(MultiMonth, ProgressStepsAndTheAccountingMonthWhileBuilding)
{
    QELV_REQUIRE_MARIADB(*db);
    struct Case
    {
        std::vector<std::string> list;
        int end;
        const char *lastMonth;
    };
    const Case cases[] = {
        {list, 51, "202610"},                                // 0, 17, 34, 51
        {{list[0], list[1], list[2], kWysbh}, 48, "202611"}, // 50 / 4 rounds to 12
    };
    for (const auto &c : cases) {
        db->con->execute("UPDATE sbzb SET sbbz = 0");
        tolvar::TComBuisin ex(6013, listText(c.list));
        ps::giPCurrentPos = 0;
        ps::gsAccountantYM = "201001";
        std::string msg;
        ASSERT_TRUE(tolvar::BuildMultiMonthSBQQ(ex, msg)) << msg;
        EXPECT_EQ(ps::giPCurrentPos.load(), c.end);
        // The builders leave the last declaration's month; the operation puts it back.
        EXPECT_EQ(ps::gsAccountantYM.get(), c.lastMonth);
        EXPECT_EQ(ex.sendList().size(), c.list.size() + 1);
        // Only the packs and the summary are in the temporary folder: the plain files went.
        std::set<std::string> left;
        for (const auto &e : fs::directory_iterator(ex.tempDir()))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, std::set<std::string>(ex.sendList().begin(), ex.sendList().end()));
        EXPECT_EQ(db->count("SELECT count(*) FROM sbzb WHERE sbbz = 1"),
                  static_cast<int>(c.list.size()));
    }

    // An empty list is refused before anything happens.
    tolvar::TComBuisin empty(6013, "\r\n");
    std::string msg;
    EXPECT_FALSE(tolvar::BuildMultiMonthSBQQ(empty, msg));
    EXPECT_EQ(msg, "没有需要申报的数据，或该申报已经发送！");
}

// Whatever stops the upload after the declarations were marked, they end unsent again, with the
// time of their last send.
TEST_P(MultiMonth, AFailedUploadLeavesEveryDeclarationUnsent)
{
    QELV_REQUIRE_MARIADB(*db);
    const std::vector<std::string> unsent = {"0/0/", "0/0/", "0/0/", "0/0/"};
    const std::vector<std::string> numbers = taxpayerNumbers();
    db->con->execute("UPDATE sbzb SET sbfs = 0, sbsj = ?", {DateTime::fromDate(2026, 10, 15)});
    const auto sendingTimes = [&] {
        std::vector<std::string> out;
        for (conduit::Query q = db->con->query("SELECT sbfs, sbsj FROM sbzb ORDER BY wysbh");
             !q.eof(); q.next())
            out.push_back(q.field(0).toString() + " " + q.field(1).toString());
        return out;
    };
    const std::vector<std::string> lastSent = sendingTimes();
    struct Case
    {
        const char *name;
        bureau::Mode mode;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;
    };
    const Case cases[] = {
        {"server error", bureau::Mode::Status500, {}, "“数据”操作出错。\r\n"},
        {"no answer", bureau::Mode::Close, {}, "“数据”操作出错。\r\n"},
        {"bureau refusal",
         bureau::Mode::Normal,
         {{".action_code", "9001"},
          {"SB_HEAD.xml", head("BL01", "<GGCW><GGCWDM>9001</GGCWDM><GGCWXX>拒收</GGCWXX></GGCW>")}},
         "“数据”操作出错，局端没有受理申报数据。\r\n局端服务器处理结果如下：\r\n[9001]拒收"},
        {"bare error code",
         bureau::Mode::Normal,
         {{".action_code", "8001"}, {"SB_HEAD.xml", head("BL01")}},
         "“数据”操作出错，局端没有受理申报数据。\r\n局端服务器返回错误，响应代码为[8001]。"},
    };
    for (const auto &c : cases) {
        server.setMode(c.mode);
        if (!c.files.empty())
            server.setAnswerFiles("6013", c.files);
        std::string msg;
        wirelane(6013, msg, listText(list));
        EXPECT_EQ(msg.rfind(c.expected, 0), 0u) << c.name << ": " << msg;
        EXPECT_EQ(states(), unsent) << c.name;
        EXPECT_EQ(sendingTimes(), lastSent) << c.name;
        EXPECT_EQ(ps::gsAccountantYM.get(), kMonth) << c.name;
        // No month's number is left on a taxpayer row.
        EXPECT_EQ(taxpayerNumbers(), numbers) << c.name;
    }

    // A bureau that cannot open the packs refuses the post: nothing is applied, all is unsent.
    bureau::Options options;
    options.packetKey = "another key";
    bureau::Server other(options);
    ASSERT_TRUE(other.start());
    app.setServer({"127.0.0.1", other.port(), "bureau"});
    std::string msg;
    EXPECT_FALSE(wirelane(6013, msg, listText(list)));
    EXPECT_NE(other.lastReceived().problem.find("does not decipher"), std::string::npos);
    EXPECT_EQ(states(), unsent);
}

TEST_P(MultiMonth, AuditRowsOfTheAnswer)
{
    QELV_REQUIRE_MARIADB(*db);
    // A second declaration of September whose audit has already succeeded.
    db->con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, slxh) VALUES "
                     "(?, ?, '202609', 1, 10, 'OLD')",
                     {kAgent, kAgent + "202609000002"});
    server.setAnswerFiles("6013",
                          {{"SB_HEAD.xml", head("BL01")},
                           {"a.xml", audit({{"11", "202608", "缺少明细"},
                                            {"10", "202609", "通过"},
                                            {"11", "202610", "人数不符"}})},
                           // The first declared month is reported, its declaration untouched.
                           {"b.xml", audit({{"11", "202611", "不在补录期间"}})}});
    std::string msg;
    ASSERT_TRUE(wirelane(6013, msg, listText(list))) << msg;
    EXPECT_EQ(msg,
              "“数据”操作完成。\r\n2026年08月处理失败，原因： 缺少明细\r\n"
              "2026年10月处理失败，原因： 人数不符\r\n2026年11月处理失败，原因： 不在补录期间");
    EXPECT_EQ(states(), (std::vector<std::string>{"0/11/", "1/10/", "0/11/", "0/0/"}));
    EXPECT_EQ(db->value("SELECT slxh FROM sbzb WHERE wysbh = ?", {kAgent + "202609000002"})
                  .toString(),
              "OLD");
    EXPECT_EQ(db->count("SELECT count(*) FROM sbzb WHERE yhm = 'op01' AND fkfs = 0"), 3);

    // Accepted without rows: every listed declaration is marked accepted.
    db->con->execute("UPDATE sbzb SET sbbz = 0, sbfk = 0 WHERE wysbh <> ?",
                     {kAgent + "202609000002"});
    server.setAnswerFiles("6013", {{".action_code", "7001"}, {"SB_HEAD.xml", head("BL01")}});
    ASSERT_TRUE(wirelane(6013, msg, listText(list))) << msg;
    EXPECT_EQ(states(), (std::vector<std::string>{"1/1/", "1/1/", "1/1/", "0/0/"}));
}

// An answer that cannot be read (no head, a head that is not XML, another sender) or applied (no
// files, a file that is not multi-month feedback or a row that is wrong, after rows applied)
// received nothing: whatever it applied is undone, the months are unsent again (their months in
// sbfb too), the sending time stays and the operator is told they can be sent again; they are.
TEST_P(MultiMonth, AnAnswerNotReceivedLeavesTheMonthsUnsent)
{
    QELV_REQUIRE_MARIADB(*db);
    for (const auto &w : list)
        db->con->execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt) VALUES "
                         "(?, ?, ?, ?, 1)",
                         {kAgent, w, w.substr(kAgent.size(), 6), w.substr(kAgent.size(), 6)});
    const std::string unread = "局端的反馈不能读取，补录数据没有发送成功，可以重新发送。";
    const std::string notApplied = "局端的反馈不能处理，补录数据没有发送成功，可以重新发送。";
    struct Case
    {
        const char *name;
        bureau::Mode mode;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;
    };
    const Case cases[] = {
        {"no head",
         bureau::Mode::Normal,
         {{"a.xml", audit({{"10", "202608", ""}})}},
         ps::GetLastErrMsg(1004072) + "\r\n" + unread},
        {"head not XML",
         bureau::Mode::Normal,
         {{"SB_HEAD.xml", "<SB_HEAD><QQID>"}},
         ps::GetLastErrMsg(1004074) + "\r\n" + unread},
        {"another sender",
         bureau::Mode::HostileSender,
         {{"SB_HEAD.xml", head("BL01")}, {"a.xml", audit({{"10", "202608", ""}})}},
         ps::GetLastErrMsg(1004024) + "\r\n" + unread},
        {"no answer files",
         bureau::Mode::Normal,
         {{"SB_HEAD.xml", head("BL01")}},
         "局端反馈信息中没有反馈文件！\r\n" + notApplied},
        {"other file type",
         bureau::Mode::Normal,
         {{"SB_HEAD.xml", head("BL01")}, {"a.xml", audit({{"10", "202608", ""}}, "21")}},
         "无法识别的反馈文件类型！\r\n" + notApplied},
        {"no RECORDS",
         bureau::Mode::Normal,
         {{"SB_HEAD.xml", head("BL01")},
          {"a.xml", text::toGbk("<?xml version=\"1.0\"?><BLFK><BTXX WJLX=\"02\"/></BLFK>")}},
         "反馈文件格式不合法，缺少文件类型节点或BTXX节点！\r\n" + notApplied},
        {"month not six digits in the second file",
         bureau::Mode::Normal,
         {{"SB_HEAD.xml", head("BL01")},
          {"a.xml", audit({{"10", "202608", ""}})},
          {"b.xml", audit({{"10", "202609", ""}, {"10", "2026-9", ""}})}},
         "恢复申报标志出错！\r\n" + notApplied},
        {"result not a number",
         bureau::Mode::Normal,
         {{"SB_HEAD.xml", head("BL01")},
          {"a.xml", audit({{"10", "202608", ""}, {"x", "202609", ""}})}},
         "恢复申报标志出错！\r\n" + notApplied},
    };
    const std::vector<std::string> unsent = {"0/0/", "0/0/", "0/0/", "0/0/"};
    const std::vector<std::string> numbers = taxpayerNumbers();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->con->execute("UPDATE sbzb SET sbsj = NULL");
        server.setMode(c.mode);
        server.setAnswerFiles("6013", c.files);
        std::string msg;
        EXPECT_FALSE(wirelane(6013, msg, listText(list)));
        EXPECT_EQ(msg, "“数据”操作出错。\r\n" + c.expected + "\r\n" + kStars);
        EXPECT_EQ(states(), unsent);
        EXPECT_EQ(db->count("SELECT count(*) FROM sbfb WHERE sbzt <> 0"), 0);
        EXPECT_EQ(db->count("SELECT count(*) FROM sbzb WHERE sbsj IS NOT NULL"), 3);
        EXPECT_FALSE(db->con->inTransaction());
        db->con->execute("UPDATE sbfb SET sbzt = 1 WHERE wysbh <> ?", {kWysbh});
    }

    // Sent again, they are audited.
    server.setMode(bureau::Mode::Normal);
    server.setAnswerFiles("6013", {{"SB_HEAD.xml", head("BL01")},
                                   {"a.xml", audit({{"10", "202608", ""},
                                                    {"10", "202609", ""},
                                                    {"10", "202610", ""}})}});
    std::string msg;
    ASSERT_TRUE(wirelane(6013, msg, listText(list))) << msg;
    EXPECT_EQ(states(), (std::vector<std::string>{"1/10/", "1/10/", "1/10/", "0/0/"}));
}

TEST_P(MultiMonth, FetchedAuditIsAppliedWholeOrNotAtAll)
{
    QELV_REQUIRE_MARIADB(*db);
    db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 12 WHERE wysbh <> ?", {kWysbh});
    const std::vector<std::string> before = states();
    struct Case
    {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;
    };
    const Case cases[] = {
        {"bad month in the second file",
         {{"SB_HEAD.xml", head("BL01")},
          {"a.xml", audit({{"10", "202608", ""}})},
          {"b.xml", audit({{"10", "202609", ""}, {"10", "20261O", ""}})}},
         "更新申报反馈标志出错！"},
        {"other file type",
         {{"SB_HEAD.xml", head("BL01")},
          {"a.xml", audit({{"10", "202608", ""}})},
          {"b.xml", audit({{"10", "202609", ""}}, "03")}},
         "反馈文件格式不合法，缺少文件类型节点或BTXX节点！"},
        {"not a number as first month", {}, "更新申报反馈标志出错！"},
        {"no answer file", {{"SB_HEAD.xml", head("BL01")}}, "局端反馈信息中没有反馈文件！"},
    };
    for (const auto &c : cases) {
        if (c.files.empty()) {
            ps::gsFirstSBYF = "2026年11月";
            server.setAnswerFiles("6024", {{"SB_HEAD.xml", head("BL01")},
                                           {"a.xml", audit({{"10", "202608", ""}})}});
        } else {
            server.setAnswerFiles("6024", c.files);
        }
        std::string msg;
        EXPECT_FALSE(wirelane(6024, msg, "")) << c.name;
        EXPECT_EQ(msg, "“获取反馈信息”操作出错。\r\n" + c.expected + "\r\n" + kStars) << c.name;
        EXPECT_EQ(states(), before) << c.name;
        ps::gsFirstSBYF = "202611";
    }
    // Each file in a savepoint of its own inside the fetch's transaction: both apply.
    server.setAnswerFiles("6024",
                          {{"SB_HEAD.xml", head("BL01")},
                           {"a.xml", audit({{"10", "202608", ""}})},
                           {"b.xml", audit({{"11", "202609", "退回"}, {"10", "202610", ""}})}});
    std::string msg;
    ASSERT_TRUE(wirelane(6024, msg, "")) << msg;
    EXPECT_EQ(msg, "“获取反馈”操作完成。\r\n2026年09月处理失败，原因： 退回");
    EXPECT_EQ(states(), (std::vector<std::string>{"1/10/", "0/11/", "1/10/", "0/0/"}));
    // A bureau error answer to a fetch leaves the states alone.
    server.setAnswerFiles("6024", {{".action_code", "9999"}, {"SB_HEAD.xml", head("BL01")}});
    EXPECT_FALSE(wirelane(6024, msg, ""));
    EXPECT_EQ(states(), (std::vector<std::string>{"1/10/", "0/11/", "1/10/", "0/0/"}));
}

// The database refuses a statement of the second file's savepoint step (and, on SQLite, also
// ends the whole transaction with it, so that rolling back to the savepoint is refused too): the
// fetch fails, the first file's changes are rolled back with it and no level stays open; the
// next fetch commits on its own.
TEST_P(MultiMonth, ARefusedSavepointStepLeavesNoTransactionOpen)
{
    QELV_REQUIRE_MARIADB(*db);
    db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 12 WHERE wysbh <> ?", {kWysbh});
    const std::vector<std::string> before = states();
    const std::string second = "'" + list[1] + "'";
    // The refusal and its removal.
    std::vector<std::pair<std::string, std::string>> refusals;
    if (GetParam() == Db::Sqlite) {
        for (const char *how : {"ABORT", "ROLLBACK"})
            refusals.emplace_back("CREATE TRIGGER refuse BEFORE UPDATE ON sbzb WHEN NEW.wysbh = " +
                                      second + " BEGIN SELECT RAISE(" + how + ", 'refused'); END",
                                  "DROP TRIGGER refuse");
    } else {
        refusals.emplace_back("ALTER TABLE sbzb ADD CONSTRAINT refuse CHECK (wysbh <> " + second +
                                  " OR sbfk <> 10)",
                              "ALTER TABLE sbzb DROP CONSTRAINT refuse");
    }
    server.setAnswerFiles("6024", {{"SB_HEAD.xml", head("BL01")},
                                   {"a.xml", audit({{"10", "202608", ""}})},
                                   {"b.xml", audit({{"10", "202609", ""}})}});
    for (const auto &[refusal, removal] : refusals) {
        db->con->execute(refusal);
        std::string msg;
        EXPECT_FALSE(wirelane(6024, msg, "")) << refusal;
        EXPECT_EQ(msg, "“获取反馈信息”操作出错。\r\n更新申报反馈标志出错！\r\n" + kStars)
            << refusal;
        EXPECT_EQ(db->con->transactionDepth(), 0) << refusal;
        EXPECT_EQ(states(), before) << refusal;
        db->con->execute(removal);
    }
    std::string msg;
    ASSERT_TRUE(wirelane(6024, msg, "")) << msg;
    EXPECT_EQ(db->con->transactionDepth(), 0);
    EXPECT_EQ(states(), (std::vector<std::string>{"1/10/", "1/10/", "1/12/", "0/0/"}));
}

// The inner file kinds ("SB_0603_" ...) of an enciphered pack, unpacked in dir.
std::vector<std::string> packKinds(const std::string &pack, const std::string &dir)
{
    std::string plain;
    if (!tripwire::decryptBytes(tolvar::test::readFile(pack), tripwire::packetKey(), plain))
        return {"not enciphered"};
    tolvar::test::writeFile(dir + "/x.zip", plain);
    fs::create_directories(dir + "/out");
    std::vector<std::string> out;
    const bool unzipped = tripwire::UnZipFileList(dir + "/x.zip", dir + "/out", out);
    fs::remove_all(dir + "/out");
    fs::remove(dir + "/x.zip");
    if (!unzipped)
        return {"not a zip"};
    for (auto &p : out)
        p = fs::path(p).filename().string().substr(0, 8);
    std::sort(out.begin(), out.end());
    return out;
}

std::set<std::string> filesIn(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Exported packs are the packs 6013 posts, made without the transport or a server; the months
// are marked exported and can be exported again.
TEST_P(MultiMonth, ExportedPacksAreThePostedPacksAndMarkTheMonthsExported)
{
    QELV_REQUIRE_MARIADB(*db);
    const std::string out = app.dir + "export";
    fs::create_directories(out);
    // No transport configuration: the export needs none.
    fs::remove(app.dir + "Action.ini");
    ps::gsAccountantYM = "201001";
    ps::giPCurrentPos = 0;
    std::string msg;
    ASSERT_TRUE(
        tolvar::ExportMultiMonthPacks({list[0], " " + list[1] + " ", list[2], list[0]}, out, msg))
        << msg;
    std::vector<std::string> packs;
    for (const auto &w : list)
        packs.push_back("SB06_" + w + "4" +
                        std::to_string(tolvar::getVerfifyCode("SB06_" + w + ".zip", 1, false)) +
                        ".zip");
    EXPECT_EQ(msg, "“导出数据包”操作完成。\r\n数据包已保存到文件夹[" + out + "]：\r\n" + packs[0] +
                       "\r\n" + packs[1] + "\r\n" + packs[2] + "\r\nBLGJ_HJXX.XML");
    EXPECT_EQ(server.postCount(), 0);
    EXPECT_EQ(ps::gsAccountantYM.get(), "201001");
    EXPECT_EQ(ps::giPCurrentPos.load(), 100);
    std::set<std::string> expected(packs.begin(), packs.end());
    expected.insert("BLGJ_HJXX.XML");
    EXPECT_EQ(filesIn(out), expected);
    EXPECT_TRUE(fs::is_empty(app.dir + "Temp"));
    EXPECT_EQ(states(), (std::vector<std::string>{"1/0/", "1/0/", "1/0/", "0/0/"}));
    EXPECT_EQ(db->count("SELECT count(*) FROM sbzb WHERE sbfs = 1 AND sbsj IS NOT NULL"), 3);
    const std::string summary = tolvar::test::readFile(out + "/BLGJ_HJXX.XML");

    // Exported months are exported again (the files replaced); the same months posted with 6013
    // carry the same summary and packs of the same files.
    std::ofstream(app.dir + "Action.ini")
        << "[6013]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n";
    ASSERT_TRUE(tolvar::ExportMultiMonthPacks(list, out, msg)) << msg;
    EXPECT_EQ(filesIn(out), expected);
    db->con->execute("UPDATE sbzb SET sbbz = 0, sbfs = 0");
    ASSERT_TRUE(wirelane(6013, msg, listText(list))) << msg;
    const bureau::Received got = server.lastReceived();
    ASSERT_EQ(got.files.size(), 4u);
    EXPECT_EQ(got.files[3].second, summary);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.files[i].first, packs[i]);
        std::vector<std::string> posted;
        for (const auto &f : got.packs[i].files)
            posted.push_back(f.first.substr(0, 8));
        EXPECT_EQ(packKinds(out + "/" + packs[i], app.dir + "unpack"), posted) << packs[i];
    }
}

// An export that cannot be made marks no declaration and leaves no file in the folder.
TEST_P(MultiMonth, AFailedExportChangesNothing)
{
    QELV_REQUIRE_MARIADB(*db);
    const std::string out = app.dir + "export";
    fs::create_directories(out);
    // September's audit is in process already.
    db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 12 WHERE wysbh = ?", {list[1]});
    const std::vector<std::string> before = states();
    struct Case
    {
        const char *name;
        std::vector<std::string> list;
        std::string folder;
        std::string expected;
    };
    const Case cases[] = {
        {"audit in process", list, out, "没有需要申报的数据，或该申报已经发送！"},
        {"no declaration", {" ", ""}, out, "没有需要申报的数据，或该申报已经发送！"},
        {"no folder", {list[0]}, out + "/none", "导出数据包的文件夹[" + out + "/none]不存在！"},
        {"a report line without its taxpayer",
         {list[0], list[2]},
         out,
         "纳税人信息总表中没有扣缴所得税报告表中对应的纳税人信息！"},
    };
    db->con->execute("UPDATE kjsdsbgb SET zzhm = 'X1' WHERE wysbh = ?", {list[2]});
    for (const auto &c : cases) {
        ps::gsAccountantYM = "201001";
        std::string msg;
        EXPECT_FALSE(tolvar::ExportMultiMonthPacks(c.list, c.folder, msg)) << c.name;
        EXPECT_EQ(msg.rfind("“导出数据包”操作出错。\r\n" + c.expected, 0), 0u)
            << c.name << ": " << msg;
        EXPECT_EQ(msg.substr(msg.size() - 66), kStars) << c.name;
        EXPECT_EQ(states(), before) << c.name;
        EXPECT_TRUE(fs::is_empty(out)) << c.name;
        EXPECT_EQ(ps::gsAccountantYM.get(), "201001") << c.name;
    }
}

// An export into a folder that holds an earlier export and fails half-way (a folder holds the
// third pack's name, so the first two packs were already put in place): the earlier files are
// byte for byte as they were, no new file is left and the months are as before.
TEST_P(MultiMonth, AFailedExportKeepsTheEarlierExport)
{
    QELV_REQUIRE_MARIADB(*db);
    const std::string out = app.dir + "export";
    fs::create_directories(out);
    fs::remove(app.dir + "Action.ini");
    std::string msg;
    ASSERT_TRUE(tolvar::ExportMultiMonthPacks({list[0], list[1]}, out, msg)) << msg;
    std::map<std::string, std::string> earlier;
    for (const std::string &name : filesIn(out))
        earlier[name] = tolvar::test::readFile(out + "/" + name);
    ASSERT_EQ(earlier.size(), 3u);
    const std::vector<std::string> before = states();

    const std::string third =
        "SB06_" + list[2] + "4" +
        std::to_string(tolvar::getVerfifyCode("SB06_" + list[2] + ".zip", 1, false)) + ".zip";
    fs::create_directory(out + "/" + third);
    EXPECT_FALSE(tolvar::ExportMultiMonthPacks(list, out, msg));
    EXPECT_EQ(msg.rfind("“导出数据包”操作出错。\r\n复制数据包到文件夹[" + out + "]时出错！", 0), 0u)
        << msg;
    std::map<std::string, std::string> after;
    for (const std::string &name : filesIn(out))
        if (name != third)
            after[name] = tolvar::test::readFile(out + "/" + name);
    EXPECT_EQ(after, earlier);
    EXPECT_TRUE(fs::is_empty(out + "/" + third));
    EXPECT_EQ(states(), before);

    // Once the name is free the export replaces the earlier files.
    fs::remove(out + "/" + third);
    ASSERT_TRUE(tolvar::ExportMultiMonthPacks(list, out, msg)) << msg;
    EXPECT_EQ(filesIn(out).size(), 4u);
    EXPECT_NE(tolvar::test::readFile(out + "/BLGJ_HJXX.XML"), earlier["BLGJ_HJXX.XML"]);
}

// An audit file handed over is applied as 6024 applies its answer, whole or not at all.
TEST_P(MultiMonth, AnImportedAuditFileIsAppliedWholeOrNotAtAll)
{
    QELV_REQUIRE_MARIADB(*db);
    db->con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 0 WHERE wysbh <> ?", {kWysbh});
    const std::vector<std::string> before = states();
    const std::string file = app.dir + "audit.xml";
    struct Case
    {
        const char *name;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"not XML", "this is no audit file", "反馈文件格式不合法，缺少文件类型节点或BTXX节点！"},
        {"other file type", audit({{"10", "202608", ""}}, "21"),
         "反馈文件格式不合法，缺少文件类型节点或BTXX节点！"},
        {"bad month in the second row", audit({{"10", "202608", ""}, {"10", "20261O", ""}}),
         "更新申报反馈标志出错！"},
        {"too large", std::string((16u << 20) + 1, ' '), "审核文件[" + file + "]过大"},
        {"no file", {}, "读取审核文件[" + file + "]出错！"},
    };
    for (const auto &c : cases) {
        fs::remove(file);
        if (!c.bytes.empty())
            tolvar::test::writeFile(file, c.bytes);
        std::string msg;
        EXPECT_FALSE(tolvar::ImportMultiMonthsFeedback(file, msg)) << c.name;
        EXPECT_EQ(msg.rfind("“导入审核文件”操作出错。\r\n" + c.expected, 0), 0u)
            << c.name << ": " << msg;
        EXPECT_EQ(states(), before) << c.name;
    }
    tolvar::test::writeFile(file, audit({{"10", "202608", ""},
                                         {"11", "202609", "退回"},
                                         {"10", "202610", ""},
                                         {"10", "202611", "不在补录期间"}}));
    std::string msg;
    ASSERT_TRUE(tolvar::ImportMultiMonthsFeedback(file, msg)) << msg;
    EXPECT_EQ(msg, "“导入审核文件”操作完成。\r\n2026年09月处理失败，原因： 退回");
    EXPECT_EQ(states(), (std::vector<std::string>{"1/10/", "0/11/", "1/10/", "0/0/"}));
}

INSTANTIATE_TEST_SUITE_P(Db, MultiMonth, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) { return std::string(dbName(info.param)); });

// Packing: the declaration list, the packs with and without the cipher, and what stays behind.
TEST(MultiMonthPacks, ListsAndPacks)
{
    EXPECT_EQ(tolvar::MultiMonthsList("a\r\n\r\n b \r\nc"),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(tolvar::GetMultiMonthsSQL({}), "");
    EXPECT_EQ(tolvar::GetMultiMonthsSQL({"a", "b", "c"}), "in (?, ?, ?)");

    tolvar::test::AppFolder app;
    tolvar::TComBuisin ex(6013, "");
    ASSERT_EQ(ex.errorId(), 0);
    const std::string dir = ex.tempDir();
    const auto files = [&](std::vector<std::string> names) {
        for (const auto &n : names)
            tolvar::test::writeFile(dir + n, "content of " + n);
        return names;
    };
    // Unzips a pack (deciphered first when asked) and lists its entries.
    const auto opened = [&](const std::string &zip, bool enciphered) {
        std::string bytes = tolvar::test::readFile(zip);
        if (enciphered) {
            std::string plain;
            if (!tripwire::decryptBytes(bytes, tripwire::packetKey(), plain))
                return std::vector<std::string>{"not enciphered"};
            bytes = plain;
        }
        tolvar::test::writeFile(dir + "x.zip", bytes);
        fs::create_directories(dir + "out");
        std::vector<std::string> out;
        if (!tripwire::UnZipFileList(dir + "x.zip", dir + "out", out))
            return std::vector<std::string>{"not a zip"};
        for (auto &p : out)
            p = fs::path(p).filename().string();
        fs::remove_all(dir + "out");
        fs::remove(dir + "x.zip");
        return out;
    };
    std::string msg;
    struct Case
    {
        const char *pki;
        bool enciphered;
    };
    for (const Case c : {Case{"0000", false}, Case{"0003", true}}) {
        ps::gsPKIType = c.pki;
        ex.sendList() = files({"a.xml", "b.xml"});
        ASSERT_TRUE(tolvar::GenZipFile(ex, dir + "p.zip", msg)) << msg;
        EXPECT_EQ(opened(dir + "p.zip", c.enciphered), (std::vector<std::string>{"a.xml", "b.xml"}))
            << c.pki;
        EXPECT_FALSE(fs::exists(dir + "a.xml"));
    }
    ps::gsPKIType = "0000";
    ex.sendList() = files({"a.xml"});
    ASSERT_TRUE(tolvar::GenZipFileSJBL(ex, dir + "s.zip", msg)) << msg;
    EXPECT_EQ(opened(dir + "s.zip", true), (std::vector<std::string>{"a.xml"}));

    // A missing file: no pack, the zip text, and the listed files are gone all the same.
    ex.sendList() = files({"a.xml"});
    ex.sendList().push_back("missing.xml");
    EXPECT_FALSE(tolvar::GenZipFileSJBL(ex, dir + "m.zip", msg));
    EXPECT_EQ(msg, "压缩数据包出错！");
    EXPECT_FALSE(fs::exists(dir + "m.zip"));
    EXPECT_FALSE(fs::exists(dir + "a.xml"));

    // Plain zips of given paths.
    std::vector<std::string> paths;
    for (const auto &n : files({"c.xml", "d.xml"}))
        paths.push_back(dir + n);
    ASSERT_TRUE(tolvar::GenZipMultiMonthsFile(dir + "z.zip", paths, msg));
    EXPECT_EQ(opened(dir + "z.zip", false), (std::vector<std::string>{"c.xml", "d.xml"}));
    EXPECT_FALSE(fs::exists(paths[0]));
    EXPECT_FALSE(tolvar::GenZipMultiMonthsFile(dir + "y.zip", paths, msg));
    EXPECT_EQ(msg, "压缩数据包出错！");

    tolvar::DelTempFile({dir + "z.zip", dir + "never.there"});
    EXPECT_FALSE(fs::exists(dir + "z.zip"));
}

} // namespace
