#pragma once

// The status window: one borderless, stay-on-top window with a line of text that a module
// shows while it works on the GUI thread. At most one exists.

#include "qelv/tolvarui/global.h"

#include <QWidget>

#include <functional>
#include <string>

class QFrame;
class QLabel;

namespace qelv::tolvar::f_Status {

class TOLVARUI_EXPORT Tfrm_Status : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 294;
    static constexpr int kClientHeight = 69;

    explicit Tfrm_Status(QWidget *parent = nullptr);

    QFrame *pnlStatus = nullptr;
    QLabel *lblStatus = nullptr;
};

// Shows the status window (created on first use) with text, then waits 100 ms with the event
// loop running so that the text can be read before the caller's work goes on. Called off the
// GUI thread, it runs on the GUI thread and the caller waits.
TOLVARUI_EXPORT void SplashStatus(const std::string &text);
// Closes and frees the status window; nothing happens without one.
TOLVARUI_EXPORT void CloseSplash();
// A long step of work that the status window names: the window shows text while work runs once
// on a thread of its own, and closes when work has returned. Meanwhile the wait cursor is up,
// the windows repaint, and the status window is modal, so that nothing else can be started.
// Work may ask or tell the operator (the message boxes come to the GUI thread) and show the
// status window again (modal too). Returns once work has returned; an exception from work is
// reported through the notifier. GUI thread.
TOLVARUI_EXPORT void RunWithStatus(const std::string &text, const std::function<void()> &work);

} // namespace qelv::tolvar::f_Status
