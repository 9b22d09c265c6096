#include "qelv/framewell/vornpanel.h"

#include "qtenv.h"

#include <QPushButton>

using namespace qelv::framewell;

namespace {

TColor pixelAt(QWidget &w, int x, int y)
{
    const QImage img = w.grab().toImage();
    const QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

} // namespace

TEST(VornPanel, FrameWidthsBecomeTheClientArea)
{
    const struct
    {
        TFrameStyleEx outer, inner;
        int borderWidth, bevelWidth;
        TSides sides;
        QMargins expected;
    } cases[] = {
        {TFrameStyleEx::fsFlat, TFrameStyleEx::fsRaised, 1, 1, sdAll, {4, 4, 4, 4}},
        {TFrameStyleEx::fsFlat, TFrameStyleEx::fsNone, 1, 1, sdBottom, {1, 1, 1, 2}},
        {TFrameStyleEx::fsStatus, TFrameStyleEx::fsNone, 0, 3, sdAll, {3, 3, 3, 3}},
        {TFrameStyleEx::fsNone, TFrameStyleEx::fsNone, 1, 1, sdAll, {1, 1, 1, 1}},
    };
    for (const auto &c : cases) {
        TVornPanel panel;
        panel.SetBorderOuter(c.outer);
        panel.SetBorderInner(c.inner);
        panel.SetBorderWidth(c.borderWidth);
        panel.SetBevelWidth(c.bevelWidth);
        panel.SetBorderSides(c.sides);
        EXPECT_EQ(panel.contentsMargins(), c.expected);
    }
}

TEST(VornPanel, PaintsBandFrameAndFill)
{
    // The shell's outer edge: border width 1 in a dark grey around a white inside.
    TVornPanel panel;
    panel.resize(40, 30);
    panel.SetBorderColor(RGB(88, 88, 88));
    panel.SetColor(clWhite);
    EXPECT_EQ(pixelAt(panel, 0, 0), RGB(88, 88, 88));
    EXPECT_EQ(pixelAt(panel, 39, 29), RGB(88, 88, 88));
    EXPECT_EQ(pixelAt(panel, 1, 1), clWhite);

    panel.SetBorderOuter(TFrameStyleEx::fsFlat);
    panel.SetFlatColor(RGB(200, 0, 0));
    panel.SetFlatColorAdjustment(0);
    panel.SetUseGradients(true);
    panel.SetGradientColorStart(RGB(0, 0, 255));
    panel.SetGradientColorStop(RGB(0, 255, 0));
    EXPECT_EQ(pixelAt(panel, 0, 10), RGB(200, 0, 0));
    EXPECT_EQ(pixelAt(panel, 1, 10), RGB(88, 88, 88));
    EXPECT_EQ(pixelAt(panel, 10, 2), RGB(0, 0, 255)); // first client row
    const TColor last = pixelAt(panel, 10, 27);       // last client row: one band short of the stop
    EXPECT_EQ(qelv::veltra::GetBValue(last), 255 / 26);
    EXPECT_GE(qelv::veltra::GetGValue(last), 245);
}

TEST(VornPanel, GridWithoutColumnsDrawsNoDots)
{
    TVornPanel panel;
    panel.resize(40, 40);
    panel.SetBorderWidth(0);
    panel.SetColor(clWhite);
    panel.SetGridColor(RGB(255, 0, 0));
    panel.SetShowGrid(true);
    EXPECT_EQ(pixelAt(panel, 7, 7), RGB(255, 0, 0));
    EXPECT_EQ(pixelAt(panel, 8, 8), clWhite);
    panel.SetGridXSize(0);
    const QImage img = panel.grab().toImage();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(img.pixel(x, y), qRgb(255, 255, 255));
}

TEST(VornPanel, ChildDisabledBeforeStaysDisabled)
{
    TVornPanel panel;
    auto *a = new QPushButton(&panel);
    auto *c = new QPushButton(&panel);
    c->setEnabled(false);
    panel.setEnabled(false);
    EXPECT_FALSE(a->isEnabled());
    panel.setEnabled(true);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(c->isEnabled());
}

TEST(VornPanel, TransparentPanelShowsItsParent)
{
    QWidget parent;
    parent.resize(60, 60);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, Qt::red);
    parent.setPalette(pal);
    parent.setAutoFillBackground(true);
    auto *panel = new TVornPanel(&parent);
    panel->setGeometry(10, 10, 40, 40);
    panel->SetBorderWidth(0);
    panel->SetColor(clWhite);
    EXPECT_EQ(parent.grab().toImage().pixel(30, 30), qRgb(255, 255, 255));
    panel->SetTransparent(true);
    EXPECT_EQ(parent.grab().toImage().pixel(30, 30), qRgb(255, 0, 0));
}

TEST(VornPanelBox, DrawsOnlySwitchedOnSides)
{
    TVornPanelBox box;
    box.resize(20, 10);
    box.SetColor(clWhite);
    box.SetHasLeftBorder(false);
    box.SetHasBottomBorder(false);
    EXPECT_EQ(box.contentsMargins(), QMargins(1, 1, 1, 1));
    const QImage img = box.grab().toImage();
    EXPECT_EQ(img.pixel(10, 0), qRgb(142, 142, 142));
    EXPECT_EQ(img.pixel(19, 5), qRgb(142, 142, 142));
    EXPECT_EQ(img.pixel(0, 5), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(10, 9), qRgb(255, 255, 255));
}
