/*
 * Checks TVornTreeGroupBar and its TVornTreeGroup members under the offscreen Qt application that
 * qtenv.h registers for the whole test program. BarFixture builds a bar of named groups whose
 * open, close, init and final events append to one log, so tests compare the exact order of events
 * as string vectors. The tests cover exclusive and fixed opening with vetoes, caption clicks and
 * the remembered clicked index, heights, list order and index errors, and scrolling by the arrow
 * strip or a scroll bar. They also cover focus and the painted caption, which is checked pixel by
 * pixel and saved as a picture.
 */
#include "qtenv.h"

#include "qelv/framewell/vorntreegroupbar.h"

#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace qelv::framewell;

namespace {

// A bar of the shell's configuration with `count` groups "G0".."Gn", each tree with `roots`
// leaf nodes; every event is logged.
struct BarFixture
{
    // Events in the order they fired, as "open G1", "close G0", "init" or "final"; tests clear it
    // just before the step they check.
    std::vector<std::string> log;
    // Groups in creation order; the bar keeps its own list, so after SetTreeGroupIndex this index
    // no longer matches the bar's order.
    std::vector<TVornTreeGroup *> groups;
    std::unique_ptr<TVornTreeGroupBar> bar = std::make_unique<TVornTreeGroupBar>();

    // The default height 202 is what the arrow-strip test counts as a client height of 200.
    explicit BarFixture(int count, int roots = 5, int height = 202)
    {
        bar->resize(160, height);
        bar->SetBorderSides(0);
        // The scroll bar starts hidden, so the arrow strip is the scrolling mode unless a test
        // turns the bar back on, as ScrollBarModePositionsGroupsByPosition does.
        bar->VertScrollBar()->SetVisible(false);
        bar->OnInitTree = [this](TVornTreeGroupBar *, TVirtualStringTree *) {
            log.push_back("init");
        };
        bar->OnFinalTree = [this](TVornTreeGroupBar *, TVirtualStringTree *) {
            log.push_back("final");
        };
        for (int i = 0; i < count; ++i)
            add("G" + std::to_string(i), roots);
        // Any events logged while the groups were being built are dropped, so each test starts
        // from an empty log.
        log.clear();
    }

    TVornTreeGroup *add(const std::string &name, int roots)
    {
        auto *g = new TVornTreeGroup(bar.get());
        g->SetCaption(QString::fromStdString(name));
        TVirtualStringTree *tree = g->VirtualStringTree();
        // Rows read 项目 1, 项目 2 and so on: the node index plus one.
        tree->OnGetText = [](TVirtualStringTree *, VirtualNode *n, int, QString &text) {
            text = QStringLiteral("项目 %1").arg(n->index + 1);
        };
        tree->SetRootNodeCount(roots);
        // name is captured by value for the lambdas; the logged name is the one given at creation,
        // so a later SetCaption does not change it.
        g->OnOpen = [this, name](TVornTreeGroup *) { log.push_back("open " + name); };
        g->OnClose = [this, name](TVornTreeGroup *) { log.push_back("close " + name); };
        bar->AddTreeGroup(g);
        groups.push_back(g);
        return g;
    }
};

} // namespace

TEST(TreeGroupBar, ExclusiveOpeningClosesOthersInListOrderAndHonoursVetoes)
{
    BarFixture f(3);
    auto [a, b, c] = std::tuple(f.groups[0], f.groups[1], f.groups[2]);
    // A and C are opened together while multi-opening is allowed, then it is forbidden, so the
    // next opening must close the others.
    f.bar->SetAllowOpenMulti(true);
    a->SetOpened(true);
    c->SetOpened(true);
    f.bar->SetAllowOpenMulti(false);
    f.log.clear();

    b->SetOpened(true);
    // Opening B closes the open groups in list order, G0 before G2, and only then logs B's own
    // opening.
    EXPECT_EQ(f.log, (std::vector<std::string>{"close G0", "close G2", "open G1"}));
    EXPECT_FALSE(a->Opened());
    EXPECT_TRUE(b->Opened());
    EXPECT_FALSE(c->Opened());

    // A veto met half way leaves the earlier groups closed and the new one shut.
    f.bar->SetAllowOpenMulti(true);
    a->SetOpened(true);
    c->SetOpened(true);
    b->SetOpened(false);
    f.bar->SetAllowOpenMulti(false);
    // C refuses to close; A has already been closed when the bar reaches C, so B's opening is
    // abandoned and A stays closed.
    c->OnCanClose = [](TVornTreeGroup *, bool &allow) { allow = false; };
    f.log.clear();
    b->SetOpened(true);
    EXPECT_EQ(f.log, (std::vector<std::string>{"close G0"}));
    EXPECT_FALSE(a->Opened());
    EXPECT_FALSE(b->Opened());
    EXPECT_TRUE(c->Opened());

    // OnCanOpen vetoes the opening itself before anything closes.
    c->OnCanClose = nullptr;
    // The opening veto is asked before anything closes, so C stays open and nothing is logged.
    b->OnCanOpen = [](TVornTreeGroup *, bool &allow) { allow = false; };
    f.log.clear();
    b->SetOpened(true);
    EXPECT_TRUE(f.log.empty());
    EXPECT_TRUE(c->Opened());
}

TEST(TreeGroupBar, FixedGroupsNeitherCloseOthersNorAreClosed)
{
    BarFixture f(3);
    auto [a, b, c] = std::tuple(f.groups[0], f.groups[1], f.groups[2]);
    a->SetOpened(true);
    // Fixed B takes no part in exclusive opening in either direction.
    b->SetFixed(true);
    b->SetOpened(true); // opening a fixed group closes nobody
    EXPECT_TRUE(a->Opened());
    c->SetOpened(true); // closes A but not the fixed B
    EXPECT_FALSE(a->Opened());
    EXPECT_TRUE(b->Opened());
    EXPECT_TRUE(c->Opened());
}

TEST(TreeGroupBar, CaptionClickTogglesUnlessBlockedAndRecordsTheGroup)
{
    BarFixture f(4);
    f.bar->show();
    TVornTreeGroup *g2 = f.groups[2];

    // Press and release at the caption's point (0, 0), as the shell sends them.
    g2->TreeCaption()->ClickAtOrigin();
    EXPECT_TRUE(g2->Opened());
    // The bar records the index of the group whose caption was clicked.
    EXPECT_EQ(f.bar->ClickedGroupIndex(), 2);
    // A real mouse click on the caption closes it again.
    QTest::mouseClick(g2->TreeCaption(), Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_FALSE(g2->Opened());

    // The index follows the group when others move or go, and resets when it goes itself.
    f.groups[0]->SetTreeGroupIndex(3);
    EXPECT_EQ(f.bar->ClickedGroupIndex(), 1);
    f.bar->DeleteTreeGroup(f.groups[1]);
    EXPECT_EQ(f.bar->ClickedGroupIndex(), 0);
    f.bar->DeleteTreeGroup(g2);
    EXPECT_EQ(f.bar->ClickedGroupIndex(), -1);

    // No toggling by the mouse: CanToggled False, or an inactive group; the program still can.
    TVornTreeGroup *g = f.groups[3];
    // With CanToggled false, a click leaves the group closed and the caption keeps the arrow
    // cursor.
    g->SetCanToggled(false);
    g->TreeCaption()->ClickAtOrigin();
    EXPECT_FALSE(g->Opened());
    EXPECT_EQ(g->TreeCaption()->cursor().shape(), Qt::ArrowCursor);
    // Opening from code is not subject to CanToggled.
    g->SetOpened(true);
    EXPECT_TRUE(g->Opened());
    g->SetCanToggled(true);

    bool vetoAsked = false;
    g->OnCanClose = [&](TVornTreeGroup *, bool &allow) {
        vetoAsked = true;
        allow = false;
    };
    g->SetActive(false); // closing first asks the veto, which keeps it stored open
    EXPECT_TRUE(vetoAsked);
    EXPECT_FALSE(g->Opened());
    // storedOpened keeps the state to restore on reactivation, while Opened reports what is shown:
    // closed while inactive, with the caption text grey.
    EXPECT_TRUE(g->storedOpened());
    EXPECT_EQ(g->TreeCaption()->TextColor(), clGray);
    g->OnCanClose = nullptr;
    g->TreeCaption()->ClickAtOrigin();
    EXPECT_TRUE(g->storedOpened()); // inactive: clicks do nothing
    // Reactivating, then deactivating again with no veto clears the stored state and logs the
    // close.
    g->SetActive(true);
    g->SetActive(false);
    EXPECT_FALSE(g->storedOpened());
    EXPECT_EQ(f.log.back(), "close G3");
}

TEST(TreeGroupBar, GroupHeightsAndTreeVisibility)
{
    BarFixture f(1, 5);
    TVornTreeGroup *g = f.groups[0];
    g->VirtualStringTree()->SetDefaultNodeHeight(18);
    // Closed, the group is just its 28-pixel caption; open with auto height it adds 5 rows of 18:
    // 28 + 90 = 118.
    EXPECT_EQ(g->height(), 28);
    g->SetOpened(true);
    EXPECT_EQ(g->height(), 118);
    EXPECT_TRUE(g->VirtualStringTree()->isVisibleTo(g));
    // Without auto height the open height comes from OpenedHeight, which this test expects to give
    // 78.
    g->SetAutoHeight(false);
    EXPECT_EQ(g->height(), 78);
    g->SetOpened(false);
    EXPECT_EQ(g->height(), 28);
    EXPECT_FALSE(g->VirtualStringTree()->isVisibleTo(g));

    // After the shell refills a tree it re-adjusts the bar.
    g->SetAutoHeight(true);
    g->SetOpened(true);
    // The tree drops to two nodes, and ReAdjustGroups recomputes the group to 28 + 2 * 18 = 64.
    g->VirtualStringTree()->SetRootNodeCount(2);
    f.bar->ReAdjustGroups();
    EXPECT_EQ(g->height(), 28 + 2 * 18);
}

TEST(TreeGroupBar, ListOperationsEventsAndIndexErrors)
{
    BarFixture f(5);
    EXPECT_EQ(f.bar->GetTreeGroupCount(), 5);
    try {
        // Valid indexes run from 0 to count - 1, so 5 with five groups throws EListError carrying
        // this message.
        f.groups[0]->SetTreeGroupIndex(5);
        FAIL() << "no error";
    } catch (const EListError &e) {
        EXPECT_STREQ(e.what(), "5 is an invalid TreeGroupIndex value. TreeGroupIndex must be "
                               "between 0 and 4");
    }
    EXPECT_EQ(f.bar->GetTreeGroup(0), f.groups[0]);

    // Display order follows the list; tops are stacked without gaps.
    f.groups[4]->SetTreeGroupIndex(0);
    EXPECT_EQ(f.bar->GetTreeGroup(0), f.groups[4]);
    EXPECT_EQ(f.bar->GroupTop(f.groups[4]), 0);
    EXPECT_EQ(f.bar->GroupTop(f.groups[0]), 28);

    // The new group goes to position 1, directly under G4.
    TVornTreeGroup *inserted = f.bar->InsertTreeGroup(1);
    EXPECT_EQ(f.bar->IndexOf(inserted), 1);
    EXPECT_EQ(f.bar->GroupTop(inserted), 28);
    // A group border of 4 lies above the first group, between groups and on both sides: tops 4 and
    // 4 + 28 + 4, width 160 - 2 - 2 * 4.
    f.bar->SetGroupBorderSize(4);
    EXPECT_EQ(f.bar->GroupTop(f.groups[4]), 4);
    EXPECT_EQ(f.bar->GroupTop(inserted), 4 + 28 + 4);
    EXPECT_EQ(inserted->width(), 160 - 2 - 8);

    f.log.clear();
    f.bar->DeleteTreeGroup(inserted);
    EXPECT_EQ(f.log, (std::vector<std::string>{"final"}));
    // Called without an argument, AddTreeGroup creates a group and raises OnInitTree.
    f.bar->AddTreeGroup();
    EXPECT_EQ(f.log.back(), "init");
    delete f.groups[2]; // a group freed on its own leaves the bar
    // 5 groups, +1 inserted, -1 deleted, +1 added, -1 freed: 5.
    EXPECT_EQ(f.bar->GetTreeGroupCount(), 5);
    f.log.clear();
    // DeleteAll raises OnFinalTree once per group, five times.
    f.bar->DeleteAll();
    EXPECT_EQ(f.log, std::vector<std::string>(5, "final"));
    EXPECT_EQ(f.bar->GetTreeGroupCount(), 0);
}

TEST(TreeGroupBar, ArrowStripVisibilityAndScrolling)
{
    // Client height 200; three closed captions take 84, the open first group adds OpenedHeight.
    const struct
    {
        int openedHeight;
        bool stripShown;
    } fits[] = {{116, false}, {115, true}, {97, true}, {96, false}, {300, true}};
    for (const auto &c : fits) {
        BarFixture f(3);
        f.bar->show();
        f.groups[0]->SetAutoHeight(false);
        f.groups[0]->SetOpenedHeight(c.openedHeight);
        f.groups[0]->SetOpened(true);
        EXPECT_EQ(f.bar->ScrollButtonStrip()->isVisible(), c.stripShown) << c.openedHeight;
    }

    BarFixture f(3);
    f.bar->show();
    TVornTreeGroup *first = f.groups[0];
    first->SetAutoHeight(false);
    first->SetOpenedHeight(198); // total 282: 102 pixels to scroll with the strip's 20
    first->SetOpened(true);
    TVornSpeedButton *down = f.bar->ScrollDownBtn();
    TVornSpeedButton *up = f.bar->ScrollUpBtn();
    // At the top, only the down button is enabled.
    EXPECT_FALSE(up->isEnabled());
    EXPECT_TRUE(down->isEnabled());
    // Each click scrolls 8 pixels, so twelve clicks reach -96.
    for (int i = 1; i <= 12; ++i) {
        QTest::mouseClick(down, Qt::LeftButton);
        ASSERT_EQ(f.bar->GroupTop(first), -8 * i);
    }
    EXPECT_TRUE(up->isEnabled());
    QTest::mouseClick(down, Qt::LeftButton); // the remaining 6
    EXPECT_EQ(f.bar->GroupTop(first), -102);
    EXPECT_FALSE(down->isEnabled());
    // One wheel notch up (120) scrolls back 8 pixels: -102 + 8 = -94.
    QWheelEvent wheelUp(QPointF(10, 10), f.bar->mapToGlobal(QPointF(10, 10)), QPoint(),
                        QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.bar.get(), &wheelUp);
    EXPECT_EQ(f.bar->GroupTop(first), -94);
}

TEST(TreeGroupBar, ScrollBarModePositionsGroupsByPosition)
{
    BarFixture f(3);
    f.bar->VertScrollBar()->SetVisible(true);
    f.bar->show();
    TVornTreeGroup *first = f.groups[0];
    first->SetAutoHeight(false);
    first->SetOpenedHeight(198);
    first->SetOpened(true);
    EXPECT_TRUE(f.bar->IsScrollBarVisible());
    EXPECT_TRUE(f.bar->VertScrollBar()->scrollBar()->isVisible());
    EXPECT_FALSE(f.bar->ScrollButtonStrip()->isVisible());
    // The scroll bar takes 16 pixels of width, in place of the arrow strip.
    EXPECT_EQ(first->width(), 160 - 2 - 16);

    QWheelEvent wheelDown(QPointF(10, 10), f.bar->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.bar.get(), &wheelDown);
    // One notch down moves the position by 8, and the groups follow it: top = -position.
    EXPECT_EQ(f.bar->VertScrollBar()->Position(), 8);
    EXPECT_EQ(f.bar->GroupTop(first), -8);
    f.bar->VertScrollBar()->SetPosition(10000); // clamped to max + min - page
    const ScrollInfo &info = f.bar->VertScrollBar()->scrollInfo();
    EXPECT_EQ(f.bar->VertScrollBar()->Position(), info.max - info.page);
    EXPECT_EQ(f.bar->GroupTop(first), -(info.max - info.page));
    // SB_TOP returns the position, and so the first group's top, to 0.
    f.bar->VertScrollBar()->ScrollMessage(ScrollCode::SB_TOP);
    EXPECT_EQ(f.bar->GroupTop(first), 0);
}

TEST(TreeGroupBar, FocusEnteringAClosedGroupOpensIt)
{
    // The bar sits in a real top-level window, and the test waits for that window to be active
    // before moving focus.
    QWidget window;
    window.resize(200, 300);
    auto *bar = new TVornTreeGroupBar(&window);
    bar->resize(160, 300);
    TVornTreeGroup *a = bar->AddTreeGroup();
    TVornTreeGroup *b = bar->AddTreeGroup();
    // The edit is a child of B, which is closed at this point.
    auto *edit = new QLineEdit(b);
    edit->setGeometry(0, 2, 50, 20);
    a->SetOpened(true);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus entering the closed B opens it, and exclusive opening then closes A.
    edit->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(b->Opened());
    EXPECT_FALSE(a->Opened());
}

TEST(TreeGroupBar, CaptionPaintingAndCircleButton)
{
    // A red canvas shows exactly which of the 15 x 15 pixels DrawCircleBtn paints.
    QImage img(15, 15, QImage::Format_RGB32);
    img.fill(Qt::red);
    QPainter p(&img);
    TVornTreeCaption caption;
    // Opened state, white disc and black mark, drawn at offset 0, 0.
    caption.DrawCircleBtn(p, true, 0, 0, clWhite, clBlack);
    p.end();
    // Drops the alpha byte so pixels compare as plain 0xRRGGBB.
    auto colour = [&](int x, int y) { return img.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(colour(0, 0), 0xFF0000u);                      // outside the disc
    EXPECT_EQ(colour(5, 0), 0xFFFFFFu);                      // disc
    EXPECT_EQ(colour(4, 0), qRgb(255, 128, 128) & 0xFFFFFF); // blended edge pixel
    for (auto [x, y] : {std::pair(7, 3), std::pair(6, 4), std::pair(4, 6), std::pair(10, 10)})
        EXPECT_EQ(colour(x, y), 0u) << x << "," << y;
    // The opened and closed marks are told apart by (7, 3) and (7, 11): one is inked and the other
    // shows the disc colour.
    EXPECT_EQ(colour(7, 11), 0xFFFFFFu);

    QImage closed(15, 15, QImage::Format_RGB32);
    closed.fill(Qt::white);
    QPainter q(&closed);
    caption.DrawCircleBtn(q, false, 0, 0, clWhite, clBlack);
    q.end();
    EXPECT_EQ(closed.pixel(7, 11) & 0xFFFFFF, 0u);
    EXPECT_EQ(closed.pixel(7, 3) & 0xFFFFFF, 0xFFFFFFu);

    // The painted caption: cut corners in the group colour, circle at Width - 20.
    BarFixture f(1);
    f.bar->show();
    TVornTreeCaption *cap = f.groups[0]->TreeCaption();
    const QImage shot = cap->grab().toImage();
    EXPECT_EQ(shot.pixel(0, 0), qRgb(228, 241, 253));
    EXPECT_EQ(shot.pixel(1, 0), qRgb(228, 241, 253));
    EXPECT_EQ(shot.pixel(5, 1), qRgb(243, 249, 254)); // the gradient starts inside the band
    // The circle's origin is 20 pixels from the right edge, centred vertically for a 15-pixel
    // button; its centre pixel is in the text colour.
    const int cx = cap->width() - 20, cy = (cap->height() - 15) / 2;
    EXPECT_EQ(shot.pixel(cx + 7, cy + 7), qelv::veltra::toQColor(cap->TextColor()).rgb());
    EXPECT_EQ(shot.pixel(cx + 2, cy + 7), qRgb(243, 249, 254));       // disc in the bar colour
    EXPECT_EQ(shot.pixel(5, cap->height() - 1), qRgb(161, 201, 224)); // bottom border

    // A group without images of its own shows the bar's image at x = 8, centred.
    qelv::veltra::TCustomImageList images(16, 16);
    // A solid red image makes the drawn image easy to find.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    images.Add(red);
    f.bar->SetCaptionImages(&images);
    // A group without images of its own takes the bar's list.
    EXPECT_EQ(f.groups[0]->CaptionImageList(), &images);
    QImage withImage = cap->grab().toImage();
    // On row 3 of the image, x = 8 is red and x = 7 is not, so the image starts at 8.
    EXPECT_EQ(withImage.pixel(8, (cap->height() - 16) / 2 + 3), qRgb(255, 0, 0));
    EXPECT_NE(withImage.pixel(7, (cap->height() - 16) / 2 + 3), qRgb(255, 0, 0));
    // Index -1 shows no image at all.
    f.groups[0]->SetCaptionImageIndex(-1);
    withImage = cap->grab().toImage();
    EXPECT_NE(withImage.pixel(8, (cap->height() - 16) / 2 + 3), qRgb(255, 0, 0));

    // Hovering turns the text hot.
    QTest::mouseMove(cap, QPoint(30, 10));
    EXPECT_EQ(cap->CaptionState(), TVornCaptionState::csHot);
    EXPECT_EQ(cap->TextColor(), clHotLight);
}

TEST(TreeGroupBar, PictureOfThreeGroups)
{
    // Three groups of four rows in a 260-pixel bar: 3 * 28 + 4 * 22 = 172 fits without scrolling.
    BarFixture f(3, 4, 260);
    f.bar->SetCaption(QString());
    f.groups[0]->SetCaption(QStringLiteral("基础功能"));
    f.groups[1]->SetCaption(QStringLiteral("扣缴申报"));
    f.groups[2]->SetCaption(QStringLiteral("系统维护"));
    f.groups[1]->VirtualStringTree()->SetDefaultNodeHeight(22);
    f.bar->show();
    f.groups[1]->SetOpened(true);
    const QImage shot = f.bar->grab().toImage();
    // The picture goes to the build folder's pictures folder, or under the temp folder, for a
    // person to look at.
    ASSERT_TRUE(shot.save(qelv::framewell::test::outputPath("treegroupbar.png")));
    // Four rows of 22 under the caption: 28 + 88 = 116.
    EXPECT_EQ(f.groups[1]->height(), 28 + 4 * 22);

    // Groups one under the other with equal gaps.
    const int gap = f.groups[1]->y() - (f.groups[0]->y() + f.groups[0]->height());
    EXPECT_GE(gap, 0);
    EXPECT_EQ(f.groups[2]->y(), f.groups[1]->y() + f.groups[1]->height() + gap);

    // Bounding box of the pixels near colour c inside r.
    auto inked = [&shot](const QRect &r, QRgb c, int tolerance) {
        QRect box;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = shot.pixel(x, y);
                if (std::abs(qRed(p) - qRed(c)) + std::abs(qGreen(p) - qGreen(c)) +
                        std::abs(qBlue(p) - qBlue(c)) <=
                    tolerance)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    };
    for (TVornTreeGroup *g : f.groups) {
        TVornTreeCaption *cap = g->TreeCaption();
        const QPoint at = cap->mapTo(f.bar.get(), QPoint(0, 0));
        const int w = cap->width(), h = cap->height();
        // The caption's text from x = 8, as wide as its advance, inside the caption's height.
        const QRect text = inked(QRect(at, QSize(w - 24, h)),
                                 qelv::veltra::toQColor(cap->TextColor()).rgb(), 150);
        ASSERT_FALSE(text.isEmpty()) << g->Caption().toStdString();
        // The text starts near x = 8, is about the font's advance wide, and stays strictly inside
        // the caption's top and bottom rows.
        EXPECT_NEAR(text.left() - at.x(), 8, 2);
        EXPECT_NEAR(text.width(), QFontMetrics(cap->font()).horizontalAdvance(g->Caption()), 4);
        EXPECT_GT(text.top(), at.y());
        EXPECT_LT(text.bottom(), at.y() + h - 1);
        // The circle button in the bar's colour at Width - 20.
        EXPECT_EQ(shot.pixel(at.x() + w - 20 + 2, at.y() + (h - 15) / 2 + 7),
                  qelv::veltra::toQColor(f.bar->Color()).rgb());
    }

    // The opened group shows its four rows of 22 pixels, each with text.
    TVirtualStringTree *tree = f.groups[1]->VirtualStringTree();
    const QPoint treeAt = tree->mapTo(f.bar.get(), QPoint(0, 0));
    // Each 22-pixel band must hold dark text, centred within 3 pixels of the band's middle.
    for (int row = 0; row < 4; ++row) {
        const QRect band(treeAt.x(), treeAt.y() + row * 22, tree->width(), 22);
        const QRect ink = inked(band, qRgb(0, 0, 0), 200);
        ASSERT_FALSE(ink.isEmpty()) << row;
        EXPECT_NEAR(ink.center().y(), band.center().y(), 3) << row;
    }
}
