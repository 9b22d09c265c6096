#pragma once

#include "qelv/core/datetime.h"
#include "qelv/framewell/global.h"
#include "qelv/framewell/vorncommon.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <stdexcept>
#include <string>
#include <vector>

class QIODevice;

namespace qelv {
class IniFile;
}

namespace qelv::framewell {

class TVornValueReader;

// A control that takes framing settings itself instead of through its properties.
class FRAMEWELL_EXPORT IVornCustomFramingNotification
{
public:
    virtual ~IVornCustomFramingNotification() = default;
    virtual void CustomFramingChanged() = 0;
};

// Root keys and access rights of the registry mode.
enum class TVornRegKey {
    hkeyClassesRoot,
    hkeyCurrentUser,
    hkeyLocalMachine,
    hkeyUsers,
    hkeyPerformanceData,
    hkeyCurrentConfig,
    hkeyDynData
};
enum TVornRegAccessKey : unsigned {
    keyQueryValue = 1u << 0,
    keySetValue = 1u << 1,
    keyCreateSubKey = 1u << 2,
    keyEnumerateSubKeys = 1u << 3,
    keyNotify = 1u << 4,
    keyCreateLink = 1u << 5,
    keyRead = 1u << 6,
    keyWrite = 1u << 7,
    keyExecute = 1u << 8,
    keyAllAccess = 1u << 9
};
using TVornRegAccess = unsigned;

// Failure of the settings store (a file that cannot be written) and of Load/Save without one.
class FRAMEWELL_EXPORT VornStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Settings store behind one interface: an INI file (by default "<application>.ini" in the user's
// configuration folder), or a key of the per-user registry store. The store is resolved on the
// first operation and again after a property change. Reads of a missing or unreadable store
// give the defaults; a write that fails throws VornStoreError.
//
// In an INI file dates are "yyyy-mm-dd", times "hh:nn:ss", date-times both, and binary data
// two upper-case hexadecimal digits per byte; in the registry store date-times are 8-byte
// binary values (the day count) and binary data a binary value.
class FRAMEWELL_EXPORT TVornRegIniFile : public QObject
{
    Q_OBJECT
public:
    explicit TVornRegIniFile(QObject *parent = nullptr);
    ~TVornRegIniFile() override;

    std::string Path() const { return m_path; }
    virtual void SetPath(const std::string &path);
    TVornPathType PathType() const { return m_pathType; }
    virtual void SetPathType(TVornPathType type);
    TVornRegKey RegKey() const { return m_regKey; }
    virtual void SetRegKey(TVornRegKey key);
    TVornRegAccess RegAccess() const { return m_regAccess; }
    virtual void SetRegAccess(TVornRegAccess access);

    bool SectionExists(const std::string &section);
    bool ValueExists(const std::string &section, const std::string &name);
    bool ReadBool(const std::string &section, const std::string &name, bool def);
    void WriteBool(const std::string &section, const std::string &name, bool value);
    int ReadInteger(const std::string &section, const std::string &name, int def);
    void WriteInteger(const std::string &section, const std::string &name, int value);
    std::string ReadString(const std::string &section, const std::string &name,
                           const std::string &def);
    void WriteString(const std::string &section, const std::string &name, const std::string &value);
    double ReadFloat(const std::string &section, const std::string &name, double def);
    void WriteFloat(const std::string &section, const std::string &name, double value);
    DateTime ReadDate(const std::string &section, const std::string &name, DateTime def);
    void WriteDate(const std::string &section, const std::string &name, DateTime value);
    DateTime ReadTime(const std::string &section, const std::string &name, DateTime def);
    void WriteTime(const std::string &section, const std::string &name, DateTime value);
    DateTime ReadDateTime(const std::string &section, const std::string &name, DateTime def);
    void WriteDateTime(const std::string &section, const std::string &name, DateTime value);
    // Writes the stored bytes into value at its position and moves back to that position;
    // returns their number (0 for a missing or malformed value, which writes nothing).
    int ReadBinaryStream(const std::string &section, const std::string &name, QIODevice &value);
    // Stores the bytes of value from its position to its end.
    void WriteBinaryStream(const std::string &section, const std::string &name, QIODevice &value);
    std::vector<std::string> ReadSection(const std::string &section); // key names
    std::vector<std::string> ReadSections();
    std::vector<std::string> ReadSectionValues(const std::string &section); // "name=value"
    void EraseSection(const std::string &section);
    void DeleteKey(const std::string &section, const std::string &name);

    // The file the store reads and writes (resolved on first use).
    std::string storeFile();

private:
    void CheckAccess();
    bool registry() const;
    // In registry mode a write needs keySetValue, keyWrite or keyAllAccess in RegAccess.
    void checkWritable(const std::string &key) const;
    std::string regKey1() const; // the registry store's key for this store's path
    IniFile load();
    DateTime readDateTimeAs(const std::string &section, const std::string &name, DateTime def);
    void writeDateTimeAs(const std::string &section, const std::string &name, DateTime value,
                         const char *pattern);
    void save(const IniFile &ini);
    std::string section(const std::string &section) const;

    std::string m_path;
    TVornPathType m_pathType = TVornPathType::ptIniFile;
    TVornRegKey m_regKey = TVornRegKey::hkeyCurrentUser;
    TVornRegAccess m_regAccess = keyAllAccess;
    bool m_reopen = true;
    std::string m_file;
};

// Keeps one set of framing and colour settings and pushes it to every registered control:
// to a control implementing IVornCustomFramingNotification through that, to any other one
// through its Qt properties of exactly the settings' names ("Color", "FrameStyle", ...).
class FRAMEWELL_EXPORT TVornFrameController : public QObject
{
    Q_OBJECT
public:
    explicit TVornFrameController(QObject *parent = nullptr);
    ~TVornFrameController() override;

    TColor Color() const { return m_color; }
    virtual void SetColor(TColor value);
    bool ParentColor() const { return m_parentColor; }
    virtual void SetParentColor(bool value);
    TColor DisabledColor() const { return m_disabledColor; }
    virtual void SetDisabledColor(TColor value);
    TColor FocusColor() const { return m_focusColor; }
    virtual void SetFocusColor(TColor value);
    TColor FlatButtonColor() const { return m_flatButtonColor; }
    virtual void SetFlatButtonColor(TColor value);
    bool FlatButtons() const { return m_flatButtons; }
    virtual void SetFlatButtons(bool value);
    TColor FrameColor() const { return m_frameColor; }
    virtual void SetFrameColor(TColor value);
    TColor FrameHotColor() const { return m_frameHotColor; }
    virtual void SetFrameHotColor(TColor value);
    TFrameStyle FrameHotStyle() const { return m_frameHotStyle; }
    virtual void SetFrameHotStyle(TFrameStyle value);
    bool FrameHotTrack() const { return m_frameHotTrack; }
    virtual void SetFrameHotTrack(bool value);
    TSides FrameSides() const { return m_frameSides; }
    virtual void SetFrameSides(TSides value);
    TFrameStyle FrameStyle() const { return m_frameStyle; }
    virtual void SetFrameStyle(TFrameStyle value);
    bool FrameVisible() const { return m_frameVisible; }
    virtual void SetFrameVisible(bool value);
    TFramingPreference FramingPreference() const { return m_framingPreference; }
    virtual void SetFramingPreference(TFramingPreference value);
    TVornRegIniFile *RegIniFile() const { return m_regIniFile; }
    virtual void SetRegIniFile(TVornRegIniFile *store);

    void AddControl(QObject *control);
    void RemoveControl(QObject *control);
    int controlCount() const { return static_cast<int>(m_controls.size()); }
    void BeginUpdate();
    void EndUpdate();
    void UpdateControls();
    void Assign(const TVornFrameController &source);

    // Reads or writes every setting in the section; throws VornStoreError without a store.
    void Load(const std::string &section);
    void Save(const std::string &section);

    // Takes a property that older forms still carry from reader: "FrameFlat" (a Boolean that
    // becomes FrameHotTrack; when true FrameStyle becomes fsStatus and FrameHotStyle
    // fsLowered), "FrameFocusStyle" (a frame style name that becomes FrameHotStyle) and
    // "FrameFlatStyle" (read and dropped). False for any other name. A malformed value throws
    // VornStoreError and changes nothing.
    bool ReadObsoleteProperty(const QString &name, TVornValueReader &reader);

protected:
    virtual void UpdateControlFrame(QObject *control, TVornFrameProperty property);
    virtual void UpdateFrames(TVornFrameProperty property);

private:
    std::vector<QPointer<QObject>> m_controls;
    int m_updateCount = 0;
    bool m_loading = false;
    TColor m_color = clWindow;
    bool m_parentColor = false;
    TColor m_disabledColor = clBtnFace;
    TColor m_focusColor = clWindow;
    TColor m_flatButtonColor = clBtnFace;
    bool m_flatButtons = true;
    TColor m_frameColor = clBtnShadow;
    TColor m_frameHotColor = clBtnShadow;
    TFrameStyle m_frameHotStyle = TFrameStyleEx::fsFlatBold;
    bool m_frameHotTrack = false;
    TSides m_frameSides = sdAll;
    TFrameStyle m_frameStyle = TFrameStyleEx::fsFlat;
    bool m_frameVisible = false;
    TFramingPreference m_framingPreference = TFramingPreference::fpXPThemes;
    QPointer<TVornRegIniFile> m_regIniFile;
};

// Sixteen named custom colours, "ColorA=FFFFFF" through "ColorP=FFFFFF", each value six
// upper-case hexadecimal digits; loaded and saved through a TVornRegIniFile.
class FRAMEWELL_EXPORT TVornCustomColors : public QObject
{
    Q_OBJECT
public:
    explicit TVornCustomColors(QObject *parent = nullptr);

    const QStringList &Colors() const { return m_colors; }
    // Copies and normalises the lines; a value that is not hexadecimal throws
    // std::invalid_argument and leaves the colours as they were.
    virtual void SetColors(const QStringList &lines);
    TVornRegIniFile *RegIniFile() const { return m_regIniFile; }
    virtual void SetRegIniFile(TVornRegIniFile *store);

    virtual void InitColors();
    QString GetColorName(int index) const;
    void FixupColors();
    void Load(const std::string &section);
    void Save(const std::string &section);

private:
    static QStringList normalised(const QStringList &lines);

    QStringList m_colors;
    QPointer<TVornRegIniFile> m_regIniFile;
};

} // namespace qelv::framewell
