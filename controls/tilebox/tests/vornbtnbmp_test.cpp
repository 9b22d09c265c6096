/*
 * Google Test checks of TVornBtnBmp and TVornImage that grab the widgets offscreen and compare
 * pixel colours at chosen points. The fixture puts a 120 x 30 button at (10, 10) in a shown 300 x
 * 200 window and gives it five distinct colours, so each drawing state can be told apart by a
 * single pixel. The cases cover backgrounds per style and state, border lines, icon and caption
 * placement, the disabled look, the order of click callbacks with veto, and the image's frame and
 * heights.
 */
#include "qelv/tilebox/vornbtnbmp.h"

#include "tilebox_testsupport.h"

#include "qelv/core/notifier.h"
#include "qelv/tilebox/vornimage.h"

#include <QEnterEvent>
#include <QPainter>
#include <QTest>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qelv::tilebox;
using qelv::tilebox::test::grabbed;
using qelv::tilebox::test::pixel;
using qelv::veltra::clBlack;
using qelv::veltra::RGB;

namespace {

// Each colour differs from the others, so a sampled pixel shows which one was drawn.
const TColor kFace = RGB(182, 222, 175), kHot = RGB(136, 204, 127), kSelect = RGB(132, 202, 121),
             kBorder = RGB(205, 233, 201), kLight = RGB(255, 255, 255);

void hover(QWidget *w, bool in)
{
    if (in) {
        // The local, scene and global positions are all (5, 5), inside the button. sendEvent
        // delivers the event synchronously.
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    }
}

// An icon of one colour on a key colour (its bottom-left pixel).
QImage icon(int size, TColor key, TColor mark)
{
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(qelv::veltra::toQColor(key));
    QPainter p(&img);
    p.fillRect(2, 2, size - 4, size - 4, qelv::veltra::toQColor(mark));
    return img;
}

int countColour(const QImage &img, const QRect &r, TColor c)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += pixel(img, x, y) == c;
    return n;
}

class BtnBmpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        button = new TVornBtnBmp(&window);
        button->setGeometry(10, 10, 120, 30);
        button->SetButtonColor(kFace);
        button->SetButtonColorHot(kHot);
        button->SetButtonColorSelect(kSelect);
        button->SetButtonColorBorder(kBorder);
        button->SetButtonColorLight(kLight);
        window.show();
        // Every test starts from the not-hovered state.
        hover(button, false);
    }

    QWidget window;
    TVornBtnBmp *button = nullptr;
};

TEST_F(BtnBmpTest, BackgroundByStyleAndState)
{
    // A default-constructed button is 100 x 30.
    EXPECT_EQ(TVornBtnBmp().size(), QSize(100, 30));
    const struct
    {
        const char *name;
        std::function<void()> setup;
        TColor top, bottom;
    } states[] = {
        {"flat", [] {}, kFace, kFace},
        {"hot without hot select", [&] { hover(button, true); }, kFace, kFace},
        {"hot",
         [&] {
             button->SetButtonHotSelect(true);
             hover(button, true);
         },
         kHot, kHot},
        {"selected", [&] { button->SetSelected(true); }, kSelect, kSelect},
        {"selected but disabled",
         [&] {
             button->SetSelected(true);
             button->SetBtnEnabled(false);
         },
         kFace, kFace},
        // A gradient from the state colour at the bottom to the light colour at the top.
        {"gradient",
         [&] {
             button->SetBtnStyle(TBtnStyle::bsGradient);
             button->SetSelected(true);
         },
         kLight, kSelect},
    };
    // Each case first restores a flat, enabled, unselected, unhovered button, so no case leaks
    // into the next.
    for (const auto &s : states) {
        hover(button, false);
        button->SetSelected(false);
        button->SetBtnEnabled(true);
        button->SetButtonHotSelect(false);
        button->SetBtnStyle(TBtnStyle::bsFlat);
        s.setup();
        const QImage img = grabbed(*button);
        // Column 110 lies right of any icon or caption. Rows 0 and 29 let the gradient case tell
        // the top from the bottom.
        EXPECT_EQ(pixel(img, 110, 0), s.top) << s.name;
        EXPECT_EQ(pixel(img, 110, 29), s.bottom) << s.name;
    }

    // Pictures: the one of the state, drawn from the top-left at its own size.
    QImage back(40, 30, QImage::Format_RGB32), select(40, 30, QImage::Format_RGB32);
    back.fill(QColor(10, 20, 30));
    select.fill(QColor(90, 80, 70));
    button->SetSelected(false);
    button->SetBtnStyle(TBtnStyle::bsImage);
    button->SetBackBMP(back);
    button->SetSelectBMP(select);
    // Column 30 lies inside the 40-wide picture.
    EXPECT_EQ(pixel(grabbed(*button), 30, 2), RGB(10, 20, 30));
    button->SetSelected(true);
    EXPECT_EQ(pixel(grabbed(*button), 30, 2), RGB(90, 80, 70));
    button->SetSelected(false);
    button->SetBackBMP(QImage()); // no picture: the button colour
    EXPECT_EQ(pixel(grabbed(*button), 30, 2), kFace);
}

TEST_F(BtnBmpTest, BorderLines)
{
    const struct
    {
        bool selected, leftWhenSelected, rightWhenSelected, topLine;
        bool left, right, top;
    } cases[] = {
        {false, false, false, false, true, true, false},
        {false, false, false, true, true, true, true},
        {true, false, false, false, false, false, false},
        {true, true, false, false, true, false, false},
        {true, false, true, false, false, true, false},
    };
    button->SetButtonHasBorder(true);
    for (const auto &c : cases) {
        button->SetSelected(c.selected);
        button->SetButtonSelectHasLBorder(c.leftWhenSelected);
        button->SetButtonSelectHasRBorder(c.rightWhenSelected);
        button->SetButtonHasTopLine(c.topLine);
        const QImage img = grabbed(*button);
        // Columns 0 and 119 are the side edges, and row 0 is the top edge.
        EXPECT_EQ(pixel(img, 0, 15) == kBorder, c.left);
        EXPECT_EQ(pixel(img, 119, 15) == kBorder, c.right);
        EXPECT_EQ(pixel(img, 60, 0) == kBorder, c.top);
        EXPECT_EQ(pixel(img, 60, 29), kBorder); // the bottom line always
    }
    button->SetSelected(false);
    button->SetButtonHasBorder(false);
    EXPECT_EQ(pixel(grabbed(*button), 60, 29), kFace);
}

TEST_F(BtnBmpTest, IconCaptionAndDisabledLook)
{
    const TColor key = RGB(255, 0, 255), mark = RGB(30, 60, 90);
    button->SetIcon(icon(20, key, mark));
    button->SetCaption(QStringLiteral("申报表"));
    QImage img = grabbed(*button);
    // A 20-pixel icon is centred vertically in 30 pixels at y = (30 - 20) / 2 = 5. The caption
    // starts 16 pixels past the icon's width.
    EXPECT_EQ(pixel(img, 8 + 10, 5 + 10), mark); // square (8, 5) to (28, 25)
    EXPECT_EQ(pixel(img, 8, 5), kFace);          // the key colour is see-through
    EXPECT_EQ(button->CaptionX(), 20 + 16);
    EXPECT_GT(countColour(img, QRect(36, 0, 60, 30), clBlack), 0);
    // Columns 29 to 35, between the icon and the caption, hold no text.
    EXPECT_EQ(countColour(img, QRect(29, 0, 7, 30), clBlack), 0);

    // Disabled: a grey icon over it and the caption in the inactive-border colour.
    button->SetBtnEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    img = grabbed(*button);
    // The icon's centre turns grey when disabled.
    EXPECT_EQ(pixel(img, 18, 15), RGB(60, 60, 60));
    EXPECT_GT(countColour(img, QRect(36, 0, 60, 30), RGB(212, 208, 200)), 0);
    EXPECT_EQ(countColour(img, QRect(36, 0, 60, 30), clBlack), 0);
    button->SetBtnEnabled(true);

    // An icon taller than the button fills a square as high as the button.
    button->SetIcon(icon(40, key, mark));
    img = grabbed(*button);
    // The 40-pixel icon is drawn in a 30 x 30 square, so column 38 is already background and the
    // caption moves to 30 + 16.
    EXPECT_EQ(pixel(img, 8 + 5, 5), mark);
    EXPECT_EQ(pixel(img, 8 + 30, 15), kFace);
    EXPECT_EQ(button->CaptionX(), 30 + 16);

    // Right and centred captions are placed with the font they are drawn in.
    QFont big = button->font();
    big.setPixelSize(20);
    button->setFont(big);
    button->SetIcon(QImage());
    const int cw = QFontMetrics(big).horizontalAdvance(button->Caption());
    const struct
    {
        TAlignment alignment;
        int x;
    } placements[] = {{TAlignment::taLeftJustify, 16},
                      {TAlignment::taRightJustify, 120 - cw - 8},
                      {TAlignment::taCenter, (120 - cw - 8) / 2}};
    for (const auto &p : placements) {
        button->SetButtonAlignment(p.alignment);
        EXPECT_EQ(button->CaptionX(), p.x);
        img = grabbed(*button);
        // The first column containing black text must lie within 3 pixels of CaptionX, which
        // allows for the glyph's side bearing.
        int first = -1;
        for (int x = 0; x < 120 && first < 0; ++x)
            if (countColour(img, QRect(x, 0, 1, 30), clBlack) > 0)
                first = x;
        EXPECT_GE(first, p.x) << int(p.alignment);
        EXPECT_LE(first, p.x + 3) << int(p.alignment);
    }
}

TEST_F(BtnBmpTest, ClickSelectsOnceAndMayBeVetoed)
{
    std::vector<std::string> calls;
    bool allow = false;
    button->OnBeforeClick = [&](TVornBtnBmp *sender, bool &ok) {
        EXPECT_EQ(sender, button);
        calls.push_back("before");
        ok = allow;
    };
    button->OnClick = [&](QObject *) { calls.push_back("click"); };
    button->OnAfterClick = [&](TVornBtnBmp *) { calls.push_back("after"); };
    QTest::mouseClick(button, Qt::LeftButton);
    // A veto stops the click after the before-hook: no selection and no further callbacks.
    EXPECT_EQ(calls, std::vector<std::string>{"before"});
    EXPECT_FALSE(button->Selected());

    allow = true;
    calls.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"before", "click", "after"}));
    EXPECT_TRUE(button->Selected());
    // Clicking an already selected button runs no callbacks.
    QTest::mouseClick(button, Qt::LeftButton); // selected: no second click
    EXPECT_EQ(calls.size(), 3u);

    // A failing OnClick is reported and the click goes on.
    button->SetSelected(false);
    calls.clear();
    button->OnClick = [](QObject *) { throw std::runtime_error("click failed"); };
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"before", "after"}));
    // The exception's message ends up in the last notice.
    EXPECT_NE(qelv::lastNotice().find("click failed"), std::string::npos);

    button->SetSelected(false);
    button->SetBtnEnabled(false);
    calls.clear();
    // Click() on a disabled button runs none of the callbacks.
    button->Click();
    EXPECT_TRUE(calls.empty());
}

TEST(VornImage, FrameAndHeights)
{
    QImage picture(80, 40, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 200));
    TVornImage image;
    image.resize(60, 30);
    image.SetPicture(picture);
    // Only the height changes; the width stays 60.
    image.SetHighth(25);
    EXPECT_EQ(image.height(), 25);
    image.SetColorBorder(RGB(255, 0, 0));
    image.SetHasBoder(true);
    QImage img = grabbed(image);
    // The frame shows on the left, right and bottom edges of the 60 x 25 widget. All of them lie
    // inside the 80 x 40 picture, so the clip keeps them.
    EXPECT_EQ(pixel(img, 0, 10), RGB(255, 0, 0));
    EXPECT_EQ(pixel(img, 59, 10), RGB(255, 0, 0));
    EXPECT_EQ(pixel(img, 30, 24), RGB(255, 0, 0));
    EXPECT_EQ(pixel(img, 30, 10), RGB(0, 0, 200));

    // Switched on, the height follows the picture once and the width stays; Highth is ignored.
    image.SetAutoHighth(true);
    EXPECT_EQ(image.size(), QSize(60, 40));
    image.SetHighth(10);
    EXPECT_EQ(image.height(), 40);
    image.SetAutoHighth(false);
    image.SetHighth(10);
    EXPECT_EQ(image.height(), 10);

    // A missing file leaves the picture.
    image.LoadFromFile(QStringLiteral("/nonexistent/picture.png"));
    // The failed load leaves the 80 x 40 picture in place.
    EXPECT_EQ(image.Picture().size(), QSize(80, 40));
    EXPECT_TRUE(LoadPicture(QStringLiteral("/nonexistent/picture.png")).isNull());
}

} // namespace
