// The exchange package's build of the message dialog and its three-button message form.

#include "qelv/tolvarui/msgdlg.h"

#include "runsupport.h"

#include "qelv/keystone/globalparam.h"
#include "qelv/tolvarui/xpctrls.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/stylehelper.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

namespace qelv::tolvar {

namespace {

// No accelerator marks, the detail button for errors only, and the button number as the result.
// The scheme skin is off because the constructor skins the form with SetXPCtrls.
message::Tfrm_MsgDlg::Build tolvarBuild()
{
    message::Tfrm_MsgDlg::Build b;
    b.accelerators = false;
    b.detailOnErrorsOnly = true;
    b.resultIsButtonNo = true;
    b.schemeSkin = false;
    return b;
}

// The frame colour handed to the package's forms, when one is set.
void applyFrameColour(QWidget *form)
{
    const veltra::TColor c = keystone::globalParam().gcFrameBackGroudColor;
    // A colour of 0 counts as unset and leaves the form's own colour.
    if (c != 0)
        ui::setWindowColor(form, c);
}

// With kind 5 the three 60-pixel buttons, 10 apart, span 200 pixels around the centre, so 260
// leaves 30 on each side.
constexpr int kMinWidth = 260; // the three buttons of kind 5 fit
constexpr int kButtonWidth = 60;

} // namespace

// ---- the dialog ----------------------------------------------------------------------------

Tfrm_MsgDlg::Tfrm_MsgDlg(QWidget *parent)
    : message::Tfrm_MsgDlg(tolvarBuild(), parent)
{
    setObjectName(QStringLiteral("Tfrm_MsgDlg"));
    applyFrameColour(this);
    SetXPCtrls(this);
}

int MsgDlg(TMsgType kind, const std::string &msg, const std::string &detail)
{
    return message::ShowMsgDlg([] { return std::make_unique<Tfrm_MsgDlg>(); }, kind, msg, detail);
}

// ---- the three-button form -----------------------------------------------------------------

Tfrm_MessageBox::Tfrm_MessageBox(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Tfrm_MessageBox"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    ui::setFormFont(this);

    pnlLeft = new QWidget(this);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(8, 0, 55, 38);
    // All four icons sit at the same spot. FormCreate hides them, and layOut shows the one for the
    // kind.
    auto image = [&](message::TMsgSymbol which) {
        auto *l = new QLabel(Panel2);
        l->setGeometry(10, 5, 32, 32);
        l->setPixmap(message::MsgSymbol(which));
        return l;
    };
    imgConfirm = image(message::TMsgSymbol::Confirm);
    imgInfo = image(message::TMsgSymbol::Info);
    imgError = image(message::TMsgSymbol::Error);
    imgWarn = image(message::TMsgSymbol::Warn);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    // Plain text, so markup in a message is shown as typed.
    lblMessage->setTextFormat(Qt::PlainText);
    lblMessage->move(67, 14);
    auto button = [&](const char *name, int left, int number) {
        auto *b = new veltra::TModalSpeedButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 46, kButtonWidth, 22);
        // Each button closes the form with its own number, which Result reads back.
        connect(b, &veltra::TModalSpeedButton::OnClick, this, [this, number] { finish(number); });
        return b;
    };
    sBtnLeft = button("sBtnLeft", 40, 1);
    sBtnCenter = button("sBtnCenter", 110, 2);
    sBtnRight = button("sBtnRight", 182, 3);
    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    // Hides every icon and button, so that only what Prepare picks appears.
    FormCreate();
    // Keyboard preview: the form sees the keys of its controls first.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

void Tfrm_MessageBox::FormCreate()
{
    SetXPCtrls(this);
    for (QWidget *w : std::initializer_list<QWidget *>{imgConfirm, imgInfo, imgError, imgWarn,
                                                       sBtnLeft, sBtnCenter, sBtnRight})
        w->hide();
    applyFrameColour(this);
}

void Tfrm_MessageBox::Prepare(int kind, const QString &text)
{
    m_kind = kind;
    lblMessage->setText(ui::labelText(text.toStdString()) + QStringLiteral("  "));
    // This must follow setText, since layOut sizes the form from the label's width and height.
    lblMessage->adjustSize();
    layOut();
}

// The width follows the label: a label 300 wide gives 67 + 300 + 20 = 387, and one 100 wide still
// gives 260.
void Tfrm_MessageBox::layOut()
{
    // The form fits its text (never narrower than its three buttons need).
    const int w = std::max(kMinWidth, lblMessage->x() + lblMessage->width() + 20);
    // Example: a label 16 high at y 14 puts the buttons at 70. The 5-pixel line then sits at 95,
    // and the form is 100 high.
    const int buttonTop = lblMessage->y() + lblMessage->height() + 40;
    pnlLeft->setGeometry(0, 0, 8, buttonTop);
    pnlButtons->setGeometry(1, buttonTop + 25, w - 2, 5);
    setFixedSize(w, pnlButtons->y() + pnlButtons->height());
    for (auto *b : {sBtnLeft, sBtnCenter, sBtnRight})
        b->move(b->x(), buttonTop);

    auto show = [](QWidget *w, int left) {
        w->move(left, w->y());
        w->show();
    };
    switch (m_kind) {
    case 1:
    case 2:
    case 3:
        // Kinds 1 to 3 differ only in title and icon; each shows the centre button alone, at w/2
        // minus half its width.
        setWindowTitle(m_kind == 1   ? QStringLiteral("提示信息")
                       : m_kind == 2 ? QStringLiteral("警告信息")
                                     : QStringLiteral("错误信息"));
        (m_kind == 1 ? imgInfo : m_kind == 2 ? imgWarn : imgError)->show();
        sBtnCenter->SetCaption(QStringLiteral("确定(&O)"));
        show(sBtnCenter, w / 2 - 30);
        break;
    case 4:
        setWindowTitle(QStringLiteral("确认信息"));
        imgConfirm->show();
        sBtnLeft->SetCaption(QStringLiteral("确定(&O)"));
        sBtnRight->SetCaption(QStringLiteral("取消"));
        // With w 260 the left button goes to 70 and the right one to 140.
        show(sBtnLeft, w / 2 - 60);
        show(sBtnRight, sBtnLeft->x() + sBtnLeft->width() + 10);
        break;
    case 5:
        setWindowTitle(QStringLiteral("确认信息"));
        imgConfirm->show();
        sBtnCenter->SetCaption(QStringLiteral("否(&N)"));
        sBtnLeft->SetCaption(QStringLiteral("是(&Y)"));
        sBtnRight->SetCaption(QStringLiteral("取消"));
        // The centre button anchors the other two, 10 pixels away; with w 260 they land at 30, 100
        // and 170.
        show(sBtnCenter, w / 2 - 30);
        show(sBtnLeft, sBtnCenter->x() - 10 - sBtnLeft->width());
        show(sBtnRight, sBtnCenter->x() + sBtnLeft->width() + 10);
        break;
    // No icon and no button: only Esc or the close box ends it, and Result answers 3.
    default: setWindowTitle(QStringLiteral("未知信息")); break;
    }
    // Centred on the primary screen's free area; with no screen the form stays where it was.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
}

void Tfrm_MessageBox::finish(int buttonNo)
{
    // Stored before accept, so that Result can tell which button closed the form.
    m_buttonNo = buttonNo;
    accept();
}

int Tfrm_MessageBox::Result() const
{
    // Esc and the close box reject, so the result is not Accepted and the answer is 3. The zero
    // check makes an accept by any other path answer 3 as well.
    return result() == QDialog::Accepted && m_buttonNo != 0 ? m_buttonNo : 3;
}

// Focus goes to the first shown button, left before centre before right; for kind 5 that is the
// left one (是).
void Tfrm_MessageBox::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    for (auto *b : {sBtnLeft, sBtnCenter, sBtnRight}) {
        if (!b->isHidden()) {
            b->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

bool Tfrm_MessageBox::eventFilter(QObject *watched, QEvent *e)
{
    // Every child got this filter in the constructor, so Esc cancels before the focused control
    // can use the key.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
        reject(); // Esc anywhere cancels
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void Tfrm_MessageBox::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

int InfoMsg(int kind, const std::string &text)
{
    // Without a widget application, or with no application at all, nothing is shown and the answer
    // is 3.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return 3;
    // Starts at 3, so a run that never reaches Result still answers cancel.
    int result = 3;
    // The lambda captures result by reference, which relies on onGuiThread waiting for it to
    // finish.
    ui::onGuiThread([&] {
        veltra::guarded("InfoMsg", [&] {
            Tfrm_MessageBox form;
            form.Prepare(kind, QString::fromStdString(text));
            form.exec();
            result = form.Result();
        });
    });
    return result;
}

} // namespace qelv::tolvar
