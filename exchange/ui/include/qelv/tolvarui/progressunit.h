#pragma once

// A task list whose tasks are plain procedures. Excute runs them one after another on a run
// thread while a modal window shows the progress the work publishes in ParamStore's progress
// pair (giPCurrentPos 0 to 100, gsPCurrentMsg): a sub gauge for the task in progress and a total
// gauge of 100 per task. While the position is below 0 (kPBusy: the work cannot count) the sub
// gauge shows that it is busy. The wait cursor is up while the window is.
//
// The run thread is never suspended. A cancel request holds it at the gate between two tasks
// (the task in progress finishes) while the operator is asked; a confirmed cancel calls every
// task's cancel procedure and no further task starts. Excute returns only after the run thread
// has ended.

#include "qelv/tolvarui/global.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

namespace qelv::veltra {
class TModalSpeedButton;
}

namespace qelv::tolvar::f_ProgressUnit {

using TRunEvent = std::function<void()>;
using TCancelEvent = std::function<void()>;

class TOLVARUI_EXPORT TTask
{
public:
    // run does the work on the run thread and must not touch widgets; cancel, when given, makes
    // the running work stop (it is called on the GUI thread).
    TTask(std::string description, TRunEvent run, TCancelEvent cancel = {});

    // Shown in the window while the task runs.
    const std::string &Description() const { return m_description; }
    bool HasCancel() const { return static_cast<bool>(m_cancel); }
    void Run() const;
    void Cancel() const;

    // Free properties of the caller's.
    bool bFinished() const { return m_bFinished; }
    void SetbFinished(bool value) { m_bFinished = value; }
    const std::string &sDescription() const { return m_sDescription; }
    void SetsDescription(std::string value) { m_sDescription = std::move(value); }
    const std::string &sXMLParams() const { return m_sXMLParams; }
    void SetsXMLParams(std::string value) { m_sXMLParams = std::move(value); }

private:
    std::string m_description;
    TRunEvent m_run;
    TCancelEvent m_cancel;
    std::string m_sDescription;
    std::string m_sXMLParams;
    bool m_bFinished = false;
};

// An ordered list of tasks. The list does not own its tasks: the caller keeps each task alive
// while the list holds it (tasks on the stack or in the caller's std::unique_ptr).
class TOLVARUI_EXPORT TTaskList
{
public:
    TTaskList(std::string caption, bool showResult, bool closeWhenDone, bool canCancel);
    TTaskList(const TTaskList &) = delete;
    TTaskList &operator=(const TTaskList &) = delete;

    void AddTask(TTask &task);
    void ClearTask();
    int GetCount() const;
    // Throws std::out_of_range for an index outside the list.
    TTask &GetItem(int index) const;

    const std::string &Caption() const { return m_caption; }
    bool ShowResult() const { return m_showResult; }
    bool CloseWhenDone() const { return m_closeWhenDone; }
    bool CanCancel() const { return m_canCancel; }

    // Runs the tasks in order in the progress window and returns when the window has closed
    // and the run thread has ended; an empty list returns at once. Called off the GUI thread,
    // the window runs on the GUI thread and the caller waits.
    void Excute();

private:
    std::vector<TTask *> m_tasks;
    std::string m_caption;
    bool m_showResult;
    bool m_closeWhenDone;
    bool m_canCancel;
};

// A page's long step (a cancel, a refresh, a backup): work runs once on the run thread of the
// progress window titled caption, whose gauge and text follow the progress pair as work sets it
// (the gauge busy and the text empty until work says otherwise). The wait cursor is up from the
// call until the window has closed, and the windows repaint before work starts and while it
// runs; the window's modality keeps the operator from starting anything meanwhile. A call while
// another step or a task list runs returns false and runs nothing; otherwise true once work has
// returned. GUI thread.
TOLVARUI_EXPORT bool RunStep(const std::string &caption, std::function<void()> work);
// Whether a step of RunStep, a task list's window or another long step of the package's
// windows is running.
TOLVARUI_EXPORT bool StepRunning();

class TOLVARUI_EXPORT Tfrm_Progress : public QDialog
{
    Q_OBJECT

public:
    // Milliseconds between two refreshes of the gauges.
    static constexpr int kRefreshInterval = 100;

    explicit Tfrm_Progress(TTaskList &list, QWidget *parent = nullptr);
    // Waits for the run thread when it is still running.
    ~Tfrm_Progress() override;

    // Starts the run thread and the refresh; once, before the window is shown.
    void StartRun();
    // Gauges and sub label from the progress pair.
    void Refresh();
    // Closes once closable; before, asks whether to cancel the run.
    void btnCancelClick();

    bool Closable() const;
    bool RunEnded() const;
    bool Cancelled() const;
    int BasePosition() const;
    // The total progress text, lines separated by CR LF.
    const std::string &MainText() const;
    // Result text lines shown after the window closed when the list asks for it.
    const std::vector<std::string> &ResultLines() const;

    QFrame *pnlCaption = nullptr;
    QLabel *lbBusinessName = nullptr;
    QLabel *lblSub = nullptr;
    QProgressBar *GaugeSub = nullptr;
    QFrame *pnlTop = nullptr;
    QFrame *pnlTotalCap = nullptr;
    QLabel *lblMain = nullptr;
    QFrame *pnlTotalProgress = nullptr;
    QProgressBar *GaugeMain = nullptr;
    veltra::TModalSpeedButton *btnCancel = nullptr;
    // Drives Refresh on the GUI thread while the run goes on.
    QTimer *tmrDisplay = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    struct Private;

    void FormCreate();
    void FormCloseQuery();
    void RunThreadTerminate();
    void FinishRun();
    void SetMainText(std::string text);
    void RunTasks();

    TTaskList &m_list;
    std::unique_ptr<Private> d;
};

} // namespace qelv::tolvar::f_ProgressUnit
