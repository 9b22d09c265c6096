/*
 * Tests the veltra buttons TVeltraButton, TVeltraBitBtn, TVeltraQQButton and TVeltraQQBitBtn,
 * along with the helpers PaintedAccelerator, PaintedCaption, QQFaceLayout and QQGrayGlyph. Both
 * fixtures show an active window with no focused control. They send a Leave event first, so hover
 * state left over from earlier tests does not carry over. Face tests grab a widget and compare
 * chosen pixels with exact RGB values, and several also save a picture sheet of each state. Input
 * is sent with QTest or hand-built QEvents, so auto-repeated keys and double clicks arrive as the
 * window system delivers them.
 */
#include "qelv/veltra/veltrabutton.h"

#include "veltra_testsupport.h"

#include "qelv/core/notifier.h"

#include <QDialog>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace qelv::veltra;
using qelv::veltra::test::grabbed;
using qelv::veltra::test::pixel;

namespace {

// One expected pixel colour at widget coordinates (x, y).
struct Px
{
    int x, y;
    TColor color;
};

// Sets or clears the hover state by sending an Enter event at (5, 5) or a Leave event. sendEvent
// is synchronous, so the state has changed when this returns.
void hover(QWidget *w, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
    }
}

// A double click as the window system delivers it: press, release, double click, release.
void doubleClick(QWidget *w)
{
    // Sends to the top-level window handle at the widget's centre, mapped to window coordinates,
    // so Qt routes the whole sequence to the widget under that point.
    QTest::mouseDClick(w->window()->windowHandle(), Qt::LeftButton, {},
                       w->mapTo(w->window(), w->rect().center()));
}

// Builds the key event by hand so the test can set autoRepeat, which the held-key cases need.
void sendKey(QWidget *w, QEvent::Type type, Qt::Key key, bool autoRepeat)
{
    QKeyEvent e(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(w, &e);
}

// Paints a square of colour square with a 4-pixel border of background. For size 16, the square
// covers [4, 12) on both axes, and pixel (0, 0) is background.
QImage solidGlyph(int size, TColor background, TColor square)
{
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(toQColor(background));
    QPainter p(&img);
    p.fillRect(4, 4, size - 8, size - 8, toQColor(square));
    return img;
}

// Fixture with one XP button and a QLineEdit to hold the focus elsewhere. clicks counts OnClick.
class XPButtonTest : public qelv::veltra::test::WidgetTest
{
protected:
    void SetUp() override
    {
        window.resize(320, 160);
        button = new TVeltraButton(&window);
        button->move(10, 10);
        other = new QLineEdit(&window);
        other->move(10, 100);
        // showActive with noFocus clears the focus, so the button starts unfocused.
        ASSERT_TRUE(qelv::veltra::test::showActive(window, true));
        hover(button, false); // whatever the pointer left over from earlier tests
        QObject::connect(button, &TVeltraButton::OnClick, [this] { ++clicks; });
    }

    QWidget window;
    TVeltraButton *button = nullptr;
    QLineEdit *other = nullptr;
    int clicks = 0;
};

// The two ends of the face gradient. The normal face shows kStart at row 4 and kEnd at row 25.
const TColor kStart = RGB(253, 253, 253), kEnd = RGB(205, 204, 223);

TEST_F(XPButtonTest, FacePixelsOfEachState)
{
    // A button created with no size set measures 100 × 30, and the pixel coordinates below assume
    // this.
    EXPECT_EQ(button->size(), QSize(100, 30));
    // Each state has a name, a setup call and the pixels it must show. In "focused", the inverted
    // kStart (253, 253, 253) gives (2, 2, 2) at (50, 4). The skipped pixel at (51, 4) keeps
    // kStart. At (95, 25), kEnd (205, 204, 223) inverts to (50, 51, 32).
    const struct
    {
        const char *name;
        std::function<void(TVeltraButton *)> setup;
        std::vector<Px> pixels;
    } states[] = {
        {"normal",
         [](TVeltraButton *) {},
         {{0, 15, RGB(214, 211, 211)},
          {1, 15, RGB(0, 60, 116)},
          {2, 15, RGB(188, 212, 246)},
          {3, 15, clWhite},
          {96, 15, clWhite},
          {97, 15, RGB(188, 212, 246)},
          {98, 15, RGB(0, 60, 116)},
          {99, 15, clWhite},
          {50, 2, RGB(206, 231, 255)},
          {50, 3, RGB(188, 212, 246)},
          {50, 27, RGB(105, 130, 238)},
          {50, 29, clWhite},
          {50, 4, kStart},
          {50, 25, kEnd}}},
        {"hot",
         [](TVeltraButton *b) { hover(b, true); },
         {{50, 3, RGB(248, 179, 48)},
          {3, 15, RGB(248, 179, 48)},
          {96, 15, RGB(248, 179, 48)},
          {50, 26, RGB(248, 179, 48)},
          {50, 4, kStart}}},
        // Pressed with the mouse in: the gradient runs from the bottom.
        {"pressed",
         [](TVeltraButton *b) {
             hover(b, true);
             b->SetPressed(true);
         },
         {{50, 4, kEnd}, {50, 25, kStart}, {50, 3, RGB(248, 179, 48)}}},
        // A dotted focus rectangle inverts every other pixel of (4, 4, W - 4, H - 4).
        {"focused",
         [](TVeltraButton *b) { b->setFocus(); },
         {{50, 4, RGB(2, 2, 2)}, {51, 4, kStart}, {95, 25, RGB(50, 51, 32)}, {94, 25, kEnd}}},
        {"disabled",
         [](TVeltraButton *b) { b->SetEnabled(false); },
         {{0, 0, RGB(212, 208, 200)},
          {99, 29, RGB(212, 208, 200)},
          {50, 0, RGB(214, 211, 211)},
          {1, 15, RGB(196, 195, 191)},
          {10, 10, RGB(241, 241, 237)}}},
        {"flat",
         [](TVeltraButton *b) { b->SetGradient(false); },
         {{50, 15, RGB(212, 208, 200)},
          {50, 29, RGB(64, 64, 64)},
          {99, 15, RGB(64, 64, 64)},
          {1, 15, clWhite},
          {50, 1, clWhite}}},
        {"flat pressed",
         [](TVeltraButton *b) {
             b->SetGradient(false);
             b->SetPressed(true);
         },
         {{50, 29, clWhite}, {1, 15, RGB(64, 64, 64)}}},
        {"flat hot",
         [](TVeltraButton *b) {
             b->SetGradient(false);
             hover(b, true);
         },
         {{3, 15, RGB(192, 192, 192)}, {50, 26, RGB(192, 192, 192)}}},
    };
    qelv::veltra::test::PictureSheet sheet;
    // Each state gets a new button at (120, 10) that is hovered out, so no state from the previous
    // entry carries over.
    for (const auto &s : states) {
        TVeltraButton b(&window);
        b.move(120, 10);
        b.show();
        hover(&b, false);
        s.setup(&b);
        const QImage img = grabbed(b);
        for (const Px &px : s.pixels)
            EXPECT_EQ(pixel(img, px.x, px.y), px.color) << s.name << " at " << px.x << "," << px.y;
        // The caption is set only after the pixel checks, so text never covers a sampled pixel. It
        // appears only in the saved sheet.
        b.SetCaption(QStringLiteral("&Save"));
        sheet.add(QString::fromUtf8(s.name), grabbed(b));
    }
    EXPECT_TRUE(sheet.save(QStringLiteral("veltra-xp-buttons.png")));
}

TEST_F(XPButtonTest, CaptionAcceleratorIsUnderlinedAndAnswersAltAndTheLetter)
{
    // '&' marks the next character as the accelerator and is not shown. "&&" shows one '&' and
    // makes '&' the accelerator. A trailing '&' gives none, and only the first single '&' counts,
    // as "x&y&z" shows.
    const struct
    {
        const char *caption, *shown;
        char accel;
    } captions[] = {{"&OK", "OK", 'O'},     {"A&", "A", 0},      {"a&&b", "a&b", '&'},
                    {"x&y&z", "xy&z", 'Y'}, {"none", "none", 0}, {"", "", 0}};
    for (const auto &c : captions) {
        // The accelerator comes back upper-cased ('y' becomes 'Y'), and QChar(0) stands for no
        // accelerator.
        EXPECT_EQ(PaintedAccelerator(QString::fromUtf8(c.caption)), QChar(c.accel)) << c.caption;
        EXPECT_EQ(PaintedCaption(QString::fromUtf8(c.caption)), QString::fromUtf8(c.shown));
    }

    button->SetCaption(QStringLiteral("&OK"));
    const QFontMetrics fm(button->Font());
    // The caption is centred in the 100 × 30 face. x is where "OK" starts, y is the row below the
    // text's height, and x2 is where "K" starts.
    const int x = (100 - fm.horizontalAdvance(QStringLiteral("OK"))) / 2;
    const int y = (30 - fm.height()) / 2 + fm.height();
    const int x2 = x + fm.horizontalAdvance(QStringLiteral("O"));
    const QImage img = grabbed(*button);
    // The green underline runs from x to x2 - 1, under "O" only.
    EXPECT_EQ(pixel(img, x, y), RGB(0, 128, 0));
    EXPECT_EQ(pixel(img, x2 - 1, y), RGB(0, 128, 0));
    EXPECT_NE(pixel(img, x2, y), RGB(0, 128, 0));

    other->setFocus();
    // Alt+O clicks the button even while the edit has the focus.
    QTest::keyClick(&window, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    // Without Alt, the letter goes into the focused edit and does not click.
    QTest::keyClick(other, Qt::Key_O); // typed into the edit
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(other->text(), QStringLiteral("o"));
    other->clearFocus();
    // With no control focused, the plain letter O clicks the button.
    QTest::keyClick(&window, Qt::Key_O);
    EXPECT_EQ(clicks, 2);
}

TEST_F(XPButtonTest, ModalResultClosesTheDialogAfterOnClick)
{
    QDialog dialog;
    auto *ok = new TVeltraButton(&dialog);
    // ModalResult 1 makes a click end dialog.exec() with 1.
    ok->SetModalResult(1);
    std::vector<bool> visibleAtClick;
    QObject::connect(ok, &TVeltraButton::OnClick,
                     [&] { visibleAtClick.push_back(dialog.isVisible()); });
    // The zero-delay timer runs the press and release inside the dialog's own event loop once
    // exec() has started. Without it, exec() would block before the click is sent.
    QTimer::singleShot(0, ok, [ok] {
        QTest::mousePress(ok, Qt::LeftButton);
        QTest::mouseRelease(ok, Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), 1);
    // The dialog is still visible inside OnClick, so it closes only after the handler has run.
    EXPECT_EQ(visibleAtClick, std::vector<bool>{true});

    // Escape on a Cancel button and Enter on a Default button, from anywhere in the window.
    auto *cancel = new TVeltraButton(&dialog);
    // The Cancel button answers Escape, and the Default button below answers Return, even while
    // the edit has the focus.
    cancel->SetCancel(true);
    cancel->SetModalResult(2);
    auto *edit = new QLineEdit(&dialog);
    ok->SetDefault(true);
    QTimer::singleShot(0, edit, [edit] {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), 2);
    QTimer::singleShot(0, edit, [edit] {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.exec(), 1);
}

TEST_F(XPButtonTest, MouseAndKeys)
{
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(button->Pressed());
    EXPECT_TRUE(button->hasFocus());
    EXPECT_EQ(clicks, 0);
    // The release clicks wherever it happens.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(150, 15));
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(clicks, 1);
    // A double click counts as two clicks, taking the count from 1 to 3.
    doubleClick(button);
    EXPECT_EQ(clicks, 3);
    // The right button neither presses nor clicks.
    QTest::mouseClick(button, Qt::RightButton);
    EXPECT_EQ(clicks, 3);

    // Enter or Space press the button and click on release, once however long they are held.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        clicks = 0;
        sendKey(button, QEvent::KeyPress, key, false);
        EXPECT_TRUE(button->Pressed());
        for (int i = 0; i < 3; ++i) {
            sendKey(button, QEvent::KeyRelease, key, true);
            sendKey(button, QEvent::KeyPress, key, true);
        }
        EXPECT_EQ(clicks, 0);
        sendKey(button, QEvent::KeyRelease, key, false);
        EXPECT_EQ(clicks, 1) << key;
        EXPECT_FALSE(button->Pressed());
    }

    // A throwing handler is reported and goes no further.
    QObject::connect(button, &TVeltraButton::OnClick, [] { throw std::runtime_error("boom"); });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_NE(qelv::lastNotice().find("boom"), std::string::npos);
}

TEST_F(XPButtonTest, DisabledIgnoresClicksKeysAndAccelerator)
{
    button->SetCaption(QStringLiteral("&OK"));
    button->SetCancel(true);
    // SetEnabled(false) disables the button but leaves QWidget's enabled flag set, so the button
    // still gets events and must ignore them itself.
    button->SetEnabled(false);
    EXPECT_TRUE(button->isEnabled()); // the widget itself stays enabled
    QTest::mouseClick(button, Qt::LeftButton);
    doubleClick(button);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    other->setFocus();
    QTest::keyClick(&window, Qt::Key_O, Qt::AltModifier);
    QTest::keyClick(other, Qt::Key_Escape);
    EXPECT_EQ(clicks, 0);
    // Hovering a disabled button does not make it hot.
    hover(button, true);
    EXPECT_FALSE(button->Hot());
    const QImage img = grabbed(*button);
    // RGB(241, 241, 237) at (10, 10) is the disabled face colour.
    EXPECT_EQ(pixel(img, 10, 10), RGB(241, 241, 237));
}

TEST_F(XPButtonTest, BitButtonGlyphImageListAndGreyGlyph)
{
    auto *bit = new TVeltraBitBtn(&window);
    bit->move(120, 10);
    bit->show();
    // The glyph's top-left pixel is its transparent colour.
    bit->SetGlyph(solidGlyph(16, RGB(255, 0, 255), RGB(0, 0, 255)));
    // gx = (100 - 22) / 2 = 39 and gy = (30 - 16) / 2 = 7, so the blue square inside the glyph
    // starts at (43, 11).
    const int gx = (100 - 22) / 2, gy = (30 - 16) / 2;
    QImage img = grabbed(*bit);
    EXPECT_EQ(pixel(img, gx + 4, gy + 4), RGB(0, 0, 255));
    EXPECT_NE(pixel(img, gx + 3, gy + 3), RGB(0, 0, 255));
    // The glyph's magenta border is not drawn.
    EXPECT_NE(pixel(img, gx + 1, gy + 1), RGB(255, 0, 255));
    // Pressing shifts the glyph by one pixel right and one down. (gx + 4, gy + 4) loses the blue,
    // and (gx + 5, gy + 5) gains it.
    bit->SetPressed(true); // moved by one
    img = grabbed(*bit);
    EXPECT_NE(pixel(img, gx + 4, gy + 4), RGB(0, 0, 255));
    EXPECT_EQ(pixel(img, gx + 5, gy + 5), RGB(0, 0, 255));
    bit->SetPressed(false);

    bit->SetEnabled(false);
    img = grabbed(*bit);
    // When disabled, the blue square is drawn as RGB(85, 85, 85), the same colour GrayGlyph()
    // holds.
    EXPECT_EQ(pixel(img, gx + 6, gy + 6), RGB(85, 85, 85));
    EXPECT_EQ(pixel(bit->GrayGlyph(), 8, 8), RGB(85, 85, 85));
    bit->SetEnabled(true);

    // The list holds one 20 × 20 picture, so the only valid index is 0.
    TCustomImageList list(20, 20);
    list.Add(QPixmap::fromImage(solidGlyph(20, RGB(255, 255, 255), RGB(255, 0, 0))));
    bit->SetImageList(&list);
    bit->SetImageIndex(0);
    // ix = (100 - 26) / 2 = 37 and iy = (30 - 20) / 2 = 5. These are the image's top-left corner.
    const int ix = (100 - 26) / 2, iy = (30 - 20) / 2;
    img = grabbed(*bit);
    EXPECT_EQ(pixel(img, ix + 10, iy + 10), RGB(255, 0, 0));
    bit->SetEnabled(false);
    img = grabbed(*bit);
    EXPECT_EQ(pixel(img, ix + 10, iy + 10), RGB(85, 85, 85));
    bit->SetEnabled(true);
    // Index 3 does not exist in the list, so no image is drawn and no error is raised.
    bit->SetImageIndex(3); // beyond the list: no image
    img = grabbed(*bit);
    EXPECT_NE(pixel(img, ix + 10, iy + 10), RGB(255, 0, 0));

    // A new glyph drops the image list.
    bit->SetGlyph(solidGlyph(16, RGB(255, 0, 255), RGB(0, 0, 255)));
    // A new glyph clears the image list and resets the index to -1.
    EXPECT_EQ(bit->ImageList(), nullptr);
    EXPECT_EQ(bit->ImageIndex(), -1);

    qelv::veltra::test::PictureSheet sheet;
    bit->SetCaption(QStringLiteral("&Print"));
    sheet.add(QStringLiteral("glyph"), grabbed(*bit));
    bit->SetEnabled(false);
    sheet.add(QStringLiteral("disabled"), grabbed(*bit));
    bit->SetEnabled(true);
    bit->SetImageList(&list);
    bit->SetImageIndex(0);
    sheet.add(QStringLiteral("image list"), grabbed(*bit));
    EXPECT_TRUE(sheet.save(QStringLiteral("veltra-bit-buttons.png")));
}

// Fixture with one QQ button and one QQ bit button, both hovered out after showing.
class QQButtonTest : public qelv::veltra::test::WidgetTest
{
protected:
    void SetUp() override
    {
        window.resize(320, 120);
        qq = new TVeltraQQButton(&window);
        qq->move(10, 10);
        bit = new TVeltraQQBitBtn(&window);
        bit->move(150, 10);
        ASSERT_TRUE(qelv::veltra::test::showActive(window, true));
        hover(qq, false);
        hover(bit, false);
    }

    QWidget window;
    TVeltraQQButton *qq = nullptr;
    TVeltraQQBitBtn *bit = nullptr;
};

TEST_F(QQButtonTest, ClickComesWhenTheButtonGoesDown)
{
    // The two kinds of QQ button go through the same checks. A TVeltraQQBitBtn is used here as a
    // TVeltraQQButton.
    for (TVeltraQQButton *b : std::vector<TVeltraQQButton *>{qq, bit}) {
        int clicks = 0;
        bool pressedAtClick = false;
        // The QQ buttons emit QPushButton::clicked. pressedAtClick records the pressed state at
        // the moment the click is emitted.
        QObject::connect(b, &QPushButton::clicked, [&] {
            ++clicks;
            pressedAtClick = b->Pressed();
        });
        QTest::mousePress(b, Qt::LeftButton);
        EXPECT_EQ(clicks, 1);
        EXPECT_TRUE(b->Pressed());
        // The plain QQ button presses before it clicks, the bit button after.
        EXPECT_EQ(pressedAtClick, b == qq);
        QTest::mouseRelease(b, Qt::LeftButton);
        EXPECT_EQ(clicks, 1);
        EXPECT_FALSE(b->Pressed());
        EXPECT_FALSE(b->hasFocus()); // a click does not take the focus

        // Space clicks on the way down, once however long it is held.
        b->setFocus();
        sendKey(b, QEvent::KeyPress, Qt::Key_Space, false);
        EXPECT_EQ(clicks, 2);
        for (int i = 0; i < 3; ++i) {
            sendKey(b, QEvent::KeyRelease, Qt::Key_Space, true);
            sendKey(b, QEvent::KeyPress, Qt::Key_Space, true);
        }
        sendKey(b, QEvent::KeyRelease, Qt::Key_Space, false);
        EXPECT_EQ(clicks, 2);
        EXPECT_FALSE(b->Pressed());

        // A double click: once on the first press, once on the release after the second.
        doubleClick(b);
        EXPECT_EQ(clicks, 4);
        // Clearing the focus lets the next button in the loop start unfocused.
        b->clearFocus();
    }
}

TEST_F(QQButtonTest, FaceColoursFollowMouseAndFocus)
{
    // A QQ button created with no size set is 105 wide.
    const int W = qq->width(), H = qq->height();
    EXPECT_EQ(W, 105);
    // outline is checked at row o, face at row o + 1 and inner at the centre. A pressed face moves
    // down by one row (o = 1). The states run in order: "in pressed" leaves the mouse button down,
    // and "out focused" releases it.
    const struct
    {
        const char *name;
        std::function<void()> setup;
        TColor outline, face, inner;
        bool pressed;
    } states[] = {
        {"out", [] {}, clBtnShadow, 0x00FCBCBE, 0x00FDD0D1, false},
        {"in", [&] { hover(qq, true); }, clBtnShadow, clHighlightText, clHighlightText, false},
        {"in pressed",
         [&] {
             hover(qq, true);
             QTest::mousePress(qq, Qt::LeftButton);
         },
         clBtnShadow, 0x00FCCDCE, 0x00FDD0D1, true},
        {"out focused",
         [&] {
             QTest::mouseRelease(qq, Qt::LeftButton);
             hover(qq, false);
             qq->setFocus();
         },
         clBtnShadow, 0x00FCBCBE, 0x00FDD0D1, false},
    };
    qelv::veltra::test::PictureSheet sheet;
    // This colour replaces the face row only while the button is focused with the mouse out, which
    // is why "out focused" expects RGB(10, 20, 30).
    qq->SetNotEnterPressOUTColor(RGB(10, 20, 30)); // focused, mouse out
    for (auto &s : states) {
        s.setup();
        const QImage img = grabbed(*qq);
        const TColor face = std::string(s.name) == "out focused" ? RGB(10, 20, 30) : s.face;
        const int o = s.pressed ? 1 : 0;
        // ColorToRGB turns system colour constants such as clBtnShadow into the RGB value actually
        // painted.
        EXPECT_EQ(pixel(img, W / 2, o), ColorToRGB(s.outline)) << s.name;
        EXPECT_EQ(pixel(img, W / 2, o + 1), ColorToRGB(face)) << s.name;
        EXPECT_EQ(pixel(img, W / 2, H / 2), ColorToRGB(s.inner)) << s.name;
        if (!s.pressed) {
            // When not pressed, the rightmost column at mid-height shows the parent's colour.
            EXPECT_EQ(pixel(img, W - 1, H / 2), ColorToRGB(qelv::veltra::parentColor(qq)))
                << s.name;
        }
        // The caption is set only for the sheet picture and then cleared, so the next state's
        // pixels carry no text.
        qq->setText(QStringLiteral("确定(&O)"));
        sheet.add(QString::fromUtf8(s.name), grabbed(*qq));
        qq->setText(QString());
    }
    sheet.newRow();
    bit->SetGlyph(solidGlyph(16, clWhite, clBlack));
    bit->setText(QStringLiteral("打印"));
    for (TButtonLayout layout : {TButtonLayout::blGlyphLeft, TButtonLayout::blGlyphRight,
                                 TButtonLayout::blGlyphTop, TButtonLayout::blGlyphBottom}) {
        bit->SetLayout(layout);
        // Left and right layouts fit in 25 pixels of height. Top and bottom layouts stack glyph
        // and caption and need 48.
        bit->resize(105,
                    layout == TButtonLayout::blGlyphLeft || layout == TButtonLayout::blGlyphRight
                        ? 25
                        : 48);
        sheet.add(QStringLiteral("layout %1").arg(int(layout)), grabbed(*bit));
    }
    bit->setEnabled(false);
    sheet.add(QStringLiteral("disabled"), grabbed(*bit));
    EXPECT_TRUE(sheet.save(QStringLiteral("veltra-qq-buttons.png")));
}

TEST_F(QQButtonTest, BitButtonLayoutAndGreyGlyph)
{
    const struct
    {
        TButtonLayout layout;
        int spacing;
        TQQFaceLayout want;
    } layouts[] = {
        // iw 99, ih 44, h 50, glyph 16 x 16, caption 30 x 14.
        {TButtonLayout::blGlyphLeft, 4, {24, 17, 44, 18}},
        {TButtonLayout::blGlyphRight, 4, {58, 17, 24, 18}},
        {TButtonLayout::blGlyphTop, 4, {41, 5, 34, 25}},
        {TButtonLayout::blGlyphBottom, 4, {41, 23, 34, 5}},
        {TButtonLayout::blGlyphLeft, 0, {26, 17, 42, 18}},
    };
    for (const auto &l : layouts) {
        // For blGlyphLeft with spacing 4, glyph, gap and caption span 16 + 4 + 30 = 50. Then
        // glyphX = (99 - 50) / 2 = 24, textX = 24 + 16 + 4 = 44, glyphY = (50 - 16) / 2 = 17 and
        // textY = (50 - 14) / 2 = 18. For blGlyphTop, the vertical span is 16 + 4 + 14 = 34, so
        // glyphY = (44 - 34) / 2 = 5 and textY = 25. With spacing 0, the span is 46 and glyphX =
        // 26.
        const TQQFaceLayout got = QQFaceLayout(l.layout, 99, 44, 50, 16, 16, 30, 14, l.spacing);
        EXPECT_EQ(got.glyphX, l.want.glyphX) << int(l.layout);
        EXPECT_EQ(got.glyphY, l.want.glyphY) << int(l.layout);
        EXPECT_EQ(got.textX, l.want.textX) << int(l.layout);
        EXPECT_EQ(got.textY, l.want.textY) << int(l.layout);
    }

    QImage sample(3, 1, QImage::Format_RGB32);
    sample.setPixel(0, 0, qRgb(0, 0, 0));
    sample.setPixel(1, 0, qRgb(255, 255, 255));
    sample.setPixel(2, 0, qRgb(30, 60, 90));
    // Black maps to (40, 40, 40), white to (240, 240, 240) and (30, 60, 90) to (100, 100, 100).
    const QImage grey = QQGrayGlyph(sample);
    EXPECT_EQ(pixel(grey, 0, 0), RGB(40, 40, 40));
    EXPECT_EQ(pixel(grey, 1, 0), RGB(240, 240, 240));
    EXPECT_EQ(pixel(grey, 2, 0), RGB(100, 100, 100));

    // An empty caption: the glyph is centred without spacing, one pixel up and left.
    bit->SetGlyph(solidGlyph(16, clWhite, clBlack));
    // gx = (105 - 6 - 16) / 2 - 1 = 40 and gy = (25 - 16) / 2 - 1 = 3.
    const int gx = (105 - 6 - 16) / 2 - 1, gy = (25 - 16) / 2 - 1;
    QImage img = grabbed(*bit);
    EXPECT_EQ(pixel(img, gx + 8, gy + 8), clBlack);
    // The glyph's top-left colour, white, is its key colour. The face colour shows through there.
    EXPECT_EQ(pixel(img, gx + 1, gy + 1), ColorToRGB(0x00E9F5F7)); // the key colour is see-through
    bit->setEnabled(false);
    img = grabbed(*bit);
    // When disabled, the black square turns (40, 40, 40), the same grey QQGrayGlyph gives for
    // black, while the key colour stays see-through.
    EXPECT_EQ(pixel(img, gx + 8, gy + 8), RGB(40, 40, 40));
    EXPECT_EQ(pixel(img, gx + 1, gy + 1), ColorToRGB(0x00E9F5F7));
}

} // namespace
