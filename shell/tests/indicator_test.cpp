/*
 * Tests the frame animator by stepping it with tick() instead of waiting on its timer. It checks
 * that frames advance in order and that the interval after the last frame becomes the pause before
 * repeating. It also checks that the control stays the size of one image, that an index past the
 * end starts again at frame 0, and that a freed image list leaves the animator drawing nothing.
 */
#include "indicator.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace qelv::shell;

namespace {

std::unique_ptr<TCustomImageList> frames(int count)
{
    auto list = std::make_unique<TCustomImageList>(16, 16);
    for (int i = 0; i < count; ++i) {
        QPixmap pm(16, 16);
        // Each frame gets its own red level (0, 60, 120, 180 for four), so the frames differ.
        pm.fill(QColor(i * 60, 0, 0));
        list->Add(pm);
    }
    return list;
}

} // namespace

TEST(Indicator, FramesInTurnThenThePauseBeforeRepeating)
{
    auto list = frames(4);
    TVornAnimator a;
    // The test drives every frame change itself through tick().
    a.setAnimate(false);
    a.setDelay(100);
    a.setDelayUntilRepeat(1000);
    a.setImageList(list.get());
    EXPECT_EQ(a.size(), QSize(16, 16));
    std::vector<int> changes;
    a.OnFrameChange = [&](TVornAnimator *, int frame) { changes.push_back(frame); };
    std::vector<int> intervals;
    for (int i = 0; i < 5; ++i) {
        a.tick();
        intervals.push_back(a.interval());
    }
    EXPECT_EQ(changes, (std::vector<int>{0, 1, 2, 3, 0}));
    // Frame 3 is the last of four, so the interval after it is the 1000 repeat delay; frame 0 then
    // returns to 100.
    EXPECT_EQ(intervals, (std::vector<int>{100, 100, 100, 1000, 100}));
    // The control keeps the size of one image.
    a.show();
    a.resize(40, 40);
    EXPECT_EQ(a.size(), QSize(16, 16));
}

TEST(Indicator, IndexPastTheEndSameFrameAndAFreedList)
{
    auto list = frames(1);
    TVornAnimator a;
    a.setAnimate(false);
    a.setImageList(list.get());
    int fired = 0;
    a.OnFrameChange = [&](TVornAnimator *, int) { ++fired; };
    a.tick();
    a.tick();
    EXPECT_EQ(fired, 1); // one image: the same frame again does not fire

    auto four = frames(4);
    a.setImageList(four.get());
    // Index 9 is past the end of four frames, so the next tick draws frame 0.
    a.setImageIndex(9);
    a.tick();
    EXPECT_EQ(a.lastDrawn(), 0);
    a.setAnimate(true);
    // Freeing the list empties the animator's ImageList() while Animate() stays true.
    four.reset();
    EXPECT_EQ(a.ImageList(), nullptr);
    EXPECT_TRUE(a.Animate());
    a.tick(); // draws nothing
    EXPECT_EQ(a.lastDrawn(), 0);
}
