/*
 * Exercises the widget-drawing routines by painting into an in-memory image and checking chosen
 * pixels, or the bounding box of everything not white, against values worked out from each
 * routine's geometry. The helper `painted` gives every check a fresh canvas, and `inked` turns a
 * drawing into a box that can be compared exactly. Theme-dependent paths are reached through a
 * scoped `ThemesOn`, which switches a shared setting. Every `ThemesOn` is declared after the
 * unthemed checks of its test, so earlier drawing in that test stays unthemed. The last test also
 * saves a picture of all the routines to a file for people to look at.
 */
#include "qtenv.h"

#include "qelv/framewell/vorncommon.h"
#include "qelv/framewell/vorngrafx.h"
#include "qelv/framewell/vornpanel.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <functional>

using namespace qelv::framewell;
using qelv::veltra::ColorToRGB;
using test::at;
using test::canvasImage;

namespace {

// Ends the painter before returning, so all drawing is finished on the image before it is handed
// back.
QImage painted(int w, int h, const std::function<void(QPainter &)> &draw, QColor fill = Qt::white)
{
    QImage img = canvasImage(w, h, fill);
    QPainter p(&img);
    draw(p);
    p.end();
    return img;
}

// Bounding box of the pixels that differ from white.
QRect inked(const QImage &img)
{
    // A default QRect is null, and `|=` with a null rectangle yields the other one. An image with
    // no ink therefore gives an empty box, which the checks test with `isEmpty`. The 0xFFFFFF mask
    // drops the alpha byte, so only the colour decides what counts as ink.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Reads the red channel only. That works as a grey level here because these checks paint black
// over white, which leaves the three channels equal.
int grey(const QImage &img, int x, int y)
{
    return qRed(img.pixel(x, y));
}

// Turns the themes setting on for the lifetime of the object and off again afterwards. It does not
// restore an earlier value, so it assumes themes were off when it was created.
class ThemesOn
{
public:
    ThemesOn() { SetThemesActive(true); }
    ~ThemesOn() { SetThemesActive(false); }
};

} // namespace

TEST(DrawingRoutines, DropShadowRingsFadeOutsideTheRectangle)
{
    // Rectangle (10, 10)-(30, 20), depth 4: weights 128, 96, 64, 32 of black over white.
    const QImage img = painted(50, 40, [](QPainter &p) {
        // QRect(10, 10, 20, 10) has its right column at 29 and its bottom row at 19, so ring i
        // lies at column 30 + i and row 20 + i. Each ring takes 32 less black than the one before:
        // 255 × (256 − 128) / 256 ≈ 127, then 159, 191 and 223.
        DrawDropShadow(p, QRect(10, 10, 20, 10), 4, clBlack);
    });
    const struct
    {
        int x, y, expected;
    } cases[] = {
        {15, 15, 255}, // inside: untouched
        {30, 13, 255}, // the column starts depth below the top
        {30, 14, 127}, // first ring
        {31, 14, 159}, // second ring: 32 lighter
        {33, 23, 223}, // last ring's corner
        {34, 20, 255}, // beyond the depth
        {13, 20, 255}, // the row starts depth right of the left edge
        {14, 20, 127}, // first ring along the bottom
        {30, 23, 223}, // the last ring's row passes under the first ring's column
    };
    // The tolerance of 1 absorbs rounding in the blend, for example 127.5 becoming 127 or 128.
    for (const auto &c : cases)
        EXPECT_NEAR(grey(img, c.x, c.y), c.expected, 1) << c.x << "," << c.y;

    const QImage none = painted(20, 20, [](QPainter &p) {
        // Depth 0 must leave the canvas untouched.
        DrawDropShadow(p, QRect(2, 2, 10, 10), 0, clBlack);
    });
    EXPECT_TRUE(inked(none).isEmpty());
}

TEST(DrawingRoutines, GroupBarBackgroundPaintsTwoThirds)
{
    // The exact colour comparisons below would not hold if colours were reduced to a smaller
    // palette.
    ASSERT_TRUE(FullColorSupport());
    const TColor c = RGB(100, 150, 200), light = LighterColor(c, 40), dark = DarkerColor(c, 40);
    // Magenta is used as the canvas fill so that unpainted rows can be told apart from any
    // gradient colour.
    const QColor mark(255, 0, 255);
    using P = TVornGroupBarGradientPath;
    const struct
    {
        P path;
        int adjustment;
        int firstPainted, lastPainted; // rows
        TColor firstColour;
    } cases[] = {
        {P::gpTopToBottom, 40, 0, 19, light},
        {P::gpTopToBottom, -40, 10, 29, c},
        {P::gpBottomToTop, 40, 10, 29, c},
        {P::gpBottomToTop, -40, 0, 19, dark},
    };
    for (const auto &k : cases) {
        const QImage img = painted(
            20, 30,
            [&](QPainter &p) {
                DrawGroupBarBackground(p, QRect(0, 0, 20, 30), false, k.path, c, k.adjustment);
            },
            mark);
        for (int y = 0; y < 30; ++y) {
            const bool inside = y >= k.firstPainted && y <= k.lastPainted;
            EXPECT_EQ(img.pixelColor(5, y) != mark, inside) << k.adjustment << " row " << y;
        }
        EXPECT_EQ(at(img, 5, k.firstPainted), k.firstColour) << k.adjustment;
    }
    // With the flag set, an adjustment of 0 and themes off, row 5 keeps the canvas colour, so
    // nothing is painted there.
    const QImage flat = painted(
        20, 30,
        [&](QPainter &p) {
            DrawGroupBarBackground(p, QRect(0, 0, 20, 30), true, P::gpTopToBottom, c, 0);
        },
        mark);
    EXPECT_EQ(flat.pixelColor(5, 5), mark);

    // With themes in use the style's look covers the whole rectangle.
    ThemesOn themes;
    // The call is the same as the flat one above, but with themes on both the first and last rows
    // are painted.
    const QImage themed = painted(
        20, 30,
        [&](QPainter &p) {
            DrawGroupBarBackground(p, QRect(0, 0, 20, 30), true, P::gpTopToBottom, c, 0);
        },
        mark);
    EXPECT_NE(themed.pixelColor(5, 29), mark);
    EXPECT_NE(themed.pixelColor(5, 0), mark);
}

TEST(DrawingRoutines, LedBarLightsNearestShareOfWholeSegments)
{
    // 82 x 12: segments 6 long (2/3 of 10), 2 apart, one pixel in: (80 + 2) / 8 = 10 of them.
    const TColor bar = RGB(0, 160, 0), back = RGB(20, 20, 20);
    const struct
    {
        int percent;
        int lit;
    } cases[] = {{0, 0},   {25, 2} /* 2.5 -> 2, ties to even */, {35, 4}, {100, 10}, {-5, 0},
                 {250, 10}};
    for (const auto &c : cases) {
        const QImage img = painted(82, 12, [&](QPainter &p) {
            DrawLEDBar(p, QRect(0, 0, 82, 12), TOrientation::orHorizontal, bar, back, c.percent,
                       false);
        });
        for (int i = 0; i < 10; ++i) {
            // Segment i covers columns 1 + 8i to 1 + 8i + 5, so x is its third pixel. x + 5 is
            // offset 7, the second column of the gap.
            const int x = 1 + i * 8 + 2;
            EXPECT_EQ(at(img, x, 6), i < c.lit ? bar : back) << c.percent << " segment " << i;
            EXPECT_EQ(at(img, x + 5, 6), back) << "gap after segment " << i;
        }
        // Row 0 is outside the one-pixel inset yet shows the back colour, so the back colour fills
        // the whole rectangle and not just the segments.
        EXPECT_EQ(at(img, 3, 0), back); // one pixel in
    }

    // Vertical bars light from the bottom.
    const QImage up = painted(12, 100, [&](QPainter &p) {
        // Here the inner height is 98 and the step is 8, which gives (98 + 2) / 8 = 12 segments.
        // 25% of 12 lights 3 of them, counted up from row 98: rows 93..98, 85..90 and 77..82. Row
        // 72 is in the unlit fourth segment, and row 99 is in the inset.
        DrawLEDBar(p, QRect(0, 0, 12, 100), TOrientation::orVertical, bar, back, 25, false);
    });
    EXPECT_EQ(at(up, 6, 98), bar);
    EXPECT_EQ(at(up, 6, 80), bar); // third segment: rows 77..82
    EXPECT_EQ(at(up, 6, 72), back);
    EXPECT_EQ(at(up, 6, 99), back);

    ThemesOn themes;
    const QImage styled = painted(82, 12, [&](QPainter &p) {
        // With the last argument true and themes on, the centre pixel matches neither given
        // colour, so the styled drawing replaces the bar's own colours.
        DrawLEDBar(p, QRect(0, 0, 82, 12), TOrientation::orHorizontal, bar, back, 100, true);
    });
    EXPECT_NE(at(styled, 40, 6), bar);
    EXPECT_NE(at(styled, 40, 6), back);
}

TEST(DrawingRoutines, PercentBarTextSwapsColoursAtTheFill)
{
    const TColor bar = RGB(0, 0, 200), back = clWhite;
    auto draw = [&](TBarStyle style, int percent, bool text) {
        return painted(100, 20, [&](QPainter &p) {
            p.setFont(QApplication::font());
            DrawPercentBar(p, QRect(0, 0, 100, 20), TOrientation::orHorizontal, style, bar, back,
                           percent, text, false);
        });
    };
    const QImage plain = draw(TBarStyle::bsTraditional, 50, false);
    // At 50% of a width of 100 the fill covers columns 0..49, so column 50 is the first
    // back-coloured one.
    EXPECT_EQ(at(plain, 49, 10), bar);
    EXPECT_EQ(at(plain, 50, 10), back);
    EXPECT_EQ(at(draw(TBarStyle::bsTraditional, 30, false), 30, 2), back);

    // "50%" straddles the fill: back-coloured ink over the bar, bar-coloured ink after it.
    const QImage text = draw(TBarStyle::bsTraditional, 50, true);
    const QRect box = QFontMetrics(QApplication::font()).boundingRect(QStringLiteral("50%"));
    // Text narrower than 90 pixels, centred, leaves columns 2 and 97 clear, which the edge checks
    // further down depend on.
    ASSERT_LT(box.width(), 90);
    int inkOnBar = 0, inkOnBack = 0;
    // Counts pixels that differ from the colour their side of the fill would have without text. A
    // count above zero on both sides shows the text changes colour where it crosses the fill edge.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) {
            const TColor p = at(text, x, y);
            if (x < 50 && p != bar)
                ++inkOnBar;
            if (x >= 50 && p != back)
                ++inkOnBack;
        }
    EXPECT_GT(inkOnBar, 0);
    EXPECT_GT(inkOnBack, 0);
    EXPECT_EQ(at(text, 2, 10), bar);
    EXPECT_EQ(at(text, 97, 10), back);

    // LED style keeps its gaps under the text.
    const QImage led = draw(TBarStyle::bsLED, 100, false);
    // The inner height is 18, so segments are 12 long (two thirds) starting at x = 1. Columns
    // 1..12 are lit and column 13 falls in the first gap.
    EXPECT_EQ(at(led, 3, 10), bar);
    EXPECT_EQ(at(led, 13, 10), back); // the gap after the first 12-pixel segment
}

TEST(DrawingRoutines, ArrowsPointTheirWay)
{
    const TColor ink = ColorToRGB(clBtnText), off = clWhite;
    // Drop-down arrow in 11 x 10: rows 3..6 of 7, 5, 3, 1 pixels from x = 2.
    const QImage drop = painted(11, 10, [](QPainter &p) {
        DrawDropDownArrow(p, QRect(0, 0, 11, 10), true, false);
    });
    // Row 3 spans x = 2..8 (7 pixels) and row 6 holds only x = 5. The rows in between shrink by
    // one pixel on each side.
    EXPECT_EQ(at(drop, 2, 3), ink);
    EXPECT_EQ(at(drop, 8, 3), ink);
    EXPECT_EQ(at(drop, 9, 3), off);
    EXPECT_EQ(at(drop, 5, 6), ink);
    EXPECT_EQ(at(drop, 4, 6), off);
    EXPECT_EQ(inked(drop), QRect(2, 3, 7, 4));
    const QImage greyed = painted(11, 10, [](QPainter &p) {
        DrawDropDownArrow(p, QRect(0, 0, 11, 10), false, true);
    });
    // Called with the other pair of flags, the arrow is drawn in the button-shadow colour instead
    // of the text colour.
    EXPECT_EQ(at(greyed, 5, 6), ColorToRGB(clBtnShadow));

    // Spin arrows in 9 x 9: the tip and the two ends of the back.
    const struct
    {
        TDirection d;
        QPoint tip, back1, back2;
        QRect box;
    } cases[] = {
        {TDirection::dirUp, {4, 3}, {2, 5}, {6, 5}, {2, 3, 5, 3}},
        {TDirection::dirDown, {4, 5}, {2, 3}, {6, 3}, {2, 3, 5, 3}},
        {TDirection::dirRight, {5, 4}, {3, 2}, {3, 6}, {3, 2, 3, 5}},
        {TDirection::dirLeft, {3, 4}, {5, 2}, {5, 6}, {3, 2, 3, 5}},
    };
    for (const auto &c : cases) {
        const QImage img = painted(9, 9, [&](QPainter &p) {
            DrawSpinArrow(p, QRect(0, 0, 9, 9), c.d, true, false);
        });
        EXPECT_EQ(at(img, c.tip.x(), c.tip.y()), ink) << int(c.d);
        EXPECT_EQ(at(img, c.back1.x(), c.back1.y()), ink) << int(c.d);
        EXPECT_EQ(at(img, c.back2.x(), c.back2.y()), ink) << int(c.d);
        EXPECT_EQ(inked(img), c.box) << int(c.d);
    }
}

TEST(DrawingRoutines, RotatedFontRunsUpFromItsOrigin)
{
    QFont base = QApplication::font();
    base.setPixelSize(14);
    base.setItalic(true);
    // RotateFont must keep the italic flag and the weight of the font it is given; both are
    // checked before and after bold is set.
    const TRotatedFont plain = RotateFont(base, 90);
    EXPECT_EQ(plain.font.weight(), QFont::Normal);
    EXPECT_TRUE(plain.font.italic());
    base.setBold(true);
    const TRotatedFont rotated = RotateFont(base, 90);
    EXPECT_EQ(rotated.font.weight(), QFont::Bold);
    EXPECT_EQ(rotated.angle, 90);

    const QString text = QStringLiteral("WWWW");
    const QFontMetrics fm(rotated.font);
    const QImage img = painted(60, 120,
                               [&](QPainter &p) { rotated.draw(p, QPoint(40, 110), text); });
    const QRect box = inked(img);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GT(box.height(), box.width()); // runs vertically
    // At 90° the text runs upward from the origin at y = 110, so its ink ends near that row. It
    // may reach at most one advance above it, with a 2-pixel margin for overhang.
    EXPECT_LE(box.bottom(), 111);         // from the origin upwards
    EXPECT_GE(box.top(), 110 - fm.horizontalAdvance(text) - 2);
    // Once rotated, the ascent lies to the left of the baseline column at x = 40 and the descent
    // to the right of it, each allowed one pixel of slack.
    EXPECT_LE(box.right(), 40 + fm.descent() + 1); // ascent left of the baseline
    EXPECT_GE(box.left(), 40 - fm.ascent() - 1);

    const QImage flat = painted(120, 40, [&](QPainter &p) {
        RotateFont(base, 0).draw(p, QPoint(5, 30), text);
    });
    // At angle 0 the same text runs horizontally, so its box is wider than it is tall.
    EXPECT_GT(inked(flat).width(), inked(flat).height());
    EXPECT_TRUE(IsTrueTypeFont(QApplication::font()));
}

TEST(Trapezoids, ShapesDirectionsAndClipping)
{
    using S = TTrapShape;
    using D = TDirection;
    const auto L = TTrapDirect::tdLargeToSmall, Sm = TTrapDirect::tdSmallToLarge;
    const struct
    {
        QRect rect;
        S shape;
        TTrapDirect direct;
        D direction;
        TTrap expected;
    } cases[] = {
        {{0, 0, 10, 6}, S::tsCenter, L, D::dirDown, {{{0, 0}, {9, 0}, {7, 5}, {2, 5}}}},
        {{0, 0, 10, 6}, S::tsLeft, L, D::dirDown, {{{0, 0}, {9, 0}, {7, 5}, {0, 5}}}},
        {{0, 0, 10, 6}, S::tsRight, Sm, D::dirDown, {{{2, 0}, {9, 0}, {9, 5}, {0, 5}}}},
        {{0, 0, 10, 6}, S::tsCenter, L, D::dirUp, {{{2, 0}, {7, 0}, {9, 5}, {0, 5}}}},
        {{0, 0, 6, 10}, S::tsCenter, L, D::dirRight, {{{0, 0}, {5, 2}, {5, 7}, {0, 9}}}},
        {{0, 0, 6, 10}, S::tsLeft, Sm, D::dirRight, {{{0, 0}, {5, 0}, {5, 9}, {0, 7}}}},
        {{0, 0, 6, 10}, S::tsCenter, Sm, D::dirLeft, {{{0, 0}, {5, 2}, {5, 7}, {0, 9}}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SetTrapezoid(c.rect, c.shape, c.direct, c.direction, 2), c.expected)
            << int(c.shape) << " " << int(c.direct) << " " << int(c.direction);

    const struct
    {
        QPoint p1, p2;
        int value;
        D direction;
        QPoint expected;
    } points[] = {
        {{0, 0}, {10, 5}, 4, D::dirUp, {8, 4}},
        {{0, 0}, {3, 10}, 5, D::dirDown, {1, 5}},   // 1.5 truncated
        {{0, 0}, {-3, 10}, 5, D::dirDown, {-1, 5}}, // towards zero
        {{0, 0}, {10, 5}, 5, D::dirRight, {5, 2}},
        {{2, 0}, {2, 9}, 5, D::dirLeft, {5, 0}}, // parallel to the edge
    };
    for (const auto &c : points)
        EXPECT_EQ(Intersect(c.p1, c.p2, c.value, c.direction), c.expected) << c.value;

    const TTrap t = SetTrapezoid(QRect(0, 0, 10, 6), S::tsCenter, L, D::dirDown, 2);
    // Clipping to rows 1..4 moves the edges along their slopes. The left edge (0,0)–(2,5) gives x
    // = 0.4 → 0 at y = 1 and 1.6 → 1 at y = 4. The right edge (9,0)–(7,5) gives 8.6 → 8 and 7.4 →
    // 7.
    EXPECT_EQ(AdjustTrapezoid(t, QRect(0, 1, 10, 4), D::dirDown),
              (TTrap{{{0, 1}, {8, 1}, {7, 4}, {1, 4}}}));
    const TTrap v = SetTrapezoid(QRect(0, 0, 6, 10), S::tsCenter, L, D::dirRight, 2);
    // Clipping to columns 1..3: the top edge (0,0)–(5,2) gives y = 0.4 → 0 at x = 1 and 1.2 → 1 at
    // x = 3. The bottom edge (0,9)–(5,7) gives 8.6 → 8 and 7.8 → 7.
    EXPECT_EQ(AdjustTrapezoid(v, QRect(1, 0, 3, 10), D::dirRight),
              (TTrap{{{1, 0}, {3, 1}, {3, 7}, {1, 8}}}));
    // Each corner moves 1 outward on both axes: (0,0) → (−1,−1), (9,0) → (10,−1), (7,5) → (8,6)
    // and (2,5) → (1,6).
    EXPECT_EQ(InflateTrapezoid(t, 1), (TTrap{{{-1, -1}, {10, -1}, {8, 6}, {1, 6}}}));
}

TEST(Trapezoids, BorderBevelsBothWays)
{
    const TTrap square{{{1, 1}, {10, 1}, {10, 10}, {1, 10}}};
    const TColor face = ColorToRGB(clBtnFace), light = ColorToRGB(clBtnHighlight),
                 shadow = ColorToRGB(clBtnShadow);
    const struct
    {
        TTrapBevelStyle style;
        TColor upper, lower;
    } cases[] = {{TTrapBevelStyle::bsRaised, light, shadow},
                 {TTrapBevelStyle::bsLowered, shadow, light},
                 {TTrapBevelStyle::bsNone, face, face}};
    for (const auto &c : cases) {
        const QImage img = painted(
            12, 12, [&](QPainter &p) { DrawTrapezoidBorder(p, square, c.style, 2); },
            qelv::veltra::toQColor(face));
        // With width 2, rows 1..2 and the left column take the upper colour, while row 10 and
        // columns 9..10 take the lower one. The corner (10,10) goes to the lower edge, and (5,3)
        // is already inside.
        EXPECT_EQ(at(img, 5, 1), c.upper) << int(c.style);
        EXPECT_EQ(at(img, 5, 2), c.upper);
        EXPECT_EQ(at(img, 1, 5), c.upper);
        EXPECT_EQ(at(img, 5, 10), c.lower);
        EXPECT_EQ(at(img, 9, 5), c.lower);
        EXPECT_EQ(at(img, 10, 10), c.lower);
        EXPECT_EQ(at(img, 5, 5), face);
        EXPECT_EQ(at(img, 5, 3), face);
    }
}

TEST(Bitmaps, TransparentDrawingKeepsTheSourceAndSkipsTheKeyColour)
{
    // 2 x 2: red, key / key, blue.
    QImage bitmap(2, 2, QImage::Format_RGB32);
    bitmap.setPixel(0, 0, qRgb(255, 0, 0));
    bitmap.setPixel(1, 0, qRgb(255, 0, 255));
    bitmap.setPixel(0, 1, qRgb(255, 0, 255));
    bitmap.setPixel(1, 1, qRgb(0, 0, 255));
    const QImage before = bitmap;
    const TColor key = RGB(255, 0, 255);

    using Draw = std::function<void(QPainter &)>;
    const Draw stretched[] = {
        [&](QPainter &p) {
            DrawTransparentBitmap(p, bitmap, QRect(2, 2, 4, 4), QRect(0, 0, 2, 2), key);
        },
        [&](QPainter &p) {
            DrawFullTransparentBitmap(p, bitmap, QRect(2, 2, 4, 4), QRect(0, 0, 2, 2), key);
        },
        [&](QPainter &p) { StretchTransparentBitmap(p, bitmap, QRect(2, 2, 4, 4), key); },
    };
    // All three routines stretch the 2 × 2 source into 4 × 4 at (2,2), so each source pixel
    // becomes a 2 × 2 block. Key-coloured blocks let the white canvas show through, and (6,6) lies
    // outside the target.
    for (const Draw &draw : stretched) {
        const QImage img = painted(10, 10, draw);
        EXPECT_EQ(at(img, 2, 2), RGB(255, 0, 0));
        EXPECT_EQ(at(img, 3, 3), RGB(255, 0, 0));
        EXPECT_EQ(at(img, 4, 2), clWhite); // key colour shows the canvas
        EXPECT_EQ(at(img, 2, 4), clWhite);
        EXPECT_EQ(at(img, 5, 5), RGB(0, 0, 255));
        EXPECT_EQ(at(img, 6, 6), clWhite);
    }
    const QImage part = painted(10, 10, [&](QPainter &p) {
        // The source rectangle picks only the blue pixel, stretched to 3 × 3, so the ink must fill
        // exactly the target.
        DrawTransparentBitmap(p, bitmap, QRect(0, 0, 3, 3), QRect(1, 1, 1, 1), key);
    });
    EXPECT_EQ(inked(part), QRect(0, 0, 3, 3));
    // Drawing with a key colour must leave the source image unchanged.
    EXPECT_EQ(bitmap, before);

    const QImage tiled = painted(10, 10, [&](QPainter &p) {
        TileTransparentBitmap(p, bitmap, QRect(0, 0, 5, 3), key);
    });
    // Tiles start at (0,0) with period 2, so (4,0) maps to source (0,0), which is red, and (3,1)
    // maps to (1,1), which is blue.
    EXPECT_EQ(at(tiled, 4, 0), RGB(255, 0, 0));
    EXPECT_EQ(at(tiled, 3, 1), RGB(0, 0, 255));
    EXPECT_EQ(at(tiled, 1, 0), clWhite);
    EXPECT_EQ(at(tiled, 0, 2), RGB(255, 0, 0));
    EXPECT_EQ(inked(tiled), QRect(0, 0, 5, 3));
}

TEST(Bitmaps, RealizedTilingFollowsTheCanvasOrigin)
{
    QImage strip(3, 1, QImage::Format_RGB32);
    strip.setPixel(0, 0, qRgb(255, 0, 0));
    strip.setPixel(1, 0, qRgb(0, 255, 0));
    strip.setPixel(2, 0, qRgb(0, 0, 255));
    const QImage img = painted(12, 2, [&](QPainter &p) {
        TileRealizedBitmap(p, strip, QRect(4, 0, 4, 1));
    });
    EXPECT_EQ(at(img, 3, 0), clWhite);
    // Tiling is anchored at canvas x = 0 rather than at the rectangle's left edge, so each column
    // shows source column x mod 3.
    EXPECT_EQ(at(img, 4, 0), RGB(0, 255, 0)); // 4 mod 3 = 1
    EXPECT_EQ(at(img, 5, 0), RGB(0, 0, 255));
    EXPECT_EQ(at(img, 6, 0), RGB(255, 0, 0));
    EXPECT_EQ(at(img, 7, 0), RGB(0, 255, 0));
    EXPECT_EQ(at(img, 8, 0), clWhite);
    EXPECT_EQ(at(img, 4, 1), clWhite);
}

namespace {

// A parent that paints a green square at (20, 20) over its red background.
class SquareParent : public QWidget
{
public:
    // Counts paint events, so the test can tell whether the parent's painting ran.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter p(this);
        p.fillRect(20, 20, 10, 10, Qt::green);
    }
};

} // namespace

TEST(Bitmaps, ParentImageUnderTheControl)
{
    QWidget window;
    window.resize(80, 80);
    auto *parent = new SquareParent;
    parent->setParent(&window);
    parent->setGeometry(0, 0, 60, 60);
    QPalette pal = parent->palette();
    pal.setColor(QPalette::Window, Qt::red);
    parent->setPalette(pal);
    auto *control = new QWidget(parent);
    control->setGeometry(15, 15, 50, 20);

    QImage img = painted(50, 20, [&](QPainter &p) { DrawParentImage(control, p, false); });
    EXPECT_EQ(at(img, 0, 0), RGB(255, 0, 0));
    // The control sits at (15,15) in the parent, so control pixel (5,5) is parent pixel (20,20),
    // inside the green square covering 20..29. Pixel (15,15) maps to parent (30,30), just past the
    // square.
    EXPECT_EQ(at(img, 5, 5), RGB(0, 255, 0));   // the parent's (20, 20)
    EXPECT_EQ(at(img, 15, 15), RGB(255, 0, 0)); // the parent's (30, 30)
    // Control x 46 maps to parent x 61, beyond the parent's 60 columns, so the canvas stays
    // untouched.
    EXPECT_EQ(at(img, 46, 5), clWhite);         // beyond the parent's width of 60

    // A plain parent is repainted afterwards when asked; one of our panels is not. The marker,
    // clear of both, shows when the window has painted what was due.
    auto *marker = new QWidget(&window);
    marker->setGeometry(70, 70, 10, 10);
    auto *panel = new TVornPanel(&window);
    panel->setGeometry(0, 60, 20, 20);
    auto *inner = new QWidget(panel);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window must finish its pending paints first, so that later increases in the counters
    // come only from the drawing under test.
    ASSERT_TRUE(test::repaintsDone(marker));
    {
        QPainter p(&img);
        DrawParentImage(control, p, true);
    }
    // Read after the drawing, because the drawing itself already runs the parent's paint event;
    // only a later increase shows that a repaint was scheduled.
    const int rendered = parent->paints; // the drawing itself ran the parent's painting
    ASSERT_TRUE(test::repaintsDone(marker));
    EXPECT_GT(parent->paints, rendered);

    test::PaintCounter counter;
    panel->installEventFilter(&counter);
    QImage small = canvasImage(10, 10);
    {
        QPainter p(&small);
        DrawParentImage(inner, p, true);
    }
    const int panelRendered = counter.count;
    ASSERT_TRUE(test::repaintsDone(marker));
    // For a parent that is a TVornPanel, the count does not change after pending paints are done,
    // so no repaint was scheduled.
    EXPECT_EQ(counter.count, panelRendered);
}

TEST(DrawingRoutines, PictureSheet)
{
    // The new routines side by side, for a person to look at; a few points checked.
    QImage sheet = canvasImage(360, 200, QColor(236, 233, 216));
    QPainter p(&sheet);
    p.setFont(QApplication::font());
    DrawLEDBar(p, QRect(10, 10, 150, 16), TOrientation::orHorizontal, RGB(0, 200, 0),
               RGB(30, 30, 30), 60, false);
    DrawLEDBar(p, QRect(170, 10, 16, 100), TOrientation::orVertical, RGB(0, 200, 0),
               RGB(30, 30, 30), 40, false);
    DrawPercentBar(p, QRect(10, 36, 150, 18), TOrientation::orHorizontal, TBarStyle::bsTraditional,
                   RGB(49, 106, 197), clWhite, 45, true, false);
    DrawPercentBar(p, QRect(10, 62, 150, 18), TOrientation::orHorizontal, TBarStyle::bsLED,
                   RGB(49, 106, 197), clWhite, 70, true, false);
    DrawDropDownArrow(p, QRect(10, 90, 16, 16), true, false);
    DrawSpinArrow(p, QRect(30, 90, 12, 12), TDirection::dirUp, true, false);
    DrawSpinArrow(p, QRect(46, 90, 12, 12), TDirection::dirDown, true, false);
    DrawSpinArrow(p, QRect(62, 90, 12, 12), TDirection::dirLeft, false, false);
    DrawSpinArrow(p, QRect(78, 90, 12, 12), TDirection::dirRight, true, false);
    p.fillRect(200, 10, 60, 40, Qt::white);
    DrawDropShadow(p, QRect(200, 10, 60, 40), 5, clBlack);
    TTrap trap = SetTrapezoid(QRect(200, 70, 70, 30), TTrapShape::tsCenter,
                              TTrapDirect::tdLargeToSmall, TDirection::dirDown, 12);
    DrawTrapezoidBorder(p, trap, TTrapBevelStyle::bsRaised, 2);
    trap = SetTrapezoid(QRect(280, 70, 30, 70), TTrapShape::tsLeft, TTrapDirect::tdSmallToLarge,
                        TDirection::dirRight, 20);
    DrawTrapezoidBorder(p, trap, TTrapBevelStyle::bsLowered, 2);
    DrawGroupBarBackground(p, QRect(10, 120, 150, 60), false,
                           TVornGroupBarGradientPath::gpTopToBottom, RGB(214, 223, 247), 60);
    RotateFont(QApplication::font(), 90).draw(p, QPoint(330, 180), QStringLiteral("扣缴申报 90°"));
    p.end();
    // Saved before the point checks, so the picture is written even when a check below fails.
    ASSERT_TRUE(sheet.save(qelv::framewell::test::outputPath("drawing-routines.png")));

    // The LED rectangle starts at (10,10) with a one-pixel inset, so (14,18) lies in the first
    // segment.
    EXPECT_EQ(at(sheet, 14, 18), RGB(0, 200, 0));              // first LED segment
    EXPECT_EQ(at(sheet, 14, 96), ColorToRGB(clBtnText));       // drop-down arrow's top row
    EXPECT_EQ(at(sheet, 66, 95), ColorToRGB(clBtnShadow));     // the disabled arrow's tip
    EXPECT_EQ(at(sheet, 230, 30), clWhite);                    // inside the shadowed box
    // The box's right column is 259, so 260 is the first shadow ring, at weight 128: 236 / 2 ≈
    // 118.
    EXPECT_NEAR(qRed(sheet.pixel(260, 30)), 236 / 2, 2);       // its first shadow ring
    EXPECT_EQ(at(sheet, 230, 70), ColorToRGB(clBtnHighlight)); // raised trapezoid's top
    EXPECT_EQ(at(sheet, 12, 120), LighterColor(RGB(214, 223, 247), 60));
    // The bar covers rows 120..179, and its top two thirds are rows 120..159, so row 170 keeps the
    // sheet colour.
    EXPECT_EQ(at(sheet, 12, 170), RGB(236, 233, 216)); // the last third unpainted
}
