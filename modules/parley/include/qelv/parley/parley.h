#pragma once

// Parley's build of the system's message dialog, which outside modules show through the
// plug-in's export:
//
//   extern "C" int MsgDlg(void *AppHandle, std::uint8_t MsgType, const char *Msg,
//                         const char *Detail);
//
// AppHandle is the caller's application handle (kept until the next call); MsgType the kind in
// the order of TMsgType (0 information, 1 error, 2 warning, 3 to 5 the confirmations); Msg and
// Detail NUL-ended GBK texts (null reads as empty), a blank detail meaning none. The answer is
// 1 when a button of the information, error or warning kind closed the dialog, the button's
// number (1 left, 2 centre, 3 right) for a confirmation, and 3 when the dialog was cancelled
// (Esc or its close box). A kind beyond 5 shows the text with no caption, icon or button, which
// only cancelling closes. Called on the caller's GUI thread; nothing is thrown across it.

#include "qelv/message/msgdlg.h"
#include "qelv/parley/global.h"

#include <cstdint>
#include <string>

namespace qelv::parley {

// The dialog: the message dialog's form 294 pixels wide inside, in Keystone's frame background
// colour (when that is not 0) and without the skin routine; captions without accelerator marks;
// the detail button only for the error kind.
class QELV_PARLEY_EXPORT Tfrm_MsgDlg : public message::Tfrm_MsgDlg
{
    Q_OBJECT
public:
    static constexpr int kClientWidth = 294;

    explicit Tfrm_MsgDlg(QWidget *parent = nullptr);
};

// Shows the dialog modally for a kind byte with UTF-8 texts and answers as the export does.
QELV_PARLEY_EXPORT int MsgDlg(std::uint8_t kind, const std::string &msg, const std::string &detail);

// The application handle of the last call of the export.
QELV_PARLEY_EXPORT void *AppHandle();

} // namespace qelv::parley
