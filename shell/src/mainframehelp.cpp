// Tfrm_MainFrame: the help pane. The help bar under the client panel with its toggle, the pane
// with the help page of the active tab, and the dragging of the bar that sizes the pane.

#include "formtabs.h"
#include "mainframe.h"
#include "shellstate.h"

#include "qelv/core/paths.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qelv::shell {

// Builds two hidden widgets and adds them to the layout in order: the 23-pixel help bar with its
// toggle and stretching title, then the 172-pixel pane holding the page browser. The bar's event
// filter lets drags on it reach helpBarEvent.
void Tfrm_MainFrame::buildHelpPane(QWidget *parent, QVBoxLayout *layout)
{
    HelpSplitter = new QWidget(parent);
    HelpSplitter->setObjectName(QStringLiteral("HelpSplitter"));
    HelpSplitter->setFixedHeight(23);
    HelpSplitter->setAutoFillBackground(true);
    QPalette hp = HelpSplitter->palette();
    hp.setColor(QPalette::Window, QColor(202, 220, 241));
    HelpSplitter->setPalette(hp);
    auto *helpBarLayout = new QHBoxLayout(HelpSplitter);
    helpBarLayout->setContentsMargins(4, 0, 4, 0);
    tbtnHelp = new QToolButton(HelpSplitter);
    tbtnHelp->setObjectName(QStringLiteral("tbtnHelp"));
    tbtnHelp->setAutoRaise(true);
    tbtnHelp->setText(QStringLiteral("▼"));
    helpBarLayout->addWidget(tbtnHelp);
    pnlHelpTitle = new QLabel(QStringLiteral("帮助信息"), HelpSplitter);
    pnlHelpTitle->setObjectName(QStringLiteral("pnlHelpTitle"));
    helpBarLayout->addWidget(pnlHelpTitle, 1);
    HelpSplitter->hide();
    HelpSplitter->installEventFilter(this);
    layout->addWidget(HelpSplitter);
    pnlHelpInfo = new QWidget(parent);
    pnlHelpInfo->setObjectName(QStringLiteral("pnlHelpInfo"));
    pnlHelpInfo->setFixedHeight(172);
    auto *helpLayout = new QVBoxLayout(pnlHelpInfo);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    wbHelp = new QTextBrowser(pnlHelpInfo);
    wbHelp->setObjectName(QStringLiteral("wbHelp"));
    // Links in a help page do not navigate the browser.
    wbHelp->setOpenLinks(false);
    helpLayout->addWidget(wbHelp);
    pnlHelpInfo->hide();
    layout->addWidget(pnlHelpInfo);
    connect(tbtnHelp, &QToolButton::clicked, this, &Tfrm_MainFrame::toggleHelp);
}

bool Tfrm_MainFrame::helpPaneVisible() const
{
    // isHidden reads the widget's own flag, so the answer does not depend on whether the window
    // itself is shown.
    return !pnlHelpInfo->isHidden();
}

int Tfrm_MainFrame::helpPaneHeight() const
{
    // setFixedHeight stores the height as the maximum height, so this returns the height set at
    // build time or by the last drag.
    return pnlHelpInfo->maximumHeight();
}

bool Tfrm_MainFrame::helpBarVisible() const
{
    return !HelpSplitter->isHidden();
}

QString Tfrm_MainFrame::helpSource() const
{
    // Empty when no local page is loaded.
    return wbHelp->source().toLocalFile();
}

void Tfrm_MainFrame::applyHelpState(bool hasHelp, const std::string &page)
{
    const bool barWasVisible = helpBarVisible();
    // A page is loaded only when help is on, the bar is already showing, a page name is given and
    // help_<page> passes the base-name check.
    if (hasHelp && barWasVisible && !page.empty() && path::isSafeBaseName("help_" + page)) {
        // Under the current sub-application's folder, else under the application folder.
        std::string folder = !keystone::shellState().gsCurSubAppCode.empty()
                                 ? keystone::shellState().gsCurSubAppPath
                                 : state::appPath();
        QString file = QString::fromStdString(folder + "help/help_" + page);
        // A missing file empties the browser instead of leaving the previous page up.
        if (QFileInfo::exists(file))
            wbHelp->setSource(QUrl::fromLocalFile(file));
        else
            wbHelp->clear();
    }
    // With help off, or while the bar was hidden, the pane follows hasHelp and the arrow resets to
    // ▼; when the bar was already up, the operator's open or closed choice stays.
    if (!hasHelp || !barWasVisible) {
        pnlHelpInfo->setVisible(hasHelp);
        tbtnHelp->setText(QStringLiteral("▼"));
    }
    HelpSplitter->setVisible(hasHelp);
}

void Tfrm_MainFrame::toggleHelp()
{
    // Flips the pane; the arrow reads ▼ while open and ▲ while closed, and the bar shows the
    // resize cursor only while dragging can work.
    pnlHelpInfo->setVisible(pnlHelpInfo->isHidden());
    const bool shown = helpPaneVisible();
    tbtnHelp->setText(shown ? QStringLiteral("▼") : QStringLiteral("▲"));
    tbtnHelp->setToolTip(shown ? QStringLiteral("隐藏帮助信息") : QStringLiteral("显示帮助信息"));
    HelpSplitter->setCursor(shown ? Qt::SplitVCursor : Qt::ArrowCursor);
    // On opening, the active tab's form is told through its handle property; a zero handle sends
    // nothing.
    if (shown) {
        int i = m_tabs->activeIndex();
        if (QWidget *form = m_tabs->formAt(i)) {
            std::int64_t h = form->property(kFormHandleProperty).toLongLong();
            if (h != 0)
                platform::MessageBus::instance().sendMessage(h, keystone::FM_TOGGLEHELP);
        }
    }
}

// Dragging the help bar sizes the pane, below 173 pixels only.
void Tfrm_MainFrame::helpBarEvent(QEvent *event)
{
    // Drags need the pane open; a negative m_helpDragY means no drag is in progress.
    if (!helpPaneVisible())
        return;
    if (event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton) {
            m_helpDragY = me->globalPosition().toPoint().y();
            m_helpDragHeight = pnlHelpInfo->maximumHeight();
        }
    } else if (event->type() == QEvent::MouseMove && m_helpDragY >= 0) {
        auto *me = static_cast<QMouseEvent *>(event);
        // Moving up grows the pane and moving down shrinks it. From 172, 72 pixels down gives 100,
        // while any move up from 172 gives 173 or more and is ignored, so the height stays within
        // 0 to 172.
        int height = m_helpDragHeight - (me->globalPosition().toPoint().y() - m_helpDragY);
        if (height >= 0 && height < 173)
            pnlHelpInfo->setFixedHeight(height);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_helpDragY = -1;
    }
}

} // namespace qelv::shell
