/*
 * Builds the message dialog in code at a fixed design size, then fits it to each message. Prepare
 * stores the kind, text and detail, and SetDlg sizes the message area, picks the title, icon and
 * buttons for the kind and places the detail button. SetFormHeight and relayout then stack the
 * message, button and detail panels. A click records 1, 2 or 3 and accepts; Esc and the close box
 * reject, and Result maps these to the answer. ShowMsgDlg moves to the GUI thread and shows the
 * dialog modally under an arrow cursor.
 */
#include "qelv/message/msgdlg.h"

#include "qelv/keystone/globalparam.h"
#include "qelv/message/msgboxes.h"
#include "qelv/message/skinctrls.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/stylehelper.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextEdit>
#include <QThread>

namespace qelv::message {

namespace {

// The message panel starts kMsgTop down and the button panel is kButtonHeight tall below it.
// kDetailHeight is what SetFormHeight adds or removes when the detail panel opens or closes.
constexpr int kDesignWidth = 292;
constexpr int kDesignHeight = 249;
constexpr int kMsgTop = 10;
constexpr int kMsgHeight = 50;
constexpr int kButtonHeight = 40;
constexpr int kDetailHeight = 150;
// A message line longer than this many characters of the dialog's font wraps.
constexpr int kWrapCharacters = 40;

// CRLF is replaced before lone CR, so a Windows break becomes one LF rather than two.
QString crlfToLf(const std::string &s)
{
    QString t = QString::fromStdString(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t;
}

QFrame *panel(QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

} // namespace

// A question mark, an "i", a cross and an exclamation mark.
QPixmap MsgSymbol(TMsgSymbol which)
{
    using Icon = TMsgSymbol;
    // Drawn into a transparent 32 x 32 image: a filled circle with a white mark for confirm, info
    // and error, and a yellow triangle with a black mark for warning.
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(22);
    p.setFont(f);
    QColor fill, ink = Qt::white;
    QString mark;
    switch (which) {
    case Icon::Confirm:
        fill = QColor(40, 90, 200);
        mark = QStringLiteral("?");
        break;
    case Icon::Info:
        fill = QColor(40, 90, 200);
        mark = QStringLiteral("i");
        break;
    case Icon::Error:
        fill = QColor(210, 30, 30);
        mark = QStringLiteral("×");
        break;
    case Icon::Warn:
        fill = QColor(245, 200, 20);
        ink = Qt::black;
        mark = QStringLiteral("!");
        break;
    }
    // The outline is the fill colour darkened, one pixel wide. The pen then switches to the ink
    // colour for the mark.
    p.setPen(QPen(fill.darker(130), 1));
    p.setBrush(fill);
    if (which == Icon::Warn) {
        QPainterPath tri;
        tri.moveTo(16, 1);
        tri.lineTo(31, 30);
        tri.lineTo(1, 30);
        tri.closeSubpath();
        p.drawPath(tri);
        p.setPen(ink);
        // The text box starts 6 pixels down, so the mark sits in the wider lower part of the
        // triangle.
        p.drawText(QRect(0, 6, 32, 26), Qt::AlignCenter, mark);
    } else {
        p.drawEllipse(QRectF(1, 1, 30, 30));
        p.setPen(ink);
        p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, mark);
    }
    p.end();
    return QPixmap::fromImage(img);
}

// The default Build gives the message catalogue's behaviour.
Tfrm_MsgDlg::Tfrm_MsgDlg(QWidget *parent)
    : Tfrm_MsgDlg(Build(), parent)
{}

// Each child is created at its design geometry; FormCreate hides the optional ones, and Prepare
// sizes and shows what the kind needs.
Tfrm_MsgDlg::Tfrm_MsgDlg(const Build &build, QWidget *parent)
    : QDialog(parent)
    , m_build(build)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);
    resize(kDesignWidth, kDesignHeight);

    auto *panel2 = panel(this);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setGeometry(0, 0, kDesignWidth, kMsgTop);

    pnlMsg = panel(this);
    pnlMsg->setObjectName(QStringLiteral("pnlMsg"));
    pnlMsg->setGeometry(0, kMsgTop, kDesignWidth, kMsgHeight);
    auto *panel1 = panel(pnlMsg);
    panel1->setGeometry(8, 0, 47, 38);
    auto *panel4 = panel(panel1);
    panel4->setGeometry(0, 0, 47, 5);
    // All four icons share one spot in panel1, and SetDlg shows just one. The warning triangle
    // sits one pixel higher.
    auto image = [&](TMsgSymbol which, int top) {
        auto *l = new QLabel(panel1);
        l->setGeometry(10, top, 32, 32);
        l->setPixmap(MsgSymbol(which));
        return l;
    };
    imgConfirm = image(TMsgSymbol::Confirm, 5);
    imgInfo = image(TMsgSymbol::Info, 5);
    imgError = image(TMsgSymbol::Error, 5);
    imgWarn = image(TMsgSymbol::Warn, 4);
    lblMsg = new QLabel(pnlMsg);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->move(62, 11);
    lblMsg->setTextFormat(Qt::PlainText);

    pnlButton = panel(this);
    pnlButton->setObjectName(QStringLiteral("pnlButton"));
    auto button = [&](const char *name, int left, int top, int width) {
        auto *b = new veltra::TModalSpeedButton(pnlButton);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, top, width, 22);
        return b;
    };
    sBtnLeft = button("sBtnLeft", 1, 11, 67);
    sBtnCenter = button("sBtnCenter", 83, 11, 67);
    sBtnRight = button("sBtnRight", 159, 11, 67);
    sBtnDetail = button("sBtnDetail", 197, 10, 80);
    // Tab runs left, right, centre, then detail, which is not screen order.
    setTabOrder(sBtnLeft, sBtnRight);
    setTabOrder(sBtnRight, sBtnCenter);
    setTabOrder(sBtnCenter, sBtnDetail);
    connect(sBtnLeft, &veltra::TModalSpeedButton::OnClick, this, &Tfrm_MsgDlg::sBtnLeftClick);
    connect(sBtnCenter, &veltra::TModalSpeedButton::OnClick, this, &Tfrm_MsgDlg::sBtnCenterClick);
    connect(sBtnRight, &veltra::TModalSpeedButton::OnClick, this, &Tfrm_MsgDlg::sBtnRightClick);
    connect(sBtnDetail, &veltra::TModalSpeedButton::OnClick, this, &Tfrm_MsgDlg::sBtnDetailClick);

    // Unlike the borderless panels, this one has a sunken frame. FormCreate hides it until the
    // detail button opens it.
    pnlDetail = new QFrame(this);
    pnlDetail->setObjectName(QStringLiteral("pnlDetail"));
    pnlDetail->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *panel3 = new QLabel(QStringLiteral(" 详细信息"), pnlDetail);
    panel3->setObjectName(QStringLiteral("Panel3"));
    panel3->setGeometry(1, 1, kDesignWidth - 2, 20);
    panel3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    moInfo = new QTextEdit(pnlDetail);
    moInfo->setObjectName(QStringLiteral("moInfo"));
    moInfo->setReadOnly(true);
    moInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    moInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    moInfo->setLineWrapMode(QTextEdit::NoWrap);
    // The detail box takes focus only by click, so Tab and the first focus stay on the buttons.
    moInfo->setFocusPolicy(Qt::ClickFocus);

    // FormCreate runs after every child exists, because it hides children and the skin routine
    // walks the form.
    FormCreate();
    relayout();
    // Keyboard preview: the form sees the keys of its controls first.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

void Tfrm_MsgDlg::FormCreate()
{
    if (m_build.schemeSkin) {
        const keystone::GlobalParam &g = keystone::globalParam();
        // A frame colour of 0 leaves the platform palette unchanged.
        if (g.gclFrameBackColor != 0) {
            QPalette pal = palette();
            pal.setColor(QPalette::Window, veltra::toQColor(g.gclFrameBackColor));
            setPalette(pal);
            setAutoFillBackground(true);
        }
        QPalette info = moInfo->palette();
        info.setColor(QPalette::Base, Qt::white);
        moInfo->setPalette(info);
        SetSkinSchemeCtrls(this);
    }
    // The icons, buttons and detail panel start hidden; SetDlg shows the ones for the kind, and
    // sBtnDetailClick shows the detail panel.
    for (QWidget *w :
         std::initializer_list<QWidget *>{imgConfirm, imgInfo, imgError, imgWarn, sBtnLeft,
                                          sBtnCenter, sBtnRight, sBtnDetail, pnlDetail})
        w->hide();
    moInfo->clear();
}

// Stacks the panels from the current size. The message panel keeps its own height, and the detail
// panel takes whatever height is left, never less than 0. The text box sits under the 20-pixel
// heading. Call this after each resize of the form or the message panel.
void Tfrm_MsgDlg::relayout()
{
    const int w = width();
    pnlMsg->setGeometry(0, kMsgTop, w, pnlMsg->height());
    const int buttonTop = kMsgTop + pnlMsg->height();
    pnlButton->setGeometry(0, buttonTop, w, kButtonHeight);
    const int detailTop = buttonTop + kButtonHeight;
    pnlDetail->setGeometry(0, detailTop, w, std::max(0, height() - detailTop));
    if (auto *heading = pnlDetail->findChild<QLabel *>(QStringLiteral("Panel3")))
        heading->setGeometry(1, 1, w - 2, 20);
    moInfo->setGeometry(1, 21, w - 2, std::max(0, pnlDetail->height() - 22));
}

void Tfrm_MsgDlg::Prepare(TMsgType kind, const QString &msg, const QString &detail)
{
    m_kind = kind;
    lblMsg->setText(msg + QStringLiteral("  "));
    // Detail made only of whitespace counts as no detail, so no detail button appears.
    m_hasDetail = !detail.trimmed().isEmpty();
    if (m_hasDetail)
        moInfo->setPlainText(detail);
    SetDlg();
}

// Fits the form to the label: measure it unwrapped, wrap it if too wide, then heighten the message
// panel and widen the form as needed.
void Tfrm_MsgDlg::SetSize()
{
    lblMsg->setWordWrap(false);
    lblMsg->adjustSize();
    // A long line wraps rather than running across the screen; a word longer than the wrapping
    // width (a path, say) keeps its whole width.
    const QFontMetrics fm(lblMsg->font());
    // The wrap width is 40 advances of one CJK character; for example, an advance of 12 pixels
    // gives 480.
    int wrapWidth = fm.horizontalAdvance(QChar(0x4E2D)) * kWrapCharacters;
    if (lblMsg->width() > wrapWidth) {
        const auto wrapped = [&] {
            return fm.boundingRect(QRect(0, 0, wrapWidth, QWIDGETSIZE_MAX), Qt::TextWordWrap,
                                   lblMsg->text());
        };
        QRect r = wrapped();
        // boundingRect comes back wider than asked when a single word does not fit. The text is
        // then wrapped at that width and measured again, so the height matches the final width.
        if (r.width() > wrapWidth) {
            wrapWidth = r.width();
            r = wrapped();
        }
        lblMsg->setWordWrap(true);
        lblMsg->resize(wrapWidth, r.height());
    }
    // For example, a two-line label 30 high at y 11 gives bottom 51, which is over 50. The panel
    // and the form then grow by 51 minus the panel's current height.
    const int bottom = lblMsg->y() + lblMsg->height() + 10;
    if (bottom > kMsgHeight) {
        const int excess = bottom - pnlMsg->height();
        if (excess > 0) {
            pnlMsg->resize(pnlMsg->width(), pnlMsg->height() + excess);
            resize(width(), height() + excess);
        }
    }
    const int right = lblMsg->x() + lblMsg->width();
    // A label ending past 280 pixels widens the form by right − 280; for example, right 500 adds
    // 220.
    if (right + 20 > 300)
        resize(width() + right - 280, height());
    relayout();
}

void Tfrm_MsgDlg::SetDlg()
{
    // SetSize runs first, so w is the final width the buttons are centred on.
    SetSize();
    const int w = width();
    const int lw = sBtnLeft->width();
    auto place = [](veltra::TModalSpeedButton *b, int left) { b->move(left, b->y()); };
    auto icon = [](QLabel *img) { img->show(); };

    switch (m_kind) {
    case mtInfo:
    case mtError:
    case mtWarning:
        setWindowTitle(m_kind == mtInfo    ? QStringLiteral("提示信息")
                       : m_kind == mtError ? QStringLiteral("错误信息")
                                           : QStringLiteral("警告信息"));
        icon(m_kind == mtInfo ? imgInfo : m_kind == mtError ? imgError : imgWarn);
        sBtnCenter->SetCaption(caption("确定(&O)"));
        sBtnCenter->show();
        break;
    case mtConfirmA:
    case mtConfirmC:
        setWindowTitle(QStringLiteral("确认信息"));
        icon(imgConfirm);
        sBtnLeft->SetCaption(caption(m_kind == mtConfirmA ? "确定(&O)" : "是(&Y)"));
        sBtnRight->SetCaption(caption(m_kind == mtConfirmA ? "取消" : "否(&N)"));
        sBtnLeft->show();
        sBtnRight->show();
        // For example, w 292 and lw 67 put the left button at 79 and the right button at 161.
        place(sBtnLeft, w / 2 - lw - 5);
        place(sBtnRight, sBtnLeft->x() + lw + 15);
        break;
    case mtConfirmB:
        setWindowTitle(QStringLiteral("确认信息"));
        icon(imgConfirm);
        sBtnLeft->SetCaption(caption("是(&Y)"));
        sBtnCenter->SetCaption(caption("否(&N)"));
        sBtnRight->SetCaption(caption("取消"));
        sBtnLeft->show();
        sBtnCenter->show();
        sBtnRight->show();
        // For example, w 292 and lw 67 give 112 for the centre button, 35 for the left and 189 for
        // the right.
        place(sBtnCenter, (w - lw) / 2);
        place(sBtnLeft, sBtnCenter->x() - lw - 10);
        place(sBtnRight, sBtnCenter->x() + lw + 10);
        break;
    default: // a kind outside TMsgType: no caption, icon or button
        break;
    }

    if (m_build.detailOnErrorsOnly && m_kind != mtError)
        m_hasDetail = false; // the detail cannot be opened
    sBtnDetail->setVisible(m_hasDetail);
    const bool confirmation = m_kind == mtConfirmA || m_kind == mtConfirmB || m_kind == mtConfirmC;
    if (m_hasDetail) {
        sBtnDetail->SetCaption(QStringLiteral("显示详细信息"));
        if (confirmation) {
            // Every button stays visible: the row, detail button last, centred.
            std::vector<veltra::TModalSpeedButton *> row;
            for (auto *b : {sBtnLeft, sBtnCenter, sBtnRight})
                if (!b->isHidden())
                    row.push_back(b);
            row.push_back(sBtnDetail);
            // total starts at −10, so n buttons add their widths plus n−1 gaps of 10. With design
            // widths, mtConfirmB gives 311; with the 20-pixel margin that exceeds 292, so the form
            // widens to 331.
            int total = -10;
            for (auto *b : row)
                total += b->width() + 10;
            if (total + 20 > w) { // widen the form so the row fits with a margin
                resize(total + 20, height());
                relayout();
            }
            // This uses width(), not w, because the form may just have been widened.
            int x = (width() - total) / 2;
            for (auto *b : row) {
                place(b, x);
                x += b->width() + 10;
            }
        } else {
            // The OK button moves left of centre, and the detail button follows 15 pixels after
            // it.
            place(sBtnCenter, w / 2 - sBtnCenter->width() - 5);
            place(sBtnDetail, sBtnCenter->x() + sBtnCenter->width() + 15);
        }
    } else {
        // The left button's width stands in for the centre button's; both are 67 at design.
        place(sBtnCenter, (w - lw) / 2);
    }
    // The detail panel is still hidden here, so SetFormHeight removes kDetailHeight. With no
    // growth, 249 becomes 99.
    SetFormHeight();
    // The dialog is centred on the primary screen's available area once the final size is known.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
}

void Tfrm_MsgDlg::SetFormHeight()
{
    // Each call adds or removes kDetailHeight by the panel's current visibility. It is therefore
    // called once for each change of visibility, plus once from SetDlg while the panel is hidden.
    resize(width(), height() + (pnlDetail->isHidden() ? -kDetailHeight : kDetailHeight));
    relayout();
}

void Tfrm_MsgDlg::sBtnDetailClick()
{
    // The panel is toggled first, and the caption and height then follow the new state.
    pnlDetail->setVisible(pnlDetail->isHidden());
    sBtnDetail->SetCaption(pnlDetail->isHidden() ? QStringLiteral("显示详细信息")
                                                 : QStringLiteral("隐藏详细信息"));
    SetFormHeight();
}

QString Tfrm_MsgDlg::caption(const char *text) const
{
    QString c = QString::fromUtf8(text);
    // Without accelerators the caption is cut at "(&": 确定(&O) becomes 确定, while 取消 stays whole.
    if (!m_build.accelerators) {
        const int mark = c.indexOf(QStringLiteral("(&"));
        if (mark >= 0)
            c.truncate(mark);
    }
    return c;
}

void Tfrm_MsgDlg::finish(int buttonNo)
{
    // The number is stored before accept(), so Result() can read it after exec() returns.
    m_buttonNo = buttonNo;
    accept();
}

void Tfrm_MsgDlg::sBtnLeftClick()
{
    finish(1);
}
void Tfrm_MsgDlg::sBtnCenterClick()
{
    finish(2);
}
void Tfrm_MsgDlg::sBtnRightClick()
{
    finish(3);
}

int Tfrm_MsgDlg::Result() const
{
    // For example, a click on OK in mtInfo records 2. Result gives 1 with the default build and 2
    // with resultIsButtonNo.
    if (result() != QDialog::Accepted || m_buttonNo == 0)
        return 3;
    if (!m_build.resultIsButtonNo && (m_kind == mtInfo || m_kind == mtError || m_kind == mtWarning))
        return 1;
    return m_buttonNo;
}

void Tfrm_MsgDlg::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The first visible button in left, right, centre, detail order gets the focus; for mtConfirmB
    // that is the left button.
    for (auto *b : {sBtnLeft, sBtnRight, sBtnCenter, sBtnDetail}) {
        if (!b->isHidden()) {
            b->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

bool Tfrm_MsgDlg::FormKeyDown(QKeyEvent *e)
{
    // Only Esc belongs to the form; every other key goes on to the control or the dialog.
    if (e->key() != Qt::Key_Escape)
        return false;
    reject(); // Esc anywhere cancels
    return true;
}

bool Tfrm_MsgDlg::eventFilter(QObject *watched, QEvent *e)
{
    // The filter is installed on every child, so it catches Esc before a focused button sees it.
    // Returning true swallows the key.
    if (e->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent *>(e)))
        return true;
    return QDialog::eventFilter(watched, e);
}

void Tfrm_MsgDlg::keyPressEvent(QKeyEvent *e)
{
    // Keys that reach the dialog itself get the same Esc check.
    if (!FormKeyDown(e))
        QDialog::keyPressEvent(e);
}

int ShowMsgDlg(const std::function<std::unique_ptr<Tfrm_MsgDlg>()> &make, TMsgType kind,
               const std::string &msg, const std::string &detail)
{
    QCoreApplication *app = QCoreApplication::instance();
    // The cast fails both with no application and with a QCoreApplication without widgets; either
    // way the answer is 3.
    if (!qobject_cast<QApplication *>(app))
        return 3;
    // From another thread, the whole call runs again on the application's thread while this one
    // blocks. The captured references stay valid because this frame waits.
    if (QThread::currentThread() != app->thread()) {
        int result = 3;
        QMetaObject::invokeMethod(
            app, [&] { result = ShowMsgDlg(make, kind, msg, detail); },
            Qt::BlockingQueuedConnection);
        return result;
    }
    int result = 3;
    veltra::guarded("MsgDlg", [&] {
        // Asked while a long step shows the wait cursor: the box is answered with the arrow.
        struct Pointer
        {
            // waiting is read at construction, so the destructor removes only the arrow pushed
            // here and leaves the caller's wait cursor.
            const bool waiting = QApplication::overrideCursor() != nullptr;
            Pointer()
            {
                if (waiting)
                    QApplication::setOverrideCursor(Qt::ArrowCursor);
            }
            ~Pointer()
            {
                if (waiting)
                    QApplication::restoreOverrideCursor();
            }
        } pointer;
        std::unique_ptr<Tfrm_MsgDlg> dlg = make();
        dlg->Prepare(kind, crlfToLf(msg), crlfToLf(detail));
        dlg->exec();
        // The result is read before dlg is destroyed at the end of the block.
        result = dlg->Result();
    });
    return result;
}

int MsgDlg(TMsgType kind, const std::string &msg, const std::string &detail)
{
    return ShowMsgDlg([] { return std::make_unique<Tfrm_MsgDlg>(); }, kind, msg, detail);
}

void InstallMsgDlg()
{
    // The callback calls MsgDlg each time, so every message gets a new dialog.
    setMsgDialog([](TMsgType kind, const std::string &text, const std::string &detail) {
        return MsgDlg(kind, text, detail);
    });
}

} // namespace qelv::message
