/*
 * Shows a small frameless, always-on-top window with one line of status text, kept in a single
 * guarded pointer so that successive calls reuse it. SplashStatus makes the window on first use
 * and updates its text, and CloseSplash deletes it. RunWithStatus runs work on its own thread
 * under a modal status window, while a local event loop keeps the GUI live. g_modal matters only
 * when a window is created, so RunWithStatus closes any earlier one first and clears the flag when
 * done.
 */
#include "qelv/tolvarui/status.h"

#include "runsupport.h"

#include "qelv/keystone/globalparam.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>

namespace qelv::tolvar::f_Status {

namespace {

constexpr int kWait = 100;

QPointer<Tfrm_Status> &window()
{
    // QPointer turns null if the window is deleted elsewhere, for example with its parent, so the
    // next SplashStatus creates a new one.
    static QPointer<Tfrm_Status> w;
    return w;
}

// Whether a window made now is modal: RunWithStatus runs.
bool g_modal = false;

} // namespace

Tfrm_Status::Tfrm_Status(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Tfrm_Status"));
    ui::setFormFont(this);
    setFixedSize(kClientWidth, kClientHeight);
    pnlStatus = new QFrame(this);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlStatus->setGeometry(0, 0, kClientWidth, kClientHeight);
    lblStatus = new QLabel(pnlStatus);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(12, 24, 269, 33);
    lblStatus->setWordWrap(true);
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const veltra::TColor back = keystone::globalParam().gcFrameBackGroudColor;
    if (back != 0)
        ui::setWindowColor(this, back);
    lblStatus->clear();
}

void SplashStatus(const std::string &text)
{
    ui::onGuiThread([&] {
        QPointer<Tfrm_Status> &w = window();
        if (!w) {
            w = new Tfrm_Status(ui::mainWindow());
            if (g_modal)
                w->setWindowModality(Qt::ApplicationModal);
            ui::centreOn(w, nullptr);
        }
        w->show();
        w->lblStatus->setText(ui::labelText(text));
        w->repaint();
        ui::waitWithEvents(kWait);
    });
}

void CloseSplash()
{
    ui::onGuiThread([] {
        QPointer<Tfrm_Status> &w = window();
        if (!w)
            return;
        w->close();
        delete w.data();
        w = nullptr;
    });
}

void RunWithStatus(const std::string &text, const std::function<void()> &work)
{
    const ui::BusyScope busy;
    const QPointer<QWidget> openedOver = QApplication::activeWindow();
    CloseSplash(); // one shown before is not modal
    g_modal = true;
    {
        // The guard clears the flag and closes the window even if the waiting ends by an
        // exception.
        const auto done = qScopeGuard([] {
            g_modal = false;
            CloseSplash();
        });
        SplashStatus(text);
        QEventLoop loop;
        ui::RunThread thread;
        // The end callback quits the loop; join then waits for the thread itself before the guard
        // closes the window.
        thread.start(&loop, "RunWithStatus", work, [&loop] { loop.quit(); });
        loop.exec();
        thread.join();
    }
    // Activation goes back to the window that was active when the work began; it is held by
    // QPointer in case that window was deleted meanwhile.
    ui::giveActivationBack(openedOver);
}

} // namespace qelv::tolvar::f_Status
