#pragma once

// Small support classes of the framing unit: the base of dialog components, the shared blink
// timer, and reading (and discarding) property values that are no longer used.

#include "qelv/framewell/global.h"
#include "qelv/framewell/vorncommon.h"

#include <QEvent>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <vector>

class QWidget;

namespace qelv::framewell {

// Where a form is placed when it is shown or centred.
enum class TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};

// Base of dialog components: where their dialog form goes and the font it uses.
class FRAMEWELL_EXPORT TVornDialogComponent : public QObject
{
    Q_OBJECT
public:
    // The font is a copy of the owner's when the owner is a form (a window), else
    // "MS Sans Serif" of size 8 without style.
    explicit TVornDialogComponent(QObject *owner = nullptr);

    bool CenterToParent() const { return m_centerToParent; }
    // poOwnerFormCenter when true, poScreenCenter when false.
    virtual void SetCenterToParent(bool value);
    int OriginLeft() const { return m_originLeft; }
    void SetOriginLeft(int value) { m_originLeft = value; }
    int OriginTop() const { return m_originTop; }
    void SetOriginTop(int value) { m_originTop = value; }
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition value) { m_position = value; }
    const QFont &Font() const { return m_font; }
    virtual void SetFont(const QFont &font);

    // Places form by Position: at (OriginLeft, OriginTop) for poDesigned, centred on the screen
    // work area, the whole desktop, the application's active window or the form's owner, and
    // where the window system puts it for the poDefault kinds.
    void CenterForm(QWidget *form) const;

protected:
    // Defaults for the dialogs derived from this class.
    QString m_okCaption = QStringLiteral("OK");
    QString m_cancelCaption = QStringLiteral("Cancel");
    QString m_helpCaption = QStringLiteral("&Help");
    int m_dialogWidth = 300;
    int m_dialogHeight = 350;
    TColor m_dialogColor = clBtnShadow;
    bool m_showHelp = false;
    bool m_sizeable = false;
    bool m_rememberPosition = false;

private:
    bool m_centerToParent = false;
    int m_originLeft = 100;
    int m_originTop = 100;
    TPosition m_position = TPosition::poScreenCenter;
    QFont m_font;
};

// The control events of blinking: the list asks each control with kBlinkQuery whether it blinks
// (a control that does sets answer to 1) and sends kBlink with the new state to those that do.
class FRAMEWELL_EXPORT TVornBlinkEvent : public QEvent
{
public:
    static constexpr QEvent::Type kBlinkQuery = static_cast<QEvent::Type>(0xB3E8);
    static constexpr QEvent::Type kBlink = static_cast<QEvent::Type>(0xB3E9);

    explicit TVornBlinkEvent(QEvent::Type type, TBlinkState state = TBlinkState::bsOn)
        : QEvent(type)
        , state(state)
    {}
    TBlinkState state;
    int answer = 0;
};

// Controls that blink together on one timer: on for OnInterval, off for OffInterval (500 ms
// each), starting off.
class FRAMEWELL_EXPORT TVornBlinkingControlsList : public QObject
{
    Q_OBJECT
public:
    TVornBlinkingControlsList();
    ~TVornBlinkingControlsList() override;

    void Add(QWidget *control);
    void Remove(QWidget *control);
    int GetCount() const;
    TBlinkState BlinkState() const { return m_state; }
    int OnInterval() const { return m_onInterval; }
    int OffInterval() const { return m_offInterval; }
    QTimer &Timer() { return m_timer; }

    // One tick: the state flips, the timer takes that state's interval, and every control that
    // answers the blink query gets the blink event with the new state.
    void TimerExpired();

private:
    std::vector<QPointer<QWidget>> m_controls;
    QTimer m_timer;
    int m_onInterval = 500;
    int m_offInterval = 500;
    TBlinkState m_state = TBlinkState::bsOff;
};

// The shared list: created by the first control that blinks, freed once it holds none.
FRAMEWELL_EXPORT TVornBlinkingControlsList *BlinkingControlsList();
FRAMEWELL_EXPORT TVornBlinkingControlsList *CreateBlinkingControlsList();
FRAMEWELL_EXPORT void FreeBlinkingControlsListIfEmpty();

// Reads property values one after another from their text form: True and False, identifiers,
// integers (decimal, or hexadecimal after "$"), strings in single quotes (a doubled quote
// stands for one), and sets in brackets ("[sdLeft, sdTop]"). Values are separated by blanks,
// commas or line breaks. A value of another kind than asked for, or the end of the text,
// throws VornStoreError and leaves the reader where it was.
class FRAMEWELL_EXPORT TVornValueReader
{
public:
    explicit TVornValueReader(QString text);

    bool AtEnd();
    bool ReadBoolean();
    QString ReadIdent();
    int ReadInteger();
    QString ReadString();
    // The set's opening bracket; then ReadSetElement gives each name and an empty one after
    // the last (consuming the closing bracket).
    void ReadSetStart();
    QString ReadSetElement();

private:
    void skipBlanks();
    [[noreturn]] void fail(const char *expected) const;

    QString m_text;
    qsizetype m_pos = 0;
};

// Reader procedures for properties that are no longer used: each reads one value of its kind
// and drops it. Nothing is ever written for them.
class FRAMEWELL_EXPORT TVornOldPropReader
{
public:
    void ReadOldBooleanProp(TVornValueReader &reader) const;
    void ReadOldEnumProp(TVornValueReader &reader) const;
    void ReadOldIdentProp(TVornValueReader &reader) const;
    void ReadOldIntegerProp(TVornValueReader &reader) const;
    void ReadOldStringProp(TVornValueReader &reader) const;
    void ReadOldSetProp(TVornValueReader &reader) const;
    void WriteOldProp(QString &text) const;
};

} // namespace qelv::framewell
