// The bureau refusing each exchange of the month's journey: with its result (an error action
// code and its text), with a bare error code, and by not answering at all. The operator is
// shown why, and the declaration and payment states stay as the exchange leaves them.

#include "month_fixture.h"

#include <QTableWidget>

using namespace journey;
using qelv::bureau::Server;

namespace {

// One way the bureau refuses an exchange; each test applies every entry of kRefusals in turn to
// the same exchange code, checks what the operator sees, then accepts that code again before the
// next entry.
struct Refusal
{
    // Label passed to SCOPED_TRACE, so a failed expectation names the refusal it happened under.
    const char *name;
    Server::Refusal kind; // None: the server stalls
    const char *shown;    // part of the result text
};

const Refusal kRefusals[] = {
    {"the bureau's result", Server::Refusal::Result, "局端拒绝受理该请求。"},
    {"a bare error code", Server::Refusal::Code, "9001"},
    {"no answer", Server::Refusal::None, "通讯连接超时！"},
};

// Returns the text before the first newline; a result with no newline comes back whole, because
// find gives npos and substr then takes the rest.
std::string firstLine(const std::string &result)
{
    return result.substr(0, result.find('\n'));
}

class Refusals : public MonthJourney
{
protected:
    // A stall is set through the server's mode and so affects any exchange, while a result or
    // bare-code refusal is keyed to the one exchange code given.
    void refuse(const char *code, const Refusal &r)
    {
        if (r.kind == Server::Refusal::None) {
            // Beyond the client's time-out: four seconds for a fetch, but an upload follows the
            // connection test, which leaves the transport's read time-out at thirty.
            bureau.setStallSeconds(60);
            bureau.setMode(qelv::bureau::Mode::Stall);
        } else {
            bureau.setRefusal(code, r.kind);
        }
    }
    // Undoes either kind of refuse: restores normal mode and clears the code's refusal, so the
    // next loop entry starts from a bureau that answers normally.
    void accept(const char *code)
    {
        bureau.setMode(qelv::bureau::Mode::Normal);
        bureau.setRefusal(code, Server::Refusal::None);
    }
};

} // namespace

TEST_P(Refusals, DeclaringLeavesTheMonthUnsentAndSaysWhy)
{
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.name);
        refuse("6012", r);
        // Declaring sends exchange 6012, the code refused just above.
        desk->clickTree("03031-02-01-00-00");
        const std::string result = answers->nextResult();
        EXPECT_NE(result.find(r.shown), std::string::npos) << result;
        // The first line tells a failure; a refusal says the bureau did not accept it.
        const std::string first = firstLine(result);
        if (r.kind == Server::Refusal::None)
            EXPECT_EQ(first, "“申报数据”操作出错。");
        else
            EXPECT_EQ(first, "“申报数据”操作出错，局端没有受理申报数据。");
        answers->take();
        // Compared with "1 1 0 0 1" after the accepted declaration further down, this shows a
        // refused send left the month as it was before sending.
        EXPECT_EQ(state(ym), "0 0 0 0 1"); // can be sent again
        // The month is still listed among the months in work after the refusal.
        EXPECT_FALSE(rowTexts(list("tlDQ")).isEmpty());
        accept("6012");
    }
    // With the code accepted again, the same click now succeeds, so three refusals in a row left
    // nothing blocking a resend.
    desk->clickTree("03031-02-01-00-00");
    answers->nextResult();
    EXPECT_EQ(state(ym), "1 1 0 0 1");
}

TEST_P(Refusals, FetchingOrPayingReadsAsAFailureAndChangesNothing)
{
    // The month is declared first so that feedback fetches (6022) have a declaration to ask about;
    // take() then discards that run's messages.
    desk->clickTree("03031-02-01-00-00");
    answers->nextResult();
    answers->take();
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.name);
        refuse("6022", r);
        desk->clickTree("03031-02-02-00-00");
        const std::string result = answers->nextResult();
        EXPECT_NE(result.find(r.shown), std::string::npos) << result;
        EXPECT_EQ(firstLine(result), "“获取申报反馈信息”操作出错。");
        EXPECT_EQ(state(ym), "1 1 0 0 1");
        accept("6022");
    }
    // Settled and deducted: nothing of the month's tax is open; a penalty's fine is.
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    // Two accepted fetches run in a row; the state is checked only after the second.
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    EXPECT_EQ(state(ym), "1 3 1 0 1");
    desk->clickTree("03041-04-02-00-00");
    QWidget *penalties = desk->page("frm_Penalties");
    ASSERT_NE(penalties, nullptr);
    const auto *decisions = penalties->findChild<QTableWidget *>("tblRows");
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.name);
        refuse("6025", r);
        click(button(penalties, "sbtnAction"));
        const std::string result = answers->nextResult();
        EXPECT_NE(result.find(r.shown), std::string::npos) << result;
        EXPECT_EQ(firstLine(result), "“获取行政处罚决定书”操作出错。");
        // While refused, the decisions table stays empty; after acceptance it holds one row, the
        // fine that shows as the open row on the payment page.
        EXPECT_EQ(decisions->rowCount(), 0);
        accept("6025");
    }
    click(button(penalties, "sbtnAction"));
    answers->nextResult();
    ASSERT_EQ(decisions->rowCount(), 1);
    desk->clickTree("03041-04-03-00-00");
    QWidget *fees = desk->page("frm_LateFees");
    ASSERT_NE(fees, nullptr);
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.name);
        refuse("6026", r);
        click(button(fees, "sbtnAction"));
        const std::string result = answers->nextResult();
        EXPECT_NE(result.find(r.shown), std::string::npos) << result;
        EXPECT_EQ(firstLine(result), "“获取滞纳金”操作出错。");
        EXPECT_EQ(fees->findChild<QTableWidget *>("tblRows")->rowCount(), 0);
        accept("6026");
    }
    desk->clickTree("03041-04-01-00-00");
    QWidget *payment = desk->page("frm_TaxPayment");
    ASSERT_NE(payment, nullptr);
    auto *open = payment->findChild<QTableWidget *>("tblRows");
    ASSERT_EQ(open->rowCount(), 1);
    // Column 2 of the open row holds the item's kind.
    EXPECT_EQ(open->item(0, 2)->text(), "罚款");
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.name);
        refuse("6027", r);
        click(button(payment, "sbtnAction"));
        const std::string result = answers->nextResult();
        EXPECT_NE(result.find(r.shown), std::string::npos) << result;
        // Only the presence of "出错" anywhere in the result is checked here, not the exact first
        // line.
        EXPECT_NE(result.find("出错"), std::string::npos) << result;
        answers->take();
        // The open row stays after each refusal.
        EXPECT_EQ(open->rowCount(), 1);
        accept("6027");
    }
    // After the refused payments, the agent has no jkmxxx row with jkzt 3.
    EXPECT_EQ(db->query("SELECT count(*) FROM jkmxxx WHERE kjywrbm = ? AND jkzt = 3",
                        {std::string(kAgent)})
                  .field(0)
                  .toInt(),
              0);
}

TEST_P(Refusals, BackEntryMonthsStayAsTheyWere)
{
    // The back-entry range is two months: end is four months before ym and start is the month
    // before end.
    const std::string end = prior(prior(prior(prior(ym)))), start = prior(end);
    QWidget *blgj = buildBackEntry(start, end);
    ASSERT_NE(blgj, nullptr);
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.name);
        refuse("6013", r);
        choose(blgj, "sBtnSend", "PopupMenu2", "sBtnNetDeclare");
        const std::string result = answers->nextResult();
        EXPECT_NE(result.find(r.shown), std::string::npos) << result;
        // rfind from position 0 returning 0 means the result begins with this prefix.
        EXPECT_EQ(result.rfind("发送补录数据：", 0), 0u) << result;
        EXPECT_NE(result.find("出错"), std::string::npos) << result;
        EXPECT_EQ(state(start), "0 0 0 0 1"); // can be sent again
        accept("6013");
    }
    choose(blgj, "sBtnSend", "PopupMenu2", "sBtnNetDeclare");
    answers->nextResult();
    // After one accepted send, the end month has the state the refused feedbacks below must leave
    // untouched.
    EXPECT_EQ(state(end), "1 12 0 0 1");
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.name);
        refuse("6024", r);
        choose(blgj, "sBtnFeedBack", "PopupMenu3", "sBtnNetFeedBack");
        const std::string result = answers->nextResult();
        EXPECT_NE(result.find(r.shown), std::string::npos) << result;
        EXPECT_EQ(state(end), "1 12 0 0 1");
        accept("6024");
    }
}

// Every test runs once against SQLite and once against MariaDB, named by dbName.
INSTANTIATE_TEST_SUITE_P(Databases, Refusals,
                         ::testing::Values(qelv::testsupport::Db::Sqlite,
                                           qelv::testsupport::Db::Maria),
                         qelv::testsupport::dbName);
