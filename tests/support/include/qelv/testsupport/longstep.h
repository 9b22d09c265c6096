#pragma once

// What the windows show while a long step's work runs off the window's thread, looked at from
// inside the work: a seam the work calls (its connection, say) looks once when armed, at its
// first call from another thread than the window's (calls on the window's thread pass), on the
// window's thread, at the override cursor, the progress window in front and whether a second
// step can start; then asks a window to repaint and holds the work until it has. A step whose
// work runs on the window's thread is never seen.
//
//   qelv::testsupport::StepLook look;
//   services.connection = [&] { look.seam(); return con; };
//   look.watch(&page);
//   look.armed = true; // the next call of the seam from the work looks
//   ... run the step ...
//   EXPECT_EQ(look.cursor, Qt::WaitCursor);

#include "qelv/tolvarui/progressunit.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace qelv::testsupport {

// Counts the paint events a widget gets.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *w) { w->installEventFilter(this); }
    std::atomic<int> paints{0};

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct StepLook
{
    // Written on the seam's thread, which need not be the work's (a test server's, say).
    std::atomic<bool> armed{false};
    std::atomic<bool> seen{false}; // the seam was called off the window's thread
    std::atomic<bool> repainted{false};
    // Written on the window's thread.
    int cursor = -1;  // the override cursor's shape, -1 without one
    QString progress; // the title of the progress window in front
    bool secondStepRefused = false;
    // Runs on the window's thread with the looks above (a test's own look).
    std::function<void()> more;

    // The window whose repaint is waited for.
    void watch(QWidget *w)
    {
        m_window = w;
        m_count = std::make_unique<PaintCount>(w);
    }

    // Called from the seam: looks once after armed was set, off the window's thread.
    void seam()
    {
        if (QThread::currentThread() != qApp->thread() && armed.exchange(false))
            look();
    }

    // Ready to look at the next step.
    void reset()
    {
        seen = false;
        repainted = false;
        secondStepRefused = false;
        cursor = -1;
        progress.clear();
    }

private:
    void look()
    {
        seen = true;
        int before = 0;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                const QCursor *c = QApplication::overrideCursor();
                cursor = c ? c->shape() : -1;
                if (QWidget *modal = QApplication::activeModalWidget();
                    modal && modal->isVisible() &&
                    qobject_cast<tolvar::f_ProgressUnit::Tfrm_Progress *>(modal))
                    progress = modal->windowTitle();
                secondStepRefused = !tolvar::f_ProgressUnit::RunStep("again", [] {});
                if (more)
                    more();
                if (m_window) {
                    before = m_count->paints;
                    m_window->update();
                }
            },
            Qt::BlockingQueuedConnection);
        if (!m_window)
            return;
        // The window paints again while the work waits here.
        for (int i = 0; i < 6000 && m_count->paints <= before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        repainted = m_count->paints > before;
    }

    QPointer<QWidget> m_window;
    std::unique_ptr<PaintCount> m_count;
};

} // namespace qelv::testsupport
