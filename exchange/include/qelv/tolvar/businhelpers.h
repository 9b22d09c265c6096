#pragma once

// Further business helpers of the exchange package used by the withholding module: start-up
// values, configuration readers, agent checks, pinyin initials, pack-name check digits and
// file-name checks, the declaration numbers of the taxpayer tables, and notices to the module's
// windows.

#include "qelv/tolvar/global.h"

#include <QDomElement>

#include <cstdint>
#include <string>

namespace qelv::tolvar {

// ParamStore's start-up values of the current sub-application; the result in gbSysInitResult
// and glLastErrorCode (1004001 no ZazErozorav.Ini, 1004002 module folder not creatable).
TOLVAR_EXPORT void InitGlobalVar();

// Text of node's child of that name; def when there is none.
TOLVAR_EXPORT void GetStringNode(const QDomElement &node, const std::string &name,
                                 const std::string &def, std::string &value);
// Registration types of configuration document "1011": sets gsHasSYDYCODE.
TOLVAR_EXPORT bool GetXML_JJLX(std::string &msg);
// The agent's registration type is one of the public institution types.
TOLVAR_EXPORT bool IsSYDY();

// The initial letters of text: one per Chinese character (table spellcode, "z" when missing),
// the ASCII letters kept, everything else dropped.
TOLVAR_EXPORT std::string SpellCodeOfWords(const std::string &text);

// Check digit of a pack name (see the implementation for the fields used).
TOLVAR_EXPORT int getVerfifyCode(const std::string &fileName, int fieldChoice, bool cut);
TOLVAR_EXPORT bool IsCrypt(const std::string &fileName, int &digit, int unused = 0);
TOLVAR_EXPORT bool IsCrypt4(const std::string &fileName, std::string &code, int unused = 0);
TOLVAR_EXPORT bool hasModifiedVerifyCode(const std::string &fileName, int unused = 0);
TOLVAR_EXPORT bool VerifyEncryptedFileName(const std::string &fileName, int fieldChoice);
TOLVAR_EXPORT bool VerifyEncryptedFileName4(const std::string &fileName, int fieldChoice);

// Gives the taxpayer rows of the month the declaration number of its declaration.
TOLVAR_EXPORT bool RefreshWYSBH(const std::string &kjywrbm, const std::string &month);

// gbNetConnected from a connection test of the receive server; tells the module's main page.
TOLVAR_EXPORT void SetNetStatus();
// Sends message to the back-entry page; 0 when it is not open.
TOLVAR_EXPORT std::int64_t DLLSendMsg_BLGJ(std::uint32_t message);

} // namespace qelv::tolvar

namespace qelv::tolvar {

// True when a data-entry form of the withholding module is open in the host's tabs (or the list
// of open tabs cannot be read).
TOLVAR_EXPORT bool DataFormEdit();

// Appends a request and its answer log to the sub-application's "Debug.txt" (readable by its
// owner only).
TOLVAR_EXPORT void WriteDebugLog(const std::string &module, const std::string &code,
                                 const std::string &data, const std::string &log);

} // namespace qelv::tolvar
