#pragma once

// What the progress windows share: the gate a run thread passes between tasks, the run thread
// itself, and small helpers for building and showing the windows.

#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class QObject;
class QProgressBar;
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
// Moves a form so that it is centred on another window, or on the screen without one.
void centreOn(QWidget *form, const QWidget *other);

} // namespace qelv::tolvar::ui
