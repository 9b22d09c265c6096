// The exchange package's message boxes answer as their callers expect.

#include "qelv/message/msgdlg.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvarui/msgboxes.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace qelv;
using qelv::message::Tfrm_MsgDlg;
using qelv::tolvar::test::app;

namespace {

// Clicks a button of the dialog once it is up.
void whenShown(qelv::veltra::TModalSpeedButton *Tfrm_MsgDlg::*button)
{
    // The poll holds itself only weakly; the pending timer's call keeps it alive until the
    // dialog is clicked, then it goes.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [self = std::weak_ptr(poll), button] {
        // The dialog counts as shown once it is the active modal widget; until then the poll tries
        // again every 5 ms.
        auto *dlg = qobject_cast<Tfrm_MsgDlg *>(QApplication::activeModalWidget());
        if (!dlg) {
            QTimer::singleShot(5, [again = self.lock()] { (*again)(); });
            return;
        }
        // Clicks the button that the pointer to member names, as a mouse would.
        QTest::mouseClick(dlg->*button, Qt::LeftButton);
        // If the click left the dialog open, reject closes it so that the call under test still
        // returns.
        if (dlg->isVisible())
            dlg->reject();
    };
    // The first poll runs at 0 ms, once the call under test is processing events.
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

TEST(MessageBoxes, AnswersOfTheKinds)
{
    app();
    // For A the left button answers true and the right one false, C's left button answers true,
    // and B's centre button answers 2.
    whenShown(&Tfrm_MsgDlg::sBtnLeft);
    EXPECT_TRUE(tolvar::ConfirmMsgBoxA("继续吗？"));
    whenShown(&Tfrm_MsgDlg::sBtnRight);
    EXPECT_FALSE(tolvar::ConfirmMsgBoxA("继续吗？"));
    whenShown(&Tfrm_MsgDlg::sBtnLeft);
    EXPECT_TRUE(tolvar::ConfirmMsgBoxC("继续吗？"));
    whenShown(&Tfrm_MsgDlg::sBtnCenter);
    EXPECT_EQ(tolvar::ConfirmMsgBoxB("保存吗？"), 2);
    // The single button is the centre one and answers its number.
    for (int kind = 0; kind < 3; ++kind) {
        whenShown(&Tfrm_MsgDlg::sBtnCenter);
        const int answer = kind == 0   ? tolvar::InfoMsgBox("信息")
                           : kind == 1 ? tolvar::WarningMsgBox("警告")
                                       : tolvar::ErrorMsgBox("错误", "详细");
        EXPECT_EQ(answer, 2) << kind;
    }
}

} // namespace

#include "qelv/keystone/globalparam.h"
#include "qelv/tolvarui/xpctrls.h"
#include "qelv/veltra/bordercontrols.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltaedit.h"
#include "qelv/veltra/veltracheckbox.h"
#include "qelv/veltra/veltracombobox.h"
#include "qelv/veltra/veltradtpicker.h"

namespace {

TEST(XPControls, SkinAndInitialState)
{
    app();
    using namespace qelv::veltra;
    // Distinct skin colours show which parts take them: the button takes gclMButtonColor and the
    // radio's check point takes the top bar colour, while the orange borders and the black and
    // white stay fixed.
    keystone::globalParam().gclMButtonColor = RGB(1, 2, 3);
    keystone::globalParam().gclTopBarColor = RGB(4, 5, 6);
    QWidget form;
    QWidget panel(&form); // controls inside a panel are the form's too
    auto *edit = new TVeltaEdit(&panel);
    edit->SetInputStyle(TInputStyle::ISNumber);
    edit->setText("12");
    auto *combo = new TVeltraComboBox(&form);
    combo->addItems({"a", "b"});
    combo->setCurrentIndex(1);
    auto *button = new TModalSpeedButton(&form);
    auto *picker = new TVeltraDTPicker(&form);
    auto *radio = new TVeltraRadioButton(&panel);
    // SetXPCtrls also resets the controls' state: the number field no longer holds 12 and the
    // combo box goes back to its first item.
    tolvar::SetXPCtrls(&form);
    EXPECT_EQ(edit->BorderColor(), RGB(255, 153, 0));
    EXPECT_EQ(edit->UnfocusedColor(), clBlack);
    EXPECT_NE(edit->text().toStdString(), "12");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->SelectBorderColor(), RGB(255, 153, 0));
    EXPECT_EQ(combo->UnSelectButtonColor(), clWhite);
    EXPECT_EQ(button->Color(), RGB(1, 2, 3));
    EXPECT_TRUE(button->TabStop());
    EXPECT_EQ(picker->UnfocusedOutSideBorderColor(), clBlack);
    EXPECT_EQ(picker->FousedBtnBackColor(), clWhite);
    EXPECT_EQ(radio->CheckPointColor(), RGB(4, 5, 6));
    EXPECT_EQ(radio->MouseInBorderColor(), RGB(255, 153, 0));
    EXPECT_EQ(radio->DisabledColor(), RGB(128, 128, 128));
}

} // namespace
