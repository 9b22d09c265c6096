#include "bulletin.h"

#include "bridge.h"
#include "container.h"
#include "mainframe.h"

#include "qelv/keystone/globalparam.h"
#include "qelv/message/skinctrls.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWindow>

namespace qelv::shell {

BulletinWindow::BulletinWindow(QWidget* mainWindow, QWidget* clientPanel)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_main(mainWindow),
      m_client(clientPanel)
{
    setObjectName(QStringLiteral("Tfrm_bulletin"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(637, 436);
    setStyleSheet(QStringLiteral("#Tfrm_bulletin { background: white; border: 1px solid rgb(142,142,142); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pnl_tab"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(bar);
    m_tabs->setObjectName(QStringLiteral("tab_bulletin"));
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("ts_bulletin"));
    new QVBoxLayout(sheet);
    m_tabs->addTab(sheet, QStringLiteral("公告资讯"));
    barLayout->addWidget(m_tabs, 1);
    auto* resize = new QWidget(bar);
    resize->setObjectName(QStringLiteral("pnl_resize"));
    auto* rl = new QHBoxLayout(resize);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    auto button = [&](const char* name, const QString& hint, const QString& glyph) {
        auto* b = new QToolButton(resize);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setText(glyph);
        b->setAutoRaise(true);
        rl->addWidget(b);
        return b;
    };
    m_restore = button("sp_bulletinForm", QStringLiteral("恢复窗口"), QStringLiteral("❐"));
    m_max = button("sp_bulletinMax", QStringLiteral("最大化窗口"), QStringLiteral("□"));
    m_close = button("sp_bulletinClose", QStringLiteral("关闭窗口"), QStringLiteral("×"));
    m_restore->hide();
    barLayout->addWidget(resize, 0, Qt::AlignTop | Qt::AlignRight);
    layout->addWidget(bar, 1);
    connect(m_max, &QToolButton::clicked, this, &BulletinWindow::maximizeOverClient);
    connect(m_restore, &QToolButton::clicked, this, &BulletinWindow::restoreFloating);
    connect(m_close, &QToolButton::clicked, this, &BulletinWindow::hideWindow);
    m_tabs->tabBar()->installEventFilter(this);
    applySkin();
    // Centred on the desktop until it is first placed.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        move(r.left() + (r.width() - width()) / 2, r.top() + (r.height() - height()) / 2);
    }
}

QWidget* BulletinWindow::page() const
{
    return m_tabs->widget(0);
}

void BulletinWindow::setState(State s)
{
    m_state = s;
    m_max->setVisible(s != Maximized);
    m_restore->setVisible(s == Maximized);
}

bool BulletinWindow::fetch(std::string& message)
{
    try {
        AppContainer* c = container();
        return c && c->modules().receiveNewBulletin(this, message);
    } catch (...) {
        return false;
    }
}

bool BulletinWindow::import(std::string& message)
{
    try {
        AppContainer* c = container();
        return c && c->modules().importBulletinMeaage(this, message);
    } catch (...) {
        return false;
    }
}

void BulletinWindow::popup()
{
    setState(Floating);
    try {
        std::string message;
        if (AppContainer* c = container())
            c->modules().popupBulletin(this, true, message);
    } catch (...) {
    }
    show();
    raise();
}

void BulletinWindow::startupPopupRule(bool firstStart)
{
    std::string message;
    fetch(message);
    if (firstStart && fnd::userConfigParam("RunParameter", "AffichePopupStartup", "") != "0")
        popup();
}

void BulletinWindow::maximizeOverClient()
{
    if (m_state != Floating || !m_client)
        return;
    setState(Maximized);
    replace();
}

void BulletinWindow::replace()
{
    if (m_state != Maximized || !m_client)
        return;
    QPoint topLeft = m_client->mapToGlobal(QPoint(0, 0));
    setGeometry(QRect(topLeft, m_client->size()));
}

void BulletinWindow::restoreFloating()
{
    setState(Floating);
    if (m_main) {
        QRect g = m_main->geometry();
        setGeometry(g.left() + (g.width() - kFloatWidth) / 2, g.top() + (g.height() - kFloatHeight) / 2, kFloatWidth,
                    kFloatHeight);
    } else {
        resize(kFloatWidth, kFloatHeight);
    }
}

void BulletinWindow::hideWindow()
{
    hide();
}

void BulletinWindow::applySkin()
{
    const auto& gp = keystone::globalParam();
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(int(gp.gclFrameBackColor & 0xFF), int((gp.gclFrameBackColor >> 8) & 0xFF),
                                          int((gp.gclFrameBackColor >> 16) & 0xFF)));
    setPalette(pal);
    message::SetSkinSchemeCtrls(this);
}

void BulletinWindow::closeEvent(QCloseEvent* event)
{
    // The system's close command only hides the window.
    event->ignore();
    hide();
}

void BulletinWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton && m_state == Floating && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

bool BulletinWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::RightButton && m_state == Floating && windowHandle())
            windowHandle()->startSystemMove();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qelv::shell
