/*
 * Runs one caller-supplied function on its own thread behind a modal dialog and mirrors the text
 * and position it writes into the dialog's label and gauge. DoProgress builds the form on the GUI
 * thread and sets the title, business name and gauge range. StartRun then starts the thread and
 * the display timer, and exec() blocks. The two threads share only the Private block: the function
 * writes message and position, and Refresh reads them on each timer tick. OnThreadTerminate hands
 * the thread's end to the run helper, and every close request goes through FormClose.
 */
#include "qelv/tolvarui/simpleprogress.h"

#include "runsupport.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace qelv::tolvar::f_SimpleProgress {

// Shared by the GUI thread and the run thread; the destructor joins the thread before this block
// is destroyed.
struct Tfrm_SimpleProgress::Private
{
    ui::RunThread thread;
    // Passed unchanged to the function; the form itself does not read it.
    void *data = nullptr;
    // The function's text and position, written on the run thread.
    paramstore::SharedText message;
    // Atomic because the run thread writes it while timer ticks read it.
    std::atomic<int> position{0};
    ui::SelfClosingRun run;
};

Tfrm_SimpleProgress::Tfrm_SimpleProgress(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    auto *layout = ui::progressFrame(this, QStringLiteral("系统进度信息"));
    const ui::CaptionBand caption = ui::addCaptionBand(this, layout);
    pnlCaption = caption.band;
    lbBusinessName = caption.businessName;
    const ui::MessagePanel message = ui::addMessagePanel(this, layout, nullptr, "lblMsg",
                                                         QStringLiteral("子进程信息："),
                                                         "GaugeMain", 12);
    lblMsg = message.message;
    GaugeMain = message.gauge;
    tmrDisplay = ui::refreshTimer(this, kRefreshInterval, "Tfrm_SimpleProgress.Refresh",
                                  [this] { Refresh(); });

    FormCreate();
}

Tfrm_SimpleProgress::~Tfrm_SimpleProgress()
{
    d->thread.join();
}

void Tfrm_SimpleProgress::FormCreate()
{
    ui::applySkin(this, pnlCaption, {GaugeMain});
    // Cleared so that Refresh, which returns once done is set, updates the display.
    d->run.done = false;
    lblMsg->clear();
}

void Tfrm_SimpleProgress::StartRun(void *data, TProgressRunEvent run)
{
    // A form starts its function at most once; later calls do nothing.
    if (d->run.started)
        return;
    d->run.started = true;
    d->data = data;
    d->thread.start(
        this, "Tfrm_SimpleProgress run",
        [this, run = std::move(run)] {
            // An empty function still lets the thread end, so the end handling runs.
            if (run)
                run(d->data, d->message, d->position);
        },
        [this] {
            veltra::guarded("Tfrm_SimpleProgress.OnThreadTerminate",
                            [this] { OnThreadTerminate(); });
        });
    tmrDisplay->start();
}

void Tfrm_SimpleProgress::Refresh()
{
    if (d->run.done)
        return;
    lblMsg->setText(ui::labelText(d->message.get()));
    ui::setGaugePosition(GaugeMain, d->position.load());
}

void Tfrm_SimpleProgress::OnThreadTerminate()
{
    d->run.end(this, tmrDisplay, [this] { Refresh(); });
}

// Before the end: the refresh stops; the window closes when the function has returned.
void Tfrm_SimpleProgress::FormClose()
{
    d->run.close(this, tmrDisplay);
}

void Tfrm_SimpleProgress::closeEvent(QCloseEvent *e)
{
    // Qt must not close the window on its own; FormClose decides.
    e->ignore();
    veltra::guarded("Tfrm_SimpleProgress.FormClose", [this] { FormClose(); });
}

void Tfrm_SimpleProgress::reject()
{
    veltra::guarded("Tfrm_SimpleProgress.FormClose", [this] { FormClose(); });
}

bool Tfrm_SimpleProgress::Done() const
{
    return d->run.done;
}

void DoProgress(void *data, TProgressRunEvent run, int max, const std::string &caption,
                const std::string &businessName, bool)
{
    ui::onGuiThread([&] {
        // The form lives in this frame: exec() returns after the window closes, and the destructor
        // then joins the run thread.
        Tfrm_SimpleProgress form(ui::mainWindow());
        form.setWindowTitle(QString::fromStdString(caption));
        form.lbBusinessName->setText(QString::fromStdString(businessName));
        form.GaugeMain->setRange(0, max);
        ui::centreOn(&form, nullptr);
        form.StartRun(data, std::move(run));
        form.exec();
    });
}

} // namespace qelv::tolvar::f_SimpleProgress
