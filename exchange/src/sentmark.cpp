// The sent mark of a declaration, kept in sbzb (sbbz, sbfk, slxh) and sbfb (sbzt), and its
// sending time (sbzb's sbfs and sbsj).

#include "deps.h"

#include "qelv/core/datetime.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/combuisin.h"

namespace qelv::tolvar {

void TComBuisin::UpdateSbfb(const std::string &wysbh, int value)
{
    dep::exec("UPDATE sbfb SET sbzt = ? WHERE kjywrbm = ? AND wysbh = ? ",
              {value, dep::enterpriseId(), wysbh});
}

bool TComBuisin::setSentMark(bool sent, const std::string &receipt)
{
    // The state statements run as one unit: sbzb and sbfb never disagree.
    const int state = sent ? 1 : 0;
    if (!tabula::DBBeginTran())
        return false;
    // slxh holds the receipt number of a declaration sent under one; otherwise it is cleared.
    const bool withReceipt = sent && !receipt.empty();
    tabula::Params params{state, 0};
    if (withReceipt)
        params.emplace_back(receipt);
    params.insert(params.end(), {dep::enterpriseId(), m_wysbh});
    const bool marked = dep::exec(std::string("UPDATE sbzb SET sbbz = ?, sbfk = ?, slxh = ") +
                                      (withReceipt ? "?" : "''") +
                                      " WHERE kjywrbm = ? AND wysbh = ? ",
                                  params);
    if (marked &&
        dep::exec("UPDATE sbfb SET sbzt = ? WHERE kjywrbm = ? AND wysbh = ? ",
                  {state, dep::enterpriseId(), m_wysbh}) &&
        tabula::DBCommit())
        return true;
    tabula::DBRollback();
    return false;
}

bool TComBuisin::markSentNow()
{
    const std::string agent = dep::enterpriseId();
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT sbfs, sbsj FROM sbzb WHERE kjywrbm = ? AND wysbh = ?", q,
                              true, {agent, m_wysbh}))
        return false;
    const SendingTime before{q.eof() ? Variant() : Variant(q.field("sbfs")),
                             q.eof() ? Variant() : Variant(q.field("sbsj"))};
    q.close();
    if (!tabula::DBBeginTran())
        return false;
    if (setSentMark(true) &&
        dep::exec("UPDATE sbzb SET sbfs = ?, sbsj = ? WHERE kjywrbm = ? AND wysbh = ?",
                  {0, DateTime::now(), agent, m_wysbh}) &&
        tabula::DBCommit()) {
        m_sendingBefore = before;
        return true;
    }
    tabula::DBRollback();
    return false;
}

bool TComBuisin::undoSend()
{
    if (!tabula::DBBeginTran())
        return false;
    const bool putBack =
        !m_sendingBefore ||
        dep::exec("UPDATE sbzb SET sbfs = ?, sbsj = ? WHERE kjywrbm = ? AND wysbh = ?",
                  {m_sendingBefore->sbfs, m_sendingBefore->sbsj, dep::enterpriseId(), m_wysbh});
    if (putBack && setSentMark(false) && tabula::DBCommit())
        return true;
    tabula::DBRollback();
    return false;
}

void TComBuisin::UpdateSbbz()
{
    undoSend();
}

} // namespace qelv::tolvar
