// Request files, the envelope handed to the transport, and the reading of its answer.

#include "declfile.h"
#include "deps.h"
#include "msgids.h"
#include "scan.h"

#include "qelv/core/base64.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/paths.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/base64.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/multimonth.h"

#include <QDomDocument>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace qelv::tolvar {

namespace {

constexpr const char *kHeadFile = "SB_HEAD.xml";

bool isErrorAction(int code)
{
    return code == 8001 || code == 9001 || code == 9002 || code == 9999;
}

// Opens the file for reading from its start and tells its size; false when it cannot.
bool openSized(const std::string &file, std::ifstream &in, std::streamoff &size)
{
    in.open(file, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    size = in.tellg();
    if (size < 0)
        return false;
    in.seekg(0);
    return true;
}

// The whole file in bytes, read at once.
bool readWhole(const std::string &file, std::string &bytes)
{
    std::ifstream in;
    std::streamoff size = 0;
    if (!openSized(file, in, size))
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    return static_cast<bool>(in.read(bytes.data(), size));
}

// The file's bytes in Base64 appended to out, read and encoded a piece at a time; false (out as
// it was) when the file cannot be read whole.
bool appendBase64File(const std::string &file, std::string &out)
{
    std::ifstream in;
    std::streamoff size = 0;
    if (!openSized(file, in, size))
        return false;
    const std::size_t at = out.size();
    out.resize(at + base64::encodedSize(static_cast<std::size_t>(size)));
    char piece[3 * 16384]; // whole groups of three bytes but the last
    char *to = out.data() + at;
    for (std::streamoff left = size; left > 0;) {
        const std::streamsize n = std::min<std::streamoff>(left, sizeof piece);
        if (!in.read(piece, n)) {
            out.resize(at);
            return false;
        }
        Base64EncodeBuffer(piece, static_cast<std::size_t>(n), to);
        to += base64::encodedSize(static_cast<std::size_t>(n));
        left -= n;
    }
    return true;
}

} // namespace

bool TComBuisin::answerIsError() const
{
    return isErrorAction(m_answerActionCode);
}

std::string TComBuisin::RequestFileName() const
{
    return std::to_string(m_code) + "_" + dep::enterpriseId() + "_" +
           DateTime::now().format("yyyymmddhhnnsszzz") + ".XML";
}

void TComBuisin::BuildXMLAttrNode(XmlElement &node) const
{
    for (const auto &line : m_headAttrs) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            node.setAttr(line, {});
        else
            node.setAttr(line.substr(0, eq), line.substr(eq + 1));
    }
}

void TComBuisin::setRequestHead(const std::string &dateAttr, const std::string &wjlx)
{
    m_headAttrs = {"KJYWRBM=" + dep::enterpriseId(),
                   "KJYWRMC=" + dep::enterpriseName(),
                   "SWDJZH=" + dep::enterpriseSwdjzh(),
                   "FFYF=" + dep::accountantYM(),
                   dateAttr,
                   "WJLX=" + wjlx,
                   "FILEVERSION=1.02"};
}

bool TComBuisin::saveRequestFile(const XmlElement &root, std::string &msg)
{
    const std::string name = RequestFileName();
    const std::string file = m_tempDir + name;
    if (!decl::writeBytes(file, text::toGbk(renderXml(root)))) {
        msg = "保存请求文件出错！";
        return false;
    }
    m_workFiles.push_back(file);
    m_sendList.assign(1, name);
    return true;
}

bool TComBuisin::prepareRequest(const XmlElement &root, std::string &msg)
{
    if (!saveRequestFile(root, msg))
        return false;
    BuildHttpRequest();
    return true;
}

void TComBuisin::addSendFile(const std::string &name)
{
    m_workFiles.push_back(m_tempDir + name);
    m_sendList.push_back(name);
}

std::string TComBuisin::readTempFile(const std::string &name, bool &ok) const
{
    std::string bytes;
    ok = readWhole(m_tempDir + name, bytes);
    if (!ok)
        bytes.clear();
    return bytes;
}

void TComBuisin::BuildHttpRequest()
{
    // Values are escaped; the transport unescapes them, so a code holding "<" cannot add
    // elements to the envelope.
    std::string s = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
    s += scan::buildNode("SENDER", scan::encode(m_sender));
    s += scan::buildNode("ACTION_CODE", std::to_string(m_code));
    s += scan::buildNode("RESERVED", "");
    s += scan::buildNode("WYSBH", scan::encode(m_wysbh));
    // A declaration's files run to tens of megabytes: the envelope is sized once and each file
    // is encoded straight into it as it is read. A file that cannot be read goes with an empty
    // content.
    constexpr std::string_view open = "<FILE><NAME>", named = "</NAME><CONTENT>",
                               close = "</CONTENT></FILE>";
    std::vector<std::string> names;
    std::size_t size = s.size();
    for (const auto &name : m_sendList) {
        names.push_back(scan::encode(path::fileName(name)));
        std::error_code ec;
        const std::uintmax_t bytes = std::filesystem::file_size(m_tempDir + name, ec);
        size += open.size() + names.back().size() + named.size() + close.size() +
                (ec ? 0 : base64::encodedSize(bytes));
    }
    s.reserve(size);
    for (std::size_t i = 0; i < m_sendList.size(); ++i) {
        s += open;
        s += names[i];
        s += named;
        appendBase64File(m_tempDir + m_sendList[i], s);
        s += close;
    }
    m_requestText = std::move(s);
}

bool TComBuisin::PhraseSBHeadFile(bool &serverResult, std::string &msg)
{
    serverResult = false;
    msg.clear();
    std::string content;
    bool found = false;
    for (const auto &file : scan::all(m_responseText, "FILE")) {
        if (scan::decode(scan::first(file.inner, "NAME").inner) == kHeadFile) {
            content = scan::decode(scan::first(file.inner, "CONTENT").inner);
            found = true;
            break;
        }
    }
    if (!found) {
        msg = dep::errText(msgid::kNoAnswerHead);
        return false;
    }
    if (text::trim(content).empty()) {
        msg = dep::errText(msgid::kAnswerHeadEmpty);
        return false;
    }
    QDomDocument doc;
    if (!doc.setContent(toQ(content))) {
        msg = dep::errText(msgid::kAnswerHeadInvalid);
        return false;
    }
    const QDomElement root = doc.documentElement();
    if (m_code == kDownLoadFKXX || m_code == kUpLoadSBSJ) {
        m_qqid = childText(root, "QQID");
        if (m_qqid.empty()) {
            msg = dep::errText(msgid::kNoRequestId);
            return false;
        }
    }
    const QDomElement ggcw = root.firstChildElement("GGCW");
    if (ggcw.isNull())
        return true;
    serverResult = true;
    const QDomElement dm = ggcw.firstChildElement("GGCWDM");
    if (dm.isNull()) {
        msg = dep::errText(msgid::kNoErrorCode);
        return false;
    }
    const QDomElement xx = ggcw.firstChildElement("GGCWXX");
    if (xx.isNull()) {
        msg = dep::errText(msgid::kAnswerInvalid);
        return false;
    }
    msg = "局端服务器处理结果如下：\r\n[" + toStd(dm.text()) + "]" + toStd(xx.text());
    return true;
}

bool TComBuisin::PhraseHttpResponse(bool &serverResult, std::string &msg, bool resetOnError)
{
    msg.clear();
    const std::string actionText = scan::decode(scan::first(m_responseText, "ACTION_CODE").inner);
    long long parsed = 0;
    const int action = num::tryParseInt(text::trim(actionText), parsed) && parsed >= INT32_MIN &&
                               parsed <= INT32_MAX
                           ? static_cast<int>(parsed)
                           : 9999;
    m_answerActionCode = action;
    m_answerHeadRead = false;

    if (!PhraseSBHeadFile(serverResult, msg))
        return false;

    // The answer must come back for the agent that asked (the transport keeps 22 bytes of it).
    const std::string sender = scan::decode(scan::first(m_responseText, "SENDER").inner);
    if (sender != text::gbkLeft(m_sender, 22)) {
        serverResult = false;
        msg = dep::errText(msgid::kOtherSender);
        return false;
    }
    m_answerHeadRead = true;

    // The bureau's result under one of its error codes is a refusal, with the result's text:
    // it undoes the "sent" mark of the declarations this upload sent (the month's declaration
    // whole, its months too, in multi-month mode as well). Under any other code the result is
    // the answer.
    if (serverResult) {
        if (!isErrorAction(action))
            return true;
        if (resetOnError) {
            if (m_code == kUpLoadSBSJ)
                UpdateSbbz();
            else if (m_code == kUpLoadMultiMonthsSBSJ)
                UpdateMultiMonthsSbbz(*this);
        }
        return false;
    }

    if (action == 7001)
        return true;
    if (isErrorAction(action)) {
        if (resetOnError && m_code == kUpLoadMultiMonthsSBSJ) {
            // Every listed declaration goes back to unsent.
            if (!UpdateMultiMonthsSbbz(*this)) {
                msg = dep::errText(msgid::kDeclarationStateFailed);
                return false;
            }
        } else if (resetOnError && m_code == kUpLoadSBSJ) {
            // The whole state of the declaration goes back to unsent, its months included, with
            // the sending time it had.
            if (!undoSend()) {
                msg = dep::errText(msgid::kDeclarationStateFailed);
                return false;
            }
        } else if (resetOnError) {
            tabula::Query q;
            if (!tabula::ExecADOQuery("UPDATE SBZB SET SBBZ = ? WHERE KJYWRBM = ? AND WYSBH = ? ",
                                      q, false, {0, dep::enterpriseId(), m_wysbh})) {
                msg = dep::errText(msgid::kDeclarationStateFailed);
                return false;
            }
        }
        msg = "局端服务器返回错误，响应代码为[" + std::to_string(action) + "]。";
        return false;
    }

    m_receivedList.clear();
    for (const auto &file : scan::all(m_responseText, "FILE")) {
        const std::string rawName = scan::decode(scan::first(file.inner, "NAME").inner);
        if (rawName == kHeadFile)
            continue;
        // Only a bare name lands in the temporary folder.
        const std::string name = path::baseName(rawName);
        if (!path::isSafeBaseName(name)) {
            msg = "局端反馈文件名不合法：" + rawName;
            return false;
        }
        const std::string content = scan::decode(scan::first(file.inner, "CONTENT").inner);
        const std::string target = m_tempDir + name;
        if (!decl::writeBytes(target, text::toGbk(content))) {
            msg = "保存局端反馈文件出错：" + name;
            return false;
        }
        m_workFiles.push_back(target);
        m_receivedList.push_back(name);
    }
    return true;
}

TComBuisin::Answer TComBuisin::readAnswer(std::string &msg, bool resetOnError)
{
    bool serverResult = false;
    if (!PhraseHttpResponse(serverResult, msg, resetOnError))
        return Answer::Refused;
    return serverResult ? Answer::BureauResult : Answer::ToApply;
}

} // namespace qelv::tolvar
