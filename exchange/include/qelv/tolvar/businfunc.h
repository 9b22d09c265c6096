#pragma once

// Business helpers of the exchange package shared with the withholding sub-application.

#include "qelv/tolvar/global.h"

#include <QDomElement>

#include <string>

namespace qelv::tolvar {

// Empties folder (files and sub-folders, never following links) and creates it again, private
// to the owner. Refuses an empty path, the root and a folder outside the sub-application folder.
// Errors are ignored; answers true.
TOLVAR_EXPORT bool EmptyDir(const std::string &folder);

// Value of a dated list NAME_LIST (the ROW whose QSRQ..ZZRQ months contain gsSDYF, else the
// list's DEFAULT, else def); without the list the element NAME read as a number. ok is false
// when that element is missing or not a number.
TOLVAR_EXPORT double GetFloatNode_New(const QDomElement &node, const std::string &name, double def,
                                      bool &ok);

// Deduction parameters from configuration document "1016".
TOLVAR_EXPORT bool GetXML_ZHCS(std::string &msg);

TOLVAR_EXPORT bool IsYyyshy(const std::string &code);
// gbYyyshy from the agent's industry code in kjywrxxb.
TOLVAR_EXPORT bool InitYyyshy();

} // namespace qelv::tolvar
