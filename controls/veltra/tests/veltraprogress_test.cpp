/*
 * Checks TVeltraProgressBar, TVeltraStepbar and TVeltraGroupBox on a fixture window filled with
 * RGB(100, 100, 100), so pixels that show the parent's background can be recognised. The progress
 * bar test compares the automatic frame colour with a set border colour. The step bar tests cover
 * width snapping, block and lit-block counts, smooth and vertical fills, position stepping and the
 * bar's own colours. The group box test checks its light and dark edges, the gap left for the
 * caption, flat and right-to-left drawing, and the enter and leave signals. Two tests also save
 * sheets of grabbed images as PNG files.
 */
#include "qelv/veltra/veltraprogress.h"

#include "veltra_testsupport.h"

#include "qelv/veltra/veltragroupbox.h"

#include <QVBoxLayout>

using namespace qelv::veltra;
using qelv::veltra::test::grabbed;
using qelv::veltra::test::pixel;

namespace {

class BarTest : public qelv::veltra::test::WidgetTest
{
protected:
    void SetUp() override
    {
        window.resize(1100, 300);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, QColor(100, 100, 100));
        window.setPalette(pal);
        // Auto-fill makes the window paint its palette's Window colour behind the children.
        window.setAutoFillBackground(true);
        window.show();
    }

    QWidget window;
};

TEST_F(BarTest, ProgressBarFrameColour)
{
    TVeltraProgressBar bar(&window);
    bar.setGeometry(10, 10, 200, 20);
    bar.setValue(40);
    bar.show();
    EXPECT_EQ(bar.FrameColor(), RGB(40, 42, 40));
    const QImage automatic = grabbed(bar);
    EXPECT_EQ(pixel(automatic, 0, 0), RGB(40, 42, 40));
    EXPECT_EQ(pixel(automatic, 199, 19), RGB(40, 42, 40));
    EXPECT_EQ(pixel(automatic, 100, 19), RGB(40, 42, 40));

    // With automatic colour off, the frame takes a separate colour, and SetBorderColor then
    // replaces it.
    bar.SetUseAutoCalColor(false);
    const QImage own = grabbed(bar);
    EXPECT_EQ(pixel(own, 0, 10), RGB(0, 128, 0));
    bar.SetBorderColor(RGB(200, 0, 0));
    EXPECT_EQ(pixel(grabbed(bar), 199, 10), RGB(200, 0, 0));

    // Channels stop at 0.
    EXPECT_EQ(AutoFrameColor(RGB(30, 70, 250)), RGB(0, 12, 190));
    EXPECT_EQ(AutoFrameColor(clBtnFace), RGB(152, 150, 140));

    // The grabbed images are gathered on one sheet and saved under the given file name; save must
    // report success.
    qelv::veltra::test::PictureSheet sheet;
    sheet.add(QStringLiteral("auto frame"), automatic);
    sheet.add(QStringLiteral("own frame"), own);
    EXPECT_TRUE(sheet.save(QStringLiteral("veltra-progress-bar.png")));
}

TEST_F(BarTest, StepBarBlocks)
{
    const struct
    {
        // Each case gives the width asked for, the position, and the expected block and lit-block
        // counts.
        int width, position, blocks, lit;
    } cases[] = {
        {147, 0, 16, 0},    {147, 50, 16, 8},    {147, 100, 16, 16},
        {147, 150, 16, 16}, {147, -20, 16, 0},   {147, 9, 16, 2},
        {30, 50, 3, 2},     {1000, 50, 110, 55}, {1000, 100, 110, 110},
    };
    for (const auto &c : cases) {
        TVeltraStepbar bar(&window);
        bar.move(0, 40);
        bar.resize(c.width, 16);
        bar.SetPosition(c.position);
        bar.show();
        const int W = bar.width();
        EXPECT_EQ(W, TVeltraStepbar::SnappedLength(c.width));
        // Blocks sit 9 pixels apart from x = 2, so 16 blocks use 16 * 9 + 3 = 147 pixels; 1000
        // snaps to 110 blocks, 993 pixels.
        EXPECT_EQ(TVeltraStepbar::BlockCount(W), c.blocks) << c.width;
        // Positions 150 and -20 light all blocks and no blocks, and position 9 already lights 2 of
        // 16.
        EXPECT_EQ(TVeltraStepbar::LitBlocks(c.position, c.blocks), c.lit) << c.position;
        const QImage img = grabbed(bar);
        EXPECT_EQ(pixel(img, 0, 0), RGB(160, 150, 131));
        EXPECT_EQ(pixel(img, W - 1, 15), RGB(160, 150, 131));
        EXPECT_EQ(pixel(img, 1, 8), RGB(100, 100, 100)); // the parent's colour
        for (int i = 0; i < c.blocks; ++i) {
            const TColor want = i < c.lit ? RGB(51, 102, 153) : RGB(100, 100, 100);
            // Block i is sampled at its middle column 2 + 9i + 4, and column 2 + 9i + 8 is the gap
            // after it.
            ASSERT_EQ(pixel(img, 2 + 9 * i + 4, 8), want) << c.width << " block " << i;
            ASSERT_EQ(pixel(img, 2 + 9 * i + 8, 8), RGB(100, 100, 100)); // the gap
        }
    }

    // Snapping: below 12 grows to 12, else whole blocks plus 3.
    TVeltraStepbar narrow(&window);
    narrow.show();
    narrow.resize(7, 16);
    EXPECT_EQ(narrow.width(), 12);
    narrow.resize(150, 16);
    EXPECT_EQ(narrow.width(), 147);
    // Smooth mode turns snapping off, so 150 stays 150.
    narrow.SetSmooth(true);
    narrow.resize(150, 16);
    EXPECT_EQ(narrow.width(), 150);
}

TEST_F(BarTest, StepBarSmoothVerticalAndStepping)
{
    TVeltraStepbar bar(&window);
    bar.move(0, 40);
    bar.SetSmooth(true);
    bar.resize(100, 16);
    bar.SetPosition(50);
    bar.show();
    QImage img = grabbed(bar);
    EXPECT_EQ(pixel(img, 2, 8), RGB(51, 102, 153));
    EXPECT_EQ(pixel(img, 48, 8), RGB(51, 102, 153)); // (100 - 2) * 50 div 100 = 49
    EXPECT_EQ(pixel(img, 49, 8), RGB(100, 100, 100));
    // A position past Max stays; the fill stops inside the frame.
    bar.SetPosition(150);
    EXPECT_EQ(bar.Position(), 150);
    img = grabbed(bar);
    // With width 100 the fill ends at x = 97, leaving column 98 as background and 99 as frame.
    EXPECT_EQ(pixel(img, 97, 8), RGB(51, 102, 153));
    EXPECT_EQ(pixel(img, 98, 8), RGB(100, 100, 100));
    EXPECT_EQ(pixel(img, 99, 8), RGB(160, 150, 131));

    bar.SetOrientation(TProgressBarOrientation::pbVertical);
    bar.SetSmooth(false);
    bar.resize(16, 100);
    // In the vertical orientation the height snaps: 100 becomes 10 * 9 + 3 = 93.
    EXPECT_EQ(bar.height(), 93);
    bar.SetPosition(30); // 10 blocks of 10 units: 3 lit from the bottom
    img = grabbed(bar);
    // Blocks count up from the bottom, with block k's middle at 93 - 2 - 9k - 4; blocks 0 and 2
    // are lit and block 3 is not.
    EXPECT_EQ(pixel(img, 8, 93 - 2 - 4), RGB(51, 102, 153));
    EXPECT_EQ(pixel(img, 8, 93 - 2 - 9 * 2 - 4), RGB(51, 102, 153));
    EXPECT_EQ(pixel(img, 8, 93 - 2 - 9 * 3 - 4), RGB(100, 100, 100));

    const struct
    {
        int position, step, max, delta;
        bool stepIt;
        int want;
    } steps[] = {
        {95, 10, 100, 0, true, 100},  {10, 10, 100, 0, true, 20},     {50, 10, 40, 0, true, 40},
        {50, 10, 100, 25, false, 75}, {50, 10, 100, -80, false, -30},
    };
    for (const auto &s : steps) {
        TVeltraStepbar b;
        b.SetMax(s.max);
        b.SetPosition(s.position);
        b.SetStep(s.step);
        if (s.stepIt)
            b.StepIt();
        else
            b.StepBy(s.delta);
        EXPECT_EQ(b.Position(), s.want) << s.position << " " << s.delta;
    }

    // Own colours; a bar of its own colour ignores the parent's.
    bar.SetInnerColor(RGB(1, 2, 3));
    bar.SetOuterColor(RGB(4, 5, 6));
    bar.SetColor(RGB(7, 8, 9));
    EXPECT_EQ(bar.BarColor(0), RGB(1, 2, 3));
    img = grabbed(bar);
    EXPECT_EQ(pixel(img, 0, 0), RGB(4, 5, 6));
    // (8, 4) lies in the unlit top part of the vertical bar and now shows the SetColor value
    // instead of the parent's grey.
    EXPECT_EQ(pixel(img, 8, 4), RGB(7, 8, 9));
    EXPECT_EQ(pixel(img, 8, 93 - 2 - 4), RGB(1, 2, 3));
}

TEST_F(BarTest, GroupBoxFrameLeavesAGapForTheCaption)
{
    TVeltraGroupBox box(&window);
    box.setTitle(QStringLiteral("单位信息"));
    box.setGeometry(10, 10, 200, 100);
    box.SetColor(RGB(200, 100, 50));
    box.show();
    const TColor dark = RGB(140, 42, 0), light = RGB(233, 193, 173);
    EXPECT_EQ(TVeltraGroupBox::DarkColor(RGB(200, 100, 50)), dark);
    EXPECT_EQ(TVeltraGroupBox::LightColor(RGB(200, 100, 50)), light);
    EXPECT_EQ(TVeltraGroupBox::LightColor(RGB(0, 255, 5)), RGB(153, 255, 155));

    const int th = QFontMetrics(box.font()).height();
    // The top edge runs half a caption height down, at th / 2 + 1.
    const int edge = th / 2 + 1;
    const QRect caption = box.CaptionRect();
    EXPECT_EQ(caption.left(), 9);
    const QImage img = grabbed(box);
    const struct
    {
        int x, y;
        TColor color;
    } pixels[] = {
        {0, 0, RGB(100, 100, 100)}, // the strip above the frame takes the parent's colour
        {150, edge - 1, RGB(100, 100, 100)},
        {3, edge, light},                   // top edge before the caption
        {caption.right() + 3, edge, light}, // and after it
        {199, edge, light},
        {0, 50, light},  // left edge
        {199, 50, dark}, // right edge
        {100, 99, dark}, // bottom edge
        {0, 99, dark},
        {1, 50, RGB(200, 100, 50)}, // the flat frame inside
        {100, 98, RGB(200, 100, 50)},
        {100, 60, RGB(200, 100, 50)},
    };
    for (const auto &px : pixels)
        EXPECT_EQ(pixel(img, px.x, px.y), px.color) << px.x << "," << px.y;
    // In the gap the edge is not drawn.
    for (int x = caption.left(); x <= caption.right(); ++x)
        ASSERT_NE(pixel(img, x, edge), light) << x;

    // Without 3D, the left and top edges also use the dark colour.
    box.SetCtl3D(false);
    const QImage flat = grabbed(box);
    EXPECT_EQ(pixel(flat, 0, 50), dark);
    EXPECT_EQ(pixel(flat, 3, edge), dark);

    box.setLayoutDirection(Qt::RightToLeft);
    // Right to left, the caption ends 9 pixels from the right edge, at x = 190.
    EXPECT_EQ(box.CaptionRect().right(), 200 - 9 - 1);
    const QImage rtl = grabbed(box);
    EXPECT_EQ(pixel(rtl, 3, edge), dark);
    // (3, edge) is now on the drawn edge, while x = 188 lies inside the caption gap.
    EXPECT_NE(pixel(rtl, 200 - 12, edge), dark);

    int ins = 0, outs = 0;
    // Only signals whose sender is the box itself are counted.
    QObject::connect(&box, &TVeltraGroupBox::OnMouseMoveIn, [&](QObject *s) { ins += s == &box; });
    QObject::connect(&box, &TVeltraGroupBox::OnMouseMoveOut, [&](QObject *s) { outs += s == &box; });
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&box, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&box, &leave);
    EXPECT_EQ(ins, 1);
    EXPECT_EQ(outs, 1);

    qelv::veltra::test::PictureSheet sheet;
    sheet.add(QStringLiteral("3D"), img);
    sheet.add(QStringLiteral("flat"), flat);
    sheet.add(QStringLiteral("right to left"), rtl);
    sheet.newRow();
    // Two bars at their default size, one with blocks and one smooth, both at 60, form the sheet's
    // second row.
    TVeltraStepbar blocks(&window), smooth(&window);
    blocks.SetPosition(60);
    smooth.SetSmooth(true);
    smooth.SetPosition(60);
    sheet.add(QStringLiteral("step bar"), grabbed(blocks));
    sheet.add(QStringLiteral("smooth"), grabbed(smooth));
    EXPECT_TRUE(sheet.save(QStringLiteral("veltra-group-box-step-bar.png")));
}

} // namespace
