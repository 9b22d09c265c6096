#pragma once

// The keys of the system configuration ("SysConfig.ini") and the user configuration
// ("UserConfig.ini"), each with the text it reads as when it is missing and the way its text
// becomes a value. Whoever reads a key (the shell through Keystone, the exchange through its
// host) names it from here, so a key has one default wherever it is read.
//
// Reading a key: the configuration's value of the key in its section, even an empty one; the
// default when the configuration, the section or the key is missing. A key marked
// blankIsDefault also reads as its default when its value is blank.

#include "qelv/core/global.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qelv::config {

enum class Store {
    System, // SysConfig.ini
    User,   // UserConfig.ini
    Scheme, // SysConfig.ini, the section the current skin scheme names
};

struct KeyInfo
{
    Store store;
    std::string_view section; // empty for Store::Scheme
    std::string_view name;
    std::string_view def;
    bool blankIsDefault = false;
};

template<class T>
struct Key : KeyInfo
{
    using Value = T;
    T (*convert)(std::string_view text);
};

// Conversions of a key's text.
QELV_CORE_EXPORT std::string asText(std::string_view text);
QELV_CORE_EXPORT std::string asLowerText(std::string_view text); // ASCII letters lower-cased
QELV_CORE_EXPORT bool asFlag(std::string_view text);             // "TRUE" or "1", trimmed, any case
QELV_CORE_EXPORT bool isOne(std::string_view text);              // exactly "1"
QELV_CORE_EXPORT bool isNotZero(std::string_view text);          // anything but exactly "0"
// Decimal, or hexadecimal after "$" or "0x"; 0 when not a number. A hexadecimal value up to
// $FFFFFFFF wraps into 32 bits (colours); any other number beyond 32 bits is 0.
QELV_CORE_EXPORT std::int32_t asInteger(std::string_view text);
QELV_CORE_EXPORT std::int32_t asDecimal(std::string_view text); // trimmed decimal, else 0
QELV_CORE_EXPORT std::uint32_t asColour(std::string_view text); // $00BBGGRR
// 0 left, 1 right ("TARIGHTJUSTIFY"), 2 centre ("TACENTER"), compared without ASCII case.
QELV_CORE_EXPORT int asAlignment(std::string_view text);
QELV_CORE_EXPORT bool isBold(std::string_view text); // "FSBOLD", trimmed, any case

namespace detail {
template<class T>
constexpr Key<T> key(Store store, std::string_view section, std::string_view name,
                     std::string_view def, T (*convert)(std::string_view), bool blank = false)
{
    return Key<T>{{store, section, name, def, blank}, convert};
}
template<class T>
constexpr Key<T> sys(std::string_view section, std::string_view name, std::string_view def,
                     T (*convert)(std::string_view))
{
    return key(Store::System, section, name, def, convert);
}
template<class T>
constexpr Key<T> user(std::string_view section, std::string_view name, std::string_view def,
                      T (*convert)(std::string_view))
{
    return key(Store::User, section, name, def, convert);
}
template<class T>
constexpr Key<T> scheme(std::string_view name, std::string_view def, T (*convert)(std::string_view))
{
    return key(Store::Scheme, {}, name, def, convert);
}
} // namespace detail

// System configuration, [NameConfig].
namespace NameConfig {
inline constexpr auto ModuleCodeSpilter = detail::sys("NameConfig", "ModuleCodeSpilter", ":",
                                                      asText);
inline constexpr auto PosCodeSpilter = detail::sys("NameConfig", "PosCodeSpilter", "-", asText);
// Without the key the shell's own code "01" stays, so its registry entry is still found.
inline constexpr auto BaseAppCode = detail::sys("NameConfig", "BaseAppCode", "01", asText);
inline constexpr auto BaseMenuEntry_AHEAD = detail::sys("NameConfig", "BaseMenuEntry_AHEAD",
                                                        "00-00-00-00", asText);
inline constexpr auto BaseMenuEntry_AFTER = detail::sys("NameConfig", "BaseMenuEntry_AFTER",
                                                        "99-99-99-99", asText);
inline constexpr auto StartBatFile = detail::sys("NameConfig", "StartBatFile", "Orvex.bat", asText);
inline constexpr auto FuncAppHelpCode = detail::sys("NameConfig", "FuncAppHelpCode", "", asText);
inline constexpr auto FuncAppAboutCode = detail::sys("NameConfig", "FuncAppAboutCode", "", asText);
} // namespace NameConfig

// User configuration, [RunParameter].
namespace RunParameter {
inline constexpr auto GetFKAtStartup = detail::user("RunParameter", "GetFKAtStartup", "1", asFlag);
inline constexpr auto ShowHelpInfo = detail::user("RunParameter", "ShowHelpInfo", "0", asFlag);
inline constexpr auto SysIME = detail::user("RunParameter", "SysIME", "-请选择-", asText);
inline constexpr auto CurrentSkinScheme = detail::key(Store::User, "RunParameter",
                                                      "CurrentSkinScheme", "SkinScheme_Tradition",
                                                      asText, true);
// An absent key pops the bulletin window up at the first start; only "0" keeps it down.
inline constexpr auto AffichePopupStartup = detail::user("RunParameter", "AffichePopupStartup", "",
                                                         isNotZero);
inline constexpr auto AffichePopupNewRec = detail::user("RunParameter", "AffichePopupNewRec", "",
                                                        isOne);
} // namespace RunParameter

// System configuration, [MainSkin].
namespace MainSkin {
inline constexpr auto ButtonICOUsed = detail::sys("MainSkin", "ButtonICOUsed", "", asText);
inline constexpr auto ButtonICOUnUsed = detail::sys("MainSkin", "ButtonICOUnUsed", "", asText);
inline constexpr auto ButtonHeight = detail::sys("MainSkin", "ButtonHeight", "35", asInteger);
inline constexpr auto ButtonWidth = detail::sys("MainSkin", "ButtonWidth", "150", asInteger);
inline constexpr auto ButtonSpace = detail::sys("MainSkin", "ButtonSpace", "0", asInteger);
inline constexpr auto FirstButtonLeft = detail::sys("MainSkin", "FirstButtonLeft", "0", asInteger);
inline constexpr auto FirstButtonTop = detail::sys("MainSkin", "FirstButtonTop", "0", asInteger);
inline constexpr auto SingleSelected = detail::sys("MainSkin", "SingleSelected", "1", asFlag);
inline constexpr auto TitleHasBoder = detail::sys("MainSkin", "TitleHasBoder", "0", asFlag);
inline constexpr auto BtnStyle = detail::sys("MainSkin", "BtnStyle", "bsImage", asLowerText);
inline constexpr auto ButtonAlignment = detail::sys("MainSkin", "ButtonAlignment", "taLeftJustify",
                                                    asAlignment);
inline constexpr auto ButtonHasBorder = detail::sys("MainSkin", "ButtonHasBorder", "0", asFlag);
inline constexpr auto ButtonHotSelect = detail::sys("MainSkin", "ButtonHotSelect", "1", asFlag);
inline constexpr auto ButtonSelectHasLBorder = detail::sys("MainSkin", "ButtonSelectHasLBorder",
                                                           "1", asFlag);
inline constexpr auto ButtonSelectHasRBorder = detail::sys("MainSkin", "ButtonSelectHasRBorder",
                                                           "0", asFlag);
} // namespace MainSkin

// System configuration, the section named by RunParameter::CurrentSkinScheme.
namespace Scheme {
inline constexpr auto FontName = detail::scheme("FontName", "宋体", asText);
inline constexpr auto FontSize = detail::scheme("FontSize", "9", asInteger);
inline constexpr auto FontCharSet = detail::scheme("FontCharSet", "134", asInteger);
inline constexpr auto FontColor = detail::scheme("FontColor", "$000000", asColour);
inline constexpr auto FrameBackColor = detail::scheme("FrameBackColor", "$00E6EEEE", asColour);
inline constexpr auto FrameBarColor = detail::scheme("FrameBarColor", "$00E4D7D3", asColour);
inline constexpr auto FrameBarLineColor = detail::scheme("FrameBarLineColor", "$00E4D7A3", asColour);
inline constexpr auto ModuleBackColor = detail::scheme("ModuleBackColor", "$00E9F5F7", asColour);
inline constexpr auto ModuleToolBarColor = detail::scheme("ModuleToolBarColor", "$00DBE8DA",
                                                          asColour);
inline constexpr auto TopBarColor = detail::scheme("TopBarColor", "$007FCC88", asColour);
inline constexpr auto FrameBackGroudColor = detail::scheme("FrameBackGroudColor", "$00E4E0DF",
                                                           asColour);
inline constexpr auto FrameBoderColor = detail::scheme("FrameBoderColor", "$00EFEFEF", asColour);
inline constexpr auto MButtonColor = detail::scheme("MButtonColor", "$00AFDEB6", asColour);
inline constexpr auto MButtonColorWhenDown = detail::scheme("MButtonColorWhenDown", "$0079CA84",
                                                            asColour);
inline constexpr auto MButtonHotTrackColor = detail::scheme("MButtonHotTrackColor", "$007FCC88",
                                                            asColour);
inline constexpr auto MButtonShadowColor = detail::scheme("MButtonShadowColor", "$00C9E9CD",
                                                          asColour);
inline constexpr auto PCBackGroudColor = detail::scheme("PCBackGroudColor", "$00EFEFEF", asColour);
inline constexpr auto PCBorderColor = detail::scheme("PCBorderColor", "$007FCC88", asColour);
inline constexpr auto PCHotTrackColor = detail::scheme("PCHotTrackColor", "$000099FF", asColour);
inline constexpr auto GuideTitleBMP = detail::scheme("GuideTitleBMP", "", asText);
inline constexpr auto GuideColor = detail::scheme("GuideColor", "$00EC9247", asColour);
inline constexpr auto GuideFontColor = detail::scheme("GuideFontColor", "$00FFFFFF", asColour);
inline constexpr auto GuideFontName = detail::scheme("GuideFontName", "宋体", asText);
inline constexpr auto GuideFontSize = detail::scheme("GuideFontSize", "10", asInteger);
inline constexpr auto GuideFontStyle = detail::scheme("GuideFontStyle", "", isBold);
inline constexpr auto GuideButtonColor = detail::scheme("GuideButtonColor", "$00E4E0DF", asColour);
inline constexpr auto GuideButtonColorBorder = detail::scheme("GuideButtonColorBorder", "$008E8E8E",
                                                              asColour);
inline constexpr auto GuideButtonColorHot = detail::scheme("GuideButtonColorHot", "$00EC9247",
                                                           asColour);
inline constexpr auto GuideButtonColorSelect = detail::scheme("GuideButtonColorSelect", "$00EC9247",
                                                              asColour);
inline constexpr auto GuideButtonColorLight = detail::scheme("GuideButtonColorLight", "$00EC9247",
                                                             asColour);
inline constexpr auto FrameMenuFontColor = detail::scheme("FrameMenuFontColor", "$00FFFFFF",
                                                          asColour);
inline constexpr auto FrameMenuBarColor = detail::scheme("FrameMenuBarColor", "$00CC6110", asColour);
inline constexpr auto GuideSelectBMP = detail::scheme("GuideSelectBMP", "", asText);
inline constexpr auto GuideUnSelectBMP = detail::scheme("GuideUnSelectBMP", "", asText);
inline constexpr auto GuideHotBMP = detail::scheme("GuideHotBMP", "", asText);
inline constexpr auto FrameICOMINBMP = detail::scheme("FrameICOMINBMP", "", asText);
inline constexpr auto FrameICOMAXBMP = detail::scheme("FrameICOMAXBMP", "", asText);
inline constexpr auto FrameICORESTOREBMP = detail::scheme("FrameICORESTOREBMP", "", asText);
inline constexpr auto FrameICOCLOSEBMP = detail::scheme("FrameICOCLOSEBMP", "", asText);
} // namespace Scheme

// [SysCofig] (so spelt): the window's title and tabs in the system configuration, the
// sub-application entered last in the user configuration.
namespace SysCofig {
inline constexpr auto FrameDisplay = detail::sys("SysCofig", "FrameDisplay", "Orvex", asText);
inline constexpr auto StartDefaultApp = detail::sys("SysCofig", "StartDefaultApp", "0", isOne);
inline constexpr auto MultiTab = detail::sys("SysCofig", "MultiTab", "0", isOne);
inline constexpr auto PrevDefaultAppCode = detail::user("SysCofig", "PrevDefaultAppCode", "",
                                                        asText);
} // namespace SysCofig

// System configuration, [StatusBar]: the prompts of the status panels.
namespace StatusBar {
inline constexpr auto CompanyStatusPromt = detail::sys("StatusBar", "CompanyStatusPromt", "",
                                                       asText);
inline constexpr auto OperatorStatusPromt = detail::sys("StatusBar", "OperatorStatusPromt", "",
                                                        asText);
inline constexpr auto TodayStatusPromt = detail::sys("StatusBar", "TodayStatusPromt", "", asText);
inline constexpr auto NetStatusPromt = detail::sys("StatusBar", "NetStatusPromt", "", asText);
inline constexpr auto ExtraStatusPromt = detail::sys("StatusBar", "ExtraStatusPromt", "", asText);
} // namespace StatusBar

// System configuration, [ForeignWordBook]: the two addresses of the developer link.
namespace ForeignWordBook {
inline constexpr auto SoftwareDevelopersURL = detail::sys("ForeignWordBook",
                                                          "SoftwareDevelopersURL", "——", asText);
inline constexpr auto SoftwareDevelopersURL2 = detail::sys("ForeignWordBook",
                                                           "SoftwareDevelopersURL2", "——", asText);
} // namespace ForeignWordBook

// [NetWork]: the start-up test's host and port and the update server in the system configuration, the
// proxy in the user configuration. The proxy keys are written as read into the exchange's INI
// file, and the network test reads "0" as off, as HTTP and as no port (so port 80).
namespace NetWork {
// This machine when the configuration names no host, so a start never waits on an outside
// address nobody configured.
inline constexpr auto NetTestUrl = detail::sys("NetWork", "NetTestUrl", "localhost", asText);
// Decimal; the test asks port 80 when the text is not a port number.
inline constexpr auto NetTestPort = detail::sys("NetWork", "NetTestPort", "80", asText);
inline constexpr auto UpdateServerAddr = detail::sys("NetWork", "UpdateServerAddr", "", asText);
inline constexpr auto ProxyEnable = detail::user("NetWork", "ProxyEnable", "0", isOne);
// 0 HTTP, 1 SOCKS4, 2 SOCKS5; a text that is not a decimal number counts as 0.
inline constexpr auto ProxyMode = detail::user("NetWork", "ProxyMode", "0", asDecimal);
inline constexpr auto ProxyServer = detail::user("NetWork", "ProxyServer", "", asText);
inline constexpr auto ProxyPort = detail::user("NetWork", "ProxyPort", "0", asText);
inline constexpr auto ProxyAuthor = detail::user("NetWork", "ProxyAuthor", "0", isOne);
inline constexpr auto ProxyUser = detail::user("NetWork", "ProxyUser", "", asText);
inline constexpr auto ProxyPassword = detail::user("NetWork", "ProxyPassword", "", asText);
} // namespace NetWork

// System configuration, [LogConfig]: where the log writes. A blank value is the default.
namespace LogConfig {
inline constexpr auto DBThreshold = detail::key(Store::System, "LogConfig", "DBThreshold", "WARN",
                                                asText, true);
inline constexpr auto SaveMode = detail::key(Store::System, "LogConfig", "SaveMode", "db", asText,
                                             true);
inline constexpr auto File = detail::key(Store::System, "LogConfig", "File", "QelvApp.log", asText,
                                         true);
inline constexpr auto MaxFileSize = detail::key(Store::System, "LogConfig", "MaxFileSize", "50",
                                                asText, true);
} // namespace LogConfig

// Reads one configuration: (section, key, default) -> the value, or the default when missing.
using Reader = std::function<std::string(const std::string &section, const std::string &name,
                                         const std::string &def)>;

// The text of a key through the readers of the two configurations; a Scheme key is read from
// schemeSection of the system configuration.
QELV_CORE_EXPORT std::string readText(const KeyInfo &key, const Reader &system, const Reader &user,
                                      std::string_view schemeSection = {});

template<class T>
T readValue(const Key<T> &key, const Reader &system, const Reader &user,
            std::string_view schemeSection = {})
{
    return key.convert(readText(key, system, user, schemeSection));
}

} // namespace qelv::config
