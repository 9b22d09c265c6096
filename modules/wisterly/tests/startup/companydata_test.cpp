#include "startup_fixture.h"

#include "qelv/codedict/hxxx.h"
#include "qelv/paramstore/openwindow.h"
#include "qelv/rollcall/rollcall.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvar/declstate.h"
#include "qelv/wisterly/sysinit.h"
#include "qelv/wisterly/zcxz.h"

#include <QLineEdit>
#include <QPushButton>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;
namespace ps = qelv::paramstore;

namespace {

constexpr const char *kNewNumber = "91310104MA0000002Y";
constexpr const char *kNewAgent = "310104000000002";

class CompanyData : public OnEachDatabase
{
public:
    void SetUp() override
    {
        rollcall::ForgetAll();
        OnEachDatabase::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        std::string reason;
        ASSERT_TRUE(InitSystemSettings(reason)) << reason;
        ps::gdtLocalDBType = GetParam() == Db::Maria ? 4 : 0;
    }
    void TearDown() override { f.reset(); }

    int rows(const std::string &sql, const conduit::Params &params = {})
    {
        return f->count(sql, params);
    }
    std::string text(const std::string &sql, const conduit::Params &params)
    {
        const auto q = f->db.con->query(sql, params);
        return q.eof() ? "<none>" : q.field(0).toString();
    }
    // An undeclared declaration of the accounting month, so the change flags can be set.
    void openDeclaration()
    {
        const std::string ym = GetCurrentAccountantYM();
        f->db.declaration("W1", ym, 0, 0, 0, 0);
        for (int lbid : {1, 2})
            f->db.insert("sbcb",
                         {{"kjywrbm", kAgent}, {"wysbh", "W1"}, {"lbid", lbid}, {"gxbz", 0}});
    }
    // The company manager's bag as the company module would hand it over.
    TDataVO &companyBag(const char *gxbz)
    {
        auto *bag = new TDataVO;
        bag->setStringParameter("KJYWRBM", kAgent);
        bag->setStringParameter("KJYWRMC", kCompanyName);
        bag->setStringParameter("NSRSBH", kTaxNumber);
        bag->setStringParameter("GXBZ", gxbz);
        f->company.setObjectParameter("QYDSXX", bag);
        return *bag;
    }
};

} // namespace

// A company without an agent row: the registration window (driven as an operator would) makes
// the row, the company manager's bag is built from it, and the start-up exchange leaves out the
// update-list and agent-data downloads.
TEST_P(CompanyData, ANewAgentIsRegisteredAndSkipsTheAgentDownloads)
{
    tolvar::test::app();
    f->company.setStringParameter("QYSBH", kNewNumber);
    f->db.insert("pzb", {{"lxid", "1002"},
                         {"kjywrbm", kNewAgent},
                         {"xmlwj", Bytes{"<PZXX><LxID>1002</LxID></PZXX>"}}});
    f->userConfig.setObjectParameter("RunParameter", new TStringList({"GetFKAtStartup=1"}));
    f->recorder.connected = true;
    f->recorder.openWindow = [](std::string &msg) { return ps::OpenWindow(msg); };
    StatusBar bar;
    using tolvar::test::Script;
    using tolvar::test::window;
    Script script;
    script.when(
        [] { return window<QDialog>() && window<QDialog>()->findChild<QLineEdit *>("edtKJYWRBM"); },
        [] {
            QDialog *d = window<QDialog>();
            EXPECT_EQ(d->findChild<QLineEdit *>("edtNSRSBH")->text().toStdString(), kNewNumber);
            d->findChild<QLineEdit *>("edtKJYWRBM")->setText(kNewAgent);
            d->findChild<QLineEdit *>("edtKJYWRMC")->setText("上海示例贸易有限公司");
            d->findChild<QLineEdit *>("edtDZ")->setText("上海市徐汇区示例路1号");
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text() == "确定")
                    b->click();
        });
    std::string reason;
    ASSERT_TRUE(LoadCompanyData(reason)) << reason;
    EXPECT_TRUE(script.finished());

    EXPECT_EQ(rows("SELECT count(*) FROM kjywrxxb WHERE kjywrbm = ? AND nsrsbh = ?",
                   {std::string(kNewAgent), std::string(kNewNumber)}),
              1);
    EXPECT_EQ(ps::gsCurrentEnterpriseId.get(), kNewAgent);
    EXPECT_EQ(ps::gsCurrentEnterpriseSwdjzh.get(), kNewNumber);
    EXPECT_EQ(ps::gsCurrentEnterpriseName.get(), "上海示例贸易有限公司");
    ASSERT_NE(f->agentBag(), nullptr);
    EXPECT_EQ(f->agentBag()->getStringParameter("KJYWRBM", ""), kNewAgent);
    EXPECT_EQ(f->agentBag()->getStringParameter("DZ", ""), "上海市徐汇区示例路1号");
    EXPECT_EQ(bar.texts(), std::vector<std::string>{std::string("1|") + kStatusPrefix + "[" +
                                                    kNewNumber + "]" + kCompanyName});
    EXPECT_EQ(f->recorder.netTests, 1);
    EXPECT_TRUE(f->recorder.taskCaptions.empty());
    EXPECT_TRUE(f->recorder.calls.empty());
    EXPECT_TRUE(f->recorder.results.empty());
    EXPECT_EQ(f->ini("ZazErozorav.Ini", "SysConfig", "gsCurrentEnterpriseId"), kNewAgent);
}

// An agent whose row exists but whose company has no bag yet starts: the row found by the tax
// number names the agent; the exchange fetches the update list and the agent's data and the
// status bar names the company after the agent download.
TEST_P(CompanyData, AnExistingAgentWithoutItsBagStarts)
{
    f->recorder.connected = true;
    f->recorder.replies[6021] = {false, "更新列表下载失败"};
    f->db.insert("blxxb",
                 {{"kjywrbm", kAgent}, {"blqsyf", "202501"}, {"blzzyf", "202512"}, {"sfky", "1"}});
    StatusBar bar;
    std::string reason;
    ASSERT_TRUE(LoadCompanyData(reason)) << reason;
    EXPECT_EQ(ps::gsCurrentEnterpriseId.get(), kAgent);
    EXPECT_EQ(ps::gsBLQSYF.get() + "|" + ps::gsBLZZYF.get(), "202501|202512");
    ASSERT_NE(f->agentBag(), nullptr);
    EXPECT_EQ(f->agentBag()->getStringParameter("KJYWRBM", ""), kAgent);
    EXPECT_EQ(f->recorder.taskCaptions,
              (std::vector<std::string>{"下载更新列表信息", "下载扣缴义务人信息"}));
    EXPECT_EQ(f->recorder.calls, (std::vector<std::string>{"6021", "6002"}));
    ASSERT_EQ(f->recorder.results.size(), 1u);
    EXPECT_EQ(f->recorder.results[0], std::make_pair(std::string("更新列表下载失败\n6002完成"),
                                                     std::string("数据通讯结果信息")));
    const std::string status = std::string("1|") + kStatusPrefix + "[" + kTaxNumber + "]" +
                               kCompanyName;
    EXPECT_EQ(bar.texts(), (std::vector<std::string>{status, status}));

    // With its bag the company is not rebuilt; the company manager is not called.
    rollcall::ForgetAll();
    ASSERT_TRUE(LoadCompanyData(reason)) << reason;
    EXPECT_EQ(rollcall::KeptData(kCompanyId, "QYDSXX"), nullptr);
}

// The tax number given on the command line must be the company's when it is given.
TEST_P(CompanyData, TheCommandLineTaxNumber)
{
    const std::pair<const char *, bool> cases[] = {{"", true},
                                                   {kTaxNumber, true},
                                                   {kNewNumber, false},
                                                   {"91110108ma0000001x", false}};
    for (const auto &[number, ok] : cases) {
        SCOPED_TRACE(number);
        f->recorder.events.clear();
        f->mainData.setStringParameter("DLCS_NSRSBH", number);
        std::string reason;
        EXPECT_EQ(LoadCompanyData(reason), ok);
        if (!ok) {
            EXPECT_EQ(reason, "校验失败：运行参数中的纳税人识别号与系统当前纳税人识别号不一致！");
            EXPECT_EQ(f->recorder.of("error"), std::vector<std::string>{reason});
        }
    }
}

// Agent data edited in the company manager (GXBZ "1") goes into the agent's row with its
// apostrophe intact and the amount with two decimals, is reported back with GXBZ "0", and marks
// the agent table changed.
TEST_P(CompanyData, EditedAgentDataIsWrittenAndReportedBack)
{
    openDeclaration();
    struct Case
    {
        const char *amount;
        const char *stored;
    };
    for (const Case c : {Case{"12.3456", "12.35"}, Case{"abc", "0"}}) {
        SCOPED_TRACE(c.amount);
        f->db.con->execute("UPDATE sbcb SET gxbz = 0");
        f->record = ps::TSBBUpdate{};
        TDataVO &bag = companyBag("1");
        bag.setStringParameter("DZ", "O'Neil Road 1号'; DROP TABLE kjywrxxb; --");
        bag.setStringParameter("YZBM", "100080");
        bag.setStringParameter("GSGBZE", c.amount);
        bag.setStringParameter("SFSS", "");
        std::string reason;
        ASSERT_TRUE(LoadCompanyData(reason)) << reason;
        const conduit::Params agent = {std::string(kAgent)};
        EXPECT_EQ(text("SELECT dz FROM kjywrxxb WHERE kjywrbm = ?", agent),
                  "O'Neil Road 1号'; DROP TABLE kjywrxxb; --");
        EXPECT_EQ(Currency::parseOr(text("SELECT gsgbze FROM kjywrxxb WHERE kjywrbm = ?", agent),
                                    Currency::fromInt(-1)),
                  Currency::parseOr(c.stored, {}));
        EXPECT_EQ(text("SELECT sfss FROM kjywrxxb WHERE kjywrbm = ?", agent), "1");
        EXPECT_EQ(rows("SELECT gxbz FROM kjywrxxb WHERE kjywrbm = ?", agent), 1);
        EXPECT_EQ(text("SELECT sbyf FROM kjywrxxb WHERE kjywrbm = ?", agent),
                  GetCurrentAccountantYM());
        ASSERT_NE(f->agentBag(), nullptr);
        EXPECT_EQ(f->agentBag()->getStringParameter("GXBZ", ""), "0");
        EXPECT_EQ(f->agentBag()->getStringParameter("DZ", ""),
                  "O'Neil Road 1号'; DROP TABLE kjywrxxb; --");
        EXPECT_TRUE(f->record.changed[tolvar::sbbUpdateFlag(1)]);
        EXPECT_EQ(rows("SELECT gxbz FROM sbcb WHERE kjywrbm = ? AND lbid = 1", agent), 1);
    }
}

// The shareholder group row follows SFSS, the address and the postal code: inserted, left alone,
// updated, and deleted together with the group's income rows or not at all; the payer table is
// marked changed only after a change.
TEST_P(CompanyData, TheShareholderGroupRowFollowsTheAgent)
{
    openDeclaration();
    ps::gsCurrentEnterpriseId = kAgent;
    ps::gsAccountantYM = GetCurrentAccountantYM();
    ps::gsSDYF = kAccounting;
    ASSERT_TRUE(tolvar::GetSBBUpdateStatus());
    const conduit::Params group = {std::string("XX") + kAgent, std::string(kAgent)};
    const char *where = " FROM nsrjcxxzb WHERE zzlx = '50' AND zzhm = ? AND kjywrbm = ?";
    const int payerFlag = tolvar::sbbUpdateFlag(2);
    codedict::TEnInfo info;
    info.sfss = "0";
    info.dz = "O'Neil Road 1号";
    info.yzbm = "100080";

    SyncShareholderGroupRow(info);
    ASSERT_EQ(rows(std::string("SELECT count(*)") + where, group), 1);
    EXPECT_EQ(text(std::string("SELECT xm") + where, group), "上市公司股东组");
    EXPECT_EQ(text(std::string("SELECT gj") + where, group), "156");
    EXPECT_EQ(text(std::string("SELECT bdyf") + where, group), "999999");
    EXPECT_EQ(text(std::string("SELECT sdyf") + where, group), kAccounting);
    EXPECT_EQ(text(std::string("SELECT zz") + where, group), "O'Neil Road 1号");
    EXPECT_EQ(rows(std::string("SELECT sfyzs") + where, group), 1);
    EXPECT_TRUE(f->record.changed[payerFlag]);

    // Same address and postal code: nothing written, nothing marked.
    f->db.con->execute("UPDATE nsrjcxxzb SET gxbz = 0");
    f->record.changed[payerFlag] = false;
    SyncShareholderGroupRow(info);
    EXPECT_EQ(rows(std::string("SELECT gxbz") + where, group), 0);
    EXPECT_FALSE(f->record.changed[payerFlag]);

    // A new address: updated and marked.
    info.dz = "北京市海淀区新址9号";
    SyncShareholderGroupRow(info);
    EXPECT_EQ(text(std::string("SELECT zz") + where, group), "北京市海淀区新址9号");
    EXPECT_EQ(rows(std::string("SELECT gxbz") + where, group), 1);
    EXPECT_EQ(rows(std::string("SELECT count(*)") + where, group), 1);
    EXPECT_TRUE(f->record.changed[payerFlag]);

    // Listed no longer: the group's income rows go with it, or neither goes.
    f->db.insert("fgzxjb", {{"kjywrbm", kAgent},
                            {"zzlx", "50"},
                            {"zzhm", std::string("XX") + kAgent},
                            {"xm", "上市公司股东组"}});
    const std::string income = "SELECT count(*) FROM fgzxjb WHERE zzhm = ? AND kjywrbm = ?";
    info.sfss = "1";
    f->record.changed[payerFlag] = false;
    f->db.con->execute("ALTER TABLE fgzxjb RENAME TO fgzxjb_away");
    SyncShareholderGroupRow(info);
    EXPECT_EQ(rows(std::string("SELECT count(*)") + where, group), 1);
    EXPECT_FALSE(f->record.changed[payerFlag]);
    f->db.con->execute("ALTER TABLE fgzxjb_away RENAME TO fgzxjb");
    SyncShareholderGroupRow(info);
    EXPECT_EQ(rows(std::string("SELECT count(*)") + where, group), 0);
    EXPECT_EQ(rows(income, group), 0);
    EXPECT_TRUE(f->record.changed[payerFlag]);
}

// The month's kind and the statement texts of the company step.
TEST_P(CompanyData, MonthsRangeAndStatementTexts)
{
    f->db.declaration("S1", "202604", 0, 0, 0, kSblxSelfCheck);
    EXPECT_EQ(GetMonthCbbz(kAgent, "202604"), 2);
    EXPECT_EQ(GetMonthCbbz(kAgent, "202603"), 0);

    EXPECT_EQ(QuoteSql("O'Neil's"), "O''Neil''s");
    EXPECT_EQ(QuoteSql("plain"), "plain");
    EXPECT_EQ(InsertGroupRowSql(0),
              "insert into NSRJCXXZB(KJYWRBM,  ZZLX,  ZZHM,  XM,  GJ, ZZ, YZBM, "
              "SFGD,  SFGY,  SFYZS,  GZDW,drbz,SCBZ,GXBZ,NSRZT,Sdyf, Bdyf, "
              "Dqyf, Cbbz, GXSJ) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    EXPECT_EQ(InsertGroupRowSql(3),
              "insert into NSRJCXXZB(KJYWRBM,  ZZLX,  ZZHM,  XM,  GJ, ZZ, YZBM, SFGD,  SFGY,  "
              "SFYZS,  GZDW,drbz,Scbz,GXBZ,NSRZT,Sdyf, Bdyf, Dqyf, Cbbz, GXSJ, ID) "
              "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,SEQ_NSRJCXXZB.NEXTVAL)");
}

INSTANTIATE_TEST_SUITE_P(Databases, CompanyData, ::testing::Values(Db::Sqlite, Db::Maria), dbName);
