// The task list with procedures: order, thread, gauges, closing, cancelling, refresh timer.

#include "qelv/tolvarui/progressunit.h"

#include "qelv/core/notifier.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace ps = qelv::paramstore;
using namespace qelv::tolvar::f_ProgressUnit;
using namespace qelv::tolvar::test;

namespace {

Tfrm_Progress *form()
{
    // Null when no progress window is open.
    return window<Tfrm_Progress>();
}

class ProgressUnit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        // Procedures report through these globals; clearing them keeps values from an earlier test
        // off the new window.
        ps::giPCurrentPos = 0;
        ps::gsPCurrentMsg = std::string();
    }
};

TEST_F(ProgressUnit, RunsTasksInOrderOffTheGuiThreadWithATotalGauge)
{
    const auto gui = std::this_thread::get_id();
    Record record;
    std::atomic<bool> seen140{false};
    std::atomic<bool> offGui{true};
    auto task = [&](const std::string &name, int pos) {
        // Procedures take no arguments and report through the global position and message that the
        // window reads.
        return [&, name, pos] {
            // Stays true only if every procedure ran off the GUI thread.
            offGui = offGui && std::this_thread::get_id() != gui;
            record.add(name);
            ps::giPCurrentPos = pos;
            ps::gsPCurrentMsg = name + "处理中\r\n第二行";
            // Task two holds at 40 until the window has shown it.
            if (name == "二")
                waitOn([&] { return seen140.load(); });
            ps::giPCurrentPos = 100;
        };
    };
    TTask one("一", task("一", 10)), two("二", task("二", 40)), three("三", task("三", 70));
    // A result text only shows with lines, and nothing writes any: no result window follows.
    TTaskList list("数据通讯", true, true, true);
    // As the later tests set them, the list's third flag closes the window when the run ends, and
    // the fourth enables cancelling.
    list.AddTask(one);
    list.AddTask(two);
    list.AddTask(three);

    Script script;
    script
        .when([] { return form(); },
              [] {
                  EXPECT_EQ(form()->windowTitle(), "数据通讯");
                  EXPECT_EQ(form()->lbBusinessName->text(), "数据通讯");
                  // Three tasks of 100 give a total range of 300; the sub gauge covers one task,
                  // from 0 to 100.
                  EXPECT_EQ(form()->GaugeMain->maximum(), 300);
                  EXPECT_EQ(form()->GaugeSub->maximum(), 100);
                  for (QFrame *w : {form()->pnlTop, form()->pnlTotalCap, form()->pnlTotalProgress})
                      EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
                  EXPECT_TRUE(form()->btnCancel->isEnabled());
              })
        .when([] { return form() && form()->GaugeMain->value() == 140; },
              [&] {
                  // 140 is BasePosition 100, for the finished first task, plus the second task's
                  // 40.
                  EXPECT_EQ(form()->GaugeSub->value(), 40);
                  EXPECT_EQ(form()->BasePosition(), 100);
                  EXPECT_EQ(form()->lblSub->text(), "二处理中\n第二行");
                  // MainText keeps the CR LF; the label shows a single line break.
                  EXPECT_EQ(form()->MainText(), "总进度信息：\r\n[二]正在处理...");
                  EXPECT_EQ(form()->lblMain->text(), "总进度信息：\n[二]正在处理...");
                  seen140 = true;
              });
    list.Excute();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(record.events(), (std::vector<std::string>{"一", "二", "三"}));
    EXPECT_TRUE(offGui);
    // The window closed by itself, and Excute returned after the last task.
    EXPECT_EQ(form(), nullptr);
}

TEST_F(ProgressUnit, OneTaskHidesTheTotalAndStaysOpenUnlessCloseWhenDone)
{
    TTask only("唯一", [] { ps::giPCurrentPos = 100; });
    // Neither closing when done nor cancelling is set.
    TTaskList list("单项", false, false, false);
    list.AddTask(only);
    Script script;
    script
        .when([] { return form(); },
              [] {
                  for (QFrame *w : {form()->pnlTop, form()->pnlTotalCap, form()->pnlTotalProgress})
                      EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
                  // The cancel button is disabled when the list cannot be cancelled.
                  EXPECT_FALSE(form()->btnCancel->isEnabled());
              })
        .when([] { return form() && form()->RunEnded(); },
              [] {
                  // Once the run ends, the cancel button becomes a close button and the sub gauge
                  // shows 100.
                  EXPECT_TRUE(form()->Closable());
                  EXPECT_EQ(form()->btnCancel->Caption(), "关闭");
                  EXPECT_EQ(form()->MainText(), "总进度信息：\r\n所有任务处理完毕！");
                  EXPECT_EQ(form()->lblMain->text(), "总进度信息：\n所有任务处理完毕！");
                  EXPECT_EQ(form()->GaugeSub->value(), 100);
              });
    // Still open on a later turn of the event loop, the end of the run handled; the close box
    // closes it.
    script.when([] { return form() && form()->RunEnded(); }, [] { form()->close(); });
    list.Excute();
    EXPECT_TRUE(script.finished());
}

// Three tasks with cancel procedures (the last has none) record what ran. The first runs until
// the test lets it finish.
struct CancelFixture
{
    Record record;
    std::atomic<bool> firstMayEnd{false};
    // c has no cancel procedure, so cancelling records only the first two.
    TTask a, b, c;
    TTaskList list;

    explicit CancelFixture(bool canCancel)
        : a(
              "甲", [this] { work("甲"); }, [this] { record.add("cancel 甲"); })
        , b(
              "乙", [this] { work("乙"); }, [this] { record.add("cancel 乙"); })
        , c("丙", [this] { work("丙"); })
        , list("可取消", false, true, canCancel)
    {
        list.AddTask(a);
        list.AddTask(b);
        list.AddTask(c);
    }

    void work(const std::string &name)
    {
        record.add("start " + name);
        // Only the first task waits, so the others run straight through.
        if (name == "甲")
            waitOn([this] { return firstMayEnd.load(); });
        record.add("end " + name);
    }
};

TEST_F(ProgressUnit, RefusedCancelHoldsTheNextTaskUntilAnsweredThenGoesOn)
{
    CancelFixture f(true);
    Script script;
    // Closing a cancellable list asks for confirmation instead of closing.
    script.when([&] { return form() && f.record.has("start 甲"); }, [] { form()->close(); })
        .when([] { return msgDlg("确定取消本次操作吗？"); }, [&] { f.firstMayEnd = true; })
        // The first task finishes while the question is open (the window shows it done); the
        // second waits for the answer.
        .when([] { return form() && form()->MainText() == "总进度信息：\r\n[甲]已完成!"; },
              [&] {
                  EXPECT_FALSE(f.record.has("start 乙"));
                  f.record.add("answered");
                  // The right button refuses the cancel.
                  click(msgDlg("确定取消本次操作吗？")->sBtnRight);
              });
    f.list.Excute();
    EXPECT_TRUE(script.finished());
    // "answered" coming before "start 乙" shows that the next task waited for the answer.
    EXPECT_EQ(f.record.events(),
              (std::vector<std::string>{"start 甲", "end 甲", "answered", "start 乙", "end 乙",
                                        "start 丙", "end 丙"}));
}

TEST_F(ProgressUnit, ConfirmedCancelStopsTheListAndReturnsAfterTheRunThread)
{
    CancelFixture f(true);
    bool endedAtClose = true;
    Script script;
    script.when([&] { return form() && f.record.has("start 甲"); }, [] { form()->close(); })
        .when([] { return msgDlg("确定取消本次操作吗？"); },
              [] { click(msgDlg("确定取消本次操作吗？")->sBtnLeft); })
        .when([] { return msgDlg("您已成功取消了本次操作！"); },
              [&] {
                  // Every cancel procedure, in list order, before the notice.
                  EXPECT_EQ(f.record.events(),
                            (std::vector<std::string>{"start 甲", "cancel 甲", "cancel 乙"}));
                  // The cancel question before this was confirmed with the left button; the notice
                  // is answered with its centre button.
                  click(msgDlg("您已成功取消了本次操作！")->sBtnCenter);
              })
        .when([] { return form() && form()->btnCancel->Caption() == "关闭"; },
              [&] {
                  // The button turns to close while the first task still runs, and close() is
                  // allowed then.
                  EXPECT_TRUE(form()->Closable());
                  EXPECT_TRUE(form()->Cancelled());
                  endedAtClose = f.record.has("end 甲");
                  form()->close();
                  f.firstMayEnd = true;
              });
    f.list.Excute();
    EXPECT_TRUE(script.finished());
    // Closed while the first task still ran; the call waited for it, and nothing else ran.
    EXPECT_FALSE(endedAtClose);
    EXPECT_EQ(f.record.events(),
              (std::vector<std::string>{"start 甲", "cancel 甲", "cancel 乙", "end 甲"}));
    EXPECT_EQ(form(), nullptr);
}

TEST_F(ProgressUnit, AListThatCannotBeCancelledIgnoresTheCloseBox)
{
    CancelFixture f(false);
    bool asked = false;
    Script script;
    script.when([&] { return form() && f.record.has("start 甲"); },
                [&] {
                    form()->close();
                    f.firstMayEnd = true;
                });
    Script guard;
    // Answers a question if one appears, so a prompt fails the test through asked instead of
    // hanging it.
    guard.when([] { return msgDlg(""); },
               [&] {
                   asked = true;
                   click(msgDlg("")->sBtnRight);
               });
    f.list.Excute();
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(asked);
    // Start and end for each of the three tasks: the close box changed nothing.
    EXPECT_EQ(f.record.events().size(), 6u);
}

TEST_F(ProgressUnit, AnExceptionEndsTheRunAndTheWindowStillCloses)
{
    Record record;
    TTask a("甲", [&] { record.add("甲"); });
    // The exception stops the run: the third task never runs, and the exception's text reaches the
    // last notice.
    TTask b("乙", [&]() { throw std::runtime_error("连接中断"); });
    TTask c("丙", [&] { record.add("丙"); });
    TTaskList list("异常", false, true, false);
    list.AddTask(a);
    list.AddTask(b);
    list.AddTask(c);
    // With closing when done set, the window closes without a script and Excute returns.
    list.Excute();
    EXPECT_EQ(record.events(), std::vector<std::string>{"甲"});
    EXPECT_NE(qelv::lastNotice().find("连接中断"), std::string::npos) << qelv::lastNotice();
}

TEST_F(ProgressUnit, TheListHoldsWhatWasAddedAndAnEmptyListReturnsAtOnce)
{
    // Empty procedures are enough where the list is only held, not run.
    TTask a("甲", {}), b("乙", {}), c("丙", {});
    TTaskList list("空", true, false, true);
    list.AddTask(a);
    list.ClearTask();
    EXPECT_EQ(list.GetCount(), 0);
    bool shown = false;
    {
        Script script;
        script.when([] { return form(); },
                    [&] {
                        shown = true;
                        // Closes the window should one appear, so the test cannot hang.
                        form()->done(QDialog::Rejected);
                    });
        // An empty list returns at once without a window, so the step above never fires.
        list.Excute();
    }
    EXPECT_FALSE(shown);

    list.AddTask(b);
    list.AddTask(c);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(&list.GetItem(0), &b);
    EXPECT_EQ(&list.GetItem(1), &c);
    EXPECT_THROW(list.GetItem(2), std::out_of_range);
    // A negative index throws as well.
    EXPECT_THROW(list.GetItem(-1), std::out_of_range);
    // Two-argument tasks have no cancel; a third argument, even an empty lambda, gives one.
    EXPECT_FALSE(a.HasCancel());
    TTask withCancel("丁", {}, [] {});
    EXPECT_TRUE(withCancel.HasCancel());
}

// The task's position and text reach the window on the ticks of its display timer, which runs
// at its interval (never spinning) while the task runs and stops when the run ends.
TEST_F(ProgressUnit, TheDisplayRefreshesOnItsTimer)
{
    std::atomic<int> shown{-1};
    TTask slow("慢", [&] {
        for (const int pos : {30, 60}) {
            ps::giPCurrentPos = pos;
            ps::gsPCurrentMsg = std::to_string(pos);
            // Each figure waits until a tick has shown it, so every written value reaches the
            // window.
            EXPECT_TRUE(waitOn([&] { return shown == pos; })) << pos;
        }
    });
    TTaskList list("刷新", false, false, false);
    list.AddTask(slow);
    int interval = 0;
    bool activeWhileRunning = false, stoppedAtTheEnd = false;
    Script script;
    script
        .when([] { return form(); },
              [&] {
                  interval = form()->tmrDisplay->interval();
                  activeWhileRunning = form()->tmrDisplay->isActive();
                  // Connected after the window's own refresh: sees what that tick showed.
                  QObject::connect(form()->tmrDisplay, &QTimer::timeout, [&] {
                      const int gauge = form()->GaugeSub->value();
                      // Counts a tick only when label and gauge agree, both taken from the same
                      // write.
                      if (form()->lblSub->text() == QString::number(gauge))
                          shown = gauge;
                  });
              })
        .when([] { return form() && form()->RunEnded(); },
              [&] {
                  // The timer stops at the end of the run while the window stays open.
                  stoppedAtTheEnd = !form()->tmrDisplay->isActive();
                  form()->close();
              });
    list.Excute();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(interval, Tfrm_Progress::kRefreshInterval);
    EXPECT_TRUE(activeWhileRunning);
    EXPECT_TRUE(stoppedAtTheEnd);
    // The last figure written was seen.
    EXPECT_EQ(shown.load(), 60);
}

// Work that cannot count shows the sub gauge busy, without a figure; work that counts shows the
// figures it reaches, one after another. The wait cursor is up while the window is.
TEST_F(ProgressUnit, TheGaugeIsBusyWhileTheWorkCannotCountAndShowsEachFigureItCounts)
{
    std::atomic<bool> busyShown{false};
    std::atomic<int> counted{-1};
    TTask task("忙", [&] {
        ps::giPCurrentPos = ps::kPBusy;
        ps::gsPCurrentMsg = std::string("忙");
        // The busy state must be shown before the first figure is written.
        EXPECT_TRUE(waitOn([&] { return busyShown.load(); }));
        for (const int pos : {20, 50, 80}) {
            ps::giPCurrentPos = pos;
            ps::gsPCurrentMsg = std::to_string(pos);
            EXPECT_TRUE(waitOn([&] { return counted == pos; })) << pos;
        }
    });
    TTaskList list("忙", false, true, false);
    list.AddTask(task);
    int cursor = -1;
    std::vector<int> figures;
    Script script;
    script.when([] { return form(); },
                [&] {
                    const QCursor *c = QApplication::overrideCursor();
                    cursor = c ? c->shape() : -1;
                    // Connected after the window's own refresh: sees what each tick showed.
                    QObject::connect(form()->tmrDisplay, &QTimer::timeout, [&] {
                        const QProgressBar *g = form()->GaugeSub;
                        const QString text = form()->lblSub->text();
                        // Busy means both range ends are at 0, with the task's message in the
                        // label.
                        if (text == "忙" && g->minimum() == 0 && g->maximum() == 0) {
                            busyShown = true;
                        } else if (g->maximum() == 100 && text == QString::number(g->value())) {
                            // Ticks that repeat a figure add it once, so the list holds each value
                            // in the order shown.
                            if (figures.empty() || figures.back() != g->value())
                                figures.push_back(g->value());
                            counted = g->value();
                        }
                    });
                });
    list.Excute();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(cursor, Qt::WaitCursor);
    EXPECT_TRUE(busyShown);
    EXPECT_EQ(figures, (std::vector<int>{20, 50, 80}));
    // The cursor is restored once the window closes.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
