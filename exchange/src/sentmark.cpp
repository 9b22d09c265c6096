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

bool TComBuisin::setSentMark(bool sent)
{
    // The state statements run as one unit: sbzb and sbfb never disagree.
    const int state = sent ? 1 : 0;
    if (!tabula::DBBeginTran())
        return false;
    if (dep::exec("UPDATE sbzb SET sbbz = ?, sbfk = ?, slxh = '' WHERE kjywrbm = ? AND wysbh = ? ",
                  {state, 0, dep::enterpriseId(), m_wysbh}) &&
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
