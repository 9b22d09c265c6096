// Message boxes of the exchange package over its build of the message dialog.

#include "qelv/tolvarui/msgboxes.h"

#include "qelv/paramstore/paramstore.h"
#include "qelv/tolvarui/msgdlg.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <memory>

namespace qelv::tolvar {

using namespace qelv::message;

// Answers the number of the closing button: 2 for the single button, 3 when cancelled.
int InfoMsgBox(const std::string &msg)
{
    return tolvar::MsgDlg(mtInfo, msg, {});
}
int WarningMsgBox(const std::string &msg)
{
    return tolvar::MsgDlg(mtWarning, msg, {});
}
int ErrorMsgBox(const std::string &msg)
{
    return tolvar::MsgDlg(mtError, msg, {});
}
int ErrorMsgBox(const std::string &msg, const std::string &detail)
{
    return tolvar::MsgDlg(mtError, msg, detail);
}
// The caller's separator is ignored and GetLastErrMsg gets a fixed one. It returns the remedy and
// fills in the reason and the text that is shown.
int ErrorMsgBox(long code, const std::string &params, char /*sep*/, bool withRemedy)
{
    std::string reason, text;
    const std::string remedy = paramstore::GetLastErrMsg(code, params, reason, text, '\x01');
    std::string detail = "详细信息：\r\n可能的原因：" + reason;
    // The reason is always in the detail; the remedy is added only when withRemedy is set.
    if (withRemedy)
        detail += "\r\n可能的解决方法：" + remedy;
    return ErrorMsgBox(text, detail);
}
bool ConfirmMsgBoxA(const std::string &msg)
{
    // True only for the left button (1); a cancel answers 3, so it gives false.
    return tolvar::MsgDlg(mtConfirmA, msg, {}) == 1;
}
bool ConfirmMsgBoxC(const std::string &msg)
{
    return tolvar::MsgDlg(mtConfirmC, msg, {}) == 1;
}
int ConfirmMsgBoxB(const std::string &msg)
{
    // Returns the raw number, so the caller can tell all three answers apart.
    return tolvar::MsgDlg(mtConfirmB, msg, {});
}

namespace {

// The package's dialog whose three buttons name what they do with the edits.
class SaveQueryDlg : public Tfrm_MsgDlg
{
protected:
    void showEvent(QShowEvent *e) override
    {
        sBtnLeft->SetCaption(QStringLiteral("保存"));
        sBtnCenter->SetCaption(QStringLiteral("不保存"));
        sBtnRight->SetCaption(QStringLiteral("取消"));
        Tfrm_MsgDlg::showEvent(e);
    }
};

} // namespace

// The same mtConfirmB dialog with renamed captions: 1 save, 2 don't save, 3 cancel or closed.
int SaveQueryMsgBox(const std::string &msg)
{
    return message::ShowMsgDlg([] { return std::make_unique<SaveQueryDlg>(); }, mtConfirmB, msg,
                               {});
}

} // namespace qelv::tolvar
