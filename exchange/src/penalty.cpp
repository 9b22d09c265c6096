// Administrative penalty information files (file type 30 among the feedback files): orders to
// correct, penalty notifications and overdue details stored per declaration.

#include "penalty.h"

#include "deps.h"

#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"

namespace qelv::tolvar {

namespace penalty {

// The text is trimmed before parsing, so " 12.5 " gives 12.5, while "" or "abc" gives 0.
Currency amountOrZero(const std::string &text)
{
    return Currency::parseOr(text::trim(text), Currency());
}

// For a null section firstChildElement is null and the loop never runs, so an absent section
// passes. The comparison is exact, with no trimming.
bool allOfAgent(const QDomElement &section, const std::string &agent)
{
    for (QDomElement r = section.firstChildElement(); !r.isNull(); r = r.nextSiblingElement())
        if (attrText(r, "KJYWRBM") != agent)
            return false;
    return true;
}

// Looks up the row by agent and WYSBH. It then collects the column values from the record's
// attributes in the order given and either inserts or updates.
Stored storeDocument(const char *table, const QDomElement &record, const std::string &agent,
                     std::initializer_list<const char *> columns, const tabula::Values &insertExtra)
{
    const std::string wysbh = attrText(record, "WYSBH");
    tabula::Query q;
    if (!tabula::ExecADOQuery(std::string("SELECT 1 FROM ") + table +
                                  " WHERE KJYWRBM = ? AND WYSBH = ?",
                              q, true, {agent, wysbh}))
        return Stored::LookupFailed;
    tabula::Params values;
    std::string names;
    for (const char *c : columns) {
        const std::string text = attrText(record, c);
        // Only FJ becomes a Currency, and a bad amount is stored as 0; every other column keeps
        // the raw attribute text.
        values.push_back(std::string_view(c) == "FJ" ? Variant(amountOrZero(text)) : Variant(text));
        names += std::string(names.empty() ? "" : ", ") + c;
    }
    std::string sql;
    if (q.eof()) {
        // There are two marks for WYSBH and KJYWRBM plus one per column, for example 9 columns
        // give 11 marks, and each insertExtra entry adds one more.
        std::string marks = "?, ?";
        for (std::size_t i = 0; i < values.size(); ++i)
            marks += ", ?";
        for (const auto &[name, value] : insertExtra) {
            names += ", " + name;
            marks += ", ?";
            values.push_back(value);
        }
        sql = std::string("INSERT INTO ") + table + " (WYSBH, KJYWRBM, " + names + ") VALUES (" +
              marks + ")";
        // wysbh and agent are put in front to match "(WYSBH, KJYWRBM, ...". The extra values
        // already follow the column values, matching the order of names.
        values.insert(values.begin(), {wysbh, agent});
    } else {
        // An update resets CLZT to 0 and rewrites the listed columns only; insertExtra is ignored.
        // agent and wysbh are appended last for the WHERE placeholders.
        sql = std::string("UPDATE ") + table + " SET CLZT = 0";
        for (const char *c : columns)
            sql += std::string(", ") + c + " = ?";
        sql += " WHERE KJYWRBM = ? AND WYSBH = ?";
        values.push_back(agent);
        values.push_back(wysbh);
    }
    return dep::exec(sql, values) ? Stored::Ok : Stored::WriteFailed;
}

} // namespace penalty

namespace {

constexpr const char *kFileFaulty = "行政处罚信息下发文件有错！";

// Blank, non-numeric or out-of-int-range text gives 0, for example " 5 " gives 5 and "99999999999"
// gives 0.
int intOrZero(const std::string &text)
{
    long long v = 0;
    return num::tryParseInt(text::trim(text), v) && v >= INT32_MIN && v <= INT32_MAX
               ? static_cast<int>(v)
               : 0;
}

// An overdue detail of the agent, found by declaration and levy item.
bool storeOverdue(const QDomElement &r, const std::string &agent)
{
    // The lookup uses agent, WYSBH and ZSPM_DM with the levy item fixed to '06'. An insert writes
    // the same '06', so later files find and update that row.
    const std::string wysbh = attrText(r, "WYSBH");
    const std::string zspm = attrText(r, "ZSPM_DM");
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT 1 FROM YQMXXX WHERE KJYWRBM = ? AND WYSBH = ? "
                              "AND ZSPM_DM = ? AND ZSXM_DM = '06'",
                              q, true, {agent, wysbh, zspm}))
        return false;
    const std::string s = attrText(r, "SKSSQ_S");
    const std::string z = attrText(r, "SKSSQ_Z");
    const std::string nbbh = attrText(r, "NBBH");
    const int yqts = intOrZero(attrText(r, "YQTS"));
    if (q.eof())
        return dep::exec("INSERT INTO YQMXXX (NBBH, ZSXM_DM, ZSPM_DM, SKSSQ_S, SKSSQ_Z, YQTS, WYSBH, "
                         "KJYWRBM) VALUES (?, '06', ?, ?, ?, ?, ?, ?)",
                         {nbbh, zspm, s, z, yqts, wysbh, agent});
    return dep::exec("UPDATE YQMXXX SET SKSSQ_S = ?, SKSSQ_Z = ?, NBBH = ?, YQTS = ? "
                     "WHERE KJYWRBM = ? AND WYSBH = ? AND ZSPM_DM = ? AND ZSXM_DM = '06'",
                     {s, z, nbbh, yqts, agent, wysbh, zspm});
}

} // namespace

// Ownership of the head, every order and every notice is checked before anything is written.
// Orders, notices and overdue details are then stored in that order. The first failure stops the
// call, and documents already stored stay stored. The unnamed string parameters are not used.
bool TComBuisin::DealWithXZCFWJ(const std::string &fileName, const std::string &,
                                const std::string &, std::string &msg)
{
    bool read = false;
    const std::string bytes = readTempFile(fileName, read);
    QDomDocument doc;
    if (!read || !loadGbkXml(bytes, doc)) {
        msg = kFileFaulty;
        return false;
    }
    const QDomElement info = doc.documentElement().firstChildElement("XZCFXX");
    if (info.isNull()) {
        msg = kFileFaulty;
        return false;
    }
    const QDomElement head = info.firstChildElement("BTXX");
    if (head.isNull()) {
        // From here on failures append to msg rather than replace it.
        msg += kFileFaulty + kCrLf;
        return false;
    }
    const std::string agent = dep::enterpriseId();
    const QDomElement orders = info.firstChildElement("ZLXQGZTZS");
    const QDomElement notices = info.firstChildElement("SWXZCFGZS");
    // The head and every order and notification must be the current agent's; overdue details
    // carry no agent of their own and are stored under the head's.
    if (attrText(head, "KJYWRBM") != agent || !penalty::allOfAgent(orders, agent) ||
        !penalty::allOfAgent(notices, agent)) {
        // Nothing has been written yet when the file belongs to another agent.
        msg += penalty::kOtherAgent + kCrLf;
        return false;
    }
    // Orders are stored without insertExtra, so a new row gets the table's defaults for the other
    // columns.
    for (QDomElement r = orders.firstChildElement(); !r.isNull(); r = r.nextSiblingElement())
        if (penalty::storeDocument("ZLXQGZTZS", r, agent,
                                   {"NBBH", "SWJG_MC", "WSBH_GZTZS", "WFQK", "FLYJ", "GZQX",
                                    "FSRQ_GZTZS", "FWM", "SBBH"}) != penalty::Stored::Ok) {
            msg += "解析责令限期改正通知书出错";
            return false;
        }
    for (QDomElement r = notices.firstChildElement(); !r.isNull(); r = r.nextSiblingElement())
        if (penalty::storeDocument("SWXZCFGZS", r, agent,
                                   {"NBBH", "SWJG_MC", "WSBH_CFGZS", "WFQK", "FLYJ", "CFLX", "FJ",
                                    "FJ_CN", "FSRQ_CFGZS", "FWM", "SBBH"}) != penalty::Stored::Ok) {
            msg += "解析税务行政处罚告知书出错";
            return false;
        }
    // A missing YQMXXX section is a null element, so no overdue row is stored and the call still
    // succeeds.
    const QDomElement overdue = info.firstChildElement("YQMXXX");
    for (QDomElement r = overdue.firstChildElement(); !r.isNull(); r = r.nextSiblingElement())
        if (!storeOverdue(r, agent)) {
            msg += "解析逾期明细信息出错";
            return false;
        }
    return true;
}

} // namespace qelv::tolvar
