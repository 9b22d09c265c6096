// The export of the backup and restore plug-in.

#include "qelv/core/funcparams.h"
#include "qelv/core/guard.h"
#include "qelv/hostedforms/hostedforms.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/platform/moduleabi.h"
#include "qelv/safekeep/dbbackuprestore.h"
#include "qelv/switchyard/switchyard.h"

namespace qelv::safekeep {

namespace {

// The caller's application handle, kept from the last call.
void *&appHandle()
{
    static void *h = nullptr;
    return h;
}

} // namespace

} // namespace qelv::safekeep

using namespace qelv;

// Shows the page docked into parent (a widget), or centred and on top without one. Unless the
// system setting SysCofig/MultiTab is "1", the shell first closes its other tabs. params is the
// address of the caller's parameter text (its ModalFormMsg registers the page as a tab).
QELV_MODULE_EXPORT void ShowDbBackupRestoreProc(void *AppHandle, void *Parent, char **Params)
{
    guarded("ShowDbBackupRestoreProc", [&] {
        std::string multiTab;
        switchyard::GetSysConfigParam("SysCofig", "MultiTab", "0", multiTab);
        if (multiTab != "1")
            hostedforms::SendFrameCopyData(keystone::FM_CLOSEOTHERTABS, "");
        safekeep::appHandle() = AppHandle;
        auto *page = new safekeep::Tfrm_DbBackupRestoreInner;
        const std::string params = Params && *Params ? ReadParamBuffer(*Params) : std::string();
        hostedforms::ShowHostedForm(static_cast<QWidget *>(Parent), page, params, false, "", "");
    });
}
