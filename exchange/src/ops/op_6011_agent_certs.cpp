// 6011, the agent's certificates: the certificates of zsxxb the agent holds (zssx 1) sent to
// the bureau.

#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"

#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/base64.h"

namespace qelv::tolvar::ops {

bool BuildScyhzsQQ(TComBuisin &ex, std::string &msg)
{
    ex.setRequestHead("FKRQ=", "26");
    XmlElement root("DZSBB");
    XmlElement &body = root.add("KJYWRZS");
    ex.BuildXMLAttrNode(body.add("BTXX"));
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT zsnr, zsyt, zsly FROM zsxxb WHERE kjywrbm = ? AND zssx = ?",
                              q, true, {dep::enterpriseId(), 1})) {
        msg = dep::errText(msgid::kAgentCertsUnread);
        return false;
    }
    for (; !q.eof(); q.next()) {
        XmlElement &zs = body.add("ZS");
        zs.add("ZSYT", q.field("zsyt").toString());
        zs.add("ZSXX", q.field("zsly").toInt() == 1 ? Base64Encode(q.field("zsnr").toBytes())
                                                    : std::string());
    }
    return ex.prepareRequest(root, msg);
}

bool DealWithScyhzsFKXX(TComBuisin &ex, std::string &msg)
{
    // Nothing to apply: the upload succeeded when the answer parsed without an error.
    return ex.readAnswer(msg) != Answer::Refused;
}

bool UpLoadYhzs(TComBuisin &ex, std::string &msg)
{
    // Not on the frame: no progress texts and the result text as the steps leave it.
    if (!BuildScyhzsQQ(ex, msg))
        return false;
    int code = 0;
    if (!ex.postRequest(code)) {
        msg = dep::errText(code);
        return false;
    }
    return inTransaction([&ex](std::string &m) { return DealWithScyhzsFKXX(ex, m); }, msg);
}

} // namespace qelv::tolvar::ops
