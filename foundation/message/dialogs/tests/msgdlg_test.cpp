/*
 * Drives the message dialog end to end under an offscreen Qt platform. Each test calls MsgDlg or
 * the catalogue helpers, which block in the dialog's modal loop. A timer started just before that
 * call polls from inside the loop for the active Tfrm_MsgDlg, then inspects or answers it. The
 * shared QApplication and the global skin parameters are built once by app(), which every dialog
 * shown here passes through. Results are checked as numbers: 1 for the left or single button, 2
 * for mtConfirmB's centre answer, and 3 for the right button or any cancel.
 */
#include "qelv/message/msgdlg.h"

#include "qelv/core/datavo.h"
#include "qelv/core/gbk.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/message/msgboxes.h"
#include "qelv/message/msgcatalogue.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>

using namespace qelv::message;
using qelv::veltra::TModalSpeedButton;

namespace {

// Builds the one QApplication lazily on first call and keeps it for the whole test binary; argc
// and argv are static because QApplication keeps referring to them after construction.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "message_dialog_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        // The platform has to be chosen before the QApplication exists, so dialogs can be shown
        // and grabbed without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *a = new QApplication(argc, argv);
        // A fixed style, font and pixel size keep the exact sizes and pixel colours the tests
        // check independent of the desktop settings.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QFont::insertSubstitution(QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"));
        QFont f(QStringLiteral("WenQuanYi Micro Hei"));
        f.setPixelSize(12);
        QApplication::setFont(f);
        qelv::keystone::IniGlobalParameter(); // the skin's defaults
        return a;
    }();
    return *instance;
}

using Action = std::function<void(Tfrm_MsgDlg *)>;

// Shows the dialog through MsgDlg and runs the action on it once it is up and active.
int run(TMsgType kind, const std::string &msg, const std::string &detail, Action act)
{
    app();
    bool acted = false;
    // poll is declared before it is assigned so the lambda can reschedule itself through the
    // reference; the captured locals stay alive because MsgDlg below returns only after the dialog
    // has closed.
    std::function<void()> poll;
    poll = [&] {
        // Until MsgDlg has built and shown the dialog there is no modal widget, so the check
        // repeats every 5 ms from within the dialog's own event loop.
        auto *dlg = qobject_cast<Tfrm_MsgDlg *>(QApplication::activeModalWidget());
        if (!dlg) {
            QTimer::singleShot(5, poll);
            return;
        }
        dlg->activateWindow();
        // Actions send keys to the focused widget, which needs an active window, so they run only
        // after activation.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg));
        acted = true;
        act(dlg);
        if (dlg->isVisible()) { // the action did not close it: the test fails, do not hang
            ADD_FAILURE() << "dialog still open";
            dlg->reject();
        }
    };
    // The timer has to be started before MsgDlg, since MsgDlg blocks in its modal loop and only
    // that loop can fire it.
    QTimer::singleShot(0, poll);
    const int result = MsgDlg(kind, msg, detail);
    // Fails the test if the dialog returned without the action having run, for example if no
    // Tfrm_MsgDlg ever became the active modal widget.
    EXPECT_TRUE(acted);
    return result;
}

// Takes a pointer to a button member so a table of cases can name the button; the click also fails
// the test if that button is hidden for the kind.
Action click(TModalSpeedButton *Tfrm_MsgDlg::*button)
{
    return [button](Tfrm_MsgDlg *d) {
        TModalSpeedButton *b = d->*button;
        EXPECT_TRUE(b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton);
    };
}

Action key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    return [k, mods](Tfrm_MsgDlg *d) {
        // Sends the key to the focused child, falling back to the form, so it takes the same route
        // as a typed key; Return, for instance, reaches the focused button.
        QWidget *target = d->focusWidget() ? d->focusWidget() : d;
        QTest::keyClick(target, k, mods);
    };
}

// Returns the shown buttons in left, centre, right, detail order, which the layout test expects to
// match their order on screen.
std::vector<TModalSpeedButton *> visibleButtons(Tfrm_MsgDlg *d)
{
    std::vector<TModalSpeedButton *> out;
    for (auto *b : {d->sBtnLeft, d->sBtnCenter, d->sBtnRight, d->sBtnDetail})
        if (b->isVisible())
            out.push_back(b);
    return out;
}

} // namespace

TEST(MsgDlg, ResultOfEveryKindAndButton)
{
    // Each case clicks one button of one kind and expects MsgDlg's result: 1 for the left button
    // or the single centre button, 2 for mtConfirmB's centre, 3 for the right.
    struct Case
    {
        TMsgType kind;
        TModalSpeedButton *Tfrm_MsgDlg::*button;
        int result;
    } cases[] = {
        {mtInfo, &Tfrm_MsgDlg::sBtnCenter, 1},     {mtError, &Tfrm_MsgDlg::sBtnCenter, 1},
        {mtWarning, &Tfrm_MsgDlg::sBtnCenter, 1},  {mtConfirmA, &Tfrm_MsgDlg::sBtnLeft, 1},
        {mtConfirmA, &Tfrm_MsgDlg::sBtnRight, 3},  {mtConfirmB, &Tfrm_MsgDlg::sBtnLeft, 1},
        {mtConfirmB, &Tfrm_MsgDlg::sBtnCenter, 2}, {mtConfirmB, &Tfrm_MsgDlg::sBtnRight, 3},
        {mtConfirmC, &Tfrm_MsgDlg::sBtnLeft, 1},   {mtConfirmC, &Tfrm_MsgDlg::sBtnRight, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.kind, "消息", "", click(c.button)), c.result) << c.kind;
    // Esc returns 3 for every kind, including the kinds with a single button.
    for (TMsgType kind : {mtInfo, mtError, mtWarning, mtConfirmA, mtConfirmB, mtConfirmC})
        EXPECT_EQ(run(kind, "消息", "", key(Qt::Key_Escape)), 3) << "Esc, kind " << kind;
    // Closing the window through close() counts as a cancel and returns 3, like Esc.
    EXPECT_EQ(run(mtConfirmB, "消息", "", [](Tfrm_MsgDlg *d) { d->close(); }), 3);
    // Esc typed in the open detail box cancels too: the form sees the keys first.
    EXPECT_EQ(run(mtConfirmA, "消息", "原因",
                  [](Tfrm_MsgDlg *d) {
                      // The detail box is on screen only after the detail button opens it; focus
                      // then moves into it so the Esc starts in the text edit.
                      QTest::mouseClick(d->sBtnDetail, Qt::LeftButton);
                      d->moInfo->setFocus();
                      QTest::keyClick(d->moInfo, Qt::Key_Escape);
                  }),
              3);
}

TEST(MsgDlg, CaptionsIconsAndButtonsByKind)
{
    // A null caption marks a button that the kind hides; the detail button stays hidden because
    // the detail text is empty.
    struct Case
    {
        TMsgType kind;
        const char *title;
        const char *left, *centre, *right;
    } cases[] = {
        {mtInfo, "提示信息", nullptr, "确定(&O)", nullptr},
        {mtError, "错误信息", nullptr, "确定(&O)", nullptr},
        {mtWarning, "警告信息", nullptr, "确定(&O)", nullptr},
        {mtConfirmA, "确认信息", "确定(&O)", nullptr, "取消"},
        {mtConfirmB, "确认信息", "是(&Y)", "否(&N)", "取消"},
        {mtConfirmC, "确认信息", "是(&Y)", nullptr, "否(&N)"},
    };
    for (const Case &c : cases) {
        run(c.kind, "消息", "", [&](Tfrm_MsgDlg *d) {
            EXPECT_EQ(d->windowTitle(), QString::fromUtf8(c.title));
            auto check = [](TModalSpeedButton *b, const char *caption) {
                EXPECT_EQ(b->isVisible(), caption != nullptr);
                if (caption) {
                    EXPECT_EQ(b->Caption(), QString::fromUtf8(caption));
                }
            };
            check(d->sBtnLeft, c.left);
            check(d->sBtnCenter, c.centre);
            check(d->sBtnRight, c.right);
            EXPECT_FALSE(d->sBtnDetail->isVisible());
            // Summing the four visibilities as integers checks that the kind shows one symbol and
            // hides the rest.
            const int icons = d->imgInfo->isVisible() + d->imgError->isVisible() +
                              d->imgWarn->isVisible() + d->imgConfirm->isVisible();
            EXPECT_EQ(icons, 1);
            // The label holds the message followed by two spaces.
            EXPECT_EQ(d->lblMsg->text(), QStringLiteral("消息  "));
            // The action closes the dialog itself; otherwise run would report it still open.
            d->reject();
        });
    }
}

TEST(MsgDlg, AcceleratorLettersAndKeysAnswer)
{
    // The accelerator letters follow the '&' in the captions: Y picks mtConfirmB's left 是(&Y)
    // button for 1, and N picks its centre 否(&N) button for 2.
    EXPECT_EQ(run(mtConfirmB, "保存？", "", key(Qt::Key_Y)), 1);
    EXPECT_EQ(run(mtConfirmB, "保存？", "", key(Qt::Key_N)), 2);
    EXPECT_EQ(run(mtConfirmC, "保存？", "", key(Qt::Key_N)), 3); // "否" is the right button
    EXPECT_EQ(run(mtConfirmA, "保存？", "", key(Qt::Key_O)), 1);
    // The letter still answers with a modifier held, here Alt+O on the single button.
    EXPECT_EQ(run(mtInfo, "完成", "", key(Qt::Key_O, Qt::AltModifier)), 1);
    // The first button in tab order (left, right, centre) has the focus.
    EXPECT_EQ(run(mtConfirmB, "保存？", "", key(Qt::Key_Return)), 1);
    // Space presses the focused button too; the information dialog's only button has the focus, so
    // the result is 1.
    EXPECT_EQ(run(mtInfo, "完成", "", key(Qt::Key_Space)), 1);
    EXPECT_EQ(run(mtConfirmC, "保存？", "",
                  [](Tfrm_MsgDlg *d) {
                      // In mtConfirmC the centre button is hidden, so Tab from the left button
                      // lands on the right one, and Space then presses it for 3.
                      QTest::keyClick(d->focusWidget(), Qt::Key_Tab);
                      EXPECT_EQ(d->focusWidget(), d->sBtnRight);
                      QTest::keyClick(d->focusWidget(), Qt::Key_Space);
                  }),
              3);
}

TEST(MsgDlg, OneLineInformationShrinksAndCentresItsButton)
{
    run(mtInfo, "操作完成", "", [](Tfrm_MsgDlg *d) {
        // A one-line message keeps the base width 292 and the closed height 249 - 150 = 99;
        // opening the detail pane adds the 150, as DetailPaneOpensAndCloses checks.
        EXPECT_EQ(d->width(), 292);
        EXPECT_EQ(d->height(), 249 - 150);
        // The single button is centred: (292 - 67) / 2 = 112.
        EXPECT_EQ(d->sBtnCenter->x(), (292 - 67) / 2);
        EXPECT_FALSE(d->pnlDetail->isVisible());
        QTest::keyClick(d->focusWidget(), Qt::Key_Return);
    });
    run(mtConfirmB, "保存？", "", [](Tfrm_MsgDlg *d) {
        const int c = d->sBtnCenter->x();
        EXPECT_EQ(c, (292 - 67) / 2);
        // In mtConfirmB the centre button stays at 112, and the left and right buttons keep a
        // 10-pixel gap on either side of it.
        EXPECT_EQ(c - (d->sBtnLeft->x() + d->sBtnLeft->width()), 10);
        EXPECT_EQ(d->sBtnRight->x() - (c + d->sBtnCenter->width()), 10);
        d->reject();
    });
}

TEST(MsgDlg, TallAndWideTextsGrowTheForm)
{
    run(mtWarning, "第一行\r\n第二行\r\n第三行\r\n第四行\r\n第五行", "", [](Tfrm_MsgDlg *d) {
        const int labelBottom = d->pnlMsg->y() + d->lblMsg->y() + d->lblMsg->height();
        // excess is how far the label's bottom plus a 10-pixel margin passes 50, the panel's
        // height without growth. For example, a label at y 10 with height 80 gives 10 + 80 + 10 -
        // 50 = 50, so the panel becomes 100 and the form 149.
        const int excess = d->lblMsg->y() + d->lblMsg->height() + 10 - 50;
        ASSERT_GT(excess, 0);
        EXPECT_EQ(d->pnlMsg->height(), 50 + excess);
        EXPECT_EQ(d->height(), 249 - 150 + excess);
        // The button row has to start at or below the label's bottom, both measured in form
        // coordinates, so no text line hides behind the buttons.
        EXPECT_GE(d->pnlButton->y() + d->sBtnCenter->y(), labelBottom);
        d->reject();
    });
    // Sixty W's give no break point, so the text cannot wrap and the form has to widen instead.
    const std::string wide(60, 'W');
    run(mtInfo, wide, "", [](Tfrm_MsgDlg *d) {
        const int right = d->lblMsg->x() + d->lblMsg->width();
        ASSERT_GT(right, 280);
        // The form widens by as much as the label's right edge passes 280, so an edge at 330 gives
        // a width of 342, and the button is recentred in the new width.
        EXPECT_EQ(d->width(), 292 + right - 280);
        EXPECT_EQ(d->sBtnCenter->x(), (d->width() - 67) / 2);
        // One word: never cut.
        EXPECT_GE(d->lblMsg->width(),
                  d->lblMsg->fontMetrics().horizontalAdvance(d->lblMsg->text().trimmed()));
        d->reject();
    });
    // A long sentence wraps: the dialog stays narrow and grows down, the text unchanged.
    const std::string note = "2026年07月、2026年08月的数据是导出的数据包，没有通过网络发送，网络反馈中"
                             "没有它们的审核结果：请用“导入审核文件”导入税务机关的审核文件。";
    run(mtInfo, note, "", [&](Tfrm_MsgDlg *d) {
        EXPECT_EQ(d->lblMsg->text().trimmed().toStdString(), note);
        EXPECT_LE(d->width(), 600);
        const QFontMetrics fm(d->lblMsg->font());
        // A height of at least two line spacings shows that the text wrapped instead of widening
        // the form past 600.
        EXPECT_GE(d->lblMsg->height(), 2 * fm.lineSpacing());
        // The same text laid out word-wrapped at the label's width has to fit within the label's
        // height, so no wrapped line is cut off.
        const QRect laid = fm.boundingRect(QRect(0, 0, d->lblMsg->width(), 1000), Qt::TextWordWrap,
                                           d->lblMsg->text());
        EXPECT_LE(laid.height(), d->lblMsg->height());
        EXPECT_GE(d->pnlButton->y() + d->sBtnCenter->y(),
                  d->pnlMsg->y() + d->lblMsg->y() + d->lblMsg->height());
        d->reject();
    });
}

TEST(MsgDlg, DetailPaneOpensAndCloses)
{
    run(mtError, "保存失败", "详细信息：\r\n磁盘已满\r\n请清理磁盘", [](Tfrm_MsgDlg *d) {
        ASSERT_TRUE(d->sBtnDetail->isVisible());
        EXPECT_EQ(d->sBtnDetail->Caption(), QStringLiteral("显示详细信息"));
        // With a detail, the centre button moves left of centre to 292 / 2 - 67 - 5 = 74, and the
        // detail button follows at 74 + 67 + 15 = 156.
        EXPECT_EQ(d->sBtnCenter->x(), 292 / 2 - 67 - 5);
        EXPECT_EQ(d->sBtnDetail->x(), d->sBtnCenter->x() + 67 + 15);
        // The detail's \r\n breaks appear as \n in the box's plain text.
        EXPECT_EQ(d->moInfo->toPlainText(), QStringLiteral("详细信息：\n磁盘已满\n请清理磁盘"));
        const int h = d->height();
        // Each click toggles the pane: opening grows the form by 150 and swaps the caption, and a
        // second click restores both.
        QTest::mouseClick(d->sBtnDetail, Qt::LeftButton);
        EXPECT_TRUE(d->pnlDetail->isVisible());
        EXPECT_EQ(d->height(), h + 150);
        EXPECT_EQ(d->sBtnDetail->Caption(), QStringLiteral("隐藏详细信息"));
        QTest::mouseClick(d->sBtnDetail, Qt::LeftButton);
        EXPECT_EQ(d->height(), h);
        EXPECT_EQ(d->sBtnDetail->Caption(), QStringLiteral("显示详细信息"));
        // The centre button ends the dialog, so run finds it closed.
        QTest::mouseClick(d->sBtnCenter, Qt::LeftButton);
    });
    run(mtInfo, "完成", "   \r\n  ", [](Tfrm_MsgDlg *d) {
        EXPECT_FALSE(d->sBtnDetail->isVisible()); // blanks only: no detail
        d->reject();
    });
    // Confirmation kinds with a detail keep every button visible and apart.
    for (TMsgType kind : {mtConfirmA, mtConfirmB, mtConfirmC}) {
        run(kind, "保存？", "原因", [](Tfrm_MsgDlg *d) {
            auto row = visibleButtons(d);
            // There are at least three: mtConfirmB shows three answer buttons plus detail, while
            // mtConfirmA and mtConfirmC show two plus detail.
            ASSERT_GE(row.size(), 3u);
            // Each visible button has to begin at or after the previous one's right edge, and the
            // row has to stay within the form's width.
            for (size_t i = 1; i < row.size(); ++i)
                EXPECT_GE(row[i]->x(), row[i - 1]->x() + row[i - 1]->width());
            EXPECT_GE(row.front()->x(), 0);
            EXPECT_LE(row.back()->x() + row.back()->width(), d->width());
            d->reject();
        });
    }
}

TEST(MsgDlg, CatalogueMessagesShowInTheirKindWithTheirTexts)
{
    app();
    QTemporaryDir dir;
    // The catalogue goes into a temporary folder, which is removed when dir goes out of scope at
    // the end of the test.
    const std::string path = dir.filePath("ErrorMsg.erm").toStdString();
    // The file is written GBK-encoded to match its XML declaration; code 101 has TYPE 1 and a %s
    // slot, and code 102 has TYPE 6 with a reason and a solution.
    std::ofstream(path, std::ios::binary)
        << qelv::text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><R>"
                             "<ERROR><CODE>101</CODE><TYPE>1</TYPE><MSG>备份[%s]完成</MSG></ERROR>"
                             "<ERROR><CODE>102</CODE><TYPE>6</TYPE><MSG>是否保存？</MSG>"
                             "<REASON>数据已修改</REASON><SOLUTION>请保存</SOLUTION></ERROR>"
                             "</R>");
    // Clears any list left by an earlier test before loading this one; err receives the reason if
    // loading fails.
    FreeMsgList();
    std::string err;
    ASSERT_TRUE(InitMsgList(path, err)) << err;
    InstallMsgDlg();

    QString title, text, detail;
    bool detailButton = false;
    auto capture = [&](Tfrm_MsgDlg *d) {
        title = d->windowTitle();
        text = d->lblMsg->text();
        detail = d->moInfo->toPlainText();
        detailButton = d->sBtnDetail->isVisible();
    };
    std::function<void()> poll;
    int answerButton = 0;
    // One poll serves every call below: it records what the dialog shows, then clicks the centre
    // button when answerButton is 2 and rejects as a cancel otherwise.
    poll = [&] {
        auto *dlg = qobject_cast<Tfrm_MsgDlg *>(QApplication::activeModalWidget());
        if (!dlg) {
            QTimer::singleShot(5, poll);
            return;
        }
        capture(dlg);
        if (answerButton == 2)
            QTest::mouseClick(dlg->sBtnCenter, Qt::LeftButton);
        else
            dlg->reject();
    };

    // Each blocking call needs its own timer started just before it, because the poll stops
    // rescheduling once it has answered.
    QTimer::singleShot(0, poll);
    EXPECT_EQ(InforMsg(101, "甲"), 3); // closed by Esc
    EXPECT_EQ(title, QStringLiteral("提示信息"));
    // The argument fills the %s slot, and TYPE 1 shows as an information dialog without a detail
    // button.
    EXPECT_EQ(text, QStringLiteral("备份[甲]完成  "));
    EXPECT_FALSE(detailButton);

    answerButton = 2;
    QTimer::singleShot(0, poll);
    // TYPE 6 shows as a confirmation; its REASON and SOLUTION are joined under a heading line to
    // form the detail text.
    EXPECT_EQ(InforMsg(102, ""), 2);
    EXPECT_EQ(title, QStringLiteral("确认信息"));
    EXPECT_EQ(text, QStringLiteral("是否保存？  "));
    EXPECT_TRUE(detailButton);
    EXPECT_EQ(detail, QStringLiteral("详细信息：\n数据已修改\n请保存"));

    answerButton = 0;
    QTimer::singleShot(0, poll);
    // A rejected ConfirmMsgBoxA answers false.
    EXPECT_FALSE(ConfirmMsgBoxA("继续？"));
    EXPECT_EQ(title, QStringLiteral("确认信息"));

    QTimer::singleShot(0, poll);
    // A code missing from the catalogue still shows a dialog: a warning that names the code in
    // brackets.
    InforMsg(999, "");
    EXPECT_EQ(title, QStringLiteral("警告信息"));
    EXPECT_EQ(text, QStringLiteral("[999]没有定义在错误信息文件！  "));

    // Removes the installed dialog and the loaded list so later tests start without them.
    setMsgDialog(nullptr);
    FreeMsgList();
}

TEST(MsgDlg, ColoursComeFromTheConfiguredSkinScheme)
{
    app();
    using namespace qelv::keystone;
    qelv::TDataVO sys, user;
    // The shell's configuration pointers are aimed at local objects, so they have to be cleared
    // before sys and user are destroyed at the end of the test.
    shellState().gsSysConfigVO = &sys;
    shellState().gsUserConfigVO = &user;
    // The user configuration names the scheme and the system configuration supplies three of its
    // colours; IniGlobalParameter then rereads them into the global parameters.
    SetUserConfigParam("RunParameter", "CurrentSkinScheme", "SkinScheme_Youth");
    SetSysConfigParam("SkinScheme_Youth", "MButtonColor", "$00112233");
    SetSysConfigParam("SkinScheme_Youth", "MButtonShadowColor", "$00445566");
    SetSysConfigParam("SkinScheme_Youth", "FrameBackColor", "$00A0B0C0");
    IniGlobalParameter();
    run(mtInfo, "配色", "", [](Tfrm_MsgDlg *d) {
        // The "$" strings arrive as the matching numbers, so $00112233 becomes 0x00112233.
        EXPECT_EQ(d->sBtnCenter->Color(), 0x00112233u);
        EXPECT_EQ(d->sBtnCenter->ShadowColor(), 0x00445566u);
        EXPECT_EQ(d->sBtnCenter->ColorWhenDown(), 0x0079CA84u); // the scheme's default
        const QImage img = d->grab().toImage();
        // The colour value keeps red in its low byte, so $00A0B0C0 paints the form's face at pixel
        // (2, 2) as RGB C0, B0, A0.
        EXPECT_EQ(img.pixelColor(2, 2), QColor(0xC0, 0xB0, 0xA0));
        const QPoint edge = d->sBtnCenter->mapTo(d, QPoint(0, 11));
        EXPECT_EQ(img.pixelColor(edge), QColor(0x66, 0x55, 0x44)); // the button's rounded edge
        d->reject();
    });
    shellState().gsSysConfigVO = nullptr;
    shellState().gsUserConfigVO = nullptr;
    // Resetting the parameters and reinitialising with the configuration pointers cleared gives
    // later tests the defaults again.
    globalParam() = GlobalParam();
    IniGlobalParameter();
}

TEST(MsgDlg, WritesAPictureOfEveryKind)
{
    const QByteArray folder = qgetenv("QELV_BINARY_DIR");
    // Without the build folder (a run by hand) the pictures go to the temporary folder.
    const QString out = folder.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(folder);
    const QColor blue(40, 90, 200), red(210, 30, 30), yellow(245, 200, 20);
    // A point of each symbol's face away from its mark: left of the circle's centre, or low in
    // the triangle.
    const QPoint inCircle(5, 16), inTriangle(8, 27);
    struct Case
    {
        TMsgType kind;
        const char *name;
        const char *detail;
        QColor face;
        QPoint facePoint;
    } cases[] = {
        {mtInfo, "info", "", blue, inCircle},
        {mtError, "error", "", red, inCircle},
        {mtWarning, "warning", "", yellow, inTriangle},
        {mtConfirmA, "confirm-a", "", blue, inCircle},
        {mtConfirmB, "confirm-b", "", blue, inCircle},
        {mtConfirmC, "confirm-c", "", blue, inCircle},
        {mtError, "error-detail", "详细信息：\r\n连接服务器超时\r\n请检查网络设置", red, inCircle},
    };
    // Pixels of a region clearly darker than the dialog's face: drawn text.
    const auto inkIn = [](const QImage &img, const QRect &r) {
        // Counts the pixels in r whose lightness is below 110, skipping any part of r that lies
        // outside the image.
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.rect().contains(x, y) && img.pixelColor(x, y).lightness() < 110;
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = out + QStringLiteral("/msgdlg-") + QString::fromLatin1(c.name) +
                             QStringLiteral(".png");
        // Removing the old picture first means the exists check afterwards proves that this run
        // saved one.
        QFile::remove(file);
        run(c.kind, "申报数据已发送，请稍后获取反馈信息。", c.detail, [&](Tfrm_MsgDlg *d) {
            const bool withDetail = d->sBtnDetail->isVisible();
            const int closedHeight = d->height();
            // The detail pane is opened before the grab, so both the picture and the checks below
            // include it.
            if (withDetail)
                QTest::mouseClick(d->sBtnDetail, Qt::LeftButton);
            const QImage img = d->grab().toImage();
            EXPECT_TRUE(img.save(file));

            // Exactly one symbol shows, in its colour.
            const QList<QLabel *> symbols = {d->imgConfirm, d->imgInfo, d->imgError, d->imgWarn};
            // Each visible symbol toggles shown, so a second visible symbol leaves it null and the
            // assert fails.
            QLabel *shown = nullptr;
            for (QLabel *l : symbols)
                if (l->isVisible())
                    shown = shown ? nullptr : l;
            ASSERT_NE(shown, nullptr);
            // The sampled colour may differ from the expected face by at most 12 in summed channel
            // distance; for example, (38, 92, 205) against blue (40, 90, 200) gives 2 + 2 + 5 = 9.
            const QColor face = img.pixelColor(shown->mapTo(d, c.facePoint));
            EXPECT_LE(std::abs(face.red() - c.face.red()) + std::abs(face.green() - c.face.green()) +
                          std::abs(face.blue() - c.face.blue()),
                      12)
                << face.name().toStdString();

            // The message is drawn inside its label, right of the symbol.
            const QRect text(d->lblMsg->mapTo(d, QPoint(0, 0)), d->lblMsg->size());
            // The label has to start more than 31 pixels right of the symbol's left edge, and more
            // than 40 dark pixels inside it show the text was drawn.
            EXPECT_GT(text.left(), shown->mapTo(d, QPoint(31, 0)).x());
            EXPECT_GT(inkIn(img, text), 40);

            // Every shown button lies inside the window with its caption drawn on it.
            for (auto *b : {d->sBtnLeft, d->sBtnCenter, d->sBtnRight, d->sBtnDetail}) {
                if (!b->isVisible())
                    continue;
                const QRect r(b->mapTo(d, QPoint(0, 0)), b->size());
                EXPECT_TRUE(img.rect().contains(r)) << b->objectName().toStdString();
                // The 4-pixel inset leaves the button's outer edge out of the count, so mostly
                // caption ink is counted.
                EXPECT_GT(inkIn(img, r.adjusted(4, 4, -4, -4)), 10)
                    << b->objectName().toStdString();
            }

            // The detail box opens below and shows its lines.
            EXPECT_EQ(d->moInfo->isVisible(), withDetail);
            if (withDetail) {
                // Opening the pane has to have made the form taller than it was before the click.
                EXPECT_GT(d->height(), closedHeight);
                EXPECT_TRUE(d->moInfo->toPlainText().contains(QStringLiteral("连接服务器超时")));
                const QRect box(d->moInfo->mapTo(d, QPoint(0, 0)), d->moInfo->size());
                EXPECT_GT(inkIn(img, box.adjusted(2, 2, -2, -2)), 40);
            }
            d->reject();
        });
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    }
}
