/*
 * Checks TVeltraComboBox in a fixture window that holds two boxes: the first has two items and the
 * second starts with focus, so focus can be moved on and off the box under test. Most checks read
 * pixels from grabbed images to pin frame, button, separator and arrow colours in the idle, hot
 * and disabled states. Other tests cover repainting after each colour setter, drop-down width
 * fitting, hint text and the hint window, Enter moving focus, and pointer moves driving the hot
 * state. The focus checks rely on SetUp having shown the window as active.
 */
#include "qelv/veltra/veltracombobox.h"

#include "veltra_testsupport.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

using namespace qelv::veltra;
using qelv::veltra::test::grabbed;
using qelv::veltra::test::PaintCounter;
using qelv::veltra::test::pixel;

namespace {

class ComboBoxTest : public qelv::veltra::test::WidgetTest
{
protected:
    void SetUp() override
    {
        window.resize(300, 120);
        combo = new TVeltraComboBox(&window);
        combo->setGeometry(10, 10, 120, 22);
        combo->addItems({QStringLiteral("2025"), QStringLiteral("2026")});
        next = new TVeltraComboBox(&window);
        next->setGeometry(10, 50, 120, 22);
        // ASSERT ends SetUp at once if the window cannot be made active, because the focus checks
        // below could not pass without it.
        ASSERT_TRUE(qelv::veltra::test::showActive(window));
        // Focus starts on the second box, so the box under test begins unfocused and not hot.
        next->setFocus();
    }

    QWidget window;
    TVeltraComboBox *combo = nullptr;
    TVeltraComboBox *next = nullptr;
};

} // namespace

TEST_F(ComboBoxTest, BordersAndButtonByState)
{
    // w and h repeat the geometry set in SetUp, so every coordinate below counts from the box's
    // own top-left corner.
    const int w = 120, h = 22, t = 16;
    const QImage idle = grabbed(*combo);
    EXPECT_EQ(pixel(idle, 0, 0), ColorToRGB(cl3DLight));  // outer frame
    EXPECT_EQ(pixel(idle, 1, 5), RGB(0, 0, 128));         // border
    EXPECT_EQ(pixel(idle, 60, h - 1), RGB(0, 0, 128));    // border, extended one row down
    EXPECT_EQ(pixel(idle, w - 4, 4), RGB(188, 188, 222)); // button, not hot
    // Worked number: (120 - 2) - 16 - 1 + 5 = 106, the column where the idle separator is
    // expected.
    const int sep = (w - 2) - t - 1 + 5;
    EXPECT_EQ(pixel(idle, sep, 6), RGB(0, 0, 128));         // separator
    EXPECT_EQ(pixel(idle, sep - 2, 6), RGB(255, 255, 255)); // strip in the control's colour
    // Along row 10 the arrow is black from x = 110 to 114 and not at 115, which pins its width;
    // (112, 12) checks a lower point.
    EXPECT_EQ(pixel(idle, w - 10, 10), clBlack);            // arrow, five pixels wide
    EXPECT_EQ(pixel(idle, w - 6, 10), clBlack);
    EXPECT_NE(pixel(idle, w - 5, 10), clBlack);
    EXPECT_EQ(pixel(idle, w - 8, 12), clBlack);

    // The select border colour is set before entering, so the hot frame can be told apart by this
    // value.
    combo->SetSelectBorderColor(RGB(255, 153, 0));
    // Sending the enter event directly makes the box hot without moving the real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QCoreApplication::sendEvent(combo, &enter);
    const QImage hot = grabbed(*combo);
    EXPECT_EQ(pixel(hot, 1, 5), RGB(255, 153, 0));
    EXPECT_EQ(pixel(hot, w - 4, 4), RGB(141, 141, 199));
    EXPECT_EQ(pixel(hot, sep - 1, 6), RGB(0, 0, 128)); // button one pixel wider
    EXPECT_EQ(pixel(hot, sep, 6), RGB(141, 141, 199));
    // Focus is given before Leave, so the test can show that a focused box stays hot after the
    // pointer leaves.
    combo->setFocus();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(combo, &leave);
    EXPECT_TRUE(combo->Hot()); // focused: keeps the hot colours
    // Once the pointer has left, only the loss of focus clears the hot state.
    next->setFocus();
    EXPECT_FALSE(combo->Hot());

    combo->setEnabled(false);
    const QImage off = grabbed(*combo);
    EXPECT_EQ(pixel(off, 1, 5), RGB(128, 128, 128));
    EXPECT_EQ(pixel(off, w - 4, 4), RGB(128, 128, 128));
    EXPECT_EQ(pixel(off, w - 10, 10), clBlack);
}

TEST_F(ComboBoxTest, ColourSettersRepaint)
{
    // The counter is installed as an event filter, and each setter must cause at least one paint.
    PaintCounter counter;
    combo->installEventFilter(&counter);
    // Paints still pending from showing the window are flushed first, so each setter's count
    // starts clean.
    QCoreApplication::processEvents();
    for (auto set :
         {&TVeltraComboBox::SetSelectBorderColor, &TVeltraComboBox::SetSelectButtonColor,
          &TVeltraComboBox::SetUnSelectBorderColor, &TVeltraComboBox::setUnSelectButtonColor,
          &TVeltraComboBox::SetDisableColor, &TVeltraComboBox::SetOutBackGroudColor}) {
        counter.count = 0;
        (combo->*set)(RGB(7, 7, 7));
        QCoreApplication::processEvents();
        EXPECT_GE(counter.count, 1);
    }
    // After all six setters have run with RGB(7, 7, 7), the outer frame pixel and a button pixel
    // both show that value.
    EXPECT_EQ(pixel(grabbed(*combo), 0, 0), RGB(7, 7, 7));
    EXPECT_EQ(pixel(grabbed(*combo), 116, 4), RGB(7, 7, 7));
}

TEST_F(ComboBoxTest, DropDownWidthFitsTheFirstLongestItem)
{
    combo->clear();
    combo->addItems({QStringLiteral("a"), QStringLiteral("WWWW"), QStringLiteral("ab"),
                     QStringLiteral("iiii")});
    combo->SetAutoCalDropArrayWidth(true);
    const QFontMetrics fm(combo->font());
    // The expected width is the advance of "WWWW" in the box's own font plus 5 plus 16.
    EXPECT_EQ(combo->DropDownWidth(), fm.horizontalAdvance(QStringLiteral("WWWW")) + 5 + 16);
    EXPECT_EQ(combo->view()->minimumWidth(), combo->DropDownWidth());

    combo->clear();
    combo->SetAutoCalDropArrayWidth(true);
    // With no items, the width falls back to 5 + 16 = 21.
    EXPECT_EQ(combo->DropDownWidth(), 5 + 16);

    // With the hint active as well, the first focus switches the fitting off.
    next->SetActiveHintWhenHidden(true);
    next->SetAutoCalDropArrayWidth(true);
    // Focusing combo and then next gives next a focus-in, and that turns its width fitting off.
    combo->setFocus();
    next->setFocus();
    EXPECT_FALSE(next->AutoCalDropArrayWidth());
}

TEST_F(ComboBoxTest, HintTextWithCompanionEntries)
{
    combo->clear();
    combo->addItems({QStringLiteral("110101"), QStringLiteral("110102")});
    // There is one companion entry for two items, so item 1 has none.
    combo->SetRelateItems({QStringLiteral("东城区")});
    // Until SetShowRelateItems is on, the hint is just the item text.
    EXPECT_EQ(combo->HintText(0), QStringLiteral("110101"));
    combo->SetShowRelateItems(true);
    combo->SetItemsHeaderWord(QStringLiteral("H1"));
    combo->SetRelateItemsHeaderWord(QStringLiteral("H2"));
    // Each part is wrapped in its header word and brackets, and four spaces separate the two
    // parts.
    EXPECT_EQ(combo->HintText(0), QStringLiteral("H1[110101]    H2[东城区]"));
    EXPECT_EQ(combo->HintText(1), QStringLiteral("110102")); // no companion entry
}

TEST_F(ComboBoxTest, HintShowsForAClippedHighlightedItem)
{
    combo->clear();
    // One short item and one of 40 wide characters, so only the second is clipped in the popup.
    combo->addItems({QStringLiteral("短"), QString(40, u'长')});
    combo->SetActiveHintWhenHidden(true);
    // The popup must be open; highlighted is emitted directly instead of moving through the list.
    combo->showPopup();
    emit combo->highlighted(0);
    EXPECT_EQ(combo->HintWindow(), nullptr); // fits
    emit combo->highlighted(1);
    ASSERT_NE(combo->HintWindow(), nullptr);
    EXPECT_EQ(combo->HintWindow()->text(), QString(40, u'长'));
    // Closing the popup removes the hint window.
    combo->hidePopup();
    EXPECT_EQ(combo->HintWindow(), nullptr);
}

TEST_F(ComboBoxTest, EnterMovesToTheNextControl)
{
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_TRUE(next->hasFocus());
}

// The real mouse path: moving the pointer over the box and away makes it hot and cold again.
TEST_F(ComboBoxTest, PointerMovesDriveTheHotState)
{
    QObject *in = nullptr;
    QObject::connect(combo, &TVeltraComboBox::OnMouseMoveIn, [&](QObject *s) { in = s; });
    // The pointer is first moved to a point outside both boxes, so the next move counts as a real
    // entry.
    QTest::mouseMove(&window, QPoint(250, 100));
    QTest::mouseMove(combo, QPoint(20, 10));
    // qWaitFor polls for up to 20000 ms, because real pointer moves reach the box through the
    // event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo->Hot(); }, 20000));
    EXPECT_EQ(in, combo);
    QTest::mouseMove(&window, QPoint(250, 100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !combo->Hot(); }, 20000));
}
