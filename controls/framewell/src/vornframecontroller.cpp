/*
 * TVornRegIniFile reads and writes typed settings in one of two ways: through registry helper
 * calls keyed by a root-prefixed path, or through an INI file that is reloaded on every access.
 * Its setters only flag a reopen, and CheckAccess resolves the file lazily on the next call.
 * TVornFrameController keeps guarded QPointer references to registered controls and copies its
 * framing values onto them as declared Qt properties. BeginUpdate/EndUpdate defer those pushes
 * into one full refresh. It and TVornCustomColors load and save through an attached
 * TVornRegIniFile, which neither creates. TVornCustomColors keeps "ColorX=RRGGBB" lines and
 * normalises them whenever they are set or loaded.
 */
#include "qelv/framewell/vornframecontroller.h"

#include "qelv/core/inifile.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/registry.h"
#include "qelv/framewell/vornsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QMetaProperty>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string_view>

namespace qelv::framewell {

// ---------------------------------------------------------------------------------------------
// TVornRegIniFile

TVornRegIniFile::TVornRegIniFile(QObject *parent)
    : QObject(parent)
{}

TVornRegIniFile::~TVornRegIniFile() = default;

// Each setter only records its value and raises m_reopen. The path is not resolved until the next
// CheckAccess, so the setters may be called in any order.
void TVornRegIniFile::SetPath(const std::string &path)
{
    m_path = path;
    m_reopen = true;
}

void TVornRegIniFile::SetPathType(TVornPathType type)
{
    m_pathType = type;
    m_reopen = true;
}

void TVornRegIniFile::SetRegKey(TVornRegKey key)
{
    m_regKey = key;
    m_reopen = true;
}

void TVornRegIniFile::SetRegAccess(TVornRegAccess access)
{
    m_regAccess = access;
    m_reopen = true;
}

// Prefers the Qt application name. When none is set, it uses the executable's file name minus its
// last suffix, e.g. "/opt/demo/app.bin" gives "app".
static std::string applicationName()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.toStdString();
}

// Does nothing unless a setter has raised m_reopen since the last resolve. Afterwards m_file holds
// the file that load() and save() use in both modes.
void TVornRegIniFile::CheckAccess()
{
    if (!m_reopen)
        return;
    if (m_pathType == TVornPathType::ptRegistry) {
        if (m_path.empty())
            m_path = "\\Software\\Temp\\" + applicationName();
        // In registry mode the store file is the one RegistryFile() returns, and m_path serves
        // only as the key path that regKey1 prefixes.
        m_file = RegistryFile();
    } else {
        if (m_path.empty()) {
            // Beside the program is neither writable nor per user: the user's configuration
            // folder, where the registry store lives too.
            const QString dir = QFileInfo(QString::fromStdString(RegistryFile())).absolutePath();
            // E.g. a registry file in "/cfg" and the application "Demo" give "/cfg/Demo.ini".
            m_path = (dir + "/" + QString::fromStdString(applicationName()) + ".ini").toStdString();
        }
        m_file = m_path;
    }
    m_reopen = false;
}

std::string TVornRegIniFile::storeFile()
{
    CheckAccess();
    return m_file;
}

bool TVornRegIniFile::registry() const
{
    return m_pathType == TVornPathType::ptRegistry;
}

// Builds the full key prefix that names sections in the shared store. It is the root chosen by
// m_regKey's position in the table, then m_path with leading backslashes removed and ending in a
// backslash. E.g. the third root with "\Software\Temp\Demo" gives
// "HKEY_LOCAL_MACHINE\Software\Temp\Demo\".
std::string TVornRegIniFile::regKey1() const
{
    // The per-user store holds HKEY_CURRENT_USER; other roots live under their own name.
    static const char *const roots[] = {"HKEY_CLASSES_ROOT\\",     "",
                                        "HKEY_LOCAL_MACHINE\\",    "HKEY_USERS\\",
                                        "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\",
                                        "HKEY_DYN_DATA\\"};
    // The enum value indexes the table directly, so it must lie within the table's seven entries.
    std::string key = roots[static_cast<int>(m_regKey)];
    std::string path = m_path;
    while (!path.empty() && path.front() == '\\')
        path.erase(path.begin());
    // An empty path adds no separator, so the prefix is then the root name alone.
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return key + path;
}

// Registry sections are stored under the full key path, INI sections under the bare name.
std::string TVornRegIniFile::section(const std::string &name) const
{
    return registry() ? regKey1() + name : name;
}

// Reads the whole file on every call. Nothing is cached between calls, so each call sees the file
// as it is now.
IniFile TVornRegIniFile::load()
{
    CheckAccess();
    IniFile ini;
    // A store that cannot be read reads as empty: every value takes its default.
    if (!ini.load(m_file))
        ini = IniFile();
    return ini;
}

// Relies on an earlier CheckAccess having set m_file, which every caller gets through load(). The
// folder is created first so that a first save into a new folder can succeed.
void TVornRegIniFile::save(const IniFile &ini)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(m_file)).absolutePath());
    std::string error;
    if (!ini.save(m_file, &error))
        throw VornStoreError("Cannot write settings store " + m_file + ": " + error);
}

// Only registry mode consults the access mask, and any one of the three write bits is enough. INI
// mode never throws here.
void TVornRegIniFile::checkWritable(const std::string &key) const
{
    if (registry() && !(m_regAccess & (keySetValue | keyWrite | keyAllAccess)))
        throw VornStoreError("Cannot write value " + key +
                             ": the key is opened without write "
                             "access");
}

// Turns a false result from a registry write helper into a VornStoreError.
static void written(bool ok, const std::string &key)
{
    if (!ok)
        throw VornStoreError("Cannot write value " + key + " to the registry store");
}

// Looks in the shared file in both modes, using the key-prefixed section name.
bool TVornRegIniFile::SectionExists(const std::string &name)
{
    return load().sectionExists(section(name));
}

bool TVornRegIniFile::ValueExists(const std::string &name, const std::string &key)
{
    return load().value(section(name), key).has_value();
}

// Registry mode reads through the helper with the key prefix. INI mode looks the value up in a
// freshly loaded file. A missing value returns def.
std::string TVornRegIniFile::ReadString(const std::string &name, const std::string &key,
                                        const std::string &def)
{
    CheckAccess();
    if (registry())
        return ReadRegValueStr(regKey1(), name, key, def);
    const auto v = load().value(name, key);
    return v ? *v : def;
}

void TVornRegIniFile::WriteString(const std::string &name, const std::string &key,
                                  const std::string &value)
{
    CheckAccess();
    checkWritable(key);
    if (registry())
        return written(WriteRegValueString(regKey1(), name, key, value), key);
    IniFile ini = load();
    if (!ini.writeString(name, key, value))
        throw VornStoreError("Cannot write value " + key + " of section " + name);
    save(ini);
}

// Stored as an integer, so any non-zero value reads as true, and def maps to 1 or 0.
bool TVornRegIniFile::ReadBool(const std::string &name, const std::string &key, bool def)
{
    return ReadInteger(name, key, def ? 1 : 0) != 0;
}

void TVornRegIniFile::WriteBool(const std::string &name, const std::string &key, bool value)
{
    WriteInteger(name, key, value ? 1 : 0);
}

// Accepts text from INT32_MIN up to UINT32_MAX and keeps the low 32 bits, so "4294967295" reads as
// -1 and "-5" stays -5. Unparsable or out-of-range text such as "4294967296" yields def.
int TVornRegIniFile::ReadInteger(const std::string &name, const std::string &key, int def)
{
    CheckAccess();
    if (registry())
        return ReadRegValueInt(regKey1(), name, key, def);
    const auto v = load().value(name, key);
    long long n = 0;
    if (!v || !parseIniInt(*v, n) || n < INT32_MIN || n > UINT32_MAX)
        return def;
    return static_cast<int>(static_cast<std::int64_t>(n) & 0xFFFFFFFF);
}

// INI mode writes decimal text through WriteString, which repeats the access checks.
void TVornRegIniFile::WriteInteger(const std::string &name, const std::string &key, int value)
{
    CheckAccess();
    checkWritable(key);
    if (registry())
        return written(WriteRegValueInt(regKey1(), name, key, value), key);
    WriteString(name, key, std::to_string(value));
}

// Registry mode stores a double as its raw bytes. A value of any other size, or an exception from
// the helper, yields def.
double TVornRegIniFile::ReadFloat(const std::string &name, const std::string &key, double def)
{
    CheckAccess();
    if (registry()) {
        double d = def;
        try {
            if (ReadRegValueBin(regKey1(), name, key, &d, sizeof d) != sizeof d)
                return def;
        } catch (const std::exception &) {
            return def;
        }
        return d;
    }
    const auto v = load().value(name, key);
    double d = 0;
    if (!v || !num::tryParseDouble(*v, d))
        return def;
    return d;
}

void TVornRegIniFile::WriteFloat(const std::string &name, const std::string &key, double value)
{
    CheckAccess();
    checkWritable(key);
    if (registry())
        return written(WriteRegValueBin(regKey1(), name, key, &value, sizeof value), key);
    WriteString(name, key, num::floatToStr(value));
}

// Shared by ReadDate, ReadTime and ReadDateTime, so all three accept whatever DateTime::tryParse
// accepts. Registry mode reads the raw day count that writeDateTimeAs stores.
DateTime TVornRegIniFile::readDateTimeAs(const std::string &name, const std::string &key,
                                         DateTime def)
{
    CheckAccess();
    if (registry()) {
        double d = 0;
        try {
            if (ReadRegValueBin(regKey1(), name, key, &d, sizeof d) != sizeof d)
                return def;
        } catch (const std::exception &) {
            return def;
        }
        return DateTime(d);
    }
    const auto v = load().value(name, key);
    DateTime parsed;
    if (!v || !DateTime::tryParse(*v, parsed))
        return def;
    return parsed;
}

// The pattern shapes only INI text. Registry mode ignores it and stores days() as a raw double.
void TVornRegIniFile::writeDateTimeAs(const std::string &name, const std::string &key,
                                      DateTime value, const char *pattern)
{
    CheckAccess();
    checkWritable(key);
    if (registry()) {
        const double d = value.days();
        return written(WriteRegValueBin(regKey1(), name, key, &d, sizeof d), key);
    }
    WriteString(name, key, value.format(pattern));
}

// Identical to ReadTime and ReadDateTime; the three differ only in the patterns their writers use.
DateTime TVornRegIniFile::ReadDate(const std::string &name, const std::string &key, DateTime def)
{
    return readDateTimeAs(name, key, def);
}

void TVornRegIniFile::WriteDate(const std::string &name, const std::string &key, DateTime value)
{
    writeDateTimeAs(name, key, value, "yyyy-mm-dd");
}

DateTime TVornRegIniFile::ReadTime(const std::string &name, const std::string &key, DateTime def)
{
    return readDateTimeAs(name, key, def);
}

void TVornRegIniFile::WriteTime(const std::string &name, const std::string &key, DateTime value)
{
    writeDateTimeAs(name, key, value, "hh:nn:ss");
}

DateTime TVornRegIniFile::ReadDateTime(const std::string &name, const std::string &key, DateTime def)
{
    return readDateTimeAs(name, key, def);
}

void TVornRegIniFile::WriteDateTime(const std::string &name, const std::string &key, DateTime value)
{
    writeDateTimeAs(name, key, value, "yyyy-mm-dd hh:nn:ss");
}

namespace {

// Bytes of two-digit hexadecimal text; nothing for text of odd length or other characters.
std::optional<QByteArray> fromHex(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    // Each character is checked first because QByteArray::fromHex skips invalid characters rather
    // than failing. Empty text gives an empty array, not nothing.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return QByteArray::fromHex(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace

// Writes the stored bytes into value at its current position, then seeks back there so the caller
// can read them. Returns the byte count, or 0 when the value is missing, not hex, or cannot be
// read.
int TVornRegIniFile::ReadBinaryStream(const std::string &name, const std::string &key,
                                      QIODevice &value)
{
    CheckAccess();
    QByteArray bytes;
    if (registry()) {
        // The stored value's size, then the value itself through the store.
        const auto stored = load().value(section(name), key);
        if (!stored || stored->rfind("hex:", 0) != 0)
            return 0;
        // A "hex:" entry holds two characters per byte, so "hex:0A0B0C" (10 characters) sizes the
        // buffer to 3 bytes. The helper's return value then trims the buffer to the bytes actually
        // read.
        bytes.resize(static_cast<qsizetype>((stored->size() - 4) / 2));
        try {
            bytes.resize(ReadRegValueBin(regKey1(), name, key, bytes.data(),
                                         static_cast<int>(bytes.size())));
        } catch (const std::exception &) {
            return 0;
        }
    } else {
        const auto text = load().value(name, key);
        const auto decoded = text ? fromHex(*text) : std::nullopt;
        if (!decoded)
            return 0;
        bytes = *decoded;
    }
    const qint64 at = value.pos();
    // A short write throws rather than returning a count the stream does not hold.
    if (value.write(bytes) != bytes.size())
        throw VornStoreError("Cannot write the value " + key + " into the stream");
    value.seek(at);
    return static_cast<int>(bytes.size());
}

// Takes everything from the stream's current position to its end. INI mode stores it as uppercase
// hex with no "hex:" prefix, which fromHex decodes on read; registry mode passes the raw bytes.
void TVornRegIniFile::WriteBinaryStream(const std::string &name, const std::string &key,
                                        QIODevice &value)
{
    CheckAccess();
    checkWritable(key);
    const QByteArray bytes = value.readAll();
    if (registry())
        return written(WriteRegValueBin(regKey1(), name, key, bytes.constData(),
                                        static_cast<int>(bytes.size())),
                       key);
    WriteString(name, key, bytes.toHex().toUpper().toStdString());
}

// Key names are the text before each line's first '='. A line without one contributes the whole
// line.
std::vector<std::string> TVornRegIniFile::ReadSection(const std::string &name)
{
    std::vector<std::string> keys;
    for (const std::string &line : load().sectionValues(section(name)))
        keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

// In registry mode only direct subkeys of the current key are returned, without the prefix. With
// prefix "Root\Key\", "Root\Key\Sub" gives "Sub", while "Root\Key\Sub\Deeper" and "Root\Key\"
// itself are dropped.
std::vector<std::string> TVornRegIniFile::ReadSections()
{
    std::vector<std::string> names = load().sectionNames();
    if (!registry())
        return names;
    const std::string prefix = regKey1();
    std::vector<std::string> inside;
    for (const std::string &n : names) {
        if (n.size() > prefix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
            n.find('\\', prefix.size()) == std::string::npos)
            inside.push_back(n.substr(prefix.size()));
    }
    return inside;
}

std::vector<std::string> TVornRegIniFile::ReadSectionValues(const std::string &name)
{
    std::vector<std::string> lines = load().sectionValues(section(name));
    // INI mode returns the raw name=value lines unchanged.
    if (!registry())
        return lines;
    // Registry values in the order of their names, each formatted by its type.
    const auto nameOf = [](const std::string &line) {
        return std::string_view(line).substr(0, line.find('='));
    };
    // Names are compared byte-wise and case-sensitively. std::sort leaves the order of equal names
    // unspecified.
    std::sort(lines.begin(), lines.end(),
              [&](const std::string &a, const std::string &b) { return nameOf(a) < nameOf(b); });
    for (std::string &line : lines) {
        const size_t eq = line.find('=');
        std::string valueName = line.substr(0, eq);
        const std::string data = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        // An unnamed value is listed as "Default".
        if (valueName.empty())
            valueName = "Default";
        std::string text;
        if (data.rfind("sz:", 0) == 0) {
            text = data.substr(3);
        } else if (data.rfind("dword:", 0) == 0) {
            long long n = 0;
            // If parsing fails, n stays 0. The cast keeps the output a signed 32-bit number, so a
            // parsed 4294967295 lists as -1.
            parseIniInt(data.substr(6), n);
            text = std::to_string(static_cast<std::int32_t>(n));
        } else if (data.rfind("hex:", 0) == 0) {
            // Each pair of characters is uppercased and followed by a space, so "hex:0a1b" gives
            // "0A 1B ". An odd trailing character is dropped.
            for (size_t i = 4; i + 1 < data.size(); i += 2) {
                text += static_cast<char>(std::toupper(static_cast<unsigned char>(data[i])));
                text += static_cast<char>(std::toupper(static_cast<unsigned char>(data[i + 1])));
                text += ' ';
            }
        } else {
            text = "Unknown Data Type";
        }
        line = valueName + "=" + text;
    }
    return lines;
}

// Checks writability using the section name. Rewrites the file only when a section was actually
// removed, and works on the file in both modes.
void TVornRegIniFile::EraseSection(const std::string &name)
{
    CheckAccess();
    checkWritable(name);
    IniFile ini = load();
    if (ini.eraseSection(section(name)))
        save(ini);
}

// Works like EraseSection but for one key; a missing key leaves the file untouched.
void TVornRegIniFile::DeleteKey(const std::string &name, const std::string &key)
{
    CheckAccess();
    checkWritable(key);
    IniFile ini = load();
    if (ini.deleteKey(section(name), key))
        save(ini);
}

// ---------------------------------------------------------------------------------------------
// TVornFrameController

TVornFrameController::TVornFrameController(QObject *parent)
    : QObject(parent)
{}

TVornFrameController::~TVornFrameController() = default;

// Null and already registered controls are ignored. A new control receives every property at once,
// even inside a BeginUpdate batch, because UpdateControlFrame does not look at the update count.
void TVornFrameController::AddControl(QObject *control)
{
    if (!control)
        return;
    for (const auto &c : m_controls)
        if (c == control)
            return;
    m_controls.emplace_back(control);
    UpdateControlFrame(control, TVornFrameProperty::fpAll);
}

// Also drops entries whose control has been destroyed, which QPointer shows as null.
void TVornFrameController::RemoveControl(QObject *control)
{
    m_controls.erase(std::remove_if(m_controls.begin(), m_controls.end(),
                                    [control](const QPointer<QObject> &c) {
                                        return c.isNull() || c == control;
                                    }),
                     m_controls.end());
}

void TVornFrameController::BeginUpdate()
{
    ++m_updateCount;
}

// Clamping at zero keeps extra EndUpdate calls from driving the count negative. Each call that
// reaches zero pushes every property to every control, so in a nested batch only the outermost
// EndUpdate refreshes.
void TVornFrameController::EndUpdate()
{
    if (--m_updateCount <= 0) {
        m_updateCount = 0;
        UpdateControls();
    }
}

void TVornFrameController::UpdateControls()
{
    UpdateFrames(TVornFrameProperty::fpAll);
}

// Does nothing while a batch is open, so changes made inside a batch reach the controls only
// through EndUpdate's full refresh.
void TVornFrameController::UpdateFrames(TVornFrameProperty property)
{
    if (m_updateCount > 0 || m_controls.empty())
        return;
    const auto controls = m_controls; // a control may unregister while it is updated
    for (const auto &c : controls)
        if (c)
            UpdateControlFrame(c, property);
}

// Only widgets are framed. A widget implementing IVornCustomFramingNotification gets the
// notification alone and no properties, whatever changed.
void TVornFrameController::UpdateControlFrame(QObject *control, TVornFrameProperty property)
{
    if (!control || !control->isWidgetType())
        return;
    if (auto *custom = dynamic_cast<IVornCustomFramingNotification *>(control)) {
        custom->CustomFramingChanged();
        return;
    }
    using P = TVornFrameProperty;
    // Sets a property only when the control's meta-object declares it. Controls lacking a given
    // framing property are skipped instead of gaining a dynamic property.
    auto push = [control](const char *name, const QVariant &value) {
        if (control->metaObject()->indexOfProperty(name) >= 0)
            control->setProperty(name, value);
    };
    auto one = [&](P p) {
        switch (p) {
        case P::fpParentColor: push("ParentColor", m_parentColor); break;
        case P::fpColor:
            // During a full refresh, Color is withheld while ParentColor is on, so the control
            // keeps its inherited colour. A single fpColor update always sends it, which
            // SetParentColor(false) relies on.
            if (!m_parentColor || property != P::fpAll)
                push("Color", static_cast<uint>(m_color));
            break;
        case P::fpDisabledColor: push("DisabledColor", static_cast<uint>(m_disabledColor)); break;
        case P::fpFocusColor: push("FocusColor", static_cast<uint>(m_focusColor)); break;
        case P::fpFlatButtonColor:
            push("FlatButtonColor", static_cast<uint>(m_flatButtonColor));
            break;
        case P::fpFlatButtons: push("FlatButtons", m_flatButtons); break;
        case P::fpFrameColor: push("FrameColor", static_cast<uint>(m_frameColor)); break;
        case P::fpHotColor: push("FrameHotColor", static_cast<uint>(m_frameHotColor)); break;
        case P::fpHotTrack: push("FrameHotTrack", m_frameHotTrack); break;
        case P::fpHotStyle: push("FrameHotStyle", static_cast<int>(m_frameHotStyle)); break;
        case P::fpSides: push("FrameSides", static_cast<int>(m_frameSides)); break;
        case P::fpStyle: push("FrameStyle", static_cast<int>(m_frameStyle)); break;
        case P::fpVisible: push("FrameVisible", m_frameVisible); break;
        case P::fpPreference:
            push("FramingPreference", static_cast<int>(m_framingPreference));
            break;
        // fpAll never reaches this switch; it only selects the loop below.
        case P::fpAll: break;
        }
    };
    if (property != P::fpAll) {
        one(property);
        return;
    }
    // ParentColor comes first, so each control has the parent flag before any Color arrives.
    for (P p : {P::fpParentColor, P::fpColor, P::fpDisabledColor, P::fpFocusColor,
                P::fpFlatButtonColor, P::fpFlatButtons, P::fpFrameColor, P::fpHotColor,
                P::fpHotTrack, P::fpHotStyle, P::fpSides, P::fpStyle, P::fpVisible, P::fpPreference})
        one(p);
}

// The focus colour follows the main colour while the two are equal. With both at clWindow, setting
// a new colour moves both, but a focus colour set apart stays. An explicit colour also turns
// ParentColor off.
void TVornFrameController::SetColor(TColor value)
{
    if (m_color == value)
        return;
    if (m_focusColor == m_color)
        m_focusColor = value;
    m_color = value;
    m_parentColor = false;
    UpdateFrames(TVornFrameProperty::fpColor);
}

void TVornFrameController::SetParentColor(bool value)
{
    if (m_parentColor == value)
        return;
    // Switching parent colour off also pushes Color, so controls take the stored colour back.
    m_parentColor = value;
    UpdateFrames(TVornFrameProperty::fpParentColor);
    if (!value)
        UpdateFrames(TVornFrameProperty::fpColor);
}

// Each generated setter ignores an unchanged value; otherwise it pushes just its own property.
#define QELV_FC_SETTER(Name, field, Type, Prop) \
    void TVornFrameController::Name(Type value) \
    { \
        if (field == value) \
            return; \
        field = value; \
        UpdateFrames(TVornFrameProperty::Prop); \
    }

QELV_FC_SETTER(SetDisabledColor, m_disabledColor, TColor, fpDisabledColor)
QELV_FC_SETTER(SetFocusColor, m_focusColor, TColor, fpFocusColor)
QELV_FC_SETTER(SetFlatButtonColor, m_flatButtonColor, TColor, fpFlatButtonColor)
QELV_FC_SETTER(SetFlatButtons, m_flatButtons, bool, fpFlatButtons)
QELV_FC_SETTER(SetFrameColor, m_frameColor, TColor, fpFrameColor)
QELV_FC_SETTER(SetFrameHotColor, m_frameHotColor, TColor, fpHotColor)
QELV_FC_SETTER(SetFrameHotStyle, m_frameHotStyle, TFrameStyle, fpHotStyle)
QELV_FC_SETTER(SetFrameSides, m_frameSides, TSides, fpSides)
QELV_FC_SETTER(SetFrameStyle, m_frameStyle, TFrameStyle, fpStyle)
QELV_FC_SETTER(SetFrameVisible, m_frameVisible, bool, fpVisible)
QELV_FC_SETTER(SetFramingPreference, m_framingPreference, TFramingPreference, fpPreference)

#undef QELV_FC_SETTER

void TVornFrameController::SetFrameHotTrack(bool value)
{
    if (m_frameHotTrack == value)
        return;
    // Turning hot tracking on forces a visible frame and all four sides, except that the sides
    // stay as they are while m_loading is set, as during ReadObsoleteProperty. These pushes happen
    // before the hot-track flag itself changes. Turning it off changes nothing else.
    if (value) {
        SetFrameVisible(true);
        if (!m_loading)
            SetFrameSides(sdAll);
    }
    m_frameHotTrack = value;
    UpdateFrames(TVornFrameProperty::fpHotTrack);
}

void TVornFrameController::SetRegIniFile(TVornRegIniFile *store)
{
    // Load and Save throw until a store is set. The pointer is only kept here.
    m_regIniFile = store;
}

// Copies values straight into the fields, bypassing the setters' rules such as focus-follow and
// hot-track forcing. EndUpdate then refreshes every control once, unless an outer batch is open.
// Registered controls and the store are not copied.
void TVornFrameController::Assign(const TVornFrameController &source)
{
    BeginUpdate();
    m_color = source.m_color;
    m_disabledColor = source.m_disabledColor;
    m_flatButtonColor = source.m_flatButtonColor;
    m_flatButtons = source.m_flatButtons;
    m_focusColor = source.m_focusColor;
    m_frameColor = source.m_frameColor;
    m_frameHotColor = source.m_frameHotColor;
    m_frameHotStyle = source.m_frameHotStyle;
    m_frameHotTrack = source.m_frameHotTrack;
    m_frameSides = source.m_frameSides;
    m_frameStyle = source.m_frameStyle;
    m_frameVisible = source.m_frameVisible;
    m_framingPreference = source.m_framingPreference;
    m_parentColor = source.m_parentColor;
    EndUpdate();
}

void TVornFrameController::Load(const std::string &section)
{
    if (!m_regIniFile)
        throw VornStoreError(
            "Cannot load Custom Framing settings--No TVornRegIniFile component specified");
    TVornRegIniFile &s = *m_regIniFile;
    auto colour = [&](const char *key, TColor def) {
        return static_cast<TColor>(s.ReadInteger(section, key, static_cast<int>(def)));
    };
    // Values go through the setters inside one batch, so controls receive a single full refresh.
    // The catch closes the batch before rethrowing, which keeps the update count balanced.
    BeginUpdate();
    try {
        // Color is set before FocusColor, so the stored focus colour overrides SetColor's
        // focus-follow rule. SetColor also turns ParentColor off.
        SetColor(colour("Color", clWindow));
        SetFlatButtonColor(colour("FlatButtonColor", clBtnFace));
        SetFlatButtons(s.ReadBool(section, "FlatButtons", true));
        SetDisabledColor(colour("DisabledColor", clWindow));
        SetFocusColor(colour("FocusColor", clWindow));
        SetFrameColor(colour("FrameColor", clBtnShadow));
        SetFrameHotColor(colour("FrameHotColor", clBtnShadow));
        const int hotStyle = s.ReadInteger(section, "FrameHotStyle", 10);
        // Numbers outside 0..10 fall back to a default: a stored 42 gives fsFlatBold here and
        // fsFlat for FrameStyle.
        SetFrameHotStyle(hotStyle >= 0 && hotStyle <= 10 ? static_cast<TFrameStyle>(hotStyle)
                                                         : TFrameStyleEx::fsFlatBold);
        // Hot tracking is applied before the sides, so the stored sides replace the all-sides
        // value SetFrameHotTrack may force.
        SetFrameHotTrack(s.ReadBool(section, "FrameHotTrack", false));
        // Each side defaults to on, so a section with no side keys yields all four sides.
        TSides sides = 0;
        if (s.ReadBool(section, "FrameSides_Left", true))
            sides |= sdLeft;
        if (s.ReadBool(section, "FrameSides_Top", true))
            sides |= sdTop;
        if (s.ReadBool(section, "FrameSides_Right", true))
            sides |= sdRight;
        if (s.ReadBool(section, "FrameSides_Bottom", true))
            sides |= sdBottom;
        SetFrameSides(sides);
        const int style = s.ReadInteger(section, "FrameStyle", 1);
        SetFrameStyle(style >= 0 && style <= 10 ? static_cast<TFrameStyle>(style)
                                                : TFrameStyleEx::fsFlat);
        SetFrameVisible(s.ReadBool(section, "FrameVisible", false));
        // Only a stored 0 selects custom framing. Any other number, or a missing key, selects
        // fpXPThemes.
        SetFramingPreference(s.ReadInteger(section, "FramingPreference", 1) == 0
                                 ? TFramingPreference::fpCustomFraming
                                 : TFramingPreference::fpXPThemes);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Writes one value per call, so in INI mode the file is reloaded and rewritten for each value. A
// failing write throws and leaves the earlier values written. Sides are saved as four separate
// booleans, matching Load.
void TVornFrameController::Save(const std::string &section)
{
    if (!m_regIniFile)
        throw VornStoreError(
            "Cannot save Custom Framing settings--No TVornRegIniFile component specified");
    TVornRegIniFile &s = *m_regIniFile;
    auto colour = [&](const char *key, TColor c) {
        s.WriteInteger(section, key, static_cast<int>(c));
    };
    colour("Color", m_color);
    colour("FlatButtonColor", m_flatButtonColor);
    s.WriteBool(section, "FlatButtons", m_flatButtons);
    colour("DisabledColor", m_disabledColor);
    colour("FocusColor", m_focusColor);
    colour("FrameColor", m_frameColor);
    colour("FrameHotColor", m_frameHotColor);
    s.WriteInteger(section, "FrameHotStyle", static_cast<int>(m_frameHotStyle));
    s.WriteBool(section, "FrameHotTrack", m_frameHotTrack);
    s.WriteBool(section, "FrameSides_Left", m_frameSides & sdLeft);
    s.WriteBool(section, "FrameSides_Top", m_frameSides & sdTop);
    s.WriteBool(section, "FrameSides_Right", m_frameSides & sdRight);
    s.WriteBool(section, "FrameSides_Bottom", m_frameSides & sdBottom);
    s.WriteInteger(section, "FrameStyle", static_cast<int>(m_frameStyle));
    s.WriteBool(section, "FrameVisible", m_frameVisible);
    s.WriteInteger(section, "FramingPreference", static_cast<int>(m_framingPreference));
}

namespace {

// Case-insensitive lookup in which the table position is the enum value, so "FSFLAT" gives style
// 1. An unknown name throws.
TFrameStyle frameStyleNamed(const QString &name)
{
    static const char *const names[] = {"fsNone",    "fsFlat",       "fsGroove",  "fsBump",
                                        "fsLowered", "fsButtonDown", "fsRaised",  "fsButtonUp",
                                        "fsStatus",  "fsPopup",      "fsFlatBold"};
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TFrameStyle>(i);
    throw VornStoreError("Invalid property value: " + name.toStdString() + " is not a frame style");
}

} // namespace

// Maps old streamed property names onto current settings. Returns true when it consumed the value,
// or false to let the caller handle the name.
bool TVornFrameController::ReadObsoleteProperty(const QString &name, TVornValueReader &reader)
{
    auto is = [&name](const char *n) {
        return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
    };
    // m_loading is raised for the duration and restored by Restore's destructor, even when the
    // reader throws. While it is raised, SetFrameHotTrack keeps the sides as they are.
    const bool wasLoading = m_loading;
    m_loading = true;
    struct Restore
    {
        bool &flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{m_loading, wasLoading};
    // A true FrameFlat means hot tracking with status style and lowered hot style; false only
    // turns hot tracking off.
    if (is("FrameFlat")) {
        const bool flat = reader.ReadBoolean();
        SetFrameHotTrack(flat);
        if (flat) {
            SetFrameStyle(TFrameStyleEx::fsStatus);
            SetFrameHotStyle(TFrameStyleEx::fsLowered);
        }
        return true;
    }
    if (is("FrameFocusStyle")) {
        SetFrameHotStyle(frameStyleNamed(reader.ReadIdent()));
        return true;
    }
    if (is("FrameFlatStyle")) {
        // The old value is passed to TVornOldPropReader and not applied to any setting.
        TVornOldPropReader().ReadOldIdentProp(reader);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// TVornCustomColors

TVornCustomColors::TVornCustomColors(QObject *parent)
    : QObject(parent)
{
    // Every instance starts with the sixteen default lines.
    InitColors();
}

void TVornCustomColors::InitColors()
{
    m_colors.clear();
    // Builds ColorA through ColorP, each set to FFFFFF.
    for (char c = 'A'; c <= 'P'; ++c)
        m_colors << QStringLiteral("Color%1=FFFFFF").arg(QChar(c));
}

// Rewrites each line as name=RRGGBB. The text after the first '=' is trimmed, read as hex, cut to
// 24 bits and zero-padded in uppercase, so "ColorA= ff" gives "ColorA=0000FF" and "ColorB=1ABCDEF"
// gives "ColorB=ABCDEF". A line with no '=' or a non-hex value throws std::invalid_argument.
QStringList TVornCustomColors::normalised(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        const int eq = line.indexOf('=');
        const QString name = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        bool ok = false;
        const qulonglong v = value.toULongLong(&ok, 16);
        if (!ok)
            throw std::invalid_argument("'" + value.toStdString() +
                                        "' is not a valid hexadecimal colour value");
        out << name + '=' + QStringLiteral("%1").arg(v & 0xFFFFFF, 6, 16, QChar('0')).toUpper();
    }
    return out;
}

void TVornCustomColors::SetColors(const QStringList &lines)
{
    // The list is replaced only after every line parses, so a throw leaves the old colours in
    // place.
    m_colors = normalised(lines);
}

void TVornCustomColors::FixupColors()
{
    m_colors = normalised(m_colors);
}

void TVornCustomColors::SetRegIniFile(TVornRegIniFile *store)
{
    m_regIniFile = store;
}

QString TVornCustomColors::GetColorName(int index) const
{
    // An out-of-range index gives an empty string.
    if (index < 0 || index >= m_colors.size())
        return {};
    const QString &line = m_colors[index];
    return line.left(line.indexOf('='));
}

void TVornCustomColors::Load(const std::string &section)
{
    if (!m_regIniFile)
        throw VornStoreError("Cannot load Custom Colors--No TVornRegIniFile component specified");
    QStringList lines;
    // Uses ReadSectionValues, so in registry mode the lines arrive sorted and already reformatted
    // by type. The loaded list replaces the colours only if every line parses, and it may hold
    // more or fewer than sixteen entries.
    for (const std::string &line : m_regIniFile->ReadSectionValues(section))
        lines << QString::fromStdString(line);
    m_colors = normalised(lines);
}

void TVornCustomColors::Save(const std::string &section)
{
    if (!m_regIniFile)
        throw VornStoreError("Cannot save Custom Colors--No TVornRegIniFile component specified");
    // Writes each line as a string value named by the text before '='. Store entries for names no
    // longer in the list are left alone.
    for (const QString &line : m_colors) {
        const int eq = line.indexOf('=');
        m_regIniFile->WriteString(section, line.left(eq).toStdString(),
                                  line.mid(eq + 1).toStdString());
    }
}

} // namespace qelv::framewell
