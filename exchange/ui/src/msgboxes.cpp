// Message boxes of the exchange package over the system's message dialog.

#include "qelv/tolvarui/msgboxes.h"

#include "qelv/message/msgdlg.h"

namespace qelv::tolvar {

using namespace qelv::message;

int InfoMsgBox(const std::string &msg)
{
    return MsgDlg(mtInfo, msg, {});
}
int WarningMsgBox(const std::string &msg)
{
    return MsgDlg(mtWarning, msg, {});
}
int ErrorMsgBox(const std::string &msg)
{
    return MsgDlg(mtError, msg, {});
}
int ErrorMsgBox(const std::string &msg, const std::string &detail)
{
    return MsgDlg(mtError, msg, detail);
}
bool ConfirmMsgBoxA(const std::string &msg)
{
    return MsgDlg(mtConfirmA, msg, {}) == 1;
}
bool ConfirmMsgBoxC(const std::string &msg)
{
    return MsgDlg(mtConfirmC, msg, {}) == 1;
}
int ConfirmMsgBoxB(const std::string &msg)
{
    return MsgDlg(mtConfirmB, msg, {});
}

} // namespace qelv::tolvar
