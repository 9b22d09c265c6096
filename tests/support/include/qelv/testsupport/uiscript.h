#pragma once

// Helpers for driving modal windows from a test: the application object, a script of steps
// polled on the GUI thread while a modal call runs, and a thread-safe record of what tasks did.

#include "qelv/message/msgdlg.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qelv::tolvar::test {

// Typed into a widget as an operator types: Latin keys one by one, Chinese committed by the
// input method.
inline void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(w, c.toLatin1());
            continue;
        }
        QInputMethodEvent commit;
        commit.setCommitString(c);
        QApplication::sendEvent(w, &commit);
    }
}

// Runs fn on the modal dialog named name as soon as it shows.
inline void onDialog(const QString &name, std::function<void(QDialog *)> fn)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, name, fn] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dlg && dlg->objectName() == name) {
            timer->stop();
            timer->deleteLater();
            fn(dlg);
        }
    });
    timer->start(20);
}

inline void app()
{
    static int argc = 1;
    static char name[] = "tolvarui_tests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

// The visible top-level window of type T, or null.
template<class T>
T *window()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

// The open message dialog whose text starts with text, or null.
inline message::Tfrm_MsgDlg *msgDlg(const QString &text)
{
    auto *dlg = window<message::Tfrm_MsgDlg>();
    return dlg && dlg->lblMsg->text().startsWith(text) ? dlg : nullptr;
}

inline void click(veltra::TModalSpeedButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Steps run one after another on the GUI thread (polled every 5 ms, also inside modal loops):
// each waits until its condition holds, then acts. Past the deadline the test fails and every
// modal window is closed, so a call that would hang returns.
class Script
{
public:
    explicit Script(int deadlineMs = 20000)
        : s(std::make_shared<State>())
    {
        s->deadline = deadlineMs;
        s->clock.start();
        s->timer.setInterval(5);
        std::weak_ptr<State> weak = s;
        QObject::connect(&s->timer, &QTimer::timeout, [weak] {
            if (auto st = weak.lock())
                tick(st);
        });
        s->timer.start();
    }
    ~Script() { s->timer.stop(); }

    Script &when(std::function<bool()> condition, std::function<void()> action)
    {
        s->steps.emplace_back(std::move(condition), std::move(action));
        return *this;
    }
    bool finished() const { return s->next == s->steps.size() && !s->pending; }

private:
    struct State
    {
        std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps;
        std::size_t next = 0;
        bool pending = false;
        QElapsedTimer clock;
        int deadline = 0;
        QTimer timer;
    };

    // An action runs from a timer of its own: a timer does not fire again while its handler
    // is inside a modal loop, and the steps must go on while an action waits in one.
    static void tick(const std::shared_ptr<State> &sp)
    {
        State &st = *sp;
        if (!st.pending && st.next < st.steps.size() && st.steps[st.next].first()) {
            st.pending = true;
            std::weak_ptr<State> weak = sp;
            QTimer::singleShot(0, [weak, action = st.steps[st.next].second] {
                if (auto s = weak.lock()) {
                    s->pending = false;
                    action();
                }
            });
            ++st.next;
        }
        if (st.next < st.steps.size() && st.clock.elapsed() > st.deadline) {
            ADD_FAILURE() << "step " << st.next << " never came";
            st.timer.stop();
            while (auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                w->done(QDialog::Rejected);
        }
    }

    std::shared_ptr<State> s;
};

using Clock = std::chrono::steady_clock;

// What the tasks did, in order, from any thread.
class Record
{
public:
    void add(const std::string &event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    bool has(const std::string &event) const
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits on a worker thread until condition holds; false after ms.
inline bool waitOn(const std::function<bool()> &condition, int ms = 20000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        sleepMs(2);
    }
    return true;
}

} // namespace qelv::tolvar::test
