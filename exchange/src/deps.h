#pragma once

// The exchange's links to its neighbours (ParamStore's globals and messages, the INI routines,
// the configuration cipher, statements through Tabula), gathered here so the exchange code reads
// as the operations do.

#include "qelv/tabula/tabula.h"

#include <string>
#include <utility>
#include <vector>

namespace qelv::tolvar::dep {

// ParamStore state.
std::string enterpriseId();
std::string enterpriseName();
std::string enterpriseSwdjzh();
std::string accountantYM();
std::string sdyf();
std::string appVersion();    // gsAppVersion
std::string operatorId();    // gsOperatorID
std::string appPath();       // sub-application folder with '/'
std::string sysConfigFile(); // its "ZazErozorav.Ini"
int localDbType();           // gdtLocalDBType
std::string firstSbyf();     // gsFirstSBYF
std::string pkiType();       // gsPKIType
void setAccountantYM(const std::string &ym);
void setProgressPos(int pos);
// The position that says the work cannot count (the windows show a busy gauge).
void setProgressBusy();
void setProgressMsg(const std::string &msg);
void setGuides(const std::string &zgswjg, const std::string &swdjzh);
void setYyyshy(bool value);
void setZhcs(double yzsFykcs, double yycyFyfjjcs);

// Runs a statement that returns no rows through Tabula; false when it failed.
bool exec(const std::string &sql, const tabula::Params &params = {});

// Text of message id code (ParamStore's message list, empty parameters).
std::string errText(int code);

// INI files (GBK, Windows profile rules).
std::vector<std::pair<std::string, std::string>> iniSection(const std::string &file,
                                                            const std::string &section);
std::string iniValue(const std::string &file, const std::string &section, const std::string &key,
                     const std::string &def);
bool iniWrite(const std::string &file, const std::string &section, const std::string &key,
              const std::string &value);

// Configuration values stored enciphered behind "(*)".
bool DecryptStr(const std::string &cipherText, std::string &plain);
std::string encryptStr(const std::string &plain);

} // namespace qelv::tolvar::dep

namespace qelv::tolvar {

// The line break of the exchange's message texts and answer files.
inline const std::string kCrLf = "\r\n";

} // namespace qelv::tolvar
