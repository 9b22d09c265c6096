/*
 * Builds the plug-in's variant of the catalogue's message dialog and the C export that outside
 * modules call. The export stores the caller's handle in a function-local static and decodes both
 * GBK texts. It then passes them to MsgDlg, which folds the kind byte into the enum and gives
 * ShowMsgDlg a factory that creates the variant form. If the guarded body does not finish, the
 * export answers 3, the cancel answer.
 */
#include "qelv/parley/parley.h"

#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/platform/moduleabi.h"
#include "qelv/veltra/stylehelper.h"

#include <memory>

namespace qelv::parley {

namespace {

// The options handed to the base constructor: plain captions, the detail button only for errors,
// and no skin routine.
message::Tfrm_MsgDlg::Build parleyBuild()
{
    message::Tfrm_MsgDlg::Build b;
    b.accelerators = false;
    b.detailOnErrorsOnly = true;
    b.resultIsButtonNo = false;
    b.schemeSkin = false;
    return b;
}

// Returned by reference so the export can assign through it; the static keeps the handle between
// calls.
void *&appHandle()
{
    static void *h = nullptr;
    return h;
}

} // namespace

Tfrm_MsgDlg::Tfrm_MsgDlg(QWidget *parent)
    : message::Tfrm_MsgDlg(parleyBuild(), parent)
{
    setObjectName(QStringLiteral("frm_ParleyMsgDlg"));
    // A frame colour of 0 keeps the inherited palette; otherwise the Window role is replaced, and
    // auto-fill makes that colour actually paint.
    if (const auto colour = keystone::globalParam().gclFrameBackColor; colour != 0) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, veltra::toQColor(colour));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    // The panels and the detail box follow the width when the dialog is laid out.
    resize(kClientWidth, height());
}

int MsgDlg(std::uint8_t kind, const std::string &msg, const std::string &detail)
{
    // Every kind beyond the last shows as one kind without caption, icon or button.
    const auto type = static_cast<message::TMsgType>(kind <= message::mtConfirmC ? kind : 6);
    // Kinds 0 to mtConfirmC pass through unchanged; 9, as in the test, becomes 6, the same as 7 or
    // 255.
    return message::ShowMsgDlg([] { return std::make_unique<Tfrm_MsgDlg>(); }, type, msg, detail);
}

void *AppHandle()
{
    return appHandle();
}

} // namespace qelv::parley

QELV_MODULE_EXPORT int MsgDlg(void *AppHandle, std::uint8_t MsgType, const char *Msg,
                              const char *Detail)
{
    // Starts as the cancel answer, so a body that does not complete still returns 3.
    int result = 3;
    qelv::guarded("MsgDlg", [&] {
        // Stored before the dialog opens, so AppHandle() already answers the new handle while it
        // is shown.
        qelv::parley::appHandle() = AppHandle;
        result = qelv::parley::MsgDlg(MsgType, qelv::text::fromGbk(Msg ? Msg : ""),
                                      qelv::text::fromGbk(Detail ? Detail : ""));
    });
    return result;
}
