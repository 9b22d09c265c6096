// The task list with functions and the single function: order, hand-over of text and position,
// ending by answer, closing early.

#include "qelv/tolvarui/multitaskprogress.h"

#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvarui/simpleprogress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>

#include <atomic>
#include <stdexcept>

namespace ps = qelv::paramstore;
namespace mt = qelv::tolvar::f_MultitaskProgress;
namespace sp = qelv::tolvar::f_SimpleProgress;
using namespace qelv::tolvar::test;

namespace {

mt::Tfrm_MultiTaskProgress *multi()
{
    // Null when no such window is open, which the tests use to check that the window closed.
    return window<mt::Tfrm_MultiTaskProgress>();
}

sp::Tfrm_SimpleProgress *simple()
{
    return window<sp::Tfrm_SimpleProgress>();
}

class Progress : public ::testing::Test
{
protected:
    void SetUp() override { app(); }
};

TEST_F(Progress, FunctionsRunInOrderUntilOneAnswersFalse)
{
    // A function running on this thread would add " gui" to its record entry and so fail the event
    // comparison.
    const auto gui = std::this_thread::get_id();
    Record record;
    std::atomic<bool> shown{false};
    int data[] = {11, 22, 33, 44};
    auto fn = [&](const std::string &name, bool answer) {
        return [&, name, answer](void *p, ps::SharedText &msg, std::atomic<int> &pos) {
            record.add(name + " " + std::to_string(*static_cast<int *>(p)) +
                       (std::this_thread::get_id() == gui ? " gui" : ""));
            // Each function starts at position 0, so the position is reset between tasks.
            EXPECT_EQ(pos.load(), 0);
            // The CR LF written here shows as a single line break in the label.
            msg = name + "号\r\n处理中";
            pos = 40;
            // Task two holds at 40 until the script has seen it, so the check cannot miss that
            // state.
            if (name == "二")
                waitOn([&] { return shown.load(); });
            pos = 100;
            return answer;
        };
    };
    mt::TTask one("一", &data[0], fn("一", true)), two("二", &data[1], fn("二", true)),
        three("三", &data[2], fn("三", false)), four("四", &data[3], fn("四", true));
    mt::TTaskList list;
    for (mt::TTask *t : {&one, &two, &three, &four})
        list.AddTask(*t);

    Script script;
    script
        .when([] { return multi(); },
              [] {
                  EXPECT_EQ(multi()->windowTitle(), "多项任务");
                  EXPECT_EQ(multi()->lbBusinessName->text(), "初始化纳税人信息");
                  // Four tasks of 100 each give a total range of 400.
                  EXPECT_EQ(multi()->GaugeMain->maximum(), 400);
                  EXPECT_FALSE(multi()->pnlTotalProgress->isHidden());
              })
        .when([] { return multi() && multi()->GaugeMain->value() == 140; },
              [&] {
                  // The main gauge's 140 is the first task's finished 100 plus the second task's
                  // 40.
                  EXPECT_EQ(multi()->GaugeSub->value(), 40);
                  EXPECT_EQ(multi()->lblSub->text(), "二号\n处理中");
                  shown = true;
              });
    // The call blocks until the window closes; the script's steps run from the event loop while it
    // waits.
    mt::DoMultiTaskProgress(list, "多项任务", "初始化纳税人信息");
    EXPECT_TRUE(script.finished());
    // The third answered false: the fourth never ran, and the window closed by itself.
    EXPECT_EQ(record.events(), (std::vector<std::string>{"一 11", "二 22", "三 33"}));
    EXPECT_EQ(multi(), nullptr);
}

// A function that cannot count shows its gauge busy, the total gauge at what the tasks before it
// did; the wait cursor is up while the window is.
TEST_F(Progress, AFunctionThatCannotCountShowsItsGaugeBusy)
{
    std::atomic<bool> busyShown{false};
    mt::TTask a("甲", nullptr, [&](void *, ps::SharedText &msg, std::atomic<int> &pos) {
        msg = std::string("忙");
        // The busy marker turns the sub gauge's range into 0 to 0, which QProgressBar draws as
        // busy.
        pos = ps::kPBusy;
        EXPECT_TRUE(waitOn([&] { return busyShown.load(); }));
        pos = 100;
        return true;
    });
    mt::TTaskList list;
    list.AddTask(a);
    int cursor = -1, total = -1;
    Script script;
    script.when(
        [] {
            // A sub gauge maximum of 0 is the busy state.
            return multi() && multi()->lblSub->text() == "忙" && multi()->GaugeSub->maximum() == 0;
        },
        [&] {
            const QCursor *c = QApplication::overrideCursor();
            cursor = c ? c->shape() : -1;
            total = multi()->GaugeMain->value();
            busyShown = true;
        });
    mt::DoMultiTaskProgress(list, "忙", "忙");
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(cursor, Qt::WaitCursor);
    // No task finished before this one, so the total gauge is at 0.
    EXPECT_EQ(total, 0);
    // The override cursor is gone once the window has closed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Progress, AnEmptyListShowsNoWindowAndOneTaskHidesTheTotal)
{
    std::atomic<bool> checked{false};
    mt::TTask a("甲", nullptr, [](void *, ps::SharedText &, std::atomic<int> &) { return true; });
    mt::TTask b("乙", nullptr, [&](void *, ps::SharedText &, std::atomic<int> &) {
        waitOn([&] { return checked.load(); });
        return true;
    });
    mt::TTaskList list;
    list.AddTask(a);
    // After ClearTask the list is empty, and the run returns without opening a window, so the
    // script step never fires.
    list.ClearTask();
    EXPECT_EQ(list.GetCount(), 0);
    bool shown = false;
    {
        Script script;
        script.when([] { return multi(); },
                    [&] {
                        shown = true;
                        // Closes the window should one appear, so the test cannot hang.
                        multi()->done(QDialog::Rejected);
                    });
        mt::DoMultiTaskProgress(list, "空", "空");
    }
    EXPECT_FALSE(shown);

    list.AddTask(b);
    EXPECT_EQ(&list.GetItem(0), &b);
    // An index past the end throws std::out_of_range.
    EXPECT_THROW(list.GetItem(1), std::out_of_range);
    Script script;
    script.when(
        [] { return multi(); },
        [&] {
            // With one task, the top and total panels are hidden.
            for (QFrame *w : {multi()->pnlTop, multi()->pnlTotalCap, multi()->pnlTotalProgress})
                EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
            checked = true;
        });
    mt::DoMultiTaskProgress(list, "单项", "单项");
    EXPECT_TRUE(script.finished());
}

TEST_F(Progress, ClosingEarlyRunsNoFurtherTaskAndWaitsForTheOneInProgress)
{
    Record record;
    std::atomic<bool> mayEnd{false}; // the task in progress runs until the window was closed
    auto fn = [&](const std::string &name) {
        return [&, name](void *, ps::SharedText &, std::atomic<int> &) {
            record.add("start " + name);
            waitOn([&] { return mayEnd.load(); });
            record.add("end " + name);
            return true;
        };
    };
    mt::TTask a("甲", nullptr, fn("甲")), b("乙", nullptr, fn("乙"));
    mt::TTaskList list;
    list.AddTask(a);
    list.AddTask(b);
    bool openAfterClose = false;
    Script script;
    script.when([&] { return multi() && record.has("start 甲"); },
                [&] {
                    multi()->close();
                    // The window outlives close() while the first task runs, and Done() already
                    // reports true.
                    openAfterClose = multi() && multi()->Done();
                    mayEnd = true;
                });
    mt::DoMultiTaskProgress(list, "提前关闭", "");
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(openAfterClose);
    // The second task never started after the early close.
    EXPECT_EQ(record.events(), (std::vector<std::string>{"start 甲", "end 甲"}));
}

TEST_F(Progress, TheSingleFunctionRunsOnceWithItsGauge)
{
    const auto gui = std::this_thread::get_id();
    std::atomic<bool> shown{false};
    std::atomic<int> calls{0};
    int data = 7;
    bool offGui = false;
    Script script;
    script
        .when([] { return simple(); },
              [] {
                  EXPECT_EQ(simple()->windowTitle(), "单项进度");
                  EXPECT_EQ(simple()->lbBusinessName->text(), "业务");
                  // The max argument of DoProgress becomes the gauge's maximum.
                  EXPECT_EQ(simple()->GaugeMain->maximum(), 50);
              })
        .when([] { return simple() && simple()->GaugeMain->value() == 25; },
              [&] {
                  EXPECT_EQ(simple()->lblMsg->text(), "一半\n完成");
                  shown = true;
              });
    sp::DoProgress(
        &data,
        [&](void *p, ps::SharedText &msg, std::atomic<int> &pos) {
            ++calls;
            // The function must run off the GUI thread and receive the data pointer unchanged.
            offGui = std::this_thread::get_id() != gui && *static_cast<int *>(p) == 7;
            msg = "一半\r\n完成";
            pos = 25;
            waitOn([&] { return shown.load(); });
        },
        50, "单项进度", "业务", true);
    EXPECT_TRUE(script.finished());
    // One call to DoProgress runs its function once.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(offGui);
    EXPECT_EQ(simple(), nullptr);

    // Closed early, the window stays until the function has returned.
    std::atomic<bool> ended{false}, closed{false};
    bool endedAtClose = true;
    Script early;
    early.when([] { return simple(); },
               [&] {
                   endedAtClose = ended;
                   simple()->close();
                   closed = true;
               });
    sp::DoProgress(
        nullptr,
        [&](void *, ps::SharedText &, std::atomic<int> &) {
            waitOn([&] { return closed.load(); });
            ended = true;
        },
        100, "提前关闭", "");
    EXPECT_TRUE(early.finished());
    // endedAtClose starts true, so only the script's read can make it false.
    EXPECT_FALSE(endedAtClose);
    EXPECT_TRUE(ended);
}

} // namespace
