/*
 * Holds three helpers: a dialog component that places a form by its TPosition mode, a shared blink
 * list, and a parser for stored property values. The blink list toggles an on/off state on a timer
 * and sends each registered widget a query event, then a blink event if the widget answers 1.
 * TVornValueReader walks a string with a cursor, skipping blanks and separators, and each Read
 * call consumes one value or throws VornStoreError with a 1-based position. TVornOldPropReader
 * uses it to read and discard obsolete values so the values that follow can still be read.
 */
#include "qelv/framewell/vornsupport.h"

#include "qelv/core/guard.h"
#include "qelv/framewell/vornframecontroller.h"
#include "qelv/veltra/veltracommon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace qelv::framewell {

// ---------------------------------------------------------------------------------------------
// TVornDialogComponent

TVornDialogComponent::TVornDialogComponent(QObject *owner)
    : QObject(owner)
    , m_font(QStringLiteral("MS Sans Serif"), 8)
{
    // A top-level owner window supplies the font; any other owner keeps the default.
    if (auto *form = qobject_cast<QWidget *>(owner); form && form->isWindow())
        m_font = form->font();
}

void TVornDialogComponent::SetCenterToParent(bool value)
{
    m_centerToParent = value;
    // Turning this on also switches the mode to centring on the owner form, and off switches it to
    // screen centre.
    m_position = value ? TPosition::poOwnerFormCenter : TPosition::poScreenCenter;
}

void TVornDialogComponent::SetFont(const QFont &font)
{
    m_font = font;
}

void TVornDialogComponent::CenterForm(QWidget *form) const
{
    if (!form)
        return;
    // Frame geometry is used so the window frame, not just the client area, ends up centred.
    const QSize size = form->frameGeometry().size();
    auto centreIn = [&](const QRect &area) {
        form->move(area.left() + (area.width() - size.width()) / 2,
                   area.top() + (area.height() - size.height()) / 2);
    };
    auto centreOn = [&](const QWidget *window) {
        // Without a window to centre on, the form is centred in the active work area.
        if (!window) {
            centreIn(GetActiveWorkArea(form));
            return;
        }
        int x = 0, y = 0;
        CenterToWindow(form, window, x, y);
        form->move(x, y);
    };
    switch (m_position) {
    // The designed mode puts the form back at the stored origin.
    case TPosition::poDesigned: form->move(m_originLeft, m_originTop); return;
    case TPosition::poDefault:
    case TPosition::poDefaultPosOnly:
    // The default modes leave the form wherever it already is.
    case TPosition::poDefaultSizeOnly: return;
    case TPosition::poScreenCenter: centreIn(GetActiveWorkArea(form)); return;
    case TPosition::poDesktopCenter: {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Centres across the primary screen's virtual desktop; with no screen, the empty rect puts
        // the form centre at the origin.
        centreIn(screen ? screen->virtualGeometry() : QRect());
        return;
    }
    case TPosition::poMainFormCenter: {
        // Uses the active window unless that is the form itself, then the parent's window; with
        // neither, the form falls back to the work area.
        QWidget *main = QApplication::activeWindow();
        if (main == form)
            main = nullptr;
        if (!main && form->parentWidget())
            main = form->parentWidget()->window();
        centreOn(main);
        return;
    }
    case TPosition::poOwnerFormCenter:
        centreOn(form->parentWidget() ? form->parentWidget()->window() : nullptr);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// TVornBlinkingControlsList

TVornBlinkingControlsList::TVornBlinkingControlsList()
{
    m_timer.setInterval(m_offInterval);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { qelv::guarded("blinking controls", [this] { TimerExpired(); }); });
    m_timer.start();
}

TVornBlinkingControlsList::~TVornBlinkingControlsList() = default;

void TVornBlinkingControlsList::Add(QWidget *control)
{
    // Null and already listed widgets are ignored.
    if (!control || std::find(m_controls.begin(), m_controls.end(), control) != m_controls.end())
        return;
    m_controls.emplace_back(control);
}

void TVornBlinkingControlsList::Remove(QWidget *control)
{
    const auto at = std::find(m_controls.begin(), m_controls.end(), control);
    if (at != m_controls.end())
        m_controls.erase(at);
}

int TVornBlinkingControlsList::GetCount() const
{
    // Widgets destroyed since they were added read as null and are not counted.
    return static_cast<int>(std::count_if(m_controls.begin(), m_controls.end(),
                                          [](const QPointer<QWidget> &c) { return !c.isNull(); }));
}

void TVornBlinkingControlsList::TimerExpired()
{
    // Each tick toggles the state and waits the interval that belongs to the new state.
    m_state = m_state == TBlinkState::bsOn ? TBlinkState::bsOff : TBlinkState::bsOn;
    m_timer.setInterval(m_state == TBlinkState::bsOn ? m_onInterval : m_offInterval);
    const auto controls = m_controls; // a control may leave the list while it blinks
    for (const QPointer<QWidget> &control : controls) {
        if (!control)
            continue;
        // Only a widget that answers 1 to the query gets the blink; it is checked again because
        // handling the query may destroy it.
        TVornBlinkEvent query(TVornBlinkEvent::kBlinkQuery);
        QCoreApplication::sendEvent(control, &query);
        if (query.answer != 1 || !control)
            continue;
        TVornBlinkEvent blink(TVornBlinkEvent::kBlink, m_state);
        QCoreApplication::sendEvent(control, &blink);
    }
}

namespace {
TVornBlinkingControlsList *g_blinkingControls = nullptr;
}

TVornBlinkingControlsList *BlinkingControlsList()
{
    // Null until CreateBlinkingControlsList runs, and again after the list is freed.
    return g_blinkingControls;
}

TVornBlinkingControlsList *CreateBlinkingControlsList()
{
    if (!g_blinkingControls)
        g_blinkingControls = new TVornBlinkingControlsList;
    return g_blinkingControls;
}

void FreeBlinkingControlsListIfEmpty()
{
    // The list is freed only when no live widget remains in it.
    if (g_blinkingControls && g_blinkingControls->GetCount() == 0) {
        delete g_blinkingControls;
        g_blinkingControls = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// TVornValueReader

namespace {

// Identifiers start with an ASCII letter or underscore; other Unicode letters do not count.
bool identStart(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool identPart(QChar c)
{
    // Later characters may also be digits or dots, so a dotted name such as A.B reads as one
    // identifier.
    return identStart(c) || (c >= u'0' && c <= u'9') || c == u'.';
}

} // namespace

TVornValueReader::TVornValueReader(QString text)
    : m_text(std::move(text))
{}

void TVornValueReader::skipBlanks()
{
    // Commas and semicolons count as blanks, so separators between values are skipped silently.
    while (m_pos < m_text.size() &&
           (m_text[m_pos].isSpace() || m_text[m_pos] == u',' || m_text[m_pos] == u';'))
        ++m_pos;
}

void TVornValueReader::fail(const char *expected) const
{
    // Reports the cursor as a 1-based position.
    throw VornStoreError(std::string("Invalid property value: ") + expected +
                         " expected at position " + std::to_string(m_pos + 1));
}

// Also moves the cursor past trailing blanks.
bool TVornValueReader::AtEnd()
{
    skipBlanks();
    return m_pos >= m_text.size();
}

QString TVornValueReader::ReadIdent()
{
    skipBlanks();
    qsizetype end = m_pos;
    // fail throws, so nothing after it runs on bad input.
    if (end >= m_text.size() || !identStart(m_text[end]))
        fail("an identifier");
    while (end < m_text.size() && identPart(m_text[end]))
        ++end;
    const QString ident = m_text.mid(m_pos, end - m_pos);
    m_pos = end;
    return ident;
}

bool TVornValueReader::ReadBoolean()
{
    const qsizetype start = m_pos;
    const QString ident = ReadIdent();
    if (ident.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (ident.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Moves the cursor back to where the call began, so the error reports that position.
    m_pos = start;
    fail("True or False");
}

int TVornValueReader::ReadInteger()
{
    skipBlanks();
    qsizetype end = m_pos;
    // Reads an optional minus, an optional $ for hex, then digits; the cursor moves only on
    // success.
    const bool negative = end < m_text.size() && m_text[end] == u'-';
    if (negative)
        ++end;
    const bool hex = end < m_text.size() && m_text[end] == u'$';
    if (hex)
        ++end;
    const qsizetype digits = end;
    while (end < m_text.size() &&
           (hex ? m_text[end].unicode() < 128 && std::isxdigit(m_text[end].unicode()) != 0
                : m_text[end].isDigit()))
        ++end;
    // No digits at all, as in "-" or "$", counts as a failure.
    bool ok = end > digits;
    long long value = ok ? m_text.mid(digits, end - digits).toLongLong(&ok, hex ? 16 : 10) : 0;
    if (negative)
        value = -value;
    // Hex may reach UINT32_MAX and wraps through uint32, so $FFFFFFFF reads as -1; decimal must
    // fit in int.
    if (!ok || value < INT32_MIN || value > (hex ? UINT32_MAX : INT32_MAX))
        fail("an integer");
    m_pos = end;
    return static_cast<int>(static_cast<std::uint32_t>(value));
}

// Reads a single-quoted string in which a doubled quote stands for one quote: 'it''s' gives it's.
QString TVornValueReader::ReadString()
{
    skipBlanks();
    if (m_pos >= m_text.size() || m_text[m_pos] != u'\'')
        fail("a quoted string");
    QString out;
    qsizetype i = m_pos + 1;
    for (;;) {
        if (i >= m_text.size())
            fail("a closing quote");
        if (m_text[i] == u'\'') {
            if (i + 1 < m_text.size() && m_text[i + 1] == u'\'') {
                out += u'\'';
                i += 2;
                continue;
            }
            break;
        }
        out += m_text[i++];
    }
    // Leaves the cursor just past the closing quote.
    m_pos = i + 1;
    return out;
}

void TVornValueReader::ReadSetStart()
{
    skipBlanks();
    if (m_pos >= m_text.size() || m_text[m_pos] != u'[')
        fail("a set");
    ++m_pos;
}

QString TVornValueReader::ReadSetElement()
{
    skipBlanks();
    // An empty result marks the closing bracket; elements are never empty because ReadIdent needs
    // a start character.
    if (m_pos < m_text.size() && m_text[m_pos] == u']') {
        ++m_pos;
        return {};
    }
    if (m_pos >= m_text.size())
        fail("a closing bracket");
    return ReadIdent();
}

// ---------------------------------------------------------------------------------------------
// TVornOldPropReader

void TVornOldPropReader::ReadOldBooleanProp(TVornValueReader &reader) const
{
    // Each old-property reader consumes one value of its kind and discards it, so reading can go
    // on after it.
    reader.ReadBoolean();
}

void TVornOldPropReader::ReadOldEnumProp(TVornValueReader &reader) const
{
    reader.ReadIdent();
}

void TVornOldPropReader::ReadOldIdentProp(TVornValueReader &reader) const
{
    reader.ReadIdent();
}

void TVornOldPropReader::ReadOldIntegerProp(TVornValueReader &reader) const
{
    reader.ReadInteger();
}

void TVornOldPropReader::ReadOldStringProp(TVornValueReader &reader) const
{
    reader.ReadString();
}

void TVornOldPropReader::ReadOldSetProp(TVornValueReader &reader) const
{
    reader.ReadSetStart();
    // Reads and drops elements until the closing bracket.
    while (!reader.ReadSetElement().isEmpty()) {
    }
}

void TVornOldPropReader::WriteOldProp(QString &) const {}

} // namespace qelv::framewell
