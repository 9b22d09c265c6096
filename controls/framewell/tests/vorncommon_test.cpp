/*
 * Checks the colour, border, gradient and text helpers of vorncommon, either by painting on small
 * white canvases and reading pixels back with at or by comparing returned values. The HSL helpers
 * use a 0 to 240 scale for saturation and luminance, with hue ending at 239. Colours are compared
 * as TColor values built with RGB. Border routines return the rectangle left inside what they
 * drew, and the tests pin both that rectangle and the colours of edge pixels.
 */
#include "qelv/framewell/vorncommon.h"

#include "qtenv.h"

#include <QImage>
#include <QObject>
#include <QPainter>

using namespace qelv::framewell;
using test::at;
using test::canvasImage;

namespace {

struct Hsl
{
    int h, s, l;
};

// Gathers ColorToHSL's three byte out-parameters into one value the case table can compare.
Hsl hsl(TColor c)
{
    std::uint8_t h, s, l;
    ColorToHSL(c, h, s, l);
    return {h, s, l};
}

} // namespace

TEST(ColourRoutines, HslConversionAndQuirks)
{
    const struct
    {
        TColor colour;
        Hsl expected;
    } cases[] = {
        {RGB(255, 0, 0), {0, 240, 120}},
        {RGB(255, 255, 255), {0, 0, 240}},
        {RGB(0, 0, 0), {0, 0, 0}},
    };
    for (const auto &c : cases) {
        const Hsl got = hsl(c.colour);
        EXPECT_EQ(got.h, c.expected.h);
        EXPECT_EQ(got.s, c.expected.s);
        EXPECT_EQ(got.l, c.expected.l);
    }
    EXPECT_EQ(HSLtoColor(0, 240, 120), RGB(255, 0, 0));
    EXPECT_EQ(HSLtoColor(239, 240, 120), RGB(255, 0, 0)); // hue scale ends at 239
    // Lightening white and darkening black stay at the ends of the scale.
    EXPECT_EQ(LighterColor(clWhite, 100), clWhite);
    EXPECT_EQ(DarkerColor(clBlack, 30), clBlack);
    // System colours are resolved first: clBtnShadow is grey 128.
    EXPECT_EQ(hsl(clBtnShadow).l, hsl(RGB(128, 128, 128)).l);
    // AdjustColor with 0 changes nothing; a negative amount darkens by that amount.
    EXPECT_EQ(AdjustColor(RGB(10, 20, 30), 0), RGB(10, 20, 30));
    EXPECT_EQ(AdjustColor(RGB(100, 100, 100), -20), DarkerColor(RGB(100, 100, 100), 20));
}

TEST(ColourRoutines, BlendAndCloseness)
{
    const TColor a = RGB(10, 200, 30), b = RGB(250, 0, 100);
    // Weight 255 gives the first colour, 0 the second.
    EXPECT_EQ(BlendColors(a, b, 255), a);
    EXPECT_EQ(BlendColors(a, b, 0), b);
    // Blending a colour with itself gives it back at any weight.
    for (int w : {0, 1, 96, 128, 254, 255})
        EXPECT_EQ(BlendColors(a, a, static_cast<std::uint8_t>(w)), a);
    // Weight 128: 10*128/255 + 250*127/255 = 129.5... rounds to even.
    EXPECT_EQ(BlendColors(RGB(0, 0, 0), RGB(255, 255, 255), 128), RGB(127, 127, 127));

    // Greys 70 apart are far enough; 10 apart are too close.
    EXPECT_FALSE(ColorsTooClose(RGB(40, 40, 40), RGB(110, 110, 110)));
    EXPECT_TRUE(ColorsTooClose(RGB(100, 100, 100), RGB(110, 110, 110)));
    // Hue 0 and hue 235 at equal luminance: the difference does not wrap around.
    EXPECT_FALSE(ColorsTooClose(HSLtoColor(0, 240, 120), HSLtoColor(235, 240, 120)));
}

TEST(BorderRoutines, DrawSidesShrinksSelectedSidesEvenWithoutColour)
{
    QImage img = canvasImage(10, 10);
    QPainter p(&img);
    // With no sides selected nothing is drawn and the rectangle comes back unchanged.
    EXPECT_EQ(DrawSides(p, QRect(0, 0, 10, 10), RGB(255, 0, 0), RGB(0, 0, 255), 0),
              QRect(0, 0, 10, 10));
    // The first colour draws left and top and clNone skips right and bottom, yet the rectangle
    // still shrinks by 1 on all four sides.
    const QRect r = DrawSides(p, QRect(0, 0, 10, 10), RGB(255, 0, 0), clNone, sdAll);
    p.end();
    EXPECT_EQ(r, QRect(1, 1, 8, 8));
    EXPECT_EQ(at(img, 0, 5), RGB(255, 0, 0));
    EXPECT_EQ(at(img, 5, 0), RGB(255, 0, 0));
    EXPECT_EQ(at(img, 9, 5), clWhite); // right and bottom lines skipped
    EXPECT_EQ(at(img, 5, 9), clWhite);
}

TEST(BorderRoutines, InnerOuterBordersLayersAndWidths)
{
    QImage img = canvasImage(20, 20);
    QPainter p(&img);
    // The flat frame takes 1 pixel, the border band 1 and the raised style 2 per side: 20 - 2 * 4
    // = 12.
    const QRect inside = DrawInnerOuterBorders(p, QRect(0, 0, 20, 20), TFrameStyleEx::fsFlat,
                                               TFrameStyleEx::fsRaised, 1, sdAll, 1, RGB(0, 255, 0),
                                               clBtnHighlight, clBtnShadow, RGB(200, 0, 0), 0,
                                               clBtnFace, clWhite, false, false);
    p.end();
    EXPECT_EQ(inside, QRect(4, 4, 12, 12));
    EXPECT_EQ(at(img, 0, 10), RGB(200, 0, 0));                          // outer flat frame
    EXPECT_EQ(at(img, 1, 10), RGB(0, 255, 0));                          // border width band
    EXPECT_EQ(at(img, 2, 10), qelv::veltra::ColorToRGB(cl3DLight));     // raised: outer light
    EXPECT_EQ(at(img, 17, 10), qelv::veltra::ColorToRGB(cl3DDkShadow)); // raised: outer dark
    // fsStatus uses the width given; fsFlatRounded takes 2 for width 1.
    EXPECT_EQ(FrameStyleWidth(TFrameStyleEx::fsStatus, 3), 3);
    EXPECT_EQ(FrameStyleWidth(TFrameStyleEx::fsFlatRounded, 1), 2);

    QImage one = canvasImage(10, 10);
    QPainter q(&one);
    // With only the bottom side, one row is drawn in the flat colour, the rectangle is one row
    // shorter and the left edge stays white.
    const QRect bottomOnly = DrawInnerOuterBorders(q, QRect(0, 0, 10, 10), TFrameStyleEx::fsFlat,
                                                   TFrameStyleEx::fsNone, 0, sdBottom, 1, clBlack,
                                                   clBtnHighlight, clBtnShadow, RGB(0, 0, 200), 0,
                                                   clBtnFace, clWhite, false, false);
    q.end();
    EXPECT_EQ(bottomOnly, QRect(0, 0, 10, 9));
    EXPECT_EQ(at(one, 5, 9), RGB(0, 0, 200));
    EXPECT_EQ(at(one, 0, 5), clWhite);
}

TEST(BorderRoutines, RoundedFlatBorderCutsCorners)
{
    QImage img = canvasImage(10, 10);
    QPainter p(&img);
    // The rounded border takes 2 per side; corner (0, 0) stays white while (1, 1) is drawn,
    // cutting the corner.
    const QRect r = DrawRoundedFlatBorder(p, QRect(0, 0, 10, 10), RGB(0, 0, 0), sdAll);
    p.end();
    EXPECT_EQ(r, QRect(2, 2, 6, 6));
    EXPECT_EQ(at(img, 0, 0), clWhite);
    EXPECT_EQ(at(img, 1, 1), clBlack);
    EXPECT_EQ(at(img, 2, 0), clBlack);
    EXPECT_EQ(at(img, 8, 8), clBlack);
    EXPECT_EQ(at(img, 9, 8), clWhite);
}

TEST(Gradients, EqualColoursPlainAndEndpointsExact)
{
    using D = TGradientDirection;
    // Every direction with equal colours paints one flat colour, sampled on a grid 6 pixels across
    // and 5 down.
    for (D d : {D::gdDiagonalUp, D::gdDiagonalDown, D::gdHorizontalEnd, D::gdHorizontalCenter,
                D::gdHorizontalBox, D::gdVerticalEnd, D::gdVerticalCenter, D::gdVerticalBox,
                D::gdSquareBox, D::gdBigSquareBox}) {
        QImage img = canvasImage(31, 21);
        QPainter p(&img);
        PaintGradient(p, QRect(0, 0, 31, 21), d, RGB(12, 34, 56), RGB(12, 34, 56));
        p.end();
        for (int y = 0; y < 21; y += 5)
            for (int x = 0; x < 31; x += 6)
                ASSERT_EQ(at(img, x, y), RGB(12, 34, 56)) << int(d) << " " << x << "," << y;
    }
    QImage img = canvasImage(20, 50);
    QPainter p(&img);
    // This direction varies along y: white at row 0, with each row equal across x.
    PaintGradient(p, QRect(0, 0, 20, 50), D::gdHorizontalEnd, clWhite, RGB(0, 0, 0));
    p.end();
    EXPECT_EQ(at(img, 10, 0), clWhite);
    EXPECT_EQ(at(img, 10, 49), RGB(5, 5, 5));   // 50 bands of 255/50 each: one step short
    EXPECT_EQ(at(img, 0, 20), at(img, 19, 20)); // horizontal stripes
}

TEST(BorderRoutines, DrawFrameBandThenStyle)
{
    QImage img = canvasImage(12, 12, Qt::black);
    QPainter p(&img);
    // Frame on left and top only, band colour first: the rectangle shrinks by 1 on those sides
    // only, and the centre keeps the black fill.
    const QRect r = DrawFrame(p, 12, 12, TFrameStyleEx::fsFlat, RGB(0, 200, 0), RGB(200, 0, 0),
                              sdLeft | sdTop, false);
    p.end();
    EXPECT_EQ(r, QRect(1, 1, 11, 11));
    EXPECT_EQ(at(img, 0, 5), RGB(200, 0, 0));  // frame on the left
    EXPECT_EQ(at(img, 11, 5), RGB(0, 200, 0)); // band only on the right
    EXPECT_EQ(at(img, 1, 5), RGB(0, 200, 0));
    EXPECT_EQ(at(img, 5, 5), RGB(0, 0, 0));
}

TEST(TextHelpers, NamesIdentsAndCopies)
{
    QObject owner;
    for (const char *name : {"Button", "Button1"})
        (new QObject(&owner))->setObjectName(name);
    // When the bare name may be used, it is returned if free; Button and Button1 are taken, so
    // Button2. Without that permission, numbering starts at 1.
    EXPECT_EQ(GetNewComponentName(&owner, "Button", true), "Button2");
    EXPECT_EQ(GetNewComponentName(&owner, "Panel", true), "Panel");
    EXPECT_EQ(GetNewComponentName(&owner, "Panel", false), "Panel1");

    // Invalid characters and leading digits are dropped; when nothing is left, the fallback X is
    // returned.
    EXPECT_EQ(CreateValidIdent("Group_1", "X"), "Group_1");
    EXPECT_EQ(CreateValidIdent("1st group!", "X"), "stgroup");
    EXPECT_EQ(CreateValidIdent("123", "X"), "X");

    // CopyEx starts at a 1-based character position and takes that many fields: from 1, two fields
    // give a.b; from 3, one field gives b; asking for more fields than remain returns the rest.
    EXPECT_EQ(CopyEx("a.b.c.d", 1, '.', 2), "a.b");
    EXPECT_EQ(CopyEx("a.b.c.d", 3, '.', 1), "b");
    EXPECT_EQ(CopyEx("a.b", 1, '.', 3), "a.b");
    EXPECT_EQ(CopyEx("a.b.c.d", 3, '.', 4), "a.b.c.d"); // fewer: the whole text, not its tail
    EXPECT_EQ(CountChar("a.b.c", '.'), 2);
    QString text = "a.b.c";
    // RemoveChar removes only the first match and reports whether it found one.
    EXPECT_TRUE(RemoveChar(text, '.'));
    EXPECT_EQ(text, "ab.c");
    EXPECT_FALSE(RemoveChar(text, 'x'));
    EXPECT_EQ(LastChar("abc"), QChar('c'));
    // An empty string gives a null QChar.
    EXPECT_TRUE(LastChar("").isNull());
}
