#pragma once

// The foundation calls of the shell in one place: cross-module buffers, parameter strings, the
// message catalogue and the log.

#include "shellglobal.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace qelv::shell::fnd {

DESKSHELL_EXPORT char* getMem(int size);
DESKSHELL_EXPORT void freeMem(char* p);
DESKSHELL_EXPORT std::string getParam(std::string_view params, std::string_view name);
DESKSHELL_EXPORT std::string setParam(std::string_view params, std::string_view name, std::string_view value);

// Message text of a catalogue code; the parameters go in the order given (trace code first).
DESKSHELL_EXPORT std::string getMsg(int code, std::initializer_list<std::string_view> params);

// The log of the foundation: Error with log type "0", Info with log type "1".
DESKSHELL_EXPORT void logError(std::string_view text);
DESKSHELL_EXPORT void logInfo(std::string_view text);

} // namespace qelv::shell::fnd

namespace qelv::shell::fnd {

// Deciphers a definition or configuration file into memory with the configuration cipher.
// False with reason (the cipher's text for its return code) when it cannot.
DESKSHELL_EXPORT bool decipherFile(const std::string& path, std::string& plain, std::string& reason);
// Enciphers a plain text into a file (fixtures and the application-folder command).
DESKSHELL_EXPORT bool encipherFile(const std::string& path, const std::string& plain, std::string& reason);

} // namespace qelv::shell::fnd
