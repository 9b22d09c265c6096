// Fuzz target: the transport's answer reader and answer builder. The input is read as the
// server's answer document, and its bytes (its first line also as the sender) are built into
// the answer text, from which the XML text scanner must give back the sender and the file's
// decoded text.

#include "qelv/core/base64.h"
#include "qelv/core/gbk.h"
#include "qelv/core/xmltext.h"
#include "qelv/testsupport/files.h"
#include "qelv/testsupport/fuzzfolder.h"
#include "qelv/wirelane/answer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qelv;
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    std::map<std::string, std::string> values;
    if (wirelane::readAnswerFields(input, values)) {
        bool ok = false;
        (void) base64::decode(values["data"], &ok);
    } else if (!values.empty()) {
        std::abort();
    }

    const std::string file = testsupport::fuzzFolder() + "/SBFK_1.xml";
    testsupport::writeFile(file, input);
    const std::string sender(input.substr(0, std::min<std::size_t>(input.find('\n'), 64)));
    std::string answer;
    if (!wirelane::buildAnswerText({sender, "6022", ""}, {file}, answer))
        std::abort();
    if (DecodeXMLText(GetFirstElementNode(answer, "SENDER").inner) != sender ||
        DecodeXMLText(GetFirstElementNode(answer, "CONTENT").inner) != text::fromGbk(input))
        std::abort();
    return 0;
}
