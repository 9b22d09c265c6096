/*
 * Tests for the framewell support code. They check the font and placement a dialog component gives
 * a form, and the shared blink list that ticks blinking controls with custom events. They check
 * the value reader that reads stored property text, and the old-property reader that drops
 * obsolete values. The last test covers how the frame controller and the panel take obsolete
 * stored properties.
 */
#include "qelv/framewell/vornsupport.h"

#include "qtenv.h"

#include "qelv/framewell/vornframecontroller.h"
#include "qelv/framewell/vornpanel.h"

#include <QScreen>
#include <QTest>
#include <QWidget>

using namespace qelv::framewell;

TEST(DialogComponent, FontAndPlacementOfItsForm)
{
    // A component without an owner starts with no parent centring, a screen-centre position,
    // origin (100, 100) and an 8-point "MS Sans Serif" font.
    TVornDialogComponent loose;
    EXPECT_FALSE(loose.CenterToParent());
    EXPECT_EQ(QPoint(loose.OriginLeft(), loose.OriginTop()), QPoint(100, 100));
    EXPECT_EQ(loose.Position(), TPosition::poScreenCenter);
    EXPECT_EQ(loose.Font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(loose.Font().pointSize(), 8);

    QWidget owner;
    owner.setGeometry(100, 100, 400, 300);
    QFont ownerFont = owner.font();
    ownerFont.setPointSize(13);
    owner.setFont(ownerFont);
    // Given an owner, the component takes the owner's font, so its point size follows the 13 set
    // above.
    TVornDialogComponent component(&owner);
    EXPECT_EQ(component.Font().pointSize(), 13);

    QWidget dialog(&owner, Qt::Dialog);
    dialog.resize(200, 100);
    component.SetCenterToParent(true);
    EXPECT_EQ(component.Position(), TPosition::poOwnerFormCenter);
    component.CenterForm(&dialog);
    // The dialog is centred on the owner: left 100 + (400 - 200) / 2 = 200, top 100 + (300 - 100)
    // / 2 = 200.
    EXPECT_EQ(dialog.pos(), QPoint(200, 200));

    component.SetCenterToParent(false);
    EXPECT_EQ(component.Position(), TPosition::poScreenCenter);
    component.CenterForm(&dialog);
    // Screen centring uses the active work area of the dialog's screen, not the whole screen, so
    // the expected point is worked out from that area.
    const QRect area = GetActiveWorkArea(&dialog);
    EXPECT_EQ(dialog.pos(), QPoint(area.left() + (area.width() - 200) / 2,
                                   area.top() + (area.height() - 100) / 2));

    component.SetPosition(TPosition::poDesigned);
    component.SetOriginLeft(30);
    component.CenterForm(&dialog);
    // The designed position takes the origin as is: the left just set to 30 and the top still at
    // its default 100.
    EXPECT_EQ(dialog.pos(), QPoint(30, 100));
    component.SetPosition(TPosition::poDefault);
    component.CenterForm(&dialog);
    // The default position moves nothing, so the dialog stays where the designed placement put it.
    EXPECT_EQ(dialog.pos(), QPoint(30, 100));
}

namespace {

// Answers the blink query when it blinks and records the states it is sent.
class BlinkingControl : public QWidget
{
public:
    // The flag decides the answer this control gives to every blink query.
    explicit BlinkingControl(bool blinks)
        : m_blinks(blinks)
    {}
    // Counts blink queries, so a test can see that non-blinking controls are still asked on each
    // tick.
    int queries = 0;
    // Each blink state sent to the control, in order.
    std::vector<TBlinkState> states;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == TVornBlinkEvent::kBlinkQuery) {
            ++queries;
            // The answer goes back in the event itself; 1 means the control wants blink events.
            static_cast<TVornBlinkEvent *>(e)->answer = m_blinks ? 1 : 0;
            return true;
        }
        if (e->type() == TVornBlinkEvent::kBlink) {
            states.push_back(static_cast<TVornBlinkEvent *>(e)->state);
            return true;
        }
        return QWidget::event(e);
    }

private:
    bool m_blinks;
};

} // namespace

TEST(BlinkingControls, TicksFlipTheStateForControlsThatBlink)
{
    // A new list starts its timer at once, at 500 ms, with the state off.
    TVornBlinkingControlsList list;
    EXPECT_TRUE(list.Timer().isActive());
    EXPECT_EQ(list.Timer().interval(), 500);
    EXPECT_EQ(list.BlinkState(), TBlinkState::bsOff);

    BlinkingControl blinks(true), still(false);
    list.Add(&blinks);
    list.Add(&still);
    // Adding the same control twice keeps one entry, so the count is 2, not 3.
    list.Add(&blinks);
    EXPECT_EQ(list.GetCount(), 2);
    // Two manual ticks flip the state off to on and back to off. Only the control that answered
    // the query gets a state each time, while both are queried.
    list.TimerExpired();
    list.TimerExpired();
    EXPECT_EQ(blinks.states, (std::vector<TBlinkState>{TBlinkState::bsOn, TBlinkState::bsOff}));
    EXPECT_EQ(still.queries, 2);
    EXPECT_TRUE(still.states.empty());
    // After a tick that switches the state off, the timer runs at the off interval.
    EXPECT_EQ(list.Timer().interval(), list.OffInterval());

    // A removed control gets no more blink events: its two states stay two.
    list.Remove(&blinks);
    list.TimerExpired();
    EXPECT_EQ(blinks.states.size(), 2u);
    {
        // Destroying a listed control takes it off the list, so the count drops back to 1 when the
        // scope ends.
        BlinkingControl gone(true);
        list.Add(&gone);
        EXPECT_EQ(list.GetCount(), 2);
    }
    EXPECT_EQ(list.GetCount(), 1);
    list.TimerExpired(); // the destroyed control is skipped

    // The timer drives it by itself.
    TVornBlinkingControlsList timed;
    BlinkingControl watched(true);
    timed.Add(&watched);
    // This list is not ticked by hand. The test waits up to 20 s for its own timer to send the
    // first state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched.states.empty(); }, 20000));
    EXPECT_EQ(watched.states.front(), TBlinkState::bsOn);
}

TEST(BlinkingControls, SharedListIsFreedOnceEmpty)
{
    // No shared list exists until it is created. Creating it again returns the same list, and
    // freeing only happens once it holds no controls.
    EXPECT_EQ(BlinkingControlsList(), nullptr);
    TVornBlinkingControlsList *shared = CreateBlinkingControlsList();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(CreateBlinkingControlsList(), shared);
    BlinkingControl control(true);
    shared->Add(&control);
    FreeBlinkingControlsListIfEmpty();
    EXPECT_EQ(BlinkingControlsList(), shared);
    shared->Remove(&control);
    FreeBlinkingControlsListIfEmpty();
    EXPECT_EQ(BlinkingControlsList(), nullptr);
}

TEST(OldProperties, ValuesAreReadInTurnAndDropped)
{
    // The text mixes a boolean, a decimal, hex ($1F = 31, -$10 = -16), a quoted string with a
    // doubled quote, an identifier, a two-element set, an empty set and a final boolean. Commas
    // and line breaks only separate values.
    TVornValueReader reader(
        QStringLiteral("True 12, $1F -3 -$10 'it''s' fsLowered\n[sdLeft, sdTop] [] False"));
    EXPECT_TRUE(reader.ReadBoolean());
    EXPECT_EQ(reader.ReadInteger(), 12);
    EXPECT_EQ(reader.ReadInteger(), 31);
    EXPECT_EQ(reader.ReadInteger(), -3);
    EXPECT_EQ(reader.ReadInteger(), -16);
    EXPECT_EQ(reader.ReadString(), QStringLiteral("it's"));
    // An integer read on an identifier throws and leaves the position where it was.
    EXPECT_THROW(reader.ReadInteger(), VornStoreError);
    EXPECT_EQ(reader.ReadIdent(), QStringLiteral("fsLowered")); // the failed read moved nothing
    reader.ReadSetStart();
    EXPECT_EQ(reader.ReadSetElement(), QStringLiteral("sdLeft"));
    EXPECT_EQ(reader.ReadSetElement(), QStringLiteral("sdTop"));
    // An empty element marks the end of a set; the closing bracket is consumed with it.
    EXPECT_TRUE(reader.ReadSetElement().isEmpty());
    reader.ReadSetStart();
    EXPECT_TRUE(reader.ReadSetElement().isEmpty());
    EXPECT_FALSE(reader.ReadBoolean());
    EXPECT_TRUE(reader.AtEnd());
    // Reading past the end throws.
    EXPECT_THROW(reader.ReadIdent(), VornStoreError);

    // The old-property reader consumes one value of each kind.
    const TVornOldPropReader old;
    TVornValueReader values(
        QStringLiteral("False fsBump Name 42 'text' [sdLeft, sdRight, sdBottom] 7"));
    old.ReadOldBooleanProp(values);
    old.ReadOldEnumProp(values);
    old.ReadOldIdentProp(values);
    old.ReadOldIntegerProp(values);
    old.ReadOldStringProp(values);
    old.ReadOldSetProp(values);
    EXPECT_EQ(values.ReadInteger(), 7);
    EXPECT_TRUE(values.AtEnd());
    QString written = QStringLiteral("kept");
    old.WriteOldProp(written);
    EXPECT_EQ(written, QStringLiteral("kept"));

    // Each malformed text is paired with the reader method it must make throw: a wrong kind, an
    // open string or set, a bare $, a number too large for an int, and empty input.
    const struct
    {
        const char *text;
        void (TVornOldPropReader::*read)(TVornValueReader &) const;
    } bad[] = {
        {"12", &TVornOldPropReader::ReadOldBooleanProp},
        {"'open", &TVornOldPropReader::ReadOldStringProp},
        {"[sdLeft", &TVornOldPropReader::ReadOldSetProp},
        {"$", &TVornOldPropReader::ReadOldIntegerProp},
        {"99999999999", &TVornOldPropReader::ReadOldIntegerProp},
        {"", &TVornOldPropReader::ReadOldIdentProp},
    };
    for (const auto &c : bad) {
        TVornValueReader r(QString::fromLatin1(c.text));
        EXPECT_THROW((old.*c.read)(r), VornStoreError) << c.text;
    }
}

TEST(OldProperties, FrameControllerAndPanelTakeTheirObsoleteProperties)
{
    // The controller frames the left side only, so the test can see whether reading an obsolete
    // property changes the sides.
    TVornFrameController fc;
    fc.SetFrameSides(sdLeft);
    TVornValueReader flat(QStringLiteral("True"));
    // FrameFlat True turns on hot tracking and the frame. It sets a status style with a lowered
    // hot style.
    EXPECT_TRUE(fc.ReadObsoleteProperty(QStringLiteral("FrameFlat"), flat));
    EXPECT_TRUE(fc.FrameHotTrack());
    EXPECT_TRUE(fc.FrameVisible());
    EXPECT_EQ(fc.FrameStyle(), TFrameStyleEx::fsStatus);
    EXPECT_EQ(fc.FrameHotStyle(), TFrameStyleEx::fsLowered);
    EXPECT_EQ(fc.FrameSides(), sdLeft); // read with a form: the sides stay

    TVornValueReader focus(QStringLiteral("fsRaised fsBump"));
    EXPECT_TRUE(fc.ReadObsoleteProperty(QStringLiteral("FrameFocusStyle"), focus));
    EXPECT_EQ(fc.FrameHotStyle(), TFrameStyleEx::fsRaised);
    // FrameFlatStyle consumes its value but leaves the frame style as it was.
    EXPECT_TRUE(fc.ReadObsoleteProperty(QStringLiteral("FrameFlatStyle"), focus));
    EXPECT_TRUE(focus.AtEnd());
    EXPECT_EQ(fc.FrameStyle(), TFrameStyleEx::fsStatus);

    TVornValueReader wrong(QStringLiteral("fsWavy"));
    // An unknown style name throws, and the hot style keeps its earlier value.
    EXPECT_THROW(fc.ReadObsoleteProperty(QStringLiteral("FrameFocusStyle"), wrong), VornStoreError);
    EXPECT_EQ(fc.FrameHotStyle(), TFrameStyleEx::fsRaised);
    TVornValueReader other(QStringLiteral("1"));
    // A property the controller does not know returns false and leaves its value unread.
    EXPECT_FALSE(fc.ReadObsoleteProperty(QStringLiteral("Color"), other));
    EXPECT_FALSE(other.AtEnd());

    // Outside reading a form, switching hot tracking on frames every side.
    fc.SetFrameHotTrack(false);
    // Turning hot tracking off and on outside form reading frames all sides.
    fc.SetFrameHotTrack(true);
    EXPECT_EQ(fc.FrameSides(), sdAll);

    TVornPanel panel;
    TVornValueReader sides(QStringLiteral("[sdLeft, sdTop] 5"));
    // The panel consumes the obsolete FrameSides set but keeps every border side; the next value,
    // 5, is still readable.
    EXPECT_TRUE(panel.ReadObsoleteProperty(QStringLiteral("FrameSides"), sides));
    EXPECT_EQ(panel.BorderSides(), sdAll);
    EXPECT_EQ(sides.ReadInteger(), 5);
    EXPECT_FALSE(panel.ReadObsoleteProperty(QStringLiteral("Caption"), sides));
}
