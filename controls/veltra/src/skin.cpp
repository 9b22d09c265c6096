/*
 * Pushes one colour scheme into every custom control found under a form, choosing what to set by
 * each widget's runtime type. Edits, combo boxes, date pickers and list boxes get fixed border,
 * disabled and button colours from the constants below. Speed buttons, radio-button check points
 * and page controls take theirs from the TSkinColors passed in. Widgets inside a separate window
 * nested in the form are skipped, so such windows keep their own colours.
 */
#include "qelv/veltra/skin.h"

#include "qelv/veltra/bordercontrols.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/veltaedit.h"
#include "qelv/veltra/veltracheckbox.h"
#include "qelv/veltra/veltracombobox.h"
#include "qelv/veltra/veltradtpicker.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <QWidget>

namespace qelv::veltra {

namespace {

constexpr TColor kOrange = 0x000099FF;
constexpr TColor kGrey = 0x00808080;
constexpr TColor kBlack = 0x00000000;
constexpr TColor kWhite = 0x00FFFFFF;

// True when the widget belongs to the form itself, not to another window inside it.
bool ownedBy(const QWidget *w, const QWidget *form)
{
    // Walks up the parent chain until the form is reached; any window met on the way means the
    // widget lives in a nested window, and the widget must not be a window itself either.
    for (const QWidget *p = w->parentWidget(); p && p != form; p = p->parentWidget())
        if (p->isWindow())
            return false;
    return !w->isWindow();
}

} // namespace

void SetSkinSchemeCtrls(QWidget *form, const TSkinColors &skin)
{
    if (!form)
        return;
    // findChildren searches recursively, so controls inside panels and tab sheets are reached too;
    // each widget takes only the first branch whose cast succeeds.
    const auto widgets = form->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!ownedBy(w, form))
            continue;
        if (auto *e = qobject_cast<TVeltaEdit *>(w)) {
            e->SetBorderColor(kOrange);
            e->SetDisableColor(kGrey);
            e->SetUnfocusedColor(kBlack);
        } else if (auto *c = qobject_cast<TVeltraComboBox *>(w)) {
            c->SetUnSelectBorderColor(kBlack);
            c->SetSelectBorderColor(kOrange);
            c->SetDisableColor(kGrey);
            c->SetSelectButtonColor(kWhite);
            c->setUnSelectButtonColor(kWhite);
        } else if (auto *b = qobject_cast<TModalSpeedButton *>(w)) {
            b->SetColor(skin.MButtonColor);
            b->SetColorWhenDown(skin.MButtonColorWhenDown);
            b->SetHotTrackColor(skin.MButtonHotTrackColor);
            b->SetShadowColor(skin.MButtonShadowColor);
            b->SetTabStop(true);
        } else if (auto *d = qobject_cast<TVeltraDTPicker *>(w)) {
            d->SetDisableColor(kGrey);
            d->SetUnfocusedOutSideBorderColor(kBlack);
            d->SetUnFousedBtnBackColor(kWhite);
            d->SetUnFousedArrColor(kBlack);
            d->SetfocusedOutSideBorderColor(kOrange);
            d->SetFousedBtnBackColor(kWhite);
            d->SetFousedArrColor(kBlack);
        } else if (auto *l = qobject_cast<TVeltraListBox *>(w)) {
            l->SetSelectBorderColor(kOrange);
            l->SetUnfocuseBorderColor(kBlack);
        } else if (auto *r = qobject_cast<TVeltraRadioButton *>(w)) {
            r->SetCheckPointColor(skin.TopBarColor);
            r->SetMouseInBorderColor(kOrange);
            r->SetFocusBorderColor(kWhite);
            r->SetUnFocusBorderColor(kWhite);
            r->SetDisabledColor(kGrey);
        } else if (auto *pc = qobject_cast<TVeltraPageControl *>(w)) {
            pc->SetPageBackGroudColor(skin.PCBackGroudColor);
            pc->SetBorderColor(skin.PCBorderColor);
            pc->SetHotTrackStartColor(skin.PCHotTrackColor);
            pc->SetHotTrackEndColor(skin.PCHotTrackColor);
            // Every tab sheet of the page control also gets the frame background colour; null
            // pages are skipped.
            for (int i = 0; i < pc->PageCount(); ++i)
                if (TVeltraTabSheet *sheet = pc->Pages(i))
                    sheet->SetColor(skin.FrameBackColor);
        }
    }
}

} // namespace qelv::veltra
