/*
 * Gives the module's pages a shared frame: a bold title, a row of buttons packed to the left, the
 * page's content, and a red note under it. Pages add content through addContent and buttons
 * through addButton; both insert before the item that must stay last (the note, the bar's
 * stretch). RunLong runs work under a progress step, or directly if the step does not run it.
 * NoticesOnWindowThread makes the two business notices run on the application's thread even when
 * they are raised from another thread, and waits for them there.
 */
#include "qelv/tally/pages.h"

#include "internal.h"

#include "qelv/core/guard.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

namespace qelv::tally {

namespace {

// The note under a page's content: wrapped, from its top, and never taller than a few lines in
// its font, so that however long its text, the page (and the main window it docks in) keeps
// within the screen.
class NoteLabel : public QLabel
{
public:
    // With a line spacing of 20 pixels and no margins the note is at most 160 pixels high; longer
    // text does not make it taller.
    static constexpr int kLines = 8;

    explicit NoteLabel(QWidget *parent)
        : QLabel(parent)
    {
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The bound is set here and set again from changeEvent, since it depends on the font's
        // line spacing.
        bound();
    }

protected:
    void changeEvent(QEvent *e) override
    {
        QLabel::changeEvent(e);
        // The base class applies the new font or style first, so the bound is measured again with
        // the new lineSpacing.
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            bound();
    }

private:
    void bound()
    {
        const QMargins m = contentsMargins();
        // margin() is QLabel's own margin, counted on both sides, on top of the widget's contents
        // margins.
        setMaximumHeight(kLines * fontMetrics().lineSpacing() + m.top() + m.bottom() +
                         2 * margin());
    }
};

} // namespace

// Sets the shared current message and runs work as one progress step under the caption.
void RunLong(const std::string &caption, const std::string &text, const std::function<void()> &work)
{
    const auto run = [&] {
        // Set inside run so that both the progress path and the direct path set it before the work
        // starts.
        paramstore::gsPCurrentMsg = text;
        work();
    };
    // When RunStep answers false, the work runs here instead, on the caller's thread.
    if (!tolvar::f_ProgressUnit::RunStep(caption, run))
        run();
}

// Takes the services by value and gives back a copy whose declarationChanged and taxpayersChanged
// notices always run on the application's thread.
BusinessServices NoticesOnWindowThread(BusinessServices services)
{
    const auto wrap = [](std::function<void()> &notice) {
        // An unset notice stays unset, so a caller that tests it still finds it empty.
        if (!notice)
            return;
        // The original is moved out before the slot is replaced, so the wrapper owns it.
        std::function<void()> inner = std::move(notice);
        notice = [inner] {
            QCoreApplication *app = QCoreApplication::instance();
            // With no application object, or on its thread already, the notice runs directly.
            if (!app || QThread::currentThread() == app->thread()) {
                inner();
                return;
            }
            // The blocking connection makes the calling thread wait until the notice has run,
            // which is why capturing by reference is enough. A failure inside it is logged by
            // guarded, not thrown back to the caller.
            QMetaObject::invokeMethod(
                app, [&] { guarded("BusinessServices notice", inner, NoticeKind::Logged); },
                Qt::BlockingQueuedConnection);
        };
    };
    wrap(services.declarationChanged);
    wrap(services.taxpayersChanged);
    return services;
}

BusinessPage::BusinessPage(QWidget *parent, const QString &title)
    : Tfrm_Custom(parent)
{
    ModuleToolbar->hide();
    auto *layout = contentLayout();
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    lblTitle = new QLabel(title, this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont f = lblTitle->font();
    f.setBold(true);
    f.setPixelSize(14);
    lblTitle->setFont(f);
    layout->addWidget(lblTitle);
    buttonBar = new QWidget(this);
    auto *bar = new QHBoxLayout(buttonBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);
    // The trailing stretch keeps the buttons packed to the left; addButton inserts each new button
    // before it.
    bar->addStretch(1);
    layout->addWidget(buttonBar);
    // The note goes under the page's content: appearing or growing, it leaves the grid where the
    // operator points.
    lblNote = new NoteLabel(this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setStyleSheet(QStringLiteral("color: #C00000;"));
    lblNote->hide();
    layout->addWidget(lblNote);
}

void BusinessPage::addContent(QWidget *content)
{
    // Inserted just above the note with stretch 1, so the content takes the spare height and the
    // note stays last.
    contentLayout()->insertWidget(contentLayout()->indexOf(lblNote), content, 1);
}

veltra::TModalSpeedButton *BusinessPage::addButton(const char *name, const QString &caption)
{
    auto *b = new veltra::TModalSpeedButton(buttonBar);
    b->setObjectName(QString::fromLatin1(name));
    b->SetCaption(caption);
    b->setFixedSize(90, 27);
    auto *bar = static_cast<QHBoxLayout *>(buttonBar->layout());
    // count() - 1 is the stretch's position. With two buttons already added it is 2, so the third
    // lands after them and before the stretch.
    bar->insertWidget(bar->count() - 1, b);
    return b;
}

QString BusinessPage::workText(const WorkMonth &work)
{
    // The order decides the label: a back-entry month shows 补录 even when it is also a self-check
    // or sblx is 1.
    const QString kind = work.backEntry           ? QStringLiteral("补录")
                         : work.selfCheck()       ? QStringLiteral("自查")
                         : work.sblx == 1         ? QStringLiteral("修正")
                                                  : QStringLiteral("正常");
    return QStringLiteral("所得月份：%1年%2月  %3")
        .arg(QString::fromStdString(work.sdyf.substr(0, 4)),
             QString::fromStdString(work.sdyf.size() >= 6 ? work.sdyf.substr(4, 2) : ""), kind);
}

// The base page does nothing. Pages that follow the work month override this.
void BusinessPage::FollowWork(bool) {}

void BusinessPage::BroughtForward()
{
    // Not while an exchange runs: the page would read (and might ask) meanwhile; it follows
    // when it comes forward again afterwards.
    if (!hostedforms::ClosesUnattended())
        FollowWork();
}

void BusinessPage::setNote(const QString &text)
{
    lblNote->setText(text);
    // An empty text hides the note, so it takes no height.
    lblNote->setVisible(!text.isEmpty());
}

} // namespace qelv::tally
