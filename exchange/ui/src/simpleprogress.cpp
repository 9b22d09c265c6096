#include "qelv/tolvarui/simpleprogress.h"

#include "runsupport.h"

#include "qelv/keystone/globalparam.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qelv::tolvar::f_SimpleProgress {

namespace {

constexpr int kFormWidth = 400;
constexpr int kMargin = 12;

} // namespace

struct Tfrm_SimpleProgress::Private
{
    ui::RunThread thread;
    void *data = nullptr;
    // The function's text and position, written on the run thread.
    paramstore::SharedText message;
    std::atomic<int> position{0};
    bool started = false;
    bool done = false;
    bool runEnded = false;
};

Tfrm_SimpleProgress::Tfrm_SimpleProgress(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("系统进度信息"));
    ui::setFormFont(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    pnlCaption = new QFrame(this);
    pnlCaption->setObjectName(QStringLiteral("pnlCaption"));
    pnlCaption->setFixedSize(kFormWidth, 0);
    lbBusinessName = new QLabel(pnlCaption);
    lbBusinessName->setObjectName(QStringLiteral("lbBusinessName"));
    layout->addWidget(pnlCaption);

    auto *body = new QFrame(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(kMargin, 10, kMargin, 12);
    bodyLayout->setSpacing(4);
    lblMsg = new QLabel(QStringLiteral("子进程信息："), body);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setTextFormat(Qt::PlainText);
    lblMsg->setWordWrap(true);
    lblMsg->setFixedSize(kFormWidth - 2 * kMargin, 30);
    lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    bodyLayout->addWidget(lblMsg);
    GaugeMain = ui::makeGauge(body, "GaugeMain");
    bodyLayout->addWidget(GaugeMain);
    layout->addWidget(body);

    tmrDisplay = new QTimer(this);
    tmrDisplay->setObjectName(QStringLiteral("tmrDisplay"));
    tmrDisplay->setInterval(kRefreshInterval);
    connect(tmrDisplay, &QTimer::timeout, this,
            [this] { veltra::guarded("Tfrm_SimpleProgress.Refresh", [this] { Refresh(); }); });

    FormCreate();
}

Tfrm_SimpleProgress::~Tfrm_SimpleProgress()
{
    d->thread.join();
}

void Tfrm_SimpleProgress::FormCreate()
{
    const keystone::GlobalParam &skin = keystone::globalParam();
    if (skin.gcFrameBackGroudColor != 0)
        ui::setWindowColor(this, skin.gcFrameBackGroudColor);
    if (skin.gclTopBarColor != 0) {
        ui::setGaugeColor(GaugeMain, skin.gclTopBarColor);
        ui::setWindowColor(pnlCaption, skin.gclTopBarColor);
    }
    d->done = false;
    lblMsg->clear();
}

void Tfrm_SimpleProgress::StartRun(void *data, TProgressRunEvent run)
{
    if (d->started)
        return;
    d->started = true;
    d->data = data;
    d->thread.start(
        this, "Tfrm_SimpleProgress run",
        [this, run = std::move(run)] {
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
    if (d->done)
        return;
    lblMsg->setText(ui::labelText(d->message.get()));
    ui::setGaugePosition(GaugeMain, d->position.load());
}

void Tfrm_SimpleProgress::OnThreadTerminate()
{
    d->runEnded = true;
    if (!d->done)
        Refresh();
    d->done = true;
    tmrDisplay->stop();
    accept();
}

// Before the end: the refresh stops; the window closes when the function has returned.
void Tfrm_SimpleProgress::FormClose()
{
    if (d->runEnded || !d->started) {
        accept();
        return;
    }
    d->done = true;
    tmrDisplay->stop();
}

void Tfrm_SimpleProgress::closeEvent(QCloseEvent *e)
{
    e->ignore();
    veltra::guarded("Tfrm_SimpleProgress.FormClose", [this] { FormClose(); });
}

void Tfrm_SimpleProgress::reject()
{
    veltra::guarded("Tfrm_SimpleProgress.FormClose", [this] { FormClose(); });
}

bool Tfrm_SimpleProgress::Done() const
{
    return d->done;
}

void DoProgress(void *data, TProgressRunEvent run, int max, const std::string &caption,
                const std::string &businessName, bool)
{
    ui::onGuiThread([&] {
        Tfrm_SimpleProgress form;
        form.setWindowTitle(QString::fromStdString(caption));
        form.lbBusinessName->setText(QString::fromStdString(businessName));
        form.GaugeMain->setRange(0, max);
        ui::centreOn(&form, nullptr);
        form.StartRun(data, std::move(run));
        form.exec();
    });
}

} // namespace qelv::tolvar::f_SimpleProgress
