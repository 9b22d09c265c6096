// Back-entry from first use to withholding, through the page: the range set in the dialog, the
// taxpayers carried, three months built, sent together to the bureau test server, their audit
// fetched, and the months moved into withholding. The business functions behind the page's
// function codes stand in for the outside modules: they build the months' declarations and run
// the exchange as those modules do.

#include "qelv/bureau/server.h"
#include "qelv/conduit/database.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/currency.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/testsupport/connectparams.h"
#include "qelv/testsupport/exchange.h"
#include "qelv/testsupport/mariadb.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/veltradtpicker.h"
#include "qelv/wisterly/blgj.h"
#include "qelv/wisterly/mainpage.h"
#include "qelv/wisterly/setblyf.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <fstream>

using namespace qelv;
using namespace qelv::wisterly;
namespace ps = qelv::paramstore;
using tolvar::test::Script;
using tolvar::test::window;

namespace {

enum class Db { Sqlite, Maria };

const std::string kAgent = "110105000000001";
const std::string kFirstDeclared = "202611";
const std::vector<std::string> kMonths = {"202608", "202609", "202610"};

// Falls back to the current directory when QELV_SOURCE_DIR is unset, so the schema at 138 is then
// looked for under ./data/schema.
std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : ".";
}

// Wraps a Currency parsed from text in a Variant; the empty braces are the value parseOr is given
// to use in place of a parse result.
Variant money(const char *text)
{
    return Variant(Currency::parseOr(text, {}));
}

// Collects column c of every top-level row in row order, so the checks below compare a whole
// column of the page's list at once.
std::vector<std::string> column(QTreeWidget *list, int c)
{
    std::vector<std::string> out;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        out.push_back(list->topLevelItem(r)->text(c).toStdString());
    return out;
}

// Runs once per Db value from the instantiation at 343; each run gets its own server, temporary
// folder and database, so no state carries between the SQLite and MariaDB runs.
class BackEntryEndToEnd : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        tolvar::test::app();
        // Appends the two action codes that business() sends through wirelane (6013 to upload,
        // 6024 to fetch the audit); std::ios::app keeps whatever the app folder's Action.ini
        // already holds.
        std::ofstream(app.dir + "Action.ini", std::ios::app)
            << "[6013]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n"
               "[6024]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=0\nIsBSDownLoad=0\n";
        // Without kept files lastReceived() would carry no files or packs, and the checks at
        // 299-306 read both.
        server.setKeepFiles(true);
        ASSERT_TRUE(server.start());
        // The client's server setting and its HTTP URL both point at this test server's port, so
        // every exchange stays on loopback.
        app.setServer({"127.0.0.1", server.port(), "bureau"});
        app.ini("HTTP", "URL", server.url("/ok"));

        // Each database starts empty: MariaDB through a temporary database named backentry, SQLite
        // through a new file in this fixture's temporary folder.
        if (GetParam() == Db::Maria) {
            maria = std::make_unique<testsupport::TempMariaDb>("backentry");
            QELV_REQUIRE_MARIADB(*maria);
            con = conduit::Connection::open(testsupport::mariaDbParams(*maria));
        } else {
            conduit::ConnectParams p;
            p.dbType = "SQLITE";
            p.path = dir.filePath("ZEDOV.db").toStdString();
            con = conduit::Connection::open(p);
        }
        conduit::Catalogue::load(sourceDir() + "/data/schema").create(*con);
        tabula::setConnection(con);
        // The local database type follows the parameter: 0 for SQLite, 4 for MariaDB.
        ps::gdtLocalDBType = GetParam() == Db::Sqlite ? 0 : 4;
        // The accounting month starts at 202612; the test expects the page to switch it to the
        // range's first month (290) and restore it after the move (336).
        ps::gsAccountantYM = "202612";
        ps::gsSDYF = "202612";
        ps::gsDQYF = "202701";
        ps::gsOperatorID = "op01";
        ps::giBlock = 5000;
        ps::gbSFBL = false;

        // The agent's first declared month and its taxpayers since January: three employees
        // and a foreign person who holds no shares.
        con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk, sblx, sbcs) "
                     "VALUES (?, ?, ?, 1, 3, 1, 0, 1)",
                     {kAgent, kAgent + kFirstDeclared + "000001", kFirstDeclared});
        // These three rows plus the foreign person at 160 make the four taxpayers the page is
        // expected to count in every month (287, 306).
        for (const auto &[gh, zzhm, xm] : {std::tuple{"1", "110101198001010011", "张伟"},
                                           std::tuple{"2", "110101198502020022", "王芳"},
                                           std::tuple{"3", "110101199003030033", "李娜"}})
            con->execute("INSERT INTO nsrjcxxzb (gh, kjywrbm, zzlx, zzhm, xm, gj, sfgd, sfyzs, "
                         "nsrzt, scbz, drbz, sdyf, bdyf, gxbz, cbbz) VALUES (?, ?, '01', ?, ?, "
                         "'156', 0, 1, 0, 0, 1, '202601', '999999', 0, 0)",
                         {std::string(gh), kAgent, std::string(zzhm), std::string(xm)});
        con->execute("INSERT INTO nsrjcxxzb (gh, kjywrbm, zzlx, zzhm, xm, gj, sfgd, sfyzs, nsrzt, "
                     "scbz, drbz, sdyf, bdyf, gxbz, cbbz) VALUES ('4', ?, '02', 'P1234567', "
                     "'John Smith', '840', 0, 0, 0, 0, 1, '202601', '999999', 0, 0)",
                     {kAgent});
        // The foreign person also needs a row in this second table, matched by the same passport
        // number and country as at 160.
        con->execute("INSERT INTO wjryjcxxb (kjywrbm, xmzw, xmyw, zzlx, zzhm, gj, nsrzt, scbz, "
                     "drbz, sdyf, bdyf, gxbz, cbbz, sfxz) VALUES (?, '史密斯', 'John Smith', "
                     "'02', 'P1234567', '840', 0, 0, 1, '202601', '999999', 0, 0, 1)",
                     {kAgent});

        // Every info message is kept, so checks read the latest through told.back(); confirm
        // always answers yes, so each confirmation the page asks proceeds.
        services.info = [this](const std::string &t) { told.push_back(t); };
        services.confirm = [](const std::string &) { return true; };
        services.execFunc = [this](const std::string &code, std::string &params) {
            return business(code, params);
        };
        services.reloadUpdateStatus = [] {};
        // The current month is fixed at 202701, one month after gsDQYF's setting is irrelevant
        // here; the page sees the same month on every call.
        services.currentYM = [] { return std::string("202701"); };
        services.connection = [this] { return con; };
    }
    void TearDown() override
    {
        // Clears the back-entry flag even when the test failed before the move, detaches the
        // connection before con is released, then stops the server.
        ps::gbSFBL = false;
        tabula::setConnection(nullptr);
        server.stop();
    }

    // The outside modules behind the page's function codes.
    bool business(const std::string &code, std::string &params)
    {
        // Records each code in call order; the test checks the whole sequence at 331.
        functions.push_back(code);
        // The months come from glsSDYF, the list the page filled from the range set in the dialog.
        const std::vector<std::string> months = ps::glsSDYF.get();
        std::string msg;
        bool ok = true;
        if (code == kFuncBuildData) {
            for (const auto &m : months)
                buildMonth(m);
            // Refreshes the page's detail data so the built amounts appear in the list.
            RefreshMxData(0, 0, 0);
        } else if (code == kFuncNetDeclare) {
            // The upload request is the months' wysbh values, each followed by CRLF, e.g. three
            // lines for 202608, 202609 and 202610.
            std::string list;
            for (const auto &m : months)
                list += con->query("SELECT wysbh FROM sbzb WHERE kjywrbm = ? AND sbyf = ?",
                                   {kAgent, m})
                            .field(0)
                            .toString() +
                        "\r\n";
            // Captured just before the upload so the test can show the accounting month did not
            // change across it (308-309).
            accountingBeforeUpload = ps::gsAccountantYM.get();
            ok = tolvar::wirelane(6013, msg, list);
        } else if (code == kFuncNetFeedback) {
            ok = tolvar::wirelane(6024, msg, "");
        } else if (code == kFuncAfterMove) {
            // Leaving the page through its exit button is what makes BlgjPage() null at 333.
            BlgjPage()->sBtnExit->Click();
        }
        // msg stays empty for building and after-move, so results holds one entry per call, empty
        // ones included.
        results.push_back(msg);
        RefreshDeclareFeedback(0, 0, 0);
        // On a failed exchange the page receives the message as ExecuteMsg=<msg>; in params.
        if (!ok)
            params = "ExecuteMsg=" + msg + ";";
        return ok;
    }

    // A month's declaration: the wages of the carried taxpayers and their report lines.
    void buildMonth(const std::string &m)
    {
        // For 202608 this gives 110105000000001202608000001; the pack names checked at 301 start
        // with SB06_, this value and then 4.
        const std::string wysbh = kAgent + m + "000001";
        con->execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, yhm) VALUES (?, ?, ?, "
                     "0, 0, 'op01')",
                     {kAgent, wysbh, m});
        // One report line per lbid, 2, 3 and 20, for each built month.
        for (int lbid : {2, 3, 20})
            con->execute("INSERT INTO sbcb (kjywrbm, wysbh, lbid, gxbz) VALUES (?, ?, ?, 1)",
                         {kAgent, wysbh, lbid});
        // Characters 4-5 of the month, e.g. 202609 gives 9, so the report period runs from
        // 2026-09-01 to 2026-09-28.
        const int month = std::stoi(m.substr(4, 2));
        for (const auto &[zzhm, xm] :
             {std::pair{"110101198001010011", "张伟"}, std::pair{"110101198502020022", "王芳"},
              std::pair{"110101199003030033", "李娜"}}) {
            // Each of the three employees gets 8000 wages and 145 tax; 3 × 8000 matches the
            // 24,000.00 expected at 294.
            con->execute("INSERT INTO zcgzxjmxb (kjywrbm, xm, zzlx, zzhm, ffyf, zcyf, yfgz, "
                         "sjynse, cbbz, wysbh) VALUES (?, ?, '01', ?, ?, ?, ?, ?, 0, ?)",
                         {kAgent, std::string(xm), std::string(zzhm), m, m, money("8000"),
                          money("145"), wysbh});
            con->execute(
                "INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, qsrq, zzrq, "
                "sre, sjynse, bs) VALUES (?, ?, ?, '01', ?, '0101', ?, ?, ?, ?, ?, 0)",
                {kAgent, wysbh, std::string(xm), std::string(zzhm), m,
                 Variant(DateTime::fromDate(2026, month, 1)),
                 Variant(DateTime::fromDate(2026, month, 28)), money("8000"), money("145")});
        }
    }

    std::string state(const std::string &month)
    {
        const conduit::Query q =
            con->query("SELECT sbbz, sbfk, kkfk FROM sbzb WHERE kjywrbm = ? AND sbyf = ?",
                       {kAgent, month});
        // Joined as sbbz/sbfk/kkfk, e.g. 1/3/1 like the first declared month's row at 149.
        return q.field(0).toString() + "/" + q.field(1).toString() + "/" + q.field(2).toString();
    }

    tolvar::test::AppFolder app;
    bureau::Server server;
    QTemporaryDir dir;
    std::unique_ptr<testsupport::TempMariaDb> maria;
    std::shared_ptr<conduit::Connection> con;
    PageServices services;
    std::vector<std::string> told;
    std::vector<std::string> functions;
    std::vector<std::string> results;
    std::string accountingBeforeUpload;
};

TEST_P(BackEntryEndToEnd, FromTheRangeToWithholding)
{
    Tfrm_MainFrame main(services);
    main.RefreshPage();
    main.resize(1000, 700);
    main.show();

    // First use: the range from August to the month before the first declared one.
    Script script;
    // The script acts only once the range dialog exists: it sets the start to August 2026 and
    // closes it; ShowBlgjOn opens the dialog, and finished() confirms the action ran.
    script.when([] { return window<Tfrm_SetBlyf>() != nullptr; },
                [] {
                    auto *d = window<Tfrm_SetBlyf>();
                    d->dtpBLQSYF->setDate(QDate(2026, 8, 1));
                    d->sBtnClose->Click();
                });
    ShowBlgjOn(main);
    ASSERT_TRUE(script.finished());
    Tfrm_Blgj *page = BlgjPage();
    // When the page was not made, the last info message is printed to show why.
    ASSERT_NE(page, nullptr) << (told.empty() ? "" : told.back());
    // The end month 202610 is the month before kFirstDeclared.
    EXPECT_EQ(con->query("SELECT blqsyf, blzzyf FROM blxxb").field(1).toString(), "202610");
    QTreeWidget *list = page->tlMain;
    EXPECT_EQ(column(list, 1), (std::vector<std::string>{"2026年08月", "2026年09月", "2026年10月"}));
    EXPECT_EQ(column(list, 2), (std::vector<std::string>{"4", "4", "4"}));
    EXPECT_EQ(column(list, 5), (std::vector<std::string>{"可编辑", "可编辑", "可编辑"}));
    EXPECT_EQ(page->tlFooter->text(1), "合计：3");
    EXPECT_EQ(ps::gsAccountantYM.get(), "202608");

    // The three months built, then sent together.
    page->sBtnBuildData->Click();
    EXPECT_EQ(column(list, 3), (std::vector<std::string>{"24,000.00", "0.00", "0.00"}));
    page->sBtnNetDeclare->trigger();
    EXPECT_EQ(results.back(), "“数据”操作完成。\r\n");
    const bureau::Received sent = server.lastReceived();
    EXPECT_EQ(sent.problem, "");
    // One pack per month, in the order of kMonths.
    ASSERT_EQ(sent.packs.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sent.packs[i].name.rfind("SB06_" + kAgent + kMonths[i] + "0000014", 0), 0u);
    EXPECT_EQ(sent.files.back().first, "BLGJ_HJXX.XML");
    // Each month's payer count is the page's.
    const std::string summary = text::fromGbk(sent.files.back().second);
    for (const auto &m : kMonths)
        EXPECT_NE(summary.find("<ROW FFYF=\"" + m + "\" NSRS=\"4\""), std::string::npos) << summary;
    // The month in work is the same before and after the upload.
    EXPECT_EQ(accountingBeforeUpload, "202608");
    EXPECT_EQ(ps::gsAccountantYM.get(), "202608");
    EXPECT_EQ(column(list, 5),
              (std::vector<std::string>{"补录数据审核正在处理", "补录数据审核正在处理",
                                        "补录数据审核正在处理"}));

    // Not audited yet: the move is refused.
    page->sBtnChangeSys->Click();
    // The feedback has not been fetched yet, so the months still wait for audit and the move is
    // refused.
    EXPECT_EQ(told.back(), "当前还有未审核成功的数据，不能将数据转入代扣代缴系统！");

    // The audit fetched: all three accepted.
    page->sBtnNetFeedBack->trigger();
    EXPECT_EQ(results.back(), "“获取反馈”操作完成。\r\n");
    EXPECT_EQ(column(list, 5), (std::vector<std::string>{"补录数据审核成功", "补录数据审核成功",
                                                         "补录数据审核成功"}));

    // Into withholding: accepted with successful deduction, back-entry completed, the main page
    // back in place.
    page->sBtnChangeSys->Click();
    EXPECT_EQ(told.back(), "历史数据成功转入代扣代缴系统，即将退出补录数据！");
    for (const auto &m : kMonths)
        EXPECT_EQ(state(m), "1/3/1") << m;
    EXPECT_EQ(con->query("SELECT sfky FROM blxxb").field(0).toString(), "0");
    EXPECT_EQ(functions, (std::vector<std::string>{kFuncBuildData, kFuncNetDeclare,
                                                   kFuncNetFeedback, kFuncAfterMove}));
    EXPECT_EQ(BlgjPage(), nullptr);
    EXPECT_TRUE(main.pnlMain->isVisible());
    EXPECT_FALSE(ps::gbSFBL.load());
    EXPECT_EQ(ps::gsAccountantYM.get(), "202612");

    // A second open after completion is refused with a message and creates no page.
    ShowBlgjOn(main);
    EXPECT_EQ(told.back(), "您已完成历史代扣代缴申报数据采集工作，无须再使用补录数据功能！");
    EXPECT_EQ(BlgjPage(), nullptr);
}

// Names each instance Sqlite or Maria so both runs are told apart in the test output.
INSTANTIATE_TEST_SUITE_P(Databases, BackEntryEndToEnd, ::testing::Values(Db::Sqlite, Db::Maria),
                         [](const auto &info) {
                             return std::string(info.param == Db::Sqlite ? "Sqlite" : "Maria");
                         });

} // namespace
