// Declaration feedback: the routing of answer files by kind, the application of declaration
// feedback files to sbzb, sbfb and fkb, and the feedback rows of fkb.

#include "answerfile.h"
#include "deps.h"
#include "msgids.h"
#include "scan.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/corrmerge.h"
#include "qelv/tolvar/declstate.h"
#include "qelv/tolvar/wjgx.h"

#include <QDomDocument>

#include <fstream>
#include <iterator>

namespace qelv::tolvar {

namespace {

// Removes each "\r\n" pair; lone '\r' or '\n' stay. The search resumes at p because erase shifts
// the rest left, so "a\r\n\r\nb" becomes "ab".
std::string withoutCrLf(std::string s)
{
    for (auto p = s.find(kCrLf); p != std::string::npos; p = s.find(kCrLf, p))
        s.erase(p, 2);
    return s;
}

// Joins a handler's report to the collected reports.
void join(std::string &msg, const std::string &more)
{
    // The first report goes in without a leading line break.
    msg = msg.empty() ? more : msg + kCrLf + more;
}

// The merge of an accepted correction; false with the failing step's text in why.
bool mergeCorrection(const std::string &wysbh, bool summary, std::string &why)
{
    // Steps run in this order and stop at the first failure; steps that already succeeded are not
    // undone. The summary merge runs only when summary is true.
    if (!HBZCMXData())
        why = "合并更正申报明细数据出错！";
    else if (!ClearBakData())
        why = "清除纳税人基础信息备份数据出错！";
    else if (summary && !HBXZHZBData(wysbh))
        why = "合并更正申报汇总数据出错！";
    else
        return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Routing of answer files.

bool TComBuisin::routeAnswerFiles(std::string &msg, bool joinReports)
{
    // Files are handled in received order and the loop stops at the first failing file, so files
    // before it stay applied.
    for (const auto &name : m_receivedList) {
        AnswerFile file;
        if (!readAnswerFile(*this, name, file, msg))
            return false;
        const QDomElement &type = file.record;
        const QDomElement &head = file.head;
        std::string report;
        // With joinReports each handler writes into its own report, which is then appended to msg;
        // without it the handler writes msg directly and can replace earlier text.
        std::string &out = joinReports ? report : msg;
        bool ok = false;
        if (type.tagName() == "WJRYXX") {
            ok = tolvar::ImportWJNSR(m_tempDir + name, out);
            // An import report is kept only when the import failed.
            if (joinReports && !ok)
                join(msg, report);
        } else {
            const std::string ffyf = attrText(head, "FFYF");
            const std::string wjlx = attrText(head, "WJLX");
            const std::string xml = text::fromGbk(file.bytes);
            if (wjlx == "21")
                ok = DealWithSBFKWJ(name, xml, ffyf, out);
            else if (wjlx == "22")
                ok = DealWithKKFKWJ(name, xml, ffyf, out);
            else if (wjlx == "30")
                ok = DealWithXZCFWJ(name, xml, ffyf, out);
            else {
                // An unknown WJLX replaces msg, dropping any reports joined so far.
                msg = dep::errText(msgid::kUnknownAnswerFile);
                return false;
            }
            if (joinReports)
                join(msg, report);
        }
        if (!ok)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Declaration feedback files.

bool TComBuisin::CheckFkLxCs(const std::string &kjywrbm, const std::string &wysbh, int sblx,
                             int sbcs)
{
    // Callers pass -1 when SBLX or SBCS is missing from the file, which counts as a mismatch.
    if (sblx == -1 || sbcs == -1)
        return false;
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT sblx, sbcs FROM sbzb WHERE kjywrbm = ? AND wysbh = ?", q,
                              true, {kjywrbm, wysbh}) ||
        q.eof())
        return false;
    // A column that does not convert reads as -2, so it cannot equal a valid incoming value.
    return q.field("sblx").toInt(-2) == sblx && q.field("sbcs").toInt(-2) == sbcs;
}

// True only when the row already carries sbfk 3, the state that accepted feedback writes; a failed
// query also reads as false.
bool TComBuisin::IsSBFKCG(const std::string &kjywrbm, const std::string &wysbh)
{
    tabula::Query q;
    return tabula::ExecADOQuery("SELECT 1 FROM sbzb WHERE kjywrbm = ? AND wysbh = ? AND sbfk = ?",
                                q, true, {kjywrbm, wysbh, 3}) &&
           !q.eof();
}

bool TComBuisin::DealWithSBFKWJ(const std::string &fileName, const std::string &xmlText,
                                const std::string &ffyf, std::string &msg)
{
    msg = std::string(66, '-') + kCrLf + "申报反馈信息如下：" + kCrLf;
    // Feedback for another declaration is rejected before any state changes.
    if (text::trim(scan::elementText(xmlText, "WYSBH")) != m_wysbh) {
        msg += dep::errText(msgid::kFeedbackOtherDeclaration);
        return false;
    }
    const std::string agent = dep::enterpriseId();
    const std::string op = dep::operatorId();
    // A missing SFCG reads as 0 and is handled as a refusal.
    const int sfcg = scan::intOf(scan::elementText(xmlText, "SFCG"), 0);
    std::string fkxx = withoutCrLf(scan::elementText(xmlText, "FKXX"));
    // FFYF is shown as its first four characters, then the next two as the month; a value of four
    // characters or fewer gives an empty month.
    msg += "申报月份：" + ffyf.substr(0, 4) + "年" + (ffyf.size() > 4 ? ffyf.substr(4, 2) : "") +
           "月" + kCrLf;

    std::string sql;
    tabula::Params params;
    int sbzt = -1;
    // Runs after the state statement; false with the failing step's text.
    std::function<bool(std::string &)> after;
    // Refusal: sbbz 0, sbfk 4 and sbzt 0, with the request id stored in slxh.
    const auto failed = [&] {
        msg += dep::errText(msgid::kFeedbackRefused) + kCrLf;
        sql =
            "UPDATE sbzb SET sbbz = ?, yhm = ?, sbfk = ?, fkfs = ?, slxh = ? WHERE kjywrbm = ? AND wysbh = ?";
        params = {0, op, 4, 0, m_qqid, agent, m_wysbh};
        sbzt = 0;
    };
    switch (sfcg) {
    case 0: failed(); break;
    case 1: {
        std::string xzcfsbjg;
        GetXML_YWCS("XZCFSBJG", xzcfsbjg);
        // Penalty case: SFCF 1 while XZCFSBJG is "0" sets sbfk 7 and sbzt 1, and the shown
        // feedback text is replaced.
        if (scan::intOf(scan::elementText(xmlText, "SFCF"), 0) == 1 && xzcfsbjg == "0") {
            msg += "申报反馈结果：行政处罚！" + kCrLf;
            fkxx = "请到税款缴纳进行处理后再重新获取反馈！";
            sql =
                "UPDATE sbzb SET sbbz = ?, yhm = ?, sbfk = ?, fkfs = ?, slxh = ? WHERE kjywrbm = ? AND wysbh = ? ";
            params = {1, op, 7, 0, m_qqid, agent, m_wysbh};
            sbzt = 1;
        } else if (!CheckFkLxCs(agent, m_wysbh, scan::intOf(scan::elementText(xmlText, "SBLX"), -1),
                                scan::intOf(scan::elementText(xmlText, "SBCS"), -1))) {
            failed();
        } else {
            msg += dep::errText(msgid::kFeedbackAccepted) + kCrLf;
            sql =
                "UPDATE sbzb SET sbbz = ?, yhm = ?, sbfk = ?, fkfs = ?, slxh = ? WHERE kjywrbm = ? AND wysbh = ?";
            params = {1, op, 3, 0, m_qqid, agent, m_wysbh};
            sbzt = 2;
            // Asked before the update: the merges run on the first successful feedback only.
            if (!IsSBFKCG(agent, m_wysbh))
                after = [w = m_wysbh](std::string &why) { return mergeCorrection(w, true, why); };
        }
        break;
    }
    // Still processing: sbfk 5, and slxh is left as it was.
    case 2:
        msg += "申报反馈结果：局端数据处理中！" + kCrLf;
        sql =
            "UPDATE sbzb SET sbbz = ?, yhm = ?, sbfk = ?, fkfs = ? WHERE kjywrbm = ? AND wysbh = ? ";
        params = {1, op, 5, 0, agent, m_wysbh};
        sbzt = 1;
        break;
    // Accepted with no payment: kkfk is also set to 3, and the merge without the summary step runs
    // on every such feedback.
    case 3:
        msg += "申报反馈结果：申报成功，无需扣款！" + kCrLf;
        sql =
            "UPDATE sbzb SET sbbz = ?, yhm = ?, sbfk = ?, kkfk = ?, fkfs = ?, slxh = ? WHERE kjywrbm = ? AND wysbh = ? ";
        params = {1, op, 3, 3, 0, m_qqid, agent, m_wysbh};
        sbzt = 2;
        after = [w = m_wysbh](std::string &why) { return mergeCorrection(w, false, why); };
        break;
    // Correction: the declaration goes back to unsent with sblx 1 and sbcs raised by one, then the
    // payment details are handled with the file's SBLX.
    case 6: {
        msg += "申报反馈结果：修正申报！" + kCrLf;
        sql = "UPDATE sbzb SET sbbz = ?, yhm = ?, sbfk = ?, fkfs = ?, slxh = ?, sblx = ?, sbcs = sbcs + 1 "
              "WHERE kjywrbm = ? AND wysbh = ? ";
        params = {0, op, 6, 0, m_qqid, 1, agent, m_wysbh};
        sbzt = 0;
        const int sblx = scan::intOf(scan::elementText(xmlText, "SBLX"), -1);
        // This captures this, so m_wysbh is read when the step runs.
        after = [this, sblx](std::string &why) {
            if (UpdateJKMXXX(m_wysbh, sblx))
                return true;
            why = "删除缴款明细信息出错！";
            return false;
        };
        break;
    }
    // Any other code leaves sql empty, which the check below reports as a failure.
    default: break;
    }
    msg += "申报反馈信息：" + fkxx + kCrLf + "反馈处理结果：";
    // A result code the feedback does not define changes nothing.
    if (sql.empty() || !dep::exec(sql, params)) {
        msg += dep::errText(msgid::kFeedbackStateFailed);
        return false;
    }
    // sbzt is 0 for refusal and correction, 1 for processing and penalty, and 2 for accepted.
    UpdateSbfb(m_wysbh, sbzt);
    // The follow-up step runs only once the sbzb update has succeeded.
    if (std::string why; after && !after(why)) {
        msg += why;
        return false;
    }
    GetSBBUpdateStatus();
    // The file is stored as feedback kind 0, with the result code as its handling mark and no
    // amounts.
    if (!storeFeedbackFile(0, fileName, ffyf, sfcg, {}, msg))
        return false;
    msg += dep::errText(msgid::kFeedbackStored);
    return true;
}

// Looks up the fkb row by agent, declaration and kind, reads the temp file's bytes, then inserts a
// new row or updates the existing one. Texts are appended to msg, never assigned.
bool TComBuisin::storeFeedbackFile(int fklb, const std::string &fileName, const std::string &ffyf,
                                   int fkclbz, const tabula::Values &amounts, std::string &msg)
{
    const std::string agent = dep::enterpriseId();
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT 1 FROM fkb WHERE kjywrbm = ? AND wysbh = ? AND fklb = ?", q,
                              true, {agent, m_wysbh, fklb})) {
        msg += "查询反馈表信息出错！";
        return false;
    }
    const bool exists = !q.eof();
    tabula::Table table;
    if (!tabula::ExecADOTable("fkb", table)) {
        msg += dep::errText(msgid::kFeedbackTableClosed);
        return false;
    }
    bool written = false;
    const std::string bytes = readTempFile(fileName, written);
    tabula::Values values = {{"XMLMC", fileName},
                             {"XMLWJ", Bytes{bytes}},
                             {"JSSJ", DateTime::now()},
                             {"JSR", dep::operatorId()},
                             {"FKCLBZ", fkclbz}};
    // Extra amount columns follow the common ones and go into both the insert and the update.
    values.insert(values.end(), amounts.begin(), amounts.end());
    if (written && !exists) {
        // A new row takes its MID from GetTableMaxKeyID for the agent.
        tabula::Values row = {{"MID", tabula::GetTableMaxKeyID("fkb", agent)},
                              {"WYSBH", m_wysbh},
                              {"KJYWRBM", agent},
                              {"FKLB", fklb},
                              {"FFYF", ffyf}};
        row.insert(row.end(), values.begin(), values.end());
        written = table.append(row);
    } else if (written) {
        // The row is found by its whole key, never by a key that merely begins the same.
        written = table.update({{"KJYWRBM", agent}, {"WYSBH", m_wysbh}, {"FKLB", fklb}}, values);
    }
    // Fails both when the temp file could not be read and when the append or update failed.
    if (!written) {
        msg += dep::errText(msgid::kFeedbackRowFailed);
        return false;
    }
    return true;
}

} // namespace qelv::tolvar
