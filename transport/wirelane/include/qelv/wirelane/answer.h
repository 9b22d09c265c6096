#pragma once

// The two ends of an answer: the server's answer document read into its fields, and the
// answer text handed back to the caller built from the returned files.

#include "qelv/wirelane/global.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::wirelane {

// The answer document's fields: the text of each direct child of the document element, first
// of each name, trimmed (the returned packet in "data" among them). False, with values empty,
// when the document is not well-formed XML.
QELV_WIRELANE_EXPORT bool readAnswerFields(std::string_view response,
                                           std::map<std::string, std::string> &values);

struct AnswerHead
{
    std::string Sender;
    std::string ActionCode;
    std::string Reserve;
};

// The answer text: the XML declaration, RESPONSE with SENDER, ACTION_CODE and RESERVED, then a
// FILE element per file with its base name and its text (GBK decoded), all escaped. Each file
// is read, decoded and escaped piece by piece into the answer, which is the only whole copy.
// False when a file cannot be read; answer is then unchanged.
QELV_WIRELANE_EXPORT bool buildAnswerText(const AnswerHead &head,
                                          const std::vector<std::string> &files,
                                          std::string &answer);

} // namespace qelv::wirelane
