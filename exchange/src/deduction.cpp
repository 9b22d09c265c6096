// Deduction feedback files: the deduction state of the declaration in sbzb, its feedback row of
// kind 1 in fkb, the deducted amounts of its months in sbfb and its payment details.

#include "deps.h"
#include "msgids.h"
#include "scan.h"

#include "qelv/core/currency.h"
#include "qelv/core/gbk.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/guard.h"
#include "qelv/core/notifier.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/xmltext.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"

namespace qelv::tolvar {

namespace {

// "yyyy年mm月" of a month text.
std::string monthText(const std::string &month)
{
    // "202403" gives "2024年03月". A four-character "2024" gives "2024年月".
    return month.substr(0, 4) + "年" + (month.size() > 4 ? month.substr(4, 2) : "") + "月";
}

// The amount of an element: its text, "0" when empty.
std::string amountOf(const TXmlNode &node)
{
    const std::string s = DecodeXMLText(node.inner);
    return s.empty() ? std::string("0") : s;
}

// The line of the month list named month; null when there is none.
const std::string *findLine(const std::vector<std::string> &list, const std::string &month)
{
    // The text before the first '=' is compared (the whole line when it has none), and the first
    // match wins.
    for (const auto &line : list)
        if (line.substr(0, line.find('=')) == month)
            return &line;
    return nullptr;
}

std::string valueOf(const std::string &line)
{
    const auto eq = line.find('=');
    // The text after the first '=', or "" when the line has none.
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

} // namespace

std::string TComBuisin::ParseKkfkXX(const std::string &xmlText)
{
    try {
        std::string lines;
        // Each FKXX element becomes one line indented by four spaces. An exception is logged and
        // gives "", so the caller's message simply has no lines.
        for (const auto &node : GetElementNodeList(xmlText, "FKXX"))
            lines += "    " + monthText(GetAttribute(node, "XXFFYF")) + "：" +
                     DecodeXMLText(node.inner) + kCrLf;
        return lines;
    } catch (const std::exception &e) {
        reportFault("ParseKkfkXX", e.what(), NoticeKind::Logged);
        return {};
    }
}

bool TComBuisin::ParseKkfkSkje(const std::string &xmlText, const std::string &sdyf, Currency &ynse,
                               Currency &sjse, std::vector<std::string> &list)
{
    // The amounts are reset before the try, so a failure leaves them at their defaults.
    ynse = Currency();
    sjse = Currency();
    try {
        list.clear();
        for (const auto &node : GetElementNodeList(xmlText, "YKKHJ"))
            list.push_back(GetAttribute(node, "XXFFYF") + "=" + amountOf(node));
        for (const auto &node : GetElementNodeList(xmlText, "YKJE"))
            for (auto &line : list)
                if (line.substr(0, line.find('=')) == GetAttribute(node, "XXFFYF")) {
                    line += "|" + amountOf(node);
                    break;
                }
        // Only the line for sdyf fills ynse and sjse. An unreadable amount falls back to a default
        // Currency.
        if (const std::string *line = findLine(list, sdyf)) {
            const std::string value = valueOf(*line);
            ynse = Currency::parseOr(GetCol(value, 0, '|'), Currency());
            sjse = Currency::parseOr(GetCol(value, 1, '|'), Currency());
        }
        return true;
    } catch (const std::exception &e) {
        reportFault("ParseKkfkSkje", e.what(), NoticeKind::Logged);
        return false;
    }
}

bool TComBuisin::UpdateSBFBKKXX(const std::string &, const std::string &wysbh,
                                const std::vector<std::string> &list, std::string &msg)
{
    const std::string agent = dep::enterpriseId();
    tabula::Query q;
    // The first parameter is unused. Each sbfb row of the declaration is matched to its month's
    // line, and months without a line keep their amounts.
    if (!tabula::ExecADOQuery("SELECT sdyf FROM sbfb WHERE kjywrbm = ? AND wysbh = ?", q, true,
                              {agent, wysbh})) {
        msg = "查询申报附表出错！";
        return false;
    }
    for (; !q.eof(); q.next()) {
        const std::string month = q.field("sdyf").toString();
        const std::string *line = findLine(list, month);
        if (!line)
            continue;
        // The first two amounts count (a month given twice adds more); one that is missing is
        // 0. A month whose amounts are not numbers keeps what it had: the rest of the file
        // still applies, and a later fetch of the same file finds nothing new to fail on.
        const std::string value = valueOf(*line);
        Currency ynse, sjse;
        const std::string second = GetCol(value, 1, '|');
        if (!Currency::tryParse(GetCol(value, 0, '|'), ynse) ||
            (!second.empty() && !Currency::tryParse(second, sjse))) {
            notify(NoticeKind::Logged, "扣款反馈：" + monthText(month) + "的金额“" + value +
                                           "”不是数字，该月扣款金额未更新。");
            continue;
        }
        // A database error stops processing at this month and puts the reason in msg.
        if (!dep::exec("UPDATE sbfb SET ynse = ?, sjse = ? WHERE kjywrbm = ? AND wysbh = ? AND "
                       "sdyf = ?",
                       {ynse, sjse, agent, wysbh, month})) {
            msg = "更新申报附表的扣款金额出错！";
            return false;
        }
    }
    return true;
}

bool TComBuisin::DealWithKKFKWJ(const std::string &fileName, const std::string &xmlText,
                                const std::string &ffyf, std::string &msg)
{
    // The message is built up step by step, so on failure the caller still gets the steps reached
    // plus the reason.
    msg = std::string(66, '-') + kCrLf + "扣款反馈信息如下：" + kCrLf;
    // The trimmed WYSBH must equal this builder's declaration; otherwise nothing is written.
    if (text::trim(scan::elementText(xmlText, "WYSBH")) != m_wysbh) {
        msg += dep::errText(msgid::kFeedbackOtherDeclaration);
        return false;
    }
    msg += "申报月份：" + monthText(ffyf) + kCrLf;
    // Unless intOf reads SFCG as a number, its fallback 0 is used, which this switch reports as a
    // failed deduction.
    const int sfcg = scan::intOf(scan::elementText(xmlText, "SFCG"), 0);
    const std::string lines = kCrLf + ParseKkfkXX(xmlText);
    std::vector<std::string> months;
    Currency ynse, sjse;
    // The result is ignored. If parsing fails, ynse and sjse stay at their defaults and the month
    // list is left as far as it was built.
    ParseKkfkSkje(xmlText, ffyf, ynse, sjse, months);

    int kkfk = 0;
    // SFCG 0 maps to state 2 (failed), 1 to state 1 (done) and 2 to state 4 (started). Any other
    // value keeps state 0 and adds no result line.
    switch (sfcg) {
    case 0:
        msg += dep::errText(msgid::kDeductionFailedLine) + "扣款未成功。" + kCrLf;
        kkfk = 2;
        break;
    case 1:
        msg += dep::errText(msgid::kDeductionDoneLine) + kCrLf;
        kkfk = 1;
        break;
    case 2:
        msg += "扣款反馈结果：扣款已发起！" + kCrLf;
        kkfk = 4;
        break;
    default: break;
    }
    msg += "扣款反馈信息：" + lines + "反馈处理结果：";

    // The sbzb state is written first, together with the operator, fkfs 0 and the request id as
    // slxh.
    if (!dep::exec("UPDATE sbzb SET kkfk = ?, yhm = ?, fkfs = ?, slxh = ? WHERE kjywrbm = ? AND "
                   "wysbh = ?",
                   {kkfk, dep::operatorId(), 0, m_qqid, dep::enterpriseId(), m_wysbh})) {
        msg += dep::errText(msgid::kDeductionStateFailed);
        return false;
    }
    // The file is stored as feedback kind 1, carrying the amounts for the declaration month.
    if (!storeFeedbackFile(1, fileName, ffyf, kkfk, {{"YNSE", ynse}, {"SJSE", sjse}}, msg))
        return false;
    msg += dep::errText(msgid::kDeductionStored);

    std::string why;
    // The payment details are saved only after the monthly amounts succeed. Either step's reason
    // is added to the message.
    if (!UpdateSBFBKKXX(ffyf, m_wysbh, months, why) || !SaveJKMX(fileName, xmlText, ffyf, why)) {
        msg += why;
        return false;
    }
    return true;
}

} // namespace qelv::tolvar
