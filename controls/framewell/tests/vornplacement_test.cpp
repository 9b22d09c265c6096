/*
 * Tests the screen and work-area helpers, centring a control on a window, matching Windows
 * versions and adding bitmaps to image lists. Every helper is called as a free function. The
 * work-area checks compare against the primary screen, so they expect a window at small positive
 * coordinates to lie on it. The version test passes the system explicitly, except for the last
 * loop, where the default overload must answer false for every version on this test system. The
 * image-list test feeds bitmaps into one list in turn, so each case's expected indices depend on
 * what the earlier cases added.
 */
#include "qtenv.h"

#include "qelv/framewell/vorncommon.h"
#include "qelv/veltra/imagelist.h"

#include <QGuiApplication>
#include <QImage>
#include <QOperatingSystemVersion>
#include <QScreen>
#include <QWidget>

using namespace qelv::framewell;

TEST(Placement, WorkAreasComeFromTheScreens)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(GetDesktopClientRect(), primary->availableGeometry());
    EXPECT_EQ(GetMonitorBoundsRect(primary), primary->geometry());
    EXPECT_EQ(GetMonitorWorkArea(primary), primary->availableGeometry());
    // A null screen gives an empty work area.
    EXPECT_TRUE(GetMonitorWorkArea(nullptr).isEmpty());

    QWidget window;
    window.setGeometry(40, 40, 200, 100);
    // Both a window and a null widget resolve to the primary screen's work area here.
    EXPECT_EQ(GetActiveWorkArea(&window), primary->availableGeometry());
    EXPECT_EQ(GetActiveWorkAreaWidth(&window), primary->availableGeometry().width());
    EXPECT_EQ(GetActiveWorkAreaHeight(nullptr), primary->availableGeometry().height());
    EXPECT_TRUE(FullColorSupport());
}

TEST(Placement, CentringIsKeptOnTheWorkArea)
{
    const QRect area = GetDesktopClientRect();
    // One past the last pixel, unlike QRect::right() and bottom(), which return the last pixel
    // itself.
    const int right = area.left() + area.width(), bottom = area.top() + area.height();
    QWidget control;
    control.resize(200, 100);
    // A 200 x 100 control on a 400 x 300 window at (100, 100) goes to 100 + (400 - 200) / 2 = 200
    // and 100 + (300 - 100) / 2 = 200. Near the bottom right it would spill over and is pulled
    // back to right - 200 and bottom - 100. A window far off the top left pins it at (0, 0).
    const struct
    {
        QRect window;
        int x, y;
    } cases[] = {
        {{100, 100, 400, 300}, 200, 200},
        {{right - 100, bottom - 50, 400, 300}, right - 200, bottom - 100},
        {{-500, -400, 400, 300}, 0, 0},
    };
    for (const auto &c : cases) {
        QWidget window;
        window.setGeometry(c.window);
        int x = -1, y = -1;
        CenterToWindow(&control, &window, x, y);
        EXPECT_EQ(QPoint(x, y), QPoint(c.x, c.y)) << c.window.x();
        // For a top-level window CenterToMDIChild must give the same answers.
        CenterToMDIChild(&control, &window, x, y);
        EXPECT_EQ(QPoint(x, y), QPoint(c.x, c.y)) << c.window.x();
    }

    // A form is the window of the control given for it; a child of it is placed on screen
    // coordinates.
    QWidget form;
    form.setGeometry(100, 100, 400, 300);
    auto *child = new QWidget(&form);
    child->setGeometry(10, 10, 40, 40);
    int x = 0, y = 0;
    // The form at (100, 100), 400 x 300, gives the same (200, 200) as the first case.
    CenterToForm(&control, child, x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(200, 200));
    // The control is larger than the child: 110 + (40 - 200) / 2 = 30 and 110 + (40 - 100) / 2 =
    // 80.
    CenterToWindow(&control, child, x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(30, 80)); // centred on the child at (110, 110), 40 x 40
    QWidget small;
    small.resize(20, 20);
    // A 20 x 20 control fits inside: 110 + (40 - 20) / 2 = 120 on both axes.
    CenterToWindow(&small, child, x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(120, 120));
}

TEST(Placement, RunningUnderMatchesWindowsVersions)
{
    using V = TVornWindowsVersion;
    using OS = QOperatingSystemVersion;
    const struct
    {
        OS os;
        V version;
        bool expected;
    } cases[] = {
        {OS(OS::Windows, 5, 1), V::WinXP, true},   {OS(OS::Windows, 5, 1), V::Win2000, false},
        {OS(OS::Windows, 5, 0), V::Win2000, true}, {OS(OS::Windows, 5, 2), V::WinServer2003, true},
        {OS(OS::Windows, 4, 0), V::WinNT, true},   {OS(OS::Windows, 10, 0), V::WinNT, false},
        {OS(OS::Windows, 4, 10), V::Win98, false}, {OS(OS::MacOS, 5, 1), V::WinXP, false},
    };
    // A version matches only where the table says true: 5.1 is XP but not 2000, 10.0 is not NT,
    // 4.10 is not Win98, and a non-Windows system matches nothing.
    for (const auto &c : cases)
        EXPECT_EQ(RunningUnder(c.version, c.os), c.expected)
            << c.os.majorVersion() << "." << c.os.minorVersion() << " " << int(c.version);
    for (V v : {V::Win95, V::WinNT, V::Win98, V::WinMe, V::Win2000, V::WinXP, V::WinServer2003})
        EXPECT_FALSE(RunningUnder(v)); // this system is not Windows
}

namespace {

// Format_RGB32 is opaque, so any transparency in the list comes from the key colour alone.
QImage filled(int w, int h, QColor colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

int alphaAt(const qelv::veltra::TCustomImageList &list, int index, int x, int y)
{
    return qAlpha(list.Image(index).toImage().pixel(x, y));
}

QRgb rgbAt(const qelv::veltra::TCustomImageList &list, int index, int x, int y)
{
    // Masks off alpha so that colour and transparency are checked separately.
    return list.Image(index).toImage().pixel(x, y) & 0xFFFFFF;
}

} // namespace

TEST(ImageLists, BitmapsAreKeyedSplitOrCut)
{
    qelv::veltra::TCustomImageList list(16, 16);
    // Both outputs start at 9 so each call is seen to overwrite them.
    int index = 9, disabled = 9;

    // Square: as it is, the colour of pixel (0, 15) transparent.
    QImage square = filled(16, 16, Qt::red);
    square.setPixel(0, 15, qRgb(0, 255, 0));
    square.setPixel(5, 5, qRgb(0, 255, 0));
    // Passing false means there is no disabled image, so disabled comes back -1; pixel (5, 5)
    // shares the key colour and becomes transparent.
    AddImageToImageList(&list, square, false, index, disabled);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(disabled, -1);
    EXPECT_EQ(alphaAt(list, 0, 5, 5), 0);
    EXPECT_EQ(rgbAt(list, 0, 1, 1), 0xFF0000u);

    // A strip of two with its disabled image.
    QImage strip = filled(32, 16, Qt::blue);
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x)
            strip.setPixel(x, y, qRgb(255, 255, 0));
    strip.setPixel(0, 15, qRgb(0, 255, 0));
    strip.setPixel(20, 3, qRgb(0, 255, 0));
    // The left, blue half goes in at 1 and is reported as the disabled image, and the right,
    // yellow half at 2 as the image. Both halves use the key from strip pixel (0, 15), so (20, 3)
    // turns transparent at (4, 3) of the second half.
    AddImageToImageList(&list, strip, true, index, disabled);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(rgbAt(list, 1, 3, 3), 0x0000FFu);
    EXPECT_EQ(alphaAt(list, 1, 0, 15), 0);
    EXPECT_EQ(rgbAt(list, 2, 3, 3), 0xFFFF00u);
    EXPECT_EQ(alphaAt(list, 2, 4, 3), 0);

    // Otherwise cut to the list's size, not scaled.
    QImage wide = filled(20, 16, Qt::white);
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 20; ++x)
            wide.setPixel(x, y, qRgb(0, 0, 0));
    wide.setPixel(0, 15, qRgb(0, 255, 0));
    AddImageToImageList(&list, wide, false, index, disabled);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(disabled, -1);
    // Column 15 stays white and opaque, so the black columns 16 to 19 never reach the 16-pixel
    // image.
    EXPECT_EQ(rgbAt(list, 3, 15, 5), 0xFFFFFFu);
    EXPECT_EQ(alphaAt(list, 3, 15, 5), 255);

    // A null list or a null image adds nothing, sets both outputs to -1 and leaves the count at 4.
    AddImageToImageList(nullptr, square, false, index, disabled);
    EXPECT_EQ(QPoint(index, disabled), QPoint(-1, -1));
    AddImageToImageList(&list, QImage(), true, index, disabled);
    EXPECT_EQ(QPoint(index, disabled), QPoint(-1, -1));
    EXPECT_EQ(list.Count(), 4);
}
