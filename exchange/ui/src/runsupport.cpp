/*
 * Implements the pieces the progress windows share: the gate a run thread passes between tasks,
 * the thread that runs the body and queues its end back to the window, and the window that closes
 * itself at the end. A process-wide counter of busy scopes tells whether a step is running and
 * keeps the wait cursor up. The remaining functions build and colour the stacked panels, gauges
 * and refresh timer, and place windows and return activation.
 */
#include "runsupport.h"

#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/veltra/veltracommon.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace qelv::tolvar::ui {

// Blocks while paused and not stopped. A stop wins over a pause: paused and stopped answers false
// at once.
bool RunGate::pass()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_paused || m_stopped; });
    return !m_stopped;
}

// No notify is needed, since a waiter only has to wake when the pause is lifted or the gate is
// stopped.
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
    // Notified after the lock is released, so the woken thread does not block on it right away.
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

// Joins any earlier thread first, so a second start waits for the first body to finish.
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

// The final refresh is skipped once close has set done. The window closes in either case.
void SelfClosingRun::end(QDialog *form, QTimer *timer, const std::function<void()> &refresh)
{
    runEnded = true;
    if (!done)
        refresh();
    done = true;
    timer->stop();
    form->accept();
}

// Not started or already ended: the window closes now. Otherwise the refresh stops and the window
// stays until end closes it.
bool SelfClosingRun::close(QDialog *form, QTimer *timer)
{
    if (runEnded || !started) {
        form->accept();
        return true;
    }
    done = true;
    timer->stop();
    return false;
}

void onGuiThread(const std::function<void()> &f)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object, or on its thread, f runs directly; from any other thread the
    // call blocks until f has run on the GUI thread.
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
    else
        f();
}

void waitWithEvents(int ms)
{
    // A local loop that the single-shot timer quits after ms milliseconds.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString labelText(const std::string &text)
{
    QString t = QString::fromStdString(text);
    // CR LF has to go first; otherwise the lone-CR pass would turn each CR LF into two breaks. For
    // example "a\r\nb\rc" becomes "a\nb\nc".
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
    // Without auto fill, a child widget would not paint the palette's window colour.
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
    // For example, with a range of 0 to 300, a position of 350 is shown as 300 and -5 as 0.
    gauge->setValue(std::clamp(position, gauge->minimum(), gauge->maximum()));
}

void showGauge(QProgressBar *gauge, int position, int maximum)
{
    // A range of 0 to 0 makes the progress bar show its busy animation instead of a figure.
    if (position < 0) {
        gauge->setRange(0, 0);
        return;
    }
    gauge->setRange(0, maximum);
    // A position beyond maximum is shown as full: 150 with a maximum of 100 shows 100.
    gauge->setValue(std::min(position, maximum));
}

namespace {

// A count rather than a flag, so nested scopes work; each scope also pushes one override cursor
// and pops it again.
int g_busyScopes = 0;

} // namespace

BusyScope::BusyScope()
{
    ++g_busyScopes;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyScope::~BusyScope()
{
    QApplication::restoreOverrideCursor();
    --g_busyScopes;
}

bool BusyScope::active()
{
    return g_busyScopes > 0;
}

void giveActivationBack(QWidget *openedOver)
{
    // Does nothing when the window has already been activated again.
    if (!openedOver || !openedOver->isVisible() || QApplication::activeWindow() == openedOver)
        return;
    openedOver->activateWindow();
    // The activation comes through the event loop: here, before the caller goes on.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QWidget *mainWindow()
{
    QWidget *client = keystone::GetgsMainFrameParentForm();
    // The top-level window around the shell's client form, not the client itself.
    return client ? client->window() : nullptr;
}

void centreOn(QWidget *form, const QWidget *other)
{
    // Sized first so that the width and height used for centring are final.
    form->adjustSize();
    QRect area;
    if (other && other->isVisible())
        area = other->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no visible window and no screen the area stays invalid, and the form is not moved.
    if (area.isValid())
        form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
}

QVBoxLayout *progressFrame(QDialog *form, const QString &title)
{
    form->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint);
    form->setWindowTitle(title);
    setFormFont(form);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window takes the size of its laid-out parts and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return layout;
}

QFrame *panel(QWidget *parent, const char *name)
{
    auto *f = new QFrame(parent);
    if (name)
        f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

CaptionBand addCaptionBand(QWidget *form, QVBoxLayout *layout, const QString &businessName)
{
    CaptionBand c;
    c.band = panel(form, "pnlCaption");
    // Zero height keeps the band and its label out of sight while they remain available for the
    // skin colour and the caption text.
    c.band->setFixedSize(kProgressWidth, 0);
    c.businessName = new QLabel(businessName, c.band);
    c.businessName->setObjectName(QStringLiteral("lbBusinessName"));
    layout->addWidget(c.band);
    return c;
}

MessagePanel addMessagePanel(QWidget *form, QVBoxLayout *layout, const char *panelName,
                             const char *labelName, const QString &text, const char *gaugeName,
                             int bottomMargin)
{
    MessagePanel m;
    m.panel = panel(form, panelName);
    auto *inner = new QVBoxLayout(m.panel);
    inner->setContentsMargins(kProgressMargin, 10, kProgressMargin, bottomMargin);
    inner->setSpacing(4);
    m.message = new QLabel(text, m.panel);
    m.message->setObjectName(QString::fromLatin1(labelName));
    m.message->setTextFormat(Qt::PlainText);
    m.message->setWordWrap(true);
    m.message->setFixedSize(kProgressWidth - 2 * kProgressMargin, 30);
    m.message->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    inner->addWidget(m.message);
    m.gauge = makeGauge(m.panel, gaugeName);
    inner->addWidget(m.gauge);
    layout->addWidget(m.panel);
    return m;
}

TotalPanels addTotalPanels(QWidget *form, QVBoxLayout *layout)
{
    TotalPanels t;
    t.top = panel(form, "pnlTop");
    t.top->setFixedSize(kProgressWidth, 6);
    layout->addWidget(t.top);

    t.caption = panel(form, "pnlTotalCap");
    auto *capLayout = new QVBoxLayout(t.caption);
    capLayout->setContentsMargins(kProgressMargin, 0, kProgressMargin, 4);
    t.label = new QLabel(QStringLiteral("总进度："), t.caption);
    t.label->setObjectName(QStringLiteral("lblMain"));
    t.label->setFixedWidth(kProgressWidth - 2 * kProgressMargin);
    capLayout->addWidget(t.label);
    layout->addWidget(t.caption);

    t.progress = panel(form, "pnlTotalProgress");
    auto *totalLayout = new QVBoxLayout(t.progress);
    totalLayout->setContentsMargins(kProgressMargin, 0, kProgressMargin, 12);
    t.gauge = makeGauge(t.progress, "GaugeMain");
    totalLayout->addWidget(t.gauge);
    layout->addWidget(t.progress);
    return t;
}

QTimer *refreshTimer(QObject *form, int interval, const char *where, std::function<void()> refresh)
{
    // Parented to the form, so it is deleted with it; it does not run until started.
    auto *timer = new QTimer(form);
    timer->setObjectName(QStringLiteral("tmrDisplay"));
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, form,
                     [where, refresh = std::move(refresh)] { veltra::guarded(where, refresh); });
    return timer;
}

void applySkin(QWidget *form, QWidget *captionBand, std::initializer_list<QProgressBar *> gauges)
{
    const keystone::GlobalParam &skin = keystone::globalParam();
    // A zero colour in the skin counts as unset and leaves the form's own colour.
    if (skin.gcFrameBackGroudColor != 0)
        setWindowColor(form, skin.gcFrameBackGroudColor);
    if (skin.gclTopBarColor != 0) {
        for (QProgressBar *gauge : gauges)
            setGaugeColor(gauge, skin.gclTopBarColor);
        setWindowColor(captionBand, skin.gclTopBarColor);
    }
}

} // namespace qelv::tolvar::ui
