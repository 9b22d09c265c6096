// The declaration upload (6012): the declaration files of the file types the declaration lists,
// marking it sent, the post and the acceptance; and the declaration state kept in sbzb and sbfb.

#include "deps.h"
#include "msgids.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"

#include <QDomDocument>

#include <cmath>

namespace qelv::tolvar {

namespace {

// Runs a statement that returns no rows (the false flag) and reports only whether it succeeded.
bool exec(const std::string &sql, const tabula::Params &params)
{
    tabula::Query q;
    return tabula::ExecADOQuery(sql, q, false, params);
}

// The state statements run as one unit: sbzb and sbfb never disagree.
bool setState(const std::string &sbzbSql, const tabula::Params &sbzbParams,
              const std::string &wysbh, int sbzt)
{
    // The sbzb statement and the sbfb update share one transaction. Any failure, including a
    // failed commit, rolls back both.
    if (!tabula::DBBeginTran())
        return false;
    if (exec(sbzbSql, sbzbParams) &&
        exec("UPDATE sbfb SET sbzt = ? WHERE kjywrbm = ? AND wysbh = ? ",
             {sbzt, dep::enterpriseId(), wysbh}) &&
        tabula::DBCommit())
        return true;
    tabula::DBRollback();
    return false;
}

} // namespace

void TComBuisin::UpdateSbfb(const std::string &wysbh, int value)
{
    exec("UPDATE sbfb SET sbzt = ? WHERE kjywrbm = ? AND wysbh = ? ",
         {value, dep::enterpriseId(), wysbh});
}

// Puts the declaration back to unsent: sbbz, sbfk and sbzt become 0 and slxh is cleared. The
// result is ignored.
void TComBuisin::UpdateSbbz()
{
    setState("UPDATE sbzb SET sbbz = ?, sbfk = ?, slxh = '' WHERE kjywrbm = ? AND wysbh = ? ",
             {0, 0, dep::enterpriseId(), m_wysbh}, m_wysbh, 0);
}

// Marks the declaration sent (sbbz 1, sbzt 1) before anything is posted; UpLoadSBSJ puts it back
// with UpdateSbbz when the post fails. Returns false with msg set on a failed connection, read,
// configuration or build.
bool TComBuisin::BuildSBQQ(std::string &msg)
{
    m_sendList.clear();
    const std::string url = dep::iniValue(dep::sysConfigFile(), "HTTP", "URL", "");
    if (!TestConnected(url)) {
        msg = "连接税务局受理服务器失败！";
        return false;
    }
    const std::string agent = dep::enterpriseId();
    tabula::Query &q = *m_query;
    if (!tabula::ExecADOQuery("SELECT cb.lbid FROM sbzb zb, sbcb cb WHERE sbbz = ? "
                              "AND zb.kjywrbm = ? AND zb.wysbh = ? "
                              "AND zb.kjywrbm = cb.kjywrbm AND zb.wysbh = cb.wysbh ORDER BY cb.lbid",
                              q, true, {0, agent, m_wysbh})) {
        msg = dep::errText(msgid::kDeclarationUnread);
        return false;
    }
    if (q.eof()) {
        msg = dep::errText(msgid::kNoUnsentDeclaration);
        return false;
    }
    std::vector<int> entries;
    for (; !q.eof(); q.next())
        entries.push_back(static_cast<int>(q.field("lbid").toInt()));
    // The shared query is closed once the list types are read, before the file builders run.
    q.close();

    dep::setProgressPos(2);
    // The withholding report is always sent.
    if (std::find(entries.begin(), entries.end(), 3) == entries.end())
        entries.push_back(3);

    const std::string config = tabula::GetConfigXML("1016", agent);
    dep::setProgressPos(3);
    // Without a configuration or without an SBMXB element detail stays "1" and every listed type
    // is kept. Only "0" limits the list to types 1, 2, 3 and 20.
    std::string detail = "1";
    if (!text::trim(config).empty()) {
        QDomDocument doc;
        if (!loadGbkXml(config, doc)) {
            msg = "综合参数配置文件格式有误！";
            return false;
        }
        const QDomElement sbmxb = doc.documentElement().firstChildElement("SBMXB");
        if (!sbmxb.isNull())
            detail = toStd(sbmxb.text());
    }
    if (detail == "0")
        std::erase_if(entries, [](int t) { return t != 1 && t != 2 && t != 3 && t != 20; });

    int pos = 5;
    dep::setProgressPos(pos);
    m_sendList.clear();
    // entries holds at least type 3, so the size is never 0. For example 4 types give 45/4 =
    // 11.25, rounded to 11, so progress goes 5, 16, 27, 38, 49. Types without a builder fall to
    // default and still take a step.
    const int step = static_cast<int>(std::nearbyint(45.0 / static_cast<double>(entries.size())));
    for (const int type : entries) {
        bool ok = true;
        switch (type) {
        case 1: ok = BuildSBWJ_Kjywrxxb_New(msg); break;
        case 2: ok = BuildSBWJ_Nsrxxb_New(m_wysbh, msg); break;
        case 3: ok = BuildSBWJ_Kjsdsbgb_New(m_wysbh, msg); break;
        case 20: ok = BuildSBWJ_Wjryjbxx_New(m_wysbh, msg); break;
        default: break;
        }
        if (!ok)
            return false;
        pos += step;
        dep::setProgressPos(pos);
    }
    BuildHttpRequest();

    if (!setState("UPDATE sbzb SET sbbz = ?, sbfk = ?, slxh = '' WHERE kjywrbm = ? AND wysbh = ? ",
                  {1, 0, agent, m_wysbh}, m_wysbh, 1)) {
        msg = dep::errText(msgid::kDeclarationStateFailed);
        return false;
    }
    return true;
}

bool TComBuisin::UpLoadSBSJ(std::string &msg)
{
    dep::setProgressPos(0);
    dep::setProgressMsg("正在准备“申报数据请求”...");
    bool built = false;
    try {
        // An exception replaces whatever msg held with the preparation text, and built stays
        // false.
        built = BuildSBQQ(msg);
    } catch (const std::exception &) {
        msg = "准备申报数据时出现异常！";
    }
    if (!built) {
        dep::setProgressPos(100);
        dep::setProgressMsg("准备“申报数据请求”出错！");
        msg = EndMsg("准备“申报数据请求”时出错。\r\n" + msg);
        return false;
    }
    dep::setProgressPos(50);
    dep::setProgressMsg("“申报数据请求”准备完毕。");

    int code = 0;
    // A post that failed, also one that brought back nothing, leaves the declaration unsent.
    if (!postRequest(code) || m_responseText.empty()) {
        // A code of 0 means the post gave none, so the transport failure text is used.
        if (code == 0)
            code = msgid::kTransportCallFailed;
        // Reverts the sent state that BuildSBQQ committed.
        UpdateSbbz();
        msg = EndMsg("“申报数据”操作出错。\r\n" + dep::errText(code));
        return false;
    }
    dep::setProgressMsg("正在处理“申报反馈”信息...");
    bool handled = false;
    try {
        handled = DealWithSBFKXX(msg);
    } catch (const std::exception &) {
        msg = "处理申报反馈信息时出现异常！";
    }
    dep::setProgressPos(100);
    if (handled) {
        dep::setProgressMsg("“申报数据”操作完成！");
        msg = EndMsg("“申报数据”操作完成。\r\n" + msg);
        return true;
    }
    dep::setProgressMsg("处理“申报反馈”信息时出错！");
    msg = EndMsg("“申报数据”操作出错。\r\n" + msg);
    return false;
}

} // namespace qelv::tolvar
