// Tfrm_MainFrame: the banner with its links (exit, logout, about, help, the developer's site,
// the bulletins), the help and about functions they run, the caption strip in the banner's
// top right corner (the main menu and the minimise, maximise/restore and close buttons), moving
// the window by the banner, and the bulletin indicator beside the bulletin link.

#include "bridge.h"
#include "functree.h"
#include "indicator.h"
#include "mainframe.h"
#include "nettest.h"
#include "shellstate.h"
#include "xpmenu.h"

#include "qelv/core/configkeys.h"
#include "qelv/core/guard.h"
#include "qelv/core/paths.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/veltra/imagelist.h"
#include "qelv/veltra/stylehelper.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

namespace qelv::shell {

namespace {

// A banner link: white text, blue while the mouse is over it, hand cursor.
class LinkLabel : public QLabel
{
public:
    // Runs the action on a left-button release over the label; a null action makes a passive
    // label, like the separator, whose mouse presses fall through to the banner.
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
    // Hover blue and plain white are the only two colours; leaving always puts white back.
    void enterEvent(QEnterEvent *) override { setColor(QColor(0, 136, 224)); }
    void leaveEvent(QEvent *) override { setColor(Qt::white); }
    void mousePressEvent(QMouseEvent *e) override
    {
        // A link takes its press; elsewhere a press on the banner moves the window.
        if (m_action)
            e->accept();
        else
            QLabel::mousePressEvent(e);
    }
    // Double clicks are taken the same way, so a double click on a link does not pass on to the
    // banner.
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (m_action)
            e->accept();
        else
            QLabel::mouseDoubleClickEvent(e);
    }
    // The action runs only when the left button is released while still over the label, so
    // pressing a link and dragging off it drops the click; the action runs inside guarded with the
    // Logged notice kind.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && m_action && rect().contains(e->position().toPoint()))
            guarded("Tfrm_MainFrame banner link", m_action, NoticeKind::Logged);
    }

private:
    // Recolours the text by changing the WindowText role on a copy of the palette and setting that
    // copy back.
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
    // The pixmap's pixels start undefined; the gradient fill covers the whole rect before the text
    // goes on, and its darker bottom colour is the same one buildBanner gives the banner's
    // background.
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(36, 104, 184));
    g.setColorAt(1, QColor(16, 64, 140));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    // The text starts 24 pixels from the left edge and is centred vertically over the full height.
    p.drawText(QRect(24, 0, size.width() - 24, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Orvex  扣缴客户端"));
    return pm;
}

// Selects the shape captionIcon draws when the skin gives no usable file.
enum class CaptionGlyph { Minimize, Maximize, Restore, Close };

// A caption button's picture: the skin's file when it names one that exists, else a glyph drawn
// in the menu font's colour.
QIcon captionIcon(CaptionGlyph glyph, const std::string &skinFile)
{
    // A relative name, one not starting with '/', is taken against the application folder; an
    // empty name or a file that does not exist falls through to the drawn glyph.
    std::string file = path::fromConfig(skinFile);
    if (!file.empty() && file.front() != '/')
        file = state::appPath() + file;
    if (!file.empty() && QFileInfo::exists(QString::fromStdString(file)))
        return QIcon(QPixmap(QString::fromStdString(file)));
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // A pen 2 pixels wide in the frame menu font colour, so the drawn glyphs follow the skin's
    // menu colour.
    p.setPen(QPen(veltra::toQColor(keystone::globalParam().gclFrameMenuFontColor), 2));
    switch (glyph) {
    case CaptionGlyph::Minimize: p.drawLine(3, 12, 12, 12); break;
    case CaptionGlyph::Maximize: p.drawRect(3, 3, 10, 9); break;
    // Restore: a small front window plus the top and right edges of a second window behind it.
    case CaptionGlyph::Restore:
        p.drawRect(2, 6, 8, 7);
        p.drawLine(6, 3, 13, 3);
        p.drawLine(13, 3, 13, 9);
        break;
    case CaptionGlyph::Close:
        p.drawLine(3, 3, 12, 12);
        p.drawLine(12, 3, 3, 12);
        break;
    }
    // Painting is ended before the pixmap is wrapped in the icon.
    p.end();
    return QIcon(pm);
}

} // namespace

// Builds the strip as a child of the banner in layout order: the menu holder, 8 pixels of space,
// then the minimize, maximize, restore and close buttons, with a 2-pixel right margin. The event
// filter on the strip routes presses on it to the window-moving code.
void Tfrm_MainFrame::buildCaption(QWidget *banner)
{
    pnlAppCaption = new QWidget(banner);
    pnlAppCaption->setObjectName(QStringLiteral("pnlAppCaption"));
    pnlAppCaption->setAutoFillBackground(true);
    pnlAppCaption->installEventFilter(this);
    auto *layout = new QHBoxLayout(pnlAppCaption);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(0);
    // The main menu's place; its bar comes once the window is up.
    pnl_Menu = new QWidget(pnlAppCaption);
    pnl_Menu->setObjectName(QStringLiteral("pnl_Menu"));
    auto *menuLayout = new QHBoxLayout(pnl_Menu);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pnl_Menu);
    layout->addSpacing(8);
    const auto &gp = keystone::globalParam();
    // Makes one fixed 24 by 22 button without focus and appends it to the layout; it captures
    // layout by reference, so it is usable only inside this function, while each click lambda
    // captures this and the member action by value.
    auto button = [&](const char *name, const QString &hint, CaptionGlyph glyph,
                      const std::string &skinFile, void (Tfrm_MainFrame::*action)()) {
        auto *b = new QToolButton(pnlAppCaption);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIcon(captionIcon(glyph, skinFile));
        b->setAutoRaise(true);
        b->setFixedSize(24, 22);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, action] {
            guarded(
                "Tfrm_MainFrame caption button", [&] { (this->*action)(); }, NoticeKind::Logged);
        });
        layout->addWidget(b);
        return b;
    };
    sp_FrameMin = button("sp_FrameMin", QStringLiteral("最小化系统"), CaptionGlyph::Minimize,
                         gp.gsFrameICOMINBMP, &Tfrm_MainFrame::minimizeFrame);
    // Maximize and restore both call toggleMaximized; updateCaptionButtons keeps only one of them
    // showing at a time.
    sp_FrameMax = button("sp_FrameMax", QStringLiteral("最大化系统"), CaptionGlyph::Maximize,
                         gp.gsFrameICOMAXBMP, &Tfrm_MainFrame::toggleMaximized);
    sp_FrameRestore = button("sp_FrameRestore", QStringLiteral("还原系统"), CaptionGlyph::Restore,
                             gp.gsFrameICORESTOREBMP, &Tfrm_MainFrame::toggleMaximized);
    sp_FrameExit = button("sp_FrameExit", QStringLiteral("退出系统"), CaptionGlyph::Close,
                          gp.gsFrameICOCLOSEBMP, &Tfrm_MainFrame::closeFrame);
    // Sets the first maximize/restore visibility and places the strip and links.
    updateCaptionButtons();
}

void Tfrm_MainFrame::updateCaptionButtons()
{
    // Returns while the buttons do not exist yet, which covers calls before buildCaption; after
    // swapping the pair, placeBannerLinks pins the strip to the banner's right edge again.
    if (!sp_FrameMax)
        return;
    // Maximized: the restore button instead of the maximize button; otherwise the other way.
    const bool maximized = windowState() & Qt::WindowMaximized;
    sp_FrameMax->setVisible(!maximized);
    sp_FrameMax->setEnabled(!maximized);
    sp_FrameRestore->setVisible(maximized);
    sp_FrameRestore->setEnabled(maximized);
    placeBannerLinks();
}

void Tfrm_MainFrame::minimizeFrame()
{
    showMinimized();
}

void Tfrm_MainFrame::toggleMaximized()
{
    if (windowState() & Qt::WindowMaximized)
        restoreFromMaximized();
    else
        maximizeIfNormal();
}

// A press on the banner or the caption strip moves the window (normal state only); a double
// click maximizes or restores it.
bool Tfrm_MainFrame::bannerEvent(QEvent *event)
{
    // A left double click toggles maximized state and takes the event.
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        toggleMaximized();
        return true;
    }
    // Other event types and right presses are left alone; any other press goes on to start a move.
    if (event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
        return false;
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    // The move is requested only in the normal state and only once the native window exists; true
    // is returned only when the system move started, so the press is taken then and passed on
    // otherwise.
    return normal && windowHandle() && windowHandle()->startSystemMove();
}

void Tfrm_MainFrame::buildBanner(QWidget *banner)
{
    imgLBanner = new QLabel(banner);
    imgLBanner->setObjectName(QStringLiteral("imgLBanner"));
    imgLBanner->setScaledContents(true);
    // The picture is painted at the label's fixed 849 by 77 size; the banner's background uses the
    // gradient's darker colour, so any part of the banner beyond the picture shows the same dark
    // blue.
    imgLBanner->setGeometry(0, 0, 849, 77);
    banner->setAutoFillBackground(true);
    QPalette p = banner->palette();
    p.setColor(QPalette::Window, QColor(16, 64, 140));
    banner->setPalette(p);
    imgLBanner->setPixmap(paintedBanner(QSize(849, 77)));
    // Links are pushed onto m_links in creation order, which placeBannerLinks reads as
    // right-to-left order, so the exit link is the rightmost.
    auto link = [&](const char *name, const QString &text, std::function<void()> action) {
        auto *l = new LinkLabel(text, banner, std::move(action));
        l->setObjectName(QString::fromLatin1(name));
        m_links.push_back(l);
        return l;
    };
    // From right to left.
    link("lblExit", QStringLiteral("退出"), [this] { close(); });
    // The separator has no action, so it keeps the arrow cursor and lets presses through.
    link("lblSeparate", QStringLiteral("|"), nullptr)->setCursor(Qt::ArrowCursor);
    link("lblLongOut", QStringLiteral("注销"), [this] { command("AppLogout"); });
    link("lblAbout", QStringLiteral("关于"), [this] { runAbout(); });
    link("lblHelp", QStringLiteral("帮助"), [this] { runHelp(); });
    link("lblDeveloperURL", QStringLiteral("连线软件开发商"), [this] { openDeveloperUrl(); });
    // Kept in lblPopupAffiche because the bulletin indicator is placed relative to this link.
    lblPopupAffiche = link("lblPopupAffiche", QStringLiteral("通知公告"),
                           [this] { PopupBulletin(); });
    // The caption strip is built after the links; placeBannerLinks raises it so it stays above
    // them.
    buildCaption(banner);
}

void Tfrm_MainFrame::placeBannerLinks()
{
    if (pnlAppCaption) {
        pnlAppCaption->adjustSize();
        pnlAppCaption->move(pnlAppBanner->width() - pnlAppCaption->width(), 0);
        pnlAppCaption->raise();
    }
    // Links start 28 pixels in from the banner's right edge, with their tops 22 pixels above its
    // bottom edge.
    int right = pnlAppBanner->width() - 28;
    int top = pnlAppBanner->height() - 22;
    for (size_t i = 0; i < m_links.size(); ++i) {
        QLabel *l = m_links[i];
        // No gap before the first link, 3 pixels on each side of the separator (entries 1 and 2),
        // 28 between the rest. For an 849-wide banner and an exit link 30 wide, right starts at
        // 821, exit moves to x 791, right becomes 791, and the separator ends 3 pixels left of
        // that.
        int gap = i == 0 ? 0 : (i <= 2 ? 3 : 28);
        right -= gap;
        l->move(right - l->width(), top);
        right -= l->width();
    }
    // The indicator sits 3 pixels left of the bulletin link at the same height, and is moved only
    // while visible.
    if (m_indicator && m_indicator->isVisible())
        m_indicator->move(lblPopupAffiche->x() - m_indicator->width() - 3, lblPopupAffiche->y());
}

void Tfrm_MainFrame::runFunctionCode(const std::string &code)
{
    // An empty code does nothing and shows no message.
    if (code.empty())
        return;
    std::string message;
    // On failure the message filled in by executeFunction is shown to the operator.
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
    // Two configured addresses; net::fasterAddress picks the one used.
    std::string chosen = net::fasterAddress(first, second);
    // An empty choice or a dash placeholder means there is nothing to open.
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
    // F1 runs help and is consumed; every other key goes on to QMainWindow.
    if (event->key() == Qt::Key_F1) {
        runHelp();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- bulletin indicator ----

void Tfrm_MainFrame::showIndicator(bool show)
{
    // The indicator and its image list are made on first use; an image list that already exists is
    // reused.
    if (!m_indicator) {
        if (!ImageListAff) {
            ImageListAff = new veltra::TCustomImageList(16, 16, this);
            // Four animation frames of a circle centred at (8,8): the diameter grows 4, 6, 8, 10
            // while green falls 200, 160, 120, 80, so the dot turns from yellow to orange. For i =
            // 2 the ellipse rect is (4,4,8,8).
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
        // Created hidden and still, with the shared image list, and drawn with setTransparent over
        // the banner.
        m_indicator = new TVornAnimator(pnlAppBanner);
        m_indicator->setObjectName(QStringLiteral("VornAnimator"));
        m_indicator->hide();
        m_indicator->setAnimate(false);
        m_indicator->setImageList(ImageListAff);
        m_indicator->setTransparent(true);
    }
    // Visibility and animation both follow show; the position is refreshed only when shown.
    m_indicator->setVisible(show);
    if (show)
        m_indicator->move(lblPopupAffiche->x() - m_indicator->width() - 3, lblPopupAffiche->y());
    m_indicator->setAnimate(show);
}

void Tfrm_MainFrame::PopupBulletin()
{
    // The indicator is cleared whether or not anything popped up; when nothing was shown the
    // operator gets the no-bulletins notice.
    const bool shown = bulletinWindow()->popup();
    if (m_indicator)
        showIndicator(false);
    if (!shown)
        fnd::InfoMsgBox(kNoBulletins);
}

void Tfrm_MainFrame::newBulletins()
{
    std::string message;
    // A failed import changes nothing; on success the indicator starts, and the bulletin window
    // also pops up when the AffichePopupNewRec run parameter is set.
    if (!bulletinWindow()->import(message))
        return;
    showIndicator(true);
    if (keystone::ConfigValue(config::RunParameter::AffichePopupNewRec))
        bulletinWindow()->popup();
}

TVornAnimator *Tfrm_MainFrame::indicator() const
{
    // Null until showIndicator first runs.
    return m_indicator;
}

} // namespace qelv::shell
