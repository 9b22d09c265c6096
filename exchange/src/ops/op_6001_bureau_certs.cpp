// 6001, the bureau's certificates: each ZS of the answer stored in zsxxb as a bureau certificate
// (zssx 2) under its use.

#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"
#include "scan.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/base64.h"

namespace qelv::tolvar::ops {

bool BuildHqjdzsQQ(TComBuisin &ex)
{
    // No request file: the envelope alone asks for the certificates.
    ex.sendList().clear();
    ex.BuildHttpRequest();
    // The error id is cleared, and the build always reports success.
    ex.setErrorId(0);
    return true;
}

bool DealWithJDZSFKXX(TComBuisin &ex, std::string &msg)
{
    // Any answer other than one to apply ends here. A bureau result counts as success; the others
    // count as failure with readAnswer's message.
    if (const Answer answer = ex.readAnswer(msg); answer != Answer::ToApply)
        return answer == Answer::BureauResult;
    if (ex.receivedList().empty()) {
        msg = dep::errText(msgid::kNoCertificates);
        return false;
    }
    bool ok = false;
    // Only the first received file is read, and it is converted from GBK before the ZS elements
    // are scanned.
    const std::string textUtf8 = text::fromGbk(ex.readTempFile(ex.receivedList().front(), ok));
    const auto certificates = scan::all(textUtf8, "ZS");
    // A failed read and a file without ZS give the same message.
    if (!ok || certificates.empty()) {
        msg = dep::errText(msgid::kNoCertificates);
        return false;
    }
    for (const auto &zs : certificates) {
        long long use = 0;
        // ZSYT must be an integer after trimming; together with the agent and zssx 2 it keys the
        // row.
        if (!num::tryParseInt(text::trim(scan::first(zs.inner, "ZSYT").inner), use)) {
            msg = dep::errText(msgid::kCertUseNotNumber);
            return false;
        }
        tabula::Query q;
        if (!tabula::ExecADOQuery("SELECT 1 FROM zsxxb WHERE kjywrbm = ? AND zssx = ? AND zsyt = ?",
                                  q, true, {dep::enterpriseId(), 2, use})) {
            msg = dep::errText(msgid::kCertLookupFailed);
            return false;
        }
        bool decoded = false;
        // A failed Base64 decode stores nothing and fails the same way as a failed write.
        const std::string content = Base64Decode(scan::first(zs.inner, "ZSXX").inner, &decoded);
        tabula::Table table;
        if (!tabula::ExecADOTable("zsxxb", table)) {
            msg = dep::errText(msgid::kCertTableClosed);
            return false;
        }
        bool stored = decoded;
        // The earlier lookup decides between appending a row and updating zsnr of the existing
        // one.
        if (stored && q.eof()) {
            stored = table.append({{"kjywrbm", dep::enterpriseId()},
                                   {"zsyt", use},
                                   {"zssx", 2},
                                   {"zsnr", Bytes{content}}});
        } else if (stored) {
            stored = table.update({{"kjywrbm", dep::enterpriseId()}, {"zsyt", use}, {"zssx", 2}},
                                  {{"zsnr", Bytes{content}}});
        }
        if (!stored) {
            msg = "保存证书信息出错！";
            return false;
        }
    }
    return true;
}

bool DownLoadJDZSXX(TComBuisin &ex, std::string &msg)
{
    const FrameTexts t{"正在准备“下载局端证书请求”信息...",
                       "准备“下载局端证书请求”信息时出错！",
                       {},
                       "“下载局端证书请求”信息准备完毕。",
                       {},
                       "正在处理“局端证书信息反馈”...",
                       "“下载局端证书信息”操作完成。",
                       "“下载局端证书信息”操作完成。\r\n",
                       "处理“局端证书信息反馈”时出错！",
                       "“下载局端证书信息”操作出错。\r\n"};
    // The handler runs inside inTransaction, so a failure on a later certificate rolls back the
    // ones already stored.
    return runFrame(ex,
                    {.texts = t,
                     .build = [&ex](std::string &) { return BuildHqjdzsQQ(ex); },
                     .handle = [&ex](std::string &m) { return DealWithJDZSFKXX(ex, m); },
                     .prepKeepsMsg = true},
                    msg);
}

} // namespace qelv::tolvar::ops
