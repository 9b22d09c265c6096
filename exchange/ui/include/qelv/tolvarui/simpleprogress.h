#pragma once

// One function run on a run thread while a modal window shows the text and the position it
// reports on a single gauge; the window closes by itself when the function has returned.
// Closing the window early does not stop the function: DoProgress returns only after the run
// thread has ended.

#include "qelv/paramstore/paramstore.h"
#include "qelv/tolvarui/global.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

namespace qelv::tolvar::f_SimpleProgress {

// Runs on the run thread with the data pointer; sets sMsg and iPos (0 to the gauge's maximum)
// as it goes, which the window reads on the GUI thread.
using TProgressRunEvent =
    std::function<void(void *lpzVar, paramstore::SharedText &sMsg, std::atomic<int> &iPos)>;

class TOLVARUI_EXPORT Tfrm_SimpleProgress : public QDialog
{
    Q_OBJECT

public:
    // Milliseconds between two refreshes of the gauge.
    static constexpr int kRefreshInterval = 100;

    explicit Tfrm_SimpleProgress(QWidget *parent = nullptr);
    // Waits for the run thread when it is still running.
    ~Tfrm_SimpleProgress() override;

    // Starts the run thread calling run once with data, and the refresh; once, before showing.
    void StartRun(void *data, TProgressRunEvent run);
    // Label and gauge from the function's text and position; nothing once done.
    void Refresh();

    bool Done() const;

    QLabel *lblMsg = nullptr;
    QProgressBar *GaugeMain = nullptr;
    QFrame *pnlCaption = nullptr;
    QLabel *lbBusinessName = nullptr;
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

    std::unique_ptr<Private> d;
};

// Runs run once with data in the window: gauge maximum max, window caption and business name.
// The last flag has no effect. Called off the GUI thread, the window runs on the GUI thread and
// the caller waits.
TOLVARUI_EXPORT void DoProgress(void *data, TProgressRunEvent run, int max,
                                const std::string &caption, const std::string &businessName,
                                bool unused = false);

} // namespace qelv::tolvar::f_SimpleProgress
