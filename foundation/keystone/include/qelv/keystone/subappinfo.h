#pragma once

// Records of the sub-application registry and of the open business-form tabs. The shell builds
// and owns them; the packages and modules read them through the shared state.

#include "qelv/core/datavo.h"
#include "qelv/core/funcparams.h"
#include "qelv/keystone/global.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qelv::keystone {

// One module of a sub-application.
struct QELV_KEYSTONE_EXPORT TModuleConfig
{
    std::string MODULECODE; // at most 100 bytes
    std::string MODULENAME; // 100
    std::string DLL_NAME;   // 100
    std::string TYPE;       // 50, upper-cased
    bool VISIBLE = false;
    bool ENABLE = false;
    std::string DESC; // 150
};

// One menu position of a sub-application's function tree.
struct QELV_KEYSTONE_EXPORT TMenuPosition
{
    std::string CODE;        // 100
    std::string DISPLAYNAME; // 100
    std::int32_t LEVEL = 0;
    std::string PARENT; // 100
    bool EVENT = false;
    std::string ICON;    // 100
    bool Placed = false; // set by the function tree while building
    bool Shown = true;   // changed by the menu-visibility message
};

// One registered sub-application (the shell's own entry included).
struct QELV_KEYSTONE_EXPORT TSubAppInfo
{
    std::string FILENAME;        // full path of the definition file, 255
    std::string VERSION;         // 50
    std::string UPDATETIME;      // 20, "yyyymmdd"
    std::string FRAMELOWVERSION; // 50
    std::string SUBAPPNAME;      // 100
    std::string SUBAPPCODE;      // 2, the registry key
    std::string PRODUCTCODE;     // 50, second unique key
    std::string ROOTPATH;        // 100, folder under the program folder ending with '/'
    std::string VIEW;            // 20
    bool ENABLE = false;
    bool VISIBLE = false;
    std::string VERTYPE;  // 5
    bool REGPATH = false; // the folder joins the module search path
    bool YFDZT = false;
    std::string ICON; // the file names below: 100 each, relative to ROOTPATH
    std::string HELP;
    std::string TUTORIAL;
    std::string MESSAGECONFIG;
    std::string ABOUTCONFIG;
    std::string FUNCONFIG;
    std::string MENUCONFIG;
    std::string DBCONFIG;
    std::string COMCONFIG;
    std::string AFFICHECONFIG;
    std::string DESC; // 255

    std::vector<std::unique_ptr<TModuleConfig>> Modules;
    std::vector<std::unique_ptr<TFuncConfig>> Functions;
    std::vector<std::unique_ptr<TMenuPosition>> MenuPositions;

    // Created at registration; null before.
    std::unique_ptr<TDataVO> DBConfigVO;
    std::unique_ptr<TDataVO> ComConfigVO;
    std::unique_ptr<TDataVO> BulletinVO;
    std::unique_ptr<TDataVO> ExtraVO;
};

// One open business form of the main window's tab strip; entry 0 is the sub-application view.
struct QELV_KEYSTONE_EXPORT TFuncTabInfo
{
    std::string FuncCode;      // at most 50; empty for the view
    QWidget *Parent = nullptr; // the container the form lives in
    QWidget *Form = nullptr;   // the hosted form; may be null for the view
    bool HasHelp = false;
    std::string HelpPage; // at most 50; empty without help
};

} // namespace qelv::keystone
