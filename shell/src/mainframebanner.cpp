// Tfrm_MainFrame: the banner with its links (exit, logout, about, help, the developer's site,
// the bulletins), the help and about functions they run, and the bulletin indicator beside the
// bulletin link.

#include "bridge.h"
#include "functree.h"
#include "indicator.h"
#include "mainframe.h"
#include "nettest.h"

#include "qelv/core/configkeys.h"
#include "qelv/core/guard.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/veltra/imagelist.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace qelv::shell {

namespace {

// A banner link: white text, blue while the mouse is over it, hand cursor.
class LinkLabel : public QLabel
{
public:
    LinkLabel(const QString &text, QWidget *parent, std::function<void()> action)
        : QLabel(text, parent)
        , m_action(std::move(action))
    {
        QFont f(QStringLiteral("宋体"));
        f.setPixelSize(14);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
        setColor(Qt::white);
        adjustSize();
    }

protected:
    void enterEvent(QEnterEvent *) override { setColor(QColor(0, 136, 224)); }
    void leaveEvent(QEvent *) override { setColor(Qt::white); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && m_action && rect().contains(e->position().toPoint()))
            guarded("Tfrm_MainFrame banner link", m_action, NoticeKind::Logged);
    }

private:
    void setColor(const QColor &c)
    {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, c);
        setPalette(p);
    }
    std::function<void()> m_action;
};

// The built-in banner picture, painted.
QPixmap paintedBanner(QSize size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(36, 104, 184));
    g.setColorAt(1, QColor(16, 64, 140));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(24, 0, size.width() - 24, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Orvex  扣缴客户端"));
    return pm;
}

} // namespace

void Tfrm_MainFrame::buildBanner(QWidget *banner)
{
    imgLBanner = new QLabel(banner);
    imgLBanner->setObjectName(QStringLiteral("imgLBanner"));
    imgLBanner->setScaledContents(true);
    imgLBanner->setGeometry(0, 0, 849, 77);
    banner->setAutoFillBackground(true);
    QPalette p = banner->palette();
    p.setColor(QPalette::Window, QColor(16, 64, 140));
    banner->setPalette(p);
    imgLBanner->setPixmap(paintedBanner(QSize(849, 77)));
    auto link = [&](const char *name, const QString &text, std::function<void()> action) {
        auto *l = new LinkLabel(text, banner, std::move(action));
        l->setObjectName(QString::fromLatin1(name));
        m_links.push_back(l);
        return l;
    };
    // From right to left.
    link("lblExit", QStringLiteral("退出"), [this] { close(); });
    link("lblSeparate", QStringLiteral("|"), nullptr)->setCursor(Qt::ArrowCursor);
    link("lblLongOut", QStringLiteral("注销"), [this] { command("AppLogout"); });
    link("lblAbout", QStringLiteral("关于"), [this] { runAbout(); });
    link("lblHelp", QStringLiteral("帮助"), [this] { runHelp(); });
    link("lblDeveloperURL", QStringLiteral("连线软件开发商"), [this] { openDeveloperUrl(); });
    lblPopupAffiche = link("lblPopupAffiche", QStringLiteral("通知公告"),
                           [this] { PopupBulletin(); });
}

void Tfrm_MainFrame::placeBannerLinks()
{
    int right = pnlAppBanner->width() - 28;
    int top = pnlAppBanner->height() - 22;
    for (size_t i = 0; i < m_links.size(); ++i) {
        QLabel *l = m_links[i];
        int gap = i == 0 ? 0 : (i <= 2 ? 3 : 28);
        right -= gap;
        l->move(right - l->width(), top);
        right -= l->width();
    }
    if (m_indicator && m_indicator->isVisible())
        m_indicator->move(lblPopupAffiche->x() - m_indicator->width() - 3, lblPopupAffiche->y());
}

void Tfrm_MainFrame::runFunctionCode(const std::string &code)
{
    if (code.empty())
        return;
    std::string message;
    if (!executeFunction(nullptr, code, message, 255))
        fnd::InfoMsgBox(message);
}

void Tfrm_MainFrame::runHelp()
{
    runFunctionCode(keystone::ConfigValue(config::NameConfig::FuncAppHelpCode));
}

void Tfrm_MainFrame::runAbout()
{
    runFunctionCode(keystone::ConfigValue(config::NameConfig::FuncAppAboutCode));
}

void Tfrm_MainFrame::openDeveloperUrl()
{
    std::string first = keystone::ConfigValue(config::ForeignWordBook::SoftwareDevelopersURL);
    std::string second = keystone::ConfigValue(config::ForeignWordBook::SoftwareDevelopersURL2);
    std::string chosen = net::fasterAddress(first, second);
    if (chosen.empty() || chosen == "——" || chosen == "--")
        return;
    // Only web addresses are opened.
    QUrl url(QString::fromStdString(chosen));
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("http://") + QString::fromStdString(chosen));
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

void Tfrm_MainFrame::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        runHelp();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- bulletin indicator ----

void Tfrm_MainFrame::showIndicator(bool show)
{
    if (!m_indicator) {
        if (!ImageListAff) {
            ImageListAff = new veltra::TCustomImageList(16, 16, this);
            for (int i = 0; i < 4; ++i) {
                QPixmap pm(16, 16);
                pm.fill(Qt::transparent);
                QPainter p(&pm);
                p.setRenderHint(QPainter::Antialiasing);
                p.setBrush(QColor(255, 200 - i * 40, 0));
                p.setPen(Qt::NoPen);
                p.drawEllipse(QRectF(8 - 2 - i, 8 - 2 - i, 4 + 2 * i, 4 + 2 * i));
                p.end();
                ImageListAff->Add(pm);
            }
        }
        m_indicator = new TVornAnimator(pnlAppBanner);
        m_indicator->setObjectName(QStringLiteral("VornAnimator"));
        m_indicator->hide();
        m_indicator->setAnimate(false);
        m_indicator->setImageList(ImageListAff);
        m_indicator->setTransparent(true);
    }
    m_indicator->setVisible(show);
    if (show)
        m_indicator->move(lblPopupAffiche->x() - m_indicator->width() - 3, lblPopupAffiche->y());
    m_indicator->setAnimate(show);
}

void Tfrm_MainFrame::PopupBulletin()
{
    bulletinWindow()->popup();
    if (m_indicator)
        showIndicator(false);
}

void Tfrm_MainFrame::newBulletins()
{
    std::string message;
    if (!bulletinWindow()->import(message))
        return;
    showIndicator(true);
    if (keystone::ConfigValue(config::RunParameter::AffichePopupNewRec))
        bulletinWindow()->popup();
}

TVornAnimator *Tfrm_MainFrame::indicator() const
{
    return m_indicator;
}

} // namespace qelv::shell
