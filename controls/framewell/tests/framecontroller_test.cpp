/*
 * Exercises the framing controller, the settings store and the custom colour list only through
 * their public calls. The controller tests register a widget that publishes frame properties, a
 * plain widget and a notification receiver, then count which setters run and when, including
 * inside a BeginUpdate/EndUpdate bracket. The store tests write through TVornRegIniFile in INI and
 * registry modes, read values back against defaults, and check that a read-only key throws
 * VornStoreError. The tests that rely on the per-user folder point QELV_CONFIG_HOME at a temporary
 * directory and unset it before returning.
 */
#include "qtenv.h"

#include "qelv/framewell/vornframecontroller.h"
#include "qelv/framewell/vornpanel.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

using namespace qelv::framewell;

namespace {

// A control that publishes only "Color" and "FrameStyle" and counts what it receives.
class TwoPropControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(uint Color READ Color WRITE SetColor)
    Q_PROPERTY(int FrameStyle READ FrameStyle WRITE SetFrameStyle)
public:
    uint Color() const { return m_color; }
    // Every call counts, even one that repeats the current value, so the tests can tell a push of
    // this property apart from a push of the other one.
    void SetColor(uint c)
    {
        m_color = c;
        ++colorSets;
    }
    int FrameStyle() const { return m_style; }
    void SetFrameStyle(int s)
    {
        m_style = s;
        ++styleSets;
    }
    // Public counters read by the tests; each starts at zero and only its matching setter raises
    // it.
    int colorSets = 0, styleSets = 0;

private:
    uint m_color = 0;
    int m_style = 0;
};

// Declares no Q_PROPERTY, so the test can only observe it through how often CustomFramingChanged
// is called.
class NotifiedControl
    : public QWidget
    , public IVornCustomFramingNotification
{
public:
    void CustomFramingChanged() override { ++calls; }
    int calls = 0;
};

} // namespace

// Registering a control applies the current settings at once: the property widget gets one Color
// write and one FrameStyle write, and the notified control gets one call.
TEST(FrameController, PushesOnlyPublishedNamesAndBracketsUpdates)
{
    TVornFrameController fc;
    TwoPropControl two;
    QWidget none;
    NotifiedControl notified;
    fc.AddControl(&two);
    fc.AddControl(&none);
    fc.AddControl(&notified);
    fc.AddControl(&two); // registered once
    EXPECT_EQ(fc.controlCount(), 3);
    EXPECT_EQ(two.colorSets, 1);
    EXPECT_EQ(two.styleSets, 1);
    // A fresh controller pushes clWindow as the colour and fsFlat as the style.
    EXPECT_EQ(two.Color(), clWindow);
    EXPECT_EQ(two.FrameStyle(), int(TFrameStyleEx::fsFlat));
    EXPECT_EQ(notified.calls, 1);

    // Three setters run inside the bracket, but EndUpdate pushes once per property, so each
    // counter rises by exactly one, from 1 to 2, and the notification fires once.
    fc.BeginUpdate();
    fc.SetFrameStyle(TFrameStyleEx::fsGroove);
    fc.SetFrameColor(RGB(1, 2, 3));
    fc.SetColor(clYellow);
    EXPECT_EQ(two.styleSets, 1); // nothing pushed inside the bracket
    fc.EndUpdate();
    EXPECT_EQ(two.colorSets, 2);
    EXPECT_EQ(two.styleSets, 2);
    EXPECT_EQ(two.Color(), clYellow);
    EXPECT_EQ(two.FrameStyle(), int(TFrameStyleEx::fsGroove));
    EXPECT_EQ(notified.calls, 2);

    // A single change pushes only its property.
    fc.SetFrameStyle(TFrameStyleEx::fsBump);
    // Colour count stays at 2 while the style count goes from 2 to 3.
    EXPECT_EQ(two.colorSets, 2);
    EXPECT_EQ(two.styleSets, 3);

    // After removal, the style change reaches no registered control, so the count stays at 3.
    fc.RemoveControl(&two);
    fc.SetFrameStyle(TFrameStyleEx::fsFlat);
    EXPECT_EQ(two.styleSets, 3);
}

// In this test FocusColor follows SetColor when it matched Color before the call, and stays put
// once it has been set apart to RGB(1,1,1). SetColor also clears ParentColor.
TEST(FrameController, ColourSetterMovesFocusColourAndClearsParentColour)
{
    TVornFrameController fc;
    fc.SetParentColor(true);
    EXPECT_EQ(fc.FocusColor(), fc.Color());
    fc.SetColor(clYellow);
    EXPECT_EQ(fc.Color(), clYellow);
    EXPECT_EQ(fc.FocusColor(), clYellow);
    EXPECT_FALSE(fc.ParentColor());
    fc.SetFocusColor(RGB(1, 1, 1));
    fc.SetColor(clWhite);
    EXPECT_EQ(fc.FocusColor(), RGB(1, 1, 1));

    // Turning on hot tracking leaves the frame visible on all sides.
    fc.SetFrameHotTrack(true);
    EXPECT_TRUE(fc.FrameVisible());
    EXPECT_EQ(fc.FrameSides(), sdAll);
}

// An attached panel takes the controller's colour at once and again on each SetColor, while its
// other properties, such as BorderOuter, stay at fsNone.
TEST(FrameController, PanelTakesColourThroughItsProperties)
{
    TVornFrameController fc;
    TVornPanel panel;
    panel.SetFrameController(&fc);
    EXPECT_EQ(panel.Color(), clWindow);
    fc.SetColor(RGB(9, 8, 7));
    EXPECT_EQ(panel.Color(), RGB(9, 8, 7));
    EXPECT_EQ(panel.BorderOuter(), TFrameStyleEx::fsNone); // no other property of the panel
}

TEST(SettingsStore, RoundTripDefaultsAndErrors)
{
    QTemporaryDir dir;
    TVornRegIniFile store;
    store.SetPath((dir.path() + "/settings/frames.ini").toStdString());

    TVornFrameController fc;
    // The inner catch checks the exact message and then rethrows, so EXPECT_THROW still sees the
    // exception type.
    EXPECT_THROW(
        {
            try {
                fc.Load("Frames");
            } catch (const VornStoreError &e) {
                EXPECT_STREQ(e.what(), "Cannot load Custom Framing settings--No TVornRegIniFile "
                                       "component specified");
                throw;
            }
        },
        VornStoreError);
    EXPECT_THROW(fc.Save("Frames"), VornStoreError);

    // A missing file gives the defaults (DisabledColor reads as clWindow there).
    fc.SetRegIniFile(&store);
    // Loading from a file that does not exist yet resets the controller to defaults, which undoes
    // the fsGroove set just before.
    fc.SetFrameStyle(TFrameStyleEx::fsGroove);
    fc.Load("Frames");
    EXPECT_EQ(fc.FrameStyle(), TFrameStyleEx::fsFlat);
    EXPECT_EQ(fc.DisabledColor(), clWindow);
    EXPECT_EQ(fc.FrameHotStyle(), TFrameStyleEx::fsFlatBold);
    EXPECT_EQ(fc.FrameSides(), sdAll);
    EXPECT_TRUE(fc.FlatButtons());

    // A mix of values is saved, including a two-side mask and a system colour; sides are written
    // one per side, so FrameSides_Top reads as 0.
    fc.SetColor(clYellow);
    fc.SetFrameColor(clBtnFace);
    fc.SetFrameSides(sdLeft | sdBottom);
    fc.SetFrameStyle(TFrameStyleEx::fsRaised);
    fc.SetFrameVisible(true);
    fc.SetFramingPreference(TFramingPreference::fpCustomFraming);
    fc.Save("Frames");
    EXPECT_EQ(store.ReadString("Frames", "FrameSides_Top", "?"), "0");

    // A second controller on the same store reads back every value written.
    TVornFrameController back;
    back.SetRegIniFile(&store);
    back.Load("Frames");
    EXPECT_EQ(back.Color(), clYellow);
    EXPECT_EQ(back.FrameColor(), clBtnFace); // system colour survives as an integer
    EXPECT_EQ(back.FrameSides(), sdLeft | sdBottom);
    EXPECT_EQ(back.FrameStyle(), TFrameStyleEx::fsRaised);
    EXPECT_TRUE(back.FrameVisible());
    EXPECT_EQ(back.FramingPreference(), TFramingPreference::fpCustomFraming);

    // A store that cannot be read (a folder in place of the file) reads as defaults.
    TVornRegIniFile broken;
    // The path names the temporary directory itself. Load falls back to defaults without throwing,
    // while Save throws.
    broken.SetPath(dir.path().toStdString());
    back.SetRegIniFile(&broken);
    back.Load("Frames");
    EXPECT_EQ(back.FrameStyle(), TFrameStyleEx::fsFlat);
    EXPECT_EQ(back.Color(), clWindow);
    EXPECT_THROW(back.Save("Frames"), VornStoreError);
}

// In registry mode the values go to registry.ini under QELV_CONFIG_HOME, and the key path is built
// from the application name.
TEST(SettingsStore, TypedValuesSectionsAndRegistryMode)
{
    QTemporaryDir dir;
    qputenv("QELV_CONFIG_HOME", dir.path().toUtf8());
    TVornRegIniFile store;
    store.SetPathType(TVornPathType::ptRegistry);
    store.WriteInteger("Sizes", "Width", 640);
    store.WriteFloat("Sizes", "Ratio", 1.5);
    store.WriteBool("Sizes", "Wide", true);
    store.WriteString("Names", "Zeta", "z");
    store.WriteString("Names", "Alpha", "a");
    store.WriteString("Names", "Alpha2", "b");
    EXPECT_EQ(store.Path(),
              "\\Software\\Temp\\" + QCoreApplication::applicationName().toStdString());
    EXPECT_EQ(QString::fromStdString(store.storeFile()), dir.path() + "/registry.ini");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(store.storeFile())));
    // Values keep their registry types; a listing formats each by its type.
    EXPECT_EQ(store.ReadSectionValues("Sizes"),
              (std::vector<std::string>{"Ratio=00 00 00 00 00 00 F8 3F ", "Wide=1", "Width=640"}));
    // Each typed read returns what its typed write stored, and a missing name returns the supplied
    // default of -7.
    EXPECT_EQ(store.ReadInteger("Sizes", "Width", 0), 640);
    EXPECT_DOUBLE_EQ(store.ReadFloat("Sizes", "Ratio", 0), 1.5);
    EXPECT_TRUE(store.ReadBool("Sizes", "Wide", false));
    EXPECT_EQ(store.ReadInteger("Sizes", "Missing", -7), -7);
    // In the order of the names: "Alpha" before "Alpha2", though "Alpha2=" sorts before "Alpha=".
    EXPECT_EQ(store.ReadSectionValues("Names"),
              (std::vector<std::string>{"Alpha=a", "Alpha2=b", "Zeta=z"}));
    // Sections are listed in the order they were first written, not sorted.
    EXPECT_EQ(store.ReadSections(), (std::vector<std::string>{"Sizes", "Names"}));
    EXPECT_TRUE(store.ValueExists("Sizes", "Width"));
    // Deleting a value and erasing a section are each confirmed through the matching exists query.
    store.DeleteKey("Sizes", "Width");
    EXPECT_FALSE(store.ValueExists("Sizes", "Width"));
    store.EraseSection("Names");
    EXPECT_FALSE(store.SectionExists("Names"));

    // A key opened for reading only refuses writes and still reads.
    store.SetRegAccess(keyRead);
    // With keyRead access the write throws, and the value already stored stays readable.
    EXPECT_THROW(store.WriteInteger("Sizes", "Width", 1), VornStoreError);
    EXPECT_TRUE(store.ReadBool("Sizes", "Wide", false));

    // The INI mode's default file lies in the same per-user folder.
    TVornRegIniFile ini;
    // A store with no path or path type set writes an INI file in the same folder.
    ini.WriteString("A", "k", "v");
    EXPECT_EQ(QFileInfo(QString::fromStdString(ini.storeFile())).absolutePath(), dir.path());
    EXPECT_EQ(ini.ReadString("A", "k", ""), "v");
    // Unsetting it keeps later tests from inheriting the temporary folder.
    qunsetenv("QELV_CONFIG_HOME");
}

// The same writes and reads run through both modes, and SCOPED_TRACE tags each failure with the
// mode.
TEST(SettingsStore, DatesTimesAndStreamsRoundTripThroughBothBackEnds)
{
    QTemporaryDir dir;
    qputenv("QELV_CONFIG_HOME", dir.path().toUtf8());
    using qelv::DateParts;
    using qelv::DateTime;
    const DateTime day = DateTime::fromDate(2024, 2, 29);
    const DateTime time = DateTime::fromParts(DateParts{1899, 12, 30, 13, 45, 7, 0});
    const DateTime stamp = DateTime::fromParts(DateParts{2025, 12, 31, 23, 59, 58, 0});
    // The reads are compared against this default to detect the missing-key and malformed cases.
    const DateTime def(-1.0);
    // Seven bytes including an embedded zero; the explicit length stops QByteArray from ending at
    // the first zero.
    const QByteArray bytes("\x00\x01\xFE\xFF"
                           "abc",
                           7);
    const std::string ini = (dir.path() + "/values.ini").toStdString();

    for (TVornPathType type : {TVornPathType::ptIniFile, TVornPathType::ptRegistry}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Writer and reader both go through this lambda so they address the same store: the INI
        // file path, or the registry store under QELV_CONFIG_HOME.
        auto open = [&](TVornRegIniFile &s) {
            s.SetPathType(type);
            if (type == TVornPathType::ptIniFile)
                s.SetPath(ini);
        };
        TVornRegIniFile writer;
        open(writer);
        writer.WriteDate("When", "Day", day);
        writer.WriteTime("When", "Time", time);
        writer.WriteDateTime("When", "Stamp", stamp);
        QByteArray source = bytes;
        QBuffer in(&source);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        in.seek(1); // from the stream's position to its end
        // Writes from position 1 to the end, 7 - 1 = 6 bytes.
        writer.WriteBinaryStream("When", "Blob", in);

        TVornRegIniFile reader;
        open(reader);
        EXPECT_EQ(reader.ReadDate("When", "Day", def), day);
        EXPECT_EQ(reader.ReadTime("When", "Time", def), time);
        EXPECT_EQ(reader.ReadDateTime("When", "Stamp", def), stamp);
        EXPECT_EQ(reader.ReadDateTime("When", "Missing", def), def);

        QBuffer out;
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        out.write("xy");
        // The output already holds "xy", so the 6 bytes land after those two and the call returns
        // their count.
        EXPECT_EQ(reader.ReadBinaryStream("When", "Blob", out), 6);
        EXPECT_EQ(out.pos(), 2); // back where the bytes start
        EXPECT_EQ(out.data(), QByteArray("xy") + bytes.mid(1));
        // A missing value returns 0 and writes nothing, so the size stays at 2 + 6 = 8.
        EXPECT_EQ(reader.ReadBinaryStream("When", "Missing", out), 0);
        EXPECT_EQ(out.data().size(), 8);
    }

    // The INI file keeps readable texts; malformed ones read as the default or as nothing.
    TVornRegIniFile text;
    // A store given only a path reads the INI file written in the first loop pass, where dates,
    // times and the blob are stored as plain text.
    text.SetPath(ini);
    EXPECT_EQ(text.ReadString("When", "Day", ""), "2024-02-29");
    EXPECT_EQ(text.ReadString("When", "Time", ""), "13:45:07");
    EXPECT_EQ(text.ReadString("When", "Stamp", ""), "2025-12-31 23:59:58");
    EXPECT_EQ(text.ReadString("When", "Blob", ""), "01FEFF616263");
    // A non-hex digit, an odd digit count and an unparseable date are written here; each later
    // reads as 0 bytes or the default, and the buffer stays empty.
    text.WriteString("When", "Bad", "01G3");
    text.WriteString("When", "Odd", "012");
    text.WriteString("When", "BadDay", "yesterday");
    QBuffer untouched;
    ASSERT_TRUE(untouched.open(QIODevice::ReadWrite));
    EXPECT_EQ(text.ReadBinaryStream("When", "Bad", untouched), 0);
    EXPECT_EQ(text.ReadBinaryStream("When", "Odd", untouched), 0);
    EXPECT_TRUE(untouched.data().isEmpty());
    EXPECT_EQ(text.ReadDate("When", "BadDay", def), def);

    // A registry key opened read-only refuses the new writes too.
    TVornRegIniFile readOnly;
    // The registry store written in the loop still holds the date, so the read works while both
    // writes throw.
    readOnly.SetPathType(TVornPathType::ptRegistry);
    readOnly.SetRegAccess(keyRead);
    EXPECT_THROW(readOnly.WriteDate("When", "Day", day), VornStoreError);
    EXPECT_THROW(readOnly.WriteBinaryStream("When", "Blob", untouched), VornStoreError);
    EXPECT_EQ(readOnly.ReadDate("When", "Day", def), day);
    qunsetenv("QELV_CONFIG_HOME");
}

// The default list has sixteen entries named ColorA to ColorP. Load without a store throws; with
// one, values are normalised to six hex digits, so 12abcdef keeps its last six as ABCDEF and ff
// pads to 0000FF.
TEST(CustomColors, NormaliseLoadSave)
{
    QTemporaryDir dir;
    TVornCustomColors colours;
    ASSERT_EQ(colours.Colors().size(), 16);
    EXPECT_EQ(colours.Colors().first(), "ColorA=FFFFFF");
    EXPECT_EQ(colours.GetColorName(15), "ColorP");
    EXPECT_THROW(colours.Load("Custom"), VornStoreError);

    TVornRegIniFile store;
    store.SetPath((dir.path() + "/colours.ini").toStdString());
    store.WriteString("Custom", "ColorA", "12abcdef");
    store.WriteString("Custom", "ColorC", "ff");
    colours.SetRegIniFile(&store);
    colours.Load("Custom");
    EXPECT_EQ(colours.Colors(), (QStringList{"ColorA=ABCDEF", "ColorC=0000FF"}));

    // SetColors replaces the whole list, and Save writes into another section with the same
    // padding, so 10 becomes 000010.
    colours.SetColors({"ColorB=10"});
    colours.Save("Other");
    EXPECT_EQ(store.ReadString("Other", "ColorB", ""), "000010");

    // A value that is not hexadecimal leaves the colours unchanged.
    EXPECT_THROW(colours.SetColors({"ColorA=00FF00", "ColorB=xyz"}), std::invalid_argument);
    // The invalid entry rejects the whole list, so even the valid ColorA entry before it is not
    // kept.
    EXPECT_EQ(colours.Colors(), (QStringList{"ColorB=000010"}));
}

#include "framecontroller_test.moc"
