// Colours and initial state of the XP-look controls of a form.

#include "qelv/tolvarui/xpctrls.h"

#include "qelv/keystone/globalparam.h"
#include "qelv/veltra/bordercontrols.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltaedit.h"
#include "qelv/veltra/veltracheckbox.h"
#include "qelv/veltra/veltracombobox.h"
#include "qelv/veltra/veltradtpicker.h"

#include <QWidget>

namespace qelv::tolvar {

using namespace qelv::veltra;

namespace {

// Border colour of the focused or selected state for edits, combo boxes, date pickers and list
// boxes, and of radio-button hover.
constexpr TColor kOrange = RGB(255, 153, 0);
constexpr TColor kGrey = RGB(128, 128, 128);

} // namespace

// Applies to every descendant of each listed type, not only direct children, because findChildren
// searches recursively. Fixed colours come from the constants above and speed-button colours from
// the global skin. Edits are cleared and combo boxes moved to their first item, so calling this
// after filling a form discards its values.
void SetXPCtrls(QWidget *control)
{
    if (!control)
        return;
    const keystone::GlobalParam &skin = keystone::globalParam();
    for (auto *e : control->findChildren<TVeltaEdit *>()) {
        e->clear();
        e->SetBorderColor(kOrange);
        e->SetDisableColor(kGrey);
        e->SetUnfocusedColor(clBlack);
        // Number-style edits get the value 0 after clearing instead of staying empty.
        if (e->InputStyle() == TInputStyle::ISNumber)
            e->SetValue(0);
    }
    for (auto *c : control->findChildren<TVeltraComboBox *>()) {
        // An empty combo box is left alone, since it has no index 0.
        if (c->count() > 0)
            c->setCurrentIndex(0);
        c->SetUnSelectBorderColor(clBlack);
        c->SetSelectBorderColor(kOrange);
        c->SetDisableColor(kGrey);
        c->SetSelectButtonColor(clWhite);
        c->setUnSelectButtonColor(clWhite);
    }
    for (auto *b : control->findChildren<TModalSpeedButton *>()) {
        b->SetColor(skin.gclMButtonColor);
        b->SetColorWhenDown(skin.gclMButtonColorWhenDown);
        b->SetHotTrackColor(skin.gclMButtonHotTrackColor);
        b->SetShadowColor(skin.gclMButtonShadowColor);
        b->SetTabStop(true);
    }
    for (auto *d : control->findChildren<TVeltraDTPicker *>()) {
        d->SetDisableColor(kGrey);
        d->SetUnfocusedOutSideBorderColor(clBlack);
        d->SetUnFousedBtnBackColor(clWhite);
        d->SetUnFousedArrColor(clBlack);
        d->SetfocusedOutSideBorderColor(kOrange);
        d->SetFousedBtnBackColor(clWhite);
        d->SetFousedArrColor(clBlack);
    }
    for (auto *l : control->findChildren<TVeltraListBox *>()) {
        l->SetSelectBorderColor(kOrange);
        l->SetUnfocuseBorderColor(clBlack);
    }
    for (auto *r : control->findChildren<TVeltraRadioButton *>()) {
        // The radio check mark follows the skin's top bar colour; the borders use the constants.
        r->SetCheckPointColor(skin.gclTopBarColor);
        r->SetMouseInBorderColor(kOrange);
        r->SetFocusBorderColor(clWhite);
        r->SetUnFocusBorderColor(clWhite);
        r->SetDisabledColor(kGrey);
    }
}

} // namespace qelv::tolvar
