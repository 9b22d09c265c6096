// The record of changed declaration files and business parameters.

#include "qelv/tolvar/declstate.h"

#include "deps.h"

#include "qelv/core/gbk.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/xmldoc.h"

namespace ps = qelv::paramstore;

namespace qelv::tolvar {

namespace {

// Writes the changed flag of one file type for the declaration: the SBCB row is updated when
// both rows exist, otherwise the missing rows are added.
bool writeUpdateStatus(const std::string &wysbhIn, int fileType, bool changed)
{
    const std::string wysbh = text::trim(wysbhIn);
    // A blank declaration id leaves nothing to record and counts as success.
    if (wysbh.empty())
        return true;
    const std::string agent = dep::enterpriseId();
    tabula::Query zb, cb, u;
    // Both lookups must succeed before anything is written: the open sbzb row (sbbz 0) of this
    // agent, and its sbcb row for this file type.
    if (!tabula::ExecADOQuery("SELECT 1 FROM sbzb WHERE wysbh = ? AND kjywrbm = ? AND sbbz = ?", zb,
                              true, {wysbh, agent, 0}) ||
        !tabula::ExecADOQuery("SELECT 1 FROM sbcb WHERE wysbh = ? AND kjywrbm = ? AND lbid = ?", cb,
                              true, {wysbh, agent, fileType}))
        return false;
    // When both rows exist, only the flag is changed.
    if (!zb.eof() && !cb.eof())
        return tabula::ExecADOQuery(
            "UPDATE sbcb SET gxbz = ? WHERE lbid = ? AND kjywrbm = ? AND wysbh = ?", u, false,
            {changed ? 1 : 0, fileType, agent, wysbh});
    // A missing sbzb row is added first, with the current accounting month and operator, and then
    // the sbcb row.
    if (zb.eof() && !tabula::ExecADOQuery(
                        "INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, yhm) VALUES (?, ?, ?, ?, ?)",
                        u, false, {agent, wysbh, dep::accountantYM(), 0, dep::operatorId()}))
        return false;
    if (cb.eof() &&
        !tabula::ExecADOQuery("INSERT INTO sbcb (kjywrbm, wysbh, lbid, gxbz) VALUES (?, ?, ?, ?)",
                              u, false, {agent, wysbh, fileType, changed ? 1 : 0}))
        return false;
    return true;
}

} // namespace

int sbbUpdateFlag(int fileType)
{
    // Maps a file type to an index in TSBBUpdate::changed. Types 16 and 18 share index 3, and 15,
    // 12, 13, 14 map to 12–15. Unknown types give -1, which callers skip.
    switch (fileType) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 16:
    case 18: return 3;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 8: return 8;
    case 9: return 9;
    case 10: return 10;
    case 11: return 11;
    case 15: return 12;
    case 12: return 13;
    case 13: return 14;
    case 14: return 15;
    case 20: return 16;
    default: return -1;
    }
}

bool GetSBBUpdateStatus()
{
    // With no enterprise, nothing is read and the shared record is left as it is.
    if (text::trim(dep::enterpriseId()).empty())
        return true;
    // Read first, then copied into the record under its lock (a failed read clears it).
    ps::TSBBUpdate read;
    tabula::Query q;
    const bool ok =
        tabula::ExecADOQuery("SELECT zb.wysbh AS wysbh_zb, lbid, gxbz FROM sbcb cb, sbzb zb "
                             "WHERE zb.kjywrbm = ? AND zb.sbyf = ? AND zb.sbbz = ? "
                             "AND zb.kjywrbm = cb.kjywrbm AND zb.wysbh = cb.wysbh",
                             q, true, {dep::enterpriseId(), dep::accountantYM(), 0});
    // WYSBH is overwritten on every row, so the last row's declaration id is kept. Rows with an
    // unknown lbid set no flag, and a flag counts as changed when gxbz is "1" or matches "True".
    for (; ok && !q.eof(); q.next()) {
        read.WYSBH = q.field("wysbh_zb").toString();
        const int flag = sbbUpdateFlag(static_cast<int>(q.field("lbid").toInt()));
        const std::string gxbz = q.field("gxbz").toString();
        if (flag >= 0)
            read.changed[flag] = gxbz == "1" || text::sameTextAscii(gxbz, "True");
    }
    // The lock covers only the copy into the shared record, never the query. If no record is set,
    // the result is dropped but ok is still returned.
    const auto lock = ps::lockSBBUpdate();
    if (ps::TSBBUpdate *record = ps::gpSBBUpdate.load())
        *record = ok ? std::move(read) : ps::TSBBUpdate{};
    return ok;
}

bool SetSBBUpdateStatus(int fileType, bool changed)
{
    const int flag = sbbUpdateFlag(fileType);
    std::string wysbh;
    {
        const auto lock = ps::lockSBBUpdate();
        const ps::TSBBUpdate *record = ps::gpSBBUpdate.load();
        // Returns true without writing when there is no record, no declaration, an unknown type,
        // or the flag already holds the value.
        if (!record || record->WYSBH.empty() || flag < 0 || record->changed[flag] == changed)
            return true;
        // The id is copied so that the database write runs without holding the lock.
        wysbh = record->WYSBH;
    }
    // The database is written first; the in-memory flag changes only after that succeeds.
    if (!writeUpdateStatus(wysbh, fileType, changed))
        return false;
    const auto lock = ps::lockSBBUpdate();
    // The record may have been refreshed for another declaration, or freed, meanwhile.
    ps::TSBBUpdate *record = ps::gpSBBUpdate.load();
    if (record && record->WYSBH == wysbh)
        record->changed[flag] = changed;
    return true;
}

void GetXML_YWCS(const std::string &name, std::string &value)
{
    value.clear();
    // Business parameters are children of the enterprise's "1017" configuration XML. The value
    // stays empty when that XML is blank, cannot be loaded, or lacks the element.
    const std::string xml = tabula::GetConfigXML("1017", dep::enterpriseId());
    if (text::trim(xml).empty())
        return;
    QDomDocument doc;
    if (!loadGbkXml(xml, doc))
        return;
    const QDomElement child = doc.documentElement().firstChildElement(toQ(name));
    if (!child.isNull())
        value = toStd(child.text());
}

} // namespace qelv::tolvar
