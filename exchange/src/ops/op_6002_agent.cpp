// 6002, the agent information download: the agent's registered record, its payment accounts
// and the time of the last fetch.

#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/businfunc.h"

#include <QDomDocument>

#include <cmath>

namespace qelv::tolvar::ops {

namespace {

// This pzb row type holds the last fetch time: the build reads it and the answer handler writes
// it.
constexpr const char *kLastFetchType = "1000";

// The agent's values for ParamStore, handed over once the answer's transaction committed.
struct Guides
{
    std::string zgswjg, swdjzh;
    // found is set only when a ROW of this agent was read, and handOver passes the values on only
    // then.
    bool found = false;
};

} // namespace

bool BuildXzkjywrjcxxQQ(TComBuisin &ex, std::string &msg)
{
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT gxsj FROM pzb WHERE kjywrbm = ? AND lxid = ?", q, true,
                              {dep::enterpriseId(), kLastFetchType})) {
        msg = "取配置表信息出错！";
        return false;
    }
    // QQRQ stays empty when there is no row, or when gxsj is neither a date-time value nor
    // parsable text; a typed value is formatted directly.
    std::string qqrq;
    if (!q.eof()) {
        const Variant v = q.field("gxsj");
        DateTime dt;
        if (const DateTime *d = v.get<DateTime>())
            qqrq = d->format("yyyymmddhhnnss");
        else if (!v.isNullOrEmpty() && DateTime::tryParse(v.toString(), dt))
            qqrq = dt.format("yyyymmddhhnnss");
    }
    ex.setRequestHead("QQRQ=" + qqrq, "25");
    XmlElement root("DZSBB");
    ex.BuildXMLAttrNode(root.add("QQKJYWRXX").add("BTXX"));
    // A failure from prepareRequest, with its message, ends the build.
    return ex.prepareRequest(root, msg);
}

bool DealWithKjywrFKXX(TComBuisin &ex, std::string &msg, Guides &guides)
{
    if (const Answer answer = ex.readAnswer(msg); answer != Answer::ToApply)
        return answer == Answer::BureauResult;
    // An answer without files succeeds with nothing stored, not even the fetch time.
    if (ex.receivedList().empty())
        return true;

    bool ok = false;
    const std::string bytes = ex.readTempFile(ex.receivedList().front(), ok);
    QDomDocument doc;
    // A failed read, text that is not XML, or a missing SB_KJYWRJBXX or BTXX all give the format
    // message.
    const QDomElement info = ok && loadGbkXml(bytes, doc)
                                 ? doc.documentElement().firstChildElement("SB_KJYWRJBXX")
                                 : QDomElement();
    const QDomElement head = info.firstChildElement("BTXX");
    if (info.isNull() || head.isNull()) {
        msg = "扣缴义务人信息反馈文件格式有误！";
        return false;
    }
    DateTime time;
    // An SBRQ that does not parse falls back to the current time.
    if (!DateTime::tryParse(text::trim(attrText(head, "SBRQ")), time))
        time = DateTime::now();
    // Stored to the second, as the text form of the last-fetch time.
    DateTime::tryParse(time.format("yyyy-mm-dd hh:nn:ss"), time);

    const std::string id = dep::enterpriseId();
    tabula::Query q;
    // The fetch time is inserted or updated before the agent row is checked. A later failure rolls
    // it back with the rest, since the handler runs in inTransaction.
    if (!tabula::ExecADOQuery("SELECT 1 FROM pzb WHERE kjywrbm= ? AND lxid=?", q, true,
                              {id, kLastFetchType})) {
        msg = dep::errText(msgid::kAgentReadOrSave);
        return false;
    }
    tabula::Query w;
    const bool written =
        q.eof()
            ? tabula::ExecADOQuery("INSERT INTO pzb (lxid, lxsm, kjywrbm, gxsj) VALUES (?, ?, ?, ?)",
                                   w, false, {kLastFetchType, "扣缴义务人信息", id, time})
            : tabula::ExecADOQuery("UPDATE pzb SET gxsj = ? WHERE kjywrbm= ? AND lxid=?", w, false,
                                   {time, id, kLastFetchType});
    if (!written) {
        msg = dep::errText(msgid::kAgentReadOrSave);
        return false;
    }

    const QDomElement jcxx = info.firstChildElement("JCXX");
    // The ROW is looked for under JCXX, or directly under SB_KJYWRJBXX when there is no JCXX.
    // Without a ROW only the fetch time is stored: guides stay unfound and ZHXX is not read.
    const QDomElement row = !jcxx.isNull() ? jcxx.firstChildElement("ROW")
                                           : info.firstChildElement("ROW");
    if (row.isNull())
        return true;
    auto a = [&row](const char *name) { return attrText(row, name); };
    // A ROW of another agent fails the whole answer.
    if (a("KJYWRBM") != id) {
        msg = dep::errText(msgid::kOtherAgent);
        return false;
    }
    // guides are filled before the writes. If a write fails, the transaction is rolled back and
    // afterCommit never runs, so the values are not handed over.
    guides = {a("ZGSWJG"), a("SWDJZH"), true};

    double gsgbze = 0;
    // An unparsable GSGBZE becomes 0, and the value is then rounded to two decimals.
    if (!num::tryParseDouble(text::trim(a("GSGBZE")), gsgbze))
        gsgbze = 0;
    gsgbze = num::roundTo(gsgbze, 2);
    // An absent SFSS is stored as 0, while a present but empty one stays empty.
    const std::string sfss = row.hasAttribute("SFSS") ? a("SFSS") : std::string("0");

    tabula::Query exists;
    if (!tabula::ExecADOQuery("SELECT 1 FROM kjywrxxb WHERE kjywrbm = ?", exists, true, {id})) {
        msg = dep::errText(msgid::kAgentReadOrSave);
        return false;
    }
    tabula::Query m;
    if (exists.eof()) {
        // Both branches store SWDJZH as nsrsbh and SB_KJYWRJBXX_SWJGBM as zgswjg, and both set
        // gxbz to 0.
        if (!tabula::ExecADOQuery(
                "INSERT INTO kjywrxxb (kjywrbm, kjywrmc, nsrsbh, zgswjg, yzbm, dz, dh, dzxx, "
                "cwfzr, frdb, hy, djzclx, gsgbze, gxbz, zgswjgmc, sfss) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)",
                m, false,
                {a("KJYWRBM"), a("KJYWRMC"), a("SWDJZH"), a("SB_KJYWRJBXX_SWJGBM"), a("YZBM"),
                 a("KJYWRDZ"), a("LXDH"), a("DZXX"), a("CWFZR"), a("FRXM"), a("HY"), a("JJLX"),
                 gsgbze, a("SB_KJYWRJBXX_SWJGMC"), sfss})) {
            msg = dep::errText(msgid::kAgentInsertFailed);
            return false;
        }
    } else if (!tabula::ExecADOQuery(
                   "UPDATE kjywrxxb SET kjywrmc=?, nsrsbh=?, zgswjg=?, yzbm=?, dz=?, dh=?, "
                   "dzxx=?, cwfzr=?, frdb=?, hy=?, djzclx=?, gsgbze=?, gxbz= ?, zgswjgmc= ?, "
                   "sfss=? WHERE kjywrbm = ?",
                   m, false,
                   {a("KJYWRMC"), a("SWDJZH"), a("SB_KJYWRJBXX_SWJGBM"), a("YZBM"), a("KJYWRDZ"),
                    a("LXDH"), a("DZXX"), a("CWFZR"), a("FRXM"), a("HY"), a("JJLX"), gsgbze, 0,
                    a("SB_KJYWRJBXX_SWJGMC"), sfss, id})) {
        msg = dep::errText(msgid::kAgentUpdateFailed);
        return false;
    }

    const QDomElement accounts = info.firstChildElement("ZHXX");
    if (accounts.isNull())
        return true;
    // Every child element of ZHXX is read as an account, whatever its name.
    for (QDomElement acc = accounts.firstChildElement(); !acc.isNull();
         acc = acc.nextSiblingElement()) {
        auto b = [&acc](const char *name) { return attrText(acc, name); };
        if (b("KJYWRBM") != id) {
            msg = dep::errText(msgid::kOtherAgent);
            return false;
        }
        long long state = 1;
        // A missing or unparsable ZTBZ is stored as 1.
        if (!num::tryParseInt(text::trim(b("ZTBZ")), state))
            state = 1;
        tabula::Query found;
        // An account is keyed by agent, JKFSDM, ZHDM and YHZLDM; the update changes only the
        // names, SFMRZH and the state.
        if (!tabula::ExecADOQuery("SELECT 1 FROM JKZHXX WHERE kjywrbm=? and jkfsdm=? and zhdm=? "
                                  "and yhzldm= ?",
                                  found, true,
                                  {b("KJYWRBM"), b("JKFSDM"), b("ZHDM"), b("YHZLDM")})) {
            msg = dep::errText(msgid::kAgentReadOrSave);
            return false;
        }
        tabula::Query s;
        if (found.eof()) {
            if (!tabula::ExecADOQuery(
                    "INSERT INTO JKZHXX (KJYWRBM, JKFSDM,JKFSMC, YHZLDM, YHMC, ZHDM, ZHMC,SFMRZH,"
                    "ZTBZ) VALUES (?,?,?,?,?,?,?,?,?)",
                    s, false,
                    {b("KJYWRBM"), b("JKFSDM"), b("JKFSMC"), b("YHZLDM"), b("YHMC"), b("ZHDM"),
                     b("ZHMC"), b("SFMRZH"), state})) {
                msg = "插入缴款帐户信息表数据出错！";
                return false;
            }
        } else if (!tabula::ExecADOQuery(
                       "UPDATE JKZHXX SET YHMC = ?,JKFSMC=?, ZHMC = ?,SFMRZH = ?,ZTBZ=? "
                       "WHERE KJYWRBM = ? and JKFSDM = ? and YHZLDM = ? and ZHDM = ?",
                       s, false,
                       {b("YHMC"), b("JKFSMC"), b("ZHMC"), b("SFMRZH"), state, b("KJYWRBM"),
                        b("JKFSDM"), b("YHZLDM"), b("ZHDM")})) {
            msg = "更新缴款帐户信息表数据出错！";
            return false;
        }
    }
    return true;
}

bool DownLoadKJYWRJCXX(TComBuisin &ex, std::string &msg)
{
    const FrameTexts t{"正在准备“下载扣缴义务人信息请求”...",
                       "准备“下载扣缴义务人信息请求”时出错！",
                       "准备“下载扣缴义务人信息请求”时出错！",
                       "“下载扣缴义务人信息请求”准备完毕。",
                       "“下载扣缴义务人信息”操作出错。\r\n",
                       "正在处理“扣缴义务人信息反馈”...",
                       "“下载扣缴义务人信息”操作完成！",
                       "“下载扣缴义务人信息”操作完成。\r\n",
                       "处理“扣缴义务人信息反馈”时出错！",
                       "“下载扣缴义务人信息”操作出错。\r\n"};
    Guides guides;
    // Runs only after the answer was applied. InitYyyshy is called each time, but the guides are
    // handed over only when a ROW was found.
    const auto handOver = [&guides] {
        // ParamStore learns the agent's values only from an answer that was applied.
        if (guides.found)
            dep::setGuides(guides.zgswjg, guides.swdjzh);
        InitYyyshy();
    };
    // A prep failure shows the prefix alone, dropping build's text. The app's Temp folder is
    // emptied at the end on every path, exceptions included.
    return runFrame(ex,
                    {.texts = t,
                     .build = [&ex](std::string &m) { return BuildXzkjywrjcxxQQ(ex, m); },
                     .handle = [&](std::string &m) { return DealWithKjywrFKXX(ex, m, guides); },
                     .afterCommit = handOver,
                     .atEnd = emptyAppTemp,
                     .prepReplacesMsg = true},
                    msg);
}

} // namespace qelv::tolvar::ops
