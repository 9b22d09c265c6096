#pragma once

// The exchange package's own build of the system's message dialog, and its simpler three-button
// message form.

#include "qelv/message/msgdlg.h"
#include "qelv/tolvarui/global.h"

#include <QDialog>

#include <string>

class QKeyEvent;
class QLabel;
class QWidget;

namespace qelv::veltra {
class TModalSpeedButton;
}

namespace qelv::tolvar {

using message::TMsgType;

// The system's message dialog as the exchange package builds it: captions without accelerator
// marks ("确定", "是", "否", "取消"), the detail button for the error kind only, the package's
// control skin and frame colour, and every button answering its number (the single button of
// the information, error and warning kinds answers 2).
class TOLVARUI_EXPORT Tfrm_MsgDlg : public message::Tfrm_MsgDlg
{
    Q_OBJECT
public:
    explicit Tfrm_MsgDlg(QWidget *parent = nullptr);
};

// Shows the package's dialog modally: the number of the button that closed it (1 left, 2 centre,
// 3 right), 3 when cancelled (Esc or the close box). From another thread it runs on the GUI
// thread and waits; without an application object nothing is shown and the answer is 3.
TOLVARUI_EXPORT int MsgDlg(TMsgType kind, const std::string &msg, const std::string &detail);

// A message form that sizes itself to its text: kind 1 information, 2 warning, 3 error (each
// with "确定(&O)"), 4 a confirmation with "确定(&O)" and "取消", 5 a confirmation with "是(&Y)",
// "否(&N)" and "取消"; any other kind a box titled "未知信息" without icon or button, which
// only Esc or the close box dismisses.
class TOLVARUI_EXPORT Tfrm_MessageBox : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_MessageBox(QWidget *parent = nullptr);

    // Text and layout for a kind; call before showing.
    void Prepare(int kind, const QString &text);
    // The number of the button that closed the form (1 left, 2 centre, 3 right), 3 when it was
    // cancelled.
    int Result() const;

    veltra::TModalSpeedButton *sBtnLeft = nullptr;
    veltra::TModalSpeedButton *sBtnCenter = nullptr;
    veltra::TModalSpeedButton *sBtnRight = nullptr;
    QLabel *lblMessage = nullptr;
    QLabel *imgConfirm = nullptr;
    QLabel *imgInfo = nullptr;
    QLabel *imgError = nullptr;
    QLabel *imgWarn = nullptr;
    QWidget *pnlButtons = nullptr;
    QWidget *pnlLeft = nullptr;
    QWidget *Panel2 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void FormCreate();
    void layOut();
    void finish(int buttonNo);

    int m_kind = 0;
    int m_buttonNo = 0;
};

// Shows Tfrm_MessageBox modally and answers its Result(), as MsgDlg does.
TOLVARUI_EXPORT int InfoMsg(int kind, const std::string &text);

} // namespace qelv::tolvar
