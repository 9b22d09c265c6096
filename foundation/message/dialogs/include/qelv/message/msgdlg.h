#pragma once

// The system's modal message dialog: an icon, the message text, up to three buttons and a
// detail pane the operator can open and close.

#include "qelv/message/dialogsglobal.h"
#include "qelv/message/msgtype.h"

#include <QDialog>
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>

class QFrame;
class QKeyEvent;
class QLabel;
class QTextEdit;

namespace qelv::veltra {
class TModalSpeedButton;
}

namespace qelv::message {

// The four symbols of the message dialogs (32 x 32).
enum class TMsgSymbol { Confirm, Info, Error, Warn };
QELV_MESSAGEDIALOGS_EXPORT QPixmap MsgSymbol(TMsgSymbol which);

class QELV_MESSAGEDIALOGS_EXPORT Tfrm_MsgDlg : public QDialog
{
    Q_OBJECT

public:
    // What a package's build of the dialog does its own way. The default is the message
    // catalogue's build.
    struct Build
    {
        // Button captions carry accelerator marks ("确定(&O)", "是(&Y)", "否(&N)").
        bool accelerators = true;
        // The detail button shows for the error kind only (otherwise for every kind).
        bool detailOnErrorsOnly = false;
        // The single button of the information, error and warning kinds answers its number
        // (2) instead of 1.
        bool resultIsButtonNo = false;
        // The form takes the configured scheme's frame colour and skin routine, and the detail
        // box a white background. Off, the build's own form applies its skin.
        bool schemeSkin = true;
    };

    explicit Tfrm_MsgDlg(QWidget *parent = nullptr);

    // Text, detail and layout for a kind; call before showing.
    void Prepare(TMsgType kind, const QString &msg, const QString &detail);
    // 1, 2 or 3 after the dialog closed (see MsgDlg).
    int Result() const;

    veltra::TModalSpeedButton *sBtnLeft = nullptr;
    veltra::TModalSpeedButton *sBtnCenter = nullptr;
    veltra::TModalSpeedButton *sBtnRight = nullptr;
    veltra::TModalSpeedButton *sBtnDetail = nullptr;
    QLabel *lblMsg = nullptr;
    QFrame *pnlMsg = nullptr;
    QFrame *pnlButton = nullptr;
    QFrame *pnlDetail = nullptr;
    QTextEdit *moInfo = nullptr;
    QLabel *imgConfirm = nullptr;
    QLabel *imgInfo = nullptr;
    QLabel *imgError = nullptr;
    QLabel *imgWarn = nullptr;

    void sBtnLeftClick();
    void sBtnCenterClick();
    void sBtnRightClick();
    void sBtnDetailClick();

protected:
    Tfrm_MsgDlg(const Build &build, QWidget *parent);

    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void FormCreate();
    void SetDlg();
    void SetSize();
    void SetFormHeight();
    bool FormKeyDown(QKeyEvent *e); // true when the key was the form's
    void relayout();
    void finish(int buttonNo);
    QString caption(const char *text) const;

    Build m_build;
    TMsgType m_kind = mtInfo;
    bool m_hasDetail = false;
    int m_buttonNo = 0;
};

// Shows the dialog modally and returns 1 for the information, error and warning kinds, the
// number of the button (1 left, 2 centre, 3 right) for the confirmation kinds, and 3 when it was
// cancelled (Esc or the close box). Called from another thread it runs on the GUI thread and
// waits; without an application object nothing is shown and the answer is 3. Shown while an
// override cursor is up (a long step's wait cursor), the dialog has the arrow.
QELV_MESSAGEDIALOGS_EXPORT int MsgDlg(TMsgType kind, const std::string &msg,
                                      const std::string &detail);

// Shows a dialog that make creates (a build of Tfrm_MsgDlg) as MsgDlg does and answers its
// Result(): on the GUI thread, waiting from another thread, 3 without an application object.
QELV_MESSAGEDIALOGS_EXPORT int ShowMsgDlg(const std::function<std::unique_ptr<Tfrm_MsgDlg>()> &make,
                                          TMsgType kind, const std::string &msg,
                                          const std::string &detail);

// Makes MsgDlg the dialog of InforMsg, InfoMsgBox and the other message calls.
QELV_MESSAGEDIALOGS_EXPORT void InstallMsgDlg();

} // namespace qelv::message
