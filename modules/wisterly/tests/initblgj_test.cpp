// Back-entry: the agent's state, the first set-up through the range dialog with the carry-over
// of the taxpayer records (in the multi-task window beyond 100 rows), and the reads of a month.

#include "qelv/wisterly/initblgj.h"

#include "page_fixture.h"

#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvarui/multitaskprogress.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/veltaedit.h"
#include "qelv/veltra/veltradtpicker.h"
#include "qelv/wisterly/setblyf.h"

#include <QApplication>
#include <QLabel>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;
namespace ps = qelv::paramstore;
namespace mt = qelv::tolvar::f_MultitaskProgress;
using tolvar::test::Script;
using tolvar::test::window;

namespace {

// This is W4's month, the first declaration with sbbz 1. Set-up moves payers' starts to it and
// proposes the month before it, 202603, as the range end.
constexpr const char *kFirstDeclared = "202604";

// Records the caption and label of a multi-task window when it is shown.
class ShownProgress : public QObject
{
public:
    // Watches every object through an application-wide filter, because the multi-task window is
    // created inside the code under test.
    explicit ShownProgress(QString *out)
        : m_out(out)
    {
        qApp->installEventFilter(this);
    }
    // Removed on destruction, so the filter never writes into a QString that no longer exists.
    ~ShownProgress() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A null target records nothing; enter() passes one when the caller does not care about
        // the window.
        if (e->type() == QEvent::Show && m_out)
            if (auto *w = qobject_cast<mt::Tfrm_MultiTaskProgress *>(o))
                *m_out = w->windowTitle() + "|" + w->lbBusinessName->text();
        // Returning false lets the show event reach the window as usual.
        return false;
    }

private:
    QString *m_out;
};

class BackEntry : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<PageDb>(GetParam());
        if (GetParam() == Db::Maria)
            QELV_REQUIRE_MARIADB(*db->maria);
        setPageGlobals();
        // The range globals start empty, so tests can show they are written only when set-up
        // succeeds.
        ps::gsBLQSYF = "";
        ps::gsBLZZYF = "";
        ps::gsFirstSBYF = "";
        // W4 at 202604 and W5 at 202605 are both declared. The earlier one is the first declared
        // month.
        db->declaration("W4", kFirstDeclared, 1, 3, 1, 0);
        db->declaration("W5", "202605", 1, 3, 1, 0);
    }

    // n active payers valid since 2024, and rows that are not carried: ended, deleted,
    // inactive, not imported.
    void payers(int n)
    {
        // Personal numbers from 1000 up keep the rows distinct. The four extra rows give n + 4
        // rows starting at 202401: for n = 5, that is 9.
        for (int i = 0; i < n; ++i)
            payer(std::to_string(1000 + i), "202401", "999999", 0, 0, 1);
        payer("ended", "202401", "202512", 0, 0, 1);
        payer("deleted", "202401", "999999", 0, 1, 1);
        payer("inactive", "202401", "999999", 1, 0, 1);
        payer("draft", "202401", "999999", 0, 0, 0);
    }
    void payer(const std::string &gh, const char *sdyf, const char *bdyf, int nsrzt, int scbz,
               int drbz, int id = 0)
    {
        Values v = {{"kjywrbm", kAgent},   {"gh", gh},
                    {"zzlx", "01"},        {"zzhm", "ID" + gh},
                    {"xm", "纳税人" + gh}, {"gj", "156"},
                    {"nsrzt", nsrzt},      {"scbz", scbz},
                    {"drbz", drbz},        {"sdyf", sdyf},
                    {"bdyf", bdyf},        {"dqyf", "202403"},
                    {"gxbz", 0},           {"cbbz", 0},
                    {"wysbh", "W4"},       {"xmyw", "Name " + gh}};
        // A zero id leaves the id to the database. A non-zero one lets a test place rows at ids
        // the carry-over cannot reach.
        if (id != 0)
            v["id"] = id;
        db->insert("nsrjcxxzb", v);
    }
    void foreigners(int n)
    {
        // Foreign persons start at 202402, unlike payers, so rows that set-up moved or copied can
        // be told apart from untouched ones.
        for (int i = 0; i < n; ++i)
            db->insert("wjryjcxxb", {{"kjywrbm", kAgent},
                                     {"zzlx", "02"},
                                     {"zzhm", "P" + std::to_string(i)},
                                     {"xmyw", "Smith"},
                                     {"nsrzt", 0},
                                     {"scbz", 0},
                                     {"drbz", 1},
                                     {"sdyf", "202402"},
                                     {"bdyf", "999999"},
                                     {"wysbh", "W4"},
                                     {"gxbz", 0},
                                     {"cbbz", 0},
                                     {"sfxz", 1}});
    }
    int count(const std::string &sql)
    {
        // Returns the first field of the first row as an int, for count(*) queries.
        return static_cast<int>(db->con->query(sql).field(0).toInt());
    }
    // Carried copies: valid for the range, changed, without declaration number, normal rows.
    int copies(const char *table)
    {
        // The range the dialog proposes is 202601 to 202603, so copies for it have exactly these
        // bounds.
        return count(std::string("SELECT count(*) FROM ") + table +
                     " WHERE sdyf = '202601' AND bdyf = '202603' AND gxbz = 1 AND wysbh = '' AND "
                     "cbbz = 0");
    }

    // Runs EnterBackEntry with the dialog scripted: confirm (or cancel) once it shows, and a
    // record of the multi-task window's caption while it is open.
    bool enter(bool confirm, std::string &err, QString *progressWindow = nullptr)
    {
        // Kept alive for the whole EnterBackEntry call, so a window shown and closed inside it is
        // still recorded.
        ShownProgress shown(progressWindow);
        Script script;
        // The dialog is modal inside EnterBackEntry. The script acts once it appears: sBtnClose
        // confirms and sBtnCance cancels.
        script.when([] { return window<Tfrm_SetBlyf>() != nullptr; },
                    [confirm] {
                        auto *d = window<Tfrm_SetBlyf>();
                        (confirm ? d->sBtnClose : d->sBtnCance)->Click();
                    });
        const bool ok = EnterBackEntry(kAgent, err, op.services(db->con));
        // Fails the test if the dialog never appeared, which would mean the scripted answer was
        // never given.
        EXPECT_TRUE(script.finished());
        return ok;
    }

    std::unique_ptr<PageDb> db;
    Operator op;
};

TEST_P(BackEntry, StatesAndTheirTexts)
{
    struct Case
    {
        const char *name;
        const char *setup;
        int state;
        const char *text;
    };
    // The setups build on each other in order: the range row inserted for "open" is then closed,
    // then given an unknown flag. The last two setups rely on sfky 'x' being still in place.
    const Case cases[] = {
        {"not set up", nullptr, kBackEntryNotSetUp, nullptr},
        {"open",
         "INSERT INTO blxxb (kjywrbm, blqsyf, blzzyf, sfky) VALUES ('110108000000001', "
         "'202601', '202603', '1')",
         kBackEntryOpen, nullptr},
        {"completed", "UPDATE blxxb SET sfky = '0'", kBackEntryCompleted,
         "您已完成历史代扣代缴申报数据采集工作，无须再使用补录数据功能！"},
        {"unknown flag", "UPDATE blxxb SET sfky = 'x'", kBackEntryUnavailable,
         "代扣代缴系统首次申报的月份不存在，请先申报！"},
        {"nothing declared", "UPDATE sbzb SET sbbz = 0", kBackEntryUnavailable,
         "代扣代缴系统首次申报的月份不存在，请先申报！"},
        {"failing query", "ALTER TABLE sbzb RENAME TO sbzbx", kBackEntryUnavailable,
         "代扣代缴系统首次申报的月份不存在，请先申报！"},
    };
    for (const auto &c : cases) {
        if (c.setup)
            db->con->execute(c.setup);
        EXPECT_EQ(GetBackEntryState(kAgent), c.state) << c.name;
        // States without a text are not entered: entering a not-set-up agent would open the range
        // dialog, and an open one succeeds.
        if (!c.text)
            continue;
        std::string err;
        EXPECT_FALSE(EnterBackEntry(kAgent, err, op.services(db->con))) << c.name;
        EXPECT_EQ(err, c.text) << c.name;
    }
    // Undoes the last two setups, so a declared month exists again for the open-range check.
    db->con->execute("ALTER TABLE sbzbx RENAME TO sbzb");
    db->con->execute("UPDATE sbzb SET sbbz = 1");

    // An open range: read, and the taxpayer month is the one after it.
    db->con->execute("UPDATE blxxb SET sfky = '1', blzzyf = '202612'");
    std::string err;
    ASSERT_TRUE(EnterBackEntry(kAgent, err, op.services(db->con)));
    EXPECT_EQ(err, "");
    EXPECT_EQ(ps::gsBLQSYF.get(), "202601");
    EXPECT_EQ(ps::gsBLZZYF.get(), "202612");
    EXPECT_EQ(ps::gsFirstSBYF.get(), "202701");
}

TEST_P(BackEntry, FirstUseSavesTheRangeAndCarriesThePayersTogether)
{
    payers(5);
    foreigners(2);
    ps::giBlock = 2; // three blocks

    // Cancelled: nothing is written.
    std::string err;
    EXPECT_FALSE(enter(false, err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(count("SELECT count(*) FROM blxxb"), 0);
    // The 9 rows are 5 active payers plus 4 that are never carried, all still starting at 202401.
    EXPECT_EQ(count("SELECT count(*) FROM nsrjcxxzb WHERE sdyf = '202401'"), 9);
    EXPECT_EQ(ps::gsBLQSYF.get(), "");

    // Confirmed: the range row, the payers' starts moved to the first declared month and one
    // copy per active payer and foreign person for the range, committed.
    QString progress;
    ASSERT_TRUE(enter(true, err, &progress));
    EXPECT_EQ(op.asked.back(), "确定保存补录起止月份吗？");
    EXPECT_TRUE(progress.isEmpty()); // up to 100 payers: no window
    const conduit::Query range = db->con->query("SELECT blqsyf, blzzyf, sfky FROM blxxb");
    // This is 202601, 202603 and sfky 1 joined: an open range with the proposed bounds.
    EXPECT_EQ(range.field(0).toString() + range.field(1).toString() + range.field(2).toString(),
              "2026012026031");
    EXPECT_EQ(ps::gsBLQSYF.get(), "202601");
    EXPECT_EQ(ps::gsBLZZYF.get(), "202603");
    EXPECT_EQ(ps::gsFirstSBYF.get(), kFirstDeclared);
    EXPECT_EQ(copies("nsrjcxxzb"), 5);
    EXPECT_EQ(copies("wjryjcxxb"), 2);
    // The five active originals now start at 202604 and stay unchanged (gxbz 0). The four rows
    // that are not carried remain at 202401.
    EXPECT_EQ(count("SELECT count(*) FROM nsrjcxxzb WHERE sdyf = '202604' AND gxbz = 0"), 5);
    EXPECT_EQ(count("SELECT count(*) FROM nsrjcxxzb WHERE sdyf = '202401'"), 4);
    // A copy keeps the carried row's other columns.
    const conduit::Query copy = db->con->query(
        "SELECT xm, zzhm, dqyf, xmyw, drbz FROM nsrjcxxzb WHERE gh = '1003' AND sdyf = '202601'");
    EXPECT_EQ(copy.field(0).toString() + "|" + copy.field(1).toString() + "|" +
                  copy.field(2).toString() + "|" + copy.field(3).toString() + "|" +
                  copy.field(4).toString(),
              "纳税人1003|ID1003|202403|Name 1003|1");
    EXPECT_EQ(GetBackEntryState(kAgent), kBackEntryOpen);
}

TEST_P(BackEntry, TheDialogProposesTheRangeAndRefusesAStartAfterTheEnd)
{
    payers(1);
    foreigners(1);
    Script script;
    script
        .when([] { return window<Tfrm_SetBlyf>() != nullptr; },
              [] {
                  auto *d = window<Tfrm_SetBlyf>();
                  EXPECT_EQ(d->windowTitle(), "设置补录起止月份");
                  EXPECT_EQ(d->edtBLZZYF->text(), "2026年03月");
                  EXPECT_FALSE(d->edtBLZZYF->isEnabled());
                  EXPECT_EQ(d->dtpBLQSYF->date(), QDate(2026, 1, 1));
                  EXPECT_EQ(d->dtpBLQSYF->text(), "2026年01月");
                  d->dtpBLQSYF->setDate(QDate(2026, 4, 1));
                  d->sBtnClose->Click();
              })
        .when([] { return window<Tfrm_SetBlyf>() != nullptr; },
              [this] {
                  auto *d = window<Tfrm_SetBlyf>();
                  // The dialog tells the rule and puts the start back to 202601.
                  EXPECT_EQ(op.told.back(), "补录起始月份不能超过补录终止月份！");
                  EXPECT_EQ(d->dtpBLQSYF->date(), QDate(2026, 1, 1));
                  // The operator declines the confirmation: the dialog stays.
                  op.answers = {false};
                  d->sBtnClose->Click();
                  EXPECT_TRUE(d->isVisible());
                  // A start of 202603 gives a one-month range. No copy has the default bounds, and
                  // exactly one payer gets 202603 to 202603.
                  d->dtpBLQSYF->setDate(QDate(2026, 3, 1));
                  d->sBtnClose->Click();
              });
    std::string err;
    ASSERT_TRUE(EnterBackEntry(kAgent, err, op.services(db->con)));
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(ps::gsBLQSYF.get(), "202603");
    EXPECT_EQ(copies("nsrjcxxzb"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM nsrjcxxzb WHERE sdyf = '202603' AND bdyf = '202603'"), 1);
    EXPECT_FALSE(Tfrm_SetBlyf::Cancelled());
}

// A failure anywhere in the set-up leaves the database and the range globals as before.
TEST_P(BackEntry, AFailingStepRollsTheWholeSetUpBack)
{
    payers(3);
    foreigners(2);
    struct Case
    {
        const char *name;
        const char *breaks;
        const char *repairs;
        bool sqliteOnly;
    };
    // "range not saved" uses a SQLite trigger, so it runs only there. The first repair leaves
    // 'ended' at 202512, as payers() created it.
    const Case cases[] = {
        {"no payer valid at the first declared month", "UPDATE nsrjcxxzb SET bdyf = '202512'",
         "UPDATE nsrjcxxzb SET bdyf = '999999' WHERE gh <> 'ended'", false},
        {"foreign persons not carried", "ALTER TABLE wjryjcxxb RENAME TO wjryjcxxbx",
         "ALTER TABLE wjryjcxxbx RENAME TO wjryjcxxb", false},
        {"range not saved",
         "CREATE TRIGGER refuse BEFORE INSERT ON blxxb BEGIN SELECT RAISE(ABORT, 'no'); END",
         "DROP TRIGGER refuse", true},
    };
    for (const auto &c : cases) {
        if (c.sqliteOnly && GetParam() != Db::Sqlite)
            continue;
        db->con->execute(c.breaks);
        std::string err;
        EXPECT_FALSE(enter(true, err)) << c.name;
        // A failed step reports no text through err.
        EXPECT_EQ(err, "") << c.name;
        db->con->execute(c.repairs);
        EXPECT_EQ(count("SELECT count(*) FROM blxxb"), 0) << c.name;
        // After each repair, no moved start, copy or range row survives: every payer row still
        // starts at 202401 and every foreign row at 202402.
        EXPECT_EQ(count("SELECT count(*) FROM nsrjcxxzb WHERE sdyf <> '202401'"), 0) << c.name;
        EXPECT_EQ(count("SELECT count(*) FROM wjryjcxxb WHERE sdyf <> '202402'"), 0) << c.name;
        EXPECT_EQ(ps::gsBLQSYF.get() + ps::gsBLZZYF.get(), "") << c.name;
    }
}

// Rows the count sees but the id bounds cannot reach (ids at or below 0) leave a block without
// a bound: the carry-over ends there instead of starting again from the first rows.
TEST_P(BackEntry, ABlockWithoutABoundEndsTheCarryOver)
{
    payers(3);
    foreigners(1);
    // Four extra payers with ids -4 to -1, all counted as active.
    for (int id = -4; id < 0; ++id)
        payer("n" + std::to_string(-id), "202401", "999999", 0, 0, 1, id);
    ps::giBlock = 2; // seven rows counted: four blocks, the third without a bound
    std::string err;
    ASSERT_TRUE(enter(true, err)) << err;
    // Only the three payers with positive ids are copied. Neither the unreachable rows nor a
    // second pass over the first rows add copies.
    EXPECT_EQ(copies("nsrjcxxzb"), 3);
}

TEST_P(BackEntry, MoreThanAHundredPayersAreCarriedInTheMultiTaskWindow)
{
    // Blocks of 40, so 101 rows make three blocks.
    ps::giBlock = 40;
    struct Case
    {
        int payers;
        int foreigners;
        QString window;
    };
    // The window appears only past 100 payers: 100 shows none and 101 shows it. A hundred and one
    // foreign persons do not change the caption.
    const Case cases[] = {
        {100, 1, ""},
        {101, 1, "初始化纳税人信息|正在初始化"},
        {101, 101, "初始化纳税人信息|正在初始化"},
    };
    for (const auto &c : cases) {
        // All three tables are emptied, including the range row, so the state is "not set up"
        // again and the dialog opens for each case.
        for (const char *t : {"nsrjcxxzb", "wjryjcxxb", "blxxb"})
            db->con->execute(std::string("DELETE FROM ") + t);
        payers(c.payers);
        foreigners(c.foreigners);
        QString shown;
        std::string err;
        ASSERT_TRUE(enter(true, err, &shown)) << c.payers;
        EXPECT_EQ(shown, c.window) << c.payers;
        EXPECT_EQ(copies("nsrjcxxzb"), c.payers);
        EXPECT_EQ(copies("wjryjcxxb"), c.foreigners);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, BackEntry, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

TEST(BackEntryMonths, MonthTexts)
{
    struct Case
    {
        const char *ym, *prev, *next, *text;
    };
    // Previous and next months wrap the year (200812 to 200901). Input that is not six digits, or
    // has month 13, gives an empty month. Formatting adds 年 and 月 to any six-digit text, even
    // month 13, and returns other text unchanged.
    const Case cases[] = {
        {"200801", "200712", "200802", "2008年01月"},
        {"200812", "200811", "200901", "2008年12月"},
        {"200806", "200805", "200807", "2008年06月"},
        {"2008", "", "", "2008"},
        {"200813", "", "", "2008年13月"},
        {"2008年05", "", "", "2008年05"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PrevMonth(c.ym), c.prev) << c.ym;
        EXPECT_EQ(NextMonth(c.ym), c.next) << c.ym;
        EXPECT_EQ(FormatMonthText(c.ym), c.text) << c.ym;
    }
}

class MonthReads : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<PageDb>(GetParam());
        if (GetParam() == Db::Maria)
            QELV_REQUIRE_MARIADB(*db->maria);
        setPageGlobals();
    }
    std::unique_ptr<PageDb> db;
};

TEST_P(MonthReads, PayersAmountsAndStatusOfAMonth)
{
    // Payers: valid in March 2026 and active (not stopped, not deleted, entered by the program).
    for (const auto &[sdyf, bdyf, nsrzt, scbz, drbz] :
         {std::tuple{"202601", "999999", 0, 0, 1}, std::tuple{"202603", "202603", 0, 0, 1},
          std::tuple{"202604", "999999", 0, 0, 1}, std::tuple{"202601", "202602", 0, 0, 1},
          std::tuple{"202601", "999999", 1, 0, 1}, std::tuple{"202601", "999999", 0, 1, 1},
          std::tuple{"202601", "999999", 0, 0, 0}})
        db->insert("nsrjcxxzb", {{"kjywrbm", kAgent},
                                 {"sdyf", sdyf},
                                 {"bdyf", bdyf},
                                 {"nsrzt", nsrzt},
                                 {"scbz", scbz},
                                 {"drbz", drbz}});
    // In March 2026, only the 01-999999 and the 03-03 payers count. The others start in 04, end in
    // 02, or are stopped, deleted or not imported. In 202512, none has started.
    EXPECT_EQ(CountPayers("202603"), 2);
    EXPECT_EQ(CountPayers("202512"), 0);

    // Income and tax over the detail tables (self-check rows aside).
    db->wages("202603", "202603", "100.5");
    // The row made with 2 is left out of both sums: income is 5000 + 2000 = 7000 and tax is 100.5
    // + 400.25 = 500.75.
    db->wages("202603", "202603", "900", 2);
    db->insert("fgzxjb", {{"kjywrbm", kAgent},
                          {"ffyf", "202603"},
                          {"cbbz", 0},
                          {"sre", Currency::parseOr("2000", {})},
                          {"sjynse", Currency::parseOr("400.25", {})}});
    db->con->execute("UPDATE zcgzxjmxb SET yfgz = 5000");
    Currency income, tax;
    EXPECT_TRUE(SumMonthIncomeTax("202603", income, tax));
    EXPECT_EQ(income, Currency::parseOr("7000", {}));
    EXPECT_EQ(tax, Currency::parseOr("500.75", {}));
    // A failing table stops the sum with what came before it.
    db->con->execute("ALTER TABLE ntbcb RENAME TO ntbcbx");
    // Only the first table's 5000 and 100.5 remain, so the sum read ntbcb before fgzxjb and
    // returned at the first failure.
    EXPECT_FALSE(SumMonthIncomeTax("202603", income, tax));
    EXPECT_EQ(income, Currency::parseOr("5000", {}));
    EXPECT_EQ(tax, Currency::parseOr("100.5", {}));
    db->con->execute("ALTER TABLE ntbcbx RENAME TO ntbcb");

    struct Case
    {
        int sbbz, sbfk, sbfs;
        const char *text;
    };
    // The text depends on sbbz, sbfk and sbfs together. sbfs tells exported from sent only while
    // there is no feedback, and an sbfk of 3 has no text of its own.
    const Case cases[] = {
        {0, 0, 0, "可编辑"},
        {1, 0, 0, "已发送"},
        {1, 0, 1, "已导出"},
        {1, 10, 0, "补录数据审核成功"},
        {0, 11, 0, "补录数据审核失败"},
        {1, 12, 1, "补录数据审核正在处理"},
        {1, 3, 0, "未知状态"},
    };
    EXPECT_EQ(GetBackEntryStatusText("202603"), "可编辑"); // no declaration
    db->declaration("W3", "202603", 0, 0, 0, 0);
    for (const auto &c : cases) {
        db->con->execute("UPDATE sbzb SET sbbz = ?, sbfk = ?, sbfs = ?", {c.sbbz, c.sbfk, c.sbfs});
        EXPECT_EQ(GetBackEntryStatusText("202603"), c.text) << c.sbbz << " " << c.sbfk;
    }
    db->con->execute("ALTER TABLE sbzb RENAME TO sbzbx");
    // A failing status query gives the unknown text rather than the editable one used when no row
    // exists.
    EXPECT_EQ(GetBackEntryStatusText("202603"), "未知状态");
    db->con->execute("ALTER TABLE sbzbx RENAME TO sbzb");
}

INSTANTIATE_TEST_SUITE_P(Databases, MonthReads, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

TEST(BackEntryStatements, DialectForms)
{
    // Only fragments are checked: the Oracle statement's leading insert and its select, and a
    // stretch of the MySQL select list with its two placeholders.
    EXPECT_EQ(CarryCopySql(conduit::kDialectOracle).rfind("insert into nsrjcxxzb (GH, ", 0), 0u);
    EXPECT_NE(CarryCopySql(conduit::kDialectOracle).find(") select GH, "), std::string::npos);
    EXPECT_NE(CarryCopySql(conduit::kDialectMySql)
                  .find("ZW, 1, DRBZ, '', GXSJ, GSGBZE, GRGBZE, XL, YLBX, YLOBX, SYBX, ZFGJJ, "
                        "BMID, SCBZ, ?, ?, DQYF, 0, XMYW, SFGRJD from nsrjcxxzb"),
              std::string::npos);
}

} // namespace
