// The result window, the status window and the skin colours of the exchange's windows.

#include "qelv/core/gbk.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/testsupport/files.h"
#include "qelv/testsupport/longstep.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvarui/multitaskprogress.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/tolvarui/resultinfo.h"
#include "qelv/tolvarui/simpleprogress.h"
#include "qelv/tolvarui/status.h"
#include "qelv/veltra/stylehelper.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;
using namespace qelv;
using namespace qelv::tolvar::test;
using qelv::testsupport::readFile;
using qelv::tolvar::f_ResultDisplay::ShowResultInfo;
using qelv::tolvar::f_ResultDisplay::Tfrm_Result;
using qelv::tolvar::f_Status::Tfrm_Status;

namespace {

// The result window that is up, or null when none is; the tests expect null once ShowResultInfo
// has returned.
Tfrm_Result *result()
{
    return window<Tfrm_Result>();
}

class Windows : public ::testing::Test
{
protected:
    void SetUp() override { app(); }
};

TEST_F(Windows, ResultWindowShowsTheTextWithItsCaptionAndSaveButton)
{
    struct Case
    {
        std::string caption;
        bool save;
        bool escape; // closed with the Escape key in the text, else with the close button
        QString title;
    };
    // An empty caption and one of only blanks both give the default title, so blanks count as no
    // caption, while a real caption becomes the title; save both shows and enables the save
    // button, and the middle case also checks that Escape in the text closes the window.
    const Case cases[] = {
        {"", false, false, "结果显示"},
        {"  \t", true, true, "结果显示"},
        {"上报结果", true, false, "上报结果"},
    };
    for (const Case &c : cases) {
        Script script;
        script.when([] { return result(); },
                    [&] {
                        Tfrm_Result *r = result();
                        EXPECT_EQ(r->windowTitle(), c.title);
                        EXPECT_EQ(r->lbBusinessName->text(), c.title);
                        EXPECT_EQ(r->size(), QSize(484, 273));
                        EXPECT_TRUE(r->windowFlags() & Qt::WindowStaysOnTopHint);
                        EXPECT_TRUE(r->ReInfo->isReadOnly());
                        // The \r\n pairs passed in come out as single line breaks and the empty
                        // line stays: four lines, the third empty.
                        EXPECT_EQ(r->ReInfo->toPlainText(), "第一行\n第二行\n\n第四行");
                        EXPECT_EQ(r->sbtnSave->isVisible(), c.save);
                        EXPECT_EQ(r->sbtnSave->isEnabled(), c.save);
                        // Closing is this step's last act, since ShowResultInfo is expected to
                        // return only once the window is gone, as checked below.
                        if (c.escape)
                            QTest::keyClick(r->ReInfo, Qt::Key_Escape);
                        else
                            click(r->sbtnClose);
                    });
        ShowResultInfo("第一行\r\n第二行\r\n\r\n第四行", c.caption, c.save);
        EXPECT_TRUE(script.finished()) << c.caption;
        EXPECT_EQ(result(), nullptr);
    }
}

// A line longer than the window is wide (the late fee's, an export's folder) wraps: it reads
// whole without scrolling sideways.
TEST_F(Windows, ALongLineWrapsAtTheWindowsWidth)
{
    const std::string lateFee = "您逾期申报的代扣代缴税款将计算加收滞纳金。如有异议，请在缴款前向主管"
                                "税务机关申明。";
    // The folder line holds no blank at all, yet it must still wrap.
    const std::string folder = "数据包已导出到/home/operator/补录数据/" + std::string(60, 'x');
    for (const std::string &line : {lateFee, folder}) {
        Script script;
        script.when([] { return result(); },
                    [&] {
                        QPlainTextEdit *text = result()->ReInfo;
                        EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0) << line;
                        // Block 0 is the header line passed first, so block 1 is the long line.
                        const QTextBlock block = text->document()->findBlockByNumber(1);
                        EXPECT_EQ(block.text().toStdString(), line);
                        // ASSERT ends this step rather than read through a null layout.
                        ASSERT_NE(block.layout(), nullptr);
                        // More than one layout line shows that the block wrapped rather than
                        // running on past the edge.
                        EXPECT_GT(block.layout()->lineCount(), 1) << line;
                        click(result()->sbtnClose);
                    });
        ShowResultInfo("“获取滞纳金”操作完成。\r\n" + line, "", false);
        EXPECT_TRUE(script.finished());
    }
}

TEST_F(Windows, SavingAppendsTheTextWithTxtAddedAndCancellingWritesNothing)
{
    // Qt's own file dialog rather than the platform's, so it is a widget the script can find, fill
    // in and accept.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    char tmpl[] = "/tmp/qelv_result_XXXXXX";
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder.
    const std::string dir = ::mkdtemp(tmpl);
    const std::string info = "“下载系统配置信息”操作完成。\r\n" + std::string(66, '*');
    // Each entry: the name typed, or empty to cancel the question.
    for (const std::string name : {"X.TXT", "X.TXT", ""}) {
        Script script;
        // Three steps in order: press Save, answer the file dialog, then close the result window
        // once the dialog is gone.
        script.when([] { return result(); }, [] { click(result()->sbtnSave); })
            .when([] { return window<QFileDialog>(); },
                  [&] {
                      QFileDialog *dlg = window<QFileDialog>();
                      EXPECT_TRUE(dlg->nameFilters().join(";").contains("文本文件"));
                      if (name.empty()) {
                          dlg->reject();
                      } else {
                          // As the operator types it into the name field.
                          dlg->setDirectory(QString::fromStdString(dir));
                          // The name field of Qt's non-native file dialog, found by its object
                          // name.
                          auto *edit = dlg->findChild<QLineEdit *>("fileNameEdit");
                          ASSERT_NE(edit, nullptr);
                          edit->setText(QString::fromStdString(name));
                          // accept is virtual, so QFileDialog's own accept runs and takes the
                          // typed name as pressing Save would.
                          static_cast<QDialog *>(dlg)->accept(); // as the Save button does
                      }
                  })
            .when([] { return result() && !window<QFileDialog>(); },
                  [] { click(result()->sbtnClose); });
        ShowResultInfo(info, "保存", true);
        EXPECT_TRUE(script.finished());
    }
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(dir))
        files.push_back(e.path().filename().string());
    // Both saves of X.TXT land in one file: .txt is added after the upper-case .TXT and the second
    // save appends to the first; the cancelled save adds no file.
    EXPECT_EQ(files, std::vector<std::string>{"X.TXT.txt"});
    // The file holds info twice, GBK-encoded, with its \r\n kept as passed rather than the \n the
    // window shows.
    EXPECT_EQ(readFile(dir + "/X.TXT.txt"), text::toGbk(info + info));
    fs::remove_all(dir);
}

TEST_F(Windows, TheStatusWindowIsOneAndEachCallWaits)
{
    // Every status window among the top-level widgets, so a second window would show up as a size
    // of 2.
    auto windows = [] {
        std::vector<Tfrm_Status *> out;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *s = qobject_cast<Tfrm_Status *>(w))
                out.push_back(s);
        }
        return out;
    };
    // The call waits a moment with events, the text showing: what was queued before it runs then.
    QString shownWhileWaiting;
    // A zero timer fires only when events are processed, so it runs during SplashStatus only if
    // that call waits with events, and it then sees the window and its text.
    QTimer::singleShot(0, [&] {
        if (windows().size() == 1 && windows().front()->isVisible())
            shownWhileWaiting = windows().front()->lblStatus->text();
    });
    tolvar::f_Status::SplashStatus("正在备份数据...");
    EXPECT_EQ(shownWhileWaiting, "正在备份数据...");
    ASSERT_EQ(windows().size(), 1u);
    Tfrm_Status *first = windows().front();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(294, 69));
    EXPECT_TRUE(first->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);

    // A second call, from a worker thread: the same window shows the new text.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        tolvar::f_Status::SplashStatus("正在恢复数据...");
        done = true;
    });
    // The GUI thread keeps handling events until the worker's call returns and joins only then, so
    // whatever that call hands to the GUI thread can run; 5 ms caps each wait.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    ASSERT_EQ(windows(), std::vector<Tfrm_Status *>{first});
    EXPECT_EQ(first->lblStatus->text(), "正在恢复数据...");

    tolvar::f_Status::CloseSplash();
    EXPECT_TRUE(windows().empty());
    tolvar::f_Status::CloseSplash();
    EXPECT_TRUE(windows().empty());
}

// A long step the status window names: its work runs off the GUI thread while the window shows
// the text, modal, with the wait cursor up and the other windows repainting; a question or a
// message from the work comes to the GUI thread and is answered with the arrow. Afterwards the
// window is gone and the cursor is back.
TEST_F(Windows, AStatusStepRunsOffTheGuiThreadWhileTheWindowsRepaint)
{
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Counts the paint events of other, so the work can tell whether the GUI thread repainted
    // while it ran.
    testsupport::PaintCount count(&other);
    bool offGui = false, modal = false, repainted = false;
    int cursor = -1, boxCursor = -1;
    QString text;
    Script script;
    // Answers the message box the work raises and notes the cursor while it is up: the arrow is
    // expected here, not the wait cursor.
    script.when([] { return msgDlg("清理完毕") != nullptr; },
                [&] {
                    const QCursor *c = QApplication::overrideCursor();
                    boxCursor = c ? c->shape() : -1;
                    msgDlg("")->sBtnLeftClick();
                });
    tolvar::f_Status::RunWithStatus("正在清理未申报历史数据", [&] {
        offGui = QThread::currentThread() != qApp->thread();
        int before = 0;
        // BlockingQueuedConnection runs the lambda on the GUI thread and holds the work until it
        // returns; called from the GUI thread itself this would deadlock.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                const QCursor *c = QApplication::overrideCursor();
                cursor = c ? c->shape() : -1;
                const Tfrm_Status *status = window<Tfrm_Status>();
                modal = status && QApplication::activeModalWidget() == status;
                text = status ? status->lblStatus->text() : QString();
                // The count is taken before update(), so that any later, higher count is a paint
                // made after this request.
                before = count.paints;
                other.update();
            },
            Qt::BlockingQueuedConnection);
        // Waited for on the work's thread: a rise proves that the GUI thread repaints while the
        // work is still running.
        repainted = waitOn([&] { return count.paints > before; });
        // Shown from the work's thread; the script on the GUI thread answers it, so the call
        // returns and the work can end.
        qelv::message::MsgDlg(qelv::message::mtInfo, "清理完毕", {});
    });
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(offGui);
    EXPECT_EQ(cursor, Qt::WaitCursor);
    EXPECT_TRUE(modal);
    EXPECT_EQ(text, "正在清理未申报历史数据");
    EXPECT_TRUE(repainted);
    EXPECT_EQ(boxCursor, Qt::ArrowCursor);
    // Once RunWithStatus returns, the status window is closed and no override cursor is left.
    EXPECT_EQ(window<Tfrm_Status>(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// With the shell's main window there, the progress, status and result windows belong to it, so
// they stay above it whatever the window manager does.
TEST_F(Windows, TheWindowsBelongToTheShellsMainWindow)
{
    QWidget mainWindow;
    auto *client = new QWidget(&mainWindow);
    mainWindow.show();
    // The shell's form is the client inside the main window, yet the windows are expected to
    // belong to the client's top-level window, the main window itself.
    keystone::shellState().gsMainFrameParentForm = client;
    // Clears the shell's form when the test ends, also when an ASSERT returns early, so later
    // tests find no main window.
    struct Reset
    {
        ~Reset() { keystone::shellState().gsMainFrameParentForm = nullptr; }
    } reset;

    tolvar::f_Status::SplashStatus("正在备份数据...");
    Tfrm_Status *status = window<Tfrm_Status>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->parentWidget(), &mainWindow);
    // Parented, yet still its own top-level window, so it stays above the main window.
    EXPECT_TRUE(status->isWindow());
    tolvar::f_Status::CloseSplash();

    QWidget *progressParent = nullptr;
    // Atomic because the script's step sets it while the task, which may run on another thread,
    // reads it.
    std::atomic<bool> seen{false};
    Script script;
    script
        .when([] { return window<tolvar::f_ProgressUnit::Tfrm_Progress>() != nullptr; },
              [&] {
                  progressParent = window<tolvar::f_ProgressUnit::Tfrm_Progress>()->parentWidget();
                  seen = true;
              })
        .when([] { return result() != nullptr; },
              [&] {
                  EXPECT_EQ(result()->parentWidget(), &mainWindow);
                  click(result()->sbtnClose);
              });
    tolvar::f_ProgressUnit::TTaskList list("数据通讯", false, true, false);
    // The task waits until the script has seen the progress window, so the window stays up long
    // enough to be checked.
    tolvar::f_ProgressUnit::TTask task("等一下",
                                       [&] { tolvar::test::waitOn([&] { return seen.load(); }); });
    list.AddTask(task);
    list.Excute();
    ShowResultInfo("完成", "数据通讯结果信息", false);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(progressParent, &mainWindow);
}

QColor windowColor(const QWidget *w)
{
    return w->palette().color(QPalette::Window);
}

QColor gaugeColor(const QProgressBar *g)
{
    return g->palette().color(QPalette::Highlight);
}

TEST_F(Windows, TheWindowsTakeTheSkinColoursOrTheirOwn)
{
    keystone::GlobalParam &skin = keystone::globalParam();
    // A copy of the whole skin, put back at the end so that later tests see the colours they had
    // before this one.
    const keystone::GlobalParam saved = skin;
    const QColor frame = veltra::toQColor(veltra::RGB(1, 2, 3));
    const QColor top = veltra::toQColor(veltra::RGB(4, 5, 6));
    // Three distinct colours show which setting each part takes: the frame colour goes to the
    // progress and status windows, the top bar colour to their captions, their gauges and the
    // result window's top panel, and the module colour to the result window's background.
    skin.gcFrameBackGroudColor = veltra::RGB(1, 2, 3);
    skin.gclTopBarColor = veltra::RGB(4, 5, 6);
    skin.gclModuleBackColor = veltra::RGB(7, 8, 9);
    {
        tolvar::f_ProgressUnit::TTaskList list("", false, true, false);
        tolvar::f_ProgressUnit::Tfrm_Progress p(list);
        EXPECT_EQ(windowColor(&p), frame);
        EXPECT_EQ(windowColor(p.pnlCaption), top);
        EXPECT_EQ(gaugeColor(p.GaugeSub), top);
        EXPECT_EQ(gaugeColor(p.GaugeMain), top);
        tolvar::f_MultitaskProgress::Tfrm_MultiTaskProgress m;
        EXPECT_EQ(windowColor(&m), frame);
        EXPECT_EQ(windowColor(m.pnlCaption), top);
        EXPECT_EQ(gaugeColor(m.GaugeSub), top);
        EXPECT_EQ(gaugeColor(m.GaugeMain), top);
        tolvar::f_SimpleProgress::Tfrm_SimpleProgress s;
        EXPECT_EQ(windowColor(&s), frame);
        EXPECT_EQ(gaugeColor(s.GaugeMain), top);
        // The result window takes the module colour, not the frame colour the other windows take.
        Tfrm_Result r;
        EXPECT_EQ(windowColor(&r), veltra::toQColor(veltra::RGB(7, 8, 9)));
        EXPECT_EQ(windowColor(r.pnlTop), top);
        Tfrm_Status st;
        EXPECT_EQ(windowColor(&st), frame);
    }
    // Colours of 0 leave the windows' own.
    skin.gcFrameBackGroudColor = 0;
    skin.gclTopBarColor = 0;
    skin.gclModuleBackColor = 0;
    {
        tolvar::f_ProgressUnit::TTaskList list("", false, true, false);
        tolvar::f_ProgressUnit::Tfrm_Progress p(list);
        EXPECT_EQ(windowColor(&p), veltra::toQColor(0x00EAF2E6));
        EXPECT_EQ(windowColor(p.pnlCaption), veltra::toQColor(0x007FCC88));
        Tfrm_Result r;
        EXPECT_EQ(windowColor(&r), veltra::toQColor(0x00EFEFEF));
        EXPECT_EQ(windowColor(r.pnlTop), veltra::toQColor(0x007FCC88));
    }
    skin = saved;
}

} // namespace
