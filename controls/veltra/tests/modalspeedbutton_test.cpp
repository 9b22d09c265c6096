/*
 * Tests a speed button that paints a coloured face and reacts to the mouse, focus, keys and
 * accelerators. The free painting helpers LbPaintButton, ModalFaceLayout and ModalFaceCaption are
 * checked on their own: they draw into a 67 x 22 image, and the tests read the pixels back. The
 * TModalSpeedButton tests then check setters, hot and down states, groups, keyboard handling and
 * the popup arrow on buttons shown in a live window. The fixture builds that window before each
 * widget test. The scheme tests swap the static ScreenColorDepth hook and put it back afterwards.
 */
#include "qelv/veltra/modalspeedbutton.h"

#include "veltra_testsupport.h"

#include "qelv/core/notifier.h"

#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

using namespace qelv::veltra;
using qelv::veltra::test::grabbed;
using qelv::veltra::test::PaintCounter;
using qelv::veltra::test::pixel;

namespace {

// Gives each widget test a shown, active window holding two buttons. Focus can then move between
// them, and the first button's caption carries the O accelerator.
class ModalSpeedButtonTest : public qelv::veltra::test::WidgetTest
{
protected:
    void SetUp() override
    {
        window.resize(300, 120);
        button = new TModalSpeedButton(&window);
        button->move(10, 10);
        button->SetCaption(QStringLiteral("确定(&O)"));
        other = new TModalSpeedButton(&window);
        other->move(100, 10);
        other->SetCaption(QStringLiteral("取消"));
        // Focus, key and hover events only reach the buttons once the window is shown and active;
        // the ASSERT stops the setup if it is not.
        ASSERT_TRUE(qelv::veltra::test::showActive(window, true));
        // Counts every OnClick of the first button. Qt calls slots in connection order, so
        // handlers that tests connect later run after this counter.
        QObject::connect(button, &TModalSpeedButton::OnClick, [this] { ++clicks; });
    }

    QWidget window;
    TModalSpeedButton *button = nullptr;
    TModalSpeedButton *other = nullptr;
    int clicks = 0;
};

// Paints one face off screen in the colours the tests expect back: face 0x00AFDEB6, pressed
// 0x0079CA84, hot 0x007FCC88, a white light edge and shadow 0x00C9E9CD. Red is the low byte, as
// RGB packs it, so the face reads back as RGB(182, 222, 175). The glyph count is the strip's width
// over its height: a 16 x 8 strip holds two images, and no glyph gives 0.
QImage face(bool down, bool mouseIn, bool enabled, const QImage &glyph = QImage(),
            TModalButtonStyle style = TModalButtonStyle::bsModern, bool flat = false)
{
    QImage img(67, 22, QImage::Format_RGB32);
    // Magenta marks pixels the painter leaves untouched, so they cannot pass for a scheme colour.
    img.fill(Qt::magenta);
    QPainter p(&img);
    LbPaintButton(p, 67, 22, glyph.isNull() ? 0 : glyph.width() / glyph.height(), glyph, down,
                  mouseIn, false, enabled, flat, false, style, 0x00AFDEB6, 0x0079CA84, 0x007FCC88,
                  clWhite, 0x00C9E9CD, QFont(), TModalButtonLayout::blGlyphLeft, QString(),
                  TAlignment::taCenter);
    return img;
}

// The gradient's bands overlap by one row, so the face colour itself shows only within a step.
::testing::AssertionResult near(TColor got, TColor want, int tol = 6)
{
    if (std::abs(GetRValue(got) - GetRValue(want)) <= tol &&
        std::abs(GetGValue(got) - GetGValue(want)) <= tol &&
        std::abs(GetBValue(got) - GetBValue(want)) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << got << " is not near " << want;
}

} // namespace

TEST(ModalSpeedButtonFace, DefaultModernFaceHasGradientAndRoundedEdge)
{
    qelv::veltra::test::app();
    const QImage img = face(false, false, true);
    // RGB(182, 222, 175) is the face colour 0x00AFDEB6 that face() passes in.
    const TColor faceColor = RGB(182, 222, 175), shadow = 0x00C9E9CD;
    EXPECT_TRUE(near(pixel(img, 33, 22 / 4), faceColor)); // the face colour at the quarter line
    const TColor top = pixel(img, 33, 2);                 // lighter towards the top
    EXPECT_GT(GetRValue(top), 182);
    EXPECT_GT(GetBValue(top), 175);
    const TColor bottom = pixel(img, 33, 19); // row 20 is the inner frame
    // Below the middle the gradient lightens again, so row 19 has more red than row 12.
    EXPECT_GT(GetRValue(bottom), GetRValue(pixel(img, 33, 12)));
    EXPECT_EQ(pixel(img, 1, 11), faceColor); // inner frame in the face colour
    EXPECT_EQ(pixel(img, 0, 11), shadow);    // rounded outer edge
    EXPECT_EQ(pixel(img, 33, 0), shadow);
    EXPECT_EQ(pixel(img, 33, 21), shadow);
    EXPECT_NE(pixel(img, 0, 0), shadow); // corner cut by the 6-pixel rounding
}

TEST(ModalSpeedButtonFace, FaceColourFollowsHotAndPressedStates)
{
    qelv::veltra::test::app();
    // The hot colour 0x007FCC88 is RGB(136, 204, 127), and the pressed colour 0x0079CA84 is
    // RGB(132, 202, 121). Both are probed on row 5 of the gradient, hence near() rather than exact
    // equality.
    EXPECT_TRUE(near(pixel(face(false, true, true), 33, 5), RGB(136, 204, 127)));  // hot
    EXPECT_TRUE(near(pixel(face(true, true, true), 33, 5), RGB(132, 202, 121)));   // pressed
    // A pressed modern face draws its inner frame in the shadow colour instead of the face colour.
    EXPECT_EQ(pixel(face(true, false, true), 1, 11), 0x00C9E9CD);                  // pressed frame
    // A disabled face keeps the normal face colour even when it is passed as down.
    EXPECT_TRUE(near(pixel(face(true, false, false), 33, 5), RGB(182, 222, 175))); // disabled
    // Normal style: flat fill, edges light/shadow, swapped while pressed.
    const QImage normal = face(false, false, true, QImage(), TModalButtonStyle::bsNormal);
    EXPECT_EQ(pixel(normal, 30, 10), RGB(182, 222, 175));
    EXPECT_EQ(pixel(normal, 0, 10), clWhite);
    EXPECT_EQ(pixel(normal, 66, 10), 0x00C9E9CD);
    const QImage pressed = face(true, false, true, QImage(), TModalButtonStyle::bsNormal);
    EXPECT_EQ(pixel(pressed, 0, 10), 0x00C9E9CD);
    EXPECT_EQ(pixel(pressed, 66, 10), clWhite);
    // Flat: edges only while hot or pressed.
    const QImage flat = face(false, false, true, QImage(), TModalButtonStyle::bsNormal, true);
    EXPECT_EQ(pixel(flat, 0, 10), RGB(182, 222, 175));
    const QImage flatHot = face(false, true, true, QImage(), TModalButtonStyle::bsNormal, true);
    EXPECT_EQ(pixel(flatHot, 0, 10), clWhite);
}

TEST(ModalSpeedButtonFace, GlyphStripPicksTheImageOfTheState)
{
    qelv::veltra::test::app();
    // Two 8x8 images: red, then blue; the bottom-left pixel is the key colour.
    QImage strip(16, 8, QImage::Format_RGB32);
    strip.fill(Qt::red);
    for (int x = 8; x < 16; ++x)
        for (int y = 0; y < 8; ++y)
            strip.setPixelColor(x, y, Qt::blue);
    strip.setPixelColor(0, 7, Qt::green);
    strip.setPixelColor(8, 7, Qt::green);
    // Centre alignment, no text: the glyph sits at ((67 - 8) / 2, (22 - 8) / 2).
    const QImage enabled = face(false, false, true, strip, TModalButtonStyle::bsNormal);
    // Offsetting by 4 from (29, 7) hits the middle of the 8 x 8 glyph; an enabled button draws the
    // strip's first image, which is red.
    EXPECT_EQ(pixel(enabled, 29 + 4, 7 + 4), RGB(255, 0, 0));
    const QImage disabled = face(false, false, false, strip, TModalButtonStyle::bsNormal);
    // A disabled button picks the strip's second image, which is blue.
    EXPECT_EQ(pixel(disabled, 29 + 4, 7 + 4), RGB(0, 0, 255));
    // Pixel (29, 14) is the glyph's bottom-left corner. It holds the key colour, so it is not
    // drawn and the face shows through.
    EXPECT_EQ(pixel(disabled, 29, 7 + 7), RGB(182, 222, 175)); // key colour left out
}

TEST(ModalSpeedButtonFace, LayoutTable)
{
    struct Case
    {
        TModalButtonLayout layout;
        TAlignment align;
        int tx, ty, gx, gy;
    } cases[] = {
        // w 100, h 40, text 30 x 12, glyph 16 x 16
        {TModalButtonLayout::blGlyphLeft, TAlignment::taLeftJustify, 20, 14, 4, 12},
        {TModalButtonLayout::blGlyphLeft, TAlignment::taRightJustify, 66, 14, 50, 12},
        {TModalButtonLayout::blGlyphLeft, TAlignment::taCenter, 43, 14, 27, 12},
        {TModalButtonLayout::blGlyphRight, TAlignment::taLeftJustify, 4, 14, 34, 12},
        {TModalButtonLayout::blGlyphRight, TAlignment::taRightJustify, 50, 14, 80, 12},
        {TModalButtonLayout::blGlyphRight, TAlignment::taCenter, 27, 14, 57, 12},
        {TModalButtonLayout::blGlyphTop, TAlignment::taLeftJustify, 4, 22, 4, 6},
        {TModalButtonLayout::blGlyphTop, TAlignment::taRightJustify, 66, 22, 80, 6},
        {TModalButtonLayout::blGlyphBottom, TAlignment::taCenter, 35, 6, 42, 18},
    };
    for (const Case &c : cases) {
        // With the glyph on the left and centre alignment, glyph and text together are 16 + 30 =
        // 46 wide. They start at (100 - 46) / 2 = 27, which puts the text at 27 + 16 = 43. Left
        // justify starts at a margin of 4, and right justify ends 4 short of 100 (text at 100 - 4
        // - 30 = 66). Vertically the text sits at (40 - 12) / 2 = 14 and the glyph at (40 - 16) /
        // 2 = 12. A glyph on top makes a 28-high stack from (40 - 28) / 2 = 6, which puts the text
        // at 22.
        const TModalFaceLayout r = ModalFaceLayout(c.layout, c.align, 100, 40, 30, 12, 16, 16);
        // The layout and alignment numbers streamed on failure identify which case broke.
        EXPECT_EQ(r.textX, c.tx) << int(c.layout) << "/" << int(c.align);
        EXPECT_EQ(r.textY, c.ty) << int(c.layout) << "/" << int(c.align);
        EXPECT_EQ(r.glyphX, c.gx) << int(c.layout) << "/" << int(c.align);
        EXPECT_EQ(r.glyphY, c.gy) << int(c.layout) << "/" << int(c.align);
    }
}

TEST(ModalSpeedButtonFace, DisabledCaptionIsGrey)
{
    qelv::veltra::test::app();
    auto inks = [](bool enabled) {
        QImage img(67, 22, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        // The face and edges are white, so the only dark pixels come from the caption.
        LbPaintButton(p, 67, 22, 0, QImage(), false, false, false, enabled, false, false,
                      TModalButtonStyle::bsNormal, clWhite, clNone, clNone, clWhite, clWhite,
                      QApplication::font(), TModalButtonLayout::blGlyphLeft, QStringLiteral("确定"),
                      TAlignment::taCenter);
        p.end();
        // The darkest pixel of the caption (smoothed edges are lighter).
        int darkest = 255;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 67; ++x) {
                const TColor c = pixel(img, x, y);
                // Taking each pixel's largest channel counts a pixel as dark only if every channel
                // is dark. The smallest of these over the image is the caption's darkest ink.
                darkest = std::min(darkest, std::max({GetRValue(c), GetGValue(c), GetBValue(c)}));
            }
        return darkest;
    };
    // Enabled text is near black, and disabled text must fall in a mid grey between 120 and 140.
    EXPECT_LT(inks(true), 40);
    const int grey = inks(false);
    EXPECT_GE(grey, 120);
    EXPECT_LE(grey, 140);
}

TEST(ModalSpeedButtonFace, CaptionBesideAGlyphIsSpacedOnTheGlyphSide)
{
    const QString ok = QStringLiteral("确定");
    // The space goes between caption and glyph: before the text for a left glyph and after it for
    // a right one. A glyph on top gets the trailing space too.
    EXPECT_EQ(ModalFaceCaption(ok, true, TModalButtonLayout::blGlyphLeft), QStringLiteral(" 确定"));
    EXPECT_EQ(ModalFaceCaption(ok, true, TModalButtonLayout::blGlyphRight), QStringLiteral("确定 "));
    EXPECT_EQ(ModalFaceCaption(ok, true, TModalButtonLayout::blGlyphTop), QStringLiteral("确定 "));
    // With no glyph, or with an empty caption, the text comes back unchanged.
    EXPECT_EQ(ModalFaceCaption(ok, false, TModalButtonLayout::blGlyphLeft), ok);
    EXPECT_EQ(ModalFaceCaption(QString(), true, TModalButtonLayout::blGlyphLeft), QString());
}

TEST(ModalSpeedButtonSchemes, PredefinedColoursAndFlatScheme)
{
    qelv::veltra::test::app();
    // Every field starts at a marker value, so a field the call does not touch stays visible.
    TModalSchemeColors c{1, 2, 3, 4, 5, true, true};
    // lcsCustom leaves all the colours as they are.
    GetPreDefinedColors(TModalColorStyle::lcsCustom, c);
    EXPECT_EQ(c.face, 1u);
    GetPreDefinedColors(TModalColorStyle::lcsGold, c);
    EXPECT_EQ(c.face, 0x0000C0C0u);
    EXPECT_EQ(c.hot, 0x0000DFDFu);
    EXPECT_EQ(c.down, clNone);
    EXPECT_TRUE(c.modern);
    GetPreDefinedColors(TModalColorStyle::lcsUltraFlat2, c);
    EXPECT_EQ(c.down, 0x0024DABCu);
    EXPECT_TRUE(c.flat);
    EXPECT_FALSE(c.modern);

    TModalSpeedButton b;
    // Applying a scheme to a button copies its colours and flags, then reports lcsCustom as the
    // current style.
    b.SetColorStyle(TModalColorStyle::lcsUltraFlat1);
    EXPECT_EQ(b.ColorStyle(), TModalColorStyle::lcsCustom);
    EXPECT_EQ(b.Color(), clBtnFace);
    EXPECT_TRUE(b.Flat());
    EXPECT_EQ(b.Style(), TModalButtonStyle::bsNormal);
    EXPECT_EQ(b.HotTrackColor(), 0x00DED3D6u);
}

TEST(ModalSpeedButtonSchemes, EightBitScreenKeepsNormalStyle)
{
    qelv::veltra::test::app();
    // The depth hook is static and shared by every button. It is saved here and restored at the
    // end; the checks in between are non-fatal, so the restore still runs when one fails.
    const auto saved = TModalSpeedButton::ScreenColorDepth;
    TModalSpeedButton::ScreenColorDepth = [] { return 8; };
    TModalSpeedButton b;
    b.SetStyle(TModalButtonStyle::bsModern);
    // At 8 bits per pixel the modern style is refused and bsNormal stays.
    EXPECT_EQ(b.Style(), TModalButtonStyle::bsNormal);
    TModalSpeedButton::ScreenColorDepth = [] { return 24; };
    b.SetAlignment(TAlignment::taLeftJustify);
    b.SetStyle(TModalButtonStyle::bsModern);
    EXPECT_EQ(b.Style(), TModalButtonStyle::bsModern);
    // Switching to the modern style also resets the alignment to centre, undoing the left justify
    // set above.
    EXPECT_EQ(b.Alignment(), TAlignment::taCenter);
    TModalSpeedButton::ScreenColorDepth = saved;
}

TEST_F(ModalSpeedButtonTest, SettersRepaintButHotTrackColourDoesNot)
{
    PaintCounter counter;
    button->installEventFilter(&counter);
    QCoreApplication::processEvents();
    // Counting starts only after the shown window's pending paints have been handled.
    counter.count = 0;
    button->SetHotTrackColor(0x00123456);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 0);
    button->SetColor(0x00102030);
    // There is no processEvents here: an opaque button repaints synchronously inside the setter.
    EXPECT_EQ(counter.count, 1); // painted at once
    button->SetColorWhenDown(0x00102031);
    button->SetShadowColor(0x00102032);
    button->SetCaption(QStringLiteral("关闭"));
    // Each of the three setters above adds one synchronous paint, so the count is 1 + 3 = 4.
    EXPECT_EQ(counter.count, 4);
    button->SetTransparent(true); // from now on invalidated, painted by the event loop
    button->SetShadowColor(0x00102033);
    QCoreApplication::processEvents();
    // At least one paint is expected, because queued update requests may merge into a single
    // paint.
    EXPECT_GE(counter.count, 5);
    button->SetTransparent(false);
    const QImage img = grabbed(*button);
    // With transparency off again, the edge shows the last shadow colour set. The gradient face
    // stays within 8 of the colour set earlier.
    EXPECT_EQ(pixel(img, 0, 11), 0x00102033u);
    EXPECT_TRUE(near(pixel(img, 33, 5), 0x00102030u, 8));
}

TEST_F(ModalSpeedButtonTest, HotWhileMouseOverOrFocused)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->MouseIn());
    // The hot face is drawn with 0x007FCC88, which is RGB(136, 204, 127).
    EXPECT_TRUE(near(pixel(grabbed(*button), 33, 5), RGB(136, 204, 127)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->MouseIn());
    button->setFocus();
    EXPECT_TRUE(button->MouseIn());
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_TRUE(button->MouseIn()); // a focused button stays hot
    other->setFocus();
    EXPECT_FALSE(button->MouseIn());
    // Disabled: grey caption, no hot state.
    button->setEnabled(false);
    QCoreApplication::sendEvent(button, &enter);
    // A disabled button ignores the enter event and never turns hot.
    EXPECT_FALSE(button->MouseIn());
}

TEST_F(ModalSpeedButtonTest, HeldSpaceOrEnterClicksOncePerPress)
{
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        clicks = 0;
        button->setFocus();
        QTest::keyPress(button, key);
        EXPECT_EQ(clicks, 1);
        EXPECT_TRUE(button->Down());
        for (int i = 0; i < 5; ++i) {
            // Auto-repeat sends release and press pairs flagged as repeats; none of them may click
            // again or lift the button.
            QKeyEvent repeatUp(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(button, &repeatUp);
            QKeyEvent repeatDown(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(button, &repeatDown);
        }
        EXPECT_EQ(clicks, 1) << "key " << key;
        EXPECT_TRUE(button->Down());
        // Only the real release lifts the button, because the click already fired on the first
        // press.
        QTest::keyRelease(button, key);
        EXPECT_FALSE(button->Down());
        // Focus keeps the button hot, so once up its face shows the hot colour.
        EXPECT_TRUE(near(pixel(grabbed(*button), 33, 5), RGB(136, 204, 127))); // up again, still hot
    }
}

TEST_F(ModalSpeedButtonTest, MouseClickAndGroups)
{
    // A left click fires once, leaves the button up and gives it focus.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->Down());
    EXPECT_TRUE(button->hasFocus());

    TModalSpeedButton *g[3];
    for (int i = 0; i < 3; ++i) {
        g[i] = new TModalSpeedButton(&window);
        g[i]->SetGroupIndex(1);
        g[i]->move(10 + 70 * i, 60);
        g[i]->show();
    }
    // Buttons that share group index 1 act as one set, so pressing one lifts the others.
    g[0]->SetDown(true);
    QTest::mouseClick(g[1], Qt::LeftButton);
    EXPECT_FALSE(g[0]->Down());
    EXPECT_TRUE(g[1]->Down());
    EXPECT_FALSE(g[2]->Down());
    // Clicking the group member that is already down keeps it down.
    QTest::mouseClick(g[1], Qt::LeftButton);
    EXPECT_TRUE(g[1]->Down());
}

TEST_F(ModalSpeedButtonTest, AcceleratorLetterAnswersUnlessTypingOrDisabled)
{
    other->setFocus();
    // The &O in the caption makes O its accelerator. A plain O reaches the button while another
    // button has focus, and Alt+O does too.
    QTest::keyClick(&window, Qt::Key_O);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(&window, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(button->Down()); // restored after the click

    auto *edit = new QLineEdit(&window);
    edit->move(10, 80);
    edit->show();
    edit->setFocus();
    // A focused line edit takes the letter as text, so the button does not fire.
    QTest::keyClick(edit, Qt::Key_O);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(edit->text(), QStringLiteral("o"));

    other->setFocus();
    button->setEnabled(false);
    // Neither a disabled nor a hidden button answers its accelerator; clicks stays at 2 across
    // both attempts.
    QTest::keyClick(&window, Qt::Key_O);
    button->setEnabled(true);
    button->hide();
    QTest::keyClick(&window, Qt::Key_O);
    EXPECT_EQ(clicks, 2);
}

TEST_F(ModalSpeedButtonTest, ExceptionFromAClickHandlerStaysInside)
{
    // This second handler runs after the fixture's counter and throws.
    QObject::connect(button, &TModalSpeedButton::OnClick,
                     [] { throw std::runtime_error("handler failed"); });
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    // The exception is caught inside the button and reported through qelv::lastNotice instead of
    // escaping keyClick.
    EXPECT_NE(qelv::lastNotice().find("handler failed"), std::string::npos);
    QTest::mouseClick(button, Qt::LeftButton);
    // The button still works afterwards: the key press and the mouse click each counted once.
    EXPECT_EQ(clicks, 2);
}

TEST_F(ModalSpeedButtonTest, PopupMenuShowsTheArrow)
{
    QMenu menu;
    menu.addAction(QStringLiteral("a"));
    // With no caption, the only dark pixels left are the arrow's.
    button->SetCaption(QString());
    button->SetPopupMenu(&menu);
    const QImage img = grabbed(*button);
    // The arrow sits in the right 11 pixels of the 67-wide face, around the middle row. Column 59
    // is black on rows 10 and 13, while column 56 on row 13 lies outside the arrow.
    EXPECT_EQ(pixel(img, 67 - 11 + 3, 22 / 2 - 1), clBlack);
    EXPECT_EQ(pixel(img, 67 - 11 + 3, 22 / 2 + 2), clBlack);
    EXPECT_NE(pixel(img, 67 - 11, 22 / 2 + 2), clBlack);
}
