#include "bulletin.h"

#include "bridge.h"
#include "container.h"

#include "qelv/core/guard.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/message/skinctrls.h"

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
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(637, 436);
    setAttribute(Qt::WA_StyledBackground); // draws the frame below
    setStyleSheet(QStringLiteral(
        "#Tfrm_bulletin { background: white; border: 1px solid rgb(142,142,142); }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pnl_tab"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    tab_bulletin = new QTabWidget(bar);
    tab_bulletin->setObjectName(QStringLiteral("tab_bulletin"));
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("ts_bulletin"));
    new QVBoxLayout(sheet);
    tab_bulletin->addTab(sheet, QStringLiteral("公告资讯"));
    barLayout->addWidget(tab_bulletin, 1);
    auto *resize = new QWidget(bar);
    resize->setObjectName(QStringLiteral("pnl_resize"));
    auto *rl = new QHBoxLayout(resize);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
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
    sp_bulletinForm->hide();
    // The buttons sit in the tab row's right corner, inside the window's frame.
    tab_bulletin->setCornerWidget(resize, Qt::TopRightCorner);
    layout->addWidget(bar, 1);
    connect(sp_bulletinMax, &QToolButton::clicked, this, &Tfrm_bulletin::maximizeOverClient);
    connect(sp_bulletinForm, &QToolButton::clicked, this, &Tfrm_bulletin::restoreFloating);
    connect(sp_bulletinClose, &QToolButton::clicked, this, &Tfrm_bulletin::hideWindow);
    tab_bulletin->tabBar()->installEventFilter(this);
    ApplySkin();
    // Centred on the desktop until it is first placed.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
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
    fetch(message);
    if (firstStart && keystone::ConfigValue(config::RunParameter::AffichePopupStartup))
        popup();
}

void Tfrm_bulletin::maximizeOverClient()
{
    if (m_state != Floating || !m_client)
        return;
    setState(Maximized);
    replace();
}

void Tfrm_bulletin::replace()
{
    if (m_state != Maximized || !m_client)
        return;
    QPoint topLeft = m_client->mapToGlobal(QPoint(0, 0));
    setGeometry(QRect(topLeft, m_client->size()));
}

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
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window,
                 QColor(int(gp.gclFrameBackColor & 0xFF), int((gp.gclFrameBackColor >> 8) & 0xFF),
                        int((gp.gclFrameBackColor >> 16) & 0xFF)));
    setPalette(pal);
    message::SetSkinSchemeCtrls(this);
}

void Tfrm_bulletin::closeEvent(QCloseEvent *event)
{
    // The system's close command only hides the window.
    event->ignore();
    hide();
}

void Tfrm_bulletin::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::RightButton && m_state == Floating && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

bool Tfrm_bulletin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::RightButton && m_state == Floating && windowHandle())
            windowHandle()->startSystemMove();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qelv::shell
