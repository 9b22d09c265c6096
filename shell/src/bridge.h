#pragma once

// The foundation calls of the shell in one place: cross-module buffers, parameter strings, the
// message catalogue and the log.

#include "shellglobal.h"
#include "subappinfo.h"

#include "qelv/message/msgtype.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::shell::fnd {

DESKSHELL_EXPORT char *getMem(int size);
DESKSHELL_EXPORT void freeMem(char *p);
DESKSHELL_EXPORT std::string getParam(std::string_view params, std::string_view name);
DESKSHELL_EXPORT std::string setParam(std::string_view params, std::string_view name,
                                      std::string_view value);

// Message text of a catalogue code; the parameters go in the order given (trace code first).
DESKSHELL_EXPORT std::string GetMsg(int code, std::initializer_list<std::string_view> params);

// The log of the foundation: Error with log type "0", Info with log type "1".
DESKSHELL_EXPORT void logError(std::string_view text);
DESKSHELL_EXPORT void logInfo(std::string_view text);

} // namespace qelv::shell::fnd

namespace qelv::shell::fnd {

// Deciphers a definition or configuration file into memory with the configuration cipher.
// False with reason (the cipher's text for its return code) when it cannot.
DESKSHELL_EXPORT bool decipherFile(const std::string &path, std::string &plain, std::string &reason);
// Enciphers a plain text into a file (fixtures and the application-folder command).
DESKSHELL_EXPORT bool encipherFile(const std::string &path, const std::string &plain,
                                   std::string &reason);

} // namespace qelv::shell::fnd

namespace qelv::shell::fnd {

// Named database connections of a sub-application, from its database-configuration file.
DESKSHELL_EXPORT bool InitADOCon(const std::string &configFile, const std::string &subAppCode,
                                 const std::string &subAppFolder, std::string &message);
DESKSHELL_EXPORT bool FreeADOConSubApp(const std::string &subAppCode, std::string &message);
DESKSHELL_EXPORT bool FreeADOCon(std::string &message);
// Names of the connections open now.
DESKSHELL_EXPORT std::vector<std::string> openConnectionNames();

// The message catalogue's file loading and release, and its information box.
DESKSHELL_EXPORT bool InitMsgList(const std::string &file, std::string &message);
DESKSHELL_EXPORT void FreeMsgList();
DESKSHELL_EXPORT void InfoMsgBox(const std::string &text);
// Replaces the message dialog (tests, headless runs): the observer gets the text and returns the
// answer. An empty observer removes it.
DESKSHELL_EXPORT void setMessageObserver(std::function<int(const std::string &text)> observer);
// InforMsg: shows a catalogue message and returns the answer (message::TMsgAnswer).
DESKSHELL_EXPORT int InforMsg(int code, std::initializer_list<std::string_view> params);

} // namespace qelv::shell::fnd

namespace qelv::shell::fnd {

// The function runner: the entered sub-application's and the shell's modules and functions.
DESKSHELL_EXPORT void runbookInit(const TSubAppInfo *sub, const TSubAppInfo *base, void *appHandle);
DESKSHELL_EXPORT void runbookFree();

} // namespace qelv::shell::fnd

namespace qelv::shell::fnd {

// Skin and global values after the configuration files were read. The configuration's keys are
// read with Keystone's ConfigValue and the key table (qelv/core/configkeys.h).
DESKSHELL_EXPORT void IniGlobalParameter();

} // namespace qelv::shell::fnd
