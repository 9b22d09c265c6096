#pragma once

// Switchyard: the module services. The sub-application modules reach the shell's state and
// services through these calls: handles, folders and codes of the running program and of the
// current sub-application, the shell's property bags and forms, the system and user
// configuration, the skin values, the function runner, the message catalogue and the
// database-configuration operations. Every call reads the state the shell keeps at the moment
// of the call (one process, one copy of the state); nothing is cached here.
//
// Folders end with "/". Bags and forms stay the shell's; callers never free them. Main thread.

#include "qelv/core/datavo.h"
#include "qelv/keystone/subappinfo.h"
#include "qelv/platform/messagebus.h"
#include "qelv/switchyard/global.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace qelv::switchyard {

using platform::WindowHandle;
using TColor = std::uint32_t; // $00BBGGRR
using keystone::TSubAppInfo;

// ---- Handles, folders, codes -------------------------------------------------------------

// The shell's main window on the message bus; 0 while there is none.
QELV_SWITCHYARD_EXPORT WindowHandle GetMainFrameHandle();
QELV_SWITCHYARD_EXPORT WindowHandle GetAppHandle();
// The application folder.
QELV_SWITCHYARD_EXPORT std::string GetAppPath();
// The current sub-application's folder and code; empty while none is entered.
QELV_SWITCHYARD_EXPORT void GetCurSubAppPath(std::string &Path);
QELV_SWITCHYARD_EXPORT void GetCurSubAppCode(std::string &Code);
// The function code the shell is opening.
QELV_SWITCHYARD_EXPORT std::string GetCurFuncCode();

// Registry records: the current sub-application's, the shell's own, one by code (null when
// unknown).
QELV_SWITCHYARD_EXPORT TSubAppInfo *GetCurSubAppInfo();
QELV_SWITCHYARD_EXPORT TSubAppInfo *GetMainFrameInfo();
QELV_SWITCHYARD_EXPORT TSubAppInfo *GetpSubAppInfo(std::string_view Code);

// The shell's bags (the company bag may be null before a company is chosen).
QELV_SWITCHYARD_EXPORT TDataVO *GetCurSubAppVo();
QELV_SWITCHYARD_EXPORT TDataVO *GetUserInfoVO();
QELV_SWITCHYARD_EXPORT TDataVO *GetCompanyInfoVO();
QELV_SWITCHYARD_EXPORT TDataVO *GetMainFrameDataVO();

// The form that hosts business tabs, and the main window's container.
QELV_SWITCHYARD_EXPORT QWidget *GetCurParentForm();
QELV_SWITCHYARD_EXPORT QWidget *GetgsMainFrameParentForm();

// ---- Configuration and INI files ---------------------------------------------------------

// A value of the system / user configuration; Default when the section or key is missing.
QELV_SWITCHYARD_EXPORT void GetSysConfigParam(std::string_view Section, std::string_view Key,
                                              std::string_view Default, std::string &Value);
QELV_SWITCHYARD_EXPORT void GetUserConfigParam(std::string_view Section, std::string_view Key,
                                               std::string_view Default, std::string &Value);
// Value (Default for a missing key) and true when the file exists; Default and false without
// the file.
QELV_SWITCHYARD_EXPORT bool ReadIniValueStr(const std::string &File, std::string_view Section,
                                            std::string_view Key, std::string_view Default,
                                            std::string &Value);
// Writes the key, creating the file and the section when missing.
QELV_SWITCHYARD_EXPORT bool WriteIniValueString(const std::string &File, std::string_view Section,
                                                std::string_view Key, std::string_view Value);

// ---- Texts and months ----------------------------------------------------------------------

// Number of separators in Text.
QELV_SWITCHYARD_EXPORT int GetColCount(std::string_view Text, char Sep);
// The field of Text at Index (from 0); empty when there are fewer fields.
QELV_SWITCHYARD_EXPORT void GetCol(std::string_view Text, int Index, char Sep, std::string &Field);
// Head: the trimmed text of Source before the first Sep (all of it without one); with Cut,
// Source loses that text and the separator.
QELV_SWITCHYARD_EXPORT void FetchHeadstrTrim(bool Cut, std::string_view Sep, std::string &Source,
                                             std::string &Head);
// The accounting month (the month before the current one) and the current month, "yyyymm".
QELV_SWITCHYARD_EXPORT void GetCurrentAccountantYM(std::string &YM);
QELV_SWITCHYARD_EXPORT void GetCurrentYM(std::string &YM);

// ---- The shell's window ----------------------------------------------------------------

// Sets a panel of the shell's status bar.
QELV_SWITCHYARD_EXPORT void SetFrameStatusBar(int Index, std::string_view Text);
// The help page the shell records with the next tab registered with a help flag.
QELV_SWITCHYARD_EXPORT void SetgsHelpHtml(std::string_view Page);

// ---- Skin ----------------------------------------------------------------------------------

// Recolours the controls of the form's control family from the skin values.
QELV_SWITCHYARD_EXPORT void SetSkinSchemeCtrls(QWidget *Form);
QELV_SWITCHYARD_EXPORT TColor gclSysFontColor();
QELV_SWITCHYARD_EXPORT TColor gclModuleBackColor();
QELV_SWITCHYARD_EXPORT TColor gclModuleToolBarColor();
QELV_SWITCHYARD_EXPORT TColor gclTopBarColor();
QELV_SWITCHYARD_EXPORT TColor gclFrameBackColor();
QELV_SWITCHYARD_EXPORT int giSysFontCharSet();
QELV_SWITCHYARD_EXPORT int giSysFontSize();
QELV_SWITCHYARD_EXPORT std::string gsSysFont();

// ---- Functions and messages ------------------------------------------------------------

// Runs the business function of Code in the Parent form. Buffer is a 500-byte buffer of
// VornGetMem holding the parameter text in and the result text out; after false it holds the
// reason under "ExecuteMsg". A function whose page is open is not run again: its tab comes
// forward.
QELV_SWITCHYARD_EXPORT bool ExecuteFunc(QWidget *Parent, const std::string &Code, char **Buffer);
// Code 101000 shows Text itself: a confirmation when Flag is not 0 (1 yes, 2 no), else an
// information (1). Any other code shows that catalogue message with Text as its parameters;
// the answer is the dialog's button (1 yes, 2 no; a cancelled dialog answers 2).
inline constexpr int kParleyFreeText = 101000;
QELV_SWITCHYARD_EXPORT int ParleyMsg(int Code, const std::string &Text, int Flag);

// ---- Sub-applications and their databases ----------------------------------------------

// Registry entries other than the shell's own that are enabled and visible.
QELV_SWITCHYARD_EXPORT int GetSubAppCount();
QELV_SWITCHYARD_EXPORT void GetEnabledSubAppCodeList(std::vector<std::string> &List);
// The enabled connections of a sub-application's database configuration as four parallel
// lists: names, display texts, database types, files. False with Err when the file cannot be
// read.
QELV_SWITCHYARD_EXPORT bool GetADOConNamePath(const std::string &SubApp,
                                              std::vector<std::string> &Names,
                                              std::vector<std::string> &Displays,
                                              std::vector<std::string> &Types,
                                              std::vector<std::string> &Paths, std::string &Err);
QELV_SWITCHYARD_EXPORT bool ExistADOCon(const std::string &Name);
QELV_SWITCHYARD_EXPORT bool OpenADOCon(const std::string &Name, std::string &Err);
QELV_SWITCHYARD_EXPORT bool CloseADOCon(const std::string &Name, std::string &Err);

// ---- Files ---------------------------------------------------------------------------------

// Free bytes of the file system holding Path; -1 when Path does not exist.
QELV_SWITCHYARD_EXPORT std::int64_t MDiskFree(std::string_view Path);
// The folder when it exists (see ValidatePathName of the foundation), else empty.
QELV_SWITCHYARD_EXPORT void ValidatePathName(std::string_view Path, std::string &Valid);

} // namespace qelv::switchyard
