/*
 * Copies the skin colours held in the global parameters, read afresh on each call, into a
 * veltra::TSkinColors and passes it with the form to veltra::SetSkinSchemeCtrls, so the form's
 * controls take the configured scheme.
 */
#include "qelv/message/skinctrls.h"

#include "qelv/keystone/globalparam.h"
#include "qelv/veltra/skin.h"

namespace qelv::message {

void SetSkinSchemeCtrls(QWidget *form)
{
    const keystone::GlobalParam &g = keystone::globalParam();
    veltra::TSkinColors skin;
    skin.MButtonColor = g.gclMButtonColor;
    skin.MButtonColorWhenDown = g.gclMButtonColorWhenDown;
    skin.MButtonHotTrackColor = g.gclMButtonHotTrackColor;
    skin.MButtonShadowColor = g.gclMButtonShadowColor;
    skin.TopBarColor = g.gclTopBarColor;
    skin.PCBackGroudColor = g.gclPCBackGroudColor;
    skin.PCBorderColor = g.gclPCBorderColor;
    skin.PCHotTrackColor = g.gclPCHotTrackColor;
    skin.FrameBackColor = g.gclFrameBackColor;
    veltra::SetSkinSchemeCtrls(form, skin);
}

} // namespace qelv::message
