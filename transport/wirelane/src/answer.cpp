#include "qelv/wirelane/answer.h"

#include <qelv/core/gbk.h>
#include <qelv/core/paths.h>
#include <qelv/core/xmltext.h>

#include <QByteArray>
#include <QXmlStreamReader>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::wirelane {

namespace {

// Appends a file's text to the answer as it is read: decoded from GBK and XML-escaped piece by
// piece through buffers used again for every piece. False when it cannot be read.
bool appendFileText(const std::string &file, std::string &out)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::vector<char> buffer(1 << 16);
    std::string pending, decoded;
    while (ok) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        decoded.clear();
        // A character cut at the end of this piece waits for the next one; one left at the end
        // of the file is dropped, as decoding the whole drops it.
        pending.erase(0, text::appendFromGbk(decoded, pending));
        AppendXMLText(out, decoded);
    }
    ::close(fd);
    return ok;
}

// The most bytes a file's text takes in the answer: a GBK character of two bytes becomes at
// most three, one of the five escaped characters at most six (they never occur inside a
// two-byte character). Counting them costs a read of the file and spares the answer any
// growth by copying.
std::size_t answerBound(const std::string &file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::vector<char> buffer(1 << 16);
    std::size_t bytes = 0, escaped = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes += static_cast<std::size_t>(n);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[static_cast<std::size_t>(i)];
            escaped += c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
        }
    }
    ::close(fd);
    return bytes / 2 * 3 + bytes % 2 + 5 * escaped;
}

} // namespace

bool readAnswerFields(std::string_view response, std::map<std::string, std::string> &values)
{
    values.clear();
    QXmlStreamReader reader(
        QByteArray::fromRawData(response.data(), static_cast<qsizetype>(response.size())));
    int depth = 0;
    bool hasRoot = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                hasRoot = true;
            } else if (depth == 2) {
                const std::string name = reader.name().toString().toStdString();
                const QString value = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth; // readElementText consumed the end tag
                if (!values.count(name))
                    values[name] = value.trimmed().toStdString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (reader.hasError() || !hasRoot) {
        values.clear();
        return false;
    }
    return true;
}

bool buildAnswerText(const AnswerHead &head, const std::vector<std::string> &files,
                     std::string &answer)
{
    // The room the answer can take is reserved up front, so it never grows by copying.
    std::size_t room = 64 + 6 * (head.Sender.size() + head.ActionCode.size() + head.Reserve.size());
    for (const std::string &file : files)
        room += 48 + 6 * file.size() + answerBound(file);
    std::string out;
    out.reserve(room);
    out = "<?xml version=\"1.0\" encoding=\"GBK\"?><RESPONSE><SENDER>";
    out += EncodeXMLText(head.Sender);
    out += "</SENDER><ACTION_CODE>";
    out += EncodeXMLText(head.ActionCode);
    out += "</ACTION_CODE><RESERVED>";
    out += EncodeXMLText(head.Reserve);
    out += "</RESERVED>";
    for (const std::string &file : files) {
        out += "<FILE><NAME>";
        out += EncodeXMLText(path::baseName(file));
        out += "</NAME><CONTENT>";
        if (!appendFileText(file, out))
            return false;
        out += "</CONTENT></FILE>";
    }
    out += "</RESPONSE>";
    answer = std::move(out);
    return true;
}

} // namespace qelv::wirelane
