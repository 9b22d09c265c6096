// The bureau's certificate, fetched with business code 6001 through the exchange: its
// envelope, its post and its reading of the answer head; this provider reads the first answer
// file's ZS elements itself and keeps the last certificate.

#include "certcheck.h"

#include "qelv/certavo/vaca.h"
#include <qelv/cabase/files.h>
#include <qelv/cabase/settings.h>
#include <qelv/core/base64.h>
#include <qelv/core/xmltext.h>
#include <qelv/paramstore/paramstore.h>
#include <qelv/tolvar/combuisin.h>

namespace qelv::certavo {

using namespace qelv::cabase;
namespace ps = qelv::paramstore;

namespace {

constexpr long kNoCertificates = 1004015;

void progress(int pos, const std::string &msg)
{
    if (pos >= 0)
        ps::giPCurrentPos = pos;
    ps::gsPCurrentMsg = msg;
}

// The certificate bytes of the answer, or false with the text.
bool readCertificate(tolvar::TComBuisin &exchange, std::string &certificate, std::string &text)
{
    using Answer = tolvar::TComBuisin::Answer;
    const Answer answer = exchange.readAnswer(text);
    // A bureau error (GGCW) carries no certificate: its text is the failure's.
    if (answer != Answer::ToApply)
        return false;
    bool read = false;
    const std::string file = exchange.receivedList().empty()
                                 ? std::string()
                                 : exchange.readTempFile(exchange.receivedList().front(), read);
    const std::vector<TXmlNode> certificates = GetElementNodeList(file, "ZS");
    if (!read || certificates.empty()) {
        text = ps::GetLastErrMsg(kNoCertificates);
        return false;
    }
    bool decoded = false;
    certificate = base64::decode(GetFirstElementNode(certificates.back().inner, "ZSXX").inner,
                                 &decoded);
    std::string why;
    switch (checkBureauCertificate(decoded ? certificate : std::string(),
                                   caPathSetting("BureauRootCert"), why)) {
    case CertCheck::Trusted: return true;
    case CertCheck::NotCertificate: text = ps::GetLastErrMsg(kNoCertificates); return false;
    case CertCheck::Untrusted: text = "局端证书未通过验证：" + why; return false;
    }
    return false;
}

} // namespace

int TVACA::GetServerCert(std::string &serverCert)
{
    tolvar::TComBuisin exchange(tolvar::kDownLoadJDZSXX, timeStamp() + "_" + currentUser());
    if (exchange.errorId() != 0) {
        showError(ps::GetLastErrMsg(exchange.errorId()));
        return -1;
    }
    progress(0, "正在准备“下载局端证书请求”信息...");
    // The request is the envelope alone.
    exchange.sendList().clear();
    exchange.BuildHttpRequest();
    progress(50, "“下载局端证书请求”信息准备完毕。");
    int code = 0;
    if (!exchange.postRequest(code)) {
        // The download ends its progress itself, also when the transport call did not.
        const std::string text = tolvar::TComBuisin::EndMsg(ps::GetLastErrMsg(code));
        progress(100, text);
        showError(text);
        return -1;
    }
    progress(-1, "正在处理“局端证书信息反馈”...");
    std::string certificate, text;
    const std::string file = tempFolder() + "serverCert.dat";
    if (!readCertificate(exchange, certificate, text) || !writeFileText(file, certificate)) {
        progress(100, "处理“局端证书信息反馈”时出错！");
        showError(text.empty() ? "无法保存局端证书：" + file : text);
        return -1;
    }
    progress(100, "“下载局端证书信息”操作完成。");
    serverCert = file;
    return 0;
}

} // namespace qelv::certavo
