/*
 * Tests TVeltraCheckBox and TVeltraRadioButton. It checks where CheckBoxRect puts the box and the
 * default colour properties of both widgets. It also checks which frame and fill colours are
 * painted for the unhovered, hovered, pressed, checked, grayed and disabled states, that Enter
 * moves the focus, and that colour setters repaint. The fixture places one captioned check box and
 * one captioned radio button, each 100 × 22, in an active window with no focused control. Pixel
 * positions in the tests follow from the box and frame rectangles given in their comments.
 */
#include "qelv/veltra/veltracheckbox.h"

#include "veltra_testsupport.h"

#include <QTest>

using namespace qelv::veltra;
using qelv::veltra::test::grabbed;
using qelv::veltra::test::PaintCounter;
using qelv::veltra::test::pixel;

namespace {

class CheckBoxTest : public qelv::veltra::test::WidgetTest
{
protected:
    void SetUp() override
    {
        window.resize(300, 120);
        check = new TVeltraCheckBox(&window);
        check->setText(QStringLiteral("默认目录"));
        check->setGeometry(10, 10, 100, 22);
        radio = new TVeltraRadioButton(&window);
        radio->setText(QStringLiteral("从文件恢复"));
        radio->setGeometry(10, 50, 100, 22);
        ASSERT_TRUE(qelv::veltra::test::showActive(window, true));
    }

    // First pixel from the left on a row that differs from the background.
    static TColor firstInk(const QImage &img, int y, int from, int to, TColor background)
    {
        for (int x = from; x < to; ++x)
            if (pixel(img, x, y) != background)
                return pixel(img, x, y);
        return background;
    }

    QWidget window;
    TVeltraCheckBox *check = nullptr;
    TVeltraRadioButton *radio = nullptr;
};

} // namespace

TEST(CheckBoxPlacement, BoxSideFollowsAlignmentAndReading)
{
    // The box is 15 wide and 16 high in a 22-high client. The top is (22 - 16) / 2 = 3, and a box
    // on the right side starts at 100 - 15 = 85.
    const QRect client(0, 0, 100, 22);
    struct Case
    {
        bool rtl;
        TAlignment align;
        int left;
    } cases[] = {
        {false, TAlignment::taLeftJustify, 85},
        {false, TAlignment::taRightJustify, 0},
        {true, TAlignment::taLeftJustify, 0},
        {true, TAlignment::taRightJustify, 85},
    };
    // Right-to-left reading swaps the side that each alignment puts the box on.
    for (const Case &c : cases) {
        const QRect r = CheckBoxRect(client, c.rtl, c.align, false);
        EXPECT_EQ(r.left(), c.left);
        EXPECT_EQ(r.width(), 15);
        EXPECT_EQ(r.top(), 3);
        EXPECT_EQ(r.height(), 16);
    }
    // With the last argument true, the box is one pixel shorter, 15 instead of 16.
    EXPECT_EQ(CheckBoxRect(client, false, TAlignment::taRightJustify, true).height(), 15);
}

// Both widgets share every default except UnFocusBorderColor, which is 0x00008000 for the check
// box and 0x00800000 for the radio button.
TEST_F(CheckBoxTest, DefaultColoursOfBothMembers)
{
    struct Row
    {
        const char *name;
        TColor checkBox, radio, fromCheckBox, fromRadio;
    } rows[] = {
        {"MouseInBorderColor", 0x00008000, 0x00008000, check->MouseInBorderColor(),
         radio->MouseInBorderColor()},
        {"MouseInInnerColor", clActiveBorder, clActiveBorder, check->MouseInInnerColor(),
         radio->MouseInInnerColor()},
        {"MouseOutBorderColor", 0x00800000, 0x00800000, check->MouseOutBorderColor(),
         radio->MouseOutBorderColor()},
        {"MouseOutInnerColor", 0x00FFFFFF, 0x00FFFFFF, check->MouseOutInnerColor(),
         radio->MouseOutInnerColor()},
        {"CheckedAreaSelectBorderColor", clActiveBorder, clActiveBorder,
         check->CheckedAreaSelectBorderColor(), radio->CheckedAreaSelectBorderColor()},
        {"CheckedAreaSelectColor", 0x00C0C0C0, 0x00C0C0C0, check->CheckedAreaSelectColor(),
         radio->CheckedAreaSelectColor()},
        {"FocusBorderColor", clActiveBorder, clActiveBorder, check->FocusBorderColor(),
         radio->FocusBorderColor()},
        {"FocusInnerColor", 0x00800000, 0x00800000, check->FocusInnerColor(),
         radio->FocusInnerColor()},
        {"UnFocusBorderColor", 0x00008000, 0x00800000, check->UnFocusBorderColor(),
         radio->UnFocusBorderColor()},
        {"UnFocusInnerColor", clActiveBorder, clActiveBorder, check->UnFocusInnerColor(),
         radio->UnFocusInnerColor()},
        {"DisabledColor", 0x00808080, 0x00808080, check->DisabledColor(), radio->DisabledColor()},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.fromCheckBox, r.checkBox) << r.name;
        EXPECT_EQ(r.fromRadio, r.radio) << r.name;
    }
    EXPECT_EQ(check->HookColor(), TColor(0x00800000));
    EXPECT_EQ(radio->CheckPointColor(), TColor(0x00800000));
}

TEST_F(CheckBoxTest, FrameAndFillFollowMouseAndPress)
{
    // Box [0, 15) x [3, 19), drawn frame [2, 13) x [5, 17).
    QImage img = grabbed(*check);
    // Unhovered and unfocused, the frame is navy RGB(0, 0, 128) and the inside is white.
    EXPECT_EQ(pixel(img, 2, 10), RGB(0, 0, 128));
    EXPECT_EQ(pixel(img, 7, 10), clWhite);
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QCoreApplication::sendEvent(check, &enter);
    img = grabbed(*check);
    // Hovered, the frame turns green and the inside takes clActiveBorder.
    EXPECT_EQ(pixel(img, 2, 10), RGB(0, 128, 0));
    EXPECT_EQ(pixel(img, 7, 10), ColorToRGB(clActiveBorder));

    check->setFocus();
    // A press without a release shows the pressed look: a clActiveBorder frame around a (192, 192,
    // 192) fill.
    QTest::keyPress(check, Qt::Key_Space);
    img = grabbed(*check);
    EXPECT_EQ(pixel(img, 2, 10), ColorToRGB(clActiveBorder));
    EXPECT_EQ(pixel(img, 7, 10), RGB(192, 192, 192));
    // The release toggles the check and removes the pressed fill.
    QTest::keyRelease(check, Qt::Key_Space);
    EXPECT_TRUE(check->isChecked());
    img = grabbed(*check);
    EXPECT_NE(pixel(img, 7, 10), RGB(192, 192, 192));
    // The hook: three lines through (x+2, y-5), (x+4, y-3), (x+9, y-8), x = 2, y = 17.
    EXPECT_EQ(pixel(img, 4, 12), RGB(0, 0, 128));
    EXPECT_EQ(pixel(img, 6, 14), RGB(0, 0, 128));
    EXPECT_EQ(pixel(img, 9, 9), RGB(0, 0, 128));

    // The rectangle hook fills the box centre with the hook colour.
    check->SetHookStyle(THookStyle::HS_Rectangle);
    check->SetHookColor(RGB(255, 0, 0));
    EXPECT_EQ(pixel(grabbed(*check), 7, 10), RGB(255, 0, 0));

    // A disabled box draws its frame in the default disabled colour, (128, 128, 128).
    check->setEnabled(false);
    EXPECT_EQ(pixel(grabbed(*check), 2, 10), RGB(128, 128, 128));
}

TEST_F(CheckBoxTest, GrayedShowsGreySquareAndGreyHook)
{
    // Tristate must be on, or PartiallyChecked cannot be set.
    check->setTristate(true);
    check->setCheckState(Qt::PartiallyChecked);
    const QImage img = grabbed(*check);
    // Grayed shows a clBtnShadow frame, a grey square at (8, 7) and a grey hook at (4, 12), where
    // the checked hook is drawn in navy.
    EXPECT_EQ(pixel(img, 2, 10), ColorToRGB(clBtnShadow));
    EXPECT_EQ(pixel(img, 8, 7), RGB(192, 192, 192));
    EXPECT_EQ(pixel(img, 4, 12), RGB(128, 128, 128));
}

TEST_F(CheckBoxTest, CheckedRadioShowsTheDot)
{
    radio->SetCheckPointColor(RGB(255, 0, 0));
    radio->setChecked(true);
    QImage img = grabbed(*radio);
    // The corner pixel lies outside the ring and gives the background for the scan.
    const TColor back = pixel(img, 0, 0);
    // Ring [1, 14) x [4, 17), dot [4, 11) x [7, 14).
    EXPECT_EQ(pixel(img, 7, 10), RGB(255, 0, 0));
    // Scanning right from x = 2 across the white inside finds clHighlight first, before reaching
    // the red dot.
    EXPECT_EQ(firstInk(img, 10, 2, 8, clWhite), ColorToRGB(clHighlight));
    // Scanning from the left edge finds the ring's navy frame first.
    EXPECT_EQ(firstInk(img, 10, 0, 3, back), RGB(0, 0, 128)); // the ring's frame
    radio->SetDisabledColor(RGB(0, 200, 0));
    radio->setEnabled(false);
    img = grabbed(*radio);
    // When disabled, the disabled colour takes the place of clHighlight.
    EXPECT_EQ(firstInk(img, 10, 2, 8, clWhite), RGB(0, 200, 0));
}

TEST_F(CheckBoxTest, EnterMovesOnAndSettersRepaint)
{
    check->setFocus();
    // Return moves the focus on without toggling the check box.
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_TRUE(radio->hasFocus());
    EXPECT_FALSE(check->isChecked());
    radio->SetTabOnEnter(false);
    QTest::keyClick(radio, Qt::Key_Return);
    EXPECT_TRUE(radio->hasFocus());

    PaintCounter counter;
    radio->installEventFilter(&counter);
    // Radio paints still pending are flushed before counting. The same counter also watches the
    // check box, and count is reset before each setter.
    QCoreApplication::processEvents();
    check->installEventFilter(&counter);
    for (auto set :
         {&TVeltraCheckBox::SetMouseInBorderColor, &TVeltraCheckBox::SetMouseOutInnerColor,
          &TVeltraCheckBox::SetCheckedAreaSelectColor, &TVeltraCheckBox::SetHookColor,
          &TVeltraCheckBox::SetDisabledColor}) {
        counter.count = 0;
        (check->*set)(RGB(3, 4, 5));
        QCoreApplication::processEvents();
        EXPECT_GE(counter.count, 1);
    }
    for (auto set :
         {&TVeltraRadioButton::SetCheckPointColor, &TVeltraRadioButton::SetMouseInBorderColor,
          &TVeltraRadioButton::SetFocusBorderColor, &TVeltraRadioButton::SetUnFocusBorderColor,
          &TVeltraRadioButton::SetDisabledColor}) {
        counter.count = 0;
        (radio->*set)(RGB(3, 4, 5));
        QCoreApplication::processEvents();
        EXPECT_GE(counter.count, 1);
    }
}
