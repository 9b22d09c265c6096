/*
 * Tests that configuration texts convert by the rule tied to each key, and that a key reads its
 * value only from its own configuration and otherwise falls back to its default. Readers are built
 * from maps of "section/key" to value, so each case can state exactly what each configuration
 * holds.
 */
#include "qelv/core/configkeys.h"

#include <gtest/gtest.h>

#include <map>

using namespace qelv;
using namespace qelv::config;

TEST(ConfigKeys, TextsConvertByTheRuleOfTheirKey)
{
    struct FlagCase
    {
        const char *text;
        bool flag, one, notZero;
    };
    // asFlag accepts "1" and "true" in any case, with surrounding blanks. isOne accepts only an
    // exact "1", so " 1" fails. isNotZero is true for anything but "0", including "" and "yes".
    for (const FlagCase &c :
         {FlagCase{"1", true, true, true}, FlagCase{"TRUE", true, false, true},
          FlagCase{" true ", true, false, true}, FlagCase{"0", false, false, false},
          FlagCase{"", false, false, true}, FlagCase{"yes", false, false, true},
          FlagCase{" 1", true, false, true}}) {
        EXPECT_EQ(asFlag(c.text), c.flag) << c.text;
        EXPECT_EQ(isOne(c.text), c.one) << c.text;
        EXPECT_EQ(isNotZero(c.text), c.notZero) << c.text;
    }
    struct NumberCase
    {
        const char *text;
        std::int32_t integer, decimal;
    };
    // asInteger accepts "$" and "0x" hex, so "$10" gives 16 and "$FFFFFFFF" wraps to -1 in 32
    // bits; asDecimal refuses hex and gives 0. Text with trailing characters or a value beyond
    // int32 gives 0 for both.
    for (const NumberCase &c :
         {NumberCase{"12", 12, 12}, NumberCase{" -5 ", -5, -5}, NumberCase{"$10", 16, 0},
          NumberCase{"0x10", 16, 0}, NumberCase{"abc", 0, 0}, NumberCase{"", 0, 0},
          NumberCase{"2x", 0, 0}, NumberCase{"$FFFFFFFF", -1, 0}, NumberCase{"99999999999", 0, 0}}) {
        EXPECT_EQ(asInteger(c.text), c.integer) << c.text;
        EXPECT_EQ(asDecimal(c.text), c.decimal) << c.text;
    }
    EXPECT_EQ(asColour("$00EC9247"), 0x00EC9247u);
    EXPECT_EQ(asColour("$FFFFFFFF"), 0xFFFFFFFFu);
    // Alignment names match in any case: right gives 1, center gives 2, and any unknown name gives
    // 0, the same as left.
    EXPECT_EQ(asAlignment("taRightJustify"), 1);
    EXPECT_EQ(asAlignment("TACENTER"), 2);
    EXPECT_EQ(asAlignment("taLeftJustify"), 0);
    EXPECT_EQ(asAlignment("centre"), 0);
    EXPECT_TRUE(isBold(" fsBold "));
    EXPECT_FALSE(isBold("fsItalic"));
    EXPECT_EQ(asLowerText("bsImage"), "bsimage");
}

namespace {

// A configuration as a map of "section/key" to value.
Reader readerOf(const std::map<std::string, std::string> &values)
{
    // The map is captured by copy, so the reader stays usable after its argument is gone. A
    // missing key gives the default, while a key that is present but empty gives "".
    return [values](const std::string &section, const std::string &name, const std::string &def) {
        auto it = values.find(section + "/" + name);
        return it == values.end() ? def : it->second;
    };
}

} // namespace

TEST(ConfigKeys, AKeyReadsItsValueOrItsDefaultFromItsOwnConfiguration)
{
    // MultiTab is set in both maps so the test can show which configuration the key reads.
    const Reader system = readerOf({{"SysCofig/MultiTab", "1"},
                                    {"NetWork/NetTestUrl", ""},
                                    {"SkinScheme_Youth/FrameBackColor", "$00A0B0C0"},
                                    {"LogConfig/File", "  "},
                                    {"NetWork/ProxyMode", "2"}});
    // The user's skin scheme is blank, so it must fall back to the default.
    const Reader user = readerOf({{"RunParameter/CurrentSkinScheme", " "},
                                  {"NetWork/ProxyEnable", "1"},
                                  {"SysCofig/MultiTab", "0"}});
    struct Case
    {
        const KeyInfo *key;
        const char *text;
    };
    for (const Case &c : {
             Case{&SysCofig::MultiTab, "1"},        // system, not the user's "0"
             Case{&SysCofig::StartDefaultApp, "0"}, // missing: the default
             Case{&NetWork::NetTestUrl, ""},        // present but empty stays empty
             Case{&NetWork::NetTestPort, "80"},     // missing: the port the test asked before
             Case{&NetWork::ProxyEnable, "1"},      // user
             Case{&NetWork::ProxyMode, "0"},        // user: the system's "2" is not it
             Case{&NetWork::ProxyPort, "0"},        // one default, whoever reads it
             Case{&RunParameter::CurrentSkinScheme, "SkinScheme_Tradition"}, // blank: default
             Case{&LogConfig::File, "QelvApp.log"},                          // blank: default
             Case{&Scheme::FrameBackColor, "$00A0B0C0"}, // from the scheme's section
             Case{&Scheme::FontColor, "$000000"},
         })
        EXPECT_EQ(readText(*c.key, system, user, "SkinScheme_Youth"), c.text) << c.key->name;

    // readValue converts by the key's rule: "1" becomes true and "$00A0B0C0" becomes a colour.
    // ProxyMode is missing from the user map, so it reads as 0.
    EXPECT_TRUE(readValue(SysCofig::MultiTab, system, user));
    EXPECT_EQ(readValue(Scheme::FrameBackColor, system, user, "SkinScheme_Youth"), 0x00A0B0C0u);
    EXPECT_EQ(readValue(NetWork::ProxyMode, system, user), 0);
    // Without a configuration to read from, every key is its default.
    EXPECT_EQ(readText(NetWork::ProxyAuthor, {}, {}), "0");
    EXPECT_TRUE(readValue(RunParameter::AffichePopupStartup, {}, {}));
}
