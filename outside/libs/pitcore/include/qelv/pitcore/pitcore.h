#pragma once

// PitCore: the income-tax core library. Modules hand it the tax-formula document of the current
// agent (configuration table "1002") before anything is computed; it keeps the document and its
// formulas for the calculations (formulas.h).

#include "qelv/pitcore/global.h"

#include <string>

namespace qelv::pitcore {

// Takes the formula document (a NUL-ended text, as stored: GBK or UTF-8 with its declaration).
// True when it is a well-formed XML document whose formulas read (ReadFormulas); then it
// replaces the kept one. False for a null, empty or malformed text, or one with a formula that
// does not read (a method this core does not know among them), leaving the kept document as it
// was.
QELV_PITCORE_EXPORT bool Get_Xml_Jsgs_Pchar_Ready(const char *Xml);
// Why the last call of Get_Xml_Jsgs_Pchar_Ready refused its document; empty after one it took.
QELV_PITCORE_EXPORT std::string RefusalReason();

// The kept document as it was handed over; empty before the first accepted one.
QELV_PITCORE_EXPORT std::string FormulaXml();
// Name of the kept document's root element; empty before the first accepted one.
QELV_PITCORE_EXPORT std::string FormulaRoot();

} // namespace qelv::pitcore
