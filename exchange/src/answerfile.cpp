/*
 * Checks that an answer brought files to apply, and reads one answer file of the temporary folder
 * into a DOM document together with its record element and its BTXX head.
 */
#include "answerfile.h"

#include "deps.h"
#include "msgids.h"

#include "qelv/tolvar/xmldoc.h"

namespace qelv::tolvar {

TComBuisin::Answer answerToApply(TComBuisin &ex, std::string &msg)
{
    const TComBuisin::Answer answer = ex.readAnswer(msg);
    // An answer marked to apply whose received list is empty is turned into a refusal, with
    // kNoAnswerFiles as the message.
    if (answer == TComBuisin::Answer::ToApply && ex.receivedList().empty()) {
        msg = dep::errText(msgid::kNoAnswerFiles);
        return TComBuisin::Answer::Refused;
    }
    return answer;
}

bool readAnswerFile(const TComBuisin &ex, const std::string &name, AnswerFile &file,
                    std::string &msg)
{
    bool read = false;
    file.bytes = ex.readTempFile(name, read);
    if (!read || !loadGbkXml(file.bytes, file.doc)) {
        msg = "反馈文件" + name + "不是合法的XML文档！";
        return false;
    }
    // The record is the root's first child element and the head is the record's BTXX child; if
    // either is missing, reading fails.
    file.record = file.doc.documentElement().firstChildElement();
    file.head = file.record.firstChildElement("BTXX");
    if (file.record.isNull() || file.head.isNull()) {
        msg = dep::errText(msgid::kAnswerFileNoHead);
        return false;
    }
    return true;
}

} // namespace qelv::tolvar
