/*
 * Checks TVeltraDTPicker in a fixture window with two pickers: the first is set to 2026-03-07
 * 14:05:09 and the second starts focused, so focus can move between them. The tests cover the text
 * each display format produces, Chinese month and weekday names in the drop-down calendar under
 * any default locale, frame, button and arrow colours by focus and enabled state, and repainting
 * after each colour setter. The later tests drive the optional check box: its rectangle and mark,
 * how clicks and DateTimeChange reports affect the date, Checked and read-only state, OnChange
 * counts, and where the text field stays after the spin box lays itself out again.
 */
#include "qelv/veltra/veltradtpicker.h"

#include "veltra_testsupport.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QTest>

#include <functional>
#include <utility>

using namespace qelv::veltra;
using qelv::veltra::test::grabbed;
using qelv::veltra::test::pixel;

namespace {

class DTPickerTest : public qelv::veltra::test::WidgetTest
{
protected:
    void SetUp() override
    {
        window.resize(300, 120);
        picker = new TVeltraDTPicker(&window);
        picker->setGeometry(10, 10, 160, 24);
        picker->setDateTime(QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9)));
        next = new TVeltraDTPicker(&window);
        next->setGeometry(10, 50, 160, 24);
        ASSERT_TRUE(qelv::veltra::test::showActive(window));
        next->setFocus();
    }

    QWidget window;
    TVeltraDTPicker *picker = nullptr;
    TVeltraDTPicker *next = nullptr;
};

} // namespace

TEST_F(DTPickerTest, DisplayFormats)
{
    // Each case pairs a display format with the text expected for the fixture's date and time.
    struct Case
    {
        DateFormat f;
        const char *text;
    } cases[] = {
        {DateFormat::DF_Null, "2026-03-07"},
        {DateFormat::DF_yyyyMMddHHmmss, "2026-03-07 14:05:09"},
        {DateFormat::DF_yyyyMMdd, "2026-03-07"},
        {DateFormat::DF_MMdd, "03-07"},
        {DateFormat::DF_HHmm, "14:05"},
        {DateFormat::DF_hhmmtt, "02:05 PM"},
        {DateFormat::DF_ddMMyyyyHHmm, "07-03-2026 14:05"},
    };
    for (const Case &c : cases) {
        picker->SetDisplayFormat(c.f);
        // The same value is set again after each format change, so the text is produced in the new
        // format from an identical time.
        picker->setDateTime(QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9)));
        // Streaming int(c.f) names the failing format in the failure message.
        EXPECT_EQ(picker->text(), QString::fromLatin1(c.text)) << int(c.f);
    }
    // DisplayFormatText gives the pattern string for a format.
    EXPECT_EQ(DisplayFormatText(DateFormat::DF_hhmmtt), QStringLiteral("hh:mm tt"));
}

// The drop-down calendar speaks Chinese, as every other text, whatever the process's locale.
TEST_F(DTPickerTest, TheCalendarNamesMonthsAndDaysInChinese)
{
    // The default locale is saved and restored around building fresh, so only that picker is
    // created under a US English default.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TVeltraDTPicker fresh(&window);
    QLocale::setDefault(saved);
    fresh.setDate(QDate(2026, 11, 7));
    for (TVeltraDTPicker *p : {picker, &fresh}) {
        QCalendarWidget *calendar = p->calendarWidget();
        ASSERT_NE(calendar, nullptr);
        // Selecting the picker's date makes the calendar show its month: March for picker,
        // November for fresh.
        calendar->setSelectedDate(p->date());
        // The calendar's inner widgets are found by the object names that QCalendarWidget gives
        // them.
        auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_NE(month, nullptr);
        EXPECT_EQ(month->text(), p == picker ? QStringLiteral("三月") : QStringLiteral("十一月"));
        auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_NE(days, nullptr);
        QStringList heading;
        // Row 0 of the day view's model holds the weekday heading, one name per column.
        for (int c = 0; c < days->model()->columnCount(); ++c)
            heading << days->model()->index(0, c).data().toString();
        EXPECT_TRUE(heading.contains(QStringLiteral("周一"))) << heading.join(' ').toStdString();
        EXPECT_TRUE(heading.contains(QStringLiteral("周日"))) << heading.join(' ').toStdString();
    }
    EXPECT_EQ(picker->text(), QStringLiteral("2026-03-07")); // the field keeps its format
}

TEST_F(DTPickerTest, FramesButtonAndArrowByState)
{
    const int w = 160, h = 24;
    // A red unfocused border makes the inner frames easy to tell apart from the outer one.
    picker->SetUnfocusedBorderColor(RGB(255, 0, 0));
    QImage img = grabbed(*picker);
    EXPECT_EQ(pixel(img, 0, 12), RGB(0, 0, 128)); // outer frame, not hot
    EXPECT_EQ(pixel(img, 1, 12), RGB(255, 0, 0)); // inner frames
    EXPECT_EQ(pixel(img, 2, 12), RGB(255, 0, 0)); // and the client border
    EXPECT_EQ(pixel(img, w - 3, 12), RGB(255, 0, 0));
    // Button (w-2-16, 3, w-3, h-3), arrow from its left + 5 at the middle row.
    const int bl = w - 2 - 16, m = 3 + (h - 6) / 2;
    // With w = 160 and h = 24, bl = 142 and m = 3 + 9 = 12, so the arrow row is black from x = 147
    // to 151, 152 is button colour again, and (149, 14) is the arrow's tip.
    EXPECT_EQ(pixel(img, bl + 2, 5), RGB(188, 188, 222));
    EXPECT_EQ(pixel(img, bl + 5, m), clBlack);
    EXPECT_EQ(pixel(img, bl + 9, m), clBlack);
    EXPECT_EQ(pixel(img, bl + 10, m), RGB(188, 188, 222));
    EXPECT_EQ(pixel(img, bl + 7, m + 2), clBlack);

    picker->setFocus();
    img = grabbed(*picker);
    // Focus changes the outer frame to black, the inner frame to white, the button colour, and the
    // arrow to white.
    EXPECT_EQ(pixel(img, 0, 12), clBlack); // focused outer frame
    EXPECT_EQ(pixel(img, 1, 12), clWhite);
    EXPECT_EQ(pixel(img, bl + 2, 5), RGB(141, 141, 199));
    EXPECT_EQ(pixel(img, bl + 5, m), clWhite);

    // Focus is moved away first, so the disabled image is not also drawn as focused.
    next->setFocus();
    picker->setEnabled(false);
    // The disable colour is set after disabling and still has to appear in the client border.
    picker->SetDisableColor(RGB(0, 200, 0));
    img = grabbed(*picker);
    EXPECT_EQ(pixel(img, 2, 12), RGB(0, 200, 0));
}

TEST_F(DTPickerTest, ColourSettersRepaintAndChangeRaisesOnce)
{
    picker->SetUnFousedBtnBackColor(RGB(1, 2, 3));
    picker->SetUnfocusedOutSideBorderColor(RGB(4, 5, 6));
    const QImage img = grabbed(*picker);
    // (150, 5) falls inside the unfocused button; (0, 0) is on the outer frame.
    EXPECT_EQ(pixel(img, 160 - 10, 5), RGB(1, 2, 3));
    EXPECT_EQ(pixel(img, 0, 0), RGB(4, 5, 6));

    qelv::veltra::test::PaintCounter counter;
    picker->installEventFilter(&counter);
    // Paints still pending from the grab are flushed, so each setter's count starts clean.
    QCoreApplication::processEvents();
    for (auto set :
         {&TVeltraDTPicker::SetfocusedOutSideBorderColor,
          &TVeltraDTPicker::SetUnfocusedOutSideBorderColor, &TVeltraDTPicker::SetFocusedBorderColor,
          &TVeltraDTPicker::SetUnfocusedBorderColor, &TVeltraDTPicker::SetFousedBtnBackColor,
          &TVeltraDTPicker::SetFousedArrColor, &TVeltraDTPicker::SetUnFousedBtnBackColor,
          &TVeltraDTPicker::SetUnFousedArrColor, &TVeltraDTPicker::SetDisableColor}) {
        counter.count = 0;
        (picker->*set)(RGB(9, 8, 7));
        QCoreApplication::processEvents();
        EXPECT_GE(counter.count, 1);
    }

    int changes = 0;
    QObject::connect(picker, &TVeltraDTPicker::OnChange, [&] { ++changes; });
    // Setting a new date raises OnChange exactly once.
    picker->setDate(QDate(2026, 4, 1));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picker->date(), QDate(2026, 4, 1));
}

TEST_F(DTPickerTest, EnterMovesToTheNextControl)
{
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Return);
    // Focus may land on a child of next, such as its line edit, so that case also counts.
    EXPECT_TRUE(next->hasFocus() || next->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(DTPickerTest, CheckBoxModeKeepsTheDateWhenUnchecked)
{
    // By default there is no check box, the picker is checked, and the box rectangle is empty.
    EXPECT_FALSE(picker->ShowCheckbox());
    EXPECT_TRUE(picker->Checked());
    EXPECT_TRUE(picker->checkBoxRect().isEmpty());
    // The line edit's left edge is read before and after the box is shown, so the shift can be
    // compared.
    auto editLeftEdge = [this] { return picker->findChild<QLineEdit *>()->geometry().left(); };
    const int editLeft = editLeftEdge();
    picker->SetShowCheckbox(true);
    // A 13-pixel box two pixels inside the client area, vertically centred; the text moves right.
    EXPECT_EQ(picker->checkBoxRect(), QRect(4, 5, 13, 13));
    EXPECT_GE(editLeftEdge(), 4 + 13);
    EXPECT_GT(editLeftEdge(), editLeft);

    QImage img = grabbed(*picker);
    // (4, 5) and (5, 6) are the two grey shades of the box's sunken border.
    EXPECT_EQ(pixel(img, 4, 5), RGB(128, 128, 128)); // sunken border
    EXPECT_EQ(pixel(img, 5, 6), RGB(64, 64, 64));
    EXPECT_EQ(pixel(img, 9, 13), clBlack); // the mark's low point
    EXPECT_EQ(pixel(img, 13, 9), clBlack); // its right arm
    EXPECT_EQ(pixel(img, 13, 14), clWhite);

    int changes = 0;
    QObject::connect(picker, &TVeltraDTPicker::OnChange, [&] { ++changes; });
    const QDateTime before = picker->dateTime();
    // The click at (10, 11) lands inside the 13-pixel box at (4, 5) and toggles it.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(10, 11));
    EXPECT_FALSE(picker->Checked());
    // Unchecking keeps the date, raises one OnChange and makes the field read-only.
    EXPECT_EQ(picker->dateTime(), before);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(picker->isReadOnly());
    img = grabbed(*picker);
    // The mark's low point turns white, so the mark is no longer drawn.
    EXPECT_EQ(pixel(img, 9, 13), clWhite);

    // The empty time an unchecked box reports never becomes the date.
    picker->DateTimeChange(true, QDateTime());
    EXPECT_EQ(picker->dateTime(), before);
    // The report still raises OnChange even though the date is left unchanged.
    EXPECT_EQ(changes, 2);

    // A second click on the box checks it again, clears read-only and counts as another change.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(10, 11));
    EXPECT_TRUE(picker->Checked());
    EXPECT_FALSE(picker->isReadOnly());
    EXPECT_EQ(changes, 3);

    // A valid report sets the date and raises OnChange once.
    const QDateTime reported(QDate(2026, 5, 1), QTime(8, 0));
    picker->DateTimeChange(true, reported);
    EXPECT_EQ(picker->dateTime(), reported);
    EXPECT_EQ(changes, 4);
    // A report with false leaves the date unchanged but still raises OnChange.
    picker->DateTimeChange(false, QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    EXPECT_EQ(picker->dateTime(), reported);
    EXPECT_EQ(changes, 5);

    // Setting Checked from code reports nothing.
    picker->SetChecked(false);
    EXPECT_EQ(changes, 5);
}

TEST_F(DTPickerTest, TheTextFieldStaysRightOfTheCheckBox)
{
    // Changes after which the spin box lays out its text field again, made while the picker
    // is shown and while it is hidden.
    const std::pair<const char *, std::function<void(TVeltraDTPicker &)>> changes[] = {
        {"style sheet", [](TVeltraDTPicker &p) { p.setStyleSheet(QStringLiteral("color: blue")); }},
        {"frame", [](TVeltraDTPicker &p) { p.setFrame(false); }},
        {"buttons", [](TVeltraDTPicker &p) { p.setButtonSymbols(QAbstractSpinBox::NoButtons); }},
        {"popup", [](TVeltraDTPicker &p) { p.setCalendarPopup(false); }},
    };
    // Each change is made once with the picker visible and once while it is hidden.
    for (const bool hidden : {false, true}) {
        for (const auto &[what, change] : changes) {
            // Each case builds a fresh picker, so no change carries over into the next case.
            TVeltraDTPicker p(&window);
            p.setGeometry(10, 90, 160, 24);
            p.SetShowCheckbox(true);
            p.show();
            QLineEdit *field = p.findChild<QLineEdit *>();
            const QRect place = field->geometry();
            // Worked number: the box spans x = 4 to 16, and the field starts at 4 + 13 + 3 = 20,
            // three pixels past it.
            ASSERT_EQ(place.left(), 4 + 13 + 3);
            p.setHidden(hidden);
            change(p);
            // Showing the picker again lets any pending relayout run before the geometry is
            // compared.
            p.show();
            EXPECT_EQ(field->geometry(), place) << what << (hidden ? " hidden" : " shown");
        }
    }
}

TEST_F(DTPickerTest, HidingTheCheckBoxChecksTheField)
{
    picker->SetShowCheckbox(true);
    // The field is unchecked first, so hiding the box has a state to undo.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(10, 11));
    ASSERT_FALSE(picker->Checked());
    picker->SetShowCheckbox(false);
    // Hiding the box checks the field again, clears read-only and gives the line edit the picker's
    // text colour.
    EXPECT_TRUE(picker->Checked());
    EXPECT_FALSE(picker->isReadOnly());
    EXPECT_EQ(picker->findChild<QLineEdit *>()->palette().color(QPalette::Text),
              picker->palette().color(QPalette::Text)); // no longer grey
}
