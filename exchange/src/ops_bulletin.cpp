// Bulletins (6004), the bureau's certificates (6001), the agent's certificates (6011) and the
// update list of configuration tables (6021).

#include "deps.h"
#include "msgids.h"
#include "scan.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/base64.h"
#include "qelv/tolvar/businfunc.h"
#include "qelv/tolvar/combuisin.h"

#include <QDomDocument>

#include <array>

namespace qelv::tolvar {

namespace {

// Builds requests and applies answers on TComBuisin for four business codes: bulletins (6004), the
// bureau's certificates (6001), the agent's certificates (6011) and the configuration-table update
// list (6021). The builders that carry a body fill m_headAttrs, write a DZSBB request with
// saveRequestFile and then call BuildHttpRequest. Each handler first passes the answer through
// PhraseHttpResponse. The handlers that store data end with success at once when it reports the
// bureau's own result; otherwise they read files named in m_receivedList and write rows into ggb,
// zsxxb or pzb. DownLoadGGXX, DownLoadJDZSXX and DownLoadGXLBXX run build and handler through
// runFrame, while UpLoadYhzs posts and manages its transaction itself.
DateTime parseLocalOrNow(const std::string &s)
{
    DateTime d;
    // Text that is empty or does not parse after trimming gives the current time, so a bad FBSJ or
    // GXSJ still yields a row instead of a failure.
    return DateTime::tryParse(text::trim(s), d) ? d : DateTime::now();
}

int toIntOr(const std::string &s, int def)
{
    long long v = 0;
    // Any value that is not an integer or does not fit in 32 bits gives def. For example, " 42 "
    // gives 42, while "3000000000" and "abc" both give def.
    return num::tryParseInt(text::trim(s), v) && v >= INT32_MIN && v <= INT32_MAX
               ? static_cast<int>(v)
               : def;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// 6004 bulletins

bool TComBuisin::BuildGgxxQQ(std::string &msg)
{
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT MAX(wysbh) AS wysbh FROM ggb WHERE kjywrbm = ?", q, true,
                              {dep::enterpriseId()})) {
        msg = dep::errText(msgid::kBulletinNumberUnread);
        return false;
    }
    // An empty result or an empty maximum is sent as WYSBH=0.
    std::string highest = q.eof() ? std::string() : text::trim(q.field("wysbh").toString());
    if (highest.empty())
        highest = "0";
    m_headAttrs = {"KJYWRBM=" + dep::enterpriseId(),
                   "KJYWRMC=",
                   "SWDJZH=",
                   "FFYF=",
                   "ZXGGRQ=",
                   "WYSBH=" + highest,
                   "WJLX=27",
                   "FILEVERSION=1.02"};
    XmlElement root("DZSBB");
    BuildXMLAttrNode(root.add("QQGGXX").add("BTXX"));
    if (!saveRequestFile(root, msg))
        return false;
    BuildHttpRequest();
    return true;
}

bool TComBuisin::DealWithGGFKXX(std::string &msg)
{
    bool serverResult = false;
    if (!PhraseHttpResponse(serverResult, msg, false))
        return false;
    if (serverResult)
        return true;
    tabula::Table table;
    // The ggb table is opened before the received list is checked, so a table that cannot be
    // opened fails even an answer with nothing to store.
    if (!tabula::ExecADOTable("ggb", table)) {
        msg = dep::errText(msgid::kBulletinTableClosed);
        return false;
    }
    // An answer without a file or without bulletins applies nothing.
    if (m_receivedList.empty())
        return true;
    bool ok = false;
    // Only the first received file is read for bulletins.
    const std::string bytes = readTempFile(m_receivedList.front(), ok);
    QDomDocument doc;
    if (!ok || !loadGbkXml(bytes, doc)) {
        msg = "公告信息反馈文件格式有误！";
        return false;
    }
    const QDomElement ggxx = doc.documentElement().firstChildElement("GGXX");
    if (ggxx.isNull())
        return true;
    for (QDomElement item = ggxx.firstChildElement(); !item.isNull();
         item = item.nextSiblingElement()) {
        // The BTXX child is the answer's head; every other child of GGXX is treated as one
        // bulletin.
        if (item.tagName() == QLatin1String("BTXX"))
            continue;
        const std::string fbsj = childText(item, "FBSJ");
        const std::string wysbh = childText(item, "WYSBH");
        bool decoded = false;
        // GGNR is Base64-decoded and then passed through scan::decode. A failed Base64 decode
        // stops the handler with the save error.
        const std::string content = scan::decode(Base64Decode(childText(item, "GGNR"), &decoded));
        if (!decoded) {
            msg = "保存公告信息出错！";
            return false;
        }
        // For example, WYSBH "17" stores wysbh 17 and xmlmc "BLN_17.htm". A WYSBH that is not
        // numeric stores wysbh 0 but keeps its raw text in xmlmc.
        const bool stored = table.append({{"kjywrbm", dep::enterpriseId()},
                                          {"wysbh", toIntOr(wysbh, 0)},
                                          {"xmlmc", "BLN_" + wysbh + ".htm"},
                                          {"xmlwj", Bytes{content}},
                                          {"ggsj", parseLocalOrNow(fbsj)},
                                          {"jssj", DateTime::now()},
                                          {"gxbz", 0}});
        if (!stored) {
            msg = "保存公告信息出错！";
            return false;
        }
    }
    return true;
}

bool TComBuisin::DownLoadGGXX(std::string &msg)
{
    const FrameTexts t{"正在准备“下载公告信息请求”...",    "准备“下载公告信息请求”时出错！",
                       "准备“下载公告信息请求”时出错\r\n", "“下载公告信息请求”准备完毕。",
                       "下载公告信息”操作出错。\r\n",      "正在处理“公告信息反馈”...",
                       "“下载公告信息”操作完成！",         "“下载公告信息”操作完成。\r\n",
                       "处理“公告信息反馈”时出错！",       "“下载公告信息”操作。\r\n"};
    return runFrame(
        t, msg, [this](std::string &m) { return BuildGgxxQQ(m); },
        [this](std::string &m) { return DealWithGGFKXX(m); });
}

// ---------------------------------------------------------------------------------------------
// 6001 the bureau's certificates

bool TComBuisin::BuildHqjdzsQQ()
{
    // The request carries no file. m_errorId is reset only after BuildHttpRequest, and this
    // builder never fails.
    m_sendList.clear();
    BuildHttpRequest();
    m_errorId = 0;
    return true;
}

bool TComBuisin::DealWithJDZSFKXX(std::string &msg)
{
    bool serverResult = false;
    if (!PhraseHttpResponse(serverResult, msg, false))
        return false;
    if (serverResult)
        return true;
    if (m_receivedList.empty()) {
        msg = dep::errText(msgid::kNoCertificates);
        return false;
    }
    bool ok = false;
    const std::string textUtf8 = text::fromGbk(readTempFile(m_receivedList.front(), ok));
    const auto certificates = scan::all(textUtf8, "ZS");
    // An unreadable file and a file with no ZS element both report that no certificates were
    // received.
    if (!ok || certificates.empty()) {
        msg = dep::errText(msgid::kNoCertificates);
        return false;
    }
    for (const auto &zs : certificates) {
        long long use = 0;
        // A ZSYT that does not parse as an integer stops the whole handler, including any
        // certificates that come after it.
        if (!num::tryParseInt(text::trim(scan::first(zs.inner, "ZSYT").inner), use)) {
            msg = dep::errText(msgid::kCertUseNotNumber);
            return false;
        }
        tabula::Query q;
        // This existence check on agent, zssx 2 and the use code decides later whether the
        // certificate is appended or its content updated.
        if (!tabula::ExecADOQuery("SELECT 1 FROM zsxxb WHERE kjywrbm = ? AND zssx = ? AND zsyt = ?",
                                  q, true, {dep::enterpriseId(), 2, use})) {
            msg = dep::errText(msgid::kCertLookupFailed);
            return false;
        }
        bool decoded = false;
        const std::string content = Base64Decode(scan::first(zs.inner, "ZSXX").inner, &decoded);
        tabula::Table table;
        if (!tabula::ExecADOTable("zsxxb", table)) {
            msg = dep::errText(msgid::kCertTableClosed);
            return false;
        }
        // A failed Base64 decode skips both append and update and reports the save error.
        bool stored = decoded;
        if (stored && q.eof()) {
            stored = table.append({{"kjywrbm", dep::enterpriseId()},
                                   {"zsyt", use},
                                   {"zssx", 2},
                                   {"zsnr", Bytes{content}}});
        } else if (stored) {
            // Only zsnr changes; the row is matched by agent, use code and zssx 2, the same key as
            // the lookup.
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

bool TComBuisin::DownLoadJDZSXX(std::string &msg)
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
    return runFrame(
        t, msg, [this](std::string &) { return BuildHqjdzsQQ(); },
        [this](std::string &m) { return DealWithJDZSFKXX(m); });
}

// ---------------------------------------------------------------------------------------------
// 6011 the agent's certificates

bool TComBuisin::BuildScyhzsQQ(std::string &msg)
{
    m_headAttrs = {"KJYWRBM=" + dep::enterpriseId(),
                   "KJYWRMC=" + dep::enterpriseName(),
                   "SWDJZH=" + dep::enterpriseSwdjzh(),
                   "FFYF=" + dep::accountantYM(),
                   "FKRQ=",
                   "WJLX=26",
                   "FILEVERSION=1.02"};
    XmlElement root("DZSBB");
    XmlElement &body = root.add("KJYWRZS");
    BuildXMLAttrNode(body.add("BTXX"));
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT zsnr, zsyt, zsly FROM zsxxb WHERE kjywrbm = ? AND zssx = ?",
                              q, true, {dep::enterpriseId(), 1})) {
        msg = dep::errText(msgid::kAgentCertsUnread);
        return false;
    }
    for (; !q.eof(); q.next()) {
        XmlElement &zs = body.add("ZS");
        zs.add("ZSYT", q.field("zsyt").toString());
        // Every zssx 1 row yields a ZS element with its ZSYT. ZSXX carries the Base64 of zsnr only
        // when zsly is 1, and is empty otherwise.
        zs.add("ZSXX", q.field("zsly").toInt() == 1 ? Base64Encode(q.field("zsnr").toBytes())
                                                    : std::string());
    }
    if (!saveRequestFile(root, msg))
        return false;
    BuildHttpRequest();
    return true;
}

bool TComBuisin::DealWithScyhzsFKXX(std::string &msg)
{
    // Nothing to apply: the upload succeeded when the answer parsed without an error.
    bool serverResult = false;
    return PhraseHttpResponse(serverResult, msg, false);
}

bool TComBuisin::UpLoadYhzs(std::string &msg)
{
    if (!BuildScyhzsQQ(msg))
        return false;
    int code = 0;
    // On a failed post, msg becomes the text that dep::errText gives for the code postRequest
    // returned.
    if (!postRequest(code)) {
        msg = dep::errText(code);
        return false;
    }
    if (!tabula::DBBeginTran()) {
        msg = "打开数据库事务出错！";
        return false;
    }
    bool handled = false;
    // Only std::exception is caught here, and it replaces msg with the handler-exception text.
    try {
        handled = DealWithScyhzsFKXX(msg);
    } catch (const std::exception &) {
        msg = "处理反馈信息时出现异常！";
    }
    // The transaction is committed only after a successful handler. A failed handler or a refused
    // commit leads to rollback and false.
    if (handled && tabula::DBCommit())
        return true;
    tabula::DBRollback();
    return false;
}

// ---------------------------------------------------------------------------------------------
// 6021 update list of configuration tables

bool TComBuisin::BuildPzxxxQQ(XmlElement &node, const std::string &typeId, std::string &msg)
{
    const std::string id = dep::enterpriseId();
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT 1 FROM pzb WHERE kjywrbm = ? AND lxid = ?", q, true,
                              {id, typeId})) {
        msg = dep::errText(msgid::kConfigTableUnread);
        return false;
    }
    // A type with no pzb row for the agent is sent with empty GXSJ and MD5BM.
    std::string time, md5;
    if (!q.eof()) {
        tabula::Query max;
        if (!tabula::ExecADOQuery("SELECT max(gxsj) as dt FROM pzb WHERE kjywrbm = ? AND lxid = ? ",
                                  max, true, {id, typeId})) {
            msg = dep::errText(msgid::kConfigTableUnread);
            return false;
        }
        const Variant dtValue = max.eof() ? Variant() : max.field("dt");
        DateTime dt;
        // The maximum may come back as a DateTime or as text, so both are accepted. A null or
        // unparsable value leaves haveDt false and GXSJ empty.
        const bool haveDt = !dtValue.isNullOrEmpty() &&
                            (dtValue.get<DateTime>() ? (dt = *dtValue.get<DateTime>(), true)
                                                     : DateTime::tryParse(dtValue.toString(), dt));
        if (haveDt)
            time = dt.format("yyyymmddhhnnss");
        tabula::Query md5q;
        bool ran = true;
        // On localDbType 1 the MD5 comes from the first row of the type whatever its gxsj. On
        // other types it comes only from the row whose gxsj equals the maximum, and only when that
        // date was read.
        if (dep::localDbType() == 1) {
            ran = tabula::ExecADOQuery("SELECT md5bm FROM pzb WHERE kjywrbm = ? AND lxid = ? ",
                                       md5q, true, {id, typeId});
        } else if (haveDt) {
            ran = tabula::ExecADOQuery(
                "SELECT md5bm FROM pzb WHERE kjywrbm = ? AND lxid = ? AND gxsj = ?", md5q, true,
                {id, typeId, dt});
        }
        if (!ran) {
            msg = dep::errText(msgid::kConfigTableUnread);
            return false;
        }
        if (!md5q.eof())
            md5 = md5q.field("md5bm").toString();
    }
    XmlElement &rows = node.add("ROWS");
    rows.setAttr("LXID", typeId);
    rows.setAttr("GXSJ", time);
    rows.setAttr("MD5BM", md5);
    return true;
}

bool TComBuisin::BuildXzGxlbxxQQ(std::string &msg)
{
    m_headAttrs = {"KJYWRBM=" + dep::enterpriseId(),
                   "KJYWRMC=" + dep::enterpriseName(),
                   "SWDJZH=" + dep::enterpriseSwdjzh(),
                   "FFYF=" + dep::accountantYM(),
                   "QQRQ=" + DateTime::now().format("yyyy-mm-dd"),
                   "WJLX=29",
                   "FILEVERSION=1.02"};
    XmlElement root("DZSBB");
    XmlElement &body = root.add("QQGXLBXX");
    BuildXMLAttrNode(body.add("BTXX"));
    XmlElement &record = body.add("RECORD");
    // The request holds one ROWS element per type, in this order; the first type that cannot be
    // read stops the build.
    static const std::array<const char *, 12> kTypes = {"1001", "1002", "1005", "1007",
                                                        "1011", "1012", "1013", "1014",
                                                        "1015", "1016", "1017", "1023"};
    for (const char *type : kTypes) {
        if (!BuildPzxxxQQ(record, type, msg))
            return false;
    }
    if (!saveRequestFile(root, msg))
        return false;
    BuildHttpRequest();
    return true;
}

bool TComBuisin::GetPzx(const std::string &typeId, const std::string &listXml, std::string &md5,
                        DateTime &time, std::string &msg)
{
    QDomDocument doc;
    if (!loadGbkXml(listXml, doc)) {
        msg = dep::errText(msgid::kAnswerInvalid);
        return false;
    }
    const QDomElement record =
        doc.documentElement().firstChildElement("QQGXLBXX").firstChildElement("RECORD");
    if (record.isNull()) {
        msg = dep::errText(msgid::kAnswerInvalid);
        return false;
    }
    // The time defaults to now and md5 keeps its incoming value when no ROWS matches typeId. A
    // later matching ROWS overrides an earlier one, and the result is true either way.
    time = DateTime::now();
    for (QDomElement rows = record.firstChildElement("ROWS"); !rows.isNull();
         rows = rows.nextSiblingElement("ROWS")) {
        if (text::trim(attrText(rows, "LXID")) == typeId) {
            time = parseLocalOrNow(attrText(rows, "GXSJ"));
            md5 = attrText(rows, "MD5BM");
        }
    }
    return true;
}

bool TComBuisin::DealWithGXLBFKXX(std::string &msg)
{
    bool serverResult = false;
    if (!PhraseHttpResponse(serverResult, msg, false))
        return false;
    if (serverResult)
        return true;
    std::string list;
    bool haveList = false;
    // The update list must arrive as a file named ywgzfk.xml; without a readable copy nothing is
    // stored.
    for (const auto &name : m_receivedList) {
        if (name == "ywgzfk.xml") {
            list = readTempFile(name, haveList);
            break;
        }
    }
    if (!haveList) {
        msg = dep::errText(msgid::kNoUpdateList);
        return false;
    }
    tabula::Table table;
    if (!tabula::ExecADOTable("pzb", table)) {
        msg = dep::errText(msgid::kConfigTableClosed);
        return false;
    }
    const std::string id = dep::enterpriseId();
    for (const auto &name : m_receivedList) {
        if (name == "ywgzfk.xml")
            continue;
        bool ok = false;
        const std::string bytes = readTempFile(name, ok);
        QDomDocument doc;
        if (!ok || !loadGbkXml(bytes, doc)) {
            msg = "配置文件格式有误：" + name;
            return false;
        }
        // Each other received file is one configuration table. Its type comes from the first LxID
        // element and its description from the first Wjsm element. A missing element gives empty
        // text.
        const std::string typeId = toStd(doc.elementsByTagName("LxID").item(0).toElement().text());
        const std::string description = toStd(
            doc.elementsByTagName("Wjsm").item(0).toElement().text());
        std::string md5;
        DateTime time;
        // The update list is parsed again for each received file to get that type's MD5 and update
        // time.
        if (!GetPzx(typeId, list, md5, time, msg))
            return false;
        tabula::Query q;
        // A table is treated as new when no row for this agent has the same type and MD5, so a
        // changed MD5 adds a further row instead of replacing the old one.
        if (!tabula::ExecADOQuery("SELECT 1 FROM pzb WHERE lxid = ? AND kjywrbm = ? AND md5bm = ? ",
                                  q, true, {typeId, id, md5})) {
            msg = "查询配置表信息出错！";
            return false;
        }
        if (q.eof()) {
            if (!table.append({{"lxid", typeId},
                               {"lxsm", description},
                               {"kjywrbm", id},
                               {"gxsj", time},
                               {"xmlwj", Bytes{bytes}},
                               {"sylx", 1},
                               {"md5bm", md5}})) {
                msg = "保存更新列表信息出错！";
                return false;
            }
        } else if (dep::localDbType() != 1) {
            // A table already stored only gets its update time refreshed, and only on database
            // types other than 1.
            tabula::Query u;
            if (!tabula::ExecADOQuery(
                    "UPDATE pzb SET gxsj = ? WHERE lxid = ? AND kjywrbm = ? AND md5bm = ? ", u,
                    false, {time, typeId, id, md5})) {
                msg = "查询配置表信息出错！";
                return false;
            }
        }
    }
    return true;
}

bool TComBuisin::DownLoadGXLBXX(std::string &msg)
{
    const FrameTexts t{"正在准备“下载系统配置信息请求”...",
                       "准备“下载系统配置信息请求”时出错！",
                       "准备“下载系统配置信息请求”时出错。\r\n",
                       "“下载系统配置信息请求”准备完毕。",
                       "“下载系统配置信息”操作出错：\r\n",
                       "正在处理“系统配置信息反馈”...",
                       "“下载系统配置信息”操作完成！",
                       "“下载系统配置信息”操作完成。\r\n",
                       "处理“系统配置信息反馈”时出错！",
                       "“下载系统配置信息”操作出错：\r\n"};
    bool result = false;
    try {
        result = runFrame(
            t, msg, [this](std::string &m) { return BuildXzGxlbxxQQ(m); },
            [this](std::string &m) { return DealWithGXLBFKXX(m); },
            [] {
                std::string ignored;
                GetXML_ZHCS(ignored);
            });
    } catch (...) {
        // The Temp folder is emptied on both the normal path and the exception path, and the
        // exception is rethrown.
        EmptyDir(dep::appPath() + "Temp");
        throw;
    }
    EmptyDir(dep::appPath() + "Temp");
    return result;
}

} // namespace qelv::tolvar
