#pragma once

// Appearance and behaviour values shared by the shell, the packages and the modules, loaded from
// the configuration bags by IniGlobalParameter. Colours are 32-bit values $00BBGGRR (red in the
// low byte).

#include "qelv/keystone/global.h"

#include <cstdint>
#include <string>

namespace qelv::keystone {

using TColor = std::uint32_t;

enum TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

// Font style set; only bold is configured.
inline constexpr std::uint8_t fsBold = 0x01;

struct QELV_KEYSTONE_EXPORT GlobalParam
{
    std::string Const_ModuleCodeSpilter = ":";
    std::string Const_PosCodeSpilter = "-";
    std::string Const_BaseAppCode = "01";
    std::string Const_BaseMenu_Code = "00-00-00-00";
    std::string Const_BaseBack_Code = "99-99-99-99";
    std::string Const_SpliterMenu_Code = "SPLITERMENUCODE";
    std::string Const_NonFunctionMenu_Code = "NONFUNCTION";

    bool gsGetFKAtStartup = true;
    bool gsShowHelpInfo = false;
    std::string gsCurrentIME = "-请选择-";
    bool gbNetConnect = false;
    bool gsMainCloseQuery = true;
    bool gsMainCloseEnabled = true;
    bool gbAgencyVerExist = false;
    std::string gsAgencyInfo;
    std::string gsHelpHtml;

    std::int32_t giButtonHeight = 35;
    std::int32_t giButtonWidth = 150;
    std::int32_t giButtonSpace = 0;
    std::int32_t giFirstButtonLeft = 0;
    std::int32_t giFirstButtonTop = 0;
    bool gbSingleSelected = true;
    bool gbTitleHasBoder = false;
    std::string gsBtnStyle = "bsFlat";
    TAlignment gButtonAlignment = taLeftJustify;
    bool gbButtonHasBorder = false;
    bool gbButtonHotSelect = true;
    bool gbButtonSelectHasLBorder = true;
    bool gbButtonSelectHasRBorder = false;
    std::string gsButtonICOUsed;
    std::string gsButtonICOUnUsed;

    std::string gsSysSkinScheme = "SkinScheme_Youth";
    std::string gsSysFont = "宋体";
    std::int32_t giSysFontSize = 9;
    std::int32_t giSysFontCharSet = 134;
    TColor gclSysFontColor = 0x00000000;
    TColor gclGuideColor = 0x00EC9247;
    TColor gclGuideFontColor = 0x00FFFFFF;
    std::string gsGuideFontName = "宋体";
    std::int32_t giGuideFontSize = 10;
    std::uint8_t gGuideFontStyle = fsBold;
    TColor gclGuideButtonColor = 0x00E4E0DF;
    TColor gclGuideButtonColorBorder = 0x008E8E8E;
    TColor gclGuideButtonColorHot = 0x00EC9247;
    TColor gclGuideButtonColorSelect = 0x00EC9247;
    TColor gclGuideButtonColorLight = 0x00EC9247;
    TColor gclFrameMenuBarColor = 0x00CC6110;
    TColor gclFrameMenuFontColor = 0x00FFFFFF;
    TColor gclFrameBackColor = 0x00EFEFEF;
    TColor gclFrameBarColor = 0x00DBE8DA;
    TColor gclFrameBarLineColor = 0x00DBE8AA;
    TColor gclTopBarColor = 0x007FCC88;
    TColor gcFrameBackGroudColor = 0x00E4E0DF;
    TColor gcFrameBoderColor = 0x00EFEFEF;
    TColor gclModuleBackColor = 0x00EFEFEF;
    TColor gclModuleToolBarColor = 0x00DBE8DA;
    TColor gclMButtonColor = 0;
    TColor gclMButtonColorWhenDown = 0;
    TColor gclMButtonHotTrackColor = 0;
    TColor gclMButtonShadowColor = 0;
    TColor gclPCBackGroudColor = 0;
    TColor gclPCBorderColor = 0;
    TColor gclPCHotTrackColor = 0;
    std::string gsGuideTitleBMP;
    std::string gsGuideSelectBMP;
    std::string gsGuideUnSelectBMP;
    std::string gsGuideHotBMP;
    std::string gsFrameICOMINBMP;
    std::string gsFrameICOMAXBMP;
    std::string gsFrameICORESTOREBMP;
    std::string gsFrameICOCLOSEBMP;
};

// The process-wide values (main thread).
QELV_KEYSTONE_EXPORT GlobalParam &globalParam();

// Loads the values from the system and user configuration bags: "NameConfig", "MainSkin" and the
// scheme section named by the user's "RunParameter"/"CurrentSkinScheme" (default
// "SkinScheme_Tradition") of the system configuration, "RunParameter" of the user configuration.
// A missing bag, section or key gives the default; text that does not convert gives 0, false or
// left alignment. Without a "BaseAppCode" key the shell's own code "01" stays.
QELV_KEYSTONE_EXPORT void IniGlobalParameter();

// Sets the page the help pane shows.
QELV_KEYSTONE_EXPORT void SetgsHelpHtml(std::string_view text);

// The conversions of configuration text (config::asFlag and config::asInteger): true for "TRUE"
// or "1" (trimmed, any case); integers decimal or hexadecimal after "$", 0 when not a number.
QELV_KEYSTONE_EXPORT bool ConfigBool(std::string_view text);
QELV_KEYSTONE_EXPORT std::int32_t ConfigInt(std::string_view text);

} // namespace qelv::keystone
