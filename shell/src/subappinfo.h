#pragma once

// Records of the sub-application registry: one per definition file, with its modules, functions
// and menu positions.

#include "shellglobal.h"

#include "qelv/core/datavo.h"
#include "qelv/core/funcparams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelv::shell {

inline constexpr char kBaseAppCode[] = "01";

struct TModuleConfig {
    std::string MODULECODE;  // 100
    std::string MODULENAME;  // 100
    std::string DLL_NAME;    // 100
    std::string TYPE;        // 50, upper-cased
    bool VISIBLE = false;
    bool ENABLE = false;
    std::string DESC;        // 150
};

struct TMenuPosition {
    std::string CODE;         // 100
    std::string DISPLAYNAME;  // 100
    std::int32_t LEVEL = 0;
    std::string PARENT;       // 100
    bool EVENT = false;
    std::string ICON;         // 100
    bool placed = false;
    bool shown = true;
};

struct TSubAppInfo {
    std::string DEFFILE;          // 255, full path of the definition file
    std::string VERSION;          // 50
    std::string UPDATETIME;       // 20
    std::string FRAMELOWVERSION;  // 50
    std::string SUBAPPNAME;       // 100
    std::string SUBAPPCODE;       // 2
    std::string PRODUCTCODE;      // 50
    std::string ROOTPATH;         // 100, ends with '/' when not empty
    std::string VIEW;             // 20
    bool ENABLE = false;
    bool VISIBLE = false;
    std::string VERTYPE;          // 5
    bool REGPATH = false;
    bool YFDZT = false;
    std::string ICON, HELP, TUTORIAL, MESSAGECONFIG, ABOUTCONFIG, FUNCONFIG, MENUCONFIG, DBCONFIG,
        COMCONFIG, AFFICHECONFIG; // 100 each
    std::string DESC;             // 255
    std::vector<std::unique_ptr<TModuleConfig>> modules;
    std::vector<std::unique_ptr<TFuncConfig>> functions;
    std::vector<std::unique_ptr<TMenuPosition>> menuPositions;
    std::unique_ptr<TDataVO> dbConfigVO;
    std::unique_ptr<TDataVO> comConfigVO;
    std::unique_ptr<TDataVO> bulletinVO;
    std::unique_ptr<TDataVO> extraVO;
};

} // namespace qelv::shell
