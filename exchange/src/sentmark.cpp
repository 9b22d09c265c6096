// The sent mark of a declaration, kept in sbzb (sbbz, sbfk, slxh) and sbfb (sbzt).

#include "deps.h"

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

void TComBuisin::UpdateSbbz()
{
    setSentMark(false);
}

} // namespace qelv::tolvar
