// 6004, bulletins: the bulletins newer than the newest one held, stored in ggb.

#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"
#include "scan.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/base64.h"

#include <QDomDocument>

namespace qelv::tolvar::ops {

namespace {

// Trims the text and parses it as an integer, returning def when it does not parse or falls
// outside the 32-bit int range; for example, " 42 " gives 42 and "3000000000" gives def.
int toIntOr(const std::string &s, int def)
{
    long long v = 0;
    return num::tryParseInt(text::trim(s), v) && v >= INT32_MIN && v <= INT32_MAX
               ? static_cast<int>(v)
               : def;
}

} // namespace

// The request asks for bulletins newer than this agent's highest wysbh in ggb, sent as the head's
// WYSBH.
bool BuildGgxxQQ(TComBuisin &ex, std::string &msg)
{
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT MAX(wysbh) AS wysbh FROM ggb WHERE kjywrbm = ?", q, true,
                              {dep::enterpriseId()})) {
        msg = dep::errText(msgid::kBulletinNumberUnread);
        return false;
    }
    // An empty result, or a maximum that reads blank, sends "0", so the request asks for every
    // bulletin.
    std::string highest = q.eof() ? std::string() : text::trim(q.field("wysbh").toString());
    if (highest.empty())
        highest = "0";
    // These head attributes replace whatever the exchange held; only the agent code, the highest
    // number, the file type 27 and the file version carry values.
    ex.headAttrs() = {"KJYWRBM=" + dep::enterpriseId(),
                      "KJYWRMC=",
                      "SWDJZH=",
                      "FFYF=",
                      "ZXGGRQ=",
                      "WYSBH=" + highest,
                      "WJLX=27",
                      "FILEVERSION=1.02"};
    XmlElement root("DZSBB");
    // Writes the head attributes into DZSBB/QQGGXX/BTXX before the request is prepared from the
    // whole tree.
    ex.BuildXMLAttrNode(root.add("QQGGXX").add("BTXX"));
    return ex.prepareRequest(root, msg);
}

bool DealWithGGFKXX(TComBuisin &ex, std::string &msg)
{
    // Only an answer to apply goes further; a bureau result counts as success, and anything else
    // fails with msg as readAnswer left it.
    if (const Answer answer = ex.readAnswer(msg); answer != Answer::ToApply)
        return answer == Answer::BureauResult;
    tabula::Table table;
    // The table is opened before the received files are looked at, so a closed ggb fails even an
    // answer that brings nothing.
    if (!tabula::ExecADOTable("ggb", table)) {
        msg = dep::errText(msgid::kBulletinTableClosed);
        return false;
    }
    // An answer without a file or without bulletins applies nothing.
    if (ex.receivedList().empty())
        return true;
    bool ok = false;
    const std::string bytes = ex.readTempFile(ex.receivedList().front(), ok);
    QDomDocument doc;
    if (!ok || !loadGbkXml(bytes, doc)) {
        msg = "公告信息反馈文件格式有误！";
        return false;
    }
    // An answer without GGXX under its root holds no bulletins and succeeds.
    const QDomElement ggxx = doc.documentElement().firstChildElement("GGXX");
    if (ggxx.isNull())
        return true;
    for (QDomElement item = ggxx.firstChildElement(); !item.isNull();
         item = item.nextSiblingElement()) {
        // BTXX is the answer's head; every other child of GGXX is taken as one bulletin.
        if (item.tagName() == QLatin1String("BTXX"))
            continue;
        const std::string fbsj = childText(item, "FBSJ");
        const std::string wysbh = childText(item, "WYSBH");
        bool decoded = false;
        // GGNR holds Base64 text; if it cannot be decoded, the answer fails at this bulletin.
        const std::string content = scan::decode(Base64Decode(childText(item, "GGNR"), &decoded));
        if (!decoded) {
            msg = "保存公告信息出错！";
            return false;
        }
        // wysbh is stored as 0 when its text is not an integer, while the file name uses the text
        // as it came, so "12" gives BLN_12.htm.
        const bool stored = table.append({{"kjywrbm", dep::enterpriseId()},
                                          {"wysbh", toIntOr(wysbh, 0)},
                                          {"xmlmc", "BLN_" + wysbh + ".htm"},
                                          {"xmlwj", Bytes{content}},
                                          {"ggsj", localTimeOrNow(fbsj)},
                                          {"jssj", DateTime::now()},
                                          {"gxbz", 0}});
        if (!stored) {
            msg = "保存公告信息出错！";
            return false;
        }
    }
    return true;
}

bool DownLoadGGXX(TComBuisin &ex, std::string &msg)
{
    const FrameTexts t{"正在准备“下载公告信息请求”...",    "准备“下载公告信息请求”时出错！",
                       "准备“下载公告信息请求”时出错\r\n", "“下载公告信息请求”准备完毕。",
                       "下载公告信息”操作出错。\r\n",      "正在处理“公告信息反馈”...",
                       "“下载公告信息”操作完成！",         "“下载公告信息”操作完成。\r\n",
                       "处理“公告信息反馈”时出错！",       "“下载公告信息”操作出错。\r\n"};
    // Builds the request first, then handles the answer, using the texts above for progress and
    // results.
    return runFrame(ex,
                    {.texts = t,
                     .build = [&ex](std::string &m) { return BuildGgxxQQ(ex, m); },
                     .handle = [&ex](std::string &m) { return DealWithGGFKXX(ex, m); }},
                    msg);
}

} // namespace qelv::tolvar::ops
