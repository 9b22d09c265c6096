/*
 * Runs the caller's task functions on a run thread behind a modal progress form.
 * DoMultiTaskProgress builds the form on the GUI thread. StartRun copies the list's task pointers
 * and starts the thread on RunTasks. A timer then calls Refresh every 100 ms, copying into the
 * label and gauges the text and positions that the run thread writes. Before each task the run
 * thread passes the gate, which closing the window stops. The destructor stops the gate and joins
 * the thread.
 */
#include "qelv/tolvarui/multitaskprogress.h"

#include "runsupport.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace qelv::tolvar::f_MultitaskProgress {

TTask::TTask(std::string description, void *data, TProgressRunEvent run)
    : m_description(std::move(description))
    , m_data(data)
    , m_run(std::move(run))
{}

bool TTask::Run(paramstore::SharedText &sMsg, std::atomic<int> &iPos) const
{
    // Without a run function a task answers false, which ends the list.
    return m_run ? m_run(m_data, sMsg, iPos) : false;
}

void TTaskList::AddTask(TTask &task)
{
    // Only the address is kept; adding the same task twice runs it twice.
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

TTask &TTaskList::GetItem(int index) const
{
    return ui::taskAt(m_tasks, index);
}

// ---------------------------------------------------------------------------------------------

struct Tfrm_MultiTaskProgress::Private
{
    std::vector<TTask *> tasks; // taken when the run starts
    ui::RunGate gate;
    ui::RunThread thread;
    std::atomic<int> basePosition{0};
    // The task's text and position, written on the run thread.
    paramstore::SharedText message;
    std::atomic<int> position{0};
    ui::SelfClosingRun run;
};

Tfrm_MultiTaskProgress::Tfrm_MultiTaskProgress(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    auto *layout = ui::progressFrame(this, QStringLiteral("Dialog"));
    const ui::CaptionBand caption = ui::addCaptionBand(this, layout);
    pnlCaption = caption.band;
    lbBusinessName = caption.businessName;
    const ui::MessagePanel sub = ui::addMessagePanel(this, layout, "pnlSub", "lblSub",
                                                     QStringLiteral("子进度信息："), "GaugeSub", 6);
    lblSub = sub.message;
    GaugeSub = sub.gauge;
    const ui::TotalPanels total = ui::addTotalPanels(this, layout);
    pnlTop = total.top;
    pnlTotalCap = total.caption;
    lblMain = total.label;
    pnlTotalProgress = total.progress;
    GaugeMain = total.gauge;
    tmrDisplay = ui::refreshTimer(this, kRefreshInterval, "Tfrm_MultiTaskProgress.Refresh",
                                  [this] { Refresh(); });

    FormCreate();
}

Tfrm_MultiTaskProgress::~Tfrm_MultiTaskProgress()
{
    // The gate is stopped first, so join waits only for the task in progress and not for the rest
    // of the list.
    d->gate.stop();
    d->thread.join();
}

void Tfrm_MultiTaskProgress::FormCreate()
{
    ui::applySkin(this, pnlCaption, {GaugeSub, GaugeMain});
    d->run.done = false;
    GaugeSub->setRange(0, 100);
    GaugeSub->setValue(0);
    GaugeMain->setValue(0);
    d->basePosition = 0;
    d->position = 0;
}

void Tfrm_MultiTaskProgress::StartRun(const TTaskList &list)
{
    // A second call does nothing.
    if (d->run.started)
        return;
    d->run.started = true;
    for (int i = 0; i < list.GetCount(); ++i)
        d->tasks.push_back(&list.GetItem(i));
    // 100 per task: three tasks give a range of 0 to 300.
    GaugeMain->setRange(0, static_cast<int>(d->tasks.size()) * 100);
    d->thread.start(
        this, "Tfrm_MultiTaskProgress run", [this] { RunTasks(); },
        [this] {
            veltra::guarded("Tfrm_MultiTaskProgress.OnThreadTerminate",
                            [this] { OnThreadTerminate(); });
        });
    tmrDisplay->start();
}

// On the run thread: the functions in order until one answers false or the window closed.
void Tfrm_MultiTaskProgress::RunTasks()
{
    for (std::size_t i = 0; i < d->tasks.size(); ++i) {
        // False once the window has been closed, so no further task starts.
        if (!d->gate.pass())
            return;
        // Each task's gauge starts at 0, not where the previous task left it.
        d->position = 0;
        if (!d->tasks[i]->Run(d->message, d->position))
            return;
        // The base moves only after a task answered true; after the second task (i 1) it is 200.
        d->basePosition = static_cast<int>(i + 1) * 100;
    }
}

void Tfrm_MultiTaskProgress::Refresh()
{
    if (d->run.done)
        return;
    // Loaded once, so both gauges use the same value.
    const int position = d->position.load();
    lblSub->setText(ui::labelText(d->message.get()));
    ui::showGauge(GaugeSub, position, 100);
    // A busy (negative) position adds nothing to the total. Task 2 of 3 at 40 shows 140 of 300.
    ui::setGaugePosition(GaugeMain, d->basePosition.load() + std::max(position, 0));
}

void Tfrm_MultiTaskProgress::OnThreadTerminate()
{
    d->run.end(this, tmrDisplay, [this] { Refresh(); });
}

// Before the end: no further task starts; the window closes when the task in progress ends.
void Tfrm_MultiTaskProgress::FormClose()
{
    // When close answers false the form stays open. Stopping the gate then ends the list after the
    // task in progress.
    if (!d->run.close(this, tmrDisplay))
        d->gate.stop();
}

void Tfrm_MultiTaskProgress::closeEvent(QCloseEvent *e)
{
    // The close is ignored here; FormClose decides.
    e->ignore();
    veltra::guarded("Tfrm_MultiTaskProgress.FormClose", [this] { FormClose(); });
}

void Tfrm_MultiTaskProgress::reject()
{
    // Esc takes the same path instead of QDialog's reject, so it is handled exactly like the close
    // box.
    veltra::guarded("Tfrm_MultiTaskProgress.FormClose", [this] { FormClose(); });
}

bool Tfrm_MultiTaskProgress::Done() const
{
    return d->run.done;
}

int Tfrm_MultiTaskProgress::BasePosition() const
{
    return d->basePosition.load();
}

void DoMultiTaskProgress(const TTaskList &taskList, const std::string &caption,
                         const std::string &businessName)
{
    if (taskList.GetCount() == 0)
        return;
    ui::onGuiThread([&] {
        const ui::BusyScope busy;
        Tfrm_MultiTaskProgress form(ui::mainWindow());
        form.setWindowTitle(QString::fromStdString(caption));
        form.lbBusinessName->setText(QString::fromStdString(businessName));
        // With one task the total gauge would repeat the sub gauge, so its panels are hidden.
        if (taskList.GetCount() == 1) {
            form.pnlTop->hide();
            form.pnlTotalCap->hide();
            form.pnlTotalProgress->hide();
        }
        ui::centreOn(&form, nullptr);
        // StartRun must come before exec. Exec returns once the window has closed, and the form's
        // destructor then joins the thread.
        form.StartRun(taskList);
        form.exec();
    });
}

} // namespace qelv::tolvar::f_MultitaskProgress
