#include "page_fixture.h"

#include "qelv/core/numfmt.h"
#include "qelv/testsupport/dbwork.h"
#include "qelv/wisterly/zcxz.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <tuple>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;
namespace ps = qelv::paramstore;

namespace {

// A row as the lists show it: tick, month, [time,] type, [status,] amounts.
std::string shown(const PageRow &r, bool past)
{
    std::ostringstream o;
    o << (r.checked ? "[x] " : "[ ] ") << r.monthText;
    if (past)
        o << " | " << r.sbsj;
    o << " | " << r.type;
    if (past)
        o << " | " << r.status << " | " << num::formatFloat("#,##0.00", r.taxDue) << " | "
          << num::formatFloat("#,##0.00", r.taxPaid);
    else
        o << " | " << num::formatFloat("#,##0.00", r.taxDue);
    return o.str();
}

std::vector<std::string> shown(const std::vector<PageRow> &rows, bool past)
{
    std::vector<std::string> out;
    for (const auto &r : rows)
        out.push_back(shown(r, past));
    return out;
}

struct Globals
{
    std::string sdyf;
    int cbbz;
    int sblx;
    friend bool operator==(const Globals &, const Globals &) = default;
};

std::ostream &operator<<(std::ostream &o, const Globals &g)
{
    return o << "gsSDYF " << g.sdyf << " gsCBBZ " << g.cbbz << " giSBLX " << g.sblx;
}

Globals globals()
{
    return {ps::gsSDYF.get(), ps::gsCBBZ.load(), ps::giSBLX.load()};
}

class MainPageModelTest : public ::testing::TestWithParam<Db>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<PageDb>(GetParam());
        if (GetParam() == Db::Maria)
            QELV_REQUIRE_MARIADB(*db->maria);
        setPageGlobals();
    }

    MainPageModel model() { return MainPageModel(op.services(db->con)); }

    std::unique_ptr<PageDb> db;
    Operator op;
};

} // namespace

TEST_P(MainPageModelTest, BothListsAndTheGlobalsOverFiveStatesOfTheAccountingMonth)
{
    struct State
    {
        const char *name;
        std::function<void(PageDb &)> fill;
        std::vector<std::string> current;
        std::vector<std::string> past;
        Globals after;
    };
    const std::vector<State> states = {
        {"no declarations",
         [](PageDb &d) {
             d.wages("202605", "202605", "1200.50");
             d.wages("202605", "202605", "34");
         },
         {"[x] 2026年05月 | 正常 | 1,234.50"},
         {},
         {"202605", 0, 0}},
        {"accepted, the next month in work",
         [](PageDb &d) {
             d.declaration("W1", "202605", 1, 3, 1, 0, "2026-06-10 09:30:00");
             d.month("W1", "202605", "202605", 2, "1234.5", "1000");
             d.insert("fkb", {{"kjywrbm", kAgent},
                              {"wysbh", "W1"},
                              {"fklb", 1},
                              {"ffyf", "202605"},
                              {"ynse", Currency::parseOr("1234.5", {})},
                              {"sjse", Currency::parseOr("1000", {})}});
             // The tax of its rows, and paid what the bureau's deduction says.
             d.wages("202605", "202605", "999");
             d.wages("202606", "202606", "55");
         },
         {"[x] 2026年06月 | 正常 | 55.00"},
         {"[ ] 2026年05月 | 2026-06-10 09:30:00 | 正常 | 扣款成功 | 999.00 | 1,000.00"},
         {"202606", 0, 0}},
        {"accepted with an open self-check",
         [](PageDb &d) {
             d.declaration("W1", "202605", 1, 3, 0, 0, "2026-06-10 09:30:00");
             d.month("W1", "202605", "202605", 2);
             d.month("", "202605", "202603", 0);
             d.wages("202605", "202605", "300");
             d.wages("202603", "202605", "7", 2);
             d.wages("202606", "202606", "55"); // the next month in work too
         },
         {"[x] 2026年03月 | 自查 | 7.00", "[ ] 2026年06月 | 正常 | 55.00"},
         {"[ ] 2026年05月 | 2026-06-10 09:30:00 | 正常 | 申报成功 | 300.00 | 0.00",
          "[ ] 2026年03月 |  | 自查 |  | 0.00 | 0.00"},
         {"202603", 2, 2}},
        {"declared, awaiting feedback",
         [](PageDb &d) {
             d.declaration("W1", "202605", 1, 0, 0, 1, "2026-06-11 08:00:00");
             d.month("W1", "202605", "202605", 1);
             d.wages("202605", "202605", "880");
         },
         {},
         {"[ ] 2026年05月 | 2026-06-11 08:00:00 | 修正 | 已申报未反馈 | 880.00 | 0.00"},
         {"unchanged", 0, 1}},
        {"correction in progress",
         [](PageDb &d) {
             d.declaration("W1", "202605", 0, 0, 0, 1, "2026-06-10 09:30:00");
             d.month("W1", "202605", "202605", 0);
             d.month("", "202605", "202603", 0);
             d.wages("202605", "202605", "880");
         },
         {"[x] 2026年05月 | 修正 | 880.00"},
         {"[ ] 2026年05月 | 2026-06-10 09:30:00 | 修正 | 未申报 | 880.00 | 0.00",
          "[ ] 2026年03月 |  | 自查 |  | 0.00 | 0.00"},
         {"202605", 0, 1}},
    };
    for (const auto &s : states) {
        SCOPED_TRACE(s.name);
        db->wipe();
        s.fill(*db);
        ps::gsSDYF = "unchanged";
        ps::gsCBBZ = 9;
        ps::giSBLX = 9;
        MainPageModel m = model();
        m.RefreshPage();
        EXPECT_EQ(shown(m.current(), false), s.current);
        EXPECT_EQ(shown(m.past(), true), s.past);
        EXPECT_EQ(globals(), s.after);
        EXPECT_EQ(m.currentFocus(),
                  s.current.empty() || s.name == std::string("accepted, the next month in work")
                      ? -1
                      : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, MainPageModelTest, ::testing::Values(Db::Sqlite, Db::Maria),
                         dbName);

namespace {

int indexOf(const std::vector<PageRow> &rows, const std::string &monthText)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].monthText == monthText)
            return static_cast<int>(i);
    return -1;
}

std::string buttons(const MainPageModel &m)
{
    return std::string(m.correctionEnabled() ? "修正" : "-") +
           (m.selfCheckEnabled() ? "自查" : "-") + (m.cancelEnabled() ? "撤销" : "-");
}

} // namespace

// A selected past month enables at most one button, by priority; a failing query enables none.
TEST_P(MainPageModelTest, APastMonthEnablesTheOneActionItsStateAllows)
{
    const auto acceptedMonth = [](PageDb &d, const char *wysbh, const char *month) {
        d.declaration(wysbh, month, 1, 3, 1, 0, "2026-05-10 10:00:00");
        d.month(wysbh, month, month, 2);
    };
    struct Case
    {
        const char *name;
        std::function<void(PageDb &)> fill;
        const char *select;
        const char *enabled;
        const char *why = ""; // when none is enabled
    };
    const std::vector<Case> cases = {
        {"accounting month accepted", [&](PageDb &d) { acceptedMonth(d, "W1", "202605"); },
         "2026年05月", "修正--"},
        {"earlier month, accounting month accepted",
         [&](PageDb &d) {
             acceptedMonth(d, "W0", "202604");
             acceptedMonth(d, "W1", "202605");
         },
         "2026年04月", "-自查-"},
        {"earlier month with an open self-check",
         [&](PageDb &d) {
             acceptedMonth(d, "W0", "202604");
             acceptedMonth(d, "W1", "202605");
             d.month("", "202605", "202604", 0);
         },
         "2026年04月", "--撤销"},
        {"earlier month while the accounting month is under correction",
         [&](PageDb &d) {
             acceptedMonth(d, "W0", "202604");
             d.declaration("W1", "202605", 0, 0, 0, 1);
         },
         "2026年04月", "---",
         "2026年05月已经进行了修正申报，不能再启动往月的自查。"},
        {"accounting month under correction",
         [&](PageDb &d) { d.declaration("W1", "202605", 0, 0, 0, 1); }, "2026年05月", "--撤销"},
        {"accounting month after its own self-check was declared",
         [&](PageDb &d) {
             acceptedMonth(d, "W1", "202605");
             d.declaration("W2", "202605", 1, 3, 1, 2);
             d.month("W2", "202605", "202604", 2);
         },
         "2026年05月", "---",
         "2026年05月已经进行了单独的自查申报，不能再修正。"},
        {"earlier month after the accounting month's correction was accepted",
         [&](PageDb &d) {
             acceptedMonth(d, "W0", "202604");
             d.declaration("W1", "202605", 1, 3, 1, 1);
         },
         "2026年04月", "---",
         "2026年05月已经进行了修正申报，不能再启动往月的自查。"},
        {"earlier month while a self-check of the month waits for its feedback",
         [&](PageDb &d) {
             acceptedMonth(d, "W0", "202604");
             acceptedMonth(d, "W1", "202605");
             d.declaration("W2", "202605", 1, 0, 0, 2);
             d.month("W2", "202605", "202603", 1);
         },
         "2026年04月", "---",
         "2026年05月的申报已经发送，正在等待申报反馈：获取申报反馈后才能启动自查。"},
        {"accounting month while a self-check filed with it waits for its deduction",
         [&](PageDb &d) {
             acceptedMonth(d, "W1", "202605");
             d.month("W1", "202605", "202604", 1);
         },
         "2026年05月", "---",
         "2026年05月有自查补报尚未申报或正在等待反馈，不能修正。"},
        // Last: it drops a table.
        {"a failing query",
         [&](PageDb &d) {
             acceptedMonth(d, "W0", "202604");
             acceptedMonth(d, "W1", "202605");
             d.con->execute("DROP TABLE sbfb");
         },
         "2026年04月", "---", "读取申报状态出错，不能判断能否修正、自查或撤销。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db->wipe();
        c.fill(*db);
        MainPageModel m = model();
        m.RefreshPage();
        const int row = indexOf(m.past(), c.select);
        ASSERT_GE(row, 0);
        m.clickPast(row);
        EXPECT_EQ(buttons(m), c.enabled);
        EXPECT_EQ(m.blockedText(), c.why);
        EXPECT_TRUE(m.past()[row].checked);
        // A second click unticks the row, clears the focus and disables everything.
        m.clickPast(row);
        EXPECT_FALSE(m.past()[row].checked);
        EXPECT_EQ(m.pastFocus(), -1);
        EXPECT_EQ(buttons(m), "---");
        EXPECT_EQ(m.blockedText(), "");
        // Read again while ticked (the page shown again), nothing is ticked: nothing offered.
        m.clickPast(row);
        m.RefreshPage();
        EXPECT_EQ(buttons(m), "---");
        EXPECT_EQ(m.blockedText(), "");
    }
}

TEST_P(MainPageModelTest, ChoosingACurrentPeriodRowPublishesItsMonthAndKind)
{
    db->month("", "202605", "202603", 0);
    db->month("", "202605", "202602", 0);
    db->declaration("W0", "202604", 1, 3, 1, 0);
    MainPageModel m = model();
    m.RefreshPage();
    ASSERT_EQ(shown(m.current(), false), (std::vector<std::string>{"[x] 2026年05月 | 正常 | 0.00",
                                                                   "[ ] 2026年03月 | 自查 | 0.00",
                                                                   "[ ] 2026年02月 | 自查 | 0.00"}));
    m.clickPast(indexOf(m.past(), "2026年04月"));
    m.clickCurrent(1);
    EXPECT_EQ(globals(), (Globals{"202603", 2, 0})); // the kind of the month's newest declaration
    EXPECT_TRUE(m.current()[1].checked);
    EXPECT_FALSE(m.current()[0].checked);
    EXPECT_FALSE(m.past()[indexOf(m.past(), "2026年04月")].checked);
    EXPECT_EQ(buttons(m), "---");
    EXPECT_EQ(op.reloads, 1);
    m.clickCurrent(1); // already ticked: nothing happens
    EXPECT_EQ(op.reloads, 1);
    m.clickCurrent(0);
    EXPECT_EQ(globals(), (Globals{"202605", 0, 0}));
}

// The cancel button sets only the global of the row's kind; a correction and a self-check can
// then only be mixed when the month's newest declaration is a correction, and the cancel
// button stays disabled exactly then.
TEST_P(MainPageModelTest, TheMixedKindOfACancelCannotBeReached)
{
    db->declaration("W1", "202605", 1, 3, 1, 1, "2026-06-12 10:00:00"); // accepted correction
    db->month("W1", "202605", "202605", 2);
    db->month("", "202605", "202603", 0);
    MainPageModel m = model();
    m.RefreshPage();
    EXPECT_EQ(globals(), (Globals{"202603", 2, 2}));
    // Choosing another self-check month publishes the kind of the month's newest declaration:
    // a self-check row with the correction type.
    db->month("", "202605", "202602", 0);
    m.RefreshPage();
    m.clickCurrent(indexOf(m.current(), "2026年02月"));
    EXPECT_EQ(globals(), (Globals{"202602", 2, 1}));
    for (const char *month : {"2026年03月", "2026年02月", "2026年05月"}) {
        SCOPED_TRACE(month);
        ASSERT_GE(indexOf(m.past(), month), 0);
        m.clickPast(indexOf(m.past(), month));
        EXPECT_FALSE(m.cancelEnabled());
        m.clickPast(indexOf(m.past(), month));
    }
}

TEST_P(MainPageModelTest, CorrectionStartedThenCancelledThroughTheEngine)
{
    db->declaration("W1", "202605", 1, 3, 1, 0, "2026-06-10 09:30:00");
    db->month("W1", "202605", "202605", 2);
    db->wages("202605", "202605", "500");
    MainPageModel m = model();
    m.RefreshPage();
    m.clickPast(indexOf(m.past(), "2026年05月"));
    ASSERT_TRUE(m.correctionEnabled());

    op.answers = {false};
    m.startCorrection(); // refused by the operator
    EXPECT_EQ(db->con->query("SELECT sbbz FROM sbzb")["sbbz"].toInt(), 1);

    m.startCorrection();
    EXPECT_EQ(op.asked.back(), "确定要对[2026年05月]进行修正申报吗？");
    EXPECT_EQ(op.told.back(), "启动修正成功！");
    auto row = db->con->query("SELECT sbbz, sbfk, sblx FROM sbzb");
    EXPECT_EQ(row["sbbz"].toInt(), 0);
    EXPECT_EQ(row["sblx"].toInt(), 1);
    EXPECT_EQ(shown(m.current(), false), std::vector<std::string>{"[x] 2026年05月 | 修正 | 500.00"});
    EXPECT_EQ(ps::giSBLX.load(), 1);
    // The past months are read again, nothing ticked: no cancel until a month is ticked.
    EXPECT_EQ(m.pastFocus(), -1);
    EXPECT_EQ(buttons(m), "---");

    m.clickPast(indexOf(m.past(), "2026年05月"));
    ASSERT_EQ(buttons(m), "--撤销");
    m.cancel();
    EXPECT_EQ(op.asked.back(), "确定要撤销[2026年05月]的修正申报吗？");
    EXPECT_EQ(op.told.back(), "撤销成功！");
    row = db->con->query("SELECT sbbz, sbfk, sblx FROM sbzb");
    EXPECT_EQ(row["sbbz"].toInt(), 1);
    EXPECT_EQ(row["sbfk"].toInt(), 3);
    EXPECT_EQ(row["sblx"].toInt(), 0);
    EXPECT_EQ(shown(m.current(), false), std::vector<std::string>{"[x] 2026年06月 | 正常 | 0.00"});
    EXPECT_EQ(buttons(m), "---");
    EXPECT_EQ(globals(), (Globals{"202606", 0, 0}));
}

TEST_P(MainPageModelTest, SelfCheckStartedThenCancelled)
{
    db->declaration("W0", "202604", 1, 3, 1, 0);
    db->month("W0", "202604", "202604", 2);
    db->declaration("W1", "202605", 1, 3, 1, 0);
    db->month("W1", "202605", "202605", 2);
    MainPageModel m = model();
    m.RefreshPage();
    m.clickPast(indexOf(m.past(), "2026年04月"));
    ASSERT_TRUE(m.selfCheckEnabled());
    m.startSelfCheck();
    EXPECT_EQ(op.asked.back(), "确定要对[2026年04月]进行自查申报吗？");
    EXPECT_EQ(op.told.back(), "启动自查成功！");
    EXPECT_EQ(shown(m.current(), false),
              (std::vector<std::string>{"[x] 2026年04月 | 自查 | 0.00", "[ ] 2026年06月 | 正常 | 0.00"}));
    EXPECT_EQ(buttons(m), "--撤销"); // the month stays ticked
    EXPECT_EQ(globals(), (Globals{"202604", 2, 2}));
    // Read again (a refresh after an exchange), the list has nothing ticked: no cancel.
    m.FillPastMonths(kAgent, kAccounting);
    EXPECT_EQ(buttons(m), "---");
    m.clickPast(indexOf(m.past(), "2026年04月"));
    ASSERT_EQ(buttons(m), "--撤销");

    m.cancel();
    EXPECT_EQ(op.asked.back(), "确定要撤销[2026年04月]的自查申报吗？");
    EXPECT_EQ(op.told.back(), "撤销成功！");
    EXPECT_EQ(db->con->query("SELECT 1 FROM sbfb WHERE sdyf = '202604' AND sbzt = 0").recordCount(),
              0);
    EXPECT_EQ(shown(m.current(), false), std::vector<std::string>{"[x] 2026年06月 | 正常 | 0.00"});
}

TEST_P(MainPageModelTest, RefusalsAndFunctionCodesTellTheOperator)
{
    db->declaration("W0", "202604", 1, 3, 1, 0);
    db->declaration("W1", "202605", 1, 0, 0, 0);
    MainPageModel m = model();
    m.RefreshPage();
    m.startSelfCheck();
    m.cancel();
    m.clickPast(indexOf(m.past(), "2026年04月"));
    m.cancel();          // not a month of the current period
    m.startCorrection(); // the engine refuses a month awaiting feedback
    op.refusals["03021-02-01-00-00"] = "没有找到该功能的模块。";
    m.runFunction("");
    m.runFunction("03021-02-01-00-00");
    m.runFunction("03012-01-05-00-00");
    EXPECT_EQ(op.told,
              (std::vector<std::string>{"请选择需要自查的所得月份！", "请选择需要撤销的所得月份！",
                                        "您选择的所得月份不能进行撤销操作！",
                                        "申报反馈失败或未获取反馈，不能进行修正申报！",
                                        "当前模块没有配置功能编号，请核实！",
                                        "没有找到该功能的模块。"}));
    EXPECT_EQ(op.functions, (std::vector<std::string>{"03021-02-01-00-00", "03012-01-05-00-00"}));
}

TEST(MainPageTexts, StatusAndTaxDue)
{
    struct Case
    {
        int sbbz, sbfk, kkfk;
        const char *text;
    };
    const Case cases[] = {
        {0, 0, 0, "未申报"},
        {0, 4, 0, "申报失败"},
        {0, 6, 0, "未申报"},
        {0, 11, 0, "补录数据审核失败"},
        {1, 0, 0, "已申报未反馈"},
        {1, 1, 0, "已受理未反馈"},
        {1, 3, 0, "申报成功"},
        {1, 3, 1, "扣款成功"},
        {1, 3, 2, "申报成功"},
        {1, 3, 3, "申报成功"},
        {1, 5, 0, "局端正在处理中"},
        {1, 7, 0, "申报数据接收处理中"},
        {1, 10, 1, "补录数据审核成功"},
        {1, 12, 0, "补录数据审核处理中"},
        {1, 4, 0, ""},
        {-1, -1, -1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatusText(c.sbbz, c.sbfk, c.kkfk), c.text)
            << c.sbbz << " " << c.sbfk << " " << c.kkfk;
}

TEST_P(MainPageModelTest, TaxDueOfTheFocusedRowAndTheSelfCheckMark)
{
    db->wages("202605", "202605", "100");
    db->wages("202605", "202605", "23.45");
    db->wages("202603", "202605", "7", 2);
    db->month("", "202605", "202603", 0);
    db->declaration("W0", "202604", 1, 3, 1, 0);
    db->insert("kjsdsbgb", {{"kjywrbm", kAgent}, {"wysbh", "W0"}, {"ffyf", "202604"}, {"bs", 2}});
    db->month("W0", "202604", "202604", 2); // accepted
    MainPageModel m = model();
    m.RefreshPage();
    EXPECT_EQ(m.past()[indexOf(m.past(), "2026年04月")].type, "正常+自查");
    db->wages("202605", "202605", "1");
    m.CurrentTaxDue();
    EXPECT_EQ(shown(m.current()[0], false), "[x] 2026年05月 | 正常 | 124.45");
    m.clickCurrent(1);
    m.CurrentTaxDue();
    EXPECT_EQ(shown(m.current()[1], false), "[x] 2026年03月 | 自查 | 7.00");
}

// Rows saved elsewhere show on every current-period row, whichever is focused: the next month
// after an accepted one is shown without focus, and a self-check month's rows may change while
// the accounting month's row is focused.
TEST_P(MainPageModelTest, TaxDueFollowsTheStoredRowsOfEveryCurrentRow)
{
    struct Case
    {
        const char *name;
        std::function<void(PageDb &)> before; // the month's state when the page fills
        std::function<void(PageDb &)> saved;  // what a page saves afterwards
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"accepted, the next month in work",
         [](PageDb &d) {
             d.declaration("W1", "202605", 1, 3, 1, 0, "2026-06-10 09:30:00");
             d.month("W1", "202605", "202605", 2);
         },
         [](PageDb &d) { d.wages("202606", "202606", "890.05"); },
         {"[x] 2026年06月 | 正常 | 890.05"}},
        {"not declared, a self-check month beside it",
         [](PageDb &d) {
             d.month("", "202605", "202603", 0);
             d.wages("202605", "202605", "100");
         },
         [](PageDb &d) {
             d.wages("202605", "202605", "20");
             d.wages("202603", "202605", "7.5", 2);
         },
         {"[x] 2026年05月 | 正常 | 120.00", "[ ] 2026年03月 | 自查 | 7.50"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->wipe();
        c.before(*db);
        MainPageModel m = model();
        m.RefreshPage();
        c.saved(*db);
        m.CurrentTaxDue();
        EXPECT_EQ(shown(m.current(), false), c.shown);
    }
}

// After a page saved rows of the month in work both lists show what is stored, and the
// operator's choice stays: in a correction the month's past row and its current row; with a
// self-check chosen below the month's own row, that row, the globals it published, and the past
// month ticked with its button.
TEST_P(MainPageModelTest, ASaveShowsOnBothListsAndKeepsTheChoice)
{
    db->declaration("W1", "202605", 0, 0, 0, 1, "2026-06-10 09:30:00"); // a correction
    db->month("W1", "202605", "202605", 2);
    db->wages("202605", "202605", "100");
    MainPageModel m = model();
    m.RefreshPage();
    m.clickPast(indexOf(m.past(), "2026年05月"));
    ASSERT_EQ(buttons(m), "--撤销");
    db->wages("202605", "202605", "20.5");
    m.FollowSave();
    EXPECT_EQ(shown(m.current(), false), std::vector<std::string>{"[x] 2026年05月 | 修正 | 120.50"});
    EXPECT_EQ(shown(m.past(), true),
              std::vector<std::string>{
                  "[x] 2026年05月 | 2026-06-10 09:30:00 | 修正 | 未申报 | 120.50 | 0.00"});
    EXPECT_EQ(buttons(m), "--撤销");

    db->wipe();
    db->declaration("W0", "202604", 1, 3, 1, 0, "2026-05-09 16:20:00");
    db->month("W0", "202604", "202604", 2);
    db->month("", "202605", "202603", 0);
    m.RefreshPage();
    m.clickCurrent(indexOf(m.current(), "2026年03月"));
    m.clickPast(indexOf(m.past(), "2026年04月"));
    const Globals chosen = globals();
    const std::string offered = buttons(m);
    ASSERT_NE(offered, "---");
    db->wages("202603", "202605", "7.5", 2);
    m.FollowSave();
    EXPECT_EQ(shown(m.current(), false), (std::vector<std::string>{"[ ] 2026年05月 | 正常 | 0.00",
                                                                   "[x] 2026年03月 | 自查 | 7.50"}));
    EXPECT_EQ(m.currentFocus(), 1);
    EXPECT_EQ(globals(), chosen);
    EXPECT_TRUE(m.past()[indexOf(m.past(), "2026年04月")].checked);
    EXPECT_EQ(buttons(m), offered);
}

TEST_P(MainPageModelTest, TheMonthReportPrintsTheChosenMonthsOwnDeclaration)
{
    db->wipe();
    db->declaration("W1", "202604", 1, 3, 1, 0, "2026-05-10 09:30:00");
    db->declaration("W2", "202605", 1, 3, 0, 0, "2026-06-10 09:30:00");
    db->wages("202604", "202604", "100");
    db->wages("202605", "202605", "200");
    db->wages("202604", "202605", "15", 2); // April's self-check filed with May
    MainPageModel m = model();
    m.RefreshPage();
    ps::gsSDYF = "202605";
    EXPECT_EQ(m.reportMonth(), "202605");
    ASSERT_EQ(m.past().size(), 2u);
    m.clickPast(1); // April
    EXPECT_EQ(m.reportMonth(), "202604");
    // Every income item of the month's own rows, the item named (by its code while the code
    // dictionary is not loaded), by item.
    db->insert("qnycxsr", {{"kjywrbm", kAgent}, {"gh", "1"}, {"xm", "张伟"}, {"zzhm", "1101"},
                           {"sdxm", "0103"}, {"ffyf", "202604"}, {"zcyf", "202604"}, {"cbbz", 0},
                           {"jje", Currency::fromInt(6000)}, {"ynssde", Currency::fromInt(6000)},
                           {"ynse", Currency::fromInt(180)}, {"sjynse", Currency::fromInt(180)}});
    db->insert("fgzxjb", {{"kjywrbm", kAgent}, {"xm", "王芳"}, {"sdxm", "0400"},
                          {"ffyf", "202604"}, {"zcyf", "202605"}, {"cbbz", 0},
                          {"sjynse", Currency::fromInt(9)}}); // filed with May
    conduit::Query rows = m.reportRows(m.reportMonth());
    ASSERT_EQ(rows.recordCount(), 2);
    EXPECT_EQ(rows.field("SDXMMC").toString(), "");
    EXPECT_EQ(rows.field("SJYNSE").toCurrency(), Currency::fromInt(100));
    rows.next();
    EXPECT_EQ(rows.field("SDXMMC").toString(), "0103");
    EXPECT_EQ(rows.field("SRE").toCurrency(), Currency::fromInt(6000));
    EXPECT_EQ(rows.field("YNSE").toCurrency(), Currency::fromInt(180));
    m.clickPast(1); // unticked again: the month in work
    EXPECT_EQ(m.reportMonth(), "202605");
    EXPECT_EQ(m.reportRows("202605").recordCount(), 1);
}

// A person with two incomes other than wages in the month has a line for each item, each with
// his staff number as his taxpayer row of the income month has it.
TEST_P(MainPageModelTest, TheMonthReportHasALinePerPersonAndItem)
{
    db->wipe();
    db->con->execute("DELETE FROM nsrjcxxzb");
    db->declaration("W2", "202605", 0, 0, 0, 0, "2026-06-10 09:30:00");
    for (const auto &[item, tax] : {std::pair{"0400", 640}, std::pair{"0500", 308}})
        db->insert("fgzxjb", {{"kjywrbm", kAgent}, {"xm", "王芳"}, {"zzlx", "1"},
                              {"zzhm", "1102"}, {"sdxm", item}, {"ffyf", "202605"},
                              {"zcyf", "202605"}, {"cbbz", 0}, {"sre", Currency::fromInt(4000)},
                              {"ynse", Currency::fromInt(tax)}, {"sjynse", Currency::fromInt(tax)}});
    // Her versions: ended before May, valid from May, superseded in a correction; another
    // person's with the same number under another document type.
    for (const auto &[gh, zzlx, sdyf, bdyf] :
         {std::tuple{"A6", "1", "202601", "202604"}, std::tuple{"A7", "1", "202605", "999999"},
          std::tuple{"A9", "1", "202605", "000000"}, std::tuple{"B1", "2", "202601", "999999"}})
        db->insert("nsrjcxxzb", {{"kjywrbm", kAgent}, {"gh", gh}, {"xm", "王芳"}, {"zzlx", zzlx},
                                 {"zzhm", "1102"}, {"sdyf", sdyf}, {"bdyf", bdyf}});
    MainPageModel m = model();
    conduit::Query rows = m.reportRows("202605");
    ASSERT_EQ(rows.recordCount(), 2);
    std::vector<std::string> lines;
    for (; !rows.eof(); rows.next())
        lines.push_back(rows.field("GH").toString() + " " + rows.field("SDXMMC").toString() +
                        " " + rows.field("SJYNSE").toCurrency().toString(2));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"A7 0400 640.00", "A7 0500 308.00"}));
}

// Each item's lines of the month report go in the order of staff numbers, by their value: 1, 2,
// 007, 10, 30, 99, whatever the order the rows were stored in.
TEST_P(MainPageModelTest, TheMonthReportListsStaffNumbersByTheirValue)
{
    db->wipe();
    db->declaration("W2", "202605", 0, 0, 0, 0, "2026-06-10 09:30:00");
    for (const char *gh : {"30", "99", "10", "007", "2", "1"})
        db->insert("zcgzxjmxb", {{"kjywrbm", kAgent}, {"gh", gh}, {"xm", std::string("职工") + gh},
                                 {"zzlx", "1"}, {"zzhm", std::string("1101") + gh},
                                 {"sdxm", "0101"}, {"ffyf", "202605"}, {"zcyf", "202605"},
                                 {"cbbz", 0}, {"sjynse", Currency::fromInt(1)}});
    MainPageModel m = model();
    std::vector<std::string> staff;
    for (conduit::Query rows = m.reportRows("202605"); !rows.eof(); rows.next())
        staff.push_back(rows.field("GH").toString());
    EXPECT_EQ(staff, (std::vector<std::string>{"1", "2", "007", "10", "30", "99"}));
}

// A declared month shows the tax of its own rows (not the self-check rows filed with it and not
// sent), whatever its state; as paid what a deduction feedback gave it, or where its state says
// deducted without one (a month moved in from back-entry) what its declaration declared.
TEST_P(MainPageModelTest, ADeclaredMonthShowsTheTaxOfItsRows)
{
    struct Case
    {
        const char *name;
        int sbbz, sbfk, kkfk;
        const char *shown;
    };
    const Case cases[] = {
        {"sent, accepted by the server", 1, 1, 0, "已受理未反馈 | 590.00 | 0.00"},
        {"sent, the bureau processing", 1, 5, 0, "局端正在处理中 | 590.00 | 0.00"},
        {"accepted, no deduction known", 1, 3, 0, "申报成功 | 590.00 | 0.00"},
        {"moved in from back-entry, deducted", 1, 3, 1, "扣款成功 | 590.00 | 590.00"},
        {"under correction, not sent", 0, 0, 0, "未申报 | 590.00 | 0.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->wipe();
        db->declaration("B1", "202601", c.sbbz, c.sbfk, c.kkfk, c.sbbz ? 0 : 1,
                        "2026-02-10 09:30:00");
        db->month("B1", "202601", "202601", c.sbbz ? 2 : 0);
        db->wages("202601", "202601", "580");
        db->wages("202601", "202601", "10");
        db->insert("kjsdsbgb", {{"kjywrbm", kAgent},
                                {"wysbh", "B1"},
                                {"ffyf", "202601"},
                                {"bs", 0},
                                {"sjynse", Currency::fromInt(590)}});
        db->wages("202601", "202605", "4", 2); // a self-check row filed later, not sent
        MainPageModel m = model();
        m.RefreshPage();
        ASSERT_EQ(m.past().size(), 1u);
        const std::string row = shown(m.past()[0], true);
        EXPECT_EQ(row.substr(row.find(c.sbbz ? "正常" : "修正") + std::string("正常 | ").size()),
                  c.shown);
    }
}

// A self-check of March filed with May's declaration: once sent the tax of its rows adds to
// March's, and what the deduction feedback of May's declaration gives March is paid; not sent,
// it adds nothing. March with a declaration of its own shows it beside its own figures.
TEST_P(MainPageModelTest, ASentSelfCheckAddsTheTaxOfItsRowsToItsMonth)
{
    struct Case
    {
        const char *name;
        bool ownDeclaration;
        int sbbz, sbfk, sbzt;
        bool deducted;
        const char *shown;
    };
    const Case cases[] = {
        {"sent, waiting for feedback", false, 1, 0, 1, false, "已申报未反馈 | 107.00 | 0.00"},
        {"deducted", false, 1, 3, 2, true, "申报成功 | 107.00 | 6.00"},
        {"not sent", false, 0, 0, 0, false, " | 100.00 | 0.00"},
        {"sent, beside March's own declaration", true, 1, 0, 1, false,
         "扣款成功 | 107.00 | 100.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->wipe();
        if (c.ownDeclaration) {
            db->declaration("W3", "202603", 1, 3, 1, 0, "2026-04-10 09:30:00");
            db->month("W3", "202603", "202603", 2, "100", "100");
            db->insert("fkb", {{"kjywrbm", kAgent}, {"wysbh", "W3"}, {"fklb", 1},
                               {"ffyf", "202603"}, {"ynse", Currency::fromInt(100)},
                               {"sjse", Currency::fromInt(100)}});
        }
        db->declaration("W5", "202605", c.sbbz, c.sbfk, 0, 2, "2026-06-10 09:30:00");
        db->month(c.sbzt ? "W5" : "", "202605", "202603", c.sbzt, c.deducted ? "8" : "0",
                  c.deducted ? "6" : "0");
        if (c.deducted)
            db->insert("fkb", {{"kjywrbm", kAgent}, {"wysbh", "W5"}, {"fklb", 1},
                               {"ffyf", "202605"}, {"ynse", Currency::fromInt(8)},
                               {"sjse", Currency::fromInt(6)}});
        db->wages("202603", "202605", "7", 2, "W5");
        db->wages("202603", "202603", "100"); // March's own row
        MainPageModel m = model();
        m.RefreshPage();
        const int row = indexOf(m.past(), "2026年03月");
        ASSERT_GE(row, 0);
        const std::string shownRow = shown(m.past()[row], true);
        const std::string type = c.ownDeclaration ? "正常 | " : "自查 | ";
        EXPECT_EQ(shownRow.substr(shownRow.find(type) + type.size()), c.shown);
    }
}

// A self-check of March sent with a declaration of May's own: the deduction the bureau gave it
// under May, a month that declaration does not carry, is paid in May; under March, the month's
// amounts hold it once.
TEST_P(MainPageModelTest, ABureausDeductionUnderAMonthTheDeclarationDoesNotCarryIsPaidThere)
{
    struct Case
    {
        const char *month; // of the self-check declaration's deduction feedback
        const char *march; // what it gave March's line of the declaration
        const char *paid;  // May, March
    };
    const Case cases[] = {
        {"202605", "0", "106.00 280.00"},
        {"202603", "6", "100.00 286.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.month);
        db->wipe();
        for (const auto &[wysbh, month, paid] :
             {std::tuple{"W3", "202603", 280}, std::tuple{"W4", "202605", 100}}) {
            db->declaration(wysbh, month, 1, 3, 1, 0, "2026-06-10 09:30:00");
            db->month(wysbh, month, month, 2, "0", std::to_string(paid).c_str());
            db->insert("fkb", {{"kjywrbm", kAgent}, {"wysbh", wysbh}, {"fklb", 1},
                               {"ffyf", month}, {"sjse", Currency::fromInt(paid)}});
        }
        db->declaration("W5", "202605", 1, 3, 1, 2, "2026-06-12 09:30:00");
        db->month("W5", "202605", "202603", 2, "0", c.march);
        db->insert("fkb", {{"kjywrbm", kAgent}, {"wysbh", "W5"}, {"fklb", 1},
                           {"ffyf", c.month}, {"sjse", Currency::fromInt(6)}});
        MainPageModel m = model();
        m.RefreshPage();
        ASSERT_EQ(m.past().size(), 2u);
        EXPECT_EQ(m.past()[0].taxPaid.toString(2) + " " + m.past()[1].taxPaid.toString(2),
                  c.paid);
    }
}

// A correction of May started and cancelled: the past months show what is stored, those the
// work changes read again (May; March, whose self-check May's declaration filed and sent, reset
// by a failed send meanwhile; April, which May's deduction feedback names), the others as read.
TEST_P(MainPageModelTest, AfterACorrectionStartsOrIsCancelledThePastMonthsShowWhatIsStored)
{
    for (const auto &[wysbh, month, tax] :
         {std::tuple{"W2", "202602", "50"}, std::tuple{"W3", "202603", "100"},
          std::tuple{"W4", "202604", "200"}, std::tuple{"W5", "202605", "500"}}) {
        db->declaration(wysbh, month, 1, 3, 1, 0, "2026-06-10 09:30:00");
        db->month(wysbh, month, month, 2, tax, tax);
        db->wages(month, month, tax);
    }
    db->month("W5", "202605", "202603", 2, "7", "6");
    db->wages("202603", "202605", "7", 2, "W5");
    db->insert("fkb", {{"kjywrbm", kAgent},
                       {"wysbh", "W5"},
                       {"fklb", 1},
                       {"ffyf", "202604"},
                       {"sjse", Currency::fromInt(5)}});
    // Each past row's month and amounts, and those of a refresh.
    const auto amounts = [](const MainPageModel &m) {
        std::vector<std::string> out;
        for (const PageRow &r : m.past())
            out.push_back(r.month + " " + r.taxDue.toString(2) + " " + r.taxPaid.toString(2));
        return out;
    };
    const auto stored = [&] {
        MainPageModel fresh = model();
        fresh.RefreshPage();
        return amounts(fresh);
    };
    MainPageModel m = model();
    m.RefreshPage();
    EXPECT_EQ(amounts(m), (std::vector<std::string>{"202605 500.00 500.00", "202604 200.00 205.00",
                                                    "202603 107.00 106.00", "202602 50.00 50.00"}));

    m.clickPast(indexOf(m.past(), "2026年05月"));
    m.startCorrection();
    ASSERT_EQ(op.told.back(), "启动修正成功！");
    EXPECT_EQ(amounts(m), stored());
    EXPECT_EQ(m.past()[indexOf(m.past(), "2026年04月")].taxPaid, Currency::fromInt(200));

    db->con->execute("UPDATE sbfb SET sbzt = 0 WHERE wysbh = ?", {"W5"});
    m.RefreshPage();
    EXPECT_EQ(m.past()[indexOf(m.past(), "2026年03月")].taxDue, Currency::fromInt(100));
    m.clickPast(indexOf(m.past(), "2026年05月"));
    m.cancel();
    ASSERT_EQ(op.told.back(), "撤销成功！");
    EXPECT_EQ(amounts(m), stored());
    EXPECT_EQ(amounts(m), (std::vector<std::string>{"202605 500.00 500.00", "202604 200.00 205.00",
                                                    "202603 107.00 106.00", "202602 50.00 50.00"}));
}

namespace {

// People 0 to n - 1 (n at most 10,000), made by the database, every-th one taken.
const char *const kPeople =
    "WITH t(i) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
    "SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 "
    "UNION ALL SELECT 9), p(i) AS (SELECT a.i + 10 * b.i + 100 * e.i + 1000 * g.i FROM t a, "
    "t b, t e, t g) ";

// A wage row of income month ffyf filed with declaration month zcyf for each person taken.
void peoplesWages(PageDb &d, const char *wysbh, const char *ffyf, const char *zcyf, int cbbz,
                  const char *sjynse, int n, int every)
{
    d.con->execute(std::string("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, "
                               "zcyf, cbbz, wysbh, sjynse) ") +
                       kPeople +
                       "SELECT ?, p.i, '张伟', '10', 100000 + p.i, '0101', ?, ?, ?, ?, ? FROM p "
                       "WHERE p.i < ? AND p.i % ? = 0",
                   {kAgent, ffyf, zcyf, cbbz, wysbh, Currency::parseOr(sjynse, {}), n, every});
}

// A report line of declaration wysbh for each person taken.
void peoplesLines(PageDb &d, const char *wysbh, const char *ffyf, int bs, const char *sjynse, int n,
                  int every)
{
    d.con->execute(std::string("INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, "
                               "ffyf, bs, sjynse) ") +
                       kPeople +
                       "SELECT ?, ?, '张伟', '10', 100000 + p.i, '0101', ?, ?, ? FROM p WHERE "
                       "p.i < ? AND p.i % ? = 0",
                   {kAgent, wysbh, ffyf, bs, Currency::parseOr(sjynse, {}), n, every});
}

// The months up to the accounting month, the last `months` of the year from 202506, declared
// with people 0 to n - 1: each accepted and deducted, with a wage row and a report line of every
// person. Within the caller's transaction.
void acceptedMonths(PageDb &d, int n, int months)
{
    const char *year[] = {"202506", "202507", "202508", "202509", "202510", "202511",
                          "202512", "202601", "202602", "202603", "202604", "202605"};
    for (int i = 12 - months; i < 12; ++i) {
        const char *month = year[i];
        const std::string w = std::string("W") + month;
        d.declaration(w, month, 1, 3, 1, 0, "2026-01-10 09:30:00");
        d.month(w, month, month, 2, "90", "90");
        d.insert("fkb", {{"kjywrbm", kAgent}, {"wysbh", w}, {"fklb", 1}, {"ffyf", month},
                         {"sjse", Currency::fromInt(90)}});
        peoplesWages(d, w.c_str(), month, month, 0, "90", n, 1);
        peoplesLines(d, w.c_str(), month, 0, "90", n, 1);
    }
}

// A year of declared months up to the accounting month (acceptedMonths); September's self-check
// filed with November, accepted and merged (its lines); January's self-check sent with a
// declaration of May's own, not merged yet (a tenth of the people's rows).
void declaredYear(PageDb &d, int n)
{
    conduit::Connection &c = *d.con;
    // As the module's start-up leaves the connection: it keeps the plans' statistics as its writes
    // fill the tables.
    testsupport::schemaCatalogue().keepStatistics(c);
    conduit::TransactionScope tx(c);
    acceptedMonths(d, n, 12);
    d.month("W202511", "202511", "202509", 2);
    peoplesLines(d, "W202511", "202509", 2, "50", n, 10);
    d.declaration("W202605S", "202605", 1, 0, 0, 2, "2026-06-10 09:30:00");
    d.month("W202605S", "202605", "202601", 1);
    peoplesWages(d, "W202605S", "202601", "202605", 2, "50", n, 10);
    peoplesLines(d, "W202605S", "202601", 2, "50", n, 10);
    tx.commit();
}

} // namespace

// The refresh reads the rows of each month it lists, not every month's for each: its database
// work grows with the rows, as ten times the people make ten times the rows.
TEST_P(MainPageModelTest, TheRefreshWorkGrowsAsTheRowsDo)
{
    const auto refresh = [&](int n) {
        db->wipe();
        declaredYear(*db, n);
        MainPageModel m = model();
        testsupport::DatabaseWork work(*db->con);
        m.RefreshPage();
        const testsupport::Measured done = work.measured();
        // The figures of every row still come from the rows.
        EXPECT_EQ(m.past().size(), 12u);
        const int january = indexOf(m.past(), "2026年01月");
        const int september = indexOf(m.past(), "2025年09月");
        EXPECT_GE(january, 0);
        EXPECT_GE(september, 0);
        if (january >= 0) {
            EXPECT_EQ(m.past()[january].taxDue, Currency::fromInt(90 * n + 50 * (n / 10)));
        }
        if (september >= 0) {
            EXPECT_EQ(m.past()[september].type, "正常+自查");
        }
        return done;
    };
    const testsupport::Measured small = refresh(500);
    const testsupport::Measured large = refresh(5000);
    ASSERT_GT(small.total, 0u);
    EXPECT_LE(large.total, 15 * small.total)
        << "500 people: " << small.total << ", 5,000: " << large.total << " "
        << testsupport::DatabaseWork(*db->con).unit()
        << testsupport::explainGrowth(*db->con, small, large, {15}, "500 people", "5,000 people");
}

// The refresh and a save's follow read the agent's own rows: another agent's books in the same
// database, as large as his, add nothing to their work.
TEST_P(MainPageModelTest, AnotherAgentsBooksAddNothingToTheRefreshOrTheFollow)
{
    const auto work = [&](bool another) {
        db->wipe();
        declaredYear(*db, 1000);
        if (another) {
            for (const char *table : {"ZCGZXJMXB", "KJSDSBGB", "SBZB", "SBFB", "FKB"}) {
                std::string columns;
                for (const conduit::ColumnDef &c :
                     testsupport::schemaCatalogue().table(table)->columns)
                    if (c.type != "AUTOINC" && c.name != "KJYWRBM")
                        columns += ", " + c.name;
                db->con->execute(std::string("INSERT INTO ") + table + " (KJYWRBM" + columns +
                                     ") SELECT ?" + columns + " FROM " + table +
                                     " WHERE kjywrbm = ?",
                                 {std::string("110108000000002"), kAgent});
            }
        }
        MainPageModel m = model();
        testsupport::DatabaseWork counted(*db->con);
        m.RefreshPage();
        ps::gsSDYF = "202605";
        m.FollowSave();
        const testsupport::Measured done = counted.measured();
        const int may = indexOf(m.past(), "2026年05月");
        EXPECT_GE(may, 0);
        if (may >= 0) {
            EXPECT_EQ(m.past()[may].taxDue, Currency::fromInt(90 * 1000));
        }
        return done;
    };
    const testsupport::Measured alone = work(false);
    const testsupport::Measured among = work(true);
    ASSERT_GT(alone.total, 0u);
    EXPECT_LE(among.total, alone.total + alone.total / 4)
        << "alone: " << alone.total << ", with another agent's books: " << among.total << " "
        << testsupport::DatabaseWork(*db->con).unit()
        << testsupport::explainGrowth(*db->con, alone, among, {5, 4}, "alone",
                                      "with another agent's books");
}

// A correction's start and its cancel read again the amounts of the past months their work
// changes, not those of every month listed: with a year of months listed they do the work they
// do with two.
TEST_P(MainPageModelTest, ACorrectionsStartAndCancelReadThePastMonthsTheyChange)
{
    const auto work = [&](int months) {
        db->wipe();
        {
            testsupport::schemaCatalogue().keepStatistics(*db->con);
            conduit::TransactionScope tx(*db->con);
            acceptedMonths(*db, 1000, months);
            tx.commit();
        }
        MainPageModel m = model();
        m.RefreshPage();
        m.clickPast(indexOf(m.past(), "2026年05月"));
        testsupport::DatabaseWork counted(*db->con);
        m.startCorrection();
        m.clickPast(indexOf(m.past(), "2026年05月"));
        m.cancel();
        const testsupport::Measured done = counted.measured();
        EXPECT_EQ(op.told.back(), "撤销成功！");
        EXPECT_EQ(m.past().size(), static_cast<std::size_t>(months));
        return done;
    };
    const testsupport::Measured two = work(2);
    const testsupport::Measured year = work(12);
    ASSERT_GT(two.total, 0u);
    EXPECT_LE(year.total, two.total + two.total / 4)
        << "two months: " << two.total << ", a year: " << year.total << " "
        << testsupport::DatabaseWork(*db->con).unit()
        << testsupport::explainGrowth(*db->con, two, year, {5, 4}, "two months", "a year");
}
