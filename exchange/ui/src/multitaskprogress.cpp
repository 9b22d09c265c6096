#include "qelv/tolvarui/multitaskprogress.h"

#include "runsupport.h"

#include "qelv/keystone/globalparam.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace qelv::tolvar::f_MultitaskProgress {

namespace {

constexpr int kFormWidth = 400;
constexpr int kMargin = 12;

QFrame *panel(QWidget *parent, const char *name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

} // namespace

TTask::TTask(std::string description, void *data, TProgressRunEvent run)
    : m_description(std::move(description))
    , m_data(data)
    , m_run(std::move(run))
{}

bool TTask::Run(paramstore::SharedText &sMsg, std::atomic<int> &iPos) const
{
    return m_run ? m_run(m_data, sMsg, iPos) : false;
}

void TTaskList::AddTask(TTask &task)
{
    m_tasks.push_back(&task);
}

void TTaskList::ClearTask()
{
    m_tasks.clear();
}

int TTaskList::GetCount() const
{
    return static_cast<int>(m_tasks.size());
}

TTask &TTaskList::GetItem(int index) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("task index " + std::to_string(index) + " outside the list");
    return *m_tasks[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------------------------------------

struct Tfrm_MultiTaskProgress::Private
{
    std::vector<TTask *> tasks; // taken when the run starts
    ui::RunGate gate;
    ui::RunThread thread;
    std::atomic<int> basePosition{0};
    // The task's text and position, written on the run thread.
    paramstore::SharedText message;
    std::atomic<int> position{0};
    bool started = false;
    bool done = false;
    bool runEnded = false;
};

Tfrm_MultiTaskProgress::Tfrm_MultiTaskProgress(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Dialog"));
    ui::setFormFont(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    pnlCaption = panel(this, "pnlCaption");
    pnlCaption->setFixedSize(kFormWidth, 0);
    lbBusinessName = new QLabel(pnlCaption);
    lbBusinessName->setObjectName(QStringLiteral("lbBusinessName"));
    layout->addWidget(pnlCaption);

    auto *pnlSub = panel(this, "pnlSub");
    auto *subLayout = new QVBoxLayout(pnlSub);
    subLayout->setContentsMargins(kMargin, 10, kMargin, 6);
    subLayout->setSpacing(4);
    lblSub = new QLabel(QStringLiteral("子进度信息："), pnlSub);
    lblSub->setObjectName(QStringLiteral("lblSub"));
    lblSub->setTextFormat(Qt::PlainText);
    lblSub->setWordWrap(true);
    lblSub->setFixedSize(kFormWidth - 2 * kMargin, 30);
    lblSub->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    subLayout->addWidget(lblSub);
    GaugeSub = ui::makeGauge(pnlSub, "GaugeSub");
    subLayout->addWidget(GaugeSub);
    layout->addWidget(pnlSub);

    pnlTop = panel(this, "pnlTop");
    pnlTop->setFixedSize(kFormWidth, 6);
    layout->addWidget(pnlTop);

    pnlTotalCap = panel(this, "pnlTotalCap");
    auto *capLayout = new QVBoxLayout(pnlTotalCap);
    capLayout->setContentsMargins(kMargin, 0, kMargin, 4);
    lblMain = new QLabel(QStringLiteral("总进度："), pnlTotalCap);
    lblMain->setObjectName(QStringLiteral("lblMain"));
    lblMain->setFixedWidth(kFormWidth - 2 * kMargin);
    capLayout->addWidget(lblMain);
    layout->addWidget(pnlTotalCap);

    pnlTotalProgress = panel(this, "pnlTotalProgress");
    auto *totalLayout = new QVBoxLayout(pnlTotalProgress);
    totalLayout->setContentsMargins(kMargin, 0, kMargin, 12);
    GaugeMain = ui::makeGauge(pnlTotalProgress, "GaugeMain");
    totalLayout->addWidget(GaugeMain);
    layout->addWidget(pnlTotalProgress);

    tmrDisplay = new QTimer(this);
    tmrDisplay->setObjectName(QStringLiteral("tmrDisplay"));
    tmrDisplay->setInterval(kRefreshInterval);
    connect(tmrDisplay, &QTimer::timeout, this,
            [this] { veltra::guarded("Tfrm_MultiTaskProgress.Refresh", [this] { Refresh(); }); });

    FormCreate();
}

Tfrm_MultiTaskProgress::~Tfrm_MultiTaskProgress()
{
    d->gate.stop();
    d->thread.join();
}

void Tfrm_MultiTaskProgress::FormCreate()
{
    const keystone::GlobalParam &skin = keystone::globalParam();
    if (skin.gcFrameBackGroudColor != 0)
        ui::setWindowColor(this, skin.gcFrameBackGroudColor);
    if (skin.gclTopBarColor != 0) {
        ui::setGaugeColor(GaugeSub, skin.gclTopBarColor);
        ui::setGaugeColor(GaugeMain, skin.gclTopBarColor);
        ui::setWindowColor(pnlCaption, skin.gclTopBarColor);
    }
    d->done = false;
    GaugeSub->setRange(0, 100);
    GaugeSub->setValue(0);
    GaugeMain->setValue(0);
    d->basePosition = 0;
    d->position = 0;
}

void Tfrm_MultiTaskProgress::StartRun(const TTaskList &list)
{
    if (d->started)
        return;
    d->started = true;
    for (int i = 0; i < list.GetCount(); ++i)
        d->tasks.push_back(&list.GetItem(i));
    GaugeMain->setRange(0, static_cast<int>(d->tasks.size()) * 100);
    d->thread.start(
        this, "Tfrm_MultiTaskProgress run", [this] { RunTasks(); },
        [this] {
            veltra::guarded("Tfrm_MultiTaskProgress.OnThreadTerminate",
                            [this] { OnThreadTerminate(); });
        });
    tmrDisplay->start();
}

// On the run thread: the functions in order until one answers false or the window closed.
void Tfrm_MultiTaskProgress::RunTasks()
{
    for (std::size_t i = 0; i < d->tasks.size(); ++i) {
        if (!d->gate.pass())
            return;
        d->position = 0;
        if (!d->tasks[i]->Run(d->message, d->position))
            return;
        d->basePosition = static_cast<int>(i + 1) * 100;
    }
}

void Tfrm_MultiTaskProgress::Refresh()
{
    if (d->done)
        return;
    const int position = d->position.load();
    lblSub->setText(ui::labelText(d->message.get()));
    ui::setGaugePosition(GaugeSub, position);
    ui::setGaugePosition(GaugeMain, d->basePosition.load() + position);
}

void Tfrm_MultiTaskProgress::OnThreadTerminate()
{
    d->runEnded = true;
    if (!d->done)
        Refresh();
    d->done = true;
    tmrDisplay->stop();
    accept();
}

// Before the end: no further task starts; the window closes when the task in progress ends.
void Tfrm_MultiTaskProgress::FormClose()
{
    if (d->runEnded || !d->started) {
        accept();
        return;
    }
    d->gate.stop();
    d->done = true;
    tmrDisplay->stop();
}

void Tfrm_MultiTaskProgress::closeEvent(QCloseEvent *e)
{
    e->ignore();
    veltra::guarded("Tfrm_MultiTaskProgress.FormClose", [this] { FormClose(); });
}

void Tfrm_MultiTaskProgress::reject()
{
    veltra::guarded("Tfrm_MultiTaskProgress.FormClose", [this] { FormClose(); });
}

bool Tfrm_MultiTaskProgress::Done() const
{
    return d->done;
}

int Tfrm_MultiTaskProgress::BasePosition() const
{
    return d->basePosition.load();
}

void DoMultiTaskProgress(const TTaskList &taskList, const std::string &caption,
                         const std::string &businessName)
{
    if (taskList.GetCount() == 0)
        return;
    ui::onGuiThread([&] {
        Tfrm_MultiTaskProgress form;
        form.setWindowTitle(QString::fromStdString(caption));
        form.lbBusinessName->setText(QString::fromStdString(businessName));
        if (taskList.GetCount() == 1) {
            form.pnlTop->hide();
            form.pnlTotalCap->hide();
            form.pnlTotalProgress->hide();
        }
        ui::centreOn(&form, nullptr);
        form.StartRun(taskList);
        form.exec();
    });
}

} // namespace qelv::tolvar::f_MultitaskProgress
