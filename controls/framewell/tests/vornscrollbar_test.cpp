#include "qelv/framewell/vornscrollbar.h"

#include "qtenv.h"

#include <QFrame>
#include <QHoverEvent>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace qelv::framewell;
using test::pixelOf;

namespace {

struct ScrollFixture
{
    QWidget owner;
    TVornScrollBar bar{&owner, Qt::Vertical};
    int realigns = 0;
    ScrollFixture()
    {
        owner.resize(100, 200);
        bar.realignOwner = [this] { ++realigns; };
    }
};

} // namespace

TEST(VornScrollBar, UpdateSetsRangeAndPositionIsClamped)
{
    ScrollFixture f;
    f.bar.Update(false, false, 500);
    EXPECT_EQ(f.bar.scrollInfo(), (ScrollInfo{0, 500, 201, 0, 0}));
    EXPECT_TRUE(f.bar.scrollBarShowing());
    EXPECT_EQ(f.bar.pageIncrement(), 180);
    EXPECT_EQ(f.bar.ControlSize(false, true), 200 - 16);

    f.bar.SetPosition(1000);
    EXPECT_EQ(f.bar.Position(), 500 - 201);
    EXPECT_EQ(f.realigns, 1);
    f.bar.SetPosition(-5);
    EXPECT_EQ(f.bar.Position(), 0);

    // A range the page covers: the position goes back to 0 and stays there.
    f.bar.SetPosition(40);
    f.bar.Update(false, false, 150);
    EXPECT_EQ(f.bar.Position(), 0);
    EXPECT_FALSE(f.bar.scrollBarShowing());
    f.bar.SetPosition(50);
    EXPECT_EQ(f.bar.Position(), 0);

    // Arrow and thumb sizes apply at the next Update; 0 keeps the system default.
    EXPECT_EQ(f.bar.appliedButtonSize(), 0);
    f.bar.SetButtonSize(10);
    f.bar.SetThumbSize(12);
    EXPECT_EQ(f.bar.appliedButtonSize(), 0);
    f.bar.Update(false, false, 150);
    EXPECT_EQ(f.bar.appliedButtonSize(), 10);
    EXPECT_EQ(f.bar.appliedThumbSize(), 12);
}

TEST(VornScrollBar, ScrollMessages)
{
    ScrollFixture f;
    f.bar.Update(false, false, 1000);
    const struct
    {
        ScrollCode code;
        int from, to;
    } cases[] = {
        {ScrollCode::SB_LINEDOWN, 0, 8},    {ScrollCode::SB_LINEUP, 20, 12},
        {ScrollCode::SB_PAGEDOWN, 0, 200},  {ScrollCode::SB_PAGEUP, 100, 0},
        {ScrollCode::SB_BOTTOM, 0, 799},    {ScrollCode::SB_TOP, 300, 0},
        {ScrollCode::SB_ENDSCROLL, 30, 30},
    };
    for (const auto &c : cases) {
        f.bar.SetPosition(c.from);
        f.bar.ScrollMessage(c.code);
        EXPECT_EQ(f.bar.Position(), c.to) << int(c.code);
    }

    // Dragging the thumb moves the position only with Tracking; the release always does.
    f.bar.SetPosition(0);
    QScrollBar *sb = f.bar.scrollBar();
    sb->setSliderDown(true);
    sb->setSliderPosition(120);
    EXPECT_EQ(f.bar.Position(), 0);
    sb->setSliderDown(false);
    EXPECT_EQ(f.bar.Position(), 120);
    f.bar.SetTracking(true);
    sb->setSliderDown(true);
    sb->setSliderPosition(150);
    EXPECT_EQ(f.bar.Position(), 150);
    sb->setSliderDown(false);
}

TEST(VornScrollBar, SmoothLinesMoveInSteps)
{
    for (auto [increment, realigns] : {std::pair(8, 4), std::pair(10, 5)}) {
        ScrollFixture f;
        f.bar.Update(false, false, 1000);
        f.bar.SetSmooth(true);
        f.bar.SetIncrement(increment);
        f.realigns = 0;
        f.bar.ScrollMessage(ScrollCode::SB_LINEDOWN);
        EXPECT_EQ(f.bar.Position(), increment);
        EXPECT_EQ(f.realigns, realigns); // 4 steps of 2, plus the remainder for 10
    }
}

namespace {

// Top and length of the thumb in column x: the run of pixels off the track colour between the
// arrow buttons.
std::pair<int, int> thumbIn(const QImage &img, int x, int arrow, TColor track)
{
    int top = -1, length = 0;
    for (int y = arrow; y < img.height() - arrow; ++y) {
        if (pixelOf(img, x, y) == track)
            continue;
        if (top < 0)
            top = y;
        ++length;
    }
    return {top, length};
}

void hover(QWidget *w, QPoint at)
{
    QHoverEvent move(QEvent::HoverMove, at, w->mapToGlobal(at), QPoint(-1, -1));
    QCoreApplication::sendEvent(w, &move);
}

} // namespace

TEST(VornScrollBar, SizesAndStylesTakeEffectOnTheBar)
{
    ScrollFixture f;
    QScrollBar *sb = f.bar.scrollBar();
    f.owner.show();
    f.bar.Update(false, false, 1000);
    sb->setGeometry(0, 0, 16, 200);
    sb->show();
    f.bar.SetPosition(400);
    const TColor track = RGB(161, 201, 224);
    const auto rgb = [](TColor c) { return qelv::veltra::ColorToRGB(c); };

    // By default 16-pixel arrows and a thumb in proportion: 168 * 201 / (800 + 201) = 33.
    QImage img = sb->grab().toImage();
    EXPECT_EQ(thumbIn(img, 8, 16, track), std::make_pair(16 + 68, 33)); // 135 * 400 / 800 rounded
    EXPECT_EQ(pixelOf(img, 8, 15), rgb(cl3DDkShadow)); // the arrow button's lower edge
    EXPECT_EQ(pixelOf(img, 8, 16), track);

    f.bar.SetThumbSize(30);
    f.bar.SetButtonSize(10);
    f.bar.Update(false, false, 1000);
    img = sb->grab().toImage();
    EXPECT_EQ(thumbIn(img, 8, 10, track), std::make_pair(10 + 75, 30));
    EXPECT_EQ(pixelOf(img, 8, 9), rgb(cl3DDkShadow));
    EXPECT_EQ(pixelOf(img, 8, 10), track);
    EXPECT_EQ(pixelOf(img, 8, 190), rgb(cl3DLight)); // the lower arrow starts at 200 - 10
    // The bar's own hit test follows: a click on the track below the thumb pages down.
    f.bar.SetPosition(0);
    QTest::mouseClick(sb, Qt::LeftButton, {}, QPoint(8, 150));
    EXPECT_EQ(f.bar.Position(), f.bar.ControlSize(true, false));

    // Each mode looks different at the up arrow, and again while the mouse is over it.
    const struct
    {
        TScrollBarStyle style;
        TColor corner, inside, hotInside;
    } cases[] = {
        {TScrollBarStyle::ssRegular, rgb(cl3DLight), rgb(clBtnHighlight), rgb(clBtnHighlight)},
        {TScrollBarStyle::ssFlat, rgb(clBtnShadow), rgb(clBtnFace), rgb(clBtnHighlight)},
        {TScrollBarStyle::ssHotTrack, track, track, rgb(clHighlight)},
    };
    for (const auto &c : cases) {
        f.bar.SetStyle(c.style);
        f.bar.Update(false, false, 1000);
        hover(sb, QPoint(8, 100)); // away from the arrow
        img = sb->grab().toImage();
        EXPECT_EQ(pixelOf(img, 0, 0), c.corner) << int(c.style);
        EXPECT_EQ(pixelOf(img, 1, 1), c.inside) << int(c.style);
        EXPECT_EQ(pixelOf(img, 7, 3), rgb(clBtnText)) << int(c.style); // the arrow's tip
        hover(sb, QPoint(8, 5));
        img = sb->grab().toImage();
        EXPECT_EQ(pixelOf(img, 1, 1), c.hotInside) << int(c.style);
    }
    EXPECT_EQ(pixelOf(img, 7, 3), rgb(qelv::veltra::clHighlightText)); // inverted while hot
}

TEST(VornScrollBar, VisibilityAndTheOtherBar)
{
    ScrollFixture f;
    f.bar.Update(false, false, 150);
    EXPECT_FALSE(f.bar.IsScrollBarVisible()); // the page covers the range
    f.bar.Update(false, false, 1000);
    EXPECT_TRUE(f.bar.IsScrollBarVisible());
    f.bar.SetVisible(false);
    EXPECT_FALSE(f.bar.IsScrollBarVisible());
    EXPECT_EQ(f.bar.GetScrollPos(), 0);

    // A shown horizontal bar and a framed owner change the size the page is measured from.
    EXPECT_EQ(f.bar.ControlSize(false, false), 200);
    auto *other = new QScrollBar(Qt::Horizontal, &f.owner);
    other->show();
    EXPECT_EQ(f.bar.ControlSize(false, false), 200 + 16);
    EXPECT_EQ(f.bar.ControlSize(false, true), 200);
    EXPECT_EQ(f.bar.ControlSize(true, true), 200);

    QFrame framed;
    framed.setFrameShape(QFrame::Box);
    framed.resize(100, 200);
    TVornScrollBar inFrame(&framed, Qt::Vertical);
    EXPECT_EQ(inFrame.ControlSize(false, true), 198 - (16 - 1));
}

namespace {
class ThrowingButton : public TVornSpeedButton
{
public:
    void Click() override { throw std::runtime_error("click failed"); }
};
} // namespace

TEST(VornSpeedButton, RepeatsWhileHeldAndStopsOnFailure)
{
    TVornSpeedButton button;
    button.resize(40, 20);
    button.show();
    EXPECT_EQ(button.InitialDelay(), 400);
    EXPECT_EQ(button.Delay(), 100);
    EXPECT_EQ(button.SpeedStyle(), unsigned(TVornSpeedButton::rfAllowTimer));
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });

    button.SetInitialDelay(120);
    button.SetDelay(40);
    QTest::mousePress(&button, Qt::LeftButton);
    ASSERT_NE(button.repeatTimer(), nullptr);
    EXPECT_TRUE(button.repeatTimer()->isActive());
    EXPECT_EQ(button.repeatTimer()->interval(), 120);
    EXPECT_EQ(clicks, 0);
    // The first repeat comes after the initial delay; from then on the timer runs at the delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks >= 1; }, 20000));
    EXPECT_EQ(button.repeatTimer()->interval(), 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks >= 3; }, 20000));
    const int held = clicks;
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, held + 1); // the release over the button clicks once more
    EXPECT_FALSE(button.repeatTimer()->isActive());

    ThrowingButton failing;
    failing.resize(40, 20);
    failing.show();
    QTest::mousePress(&failing, Qt::LeftButton);
    EXPECT_THROW(failing.TimerExpired(), std::runtime_error);
    EXPECT_FALSE(failing.repeatTimer()->isActive());
    QTest::mouseRelease(&failing, Qt::LeftButton, {}, QPoint(-5, -5));
}
