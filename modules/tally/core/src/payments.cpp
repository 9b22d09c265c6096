/*
 * Reads an agent's payment details, penalty decisions and penalty candidate declarations from the
 * database into plain row structs. Each public function runs one parameterized query filtered on
 * the agent code (kjywrbm) and copies fields by column name or position. PaymentRow also turns its
 * kind and state codes into display text.
 */
#include "qelv/tally/payments.h"

#include "rowcopy.h"

#include "qelv/conduit/database.h"

namespace qelv::tally {

namespace {

// Walks the query to its end, copying each row's fields by column name; an empty result gives an
// empty vector.
std::vector<PaymentRow> readPayments(conduit::Query q)
{
    std::vector<PaymentRow> out;
    for (; !q.eof(); q.next()) {
        PaymentRow r;
        r.wysbh = q.field("wysbh").toString();
        r.zsxm = q.field("zsxm_dm").toString();
        r.zspm = q.field("zspm_dm").toString();
        r.sdyf = q.field("sdyf").toString();
        // The period is the start and the end joined by a hyphen.
        r.period = q.field("skssq_s").toString() + "-" + q.field("skssq_z").toString();
        r.sksx = q.field("sksx").toString();
        r.due = q.field("sjynse").toCurrency();
        r.toPay = q.field("bcjnje").toCurrency();
        r.lateDays = static_cast<int>(q.field("znts").toInt());
        r.jkzt = static_cast<int>(q.field("jkzt").toInt());
        r.deadline = q.field("jkqx").toString();
        out.push_back(std::move(r));
    }
    return out;
}

// The shared SELECT with the agent filter; it ends in a space so that callers can append their own
// AND clause and ordering.
constexpr const char *kPaymentColumns =
    "SELECT wysbh, zsxm_dm, zspm_dm, sdyf, skssq_s, skssq_z, sksx, sjynse, bcjnje, znts, jkzt, "
    "jkqx FROM jkmxxx WHERE kjywrbm = ? ";

} // namespace

std::string PaymentRow::kindText() const
{
    // Codes other than the three known ones are shown as the raw code.
    if (sksx == "10")
        return "税款";
    if (sksx == "30")
        return "罚款";
    if (sksx == kLateFeeKind)
        return "滞纳金";
    return sksx;
}

std::string PaymentRow::stateText() const
{
    // Two states read the same to the user; any state not listed falls through to its number as
    // text.
    switch (jkzt) {
    case kUnpaid:
    case kAmountToPay:
        return "未缴款";
    case kNothingToPay:
        return "无需缴款";
    case kPaid:
        return "已缴款";
    }
    return std::to_string(jkzt);
}

std::vector<PaymentRow> OpenPayments(conduit::Connection &con, const std::string &agent)
{
    return readPayments(con.query(std::string(kPaymentColumns) +
                                      "AND jkzt IN (0, 2) ORDER BY sdyf, sksx, wysbh",
                                  {agent}));
}

std::vector<PaymentRow> LateFees(conduit::Connection &con, const std::string &agent)
{
    // Only rows of the late fee kind, bound as a second parameter after the agent.
    return readPayments(con.query(std::string(kPaymentColumns) +
                                      "AND sksx = ? ORDER BY sdyf, wysbh",
                                  {agent, std::string(kLateFeeKind)}));
}

std::vector<PenaltyDecision> PenaltyDecisions(conduit::Connection &con, const std::string &agent)
{
    std::vector<PenaltyDecision> out;
    conduit::Query q = con.query(
        "SELECT wsbh_cfjds, wysbh, swjg_mc, wfqk, flyj, fj, fsrq_cfjds, clzt FROM swxzcfjds "
        "WHERE kjywrbm = ? ORDER BY fsrq_cfjds, nbbh",
        {agent});
    // The fields go into the decision in the order of the SELECT list; clzt is narrowed to int.
    for (; !q.eof(); q.next())
        out.push_back({q.field("wsbh_cfjds").toString(), q.field("wysbh").toString(),
                       q.field("swjg_mc").toString(), q.field("wfqk").toString(),
                       q.field("flyj").toString(), q.field("fj").toCurrency(),
                       q.field("fsrq_cfjds").toString(),
                       static_cast<int>(q.field("clzt").toInt())});
    return out;
}

std::vector<DeclarationRow> PenaltyCandidates(conduit::Connection &con, const std::string &agent)
{
    const auto read = [&](const std::string &sql) {
        return readDeclarationRows(con.query(sql, {agent}));
    };
    // First the rows with sbbz 1 and sbfk 7, in month order.
    std::vector<DeclarationRow> out = read(
        "SELECT wysbh, sbyf, sbbz, sbfk, kkfk FROM sbzb WHERE kjywrbm = ? AND sbbz = 1 AND "
        "sbfk = 7 ORDER BY sbyf, wysbh");
    // When there are none, the rows with sbbz 1 are read newest first and only the first is kept,
    // so in that case the result holds at most one row.
    if (out.empty()) {
        out = read("SELECT wysbh, sbyf, sbbz, sbfk, kkfk FROM sbzb WHERE kjywrbm = ? AND "
                   "sbbz = 1 ORDER BY sbyf DESC, wysbh DESC");
        if (out.size() > 1)
            out.resize(1);
    }
    return out;
}

} // namespace qelv::tally
