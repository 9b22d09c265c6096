/*
 * Sends every message call through one installable dialog hook. Catalogue calls first turn their
 * code into a MsgDialogRequest through PrepareInforMsg or PrepareInforMsgBySystem, which also
 * update InforLocation. The direct boxes pass their own kind, and show calls the hook or, when
 * none is installed, answers 3 without showing anything.
 */
#include "qelv/message/msgboxes.h"

#include "qelv/message/msgcatalogue.h"

namespace qelv::message {

namespace {

// One hook for the process, created on first use and shared by show and setMsgDialog.
MsgDialogFunc &installed()
{
    static MsgDialogFunc dialog;
    return dialog;
}

int show(TMsgType kind, std::string_view text, std::string_view detail)
{
    const MsgDialogFunc &dialog = installed();
    if (!dialog)
        return 3;
    return dialog(kind, std::string(text), std::string(detail));
}

int show(const MsgDialogRequest &req)
{
    return show(req.kind, req.text, req.detail);
}

} // namespace

MsgDialogFunc setMsgDialog(MsgDialogFunc dialog)
{
    // Moving the old hook out first lets the caller put it back later.
    MsgDialogFunc previous = std::move(installed());
    installed() = std::move(dialog);
    return previous;
}

int InforMsg(int code, std::string_view params)
{
    return show(PrepareInforMsg(code, params));
}

int InforMsgBySystem(std::string_view systemName, std::string_view systemCode,
                     std::string_view params)
{
    return show(PrepareInforMsgBySystem(systemName, systemCode, params));
}

void InfoMsgBox(std::string_view msg, std::string_view detail)
{
    show(mtInfo, msg, detail);
}

void WarningMsgBox(std::string_view msg, std::string_view detail)
{
    show(mtWarning, msg, detail);
}

void ErrorMsgBox(std::string_view msg, std::string_view detail)
{
    show(mtError, msg, detail);
}

bool ConfirmMsgBoxA(std::string_view msg, std::string_view detail)
{
    // Only answer 1 means OK; 2, 3 or a missing hook give false.
    return show(mtConfirmA, msg, detail) == 1;
}

int ConfirmMsgBoxB(std::string_view msg, std::string_view detail)
{
    return show(mtConfirmB, msg, detail);
}

int ConfirmMsgBoxC(std::string_view msg, std::string_view detail)
{
    return show(mtConfirmC, msg, detail);
}

} // namespace qelv::message
