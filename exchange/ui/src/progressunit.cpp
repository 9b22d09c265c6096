/*
 * Runs a list of tasks one after another on a worker thread while a modal window shows their
 * progress, then can show the text the window collected. TTaskList keeps pointers to tasks it does
 * not own. Excute builds a Tfrm_Progress on the GUI thread and blocks in exec. StartRun copies the
 * task pointers, starts the run thread and a refresh timer; each tick the timer reads the shared
 * paramstore position and message. The close box and the cancel button both lead to
 * btnCancelClick, which pauses the gate while asking and then resumes it, or stops it and calls
 * the cancel procedures. RunThreadTerminate, queued back after the run, decides whether the window
 * closes.
 */
#include "qelv/tolvarui/progressunit.h"

#include "runsupport.h"

#include "qelv/paramstore/paramstore.h"
#include "qelv/tolvarui/msgboxes.h"
#include "qelv/tolvarui/resultinfo.h"
#include "qelv/tolvarui/xpctrls.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace qelv::tolvar::f_ProgressUnit {

namespace ps = qelv::paramstore;

namespace {

constexpr veltra::TColor kFormColor = 0x00EAF2E6;
constexpr veltra::TColor kCaptionColor = 0x007FCC88;

// The heading of every total message; its CR LF becomes a line break through labelText, giving the
// two-line total label.
const std::string kTotal = "总进度信息：\r\n";

// True for an empty string too, since find_first_not_of then returns npos; "\r\n" also counts as
// blank.
bool blank(const std::string &s)
{
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TTask::TTask(std::string description, TRunEvent run, TCancelEvent cancel)
    : m_description(std::move(description))
    , m_run(std::move(run))
    , m_cancel(std::move(cancel))
{}

// A task built without a run procedure does nothing here, and still counts toward the total gauge.
void TTask::Run() const
{
    if (m_run)
        m_run();
}

void TTask::Cancel() const
{
    if (m_cancel)
        m_cancel();
}

// ---------------------------------------------------------------------------------------------

TTaskList::TTaskList(std::string caption, bool showResult, bool closeWhenDone, bool canCancel)
    : m_caption(std::move(caption))
    , m_showResult(showResult)
    , m_closeWhenDone(closeWhenDone)
    , m_canCancel(canCancel)
{}

// Only the address is kept, so the task must outlive the run; adding the same task twice runs it
// twice.
void TTaskList::AddTask(TTask &task)
{
    m_tasks.push_back(&task);
}

void TTaskList::ClearTask()
{
    m_tasks.clear();
}

int TTaskList::GetCount() const
{
    return static_cast<int>(m_tasks.size());
}

// Goes through taskAt, so an index outside 0..GetCount()-1 throws std::out_of_range.
TTask &TTaskList::GetItem(int index) const
{
    return ui::taskAt(m_tasks, index);
}

// An empty list returns at once, with no window and no result display.
void TTaskList::Excute()
{
    if (m_tasks.empty())
        return;
    std::string text;
    // When called off the GUI thread, the caller blocks here until the window has closed.
    ui::onGuiThread([&] {
        const ui::BusyScope busy;
        // A QPointer becomes null if that window is destroyed during the run, and
        // giveActivationBack then does nothing.
        const QPointer<QWidget> openedOver = QApplication::activeWindow();
        {
            // The inner block destroys the form before the activation is handed back, and its
            // destructor joins the run thread.
            Tfrm_Progress form(*this, ui::mainWindow());
            ui::centreOn(&form, openedOver);
            form.StartRun();
            form.exec();
            for (const std::string &line : form.ResultLines())
                text += line + "\r\n";
        }
        ui::giveActivationBack(openedOver);
    });
    // Shown only when the list asks for it and the collected text has something other than
    // whitespace.
    if (m_showResult && !blank(text))
        f_ResultDisplay::ShowResultInfo(text, std::string(), false);
}

// Answers false without running while any BusyScope is alive, so a step cannot start inside
// another. Otherwise the work runs as a single task whose window closes when done, cannot be
// cancelled and shows no result.
bool RunStep(const std::string &caption, std::function<void()> work)
{
    if (ui::BusyScope::active())
        return false;
    const ui::BusyScope busy;
    // The cursor shows and the pressed button comes up before the work starts; the operator's
    // input waits for the window, which keeps it from the pages.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Resets the shared position and message, so the window's first refresh does not show the
    // previous step's figures.
    ps::giPCurrentPos = ps::kPBusy;
    ps::gsPCurrentMsg = std::string();
    TTask task(caption, std::move(work));
    TTaskList list(caption, false, true, false);
    list.AddTask(task);
    list.Excute();
    return true;
}

bool StepRunning()
{
    return ui::BusyScope::active();
}

// ---------------------------------------------------------------------------------------------

struct Tfrm_Progress::Private
{
    // Filled by StartRun from m_list and then read by the run thread and by the cancel loop.
    std::vector<TTask *> tasks; // taken when the run starts
    ui::RunGate gate;
    ui::RunThread thread;
    // Atomic because the run thread writes it after each task and Refresh reads it on the GUI
    // thread. It holds 100 per finished task.
    std::atomic<int> basePosition{0};
    std::string mainText;
    std::vector<std::string> resultLines;
    bool started = false;
    // The flags below are only touched on the GUI thread: closable turns the button into a close,
    // and asking guards against a second cancel question.
    bool closable = false;
    bool runEnded = false;
    bool cancelled = false;
    bool asking = false;
    bool closeRequested = false;
};

Tfrm_Progress::Tfrm_Progress(TTaskList &list, QWidget *parent)
    : QDialog(parent)
    , m_list(list)
    , d(std::make_unique<Private>())
{
    auto *layout = ui::progressFrame(this, QStringLiteral("系统进度信息"));
    ui::setWindowColor(this, kFormColor);
    const ui::CaptionBand caption = ui::addCaptionBand(this, layout, QStringLiteral("模块名称"));
    pnlCaption = caption.band;
    lbBusinessName = caption.businessName;
    ui::setWindowColor(pnlCaption, kCaptionColor);
    const ui::MessagePanel sub = ui::addMessagePanel(this, layout, "pnlSub", "lblSub",
                                                     QStringLiteral("子进程信息："), "GaugeSub", 6);
    lblSub = sub.message;
    GaugeSub = sub.gauge;
    const ui::TotalPanels total = ui::addTotalPanels(this, layout);
    pnlTop = total.top;
    pnlTotalCap = total.caption;
    lblMain = total.label;
    pnlTotalProgress = total.progress;
    GaugeMain = total.gauge;
    // The total text takes two lines.
    lblMain->setTextFormat(Qt::PlainText);
    lblMain->setFixedSize(ui::kProgressWidth - 2 * ui::kProgressMargin, 30);
    lblMain->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

    // Laid out hidden: the close box is the operator's way to cancel and to close.
    btnCancel = new veltra::TModalSpeedButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->SetCaption(QStringLiteral("取消"));
    btnCancel->setFixedSize(75, 22);
    btnCancel->hide();
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    connect(btnCancel, &veltra::TModalSpeedButton::OnClick, this, [this] {
        veltra::guarded("Tfrm_Progress.btnCancelClick", [this] { btnCancelClick(); });
    });

    tmrDisplay = ui::refreshTimer(this, kRefreshInterval, "Tfrm_Progress.Refresh",
                                  [this] { Refresh(); });

    FormCreate();

    setWindowTitle(QString::fromStdString(m_list.Caption()));
    lbBusinessName->setText(QString::fromStdString(m_list.Caption()));
    btnCancel->setEnabled(m_list.CanCancel());
    // With one task or none, the total panels would only repeat the sub gauge, so they are hidden.
    if (m_list.GetCount() <= 1) {
        pnlTop->hide();
        pnlTotalCap->hide();
        pnlTotalProgress->hide();
    }
}

// Stopping the gate first releases a run thread held in pass by a paused gate; without it, join
// could wait forever. The join also keeps the queued end call from outliving the window.
Tfrm_Progress::~Tfrm_Progress()
{
    d->gate.stop();
    d->thread.join();
}

void Tfrm_Progress::FormCreate()
{
    SetXPCtrls(this);
    ui::applySkin(this, pnlCaption, {GaugeSub, GaugeMain});
    d->closable = false;
    d->runEnded = false;
    GaugeSub->setRange(0, 100);
    GaugeSub->setValue(0);
    GaugeMain->setValue(0);
    d->basePosition = 0;
}

// A second call is ignored, so the tasks run only once per window.
void Tfrm_Progress::StartRun()
{
    if (d->started)
        return;
    d->started = true;
    d->tasks.clear();
    for (int i = 0; i < m_list.GetCount(); ++i)
        d->tasks.push_back(&m_list.GetItem(i));
    // 100 units per task: with three tasks the total gauge runs from 0 to 300.
    GaugeMain->setRange(0, static_cast<int>(d->tasks.size()) * 100);
    d->thread.start(
        this, "Tfrm_Progress run", [this] { RunTasks(); },
        [this] {
            veltra::guarded("Tfrm_Progress.RunThreadTerminate", [this] { RunThreadTerminate(); });
        });
    tmrDisplay->start();
}

// On the run thread: the tasks in order, the gate before each and before the end.
void Tfrm_Progress::RunTasks()
{
    // Labels may only be changed on the GUI thread, so the text is moved into a call queued to the
    // window.
    auto show = [this](std::string text) {
        QMetaObject::invokeMethod(
            this, [this, text = std::move(text)] { SetMainText(text); }, Qt::QueuedConnection);
    };
    for (std::size_t i = 0; i < d->tasks.size(); ++i) {
        if (!d->gate.pass())
            return;
        const TTask &task = *d->tasks[i];
        show(kTotal + "[" + task.Description() + "]正在处理...");
        task.Run();
        // For example, when the second task (i = 1) returns the base becomes 200.
        d->basePosition = static_cast<int>(i + 1) * 100;
        show(kTotal + "[" + task.Description() + "]已完成!");
    }
    // A stop that comes during the last task suppresses the closing message.
    if (!d->gate.pass())
        return;
    show(kTotal + "所有任务处理完毕！");
}

void Tfrm_Progress::SetMainText(std::string text)
{
    d->mainText = std::move(text);
    lblMain->setText(ui::labelText(d->mainText));
}

void Tfrm_Progress::Refresh()
{
    const int position = ps::giPCurrentPos.load();
    // Base plus the running task's position: base 100 and position 40 give 140 of 300. A negative
    // position adds nothing while the sub gauge shows busy, and setGaugePosition clamps the sum to
    // the range.
    ui::setGaugePosition(GaugeMain, std::max(position, 0) + d->basePosition.load());
    lblSub->setText(ui::labelText(ps::gsPCurrentMsg.get()));
    ui::showGauge(GaugeSub, position, 100);
}

// Queued to the GUI thread by RunThread after RunTasks returns, even when it returned early at a
// stopped gate.
void Tfrm_Progress::RunThreadTerminate()
{
    d->runEnded = true;
    tmrDisplay->stop();
    // After a cancel the last figures stay as they were.
    if (!d->cancelled)
        Refresh();
    // Ended while the cancel question is open: the answer decides.
    if (d->asking)
        return;
    FinishRun();
}

// After a cancel the window closes only if the operator already pressed close. Otherwise it closes
// when the list asks for it, or stays open with a close button.
void Tfrm_Progress::FinishRun()
{
    btnCancel->SetCaption(QStringLiteral("关闭"));
    d->closable = true;
    if (d->cancelled) {
        if (d->closeRequested)
            accept();
        return;
    }
    if (m_list.CloseWhenDone())
        accept();
}

// A press after a cancel or after the end closes. Before that it asks whether to cancel.
void Tfrm_Progress::btnCancelClick()
{
    if (d->closable) {
        if (d->runEnded) {
            accept();
        } else {
            // Cancelled, the task in progress still finishing: close when the run has ended.
            d->closeRequested = true;
            btnCancel->setEnabled(false);
        }
        return;
    }
    // Ignores presses when cancelling is not allowed, when the close box arrives while the
    // question is already open, and once the run has ended.
    if (!m_list.CanCancel() || d->asking || d->runEnded)
        return;
    d->asking = true;
    // While the question is open no further task starts and the gauges stand still; the task in
    // progress keeps running.
    d->gate.pause();
    tmrDisplay->stop();
    const bool confirmed = ConfirmMsgBoxA("确定取消本次操作吗？");
    d->asking = false;
    if (!confirmed) {
        d->gate.resume();
        // The run may have ended while the question was open; RunThreadTerminate then left the
        // finish to this answer.
        if (d->runEnded)
            FinishRun();
        else
            tmrDisplay->start();
        return;
    }
    // Every task with a cancel procedure is told, whether it is done, running or not yet started.
    // Each call is guarded, so one that throws does not skip the rest.
    d->gate.stop();
    d->cancelled = true;
    for (TTask *task : d->tasks) {
        if (task->HasCancel())
            veltra::guarded("Tfrm_Progress cancel procedure", [task] { task->Cancel(); });
    }
    d->closable = true;
    InfoMsgBox("您已成功取消了本次操作！");
    btnCancel->SetCaption(QStringLiteral("关闭"));
    if (d->runEnded && d->closeRequested)
        accept();
}

void Tfrm_Progress::FormCloseQuery()
{
    btnCancelClick();
}

void Tfrm_Progress::closeEvent(QCloseEvent *e)
{
    // Ignored so that the window only ever ends through accept, whichever path decides it.
    e->ignore();
    veltra::guarded("Tfrm_Progress.FormCloseQuery", [this] { FormCloseQuery(); });
}

// Escape reaches QDialog::reject; it is sent through the same close handling instead of ending the
// dialog.
void Tfrm_Progress::reject()
{
    veltra::guarded("Tfrm_Progress.FormCloseQuery", [this] { FormCloseQuery(); });
}

bool Tfrm_Progress::Closable() const
{
    return d->closable;
}

bool Tfrm_Progress::RunEnded() const
{
    return d->runEnded;
}

bool Tfrm_Progress::Cancelled() const
{
    return d->cancelled;
}

int Tfrm_Progress::BasePosition() const
{
    return d->basePosition.load();
}

const std::string &Tfrm_Progress::MainText() const
{
    return d->mainText;
}

const std::vector<std::string> &Tfrm_Progress::ResultLines() const
{
    return d->resultLines;
}

} // namespace qelv::tolvar::f_ProgressUnit
