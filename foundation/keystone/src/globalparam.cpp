#include "qelv/keystone/globalparam.h"

#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"
#include "qelv/keystone/sysconfig.h"

#include <cstdint>

namespace qelv::keystone {

GlobalParam &globalParam()
{
    static GlobalParam *values = new GlobalParam;
    return *values;
}

void SetgsHelpHtml(std::string_view text)
{
    globalParam().gsHelpHtml = std::string(text);
}

bool ConfigBool(std::string_view text)
{
    const std::string v = text::upperAscii(text::trim(text));
    return v == "TRUE" || v == "1";
}

std::int32_t ConfigInt(std::string_view text)
{
    long long v = 0;
    if (!parseIniInt(text, v))
        return 0;
    if (v >= INT32_MIN && v <= INT32_MAX)
        return static_cast<std::int32_t>(v);
    // Hexadecimal colours such as $FFFFFFFF wrap into 32 bits as the original's did; any other
    // number beyond 32 bits is not an integer.
    const std::string t = text::trim(text);
    const bool hex = t.find('$') != std::string::npos || t.find("0x") != std::string::npos ||
                     t.find("0X") != std::string::npos;
    return hex && v > 0 && v <= 0xFFFFFFFFLL
               ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v))
               : 0;
}

namespace {

TColor configColor(std::string_view text)
{
    return static_cast<TColor>(ConfigInt(text));
}

TAlignment configAlignment(std::string_view text)
{
    const std::string v = text::upperAscii(text);
    if (v == "TARIGHTJUSTIFY")
        return taRightJustify;
    if (v == "TACENTER")
        return taCenter;
    return taLeftJustify;
}

} // namespace

void IniGlobalParameter()
{
    GlobalParam &g = globalParam();
    auto sys = [](const char *section, const char *key, const char *def) {
        return GetSysConfigParam(section, key, def);
    };
    auto user = [](const char *key, const char *def) {
        return GetUserConfigParam("RunParameter", key, def);
    };

    g.Const_ModuleCodeSpilter = sys("NameConfig", "ModuleCodeSpilter", ":");
    g.Const_PosCodeSpilter = sys("NameConfig", "PosCodeSpilter", "-");
    // Without the key the shell's own code stays, so its registry entry is still found.
    g.Const_BaseAppCode = sys("NameConfig", "BaseAppCode", "01");
    g.Const_BaseMenu_Code = sys("NameConfig", "BaseMenuEntry_AHEAD", "00-00-00-00");
    g.Const_BaseBack_Code = sys("NameConfig", "BaseMenuEntry_AFTER", "99-99-99-99");

    g.gsGetFKAtStartup = ConfigBool(user("GetFKAtStartup", "1"));
    g.gsShowHelpInfo = ConfigBool(user("ShowHelpInfo", "0"));
    g.gsCurrentIME = user("SysIME", "-请选择-");

    g.gsButtonICOUsed = sys("MainSkin", "ButtonICOUsed", "");
    g.gsButtonICOUnUsed = sys("MainSkin", "ButtonICOUnUsed", "");
    g.giButtonHeight = ConfigInt(sys("MainSkin", "ButtonHeight", "35"));
    g.giButtonWidth = ConfigInt(sys("MainSkin", "ButtonWidth", "150"));
    g.giButtonSpace = ConfigInt(sys("MainSkin", "ButtonSpace", "0"));
    g.giFirstButtonLeft = ConfigInt(sys("MainSkin", "FirstButtonLeft", "0"));
    g.giFirstButtonTop = ConfigInt(sys("MainSkin", "FirstButtonTop", "0"));
    g.gbSingleSelected = ConfigBool(sys("MainSkin", "SingleSelected", "1"));
    g.gbTitleHasBoder = ConfigBool(sys("MainSkin", "TitleHasBoder", "0"));
    g.gsBtnStyle = text::lowerAscii(sys("MainSkin", "BtnStyle", "bsImage"));
    g.gButtonAlignment = configAlignment(sys("MainSkin", "ButtonAlignment", "taLeftJustify"));
    g.gbButtonHasBorder = ConfigBool(sys("MainSkin", "ButtonHasBorder", "0"));
    g.gbButtonHotSelect = ConfigBool(sys("MainSkin", "ButtonHotSelect", "1"));
    g.gbButtonSelectHasLBorder = ConfigBool(sys("MainSkin", "ButtonSelectHasLBorder", "1"));
    g.gbButtonSelectHasRBorder = ConfigBool(sys("MainSkin", "ButtonSelectHasRBorder", "0"));

    g.gsSysSkinScheme = user("CurrentSkinScheme", "SkinScheme_Tradition");
    if (text::trim(g.gsSysSkinScheme).empty())
        g.gsSysSkinScheme = "SkinScheme_Tradition";

    const std::string scheme = g.gsSysSkinScheme;
    auto sk = [&scheme](const char *key, const char *def) {
        return GetSysConfigParam(scheme, key, def);
    };
    g.gsSysFont = sk("FontName", "宋体");
    g.giSysFontSize = ConfigInt(sk("FontSize", "9"));
    g.giSysFontCharSet = ConfigInt(sk("FontCharSet", "134"));
    g.gclSysFontColor = configColor(sk("FontColor", "$000000"));
    g.gclFrameBackColor = configColor(sk("FrameBackColor", "$00E6EEEE"));
    g.gclFrameBarColor = configColor(sk("FrameBarColor", "$00E4D7D3"));
    g.gclFrameBarLineColor = configColor(sk("FrameBarLineColor", "$00E4D7A3"));
    g.gclModuleBackColor = configColor(sk("ModuleBackColor", "$00E9F5F7"));
    g.gclModuleToolBarColor = configColor(sk("ModuleToolBarColor", "$00DBE8DA"));
    g.gclTopBarColor = configColor(sk("TopBarColor", "$007FCC88"));
    g.gcFrameBackGroudColor = configColor(sk("FrameBackGroudColor", "$00E4E0DF"));
    g.gcFrameBoderColor = configColor(sk("FrameBoderColor", "$00EFEFEF"));
    g.gclMButtonColor = configColor(sk("MButtonColor", "$00AFDEB6"));
    g.gclMButtonColorWhenDown = configColor(sk("MButtonColorWhenDown", "$0079CA84"));
    g.gclMButtonHotTrackColor = configColor(sk("MButtonHotTrackColor", "$007FCC88"));
    g.gclMButtonShadowColor = configColor(sk("MButtonShadowColor", "$00C9E9CD"));
    g.gclPCBackGroudColor = configColor(sk("PCBackGroudColor", "$00EFEFEF"));
    g.gclPCBorderColor = configColor(sk("PCBorderColor", "$007FCC88"));
    g.gclPCHotTrackColor = configColor(sk("PCHotTrackColor", "$000099FF"));
    g.gsGuideTitleBMP = sk("GuideTitleBMP", "");
    g.gclGuideColor = configColor(sk("GuideColor", "$00EC9247"));
    g.gclGuideFontColor = configColor(sk("GuideFontColor", "$00FFFFFF"));
    g.gsGuideFontName = sk("GuideFontName", "宋体");
    g.giGuideFontSize = ConfigInt(sk("GuideFontSize", "10"));
    g.gGuideFontStyle = text::upperAscii(text::trim(sk("GuideFontStyle", ""))) == "FSBOLD" ? fsBold
                                                                                           : 0;
    g.gclGuideButtonColor = configColor(sk("GuideButtonColor", "$00E4E0DF"));
    g.gclGuideButtonColorBorder = configColor(sk("GuideButtonColorBorder", "$008E8E8E"));
    g.gclGuideButtonColorHot = configColor(sk("GuideButtonColorHot", "$00EC9247"));
    g.gclGuideButtonColorSelect = configColor(sk("GuideButtonColorSelect", "$00EC9247"));
    g.gclGuideButtonColorLight = configColor(sk("GuideButtonColorLight", "$00EC9247"));
    g.gclFrameMenuFontColor = configColor(sk("FrameMenuFontColor", "$00FFFFFF"));
    g.gclFrameMenuBarColor = configColor(sk("FrameMenuBarColor", "$00CC6110"));
    g.gsGuideSelectBMP = sk("GuideSelectBMP", "");
    g.gsGuideUnSelectBMP = sk("GuideUnSelectBMP", "");
    g.gsGuideHotBMP = sk("GuideHotBMP", "");
    g.gsFrameICOMINBMP = sk("FrameICOMINBMP", "");
    g.gsFrameICOMAXBMP = sk("FrameICOMAXBMP", "");
    g.gsFrameICORESTOREBMP = sk("FrameICORESTOREBMP", "");
    g.gsFrameICOCLOSEBMP = sk("FrameICOCLOSEBMP", "");
}

} // namespace qelv::keystone
