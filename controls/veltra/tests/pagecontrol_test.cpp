/*
 * Tests a tabbed page control whose sheets attach to it and whose tabs the control paints itself.
 * The fixture creates three sheets as children of a 300 x 160 control and attaches them in order,
 * so page indices follow creation order and the first sheet is active. The tests cover page
 * bookkeeping as sheets are freed, detached or hidden, and the mapping between visible tab indices
 * and page indices. They also cover the rules tying style to tab position, tab painting and hot
 * tracking read back from grabbed pixels, hints and double clicks, and sheet backgrounds and image
 * lists.
 */
#include "veltra_testsupport.h"

#include "qelv/veltra/veltragraph.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <QDir>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <memory>

using namespace qelv::veltra;
using qelv::veltra::test::grabbed;
using qelv::veltra::test::pixel;

namespace {

class PageControlTest : public qelv::veltra::test::WidgetTest
{
protected:
    void SetUp() override
    {
        // The unique_ptr owns the control and, through it, its child sheets. The sheets vector
        // keeps raw pointers and is never updated when a test frees a sheet.
        pc = std::make_unique<TVeltraPageControl>();
        pc->resize(300, 160);
        for (const char *caption : {"个人所得税", "申报表", "系统"}) {
            auto *sheet = new TVeltraTabSheet(pc.get());
            sheet->SetCaption(QString::fromUtf8(caption));
            sheet->SetPageControl(pc.get());
            sheets.push_back(sheet);
        }
    }

    std::unique_ptr<TVeltraPageControl> pc;
    std::vector<TVeltraTabSheet *> sheets;
};

QPoint centre(const QRect &r)
{
    return r.center();
}

} // namespace

TEST_F(PageControlTest, DefaultsAndPageOperations)
{
    TVeltraPageControl fresh;
    EXPECT_EQ(fresh.Style(), TVeltraPageControlStyle::pcsXP);
    EXPECT_EQ(fresh.TabPosition(), TVeltraTabPosition::tpTop);
    EXPECT_EQ(fresh.TabTextAlignment(), TAlignment::taCenter);
    EXPECT_TRUE(fresh.HotTrack());
    EXPECT_TRUE(fresh.ShowHint());
    EXPECT_EQ(fresh.PageBackGroudColor(), RGB(166, 166, 255));
    EXPECT_EQ(fresh.PageCount(), 0);
    EXPECT_EQ(fresh.ActivePage(), nullptr);

    EXPECT_EQ(pc->PageCount(), 3);
    EXPECT_EQ(pc->ActivePage(), sheets[0]);
    // Tabs along the top are 25 pixels high.
    EXPECT_EQ(pc->TabRect(0).height(), 25);
    EXPECT_EQ(pc->Pages(2), sheets[2]);
    EXPECT_EQ(sheets[2]->PageIndex(), 2);

    int changes = 0;
    QObject::connect(pc.get(), &TVeltraPageControl::Change, [&] { ++changes; });
    // Change fires once for the switch, and only the active sheet stays visible.
    pc->SetActivePageIndex(1);
    EXPECT_EQ(pc->ActivePage(), sheets[1]);
    EXPECT_TRUE(sheets[1]->isVisibleTo(pc.get()));
    EXPECT_FALSE(sheets[0]->isVisibleTo(pc.get()));
    EXPECT_EQ(changes, 1);

    // Freeing a sheet removes its tab; the next page becomes active.
    delete sheets[1];
    EXPECT_EQ(pc->PageCount(), 2);
    EXPECT_EQ(pc->ActivePage(), sheets[2]);
    EXPECT_EQ(pc->TabBar()->count(), 2);
    // Detaching the active sheet leaves sheet 0 as the only page, and it becomes active.
    sheets[2]->SetPageControl(nullptr);
    EXPECT_EQ(pc->PageCount(), 1);
    EXPECT_EQ(pc->ActivePage(), sheets[0]);
    delete sheets[2];
}

TEST_F(PageControlTest, HiddenTabsAndTabAtPoint)
{
    // With page 1's tab hidden there are two visible tabs: tab 0 is page 0 and tab 1 is page 2.
    // Tab indices from 2 up map to -1, and so do the hidden page and pages past the end.
    sheets[1]->SetTabVisible(false);
    EXPECT_EQ(pc->WinIndexToPage(1), 2);
    EXPECT_EQ(pc->WinIndexToPage(0), 0);
    EXPECT_EQ(pc->WinIndexToPage(2), -1);
    EXPECT_EQ(pc->WinIndexToPage(3), -1);
    EXPECT_EQ(pc->PageIndexToWin(1), -1);
    EXPECT_EQ(pc->PageIndexToWin(2), 1);
    EXPECT_EQ(pc->PageIndexToWin(3), -1);

    const QPoint second = centre(pc->TabRect(1));
    EXPECT_EQ(pc->IndexOfTabAt(second.x(), second.y()), 1);
    EXPECT_EQ(pc->IndexOfTabAt(150, 120), -1); // inside the page
    // An empty control has no tab 0.
    EXPECT_EQ(TVeltraPageControl().WinIndexToPage(0), -1);
}

TEST_F(PageControlTest, FindNextPageGoesRoundAndMaySkipHiddenTabs)
{
    sheets[1]->SetTabVisible(false);
    TVeltraTabSheet *a = sheets[0], *b = sheets[1], *c = sheets[2];
    const struct
    {
        TVeltraTabSheet *from;
        bool forward, visibleOnly;
        TVeltraTabSheet *want;
    } cases[] = {
        {a, true, false, b},       {a, true, true, c},         {c, true, false, a},
        {a, false, false, c},      {c, false, false, b},       {c, false, true, a},
        {nullptr, true, false, a}, {nullptr, false, false, c}, {b, true, true, c},
    };
    // Pages wrap around at both ends, and visibleOnly skips the hidden b; even a walk that starts
    // on b moves on to c. A null start gives the first page going forward and the last going back.
    for (const auto &k : cases)
        EXPECT_EQ(pc->FindNextPage(k.from, k.forward, k.visibleOnly), k.want);
    for (TVeltraTabSheet *s : sheets)
        s->SetTabVisible(false);
    // With every tab hidden, a visible-only search finds nothing, and so does any search on an
    // empty control.
    EXPECT_EQ(pc->FindNextPage(a, true, true), nullptr);
    EXPECT_EQ(TVeltraPageControl().FindNextPage(nullptr, true, false), nullptr);
}

TEST_F(PageControlTest, StyleAndPositionRules)
{
    // Switching to buttons style pulls a bottom tab row back to the top.
    pc->SetTabPosition(TVeltraTabPosition::tpBottom);
    pc->SetStyle(TVeltraPageControlStyle::pcsButtons);
    EXPECT_EQ(pc->TabPosition(), TVeltraTabPosition::tpTop);
    try {
        // Buttons style allows only tpTop. Asking for left throws EPageControlError with this
        // message and leaves the position as it was.
        pc->SetTabPosition(TVeltraTabPosition::tpLeft);
        FAIL() << "no error";
    } catch (const EPageControlError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Tab position 属性不适合当前类型"));
    }
    EXPECT_EQ(pc->TabPosition(), TVeltraTabPosition::tpTop);
    pc->SetStyle(TVeltraPageControlStyle::pcsXP);
    pc->SetTabPosition(TVeltraTabPosition::tpLeft);
    EXPECT_EQ(pc->TabPosition(), TVeltraTabPosition::tpLeft);
    // Tabs on the left turn the 25-pixel row sideways, so 25 becomes their width.
    EXPECT_EQ(pc->TabRect(0).width(), 25);
}

TEST_F(PageControlTest, OwnerDrawnTabsAndHotTracking)
{
    const TColor face = RGB(200, 220, 240);
    for (auto *s : sheets)
        s->SetColor(face);
    pc->show();
    QImage img = grabbed(*pc);
    const QRect selected = pc->TabRect(0), other = pc->TabRect(1);
    const int lineY = other.top(); // unselected tab: rounded top edge, then the face below
    EXPECT_EQ(pixel(img, 150, 150), pc->Pages(0)->Color()); // the active sheet fills the page
    EXPECT_EQ(pixel(img, 0, 100), pc->BorderColor());       // page frame
    EXPECT_EQ(pixel(img, pc->width() - 3, 5), pc->PageBackGroudColor());
    // The selected tab rises 2 pixels and carries the two hot-track lines.
    EXPECT_EQ(pixel(img, selected.left() + 5, selected.top() - 2), pc->HotTrackStartColor());
    EXPECT_EQ(pixel(img, selected.left() + 5, selected.top() - 1), pc->HotTrackEndColor());
    // Unselected tab: face darkened by 5, shading line of dark 20 along its right edge.
    EXPECT_EQ(pixel(img, other.left() + 4, other.top() + 12), MakeDarkColor(face, 5));
    EXPECT_EQ(pixel(img, other.left() + other.width() - 3, other.top() + 12),
              MakeDarkColor(MakeDarkColor(face, 5), 20));
    EXPECT_EQ(pixel(img, other.left() + 8, lineY), pc->BorderColor());

    // Hovering the unselected tab draws its lines in the hot colours; leaving restores them.
    QTest::mouseMove(pc->TabBar(), pc->TabBar()->tabRect(1).center());
    // Hovering sets HotTab to that tab's index, and Leave on the tab bar resets it to -1.
    EXPECT_EQ(pc->HotTab(), 1);
    img = grabbed(*pc);
    EXPECT_EQ(pixel(img, other.left() + 8, lineY), pc->HotTrackStartColor());
    EXPECT_EQ(pixel(img, other.left() + 8, lineY + 1), pc->HotTrackEndColor());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(pc->TabBar(), &leave);
    EXPECT_EQ(pc->HotTab(), -1);
    img = grabbed(*pc);
    EXPECT_EQ(pixel(img, other.left() + 8, lineY), pc->BorderColor());

    // Recolouring a sheet repaints its tab.
    sheets[1]->SetColor(RGB(100, 150, 50));
    img = grabbed(*pc);
    // MakeDarkColor subtracts from each channel: RGB(100, 150, 50) darkened by 5 is RGB(95, 145,
    // 45).
    EXPECT_EQ(pixel(img, other.left() + 4, other.top() + 12), RGB(95, 145, 45));
    // Hovering the selected tab adds nothing.
    QTest::mouseMove(pc->TabBar(), pc->TabBar()->tabRect(0).center());
    // The selected tab already carries the hot lines, so hovering it leaves them unchanged.
    EXPECT_EQ(pixel(grabbed(*pc), selected.left() + 5, selected.top() - 2),
              pc->HotTrackStartColor());

    // With OwnerDraw and a handler, the handler paints every visible tab.
    std::vector<int> drawn;
    // The handler records each index it is given and fills that tab with RGB(1, 2, 3).
    pc->OnDrawItem = [&](TVeltraPageControl *, int index, const QRect &r, unsigned,
                         QPainter &canvas) {
        drawn.push_back(index);
        gdi::fillRect(canvas, r, RGB(1, 2, 3));
    };
    pc->SetOwnerDraw(true);
    sheets[2]->SetTabVisible(false);
    img = grabbed(*pc);
    // Sheet 2's tab is hidden, so only tabs 0 and 1 reach the handler.
    EXPECT_EQ(drawn, (std::vector<int>{0, 1}));
    EXPECT_EQ(pixel(img, pc->TabRect(1).center().x(), pc->TabRect(1).center().y()), RGB(1, 2, 3));
}

TEST_F(PageControlTest, DoubleClickOnTabAndTabHint)
{
    QObject *sender = nullptr;
    pc->OnTabDblClick = [&](QObject *s) { sender = s; };
    pc->show();
    const QPoint third = pc->TabBar()->tabRect(2).center();
    QTest::mouseDClick(pc->TabBar(), Qt::LeftButton, {}, third);
    // The widget form of mouseDClick leaves its button down for the tests after.
    QTest::mouseRelease(pc->TabBar(), Qt::LeftButton, {}, third);
    // The double-click handler receives the page control itself as sender.
    EXPECT_EQ(sender, pc.get());

    // The hint of the tab under the cursor is the short part of its sheet's TabHint.
    sheets[1]->SetShowTabHint(true);
    sheets[1]->SetTabHint(QStringLiteral("申报表|long help"));
    const QPoint at = pc->TabBar()->tabRect(1).center();
    QHelpEvent help(QEvent::ToolTip, at, pc->TabBar()->mapToGlobal(at));
    QCoreApplication::sendEvent(pc->TabBar(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("申报表"));
}

TEST_F(PageControlTest, SheetBackgroundsAndImages)
{
    TVeltraTabSheet *sheet = sheets[0];
    sheet->resize(40, 120);
    sheet->SetColor(RGB(10, 20, 30));
    sheet->SetBGStyle(TVeltraTabBGStyle::bgsTileImage);
    EXPECT_EQ(pixel(grabbed(*sheet), 5, 5), RGB(10, 20, 30)); // no image: plain colour

    sheet->SetBGStyle(TVeltraTabBGStyle::bgsStrechImage);
    // Clearing the image while a picture style is set falls back to bgsNone.
    sheet->SetBGImage(QImage());
    EXPECT_EQ(sheet->BGStyle(), TVeltraTabBGStyle::bgsNone);

    sheet->SetBGStyle(TVeltraTabBGStyle::bgsGradient);
    sheet->SetGradientStartColor(RGB(255, 0, 0));
    sheet->SetGradientEndColor(RGB(0, 0, 255));
    const QImage g = grabbed(*sheet);
    // The gradient runs top to bottom over the 120 rows: row 0 has the start colour and row 119
    // the end colour.
    EXPECT_EQ(pixel(g, 5, 0), RGB(255, 0, 0));
    EXPECT_EQ(pixel(g, 5, 119), RGB(0, 0, 255));

    // An image list numbers the sheets' images; the glyph handler may remap the tab images.
    TCustomImageList images(16, 16);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    images.Add(red);
    std::vector<int> mapped;
    pc->OnGlyphMap = [&](QObject *, int tab, int &image) {
        mapped.push_back(tab);
        image = 0;
    };
    // Setting the list numbers each sheet's image by its page index and calls OnGlyphMap once per
    // tab, in tab order.
    pc->SetImageList(&images);
    // Sheet 2 gets image 2 even though the list holds only one image.
    EXPECT_EQ(sheets[2]->ImageIndex(), 2);
    EXPECT_EQ(mapped, (std::vector<int>{0, 1, 2}));
    sheets[2]->SetImageIndex(-7);
    // A negative index collapses to -1.
    EXPECT_EQ(sheets[2]->ImageIndex(), -1);
    TVeltraTabSheet loose;
    loose.SetImageIndex(3); // without a page control nothing happens
    EXPECT_EQ(loose.ImageIndex(), -1);
    pc->SetImageList(nullptr);
    // Removing the list resets sheet 0's image index to -1.
    EXPECT_EQ(sheets[0]->ImageIndex(), -1);
}

TEST_F(PageControlTest, PictureOfThreeTabs)
{
    sheets[0]->SetColor(RGB(236, 243, 252));
    sheets[1]->SetColor(RGB(220, 235, 250));
    sheets[2]->SetColor(RGB(220, 235, 250));
    pc->SetActivePageIndex(1);
    pc->show();
    // Hovering tab 2 puts a hot unselected tab in the picture as well.
    QTest::mouseMove(pc->TabBar(), pc->TabBar()->tabRect(2).center());
    QString dir = qEnvironmentVariable("QELV_BINARY_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath(); // never the source checkout
    QDir().mkpath(dir + "/pictures");
    const QImage img = grabbed(*pc);
    ASSERT_TRUE(img.save(dir + "/pictures/pagecontrol.png"));

    // The frame under the 25-pixel tab row, and the background beside the tabs.
    EXPECT_EQ(pixel(img, 0, 100), pc->BorderColor());
    EXPECT_EQ(pixel(img, 299, 100), pc->BorderColor());
    EXPECT_EQ(pixel(img, 150, 26), pc->BorderColor());
    const QRect last = pc->TabRect(2);
    // Keeps the background probe inside the 300-pixel-wide image.
    ASSERT_LT(last.right() + 10, 299);
    EXPECT_EQ(pixel(img, last.right() + 10, 12), pc->PageBackGroudColor());

    // The selected tab: raised two pixels with the hot-track lines along its top, in its
    // sheet's colour; the others a shade darker; the hovered one gets the lines too.
    const QRect sel = pc->TabRect(1), first = pc->TabRect(0);
    EXPECT_EQ(pixel(img, sel.left() + 4, sel.top() - 2), pc->HotTrackStartColor());
    EXPECT_EQ(pixel(img, sel.left() + 4, sel.top() - 1), pc->HotTrackEndColor());
    EXPECT_EQ(pixel(img, sel.left() + 2, sel.top() + 12), RGB(220, 235, 250));
    EXPECT_EQ(pixel(img, first.left() + 2, first.top() + 12), MakeDarkColor(RGB(236, 243, 252), 5));
    // Tab 2 is hovered, so its top two rows carry the hot lines.
    EXPECT_EQ(pixel(img, last.left() + 4, last.top()), pc->HotTrackStartColor());
    EXPECT_EQ(pixel(img, last.left() + 4, last.top() + 1), pc->HotTrackEndColor());

    // Each caption is centred in its tab.
    for (int i = 0; i < 3; ++i) {
        const QRect tab = pc->TabRect(i);
        QRect ink;
        // Pixels with a grey level below 100 inside the tab outline are gathered into one bounding
        // box of caption ink.
        for (int y = tab.top() + 5; y < tab.bottom() - 2; ++y) // inside the outline
            for (int x = tab.left() + 2; x < tab.right() - 2; ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty()) << i;
        // The ink should be centred in the tab within 3 pixels and match the caption's advance
        // width within 4.
        const int width = QFontMetrics(sheets[i]->font()).horizontalAdvance(sheets[i]->Caption());
        EXPECT_NEAR(ink.center().x(), tab.center().x(), 3) << i;
        EXPECT_NEAR(ink.width(), width, 4) << i;
    }
}
