// Payment details (JKMXXX): the rows a deduction feedback brings, the payment deadline of the
// stored declaration feedback, and their removal by a correction feedback.

#include "deps.h"

#include "qelv/core/currency.h"
#include "qelv/core/gbk.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"

#include <QDomDocument>

namespace qelv::tolvar {

namespace {

// The message for a payment row that cannot be stored; amountAttr appends the attribute name and
// its text to it when an amount is not a number.
const char *const kRowFailed = "插入缴款明细信息表失败！";

// An amount attribute of a payment row; an empty one is 0. False when it is not a number.
bool amountAttr(const QDomElement &row, const char *name, Currency &out, std::string &msg)
{
    const std::string value = attrText(row, name);
    out = Currency();
    // out is reset before parsing, so a blank or whitespace-only attribute counts as 0 and is
    // accepted; only non-blank text that Currency cannot parse fails.
    if (text::trim(value).empty() || Currency::tryParse(value, out))
        return true;
    msg = std::string(kRowFailed) + "（" + name + "“" + value + "”不是数字）";
    return false;
}

} // namespace

// Each row element under every JKMX element of the file's first record is inserted into JKMXXX or
// overwrites the existing row. The first bad amount or failed statement ends the call. No
// transaction is opened here, so rows stored before a failure stay stored. The two unnamed string
// parameters are not used.
bool TComBuisin::SaveJKMX(const std::string &fileName, const std::string &, const std::string &,
                          std::string &msg)
{
    bool read = false;
    const std::string bytes = readTempFile(fileName, read);
    QDomDocument doc;
    // An unread file, text that is not GBK XML, and a root without a child element all leave
    // record null and get the same format error.
    const QDomElement record = read && loadGbkXml(bytes, doc)
                                   ? doc.documentElement().firstChildElement()
                                   : QDomElement();
    if (record.isNull()) {
        msg = "扣款反馈文件格式错误！";
        return false;
    }
    const std::string agent = dep::enterpriseId();
    // One deadline is looked up for the whole file from the stored declaration feedback of the
    // record's WYSBH; it is empty when GetJkqx finds none, and every row is stored with it.
    const std::string deadline = GetJkqx(agent, text::trim(childText(record, "WYSBH")));
    for (QDomElement jkmx = record.firstChildElement("JKMX"); !jkmx.isNull();
         jkmx = jkmx.nextSiblingElement("JKMX")) {
        // The JKMX element's XXFFYF month applies to all of its rows and is stored as SDYF.
        const std::string month = attrText(jkmx, "XXFFYF");
        for (QDomElement row = jkmx.firstChildElement(); !row.isNull();
             row = row.nextSiblingElement()) {
            Currency sjynse, sjyjse, dqjkje;
            if (!amountAttr(row, "SJYNSE", sjynse, msg) ||
                !amountAttr(row, "SJYJSE", sjyjse, msg) || !amountAttr(row, "DQJKJE", dqjkje, msg))
                return false;
            // The amount still to pay decides the state, for example 100 - 30 - 70 = 0 gives JKZT
            // 1, while 100 - 30 - 50 = 20 gives JKZT 2, as does any negative result.
            const Currency toPay = sjynse - sjyjse - dqjkje;
            const int jkzt = toPay == Currency() ? 1 : 2;
            // The order must match the six placeholders of where. KJYWRBM is the current agent,
            // not an attribute of the row.
            const tabula::Params key = {attrText(row, "WYSBH"),   agent,
                                        attrText(row, "ZSXM_DM"), attrText(row, "ZSPM_DM"),
                                        attrText(row, "SKSSQ_S"), attrText(row, "SKSSQ_Z")};
            const std::string where = "WHERE WYSBH = ? AND KJYWRBM = ? AND ZSXM_DM = ? AND "
                                      "ZSPM_DM = ? AND SKSSQ_S = ? AND SKSSQ_Z = ?";
            tabula::Query q;
            if (!tabula::ExecADOQuery("SELECT 1 FROM JKMXXX " + where, q, true, key)) {
                msg = "查询缴款明细信息表出错！";
                return false;
            }
            const std::string sksx = attrText(row, "SKSX");
            const std::string sbbh = attrText(row, "SBBH");
            bool stored = false;
            if (q.eof()) {
                // The key's six values followed by these nine follow the fifteen columns of the
                // INSERT in order.
                tabula::Params values = key;
                values.insert(values.end(),
                              {sjynse, sjyjse, dqjkje, toPay, sksx, month, deadline, jkzt, sbbh});
                stored = dep::exec("INSERT INTO JKMXXX (WYSBH, KJYWRBM, ZSXM_DM, ZSPM_DM, SKSSQ_S, "
                                   "SKSSQ_Z, SJYNSE, SJYJSE, DQJKJE, BCJNJE, SKSX, SDYF, JKQX, "
                                   "JKZT, SBBH) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                   values);
            } else {
                // The SET values come first and the key is appended for the WHERE placeholders.
                // This order differs from the INSERT, with JKZT before SDYF, so it must follow the
                // SET list.
                tabula::Params values = {sjynse, sjyjse, dqjkje, toPay, deadline,
                                         jkzt,   month,  sbbh,   sksx};
                values.insert(values.end(), key.begin(), key.end());
                stored = dep::exec("UPDATE JKMXXX SET SJYNSE = ?, SJYJSE = ?, DQJKJE = ?, "
                                   "BCJNJE = ?, JKQX = ?, JKZT = ?, SDYF = ?, SBBH = ?, SKSX = ? " +
                                       where,
                                   values);
            }
            if (!stored) {
                msg = kRowFailed;
                return false;
            }
        }
    }
    return true;
}

// Returns the trimmed JKQX text under SBFK in the stored declaration feedback (fklb 0). It returns
// "" when the query fails, no row exists, the stored XML is blank or unparsable, or either element
// is missing.
std::string TComBuisin::GetJkqx(const std::string &kjywrbm, const std::string &wysbh)
{
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT xmlwj FROM fkb WHERE kjywrbm = ? AND wysbh = ? AND fklb = 0",
                              q, true, {kjywrbm, wysbh}) ||
        q.eof())
        return {};
    const std::string bytes = q.field("xmlwj").toBytes();
    QDomDocument doc;
    if (text::trim(bytes).empty() || !loadGbkXml(bytes, doc))
        return {};
    const QDomElement jkqx = doc.documentElement().firstChildElement("SBFK").firstChildElement(
        "JKQX");
    return text::trim(toStd(jkqx.text()));
}

// Deletes the declaration's payment rows for the current agent. Only when sblx is 0 does it also
// clear the order, notification, decision and overdue tables. The first failed delete stops the
// call, and earlier deletes are not undone here.
bool TComBuisin::UpdateJKMXXX(const std::string &wysbh, int sblx)
{
    const tabula::Params key = {wysbh, dep::enterpriseId()};
    if (!dep::exec("DELETE FROM JKMXXX WHERE WYSBH = ? AND KJYWRBM = ?", key))
        return false;
    if (sblx != 0)
        return true;
    for (const char *table : {"ZLXQGZTZS", "SWXZCFGZS", "SWXZCFJDS", "YQMXXX"})
        if (!dep::exec("DELETE FROM " + std::string(table) + " WHERE WYSBH = ? AND KJYWRBM = ?",
                       key))
            return false;
    return true;
}

} // namespace qelv::tolvar
