#pragma once

// The answer files an operation applies: the check that an answer brought files to apply, and
// one file of the temporary folder read as a GBK XML document with its record and head.

#include "qelv/tolvar/combuisin.h"

#include <QDomDocument>
#include <QDomElement>

#include <string>

namespace qelv::tolvar {

// Reads the answer head (TComBuisin::readAnswer); an answer to apply that brought no files is
// refused, with kNoAnswerFiles in msg.
TComBuisin::Answer answerToApply(TComBuisin &ex, std::string &msg);

struct AnswerFile
{
    std::string bytes; // as received (GBK)
    QDomDocument doc;
    QDomElement record; // the root's first element
    QDomElement head;   // the record's BTXX
};

// Reads the answer file name; false with the message in msg when it cannot be read, is no XML
// document or its record has no head.
bool readAnswerFile(const TComBuisin &ex, const std::string &name, AnswerFile &file,
                    std::string &msg);

} // namespace qelv::tolvar
