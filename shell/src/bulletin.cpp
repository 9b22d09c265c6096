/*
 * Builds and drives the frameless tool window that holds the bulletin module's page: one tab
 * sheet, with restore, maximize and close buttons in the tab row's corner. The module calls fetch,
 * import and popup reach the global container's module set inside guarded with NoticeKind::Logged,
 * and if that call does not finish, ok keeps its false. The window moves between Floating and
 * Maximized. maximizeOverClient and replace lay it over the client panel, restoreFloating centres
 * it at the fixed float size, and setState keeps the two size buttons in step. A close hides it,
 * and while floating, presses on the window, its tab bar or the button panel start a system move.
 */
#include "bulletin.h"

#include "bridge.h"
#include "container.h"

#include "qelv/core/guard.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/message/skinctrls.h"
#include "qelv/veltra/stylehelper.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace qelv::shell {

Tfrm_bulletin::Tfrm_bulletin(QWidget *mainWindow, QWidget *clientPanel)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_main(mainWindow)
    , m_client(clientPanel)
{
    setObjectName(QStringLiteral("Tfrm_bulletin"));
    // With delete-on-close off, the same object survives every close and hide.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(637, 436);
    setAttribute(Qt::WA_StyledBackground); // draws the frame (ApplySkin colours it)
    auto *layout = new QVBoxLayout(this);
    // The 1-pixel margins leave room for the border that ApplySkin's style sheet draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pnl_tab"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    tab_bulletin = new QTabWidget(bar);
    tab_bulletin->setObjectName(QStringLiteral("tab_bulletin"));
    // The sheet gets no parent here: addTab reparents it into the tab widget, and page() hands it
    // out as index 0.
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("ts_bulletin"));
    new QVBoxLayout(sheet);
    tab_bulletin->addTab(sheet, QStringLiteral("公告资讯"));
    barLayout->addWidget(tab_bulletin, 1);
    auto *resize = pnl_resize = new QWidget(bar);
    resize->setObjectName(QStringLiteral("pnl_resize"));
    resize->setAutoFillBackground(true);
    auto *rl = new QHBoxLayout(resize);
    rl->setContentsMargins(0, 0, 0, 1);
    rl->setSpacing(0);
    const auto line = [resize](const char *name) {
        auto *l = new QWidget(resize);
        l->setObjectName(QString::fromLatin1(name));
        l->setAutoFillBackground(true);
        return l;
    };
    Shape5 = line("Shape5");
    Shape5->setFixedWidth(1);
    rl->addWidget(Shape5);
    // Shape1 is never added to the layout, so its geometry is set by hand in eventFilter on each
    // resize of the panel.
    Shape1 = line("Shape1"); // placed along the bottom edge as the panel resizes
    Shape1->setFixedHeight(1);
    // Resize events of the panel reach eventFilter, and so do presses, which move the window like
    // presses on the window itself.
    resize->installEventFilter(this);
    auto button = [&](const char *name, const QString &hint, const QString &glyph) {
        auto *b = new QToolButton(resize);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setText(glyph);
        b->setAutoRaise(true);
        rl->addWidget(b);
        return b;
    };
    sp_bulletinForm = button("sp_bulletinForm", QStringLiteral("恢复窗口"), QStringLiteral("❐"));
    sp_bulletinMax = button("sp_bulletinMax", QStringLiteral("最大化窗口"), QStringLiteral("□"));
    sp_bulletinClose = button("sp_bulletinClose", QStringLiteral("关闭窗口"), QStringLiteral("×"));
    // Restore starts hidden; setState shows it only while maximized, in place of the maximize
    // button.
    sp_bulletinForm->hide();
    // The buttons sit in the tab row's right corner, inside the window's frame.
    tab_bulletin->setCornerWidget(resize, Qt::TopRightCorner);
    layout->addWidget(bar, 1);
    connect(sp_bulletinMax, &QToolButton::clicked, this, &Tfrm_bulletin::maximizeOverClient);
    connect(sp_bulletinForm, &QToolButton::clicked, this, &Tfrm_bulletin::restoreFloating);
    connect(sp_bulletinClose, &QToolButton::clicked, this, &Tfrm_bulletin::hideWindow);
    // The frameless window has no title bar, so presses on the tab bar start a move too
    // (eventFilter).
    tab_bulletin->tabBar()->installEventFilter(this);
    ApplySkin();
    // Centred on the desktop until it is first placed.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        // For example, a 1920x1080 area at the origin and the 637x436 size set above give x =
        // (1920 - 637) / 2 = 641 and y = (1080 - 436) / 2 = 322.
        move(r.left() + (r.width() - width()) / 2, r.top() + (r.height() - height()) / 2);
    }
}

QWidget *Tfrm_bulletin::page() const
{
    return tab_bulletin->widget(0);
}

void Tfrm_bulletin::setState(State s)
{
    m_state = s;
    sp_bulletinMax->setVisible(s != Maximized);
    sp_bulletinForm->setVisible(s == Maximized);
}

bool Tfrm_bulletin::fetch(std::string &message)
{
    // ok stays false when there is no container or when the guarded call does not finish; message
    // carries whatever text the module wrote.
    bool ok = false;
    guarded(
        "Tfrm_bulletin::fetch",
        [&] {
            TAppContainer *c = container();
            ok = c && c->modules().ReceiveNewBulletin(this, message);
        },
        NoticeKind::Logged);
    return ok;
}

bool Tfrm_bulletin::import(std::string &message)
{
    bool ok = false;
    guarded(
        "Tfrm_bulletin::import",
        [&] {
            TAppContainer *c = container();
            ok = c && c->modules().ImportBulletinMeaage(this, message);
        },
        NoticeKind::Logged);
    return ok;
}

bool Tfrm_bulletin::popup()
{
    // Kept so that a popup with nothing to call leaves the state and the buttons as they were.
    const State before = m_state;
    setState(Floating);
    // The window shows whatever the module answered; without a bulletin module (or its export)
    // there is nothing to show.
    bool nothingToCall = false;
    guarded(
        "Tfrm_bulletin::popup",
        [&] {
            std::string message;
            TAppContainer *c = container();
            // With no container there is nothing to call; otherwise PopupBulletin reports through
            // the pointer whether the export exists.
            nothingToCall = !c;
            if (c)
                c->modules().PopupBulletin(this, true, message, &nothingToCall);
        },
        NoticeKind::Logged);
    if (nothingToCall) {
        setState(before);
        return false;
    }
    show();
    raise();
    return true;
}

void Tfrm_bulletin::startupPopupRule(bool firstStart)
{
    std::string message;
    // The fetch runs on every start and its result is ignored; the popup comes only on the first
    // start with AffichePopupStartup set.
    fetch(message);
    if (firstStart && keystone::ConfigValue(config::RunParameter::AffichePopupStartup))
        popup();
}

void Tfrm_bulletin::maximizeOverClient()
{
    // Maximizing needs a client panel to cover and is refused from Normal and from Maximized.
    if (m_state != Floating || !m_client)
        return;
    setState(Maximized);
    replace();
}

void Tfrm_bulletin::replace()
{
    if (m_state != Maximized || !m_client)
        return;
    // A top-level window's geometry is in screen coordinates, so the client panel's origin is
    // mapped to global before it is covered.
    QPoint topLeft = m_client->mapToGlobal(QPoint(0, 0));
    setGeometry(QRect(topLeft, m_client->size()));
}

// Sets Floating from any state. For example, a main window at (100, 50) of 1245x863 gives left =
// 100 + (1245 - 645) / 2 = 400 and top = 50 + (863 - 463) / 2 = 250. Without a main window only
// the size changes.
void Tfrm_bulletin::restoreFloating()
{
    setState(Floating);
    if (m_main) {
        QRect g = m_main->geometry();
        setGeometry(g.left() + (g.width() - kFloatWidth) / 2,
                    g.top() + (g.height() - kFloatHeight) / 2, kFloatWidth, kFloatHeight);
    } else {
        resize(kFloatWidth, kFloatHeight);
    }
}

void Tfrm_bulletin::hideWindow()
{
    hide();
}

void Tfrm_bulletin::ApplySkin()
{
    const auto &gp = keystone::globalParam();
    // As the main window: the scheme's font and font colour, the frame colour, the controls.
    setFont(veltra::schemeFont(font(), QString::fromStdString(gp.gsSysFont), gp.giSysFontSize,
                               gp.giSysFontCharSet));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, veltra::toQColor(gp.gclFrameBackColor));
    pal.setColor(QPalette::WindowText, veltra::toQColor(gp.gclSysFontColor));
    setPalette(pal);
    // The four border lines.
    setStyleSheet(QStringLiteral("#Tfrm_bulletin { background: %1; border: 1px solid %2; }")
                      .arg(veltra::toQColor(gp.gclFrameBackColor).name(),
                           veltra::toQColor(gp.gcFrameBoderColor).name()));
    message::SetSkinSchemeCtrls(this);
    // Palette fills show only because the constructor turned on autoFillBackground for pnl_resize,
    // Shape5 and Shape1.
    const auto fill = [](QWidget *w, veltra::TColor colour) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, veltra::toQColor(colour));
        w->setPalette(p);
    };
    // The buttons' panel in the tab strip's page colour, its lines in the strip's border colour.
    fill(pnl_resize, gp.gclPCBackGroudColor);
    fill(Shape5, gp.gclPCBorderColor);
    fill(Shape1, gp.gclPCBorderColor);
}

void Tfrm_bulletin::closeEvent(QCloseEvent *event)
{
    // The system's close command only hides the window.
    event->ignore();
    // The event is ignored, so the widget is hidden, not closed.
    hide();
}

void Tfrm_bulletin::mousePressEvent(QMouseEvent *event)
{
    // Right-button presses never start a drag, and windowHandle is null until the window has a
    // native handle.
    if (event->button() != Qt::RightButton && m_state == Floating && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

bool Tfrm_bulletin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnl_resize && event->type() == QEvent::Resize)
        Shape1->setGeometry(0, pnl_resize->height() - 1, pnl_resize->width(), 1);
    if (event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::RightButton && m_state == Floating && windowHandle())
            windowHandle()->startSystemMove();
    }
    // The event goes on unconsumed, so the buttons and tabs still get their clicks after a move
    // has started.
    return QWidget::eventFilter(watched, event);
}

} // namespace qelv::shell
