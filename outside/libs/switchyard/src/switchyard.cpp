/*
 * Forwards each module service to the shell's keystone state, the core helpers or the message
 * library, and turns returned values into the out parameters the header declares. Nothing is
 * stored here, so every call reflects the state at that moment. Only a few calls add logic of
 * their own: the null guard on recolouring, the one-page rule and opening scope of ExecuteFunc,
 * and the mapping of dialog answers in ParleyMsg.
 */
#include "qelv/switchyard/switchyard.h"

#include "qelv/core/globalunit.h"
#include "qelv/core/inifile.h"
#include "qelv/keystone/dbinterface.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/sysconfig.h"
#include "qelv/message/msgboxes.h"
#include "qelv/message/skinctrls.h"
#include "qelv/runbook/runbook.h"

namespace qelv::switchyard {

WindowHandle GetMainFrameHandle()
{
    return keystone::GetMainFrameHandle();
}
WindowHandle GetAppHandle()
{
    return keystone::GetAppHandle();
}
std::string GetAppPath()
{
    return keystone::GetAppPath();
}
void GetCurSubAppPath(std::string &Path)
{
    Path = keystone::GetCurSubAppPath();
}
void GetCurSubAppCode(std::string &Code)
{
    Code = keystone::GetCurSubAppCode();
}
std::string GetCurFuncCode()
{
    return keystone::GetCurFuncCode();
}

TSubAppInfo *GetCurSubAppInfo()
{
    return keystone::GetCurSubAppInfo();
}
TSubAppInfo *GetMainFrameInfo()
{
    return keystone::GetMainFrameInfo();
}
TSubAppInfo *GetpSubAppInfo(std::string_view Code)
{
    return keystone::GetpSubAppInfo(Code);
}

TDataVO *GetCurSubAppVo()
{
    return keystone::GetCurSubAppVo();
}
TDataVO *GetUserInfoVO()
{
    return keystone::GetUserInfoVO();
}
TDataVO *GetCompanyInfoVO()
{
    return keystone::GetCompanyInfoVO();
}
TDataVO *GetMainFrameDataVO()
{
    return keystone::GetMainFrameDataVO();
}
QWidget *GetCurParentForm()
{
    return keystone::GetCurParentForm();
}
QWidget *GetgsMainFrameParentForm()
{
    return keystone::GetgsMainFrameParentForm();
}

void GetSysConfigParam(std::string_view Section, std::string_view Key, std::string_view Default,
                       std::string &Value)
{
    // Value is replaced by the configured text or by Default.
    Value = keystone::GetSysConfigParam(Section, Key, Default);
}
void GetUserConfigParam(std::string_view Section, std::string_view Key, std::string_view Default,
                        std::string &Value)
{
    Value = keystone::GetUserConfigParam(Section, Key, Default);
}
bool ReadIniValueStr(const std::string &File, std::string_view Section, std::string_view Key,
                     std::string_view Default, std::string &Value)
{
    // The core helper takes Value before Default, so the two arguments swap places here.
    return qelv::ReadIniValueStr(File, Section, Key, Value, Default);
}
bool WriteIniValueString(const std::string &File, std::string_view Section, std::string_view Key,
                         std::string_view Value)
{
    // Writes in CreateFile mode, which the header's promise of creating a missing file and section
    // relies on.
    return qelv::WriteIniValueString(File, Section, Key, Value, IniWriteMode::CreateFile);
}

int GetColCount(std::string_view Text, char Sep)
{
    return qelv::GetColCount(Text, Sep);
}
void GetCol(std::string_view Text, int Index, char Sep, std::string &Field)
{
    // Field is replaced, not appended to.
    Field = qelv::GetCol(Text, Index, Sep);
}
void FetchHeadstrTrim(bool Cut, std::string_view Sep, std::string &Source, std::string &Head)
{
    // Source is passed by reference so that the helper can cut it when Cut is true.
    Head = qelv::FetchHeadstrTrim(Cut, Sep, Source);
}
void GetCurrentAccountantYM(std::string &YM)
{
    YM = qelv::GetCurrentAccountantYM();
}
void GetCurrentYM(std::string &YM)
{
    YM = qelv::GetCurrentYM();
}

void SetFrameStatusBar(int Index, std::string_view Text)
{
    keystone::SetFrameStatusBar(Index, Text);
}
void SetgsHelpHtml(std::string_view Page)
{
    keystone::SetgsHelpHtml(Page);
}

void SetSkinSchemeCtrls(QWidget *Form)
{
    // A null form is ignored instead of being passed on.
    if (Form)
        message::SetSkinSchemeCtrls(Form);
}
TColor gclSysFontColor()
{
    // Each skin getter reads globalParam afresh, so a skin change is seen by the next call.
    return keystone::globalParam().gclSysFontColor;
}
TColor gclModuleBackColor()
{
    return keystone::globalParam().gclModuleBackColor;
}
TColor gclModuleToolBarColor()
{
    return keystone::globalParam().gclModuleToolBarColor;
}
TColor gclTopBarColor()
{
    return keystone::globalParam().gclTopBarColor;
}
TColor gclFrameBackColor()
{
    return keystone::globalParam().gclFrameBackColor;
}
int giSysFontCharSet()
{
    return keystone::globalParam().giSysFontCharSet;
}
int giSysFontSize()
{
    return keystone::globalParam().giSysFontSize;
}
std::string gsSysFont()
{
    return keystone::globalParam().gsSysFont;
}

bool ExecuteFunc(QWidget *Parent, const std::string &Code, char **Buffer)
{
    // One page per function: an open one comes forward instead of a second.
    if (keystone::BringBusinessFormForward(Code))
        return true;
    // Scoped to the run, and destroyed when runbook::ExecuteFunc returns or throws.
    const keystone::OpeningFunction opening(Code);
    return runbook::ExecuteFunc(Parent, Code, Buffer);
}

int ParleyMsg(int Code, const std::string &Text, int Flag)
{
    if (Code == kParleyFreeText) {
        // Flag 0 gives an information box, whose only answer is 1. Any other Flag, 1 or 2
        // included, asks for confirmation.
        if (Flag == 0) {
            message::InfoMsgBox(Text);
            return 1;
        }
        return message::ConfirmMsgBoxA(Text) ? 1 : 2;
    }
    // Only button 1 maps to 1, and every other result, a cancel among them, answers 2; for
    // example, a dialog returning 3 gives 2.
    const int answer = message::InforMsg(Code, Text);
    return answer == 1 ? 1 : 2;
}

int GetSubAppCount()
{
    return keystone::GetSubAppCount(true);
}
void GetEnabledSubAppCodeList(std::vector<std::string> &List)
{
    keystone::GetEnabledSubAppCodeList(List);
}
bool GetADOConNamePath(const std::string &SubApp, std::vector<std::string> &Names,
                       std::vector<std::string> &Displays, std::vector<std::string> &Types,
                       std::vector<std::string> &Paths, std::string &Err)
{
    return keystone::GetADOConNamePath(SubApp, Names, Displays, Types, Paths, Err);
}
bool ExistADOCon(const std::string &Name)
{
    return keystone::ExistADOCon(Name);
}
bool OpenADOCon(const std::string &Name, std::string &Err)
{
    return keystone::OpenADOCon(Name, Err);
}
bool CloseADOCon(const std::string &Name, std::string &Err)
{
    return keystone::CloseADOCon(Name, Err);
}

std::int64_t MDiskFree(std::string_view Path)
{
    return qelv::MDiskFree(Path);
}
void ValidatePathName(std::string_view Path, std::string &Valid)
{
    Valid = qelv::ValidatePathName(Path);
}

} // namespace qelv::switchyard
