#pragma once

// What the progress windows share: the gate a run thread passes between tasks, the run thread
// itself, and small helpers for building and showing the windows.

#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class QDialog;
class QFrame;
class QLabel;
class QObject;
class QProgressBar;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace qelv::tolvar::ui {

// Between two tasks the run thread passes the gate. While the gate is paused it waits there
// (the task in progress always finishes); once the gate is stopped no further task starts.
class RunGate
{
public:
    // Waits while paused; false once stopped.
    bool pass();
    void pause();
    void resume();
    void stop();
    bool stopped() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_paused = false;
    bool m_stopped = false;
};

// One run thread. The body runs on it; an exception from the body ends it and is reported
// through the notifier. After the body, onEnd is queued to the thread of context (the window),
// so the end event always follows. The owner joins it before context goes away.
class RunThread
{
public:
    RunThread() = default;
    ~RunThread();
    RunThread(const RunThread &) = delete;
    RunThread &operator=(const RunThread &) = delete;

    void start(QObject *context, const char *where, std::function<void()> body,
               std::function<void()> onEnd);
    void join();

private:
    std::thread m_thread;
};

// The end of a window that closes by itself once its run has ended: the end shows the last
// progress and closes the window; the close box before the end stops the refresh, and the
// window closes at the end (the run is never cut short).
struct SelfClosingRun
{
    bool started = false;
    bool done = false; // no further refresh
    bool runEnded = false;

    // On the GUI thread after the run thread has ended.
    void end(QDialog *form, QTimer *timer, const std::function<void()> &refresh);
    // The close box: closes the window and answers true when the run has ended or never
    // started; otherwise stops the refresh and answers false.
    bool close(QDialog *form, QTimer *timer);
};

// Runs f on the GUI thread and waits for it; directly when called there.
void onGuiThread(const std::function<void()> &f);

// Waits ms milliseconds with the event loop running (user input held back).
void waitWithEvents(int ms);

// The system's text in a label: CR LF and lone CR become line breaks.
QString labelText(const std::string &text);

// The forms' font.
void setFormFont(QWidget *form);
// Window colour of a form or panel.
void setWindowColor(QWidget *w, veltra::TColor color);
// A gauge (0 to 100, percentage shown) and its fore colour.
QProgressBar *makeGauge(QWidget *parent, const char *name);
void setGaugeColor(QProgressBar *gauge, veltra::TColor color);
// Sets a gauge's position; positions outside its range are held at the nearest end.
void setGaugePosition(QProgressBar *gauge, int position);
// A gauge that counts from 0 to maximum shows position; below 0 it shows that the work is busy
// (no figure, the style's busy bar) until a position of 0 or more comes.
void showGauge(QProgressBar *gauge, int position, int maximum);

// While it lives, on the GUI thread: the wait cursor is up and a step counts as running
// (f_ProgressUnit::StepRunning).
class BusyScope
{
public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

    // Whether a scope is alive.
    static bool active();
};

// After a progress or status window closed: the window it was opened over (a form saving, the
// main window) has the activation again, its focus widget the keys; without a window manager no
// one else would give it back. Null or hidden: nothing happens.
void giveActivationBack(QWidget *openedOver);
// Moves a form so that it is centred on another window, or on the screen without one.
void centreOn(QWidget *form, const QWidget *other);
// The shell's main window, which owns the progress, status and result windows so that they stay
// above it whatever the window manager does; null without one. GUI thread.
QWidget *mainWindow();

// The progress windows' parts, top to bottom, 400 pixels wide.
inline constexpr int kProgressWidth = 400;
inline constexpr int kProgressMargin = 12;

// The window: a fixed-size dialog with a title and a close box in the forms' font; its parts
// are stacked without margins in the layout returned.
QVBoxLayout *progressFrame(QDialog *form, const QString &title);
// A panel without a frame.
QFrame *panel(QWidget *parent, const char *name);

// The caption band across the top (no height) holding the business name.
struct CaptionBand
{
    QFrame *band = nullptr;
    QLabel *businessName = nullptr;
};
CaptionBand addCaptionBand(QWidget *form, QVBoxLayout *layout, const QString &businessName = {});

// The running work's message over its gauge. The label is plain text of two lines' height at
// the bottom, wrapped. A panel without a name is left unnamed.
struct MessagePanel
{
    QFrame *panel = nullptr;
    QLabel *message = nullptr;
    QProgressBar *gauge = nullptr;
};
MessagePanel addMessagePanel(QWidget *form, QVBoxLayout *layout, const char *panelName,
                             const char *labelName, const QString &text, const char *gaugeName,
                             int bottomMargin);

// The total of a task list: a spacer, the total's caption and the total gauge.
struct TotalPanels
{
    QFrame *top = nullptr;
    QFrame *caption = nullptr;
    QLabel *label = nullptr;
    QFrame *progress = nullptr;
    QProgressBar *gauge = nullptr;
};
TotalPanels addTotalPanels(QWidget *form, QVBoxLayout *layout);

// The timer (tmrDisplay) that calls refresh, guarded, every interval milliseconds once started.
QTimer *refreshTimer(QObject *form, int interval, const char *where, std::function<void()> refresh);

// The skin's colours, where it sets them: the window's background, and the top bar colour on
// the gauges and the caption band.
void applySkin(QWidget *form, QWidget *captionBand, std::initializer_list<QProgressBar *> gauges);

// The task at index of a list of tasks; throws std::out_of_range outside the list.
template<class Task>
Task &taskAt(const std::vector<Task *> &tasks, int index)
{
    if (index < 0 || index >= static_cast<int>(tasks.size()))
        throw std::out_of_range("task index " + std::to_string(index) + " outside the list");
    return *tasks[static_cast<std::size_t>(index)];
}

} // namespace qelv::tolvar::ui
