/*
 * Checks TVeltaEdit by sending real focus, key, mouse and enter/leave events to it in an offscreen
 * window: numeric formatting, the key filter, value parsing, click selection, Enter navigation,
 * border colours and exceptions thrown by handlers. gtest builds a new fixture for each test, and
 * SetUp places two edits in that window. Focus goes to the second edit, so the first starts
 * unfocused. Most tests switch the first edit between its formatted and bare text by moving focus
 * between edit and next. Colours are read from grab() images.
 */
#include "qelv/veltra/veltaedit.h"

#include "veltra_testsupport.h"

#include "qelv/core/notifier.h"

#include <QClipboard>
#include <QTest>

#include <stdexcept>

using namespace qelv::veltra;
using qelv::veltra::test::grabbed;
using qelv::veltra::test::PaintCounter;
using qelv::veltra::test::pixel;

namespace {

// Fixture with two stacked edits. edit is the widget under test, and next gives focus somewhere
// else to go.
class VeltaEditTest : public qelv::veltra::test::WidgetTest
{
protected:
    // next takes the focus last, so edit starts unfocused and shows its formatted text.
    // ASSERT_TRUE ends the test when the window never becomes active, because focus changes and
    // key events need an active window.
    void SetUp() override
    {
        window.resize(300, 100);
        edit = new TVeltaEdit(&window);
        edit->move(10, 10);
        next = new TVeltaEdit(&window);
        next->move(10, 50);
        ASSERT_TRUE(qelv::veltra::test::showActive(window));
        next->setFocus();
    }

    QWidget window;
    TVeltaEdit *edit = nullptr;
    TVeltaEdit *next = nullptr;
};

} // namespace

TEST_F(VeltaEditTest, NumericStylesFormatAwayAndBareWhileTyping)
{
    // shown is the text while the edit is unfocused, and focused is the text while it has the
    // focus.
    struct Case
    {
        TInputStyle style;
        int decimals;
        double value;
        const char16_t *shown, *focused;
    } cases[] = {
        {TInputStyle::IsCurrency, 2, 1234.5, u"￥1234.50", u"1234.50"},
        {TInputStyle::ISPercent, 1, 12, u"12.0%", u"12.0"},
        {TInputStyle::ISNumber, 0, 7.5, u"8", u"8"},
        {TInputStyle::ISNumber, 3, 0.0005, u"0.001", u"0.001"},
        {TInputStyle::IsCurrency, 2, 0.125, u"￥0.13", u"0.13"},
    };
    // Each case sets style, decimals and value and then goes unfocused, focused and unfocused
    // again. For example, IsCurrency with 2 decimals turns 1234.5 into ￥1234.50 and then into
    // 1234.50. ISNumber with 0 decimals shows 7.5 as 8, and IsCurrency with 2 decimals shows 0.125
    // as ￥0.13.
    for (const Case &c : cases) {
        edit->SetInputStyle(c.style);
        edit->SetDecimalLength(c.decimals);
        edit->SetValue(c.value);
        EXPECT_EQ(edit->text(), QString::fromUtf16(c.shown));
        // Taking the focus drops the currency sign or percent sign but keeps the rounded decimals.
        edit->setFocus();
        EXPECT_EQ(edit->text(), QString::fromUtf16(c.focused));
        next->setFocus();
        EXPECT_EQ(edit->text(), QString::fromUtf16(c.shown));
    }
    // Switching back to text empties the edit; SetValue then touches nothing.
    edit->SetInputStyle(TInputStyle::ISText);
    EXPECT_EQ(edit->text(), QString());
    // The value is saved here so the test can show that SetValue on a text-style edit leaves both
    // Value and the typed text alone.
    const double before = edit->Value();
    edit->setText(QStringLiteral("abc"));
    edit->SetValue(99);
    EXPECT_EQ(edit->Value(), before);
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
}

// Clearing the text while focused and then leaving must give the formatted zero "0" and a Value of
// 0, not an empty edit.
TEST_F(VeltaEditTest, ClearedNumberLeavesAsFormattedZero)
{
    edit->SetInputStyle(TInputStyle::ISNumber);
    edit->SetValue(42);
    edit->setFocus();
    edit->clear();
    next->setFocus();
    EXPECT_EQ(edit->text(), QStringLiteral("0"));
    EXPECT_EQ(edit->Value(), 0.0);
}

TEST_F(VeltaEditTest, KeyFilterTakesDigitsAndOnePoint)
{
    edit->SetInputStyle(TInputStyle::ISNumber);
    edit->SetDecimalLength(2);
    edit->setFocus();
    // selectAll makes the typed keys replace the formatted text instead of adding to it.
    edit->selectAll();
    // From "1a2-.3.4+" only 1, 2, the first '.', 3 and 4 get through, which gives "12.34".
    // Letters, signs and the second point are dropped.
    QTest::keyClicks(edit, QStringLiteral("1a2-.3.4+"));
    EXPECT_EQ(edit->text(), QStringLiteral("12.34"));
    EXPECT_DOUBLE_EQ(edit->Value(), 12.34);
    // Value follows the text while typing: removing the trailing 4 gives 12.3 without leaving the
    // edit.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_DOUBLE_EQ(edit->Value(), 12.3);
    // Plain text style takes anything.
    next->SetInputStyle(TInputStyle::ISText);
    next->setFocus();
    QTest::keyClicks(next, QStringLiteral("a-1.2.3"));
    EXPECT_EQ(next->text(), QStringLiteral("a-1.2.3"));
}

TEST_F(VeltaEditTest, TextThatIsNoNumberKeepsThePreviousValue)
{
    edit->SetInputStyle(TInputStyle::IsCurrency);
    edit->SetDecimalLength(2);
    edit->SetValue(5.25);
    edit->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("."));
    edit->selectAll();
    // Ctrl+V pastes through the key path, and paste() below pastes directly. The test checks both
    // ways in.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier); // a lone "."
    EXPECT_EQ(edit->text(), QStringLiteral("."));
    // A lone "." does not parse as a number, so Value keeps 5.25 even though the text shows ".".
    EXPECT_DOUBLE_EQ(edit->Value(), 5.25);
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    edit->selectAll();
    edit->paste();
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(edit->Value(), 5.25);
    next->setFocus();
    // Leaving the edit reformats from the kept Value, not from the text "abc".
    EXPECT_EQ(edit->text(), QStringLiteral("￥5.25"));
}

TEST_F(VeltaEditTest, FirstClickSelectsAllThenPlacesTheCaret)
{
    edit->setText(QStringLiteral("hello"));
    // Shift+Tab from next gives edit the focus by keyboard. deselect then clears any selection
    // that came with it, so the first mouse click starts from no selection.
    QTest::keyClick(next, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(edit->hasFocus());
    edit->deselect();
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("hello"));
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(edit->selectedText(), QString());
}

TEST_F(VeltaEditTest, EnterMovesToTheNextControl)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(next->hasFocus());
    // With tab-on-Enter turned off, Return leaves the focus where it is.
    edit->SetTabOnEnter(false);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(VeltaEditTest, BorderColourFollowsStateAndSides)
{
    const TColor hot = RGB(255, 0, 0), cold = RGB(0, 0, 255), off = RGB(0, 255, 0);
    edit->SetBorderColor(hot);
    edit->SetUnfocusedColor(cold);
    edit->SetDisableColor(off);
    const int w = edit->width(), h = edit->height();
    // Unfocused and not hovered, both corners use the unfocused colour.
    EXPECT_EQ(pixel(grabbed(*edit), 0, 0), cold);
    EXPECT_EQ(pixel(grabbed(*edit), w - 1, h - 1), cold);
    // QEnterEvent takes the local, scene and global positions. Sending it directly marks the edit
    // as hot without moving a real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QCoreApplication::sendEvent(edit, &enter);
    EXPECT_EQ(pixel(grabbed(*edit), 0, h / 2), hot);
    edit->setFocus();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(edit, &leave);
    // With the focus, the border stays at the hot colour after the pointer leaves.
    EXPECT_EQ(pixel(grabbed(*edit), 0, h / 2), hot); // focused: still hot
    next->setFocus();
    EXPECT_EQ(pixel(grabbed(*edit), 0, h / 2), cold);
    // A disabled edit uses the disabled colour even while entered.
    edit->setEnabled(false);
    QCoreApplication::sendEvent(edit, &enter);
    EXPECT_EQ(pixel(grabbed(*edit), 0, h / 2), off);
    edit->setEnabled(true);
    // Leave clears the hot state, so the side-line check below sees the unfocused colour.
    QCoreApplication::sendEvent(edit, &leave);

    // With only the top and bottom lines set, the left and right edge pixels show the palette's
    // Base colour.
    edit->SetSideLines(SL_TOP | SL_BUTTOM);
    const QImage img = grabbed(*edit);
    const TColor base = fromQColor(edit->palette().color(QPalette::Base));
    EXPECT_EQ(pixel(img, w / 2, 0), cold);
    EXPECT_EQ(pixel(img, w / 2, h - 1), cold);
    EXPECT_EQ(pixel(img, 0, h / 2), base);
    EXPECT_EQ(pixel(img, w - 1, h / 2), base);
}

TEST_F(VeltaEditTest, ColourSettersRepaint)
{
    PaintCounter counter;
    edit->installEventFilter(&counter);
    // Flushing pending paints first means the count covers only the repaint caused by each setter.
    QCoreApplication::processEvents();
    for (auto set : {&TVeltaEdit::SetBorderColor, &TVeltaEdit::SetUnfocusedColor,
                     &TVeltaEdit::SetDisableColor}) {
        counter.count = 0;
        (edit->*set)(RGB(1, 2, 3));
        QCoreApplication::processEvents();
        EXPECT_GE(counter.count, 1);
    }
    // A changed unfocused colour shows up at the corner pixel after the event loop runs.
    edit->SetUnfocusedColor(RGB(9, 9, 9));
    QCoreApplication::processEvents();
    EXPECT_EQ(pixel(grabbed(*edit), 0, 0), RGB(9, 9, 9));
}

TEST_F(VeltaEditTest, ExceptionsFromNotificationHandlersStayInside)
{
    QObject::connect(edit, &TVeltaEdit::OnMouseMoveIn,
                     [](QObject *) { throw std::runtime_error("edit handler failed"); });
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QCoreApplication::sendEvent(edit, &enter);
    // The exception thrown in the handler does not escape sendEvent. Its message ends up in
    // qelv::lastNotice().
    EXPECT_NE(qelv::lastNotice().find("edit handler failed"), std::string::npos);
    // The hot state is still set even though the OnMouseMoveIn handler threw.
    EXPECT_TRUE(edit->Hot());
}
