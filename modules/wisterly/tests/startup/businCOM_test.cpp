#include "qelv/wisterly/businCOM.h"

#include "startup_fixture.h"

#include "qelv/paramstore/paramstore.h"
#include "qelv/wisterly/sysinit.h"

#include <algorithm>
#include <stdexcept>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;
namespace ps = qelv::paramstore;

namespace {

class StartUpExchange : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(f.ok());
        ps::gsCurrentEnterpriseId = kAgent;
        ps::gsAccountantYM = kAccounting;
        f.recorder.connected = true;
    }
    void feedbackAtStartup(const char *value)
    {
        f.userConfig.setObjectParameter("RunParameter",
                                        new TStringList({std::string("GetFKAtStartup=") + value}));
    }

    StartUpFixture f{Db::Sqlite};
};

} // namespace

// Without a connection nothing is called; a new agent without feedback at start-up has no task
// and no result window.
TEST_F(StartUpExchange, NothingToDo)
{
    f.recorder.connected = false;
    TBCOM(false).Run();
    EXPECT_EQ(f.recorder.netTests, 1);
    EXPECT_TRUE(f.recorder.calls.empty());
    EXPECT_TRUE(f.recorder.taskCaptions.empty());
    EXPECT_EQ(f.recorder.events,
              (std::vector<std::string>{"splash:正在与税务局端服务器进行通讯...", "close"}));

    f.recorder.connected = true;
    feedbackAtStartup("Y");
    TBCOM fresh(true);
    fresh.Run();
    EXPECT_TRUE(fresh.NewAgent());
    EXPECT_EQ(fresh.TaskList().GetCount(), 0);
    EXPECT_TRUE(f.recorder.calls.empty());
    EXPECT_TRUE(f.recorder.results.empty());
}

// One feedback task per declaration of the accounting month whose deduction is still open, each
// taking the next number in turn; the texts of every call in the result window.
TEST_F(StartUpExchange, OneFeedbackTaskPerUnsettledDeclaration)
{
    feedbackAtStartup("1");
    f.db.declaration("W1", kAccounting, 1, 3, 0, 0);
    f.db.declaration("W2", kAccounting, 1, 3, 2, 0);
    f.db.declaration("W3", kAccounting, 1, 5, 0, 1);
    f.db.declaration("W4", kAccounting, 1, 3, 1, 0); // deducted
    f.db.declaration("W5", kAccounting, 0, 0, 0, 0); // not declared
    f.db.declaration("W6", "202604", 1, 3, 0, 0);    // another month
    f.recorder.replies[6022] = {true, "反馈已获取"};
    f.recorder.replies[6002] = {false, "扣缴义务人信息下载失败"};
    StatusBar bar;
    TBCOM exchange(false);
    exchange.Run();
    EXPECT_EQ(exchange.Declarations(), (std::vector<std::string>{"W1", "W2", "W3"}));
    EXPECT_EQ(f.recorder.taskCaptions,
              (std::vector<std::string>{"下载更新列表信息", "下载扣缴义务人信息", "获取反馈信息",
                                        "获取反馈信息", "获取反馈信息"}));
    EXPECT_EQ(f.recorder.calls,
              (std::vector<std::string>{"6021", "6002", "6022:W1", "6022:W2", "6022:W3"}));
    ASSERT_EQ(f.recorder.results.size(), 1u);
    EXPECT_EQ(f.recorder.results[0].first, "6021完成\n扣缴义务人信息下载失败\n反馈已获取\n"
                                           "反馈已获取\n反馈已获取");
    EXPECT_EQ(f.recorder.results[0].second, "数据通讯结果信息");
    EXPECT_TRUE(bar.texts().empty()); // the agent download failed

    // A further feedback task past the last number does nothing.
    exchange.DownloadFeedback();
    EXPECT_EQ(f.recorder.calls.size(), 5u);
}

// Empty texts show no result window; a successful agent download names the company in the
// status bar.
TEST_F(StartUpExchange, EmptyTextsAndTheStatusBar)
{
    f.recorder.replies[6021] = {true, ""};
    f.recorder.replies[6002] = {true, "  "};
    StatusBar bar;
    TBCOM(false).Run();
    EXPECT_EQ(f.recorder.calls, (std::vector<std::string>{"6021", "6002"}));
    EXPECT_TRUE(f.recorder.results.empty());
    EXPECT_EQ(bar.texts(), std::vector<std::string>{std::string("1|") + kStatusPrefix + "[" +
                                                    kTaxNumber + "]" + kCompanyName});
}

// A declaration query that fails lists its catalogue text and adds no feedback task.
TEST_F(StartUpExchange, AFailedDeclarationQueryIsListed)
{
    feedbackAtStartup("1");
    f.db.con->execute("ALTER TABLE sbzb RENAME COLUMN kkfk TO kkfk_old");
    TBCOM exchange(true);
    exchange.Run();
    EXPECT_TRUE(f.recorder.taskCaptions.empty());
    ASSERT_EQ(f.recorder.results.size(), 1u);
    EXPECT_EQ(f.recorder.results[0].first, ps::GetLastErrMsg(1005020));
}

// A fault inside the exchange does not fail the start: it is logged and shown in the result window
// with what the tasks answered before it, and the status window is closed.
TEST_F(StartUpExchange, AFaultIsReportedAndTheStartGoesOn)
{
    const std::string prefix = TBCOM::kFaultPrefix;
    StartUpServices services = f.recorder.services();
    services.netStatus = []() -> bool { throw std::runtime_error("网络测试失败"); };
    setStartUpServices(services);
    std::string reason;
    EXPECT_TRUE(RunStartUp(reason)) << reason;
    const auto &events = f.recorder.events;
    const auto splash = std::find(events.begin(), events.end(),
                                  "splash:正在与税务局端服务器进行通讯...");
    ASSERT_NE(splash, events.end());
    ASSERT_NE(splash + 1, events.end());
    EXPECT_EQ(*(splash + 1), "close");
    EXPECT_EQ(f.recorder.logs, std::vector<std::string>{prefix + "网络测试失败"});
    ASSERT_EQ(f.recorder.results.size(), 1u);
    EXPECT_EQ(f.recorder.results[0].first, prefix + "网络测试失败");
    EXPECT_EQ(f.recorder.results[0].second, "数据通讯结果信息");

    services = f.recorder.services();
    services.runTasks = [](tolvar::f_ProgressUnit::TTaskList &list) {
        list.GetItem(0).Run();
        throw std::runtime_error("进度窗口出错");
    };
    setStartUpServices(services);
    f.recorder.results.clear();
    TBCOM(false).Run();
    ASSERT_EQ(f.recorder.results.size(), 1u);
    EXPECT_EQ(f.recorder.results[0].first, "6021完成\n" + prefix + "进度窗口出错");
}
