#pragma once

// Small routines of the configured reports: choosing values, splitting texts, reading and
// editing configuration XML, units and font measures.
//
// Configuration documents are read with Qt's DOM, which reads a GBK declaration directly;
// SaveConfigDocument writes a document back in the encoding its declaration names, through a
// temporary file renamed over the target, so a failed save leaves the file as it was.

#include "qelv/pressa/fonts.h"
#include "qelv/pressa/global.h"

#include <QDomDocument>
#include <QDomNode>

#include <string>
#include <string_view>

namespace qelv::pressa {

QELV_PRESSA_EXPORT std::string SelectValue(bool condition, const std::string &a,
                                           const std::string &b);
QELV_PRESSA_EXPORT int SelectValue(bool condition, int a, int b);
QELV_PRESSA_EXPORT double SelectValue(bool condition, double a, double b);

// Equal after lower-casing ASCII letters.
QELV_PRESSA_EXPORT bool CompareStrs(std::string_view a, std::string_view b);

// Part n (from 0) of a text split at a one-character separator. For n > 0 an empty part (two
// separators in a row) gives the separator itself; past the last part the result is empty.
QELV_PRESSA_EXPORT std::string sgetpart(std::string_view text, char sep, int n);

// An attribute converted; empty, missing or unreadable gives 0.
QELV_PRESSA_EXPORT double GetNodeAttrFloat(const QDomNode &node, const QString &name);
QELV_PRESSA_EXPORT int GetNodeAttrInt(const QDomNode &node, const QString &name);
// The attribute's text ("" when missing).
QELV_PRESSA_EXPORT std::string GetNodeAttr(const QDomNode &node, const QString &name);
QELV_PRESSA_EXPORT bool HasNodeAttr(const QDomNode &node, const QString &name);

// The first child element of that name: its text (trimmed) or number. Found and readable:
// true; otherwise value := def and false.
QELV_PRESSA_EXPORT bool FindStringNode(const QDomNode &node, const QString &name,
                                       std::string &value, const std::string &def);
QELV_PRESSA_EXPORT bool FindIntNode(const QDomNode &node, const QString &name, int &value, int def);
QELV_PRESSA_EXPORT bool FindFloatNode(const QDomNode &node, const QString &name, double &value,
                                      double def);

// found := the last child element named childName whose attribute attrName is exactly
// attrValue; a null node when there is none.
QELV_PRESSA_EXPORT void FindNodeByAttr(const QDomNode &node, const QString &childName,
                                       const QString &attrName, QDomNode &found,
                                       const QString &attrValue);

// Sets the text of the first child element of that name, appending it when missing; false for
// a null node.
QELV_PRESSA_EXPORT bool ModNodeByName(QDomNode &node, const QString &name, const std::string &value);

// Line height of a screen font (96 pixels per inch) in report units.
QELV_PRESSA_EXPORT double GetInchFontHeight(const std::string &fontName, double size);
// Width of a text in a font, in inches, from the shared font measurer.
QELV_PRESSA_EXPORT double GetInchFontWidth(const std::string &fontName, double size,
                                           const FontSpec &style, std::string_view text);
QELV_PRESSA_EXPORT double GetMMToInch(double mm);

// Shows a message through the system's notifier.
QELV_PRESSA_EXPORT void alert(const std::string &text);

// Conversions of trimmed text: false when the text is not a number.
QELV_PRESSA_EXPORT bool StrToIntDef(std::string_view text, int &out);
QELV_PRESSA_EXPORT bool StrToFloatDef(std::string_view text, double &out);
// Rounding of halves to even.
QELV_PRESSA_EXPORT long long RoundHalfEven(double value);

// Configuration documents. Load: false with the parser's message when the file cannot be read
// or parsed. Save: written in the declared encoding (UTF-8 without a declaration); false with a
// reason when the file cannot be written.
QELV_PRESSA_EXPORT bool LoadConfigDocument(const std::string &path, QDomDocument &doc,
                                           std::string *error = nullptr);
QELV_PRESSA_EXPORT bool SaveConfigDocument(const QDomDocument &doc, const std::string &path,
                                           std::string *error = nullptr);
// Makes a caller's file writable for a save: a read-only file the process owns gets its write
// bit; false when the file cannot be made writable.
QELV_PRESSA_EXPORT bool MakeFileWritable(const std::string &path);

} // namespace qelv::pressa
