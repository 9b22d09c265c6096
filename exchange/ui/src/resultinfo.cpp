/*
 * Shows a block of text in a modal, read-only, fixed-size window that stays on top, with a Close
 * button and an optional Save button. ShowResultInfo builds Tfrm_Result on the GUI thread, sets
 * the caption and the text, and waits in exec until the window closes. Close, and Escape pressed
 * on the form or any of its controls, end the dialog through accept. Save writes the text, with CR
 * LF line ends, to a file the operator picks and reports a failure.
 */
#include "qelv/tolvarui/resultinfo.h"

#include "runsupport.h"

#include "qelv/core/globalunit.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/tolvarui/msgboxes.h"
#include "qelv/tolvarui/xpctrls.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>

namespace qelv::tolvar::f_ResultDisplay {

namespace {

// The defaults used when the skin leaves the corresponding colour at zero.
constexpr veltra::TColor kFormColor = 0x00EFEFEF;
constexpr veltra::TColor kTopColor = 0x007FCC88;

bool blank(const std::string &s)
{
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

Tfrm_Result::Tfrm_Result(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("结果显示"));
    ui::setFormFont(this);
    setFixedSize(kClientWidth, kClientHeight);

    pnlTop = new QFrame(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setGeometry(0, 0, kClientWidth, 0);
    lbBusinessName = new QLabel(QStringLiteral("结果显示"), pnlTop);
    lbBusinessName->setObjectName(QStringLiteral("lbBusinessName"));

    pnlInfo = new QFrame(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    pnlInfo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlInfo->setGeometry(8, 8, kClientWidth - 16, 226);
    ReInfo = new QPlainTextEdit(pnlInfo);
    ReInfo->setObjectName(QStringLiteral("ReInfo"));
    // One pixel inside the sunken frame on each side, so the frame's border stays visible around
    // the text.
    ReInfo->setGeometry(1, 1, pnlInfo->width() - 2, pnlInfo->height() - 2);
    ReInfo->setReadOnly(true);
    // A long line wraps at the window's width, read whole without scrolling sideways.
    ReInfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ReInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto button = [this](const char *name, const QString &caption, int left) {
        auto *b = new veltra::TModalSpeedButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->SetCaption(caption);
        b->setGeometry(left, 242, 75, 22);
        return b;
    };
    // Right-aligned in a row 8 pixels from the edge, with a 10-pixel gap: Close ends at
    // kClientWidth - 8 and Save sits 85 pixels to its left.
    sbtnSave = button("sbtnSave", QStringLiteral("保存"), kClientWidth - 8 - 75 - 10 - 75);
    sbtnClose = button("sbtnClose", QStringLiteral("关闭"), kClientWidth - 8 - 75);
    // Hidden unless ShowResultInfo is asked to allow saving.
    sbtnSave->hide();
    connect(sbtnClose, &veltra::TModalSpeedButton::OnClick, this, [this] {
        veltra::guarded("Tfrm_Result.sbtnCloseClick", [this] { sbtnCloseClick(); });
    });
    connect(sbtnSave, &veltra::TModalSpeedButton::OnClick, this,
            [this] { veltra::guarded("Tfrm_Result.sbtnSaveClick", [this] { sbtnSaveClick(); }); });

    FormCreate();
    // The form sees the keys of its controls first.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

void Tfrm_Result::FormCreate()
{
    SetXPCtrls(this);
    const keystone::GlobalParam &skin = keystone::globalParam();
    // A skin colour of zero counts as unset.
    ui::setWindowColor(this, skin.gclModuleBackColor != 0 ? skin.gclModuleBackColor : kFormColor);
    ui::setWindowColor(pnlTop, skin.gclTopBarColor != 0 ? skin.gclTopBarColor : kTopColor);
}

void Tfrm_Result::sbtnCloseClick()
{
    accept();
}

void Tfrm_Result::sbtnSaveClick()
{
    // The text is appended to an existing file, so there is nothing to confirm.
    const QString name = QFileDialog::getSaveFileName(this, QString(), QString(),
                                                      QStringLiteral("文本文件 (*.*)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty())
        return;
    QString text = ReInfo->toPlainText();
    // The editor holds LF line ends; the file gets CR LF.
    text.replace(u'\n', QStringLiteral("\r\n"));
    if (!WriteTextFile(text.toStdString(), name.toStdString()))
        ErrorMsgBox("保存文件失败：" + name.toStdString());
}

// Escape from any filtered control closes the window and is consumed; other events go on as usual.
bool Tfrm_Result::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// Covers Escape when the form itself has the focus, where the event filter does not apply.
void Tfrm_Result::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The fourth argument is ignored. When called off the GUI thread, the caller waits until the
// window is closed.
void ShowResultInfo(const std::string &info, const std::string &caption, bool save, bool)
{
    ui::onGuiThread([&] {
        Tfrm_Result form(ui::mainWindow());
        // A blank caption keeps the default title and business name.
        if (!blank(caption)) {
            form.setWindowTitle(QString::fromStdString(caption));
            form.lbBusinessName->setText(QString::fromStdString(caption));
        }
        form.ReInfo->clear();
        form.ReInfo->setPlainText(ui::labelText(info));
        form.sbtnSave->setEnabled(save);
        form.sbtnSave->setVisible(save);
        // With no other window given, the form is centred on the primary screen.
        ui::centreOn(&form, nullptr);
        form.exec();
    });
}

} // namespace qelv::tolvar::f_ResultDisplay
