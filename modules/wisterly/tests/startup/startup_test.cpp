#include "startup_fixture.h"

#include "qelv/paramstore/paramstore.h"
#include "qelv/wisterly/sysinit.h"
#include "qelv/wisterly/zcxz.h"

#include <algorithm>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;
namespace ps = qelv::paramstore;

namespace {

// The month after "yyyymm".
std::string nextMonth(const std::string &ym)
{
    int y = std::stoi(ym.substr(0, 4)), m = std::stoi(ym.substr(4, 2)) + 1;
    if (m == 13) {
        m = 1;
        ++y;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d", y, m);
    return buf;
}

// Runs sql once the start's database step is done (its status window closed), so that the
// schema upgrade does not mend what sql breaks.
void afterTheDatabaseStep(StartUpFixture &f, std::string sql)
{
    f.recorder.onClose = [&f, sql = std::move(sql), done = false]() mutable {
        if (!done)
            f.db.con->execute(sql);
        done = true;
    };
}

} // namespace

// A start on a sound sub-application: every step runs, the status windows close before the next
// step, the agent's globals are set and written for the exchange.
TEST(RunStartUp, ASoundStartSetsTheAgentAndItsMonths)
{
    StartUpFixture f(Db::Sqlite);
    ASSERT_TRUE(f.ok());
    StatusBar bar;
    std::string reason;
    ASSERT_TRUE(RunStartUp(reason)) << reason << testing::PrintToString(f.recorder.events);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(f.recorder.events,
              (std::vector<std::string>{"splash:正在进行系统初始化， 请稍候....", "close",
                                        "splash:正在与税务局端服务器进行通讯...", "close",
                                        "splash:正在清理未申报历史数据", "close"}));
    EXPECT_EQ(ps::gsCurrentEnterpriseId.get(), kAgent);
    EXPECT_EQ(ps::gsCurrentEnterpriseSwdjzh.get(), kTaxNumber);
    EXPECT_EQ(ps::gsAccountantYM.get(), GetCurrentAccountantYM());
    EXPECT_EQ(ps::gsSDYF.get(), GetCurrentAccountantYM());
    EXPECT_EQ(ps::gsDQYF.get(), GetCurrentYM());
    EXPECT_EQ(ps::gsAppPath.get(), f.sub);
    EXPECT_EQ(ps::gsPKIType.get(), "0000");
    EXPECT_EQ(ps::gsQYID.get(), kCompanyId);
    EXPECT_EQ(ps::gsXZQH.get(), "110108");
    EXPECT_EQ(ps::gsOperatorID.get(), "001");
    EXPECT_EQ(f.ini("ZazErozorav.Ini", "SysConfig", "gsCurrentEnterpriseId"), kAgent);
    EXPECT_EQ(f.ini("ZazErozorav.Ini", "SysConfig", "gsAccountantYM"), GetCurrentAccountantYM());
    EXPECT_EQ(f.ini("cookie.ini", "Difference", "lastRevenueCode"), "110108");
    ASSERT_NE(f.agentBag(), nullptr);
    EXPECT_EQ(f.agentBag()->getStringParameter("KJYWRBM", ""), kAgent);
    EXPECT_EQ(bar.texts(), std::vector<std::string>{std::string("1|") + kStatusPrefix + "[" +
                                                    kTaxNumber + "]" + kCompanyName});
    EXPECT_EQ(f.recorder.netTests, 1);
}

// A difference file entry whose source is missing, or that is refused, stops the start with its
// reason and leaves cookie.ini as it was. A file that a folder copy skips is logged and the start
// goes on; the next start copies again, and records the region once everything was copied.
TEST(RunStartUp, DifferenceFilesThatFailStopTheStartAndSkippedFilesDoNot)
{
    StartUpFixture f(Db::Sqlite);
    ASSERT_TRUE(f.ok());
    const std::string diff = f.sub + "AppComs/difference/";
    const auto file = [&](const std::string &name, const std::string &type,
                          const std::string &target) {
        return "<DIFF-FILE><NAME>" + name + "</NAME><TYPE>" + type + "</TYPE><TARGETDIR>" +
               target + "</TARGETDIR></DIFF-FILE>";
    };
    for (const std::string &failing : {file("Gone.txt", "0", ""), file("Gone.txt", "0", "../x")}) {
        SCOPED_TRACE(failing);
        f.recorder.logs.clear();
        f.writeText(diff + "SysDifference.xml",
                    "<DIFF><DIFF-FILES>" + failing + "</DIFF-FILES></DIFF>");
        std::string reason;
        EXPECT_FALSE(RunStartUp(reason));
        EXPECT_EQ(reason, "应用区域差异化配置出错，详见系统日志！");
        ASSERT_EQ(f.recorder.logs.size(), 1u);
        EXPECT_EQ(f.ini("cookie.ini", "Difference", "lastRevenueCode"), "<missing>");
    }

    fs::create_directories(diff + "forms");
    f.writeText(diff + "forms/a.xml", "<a/>");
    f.writeText(diff + "forms/b.xml", "<b/>");
    f.writeText(diff + "SysDifference.xml",
                "<DIFF><DIFF-FILES>" + file("forms", "1", "Forms") + "</DIFF-FILES></DIFF>");
    fs::create_directories(f.sub + "Forms/b.xml"); // b.xml cannot be written there
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        f.recorder.logs.clear();
        std::string reason;
        EXPECT_TRUE(RunStartUp(reason)) << reason;
        EXPECT_EQ(f.recorder.logs,
                  std::vector<std::string>{"拷贝差异化文件" + diff + "forms/b.xml失败"});
        EXPECT_EQ(f.ini("cookie.ini", "Difference", "lastRevenueCode"), "<missing>");
    }
    fs::remove(f.sub + "Forms/b.xml");
    std::string reason;
    EXPECT_TRUE(RunStartUp(reason)) << reason;
    EXPECT_EQ(f.ini("cookie.ini", "Difference", "lastRevenueCode"), "110108");
}

// Each failing step stops the start with its own text: shown to the operator where the step
// shows one, and always the reason InitSubApp hands the shell.
TEST(RunStartUp, EachFailingStepStopsWithItsOwnText)
{
    struct Case
    {
        const char *name;
        std::function<void(StartUpFixture &)> arrange;
        std::string reason;
        const char *shown; // "error", "info", "ask" or "" (nothing shown)
    };
    const std::string month = GetCurrentYM();
    const std::vector<Case> cases = {
        {"a regional difference file that cannot be read",
         [](StartUpFixture &f) {
             f.writeText(f.sub + "AppComs/difference/SysDifference.xml", "<broken");
         },
         "应用区域差异化配置出错，详见系统日志！", ""},
        {"the first use not confirmed",
         [](StartUpFixture &f) {
             f.writeText(f.sub + "UserConfig.ini", "[SysConfig]\nFirstYM=\n");
             f.recorder.answers = {false};
         },
         "没有确认本地系统时间，不能使用本系统！", "ask"},
        {"the clock before the first use",
         [&month](StartUpFixture &f) {
             f.writeText(f.sub + "UserConfig.ini",
                         "[SysConfig]\nFirstYM=" + nextMonth(month) + "\n");
         },
         "当前系统时间小于第一次使用代扣代缴系统的时间，不能使用！", "info"},
        {"no exchange configuration file",
         [](StartUpFixture &f) { fs::remove(f.sub + "ZazErozorav.Ini"); },
         ps::GetLastErrMsg(1004001), "error"},
        {"a PKI type that is not a number",
         [](StartUpFixture &f) { f.writeText(f.sub + "SysConfig.ini", "[SysConfig]\nPKIType=\n"); },
         "SysConfig.ini中[SysConfig]PKIType的值[]不是有效的数字！", "error"},
        {"the schema upgrade fails",
         [](StartUpFixture &f) { f.db.con->execute("DROP TABLE fgzxjb"); },
         "系统初始化时更改非工资薪金表结构时出错！", "error"},
        {"the registration window cancelled",
         [](StartUpFixture &f) { f.company.setStringParameter("QYSBH", "91310104MA0000002Y"); },
         "没有登记当前企业的扣缴义务人信息，不能进入本系统。", ""},
        {"another tax number on the command line",
         [](StartUpFixture &f) {
             f.mainData.setStringParameter("DLCS_NSRSBH", "91310104MA0000002Y");
         },
         "校验失败：运行参数中的纳税人识别号与系统当前纳税人识别号不一致！", "error"},
        {"no tax formulas: the operator is told how they come",
         [](StartUpFixture &f) { f.db.con->execute("DELETE FROM pzb WHERE lxid = '1002'"); },
         ps::GetLastErrMsg(1005007) + "\r\n原因：本地没有扣缴义务人[" + kAgent +
             "]的个人所得税计算公式（税务机关下发的配置表1002）。\r\n解决方法：连接税务局端服务器，"
             "重新进入本系统下载更新列表信息。",
         "error"},
        {"a formula whose method the income-tax core does not know",
         [](StartUpFixture &f) {
             f.db.con->execute(
                 "UPDATE pzb SET xmlwj = ? WHERE lxid = '1002'",
                 {Bytes{"<PZXX><JSGS SDXM=\"0101\" JSFF=\"monthly\" KCE=\"5000\"><JS XX=\"0\" "
                        "SX=\"\" SL=\"0.03\" SSKCS=\"0\"/></JSGS><JSGS SDXM=\"0103\" "
                        "JSFF=\"cumulative\" KCE=\"0\"><JS XX=\"0\" SX=\"\" SL=\"0.03\" "
                        "SSKCS=\"0\"/></JSGS></PZXX>"}});
         },
         ps::GetLastErrMsg(1005007) + "\r\n原因：扣缴义务人[" + kAgent +
             "]的个人所得税计算公式（税务机关下发的配置表1002）不能使用：所得项目[0103]的计算公式"
             "的计算方法[cumulative]无法识别。\r\n解决方法：连接税务局端服务器，重新进入本系统下载"
             "更新列表信息。",
         "error"},
        {"tax brackets that are not a tax table: the reason names the item and the bracket",
         [](StartUpFixture &f) {
             f.db.con->execute(
                 "UPDATE pzb SET xmlwj = ? WHERE lxid = '1002'",
                 {Bytes{"<PZXX><JSGS SDXM=\"0101\" JSFF=\"monthly\" KCE=\"5000\"><JS XX=\"0\" "
                        "SX=\"3000\" SL=\"0.03\" SSKCS=\"0\"/><JS XX=\"3000\" SX=\"12000\" "
                        "SL=\"10\" SSKCS=\"210\"/></JSGS></PZXX>"}});
         },
         ps::GetLastErrMsg(1005007) + "\r\n原因：扣缴义务人[" + kAgent +
             "]的个人所得税计算公式（税务机关下发的配置表1002）不能使用：所得项目[0101]的计算公式"
             "第2级税率级次是最高一级，不能有上限[12000]。\r\n解决方法：连接税务局端服务器，"
             "重新进入本系统下载更新列表信息。",
         "error"},
        {"the declaration tables' change flags cannot be read",
         [](StartUpFixture &f) {
             afterTheDatabaseStep(f, "ALTER TABLE sbcb RENAME COLUMN lbid TO lbid_old");
         },
         "取报表申报状态时出错！", "error"},
        {"the previous month's declaration cannot be read",
         [](StartUpFixture &f) {
             afterTheDatabaseStep(f, "ALTER TABLE sbzb RENAME COLUMN sblx TO sblx_old");
         },
         "查询上月申报信息出错：", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartUpFixture f(Db::Sqlite);
        ASSERT_TRUE(f.ok());
        c.arrange(f);
        std::string reason;
        EXPECT_FALSE(RunStartUp(reason));
        EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason);
        const std::string kind = c.shown;
        for (const char *k : {"error", "info", "ask"}) {
            const auto texts = f.recorder.of(k);
            if (kind != k) {
                EXPECT_TRUE(texts.empty()) << k << ": " << testing::PrintToString(texts);
                continue;
            }
            ASSERT_EQ(texts.size(), 1u) << k;
            if (kind != "ask") {
                EXPECT_EQ(texts[0], reason);
            }
        }
        // No dialog opens under the status window: every splash is closed before it.
        bool splashOpen = false;
        for (const auto &e : f.recorder.events) {
            if (e.rfind("splash:", 0) == 0) {
                splashOpen = true;
            } else if (e == "close") {
                splashOpen = false;
            } else {
                EXPECT_FALSE(splashOpen) << e;
            }
        }
        if (std::string(c.name) == "a regional difference file that cannot be read") {
            EXPECT_EQ(f.recorder.logs, std::vector<std::string>{"差异化配置文件有错误!"});
        }
    }
}

// The first-use month: asked once with the month written as the clock shows it, stored on yes;
// compared, never rewritten, afterwards.
TEST(RunStartUp, TheFirstUseMonthGuardsTheClock)
{
    const std::string month = GetCurrentYM();
    struct Case
    {
        std::string stored;
        std::deque<bool> answers;
        bool result;
        std::string after;
        bool asked;
    };
    const Case cases[] = {
        {"", {true}, true, month, true},
        {"", {false}, false, "", true},
        {month, {}, true, month, false},
        {"200001", {}, true, "200001", false},
        {nextMonth(month), {}, false, nextMonth(month), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("stored [" + c.stored + "]");
        StartUpFixture f(Db::Sqlite);
        ASSERT_TRUE(f.ok());
        f.writeText(f.sub + "UserConfig.ini", "; kept\n[SysConfig]\nFirstYM=" + c.stored + "\n");
        f.recorder.answers = c.answers;
        std::string reason;
        EXPECT_EQ(RunStartUp(reason), c.result) << reason;
        EXPECT_EQ(f.ini("UserConfig.ini", "SysConfig", "FirstYM"), c.after);
        const auto asked = f.recorder.of("ask");
        EXPECT_EQ(asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(asked[0], "请检查本地系统时间[" + month.substr(0, 4) + "年" +
                                    month.substr(4, 2) +
                                    "月]是否正确，确定后系统只能在该时间后使用！");
        }
    }
}

// The PKI type: a number written with four digits, the first of a list chosen once and written
// to the user configuration, a chosen one kept as it is; the flags only from exactly "1".
TEST(LoadPkiSettings, TypesListsAndFlags)
{
    struct Case
    {
        const char *sys;  // the SysConfig.ini section's lines
        const char *user; // UserConfig.ini's PKIType line, nullptr for none
        bool ok;
        const char *type;
        const char *userAfter;
    };
    const Case cases[] = {
        {"PKIType=4", nullptr, true, "0004", "<missing>"},
        {"PKIType=12", nullptr, true, "0012", "<missing>"},
        {"", nullptr, true, "0004", "<missing>"},
        {"PKIType=1|4", "PKIType=", true, "0001", "0001"},
        {"PKIType=1|4", nullptr, true, "0001", "0001"},
        {"PKIType=1|4", "PKIType=7", true, "7", "7"},
        {"PKIType=", nullptr, false, "keep", "<missing>"},
        {"PKIType=4a", nullptr, false, "keep", "<missing>"},
        {"PKIType=x|4", nullptr, false, "keep", "<missing>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sys) + " / " + (c.user ? c.user : "-"));
        StartUpFixture f(Db::Sqlite);
        ASSERT_TRUE(f.ok());
        f.writeText(f.sub + "SysConfig.ini", std::string("[SysConfig]\n") + c.sys + "\n");
        f.writeText(f.sub + "UserConfig.ini",
                    std::string("[SysConfig]\n") + (c.user ? c.user : "") + "\n");
        ps::gsPKIType = "keep";
        std::string reason;
        EXPECT_EQ(LoadPkiSettings(reason), c.ok);
        EXPECT_EQ(ps::gsPKIType.get(), c.type);
        EXPECT_EQ(f.ini("UserConfig.ini", "SysConfig", "PKIType"), c.userAfter);
        if (!c.ok) {
            EXPECT_NE(reason.find("PKIType"), std::string::npos) << reason;
            EXPECT_EQ(f.recorder.of("error"), std::vector<std::string>{reason});
        }
    }

    StartUpFixture f(Db::Sqlite);
    ASSERT_TRUE(f.ok());
    f.writeText(f.sub + "SysConfig.ini", "[SysConfig]\nPKIType=4\nMDclrUseExPKI=1\n"
                                         "NetWorkOnlyUseExPKI=true\nNeedGenHZWJ= 1 \n"
                                         "UseMDclrMode=2\n");
    std::string reason;
    ASSERT_TRUE(LoadPkiSettings(reason));
    EXPECT_EQ(ps::giPKIType.load(), 4);
    EXPECT_EQ(ps::giMDclrUseExPKI.load(), 1);
    EXPECT_EQ(ps::giNetWorkOnlyUseExPKI.load(), 0);
    EXPECT_EQ(ps::giNeedGenHZWJ.load(), 1);
    EXPECT_EQ(ps::giUseMDclrMode.load(), 0);
}

// ---- The previous month ------------------------------------------------------------------

namespace {

class PreviousMonth : public OnEachDatabase
{
public:
    void SetUp() override
    {
        OnEachDatabase::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ps::gsCurrentEnterpriseId = kAgent;
        ps::gsAccountantYM = kAccounting;
        ps::gsDQYF = kCalendar;
    }
    int rows(const char *sql) { return f->count(sql, {std::string(kAgent)}); }

    static constexpr const char *kPrevious = "202604";
};

} // namespace

// No declaration: nothing changes and nobody is told anything.
TEST_P(PreviousMonth, WithoutADeclarationNothingHappens)
{
    f->db.wages(kPrevious, kPrevious, "10");
    std::string reason;
    ASSERT_TRUE(SettlePreviousMonth(reason)) << reason;
    EXPECT_EQ(rows("SELECT count(*) FROM zcgzxjmxb WHERE kjywrbm = ?"), 1);
    EXPECT_EQ(f->recorder.events,
              (std::vector<std::string>{"splash:正在清理未申报历史数据", "close"}));
}

// An undeclared ordinary declaration is cleared after the operator was told, with the status
// window out of the way while the message shows.
TEST_P(PreviousMonth, AnUndeclaredOrdinaryDeclarationIsCleared)
{
    f->db.declaration("W04", kPrevious, 0, 0, 0, kSblxNormal);
    f->db.month("W04", kPrevious, kPrevious, 0);
    f->db.wages(kPrevious, kPrevious, "10");
    f->db.declaration("W03", "202603", 1, 3, 1, kSblxNormal);
    std::string reason;
    ASSERT_TRUE(SettlePreviousMonth(reason)) << reason;
    EXPECT_EQ(rows("SELECT count(*) FROM sbzb WHERE kjywrbm = ? AND sbyf = '202604'"), 0);
    EXPECT_EQ(rows("SELECT count(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = '202604'"), 0);
    EXPECT_EQ(rows("SELECT count(*) FROM sbzb WHERE kjywrbm = ?"), 1);
    const auto &e = f->recorder.events;
    ASSERT_EQ(e.size(), 5u) << testing::PrintToString(e);
    EXPECT_EQ(e[0], "splash:正在清理未申报历史数据");
    EXPECT_EQ(e[1], "close");
    EXPECT_EQ(e[2].rfind("info:", 0), 0u);
    EXPECT_EQ(e[3], "splash:正在清理未申报历史数据");
    EXPECT_EQ(e[4], "close");
}

// A correction opened in the previous month and left undeclared is cancelled: the accepted
// declaration comes back.
TEST_P(PreviousMonth, AnUndeclaredCorrectionIsCancelled)
{
    f->db.declaration("W04", kPrevious, 1, 3, 1, kSblxNormal, "2026-05-10 10:00:00");
    f->db.month("W04", kPrevious, kPrevious, 2, "10", "10");
    f->db.wages(kPrevious, kPrevious, "10");
    f->db.insert("sbcb", {{"kjywrbm", kAgent}, {"wysbh", "W04"}, {"lbid", 3}, {"gxbz", 0}});
    TZcxz engine(f->db.con);
    std::string err;
    ASSERT_TRUE(engine.StartCorrection(kAgent, kPrevious, err)) << err;
    ASSERT_EQ(rows("SELECT sblx FROM sbzb WHERE kjywrbm = ? AND wysbh = 'W04'"), kSblxCorrection);

    std::string reason;
    ASSERT_TRUE(SettlePreviousMonth(reason)) << reason;
    EXPECT_EQ(rows("SELECT sbbz FROM sbzb WHERE kjywrbm = ? AND wysbh = 'W04'"), 1);
    EXPECT_EQ(rows("SELECT sbfk FROM sbzb WHERE kjywrbm = ? AND wysbh = 'W04'"), 3);
    EXPECT_EQ(rows("SELECT sblx FROM sbzb WHERE kjywrbm = ? AND wysbh = 'W04'"), kSblxNormal);
    EXPECT_EQ(rows("SELECT count(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND zcyf = '202604'"), 1);
}

// A declared declaration without feedback: its corrections are merged and the backups cleared
// in one transaction, rolled back whole when the merge fails; nothing while the accounting month
// holds self-check rows.
TEST_P(PreviousMonth, ADeclaredMonthIsMergedWholeOrNotAtAll)
{
    const auto arrange = [this] {
        f->db.con->execute("DELETE FROM sbzb");
        f->db.con->execute("DELETE FROM zcgzxjmxb");
        f->db.con->execute("DELETE FROM nsrjcxxzb");
        f->db.declaration("W04", kPrevious, 1, 0, 0, kSblxNormal, "2026-05-10 10:00:00");
        f->db.wages(kPrevious, kPrevious, "10");
        f->db.wages(kPrevious, kPrevious, "12", kCbbzSelfCheck);
        f->db.insert("nsrjcxxzb", {{"kjywrbm", kAgent},
                                   {"zzlx", "1"},
                                   {"zzhm", "X1"},
                                   {"xm", "备份"},
                                   {"bdyf", "000000"}});
    };
    const char *corrections = "SELECT count(*) FROM zcgzxjmxb WHERE kjywrbm = ? AND cbbz = 2";
    const char *backups = "SELECT count(*) FROM nsrjcxxzb WHERE kjywrbm = ? AND bdyf = '000000'";
    std::string reason;

    // Self-check rows in the accounting month: left alone.
    arrange();
    f->db.wages(kAccounting, kAccounting, "5", kCbbzSelfCheck);
    ASSERT_TRUE(SettlePreviousMonth(reason));
    EXPECT_EQ(rows(corrections), 2);
    EXPECT_EQ(rows(backups), 1);

    // Merged and cleared together.
    arrange();
    ASSERT_TRUE(SettlePreviousMonth(reason));
    EXPECT_EQ(rows(corrections), 0);
    EXPECT_EQ(rows(backups), 0);

    // A detail table that cannot be merged: nothing of it stays.
    arrange();
    f->db.con->execute("DROP TABLE tshygzxjb");
    ASSERT_TRUE(SettlePreviousMonth(reason));
    EXPECT_EQ(rows(corrections), 1);
    EXPECT_EQ(rows(backups), 1);
    EXPECT_FALSE(f->db.con->inTransaction());
}

INSTANTIATE_TEST_SUITE_P(Databases, PreviousMonth, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

// ---- A database of the previous release ---------------------------------------------------

namespace {

using testsupport::allRows;
using testsupport::lackingOfCatalogue;

constexpr const char *kOldMonth = "201901"; // far from the months the start settles

// The longest line of a text in columns, a Chinese character (any outside ASCII) taking two.
std::size_t widestLine(const std::string &text)
{
    std::size_t widest = 0, columns = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r' || c == '\n')
            columns = 0;
        else if (c < 0x80)
            ++columns;
        else if (c >= 0xC0) // the first byte of a character
            columns += 2;
        widest = std::max(widest, columns);
    }
    return widest;
}
constexpr const char *kStarting = "splash:正在进行系统初始化， 请稍候....";

class OlderDatabase : public OnEachDatabase
{
public:
    void SetUp() override
    {
        OnEachDatabase::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        testsupport::toPreviousRelease(*f->db.con);
    }
    // A wage row of the person in the old month.
    void wageRow(const char *name, const char *number, const char *amount)
    {
        f->db.insert("zcgzxjmxb", {{"kjywrbm", kAgent},
                                   {"xm", name},
                                   {"zzlx", "10"},
                                   {"zzhm", number},
                                   {"sdxm", "0101"},
                                   {"ffyf", kOldMonth},
                                   {"zcyf", kOldMonth},
                                   {"cbbz", 0},
                                   {"sjynse", Currency::parseOr(amount, {})}});
    }
};

} // namespace

// The start brings a database of the previous release up to the catalogue and keeps its rows.
// Two rows of one person's month (two operators of the previous release) keep the wage report's
// unique key out: the operator is warned once the status window is closed, naming the report,
// the person and what to do, and the log holds the rows' values. Starting again changes nothing;
// once the extra row is deleted, the next start makes the key.
TEST_P(OlderDatabase, TheStartBringsItUpToTheCatalogue)
{
    conduit::Connection &con = *f->db.con;
    wageRow("张伟", "110101198001010010", "10");
    wageRow("张伟", "110101198001010010", "12");
    wageRow("王芳", "110101198502020022", "8");
    const auto before = allRows(con);
    ASSERT_FALSE(lackingOfCatalogue(con).empty());

    const std::vector<std::string> keyOut = {"ZCGZXJMXB UX_ZCGZXJMXB_NSR"};
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        f->recorder.events.clear();
        f->recorder.logs.clear();
        std::string reason;
        ASSERT_TRUE(RunStartUp(reason)) << reason << testing::PrintToString(f->recorder.events);
        EXPECT_EQ(lackingOfCatalogue(con), keyOut);
        const auto after = allRows(con, {"GXCS"});
        for (const auto &[table, rows] : before)
            EXPECT_EQ(after.at(table), rows) << table;
        EXPECT_EQ(f->count("SELECT count(*) FROM zcgzxjmxb WHERE gxcs = 0"), 3);
        const auto &e = f->recorder.events;
        ASSERT_GE(e.size(), 3u);
        EXPECT_EQ(e[0], kStarting);
        EXPECT_EQ(e[1], "close");
        ASSERT_EQ(e[2].rfind("warning:", 0), 0u) << e[2];
        for (const char *part :
             {"正常工资薪金收入（表ZCGZXJMXB）",
              "张伟（证照号码110101198001010010，所得月份201901，申报月份201901，所得项目0101，共2行）",
              "删除多余的行"})
            EXPECT_NE(e[2].find(part), std::string::npos) << part << " in " << e[2];
        EXPECT_EQ(e[2].find("王芳"), std::string::npos);
        // The dialog is as wide as the longest line: it stays well inside a small screen.
        EXPECT_LE(widestLine(e[2]), 100u) << e[2];
        EXPECT_EQ(f->recorder.of("warning").size(), 1u);
        ASSERT_EQ(f->recorder.logs.size(), 1u);
        EXPECT_NE(f->recorder.logs[0].find("UX_ZCGZXJMXB_NSR"), std::string::npos);
        EXPECT_NE(f->recorder.logs[0].find(
                      "[110108000000001, 201901, 201901, 0, 10, 110101198001010010, 0101]共2行"),
                  std::string::npos)
            << f->recorder.logs[0];
    }

    con.execute("DELETE FROM zcgzxjmxb WHERE sjynse = 12");
    f->recorder.events.clear();
    std::string reason;
    ASSERT_TRUE(RunStartUp(reason)) << reason;
    EXPECT_TRUE(lackingOfCatalogue(con).empty()) << testing::PrintToString(lackingOfCatalogue(con));
    EXPECT_TRUE(f->recorder.of("warning").empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, OlderDatabase, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

// A change the database refuses stops the start with the catalogue's text, shown once the status
// window is closed; the embedded database keeps none of the changes made before it.
TEST(RunStartUp, AnUpgradeTheDatabaseRefusesLeavesItAsItWas)
{
    StartUpFixture f(Db::Sqlite);
    ASSERT_TRUE(f.ok());
    conduit::Connection &con = *f.db.con;
    testsupport::toPreviousRelease(con);
    // A view where the catalogue has a table, late in its order: its indexes cannot be made.
    con.execute("DROP TABLE zcgzxjmxbbg");
    con.execute("CREATE VIEW zcgzxjmxbbg AS SELECT * FROM zcgzxjmxb");
    const auto lacking = lackingOfCatalogue(con);
    const auto rows = allRows(con);

    std::string reason;
    EXPECT_FALSE(RunStartUp(reason));
    const std::string text =
        ps::GetLastErrMsg(1005030, "CREATE INDEX IF NOT EXISTS IX_ZCGZXJMXBBG_ZCYF");
    EXPECT_EQ(reason.rfind(text, 0), 0u) << reason;
    EXPECT_EQ(f.recorder.events, (std::vector<std::string>{kStarting, "close", "error:" + reason}));
    EXPECT_EQ(f.recorder.logs, std::vector<std::string>{reason});
    EXPECT_EQ(lackingOfCatalogue(con), lacking);
    EXPECT_EQ(allRows(con), rows);
    EXPECT_FALSE(con.inTransaction());
}
