/*
 * Tests the configuration layer over two INI files in a temporary application folder. The getters
 * and setters read and edit in-memory bags that LoadIniToDataVO fills, the save calls write
 * changed bags back, and IniGlobalParameter converts bag values into the GlobalParam fields. The
 * fixture resets the shell state and global parameters around each test, writes both files
 * GBK-encoded and points the shell state at fresh bags. A test that rewrites a file calls reload()
 * afterwards, because the getters read only the bags.
 */
#include "qelv/keystone/sysconfig.h"

#include "qelv/core/gbk.h"
#include "qelv/core/object.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace qelv;
using namespace qelv::keystone;

namespace {

// An application folder with both configuration files, loaded into fresh bags.
class Config : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset the process-wide state first, so a bag pointer or loaded skin value from an
        // earlier test cannot leak into this one.
        shellState() = ShellState();
        globalParam() = GlobalParam();
        // The trailing slash matters because gsAppPath is used as a folder prefix. AppComs/Main is
        // created up front so the writes below have their folder.
        appPath = dir.path().toStdString() + "/";
        QDir().mkpath(dir.filePath("AppComs/Main"));
        shellState().gsAppPath = appPath;
        // The system file holds what the tests rely on: a comment before the first section and one
        // inside a section (both must survive a save), an empty value, an Old key to delete,
        // non-ASCII text and a scheme section with a $-hex colour.
        write(kSysConfigFile, "; system configuration\r\n"
                              "[NameConfig]\r\n"
                              "BaseAppCode=01\r\n"
                              "[SysCofig]\r\n"
                              "FrameDisplay=扣缴客户端\r\n"
                              "MultiTab=1\r\n"
                              "Empty=\r\n"
                              "; keep this comment\r\n"
                              "Old=gone soon\r\n"
                              "[SkinScheme_Tradition]\r\n"
                              "FontColor=$00123456\r\n");
        // CurrentSkinScheme holds only spaces, which IniGlobalParameter reads as the default
        // scheme SkinScheme_Tradition.
        write(kUserConfigFile, "[RunParameter]\r\nCurrentSkinScheme=  \r\nShowHelpInfo=true\r\n");
        reload();
    }

    void TearDown() override
    {
        // The bags die with the fixture, so shell pointers left set would dangle for later tests
        // in the same process.
        shellState() = ShellState();
        globalParam() = GlobalParam();
    }

    void write(const char *name, const std::string &utf8)
    {
        // The files are GBK on disk while test text is UTF-8, so each write converts first;
        // fileText converts back.
        testsupport::writeFile(ConfigFilePath(name), text::toGbk(utf8));
    }

    std::string fileText(const char *name)
    {
        return text::fromGbk(testsupport::readFile(ConfigFilePath(name)));
    }

    // A new start: fresh bags filled from the files.
    void reload()
    {
        // New bags replace the old ones, so a change not yet saved does not survive a reload. The
        // shell pointers are switched before the loads, so the getters read the new bags.
        sys = std::make_unique<TDataVO>();
        user = std::make_unique<TDataVO>();
        shellState().gsSysConfigVO = sys.get();
        shellState().gsUserConfigVO = user.get();
        ASSERT_TRUE(LoadIniToDataVO(ConfigFilePath(kSysConfigFile), sys.get()));
        ASSERT_TRUE(LoadIniToDataVO(ConfigFilePath(kUserConfigFile), user.get()));
    }

    // QTemporaryDir removes the folder and its files when the fixture is destroyed.
    QTemporaryDir dir;
    std::string appPath;
    // Owned here so the shell state's raw pointers stay valid for the whole test.
    std::unique_ptr<TDataVO> sys;
    std::unique_ptr<TDataVO> user;
};

} // namespace

// A key present with no value reads as an empty string; the default comes back only when the
// section or key is missing. With no system bag, reads give the default, sets do nothing and a
// save reports true; restoring the bag shows the set never reached it.
TEST_F(Config, ReadsValuesWithTheirDefaults)
{
    EXPECT_EQ(GetSysConfigParam("SysCofig", "FrameDisplay", "Orvex"), "扣缴客户端");
    EXPECT_EQ(GetSysConfigParam("syscofig", "MULTITAB", "0"), "1"); // names ignore ASCII case
    EXPECT_EQ(GetSysConfigParam("SysCofig", "Empty", "def"), "");   // present but empty
    EXPECT_EQ(GetSysConfigParam("SysCofig", "Missing", "def"), "def");
    EXPECT_EQ(GetSysConfigParam("NoSection", "MultiTab", "def"), "def");
    EXPECT_EQ(GetUserConfigParam("RunParameter", "ShowHelpInfo", ""), "true");
    EXPECT_EQ(GetUserConfigParam("SysCofig", "MultiTab", "u"), "u"); // the other bag

    shellState().gsSysConfigVO = nullptr;
    EXPECT_EQ(GetSysConfigParam("SysCofig", "MultiTab", "none"), "none");
    SetSysConfigParam("SysCofig", "MultiTab", "0"); // no bag: nothing happens
    EXPECT_TRUE(SaveSysConfigFile());
    shellState().gsSysConfigVO = sys.get();
    EXPECT_EQ(GetSysConfigParam("SysCofig", "MultiTab", ""), "1");
}

// A set with another letter case replaces the existing key, an empty value deletes it, and an
// unknown section is created. After saving, both comments remain, the deleted text is gone, and a
// reload sees every change.
TEST_F(Config, ChangesDeletionsAndNewSectionsSurviveSavingAndReloading)
{
    SetSysConfigParam("SysCofig", "multitab", "0"); // replaced under the spelling given
    SetSysConfigParam("SysCofig", "Old", "");       // deleted
    SetSysConfigParam("NewSection", "Key", "值");   // new section
    SetUserConfigParam("RunParameter", "PrevDefaultAppCode", "0A");
    EXPECT_EQ(GetSysConfigParam("SysCofig", "Old", "def"), "def");
    EXPECT_TRUE(SaveSysConfigFile());
    EXPECT_TRUE(SaveUserConfigFile());

    // The saved text is checked directly because comments cannot be seen through the getters.
    const std::string saved = fileText(kSysConfigFile);
    EXPECT_NE(saved.find("; keep this comment"), std::string::npos);
    EXPECT_NE(saved.find("; system configuration"), std::string::npos);
    EXPECT_EQ(saved.find("gone soon"), std::string::npos);

    reload();
    EXPECT_EQ(GetSysConfigParam("SysCofig", "MultiTab", ""), "0");
    EXPECT_EQ(GetSysConfigParam("SysCofig", "Old", "def"), "def");
    EXPECT_EQ(GetSysConfigParam("NewSection", "Key", ""), "值");
    EXPECT_EQ(GetSysConfigParam("SysCofig", "FrameDisplay", ""), "扣缴客户端");
    EXPECT_EQ(GetUserConfigParam("RunParameter", "PrevDefaultAppCode", ""), "0A");
    EXPECT_EQ(GetUserConfigParam("RunParameter", "ShowHelpInfo", ""), "true");
}

TEST_F(Config, LinesWithoutAKeyInABagSectionAreLeftOutWhenSaving)
{
    // This pushed line has no key=value form; the save drops it, while the MultiTab change is
    // still written.
    sys->getObject<TStringList>("SysCofig")->lines.push_back("not a key line");
    SetSysConfigParam("SysCofig", "MultiTab", "0");
    EXPECT_TRUE(SaveSysConfigFile());
    EXPECT_EQ(fileText(kSysConfigFile).find("not a key line"), std::string::npos);
    reload();
    EXPECT_EQ(GetSysConfigParam("SysCofig", "MultiTab", ""), "0");
}

TEST_F(Config, SavesOnlyChangedBagsAndRetriesAfterAFailure)
{
    // Unchanged: the file is not touched (an outside edit stays), also after a change to the
    // bag the load replaced.
    SetSysConfigParam("SysCofig", "MultiTab", "9");
    // The reload drops the pending 9 along with the old bag. The new bag is therefore unchanged,
    // so the save below leaves the outside edit (7) as it is.
    reload();
    write(kSysConfigFile, "[SysCofig]\r\nMultiTab=7\r\n");
    EXPECT_TRUE(SaveSysConfigFile());
    EXPECT_EQ(fileText(kSysConfigFile), "[SysCofig]\r\nMultiTab=7\r\n");

    // A failing save keeps the change pending; the next one writes it.
    SetSysConfigParam("SysCofig", "MultiTab", "2");
    // A folder that does not exist makes the write fail. The bag stays marked as changed, so
    // saving again after the path is restored writes 2.
    shellState().gsAppPath = appPath + "missing/";
    EXPECT_FALSE(SaveSysConfigFile());
    shellState().gsAppPath = appPath;
    EXPECT_TRUE(SaveSysConfigFile());
    reload();
    EXPECT_EQ(GetSysConfigParam("SysCofig", "MultiTab", ""), "2");

    // A value the file cannot hold is refused; the other changes are written.
    SetSysConfigParam("SysCofig", "Bad", "two\nlines");
    SetSysConfigParam("SysCofig", "Good", "yes");
    // The false comes from Bad alone: the file text and the reload show that Good was written
    // anyway.
    EXPECT_FALSE(SaveSysConfigFile());
    EXPECT_EQ(fileText(kSysConfigFile).find("two"), std::string::npos);
    reload();
    EXPECT_EQ(GetSysConfigParam("SysCofig", "Good", ""), "yes");

    // A read-only file is made writable and saved.
    QFile::setPermissions(QString::fromStdString(ConfigFilePath(kSysConfigFile)),
                          QFileDevice::ReadOwner);
    // The file was made owner-read-only just above. The save still succeeds, and the reload proves
    // 3 reached the file.
    SetSysConfigParam("SysCofig", "MultiTab", "3");
    EXPECT_TRUE(SaveSysConfigFile());
    reload();
    EXPECT_EQ(GetSysConfigParam("SysCofig", "MultiTab", ""), "3");
}

// Loading fails for a missing file, a null bag and a directory with an .ini name, and the failed
// loads leave the bag empty. IniGlobalParameter then runs on an empty system bag and no user bag,
// so each field checked below takes its load default.
TEST_F(Config, MissingOrUnreadableFilesAreRefusedAndLeaveTheDefaults)
{
    TDataVO bag;
    EXPECT_FALSE(LoadIniToDataVO(appPath + "AppComs/Main/None.ini", &bag));
    EXPECT_FALSE(LoadIniToDataVO(ConfigFilePath(kSysConfigFile), nullptr));
    QDir().mkpath(QString::fromStdString(appPath + "AppComs/Main/Dir.ini")); // not a file
    EXPECT_FALSE(LoadIniToDataVO(appPath + "AppComs/Main/Dir.ini", &bag));
    EXPECT_EQ(bag.getCount(), 0);

    shellState().gsSysConfigVO = &bag;
    // A null user bag is accepted; user keys then fall back to their defaults, as missing keys do.
    shellState().gsUserConfigVO = nullptr;
    IniGlobalParameter();
    const GlobalParam &g = globalParam();
    EXPECT_EQ(g.Const_BaseAppCode, "01");
    EXPECT_EQ(g.gsSysSkinScheme, "SkinScheme_Tradition");
    EXPECT_EQ(g.gclFrameBackColor, 0x00E6EEEEu); // the load default, not the initial value
    EXPECT_EQ(g.gclMButtonColor, 0x00AFDEB6u);
    EXPECT_EQ(g.gclPCHotTrackColor, 0x000099FFu);
    EXPECT_EQ(g.giButtonHeight, 35);
    EXPECT_EQ(g.gsBtnStyle, "bsimage");
    EXPECT_EQ(g.gGuideFontStyle, 0);
    EXPECT_TRUE(g.gsGetFKAtStartup);
    EXPECT_FALSE(g.gsShowHelpInfo);
    EXPECT_EQ(g.gsCurrentIME, "-请选择-");
    EXPECT_EQ(g.gsSysFont, "宋体");
}

// With the fixture's files, the blank scheme name falls back to SkinScheme_Tradition, whose
// FontColor is read. After the scheme is switched and skin keys are set, a second
// IniGlobalParameter converts each value. A font style is trimmed and read without case, a
// non-number gives 0, $10 gives 16 and "yes" is false while "True" is true. BtnStyle is lowered.
TEST_F(Config, SkinValuesConvertFromTheConfiguration)
{
    IniGlobalParameter();
    EXPECT_EQ(globalParam().gsSysSkinScheme, "SkinScheme_Tradition"); // blank scheme name
    EXPECT_EQ(globalParam().gclSysFontColor, 0x00123456u);
    EXPECT_TRUE(globalParam().gsShowHelpInfo);

    SetUserConfigParam("RunParameter", "CurrentSkinScheme", "SkinScheme_Youth");
    SetSysConfigParam("SkinScheme_Youth", "FrameBackColor", "$00A0B0C0");
    SetSysConfigParam("SkinScheme_Youth", "GuideFontStyle", " fsBold ");
    SetSysConfigParam("SkinScheme_Youth", "FontSize", "12");
    SetSysConfigParam("MainSkin", "ButtonHeight", "abc");
    SetSysConfigParam("MainSkin", "ButtonWidth", "$10");
    SetSysConfigParam("MainSkin", "ButtonAlignment", "tacenter");
    SetSysConfigParam("MainSkin", "SingleSelected", "yes");
    SetSysConfigParam("MainSkin", "TitleHasBoder", "True");
    SetSysConfigParam("MainSkin", "BtnStyle", "bsFlat");
    SetSysConfigParam("NameConfig", "BaseAppCode", "02");
    IniGlobalParameter();
    const GlobalParam &g = globalParam();
    EXPECT_EQ(g.gsSysSkinScheme, "SkinScheme_Youth");
    EXPECT_EQ(g.gclFrameBackColor, 0x00A0B0C0u);
    EXPECT_EQ(g.gclSysFontColor, 0u); // this scheme has no FontColor: default "$000000"
    EXPECT_EQ(g.gGuideFontStyle, fsBold);
    EXPECT_EQ(g.giSysFontSize, 12);
    // abc is not a number, so the height converts to 0 instead of keeping the load default 35.
    EXPECT_EQ(g.giButtonHeight, 0);
    EXPECT_EQ(g.giButtonWidth, 16);
    EXPECT_EQ(g.gButtonAlignment, taCenter);
    EXPECT_FALSE(g.gbSingleSelected);
    EXPECT_TRUE(g.gbTitleHasBoder);
    EXPECT_EQ(g.gsBtnStyle, "bsflat");
    EXPECT_EQ(g.Const_BaseAppCode, "02");

    // tacenter already matched taCenter without ASCII case; the mixed-case name is read the same
    // way.
    SetSysConfigParam("MainSkin", "ButtonAlignment", "taRightJustify");
    IniGlobalParameter();
    EXPECT_EQ(globalParam().gButtonAlignment, taRightJustify);
}

// The keys of the table read from the loaded bags: each from its own file and section (a scheme
// key from the scheme's section), the default when missing, converted by the key's own rule.
TEST_F(Config, TableKeysReadFromTheirBagsWithTheirDefaults)
{
    // MultiTab holds true rather than 1, the scheme is chosen in the user file, and NetWork has a
    // non-number ProxyMode and an empty ProxyPort.
    write(kSysConfigFile, "[SysCofig]\r\nMultiTab=true\r\nStartDefaultApp=1\r\n"
                          "[SkinScheme_Youth]\r\nFrameBackColor=$00A0B0C0\r\n");
    write(kUserConfigFile, "[RunParameter]\r\nCurrentSkinScheme=SkinScheme_Youth\r\n"
                           "AffichePopupStartup=0\r\nShowHelpInfo=TRUE\r\n"
                           "[NetWork]\r\nProxyEnable=1\r\nProxyMode=abc\r\nProxyPort=\r\n");
    reload();
    IniGlobalParameter();
    struct Case
    {
        const config::KeyInfo *key;
        const char *text;
    };
    // ConfigText gives a key's raw text, or the table default when the key is missing. A key
    // present with an empty value stays empty.
    for (const Case &c : {
             Case{&config::SysCofig::MultiTab, "true"},
             Case{&config::SysCofig::FrameDisplay, "Orvex"},
             Case{&config::NetWork::NetTestUrl, "localhost"},
             Case{&config::NetWork::ProxyEnable, "1"},
             Case{&config::NetWork::ProxyPort, ""}, // present but empty
             Case{&config::NetWork::ProxyAuthor, "0"},
             Case{&config::NetWork::ProxyServer, ""},
             Case{&config::Scheme::FrameBackColor, "$00A0B0C0"},
             Case{&config::Scheme::FontColor, "$000000"},
         })
        EXPECT_EQ(ConfigText(*c.key), c.text) << c.key->name;
    EXPECT_FALSE(ConfigValue(config::SysCofig::MultiTab)); // only "1" turns the tabs on
    EXPECT_TRUE(ConfigValue(config::SysCofig::StartDefaultApp));
    EXPECT_FALSE(ConfigValue(config::RunParameter::AffichePopupStartup));
    EXPECT_FALSE(ConfigValue(config::RunParameter::AffichePopupNewRec));
    EXPECT_TRUE(ConfigValue(config::RunParameter::ShowHelpInfo));
    EXPECT_TRUE(ConfigValue(config::NetWork::ProxyEnable));
    // ProxyMode=abc is not a number, so it converts to 0.
    EXPECT_EQ(ConfigValue(config::NetWork::ProxyMode), 0);
    EXPECT_EQ(ConfigValue(config::Scheme::FrameBackColor), 0x00A0B0C0u);

    // Setting a key writes its own file and section; an empty value removes it.
    SetConfigText(config::SysCofig::PrevDefaultAppCode, "02");
    SetConfigText(config::Scheme::FontColor, "$00010203");
    // This key belongs to the user file even though its section is SysCofig, so the set lands in
    // the user bag and the system bag stays without it.
    EXPECT_EQ(GetUserConfigParam("SysCofig", "PrevDefaultAppCode", ""), "02");
    EXPECT_EQ(GetSysConfigParam("SysCofig", "PrevDefaultAppCode", "none"), "none");
    EXPECT_EQ(GetSysConfigParam("SkinScheme_Youth", "FontColor", ""), "$00010203");
    SetConfigText(config::SysCofig::PrevDefaultAppCode, "");
    EXPECT_EQ(GetUserConfigParam("SysCofig", "PrevDefaultAppCode", "gone"), "gone");
}

// Decimal with surrounding spaces and $ or 0x hex are accepted; hex up to 32 bits wraps into the
// signed range. Non-numbers, empty text and any value wider than 32 bits give 0.
TEST(ConfigValues, IntegersAndColoursFitThirtyTwoBits)
{
    struct Case
    {
        const char *text;
        std::int32_t value;
    };
    for (const Case &c : {Case{"12", 12}, Case{" -5 ", -5}, Case{"$10", 16}, Case{"abc", 0},
                          Case{"", 0}, Case{"$FFFFFFFF", -1}, Case{"0x80000000", INT32_MIN},
                          Case{"99999999999", 0}, Case{"-99999999999", 0}, Case{"$1FFFFFFFF", 0}})
        EXPECT_EQ(ConfigInt(c.text), c.value) << c.text;
}

// With no BaseAppCode in the file, the base code defaults to 01. Of two enabled, visible entries,
// 01 is the base: GetpSubAppInfo finds it, but GetSubAppCount(true) and GetEnabledSubAppCodeList
// leave it out.
TEST_F(Config, WithoutBaseAppCodeTheShellsOwnEntryIsStillTheBase)
{
    write(kSysConfigFile, "[SysCofig]\r\nMultiTab=1\r\n");
    reload();
    IniGlobalParameter();
    EXPECT_EQ(globalParam().Const_BaseAppCode, "01");

    auto &s = shellState();
    // Each code goes into both lists, the infos and gsSubInfoIndexs, in the same order.
    for (const char *code : {"01", "0A"}) {
        s.gsSubAppInfoList.push_back(std::make_unique<TSubAppInfo>());
        s.gsSubAppInfoList.back()->SUBAPPCODE = code;
        s.gsSubAppInfoList.back()->ENABLE = s.gsSubAppInfoList.back()->VISIBLE = true;
        s.gsSubInfoIndexs.push_back(code);
    }
    ASSERT_NE(GetpSubAppInfo(globalParam().Const_BaseAppCode), nullptr);
    EXPECT_EQ(GetSubAppCount(true), 1);
    std::vector<std::string> codes;
    GetEnabledSubAppCodeList(codes);
    EXPECT_EQ(codes, (std::vector<std::string>{"0A"}));
}

TEST(HelpPage, SetgsHelpHtmlStoresThePage)
{
    SetgsHelpHtml("0A-01.htm");
    EXPECT_EQ(globalParam().gsHelpHtml, "0A-01.htm");
    // This test has no fixture, so it resets the global parameters itself.
    globalParam() = GlobalParam();
}

// Loads the shipped files under QELV_SOURCE_DIR/data and checks the shell's base code and the
// default skin values. It sets and resets the global state itself because it uses no fixture.
TEST(ShippedConfiguration, TemplateFilesLoadWithTheShellsCodeAndSkin)
{
    const char *src = std::getenv("QELV_SOURCE_DIR");
    // Without the variable the assertion fails; the test is not skipped.
    ASSERT_NE(src, nullptr);
    shellState() = ShellState();
    globalParam() = GlobalParam();
    shellState().gsAppPath = std::string(src) + "/data/";
    TDataVO sys;
    TDataVO user;
    shellState().gsSysConfigVO = &sys;
    shellState().gsUserConfigVO = &user;
    ASSERT_TRUE(LoadIniToDataVO(ConfigFilePath(kSysConfigFile), &sys));
    ASSERT_TRUE(LoadIniToDataVO(ConfigFilePath(kUserConfigFile), &user));
    IniGlobalParameter();
    const GlobalParam &g = globalParam();
    EXPECT_EQ(g.Const_BaseAppCode, "01");
    EXPECT_EQ(g.gsSysSkinScheme, "SkinScheme_Tradition");
    EXPECT_EQ(g.gsSysFont, "宋体");
    EXPECT_EQ(g.gclFrameBackColor, 0x00E6EEEEu);
    EXPECT_EQ(g.gGuideFontStyle, fsBold);
    EXPECT_EQ(g.gsCurrentIME, "-请选择-");
    shellState() = ShellState();
    globalParam() = GlobalParam();
}
