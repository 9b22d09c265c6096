#pragma once

// A task list whose tasks are functions that report their own text and position and can end
// the list by answering false. DoMultiTaskProgress runs them one after another on a run thread
// while a modal window shows the text, the task's gauge and a total gauge of 100 per task; the
// window closes by itself when the run ends. A task's position below 0 (paramstore::kPBusy)
// shows its gauge busy. The wait cursor is up while the window is.
//
// The run thread is never suspended. Closing the window early stops the list at the gate
// between two tasks (the function in progress finishes); DoMultiTaskProgress returns only after
// the run thread has ended.

#include "qelv/paramstore/paramstore.h"
#include "qelv/tolvarui/global.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

namespace qelv::tolvar::f_MultitaskProgress {

// Runs on the run thread with the task's data pointer; sets sMsg and iPos (0 to 100) as it
// goes, which the window reads on the GUI thread. True goes on with the next task, false ends
// the list.
using TProgressRunEvent =
    std::function<bool(void *lpzVar, paramstore::SharedText &sMsg, std::atomic<int> &iPos)>;

class TOLVARUI_EXPORT TTask
{
public:
    TTask(std::string description, void *data, TProgressRunEvent run);

    const std::string &Description() const { return m_description; }
    void *Data() const { return m_data; }
    // False without a run function.
    bool Run(paramstore::SharedText &sMsg, std::atomic<int> &iPos) const;

private:
    std::string m_description;
    void *m_data;
    TProgressRunEvent m_run;
};

// An ordered list of tasks. The list does not own its tasks: the caller keeps each task alive
// while the list holds it (tasks on the stack or in the caller's std::unique_ptr).
class TOLVARUI_EXPORT TTaskList
{
public:
    TTaskList() = default;
    TTaskList(const TTaskList &) = delete;
    TTaskList &operator=(const TTaskList &) = delete;

    void AddTask(TTask &task);
    void ClearTask();
    int GetCount() const;
    // Throws std::out_of_range for an index outside the list.
    TTask &GetItem(int index) const;

private:
    std::vector<TTask *> m_tasks;
};

class TOLVARUI_EXPORT Tfrm_MultiTaskProgress : public QDialog
{
    Q_OBJECT

public:
    // Milliseconds between two refreshes of the gauges.
    static constexpr int kRefreshInterval = 100;

    explicit Tfrm_MultiTaskProgress(QWidget *parent = nullptr);
    // Waits for the run thread when it is still running.
    ~Tfrm_MultiTaskProgress() override;

    // Starts the run thread over the list's tasks and the refresh; once, before showing.
    void StartRun(const TTaskList &list);
    // Sub label and gauges from the task's text and position; nothing once done.
    void Refresh();

    bool Done() const;
    int BasePosition() const;

    QFrame *pnlCaption = nullptr;
    QLabel *lbBusinessName = nullptr;
    QLabel *lblSub = nullptr;
    QProgressBar *GaugeSub = nullptr;
    QFrame *pnlTop = nullptr;
    QFrame *pnlTotalCap = nullptr;
    QLabel *lblMain = nullptr;
    QFrame *pnlTotalProgress = nullptr;
    QProgressBar *GaugeMain = nullptr;
    // Drives Refresh on the GUI thread while the run goes on.
    QTimer *tmrDisplay = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    struct Private;

    void FormCreate();
    void FormClose();
    void OnThreadTerminate();
    void RunTasks();

    std::unique_ptr<Private> d;
};

// Runs the list in its window; returns when the window has closed and the run thread has
// ended. An empty list shows no window. Called off the GUI thread, the window runs on the GUI
// thread and the caller waits.
TOLVARUI_EXPORT void DoMultiTaskProgress(const TTaskList &taskList, const std::string &caption,
                                         const std::string &businessName);

} // namespace qelv::tolvar::f_MultitaskProgress
