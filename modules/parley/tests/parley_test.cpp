// The plug-in as an outside module uses it: loaded with dlopen, MsgDlg found with dlsym and
// called with GBK texts; the dialog driven like an operator would.

#include "qelv/core/gbk.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/message/msgdlg.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/stylehelper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include <dlfcn.h>

using namespace qelv;
using message::Tfrm_MsgDlg;
using tolvar::test::Script;

namespace {

using MsgDlgFn = int (*)(void *, std::uint8_t, const char *, const char *);

// Loads libParley once for the whole suite and reaches the export by its unmangled name, as a host
// module would.
class ParleyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        tolvar::test::app();
        const char *bin = std::getenv("QELV_BIN_DIR");
        // QELV_BIN_DIR chooses the folder, with the current directory as the fallback; RTLD_NOW
        // resolves every symbol at load, so an unresolved one fails here with dlerror's text.
        lib = dlopen((std::string(bin ? bin : ".") + "/libParley.so").c_str(), RTLD_NOW);
        ASSERT_NE(lib, nullptr) << dlerror();
        msgDlg = reinterpret_cast<MsgDlgFn>(dlsym(lib, "MsgDlg"));
        ASSERT_NE(msgDlg, nullptr);
    }
    static void TearDownTestSuite() { dlclose(lib); }

    // Calls the export with the texts in GBK; act runs on the dialog once it is up.
    int call(std::uint8_t kind, const std::string &msg, const std::string &detail,
             const std::function<void(Tfrm_MsgDlg *)> &act)
    {
        // The export blocks in the modal loop, so the action is registered before the call; it has
        // to run from inside that loop once the form exists.
        Script script;
        script.when([] { return tolvar::test::window<Tfrm_MsgDlg>() != nullptr; },
                    [&] { act(tolvar::test::window<Tfrm_MsgDlg>()); });
        // The GBK copies are named locals so the raw pointers handed to the export stay valid for
        // the whole call.
        const std::string gbkMsg = text::toGbk(msg), gbkDetail = text::toGbk(detail);
        const int result = msgDlg(reinterpret_cast<void *>(42), kind, gbkMsg.c_str(),
                                  gbkDetail.c_str());
        // Fails when the action never ran, for example when no dialog appeared.
        EXPECT_TRUE(script.finished());
        return result;
    }

    static inline void *lib = nullptr;
    static inline MsgDlgFn msgDlg = nullptr;
};

void press(veltra::TModalSpeedButton *b)
{
    // Checks visibility first, because a click on a button the kind hides would prove nothing.
    ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
}

void escape(Tfrm_MsgDlg *dlg)
{
    QTest::keyClick(dlg, Qt::Key_Escape);
}

} // namespace

TEST_F(ParleyTest, AnswersOnePerSingleButtonKindTheButtonPerConfirmationAndThreeWhenCancelled)
{
    struct Case
    {
        std::uint8_t kind;
        const char *title;
        const char *press; // "L", "C", "R" or "Esc"
        int result;
    };
    // Traced: kind 4 with the centre button answers 2; kind 0 with the centre button answers 1;
    // kind 9 shows an empty caption, and only Esc closes it, answering 3.
    const Case cases[] = {
        {0, "提示信息", "C", 1},   {1, "错误信息", "C", 1}, {2, "警告信息", "C", 1},
        {0, "提示信息", "Esc", 3}, {3, "确认信息", "L", 1}, {3, "确认信息", "R", 3},
        {3, "确认信息", "Esc", 3}, {4, "确认信息", "L", 1}, {4, "确认信息", "C", 2},
        {4, "确认信息", "R", 3},   {5, "确认信息", "R", 3}, {5, "确认信息", "Esc", 3},
        {9, "", "Esc", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.press);
        QString title;
        // The caption is read inside the action, while the form is still up.
        const int result = call(c.kind, "备份完成，请确认！", "", [&](Tfrm_MsgDlg *dlg) {
            title = dlg->windowTitle();
            const std::string p = c.press;
            if (p == "Esc")
                escape(dlg);
            else
                press(p == "L" ? dlg->sBtnLeft : p == "C" ? dlg->sBtnCenter : dlg->sBtnRight);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(title.toStdString(), c.title);
    }
}

// The form's own look: 294 pixels inside, Keystone's frame colour, no skin on its buttons,
// captions without accelerators, the GBK text decoded, the detail only for errors.
TEST_F(ParleyTest, DialogHasItsWidthColoursCaptionsTextAndDetailRule)
{
    // Set before any dialog is built, because the constructor reads the frame colour.
    keystone::GlobalParam &g = keystone::globalParam();
    g.gclFrameBackColor = 0x00C08040;
    // A button colour that must not reach the buttons, since the skin routine is off.
    g.gclMButtonColor = 0x000000FF;
    // A default button gives the colour that an unskinned button keeps.
    const veltra::TModalSpeedButton plain;
    struct Seen
    {
        int width = 0;
        QColor back;
        veltra::TColor button = 0;
        QString msg, left, centre, right;
        bool detail = false;
        int detailWidth = 0;
    };
    auto look = [&](std::uint8_t kind, const std::string &detail) {
        Seen s;
        call(kind, "备份完成，请确认！", detail, [&](Tfrm_MsgDlg *dlg) {
            s.width = dlg->width();
            s.back = dlg->palette().color(QPalette::Window);
            s.button = dlg->sBtnCenter->Color();
            s.msg = dlg->lblMsg->text();
            s.left = dlg->sBtnLeft->Caption();
            s.centre = dlg->sBtnCenter->Caption();
            s.right = dlg->sBtnRight->Caption();
            s.detail = dlg->sBtnDetail->isVisible();
            s.detailWidth = dlg->pnlDetail->width();
            // Every look ends with Esc so that the blocking call returns.
            escape(dlg);
        });
        return s;
    };
    const Seen info = look(0, "");
    EXPECT_EQ(info.width, 294);
    // The detail panel takes the form's 294-pixel width.
    EXPECT_EQ(info.detailWidth, 294);
    EXPECT_EQ(info.back, veltra::toQColor(0x00C08040));
    EXPECT_EQ(info.button, plain.Color());
    EXPECT_NE(info.button, 0x000000FFu);
    // The expected label text is the decoded message followed by two spaces.
    EXPECT_EQ(info.msg, "备份完成，请确认！  ");
    EXPECT_EQ(info.centre, "确定");
    EXPECT_FALSE(info.detail);
    const Seen yesNo = look(4, "");
    EXPECT_EQ(yesNo.left, "是");
    EXPECT_EQ(yesNo.centre, "否");
    EXPECT_EQ(yesNo.right, "取消");

    // A detail of blanks only counts as none, so even the error kind hides the button.
    EXPECT_FALSE(look(1, "   ").detail);
    EXPECT_TRUE(look(1, "原因：磁盘已满").detail);
    EXPECT_FALSE(look(0, "原因：磁盘已满").detail);
    EXPECT_FALSE(look(3, "原因：磁盘已满").detail);

    // The message catalogue's build of the same dialog, for contrast.
    const int width = [] {
        // The catalogue's own build is 292 wide, 2 less than kClientWidth, which shows that the
        // variant's resize took effect.
        message::Tfrm_MsgDlg own;
        own.Prepare(message::mtInfo, QStringLiteral("x"), QString());
        return own.width();
    }();
    EXPECT_EQ(width, 292);
}
