// The exchange package's build of the message dialog, its three-button message form and the
// error box of a coded message.

#include "qelv/tolvarui/msgdlg.h"

#include "qelv/keystone/globalparam.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvarui/msgboxes.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

using namespace qelv;
using namespace qelv::message;
using qelv::veltra::TModalSpeedButton;

namespace {

// Runs act on the first modal window of type Form once it is up, while show() runs.
template<class Form>
int withForm(const std::function<int()> &show, const std::function<void(Form *)> &act)
{
    tolvar::test::app();
    bool acted = false;
    // The poll holds itself only weakly; the pending timer's call keeps it alive.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&, self = std::weak_ptr(poll)] {
        // show() blocks in the dialog's own exec(), so this check runs from timers that loop
        // processes; until the form is modal, it retries every 5 ms.
        auto *form = qobject_cast<Form *>(QApplication::activeModalWidget());
        if (!form) {
            QTimer::singleShot(5, [again = self.lock()] { (*again)(); });
            return;
        }
        // Set before act, so an assertion failing inside act still counts the form as reached.
        acted = true;
        act(form);
        if (form->isVisible()) { // the action did not close it: fail, do not hang
            ADD_FAILURE() << "form still open";
            form->reject();
        }
    };
    // Queued before show(), so the first check runs inside the dialog's event loop.
    QTimer::singleShot(0, [poll] { (*poll)(); });
    const int result = show();
    // Fails when show() returned without the form ever becoming the active modal widget.
    EXPECT_TRUE(acted);
    return result;
}

int dialog(TMsgType kind, const std::string &detail,
           const std::function<void(tolvar::Tfrm_MsgDlg *)> &act)
{
    // Every dialog here uses the same caption; only the kind and the detail vary, and the form's
    // answer is returned.
    return withForm<tolvar::Tfrm_MsgDlg>([&] { return tolvar::MsgDlg(kind, "消息", detail); }, act);
}

// A pointer to member lets the case tables name the button to press; the button must be visible
// before it is clicked.
std::function<void(tolvar::Tfrm_MsgDlg *)> press(TModalSpeedButton *Tfrm_MsgDlg::*button)
{
    return [button](tolvar::Tfrm_MsgDlg *d) {
        EXPECT_TRUE((d->*button)->isVisible());
        QTest::mouseClick(d->*button, Qt::LeftButton);
    };
}

QString caption(TModalSpeedButton *b)
{
    // Hidden buttons read as empty, which is what the tables write for a button the kind does not
    // show.
    return b->isVisible() ? b->Caption() : QString();
}

} // namespace

TEST(TolvarMsgDlg, CaptionsWithoutAcceleratorsAndEveryButtonAnswersItsNumber)
{
    struct Case
    {
        TMsgType kind;
        const char *title, *left, *centre, *right;
        TModalSpeedButton *Tfrm_MsgDlg::*button;
        // Answers go by position: left 1, centre 2, right 3; for example, mtConfirmA's right
        // button answers 3.
        int result;
    } cases[] = {
        {mtInfo, "提示信息", "", "确定", "", &Tfrm_MsgDlg::sBtnCenter, 2},
        {mtError, "错误信息", "", "确定", "", &Tfrm_MsgDlg::sBtnCenter, 2},
        {mtWarning, "警告信息", "", "确定", "", &Tfrm_MsgDlg::sBtnCenter, 2},
        {mtConfirmA, "确认信息", "确定", "", "取消", &Tfrm_MsgDlg::sBtnLeft, 1},
        {mtConfirmA, "确认信息", "确定", "", "取消", &Tfrm_MsgDlg::sBtnRight, 3},
        {mtConfirmB, "确认信息", "是", "否", "取消", &Tfrm_MsgDlg::sBtnCenter, 2},
        {mtConfirmC, "确认信息", "是", "", "否", &Tfrm_MsgDlg::sBtnLeft, 1},
    };
    for (const Case &c : cases) {
        const int result = dialog(c.kind, "", [&](tolvar::Tfrm_MsgDlg *d) {
            EXPECT_EQ(d->windowTitle(), QString::fromUtf8(c.title));
            EXPECT_EQ(caption(d->sBtnLeft), QString::fromUtf8(c.left));
            EXPECT_EQ(caption(d->sBtnCenter), QString::fromUtf8(c.centre));
            EXPECT_EQ(caption(d->sBtnRight), QString::fromUtf8(c.right));
            press(c.button)(d);
        });
        // Streaming the kind names the failing case.
        EXPECT_EQ(result, c.result) << c.kind;
    }
    // Rejecting answers 3 whether or not the kind has a right button.
    for (TMsgType kind : {mtInfo, mtConfirmB})
        EXPECT_EQ(dialog(kind, "", [](tolvar::Tfrm_MsgDlg *d) { d->reject(); }), 3);
    // A kind outside the six: no caption, icon or button; only Esc or the close box ends it.
    EXPECT_EQ(dialog(static_cast<TMsgType>(7), "",
                     [](tolvar::Tfrm_MsgDlg *d) {
                         EXPECT_EQ(d->windowTitle(), QString());
                         for (QWidget *w : {static_cast<QWidget *>(d->sBtnLeft),
                                            static_cast<QWidget *>(d->sBtnCenter),
                                            static_cast<QWidget *>(d->sBtnRight),
                                            static_cast<QWidget *>(d->imgInfo),
                                            static_cast<QWidget *>(d->imgConfirm)})
                             EXPECT_FALSE(w->isVisible());
                         QTest::keyClick(d, Qt::Key_Escape);
                     }),
              3);
}

TEST(TolvarMsgDlg, OnlyTheErrorKindOpensItsDetail)
{
    for (TMsgType kind : {mtInfo, mtWarning, mtConfirmA, mtConfirmB, mtConfirmC}) {
        dialog(kind, "原因", [&](tolvar::Tfrm_MsgDlg *d) {
            // Non-error kinds hide the detail button even when a detail text is given.
            EXPECT_FALSE(d->sBtnDetail->isVisible()) << kind;
            if (kind == mtInfo) { // the single button stays centred
                // The spare width is halved with integer division: a 300-wide form and a 75-wide
                // button put x at 112.
                EXPECT_EQ(d->sBtnCenter->x(), (d->width() - d->sBtnCenter->width()) / 2);
            }
            d->reject();
        });
    }
    dialog(mtError, "原因", [](tolvar::Tfrm_MsgDlg *d) {
        ASSERT_TRUE(d->sBtnDetail->isVisible());
        EXPECT_EQ(d->sBtnDetail->Caption(), QStringLiteral("显示详细信息"));
        QTest::mouseClick(d->sBtnDetail, Qt::LeftButton);
        // Clicking the detail button shows the panel, with the detail text unchanged in moInfo.
        EXPECT_TRUE(d->pnlDetail->isVisible());
        EXPECT_EQ(d->moInfo->toPlainText(), QStringLiteral("原因"));
        QTest::mouseClick(d->sBtnCenter, Qt::LeftButton);
    });
}

TEST(TolvarMsgDlg, TakesThePackagesFrameColourAndButtonSkin)
{
    tolvar::test::app();
    keystone::GlobalParam &skin = keystone::globalParam();
    // The saved copy is restored at the end, so later tests see the original skin.
    const keystone::GlobalParam saved = skin;
    skin.gcFrameBackGroudColor = 0x00102030;
    skin.gclFrameBackColor = 0x00EFEFEF;
    skin.gclMButtonColor = 0x00445566;
    dialog(mtInfo, "", [](tolvar::Tfrm_MsgDlg *d) {
        // The skin colour is read with red in the low byte: 0x00102030 gives red 0x30, green 0x20
        // and blue 0x10.
        EXPECT_EQ(d->palette().color(QPalette::Window), QColor(0x30, 0x20, 0x10));
        // The button colour is taken as stored, with no byte reordering.
        EXPECT_EQ(d->sBtnCenter->Color(), 0x00445566u);
        d->reject();
    });
    skin = saved;
}

// Tfrm_MessageBox, unlike Tfrm_MsgDlg, takes a plain int kind, shows captions with accelerator
// markers and has separate warning and error icons. Kinds 1 to 5 show one icon each; 9 shows no
// icon and no button, so only Esc ends it.
TEST(TolvarMessageBox, KindsCaptionsAndAnswers)
{
    struct Case
    {
        int kind;
        const char *title, *left, *centre, *right;
        TModalSpeedButton *tolvar::Tfrm_MessageBox::*button; // null: Esc
        int result;
    } cases[] = {
        {1, "提示信息", "", "确定(&O)", "", &tolvar::Tfrm_MessageBox::sBtnCenter, 2},
        {2, "警告信息", "", "确定(&O)", "", &tolvar::Tfrm_MessageBox::sBtnCenter, 2},
        {3, "错误信息", "", "确定(&O)", "", nullptr, 3},
        {4, "确认信息", "确定(&O)", "", "取消", &tolvar::Tfrm_MessageBox::sBtnLeft, 1},
        {5, "确认信息", "是(&Y)", "否(&N)", "取消", &tolvar::Tfrm_MessageBox::sBtnRight, 3},
        {5, "确认信息", "是(&Y)", "否(&N)", "取消", &tolvar::Tfrm_MessageBox::sBtnCenter, 2},
        {9, "未知信息", "", "", "", nullptr, 3},
    };
    for (const Case &c : cases) {
        const int result = withForm<tolvar::Tfrm_MessageBox>(
            [&] { return tolvar::InfoMsg(c.kind, "扣缴申报已完成"); },
            [&](tolvar::Tfrm_MessageBox *f) {
                EXPECT_EQ(f->windowTitle(), QString::fromUtf8(c.title));
                // The form appends two spaces to the message text.
                EXPECT_EQ(f->lblMessage->text(), QStringLiteral("扣缴申报已完成  "));
                EXPECT_EQ(caption(f->sBtnLeft), QString::fromUtf8(c.left));
                EXPECT_EQ(caption(f->sBtnCenter), QString::fromUtf8(c.centre));
                EXPECT_EQ(caption(f->sBtnRight), QString::fromUtf8(c.right));
                const int icons = f->imgInfo->isVisible() + f->imgWarn->isVisible() +
                                  f->imgError->isVisible() + f->imgConfirm->isVisible();
                EXPECT_EQ(icons, c.kind <= 5 ? 1 : 0);
                // The buttons sit below the text, inside the form.
                for (auto *b : {f->sBtnLeft, f->sBtnCenter, f->sBtnRight}) {
                    if (!b->isVisible())
                        continue;
                    // A 40-pixel gap separates the bottom edge of the text from the buttons.
                    EXPECT_EQ(b->y(), f->lblMessage->y() + f->lblMessage->height() + 40);
                    EXPECT_GE(b->x(), 0);
                    EXPECT_LE(b->x() + b->width(), f->width());
                }
                if (c.button)
                    QTest::mouseClick(f->*c.button, Qt::LeftButton);
                else
                    QTest::keyClick(f, Qt::Key_Escape);
            });
        EXPECT_EQ(result, c.result) << c.kind;
    }
}

TEST(TolvarMessageBoxes, CodedErrorShowsItsTextCauseAndRemedy)
{
    // Registers code 9990101 with a text holding one %s, a cause and a remedy.
    paramstore::setErrorMessage(9990101, "发送[%s]失败！", "网络不通。", "检查网络后重试。");
    struct Case
    {
        bool withRemedy;
        const char *detail;
    } cases[] = {
        {true, "详细信息：\n可能的原因：网络不通。\n可能的解决方法：检查网络后重试。"},
        {false, "详细信息：\n可能的原因：网络不通。"},
    };
    for (const Case &c : cases) {
        QString text, detail;
        const int answer = withForm<tolvar::Tfrm_MsgDlg>(
            // The separator argument is not used: parameters split at character 1.
            [&] { return tolvar::ErrorMsgBox(9990101, "6012\x01x", ';', c.withRemedy); },
            [&](tolvar::Tfrm_MsgDlg *d) {
                text = d->lblMsg->text();
                detail = d->moInfo->toPlainText();
                EXPECT_EQ(d->windowTitle(), QStringLiteral("错误信息"));
                EXPECT_TRUE(d->sBtnDetail->isVisible());
                QTest::mouseClick(d->sBtnCenter, Qt::LeftButton);
            });
        EXPECT_EQ(answer, 2);
        // The first parameter fills the %s; with only one %s, the part after character 1 is not
        // shown.
        EXPECT_EQ(text, QStringLiteral("发送[6012]失败！  "));
        // Without the remedy flag, the detail ends after the cause line.
        EXPECT_EQ(detail, QString::fromUtf8(c.detail));
    }
    // A code of the built-in list has its own cause and remedy.
    QString detail;
    withForm<tolvar::Tfrm_MsgDlg>([] { return tolvar::ErrorMsgBox(1003007, "", '\x01', true); },
                                  [&](tolvar::Tfrm_MsgDlg *d) {
                                      detail = d->moInfo->toPlainText();
                                      d->reject();
                                  });
    EXPECT_EQ(detail, QStringLiteral(
                          "详细信息：\n可能的原因：网络不通，局端服务器没有应答，或代理服务器"
                          "设置有误。\n可能的解决方法：检查网络连接和代理服务器设置，稍后重试。"));
}
