/*
 * Holds one process-wide GlobalParam record and fills it from configuration. globalParam returns a
 * single heap instance that is created on the first call and never deleted. IniGlobalParameter
 * copies three groups of values into that instance: the code separators and base codes, the run
 * parameters and main-skin button layout, and the fonts, colours and bitmaps of the current skin
 * scheme. Each ConfigValue result is assigned to string, integer and flag fields alike. ConfigBool
 * and ConfigInt give the same text-to-flag and text-to-number conversions to other callers.
 */
#include "qelv/keystone/globalparam.h"

#include "qelv/core/configkeys.h"
#include "qelv/keystone/sysconfig.h"

#include <cstdint>

namespace qelv::keystone {

GlobalParam &globalParam()
{
    // Built once on first use; C++ makes that first initialisation thread-safe. The instance is
    // never freed, so references handed out stay valid even while other static objects are being
    // destroyed at shutdown.
    static GlobalParam *values = new GlobalParam;
    return *values;
}

void SetgsHelpHtml(std::string_view text)
{
    // Copies the view into an owned string, so the caller's buffer may be released as soon as this
    // returns.
    globalParam().gsHelpHtml = std::string(text);
}

bool ConfigBool(std::string_view text)
{
    // Which spellings count as true is decided by config::asFlag, not here.
    return config::asFlag(text);
}

std::int32_t ConfigInt(std::string_view text)
{
    // Parsing and the result for non-numeric text are those of config::asInteger.
    return config::asInteger(text);
}

void IniGlobalParameter()
{
    using namespace config;
    // Every field listed below is overwritten in place, so calling this again re-reads them all;
    // fields this function does not assign keep their earlier values.
    GlobalParam &g = globalParam();

    g.Const_ModuleCodeSpilter = ConfigValue(NameConfig::ModuleCodeSpilter);
    g.Const_PosCodeSpilter = ConfigValue(NameConfig::PosCodeSpilter);
    g.Const_BaseAppCode = ConfigValue(NameConfig::BaseAppCode);
    // The field names do not follow the key names: the AHEAD entry fills the menu code and the
    // AFTER entry fills the back code.
    g.Const_BaseMenu_Code = ConfigValue(NameConfig::BaseMenuEntry_AHEAD);
    g.Const_BaseBack_Code = ConfigValue(NameConfig::BaseMenuEntry_AFTER);

    g.gsGetFKAtStartup = ConfigValue(RunParameter::GetFKAtStartup);
    g.gsShowHelpInfo = ConfigValue(RunParameter::ShowHelpInfo);
    g.gsCurrentIME = ConfigValue(RunParameter::SysIME);

    g.gsButtonICOUsed = ConfigValue(MainSkin::ButtonICOUsed);
    g.gsButtonICOUnUsed = ConfigValue(MainSkin::ButtonICOUnUsed);
    g.giButtonHeight = ConfigValue(MainSkin::ButtonHeight);
    g.giButtonWidth = ConfigValue(MainSkin::ButtonWidth);
    g.giButtonSpace = ConfigValue(MainSkin::ButtonSpace);
    g.giFirstButtonLeft = ConfigValue(MainSkin::FirstButtonLeft);
    g.giFirstButtonTop = ConfigValue(MainSkin::FirstButtonTop);
    g.gbSingleSelected = ConfigValue(MainSkin::SingleSelected);
    g.gbTitleHasBoder = ConfigValue(MainSkin::TitleHasBoder);
    g.gsBtnStyle = ConfigValue(MainSkin::BtnStyle);
    // The configured number is taken as the TAlignment value as it stands, with no mapping in
    // between.
    g.gButtonAlignment = static_cast<TAlignment>(ConfigValue(MainSkin::ButtonAlignment));
    g.gbButtonHasBorder = ConfigValue(MainSkin::ButtonHasBorder);
    g.gbButtonHotSelect = ConfigValue(MainSkin::ButtonHotSelect);
    g.gbButtonSelectHasLBorder = ConfigValue(MainSkin::ButtonSelectHasLBorder);
    g.gbButtonSelectHasRBorder = ConfigValue(MainSkin::ButtonSelectHasRBorder);

    // The scheme keys below are read from the section this names.
    g.gsSysSkinScheme = ConfigValue(RunParameter::CurrentSkinScheme);

    g.gsSysFont = ConfigValue(Scheme::FontName);
    g.giSysFontSize = ConfigValue(Scheme::FontSize);
    g.giSysFontCharSet = ConfigValue(Scheme::FontCharSet);
    g.gclSysFontColor = ConfigValue(Scheme::FontColor);
    g.gclFrameBackColor = ConfigValue(Scheme::FrameBackColor);
    g.gclFrameBarColor = ConfigValue(Scheme::FrameBarColor);
    g.gclFrameBarLineColor = ConfigValue(Scheme::FrameBarLineColor);
    g.gclModuleBackColor = ConfigValue(Scheme::ModuleBackColor);
    g.gclModuleToolBarColor = ConfigValue(Scheme::ModuleToolBarColor);
    g.gclTopBarColor = ConfigValue(Scheme::TopBarColor);
    g.gcFrameBackGroudColor = ConfigValue(Scheme::FrameBackGroudColor);
    g.gcFrameBoderColor = ConfigValue(Scheme::FrameBoderColor);
    g.gclMButtonColor = ConfigValue(Scheme::MButtonColor);
    g.gclMButtonColorWhenDown = ConfigValue(Scheme::MButtonColorWhenDown);
    g.gclMButtonHotTrackColor = ConfigValue(Scheme::MButtonHotTrackColor);
    g.gclMButtonShadowColor = ConfigValue(Scheme::MButtonShadowColor);
    g.gclPCBackGroudColor = ConfigValue(Scheme::PCBackGroudColor);
    g.gclPCBorderColor = ConfigValue(Scheme::PCBorderColor);
    g.gclPCHotTrackColor = ConfigValue(Scheme::PCHotTrackColor);
    g.gsGuideTitleBMP = ConfigValue(Scheme::GuideTitleBMP);
    g.gclGuideColor = ConfigValue(Scheme::GuideColor);
    g.gclGuideFontColor = ConfigValue(Scheme::GuideFontColor);
    g.gsGuideFontName = ConfigValue(Scheme::GuideFontName);
    g.giGuideFontSize = ConfigValue(Scheme::GuideFontSize);
    // Any true value gives bold and false gives an empty style set (0), so bold is the only guide
    // font style this setting can produce.
    g.gGuideFontStyle = ConfigValue(Scheme::GuideFontStyle) ? fsBold : 0;
    g.gclGuideButtonColor = ConfigValue(Scheme::GuideButtonColor);
    g.gclGuideButtonColorBorder = ConfigValue(Scheme::GuideButtonColorBorder);
    g.gclGuideButtonColorHot = ConfigValue(Scheme::GuideButtonColorHot);
    g.gclGuideButtonColorSelect = ConfigValue(Scheme::GuideButtonColorSelect);
    g.gclGuideButtonColorLight = ConfigValue(Scheme::GuideButtonColorLight);
    g.gclFrameMenuFontColor = ConfigValue(Scheme::FrameMenuFontColor);
    g.gclFrameMenuBarColor = ConfigValue(Scheme::FrameMenuBarColor);
    g.gsGuideSelectBMP = ConfigValue(Scheme::GuideSelectBMP);
    g.gsGuideUnSelectBMP = ConfigValue(Scheme::GuideUnSelectBMP);
    g.gsGuideHotBMP = ConfigValue(Scheme::GuideHotBMP);
    g.gsFrameICOMINBMP = ConfigValue(Scheme::FrameICOMINBMP);
    g.gsFrameICOMAXBMP = ConfigValue(Scheme::FrameICOMAXBMP);
    g.gsFrameICORESTOREBMP = ConfigValue(Scheme::FrameICORESTOREBMP);
    g.gsFrameICOCLOSEBMP = ConfigValue(Scheme::FrameICOCLOSEBMP);
}

} // namespace qelv::keystone
