/*
 * Tests the bordered list box, memo and rich edit, which share one shown window per test. Frame
 * pixels are checked as the mouse enters, focus moves and a control is disabled or made
 * borderless. Other tests cover the memo's Enter key, the sender passed by the mouse-in and
 * mouse-out signals, and rich-edit highlighting by case-sensitive word and by line-and-column
 * range, including which range is remembered. The last tests check that exceptions thrown by
 * signal handlers are reported instead of escaping the event loop, and that border setters lead to
 * paints.
 */
#include "qelv/veltra/bordercontrols.h"

#include "veltra_testsupport.h"

#include "qelv/core/notifier.h"

#include <QTest>
#include <QTextBlock>

#include <stdexcept>

using namespace qelv::veltra;
using qelv::veltra::test::grabbed;
using qelv::veltra::test::pixel;

namespace {

class BorderControlsTest : public qelv::veltra::test::WidgetTest
{
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        // This Color value is what the borderless list is expected to show in place of a frame.
        window.setProperty("Color", uint(RGB(10, 20, 30)));
        list = new TVeltraListBox(&window);
        list->setGeometry(10, 10, 120, 80);
        list->addItems({QStringLiteral("一"), QStringLiteral("二")});
        memo = new TVeltraMemo(&window);
        memo->setGeometry(150, 10, 120, 80);
        rich = new TVeltraRIchEdit(&window);
        rich->setGeometry(10, 120, 300, 120);
        // Focus and hover checks need a live, active window, so setup stops here if showing fails.
        ASSERT_TRUE(qelv::veltra::test::showActive(window, true));
    }

    QWidget window;
    TVeltraListBox *list = nullptr;
    TVeltraMemo *memo = nullptr;
    TVeltraRIchEdit *rich = nullptr;
};

QTextCharFormat formatAt(QTextEdit *e, int pos)
{
    QTextCursor c(e->document());
    // QTextCursor::charFormat gives the format of the character before the cursor, so the cursor
    // goes one past pos to read the character at pos.
    c.setPosition(pos + 1);
    return c.charFormat();
}

} // namespace

TEST_F(BorderControlsTest, BorderColourByState)
{
    const TColor sel = RGB(200, 0, 0), unf = RGB(0, 0, 200), dis = RGB(0, 200, 0);
    list->SetSelectBorderColor(sel);
    list->SetUnfocuseBorderColor(unf);
    list->SetDisableBorderColor(dis);
    // (0,0) and (119,79) are opposite corners of the 120×80 list's frame; with no hover or focus,
    // the unfocused colour is used.
    EXPECT_EQ(pixel(grabbed(*list), 0, 0), unf);
    EXPECT_EQ(pixel(grabbed(*list), 119, 79), unf);
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list, &enter);
    // The enter event makes the list hot, so the frame takes the select colour; focus alone does
    // the same below.
    EXPECT_EQ(pixel(grabbed(*list), 0, 40), sel);
    QCoreApplication::sendEvent(list, &leave);
    list->setFocus();
    EXPECT_EQ(pixel(grabbed(*list), 60, 0), sel);
    list->clearFocus();
    list->setEnabled(false);
    QCoreApplication::sendEvent(list, &enter);
    EXPECT_EQ(pixel(grabbed(*list), 0, 40), dis); // disabled wins over the mouse
    QCoreApplication::sendEvent(list, &leave);
    list->setEnabled(true);
    list->SetBorderStyle(TBorderStyle::bsNone);
    EXPECT_EQ(pixel(grabbed(*list), 0, 40), RGB(10, 20, 30)); // the parent's colour

    // Defaults: the select colour RGB(128, 128, 0), clBackground otherwise.
    EXPECT_EQ(memo->SelectBorderColor(), RGB(128, 128, 0));
    EXPECT_EQ(pixel(grabbed(*memo), 0, 0), ColorToRGB(clBackground));
    rich->SetUnfocuseBorderColor(RGB(1, 2, 3));
    // (299, 60) lies on the right edge of the 300-pixel-wide rich edit.
    EXPECT_EQ(pixel(grabbed(*rich), 299, 60), RGB(1, 2, 3));
}

TEST_F(BorderControlsTest, MouseNotificationsCarryTheSender)
{
    QObject *in = nullptr, *out = nullptr;
    // The signals pass the emitting control, so the captured sender must be the memo itself.
    QObject::connect(memo, &TVeltraMemo::OnMouseMoveIn, [&](QObject *s) { in = s; });
    QObject::connect(memo, &TVeltraMemo::OnMouseMoveOut, [&](QObject *s) { out = s; });
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QCoreApplication::sendEvent(memo, &enter);
    EXPECT_TRUE(memo->Hot());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(memo, &leave);
    EXPECT_EQ(in, memo);
    EXPECT_EQ(out, memo);
    EXPECT_FALSE(memo->Hot());
}

TEST_F(BorderControlsTest, EnterInMemoBreaksTheLineOrMovesOn)
{
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("ab"));
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("ab\n"));
    // With TabOnEnter on, Return inserts nothing and moves focus away instead.
    memo->SetTabOnEnter(true);
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("ab\n"));
    EXPECT_FALSE(memo->hasFocus());
}

TEST_F(BorderControlsTest, SensitiveWordHighlightsEveryCaseSensitiveOccurrence)
{
    // Lowercase "tax" starts at 0, 13 and 18 (inside "taxes"); "TAX" at 8 must stay plain because
    // matching is case-sensitive.
    rich->setPlainText(QStringLiteral("tax and TAX, tax: taxes"));
    TParleyFont font;
    font.Color = RGB(255, 0, 0);
    font.Font.setPointSize(20);
    font.Font.setBold(true);
    rich->SetFontParley(font); // nothing to highlight yet
    EXPECT_NE(formatAt(rich, 0).foreground().color(), QColor(255, 0, 0));
    rich->SetSensitiveWord(QStringLiteral("tax"));
    for (int pos : {0, 13, 18}) {
        const QTextCharFormat f = formatAt(rich, pos);
        EXPECT_EQ(f.foreground().color(), QColor(255, 0, 0)) << pos;
        EXPECT_EQ(f.fontPointSize(), 20) << pos;
        EXPECT_EQ(f.fontWeight(), QFont::Bold) << pos;
    }
    EXPECT_NE(formatAt(rich, 8).foreground().color(), QColor(255, 0, 0)); // "TAX"
    // The selection is left on the last match, characters 18 to 21.
    EXPECT_EQ(rich->textCursor().selectionStart(), 18);
    EXPECT_EQ(rich->textCursor().selectionEnd(), 21);
    // A pixel-sized highlight font gives its size too, in points.
    font.Font = QFont();
    font.Font.setPixelSize(24);
    rich->SetFontParley(font);
    // The expected size is pixels × 72 / logical DPI; at 96 DPI, 24 pixels become 18 points.
    EXPECT_DOUBLE_EQ(formatAt(rich, 0).fontPointSize(), 24 * 72.0 / rich->logicalDpiY());
    // With a word the range is neither used nor remembered.
    TDetailParley r{1, 5, 7};
    rich->SetSelTextParley(r);
    EXPECT_NE(formatAt(rich, 5).foreground().color(), QColor(255, 0, 0));
}

TEST_F(BorderControlsTest, RangeHighlightsExactlyTheColumnsOfItsLine)
{
    rich->setPlainText(QStringLiteral("first line\nsecond line\nthird line"));
    TParleyFont font;
    font.Color = RGB(0, 0, 255);
    rich->SetFontParley(font);
    // Columns 5 and 3 are swapped into order and read as 1-based and inclusive, so positions 2 to
    // 4 are highlighted and 1 and 5 are not.
    TDetailParley r{1, 5, 3};
    rich->SetSelTextParley(r);
    EXPECT_EQ(r.StartCol, 3u); // exchanged in the caller's object
    EXPECT_EQ(r.EndCol, 5u);
    const QColor blue(0, 0, 255);
    EXPECT_NE(formatAt(rich, 1).foreground().color(), blue);
    for (int pos = 2; pos <= 4; ++pos)
        EXPECT_EQ(formatAt(rich, pos).foreground().color(), blue) << pos;
    EXPECT_NE(formatAt(rich, 5).foreground().color(), blue);

    TDetailParley third{3, 1, 5};
    rich->SetSelTextParley(third);
    const int base = rich->document()->findBlockByNumber(2).position();
    EXPECT_EQ(rich->textCursor().selectedText(), QStringLiteral("third"));
    EXPECT_EQ(formatAt(rich, base).foreground().color(), blue);
    EXPECT_NE(formatAt(rich, base - 2).foreground().color(), blue); // end of line 2

    // A line beyond the text changes nothing; a later font change re-applies the remembered
    // range even when the caller's object is gone.
    {
        TDetailParley beyond{9, 1, 2};
        rich->SetSelTextParley(beyond);
    }
    font.Color = RGB(0, 128, 0);
    rich->SetFontParley(font);
    EXPECT_EQ(rich->toPlainText(), QStringLiteral("first line\nsecond line\nthird line"));
    EXPECT_NE(formatAt(rich, base).foreground().color(), QColor(0, 128, 0));

    // Clearing the word and setting a range highlights the range.
    rich->SetSensitiveWord(QStringLiteral("line"));
    // Clearing the word returns the control to range mode.
    rich->SetSensitiveWord(QString());
    TDetailParley second{2, 1, 6};
    rich->SetSelTextParley(second);
    EXPECT_EQ(rich->textCursor().selectedText(), QStringLiteral("second"));
}

// A throwing handler of a mouse notification is reported, and the event loop goes on.
TEST_F(BorderControlsTest, ExceptionsFromNotificationHandlersStayInside)
{
    // One handler fires on the list's enter signal and another on the memo's leave signal, so both
    // notifications are covered.
    auto thrower = [](QObject *) { throw std::runtime_error("notification handler failed"); };
    QObject::connect(list, &TVeltraListBox::OnMouseMoveIn, thrower);
    QObject::connect(memo, &TVeltraMemo::OnMouseMoveOut, thrower);
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list, &enter);
    QCoreApplication::sendEvent(memo, &enter);
    QCoreApplication::sendEvent(memo, &leave);
    // The message reaches qelv::lastNotice, and the hot state set by the enter event is still in
    // place on the list.
    EXPECT_NE(qelv::lastNotice().find("notification handler failed"), std::string::npos);
    EXPECT_TRUE(list->Hot());
}

// The border setters repaint at once, so a skin change shows without waiting for another paint.
TEST_F(BorderControlsTest, BorderSettersRepaint)
{
    // The counter filters paint events on all three controls; paintsAfter resets it, runs one
    // setter and flushes the queue.
    qelv::veltra::test::PaintCounter counter;
    for (QWidget *w :
         {static_cast<QWidget *>(list), static_cast<QWidget *>(memo), static_cast<QWidget *>(rich)})
        w->installEventFilter(&counter);
    // Paints left over from showing the window are flushed first so they are not counted against a
    // setter.
    QCoreApplication::processEvents();
    auto paintsAfter = [&](auto &&set) {
        counter.count = 0;
        set();
        QCoreApplication::processEvents();
        return counter.count;
    };
    EXPECT_GE(paintsAfter([&] { list->SetSelectBorderColor(RGB(1, 1, 1)); }), 1);
    EXPECT_GE(paintsAfter([&] { memo->SetUnfocuseBorderColor(RGB(1, 1, 1)); }), 1);
    EXPECT_GE(paintsAfter([&] { rich->SetDisableBorderColor(RGB(1, 1, 1)); }), 1);
}
