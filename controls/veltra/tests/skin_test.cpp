/*
 * Checks that SetSkinSchemeCtrls walks a form's widgets at any depth below it. It gives each kind
 * of control colours from a TSkinColors record, or fixed grey, black, white and orange values.
 * Widgets inside a nested dialog are left alone.
 */
#include "qelv/veltra/skin.h"

#include "veltra_testsupport.h"

#include "qelv/veltra/bordercontrols.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/veltaedit.h"
#include "qelv/veltra/veltracheckbox.h"
#include "qelv/veltra/veltracombobox.h"
#include "qelv/veltra/veltradtpicker.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <QDialog>

using namespace qelv::veltra;

TEST(Skin, RecoloursTheFormsOwnControlsAtAnyDepth)
{
    qelv::veltra::test::app();
    QWidget form;
    auto *panel = new QWidget(&form);
    auto *edit = new TVeltaEdit(panel); // on a panel of the form
    auto *combo = new TVeltraComboBox(&form);
    auto *button = new TModalSpeedButton(&form);
    // Tab stop is turned off here so the test can show that skinning turns it back on.
    button->SetTabStop(false);
    auto *picker = new TVeltraDTPicker(&form);
    auto *list = new TVeltraListBox(&form);
    auto *radio = new TVeltraRadioButton(panel);
    auto *pages = new TVeltraPageControl(&form);
    TVeltraTabSheet *sheets[3];
    for (auto *&sheet : sheets) {
        sheet = new TVeltraTabSheet(&form);
        sheet->SetPageControl(pages);
    }
    auto *inner = new QDialog(&form); // another window inside the form keeps its colours
    auto *innerEdit = new TVeltaEdit(inner);

    TSkinColors skin;
    skin.MButtonColor = 0x00AFDEB6;
    skin.MButtonColorWhenDown = 0x0079CA84;
    skin.MButtonHotTrackColor = 0x007FCC88;
    skin.MButtonShadowColor = 0x00C9E9CD;
    skin.TopBarColor = 0x00123456;
    skin.PCBackGroudColor = 0x00EFEFEF;
    skin.PCBorderColor = 0x007FCC88;
    skin.PCHotTrackColor = 0x000099FF;
    skin.FrameBackColor = 0x00E6EEEE;
    // The MButton fields colour the speed button, and TopBarColor becomes the radio's check point.
    // PCBackGroudColor and PCBorderColor go to the page control, and PCHotTrackColor feeds both of
    // its hot-track ends. FrameBackColor colours every sheet.
    SetSkinSchemeCtrls(&form, skin);

    const TColor orange = 0x000099FF, grey = 0x00808080, black = 0, white = 0x00FFFFFF;
    EXPECT_EQ(edit->BorderColor(), orange);
    EXPECT_EQ(edit->DisableColor(), grey);
    EXPECT_EQ(edit->UnfocusedColor(), black);
    EXPECT_EQ(combo->UnSelectBorderColor(), black);
    EXPECT_EQ(combo->SelectBorderColor(), orange);
    EXPECT_EQ(combo->DisableColor(), grey);
    EXPECT_EQ(combo->SelectButtonColor(), white);
    EXPECT_EQ(combo->UnSelectButtonColor(), white);
    EXPECT_EQ(button->Color(), 0x00AFDEB6u);
    EXPECT_EQ(button->ColorWhenDown(), 0x0079CA84u);
    EXPECT_EQ(button->HotTrackColor(), 0x007FCC88u);
    EXPECT_EQ(button->ShadowColor(), 0x00C9E9CDu);
    EXPECT_TRUE(button->TabStop());
    EXPECT_EQ(picker->DisableColor(), grey);
    EXPECT_EQ(picker->UnfocusedOutSideBorderColor(), black);
    EXPECT_EQ(picker->UnFousedBtnBackColor(), white);
    EXPECT_EQ(picker->UnFousedArrColor(), black);
    EXPECT_EQ(picker->focusedOutSideBorderColor(), orange);
    EXPECT_EQ(picker->FousedBtnBackColor(), white);
    EXPECT_EQ(picker->FousedArrColor(), black);
    EXPECT_EQ(list->SelectBorderColor(), orange);
    EXPECT_EQ(list->UnfocuseBorderColor(), black);
    EXPECT_EQ(radio->CheckPointColor(), 0x00123456u);
    EXPECT_EQ(radio->MouseInBorderColor(), orange);
    EXPECT_EQ(radio->FocusBorderColor(), white);
    EXPECT_EQ(radio->UnFocusBorderColor(), white);
    EXPECT_EQ(radio->DisabledColor(), grey);
    EXPECT_EQ(pages->PageBackGroudColor(), 0x00EFEFEFu);
    EXPECT_EQ(pages->BorderColor(), 0x007FCC88u);
    EXPECT_EQ(pages->HotTrackStartColor(), 0x000099FFu);
    EXPECT_EQ(pages->HotTrackEndColor(), 0x000099FFu);
    for (auto *sheet : sheets)
        EXPECT_EQ(sheet->Color(), 0x00E6EEEEu);
    // The border differs from the skinned orange, because the edit inside the dialog is not
    // recoloured.
    EXPECT_EQ(innerEdit->BorderColor(), 0x00008080u);
}
