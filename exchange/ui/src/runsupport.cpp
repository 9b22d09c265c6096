#include "runsupport.h"

#include "qelv/veltra/veltracommon.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace qelv::tolvar::ui {

bool RunGate::pass()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_paused || m_stopped; });
    return !m_stopped;
}

void RunGate::pause()
{
    std::lock_guard lock(m_mutex);
    m_paused = true;
}

void RunGate::resume()
{
    {
        std::lock_guard lock(m_mutex);
        m_paused = false;
    }
    m_changed.notify_all();
}

void RunGate::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

bool RunGate::stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

RunThread::~RunThread()
{
    join();
}

void RunThread::start(QObject *context, const char *where, std::function<void()> body,
                      std::function<void()> onEnd)
{
    join();
    m_thread = std::thread([context, where, body = std::move(body), onEnd = std::move(onEnd)] {
        veltra::guarded(where, body);
        // The owner joins this thread before context is destroyed, so context is alive here.
        QMetaObject::invokeMethod(context, onEnd, Qt::QueuedConnection);
    });
}

void RunThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void onGuiThread(const std::function<void()> &f)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
    else
        f();
}

void waitWithEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString labelText(const std::string &text)
{
    QString t = QString::fromStdString(text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t;
}

void setFormFont(QWidget *form)
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    form->setFont(f);
}

void setWindowColor(QWidget *w, veltra::TColor color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, veltra::toQColor(color));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

QProgressBar *makeGauge(QWidget *parent, const char *name)
{
    auto *g = new QProgressBar(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setRange(0, 100);
    g->setValue(0);
    g->setTextVisible(true);
    g->setAlignment(Qt::AlignCenter);
    g->setFixedHeight(18);
    return g;
}

void setGaugeColor(QProgressBar *gauge, veltra::TColor color)
{
    QPalette pal = gauge->palette();
    pal.setColor(QPalette::Highlight, veltra::toQColor(color));
    gauge->setPalette(pal);
}

void setGaugePosition(QProgressBar *gauge, int position)
{
    gauge->setValue(std::clamp(position, gauge->minimum(), gauge->maximum()));
}

void centreOn(QWidget *form, const QWidget *other)
{
    form->adjustSize();
    QRect area;
    if (other && other->isVisible())
        area = other->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
}

} // namespace qelv::tolvar::ui
