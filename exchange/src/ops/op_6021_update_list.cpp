// 6021, the update list of configuration tables: the newest time and digest of each type held
// sent, the configuration files of the answer stored in pzb, one row per type and digest. A tax
// formula document (1002) the income-tax core cannot read is not stored: the one held stays in
// use, and the result says why.

#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/pitcore/formulas.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/businfunc.h"

#include <QDomDocument>

#include <array>

namespace qelv::tolvar::ops {

namespace {

// The type of the tax formula document.
constexpr const char *kFormulaType = "1002";

} // namespace

// Adds one ROWS element under node for typeId, carrying the newest gxsj of this enterprise's pzb
// rows of that type as "yyyymmddhhnnss" and that row's md5bm. A type with no stored row still gets
// a ROWS element, with empty GXSJ and MD5BM. Returns false, with msg set, only when a query fails.
bool BuildPzxxxQQ(XmlElement &node, const std::string &typeId, std::string &msg)
{
    const std::string id = dep::enterpriseId();
    tabula::Query q;
    // The existence check comes first, so the max and digest queries run only for a type that has
    // rows.
    if (!tabula::ExecADOQuery("SELECT 1 FROM pzb WHERE kjywrbm = ? AND lxid = ?", q, true,
                              {id, typeId})) {
        msg = dep::errText(msgid::kConfigTableUnread);
        return false;
    }
    std::string time, md5;
    if (!q.eof()) {
        tabula::Query max;
        if (!tabula::ExecADOQuery("SELECT max(gxsj) as dt FROM pzb WHERE kjywrbm = ? AND lxid = ? ",
                                  max, true, {id, typeId})) {
            msg = dep::errText(msgid::kConfigTableUnread);
            return false;
        }
        // An empty result or a null max leaves dtValue empty, so haveDt is false and time stays
        // empty.
        const Variant dtValue = max.eof() ? Variant() : max.field("dt");
        DateTime dt;
        // A value already held as a DateTime is taken as it is. Otherwise its text is parsed, and
        // text that does not parse counts as no time.
        const bool haveDt = !dtValue.isNullOrEmpty() &&
                            (dtValue.get<DateTime>() ? (dt = *dtValue.get<DateTime>(), true)
                                                     : DateTime::tryParse(dtValue.toString(), dt));
        if (haveDt)
            time = dt.format("yyyymmddhhnnss");
        tabula::Query md5q;
        bool ran = true;
        // With localDbType 1, the digest comes from any row of the type, whatever its time.
        // Otherwise it comes only from the row whose gxsj equals the newest time. With no time, no
        // digest query runs and ran stays true.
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
        // When several rows match, the first row returned gives the digest.
        if (!md5q.eof())
            md5 = md5q.field("md5bm").toString();
    }
    XmlElement &rows = node.add("ROWS");
    rows.setAttr("LXID", typeId);
    rows.setAttr("GXSJ", time);
    rows.setAttr("MD5BM", md5);
    return true;
}

// Builds DZSBB/QQGXLBXX with a BTXX head and one RECORD, which holds one ROWS per type in kTypes
// (twelve in all), then passes the tree to prepareRequest.
bool BuildXzGxlbxxQQ(TComBuisin &ex, std::string &msg)
{
    ex.setRequestHead("QQRQ=" + DateTime::now().format("yyyy-mm-dd"), "29");
    XmlElement root("DZSBB");
    XmlElement &body = root.add("QQGXLBXX");
    ex.BuildXMLAttrNode(body.add("BTXX"));
    XmlElement &record = body.add("RECORD");
    static const std::array<const char *, 12> kTypes = {"1001", "1002", "1005", "1007",
                                                        "1011", "1012", "1013", "1014",
                                                        "1015", "1016", "1017", "1023"};
    // The first type whose row cannot be built stops the request, and msg keeps the text
    // BuildPzxxxQQ set.
    for (const char *type : kTypes) {
        if (!BuildPzxxxQQ(record, type, msg))
            return false;
    }
    return ex.prepareRequest(root, msg);
}

// Looks up typeId among the ROWS of the update list and returns that row's digest and time. LXID
// is trimmed before comparing, but typeId is not. If several rows match, the last one wins. If
// none matches, md5 keeps the caller's value and time stays now.
bool GetPzx(const std::string &typeId, const std::string &listXml, std::string &md5, DateTime &time,
            std::string &msg)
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
    // This default is the time given to a type the list does not name.
    time = DateTime::now();
    for (QDomElement rows = record.firstChildElement("ROWS"); !rows.isNull();
         rows = rows.nextSiblingElement("ROWS")) {
        if (text::trim(attrText(rows, "LXID")) == typeId) {
            time = localTimeOrNow(attrText(rows, "GXSJ"));
            md5 = attrText(rows, "MD5BM");
        }
    }
    return true;
}

// Only a ToApply answer is processed; any other answer returns true exactly when it is
// BureauResult. The list file is located before anything else, because every other received file
// takes its digest and time from it. Each other file becomes a pzb row unless a row with the same
// type, enterprise and digest is already held.
bool DealWithGXLBFKXX(TComBuisin &ex, std::string &msg)
{
    if (const Answer answer = ex.readAnswer(msg); answer != Answer::ToApply)
        return answer == Answer::BureauResult;
    std::string list;
    bool haveList = false;
    // Only the first ywgzfk.xml counts. haveList stays false when the file is absent or
    // readTempFile reports a failed read.
    for (const auto &name : ex.receivedList()) {
        if (name == "ywgzfk.xml") {
            list = ex.readTempFile(name, haveList);
            break;
        }
    }
    if (!haveList) {
        msg = dep::errText(msgid::kNoUpdateList);
        return false;
    }
    tabula::Table table;
    // The pzb table is opened once and used for every new row appended below.
    if (!tabula::ExecADOTable("pzb", table)) {
        msg = dep::errText(msgid::kConfigTableClosed);
        return false;
    }
    const std::string id = dep::enterpriseId();
    std::string refused; // formula documents left out, and why
    // This is the second pass over the received files; the list file is skipped here.
    for (const auto &name : ex.receivedList()) {
        if (name == "ywgzfk.xml")
            continue;
        bool ok = false;
        const std::string bytes = ex.readTempFile(name, ok);
        QDomDocument doc;
        if (!ok || !loadGbkXml(bytes, doc)) {
            msg = "配置文件格式有误：" + name;
            return false;
        }
        // A document without LxID gives an empty typeId. That matches no ROWS in the list, so the
        // file is stored with the current time and an empty digest.
        const std::string typeId = toStd(doc.elementsByTagName("LxID").item(0).toElement().text());
        const std::string description = toStd(
            doc.elementsByTagName("Wjsm").item(0).toElement().text());
        std::string md5;
        DateTime time;
        if (!GetPzx(typeId, list, md5, time, msg))
            return false;
        // Only type 1002 is checked by ReadFormulas. Each refusal adds one line to refused,
        // separated by CRLF, and the loop moves on to the next file.
        if (typeId == kFormulaType) {
            std::vector<pitcore::TaxFormula> formulas;
            std::string reason;
            if (!pitcore::ReadFormulas(bytes, formulas, reason)) {
                refused += (refused.empty() ? "" : "\r\n") +
                           std::string("税务机关下发的个人所得税计算公式（配置表1002）不能使用，"
                                       "没有保存，本系统继续使用原有的计算公式。原因：") +
                           reason;
                continue;
            }
        }
        // A row with the same digest means this content is already held, so no second row is
        // added.
        tabula::Query q;
        if (!tabula::ExecADOQuery("SELECT 1 FROM pzb WHERE lxid = ? AND kjywrbm = ? AND md5bm = ? ",
                                  q, true, {typeId, id, md5})) {
            msg = "查询配置表信息出错！";
            return false;
        }
        // A new row keeps the file's raw bytes in xmlwj and sets sylx to 1.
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
            tabula::Query u;
            if (!tabula::ExecADOQuery(
                    "UPDATE pzb SET gxsj = ? WHERE lxid = ? AND kjywrbm = ? AND md5bm = ? ", u,
                    false, {time, typeId, id, md5})) {
                msg = "查询配置表信息出错！";
                return false;
            }
        }
    }
    // Refusals are appended after any text already in msg, and the result stays true.
    if (!refused.empty())
        msg += (msg.empty() ? "" : "\r\n") + refused;
    return true;
}

// Runs the 6021 exchange through runFrame. BuildXzGxlbxxQQ builds the request, DealWithGXLBFKXX
// handles the answer, the afterCommit hook calls GetXML_ZHCS, and emptyAppTemp is the atEnd hook.
bool DownLoadGXLBXX(TComBuisin &ex, std::string &msg)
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
    return runFrame(ex,
                    {.texts = t,
                     .build = [&ex](std::string &m) { return BuildXzGxlbxxQQ(ex, m); },
                     .handle = [&ex](std::string &m) { return DealWithGXLBFKXX(ex, m); },
                     .afterCommit =
                         [] {
                             // Both the message and the result of GetXML_ZHCS are discarded.
                             std::string ignored;
                             GetXML_ZHCS(ignored);
                         },
                     .atEnd = emptyAppTemp},
                    msg);
}

} // namespace qelv::tolvar::ops
