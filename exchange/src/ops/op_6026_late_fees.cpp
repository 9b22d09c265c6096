// 6026, late fees: the agent's open payment details sent to the bureau, which answers a late
// fee per detail; the details' late-fee days are raised and each declaration gets one late-fee
// payment row (levy item 9900) carrying its total.

#include "answerfile.h"
#include "declfile.h"
#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"
#include "penalty.h"

#include "qelv/core/gbk.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/notifier.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace qelv::tolvar::ops {

namespace {

constexpr const char *kDbOperationFailed = "执行数据库操作失败！";
constexpr const char *kSaveFailed = "保存滞纳金信息失败！";

// Example: " 42 " gives 42, while "3000000000" is refused for lying outside the int32 range.
bool toInt(const std::string &text, long long &out)
{
    return num::tryParseInt(text::trim(text), out) && out >= INT32_MIN && out <= INT32_MAX;
}

// Levy item detail codes of the payment details the late fee refers to: the fine, late-fee and
// unknown codes stay, every other code stands for its group ("0103" is "0100").
std::string levyItemGroup(const std::string &code)
{
    // Examples: "0103" becomes "0100", "9901" stays as it is, and a one-character code such as "1"
    // becomes "100".
    if (code == "1201" || code == "9900" || code == "9901" || code == "XXXX")
        return code;
    return code.substr(0, 2) + "00";
}

// The late fees of one declaration in an answer file: their total and the values the late-fee
// row takes from its items.
struct LateFee
{
    // Every field except sbbh comes from the declaration's latest item with a nonzero fee. sbbh
    // comes from its latest item of any amount.
    std::string wysbh{}, sbbh{}, zsxm{}, jzrq{}, jgzt{}, periodStart{}, periodEnd{};
    Currency total{};
};

// The period is the accounting month's first and last day. A bound is kept from the declaration's
// items only where its GetFirstDay or GetLastDay call throws invalid_argument. The row is keyed by
// wysbh, agent, zsxm, levy item 9900 and that period. It is inserted with SKSX '40', JKQX set to
// jzrq and JKZT 0, or updated with the new total, deadline and state.
bool saveLateFee(const LateFee &fee, std::string &msg)
{
    std::string start = fee.periodStart;
    std::string end = fee.periodEnd;
    try {
        start = GetFirstDay(dep::accountantYM()).format("yyyymmdd");
        end = GetLastDay(dep::accountantYM()).format("yyyymmdd");
    } catch (const std::invalid_argument &) {
        // No accounting month: the period of the declaration's last item.
    }
    const std::string agent = dep::enterpriseId();
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT 1 FROM JKMXXX WHERE WYSBH = ? AND KJYWRBM = ? "
                              "AND ZSXM_DM = ? AND ZSPM_DM = '9900' AND SKSSQ_S = ? AND SKSSQ_Z = ?",
                              q, true, {fee.wysbh, agent, fee.zsxm, start, end})) {
        msg = kDbOperationFailed;
        return false;
    }
    // jgzt is parsed only after the lookup query. It defaults to "1" when the item has none, and a
    // non-numeric value fails the save.
    long long jgzt = 0;
    if (!toInt(fee.jgzt, jgzt)) {
        msg = kSaveFailed;
        return false;
    }
    const bool saved =
        q.eof() ? dep::exec("INSERT INTO JKMXXX (WYSBH, KJYWRBM, ZSXM_DM, ZSPM_DM, SKSSQ_S, "
                            "SKSSQ_Z, SJYNSE, BCJNJE, SKSX, SDYF, JKQX, JKZT, SBBH, JGZT) "
                            "VALUES (?, ?, ?, '9900', ?, ?, ?, ?, '40', ?, ?, 0, ?, ?)",
                            {fee.wysbh, agent, fee.zsxm, start, end, fee.total, fee.total,
                             dep::accountantYM(), fee.jzrq, fee.sbbh, jgzt})
                : dep::exec("UPDATE JKMXXX SET SJYNSE = ?, BCJNJE = ?, JKZT = 0, JKQX = ?, "
                            "SBBH = ?, JGZT = ? WHERE WYSBH = ? AND KJYWRBM = ? AND ZSXM_DM = ? "
                            "AND ZSPM_DM = '9900' AND SKSSQ_S = ? AND SKSSQ_Z = ?",
                            {fee.total, fee.total, fee.jzrq, fee.sbbh, jgzt, fee.wysbh, agent,
                             fee.zsxm, start, end});
    if (!saved) {
        msg = kSaveFailed;
        return false;
    }
    return true;
}

// Applies the late-fee items of one answer file: raises the late-fee days of the payment
// details and saves one late-fee row per declaration whose total is positive. written is the
// sum of those rows.
bool applyItems(const QDomElement &items, Currency &written, std::string &msg)
{
    // Items are grouped by WYSBH into fees, in the order each declaration first appears.
    const std::string agent = dep::enterpriseId();
    std::vector<LateFee> fees;
    for (QDomElement item = items.firstChildElement(); !item.isNull();
         item = item.nextSiblingElement()) {
        const std::string wysbh = attrText(item, "WYSBH");
        auto fee = std::find_if(fees.begin(), fees.end(),
                                [&wysbh](const LateFee &f) { return f.wysbh == wysbh; });
        if (fee == fees.end())
            fee = fees.insert(fees.end(), LateFee{.wysbh = wysbh});
        // sbbh is taken before the zero check, so an item with no fee still sets it.
        fee->sbbh = attrText(item, "SBBH");
        const Currency amount = penalty::amountOrZero(attrText(item, "ZNJ"));
        // An item with a zero or unreadable amount changes neither the total nor the stored day
        // count.
        if (amount == Currency())
            continue;
        fee->total += amount;
        const std::string znts = attrText(item, "ZNTS");
        long long days = 0;
        // A missing ZNTS counts as 0 days.
        if (!toInt(znts.empty() ? "0" : znts, days)) {
            msg = kDbOperationFailed;
            return false;
        }
        const std::string jgzt = attrText(item, "JGZT");
        fee->zsxm = attrText(item, "ZSXM_DM");
        fee->jzrq = attrText(item, "JZRQ");
        fee->jgzt = jgzt.empty() ? "1" : jgzt;
        fee->periodStart = attrText(item, "SKSSQ_S");
        fee->periodEnd = attrText(item, "SKSSQ_Z");
        // A stored day count is only ever raised.
        if (!dep::exec("UPDATE JKMXXX SET ZNTS = ? WHERE WYSBH = ? AND KJYWRBM = ? AND ZSXM_DM = ? "
                       "AND ZSPM_DM = ? AND SKSSQ_S = ? AND SKSSQ_Z = ? AND ZNTS < ?",
                       {days, wysbh, agent, fee->zsxm,
                        levyItemGroup(text::trim(attrText(item, "ZSPM_DM"))), fee->periodStart,
                        fee->periodEnd, days})) {
            msg = kDbOperationFailed;
            return false;
        }
    }
    // Example: items for A with 10.00 and 5.50, and for B with 0, save one row for A carrying
    // 15.50 and none for B, so written ends at 15.50.
    written = Currency();
    for (const auto &fee : fees) {
        if (fee.total <= Currency())
            continue;
        if (!saveLateFee(fee, msg))
            return false;
        written += fee.total;
    }
    return true;
}

} // namespace

// Selects the agent's open payment details (JKZT 0 or 2, SKSX '10' or '30') in paymentOrder and
// adds one ROW per detail. headAttrs is cleared and refilled with that detail's pairs before each
// ROW is built. The attribute BCJSZE carries the column BCJNJE. The tree is written in GBK to the
// temp file, which becomes the only file in the send list.
bool BuildHQZNJQQ(TComBuisin &ex, std::string &msg)
{
    XmlElement root("DZSBB");
    XmlElement &request = root.add("ZNJQQXX");
    ex.setRequestHead("SBRQ=", "33");
    ex.BuildXMLAttrNode(request.add("BTXX"));
    tabula::Query &q = ex.query();
    if (!tabula::ExecADOQuery("SELECT WYSBH, SBBH, SJYNSE, BCJNJE, ZSXM_DM, ZSPM_DM, SKSSQ_S, "
                              "SKSSQ_Z FROM JKMXXX WHERE KJYWRBM = ? AND JKZT IN (0, 2) "
                              "AND SKSX IN ('10', '30') ORDER BY " + decl::paymentOrder(),
                              q, true, {dep::enterpriseId()})) {
        msg = "组织获取滞纳金请求信息出错！";
        return false;
    }
    XmlElement &details = request.add("ZNJMX");
    for (; !q.eof(); q.next()) {
        ex.headAttrs().clear();
        for (const auto &[attr, column] : {std::pair{"WYSBH", "WYSBH"},
                                           {"SBBH", "SBBH"},
                                           {"SJYNSE", "SJYNSE"},
                                           {"BCJSZE", "BCJNJE"},
                                           {"ZSXM_DM", "ZSXM_DM"},
                                           {"ZSPM_DM", "ZSPM_DM"},
                                           {"SKSSQ_S", "SKSSQ_S"},
                                           {"SKSSQ_Z", "SKSSQ_Z"}})
            ex.headAttrs().push_back(std::string(attr) + "=" + decl::colText(q.field(column)));
        ex.BuildXMLAttrNode(details.add("ROW"));
    }
    const std::string name = "KK_0701_" + ex.RequestFileName();
    const std::string file = ex.tempDir() + name;
    if (!decl::writeBytes(file, text::toGbk(renderXml(root)))) {
        msg = "保存请求文件出错！";
        return false;
    }
    ex.sendList().clear();
    ex.addSendFile(name);
    ex.BuildHttpRequest();
    return true;
}

// An unreadable file is logged and skipped. A file whose WJLX is not 34 ends the handling, and a
// file without ZNJMX is skipped.
bool DealWithHQZNJ(TComBuisin &ex, std::string &msg)
{
    msg.clear();
    if (const Answer answer = answerToApply(ex, msg); answer != Answer::ToApply)
        return answer == Answer::BureauResult;
    for (const auto &name : ex.receivedList()) {
        AnswerFile file;
        // A file that cannot be read leaves its text and the answer goes on with the next one.
        if (!readAnswerFile(ex, name, file, msg)) {
            notify(NoticeKind::Logged, "滞纳金反馈文件" + name + "未处理：" + msg);
            continue;
        }
        const QDomElement &record = file.record;
        const QDomElement &head = file.head;
        if (attrText(head, "WJLX") != "34") {
            msg = "文件类型有错！";
            return false;
        }
        const QDomElement items = record.firstChildElement("ZNJMX");
        if (items.isNull())
            continue;
        Currency written;
        if (!applyItems(items, written, msg))
            return false;
        // msg is replaced for each file applied, so it ends up describing the last file that
        // reached this point. A total above zero gives the amount text; otherwise it gives the
        // no-fee text.
        msg = written > Currency()
                  ? "本次共产生滞纳金" + written.toString() + "元" + kCrLf +
                        "您逾期申报的代扣代缴税款将计算加收滞纳金。如有异议，请在缴款前向主管税务机关申明。"
                  : std::string("当前没有产生滞纳金！");
    }
    return true;
}

// Runs the 6026 exchange through runFrame, with BuildHQZNJQQ and DealWithHQZNJ as its two steps.
bool DownLoadZNJ(TComBuisin &ex, std::string &msg)
{
    FrameTexts t{"正在准备“获取滞纳金请求”...",
                 "准备“获取滞纳金请求”时出错！",
                 "准备“获取滞纳金请求”时出错。" + kCrLf,
                 "“获取滞纳金请求”准备完毕！",
                 "“获取滞纳金”操作出错。" + kCrLf,
                 "正在处理“滞纳金”信息...",
                 "“获取滞纳金”操作完成！",
                 "“获取滞纳金”操作完成。" + kCrLf,
                 "处理“滞纳金”信息时出错！",
                 "“获取滞纳金”操作出错。" + kCrLf};
    t.prepFailedPos = 0;
    return runFrame(ex,
                    {.texts = t,
                     .build = [&ex](std::string &m) { return BuildHQZNJQQ(ex, m); },
                     .handle = [&ex](std::string &m) { return DealWithHQZNJ(ex, m); }},
                    msg);
}

} // namespace qelv::tolvar::ops
