/*
 * Checks the free drawing helpers by painting into plain RGB32 images and reading back single
 * pixels. GradientFillRect is tested for its band layout, for staying inside its rectangle, for
 * each fill direction, for the two centre-out directions, and for one colour, an empty rectangle
 * and system colours. Further tests pin the arithmetic of MakeDarkColor and MulDiv, image tiling,
 * greyscale conversion, SmoothImage, transparent bitmap drawing keyed on a colour, colour depth
 * and rectangle size helpers, and the end-point rules of the gdi line and frame primitives.
 */
#include "qelv/veltra/veltragraph.h"

#include "veltra_testsupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace qelv::veltra;
using qelv::veltra::test::pixel;

namespace {

// The default fill RGB(1, 2, 3) lets tests tell pixels left untouched from pixels a helper
// painted.
QImage canvasOf(int w, int h, TColor fill = RGB(1, 2, 3))
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(toQColor(fill));
    return img;
}

// Each call paints one GradientFillRect onto a fresh canvas, and n is passed as an unsigned char.
QImage gradient(int w, int h, const QRect &r, TColor s, TColor e, TFillDirection d, int n)
{
    QImage img = canvasOf(w, h);
    QPainter p(&img);
    GradientFillRect(p, r, s, e, d, static_cast<unsigned char>(n));
    return img;
}

} // namespace

TEST(GradientFillRect, OnePixelBandsThenRemainderInEndColour)
{
    const TColor s = RGB(0, 0, 0), e = RGB(177, 59, 255);
    // 100 rows with 60 bands gives one-pixel bands for rows 0 to 59, and rows 60 to 99 take the
    // end colour.
    const QImage img = gradient(10, 100, QRect(0, 0, 10, 100), s, e, TFillDirection::fdTopToBottom,
                                60);
    EXPECT_EQ(pixel(img, 5, 0), s);
    EXPECT_EQ(pixel(img, 5, 59), e);
    for (int i = 0; i < 60; ++i) {
        // Band i scales each channel as MulDiv(i, channel, 59); for example, band 30's red is 30 *
        // 177 / 59 = 90.
        const TColor want = RGB(MulDiv(i, 177, 59), MulDiv(i, 59, 59), MulDiv(i, 255, 59));
        ASSERT_EQ(pixel(img, 3, i), want) << "band " << i;
    }
    for (int y = 60; y < 100; ++y)
        ASSERT_EQ(pixel(img, 9, y), e) << "row " << y;
}

TEST(GradientFillRect, TwoPixelBandsStayInsideTheRectangle)
{
    const TColor s = RGB(200, 0, 0), e = RGB(0, 0, 200);
    // A 120-row rectangle with 60 bands gives two rows per band, from y = 5 to 124.
    const QImage img = gradient(20, 130, QRect(5, 5, 10, 120), s, e, TFillDirection::fdTopToBottom,
                                60);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(pixel(img, 7, 5 + 2 * i), pixel(img, 7, 6 + 2 * i));
    EXPECT_EQ(pixel(img, 7, 5), s);
    EXPECT_EQ(pixel(img, 7, 124), e);
    const TColor outside = RGB(1, 2, 3);
    // The rectangle covers x = 5 to 14 and y = 5 to 124, so these four pixels lie just outside it
    // and keep the canvas colour.
    EXPECT_EQ(pixel(img, 7, 4), outside);
    EXPECT_EQ(pixel(img, 7, 125), outside);
    EXPECT_EQ(pixel(img, 4, 50), outside);
    EXPECT_EQ(pixel(img, 15, 50), outside);
}

TEST(GradientFillRect, DirectionsPutTheStartColourWhereExpected)
{
    const TColor s = RGB(250, 250, 0), e = RGB(0, 0, 250);
    struct Case
    {
        TFillDirection dir;
        QPoint start, end;
    } cases[] = {
        {TFillDirection::fdTopToBottom, {10, 0}, {10, 39}},
        {TFillDirection::fdBottomToTop, {10, 39}, {10, 0}},
        {TFillDirection::fdLeftToRight, {0, 10}, {39, 10}},
        {TFillDirection::fdRightToLeft, {39, 10}, {0, 10}},
    };
    for (const Case &c : cases) {
        // With 40 bands over 40 pixels, the first and last pixels in the fill direction hold
        // exactly the start and end colours.
        const QImage img = gradient(40, 40, QRect(0, 0, 40, 40), s, e, c.dir, 40);
        EXPECT_EQ(pixel(img, c.start.x(), c.start.y()), s) << int(c.dir);
        EXPECT_EQ(pixel(img, c.end.x(), c.end.y()), e) << int(c.dir);
    }
}

TEST(GradientFillRect, FromCentreIsSymmetric)
{
    const TColor s = RGB(255, 255, 255), e = RGB(0, 100, 0);
    // Twenty bands run from each edge toward the middle, so both edges hold the start colour and
    // rows 19 and 20 hold the end colour.
    const QImage v = gradient(10, 40, QRect(0, 0, 10, 40), s, e,
                              TFillDirection::fdVerticalFromCenter, 20);
    EXPECT_EQ(pixel(v, 0, 0), s);
    EXPECT_EQ(pixel(v, 0, 39), s);
    EXPECT_EQ(pixel(v, 0, 19), e);
    EXPECT_EQ(pixel(v, 0, 20), e);
    for (int y = 0; y < 20; ++y)
        ASSERT_EQ(pixel(v, 4, y), pixel(v, 4, 39 - y));
    const QImage h = gradient(40, 10, QRect(0, 0, 40, 10), s, e, TFillDirection::fdHorizFromCenter,
                              20);
    for (int x = 0; x < 20; ++x)
        ASSERT_EQ(pixel(h, x, 4), pixel(h, 39 - x, 4));
    EXPECT_EQ(pixel(h, 0, 0), s);
}

TEST(GradientFillRect, FewColoursOrEmptyRectangle)
{
    // With a count of 1, every row takes the start colour.
    const QImage one = gradient(10, 10, QRect(0, 0, 10, 10), RGB(9, 8, 7), RGB(200, 0, 0),
                                TFillDirection::fdTopToBottom, 1);
    for (int y = 0; y < 10; ++y)
        ASSERT_EQ(pixel(one, 5, y), RGB(9, 8, 7));
    // A zero-width rectangle leaves the canvas unpainted.
    const QImage none = gradient(10, 10, QRect(2, 2, 0, 5), RGB(9, 8, 7), RGB(200, 0, 0),
                                 TFillDirection::fdTopToBottom, 10);
    EXPECT_EQ(pixel(none, 2, 3), RGB(1, 2, 3));
    // System colours are resolved before their channels are used.
    const QImage sys = gradient(4, 4, QRect(0, 0, 4, 4), clBtnFace, clBtnFace,
                                TFillDirection::fdTopToBottom, 4);
    EXPECT_EQ(pixel(sys, 0, 0), ColorToRGB(clBtnFace));
}

TEST(DrawingHelpers, MakeDarkColorStopsAtZero)
{
    // Each channel drops by the amount and stops at 0; for example, clBtnShadow's 128 minus 28
    // gives 100.
    EXPECT_EQ(MakeDarkColor(RGB(10, 200, 30), 20), RGB(0, 180, 10));
    EXPECT_EQ(MakeDarkColor(clWhite, 0), clWhite);
    EXPECT_EQ(MakeDarkColor(clBtnShadow, 28), RGB(100, 100, 100));
}

TEST(DrawingHelpers, MulDivRoundsHalvesAwayFromZero)
{
    // 1.5 rounds to 2 and -1.5 to -2, one third rounds to 0, and a zero divisor gives -1.
    EXPECT_EQ(MulDiv(1, 3, 2), 2);
    EXPECT_EQ(MulDiv(-1, 3, 2), -2);
    EXPECT_EQ(MulDiv(1, 1, 3), 0);
    EXPECT_EQ(MulDiv(5, 5, 0), -1);
}

TEST(DrawingHelpers, TileImageRepeatsInsideTheRectangleOnly)
{
    QImage tile(3, 2, QImage::Format_RGB32);
    tile.fill(toQColor(RGB(0, 0, 255)));
    tile.setPixelColor(0, 0, toQColor(RGB(255, 0, 0)));
    QImage img = canvasOf(20, 20);
    {
        QPainter p(&img);
        // The 3x2 tile has a red top-left pixel, so inside the 10x7 rectangle red repeats every 3
        // columns and 2 rows from (2, 2); for example, (11, 8) is red and (10, 8) is blue.
        TileImage(p, QRect(2, 2, 10, 7), tile);
        // An empty image leaves the canvas as it was.
        TileImage(p, QRect(0, 0, 20, 20), QImage()); // nothing to tile
    }
    EXPECT_EQ(pixel(img, 2, 2), RGB(255, 0, 0));
    EXPECT_EQ(pixel(img, 5, 4), RGB(255, 0, 0));
    EXPECT_EQ(pixel(img, 11, 8), RGB(255, 0, 0)); // last column and row: a clipped tile
    EXPECT_EQ(pixel(img, 10, 8), RGB(0, 0, 255));
    EXPECT_EQ(pixel(img, 12, 2), RGB(1, 2, 3));
    EXPECT_EQ(pixel(img, 2, 9), RGB(1, 2, 3));
    EXPECT_EQ(pixel(img, 1, 1), RGB(1, 2, 3));
}

TEST(DrawingHelpers, GrayscaleAveragesChannels)
{
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixelColor(0, 0, QColor(30, 60, 91));
    img.setPixelColor(1, 0, QColor(255, 0, 0));
    // The channels are averaged with the remainder dropped: (30 + 60 + 91) / 3 = 60 and 255 / 3 =
    // 85; the image ends at 24 bits per pixel.
    ConvertBitmapToGrayscale(img);
    EXPECT_EQ(img.depth(), 24);
    EXPECT_EQ(pixel(img, 0, 0), RGB(60, 60, 60));
    EXPECT_EQ(pixel(img, 1, 0), RGB(85, 85, 85));
}

TEST(DrawingHelpers, SmoothImageDarkensTheFourNeighbours)
{
    QImage img = canvasOf(5, 5, RGB(100, 100, 100));
    img.setPixelColor(2, 2, QColor(0, 0, 0));
    // Around the black pixel at (2, 2), the pixels (1, 1), (3, 3), (2, 3) and (3, 2) drop from 100
    // to 80, while (1, 2) and (2, 1) keep 100.
    SmoothImage(img, QRect(0, 0, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(pixel(img, 3, 3), RGB(80, 80, 80));
    EXPECT_EQ(pixel(img, 1, 1), RGB(80, 80, 80));
    EXPECT_EQ(pixel(img, 2, 3), RGB(80, 80, 80));
    EXPECT_EQ(pixel(img, 3, 2), RGB(80, 80, 80));
    EXPECT_EQ(pixel(img, 1, 2), RGB(100, 100, 100));
    EXPECT_EQ(pixel(img, 2, 1), RGB(100, 100, 100));
}

TEST(DrawingHelpers, TransparentDrawingKeepsKeyedPixels)
{
    const TColor key = RGB(255, 0, 255), ink = RGB(0, 128, 0), bg = RGB(1, 2, 3);
    QImage bmp(4, 4, QImage::Format_RGB32);
    bmp.fill(toQColor(key));
    bmp.setPixelColor(1, 1, toQColor(ink));
    bmp.setPixelColor(2, 2, toQColor(ink));

    QImage img = canvasOf(20, 20, bg);
    {
        QPainter p(&img);
        // Pixels in the key colour are skipped, so the background shows everywhere except the two
        // ink pixels.
        DrawBitmapTransparent(p, 0, 0, bmp, key);
        // The 4x4 bitmap is stretched onto 8x8 at (10, 10), so ink pixel (1, 1) covers (12, 12) to
        // (13, 13) and ink pixel (2, 2) starts at (14, 14).
        StretchBitmapTransparent(p, bmp, key, 10, 10, 8, 8, 0, 0, 0, 0); // doubled
        DrawBitmapTransparent(p, 0, 10, bmp, clNone);
    }
    EXPECT_EQ(pixel(img, 0, 0), bg);
    EXPECT_EQ(pixel(img, 1, 1), ink);
    EXPECT_EQ(pixel(img, 2, 1), bg);
    EXPECT_EQ(pixel(img, 12, 12), ink);
    EXPECT_EQ(pixel(img, 13, 13), ink);
    EXPECT_EQ(pixel(img, 14, 14), ink);
    EXPECT_EQ(pixel(img, 14, 12), bg);
    EXPECT_EQ(pixel(img, 0, 10), key); // clNone copies everything

    // A monochrome bitmap keys on white, whatever colour is asked for.
    QImage mono(2, 1, QImage::Format_Mono);
    // Index 0 is white and index 1 is black; pixel 0 uses white and pixel 1 uses black.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.setPixel(0, 0, 0);
    mono.setPixel(1, 0, 1);
    QImage img2 = canvasOf(4, 4, bg);
    {
        QPainter p(&img2);
        DrawBitmapRectTransparent(p, 0, 0, QRect(0, 0, 2, 1), mono, key);
    }
    // The white pixel is skipped even though the key asked for is magenta; the black pixel is
    // drawn.
    EXPECT_EQ(pixel(img2, 0, 0), bg);
    EXPECT_EQ(pixel(img2, 1, 0), RGB(0, 0, 0));
}

TEST(DrawingHelpers, ColourDepthAndSystemColours)
{
    QImage img(2, 2, QImage::Format_RGB32);
    EXPECT_EQ(GetSysColorCount(img), 32);
    EXPECT_EQ(ColorToRGB(RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(128, 128, 128));
    // The rectangle from (2, 3) to (11, 5) counts both ends, so WidthOf gives 10.
    EXPECT_EQ(WidthOf(QRect(QPoint(2, 3), QPoint(11, 5))), 10);
    EXPECT_EQ(HeightOf(QRect(2, 3, 10, 4)), 4);
}

TEST(GdiPrimitives, LinesLeaveOutTheEndPointAndRectanglesAreExclusive)
{
    QImage img = canvasOf(12, 12, clWhite);
    {
        QPainter p(&img);
        // The line from x = 1 to 6 paints x = 1 to 5 only; frameRect(2, 4, 8, 10) outlines x = 2
        // to 7 and y = 4 to 9 and leaves (4, 6), inside it, unpainted.
        gdi::line(p, 1, 1, 6, 1, clBlack);
        gdi::frameRect(p, 2, 4, 8, 10, RGB(255, 0, 0));
    }
    EXPECT_EQ(pixel(img, 1, 1), clBlack);
    EXPECT_EQ(pixel(img, 5, 1), clBlack);
    EXPECT_EQ(pixel(img, 6, 1), clWhite);
    EXPECT_EQ(pixel(img, 2, 4), RGB(255, 0, 0));
    EXPECT_EQ(pixel(img, 7, 9), RGB(255, 0, 0));
    EXPECT_EQ(pixel(img, 8, 9), clWhite);
    EXPECT_EQ(pixel(img, 4, 6), clWhite);
}
